#pragma once
// RingBuffer: a ring of samples written by one thread and followed by any number of readers
// on other threads, each taking the newest samples out without copying the ring.
//
//   TVRingBuffer ring(1.0, 5000);             // one writer thread:
//   if (ring.FreeSpace() >= n) ring.Write(n, samples);
//   TVRingBufferEnum reader(ring);            // each reader on one thread at a time:
//   reader.Next(count, out, &fetched);
//
// Positions are 64-bit sample numbers that only grow, so every distance is exact; the slot of
// sample s is s & mask. The writer publishes what it wrote with release order and a reader
// takes it with acquire order; a reader publishes how far it read the same way, and the
// writer keeps off unread samples by writing no more than FreeSpace. A reader that falls more
// than capacity - 1 behind (its writer ignored FreeSpace) jumps to the oldest sample still
// held and counts what it lost. The reader list has its own lock, so readers come and go
// while the writer asks for room.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/com/Types.h"

template <typename T, typename I>
class RingBuffer {
public:
    class Enum;

    // Capacity: the smallest power of two not below the request, at least 2.
    static uint32_t CapacityFor(uint32_t requested);
    static constexpr uint32_t kLargestCapacity = 1u << 30;

    explicit RingBuffer(uint32_t requested);
    virtual ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Writer thread. Refuses more than mask samples at once, writing nothing.
    bool Write(uint32_t count, const T* samples);
    // Writer thread: as Write, but fill(slots, first, n) makes samples first .. first + n - 1
    // of the count straight in the ring's storage, in one run or, across the end, two; the
    // samples are published when it returns.
    template <typename Fill>
    bool WriteInPlace(uint32_t count, Fill&& fill);
    // Writer thread: the ring and every reader back to the start.
    void Reset();
    // The most the writer may write now without overwriting what a reader has not read.
    uint32_t FreeSpace() const;

    uint32_t Capacity() const { return m_mask + 1; }
    uint32_t Mask() const { return m_mask; }
    // Samples written since the last reset.
    uint64_t TotalWritten() const { return Written() - m_base.load(std::memory_order_acquire); }
    // The writer has come round to the start again since the last reset.
    bool Wrapped() const { return TotalWritten() >= Capacity(); }

protected:
    uint64_t Written() const { return m_written.load(std::memory_order_acquire); }

private:
    friend class Enum;

    // The oldest sample a reader may still go back to.
    uint64_t OldestHeld(uint64_t written) const
    {
        const uint64_t base = m_base.load(std::memory_order_acquire);
        return written - base > m_mask ? written - m_mask : base;
    }
    void CopyOut(uint64_t from, uint32_t count, T* out) const;
    void Unlink(Enum* reader);

    std::unique_ptr<T[]> m_start;
    // The number of the next sample written; its slot is the write position. The end of the
    // storage is the start plus the capacity.
    std::atomic<uint64_t> m_written{0};
    uint32_t m_mask;
    // The number of the first sample since the last reset.
    std::atomic<uint64_t> m_base{0};
    // Counts resets, so that a reader drops a pending skip made before one.
    std::atomic<uint32_t> m_resets{0};
    mutable std::mutex m_readersLock;
    Enum* m_readers = nullptr;
};

// A reader: IEnumShortEx (or the interface of the ring's element type) over the ring. One
// thread at a time uses a reader; readers of one ring may sit on different threads.
template <typename T, typename I>
class RingBuffer<T, I>::Enum : public ComObject<ComInterface<I>> {
public:
    // A new reader at the oldest sample the ring holds since its last reset. The writer keeps
    // off only the samples of readers it knows, so a reader wanted while the writer runs is
    // made by cloning one that follows the ring.
    explicit Enum(RingBuffer& ring);
    Enum(const Enum& other);

    HRESULT Next(int32_t count, T* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(I** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* answer) override;

    // Samples ready to be read.
    uint64_t Available();
    // The next sample without taking it.
    bool Peek(T* value);
    // Samples that were overwritten before this reader reached them.
    uint64_t LostSamples() const { return m_lost; }

protected:
    ~Enum() override;
    virtual Enum* MakeClone() const { return new Enum(*this); }
    // Null once the ring is gone.
    RingBuffer* Ring() const { return m_ring; }

    // Moves the read position forward by up to count samples; answers how many it moved.
    uint64_t Forward(uint64_t count);
    // Samples that arrive later are skipped before anything is read.
    void AddPendingSkip(uint64_t count) { m_pending += count; }
    // Told of samples jumped over because the writer overran this reader.
    virtual void SamplesLost(uint64_t count) {}
    // Told that the ring was reset since this reader last looked.
    virtual void RingWasReset() {}

private:
    friend class RingBuffer;

    // Applies a reset, a pending skip and an overrun; answers the read position and what
    // is available from it.
    uint64_t CatchUp(uint64_t* available);
    // Publishes the new read position unless a reset moved it meanwhile.
    void MoveTo(uint64_t from, uint64_t to) { m_read.compare_exchange_strong(from, to, std::memory_order_acq_rel); }

    std::atomic<uint64_t> m_read;
    RingBuffer* m_ring;
    Enum* m_next = nullptr;
    uint64_t m_pending = 0;
    uint64_t m_lost = 0;
    uint32_t m_resetsSeen = 0;
};

// ---- the ring -------------------------------------------------------------------------------

template <typename T, typename I>
uint32_t RingBuffer<T, I>::CapacityFor(uint32_t requested)
{
    uint32_t capacity = 2;
    while (capacity < requested && capacity < kLargestCapacity)
        capacity *= 2;
    return capacity;
}

template <typename T, typename I>
RingBuffer<T, I>::RingBuffer(uint32_t requested)
    : m_start(new T[CapacityFor(requested)]()), m_mask(CapacityFor(requested) - 1)
{
}

template <typename T, typename I>
RingBuffer<T, I>::~RingBuffer()
{
    // Readers should go first; one left over reads nothing rather than freed storage.
    std::lock_guard lock(m_readersLock);
    for (Enum* reader = m_readers; reader; reader = reader->m_next)
        reader->m_ring = nullptr;
}

template <typename T, typename I>
bool RingBuffer<T, I>::Write(uint32_t count, const T* samples)
{
    return WriteInPlace(count, [samples](T* slots, uint32_t first, uint32_t n) {
        std::memcpy(slots, samples + first, n * sizeof(T));
    });
}

template <typename T, typename I>
template <typename Fill>
bool RingBuffer<T, I>::WriteInPlace(uint32_t count, Fill&& fill)
{
    if (count > m_mask)
        return false;
    if (count == 0)
        return true;
    const uint64_t at = m_written.load(std::memory_order_relaxed);
    const uint32_t slot = static_cast<uint32_t>(at & m_mask);
    const uint32_t run = std::min(count, m_mask + 1 - slot);
    fill(m_start.get() + slot, uint32_t{0}, run);
    if (run < count)
        fill(m_start.get(), run, count - run);
    m_written.store(at + count, std::memory_order_release);
    return true;
}

template <typename T, typename I>
void RingBuffer<T, I>::Reset()
{
    std::lock_guard lock(m_readersLock);
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    m_base.store(written, std::memory_order_release);
    m_resets.fetch_add(1, std::memory_order_acq_rel);
    for (Enum* reader = m_readers; reader; reader = reader->m_next)
        reader->m_read.store(written, std::memory_order_release);
}

template <typename T, typename I>
uint32_t RingBuffer<T, I>::FreeSpace() const
{
    std::lock_guard lock(m_readersLock);
    const uint64_t written = m_written.load(std::memory_order_acquire);
    uint32_t free = m_mask;
    for (const Enum* reader = m_readers; reader; reader = reader->m_next) {
        const uint64_t unread = written - reader->m_read.load(std::memory_order_acquire);
        free = std::min<uint64_t>(free, unread >= m_mask ? 0 : m_mask - unread);
    }
    return free;
}

template <typename T, typename I>
void RingBuffer<T, I>::CopyOut(uint64_t from, uint32_t count, T* out) const
{
    const uint32_t slot = static_cast<uint32_t>(from & m_mask);
    const uint32_t run = std::min(count, m_mask + 1 - slot);
    std::memcpy(out, m_start.get() + slot, run * sizeof(T));
    std::memcpy(out + run, m_start.get(), (count - run) * sizeof(T));
}

template <typename T, typename I>
void RingBuffer<T, I>::Unlink(Enum* reader)
{
    std::lock_guard lock(m_readersLock);
    for (Enum** link = &m_readers; *link; link = &(*link)->m_next) {
        if (*link == reader) {
            *link = reader->m_next;
            return;
        }
    }
}

// ---- the reader -----------------------------------------------------------------------------

template <typename T, typename I>
RingBuffer<T, I>::Enum::Enum(RingBuffer& ring) : m_ring(&ring)
{
    // Placed and linked in one step, so that a reset cannot come in between.
    std::lock_guard lock(ring.m_readersLock);
    m_resetsSeen = ring.m_resets.load(std::memory_order_acquire);
    m_read.store(ring.OldestHeld(ring.Written()), std::memory_order_relaxed);
    m_next = ring.m_readers;
    ring.m_readers = this;
}

template <typename T, typename I>
RingBuffer<T, I>::Enum::Enum(const Enum& other)
    : ComObject<ComInterface<I>>(), m_ring(other.m_ring), m_pending(other.m_pending), m_resetsSeen(other.m_resetsSeen)
{
    if (!m_ring) {
        m_read.store(other.m_read.load(std::memory_order_acquire), std::memory_order_relaxed);
        return;
    }
    // Copied and linked in one step, as a new reader is placed.
    std::lock_guard lock(m_ring->m_readersLock);
    m_read.store(other.m_read.load(std::memory_order_acquire), std::memory_order_relaxed);
    m_next = m_ring->m_readers;
    m_ring->m_readers = this;
}

template <typename T, typename I>
RingBuffer<T, I>::Enum::~Enum()
{
    if (m_ring)
        m_ring->Unlink(this);
}

template <typename T, typename I>
uint64_t RingBuffer<T, I>::Enum::CatchUp(uint64_t* available)
{
    *available = 0;
    if (!m_ring)
        return 0;
    const uint32_t resets = m_ring->m_resets.load(std::memory_order_acquire);
    if (resets != m_resetsSeen) {
        m_resetsSeen = resets;
        m_pending = 0;
        RingWasReset();
    }
    uint64_t read = m_read.load(std::memory_order_acquire);
    const uint64_t written = m_ring->Written();
    uint64_t unread = written - read;
    if (m_pending) {
        const uint64_t step = std::min(m_pending, unread);
        m_pending -= step;
        MoveTo(read, read + step);
        read += step;
        unread -= step;
    }
    if (unread > m_ring->m_mask) {
        const uint64_t lost = unread - m_ring->m_mask;
        m_lost += lost;
        MoveTo(read, read + lost);
        read += lost;
        unread = m_ring->m_mask;
        SamplesLost(lost);
    }
    *available = unread;
    return read;
}

template <typename T, typename I>
uint64_t RingBuffer<T, I>::Enum::Available()
{
    uint64_t available;
    CatchUp(&available);
    return available;
}

template <typename T, typename I>
uint64_t RingBuffer<T, I>::Enum::Forward(uint64_t count)
{
    uint64_t available;
    const uint64_t read = CatchUp(&available);
    const uint64_t step = std::min(count, available);
    MoveTo(read, read + step);
    return step;
}

template <typename T, typename I>
bool RingBuffer<T, I>::Enum::Peek(T* value)
{
    uint64_t available;
    const uint64_t read = CatchUp(&available);
    if (available == 0)
        return false;
    m_ring->CopyOut(read, 1, value);
    return true;
}

template <typename T, typename I>
HRESULT RingBuffer<T, I>::Enum::Next(int32_t count, T* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    uint64_t available;
    const uint64_t read = CatchUp(&available);
    const uint32_t copied = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint32_t>(count), available));
    if (copied)
        m_ring->CopyOut(read, copied, values);
    MoveTo(read, read + copied);
    if (fetched)
        *fetched = static_cast<int32_t>(copied);
    return copied == static_cast<uint32_t>(count) ? S_OK : S_FALSE;
}

template <typename T, typename I>
HRESULT RingBuffer<T, I>::Enum::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    uint64_t available;
    const uint64_t read = CatchUp(&available);
    int64_t moved;
    if (count >= 0) {
        moved = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(count), available));
    } else {
        const uint64_t back = m_ring ? read - m_ring->OldestHeld(m_ring->Written()) : 0;
        moved = -static_cast<int64_t>(std::min<uint64_t>(-static_cast<int64_t>(count), back));
    }
    MoveTo(read, read + static_cast<uint64_t>(moved));
    if (skipped)
        *skipped = static_cast<int32_t>(moved);
    return moved == count ? S_OK : S_FALSE;
}

template <typename T, typename I>
HRESULT RingBuffer<T, I>::Enum::Clone(I** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = MakeClone();
    return S_OK;
}

template <typename T, typename I>
HRESULT RingBuffer<T, I>::Enum::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    uint64_t available;
    const uint64_t read = CatchUp(&available);
    *position = m_ring ? static_cast<int32_t>(read - m_ring->m_base.load(std::memory_order_acquire)) : 0;
    return S_OK;
}

template <typename T, typename I>
HRESULT RingBuffer<T, I>::Enum::MayGrow(VARIANT_BOOL* answer)
{
    if (answer)
        *answer = VARIANT_TRUE;
    return S_OK;
}
