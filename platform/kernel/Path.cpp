/*
 * Turns backslashes into slashes, one unit for one, and encodes the result as UTF-8 for file
 * system calls.
 */
#include "platform/kernel/Path.h"

#include "platform/com/CodePage.h"

namespace kernel {

std::u16string ToNativePath(std::u16string_view path)
{
    std::u16string native(path);
    for (char16_t& c : native)
        if (c == u'\\')
            c = u'/';
    return native;
}

std::string NativePathBytes(std::u16string_view path) { return Utf16ToUtf8(ToNativePath(path)); }

} // namespace kernel
