#pragma once
// The data adders of a sampling run: one per recorded channel, each holding the channel's
// live sample source and the raw block of the segment being filled. The group moves ticks
// from the sources into the blocks in steps that never let a segment pass 16000 ticks.
//
// A step fetches the samples of every channel first and appends them only when every
// channel has all it needs, so the blocks and the segment always hold the same ticks;
// samples fetched for a step that could not be completed wait for the next one.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/segments/AllChan.h"
#include "app/documents/compound/BlkIStream.h"
#include "base/containers/SmartPtr.h"
#include "framework/interfaces/IKymarDataSource.h"

namespace Kymar {

// A block's room for a whole live segment at one sample per tick, with the slack for a
// fractional sample offset and the spare slot behind the last sample.
inline constexpr uint32_t kLiveBlockSamples = kMaxLiveSegmentTicks + 2;
inline constexpr HRESULT kFewerSamplesThanTicks = static_cast<HRESULT>(0x8004820B);

class DataAdderGroup;

class DataAdder {
public:
    // source answers IEnumShortEx (12- and 16-bit blocks) or IEnumFloatEx (float blocks).
    DataAdder(Kel::COMPtr<IUnknown> source, int32_t channel, uint32_t kind);
    ~DataAdder();
    DataAdder(const DataAdder&) = delete;
    DataAdder& operator=(const DataAdder&) = delete;

    // Lets the current block go and takes rep's raw block: unique, live bit set, sample
    // offset the fraction of totalTicks x samples per tick, a buffer of 16002 samples
    // reserved from heap (its place recorded in the streamer when heapSource is given).
    // The reservation's failure leaves the block attached but unlocked.
    HRESULT AttachBlock(BlockRep* rep, const DataAdderGroup& group);
    // Clears the live bit, unlocks, and moves a less than half used buffer to one of its size.
    void LetBlockGo();

    // Tops the fetched samples up to what ticks more need; kFewerSamplesThanTicks when the
    // source had fewer, E_FAIL when the block has no room for them.
    HRESULT Fetch(uint32_t ticks);
    // Appends ticks from the fetched samples (Fetch must have succeeded for them).
    HRESULT Commit(uint32_t ticks, bool flush, int32_t counter);

    int32_t Channel() const { return m_channel; }
    IBlockData* Block() const { return m_block; }
    BlockRep* Rep() const { return m_rep.get(); }
    double LastValue() const { return m_lastValue; }
    uint32_t StagedSamples() const { return m_staged; }

private:
    // The samples that ticks more add to the block; negative when the header cannot tell.
    int64_t SamplesFor(uint32_t ticks) const;
    int64_t Room() const;
    void NoteBufferPlace(SampleBlob* blob);
    uint32_t SampleSize() const { return m_kind == kBlockKindFloat ? 4 : 2; }

    BlockRepRef m_rep;
    IBlockData* m_block = nullptr;
    Kel::COMPtr<IUnknown> m_source;
    int32_t m_channel = 0;
    double m_lastValue = 0;
    uint32_t m_kind = 0;
    bool m_locked = false;
    IHeap* m_heap = nullptr;
    Kel::BlkIStream* m_heapSource = nullptr;
    uint32_t m_capacity = 0;  // bytes of the reserved buffer, 0 when not reserved here
    std::vector<uint8_t> m_fetched;  // samples fetched for the block and not yet appended
    uint32_t m_staged = 0;
};

class DataAdderGroup {
public:
    DataAdderGroup() = default;
    ~DataAdderGroup();
    DataAdderGroup(const DataAdderGroup&) = delete;
    DataAdderGroup& operator=(const DataAdderGroup&) = delete;

    // The heap of the live buffers and, when it lies in a file, the block source over that
    // file (so that each block's place can be journalled).
    void SetHeap(IHeap* heap, Kel::BlkIStream* heapSource);

    // Starts a run: one adder per channel of the template with a block of a known kind and a
    // live enumerator from the source; with keep the adders of the previous run stay.
    void SetUp(const AllChan& templateSegment, IKymarDataSource* source, int64_t totalTicks, bool keep);
    // Attaches the adders to the segment's raw blocks (by channel); the first error.
    HRESULT StartSegment(AllChan* segment);
    // Moves up to n plus the pending ticks into the segment (at most 16000 - its length).
    HRESULT AddTicks(int32_t n, bool flush, int32_t* added);
    // Every adder lets its block go; without keep the adders are removed. Drops the segment.
    void ReleaseAll(bool keepAdders);
    void ClearBlockFlags(uint32_t mask);

    int64_t TotalTicks() const { return m_totalTicks; }
    int64_t Pending() const { return m_pending; }
    size_t Count() const { return m_adders.size(); }
    const DataAdder& At(size_t i) const { return *m_adders[i]; }
    AllChan* Segment() const { return m_segment.get(); }
    int32_t SegmentCounter() const { return m_segmentCounter; }
    IHeap* Heap() const { return m_heap; }
    Kel::BlkIStream* HeapSource() const { return m_heapSource; }

private:
    int64_t m_totalTicks = 0;
    int64_t m_pending = 0;
    std::vector<std::unique_ptr<DataAdder>> m_adders;
    AllChanRef m_segment;
    int32_t m_segmentCounter = -1;
    IHeap* m_heap = nullptr;
    Kel::BlkIStream* m_heapSource = nullptr;
};

} // namespace Kymar
