// Module files come from folders anyone may have written to: reading their version table
// must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/kernel/ModuleVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kernel::VersionTable table;
    kernel::ReadModuleImageVersionTable(std::span<const uint8_t>(data, size), table);
    kernel::DecodeVersionBlocks(std::span<const uint8_t>(data, size), table);
    return 0;
}
