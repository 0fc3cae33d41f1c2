#pragma once
// The C run-time's wide-character functions over UTF-16 (char16_t).
// Case folding and character classes follow Unicode, whatever the process locale.
#include <cstddef>
#include <string_view>

namespace crt {

size_t wcslen(const char16_t* s);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
int wcsicmp(const char16_t* a, const char16_t* b);
int wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
// Whether the texts are equal but for case, unit by unit as wcsicmp folds them.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
const char16_t* wcschr(const char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
const char16_t* wcsstr(const char16_t* haystack, const char16_t* needle);
const char16_t* wcspbrk(const char16_t* s, const char16_t* set);
char16_t* wcscpy(char16_t* destination, const char16_t* source);
char16_t* wcsncpy(char16_t* destination, const char16_t* source, size_t n);

char16_t towlower(char16_t c);
char16_t towupper(char16_t c);
bool iswspace(char16_t c);
bool iswdigit(char16_t c);
bool iswalpha(char16_t c);
bool iswalnum(char16_t c);

// In place, as _wcslwr and _wcsupr.
char16_t* wcslwr(char16_t* s);
char16_t* wcsupr(char16_t* s);

} // namespace crt
