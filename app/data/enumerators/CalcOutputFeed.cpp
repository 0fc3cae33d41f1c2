#include "app/data/enumerators/CalcOutputFeed.h"


#include <algorithm>
#include <bit>
#include <cmath>

namespace Kymar {

namespace {

constexpr uint32_t kComputedBlock = 2;
constexpr uint32_t kFeedWriting = kBlockLiveBit;
constexpr int32_t kNotQueued = 1;
// Truncation of a tick count that lies a rounding error below a whole tick.
constexpr double kTickRounding = 0.00001;

FloatRange EmptyFeedRange()
{
    const float marker = MissingValue();
    return FloatRange{marker, marker};
}

// The samples that complete the ticks, by the blocks' own rule; a rounding error above a
// whole sample does not ask for one more.
double SamplesForTicks(const BlockHeader& header, double ticks)
{
    return std::ceil(header.sampleOffset + header.samplesPerTick * ticks - kTickRounding);
}

// The values a block of this header holds for a full segment.
int32_t SegmentValues(const BlockHeader& header)
{
    const double values = SamplesForTicks(header, CalcOutputFeed::kSegmentTicks);
    if (!(values > 0))
        return 0;
    return static_cast<int32_t>(std::min(values, double{INT32_MAX}));
}

uint32_t TicksOfSamples(const BlockHeader& header)
{
    if (!(header.samplesPerTick > 0))
        return 0;
    const double ticks = (double(header.sampleCount) - header.sampleOffset) / header.samplesPerTick + kTickRounding;
    if (!(ticks > 0))
        return 0;
    return static_cast<uint32_t>(std::min(ticks, double{UINT32_MAX}));
}

} // namespace

CalcOutputFeed::CalcOutputFeed(int32_t outputChannel, IHeap* heap)
    : m_range(EmptyFeedRange()), m_outputChannel(outputChannel), m_heap(heap)
{
    m_header.samplesPerTick = 1.0;
    m_header.sampleOffset = 0.0;
    m_header.flags = kFeedWriting;
}

CalcOutputFeed::~CalcOutputFeed()
{
    CloseBlock();
    while (!m_queue.Empty())
        PopHead();
}

void CalcOutputFeed::StartRecord(int64_t start)
{
    m_position = start;
    m_ticksSince = 0;
    m_header.sampleCount = 0;
    m_header.tickCount = 0;
    m_pendingTicks = 0;
    m_ticksComputed = 0;
    m_range = EmptyFeedRange();
}

void CalcOutputFeed::AddTicks(int32_t n)
{
    m_ticksSince += n;
    m_pendingTicks += n;
}

IAllChan* CalcOutputFeed::Tail() const
{
    return m_queue.Empty() ? nullptr : m_queue.At(m_queue.Count() - 1);
}

bool CalcOutputFeed::QueueSegment(IAllChan* segment)
{
    if (!segment)
        return false;
    m_position += int64_t{m_ticksSince};
    m_ticksSince = 0;

    Kel::COMPtr<IBlockData> block;
    segment->GetBlockForWrite(kComputedBlock, m_outputChannel, block.ClearForOutput());
    QueuedBlock queued;
    if (block) {
        BlockHeader header;
        block->GetHeader(&header);
        double whole = 0;
        header.sampleOffset = std::modf(static_cast<double>(m_position) * header.samplesPerTick, &whole);
        header.flags |= kFeedWriting;
        block->SetHeader(&header);
        int32_t size = 0;
        void* buffer = nullptr;
        if (m_heap && block->GetBlobSizeForTicks(static_cast<int32_t>(kSegmentTicks), &size) == S_OK && size > 0)
            buffer = m_heap->Alloc(static_cast<ULONG>(size));
        if (buffer) {
            auto* blob = static_cast<SampleBlob*>(buffer);
            *blob = SampleBlob{kBlobUsedOverhead, 0, BlobCheckOf(kBlobUsedOverhead), 0};
            if (block->AttachBlob(m_heap, size, blob, VARIANT_FALSE) == S_OK) {
                block->Lock();
                queued = QueuedBlock{block, size};
            } else {
                m_heap->Free(buffer);
            }
        }
    }
    segment->AddRef();
    m_queue.Push(segment);
    m_queuedLocks.push_back(std::move(queued));

    if (m_writePointer)
        return false;
    CloseBlock();
    OpenHeadBlock();
    return true;
}

HRESULT CalcOutputFeed::OpenHeadBlock()
{
    IAllChan* head = m_queue.Head();
    Kel::COMPtr<IBlockData> block;
    if (!head || head->GetBlock(kComputedBlock, m_outputChannel, block.ClearForOutput()) != S_OK || !block)
        return E_FAIL;
    m_block = block;
    block->GetHeader(&m_header);
    m_header.flags |= kFeedWriting;

    SampleBlob* buffer = nullptr;
    QueuedBlock& queued = m_queuedLocks.front();
    // Only a buffer that queueing gave is written: its size is known.
    if (block->GetBlob(nullptr, &buffer) != S_OK || !buffer || queued.locked.get() != block.get()) {
        CloseBlock();
        return E_FAIL;
    }
    // The queue's lock on this block now goes with the held block.
    m_blockLock = std::move(queued.locked);
    m_buffer = buffer;
    // Room for the segment's own values, never more than the buffer holds.
    const int32_t held = std::max(0, (queued.bytes - static_cast<int32_t>(kBlobHeaderBytes)) /
                                         static_cast<int32_t>(sizeof(float)));
    m_room = std::max(0, std::min(SegmentValues(m_header), held) - static_cast<int32_t>(m_header.sampleCount));
    m_writePointer = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(buffer) + kBlobHeaderBytes) +
                     m_header.sampleCount;
    return S_OK;
}

int32_t CalcOutputFeed::ValuesWanted() const
{
    if (!m_writePointer || m_pendingTicks <= 0)
        return 0;
    const double ticks = double(m_header.tickCount) + m_pendingTicks;
    const double wanted = SamplesForTicks(m_header, ticks) - double(m_header.sampleCount);
    if (!(wanted > 0))
        return 0;
    return static_cast<int32_t>(std::min(wanted, double(m_room)));
}

void CalcOutputFeed::Advance(int32_t n)
{
    if (n <= 0 || !m_block || !m_buffer)
        return;
    // The buffer holds no more than the room it was opened with.
    n = std::min(n, m_room);
    m_buffer->used += 4 * static_cast<uint32_t>(n);
    m_buffer->check = BlobCheckOf(m_buffer->used);
    m_header.sampleCount += static_cast<uint32_t>(n);
    const uint32_t ticks = TicksOfSamples(m_header);
    const auto d = static_cast<int32_t>(ticks - m_header.tickCount);
    m_header.tickCount = ticks;
    m_block->SetHeaderAndRange(&m_header, &m_range);
    m_room -= n;
    m_writePointer += n;
    m_pendingTicks -= d;
    m_ticksComputed += d;
}

HRESULT CalcOutputFeed::FinishHeadSegment()
{
    IAllChan* head = m_queue.Head();
    if (!head)
        return kNotQueued;
    if (m_block) {
        int32_t length = 0;
        head->GetLength(&length);
        // A block never claims ticks that it holds no samples for.
        const uint32_t claimed = std::min(static_cast<uint32_t>(std::max(length, 0)), m_header.tickCount);
        // The rest of a full block's segment lies after its last value: settled with it, so
        // that the next block starts at its own segment's first tick.
        const int32_t rest = static_cast<int32_t>(static_cast<uint32_t>(std::max(length, 0)) - claimed);
        if (m_room == 0) {
            const int32_t settled = std::clamp(rest, 0, std::max(m_pendingTicks, 0));
            m_pendingTicks -= settled;
            m_ticksComputed += settled;
        }
        // The last sample can reach past the segment's end: the ticks beyond it are the
        // next segment's to compute.
        const auto beyond = static_cast<int32_t>(m_header.tickCount - claimed);
        m_pendingTicks += beyond;
        m_ticksComputed -= beyond;
        m_header.tickCount = claimed;
        m_block->SetHeaderAndRange(&m_header, &m_range);
    }
    m_range = EmptyFeedRange();
    m_header.tickCount = 0;
    m_header.sampleCount = 0;
    PopHead();
    m_writePointer = nullptr;
    if (m_queue.Empty())
        return kNotQueued;
    CloseBlock();
    return OpenHeadBlock();
}

void CalcOutputFeed::CloseBlock()
{
    if (!m_block)
        return;
    m_block->ClearFlags(kFeedWriting);
    if (m_blockLock)
        m_blockLock->Unlock();
    m_blockLock.Reset();
    m_block.Reset();
    m_buffer = nullptr;
    m_writePointer = nullptr;
    m_room = 0;
}

void CalcOutputFeed::EndRecord()
{
    CloseBlock();
    while (!m_queue.Empty())
        PopHead();
}

void CalcOutputFeed::PopHead()
{
    if (m_queue.Empty())
        return;
    if (!m_queuedLocks.empty()) {
        if (m_queuedLocks.front().locked)
            m_queuedLocks.front().locked->Unlock();
        m_queuedLocks.pop_front();
    }
    m_queue.Pop();
}

} // namespace Kymar
