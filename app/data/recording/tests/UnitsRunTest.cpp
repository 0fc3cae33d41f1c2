/*
 * Checks how a recording stores, applies and reports unit conversions that hold for runs of
 * segments, and how channel names are logged. The list tests write to and read from memory
 * streams. The recording tests attach a change log to a recording and look for records in its
 * bytes after each change. Applying runs touches several things at once: the units of the blocks,
 * the marks for changed channels, the log and the attached child data. A log must be detached
 * before its recording is released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/data/comments/tests/CommentFixture.h"
#include "app/data/recording/ChannelLists.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/CalcFakes.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "base/errors/ResultCodes.h"

namespace {

using namespace Kymar;
using comment_test::Streams;
using Kymar::fakes::FakeChild;

constexpr DWORD kUnitsRunCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Makes an active conversion that differs from others by its scale alone, with no offset and no
// unit name.
UnitConvHandle ScaledUnitsRun(double scale)
{
    UnitConvertInfo info;
    info.SetUserLine(scale, 0);
    info.user.active = 1;
    UnitConvHandle handle;
    UnitConvert::AssignInfo(handle, info);
    return handle;
}

// Gives channel 0 units and a streamer but no raw block, since these tests look at units and flags
// and read no samples.
AllChanRef SegmentWithBlock(uint32_t length, uint32_t flags, const UnitConvHandle& units)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    auto* rep = new BlockRep();
    rep->m_rawUnits = units;
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

// Attaches a change log to the recording for its own lifetime. The same stream is passed for both
// log streams, so records sent to either end up in one buffer that can be searched. The destructor
// detaches it while stream and buffer still exist.
struct UnitsRunJournal {
    explicit UnitsRunJournal(KymarMemData* data) : m_data(data)
    {
        KelStgCreateDocfile(nullptr, kUnitsRunCreateMode, 0, storages[0].ClearForOutput());
        KelStgCreateDocfile(nullptr, kUnitsRunCreateMode, 0, storages[1].ClearForOutput());
        data->SetChangeLog(storages[0].get(), storages[1].get(), &incremental, &incremental);
    }
    ~UnitsRunJournal() { m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr); }
    // Counts where two 32-bit values stand side by side, low byte first, at whatever byte offset.
    // Count(7, 1) looks for 07 00 00 00 01 00 00 00. The flush brings records still held by the
    // stream into the buffer.
    size_t Count(uint32_t a, uint32_t b)
    {
        incremental.Flush();
        const uint8_t pattern[8] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24),
                                    uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.Data());
        size_t found = 0;
        for (size_t i = 0; i + 8 <= buffer.Size(); ++i)
            found += std::equal(pattern, pattern + 8, bytes + i);
        return found;
    }
    size_t Size()
    {
        incremental.Flush();
        return buffer.Size();
    }

    KymarMemData* m_data;
    Kel::COMPtr<IStorage> storages[2];
    // Declared before the stream that keeps its address, so it is built first and destroyed last.
    Kel::MemoryOutBuf buffer{64};
    Kel::BinOutStreamImpl incremental{&buffer, false, false, comment_test::TestFramework::Get().Services()};
};

class UnitsRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    comment_test::TestFramework& fw = comment_test::TestFramework::Get();
    Streams streams;
};

TEST_F(UnitsRunTest, ListsCheckTheirCountBeforeTouchingTheArray)
{
    std::vector<Kel::String> names{Kel::String(u"kept")};
    ByteBuilder empty = comment_test::StreamHead(14);
    // A list starts with its count and a check word, which is the count negated, so that the two
    // add up to zero.
    empty.U32(0).U32(0);
    ReadNamesList(&streams.In(empty.Bytes()), names);
    EXPECT_TRUE(names.empty());

    std::vector<UnitsRun> runs{UnitsRun{ScaledUnitsRun(2), 3}};
    struct Case {
        uint32_t count;
        uint32_t check;
    };
    // The first case has a wrong check, since 2 and -3 don't cancel out. In the second the check
    // fits, but the count is far too large for the few bytes that follow.
    for (const Case& c : {Case{2, 0u - 3u}, Case{0x10000000, 0u - 0x10000000u}}) {
        ByteBuilder bad = comment_test::StreamHead(14);
        bad.U32(c.count).U32(c.check).U32(0).U32(0);
        try {
            ReadUnitsRunList(&streams.In(bad.Bytes()), runs);
            ADD_FAILURE() << "read";
        } catch (const XKel& error) {
            EXPECT_EQ(error.Code(), Kel::KEL_E_ARRAYSIZE);
        }
        // The list still holds its old run, so a bad count is refused before the caller's vector
        // is cleared or resized.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].firstSegment, 3);
    }
}

TEST_F(UnitsRunTest, RunListsShareOneConversionRecord)
{
    const UnitConvHandle units = ScaledUnitsRun(4);
    const std::vector<UnitsRun> runs{UnitsRun{units, 0}, UnitsRun{units, 5}};
    WriteUnitsRunList(&streams.Out(), runs);
    std::vector<UnitsRun> read;
    ReadUnitsRunList(&streams.In(streams.Written()), read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].firstSegment, 5);
    // Pointers are compared, not contents: both runs, and the handle they were written from, must
    // share one record after reading.
    EXPECT_EQ(read[0].units.Get(), read[1].units.Get());
    EXPECT_EQ(read[0].units.Get(), units.Get());
}

TEST_F(UnitsRunTest, ChannelNameChangesJournalOneRecord)
{
    KymarMemData* data = new KymarMemData(2, 8, 0);
    data->AddRef();
    auto journal = std::make_unique<UnitsRunJournal>(data);
    Kel::String pressure(u"Pressure");
    IAutoKelString* previous = nullptr;
    ASSERT_EQ(data->SetChannelName(1, pressure.Interface(), &previous), S_OK);
    // A channel without a name returns an empty string and not null, so the caller has a reference
    // to release here too.
    EXPECT_EQ(Kel::String(previous).Length(), 0);
    previous->Release();
    EXPECT_EQ(journal->Count(7, 1), 1u);
    ASSERT_EQ(data->SetChannelName(1, Kel::String(u"Flow").Interface(), &previous), S_OK);
    EXPECT_EQ(std::u16string(Kel::String(previous).View()), u"Pressure");
    previous->Release();
    // The count covers the whole log, so one more record for this channel makes two.
    EXPECT_EQ(journal->Count(7, 1), 2u);
    data->SetChannelNames({Kel::String(u"a")});
    // Grown to the channel count.
    EXPECT_EQ(data->ChannelNames().size(), 2u);
    // The logged record holds the grown count of 2, not the single name that was passed.
    EXPECT_EQ(journal->Count(10, 2), 1u);
    // Comes before the release because the journal's destructor still calls the recording.
    journal.reset();
    data->Release();
}

TEST_F(UnitsRunTest, RunAtARecordStartMarksTheUnitsBreak)
{
    KymarMemData* data = new KymarMemData(1, 8, 0);
    data->AddRef();
    const UnitConvHandle plain;
    data->AppendSegment(SegmentWithBlock(10, kRecordStart, plain));
    data->AppendSegment(SegmentWithBlock(10, 0, plain));
    data->AppendSegment(SegmentWithBlock(10, 0, plain));
    data->RebuildSegmentInfo();
    auto journal = std::make_unique<UnitsRunJournal>(data);
    const size_t before = journal->Size();
    std::vector<UnitsRun> previous;
    // An empty list of runs is not a change: nothing is applied and not a byte is logged.
    EXPECT_FALSE(data->ApplyUnitsRuns({}, 0, 0, 2, &previous));
    EXPECT_EQ(journal->Size(), before);

    // Segment 1 starts a record of its own; the run gives it other units.
    data->Segments()[1]->m_info.flags = kFirstWrittenFlags;
    const UnitConvHandle scaled = ScaledUnitsRun(3);
    // Applies the run to segment 1 alone. It returns false because the range stops short of the
    // last segment; the call further down that reaches segment 2 returns true.
    EXPECT_FALSE(data->ApplyUnitsRuns({UnitsRun{scaled, 1}}, 0, 1, 1, &previous));
    EXPECT_TRUE(data->Segments()[1]->m_info.changedChannels & 1u);
    EXPECT_EQ(data->Segments()[1]->At(0)->m_rawUnits.Get(), scaled.Get());
    // The next segment keeps the old units, so it breaks too.
    EXPECT_TRUE(data->Segments()[2]->m_info.changedChannels & 1u);
    // The units that were replaced are handed back as runs, here the one plain conversion segment
    // 1 had.
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(previous[0].units.Get(), plain.Get());
    EXPECT_EQ(journal->Count(6, 0), 1u);
    // With its flags cleared, segment 2 can only become a record start again through its
    // changed-channel mark, which RebuildSegmentInfo has to turn into the flag.
    data->Segments()[2]->m_info.flags = 0;
    data->RebuildSegmentInfo();
    EXPECT_TRUE(data->Segments()[1]->m_info.flags & kRecordStart);
    EXPECT_TRUE(data->Segments()[2]->m_info.flags & kRecordStart);

    // A run to the end sets the recording's own units for the channel.
    EXPECT_TRUE(data->ApplyUnitsRuns({UnitsRun{scaled, 0}}, 0, 0, 2, nullptr));
    std::vector<UnitConvHandle> before1;
    uint32_t mask = 0;
    ASSERT_TRUE(data->CollectUnitsBefore(before1, mask, 5));
    // Bit 0 stands for channel 0, the only channel here.
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(before1[0].Get(), scaled.Get());
    journal.reset();
    data->Release();
}

TEST_F(UnitsRunTest, ChangedUnitsTellTheChildDataOnce)
{
    KymarMemData* data = new KymarMemData(1, 8, 0);
    data->AddRef();
    const UnitConvHandle plain;
    data->AppendSegment(SegmentWithBlock(10, kRecordStart, plain));
    data->AppendSegment(SegmentWithBlock(10, 0, plain));
    data->RebuildSegmentInfo();
    Kel::COMPtr<FakeChild> child;
    child.Attach(new FakeChild(7, 0));
    ASSERT_EQ(data->AddChildData(0, static_cast<IKymarDataChildData*>(child.get())), S_OK);

    const UnitConvHandle scaled = ScaledUnitsRun(3);
    // The run covers both segments, yet the child must get one notice for the whole change and not
    // one for each segment.
    data->ApplyUnitsRuns({UnitsRun{scaled, 0}}, 0, 0, 1, nullptr);
    ASSERT_EQ(child->m_channelChanges.size(), 1u);
    const std::array<int32_t, 10> told{0, 0x10000001, 0, 0, 0, 0, 20, 0, 0, 1};
    EXPECT_EQ(child->m_channelChanges[0], told);
    // The same units again change nothing, so nobody is told.
    data->ApplyUnitsRuns({UnitsRun{scaled, 0}}, 0, 0, 1, nullptr);
    EXPECT_EQ(child->m_channelChanges.size(), 1u);
    // The child is removed by the number 7 it was built with, before the recording is released.
    data->RemoveChildData(0, 7);
    data->Release();
}

} // namespace
