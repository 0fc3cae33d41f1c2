// Choosing a channel's block, its units scaling, and bringing a missing block's data in
// with one retry.
#include <bit>
#include <cstdio>
#include <functional>
#include <string>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "base/errors/Errors.h"
#include "app/data/units/UnitConversion.h"

namespace Kymar {

namespace {

// The low byte of the flags names the block to use; zero names none and leaves the choice to
// ResolveFlags.
constexpr uint32_t kLowByte = 0xFF;
// With this flag GetChannelSecsPerSample answers from the segment's tick time alone, so it
// succeeds for a channel that has no block.
constexpr uint32_t kNoBlockLook = 0x80000000;

// Both ends hold the missing-value marker. The range queries write it before they look for a
// block, so a caller that gets S_FALSE for an absent block finds a recognisable "no range" and not
// old contents.
FloatRange NoValueRange()
{
    const float marker = MissingValue();
    return FloatRange{marker, marker};
}

// Widens char by char, which is right only for ASCII: a multi-byte UTF-8 character would fall
// apart into several wrong ones. Channel names are therefore appended as Kel::String and do not
// pass through here.
Kel::String Ascii(const std::string& text) { return Kel::String(std::u16string(text.begin(), text.end()).c_str()); }

// Where a block lies, as the user is told when it reads as damaged: its channel (and name),
// its block and the time it starts at in that block.
Kel::String WhereTheBlockIs(const AllChan* segment, int32_t channel, const std::vector<Kel::String>& names)
{
    // Channels and blocks count from 0 in the code and from 1 in the message. Channel 0 named
    // "Force", record 2, 4000 ticks into it at 0.001 s per tick gives "It is in channel 1 (Force)
    // of block 3, from 4.000 s, and reads as missing data."
    Kel::String words = Ascii("It is in channel " + std::to_string(channel + 1));
    // The list of names may be shorter than the channel number, so the index is checked before the
    // name is read; an unnamed channel goes by its number alone.
    if (channel >= 0 && static_cast<size_t>(channel) < names.size() && !names[static_cast<size_t>(channel)].IsEmpty()) {
        words += u" (";
        words += names[static_cast<size_t>(channel)];
        words += u")";
    }
    if (segment) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", segment->m_ticksBeforeInRecord * segment->m_info.secsPerTick);
        words += Ascii(" of block " + std::to_string(segment->m_info.recordNumber + 1) + ", from " + seconds + " s");
    }
    words += u", and reads as missing data.";
    return words;
}

} // namespace

// Answers null for an unknown segment or a negative channel, and the callers turn that into
// S_FALSE. The sign must be tested before the cast, since -1 would become a huge index.
BlockRep* KymarMemData::GetBlockRep(uint32_t segment, int32_t channel) const
{
    AllChan* chosen = SegmentAt(segment);
    if (!chosen || channel < 0)
        return nullptr;
    return chosen->At(static_cast<size_t>(channel));
}

// The counterpart of GetBlockRep for changes: SetBlockSettings comes this way, while the reading
// methods use GetBlockRep.
BlockRep* KymarMemData::MakeBlockRepUnique(uint32_t segment, int32_t channel)
{
    AllChan* chosen = SegmentAt(segment);
    if (!chosen || channel < 0)
        return nullptr;
    return chosen->UniqueRep(static_cast<size_t>(channel));
}

// Settles which block a request means. Flags that already name one pass unchanged, so the raw
// block of a channel with a calculation can still be asked for; otherwise the computed block is
// taken if the channel has a calculation, else the raw one. The choice looks at the channel and
// not at the segment, so the chosen block may be absent and callers must test for null.
uint32_t KymarMemData::ResolveFlags(uint32_t flags, int32_t channel) const
{
    if ((flags & kFlagChooseBlock) || (flags & kLowByte) == 0)
        return flags | (HasChannelCalculation(channel) ? kFlagComputedBlock : kFlagRawBlock);
    return flags;
}

// Tells whether a computed block may be filled now. Outside sampling it may; during sampling the
// record in progress, whose number the template carries, is held back unless the channel is in the
// online mask.
bool KymarMemData::IsComputedBlockCurrent(uint32_t segment, int32_t channel) const
{
    if (!m_sampling)
        return true;
    // One bit per channel: with mask 5 (binary 101) channels 0 and 2 pass and channel 1 does not.
    // The limit of 32 keeps the shift within the width of the mask.
    if (channel >= 0 && channel < 32 && (m_onlineComputedMask >> channel & 1))
        return true;
    const AllChan* chosen = SegmentAt(segment);
    return chosen && chosen->m_info.recordNumber != m_template->m_info.recordNumber;
}

// Returns without a word when nothing can be computed, and drops the result of Compute; callers
// learn the outcome by trying their read again.
void KymarMemData::ComputeSegmentChannel(uint32_t segment, int32_t channel, BlockRep* rep)
{
    // HasChannelCalculation must come before the access below, as it vouches for the entry of
    // m_calculations.
    if (!IsComputedBlockCurrent(segment, channel) || !HasChannelCalculation(channel) || !rep)
        return;
    m_calculations[static_cast<size_t>(channel)]->Compute(static_cast<int32_t>(segment), channel, VARIANT_FALSE,
                                                          rep->m_computedBlock.get());
}

// The middle step of the retry used throughout: a method tries its read, calls this if the read
// fails, and tries once more. It reports no result, so the second try decides what the caller
// gets.
void KymarMemData::EnsureBlockData(uint32_t segment, int32_t channel, uint32_t flags, BlockRep* rep)
{
    if (!rep)
        return;
    // ResolveFlags leaves kFlagChooseBlock set, so the choice is made here again by the same test,
    // whether the channel has a calculation. Without that flag, a low byte of 2 means the computed
    // block.
    const bool computed = (flags & kFlagChooseBlock) ? HasChannelCalculation(channel) : (flags & kLowByte) == 2;
    if (computed) {
        ComputeSegmentChannel(segment, channel, rep);
        return;
    }
    // A raw block that already has its buffer is not loaded again. The place is passed as a
    // function, so its text is put together only if the streamer asks for it.
    if (rep->m_rawBlock && rep->m_rawBlock->HasBuffer(nullptr) != S_OK)
        rep->m_streamer->LoadOnDemand(rep->m_rawBlock.get(), std::function<Kel::String()>([this, segment, channel] {
            return WhereTheBlockIs(SegmentAt(segment), channel, m_names);
        }));
}

// Puts the units scaling before the caller's own. A scaling is a factor [0] and an offset [1],
// applied as (sample + offset) * factor. False means that no units scaling was asked for; out is
// then unset and the caller's pointer, which may be null, is to be used as it is. The rep must not
// be null.
bool KymarMemData::CombinedScaling(BlockRep* rep, uint32_t resolved, const double* caller, double* out) const
{
    if (!(resolved & kFlagUnitsScaling))
        return false;
    rep->Scaling(resolved, out);
    if (caller) {
        // The caller's offset is in scaled units, so it is divided by the units factor to act on
        // the raw sample. Units (2, 1) and caller (10, 4) give offset 4 / 2 + 1 = 3 and factor 20:
        // sample 5 becomes (5 + 3) * 20 = 160, as does ((5 + 1) * 2 + 4) * 10. The offset comes
        // first because it needs the units factor before the next line changes it.
        out[1] = caller[1] / out[0] + out[1];
        out[0] = out[0] * caller[0];
    }
    return true;
}

// Reads the header without loading samples. S_FALSE from here means there is no block, and the
// header is left untouched.
HRESULT KymarMemData::GetBlockHeader(uint32_t flags, int32_t segment, int32_t channel, BlockHeader* header)
{
    if (!header)
        return E_POINTER;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    IBlockData* block = rep ? rep->Block(ResolveFlags(flags, channel)) : nullptr;
    if (!block)
        return S_FALSE;
    return block->GetHeader(header);
}

HRESULT KymarMemData::GetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown** settings)
{
    if (!settings)
        return E_POINTER;
    *settings = nullptr;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    IBlockData* block = rep ? rep->Block(ResolveFlags(flags, channel)) : nullptr;
    if (!block)
        return S_FALSE;
    return block->GetSource(settings);
}

// Both the rep and the block in it are taken through their unique calls before the write, unlike
// in GetBlockSettings, which only reads.
HRESULT KymarMemData::SetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown* settings)
{
    BlockRep* rep = MakeBlockRepUnique(static_cast<uint32_t>(segment), channel);
    IBlockData* block = rep ? rep->UniqueBlock(ResolveFlags(flags, channel)) : nullptr;
    if (!block)
        return S_FALSE;
    return block->SetSource(settings);
}

// The answer comes twice, as the return code and as the optional variant boolean (-1 for true). It
// tells that the block exists, not that its samples are in memory.
HRESULT KymarMemData::HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has)
{
    if (has)
        *has = 0;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    if (!rep || !rep->Block(ResolveFlags(flags, channel)))
        return S_FALSE;
    if (has)
        *has = -1;
    return S_OK;
}

// Asks the block of the record's first segment, whichever segment of the record is given, so the
// result does not depend on the segment.
HRESULT KymarMemData::TickToSample(uint32_t flags, int32_t segment, int32_t channel, double tick, double* sample)
{
    if (!sample)
        return E_POINTER;
    uint32_t first = static_cast<uint32_t>(segment);
    // The template is not looked up in m_segments and skips the range check. Another negative
    // segment turns into a large number by the cast and is refused.
    if (first != kTemplateSegment) {
        if (first >= m_segments.size())
            return S_FALSE;
        // Relies on the segments of a record lying next to each other in order: segment 7 with
        // index 2 in its record leads to segment 5.
        first -= static_cast<uint32_t>(m_segments[first]->m_info.indexInRecord);
    }
    BlockRep* rep = GetBlockRep(first, channel);
    IBlockData* block = rep ? rep->Block(ResolveFlags(flags, channel)) : nullptr;
    if (!block)
        return S_FALSE;
    return block->TickToSample(tick, sample);
}

// The reverse of TickToSample, going through the record's first segment in the same way.
HRESULT KymarMemData::SampleToTick(uint32_t flags, int32_t segment, int32_t channel, double sample, double* tick)
{
    if (!tick)
        return E_POINTER;
    uint32_t first = static_cast<uint32_t>(segment);
    if (first != kTemplateSegment) {
        if (first >= m_segments.size())
            return S_FALSE;
        first -= static_cast<uint32_t>(m_segments[first]->m_info.indexInRecord);
    }
    BlockRep* rep = GetBlockRep(first, channel);
    IBlockData* block = rep ? rep->Block(ResolveFlags(flags, channel)) : nullptr;
    if (!block)
        return S_FALSE;
    return block->SampleToTick(sample, tick);
}

HRESULT KymarMemData::GetUnitsScaling(uint32_t flags, int32_t segment, int32_t channel, double* scaling)
{
    if (!scaling)
        return E_POINTER;
    // The neutral scaling is set first, so the pair is usable even when the answer is S_FALSE.
    scaling[0] = 1;
    scaling[1] = 0;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    if (!rep)
        return S_FALSE;
    // Gives the units scaling whether or not kFlagUnitsScaling is set; that flag matters only to
    // CombinedScaling.
    rep->Scaling(ResolveFlags(flags, channel), scaling);
    return S_OK;
}

HRESULT KymarMemData::GetUnitsConversion(uint32_t flags, int32_t segment, int32_t channel,
                                         IUnitsConversion** conversion)
{
    if (!conversion)
        return E_POINTER;
    *conversion = nullptr;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    if (!rep)
        return S_FALSE;
    const uint32_t resolved = ResolveFlags(flags, channel);
    *conversion = const_cast<UnitConvert::Conversion*>(&UnitConvert::Of(rep->Units(resolved)));
    (*conversion)->AddRef();
    // S_FALSE here says only that the block is absent: the conversion is filled in all the same,
    // and the caller holds a reference that it must release.
    return rep->Block(resolved) ? S_OK : S_FALSE;
}

HRESULT KymarMemData::EnumSampledValues(uint32_t flags, int32_t segment, int32_t channel, double ticksPerValue,
                                        double first, double last, const double* scaling, int32_t,
                                        IEnumFloatEx** out, int32_t* kind)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    double combined[2];
    // The combined pair lives on this stack frame and has to outlast both tries below.
    const double* use = CombinedScaling(rep, resolved, scaling, combined) ? combined : scaling;
    // The block is picked by the resolved flags, but the enumerator receives the caller's flags as
    // they came.
    HRESULT hr = rep->Block(resolved)->CreateSamplerEnum(static_cast<int32_t>(flags), ticksPerValue, first, last, use,
                                                         nullptr, out, kind);
    // Anything but S_OK counts as data not yet there, so real errors also lead to one load and one
    // more try; the second result is returned whatever it is.
    if (hr != S_OK) {
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        hr = rep->Block(resolved)->CreateSamplerEnum(static_cast<int32_t>(flags), ticksPerValue, first, last, use,
                                                     nullptr, out, kind);
    }
    return hr;
}

// Follows the same course as EnumSampledValues: scaling combined, one try, data brought in, a
// second try.
HRESULT KymarMemData::EnumPolyLine(uint32_t flags, int32_t segment, int32_t channel, int32_t kind,
                                   double ticksPerColumn, double start, const double* scaling, IPolyLineEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    double combined[2];
    const double* use = CombinedScaling(rep, resolved, scaling, combined) ? combined : scaling;
    HRESULT hr = rep->Block(resolved)->CreatePolyLineEnum(kind, ticksPerColumn, start, use, out);
    if (hr != S_OK) {
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        hr = rep->Block(resolved)->CreatePolyLineEnum(kind, ticksPerColumn, start, use, out);
    }
    return hr;
}

// Lends the sample buffer to the visitor for the length of one call. The visitor may be called
// twice, because a result of its own other than S_OK also starts the retry.
HRESULT KymarMemData::VisitBlockBuffer(uint32_t flags, int32_t segment, int32_t channel, IBlockBufferVisitor* visitor)
{
    if (!visitor)
        return E_POINTER;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    IBlockData* block = rep ? rep->Block(resolved) : nullptr;
    if (!block)
        return S_FALSE;
    auto visit = [&]() -> HRESULT {
        // A Lock that does not return S_OK is still matched by an Unlock, which keeps the count
        // even.
        if (block->Lock() != S_OK) {
            block->Unlock();
            return S_FALSE;
        }
        void* first = nullptr;
        block->GetSampleSpan(&first, nullptr);
        BlockHeader header;
        block->GetHeader(&header);
        // The pointer and header are good only during this call: the buffer is unlocked right
        // after it and the header is a local, so the visitor must not keep them.
        const HRESULT hr = visitor->Visit(first, &header);
        block->Unlock();
        return hr;
    };
    HRESULT hr = visit();
    if (hr != S_OK) {
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        hr = visit();
    }
    return hr;
}

// The shared body of the float and double enumerators. The position packs a segment and a tick
// within it; make creates the enumerator and must stand being called twice.
HRESULT KymarMemData::EnumValuesWithRetry(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                          const double* scaling, const EnumMaker& make)
{
    const uint32_t segment = SegmentOf(position);
    BlockRep* rep = GetBlockRep(segment, channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    // Not null here, since a rep was found in this same segment.
    const AllChan* owner = SegmentAt(segment);
    // An end of 0xFFFF stands for the end of the segment: with a length of 1200 it becomes 1200,
    // while an end of 300 stays 300.
    const int32_t last = endTick == 0xFFFF ? static_cast<int32_t>(owner->m_info.length) : endTick;
    double combined[2];
    const double* use = CombinedScaling(rep, resolved, scaling, combined) ? combined : scaling;
    const int32_t first = static_cast<int32_t>(TickOf(position));
    HRESULT hr = make(rep->Block(resolved), first, last, use);
    if (hr != S_OK) {
        EnsureBlockData(segment, channel, resolved, rep);
        hr = make(rep->Block(resolved), first, last, use);
    }
    return hr;
}

HRESULT KymarMemData::EnumFloatValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                      const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The lambda holds out and flags by reference, which is sound because it is called only before
    // this method returns.
    return EnumValuesWithRetry(flags, position, endTick, channel, scaling,
                               [&](IBlockData* block, int32_t first, int32_t last, const double* use) {
                                   return block->CreateFloatEnum(static_cast<int32_t>(flags), first, last, use, out);
                               });
}

HRESULT KymarMemData::EnumDoubleValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                       const double* scaling, IEnumDoubleEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return EnumValuesWithRetry(flags, position, endTick, channel, scaling,
                               [&](IBlockData* block, int32_t first, int32_t last, const double* use) {
                                   return block->CreateDoubleEnum(static_cast<int32_t>(flags), first, last, use, out);
                               });
}

// Serves both value types: asFloat selects which output is written, and the other pointer may be
// null.
HRESULT KymarMemData::ValueWithRetry(uint32_t flags, uint32_t position, int32_t channel, const double* scaling,
                                     bool asFloat, double* asDouble, float* value)
{
    const uint32_t segment = SegmentOf(position);
    BlockRep* rep = GetBlockRep(segment, channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    // With a length of 1000, tick 1000 is read as 999. In an empty segment tick 0 stays 0, as
    // lowering the unsigned number would wrap it round.
    uint32_t tick = TickOf(position);
    const AllChan* owner = SegmentAt(segment);
    // The end position of a segment reads its last sample.
    if (tick == owner->m_info.length && tick > 0)
        --tick;
    double combined[2];
    const double* use = CombinedScaling(rep, resolved, scaling, combined) ? combined : scaling;
    // The block is fetched anew on each read, so the second one sees what the rep holds after the
    // data was brought in.
    auto read = [&] {
        IBlockData* block = rep->Block(resolved);
        return asFloat ? block->GetValueFloat(kIndexIsTick, static_cast<int32_t>(tick), use, value)
                       : block->GetValueDouble(kIndexIsTick, static_cast<int32_t>(tick), use, asDouble);
    };
    HRESULT hr = read();
    // Only S_FALSE leads to a load here; an error code goes straight back, unlike in the
    // enumerator methods.
    if (hr == S_FALSE) {
        EnsureBlockData(segment, channel, resolved, rep);
        hr = read();
    }
    return hr;
}

HRESULT KymarMemData::GetValueDouble(uint32_t flags, uint32_t position, int32_t channel, const double* scaling,
                                     double* value)
{
    if (!value)
        return E_POINTER;
    return ValueWithRetry(flags, position, channel, scaling, false, value, nullptr);
}

HRESULT KymarMemData::GetValueFloat(uint32_t flags, uint32_t position, int32_t channel, const double* scaling,
                                    float* value)
{
    if (!value)
        return E_POINTER;
    return ValueWithRetry(flags, position, channel, scaling, true, nullptr, value);
}

// Divides the seconds per tick by the samples per tick: at 0.001 s, 4 samples per tick give
// 0.00025 s and 0.1 samples per tick give 0.01 s. A segment out of range falls back to the
// template, so the question can be answered without a recorded segment.
HRESULT KymarMemData::GetChannelSecsPerSample(uint32_t flags, int32_t segment, int32_t channel, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    const AllChan* chosen = segment >= 0 && static_cast<size_t>(segment) < m_segments.size()
                                ? m_segments[static_cast<size_t>(segment)].get()
                                : m_template.get();
    *seconds = chosen->m_info.secsPerTick;
    if (flags & kNoBlockLook)
        return S_OK;
    // Raising a negative channel to 0 only keeps the index valid; the next line still refuses it.
    BlockRep* rep = chosen->At(static_cast<size_t>(std::max(channel, 0)));
    IBlockData* block = rep && channel >= 0 ? rep->Block(ResolveFlags(flags, channel)) : nullptr;
    // The output already holds the tick time when this error is returned.
    if (!block)
        return E_FAIL;
    double perTick = 0;
    block->GetSamplesPerTick(&perTick);
    // A rate of zero would divide by zero, so the tick time then stands as the sample time.
    if (perTick > 0)
        *seconds /= perTick;
    return S_OK;
}

HRESULT KymarMemData::GetBlockValueRange(uint32_t flags, int32_t segment, int32_t channel, FloatRange* range)
{
    if (!range)
        return E_POINTER;
    *range = NoValueRange();
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    HRESULT hr = rep->Block(resolved)->GetRange(range);
    if (hr != S_OK) {
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        hr = rep->Block(resolved)->GetRange(range);
    }
    double scaling[2];
    // No caller scaling exists here, so the range is converted by the units alone, and only if the
    // flags ask for it.
    if (hr == S_OK && CombinedScaling(rep, resolved, nullptr, scaling)) {
        range->minimum = static_cast<float>((range->minimum + scaling[1]) * scaling[0]);
        range->maximum = static_cast<float>((range->maximum + scaling[1]) * scaling[0]);
        // A negative factor turns the ends round: 1 to 3 with offset 1 and factor -2 gives -4 and
        // -8, swapped to -8 and -4.
        if (range->minimum > range->maximum)
            std::swap(range->minimum, range->maximum);
    }
    return hr;
}

// The same as GetBlockValueRange, but over part of a segment, from the tick in the position;
// endTick goes to the block as it came.
HRESULT KymarMemData::GetValueRangeAt(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                      FloatRange* range)
{
    if (!range)
        return E_POINTER;
    *range = NoValueRange();
    const uint32_t segment = SegmentOf(position);
    BlockRep* rep = GetBlockRep(segment, channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    const auto from = static_cast<int32_t>(TickOf(position));
    HRESULT hr = rep->Block(resolved)->GetRangeOf(from, endTick, range);
    if (hr != S_OK) {
        EnsureBlockData(segment, channel, resolved, rep);
        hr = rep->Block(resolved)->GetRangeOf(from, endTick, range);
    }
    double scaling[2];
    if (hr == S_OK && CombinedScaling(rep, resolved, nullptr, scaling)) {
        range->minimum = static_cast<float>((range->minimum + scaling[1]) * scaling[0]);
        range->maximum = static_cast<float>((range->maximum + scaling[1]) * scaling[0]);
        if (range->minimum > range->maximum)
            std::swap(range->minimum, range->maximum);
    }
    return hr;
}

// The return code tells whether the record may still grow (S_OK) or not (S_FALSE), not whether a
// block was found; for that the caller tests the pointer. A block is handed out with one lock
// held, which the receiver must undo with Unlock.
HRESULT KymarMemData::GetRecordBlockData(uint32_t flags, int32_t channel, int32_t record, int32_t segment,
                                         IBlockData** block)
{
    if (!block)
        return E_POINTER;
    *block = nullptr;
    // While the record is sampled it may still grow, with or without a block here yet.
    const HRESULT growing = m_sampling && record == m_template->m_info.recordNumber ? S_OK : S_FALSE;
    const AllChan* chosen = SegmentAt(static_cast<uint32_t>(segment));
    // A segment past the record's last one ends up here, which is how a walk over the segments
    // finds its end, or learns to wait for more.
    if (!chosen || chosen->m_info.recordNumber != record)
        return growing;
    const uint32_t resolved = ResolveFlags(flags, channel);
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    IBlockData* found = rep ? rep->Block(resolved) : nullptr;
    if (!found)
        return growing;
    // The failed lock is given back before loading, so that after a successful second try exactly
    // one lock goes to the caller.
    if (found->Lock() != S_OK) {
        found->Unlock();
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        found = rep->Block(resolved);
        if (found->Lock() != S_OK) {
            found->Unlock();
            return growing;
        }
    }
    *block = found;
    return growing;
}

// The pointer carries a reference of its own, to be released by the caller; GetKymarData does the
// same for its interface.
HRESULT KymarMemData::GetSetCalcData(IKymarSetCalcData** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IKymarSetCalcData*>(this);
    AddRef();
    return S_OK;
}

HRESULT KymarMemData::GetKymarData(IKymarData2** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IKymarData2*>(this);
    AddRef();
    return S_OK;
}

HRESULT KymarMemData::CreateBlockData(uint32_t kind, const BlockHeader* header, IBlockData** block)
{
    if (!block)
        return E_POINTER;
    *block = nullptr;
    // A null header stands for one with default values. It is a local, so it serves only for the
    // length of the call.
    BlockHeader empty;
    return CreateBlock(kind, header ? header : &empty, block);
}

HRESULT KymarMemData::GetHeap(uint32_t kind, IHeap** heap)
{
    if (!heap)
        return E_POINTER;
    *heap = nullptr;
    return KelUtil::GetHeapOfType(kind, heap);
}

HRESULT KymarMemData::AddOutsideSink(IOnLineDataSink* sink)
{
    if (!sink)
        return E_POINTER;
    return m_onLine.AddOutside(sink);
}

// Answers S_OK whatever the removal finds, so a caller cannot learn from it whether the sink was
// registered.
HRESULT KymarMemData::RemoveOutsideSink(IOnLineDataSink* sink)
{
    m_onLine.RemoveOutside(sink);
    return S_OK;
}

// Null is not tested here, unlike in AddOutsideSink; the result of m_onLine is passed on as it is.
HRESULT KymarMemData::AddBlockDataQueue(IBlockDataQueue* queue)
{
    return m_onLine.AddQueue(queue);
}

HRESULT KymarMemData::RemoveBlockDataQueue(IBlockDataQueue* queue)
{
    return m_onLine.RemoveQueue(queue);
}

} // namespace Kymar
