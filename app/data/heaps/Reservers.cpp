/*
 * Claims large address ranges and works out how large they may be. Each reserver takes a size from
 * the memory figures, tries to reserve it and cuts the size by a tenth after a failure, until an
 * attempt succeeds or a lower limit is reached. VMReserver owns the range and releases it when
 * destroyed; Size stays 0 if no attempt succeeded.
 */
#include "app/data/heaps/Reservers.h"

#include <algorithm>

#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/VirtualMemory.h"

namespace KelUtil {

namespace {

constexpr double kShrinkFactor = 0.9;
constexpr uint64_t kMinBlocks = 20;
constexpr double kVirtualShare = 0.3;
constexpr uint64_t kPhysicalDivisor = 4;
constexpr uint64_t kPageFileDivisor = 2;
constexpr double kPersistVirtualShare = 0.6;
constexpr uint64_t kMinPersistReserve = 512000;

// Integer division drops the remainder: 600000 in units of 65536 gives 10 units, 655360; an exact
// multiple stays as it is.
uint64_t RoundUpTo(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

} // namespace

VMReserver::~VMReserver()
{
    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    if (m_address)
        VirtualFree(m_address, 0, MEM_RELEASE);
}

bool VMReserver::Reserve(size_t size)
{
    m_address = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    m_size = m_address ? size : 0;
    return m_address != nullptr;
}

uint64_t PowerOfTwoAtLeast(uint64_t value)
{
    // 64024 gives 65536, and 2048768 gives 2097152.
    uint64_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

uint64_t DiscardReserveSize(const MEMORYSTATUS& memory)
{
    const uint64_t virtualShare = static_cast<uint64_t>(kVirtualShare * static_cast<double>(memory.dwAvailVirtual));
    // With 8 GiB of memory, 6 GiB of page file available and a vast address space, the candidates
    // are 3 GiB and 2 GiB, so 2 GiB is taken.
    const uint64_t size = std::min({uint64_t{memory.dwAvailPageFile} / kPageFileDivisor,
                                    uint64_t{memory.dwTotalPhys} / kPhysicalDivisor, virtualShare});
    return std::min(size, kMaxDiscardReserve);
}

uint64_t DefaultDiscardBudget(const MEMORYSTATUS& memory)
{
    constexpr uint64_t kMiB = 1024 * 1024;
    constexpr uint64_t kPhysicalShare = 8;
    return std::clamp<uint64_t>(uint64_t{memory.dwTotalPhys} / kPhysicalShare, 256 * kMiB, 1024 * kMiB);
}

uint64_t PersistReserveSize(const MEMORYSTATUS& memory)
{
    const auto share = static_cast<uint64_t>(kPersistVirtualShare * static_cast<double>(memory.dwAvailVirtual));
    return std::min(share, kMaxBufferFileBytes);
}

PersistHeapReserver::PersistHeapReserver()
{
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    uint64_t size = PersistReserveSize(memory);
    while (size >= kMinPersistReserve) {
        if (Reserve(static_cast<size_t>(RoundUpTo(size, kAllocationGranularity))))
            return;
        size = static_cast<uint64_t>(kShrinkFactor * static_cast<double>(size));
    }
}

DiscardHeapReserver::DiscardHeapReserver(uint32_t blockHint, uint32_t chunkHint)
{
    const uint64_t block = PowerOfTwoAtLeast(blockHint);
    const uint64_t chunk = PowerOfTwoAtLeast(chunkHint);
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    uint64_t size = DiscardReserveSize(memory);
    while (size > kMinBlocks * block) {
        // Rounding up must not pass the cap, so the limit is the cap cut to whole chunks: for 2
        // MiB chunks 2047 of them, 0xFFE00000 itself.
        const uint64_t rounded = std::min(RoundUpTo(size, chunk), kMaxDiscardReserve / chunk * chunk);
        if (Reserve(static_cast<size_t>(rounded + block))) {
            m_heapSize = static_cast<size_t>(rounded);
            return;
        }
        size = static_cast<uint64_t>(kShrinkFactor * static_cast<double>(size));
    }
}

HeapReservers& TheHeapReservers()
{
    static HeapReservers reservers;
    return reservers;
}

} // namespace KelUtil
