/*
 * Holds one recorded stretch of data across its channels and moves it between memory, block
 * streams and the map record. Each channel slot points to a reference-counted BlockRep with a raw
 * block, a computed block, units, settings and a streamer that knows where the raw data lies.
 * Copies of a segment may share reps, so writers go through UniqueRep and then UniqueBlock before
 * changing samples. Getters first settle raw or computed through ResolveFlags. ReadRecord and
 * WriteMapRecord must agree field by field, and reps read from a map share one ChannelSlab
 * allocation that outlives the last of them.
 */
#include "app/data/segments/AllChan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/comments/KymarComment.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/SegmentStreams.h"
#include "app/data/units/UnitConversion.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

// Stores the lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutF64(uint8_t* at, double value)
{
    // The bit pattern travels unchanged, so GetF64 gives back exactly the same double, with no
    // rounding on the way.
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint32_t GetU32(const uint8_t* at)
{
    // Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

double GetF64(const uint8_t* at)
{
    uint64_t bits = 0;
    // Runs from the highest byte down, so at[0] is shifted in last and ends up as the lowest byte,
    // the reverse of PutF64.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | at[i];
    return std::bit_cast<double>(bits);
}

constexpr uint32_t kSegmentRecordVersion = 1;
// This and the next limit are compared with the version the stream reports, not with the record
// version written at the head of each segment.
constexpr uint32_t kFirstVersionWithRecordWord = 5;
constexpr uint32_t kFirstVersionWithSettings = 13;
constexpr uint32_t kLowByte = 0xFF;

// The cast drops const because the interface is handed out as non-const. No reference is added
// here; a caller that passes the pointer on must add its own.
IUnitsConversion* ConversionOf(const UnitConvHandle& handle)
{
    return const_cast<UnitConvert::Conversion*>(&UnitConvert::Of(handle));
}

// The bit of value 2 decides alone: when it is set the computed block is chosen, whatever other
// bits are present.
bool IsComputedChoice(uint32_t flags) { return (flags & 2) != 0; }

} // namespace

// Lays out three doubles at offsets 0 to 23 and six 32-bit words at 24 to 47. Read uses the same
// offsets, so the two must change together. Signed values pass through unsigned, so -1 is stored
// as 0xFFFFFFFF and comes back as -1.
void AllChanInfo::Write(uint8_t (&image)[kInfoBytes]) const
{
    PutF64(image, secsPerTick);
    PutF64(image + 8, startTime.GetSeconds());
    PutF64(image + 16, startTime.GetZone());
    PutU32(image + 24, static_cast<uint32_t>(timeZeroTick));
    PutU32(image + 28, flags);
    PutU32(image + 32, changedChannels);
    PutU32(image + 36, length);
    PutU32(image + 40, static_cast<uint32_t>(recordNumber));
    PutU32(image + 44, static_cast<uint32_t>(indexInRecord));
}

void AllChanInfo::Read(const uint8_t (&image)[kInfoBytes])
{
    secsPerTick = GetF64(image);
    startTime = TimeDate(GetF64(image + 8), GetF64(image + 16));
    timeZeroTick = static_cast<int32_t>(GetU32(image + 24));
    flags = GetU32(image + 28);
    changedChannels = GetU32(image + 32);
    length = GetU32(image + 36);
    recordNumber = static_cast<int32_t>(GetU32(image + 40));
    indexInRecord = static_cast<int32_t>(GetU32(image + 44));
}

double SecsPerTickOfRateCode(int16_t code)
{
    // Codes 0 to 27 step 1, 2, 4 within each decade, starting at 0.1 ticks per second. Code 0
    // gives 0.1, so 10 seconds per tick; code 4 gives 2 * 10^0 = 2, so 0.5 seconds.
    static constexpr double kSteps[3] = {1, 2, 4};
    // Codes -1 to -11 index this table as -code - 1: -1 picks 0.5 ticks per second, so 2 seconds
    // per tick, and -11 picks 1/1800, so 1800 seconds.
    static constexpr double kSlowRates[11] = {0.5,      0.2,       0.1,       1.0 / 15,  1.0 / 30,   1.0 / 60,
                                              1.0 / 120, 1.0 / 300, 1.0 / 600, 1.0 / 900, 1.0 / 1800};
    double rate = 0;
    if (code >= 0 && code <= 27)
        rate = kSteps[code % 3] * std::pow(10.0, code / 3 - 1);
    else if (code <= -1 && code >= -11)
        rate = kSlowRates[-code - 1];
    // A code outside both ranges leaves the rate at 0 and yields 0 rather than a division by zero.
    return rate > 0 ? 1 / rate : 0;
}

// Picks the fields it needs out of the older layout; bytes 0 to 15 and 24 to 27 are not used. The
// start time is computed last because it depends on both timeZeroTick and secsPerTick.
void AllChanInfo::ReadOld(const uint8_t (&image)[kOldInfoBytes])
{
    flags = GetU32(image + 16);
    changedChannels = GetU32(image + 20);
    // Old records store the time origin one tick later; a damaged word wraps, it never overflows.
    timeZeroTick = static_cast<int32_t>(GetU32(image + 28) - 1u);
    length = GetU16(image + 48);
    recordNumber = GetU16(image + 50);
    secsPerTick = SecsPerTickOfRateCode(static_cast<int16_t>(GetU16(image + 52)));
    // The 16-bit word is sign-extended, so a stored 0xFFFF reads as -1 and not 65535.
    indexInRecord = static_cast<int16_t>(GetU16(image + 54));
    // Moves the stored time by the tick offset. With a stored time of 100, a stored tick word of
    // 11 and rate code 4, the offset is 10 ticks of 0.5 seconds and the start becomes 105.
    startTime = TimeDate(GetF64(image + 32) + static_cast<double>(timeZeroTick) * secsPerTick, GetF64(image + 40));
}

// Starts with the shared null streamer and the shared default settings, so both pointers can be
// followed without a check. Their counts are raised by hand because the smart pointers take over a
// reference instead of adding one.
BlockRep::BlockRep()
{
    BlockStreamer* null = BlockStreamer::Null();
    ++null->refCount;
    m_streamer = BlockStreamerRef(null);
    DataSettings::SettingsRep& settings = DataSettings::DefaultSettingsRep();
    ++settings.refCount;
    m_settings = RefCountPtr<DataSettings::SettingsRep>(&settings);
}

BlockRep::~BlockRep() = default;

void BlockRep::Delete()
{
    // The slab pointer is copied out first, since the member is gone once the destructor has run.
    // A rep inside a slab must not be passed to delete: its memory is part of a larger allocation
    // that Drop gives back when nobody uses it.
    ChannelSlab* slab = m_slab;
    if (!slab) {
        delete this;
        return;
    }
    this->~BlockRep();
    slab->Drop();
}

namespace {

// The stricter of the two alignments serves both arrays, so rounding offsets up to it is enough to
// place either type.
constexpr size_t kSlabAlignment = std::max(alignof(BlockRep), alignof(BlockStreamer));
static_assert(kSlabAlignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a slab is allocated as plain memory");

// Goes up to the next multiple and leaves exact multiples alone: with an alignment of 8, 20
// becomes 24 and 24 stays 24.
constexpr size_t RoundUp(size_t bytes) { return (bytes + kSlabAlignment - 1) / kSlabAlignment * kSlabAlignment; }

} // namespace

size_t ChannelSlab::RepsOffset() { return RoundUp(sizeof(ChannelSlab)); }

size_t ChannelSlab::StreamersOffset(size_t channels) { return RepsOffset() + RoundUp(channels * sizeof(BlockRep)); }

// One allocation holds the slab header, then room for one rep per channel, then room for one
// streamer per channel. Only the header is constructed here; NewRep and NewStreamer build the rest
// in place as needed.
ChannelSlab* ChannelSlab::Make(size_t channels)
{
    const size_t bytes = StreamersOffset(channels) + channels * sizeof(BlockStreamer);
    void* memory = ::operator new(bytes);
    return new (memory) ChannelSlab(channels);
}

BlockRep* ChannelSlab::NewRep()
{
    // Once the reserved places are used up, the rep comes from the ordinary heap with no slab set,
    // and Delete then frees it the ordinary way.
    if (m_reps >= m_channels)
        return new BlockRep();
    auto* at = reinterpret_cast<char*>(this) + RepsOffset() + m_reps * sizeof(BlockRep);
    auto* rep = new (at) BlockRep();
    // The counters move only after the constructor has succeeded, so a throw leaves the place
    // unused and no holder counted for it.
    ++m_reps;
    ++m_holders;
    rep->m_slab = this;
    return rep;
}

BlockStreamer* ChannelSlab::NewStreamer(Kel::BlkIStream* source, uint64_t position)
{
    if (m_streamers >= m_channels)
        return new BlockStreamer(source, position);
    // The offset uses the slab's capacity, not the number of reps made so far, so the streamer
    // area stays put while reps are still being added.
    auto* at = reinterpret_cast<char*>(this) + StreamersOffset(m_channels) + m_streamers * sizeof(BlockStreamer);
    auto* streamer = new (at) BlockStreamer(source, position);
    ++m_streamers;
    ++m_holders;
    streamer->m_slab = this;
    return streamer;
}

void ChannelSlab::Drop()
{
    // Reps, streamers and the reader that made the slab each count as a holder. Memory is released
    // only when the last one leaves, so a single surviving rep keeps the whole slab allocated.
    if (--m_holders > 0)
        return;
    // Undoes Make in reverse: the header was placed into raw memory, so it is destroyed first and
    // the memory is then returned with the matching operator delete.
    this->~ChannelSlab();
    ::operator delete(static_cast<void*>(this));
}

RefCount* BlockRep::Clone() const { return CloneWithFlag(false); }

// Units, streamer and settings are shared with the copy in both modes. A shallow copy also shares
// the two block objects, while a deep one gets its own blocks from CloneEmpty. The copy comes from
// the ordinary heap even if this rep lives in a slab.
BlockRep* BlockRep::CloneWithFlag(bool deep) const
{
    auto* copy = new BlockRep();
    copy->m_rawUnits = m_rawUnits;
    copy->m_computedUnits = m_computedUnits;
    copy->m_streamer = m_streamer;
    copy->m_settings = m_settings;
    if (!deep) {
        copy->m_rawBlock = m_rawBlock;
        copy->m_computedBlock = m_computedBlock;
        return copy;
    }
    if (m_rawBlock)
        m_rawBlock->CloneEmpty(copy->m_rawBlock.ClearForOutput());
    if (m_computedBlock)
        m_computedBlock->CloneEmpty(copy->m_computedBlock.ClearForOutput());
    return copy;
}

IBlockData* BlockRep::UniqueBlock(uint32_t flags)
{
    // A reference to the member itself, so the Attach below replaces the block in this rep and not
    // just a local pointer.
    Kel::COMPtr<IBlockData>& block = IsComputedChoice(flags) ? m_computedBlock : m_rawBlock;
    if (!block)
        return nullptr;
    IBlockData* unique = nullptr;
    if (block->MakeUnique(&unique) == S_OK && unique != block.get()) {
        // The shared block already gave up this holder's reference.
        block.Detach();
        block.Attach(unique);
    }
    // Borrowed pointer: the rep keeps the reference. If MakeUnique did not return S_OK, this is
    // still the block that was there before.
    return block.get();
}

bool BlockRep::Scaling(uint32_t flags, double* scaling) const
{
    // The neutral pair of 1 and 0 is set first, so a conversion that writes nothing still leaves
    // usable values for callers that ignore the result.
    scaling[0] = 1;
    scaling[1] = 0;
    return SUCCEEDED(ConversionOf(Units(flags))->GetScaling(flags, scaling));
}

BlockStreamer& BlockRep::UniqueStreamer()
{
    // The null streamer is tested by identity as well as by count, because it is one object common
    // to many reps and must not take on the state of a single channel.
    if (m_streamer.get() == BlockStreamer::Null() || m_streamer->refCount > 1)
        m_streamer = BlockStreamerRef(static_cast<BlockStreamer*>(m_streamer->Clone()));
    return *m_streamer;
}

void BlockArray::SetCount(size_t count)
{
    // Checked before anything is touched, so a refused count leaves the array as it was.
    if (count > kMaxChannels)
        throw XOutOfRange();
    if (count >= m_reps.size()) {
        // Grows by at least kGrowStep beyond the present capacity, so adding channels one at a
        // time does not reallocate on each call.
        if (count > m_reps.capacity())
            m_reps.reserve(std::max(count, m_reps.capacity() + kGrowStep));
        m_reps.resize(count);
        return;
    }
    m_reps.resize(count);
    // Shrinking a vector does not return memory, so the reps are moved into a new one when less
    // than a quarter is in use. With a capacity of 64, a count of 15 qualifies and 16 does not.
    // The second test leaves small arrays alone.
    if (count < m_reps.capacity() / 4 && m_reps.capacity() / 2 >= kGrowStep)
        std::vector<BlockRepRef>(std::make_move_iterator(m_reps.begin()), std::make_move_iterator(m_reps.end()))
            .swap(m_reps);
}

// Drops empty slots at the end only, since a slot's index is its channel number. A, empty, B,
// empty, empty shrinks to three slots and B stays channel 2.
void BlockArray::TrimEmpty()
{
    size_t count = m_reps.size();
    while (count > 0 && !m_reps[count - 1])
        --count;
    SetCount(count);
}

namespace {

// Clones the comments of [startTick, endTick) into target, their ticks moved down by
// startTick.
void CloneCommentsInto(const CommentArray& source, AllChan& target, uint32_t startTick, uint32_t endTick)
{
    for (const auto& comment : source.All()) {
        const int32_t tick = CommentTick(comment.get());
        // The start is included and the end is not. For ticks 100 to 200, a comment at 100 lands
        // on 0 and one at 199 on 99, while one at 200 is skipped.
        if (tick < static_cast<int32_t>(startTick) || tick >= static_cast<int32_t>(endTick))
            continue;
        Kel::COMPtr<IKymarComment> copy;
        if (FAILED(comment->CloneInto(&target, tick - static_cast<int32_t>(startTick), copy.ClearForOutput())) ||
            !copy)
            throw XKel(Kel::KEL_E_BADARITHMETIC);
        target.CommentList().Add(copy.get());
    }
}

} // namespace

AllChan::AllChan(size_t channelCount) { SetCount(channelCount); }

AllChan::AllChan(const AllChan& source, bool deep, bool copyComments)
    : m_info(source.m_info), m_firstTick(source.m_firstTick), m_ticksBeforeInRecord(source.m_ticksBeforeInRecord),
      m_segmentIndex(source.m_segmentIndex), m_computedMask(source.m_computedMask)
{
    SetCount(source.Count());
    for (size_t i = 0; i < source.Count(); ++i) {
        BlockRep* rep = source.At(i);
        if (!rep)
            continue;
        if (deep) {
            m_reps[i] = BlockRepRef(rep->CloneWithFlag(true));
        } else {
            m_reps[i] = BlockRepRef(rep);
            // The slot takes over a reference without adding one, so the shared rep is counted by
            // hand; otherwise the first segment to go would free it under the other.
            ++rep->refCount;
        }
    }
    // A start of 0 keeps the ticks as they are. Comments with a negative tick, or one of 65536 or
    // more, fall outside the range and are not copied.
    if (copyComments && source.m_comments)
        CloneCommentsInto(*source.m_comments, *this, 0, 0x10000);
}

AllChan::AllChan(IBinInStream* stream, const AllChan* previous)
{
    ReadRecord(stream);
    // The record does not carry the first tick; it follows from the segment before. A predecessor
    // starting at 1000 with a length of 200 puts this one at 1200. Without a predecessor the
    // member keeps its initial value.
    if (previous)
        m_firstTick = previous->m_firstTick + previous->m_info.length;
}

AllChan::~AllChan()
{
    // Comments that outlive their list (undo actions, enumerators) must not keep
    // pointing at a segment that is gone; they keep its index.
    if (!m_comments)
        return;
    for (const auto& comment : m_comments->All()) {
        auto* own = AsCommentBase(comment.get());
        // A comment may have been attached to another segment in the meantime; its link is then
        // left alone.
        if (own && own->Segment() == static_cast<IAllChan*>(this))
            comment->SetSegment(nullptr);
    }
}

CommentArray& AllChan::CommentList()
{
    if (!m_comments)
        m_comments = std::make_unique<CommentArray>();
    return *m_comments;
}

// Links the comment to this segment before listing it, and returns the index given by the list, or
// -1 for a null comment.
int32_t AllChan::InsertComment(IKymarComment* comment)
{
    if (!comment)
        return -1;
    comment->SetSegment(this);
    return CommentList().Add(comment);
}

AllChanRef NewSegment(size_t channelCount) { return Adopt(new AllChanWithCtor(channelCount)); }

HRESULT AllChan::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // The three interfaces are answered with the same IAllChan pointer. For other ids the output
    // is set to null, as COM requires.
    if (riid != IUnknown::iid && riid != IAllChan::iid && riid != IAllChanSettings::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IAllChan*>(this);
    AddRef();
    return S_OK;
}

ULONG AllChan::Release()
{
    // The count is kept in a local because the members are gone after the delete.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(std::max(left, 0));
}

uint32_t AllChan::ResolveFlags(uint32_t flags, size_t channel) const
{
    // The segment chooses when the caller asks for that or names no block in the low byte;
    // otherwise the flags pass through unchanged. With a mask of binary 100, channel 2 resolves to
    // computed and channel 1 to raw.
    if ((flags & kFlagChooseBlock) || (flags & kLowByte) == 0) {
        // The mask has 32 bits, so higher channels count as raw. The test also comes first because
        // a shift by 32 or more is undefined.
        const bool computed = channel < 32 && (m_computedMask >> channel & 1);
        return flags | (computed ? kFlagComputedBlock : kFlagRawBlock);
    }
    return flags;
}

// Separates the rep from other segments, but the blocks inside may still be shared. Code that
// changes samples must also call UniqueBlock.
BlockRep* AllChan::UniqueRep(size_t channel)
{
    if (channel >= Count() || !m_reps[channel])
        return nullptr;
    MakeUnique(m_reps[channel]);
    return m_reps[channel].get();
}

HRESULT AllChan::HasBlock(uint32_t flags, int32_t channel, short* has)
{
    if (has)
        *has = 0;
    // The sign is tested before the cast, since a negative channel would turn into a huge index.
    // The same pattern guards the other channel getters.
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    if (!rep || !rep->Block(ResolveFlags(flags, static_cast<size_t>(channel))))
        return S_FALSE;
    // -1 is the COM value for true. The return code gives the same answer, so the output pointer
    // may be null.
    if (has)
        *has = -1;
    return S_OK;
}

HRESULT AllChan::GetUnitsConversion(uint32_t flags, int32_t channel, IUnitsConversion** conversion)
{
    if (!conversion)
        return E_POINTER;
    *conversion = nullptr;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    if (!rep)
        return S_FALSE;
    *conversion = ConversionOf(rep->Units(ResolveFlags(flags, static_cast<size_t>(channel))));
    (*conversion)->AddRef();
    return S_OK;
}

HRESULT AllChan::GetUnitsScaling(uint32_t flags, int32_t channel, double* scaling)
{
    if (!scaling)
        return E_POINTER;
    scaling[0] = 1;
    scaling[1] = 0;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    if (!rep)
        return S_FALSE;
    rep->Scaling(ResolveFlags(flags, static_cast<size_t>(channel)), scaling);
    return S_OK;
}

HRESULT AllChan::GetUnitName(uint32_t flags, int32_t channel, IAutoKelString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    if (!rep)
        return S_FALSE;
    const uint32_t resolved = ResolveFlags(flags, static_cast<size_t>(channel));
    return ConversionOf(rep->Units(resolved))->GetUnitsName(resolved, name);
}

HRESULT AllChan::GetSecsPerTick(double* secsPerTick)
{
    if (!secsPerTick)
        return E_POINTER;
    *secsPerTick = m_info.secsPerTick;
    return S_OK;
}

HRESULT AllChan::GetChannelSamplesPerTick(uint32_t flags, int32_t channel, double* samplesPerTick)
{
    if (!samplesPerTick)
        return E_POINTER;
    *samplesPerTick = 0;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    IBlockData* block = rep ? rep->Block(ResolveFlags(flags, static_cast<size_t>(channel))) : nullptr;
    if (!block)
        return S_FALSE;
    return block->GetSamplesPerTick(samplesPerTick);
}

HRESULT AllChan::GetLength(int32_t* length)
{
    if (!length)
        return E_POINTER;
    *length = static_cast<int32_t>(m_info.length);
    return S_OK;
}

HRESULT AllChan::GetRecordNumber(int32_t* record)
{
    if (!record)
        return E_POINTER;
    *record = m_info.recordNumber;
    return S_OK;
}

HRESULT AllChan::CreateChannelFloatEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                        const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    const uint32_t resolved = rep ? ResolveFlags(flags, static_cast<size_t>(channel)) : 0;
    IBlockData* block = rep ? rep->Block(resolved) : nullptr;
    if (!block)
        return S_FALSE;
    double units[2] = {1, 0};
    // This flag replaces whatever scaling the caller passed with that of the chosen block's units.
    // The resolved flags serve only to pick block and units; the block itself receives the
    // caller's original flags.
    if (flags & kFlagUnitsScaling) {
        rep->Scaling(resolved, units);
        scaling = units;
    }
    return block->CreateFloatEnum(static_cast<int32_t>(flags), first, last, scaling, out);
}

HRESULT AllChan::CreateChannelDoubleEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                         const double* scaling, IEnumDoubleEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    const uint32_t resolved = rep ? ResolveFlags(flags, static_cast<size_t>(channel)) : 0;
    IBlockData* block = rep ? rep->Block(resolved) : nullptr;
    if (!block)
        return S_FALSE;
    double units[2] = {1, 0};
    if (flags & kFlagUnitsScaling) {
        rep->Scaling(resolved, units);
        scaling = units;
    }
    return block->CreateDoubleEnum(static_cast<int32_t>(flags), first, last, scaling, out);
}

HRESULT AllChan::GetBlock(uint32_t flags, int32_t channel, IBlockData** block)
{
    if (!block)
        return E_POINTER;
    *block = nullptr;
    BlockRep* rep = channel >= 0 ? At(static_cast<size_t>(channel)) : nullptr;
    IBlockData* chosen = rep ? rep->Block(ResolveFlags(flags, static_cast<size_t>(channel))) : nullptr;
    if (!chosen)
        return S_FALSE;
    chosen->AddRef();
    *block = chosen;
    return S_OK;
}

HRESULT AllChan::GetBlockForWrite(uint32_t flags, int32_t channel, IBlockData** block)
{
    if (!block)
        return E_POINTER;
    *block = nullptr;
    // Two steps are needed: first a rep of this segment's own, then a block of that rep's own.
    // With only one of them, a write could show up in another segment that shares the data.
    BlockRep* rep = channel >= 0 ? UniqueRep(static_cast<size_t>(channel)) : nullptr;
    IBlockData* chosen = rep ? rep->UniqueBlock(ResolveFlags(flags, static_cast<size_t>(channel))) : nullptr;
    if (!chosen)
        return S_FALSE;
    chosen->AddRef();
    *block = chosen;
    return S_OK;
}

HRESULT AllChan::GetTicksBeforeInRecord(int32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = static_cast<int32_t>(m_ticksBeforeInRecord);
    return S_OK;
}

HRESULT AllChan::EnumComments(IEnumKymarComment** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The list is created on first use, so a segment without one answers S_FALSE and a null
    // enumerator.
    if (!m_comments)
        return S_FALSE;
    auto* made = new EnumKymarCommentCom(m_comments->All());
    made->AddRef();
    *out = made;
    return S_OK;
}

HRESULT AllChan::FindComment(IKymarComment* comment, int32_t* index)
{
    if (!index)
        return E_POINTER;
    *index = m_comments ? m_comments->Find(comment) : -1;
    return *index >= 0 ? S_OK : S_FALSE;
}

HRESULT AllChan::RemoveCommentAt(int32_t index)
{
    if (!m_comments || index < 0 || index >= m_comments->Count())
        return E_INVALIDARG;
    m_comments->RemoveAt(index);
    return S_OK;
}

HRESULT AllChan::GetSegmentIndex(int32_t* index)
{
    if (!index)
        return E_POINTER;
    *index = static_cast<int32_t>(m_segmentIndex);
    return S_OK;
}

HRESULT AllChan::GetFirstTick(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = static_cast<int32_t>(m_firstTick);
    return S_OK;
}

AllChan* AllChan::MakeSubRange(uint32_t startTick, uint32_t endTick, IHeap* heap, uint32_t flags) const
{
    // 0xFFFF means up to the end. In a segment of 500 ticks, a start of 100 with this end covers
    // ticks 100 to 499 and gives a length of 400.
    if (endTick == 0xFFFF)
        endTick = m_info.length;
    // Empty, reversed or overlong ranges give null, so callers must check the result.
    if (startTick >= endTick || endTick > m_info.length)
        return nullptr;
    auto* made = new AllChanWithCtor(Count());
    made->m_info = m_info;
    made->m_firstTick = m_firstTick;
    made->m_segmentIndex = m_segmentIndex;
    // Ticks counted before this segment in its record only apply to a part that begins where the
    // segment begins.
    made->m_ticksBeforeInRecord = startTick == 0 ? m_ticksBeforeInRecord : 0;
    made->m_computedMask = 0;
    // The length stays 0 until each channel has been copied. If a copy fails, the partly filled
    // segment is returned with length 0, which is how a caller can tell.
    made->m_info.length = 0;
    if (!(flags & kRecordBreak) && m_comments)
        CloneCommentsInto(*m_comments, *made, startTick, endTick);
    for (size_t i = 0; i < Count(); ++i) {
        BlockRep* rep = At(i);
        if (!rep)
            continue;
        auto* copy = new BlockRep();
        made->m_reps[i] = BlockRepRef(copy);
        copy->m_rawUnits = rep->m_rawUnits;
        copy->m_computedUnits = rep->m_computedUnits;
        copy->m_settings = rep->m_settings;
        // Only the raw block is cut; a computed one is just noted in the mask, so ResolveFlags on
        // the new segment points to computed even though that block is not there yet.
        if (rep->m_computedBlock && i < 32)
            made->m_computedMask |= 1u << i;
        if (!rep->m_rawBlock)
            continue;
        IBlockData* block = rep->m_rawBlock.get();
        VARIANT_BOOL has = VARIANT_FALSE;
        // The samples may still be only in the stream, so they are brought in before the range is
        // locked and copied.
        if (block->HasBuffer(&has) != S_OK)
            rep->m_streamer->LoadOnDemand(block);
        block->Lock();
        IBlockData* part = nullptr;
        const HRESULT hr = block->CopyRange(heap, static_cast<int32_t>(startTick), static_cast<int32_t>(endTick), &part);
        block->Unlock();
        if (FAILED(hr) || !part)
            return made;
        copy->m_rawBlock.Attach(part);
        // The cut samples do not exist at the old stream position, so the part gets a fresh
        // streamer instead of sharing the source's.
        copy->m_streamer = BlockStreamerRef(new BlockStreamer());
    }
    made->m_info.length = endTick - startTick;
    return made;
}

void AllChan::MarkFirstWritten(int32_t tickOffset)
{
    // The flags are replaced, not added to. The tick origin moves down by the offset, so 120 with
    // an offset of 50 becomes 70.
    m_info.flags = kFirstWrittenFlags;
    m_info.indexInRecord = 0;
    m_info.timeZeroTick -= tickOffset;
}

void AllChan::WriteBlocks(Kel::BlockStreamWriter& writer)
{
    m_bytesWritten = 0;
    bool any = false;
    for (auto& rep : m_reps) {
        if (!rep || !rep->m_rawBlock)
            continue;
        any = true;
        // The shared null streamer cannot record where this channel's data goes, so the rep gets
        // its own before the first write.
        if (rep->m_streamer.get() == BlockStreamer::Null())
            rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        rep->m_streamer->WriteBlockData(rep->m_rawBlock.get(), writer);
        m_bytesWritten += rep->m_streamer->Written();
    }
    // With no raw block to write, the segment is turned into an empty one that marks the start of
    // a record.
    if (!any) {
        m_info.flags |= kRecordStart;
        m_info.length = 0;
    }
}

bool AllChan::LoadAllBlocks()
{
    bool failed = false;
    int64_t smallest = -1;
    for (size_t i = 0; i < Count(); ++i) {
        BlockRep* rep = UniqueRep(i);
        if (!rep || !rep->m_rawBlock)
            continue;
        // Rep, block and streamer are separated from other segments here, because loading and the
        // later SetTickCount change them.
        IBlockData* block = rep->UniqueBlock(kFlagRawBlock);
        const int32_t count = rep->UniqueStreamer().LoadAndMeasure(block);
        if (count < 0) {
            failed = true;
            continue;
        }
        // Channels may hold different amounts, and the shortest decides. Counts of 500, 480 and
        // 500 cut the whole segment to 480 ticks.
        if (smallest < 0 || count < smallest)
            smallest = count;
    }
    // No count was obtained: either there was no raw block, which is a success, or each load
    // failed. The stored length is kept in both cases.
    if (smallest < 0)
        return !failed;
    if (!failed && static_cast<uint32_t>(smallest) == m_info.length)
        return true;
    // A measured count above the limit is not believed, and the stored length is used instead. The
    // result is then set on the failed channels too, so the raw blocks agree on one length.
    const uint32_t length = smallest > kMaxLiveSegmentTicks ? m_info.length : static_cast<uint32_t>(smallest);
    for (auto& rep : m_reps)
        if (rep && rep->m_rawBlock)
            rep->m_rawBlock->SetTickCount(length);
    m_info.length = length;
    return !failed;
}

// Rebuilds a segment from data in the stream by following linked headers, with the template saying
// which channels to expect. Each filled template slot uses up one header, even if it has no raw
// block. The caller's lastHeader moves along with each accepted header, so after a failure it may
// already be past some of them.
bool AllChan::RecoverFromBlockChain(const AllChan& templateSegment, Kel::BlkIStream* source, LinkRecord& lastHeader)
{
    if (!source)
        return false;
    SetCount(templateSegment.Count());
    int64_t length = -1;
    for (size_t i = 0; i < templateSegment.Count(); ++i) {
        BlockRep* model = templateSegment.At(i);
        if (!model)
            continue;
        uint8_t bytes[16] = {};
        source->SetOk();
        // The 16-byte header ends where its data begins: for data at 4096 it is read from 4080.
        // The first test keeps the unsigned subtraction from wrapping below zero.
        if (lastHeader.next < 16 || !source->MoveTo(lastHeader.next - 16) || !source->Read(bytes, sizeof bytes))
            return false;
        LinkRecord record{GetU32(bytes), GetU32(bytes + 4), {GetU32(bytes + 8), GetU32(bytes + 12)}};
        // Headers must be numbered without a gap, so after 7 only 8 is accepted; anything else
        // ends the recovery.
        if (record.sequence != lastHeader.sequence + 1)
            return false;
        auto* rep = static_cast<BlockRep*>(model->Clone());
        m_reps[i] = BlockRepRef(rep);
        rep->m_streamer = BlockStreamerRef(new BlockStreamer(source, lastHeader.next));
        if (model->m_rawBlock)
            model->m_rawBlock->CloneEmpty(rep->m_rawBlock.ClearForOutput());
        lastHeader = record;
        if (!rep->m_rawBlock)
            continue;
        const int32_t count = rep->m_streamer->LoadAndMeasure(rep->m_rawBlock.get());
        // A blob the run did not finish writing: the segment is left out, never kept half
        // readable.
        if (count < 0)
            return false;
        double perTick = 0;
        rep->m_rawBlock->GetSamplesPerTick(&perTick);
        // Only channels with exactly one sample per tick can measure the length, since for them
        // samples and ticks are the same number. Counts of 300 and 290 give 290; if no channel
        // qualifies, the length becomes 0.
        if (perTick == 1 && (length < 0 || count < length))
            length = count;
    }
    m_info.length = length < 0 ? 0 : static_cast<uint32_t>(length);
    for (auto& rep : m_reps)
        if (rep && rep->m_rawBlock)
            rep->UniqueBlock(kFlagRawBlock)->SetTickCount(m_info.length);
    return true;
}

void AllChan::FinishBlocks(bool flush)
{
    for (auto& rep : m_reps)
        if (rep && rep->m_rawBlock)
            rep->m_rawBlock->CommitBlob(flush ? VARIANT_TRUE : VARIANT_FALSE);
}

void AllChan::SwitchBlockSource(Kel::BlkIStream* newSource, bool commit)
{
    for (auto& rep : m_reps) {
        if (!rep || !rep->m_rawBlock || rep->m_streamer.get() == BlockStreamer::Null())
            continue;
        // A result of 1 leaves this channel on its present source. The release is requested even
        // without commit, but only a commit moves the streamer to the new source.
        if (rep->m_rawBlock->ReleaseBufferIfKept(commit ? VARIANT_TRUE : VARIANT_FALSE) == 1)
            continue;
        if (commit)
            rep->m_streamer->SwitchTo(newSource);
    }
}

// Only raises best, so one variable can be passed through a series of segments to find the
// furthest position in the given source.
void AllChan::FindLastBlockPosition(Kel::BlkIStream* source, uint64_t& best) const
{
    for (const auto& rep : m_reps)
        if (rep && rep->m_streamer->Source() == source)
            best = std::max(best, rep->m_streamer->OldPosition());
}

void AllChan::CollectUnitsConversions(std::vector<UnitConvHandle>& handles, uint32_t& mask) const
{
    // The list only grows, and channels without a shown block keep their earlier entry. Called
    // segment after segment, it therefore holds the latest conversion seen for each channel.
    if (handles.size() < Count())
        handles.resize(Count());
    for (size_t i = 0; i < Count(); ++i) {
        BlockRep* rep = At(i);
        const uint32_t shown = ResolveFlags(kFlagChooseBlock, i);
        if (!rep || !rep->Block(shown))
            continue;
        handles[i] = rep->Units(shown);
        mask |= 1u << i;
    }
}

void AllChan::MergeUnitsConversions(std::vector<UnitConvHandle>& handles, uint32_t& mask)
{
    if (handles.size() < Count())
        handles.resize(Count());
    for (size_t i = 0; i < Count(); ++i) {
        BlockRep* rep = At(i);
        const uint32_t shown = ResolveFlags(kFlagChooseBlock, i);
        if (!rep || !rep->Block(shown))
            continue;
        // A channel counts as changed only if an earlier segment recorded it. With a mask of
        // binary 01, a different conversion on channel 0 sets bit 0, while channel 1 is merely
        // noted for the first time.
        if ((mask >> i & 1) && handles[i].Get() != rep->Units(shown).Get())
            m_info.changedChannels |= 1u << i;
    }
    // Must come after the comparison, because it overwrites the handles the loop compares against.
    CollectUnitsConversions(handles, mask);
}

// Makes the same comparison as MergeUnitsConversions but changes nothing. A channel missing from
// either side is not reported as different.
uint32_t AllChan::DiffUnitsConversions(const std::vector<UnitConvHandle>& handles, uint32_t mask) const
{
    uint32_t differ = 0;
    for (size_t i = 0; i < Count() && i < handles.size(); ++i) {
        BlockRep* rep = At(i);
        const uint32_t shown = ResolveFlags(kFlagChooseBlock, i);
        if (!rep || !rep->Block(shown) || !(mask >> i & 1))
            continue;
        if (handles[i].Get() != rep->Units(shown).Get())
            differ |= 1u << i;
    }
    return differ;
}

void AllChan::FreshBlocks(uint32_t kind)
{
    for (auto& slot : m_reps) {
        // A new rep is put in the slot instead of emptying the old one, which other segments may
        // share. Raw units and settings carry over; empty slots are filled as well.
        auto* rep = new BlockRep();
        if (slot) {
            rep->m_rawUnits = slot->m_rawUnits;
            rep->m_settings = slot->m_settings;
        }
        slot = BlockRepRef(rep);
        BlockHeader header;
        header.samplesPerTick = 1;
        CreateBlock(kind, &header, rep->m_rawBlock.ClearForOutput());
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    }
}

void AllChan::WriteMapRecord(IBinOutStream* stream, bool withSource) const
{
    stream->WriteWord32(kSegmentRecordVersion);
    uint8_t image[kInfoBytes];
    m_info.Write(image);
    stream->WriteBytes(image, kInfoBytes);
    stream->WriteWord16(static_cast<unsigned short>(Count()));
    for (size_t i = 0; i < Count(); ++i) {
        BlockRep* rep = At(i);
        if (!rep || !rep->m_rawBlock) {
            // A zero byte marks a channel without a raw block, and nothing else follows for it.
            // Computed blocks and their units are not part of the record.
            stream->WriteByte(0);
            continue;
        }
        stream->WriteByte(1);
        uint64_t position = rep->m_streamer->NewPosition();
        // With a source, the stream handle and the position in that stream are written. Without
        // one, only the new position is stored, and the reader has to know which stream it refers
        // to.
        if (withSource) {
            WriteBlockSourceHandle(stream, rep->m_streamer->Source());
            position = rep->m_streamer->OldPosition();
        }
        stream->WriteUInt64(&position);
        rep->m_rawBlock->Write(stream);
        if (const HRESULT hr = rep->m_rawUnits.Write(stream); FAILED(hr))
            throw XKel(hr);
        WriteSettingsHandle(stream, rep->m_settings.get());
    }
    if (!m_comments) {
        // A count of zero takes the place of the comment list, so the reader finds a count in
        // either case.
        stream->WriteWord16(0);
        return;
    }
    if (const HRESULT hr = m_comments->Write(stream); FAILED(hr))
        throw XKel(hr);
}

void AllChan::ReadRecord(IBinInStream* stream)
{
    ULONG version = 0;
    stream->GetVersion(&version);
    // Turns a failed read of a plain field into one error for an unreadable map, whatever code the
    // stream returned.
    auto check = [](HRESULT hr) {
        if (FAILED(hr))
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    };
    if (version >= kFirstVersionWithRecordWord) {
        ULONG recordVersion = 0;
        check(stream->ReadWord32(&recordVersion));
        // A record from a later format is refused at once, since its layout after this word is
        // unknown here.
        if (recordVersion > kSegmentRecordVersion)
            throw XKel(Kel::KEL_E_NEWERVERSION2);
    }
    if (version >= kFirstVersionWithRecordWord) {
        uint8_t image[kInfoBytes];
        check(stream->ReadBytes(image, kInfoBytes));
        m_info.Read(image);
    } else {
        uint8_t image[kOldInfoBytes];
        check(stream->ReadBytes(image, kOldInfoBytes));
        m_info.ReadOld(image);
    }
    unsigned short channels = 0;
    check(stream->ReadWord16(&channels));
    SetCount(channels);
    Kel::BlkIStream* defaultSource = nullptr;
    bool plainOffsets = false;
    if (auto* map = Kel::StreamCast<Kel::MapIStream>(stream)) {
        // If the map names a default block stream, channels store only an offset into it.
        // Otherwise a source handle precedes each position, as WriteMapRecord writes it when
        // withSource is set.
        defaultSource = map->DefaultBlockSource();
        plainOffsets = defaultSource != nullptr;
    }
    ChannelSlab* slab = ChannelSlab::Make(channels);
    // Gives up the reader's own hold on every way out, including a throw. From then on the slab
    // lives exactly as long as the reps and streamers placed in it.
    struct SlabHold {
        ChannelSlab* slab;
        ~SlabHold() { slab->Done(); }
    } hold{slab};
    for (size_t i = 0; i < channels; ++i) {
        unsigned char present = 0;
        check(stream->ReadByte(&present));
        if (present == 0)
            continue;
        // Only 0 and 1 are valid here; another value means the reader is no longer in step with
        // the data.
        if (present != 1)
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
        auto* rep = slab->NewRep();
        // The rep goes into its slot before the remaining reads, so if one of them throws it is
        // released along with the segment.
        m_reps[i] = BlockRepRef(rep);
        Kel::BlkIStreamRef source;
        if (plainOffsets) {
            defaultSource->AddRef();
            source = Kel::BlkIStreamRef(defaultSource);
        } else {
            source = ReadBlockSourceHandle(stream);
        }
        uint64_t position = 0;
        check(stream->ReadUInt64(&position));
        if (plainOffsets)
            position = Kel::BlockStreamOffset(position);
        rep->m_streamer = BlockStreamerRef(slab->NewStreamer(source.get(), position));
        const HRESULT blockRead = ReadBlock(stream, rep->m_rawBlock.ClearForOutput());
        // Even a success code other than S_OK is an error, because a channel marked as present
        // must have a raw block.
        if (blockRead != S_OK)
            throw XKel(FAILED(blockRead) ? blockRead : Kel::KEL_E_MAPSTREAMREAD);
        if (const HRESULT hr = rep->m_rawUnits.Read(stream); FAILED(hr))
            throw XKel(hr == E_INVALIDARG ? Kel::KEL_E_MAPSTREAMREAD : hr);
        // Older maps hold no settings, so their reps keep the shared defaults set by the
        // constructor.
        if (version >= kFirstVersionWithSettings)
            rep->m_settings = ReadSettingsHandle(stream);
    }
    // The slab was sized for the stored channel count, but the segment itself keeps no empty
    // channels at its end.
    TrimEmpty();
    if (const HRESULT hr = CommentArray::Read(stream, this, &BytesLeft, m_comments); FAILED(hr))
        throw XKel(hr);
}

} // namespace Kymar
