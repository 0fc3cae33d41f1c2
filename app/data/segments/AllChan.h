#pragma once
// One segment of a recording: a run of fewer than 65536 ticks holding, per channel, a
// BlockRep (raw and computed block with their units and settings, and where the raw blob
// lies in a block stream), the segment information, and the segment's comments.
// Segments are counted (plainly) and shared; a segment that has to change is copied.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/comments/CommentArray.h"
#include "app/data/blocks/SettingsRep.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/segments/BlockStreamer.h"
#include "base/containers/SmartPtr.h"
#include "base/time/TimeDate.h"
#include "framework/client/messages/UnitConvHandle.h"

namespace Kymar {

inline constexpr uint32_t kMaxChannels = 32;
inline constexpr uint32_t kMaxLiveSegmentTicks = 16000;
inline constexpr uint32_t kRecordStart = 0x80000000;
inline constexpr uint32_t kRecordBreak = 0x40000000;
inline constexpr uint32_t kFirstWrittenFlags = kRecordStart | kRecordBreak;
inline constexpr uint32_t kInfoBytes = 48;
inline constexpr uint32_t kOldInfoBytes = 56;

// The 48-byte segment information, persisted as one image.
struct AllChanInfo {
    double secsPerTick = 0;
    TimeDate startTime{0, 0};
    int32_t timeZeroTick = 0;
    uint32_t flags = kRecordStart;
    uint32_t changedChannels = 0;
    uint32_t length = 0;
    int32_t recordNumber = -1;
    int32_t indexInRecord = 0;

    void Write(uint8_t (&image)[kInfoBytes]) const;
    void Read(const uint8_t (&image)[kInfoBytes]);
    // The form of persisted-stream versions 1 to 4.
    void ReadOld(const uint8_t (&image)[kOldInfoBytes]);
};

// Seconds per tick of an old segment's sampling-rate code; 0 for an unknown code.
double SecsPerTickOfRateCode(int16_t code);

// Per channel and segment: the blocks, their units, settings and block streamer.
class BlockRep final : public RefCount {
public:
    BlockRep();
    ~BlockRep() override;
    // One of a slab's reps goes back to the slab.
    void Delete() override;

    // A copy sharing the blocks, streamer and settings (the two extra references are not
    // copied).
    RefCount* Clone() const override;
    // With deep set the copy's blocks are new clones of these (the raw block empty).
    BlockRep* CloneWithFlag(bool deep) const;

    // Bit 1 of the flags selects the computed block, else the raw one.
    IBlockData* Block(uint32_t flags) const { return (flags & 2) ? m_computedBlock.get() : m_rawBlock.get(); }
    const UnitConvHandle& Units(uint32_t flags) const { return (flags & 2) ? m_computedUnits : m_rawUnits; }
    // The block for a change: made unique (its own copy on write).
    IBlockData* UniqueBlock(uint32_t flags);
    // {scale, offset} of the chosen units for the flags; false without a conversion.
    bool Scaling(uint32_t flags, double* scaling) const;

    UnitConvHandle m_rawUnits;
    UnitConvHandle m_computedUnits;
    Kel::COMPtr<IBlockData> m_rawBlock;
    Kel::COMPtr<IBlockData> m_computedBlock;
    Kel::COMPtr<IUnknown> m_extra1;
    Kel::COMPtr<IUnknown> m_extra2;
    BlockStreamerRef m_streamer;
    RefCountPtr<DataSettings::SettingsRep> m_settings;

    // The streamer, made unique for a change.
    BlockStreamer& UniqueStreamer();

private:
    ChannelSlab* m_slab = nullptr;

    friend class ChannelSlab;
};

using BlockRepRef = RefCountPtr<BlockRep>;

// The reps and streamers of one segment record's channels in one allocation, which goes
// with the last of them: a map holds a record for every segment, and one allocation per
// record rather than two per channel is much of what reading it costs. Each counts as one
// holder of the slab, as does its maker until Done.
class ChannelSlab {
public:
    static ChannelSlab* Make(size_t channels);
    BlockRep* NewRep();
    BlockStreamer* NewStreamer(Kel::BlkIStream* source, uint64_t position);
    void Done() { Drop(); }
    void Drop();

private:
    explicit ChannelSlab(size_t channels) : m_channels(channels) {}
    static size_t RepsOffset();
    static size_t StreamersOffset(size_t channels);

    size_t m_channels;
    size_t m_reps = 0;
    size_t m_streamers = 0;
    size_t m_holders = 1;
};

// One BlockRep reference per channel; at most 32 channels.
class BlockArray {
public:
    static constexpr size_t kGrowStep = 8;

    size_t Count() const { return m_reps.size(); }
    BlockRep* At(size_t channel) const { return channel < m_reps.size() ? m_reps[channel].get() : nullptr; }
    BlockRepRef& Slot(size_t channel) { return m_reps[channel]; }
    // Grows or shrinks to count slots; past 32 throws XOutOfRange (0x80048201).
    void SetCount(size_t count);
    // Drops trailing null slots.
    void TrimEmpty();
    size_t Capacity() const { return m_reps.capacity(); }

protected:
    std::vector<BlockRepRef> m_reps;
};

class AllChan : public IAllChan, public BlockArray {
public:
    // A copy of source: reps shared, or with deep new reps of cloned blocks; comments are
    // kept unless copyComments is false.
    AllChan(const AllChan& source, bool deep, bool copyComments);
    // Reads a segment record; previous is the segment it follows (null for the first).
    // Throws XKel with the stream's code on damage.
    AllChan(IBinInStream* stream, const AllChan* previous);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    HRESULT HasBlock(uint32_t flags, int32_t channel, short* has) override;
    HRESULT GetUnitsConversion(uint32_t flags, int32_t channel, IUnitsConversion** conversion) override;
    HRESULT GetUnitsScaling(uint32_t flags, int32_t channel, double* scaling) override;
    HRESULT GetUnitName(uint32_t flags, int32_t channel, IAutoKelString** name) override;
    HRESULT GetSecsPerTick(double* secsPerTick) override;
    HRESULT GetChannelSamplesPerTick(uint32_t flags, int32_t channel, double* samplesPerTick) override;
    HRESULT GetLength(int32_t* length) override;
    HRESULT GetRecordNumber(int32_t* record) override;
    HRESULT CreateChannelFloatEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                   const double* scaling, IEnumFloatEx** out) override;
    HRESULT CreateChannelDoubleEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                    const double* scaling, IEnumDoubleEx** out) override;
    HRESULT GetBlock(uint32_t flags, int32_t channel, IBlockData** block) override;
    HRESULT GetBlockForWrite(uint32_t flags, int32_t channel, IBlockData** block) override;
    HRESULT GetTicksBeforeInRecord(int32_t* ticks) override;
    HRESULT EnumComments(IEnumKymarComment** out) override;
    HRESULT FindComment(IKymarComment* comment, int32_t* index) override;
    HRESULT RemoveCommentAt(int32_t index) override;
    HRESULT GetSegmentIndex(int32_t* index) override;
    HRESULT GetFirstTick(int32_t* tick) override;

    // A record after the first begins here, so that a gap lies before the segment.
    bool StartsLaterRecord() const { return (m_info.flags & kRecordStart) != 0 && m_info.recordNumber != 0; }
    // The record beginning here changes the scaling of some channel.
    bool HasChangedChannels() const { return m_info.changedChannels != 0; }

    // The low byte 2 selects the computed block, 0 or 1 the raw one; 0x40000000 the
    // shown one (computed when the channel is in the computed mask).
    uint32_t ResolveFlags(uint32_t flags, size_t channel) const;
    BlockRep* RepOf(size_t channel) const { return At(channel); }
    // The rep for a change: a shared rep is replaced by its copy first.
    BlockRep* UniqueRep(size_t channel);

    // Ticks [startTick, endTick) (endTick 0xFFFF: to the end) in a new segment whose
    // blocks come from heap; null when startTick >= endTick or endTick is past the length.
    // A segment of length 0 comes back when a block's samples could not be brought in.
    AllChan* MakeSubRange(uint32_t startTick, uint32_t endTick, IHeap* heap, uint32_t flags) const;
    void MarkFirstWritten(int32_t tickOffset);
    // The segment record; withSource names each blob's block source (full maps).
    void WriteMapRecord(IBinOutStream* stream, bool withSource) const;
    // The raw block of every channel as a blob; sets bytesWritten.
    void WriteBlocks(Kel::BlockStreamWriter& writer);
    bool LoadAllBlocks();
    // Rebuilds a segment from the blobs after the last mapped one of a buffer file whose
    // blobs are chained by 16-byte allocation records {sequence, next position, ...}.
    struct LinkRecord {
        uint32_t sequence = 0;
        uint32_t next = 0;
        uint32_t words[2] = {};
    };
    bool RecoverFromBlockChain(const AllChan& templateSegment, Kel::BlkIStream* source, LinkRecord& lastHeader);
    void FinishBlocks(bool flush);
    void SwitchBlockSource(Kel::BlkIStream* newSource, bool commit);
    void FindLastBlockPosition(Kel::BlkIStream* source, uint64_t& best) const;
    // The units of every channel with a shown block into handles, setting their bits.
    void CollectUnitsConversions(std::vector<UnitConvHandle>& handles, uint32_t& mask) const;
    void MergeUnitsConversions(std::vector<UnitConvHandle>& handles, uint32_t& mask);
    uint32_t DiffUnitsConversions(const std::vector<UnitConvHandle>& handles, uint32_t mask) const;
    void TrimEmptyChannels() { TrimEmpty(); }
    // Every channel gets a new empty raw block of the kind from the heap.
    void FreshBlocks(uint32_t kind);

    AllChanInfo m_info;
    uint32_t m_firstTick = 0;
    uint32_t m_ticksBeforeInRecord = 0;
    uint32_t m_segmentIndex = kTemplateSegment;
    uint32_t m_computedMask = 0;
    uint32_t m_bytesWritten = 0;
    // The segment's comments in tick order; null until the first one comes.
    std::unique_ptr<CommentArray> m_comments;

    // Attaches the comment and inserts it in tick order (the list made on first use).
    int32_t InsertComment(IKymarComment* comment);
    CommentArray* Comments() const { return m_comments.get(); }
    // Ensures the list and gives it.
    CommentArray& CommentList();

protected:
    explicit AllChan(size_t channelCount);
    ~AllChan() override;

private:
    void ReadRecord(IBinInStream* stream);

    int32_t m_refs = 1;
};

// The template segment: an AllChan with a public constructor.
class AllChanWithCtor final : public AllChan {
public:
    explicit AllChanWithCtor(size_t channelCount) : AllChan(channelCount) {}
};

using AllChanRef = Kel::COMPtr<AllChan>;

// A counted segment made with one reference; the holder adopts it.
inline AllChanRef Adopt(AllChan* segment)
{
    AllChanRef ref;
    ref.Attach(segment);
    return ref;
}

// A new empty segment of channelCount slots, adopted.
AllChanRef NewSegment(size_t channelCount);

} // namespace Kymar
