/*
 * Implements a UTF-16 string whose m_text points at the characters inside a reference-counted rep.
 * Copies share a rep, so a method that changes text first makes sure that its rep is private,
 * through PrepareWrite, Unshare or a fresh rep handed to SetRep. The length field of a rep counts
 * the terminating null, while Length() does not. Each String holds one reference, and empty
 * strings can share the default rep, which must never be written. The last part takes text over
 * from interfaces, BSTRs and out arguments, where it matters who releases the source.
 */
#include "base/string/KelString.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/crt/WideChar.h"

namespace Kel {
namespace {

// Lengths and capacities are 32-bit in the rep header; keep well inside them.
constexpr uint64_t kMaxLength = 0x3FFFFFFF;

uint32_t CheckedLength(uint64_t length)
{
    // The argument is 64 bits wide so that a caller's count + 1 or sum of two lengths cannot wrap
    // before this test.
    if (length > kMaxLength)
        throw StringSizeError();
    return static_cast<uint32_t>(length);
}

// trunc(1.5 x n): appends grow by half again.
uint32_t GrownCapacity(uint32_t n) { return n + n / 2; }

StringRep* DefaultRep() { return StringRep::DefaultStringRep(); }

// The default rep is excluded even with a single owner: a write to it would change the text of
// each later empty string.
bool IsPrivate(const StringRep* rep) { return rep->IsSoleOwner() && rep != DefaultRep(); }

char16_t* SharedEmptyText()
{
    StringRep* rep = DefaultRep();
    rep->AddRef();
    return rep->Chars();
}

// A private rep of max(count + 1, 32) holding the characters, or the shared empty text.
char16_t* TextOfChars(const char16_t* chars, size_t count)
{
    if (count == 0)
        return SharedEmptyText();
    uint32_t length = CheckedLength(static_cast<uint64_t>(count) + 1);
    StringRep* rep = StringRep::Create(length);
    std::memcpy(rep->Chars(), chars, count * sizeof(char16_t));
    rep->Chars()[count] = 0;
    // For "abc" the field is 4: three characters and the null.
    rep->SetLengthField(length);
    return rep->Chars();
}

// wcschr also finds the set's own terminating null, so a null character has to be ruled out first.
bool InSet(const char16_t* set, char16_t c) { return c != 0 && crt::wcschr(set, c) != nullptr; }

// Releases a replaced rep once the write that read from it is done.
struct ReleaseAfterWrite {
    StringRep* rep;
    // rep is null when PrepareWrite worked in place. Otherwise the old block must outlive the
    // copy, because in s += s the source characters are in it.
    ~ReleaseAfterWrite()
    {
        if (rep)
            rep->Release();
    }
};

} // namespace

UINT StringCodePage() { return GetACP(); }

String::String() noexcept : m_text(SharedEmptyText()) {}

String::String(const String& other) noexcept : m_text(other.m_text) { Rep()->AddRef(); }

String::String(String&& other) noexcept : m_text(other.m_text) { other.m_text = SharedEmptyText(); }

String::String(const char16_t* text) : m_text(TextOfChars(text, text ? crt::wcslen(text) : 0)) {}

String::String(const char16_t* text, int count) : m_text(nullptr)
{
    if (count < 0)
        throw StringSizeError();
    int n = 0;
    // The count is tested before the character, so text need not end in a null when it holds count
    // characters.
    if (text)
        while (n < count && text[n])
            ++n;
    m_text = TextOfChars(text, static_cast<size_t>(n));
}

String::String(std::u16string_view text) : m_text(TextOfChars(text.data(), text.size())) {}

String::String(unsigned count, char16_t ch) : m_text(nullptr)
{
    if (count == 0) {
        m_text = SharedEmptyText();
        return;
    }
    uint32_t length = CheckedLength(static_cast<uint64_t>(count) + 1);
    StringRep* rep = StringRep::Create(length);
    m_text = rep->Chars();
    // With a null fill character only the room is reserved; the length field stays as Create left
    // it.
    if (ch == 0)
        return;
    std::fill_n(m_text, count, ch);
    m_text[count] = 0;
    rep->SetLengthField(length);
}

String::String(const char* text) : m_text(nullptr)
{
    UINT codePage = StringCodePage();
    int size = text ? MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0) : 0;
    // With -1 as input length the returned size includes the null, so 1 means an empty text and 0
    // a failure.
    if (size <= 1) {
        m_text = SharedEmptyText();
        return;
    }
    StringRep* rep = StringRep::Create(CheckedLength(static_cast<uint64_t>(size)));
    m_text = rep->Chars();
    int written = MultiByteToWideChar(codePage, 0, text, -1, m_text, size);
    uint32_t length = written > 0 ? static_cast<uint32_t>(written) : 1;
    m_text[length - 1] = 0;
    rep->SetLengthField(length);
}

String::String(HINSTANCE instance, UINT id, bool replaceTokens) : String(LoadStringResource(instance, id, replaceTokens))
{
}

String::String(IAutoKelString* text) : m_text(nullptr)
{
    if (text && text->IsStringRep() == kKelStringRepMark) {
        text->AddRef();
        m_text = StringRep::TextOf(text);
        return;
    }
    // m_text needs a valid rep first, because CopyFromInterface ends by releasing the rep it
    // replaces.
    m_text = SharedEmptyText();
    CopyFromInterface(text);
}

String::~String() { Rep()->Release(); }

String& String::operator=(const String& other) noexcept
{
    // The new reference is taken before the old one is dropped; in a self-assignment the other
    // order could free the rep in use.
    other.Rep()->AddRef();
    StringRep* old = Rep();
    m_text = other.m_text;
    old->Release();
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    std::swap(m_text, other.m_text);
    return *this;
}

String& String::operator=(const char16_t* text) { return *this = String(text); }
String& String::operator=(const char* text) { return *this = String(text); }
String& String::operator=(IAutoKelString* text) { return *this = String(text); }

// Takes over the caller's reference to rep and gives up this string's reference to the old one.
void String::SetRep(StringRep* rep)
{
    StringRep* old = Rep();
    m_text = rep->Chars();
    old->Release();
}

bool operator==(const String& a, const String& b) { return a.m_text == b.m_text || crt::wcscmp(a.m_text, b.m_text) == 0; }

bool String::operator<(const String& other) const { return crt::wcscmp(m_text, other.m_text) < 0; }

bool String::EqualsNoCase(const String& other) const
{
    return Length() == other.Length() && crt::wcsnicmp(m_text, other.m_text, static_cast<size_t>(Length())) == 0;
}

int String::Find(char16_t ch, int start) const
{
    int length = Length();
    for (int i = std::max(start, 0); i < length; ++i)
        if (m_text[i] == ch)
            return i;
    return -1;
}

int String::FindOneOf(const char16_t* set, int start) const
{
    if (!set)
        return -1;
    int length = Length();
    for (int i = std::max(start, 0); i < length; ++i)
        if (InSet(set, m_text[i]))
            return i;
    return -1;
}

int String::FindFirstNotOf(const char16_t* set, int start) const
{
    if (!set)
        return -1;
    int length = Length();
    for (int i = std::max(start, 0); i < length; ++i)
        if (!InSet(set, m_text[i]))
            return i;
    return -1;
}

int String::FindLastOf(const char16_t* set, int position) const
{
    if (!set || position <= 0)
        return -1;
    for (int i = std::min(position, Length() - 1); i >= 0; --i)
        if (InSet(set, m_text[i]))
            return i;
    return -1;
}

int String::FindLastNotOf(const char16_t* set, int position) const
{
    if (!set || position <= 0)
        return -1;
    for (int i = std::min(position, Length() - 1); i >= 0; --i)
        if (!InSet(set, m_text[i]))
            return i;
    return -1;
}

String String::Mid(int start, int count) const
{
    start = std::max(start, 0);
    int available = Length() - start;
    if (available <= 0 || count <= 0)
        return String();
    return String(m_text + start, std::min(count, available));
}

String String::Trimmed() const
{
    int begin = 0;
    int end = Length();
    while (begin < end && crt::iswspace(m_text[begin]))
        ++begin;
    while (end > begin && crt::iswspace(m_text[end - 1]))
        --end;
    if (begin == 0 && end == Length())
        return *this;
    return String(std::u16string_view(m_text + begin, static_cast<size_t>(end - begin)));
}

const char* String::NarrowText() const { return Rep()->GetNarrow(); }

// Makes the text writable with room for length units, null included. It returns null when the
// block was private and large enough; otherwise m_text points at a fresh copy and the caller must
// release the returned old rep once it has finished reading from it.
StringRep* String::PrepareWrite(uint32_t length, uint32_t grown)
{
    StringRep* rep = Rep();
    uint32_t capacity = rep->CapacityField();
    if (IsPrivate(rep) && capacity >= length) {
        rep->InvalidateNarrow();
        return nullptr;
    }
    if (capacity < length)
        capacity = grown;
    // grown counts only when the room is short: capacity 32, length 40 and grown 60 give 60, while
    // a shared rep of capacity 64 keeps 64. The maximum covers a grown value below length, such as
    // 1 for a length of 2.
    capacity = std::max({capacity, length, rep->LengthField()});
    StringRep* fresh = StringRep::Create(capacity);
    std::memcpy(fresh->Chars(), rep->Chars(), rep->LengthField() * sizeof(char16_t));
    fresh->SetLengthField(rep->LengthField());
    m_text = fresh->Chars();
    return rep;
}

void String::AppendChars(const char16_t* chars, uint32_t count, bool grownFromLength)
{
    if (count == 0)
        return;
    uint32_t oldLength = Rep()->LengthField();
    uint32_t length = CheckedLength(static_cast<uint64_t>(oldLength) + count);
    // Adding "de" to "abc" gives field lengths 4 and 6: the characters go to index 3, over the old
    // null, and the new null to 5. Growth starts from 6 or, for Append, from 5, giving 9 or 7.
    ReleaseAfterWrite old{PrepareWrite(length, GrownCapacity(grownFromLength ? length : length - 1))};
    std::memmove(m_text + oldLength - 1, chars, count * sizeof(char16_t));
    m_text[length - 1] = 0;
    Rep()->SetLengthField(length);
}

String& String::operator+=(const String& other)
{
    AppendChars(other.m_text, static_cast<uint32_t>(other.Length()), true);
    return *this;
}

String& String::operator+=(const char16_t* text)
{
    if (text)
        AppendChars(text, static_cast<uint32_t>(crt::wcslen(text)), true);
    return *this;
}

String& String::operator+=(char16_t ch)
{
    AppendChars(&ch, 1, true);
    return *this;
}

String& String::Append(const char16_t* text, int count)
{
    if (!text || count <= 0)
        return *this;
    int n = 0;
    while (n < count && text[n])
        ++n;
    AppendChars(text, static_cast<uint32_t>(n), false);
    return *this;
}

String& String::AppendMid(const String& other, int start, int count)
{
    start = std::max(start, 0);
    int available = other.Length() - start;
    if (available <= 0 || count <= 0)
        return *this;
    AppendChars(other.m_text + start, static_cast<uint32_t>(std::min(count, available)), true);
    return *this;
}

void String::RemoveRange(int from, int to)
{
    from = std::max(from, 0);
    int length = Length();
    if (from >= to || from >= length)
        return;
    // The range is half open. The present length and capacity are passed, so this only unshares
    // the text and never enlarges it.
    ReleaseAfterWrite old{PrepareWrite(Rep()->LengthField(), Rep()->CapacityField())};
    if (to < length) {
        // Removing 2 to 4 from "abcdef" moves three units, "ef" and the null, and sets the field
        // to 5.
        std::memmove(m_text + from, m_text + to, static_cast<size_t>(length - to + 1) * sizeof(char16_t));
        Rep()->SetLengthField(static_cast<uint32_t>(length - (to - from) + 1));
        return;
    }
    m_text[from] = 0;
    Rep()->SetLengthField(static_cast<uint32_t>(from + 1));
}

void String::Replace(int index, int count, const String& other)
{
    int length = Length();
    index = std::clamp(index, 0, length);
    if (index == length) {
        *this += other;
        return;
    }
    count = std::clamp(count, 0, length - index);
    StringRep* rep = Rep();
    // In place the moves below would overwrite the source. A shared rep needs no copy, as the
    // result then goes into a fresh block.
    if (other.m_text == m_text && IsPrivate(rep)) {
        // Inserting the string into itself: work from a copy of the text.
        String copy(other.View());
        Replace(index, count, copy);
        return;
    }
    const uint32_t insert = static_cast<uint32_t>(other.Length());
    const uint32_t tail = static_cast<uint32_t>(length - index - count);
    const uint32_t newLength = CheckedLength(static_cast<uint64_t>(length) - count + insert + 1);
    if (IsPrivate(rep) && rep->CapacityField() >= newLength) {
        rep->InvalidateNarrow();
        // The tail moves first, since a longer insert would overwrite it, and with memmove because
        // its old and new places may overlap.
        std::memmove(m_text + index + insert, m_text + index + count, (tail + 1) * sizeof(char16_t));
        std::memcpy(m_text + index, other.m_text, insert * sizeof(char16_t));
        rep->SetLengthField(newLength);
        return;
    }
    // Short of room the block becomes exactly as large as needed.
    uint32_t capacity = rep->CapacityField() >= newLength ? rep->CapacityField() : newLength;
    StringRep* fresh = StringRep::Create(capacity);
    char16_t* out = fresh->Chars();
    std::memcpy(out, m_text, static_cast<size_t>(index) * sizeof(char16_t));
    std::memcpy(out + index, other.m_text, insert * sizeof(char16_t));
    std::memcpy(out + index + insert, m_text + index + count, (tail + 1) * sizeof(char16_t));
    fresh->SetLengthField(newLength);
    // Comes last, because the copies above still read the old block.
    SetRep(fresh);
}

void String::ReplaceChar(char16_t from, char16_t to)
{
    if (from == to)
        return;
    Unshare();
    int length = Length();
    for (int i = 0; i < length; ++i)
        if (m_text[i] == from)
            m_text[i] = to;
}

// Breaks lines longer than width after the last break character within reach. b is the start of
// the current line and c the next existing line break or the end; c is shifted with each insertion
// and removal. With width 10, "aaaa bbbb cccc", a newline as line break and a blank in the break
// set, d is the blank at 9: the newline goes in at 10, the blank is erased, and the next line
// starts at 10.
void String::WrapLines(int width, const String& lineBreak, const String& breakChars)
{
    const int breakLength = lineBreak.Length();
    if (width < 1 || breakLength == 0)
        return;
    const char16_t* breakSet = breakChars.c_str();
    auto readsLineBreak = [&](int at) {
        return at + breakLength <= Length() && std::u16string_view(m_text + at, breakLength) == lineBreak.View();
    };
    int b = 0;
    do {
        int c = FindOneOf(lineBreak.c_str(), b);
        if (c == -1)
            c = Length();
        if (b + width >= c) {
            b = c + 1;
            continue;
        }
        while (b + width < c) {
            int d = FindLastOf(breakSet, b + width);
            if (d == -1 || d < b) {
                // No break character lies in reach, so the window slides on, by 8 for a width of
                // 70. A long word is therefore left whole and its line stays over the width.
                b += width / 10 + 1;
                continue;
            }
            const int lineStart = b;
            if (!readsLineBreak(d)) {
                Replace(d + 1, 0, lineBreak);
                c += breakLength;
            }
            // A break character that is not a blank stays at the end of its line.
            int e = m_text[d] == u' ' ? FindLastNotOf(u" ", d) : d;
            if (e == d) {
                b = d + breakLength;
            } else {
                Erase(e + 1, d - e);
                c -= d - e;
                b = e + 1 + breakLength;
            }
            // Every step moves on, whatever the texts of the line break and break set.
            b = std::max(b, lineStart + 1);
        }
    } while (b + width < Length());
}

void String::Empty()
{
    StringRep* rep = Rep();
    if (IsPrivate(rep)) {
        rep->FreeNarrow();
        m_text[0] = 0;
        rep->SetLengthField(1);
        return;
    }
    // Not private: a new block of the same capacity replaces the shared one, so an emptied string
    // has its own rep in both cases.
    SetRep(StringRep::Create(rep->CapacityField()));
}

char16_t* String::GetBuffer(int count)
{
    count = std::max(count, 0);
    uint32_t length = CheckedLength(static_cast<uint64_t>(count) + 1);
    StringRep* rep = Rep();
    if (IsPrivate(rep) && rep->CapacityField() >= length)
        rep->FreeNarrow();
    else
        SetRep(StringRep::Create(length));
    m_text[0] = 0;
    // The null at count closes a text that fills the whole buffer. The length field stays 1 until
    // FixLength counts what the caller wrote.
    m_text[count] = 0;
    Rep()->SetLengthField(1);
    return m_text;
}

void String::FixLength()
{
    StringRep* rep = Rep();
    if (rep == DefaultRep())
        return;
    uint32_t capacity = rep->CapacityField();
    uint32_t n = 0;
    while (n < capacity && m_text[n])
        ++n;
    rep->InvalidateNarrow();
    // No null within the capacity: the last character is given up for one.
    if (n + 1 > capacity) {
        rep->SetLengthField(capacity);
        m_text[capacity - 1] = 0;
        return;
    }
    rep->SetLengthField(n + 1);
}

char16_t* String::NewBuffer(int capacity)
{
    // The capacity here includes the null, whereas GetBuffer adds one for it.
    SetRep(StringRep::Create(CheckedLength(static_cast<uint64_t>(std::max(capacity, 0)))));
    return m_text;
}

void String::SetCapacity(int capacity)
{
    StringRep* rep = Rep();
    // Never less than the present text needs, so a small request shrinks the block but does not
    // cut the text.
    uint32_t wanted = std::max({CheckedLength(static_cast<uint64_t>(std::max(capacity, 0))), StringRep::kMinCapacity,
                                rep->LengthField()});
    if (IsPrivate(rep) && rep->CapacityField() == wanted)
        return;
    StringRep* fresh = StringRep::Create(wanted);
    std::memcpy(fresh->Chars(), m_text, rep->LengthField() * sizeof(char16_t));
    fresh->SetLengthField(rep->LengthField());
    SetRep(fresh);
}

void String::Detach() { SetRep(Rep()->Clone()); }

void String::Unshare()
{
    StringRep* rep = Rep();
    if (IsPrivate(rep)) {
        rep->InvalidateNarrow();
        return;
    }
    Detach();
}

void String::CopyFromInterface(IAutoKelString* text)
{
    LONG count = 0;
    LONG charSize = 0;
    if (!text || FAILED(text->LengthAndCharSize(&count, &charSize)) || count <= 0 ||
        static_cast<uint64_t>(count) >= kMaxLength) {
        *this = String();
        return;
    }
    const uint32_t length = static_cast<uint32_t>(count) + 1;
    if (charSize == sizeof(char16_t)) {
        StringRep* fresh = StringRep::Create(length);
        // count is below 0x3FFFFFFF, so 2 * length is at most 0x7FFFFFFE and fits a LONG.
        if (SUCCEEDED(text->CopyBytesFromFirstChar(static_cast<LONG>(2 * length), reinterpret_cast<BYTE*>(fresh->Chars())))) {
            fresh->Chars()[count] = 0;
            fresh->SetLengthField(length);
            SetRep(fresh);
            return;
        }
        fresh->Release();
    }
    // Read again as bytes in the program's ANSI code page.
    std::vector<char> bytes(length, 0);
    if (FAILED(text->CopyBytesFromFirstChar(static_cast<LONG>(length), reinterpret_cast<BYTE*>(bytes.data())))) {
        *this = String();
        return;
    }
    bytes[count] = 0;
    *this = String(bytes.data());
}

void String::AdoptInterface(IAutoKelString* text)
{
    CopyFromInterface(text);
    if (text)
        text->Release();
}

void String::AdoptBSTR(BSTR bstr)
{
    if (!bstr) {
        *this = String();
        return;
    }
    uint32_t n = SysStringLen(bstr);
    // n counts the null afterwards: a BSTR "abc" of length 3 gives 4, and one whose length already
    // counts a trailing null also gives 4.
    if (n == 0 || bstr[n - 1] != 0)
        n += 1;
    if (n <= 1) {
        *this = String();
    } else {
        StringRep* fresh = StringRep::Create(CheckedLength(n));
        std::memcpy(fresh->Chars(), bstr, (n - 1) * sizeof(char16_t));
        fresh->Chars()[n - 1] = 0;
        fresh->SetLengthField(n);
        SetRep(fresh);
    }
    SysFreeString(bstr);
}

// The target string changes only when this object is destroyed, so it must not be read for the
// result before then.
StringOutArg::~StringOutArg()
{
    if (m_slot && m_slot->IsStringRep() == kKelStringRepMark) {
        // An own rep: keep the reference the callee gave.
        StringRep* old = m_target.Rep();
        m_target.m_text = StringRep::TextOf(m_slot);
        old->Release();
        return;
    }
    // A foreign interface is copied and released; an empty slot gives an empty string.
    m_target.AdoptInterface(m_slot);
}

} // namespace Kel
