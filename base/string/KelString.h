#pragma once
// Kel::String: the one text type of the system. A single pointer to the first UTF-16
// character inside a reference-counted, copy-on-write Kel::StringRep; an empty string
// points at the shared empty rep. Strings cross module and COM boundaries as the rep's
// IAutoKelString face.
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "base/string/StringRep.h"
#include "platform/resource/Module.h"

namespace Kel {

class StringOutArg;
class BStrOutArg;

// Thrown for a negative character count.
class StringSizeError : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Kel::String size too big"; }
};

class String {
public:
    String() noexcept;
    String(std::nullptr_t) noexcept : String() {}
    String(const String& other) noexcept;
    String(String&& other) noexcept;
    String(const char16_t* text);
    // At most count characters, up to the first NUL. A negative count throws StringSizeError.
    String(const char16_t* text, int count);
    String(unsigned count, char16_t ch);
    // Converted from the program's ANSI code page.
    String(const char* text);
    explicit String(std::u16string_view text);
    // A text of the module's string table in the application's language; with
    // replaceTokens the OEM name tokens are replaced. Id 0 or a missing text gives "".
    String(HINSTANCE instance, UINT id, bool replaceTokens = true);
    // An own rep is shared; any other implementation is copied; null gives "".
    String(IAutoKelString* text);
    ~String();

    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    String& operator=(const char16_t* text);
    String& operator=(const char* text);
    String& operator=(IAutoKelString* text);

    // Reading
    int Length() const { return static_cast<int>(Rep()->LengthField()) - 1; }
    int Capacity() const { return static_cast<int>(Rep()->CapacityField()) - 1; }
    bool IsEmpty() const { return Rep()->LengthField() < 2; }
    const char16_t* c_str() const { return m_text; }
    std::u16string_view View() const { return {m_text, static_cast<size_t>(Length())}; }
    std::u16string ToU16String() const { return std::u16string(View()); }
    char16_t operator[](int index) const { return m_text[index]; }

    friend bool operator==(const String& a, const String& b);
    bool operator<(const String& other) const;
    bool EqualsNoCase(const String& other) const;

    // Indices are character positions; -1 means none.
    int Find(char16_t ch, int start = 0) const;
    int FindOneOf(const char16_t* set, int start = 0) const;
    int FindFirstNotOf(const char16_t* set, int start = 0) const;
    // Backwards from min(position, Length() - 1); position 0 gives -1 at once.
    int FindLastOf(const char16_t* set, int position) const;
    int FindLastNotOf(const char16_t* set, int position) const;
    String Mid(int start, int count) const;
    String Trimmed() const;
    // The text in the program's ANSI code page, owned by the rep.
    const char* NarrowText() const;

    // Writing
    String& operator+=(const String& other);
    String& operator+=(const char16_t* text);
    String& operator+=(char16_t ch);
    String& Append(const char16_t* text, int count);
    String& AppendMid(const String& other, int start, int count);
    void RemoveRange(int from, int to);
    void Replace(int index, int count, const String& other);
    void Erase(int index, int count) { Replace(index, count, String()); }
    void ReplaceChar(char16_t from, char16_t to);
    void WrapLines(int width, const String& lineBreak, const String& breakChars);
    void Empty();
    void Clear() { Empty(); }
    // An empty private buffer with room for count characters and a terminator; after
    // writing into it call FixLength.
    char16_t* GetBuffer(int count);
    void FixLength();
    char16_t* NewBuffer(int capacity);
    void SetCapacity(int capacity);
    void Detach();
    void Unshare();

    // COM boundaries
    // The rep itself, for a callee that takes an IAutoKelString (it calls AddRef to keep it).
    IAutoKelString* Interface() const { return Rep(); }
    IKelString* KelInterface() const { return Rep(); }
    void CopyFromInterface(IAutoKelString* text);
    // Copies an IAutoKelString a callee returned and releases it.
    void AdoptInterface(IAutoKelString* text);
    // Takes the text of a BSTR and frees the BSTR.
    void AdoptBSTR(BSTR bstr);
    StringOutArg OutArg();
    Kel::BStrOutArg BStrOutArg();

private:
    friend class StringOutArg;
    StringRep* Rep() const { return StringRep::FromText(m_text); }
    // Takes over one reference to rep and releases the old one.
    void SetRep(StringRep* rep);
    // Makes the rep private with room for `length` characters (terminator included);
    // when it must grow, the capacity becomes `grown`. Returns the replaced rep, which
    // the caller releases once it has read from it.
    StringRep* PrepareWrite(uint32_t length, uint32_t grown);
    void AppendChars(const char16_t* chars, uint32_t count, bool grownFromLength);

    char16_t* m_text;
};

static_assert(sizeof(String) == sizeof(void*));

// Receives an IAutoKelString out-argument: pass it where the callee expects
// IAutoKelString**; when the call expression ends the string takes what was stored.
class StringOutArg {
public:
    explicit StringOutArg(String& target) : m_target(target) {}
    StringOutArg(const StringOutArg&) = delete;
    StringOutArg& operator=(const StringOutArg&) = delete;
    ~StringOutArg();
    operator IAutoKelString**() { return &m_slot; }

private:
    String& m_target;
    IAutoKelString* m_slot = nullptr;
};

// Receives a BSTR out-argument.
class BStrOutArg {
public:
    explicit BStrOutArg(String& target) : m_target(target) {}
    BStrOutArg(const BStrOutArg&) = delete;
    BStrOutArg& operator=(const BStrOutArg&) = delete;
    ~BStrOutArg() { m_target.AdoptBSTR(m_slot); }
    operator BSTR*() { return &m_slot; }

private:
    String& m_target;
    BSTR m_slot = nullptr;
};

// Lends a callee a character buffer of the string; the length is fixed afterwards.
class StringBufferArg {
public:
    StringBufferArg(String& target, int count) : m_target(target), m_buffer(target.GetBuffer(count)) {}
    StringBufferArg(const StringBufferArg&) = delete;
    StringBufferArg& operator=(const StringBufferArg&) = delete;
    ~StringBufferArg() { m_target.FixLength(); }
    operator char16_t*() { return m_buffer; }

private:
    String& m_target;
    char16_t* m_buffer;
};

inline StringOutArg String::OutArg()
{
    *this = String();
    return StringOutArg(*this);
}

inline Kel::BStrOutArg String::BStrOutArg()
{
    *this = String();
    return Kel::BStrOutArg(*this);
}

// The code page of every narrow text of this library.
UINT StringCodePage();

// Loads a string-table text (see the String resource constructor).
String LoadStringResource(HINSTANCE instance, UINT id, bool replaceTokens);

// Token replacement of loaded texts is the OEM names library's (base/oem), when the
// deliverable links it; without it texts are loaded as they stand. A replacer set here
// takes its place (null restores it).
using OemTokenReplacer = void (*)(String& text, HINSTANCE instance);
void SetOemTokenReplacer(OemTokenReplacer replacer);

// Hands the text out through an interface: the caller gets its own reference.
inline HRESULT HandOutText(const String& text, IAutoKelString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.Interface();
    (*out)->AddRef();
    return S_OK;
}

} // namespace Kel
