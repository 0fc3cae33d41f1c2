#pragma once
// Why an extension module is refused: a message for the user and a short reason for the
// boot log.
#include "base/errors/Errors.h"

inline constexpr HRESULT kExtensionErrorCode = Kel::KEL_E_BADARITHMETIC; // 0x80048210

class XExtensionError : public XKel {
public:
    XExtensionError(const Kel::String& reason, const Kel::String& message)
        : XKel(message, kExtensionErrorCode), m_reason(reason)
    {
    }
    // One text for both.
    explicit XExtensionError(const Kel::String& text) : XExtensionError(text, text) {}

    virtual const Kel::String& Reason() const { return m_reason; }
    virtual const Kel::String& UserMessage() const { return m_message; }
    virtual bool IsFatal() const { return true; }

private:
    Kel::String m_reason;
};

// A key of the version table that cannot be read.
class XResource : public XExtensionError {
public:
    XResource(const Kel::String& key, const Kel::String& path) : XExtensionError(Text(key, path)) {}

private:
    static Kel::String Text(const Kel::String& key, const Kel::String& path)
    {
        Kel::String text(u"Cannot read resource string ");
        text += key;
        text += u" from ";
        text += path;
        return text;
    }
};
