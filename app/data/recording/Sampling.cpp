// Sampling into the recording: the sink face that the acquisition drives (begin, add data,
// end, finish), the segments and records begun while sampling, monitoring runs that keep
// nothing, the live tick counts, and the writer face through which importers build records.
#include <algorithm>
#include <cmath>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "base/errors/Errors.h"

namespace Kymar {

using recording_detail::kCommitWhileSampling;
using recording_detail::kJournalSampledRecord;
using recording_detail::kJournalSegmentAdded;
using recording_detail::kMaxSegments;

namespace {

constexpr uint32_t kComputedChoiceBit = 0x40000000;
constexpr uint32_t kComputedLowByte = 2;
constexpr uint32_t kFlagsLowByte = 0xFF;
constexpr uint32_t kLiveSamplesKind = 3;
constexpr int32_t kDigitalStream = -1;
// Distance in bytes from the start of a blob to the first sample that GetWriteBuffer hands out.
constexpr uint32_t kWriteBufferSampleOffset = 16;

// Either the choice bit or a low byte of exactly 2 asks for computed data: 0x40000001 and 0x102
// do, 3 does not.
bool WantsComputed(uint32_t flags) { return (flags & kComputedChoiceBit) || (flags & kFlagsLowByte) == kComputedLowByte; }

// A time that already carries a zone is returned unchanged; only one without a zone gets the local
// one.
TimeDate WithSystemZone(const TimeDate& time)
{
    TimeDate result = time;
    if (!result.HasZone())
        result.ApplyLocalZone(false);
    return result;
}

} // namespace

// Advances the template's counters and flags first, then copies it into a new segment. The
// template therefore changes even if the caller discards the segment, and AddSampledData steps the
// record number or the index back in that case.
AllChanRef KymarMemData::NewSegmentFromTemplate()
{
    AllChan& live = *m_template;
    AllChanInfo& info = live.m_info;
    info.changedChannels = 0;
    if (info.flags & kRecordStart) {
        info.flags |= kFirstWrittenFlags;
        // The first segment of a recording has nothing to break from or differ from, so its units
        // become the baseline for later comparisons.
        if (m_segments.empty()) {
            info.flags &= ~kRecordBreak;
            m_unitsMask = 0;
            live.CollectUnitsConversions(m_unitsHandles, m_unitsMask);
        } else if (m_recording || !m_sampling) {
            // The comparison must come before the collecting, which updates the same handles and
            // mask and would leave no difference to find.
            info.changedChannels = live.DiffUnitsConversions(m_unitsHandles, m_unitsMask);
            live.CollectUnitsConversions(m_unitsHandles, m_unitsMask);
        } else {
            // A monitoring run leaves the recording's units as they are.
            std::vector<UnitConvHandle> handles = m_unitsHandles;
            uint32_t mask = m_unitsMask;
            info.changedChannels = live.DiffUnitsConversions(handles, mask);
        }
        // Emptied before the slots are cloned below, so the new record does not start with the
        // samples of the previous one.
        FreshLiveBlocks();
        m_liveRecordTicks = 0;
        info.indexInRecord = 0;
        ++info.recordNumber;
    } else {
        ++info.indexInRecord;
    }
    live.m_firstTick = static_cast<uint32_t>(m_totalTicks);
    // Here m_liveRecordTicks still excludes the new segment: if the record's earlier segments hold
    // 600 ticks, the segment starts at tick 600 of the record.
    live.m_ticksBeforeInRecord = static_cast<uint32_t>(m_liveRecordTicks);
    live.m_segmentIndex = static_cast<uint32_t>(m_segments.size());
    AllChanRef segment = Adopt(new AllChan(live, false, false));
    for (size_t c = 0; c < live.Count(); ++c) {
        BlockRep* rep = live.At(c);
        if (!rep)
            continue;
        segment->Slot(c) = BlockRepRef(rep->CloneWithFlag(true));
    }
    // Cleared on the template only after the copy, so this segment keeps the marks of a record's
    // start while the next one takes the continuation branch above.
    info.flags &= ~kFirstWrittenFlags;
    return segment;
}

void KymarMemData::FreshLiveBlocks()
{
    // Each channel keeps its block's kind, header, units and settings and starts empty.
    for (size_t c = 0; c < m_template->Count(); ++c) {
        BlockRep* rep = m_template->UniqueRep(c);
        if (!rep)
            continue;
        // Raw and computed blocks are treated alike. If an empty clone cannot be made, the slot
        // keeps its present block.
        for (Kel::COMPtr<IBlockData>* block : {&rep->m_rawBlock, &rep->m_computedBlock}) {
            if (!*block)
                continue;
            Kel::COMPtr<IBlockData> fresh;
            if (SUCCEEDED((*block)->CloneEmpty(fresh.ClearForOutput())) && fresh)
                *block = fresh;
        }
        // A new streamer cuts the tie to wherever the previous record's data were stored.
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    }
}

// Samples go to the persistent heap only when it both exists and is in use; otherwise the standard
// heap serves, so the result is not null.
IHeap* KymarMemData::SampleHeap() const
{
    if (IHeap* persistent = KelUtil::ThePersistentHeap(); persistent && KelUtil::IsPersistentHeapInUse())
        return persistent;
    return &KelUtil::TheStdHeap();
}

// Prepares the template, the source and the adders for a run, and raises m_sampling only once they
// are set up. AddSampledData also calls it to resume a run whose restart is pending.
HRESULT KymarMemData::BeginSampling(IUnknown* source, const TimeDate* start, uint32_t tickLow, uint32_t tickHigh,
                                    int32_t timeOriginTick, VARIANT_BOOL recording)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // Trimming comes first so that the channel count is taken from the channels really in use.
        // Count, names and units handles only grow here: a recording with 8 channels keeps 8 when
        // the template has 4.
        m_template->TrimEmptyChannels();
        m_channelCount = std::max(m_channelCount, static_cast<int32_t>(m_template->Count()));
        if (m_names.size() < static_cast<size_t>(m_channelCount))
            m_names.resize(static_cast<size_t>(m_channelCount));
        if (m_unitsHandles.size() < static_cast<size_t>(m_channelCount))
            m_unitsHandles.resize(static_cast<size_t>(m_channelCount));
        PrepareLiveSetUp();

        // The new references are taken before the members are overwritten, so passing in the
        // source already held does not release it midway. A source without the IKymarDataSource
        // interface leaves m_liveSource null.
        Kel::COMPtr<IUnknown> held(source);
        Kel::COMPtr<IKymarDataSource> live;
        if (source)
            source->QueryInterface(live.ClearForOutput());
        m_dataSource = held;
        m_liveSource = live;

        m_recording = recording != VARIANT_FALSE;
        // A monitoring run must leave no trace, so the tick total and a copy of the template are
        // saved before the lines below change the template; EndSampling puts both back.
        if (!m_recording) {
            m_savedTotalTicks = m_totalTicks;
            m_savedTemplate = Adopt(new AllChan(*m_template, false, false));
        }
        AllChanInfo& info = m_template->m_info;
        info.flags |= kRecordStart;
        if (start)
            info.startTime = WithSystemZone(*start);
        info.timeZeroTick = timeOriginTick;
        // The wall-clock time of tick 0: a start at 100 s with origin tick 50 and 0.01 s per tick
        // gives 99.5 s.
        m_recordZeroTime =
            TimeDate(info.startTime.GetSeconds() - timeOriginTick * info.secsPerTick, info.startTime.GetZone());

        // The two halves form one 64-bit tick: high 1 and low 5 give 4294967301.
        const int64_t startTick = static_cast<int64_t>(uint64_t{tickHigh} << 32 | tickLow);
        m_dataAdders.SetHeap(SampleHeap(), SampleHeapSource());
        // The adders are told whether this is a restart, so m_restartPending may be cleared only
        // after this call.
        m_dataAdders.SetUp(*m_template, m_liveSource.get(), startTick, m_restartPending);

        m_sampling = true;
        TellRecordStarted(info.startTime, tickLow, tickHigh, timeOriginTick, m_recording);
        m_restartPending = false;
        return S_OK;
    });
}

// Makes the next segment and points the adders at it without adding it to the recording. On
// failure a non-null segment tells the caller that the template's counters have already advanced
// and must be stepped back; at the segment limit it stays as passed in.
HRESULT KymarMemData::StartLiveSegment(AllChanRef& segment)
{
    if (m_segments.size() >= kMaxSegments)
        return E_FAIL;
    segment = NewSegmentFromTemplate();
    const HRESULT hr = m_dataAdders.StartSegment(segment.get());
    // Success codes other than S_OK become S_FALSE, so callers that test for S_OK stop without
    // reporting an error.
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    return S_OK;
}

// Listeners hear of the segment in monitoring runs too, but only a recording run puts it in the
// segment list and the record map.
void KymarMemData::AddLiveSegment(const AllChanRef& segment, bool beginsRecord)
{
    if (m_recording) {
        if (beginsRecord) {
            // The map holds the index of the record's first segment, which is the list's size
            // before the push below.
            m_recordMap.push_back(static_cast<uint32_t>(m_segments.size()));
            m_recordOpen = true;
        }
        m_segments.push_back(segment);
    }
    TellBlocksAdded(segment.get());
    if (m_recording && m_segments.size() == 1)
        FirstSegmentAddedHook();
}

// Writes the newest segment to the journal, with a record marker ahead of it if it begins a
// record. Monitoring runs write nothing.
void KymarMemData::JournalLiveSegment(bool beginsRecord)
{
    Kel::BinOStream* journal = JournalStream();
    if (!journal || !m_recording || m_segments.empty())
        return;
    const auto last = static_cast<int32_t>(m_segments.size()) - 1;
    if (beginsRecord)
        journal->WriteWord32(kJournalSampledRecord);
    journal->WriteWord32(kJournalSegmentAdded);
    journal->WriteWord32(static_cast<ULONG>(last));
    m_segments.back()->WriteMapRecord(journal, true);
    // The first segment of a record is flushed at once and the period restarts from now, so the
    // next timed flush comes a full period later.
    if (beginsRecord) {
        FlushSegmentBlocks(last, kFlushHeapWithBlocks);
        m_journalFlushDue = Now() + kJournalFlushPeriod;
    }
    CommitJournal(kCommitWhileSampling);
}

// Passes new ticks to the adders and opens further segments as each fills up. If 1000 ticks arrive
// and 600 fit, the first pass adds 600, a new segment is started, and a second pass asks for 0 new
// ticks and takes the 400 still pending.
HRESULT KymarMemData::AddSampledData(int32_t ticks)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // After a pause the run resumes with the first data that arrive. Numbering goes on from
        // the adders' tick total, split into two halves, with the old record's zero time as start
        // and 0 as origin. BeginSampling also sets kRecordStart, so a new record follows.
        if (m_restartPending) {
            Kel::COMPtr<IUnknown> source = m_dataSource;
            const TimeDate start = m_recordZeroTime;
            const auto tick = static_cast<uint64_t>(m_dataAdders.TotalTicks());
            BeginSampling(source.get(), &start, static_cast<uint32_t>(tick), static_cast<uint32_t>(tick >> 32), 0,
                          m_recording ? VARIANT_TRUE : VARIANT_FALSE);
        }
        if (!m_sampling)
            return S_FALSE;
        m_modified = true;

        bool made = false;
        bool beganRecord = false;
        if (m_template->m_info.flags & kRecordStart) {
            AllChanRef segment;
            if (const HRESULT hr = StartLiveSegment(segment); hr != S_OK) {
                // The record was not begun: the next data try again.
                if (segment) {
                    // Undoes what NewSegmentFromTemplate did, so a retry gets the same record
                    // number and again counts as the start of a record.
                    --m_template->m_info.recordNumber;
                    m_template->m_info.flags |= kRecordStart;
                }
                m_dataAdders.ReleaseAll(true);
                return hr;
            }
            AddLiveSegment(segment, true);
            made = beganRecord = true;
        }
        // A negative count is taken as 0, which still lets the adders move on what is pending.
        int32_t n = std::max(ticks, 0);
        for (;;) {
            int32_t added = 0;
            if (const HRESULT hr = m_dataAdders.AddTicks(n, false, &added); FAILED(hr)) {
                // A segment just added may still be empty when the adders fail; it must not stay
                // in the recording.
                DropEmptyLiveSegment();
                return hr;
            }
            // Journalled only after AddTicks, so the entry describes the segment with its first
            // ticks in place, and a segment dropped by the failure path above is not journalled.
            if (made) {
                JournalLiveSegment(beganRecord);
                made = beganRecord = false;
            }
            m_totalTicks += added;
            m_liveRecordTicks += added;
            TellDataAdded(added);
            // A listener may have ended the run during the notice; nothing more may be added then.
            if (!m_sampling)
                break;
            if (m_dataAdders.Pending() == 0) {
                // With nothing left over, the open segment is flushed once the period has passed,
                // which limits how much a crash can lose.
                if (HasJournal() && m_recording && !m_segments.empty() && FlushIsDue()) {
                    FlushSegmentBlocks(static_cast<int32_t>(m_segments.size()) - 1, kFlushHeapWithBlocks);
                    m_journalFlushDue = Now() + kJournalFlushPeriod;
                }
                break;
            }
            // The segment is full: the record goes on in a new one.
            AllChanRef segment;
            if (const HRESULT hr = StartLiveSegment(segment); hr != S_OK) {
                // The segment was counted but will not be used, so its index in the record is
                // given back to the next attempt.
                if (segment)
                    --m_template->m_info.indexInRecord;
                return hr;
            }
            // The full segment is flushed while it is still the last in the list; AddLiveSegment
            // below puts the new one in that place.
            if (HasJournal() && m_recording && !m_segments.empty())
                FlushSegmentBlocks(static_cast<int32_t>(m_segments.size()) - 1, false);
            AddLiveSegment(segment, false);
            made = true;
            // The adders already hold the ticks of this call as pending, so passing the count
            // again would add them twice.
            n = 0;
        }
        return S_OK;
    });
}

// Removes the last segment if no tick reached it. The segment information is rebuilt because
// AddLiveSegment may already have put the segment in the record map.
void KymarMemData::DropEmptyLiveSegment()
{
    if (!m_recording || m_segments.empty() || m_segments.back()->m_info.length != 0)
        return;
    m_segments.pop_back();
    RebuildSegmentInfo();
    m_trimmed = true;
}

HRESULT KymarMemData::EndSampling()
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // Ending a run that is paused rather than sampling cancels its restart.
        if (!m_sampling) {
            m_restartPending = false;
            return S_OK;
        }
        m_dataAdders.ClearBlockFlags(kBlockLiveBit);
        m_sampling = false;
        m_recordOpen = false;
        // Back to the state before monitoring: if the total was 5000 and the run counted up to
        // 5800, it is 5000 again. The template, with its record number, comes back from the saved
        // copy.
        if (!m_recording) {
            m_totalTicks = m_savedTotalTicks;
            if (m_savedTemplate)
                m_template = Adopt(new AllChan(*m_savedTemplate, false, false));
            m_savedTemplate = AllChanRef();
        }
        TellRecordEnded();
        // A run that restarts (after a pause) goes on with the same adders and sources.
        m_dataAdders.ReleaseAll(m_restartPending);
        if (!m_recording) {
            const int32_t r = m_template->m_info.recordNumber;
            TellChildDataOfLiveRecordChange(r);
        } else if (Kel::BinOStream* journal = JournalStream(); journal && !m_segments.empty()) {
            // The last segment has grown since it was first journalled, so it is flushed and
            // written again as a replacement before the end marker.
            const auto last = static_cast<int32_t>(m_segments.size()) - 1;
            FlushSegmentBlocks(last, kFlushHeapWithBlocks);
            journal->WriteWord32(recording_detail::kJournalSegmentReplaced);
            journal->WriteWord32(static_cast<ULONG>(last));
            m_segments.back()->WriteMapRecord(journal, true);
            journal->WriteWord32(recording_detail::kJournalSamplingEnded);
            CommitJournal(kCommitWhileSampling);
        }
        m_liveRecordTicks = 0;
        // The sources are kept while a restart is pending, since AddSampledData hands m_dataSource
        // back to BeginSampling.
        if (!m_restartPending) {
            m_dataSource = Kel::COMPtr<IUnknown>();
            m_liveSource = Kel::COMPtr<IKymarDataSource>();
        }
        return S_OK;
    });
}

HRESULT KymarMemData::FinishSampling()
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // Cleared first so that data arriving later cannot resume the run.
        m_restartPending = false;
        FinishLiveRun();
        m_calcOrderStale = true;
        return S_OK;
    });
}

// ---- live tick counts ----

HRESULT KymarMemData::GetLiveTicksAvailable(uint32_t flags, int32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = std::min(m_liveRecordTicks, LowestSourceTicks(flags));
    return S_OK;
}

// Gives the record's tick count, or the channel's own source count if computed data are asked for
// and such a source exists. Outside a run the answer is 0 with S_FALSE.
HRESULT KymarMemData::GetLiveChannelTicks(uint32_t flags, int32_t channel, int32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = 0;
    if (!m_sampling)
        return S_FALSE;
    *ticks = m_liveRecordTicks;
    if (WantsComputed(flags)) {
        int32_t available = 0;
        if (ChannelSourceTicks(channel, flags, available))
            *ticks = available;
    }
    return S_OK;
}

HRESULT KymarMemData::EnumLiveSamples(int32_t kind, int32_t, int32_t, int32_t, int32_t, int32_t, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the low byte of kind counts, so 0x103 is accepted like 3. The five numbers after kind
    // are ignored.
    if ((static_cast<uint32_t>(kind) & kFlagsLowByte) != kLiveSamplesKind || !m_liveSource)
        return E_FAIL;
    Kel::COMPtr<IEnumShortEx> samples;
    const HRESULT hr = m_liveSource->EnumLiveSamples(kDigitalStream, samples.ClearForOutput());
    if (FAILED(hr) || !samples)
        return FAILED(hr) ? hr : E_FAIL;
    *out = samples.get();
    (*out)->AddRef();
    return hr;
}

// ---- the importers' writing path ----

void KymarMemData::BackUpTemplate()
{
    // Only the first call takes a copy. Later calls find the template already changed, and copying
    // it then would lose the state that EndRecordWriting restores.
    if (m_templateBackup)
        return;
    m_templateBackup = Adopt(new AllChan(*m_template, false, false));
}

HRESULT KymarMemData::SetNextRecordInfo(double secsPerTick, const TimeDate* start, double timeOriginTick)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        BackUpTemplate();
        AllChanInfo& info = m_template->m_info;
        // Marks the template so that the next prepared segment begins a record.
        info.flags |= kFirstWrittenFlags;
        info.secsPerTick = secsPerTick;
        if (start)
            info.startTime = WithSystemZone(*start);
        // Rounds to the nearest tick with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
        info.timeZeroTick = static_cast<int32_t>(std::floor(timeOriginTick + 0.5));
        return S_OK;
    });
}

HRESULT KymarMemData::SetNextRecordChannel(uint8_t kind, const LiveChannelDescription* description, int32_t channel,
                                           double secsPerTick)
{
    // The backup has its own guard, so a failed copy is returned as an error before the channel
    // setup touches the template.
    const HRESULT backedUp = Kel::GuardedCall([&]() -> HRESULT {
        BackUpTemplate();
        return S_OK;
    });
    if (FAILED(backedUp))
        return backedUp;
    return SetChannelSetup(channel, kind == 1 ? VARIANT_TRUE : VARIANT_FALSE, secsPerTick, description, nullptr);
}

// Hands an importer raw memory for one channel's samples. The outputs are cleared first, so a
// failure leaves a null buffer and a count of 0. On success the headers already count the samples,
// so the caller must fill all of them.
template <typename Sample>
HRESULT KymarMemData::GetWriteBuffer(uint32_t kind, int32_t channel, int32_t count, Sample** buffer, int32_t* got)
{
    if (buffer)
        *buffer = nullptr;
    if (got)
        *got = 0;
    if (!buffer)
        return E_POINTER;
    return Kel::GuardedCall([&]() -> HRESULT {
        // The prepared segment is kept between calls, so buffers asked for several channels end up
        // in the same segment.
        if (!m_preparedSegment) {
            if (m_segments.size() >= kMaxSegments)
                return E_OUTOFMEMORY;
            if (m_template->m_info.flags & kRecordStart) {
                m_template->TrimEmptyChannels();
                m_channelCount = std::max(m_channelCount, static_cast<int32_t>(m_template->Count()));
                if (m_names.size() < static_cast<size_t>(m_channelCount))
                    m_names.resize(static_cast<size_t>(m_channelCount));
            }
            m_preparedSegment = NewSegmentFromTemplate();
        }
        if (channel < 0)
            return E_FAIL;
        AllChan& segment = *m_preparedSegment;
        BlockRep* rep = segment.UniqueRep(static_cast<size_t>(channel));
        uint32_t blockKind = 0;
        // The template's block must already be of the requested sample kind; no conversion takes
        // place here.
        if (!rep || !rep->m_rawBlock || rep->m_rawBlock->GetKind(&blockKind) != S_OK || blockKind != kind)
            return E_FAIL;
        IBlockData* block = rep->UniqueBlock(kFlagRawBlock);
        // The count is limited to what one segment may hold, so callers must go by got and not by
        // what they asked for. The allocation has room for one extra sample: 100 floats take the
        // header plus 404 bytes.
        const auto n = static_cast<uint32_t>(std::clamp<int32_t>(count, 0, kMaxLiveSegmentTicks));
        const uint32_t bytes = kBlobHeaderBytes + (n + 1) * sizeof(Sample);
        IHeap* heap = SampleHeap();
        auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
        if (!blob)
            return E_OUTOFMEMORY;
        *blob = SampleBlob{kBlobUsedOverhead, 0, BlobCheckOf(kBlobUsedOverhead), 0};
        // Until the attach succeeds the blob belongs to this method, which must free it to the
        // same heap on failure.
        if (const HRESULT hr = block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE); hr != S_OK) {
            heap->Free(blob);
            return E_FAIL;
        }
        // The segment is as long as its longest channel: buffers of 500 and then 300 ticks leave
        // it at 500.
        segment.m_info.length = std::max(segment.m_info.length, n);
        BlockHeader header;
        block->GetHeader(&header);
        // Imported samples lie one per tick from the segment's first tick, so the sample and tick
        // counts are equal.
        header.samplesPerTick = 1.0;
        header.sampleOffset = 0.0;
        header.sampleCount = n;
        header.tickCount = n;
        block->SetHeader(&header);
        // The check is derived from the used size, so it must be recomputed after the size grows.
        // For 100 16-bit samples used grows by 200.
        blob->used += n * static_cast<uint32_t>(sizeof(Sample));
        blob->check = BlobCheckOf(blob->used);
        *buffer = reinterpret_cast<Sample*>(reinterpret_cast<uint8_t*>(blob) + kWriteBufferSampleOffset);
        if (got)
            *got = static_cast<int32_t>(n);
        return S_OK;
    });
}

HRESULT KymarMemData::GetFloatWriteBuffer(int32_t, int32_t channel, int32_t count, float** buffer, int32_t* got)
{
    return GetWriteBuffer(kBlockKindFloat, channel, count, buffer, got);
}

HRESULT KymarMemData::GetInt16WriteBuffer(int32_t, int32_t channel, int32_t count, int16_t** buffer, int32_t* got)
{
    return GetWriteBuffer(kBlockKind16Bit, channel, count, buffer, got);
}

// Closes the writing path by restoring the template that BackUpTemplate saved. Without a backup no
// writing was begun and the call fails.
HRESULT KymarMemData::EndRecordWriting()
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!m_templateBackup)
            return E_FAIL;
        m_template = Adopt(new AllChan(*m_templateBackup, false, false));
        // Dropping the backup lets the next import save the template afresh, and dropping the
        // prepared segment keeps its buffers out of that import.
        m_templateBackup = AllChanRef();
        m_preparedSegment = AllChanRef();
        RebuildSegmentInfo();
        if (kFlushHeapWithBlocks)
            if (IHeap* persistent = KelUtil::ThePersistentHeap(); persistent && KelUtil::IsPersistentHeapInUse())
                persistent->FlushFile(VARIANT_TRUE);
        return S_OK;
    });
}

} // namespace Kymar
