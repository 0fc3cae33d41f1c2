#pragma once
// Exceptions that carry result codes, the texts of result codes, and the description
// that composes and shows the message box of a failed file operation.
#include <exception>
#include <functional>

#include "base/errors/ResultCodes.h"
#include "base/string/KelString.h"

class XKel : public std::exception {
public:
    // The message is the code's text.
    explicit XKel(HRESULT code, HINSTANCE module = nullptr);
    // The text, and unless the code is 0 or a silent code, "\n" and the code's text.
    XKel(const Kel::String& text, HRESULT code, HINSTANCE module = nullptr);
    XKel(const XKel& other) = default;
    XKel& operator=(const XKel& other) = default;
    ~XKel() override = default;

    // The message in the program's ANSI code page, owned by the message.
    const char* what() const noexcept override;

    HRESULT Code() const { return m_code; }
    const Kel::String& Message() const { return m_message; }

protected:
    HRESULT m_code = 0;
    Kel::String m_message;
};

// An index or value out of range.
class XOutOfRange : public XKel {
public:
    explicit XOutOfRange(HINSTANCE module = nullptr) : XKel(Kel::KEL_E_OUTOFRANGE, module) {}
    XOutOfRange(const XOutOfRange& other) = default;
    HRESULT RangeCode() const { return m_rangeCode; }

private:
    HRESULT m_rangeCode = Kel::KEL_E_OUTOFRANGE;
};

namespace Kel {

// An XKel whose message is complete as it stands: callers show it without adding their own
// texts, and the code's text is not appended to it.
class XCompleteExceptionDescription : public XKel {
public:
    XCompleteExceptionDescription(HRESULT code, const Kel::String& text) : XKel(0)
    {
        m_code = code;
        m_message = text;
    }
};

} // namespace Kel

// A non-finite number was to be written.
class BadArithmetic : public XKel {
public:
    BadArithmetic() : XKel(Kel::String(u"Bad arithmetic result"), Kel::KEL_E_BADARITHMETIC) {}
};

// A bare failing HRESULT (the framework loader raises it).
struct XHResult {
    HRESULT hr;
};

namespace Kel {

// The value when value <= limit, else throws XOutOfRange.
uint32_t CheckRange(uint32_t value, uint32_t limit);

// False for the codes that are never shown to the user.
bool ShouldReportError(HRESULT code);

// The text of any result code: the system's own codes from the module's string table
// (the program's when module is null), system codes from the platform's message table.
String ErrorText(HINSTANCE module, HRESULT code);

// The platform's message for a code (FACILITY_WIN32 codes by their low 16 bits), ending
// in CR LF as the system's message table has it; with inserts, "%1".."%4" are filled.
// Empty when the code has no message.
String SystemMessage(HRESULT code, const String* inserts = nullptr, int insertCount = 0);

// Adds the English texts of the result codes and of the file messages to a module's
// string table (the program's own texts; done for the program on first use).
void RegisterErrorTexts(HINSTANCE module);

// The application message box: the one route of every message box the program shows (the
// window operations, the default shell and the framework loader call through it too). The
// application shell installs the real one; until then (and in tests) a hook stands in.
// Returns the button.
struct MessageBoxCall {
    void* owner = nullptr; // the owner window; none for the base library's boxes
    String text;
    String caption;
    UINT style = 0;
    uint32_t boxId = 0;
    int defaultAnswer = 0;
};
using AppMessageBoxFunction = std::function<int(const MessageBoxCall&)>;
// Installs a function and returns the previous one; null restores the default, which
// shows nothing and answers the default answer.
AppMessageBoxFunction SetAppMessageBox(AppMessageBoxFunction function);
int AppMessageBox(const MessageBoxCall& call);
// The same, with what a caller shows while no function is installed (a caller with a window
// layer shows the platform's box); a null fallback answers the default answer.
int AppMessageBox(const MessageBoxCall& call, const AppMessageBoxFunction& fallback);

inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr uint32_t kFileErrorBoxId = 0x800B0006;

class ErrorDescription {
public:
    // For a failure code the texts are composed at once.
    ErrorDescription(HINSTANCE module, const String& context, HRESULT code);

    void SetCode(HRESULT code);
    void SetFromException(const std::exception& error);
    void SetFromXKel(const XKel& error);
    void SetDetail(const String& detail);
    void Compose();
    // Shows the full text; the button pressed, or 0 when nothing is shown.
    int Report();

    HRESULT Code() const { return m_code; }
    const String& FullText() const { return m_fullText; }
    const String& Detail() const { return m_detail; }

private:
    HINSTANCE m_module;
    String m_contextText;
    String m_fullText;
    String m_detail;
    HRESULT m_code;
};

// Runs a body at a COM face: an exception leaving it becomes the result code (XKel its
// own, XHResult its code, memory exhaustion E_OUTOFMEMORY, anything else E_FAIL).
template <typename Body>
HRESULT GuardedCall(Body&& body) noexcept
{
    try {
        return body();
    } catch (const XKel& error) {
        return FAILED(error.Code()) ? error.Code() : E_FAIL;
    } catch (const XHResult& error) {
        return FAILED(error.hr) ? error.hr : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace Kel
