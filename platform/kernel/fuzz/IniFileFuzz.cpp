// Any bytes as a settings file: parsing and lookup never fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kernel/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kernel::IniFile file;
    file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)file.Value(u"OEM Specific", u"AppName");
    (void)file.Value(u"", u"");
    return 0;
}
