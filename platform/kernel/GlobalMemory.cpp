/*
 * Keeps each global memory block as a heap object holding a byte vector and a lock count, with the
 * object's address serving as the handle. The bytes can therefore move on a resize while the
 * handle stays valid until GlobalFree. A pointer from GlobalLock must be fetched again after
 * GlobalReAlloc.
 */
#include "platform/kernel/GlobalMemory.h"

#include <memory>
#include <new>
#include <vector>

namespace {

struct GlobalMemoryBlock {
    std::vector<uint8_t> bytes;
    UINT flags = 0;
    int locks = 0;
};

GlobalMemoryBlock* BlockOf(HGLOBAL memory) { return static_cast<GlobalMemoryBlock*>(memory); }

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    try {
        auto block = std::make_unique<GlobalMemoryBlock>();
        // resize value-initializes the new bytes, so they are zero whether or not GMEM_ZEROINIT is
        // given.
        block->bytes.resize(bytes);
        block->flags = flags;
        return block.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags)
{
    GlobalMemoryBlock* memory = BlockOf(handle);
    if (!memory)
        return nullptr;
    // When allocation fails, the vector keeps its old contents and the caller still owns the
    // handle, although null is returned.
    try {
        // std::vector grows geometrically, so repeated small growth stays linear.
        memory->bytes.resize(bytes);
        return memory;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

SIZE_T GlobalSize(HGLOBAL handle) { return handle ? BlockOf(handle)->bytes.size() : 0; }

LPVOID GlobalLock(HGLOBAL handle)
{
    GlobalMemoryBlock* memory = BlockOf(handle);
    if (!memory)
        return nullptr;
    ++memory->locks;
    // A block of 0 bytes still has an address to hand out.
    if (memory->bytes.empty())
        memory->bytes.reserve(1);
    return memory->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    GlobalMemoryBlock* memory = BlockOf(handle);
    if (!memory || memory->locks == 0)
        return FALSE;
    // After two locks, the first unlock returns TRUE (one lock left) and the second FALSE.
    return --memory->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    delete BlockOf(handle);
    return nullptr;
}
