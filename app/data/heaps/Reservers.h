#pragma once
// Address-space reservers: large ranges claimed at process start, before the address space
// fragments; each heap, when it is built or opened, releases its reserver's range and
// reserves the same amount for itself.
#include <cstddef>
#include <cstdint>
#include <memory>

struct MEMORYSTATUS;

namespace KelUtil {

// The discard heap's headers hold 32-bit offsets from its base, so its range stays below
// 4 GiB; link values from here up name the heads of its free lists.
inline constexpr uint64_t kMaxDiscardReserve = 0xFFE00000;

// The persistent heap's file offsets (GetOffset is int32) and the links of its allocation
// headers are 32-bit: the buffer file and the persistent heap's reservation stay below
// this size. The persistent heap and its reserver apply it to every size they choose.
inline constexpr uint64_t kMaxBufferFileBytes = 0x7FFF0000;

// A reserved range of address space (no access), released with the object.
class VMReserver {
public:
    VMReserver() = default;
    VMReserver(const VMReserver&) = delete;
    VMReserver& operator=(const VMReserver&) = delete;
    virtual ~VMReserver();

    void* Address() const { return m_address; }
    // The size reserved; 0 when nothing could be reserved.
    size_t Size() const { return m_size; }

protected:
    // Reserves size bytes; false (and nothing held) on failure.
    bool Reserve(size_t size);

private:
    void* m_address = nullptr;
    size_t m_size = 0;
};

// The smallest power of two at or above value (1 for 0).
uint64_t PowerOfTwoAtLeast(uint64_t value);

// The least of half the available page file, a quarter of the physical memory and 0.3 x
// the available address space, below kMaxDiscardReserve.
uint64_t DiscardReserveSize(const MEMORYSTATUS& memory);

// The default budget of decoded blocks kept in the discard heap: an eighth of the physical
// memory, at least 256 MiB and at most 1 GiB (512 MiB on a 4 GiB machine, 1 GiB from
// 8 GiB up): room for several pages of a long recording at any compression, and little
// enough to leave a small machine its memory.
uint64_t DefaultDiscardBudget(const MEMORYSTATUS& memory);

// The persistent heap's reservation: 0.6 x the available address space, below
// kMaxBufferFileBytes.
uint64_t PersistReserveSize(const MEMORYSTATUS& memory);

// Reserves for the persistent heap the size of PersistReserveSize rounded up to the
// allocation granularity; on failure 90 % of the size is tried while it stays at 512000
// bytes or more.
class PersistHeapReserver final : public VMReserver {
public:
    PersistHeapReserver();
};

// Reserves for the discard heap, built with its block and chunk hints: the size of
// DiscardReserveSize rounded up to the chunk, plus one block for aligning the base; on
// failure 90 % of the size is tried while it stays above 20 blocks.
class DiscardHeapReserver final : public VMReserver {
public:
    DiscardHeapReserver(uint32_t blockHint, uint32_t chunkHint);
    // The size a heap asks for: the rounded size, without the aligning block.
    size_t HeapSize() const { return m_heapSize; }

private:
    size_t m_heapSize = 0;
};

// The process's reservers, built at start-up: the persistent heap's first, the discard
// heap's second. Each heap takes its reserver's size,
// destroys it and clears the slot.
struct HeapReservers {
    std::unique_ptr<VMReserver> persist;
    std::unique_ptr<DiscardHeapReserver> discard;
};
HeapReservers& TheHeapReservers();

} // namespace KelUtil
