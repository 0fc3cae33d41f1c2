/*
 * Implements the C wide-string and character functions on 16-bit units, since wchar_t on this
 * platform is 32 bits wide. The string functions expect null-terminated input and work unit by
 * unit, without joining surrogate pairs. The case-insensitive ones compare through towlower, which
 * handles ASCII itself and asks a private locale object about the rest.
 */
#include "platform/crt/WideChar.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace crt {
namespace {

// One UTF-8 locale object for classification, independent of setlocale.
locale_t UnicodeLocale()
{
    // Made once, on first use, and kept for the life of the process; the plain C locale stands in
    // when C.UTF-8 is not installed.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

size_t wcslen(const char16_t* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

int wcscmp(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        // The terminator takes part in the comparison, so "ab" sorts before "abc".
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            return 0;
    }
    return 0;
}

int wcsnicmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char16_t x = towlower(a[i]);
        char16_t y = towlower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

// The largest size_t serves as no limit, leaving the terminator to end the comparison.
int wcsicmp(const char16_t* a, const char16_t* b) { return wcsnicmp(a, b, static_cast<size_t>(-1)); }

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i]))
            return false;
    return true;
}

const char16_t* wcschr(const char16_t* s, char16_t c)
{
    for (;; ++s) {
        // Tested before the terminator, so searching for 0 finds the end of the string rather than
        // nothing.
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}

const char16_t* wcsrchr(const char16_t* s, char16_t c)
{
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c)
            found = s;
        if (!*s)
            return found;
    }
}

const char16_t* wcsstr(const char16_t* haystack, const char16_t* needle)
{
    if (!*needle)
        return haystack;
    size_t n = wcslen(needle);
    // wcsncmp stops at the haystack's terminator, so a needle longer than the remaining text is
    // not read past the end.
    for (; *haystack; ++haystack)
        if (*haystack == *needle && wcsncmp(haystack, needle, n) == 0)
            return haystack;
    return nullptr;
}

const char16_t* wcspbrk(const char16_t* s, const char16_t* set)
{
    for (; *s; ++s)
        if (wcschr(set, *s))
            return s;
    return nullptr;
}

char16_t* wcscpy(char16_t* destination, const char16_t* source)
{
    char16_t* d = destination;
    while ((*d++ = *source++))
        ;
    return destination;
}

char16_t* wcsncpy(char16_t* destination, const char16_t* source, size_t n)
{
    size_t i = 0;
    for (; i < n && source[i]; ++i)
        destination[i] = source[i];
    // With n 5, "abc" is followed by two zeros; with n 2 only "ab" is written and no terminator.
    for (; i < n; ++i)
        destination[i] = 0;
    return destination;
}

char16_t towlower(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Half of a surrogate pair is no character of its own, so it passes through unchanged.
    if (IsSurrogate(c))
        return c;
    wint_t folded = ::towlower_l(static_cast<wint_t>(c), UnicodeLocale());
    // A result that does not fit one unit is dropped in favour of the original character.
    return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

char16_t towupper(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (IsSurrogate(c))
        return c;
    wint_t folded = ::towupper_l(static_cast<wint_t>(c), UnicodeLocale());
    return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

bool iswspace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return !IsSurrogate(c) && ::iswspace_l(static_cast<wint_t>(c), UnicodeLocale());
}

bool iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool iswalpha(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return !IsSurrogate(c) && ::iswalpha_l(static_cast<wint_t>(c), UnicodeLocale());
}

bool iswalnum(char16_t c) { return iswdigit(c) || iswalpha(c); }

char16_t* wcslwr(char16_t* s)
{
    // One unit replaces one unit, so the length never changes.
    for (char16_t* p = s; *p; ++p)
        *p = towlower(*p);
    return s;
}

char16_t* wcsupr(char16_t* s)
{
    for (char16_t* p = s; *p; ++p)
        *p = towupper(*p);
    return s;
}

} // namespace crt
