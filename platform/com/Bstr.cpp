/*
 * Allocates, measures and frees length-prefixed UTF-16 strings. The allocating functions build
 * their block in AllocBytes, and the length and free functions step back from the text pointer to
 * the stored count with BlockOf. A pointer that did not come from these allocators must therefore
 * not reach them. Null reads as length 0 and frees as a no-op.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = sizeof(OLECHAR);

size_t TextLength(const OLECHAR* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// One block: [byte count][bytes][two zero bytes]; the BSTR points past the count.
BSTR AllocBytes(const void* source, size_t byteCount)
{
    if (byteCount > std::numeric_limits<uint32_t>::max() - kPrefix - kTerminator)
        return nullptr;
    // Rounded up so that an odd byte count still ends in a whole zero character.
    size_t total = kPrefix + byteCount + kTerminator + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block)
        return nullptr;
    uint32_t count = static_cast<uint32_t>(byteCount);
    std::memcpy(block, &count, kPrefix);
    if (source)
        std::memcpy(block + kPrefix, source, byteCount);
    else
        std::memset(block + kPrefix, 0, byteCount);
    // For 3 bytes this clears bytes 3 to 5: byte 3 completes the second character, and bytes 4 and
    // 5 form the terminator.
    std::memset(block + kPrefix + byteCount, 0, kTerminator + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kPrefix; }

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return AllocBytes(text, TextLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len)
{
    return AllocBytes(text, static_cast<size_t>(len) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT len) { return AllocBytes(bytes, len); }

BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len)
{
    if (!bstr)
        return FALSE;
    // Copy before freeing, so text may point into the old string, and a failed allocation leaves
    // *bstr as it was.
    BSTR fresh = SysAllocStringLen(text, len);
    if (!fresh)
        return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

BOOL SysReAllocString(BSTR* bstr, const OLECHAR* text)
{
    return SysReAllocStringLen(bstr, text, text ? static_cast<UINT>(TextLength(text)) : 0);
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    uint32_t count;
    std::memcpy(&count, BlockOf(bstr), kPrefix);
    return count;
}

// Rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

void SysFreeString(BSTR bstr)
{
    if (bstr)
        std::free(BlockOf(bstr));
}
