// Any bytes as a string-table block: reading each of its texts never reads past it.
#include <cstddef>
#include <cstdint>

#include "base/string/internal/StringBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (UINT index = 0; index < 16; ++index) {
        Kel::String text = Kel::internal::TextOfStringBlock(data, size, index);
        if (text.Length() > static_cast<int>(size / 2))
            __builtin_trap();
    }
    return 0;
}
