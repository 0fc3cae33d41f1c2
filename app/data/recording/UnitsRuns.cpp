// Channel names and units runs of a recording: the names' journal records, the
// units of a channel set over a range of segments (and where records must break because
// units differ), and the units in force before a segment.
#include <algorithm>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "app/data/units/UnitConvertClass.h"
#include "app/data/units/UnitConversion.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "platform/resource/Resource.h"

namespace Kymar {

using recording_detail::kCommitPlain;
using recording_detail::kJournalChannelName;
using recording_detail::kJournalChannelNames;
using recording_detail::kJournalUnitsRun;

namespace {

constexpr uint32_t kNoRunBoundary = 0xFFFF;
constexpr uint32_t kChooseComputed = 0x40000000;
constexpr uint32_t kComputedByte = 2;
constexpr uint32_t kUnitsChangeFlags = 0x10000001; // raw data and units of the channel changed

} // namespace

HRESULT KymarMemData::CreateUnitsConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                            const UnitConvertUserScaling* user, IAutoKelString* userName,
                                            IUnitsConversion** conversion)
{
    if (!conversion)
        return E_POINTER;
    *conversion = nullptr;
    return UnitConvert::UnitsClassObject().CreateConversion(base, baseName, user, userName, conversion);
}

// Hands out the old name if asked, then stores the new one and journals it. The old name is empty
// for a channel without an entry, and the caller owns the reference it receives.
HRESULT KymarMemData::SetChannelName(int32_t channel, IAutoKelString* name, IAutoKelString** previous)
{
    if (previous)
        *previous = nullptr;
    if (channel < 0)
        return E_INVALIDARG;
    return Kel::GuardedCall([&] {
        if (previous) {
            Kel::String old;
            if (static_cast<size_t>(channel) < m_names.size())
                old = m_names[static_cast<size_t>(channel)];
            *previous = old.Interface();
            (*previous)->AddRef();
        }
        const Kel::String text(name);
        SetChannelNameText(channel, text);
        if (Kel::BinOStream* journal = JournalStream()) {
            journal->WriteWord32(kJournalChannelName);
            journal->WriteWord32(static_cast<ULONG>(channel));
            journal->WriteKelString(text.Interface());
            CommitJournal(kCommitPlain);
        }
        return S_OK;
    });
}

// A list shorter than the channel count is padded with empty names, a longer one is kept in full,
// and the journal gets the list in this final form.
void KymarMemData::SetChannelNames(const std::vector<Kel::String>& names)
{
    m_names = names;
    if (m_names.size() < static_cast<size_t>(m_channelCount))
        m_names.resize(static_cast<size_t>(m_channelCount));
    if (Kel::BinOStream* journal = JournalStream()) {
        journal->WriteWord32(kJournalChannelNames);
        WriteNamesList(journal, m_names);
        CommitJournal(kCommitPlain);
    }
}

// Walks the segments and the runs side by side, so the runs must be sorted by firstSegment. With
// runs A from 0 and B from 5, the range 3 to 8 gets A in 3 and 4 and B from 5 on. The result tells
// whether the range reaches the last segment, not whether units changed.
bool KymarMemData::ApplyUnitsRuns(const std::vector<UnitsRun>& runs, int32_t channel, int32_t first, int32_t last,
                                  std::vector<UnitsRun>* previous)
{
    if (previous)
        previous->clear();
    if (runs.empty() || m_segments.empty() || channel < 0 || first < 0 || first > last)
        return false;
    last = std::min<int32_t>(last, static_cast<int32_t>(m_segments.size()) - 1);
    const size_t slot = static_cast<size_t>(channel);
    BlockRep* previousBlock = nullptr;
    // The nearest earlier segment that has the channel supplies the units the first block is
    // compared with; segments lacking the channel are passed over.
    for (int32_t s = first - 1; s >= 0 && !previousBlock; --s)
        previousBlock = m_segments[static_cast<size_t>(s)]->At(slot);
    UnitConvHandle current;
    size_t nextRun = 0;
    uint32_t boundary = static_cast<uint32_t>(runs[0].firstSegment);
    bool changed = false;
    for (int32_t i = first; i <= last; ++i) {
        AllChan& segment = *m_segments[static_cast<size_t>(i)];
        if (segment.Count() <= slot)
            segment.SetCount(slot + 1);
        // Every boundary reached at or before this segment takes effect (a run that starts
        // before the range sets the units the range starts with).
        while (nextRun < runs.size() && static_cast<uint32_t>(i) >= boundary) {
            current = runs[nextRun].units;
            ++nextRun;
            boundary = nextRun < runs.size() ? static_cast<uint32_t>(runs[nextRun].firstSegment) : kNoRunBoundary;
        }
        if (!segment.At(slot))
            continue;
        BlockRep* block = segment.UniqueRep(slot);
        // Must come before AssignInfo, which replaces the units noted here. A new entry starts
        // only where the handle changes: old units A, A, B in segments 3 to 5 are returned as A
        // from 3 and B from 5.
        if (previous && (previous->empty() || previous->back().units.Get() != block->m_rawUnits.Get()))
            previous->push_back(UnitsRun{block->m_rawUnits, i});
        if (UnitConvert::AssignInfo(block->m_rawUnits, UnitConvert::Of(current).Info())) {
            changed = true;
            if (segment.m_info.flags & kRecordStart) {
                // The previous block has already been updated if it lies in the range, so the bit
                // reflects the new units on both sides.
                const bool differs = previousBlock && previousBlock->m_rawUnits.Get() != block->m_rawUnits.Get();
                if (differs)
                    segment.m_info.changedChannels |= 1u << slot;
                else
                    segment.m_info.changedChannels &= ~(1u << slot);
            }
        }
        previousBlock = block;
    }
    bool reachedEnd = false;
    if (static_cast<size_t>(last) + 1 == m_segments.size()) {
        if (m_unitsHandles.size() <= slot)
            m_unitsHandles.resize(slot + 1);
        // A range that reaches the end also leaves its last units in m_unitsHandles, beyond the
        // segments themselves.
        m_unitsHandles[slot] = current;
        m_unitsMask |= 1u << slot;
        reachedEnd = true;
    } else {
        // The segment behind the range keeps its units, but its predecessor's may have changed, so
        // its bit is worked out again.
        AllChan& after = *m_segments[static_cast<size_t>(last) + 1];
        if (BlockRep* next = after.At(slot)) {
            const bool differs = previousBlock && previousBlock->m_rawUnits.Get() != next->m_rawUnits.Get();
            if (differs)
                after.m_info.changedChannels |= 1u << slot;
            else
                after.m_info.changedChannels &= ~(1u << slot);
        }
    }
    if (changed) {
        m_modified = true;
        const int32_t firstRecord = m_segments[static_cast<size_t>(first)]->m_info.recordNumber;
        const int32_t lastRecord = m_segments[static_cast<size_t>(last)]->m_info.recordNumber;
        const int32_t words[10] = {0, static_cast<int32_t>(kUnitsChangeFlags), channel, 0, 0, firstRecord,
                                   RecordLength(firstRecord), lastRecord, firstRecord, lastRecord + 1};
        m_onLine.TellChildrenChannelChanged(words);
        RecomputeDependents(channel, kUnitsChangeFlags, 0, 0xFFFFFFFF);
    }
    // Written even when no units changed, with last as cut to the existing segments.
    if (Kel::BinOStream* journal = JournalStream()) {
        journal->WriteWord32(kJournalUnitsRun);
        journal->WriteWord32(static_cast<ULONG>(channel));
        journal->WriteWord32(static_cast<ULONG>(first));
        journal->WriteWord32(static_cast<ULONG>(last));
        WriteUnitsRunList(journal, runs);
        CommitJournal(kCommitPlain);
    }
    return reachedEnd;
}

// Searches backwards for each channel, starting with segment itself, and takes the units of the
// first block found. A channel without a block keeps its entry and its mask bit as the caller
// passed them, since bits are added to mask and not cleared.
bool KymarMemData::CollectUnitsBefore(std::vector<UnitConvHandle>& handles, uint32_t& mask, int32_t segment) const
{
    if (m_segments.empty())
        return false;
    segment = std::clamp<int32_t>(segment, 0, static_cast<int32_t>(m_segments.size()) - 1);
    if (handles.size() < static_cast<size_t>(m_channelCount))
        handles.resize(static_cast<size_t>(m_channelCount));
    for (int32_t channel = 0; channel < m_channelCount; ++channel) {
        for (int32_t s = segment; s >= 0; --s) {
            const AllChan& at = *m_segments[static_cast<size_t>(s)];
            const BlockRep* rep = at.At(static_cast<size_t>(channel));
            if (!rep)
                continue;
            // The test against 32 keeps the shift within the width of the mask; channels from 32
            // up get their raw units.
            const bool computed = channel < 32 && (at.m_computedMask & (1u << channel));
            handles[static_cast<size_t>(channel)] = computed ? rep->m_computedUnits : rep->m_rawUnits;
            mask |= 1u << channel;
            break;
        }
    }
    return true;
}

// Returns a pointer into the template's own block, so writing through it changes the template.
// Null means that the channel is out of range or has no block there.
UnitConvHandle* KymarMemData::TemplateUnits(int32_t channel, uint32_t flags)
{
    if (channel < 0 || static_cast<size_t>(channel) >= m_template->Count())
        return nullptr;
    BlockRep* rep = m_template->UniqueRep(static_cast<size_t>(channel));
    if (!rep)
        return nullptr;
    const bool computedChannel = channel < 32 && (m_template->m_computedMask & (1u << channel));
    // kChooseComputed counts only if the template marks the channel as computed, whereas a low
    // byte of 2 selects the computed units in either case: flags 0x40000000 on an unmarked channel
    // give the raw units.
    const bool computed = ((flags & kChooseComputed) && computedChannel) || (flags & 0xFF) == kComputedByte;
    return computed ? &rep->m_computedUnits : &rep->m_rawUnits;
}

} // namespace Kymar
