#pragma once
// The on-line output of a channel calculation: the queue of the record's segments that
// still wait for computed values, the computed block of the head segment held open for
// writing, its header and value range kept current as values are written, and the close
// of each block when its segment is complete. The enumeration hosts drive it while a
// record is sampled; everything runs on the thread that delivers the sampling events.
#include <cstdint>
#include <deque>

#include "app/data/enumerators/QueueIUnknown.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class CalcOutputFeed {
public:
    // A segment made while sampling holds at most this many ticks.
    static constexpr uint32_t kSegmentTicks = 16000;

    // The heap is not counted: the host holds it.
    CalcOutputFeed(int32_t outputChannel, IHeap* heap);
    ~CalcOutputFeed();
    CalcOutputFeed(const CalcOutputFeed&) = delete;
    CalcOutputFeed& operator=(const CalcOutputFeed&) = delete;

    void SetOutputChannel(int32_t channel) { m_outputChannel = channel; }
    void SetHeap(IHeap* heap) { m_heap = heap; }

    // A record starts at the tick position start.
    void StartRecord(int64_t start);
    // Called first whenever data are added.
    void AddTicks(int32_t n);
    // A new segment of the record; true when no block was being written, so that the head
    // block was opened (or tried) again.
    bool QueueSegment(IAllChan* segment);
    // Opens the head segment's computed block; E_FAIL when it has none or no buffer.
    HRESULT OpenHeadBlock();
    // The host wrote n values at the write pointer; the pointer moves past them.
    void Advance(int32_t n);
    // The head segment is complete: its block is finished and the next one opened. 1 when no
    // segment is queued after it, else the result of OpenHeadBlock.
    HRESULT FinishHeadSegment();
    void CloseBlock();
    void EndRecord();

    // What the host reads. Room is in values, pending ticks in ticks.
    int32_t Room() const { return m_room; }
    int32_t PendingTicks() const { return m_pendingTicks; }
    int32_t TicksComputed() const { return m_ticksComputed; }
    float* WritePointer() const { return m_writePointer; }
    // The values that the pending ticks still need in the open block, at most the room:
    // below and above one sample per tick a tick is not a value.
    int32_t ValuesWanted() const;
    FloatRange& Range() { return m_range; }
    const BlockHeader& Header() const { return m_header; }
    int64_t Position() const { return m_position; }
    IAllChan* Head() const { return m_queue.Head(); }
    IAllChan* Tail() const;
    size_t QueuedSegments() const { return m_queue.Count(); }
    IBlockData* OpenBlock() const { return m_block.get(); }

private:
    // Drops the head of the queue with the lock taken on its block when it was queued.
    void PopHead();

    BlockHeader m_header;
    FloatRange m_range;
    int64_t m_position = 0;
    int32_t m_ticksSince = 0;
    int32_t m_pendingTicks = 0;
    int32_t m_ticksComputed = 0;
    int32_t m_outputChannel = -1;
    float* m_writePointer = nullptr;
    int32_t m_room = 0;
    Kel::COMPtr<IBlockData> m_block;
    SampleBlob* m_buffer = nullptr;
    // The lock that queueing took on the held block, released with it; none when the block
    // got no buffer (and so was never locked).
    Kel::COMPtr<IBlockData> m_blockLock;
    IHeap* m_heap = nullptr;
    COMQueue<IAllChan> m_queue;
    // Beside each queued segment: its block when queueing gave it a buffer (and locked it),
    // and that buffer's size in bytes.
    struct QueuedBlock {
        Kel::COMPtr<IBlockData> locked;
        int32_t bytes = 0;
    };
    std::deque<QueuedBlock> m_queuedLocks;
};

} // namespace Kymar
