/*
 * Cuts power-of-two slots from the front of free extents and takes them back by address alone.
 * AddRegion feeds the extent map; Alloc shrinks the first extent that fits or calls the virtual
 * Grow, and Free rebuilds the slot from the class bits and merges it with its neighbours. Since
 * the map is keyed by end address, cutting from the front changes an extent's byte count but not
 * its key.
 */
#include "app/data/heaps/InMemHeap.h"

#include "platform/kernel/VirtualMemory.h"

namespace KelUtil {

namespace {

constexpr uint32_t kMaxSlot = InMemHeap::kSlotUnit << (InMemHeap::kClasses - 1);
constexpr uint32_t kMaxOverhead = InMemHeap::kClassOffset * (InMemHeap::kClasses - 1);
constexpr uintptr_t kUnitMask = InMemHeap::kSlotUnit - 1;
constexpr uintptr_t kClassBitsShift = 3;
constexpr uintptr_t kClassBitsMask = 0x1F;

uint32_t SlotBytes(int sizeClass) { return InMemHeap::kSlotUnit << sizeClass; }

} // namespace

InMemHeap::~InMemHeap()
{
    for (void* region : m_grown)
        VirtualFree(region, 0, MEM_RELEASE);
}

HRESULT InMemHeap::IsDiscardable(VARIANT_BOOL* discardable)
{
    if (discardable)
        *discardable = VARIANT_FALSE;
    return S_OK;
}

int32_t InMemHeap::GetMaxAllocSize() { return static_cast<int32_t>(kMaxSlot - kMaxOverhead); }

int32_t InMemHeap::GetMaxOverhead() { return static_cast<int32_t>(kMaxOverhead); }

void* InMemHeap::Alloc(ULONG size)
{
    // Size 0 still takes a 256-byte slot, and 64 bits keep the doubling from wrapping for sizes
    // near 4 GiB.
    uint64_t slot = kSlotUnit;
    int sizeClass = 0;
    while (slot < size) {
        slot <<= 1;
        ++sizeClass;
    }
    // The class offset must fit in the slot too.
    if (uint64_t{size} + kClassOffset * static_cast<uint64_t>(sizeClass) > slot) {
        // Size 510 first picks class 1 (512 bytes), but 510 + 8 exceeds 512, so it moves to class
        // 2 with 1024. One step is enough: the slot doubles while the offset grows by 8.
        slot <<= 1;
        ++sizeClass;
    }
    if (slot > kMaxSlot)
        return nullptr;
    // A successful Grow restarts the search, so an override must return S_OK only after adding
    // free memory, or the loop would not end.
    for (;;) {
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->second < slot)
                continue;
            const uintptr_t start = it->first - it->second;
            it->second -= slot;
            if (it->second == 0)
                m_free.erase(it);
            m_allocated += slot;
            ++m_count;
            return reinterpret_cast<void*>(start + kClassOffset * static_cast<uintptr_t>(sizeClass));
        }
        if (Grow() != S_OK)
            return nullptr;
    }
}

void InMemHeap::Free(void* data)
{
    if (!data)
        return;
    const auto address = reinterpret_cast<uintptr_t>(data);
    const int sizeClass = static_cast<int>((address >> kClassBitsShift) & kClassBitsMask);
    // The low eight bits must equal 8 x class: an address ending in 0x18 is class 3 with a
    // 2048-byte slot, while one ending in 0x1B decodes to class 3 too but is ignored.
    if (sizeClass >= kClasses || (address & kUnitMask) != kClassOffset * static_cast<uintptr_t>(sizeClass))
        return;
    const uint32_t slot = SlotBytes(sizeClass);
    const uintptr_t slotEnd = (address & ~kUnitMask) + slot;
    const uintptr_t slotStart = slotEnd - slot;

    // This finds the first extent ending at or behind the slot's end; it overlaps if it starts
    // before that end. The extent before it overlaps if it ends past the slot's start.
    auto it = m_free.lower_bound(slotEnd);
    // A slot that overlaps a free extent was freed already.
    if (it != m_free.end() && it->first - it->second < slotEnd)
        return;
    if (it != m_free.begin() && std::prev(it)->first > slotStart)
        return;
    --m_count;
    m_allocated -= slot;
    if (it != m_free.end() && it->first - it->second == slotEnd)
        it->second += slot;
    else
        it = m_free.emplace_hint(it, slotEnd, slot);
    // The later extent survives the merge because its key, the end address, stays right.
    if (it != m_free.begin()) {
        auto before = std::prev(it);
        if (before->first == it->first - it->second) {
            it->second += before->second;
            m_free.erase(before);
        }
    }
}

HRESULT InMemHeap::Grow()
{
    void* region = VirtualAlloc(nullptr, kGrowBytes, MEM_COMMIT, PAGE_READWRITE);
    if (!region)
        return E_FAIL;
    m_grown.push_back(region);
    return AddRegion(region, kGrowBytes);
}

HRESULT InMemHeap::AddRegion(void* start, size_t size)
{
    // Only whole units inside the region are handed out.
    const auto first = (reinterpret_cast<uintptr_t>(start) + kUnitMask) & ~kUnitMask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~kUnitMask;
    // A region without one whole unit is accepted but adds nothing.
    if (end <= first)
        return S_OK;
    m_free.try_emplace(end, end - first);
    return S_OK;
}

uint32_t InMemHeap::RecordedSize(const void* data) const
{
    const auto address = reinterpret_cast<uintptr_t>(data);
    const int sizeClass = static_cast<int>((address >> kClassBitsShift) & kClassBitsMask);
    if (sizeClass >= kClasses)
        return 0;
    // Class 3 answers 2048 - 24 = 2024, the room in the slot and not the size asked for.
    return SlotBytes(sizeClass) - kClassOffset * static_cast<uint32_t>(sizeClass);
}

void InMemHeap::ClearExtents()
{
    m_free.clear();
    m_allocated = 0;
    m_count = 0;
}

} // namespace KelUtil
