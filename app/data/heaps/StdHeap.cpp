/*
 * Serves sample buffers straight from malloc, with a small header in front of each that records
 * the requested size. Alloc returns the address behind the header, and Free and RecordedSize step
 * back from it, so they need a pointer that Alloc returned; Free also takes null.
 */
#include "app/data/heaps/StdHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/MemoryStatus.h"

namespace {

constexpr size_t kSizeWord = 2;  // the header word that holds the requested size
constexpr uint64_t kMaxFigure = UINT32_MAX;

uint32_t* HeaderOf(const void* data)
{
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(const_cast<void*>(data)) - StdHeap::kHeaderBytes);
}

// Figures beyond 32 bits read as the largest, as the 32-bit status record shows them.
uint32_t Figure(uint64_t bytes) { return static_cast<uint32_t>(std::min(bytes, kMaxFigure)); }

} // namespace

void* StdHeap::Alloc(ULONG size)
{
    // Widened before the addition, so that a size near the 32-bit limit does not wrap in 32 bits.
    auto* block = static_cast<uint32_t*>(std::malloc(size_t{size} + kHeaderBytes));
    if (!block)
        return nullptr;
    // Only the header is cleared; the data starts out uninitialized.
    std::memset(block, 0, kHeaderBytes);
    block[kSizeWord] = size;
    return reinterpret_cast<uint8_t*>(block) + kHeaderBytes;
}

void StdHeap::Free(void* data)
{
    if (data)
        std::free(HeaderOf(data));
}

HRESULT StdHeap::GetStatus(HeapStatus* status)
{
    if (!status)
        return E_FAIL;
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    const uint64_t total = memory.dwTotalPageFile;
    // Capped so that the subtraction below cannot go under zero.
    const uint64_t available = std::min<uint64_t>(memory.dwAvailPageFile, total);
    status->type = kHeapTypeStandard;
    status->used = Figure(total - available);
    status->available = Figure(available);
    status->total = Figure(total);
    return S_OK;
}

HRESULT StdHeap::IsDiscardable(VARIANT_BOOL* discardable)
{
    if (discardable)
        *discardable = VARIANT_FALSE;
    return S_FALSE;
}

uint32_t StdHeap::RecordedSize(const void* data) const { return HeaderOf(data)[kSizeWord]; }
