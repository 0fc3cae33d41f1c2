// The recovery journal of a recording: the full segment list, the reset after an edit and
// after a save, the block flushes while sampling, and the replay that rebuilds a recording
// from the journal of a crashed disk buffer.
#include <algorithm>
#include <atomic>
#include <memory>

#include "app/data/comments/KymarComment.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/recording/DiskBufferSetting.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "app/data/segments/SegmentStreams.h"
#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "platform/kernel/TickCount.h"

namespace Kymar {

using namespace recording_detail;

namespace {

// Atomic, so one thread can store the setting while another loads it without a lock.
std::atomic<bool> g_diskBufUpdate{true};

constexpr uint16_t kSegmentListVersion = 3;
// The flags of a comment read back from the journal.
constexpr uint32_t kReplayedCommentFlags = 0xF7800000;

// Detaches the journal for the life of the guard, so that a replay writes none.
class JournalPause {
public:
    // The initialiser list puts both storages into the guard's own smart pointers before the body
    // clears the change log; the destructor then hands the same four values back.
    explicit JournalPause(KymarMemData& data, IStorage* const (&storages)[2], Kel::BinOStream* fullMap,
                          Kel::BinOStream* incremental)
        : m_data(data), m_first(storages[0]), m_second(storages[1]), m_fullMap(fullMap), m_incremental(incremental)
    {
        m_data.SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    }
    // Runs on each way out of the scope, early returns and exceptions included, so the journal is
    // attached again however the replay ends.
    ~JournalPause() { m_data.SetChangeLog(m_first.get(), m_second.get(), m_fullMap, m_incremental); }

private:
    KymarMemData& m_data;
    Kel::COMPtr<IStorage> m_first;
    Kel::COMPtr<IStorage> m_second;
    Kel::BinOStream* m_fullMap;
    Kel::BinOStream* m_incremental;
};

// Leaves word untouched when the read fails. The ULONG local is needed because ReadWord32 takes a
// pointer to that type, which is distinct from uint32_t.
bool ReadJournalWord(IBinInStream* stream, uint32_t& word)
{
    ULONG value = 0;
    if (stream->ReadWord32(&value) != S_OK)
        return false;
    word = value;
    return true;
}

} // namespace

bool DiskBufferUpdateFlag() { return g_diskBufUpdate.load(); }
void SetDiskBufferUpdateFlag(bool on) { g_diskBufUpdate.store(on); }

uint32_t KymarMemData::Now() const { return m_tickSource ? m_tickSource() : static_cast<uint32_t>(GetTickCount()); }

void KymarMemData::SetTickSource(std::function<uint32_t()> ticks) { m_tickSource = std::move(ticks); }

// Example: with the due time at 0xFFFFFFF0 and Now() at 0x10, the difference is 0x20, so the flush
// is due although the plain number is smaller. With the two swapped the difference is -32 and it
// is not. This holds while the two times lie less than 2^31 ms apart, about 24 days.
bool KymarMemData::FlushIsDue() const
{
    // Tick counts wrap after 49 days: compare by distance.
    return static_cast<int32_t>(Now() - m_journalFlushDue) >= 0;
}

Kel::BlkIStream* KymarMemData::SampleHeapSource() const { return m_heapSource; }

void KymarMemData::SetSampleHeapSource(Kel::BlkIStream* source) { m_heapSource = source; }

// Writes the first n segments between a fixed head and the channel names. The order and width of
// the fields are the format, so a change here needs the reader changed too, and a new version
// number. A negative n writes no segments and one above the list size writes them all.
void KymarMemData::WriteSegmentList(IBinOutStream* stream, int32_t n, bool mapFlag)
{
    if (!stream)
        return;
    const auto m = static_cast<uint32_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(m_segments.size())));
    stream->WriteWord16(kSegmentListVersion);
    stream->WriteWord16(static_cast<unsigned short>(m_channelCount));
    stream->WriteByte(m_storedFlag);
    stream->WriteWord32(m);
    // The count is followed by its two's complement, so that a reader can check the pair: 3 is
    // followed by 0xFFFFFFFD, and the two add up to 0 in 32 bits. The name count below is written
    // the same way.
    stream->WriteWord32(0u - m);
    for (uint32_t i = 0; i < m; ++i)
        m_segments[i]->WriteMapRecord(stream, mapFlag);
    stream->WriteWord32(static_cast<ULONG>(m_names.size()));
    stream->WriteWord32(0u - static_cast<uint32_t>(m_names.size()));
    // The program's own stream class takes the string object directly; any other implementation
    // gets it through its interface.
    auto* own = dynamic_cast<Kel::BinOutStreamImpl*>(stream);
    for (const Kel::String& name : m_names) {
        if (own)
            own->WriteString(name);
        else
            stream->WriteKelString(name.Interface());
    }
    stream->WriteUInt64(&m_storedValues[0]);
    stream->WriteUInt64(&m_storedValues[1]);
}

// Makes the full map the whole truth again: it receives every segment, while the incremental
// stream is cut back to its start word. Both are rewritten before the one commit at the end, so
// they change together.
void KymarMemData::ResetJournal()
{
    if (!HasJournal() || !m_journalIncremental || !m_journalFullMap)
        return;
    m_journalIncremental->Reset();
    m_journalIncremental->WriteWord32(kJournalStreamStart);
    m_journalFullMap->Reset();
    m_journalFullMap->WriteWord32(kJournalStreamStart);
    WriteSegmentList(m_journalFullMap, static_cast<int32_t>(m_segments.size()), true);
    m_journalFullMap->Flush();
    CommitJournal(kCommitPlain);
}

// Journals a sampled record by restating segment first - 1 and adding those from first on. With
// first = 3 and five segments, segment 2 is restated and 3 and 4 are added. A first of 0 or less
// has no segment before it to restate, so nothing is written.
void KymarMemData::JournalSegmentsFrom(int32_t first)
{
    if (first <= 0 || !HasJournal() || !m_journalIncremental)
        return;
    Kel::BinOStream* journal = m_journalIncremental;
    journal->Reset();
    journal->WriteWord32(kJournalStreamStart);
    journal->WriteWord32(kJournalSampledRecord);
    const auto count = static_cast<int32_t>(m_segments.size());
    for (int32_t s = first - 1; s < count; ++s) {
        // Replay accepts an added segment only at the index just past the end of its list, so the
        // segments must go out in ascending order.
        journal->WriteWord32(s == first - 1 ? kJournalSegmentRestated : kJournalSegmentAdded);
        journal->WriteWord32(static_cast<ULONG>(s));
        m_segments[static_cast<size_t>(s)]->WriteMapRecord(journal, true);
    }
    // Without this word the replay ends with the record still open, and ReplayJournal then calls
    // RecoverBufferedSegments.
    if (!m_sampling)
        journal->WriteWord32(kJournalSamplingEnded);
    if (m_journalFullMap) {
        m_journalFullMap->Reset();
        m_journalFullMap->Flush();
    }
    CommitJournal(kCommitPlain);
}

void KymarMemData::FlushSegmentBlocks(int32_t segment, bool withHeap)
{
    if (segment < 0 || static_cast<size_t>(segment) >= m_segments.size())
        return;
    const bool update = DiskBufferUpdateFlag();
    // The blocks are finished before the heap file is flushed, so that the flush takes in what
    // finishing them changed there.
    m_segments[static_cast<size_t>(segment)]->FinishBlocks(update);
    if (!withHeap || !update)
        return;
    if (IHeap* persistent = KelUtil::ThePersistentHeap(); persistent && KelUtil::IsPersistentHeapInUse())
        persistent->FlushFile(VARIANT_TRUE);
}

// Applies the journal as far as it can be read, then drops what does not hold together. False does
// not mean that nothing was recovered: the segments that passed are kept, numbered and marked as
// modified either way.
bool KymarMemData::ReplayJournal(IBinInStream* stream, bool& namesChanged)
{
    if (!stream)
        return false;
    IStorage* const storages[2] = {m_journalStorages[0].get(), m_journalStorages[1].get()};
    JournalPause pause(*this, storages, m_journalFullMap, m_journalIncremental);
    bool failed = false;
    bool samplingOpen = false;
    // A bad record or an exception ends the replay, but the records applied before it stay and go
    // through the checks below.
    try {
        failed = !ReplayRecords(stream, namesChanged, samplingOpen);
    } catch (const std::exception&) {
        failed = true;
    }

    // Only whole segments stay, and only comments inside them.
    for (size_t s = 0; s < m_segments.size(); ++s) {
        bool good = false;
        try {
            good = m_segments[s]->LoadAllBlocks();
        } catch (const std::exception&) {
        }
        if (!good) {
            // Drops the failing segment and all after it: if index 2 of five does not load, 0 and
            // 1 remain.
            m_segments.resize(s);
            failed = true;
            break;
        }
        AllChan& segment = *m_segments[s];
        CommentArray* list = segment.Comments();
        if (!list)
            continue;
        for (int32_t i = 0; i < list->Count(); ++i) {
            if (CommentTick(list->At(i)) < static_cast<int32_t>(segment.m_info.length))
                continue;
            // Cuts the list from the first comment outside the segment. With length 1000 and ticks
            // 10, 500, 1000, 1200, two comments stay, since the last valid tick is 999.
            while (list->Count() > i)
                list->RemoveAt(list->Count() - 1);
            failed = true;
            break;
        }
    }
    // Comes after the checks, so recovery starts from segments that loaded, and before the
    // rebuild, which has to number the final list.
    if (samplingOpen)
        RecoverBufferedSegments();
    RebuildSegmentInfo();
    m_modified = true;
    return !failed;
}

// Reads a kind word and then that kind's fields until no bytes are left. There is no case for
// kJournalStreamStart, the word the writers above put first. On false, the changes made so far
// remain in the recording.
bool KymarMemData::ReplayRecords(IBinInStream* stream, bool& namesChanged, bool& samplingOpen)
{
    const auto segmentAt = [this](uint32_t index) -> AllChan* {
        return index < m_segments.size() ? m_segments[index].get() : nullptr;
    };
    for (;;) {
        if (BytesLeft(stream) == 0)
            return true;
        uint32_t kind = 0;
        // A failed read on a stream that still reports S_OK counts as the end of the journal, not
        // as damage.
        if (!ReadJournalWord(stream, kind))
            return stream->StreamState() == S_OK;
        uint32_t index = 0;
        switch (kind) {
        case kJournalSegmentAdded:
        case kJournalSegmentReplaced:
        case kJournalSegmentRestated: {
            if (!ReadJournalWord(stream, index))
                return false;
            const bool append = kind == kJournalSegmentAdded;
            // With four segments, an added one must have index 4, while a replaced or restated one
            // must lie in 0 to 3.
            if (append ? index != m_segments.size() || index >= kMaxSegments : index >= m_segments.size())
                return false;
            // The segment is read with its predecessor at hand, null for index 0. It enters the
            // list only once the stream state shows that the read succeeded.
            AllChanRef segment = Adopt(new AllChan(stream, index > 0 ? m_segments[index - 1].get() : nullptr));
            if (stream->StreamState() != S_OK)
                return false;
            if (append)
                m_segments.push_back(segment);
            else
                m_segments[index] = segment;
            break;
        }
        case kJournalCommentAdded: {
            if (!ReadJournalWord(stream, index) || !segmentAt(index))
                return false;
            AllChan* segment = segmentAt(index);
            Kel::COMPtr<IKymarComment> comment(new Comment(segment, kReplayedCommentFlags));
            if (FAILED(comment->Read(stream)))
                return false;
            segment->InsertComment(comment.get());
            break;
        }
        case kJournalCommentChanged:
        case kJournalCommentDeleted: {
            uint32_t at = 0;
            if (!ReadJournalWord(stream, index) || !ReadJournalWord(stream, at) || !segmentAt(index))
                return false;
            CommentArray* list = segmentAt(index)->Comments();
            if (!list || at >= static_cast<uint32_t>(list->Count()))
                return false;
            if (kind == kJournalCommentDeleted)
                list->RemoveAt(static_cast<int32_t>(at));
            else if (FAILED(list->At(static_cast<int32_t>(at))->Read(stream)))
                return false;
            break;
        }
        case kJournalUnitsRun: {
            uint32_t channel = 0;
            uint32_t first = 0;
            uint32_t last = 0;
            if (!ReadJournalWord(stream, channel) || !ReadJournalWord(stream, first) || !ReadJournalWord(stream, last) ||
                channel >= kMaxChannels)
                return false;
            std::vector<UnitsRun> runs;
            // The runs are read before the segment range is tested, so the stream stands at the
            // next record even when they are not applied. Segments out of range skip the runs and
            // do not end the replay.
            ReadUnitsRunList(stream, runs);
            if (first < m_segments.size() && last < m_segments.size())
                ApplyUnitsRuns(runs, static_cast<int32_t>(channel), static_cast<int32_t>(first),
                               static_cast<int32_t>(last), nullptr);
            break;
        }
        case kJournalChannelName: {
            uint32_t channel = 0;
            if (!ReadJournalWord(stream, channel) || channel >= kMaxChannels)
                return false;
            Kel::COMPtr<IAutoKelString> name;
            if (stream->ReadKelString(name.ClearForOutput()) != S_OK)
                return false;
            SetChannelNameText(static_cast<int32_t>(channel), Kel::String(name.get()));
            namesChanged = true;
            break;
        }
        case kJournalSampledRecord:
            samplingOpen = true;
            break;
        case kJournalSamplingEnded:
            samplingOpen = false;
            break;
        case kJournalChannelNames: {
            std::vector<Kel::String> names;
            ReadNamesList(stream, names);
            if (names.size() > kMaxChannels)
                return false;
            SetChannelNames(names);
            namesChanged = true;
            break;
        }
        default:
            return false;
        }
    }
}

} // namespace Kymar
