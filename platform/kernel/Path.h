#pragma once
// Path texts as the system's code writes them (backslash separators) mapped to the
// file system's form.
#include <string>
#include <string_view>

namespace kernel {

// Either separator: paths arrive in both spellings.
constexpr bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Backslashes become slashes.
std::u16string ToNativePath(std::u16string_view path);

// The native path as the file system calls take it (UTF-8).
std::string NativePathBytes(std::u16string_view path);

} // namespace kernel
