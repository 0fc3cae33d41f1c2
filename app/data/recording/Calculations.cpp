// Channel calculations of a recording: attaching and removing them (refusing circular
// dependencies), the channels that depend on a channel, and applying calculation changes
// segment by segment (computed blocks made, dropped or marked stale, computed units kept).
#include <algorithm>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "platform/kernel/VersionTable.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr UINT kMsgCircularCalculation = 19224;
// These flags pick the branch in ApplyCalculationChanges: kChangeRemoved wins over
// kChangeRecompute, and only with neither set are kChangeDataChanged and kChangeUnitsChanged
// looked at.
constexpr uint32_t kChangeComputed = 2;
constexpr uint32_t kChangeRemoved = 0x80000000;
constexpr uint32_t kChangeRecompute = 0x40000000;
constexpr uint32_t kChangeDataChanged = 0x20000000;
constexpr uint32_t kChangeUnitsChanged = 0x10000000;
// Equals kChangeRecompute | kChangeComputed, so RecomputeAfterEdit can also use it as a change
// word and land in the branch that rebuilds computed blocks.
constexpr uint32_t kDependenceAsked = 0x40000002;
// Used as an exclusive end; ApplyCalculationChanges cuts it down to the segment count, but
// NotifyChange receives it uncut, as -1 after the cast to int32_t.
constexpr uint32_t kAllSegments = 0xFFFFFFFF;
constexpr UINT kTaskModalBox = 0x2000;
constexpr UINT kStopIcon = 0x10;
constexpr char16_t kDefaultProgramName[] = u"Kymar";

const resource::StringResource kCalculationTexts[] = {
    {kMsgCircularCalculation,
     u"The channel calculation cannot be set: the channel's data would depend on itself through other "
     u"calculations."},
};
const resource::StringTableRegistration kCalculationTextRegistration(resource::ProgramModule(),
                                                                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                     kCalculationTexts);

void ShowCircularCalculation()
{
    Kel::MessageBoxCall call;
    call.text = Kel::String(resource::ProgramModule(), kMsgCircularCalculation);
    call.caption = recording_detail::ProgramNameText();
    call.style = kTaskModalBox | kStopIcon;
    call.boxId = kMsgCircularCalculation;
    call.defaultAnswer = 1;
    Kel::AppMessageBox(call);
}

// The range test must come before the shift, which is undefined for a negative or too large count.
// Channel 3 gives 8; a channel outside the range gives 0, which leaves a mask unchanged when it is
// set or cleared.
uint32_t BitOf(int32_t channel)
{
    return channel >= 0 && channel < static_cast<int32_t>(kMaxChannels) ? 1u << channel : 0u;
}

} // namespace

// Takes the product name from the program's version resource, and falls back to the built-in name
// when the query fails or yields an empty text.
Kel::String recording_detail::ProgramNameText()
{
    std::u16string name;
    if (kernel::QueryVersionValue(resource::ProgramModule(), kernel::kVersionProductName, name) && !name.empty())
        return Kel::String(std::u16string_view(name));
    return Kel::String(kDefaultProgramName);
}

// Only grows: a smaller or equal count is ignored, so removing a calculation does not take
// channels away. The two lists are tested separately because either may be longer than the channel
// count already.
void KymarMemData::SetChannelCount(int32_t count)
{
    if (count <= m_channelCount)
        return;
    m_channelCount = count;
    if (m_names.size() < static_cast<size_t>(count))
        m_names.resize(static_cast<size_t>(count));
    if (m_unitsHandles.size() < static_cast<size_t>(count))
        m_unitsHandles.resize(static_cast<size_t>(count));
}

// Puts the calculation in place first, then gathers the dependent channels, and undoes the change
// if that finds a circle. A null calculation removes the present one. S_FALSE means that nothing
// changed: either the circle was refused, after a message to the user, or the list has no entry to
// remove.
HRESULT KymarMemData::SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // One bit per channel in the masks.
        if (channel < 0 || channel >= static_cast<int32_t>(kMaxChannels))
            return Kel::KEL_E_OUTOFRANGE;
        const auto at = static_cast<size_t>(channel);
        Kel::COMPtr<IOffLineData> offLine;
        if (calculation &&
            (FAILED(calculation->QueryInterface(IOffLineData::iid, offLine.ClearForOutputVoid())) || !offLine))
            return E_INVALIDARG;
        if (!offLine && at >= m_calculations.size())
            return S_FALSE;
        if (at >= m_calculations.size())
            m_calculations.resize(at + 1);

        // The old entry keeps its reference here so that the refusal path below can put it back
        // after the new one has taken its place.
        Kel::COMPtr<IOffLineData> old = m_calculations[at];
        m_calculations[at] = offLine;
        // The caller's low byte is replaced and the higher bits are kept: flags 0x40000001 become
        // 0x40000002. For a removal the caller's flags are dropped altogether, giving 0x80000002.
        const uint32_t change = offLine ? (flags & ~0xFFu) | kChangeComputed : kChangeRemoved | kChangeComputed;
        // The channel itself heads the list and CollectDependents adds the channels computed from
        // it, so one pass over the list updates them all.
        std::vector<ChanDependence> changes{{channel, change, 0, kAllSegments}};
        if (!CollectDependents(channel, channel, change, changes)) {
            m_calculations[at] = old;
            ShowCircularCalculation();
            return S_FALSE;
        }
        if (offLine)
            SetChannelCount(channel + 1);
        m_onLine.TellGeneratorsCalculationChanged(change, channel);
        ApplyCalculationChanges(changes, 0, kAllSegments, false);
        // Trims empty entries from the end, but only if the last entry was the one removed: {A,
        // null, B} without B shrinks to {A}. It waits until the changes are applied, since that
        // step still looks channels up in the list.
        if (!offLine && at + 1 == m_calculations.size())
            while (!m_calculations.empty() && !m_calculations.back())
                m_calculations.pop_back();
        // RecomputeAfterEdit walks the channel levels, so they have to be rebuilt whenever the set
        // of calculations changes.
        BuildChannelLevels();
        m_modified = true;
        return S_OK;
    });
}

// S_OK does not promise a calculation: an empty entry inside the list gives S_OK with a null
// pointer, a channel outside the list gives S_FALSE. Callers must test the pointer.
HRESULT KymarMemData::GetChannelCalculation(int32_t channel, ICalculation** calculation)
{
    if (!calculation)
        return E_POINTER;
    *calculation = nullptr;
    if (channel < 0 || static_cast<size_t>(channel) >= m_calculations.size())
        return S_FALSE;
    IOffLineData* entry = m_calculations[static_cast<size_t>(channel)].get();
    if (!entry)
        return S_OK;
    return entry->QueryInterface(ICalculation::iid, reinterpret_cast<void**>(calculation));
}

// The length of the list, not the number of calculations: empty entries between used ones count
// too.
HRESULT KymarMemData::GetCalculationCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<int32_t>(m_calculations.size());
    return S_OK;
}

// Finds direct and indirect dependents by repeating passes until one adds nothing. Say channel 1
// is computed from 2, and 2 from 0. Asked for channel 0, the first pass finds only channel 2 (mask
// 4), the second finds channel 1 through it (mask 6), and the third ends the loop. Each pass but
// the last sets a new bit, so the loop ends even if calculations form a circle.
HRESULT KymarMemData::GetDependentChannels(int32_t /*reserved*/, int32_t channel, uint32_t* mask)
{
    if (!mask)
        return E_POINTER;
    *mask = 0;
    if (channel < 0 || static_cast<size_t>(channel) >= m_calculations.size())
        return S_OK;
    // A failing DependsOn counts as no dependence. The entry must not be null, which the loop
    // below checks before it asks.
    auto dependsOn = [&](size_t i, int32_t input) {
        uint32_t answer = 0;
        return SUCCEEDED(m_calculations[i]->DependsOn(input, VARIANT_TRUE, kDependenceAsked, &answer)) && answer != 0;
    };
    uint32_t found = 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < m_calculations.size() && i < kMaxChannels; ++i) {
            const uint32_t bit = 1u << i;
            if (static_cast<int32_t>(i) == channel || (found & bit) || !m_calculations[i])
                continue;
            bool depends = dependsOn(i, channel);
            for (int32_t m = 0; !depends && m < static_cast<int32_t>(kMaxChannels); ++m)
                depends = (found & (1u << m)) && dependsOn(i, m);
            if (depends) {
                found |= bit;
                grew = true;
            }
        }
    }
    *mask = found;
    return S_OK;
}

// Works in two stages: first each change is announced to its calculation and, unless quiet, to the
// children; then the segments from first up to end are updated one by one, each change only within
// its own range. Units bookkeeping runs along in the second stage, because it needs each segment's
// units after the changes.
void KymarMemData::ApplyCalculationChanges(const std::vector<ChanDependence>& changes, uint32_t first, uint32_t end,
                                           bool quiet)
{
    const auto count = static_cast<uint32_t>(m_segments.size());
    for (const ChanDependence& change : changes) {
        if (HasChannelCalculation(change.channel))
            m_calculations[static_cast<size_t>(change.channel)]->NotifyChange(
                change.flags, static_cast<int32_t>(change.first), static_cast<int32_t>(change.end));
        // Quiet only leaves out the message to the children; the calculation above has been
        // notified either way. With no segments the clamp to count - 1 below would wrap around.
        if (quiet || count == 0)
            continue;
        // Cuts the change to the caller's range and the existing segments. With 10 segments, a
        // change over all of them and a caller's range of 4 to 6, from is 4, to is 6 and last is
        // 5. An empty range falls back to from alone, so both lookups below stay inside the list.
        const uint32_t from = std::min(std::max(change.first, first), count - 1);
        const uint32_t to = std::min({change.end, end, count});
        const uint32_t last = to > from ? to - 1 : from;
        const int32_t firstRecord = m_segments[from]->m_info.recordNumber;
        const int32_t lastRecord = m_segments[last]->m_info.recordNumber;
        const int32_t words[10] = {0, static_cast<int32_t>(change.flags), change.channel, 0, 0, firstRecord,
                                   RecordLength(lastRecord), lastRecord, firstRecord, lastRecord + 1};
        m_onLine.TellChildrenChannelChanged(words);
    }

    end = std::min(end, count);
    std::vector<UnitConvHandle> running = m_unitsHandles;
    uint32_t runningMask = m_unitsMask;
    for (uint32_t i = first; i < end; ++i) {
        AllChan& segment = *m_segments[i];
        for (const ChanDependence& change : changes) {
            if (i < change.first || i >= change.end)
                continue;
            const auto at = static_cast<size_t>(change.channel);
            const uint32_t bit = BitOf(change.channel);
            IOffLineData* calculation = HasChannelCalculation(change.channel) ? m_calculations[at].get() : nullptr;
            if (segment.Count() <= at)
                segment.SetCount(at + 1);
            const auto index = static_cast<int32_t>(i);
            // Recompute: the channel is marked as computed even if no block results, then its
            // block is made anew or dropped, depending on whether the calculation has data for
            // this segment.
            if (!(change.flags & kChangeRemoved) && (change.flags & kChangeRecompute)) {
                segment.m_computedMask |= bit;
                if (!calculation)
                    continue; // nothing computes it
                VARIANT_BOOL has = VARIANT_FALSE;
                calculation->HasData(index, change.channel, &has);
                if (has) {
                    if (!segment.At(at))
                        segment.Slot(at) = BlockRepRef(new BlockRep());
                    BlockRep* rep = segment.UniqueRep(at);
                    rep->m_computedBlock.Reset();
                    Kel::COMPtr<IBlockData> block;
                    calculation->CreateResultBlock(index, change.channel, block.ClearForOutput());
                    // Fetched again after the calculation has run, so that the new block goes into
                    // the rep the slot holds now.
                    rep = segment.UniqueRep(at);
                    rep->m_computedBlock = block;
                    calculation->SetUnits(index, change.channel, nullptr, &rep->m_computedUnits);
                } else if (segment.At(at)) {
                    BlockRep* rep = segment.UniqueRep(at);
                    rep->m_computedBlock.Reset();
                    // A rep with neither a recorded nor a computed block is not kept; the slot
                    // goes back to empty.
                    if (!rep->m_rawBlock)
                        segment.Slot(at) = BlockRepRef();
                }
            } else if (!(change.flags & (kChangeRemoved | kChangeRecompute))) {
                if (!segment.At(at))
                    continue;
                BlockRep* rep = segment.UniqueRep(at);
                if ((change.flags & kChangeDataChanged) && rep->m_computedBlock)
                    if (IBlockData* computed = rep->UniqueBlock(kFlagComputedBlock))
                        computed->DiscardBuffer();
                if ((change.flags & kChangeUnitsChanged) && calculation)
                    calculation->SetUnits(index, change.channel, nullptr, &rep->m_computedUnits);
            } else if (change.flags & kChangeRemoved) {
                segment.m_computedMask &= ~bit;
                if (!segment.At(at))
                    continue;
                BlockRep* rep = segment.UniqueRep(at);
                rep->m_computedBlock.Reset();
                if (!rep->m_rawBlock)
                    segment.Slot(at) = BlockRepRef();
            }
        }
        // Done once, at the first segment of the range: the units state is rebuilt from the
        // segments before it, or starts blank at segment 0. Later segments carry it forward.
        if (i == first) {
            running.assign(static_cast<size_t>(std::max(m_channelCount, 0)), UnitConvHandle());
            runningMask = 0;
            if (i > 0)
                CollectUnitsBefore(running, runningMask, static_cast<int32_t>(i) - 1);
        }
        if (segment.m_info.flags & kRecordStart) {
            // The comparison must come before the collecting call, which brings the running state
            // up to this segment; the other way round the segment would be compared with its own
            // units. Only record starts carry changed channels, the rest are set to 0.
            segment.m_info.changedChannels = segment.DiffUnitsConversions(running, runningMask);
            segment.CollectUnitsConversions(running, runningMask);
        } else {
            segment.m_info.changedChannels = 0;
        }
    }
    // The running state describes the end of the recording only if the walk reached the last
    // segment. With 10 segments, a range of 2 to 5 leaves the members as they were.
    if (end == count && first < count) {
        m_unitsHandles = running;
        m_unitsMask = runningMask;
    }
    for (const ChanDependence& change : changes)
        SetupComputedLiveChannel(change.channel);
}

// Includes the channel itself, unlike RecomputeDependents. Its entry spans all segments; first and
// end do the limiting.
void KymarMemData::RecomputeChannel(int32_t channel, uint32_t flags, uint32_t first, uint32_t end)
{
    std::vector<ChanDependence> changes{{channel, flags, 0, kAllSegments}};
    CollectDependents(channel, channel, flags, changes);
    ApplyCalculationChanges(changes, first, end, false);
}

void KymarMemData::RecomputeDependents(int32_t channel, uint32_t flags, uint32_t first, uint32_t end)
{
    std::vector<ChanDependence> changes;
    CollectDependents(channel, channel, flags, changes);
    if (changes.empty())
        return; // nothing computed from the channel
    ApplyCalculationChanges(changes, first, end, false);
}

// Recomputes after an edit of the segments from index up to end, widening the range for
// calculations that work on more than single segments. With records in segments 0-3 and 4-7 and an
// edit of 5 to 6, a whole-record calculation gets 4 to 8, one that runs to the record's end gets 5
// to 8, and any other gets 5 to 6.
void KymarMemData::RecomputeAfterEdit(uint32_t index, uint32_t end)
{
    if (m_chanLevels.empty() || m_calculations.empty())
        return;
    const auto count = static_cast<uint32_t>(m_segments.size());
    uint32_t recordEnd = 0;
    if (end >= count) {
        end = count;
        // An end of 0 skips both branches and leaves recordEnd at 0, which avoids the wrap of end
        // - 1 and turns off both kinds of widening.
        recordEnd = count;
    } else if (end > 0) {
        recordEnd = LastSegmentOfRecord(end - 1) + 1;
    }
    uint32_t recordStart = count;
    if (index < count)
        recordStart = index - static_cast<uint32_t>(m_segments[index]->m_info.indexInRecord);

    std::vector<ChanDependence> changes;
    uint32_t overallFirst = index;
    uint32_t overallEnd = count == 0 ? 0xFFFF : end;
    const size_t looked = std::min(m_chanLevels.size(), m_calculations.size());
    for (size_t l = 0; l < looked; ++l) {
        const ChanLevel& level = m_chanLevels[l];
        if (level.level <= 0 || !HasChannelCalculation(level.channel))
            continue;
        int32_t capabilities = 0;
        m_calculations[static_cast<size_t>(level.channel)]->GetCapabilities(&capabilities);
        uint32_t start = index;
        uint32_t stop = end;
        if ((capabilities & kCalcWholeRecords) && recordStart < recordEnd) {
            start = recordStart;
            stop = recordEnd;
        } else if ((capabilities & kCalcToRecordEnd) && end < recordEnd) {
            stop = recordEnd;
        }
        changes.push_back({level.channel, kDependenceAsked, start, stop});
        // The overall range must cover the widest single range, because ApplyCalculationChanges
        // visits no segment outside it; each entry's own start and stop then narrow it again.
        overallFirst = std::min(overallFirst, start);
        overallEnd = std::max(overallEnd, stop);
    }
    if (!changes.empty())
        ApplyCalculationChanges(changes, overallFirst, overallEnd, true);
}

} // namespace Kymar
