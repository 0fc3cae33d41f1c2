// The owner reader over arbitrary block bytes: the first eight bytes give the size the block
// claims, the rest is the mapping. The name read is bounded by both, never past the mapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/acquisition_ui/controller/startup/MutexHolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t claimed = 0;
    const size_t head = size < sizeof claimed ? size : sizeof claimed;
    std::memcpy(&claimed, data, head);
    // The mapping in a buffer of its own size, so that a read past it is caught.
    std::vector<uint8_t> mapping(data + head, data + size);
    const Kel::String name = Kel::OwnerNameFromBlock(mapping.data(), mapping.size(), claimed);
    if (size_t(name.Length()) * 2 > mapping.size() || uint64_t(name.Length()) * 2 > claimed)
        std::abort();
    return 0;
}
