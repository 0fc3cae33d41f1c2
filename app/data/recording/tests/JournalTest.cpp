/*
 * Checks that a recording can be rebuilt from its journal and that the buffer heap is flushed to
 * file at the expected times. A live document writes to a full map stream and an incremental
 * stream held in memory. After a flush, the bytes go through a reader into a second document, and
 * plain value lists taken from both are compared. The map has to be read before the incremental
 * entries are replayed over it. The process-wide persistent heap pointer is shared state: the
 * fixture sets it, and tests that swap or close the heap clear it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/data/comments/KymarComment.h"
#include "app/data/comments/tests/CommentFixture.h"
#include "app/data/heaps/PersistentHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/DiskBufferSetting.h"
#include "app/data/recording/ChannelLists.h"
#include "app/data/recording/tests/LiveRecording.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace Kymar;
using namespace Kymar::testing;

constexpr DWORD kJournalCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kJournalPersistentNumbered = 0x81000000;
constexpr uint32_t kMapBytes = 16 * 1024 * 1024;

UnitConvHandle Scaled(double scale)
{
    UnitConvertInfo info;
    info.SetUserLine(scale, 0);
    info.user.active = 1;
    UnitConvHandle handle;
    UnitConvert::AssignInfo(handle, info);
    return handle;
}

// The scale of channel 0's units in the segment.
double ScalingOf(const AllChan& segment)
{
    // Scaling fills two values; the tests compare the first one.
    double scaling[2] = {};
    segment.At(0)->Scaling(kFlagRawBlock | kFlagUnitsScaling, scaling);
    return scaling[0];
}

// The journal a document attaches: two storages and the two streams in memory.
struct TestJournal {
    // The document receives plain pointers to members of this object. The streams already exist
    // here because member initialisers run before the constructor body.
    explicit TestJournal(KymarMemData* data) : m_data(data)
    {
        KelStgCreateDocfile(nullptr, kJournalCreateMode, 0, storages[0].ClearForOutput());
        KelStgCreateDocfile(nullptr, kJournalCreateMode, 0, storages[1].ClearForOutput());
        data->SetChangeLog(storages[0].get(), storages[1].get(), &fullMap, &incremental);
    }
    ~TestJournal()
    {
        // Null when the document was detached by hand because the journal outlives it, as in the
        // first test.
        if (m_data)
            m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    }

    KymarMemData* m_data;
    Kel::COMPtr<IStorage> storages[2];
    // The buffers stand before the streams that write into them: members are built in this order
    // and destroyed in reverse. Buffered bytes count as written once the stream is flushed, so the
    // tests call Flush before they read a buffer.
    Kel::MemoryOutBuf fullBuffer{64};
    Kel::MemoryOutBuf incrementalBuffer{64};
    Kel::BinOutStreamImpl fullMap{&fullBuffer, false, false, comment_test::TestFramework::Get().Services()};
    Kel::BinOutStreamImpl incremental{&incrementalBuffer, false, false, comment_test::TestFramework::Get().Services()};
};

// A stream over journal bytes, past the word 1 that starts each journal stream.
struct JournalReader {
    // The check is an EXPECT because gtest's ASSERT macros return from the function and can't be
    // used in a constructor.
    JournalReader(const char* data, size_t size) : buffer(data, size)
    {
        ULONG start = 0;
        stream.ReadWord32(&start);
        EXPECT_EQ(start, 1u);
    }
    // Declared before the stream, which is built with a pointer to it.
    Kel::ByteInBuf buffer;
    Kel::BinInStreamImpl stream{&buffer, false, comment_test::TestFramework::Get().Services()};
};

struct Fresh {
    // Takes the one reference that the destructor gives back.
    Fresh() : data(new KymarMemData(2, 16, 0)) { data->AddRef(); }
    ~Fresh() { data->Release(); }
    KymarMemData* data;
};

// Holds values, not pointers, so facts can outlive their document and be compared with those of
// another. The segment is its index in the document.
struct CommentFacts {
    int32_t segment;
    int32_t tick;
    int32_t number;
    bool operator==(const CommentFacts&) const = default;
};

std::vector<CommentFacts> CommentsOf(const KymarMemData& data)
{
    std::vector<CommentFacts> facts;
    for (size_t s = 0; s < data.Segments().size(); ++s) {
        const CommentArray* list = data.Segments()[s]->Comments();
        // A segment may have no comment list, so the null test is part of the loop condition.
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            int32_t number = 0;
            list->At(i)->GetNumber(&number);
            facts.push_back({static_cast<int32_t>(s), CommentTick(list->At(i)), number});
        }
    }
    return facts;
}

class JournalTest : public TempFolderTest {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    void SetUp() override
    {
        TempFolderTest::SetUp();
        const std::u16string folder = PathOf("");
        // A failed open leaves SetUp here, before the global pointer is set to a heap that isn't
        // open.
        ASSERT_TRUE(m_heap.Open(folder.c_str(), nullptr, 32020, 64, 3, kMapBytes, true, false));
        KelUtil::SetPersistentHeap(&m_heap);
    }
    // Runs before the fixture's members are destroyed, so the global pointer never outlasts
    // m_heap.
    void TearDown() override { KelUtil::SetPersistentHeap(nullptr); }

    KelUtil::PersistentHeap m_heap;
    comment_test::TestFramework& fw = comment_test::TestFramework::Get();
};

TEST_F(JournalTest, ReplayRebuildsARecordingRun)
{
    std::vector<SegmentFacts> segments;
    std::vector<CommentFacts> comments;
    std::vector<int16_t> samples[2];
    std::vector<double> scalings;
    // A plain pointer, since the buffers must survive the scope in which the recording is
    // released.
    TestJournal* journal = nullptr;
    {
        LiveRecording r(2);
        r->SetSampleHeapSource(m_heap.BlockStream());
        uint32_t now = 0;
        r->SetTickSource([&now] { return now; });
        journal = new TestJournal(r.data);
        r->ResetJournal();

        // 20000 ticks in steps of 813 make 24 full steps (19512) and a last one of 488, so the run
        // doesn't end on a step boundary.
        ASSERT_EQ(r.Run(20000, 813), S_OK);
        // The comment, the channel name and the units are changed between the two runs, so the
        // replay has to restore edits as well as sampled segments.
        r->AddComment(Kel::String(u"stimulus"), 0, PackPosition(1, 1200), 0, kJournalPersistentNumbered);
        r->SetChannelName(1, Kel::String(u"Pressure").Interface(), nullptr);
        r->ApplyUnitsRuns({UnitsRun{Scaled(2.5), 0}}, 0, 0, 1, nullptr);
        now = 61000;
        ASSERT_EQ(r.Run(3000, 13), S_OK);
        journal->fullMap.Flush();
        journal->incremental.Flush();
        // The expected values are copied out while the recording still exists.
        segments = FactsOf(*r.data);
        comments = CommentsOf(*r.data);
        for (size_t c = 0; c < 2; ++c)
            samples[c] = RecordSamples(*r.data, 1, c);
        for (const AllChanRef& segment : r->Segments())
            scalings.push_back(ScalingOf(*segment));
        // Detach while the document is alive, then clear m_data so that the later delete doesn't
        // reach a released document.
        r->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
        journal->m_data = nullptr;
    }
    // As after a crash: the buffer file stays, the next start reads it afresh.
    const Kel::String path = m_heap.FilePath();
    // The global pointer goes before the heap closes, and the replay below runs with no persistent
    // heap set.
    KelUtil::SetPersistentHeap(nullptr);
    m_heap.Close(false);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(std::u16string(path.View()))));

    Fresh replayed;
    JournalReader full(journal->fullBuffer.Data(), journal->fullBuffer.Size());
    ASSERT_EQ(replayed.data->ReadMap(&full.stream), S_OK);
    JournalReader incremental(journal->incrementalBuffer.Data(), journal->incrementalBuffer.Size());
    bool namesChanged = false;
    EXPECT_TRUE(replayed.data->ReplayJournal(&incremental.stream, namesChanged));
    EXPECT_TRUE(namesChanged);
    // Both readers were built over the journal's buffers, so it can go only after the replay has
    // finished.
    delete journal;

    EXPECT_EQ(FactsOf(*replayed.data), segments);
    EXPECT_EQ(CommentsOf(*replayed.data), comments);
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(comments.size(), 1u);
    EXPECT_EQ(replayed.data->ChannelNames()[1], Kel::String(u"Pressure"));
    ASSERT_EQ(replayed.data->Segments().size(), 3u);
    std::vector<double> replayedScalings;
    for (const AllChanRef& segment : replayed.data->Segments()) {
        replayedScalings.push_back(ScalingOf(*segment));
        // The blobs are read from the buffer file when they are wanted.
        for (size_t c = 0; c < segment->Count(); ++c)
            segment->At(c)->m_streamer->LoadOnDemand(segment->At(c)->m_rawBlock.get());
    }
    EXPECT_EQ(replayedScalings, scalings);
    // The units change must show as a difference between the first and last segment; equal scales
    // throughout would prove nothing.
    EXPECT_NE(scalings.front(), scalings.back());
    // The samples come back from the buffer file.
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(RecordSamples(*replayed.data, 1, c), samples[c]);
}

// The standard heap standing in for the buffer file's heap, counting its file flushes.
class CountingHeap final : public IHeap {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override { return Inner().QueryInterface(riid, object); }
    // The heap lives on the test's stack, so references aren't counted and Release never deletes
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void* Alloc(ULONG size) override { return Inner().Alloc(size); }
    void Free(void* data) override { Inner().Free(data); }
    HRESULT IsFull() override { return Inner().IsFull(); }
    HRESULT GetStatus(HeapStatus* status) override { return Inner().GetStatus(status); }
    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override { return Inner().IsDiscardable(discardable); }
    void* AttachOwner(void** owner) override { return Inner().AttachOwner(owner); }
    void* LockPage(void* data) override { return Inner().LockPage(data); }
    void UnlockPage(void* data) override { Inner().UnlockPage(data); }
    HRESULT GetOffset(void* data, int32_t* offset) override { return Inner().GetOffset(data, offset); }
    // Counts the request and writes nothing; FlushBlock below is accepted but not counted.
    HRESULT FlushFile(VARIANT_BOOL) override
    {
        ++fileFlushes;
        return S_OK;
    }
    HRESULT FlushBlock(void*, ULONG) override { return S_OK; }
    HRESULT GetFolder(Kel::String* folder) override { return Inner().GetFolder(folder); }

    int fileFlushes = 0;

private:
    static IHeap& Inner() { return KelUtil::TheStdHeap(); }
};

TEST_F(JournalTest, HeapFlushesAtMostEveryMinute)
{
    // Takes the fixture's heap out before the counting one is put in.
    KelUtil::SetPersistentHeap(nullptr);
    CountingHeap heap;
    KelUtil::SetPersistentHeap(&heap);
    LiveRecording r(1);
    uint32_t now = 0xFFFF0000;  // the tick count wraps during the run
    r->SetTickSource([&now] { return now; });
    TestJournal journal(r.data);
    auto* source = new SimulatedDataSource();
    const TimeDate start(0.0, 0.0);
    ASSERT_EQ(r->BeginSampling(source, &start, 0, 0, 0, VARIANT_TRUE), S_OK);
    // The source must have produced the 50 ticks before the recording is told to add them. A
    // failed ASSERT leaves just this lambda, not the test.
    auto add = [&](uint32_t at) {
        now = 0xFFFF0000 + at;
        source->produced += 50;
        ASSERT_EQ(r->AddSampledData(50), S_OK);
    };
    add(0);
    EXPECT_EQ(heap.fileFlushes, 1) << "a record begins";
    // 59999 is the last value short of a minute after the flush at 0; 60000 below reaches it.
    for (uint32_t at : {50u, 20000u, 59999u})
        add(at);
    EXPECT_EQ(heap.fileFlushes, 1);
    add(60000);
    EXPECT_EQ(heap.fileFlushes, 2);
    // Here the tick count has wrapped to 100000 - 65536 = 34464. Only 40000 ms have passed since
    // the flush at 60000, so no flush is due.
    add(100000);
    EXPECT_EQ(heap.fileFlushes, 2);
    r->EndSampling();
    r->FinishSampling();
    EXPECT_EQ(heap.fileFlushes, 3) << "the run ends";
    // Without "DiskBufUpdate" the heap is left alone.
    SetDiskBufferUpdateFlag(false);
    // A whole run, begin and end included, must leave the count at 3. The flag outlives this test,
    // so it is set back afterwards.
    r.Run(10, 10);
    SetDiskBufferUpdateFlag(true);
    EXPECT_EQ(heap.fileFlushes, 3);
    source->Release();
    KelUtil::SetPersistentHeap(nullptr);
}


TEST_F(JournalTest, JournalAfterASaveRestatesTheUnsavedSegments)
{
    auto segmentOf = [](uint32_t length, uint32_t flags) {
        AllChanRef segment = NewSegment(0);
        segment->m_info.length = length;
        segment->m_info.flags = flags;
        return segment;
    };
    Fresh sampled;
    const std::vector<uint32_t> lengths{300, 200, 100};
    // The segments are appended before the journal is attached, so its entries come from
    // JournalSegmentsFrom alone. Only the first carries the record start flag.
    for (size_t s = 0; s < lengths.size(); ++s)
        sampled.data->AppendSegment(segmentOf(lengths[s], s == 0 ? kRecordStart : 0));
    sampled.data->RebuildSegmentInfo();
    TestJournal journal(sampled.data);
    // The saved file holds the first two segments; the second one grew after the save.
    sampled.data->JournalSegmentsFrom(2);
    journal.incremental.Flush();

    Fresh reopened;
    // Stands in for the loaded file, hence no ReadMap. The replay must raise the second segment
    // from 150 to 200 and append the third with 100.
    reopened.data->AppendSegment(segmentOf(300, kRecordStart));
    reopened.data->AppendSegment(segmentOf(150, 0));
    reopened.data->RebuildSegmentInfo();
    JournalReader reader(journal.incrementalBuffer.Data(), journal.incrementalBuffer.Size());
    bool namesChanged = false;
    EXPECT_TRUE(reopened.data->ReplayJournal(&reader.stream, namesChanged));
    EXPECT_FALSE(namesChanged);
    EXPECT_EQ(FactsOf(*reopened.data), FactsOf(*sampled.data));
}

TEST_F(JournalTest, SegmentOutOfOrderStopsTheReplay)
{
    Kel::MemoryOutBuf bytes{64};
    Kel::BinOutStreamImpl out{&bytes, false, false, fw.Services()};
    out.WriteWord32(1);
    AllChanRef segment = NewSegment(0);
    segment->m_info.length = 10;
    // Each entry here is a word 0, the segment's index and its map record. Index 0 fits the empty
    // document; 5 skips ahead when 1 is next and must stop the replay. The last entry has the
    // fitting index 1 but must not be reached, so one segment remains.
    out.WriteWord32(0);
    out.WriteWord32(0);
    segment->WriteMapRecord(&out, true);
    out.WriteWord32(0);
    out.WriteWord32(5);
    segment->WriteMapRecord(&out, true);
    out.WriteWord32(0);
    out.WriteWord32(1);
    segment->WriteMapRecord(&out, true);
    out.Flush();

    Fresh replayed;
    JournalReader reader(bytes.Data(), bytes.Size());
    bool namesChanged = false;
    EXPECT_FALSE(replayed.data->ReplayJournal(&reader.stream, namesChanged));
    ASSERT_EQ(replayed.data->Segments().size(), 1u);
    EXPECT_EQ(replayed.data->Segments()[0]->m_info.length, 10u);
}

TEST_F(JournalTest, CountBeyondTheBytesFailsTheRecord)
{
    Kel::MemoryOutBuf bytes{64};
    Kel::BinOutStreamImpl out{&bytes, false, false, fw.Services()};
    out.WriteWord32(1);
    out.WriteWord32(10);
    // A huge count followed by its negation, 0xF0000000, so the two add up to zero in 32 bits. No
    // bytes follow, and the replay must fail on that.
    out.WriteWord32(0x10000000);
    out.WriteWord32(0u - 0x10000000);
    out.Flush();
    Fresh replayed;
    JournalReader reader(bytes.Data(), bytes.Size());
    bool namesChanged = false;
    EXPECT_FALSE(replayed.data->ReplayJournal(&reader.stream, namesChanged));
    EXPECT_FALSE(namesChanged);
}

} // namespace
