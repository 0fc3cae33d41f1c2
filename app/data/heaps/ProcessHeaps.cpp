/*
 * Builds and hands out the process's sample heaps and keeps their settings in globals. Two address
 * ranges are reserved during static initialization; the first call of TheDiscardHeap releases the
 * second one and has the heap reserve that size for itself. The persistent heap is only a borrowed
 * pointer, which its owner sets and clears.
 */
#include "app/data/heaps/ProcessHeaps.h"

#include "app/data/heaps/DiscardHeap.h"
#include "app/data/heaps/Reservers.h"
#include "app/data/heaps/StdHeap.h"
#include "platform/kernel/MemoryStatus.h"

namespace KelUtil {

namespace {

IHeap* g_persistentHeap = nullptr;
uint64_t g_discardBudget = 0;  // 0: the default
bool g_discardHeapBuilt = false;

// Large ranges are claimed at process start, before the address space fragments.
const bool g_reservedAtStart = [] {
    // TheHeapReservers builds its object on this call, so the slots exist however the source
    // files' static initializers are ordered.
    HeapReservers& reservers = TheHeapReservers();
    reservers.persist = std::make_unique<PersistHeapReserver>();
    reservers.discard = std::make_unique<DiscardHeapReserver>(kProgramDiscardBlockHint, kProgramDiscardChunkHint);
    return true;
}();

// The reserver's size, releasing its range for the heap to reserve; 0 without one.
uint64_t TakeDiscardReservation()
{
    HeapReservers& reservers = TheHeapReservers();
    if (!reservers.discard)
        return 0;
    // The size is read first, since the reset destroys the reserver along with its range.
    const uint64_t size = reservers.discard->HeapSize();
    reservers.discard.reset();
    return size;
}

} // namespace

StdHeap& TheStdHeap()
{
    static StdHeap heap;
    return heap;
}

DiscardHeap& TheDiscardHeap()
{
    static DiscardHeap& heap = [] () -> DiscardHeap& {
        static DiscardHeap built(kProgramDiscardBlockHint, kProgramDiscardChunkHint, TakeDiscardReservation());
        built.SetBudget(DiscardBudget());
        built.SetPrefaultAhead(kProgramDiscardPrefaultAhead);
        // Lets SetDiscardBudget tell a built heap from none without building one.
        g_discardHeapBuilt = true;
        return built;
    }();
    return heap;
}

uint64_t DiscardBudget()
{
    if (g_discardBudget != 0)
        return g_discardBudget;
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    return DefaultDiscardBudget(memory);
}

void SetDiscardBudget(uint64_t bytes)
{
    g_discardBudget = bytes;
    // An unbuilt heap is left alone: it reads DiscardBudget when it is built.
    if (g_discardHeapBuilt)
        TheDiscardHeap().SetBudget(DiscardBudget());
}

void SetPersistentHeap(IHeap* heap) { g_persistentHeap = heap; }

IHeap* ThePersistentHeap() { return g_persistentHeap; }

bool IsPersistentHeapInUse() { return g_persistentHeap != nullptr; }

HRESULT GetHeapOfType(uint32_t type, IHeap** heap)
{
    if (!heap)
        return E_POINTER;
    *heap = nullptr;
    switch (type) {
    case kHeapTypeDiscard:
        *heap = &TheDiscardHeap();
        break;
    case kHeapTypePersistent:
        *heap = g_persistentHeap;
        break;
    case kHeapTypeStandard:
        *heap = &TheStdHeap();
        break;
    default:
        break;
    }
    if (!*heap)
        return S_FALSE;
    (*heap)->AddRef();
    return S_OK;
}

} // namespace KelUtil
