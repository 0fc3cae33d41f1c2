/*
 * Tests KymarMemData, a recording held in memory as segments of channel blocks, through its public
 * calls: structure edits, packed positions, times, values, settings, and saving to a compound
 * storage. Record and tick numbering come from RebuildSegmentInfo, which runs after the segments
 * are appended. SegmentOf fills ramps worth "first value + 100 * channel + tick", so an expected
 * number tells which sample was read. The saving tests write to a temporary storage and read back
 * into a recording built with no channels; some also take the streams apart or rewrite them. The
 * last test feeds damaged maps straight to ReadMap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/segments/SegmentStreams.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "base/errors/ResultCodes.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/AutoKelString.h"
#include "platform/testing/ByteBuilder.h"

namespace {

using namespace Kymar;
using namespace Kymar::recording_test;

// Serves for storages and for the streams rewritten inside them. STGM_CREATE replaces a stream
// that already has the name, which the tests rewriting "Map" and "Blocks_0" depend on; structured
// storage wants STGM_SHARE_EXCLUSIVE for such inner elements.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// A storage of its own in the temporary folder, gone with its last release.
constexpr DWORD kTemporaryMode = kCreateMode | STGM_DELETEONRELEASE;

// Owns one reference for the length of a scope: the constructor takes it and the destructor gives
// it back. Loading tests pass 0 channels, so the channel count must come from the storage.
struct Recording {
    Recording(int32_t channels = 2) : data(new KymarMemData(channels, 128, 0)) { data->AddRef(); }
    ~Recording() { data->Release(); }
    KymarMemData* operator->() const { return data; }
    KymarMemData* data;
};

class RecordingTest : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite. StorageRoundTrip inherits it and forms a suite of its
    // own, so a full run installs the units library once for each of the two.
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
};

TEST_F(RecordingTest, NewRecordingIsEmpty)
{
    Recording r;
    // The outputs start at values an empty recording can't give, so a getter that writes nothing
    // fails the checks.
    int32_t segments = -1, records = -1, ticks = -1;
    uint32_t end = 1;
    r->GetNumSegments(&segments);
    r->GetNumRecords(&records);
    r->GetTotalTicks(&ticks);
    r->GetEndPosition(&end);
    EXPECT_EQ(segments, 0);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(end, 0u);
    // Starts as a non-null pointer to show that a refused QueryInterface also clears its output.
    void* none = &end;
    EXPECT_EQ(r->QueryInterface(MakeGuid("00000000-1111-2222-3333-444444444444"), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(RecordingTest, RebuildStartsFirstRecordAndBreaksRateChanges)
{
    Recording r;
    r->AppendSegment(SegmentOf(10, 1, 0, 0));
    r->AppendSegment(SegmentOf(10, 1, 0, 0));
    // The tick length differs from that of the two segments before. The flags passed are 0, so the
    // record break found here has to come from the rebuild.
    r->AppendSegment(SegmentOf(10, 1, 0, 0, 0.002));
    EXPECT_FALSE(r->RebuildSegmentInfo());
    const auto& s = r->Segments();
    // The first segment gets bit 31 without bit 30, whereas the break made by the rate change,
    // s[2] below, carries both.
    EXPECT_EQ(s[0]->m_info.flags & 0xC0000000, 0x80000000u);
    EXPECT_EQ(s[1]->m_info.flags & kRecordStart, 0u);
    EXPECT_EQ(s[1]->m_info.indexInRecord, 1);
    // This count starts anew with each record, while m_firstTick runs through the whole recording:
    // the third segment begins at 10 + 10 = 20 even though it opens record 1.
    EXPECT_EQ(s[1]->m_ticksBeforeInRecord, 10u);
    EXPECT_EQ(s[2]->m_info.flags, 0xC0000000u);
    EXPECT_EQ(s[2]->m_info.recordNumber, 1);
    EXPECT_EQ(s[2]->m_firstTick, 20u);
    int32_t records = 0;
    r->GetNumRecords(&records);
    EXPECT_EQ(records, 2);
}

TEST_F(RecordingTest, PositionsOfOneSegment)
{
    Recording r;
    // The last argument sets zero seconds per tick. Tick positions still work, but a shift by time
    // has no length in ticks, hence the E_INVALIDARG further down.
    r->AppendSegment(SegmentOf(1000, 1, 0, kRecordStart, 0));
    r->RebuildSegmentInfo();
    uint32_t end = 0;
    r->GetEndPosition(&end);
    EXPECT_EQ(end, 1000u);
    short valid = 0;
    // The end position is segment 0, tick 1000, one past the last sample. It is valid as the end
    // of a range but not as the place of a sample; -1 is the VARIANT_BOOL for true.
    EXPECT_EQ(r->IsValidPosition(end, &valid), S_FALSE);
    EXPECT_EQ(r->IsValidEndPosition(end, &valid), S_OK);
    EXPECT_EQ(valid, -1);
    uint32_t p = 0;
    // Stepping back from the very first position fails and leaves the position as it was.
    EXPECT_EQ(r->PrevPosition(&p), E_FAIL);
    EXPECT_EQ(p, 0u);
    short clipped = 0, atEnd = 0;
    EXPECT_EQ(r->OffsetPositionByTime(0, 1.0, &p, &clipped, &atEnd), E_INVALIDARG);
    uint32_t tickPosition = 0;
    EXPECT_EQ(r->TickToPosition(999, &tickPosition), S_OK);
    EXPECT_EQ(tickPosition, 999u);
    int32_t length = 0;
    // Segment 1 doesn't exist, since the only segment has index 0. The length query and the
    // conversion to a tick both report that as E_FAIL.
    EXPECT_EQ(r->GetSegmentLength(1, &length), E_FAIL);
    int32_t tick = 0;
    EXPECT_EQ(r->PositionToTick(PackPosition(1, 0), &tick), E_FAIL);
}

TEST_F(RecordingTest, ClockTimeOfAPosition)
{
    Recording r;
    r->AppendSegment(SegmentOf(60000, 1, 0, kRecordStart, 0.1, 1000));
    r->AppendSegment(SegmentOf(1000, 1, 0, 0, 0.1, 1000));
    r->RebuildSegmentInfo();
    int32_t hours = 0, minutes = 0;
    double seconds = 0;
    const uint32_t p = PackPosition(1, 255);  // record tick 60255: 6025.5 s
    // With the top bit set in the flags the whole time comes back in seconds. With the flag 1
    // alone, as in the next call, 6025.5 s splits into 1 h (3600) + 40 min (2400) + 25.5 s.
    ASSERT_EQ(r->GetPositionClockTime(p, 0, static_cast<int32_t>(0x80000001), &hours, &minutes, &seconds), S_OK);
    EXPECT_NEAR(seconds, 6025.5, 1e-9);
    ASSERT_EQ(r->GetPositionClockTime(p, 0, 1, &hours, &minutes, &seconds), S_OK);
    EXPECT_EQ(hours, 1);
    EXPECT_EQ(minutes, 40);
    EXPECT_NEAR(seconds, 25.5, 1e-9);
    EXPECT_EQ(r->GetPositionClockTime(PackPosition(2, 0), 0, 1, &hours, &minutes, &seconds), E_FAIL);
    TimeDate time;
    ASSERT_EQ(r->GetPositionTimeDate(p, &time), S_OK);
    // The date is the start of the record, 1000 s, plus the time into the record. The second
    // segment doesn't open a record, so its own start time of 1000 is not the base for tick 255.
    EXPECT_NEAR(time.GetSeconds(), 1000 + 6025.5, 1e-9);
}

TEST_F(RecordingTest, OrderRangeNeverEndsAtARecordStart)
{
    Recording r;
    // The segment lengths are 100 to 105 ticks, and segment 5 alone is marked as a record start.
    // Segment 4 is therefore the last of its record, and its end position is tick 104.
    for (int s = 0; s < 6; ++s)
        r->AppendSegment(SegmentOf(100 + s, 1, 0, s == 5 ? kRecordStart : 0));
    r->RebuildSegmentInfo();
    // The ends are given in reverse. Once swapped, the range would end at segment 5, tick 0, which
    // opens a record, so the end moves back to one past the last tick of segment 4.
    uint32_t start = 5 << 16, end = 3 << 16;
    EXPECT_EQ(r->OrderRange(&start, &end), S_OK);
    EXPECT_EQ(start, 3u << 16);
    EXPECT_EQ(end, (4u << 16) | 104u);
    uint32_t p = PackPosition(4, 0);
    int32_t remaining = 0;
    short clipped = 0;
    // A move of 1000 ticks would leave the record. It stops at the record's end, tick 104 of
    // segment 4, still returns S_OK, and reports the cut through the clipped flag.
    EXPECT_EQ(r->OffsetPosition(1000, &p, &remaining, &clipped), S_OK);
    EXPECT_EQ(p, (4u << 16) | 104u);
    EXPECT_EQ(clipped, -1);
}

// A channel calculation that computes nothing and counts its calls.
class FakeCalculation final : public IOffLineData {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Refuses interfaces other than these two and clears the output. The pointer handed out is
        // not counted, in keeping with AddRef and Release below.
        if (riid != IUnknown::iid && riid != IOffLineData::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IOffLineData*>(this);
        return S_OK;
    }
    // The fixed counts mean that a release never destroys the object. It lives on the test's stack
    // and must outlive whatever holds it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT HasData(int32_t, int32_t, VARIANT_BOOL*) override { return S_OK; }
    HRESULT CreateResultBlock(int32_t, int32_t, IBlockData**) override { return E_NOTIMPL; }
    HRESULT SetUnits(int32_t, int32_t, IUnknown*, UnitConvHandle*) override { return S_OK; }
    HRESULT Compute(int32_t, int32_t, VARIANT_BOOL, IBlockData*) override
    {
        // Reports success without touching the block, so a block that had no buffer before the
        // call has none after it.
        ++computed;
        return S_OK;
    }
    HRESULT DependsOn(int32_t, VARIANT_BOOL, uint32_t, uint32_t* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT NotifyChange(uint32_t, int32_t, int32_t) override { return S_OK; }
    int computed = 0;
};

// The calculation's host face only hands the off-line face out.
class FakeHost final : public ICalculation {
public:
    explicit FakeHost(FakeCalculation& calc) : m_calc(calc) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The off-line interface is answered by the calculation itself; other requests are
        // refused. The recording thus reaches FakeCalculation although it was given only the host.
        if (riid == IOffLineData::iid)
            return m_calc.QueryInterface(riid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetSettings(IPersistObject*, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT Remove() override { return E_NOTIMPL; }
    HRESULT GetChannel(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetCapabilities(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetSettings(IPersistObject**) override { return E_NOTIMPL; }
    HRESULT GetCalculationClass(ICalculationClass**) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown**, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    // A reference, not an owner: the calculation has to be declared before the host and live
    // longer.
    FakeCalculation& m_calc;
};

TEST_F(RecordingTest, BlockChoiceValuesAndRetry)
{
    // The recording holds the host: it must go first.
    FakeCalculation calc;
    FakeHost host(calc);
    Recording r;
    AllChanRef segment = SegmentOf(50, 2, 10, kRecordStart);
    // Channel 1 is computed: its computed block holds -5.
    segment->At(1)->m_computedBlock = BlockOf(std::vector<int16_t>(50, -5));
    r->AppendSegment(segment);
    r->SetChannelCalculation(1, 2, &host);

    float value = 0;
    // The flag 0x40000000 selects the computed block. Without it, the same position in the next
    // call gives the raw sample 10 + 100 + 3 = 113.
    EXPECT_EQ(r->GetValueFloat(0x40000001, PackPosition(0, 3), 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, -5.0f);
    EXPECT_EQ(r->GetValueFloat(1, PackPosition(0, 3), 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, 113.0f);
    // Tick 50 is one past the last of the 50 samples. The read falls back to tick 49, which holds
    // 10 + 49 = 59.
    EXPECT_EQ(r->GetValueFloat(0, PackPosition(0, 50), 0, nullptr, &value), S_OK);
    EXPECT_EQ(value, 59.0f);
    BlockHeader header;
    // A segment index that names no segment is answered with S_FALSE, not with an error code;
    // HasBlock below does the same.
    EXPECT_EQ(r->GetBlockHeader(0, 0xFFFD, 0, &header), S_FALSE);
    short has = 0;
    EXPECT_EQ(r->HasBlock(0, 0xFFFD, 0, &has), S_FALSE);
    FloatRange range;
    // Channel 5 doesn't exist in a segment of two channels. The range is still written, with the
    // no-value pattern, and it is compared as bits because a float comparison would fail if that
    // pattern were a NaN.
    EXPECT_EQ(r->GetBlockValueRange(0, 0, 5, &range), S_FALSE);
    EXPECT_EQ(std::bit_cast<uint32_t>(range.minimum), kNoValueFloatBits);
}

TEST_F(RecordingTest, LiveComputedBlockIsNotComputedWhileSampling)
{
    // The recording holds the host: it must go first.
    FakeCalculation calc;
    FakeHost host(calc);
    Recording r;
    AllChanRef segment = SegmentOf(20, 2, 0, kRecordStart);
    // A computed block without a buffer yet.
    BlockHeader header;
    header.samplesPerTick = 1;
    // The block exists but holds no samples, so a read has to have it computed first. That makes
    // the call counter show whether the recording tried.
    CreateBlock(kBlockKind16Bit, &header, segment->At(1)->m_computedBlock.ClearForOutput());
    r->AppendSegment(segment);
    r->SetChannelCalculation(1, 2, &host);
    // While sampling is on, the read gives up with S_FALSE and does not call Compute. After
    // sampling is switched off, the same read calls it exactly once, and still ends in S_FALSE
    // because the fake fills no buffer.
    r->SetSampling(true, true);
    float value = 0;
    EXPECT_EQ(r->GetValueFloat(0, PackPosition(0, 1), 1, nullptr, &value), S_FALSE);
    EXPECT_EQ(calc.computed, 0);
    r->SetSampling(false, false);
    EXPECT_EQ(r->GetValueFloat(0, PackPosition(0, 1), 1, nullptr, &value), S_FALSE);
    EXPECT_EQ(calc.computed, 1);
}

TEST_F(RecordingTest, CopiesAndStructureEdits)
{
    Recording r;
    r->AppendSegment(SegmentOf(20, 2, 0, kRecordStart));
    r->AppendSegment(SegmentOf(30, 2, 0, kRecordStart));
    r->RebuildSegmentInfo();
    {
        // With the flags 0 the copy takes over the channel count but no segments; with 0x80000000,
        // as in the second copy, it takes the segments too.
        auto* empty = new KymarMemData(*r.data, 128, 0);
        empty->AddRef();
        int32_t channels = 0, segments = -1;
        empty->GetNumChannels(&channels);
        empty->GetNumSegments(&segments);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(segments, 0);
        // These copies are made with a bare new and AddRef, outside the Recording wrapper, so each
        // needs its own Release.
        empty->Release();
        auto* full = new KymarMemData(*r.data, 128, 0x80000000);
        full->AddRef();
        full->GetNumSegments(&segments);
        EXPECT_EQ(segments, 2);
        // The copy shares the blocks.
        EXPECT_EQ(full->Segments()[1]->At(0), r->Segments()[1]->At(0));
        full->Release();
    }
    // Nothing has been prepared yet, so there is nothing to append. The same call succeeds once
    // SetPreparedSegment has supplied a segment.
    EXPECT_EQ(r->AppendPreparedSegment(), E_FAIL);
    r->SetPreparedSegment(SegmentOf(5, 2, 0, kRecordStart));
    EXPECT_EQ(r->AppendPreparedSegment(), S_OK);
    int32_t ticks = 0, mapSize = 0;
    r->GetTotalTicks(&ticks);
    r->GetRecordMapSize(&mapSize);
    // 20 + 30 + 5 ticks. The three segments each start a record, which gives three entries in the
    // record map, and no further RebuildSegmentInfo is needed after the prepared segment is
    // appended.
    EXPECT_EQ(ticks, 55);
    EXPECT_EQ(mapSize, 3);
    // The address of a local merely stands for a queue that was never added. It must not be used
    // as an object; the call fails because the pointer isn't known to the recording.
    EXPECT_EQ(r->RemoveBlockDataQueue(reinterpret_cast<IBlockDataQueue*>(&ticks)), E_FAIL);
    EXPECT_EQ(r->Clear(), S_OK);
    int32_t records = -1;
    r->GetNumRecords(&records);
    r->GetTotalTicks(&ticks);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(ticks, 0);
}

TEST_F(RecordingTest, FindTimePositionFailsInTheGapBetweenRecords)
{
    Recording r;
    r->AppendSegment(SegmentOf(1000, 1, 0, kRecordStart, 0.001, 100));  // 100 .. 101 s
    r->AppendSegment(SegmentOf(1000, 1, 0, kRecordStart, 0.001, 200));  // 200 .. 201 s
    r->AppendSegment(SegmentOf(1000, 1, 0, kRecordStart, 0.001, 50));   // pasted earlier: 50 .. 51 s
    r->RebuildSegmentInfo();
    uint32_t p = 0;
    // Records cover 100 to 101 s and 200 to 201 s, and 150 s lies in neither. The search fails
    // instead of settling on the nearest record.
    EXPECT_EQ(r->FindTimePosition(150.0, &p, 0), E_FAIL);
    // (200.5 - 200) / 0.001 = tick 500 of segment 1. The lookup of 50.25 below lands in segment 2,
    // so the search can't rely on start times rising from record to record.
    ASSERT_EQ(r->FindTimePosition(200.5, &p, 0), S_OK);
    EXPECT_EQ(p, PackPosition(1, 500));
    ASSERT_EQ(r->FindTimePosition(50.25, &p, 0), S_OK);
    EXPECT_EQ(p, PackPosition(2, 250));
    // The start time of a record belongs to it: 100.0 s is tick 0 of segment 0.
    ASSERT_EQ(r->FindTimePosition(100.0, &p, 0), S_OK);
    EXPECT_EQ(p, PackPosition(0, 0));
}

TEST_F(RecordingTest, FindValueRangeWithoutDataGivesTheDefaultScale)
{
    Recording r;
    // A segment with a length but no blocks, so there is no sample to take a range from. S_FALSE
    // marks the range as a default scale, which the flags choose: 32000 at the top for 0, 10 for
    // 0x3000.
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = 10;
    r->AppendSegment(segment);
    r->RebuildSegmentInfo();
    FloatRange range;
    EXPECT_EQ(r->FindValueRange(0, 0, 5, 0, nullptr, nullptr, nullptr, &range), S_FALSE);
    EXPECT_EQ(range.minimum, -32000.0f);
    EXPECT_EQ(range.maximum, 32000.0f);
    EXPECT_EQ(r->FindValueRange(0x3000, 0, 5, 0, nullptr, nullptr, nullptr, &range), S_FALSE);
    EXPECT_EQ(range.maximum, 10.0f);

    Recording data;
    data->AppendSegment(SegmentOf(20, 1, 100, kRecordStart));
    data->AppendSegment(SegmentOf(20, 1, 500, 0));
    data->RebuildSegmentInfo();
    // Ticks count from the start of the record and run on across segments: ticks 0 to 19 hold 100
    // to 119, ticks 20 to 39 hold 500 to 519.
    const RecordTick from{5, 0};
    const RecordTick to{30, 0};
    double found[2] = {};
    EXPECT_EQ(data->GetRecordValueRange(0, &from, &to, 0, found), S_OK);
    EXPECT_EQ(found[0], 105.0);
    // The end tick is not included. Tick 30 would be sample 10 of the second segment, 510; the
    // last one counted is tick 29 with 509.
    EXPECT_EQ(found[1], 509.0);
}

TEST_F(RecordingTest, SettingsElementOverSharedSettingsIsParsedOnce)
{
    Recording r;
    AllChanRef a = SegmentOf(10, 1, 0, kRecordStart);
    AllChanRef b = SegmentOf(10, 1, 0, 0);
    // One settings object hangs on the blocks of both segments, the state in which an edit over a
    // range meets the same object more than once.
    RefCountPtr<DataSettings::SettingsRep> shared(new DataSettings::SettingsRep(Kel::String(u"<Old>1</Old>")));
    a->At(0)->m_settings = shared;
    b->At(0)->m_settings = shared;
    r->AppendSegment(a);
    r->AppendSegment(b);
    r->RebuildSegmentInfo();
    Kel::String name(u"Filter");
    Kel::String text(u"<Low>5</Low>\n");
    // Sets the element for channel 0 in segments 0 to 1. Both blocks must point to the same
    // settings object afterwards, so the edit may not split the shared settings into one copy per
    // segment.
    EXPECT_EQ(r->SetChannelSettingsElement(0, 1, 0, name.Interface(), text.Interface()), S_OK);
    EXPECT_EQ(r->Segments()[0]->At(0)->m_settings.get(), r->Segments()[1]->At(0)->m_settings.get());
    Kel::String read;
    EXPECT_EQ(r->GetChannelSettingsElement(0, 0, "Filter", read), S_OK);
    EXPECT_EQ(std::u16string(read.c_str()), u"<Low>5</Low>\n");
    // The text that was there before remains readable, now under the element "ChannelDataSource"
    // and ending in a line break.
    EXPECT_EQ(r->GetChannelSettingsElement(1, 0, "ChannelDataSource", read), S_OK);
    EXPECT_EQ(std::u16string(read.c_str()), u"<Old>1</Old>\n");
    // Text that isn't well-formed markup is refused with E_FAIL.
    Kel::String bad(u"<unclosed");
    EXPECT_EQ(r->SetChannelSettingsElement(0, 1, 0, name.Interface(), bad.Interface()), E_FAIL);
}

TEST_F(RecordingTest, RecordChannelElementComesFromTheFirstSegmentWithARawBlock)
{
    Recording r;
    AllChanRef a = SegmentOf(10, 1, 0, kRecordStart);
    AllChanRef b = SegmentOf(10, 1, 0, 0);
    AllChanRef c = SegmentOf(10, 1, 0, kRecordStart);
    // Leaves record 0 with a raw block only in its second segment, b, and, further down, record 1
    // with none. The settings that matter are therefore those of b.
    a->At(0)->m_rawBlock.Release();  // the record's first segment holds no raw part
    b->At(0)->m_settings = RefCountPtr<DataSettings::SettingsRep>(
        new DataSettings::SettingsRep(Kel::String(u"<Root><Filter><Low>5</Low></Filter></Root>")));
    c->At(0)->m_rawBlock.Release();
    for (AllChanRef* segment : {&a, &b, &c})
        r->AppendSegment(*segment);
    r->RebuildSegmentInfo();
    // The template stands for the record still being taken. With two records stored, 0 and 1,
    // record number 2 reads from it.
    r->Template().SetCount(1);
    auto* live = new BlockRep();
    live->m_rawBlock = BlockOf({1});
    live->m_settings = RefCountPtr<DataSettings::SettingsRep>(new DataSettings::SettingsRep(Kel::String(u"<Live/>")));
    r->Template().Slot(0) = BlockRepRef(live);

    struct Case {
        int32_t record;
        const char16_t* element;
        HRESULT result;
        const char16_t* text;  // null: no text handed out
    };
    // A null text stands apart from an empty one: an element missing from a segment that was found
    // gives S_FALSE with an empty string, while a record with no usable segment gives S_FALSE and
    // a null pointer.
    const Case cases[] = {
        {0, u"Filter", S_OK, u"<Low>5</Low>\n"},
        {0, u"Gain", S_FALSE, u""},           // found segment, no such element
        {1, u"Filter", S_FALSE, nullptr},     // no segment of the record has a raw block
        {2, u"ChannelDataSource", S_OK, u"<Live/>\n"},  // the live record reads the template
        {5, u"Filter", S_FALSE, nullptr},
        {-1, u"Filter", S_FALSE, nullptr},
    };
    for (const Case& test : cases) {
        Kel::String name(test.element);
        // A pointer value that can't be a real object, so the null check below proves that the
        // call wrote the output. It must not be followed before that check.
        IAutoKelString* text = reinterpret_cast<IAutoKelString*>(1);
        EXPECT_EQ(r->ApplyToRecordChannel(0, test.record, name.Interface(), &text), test.result) << test.record;
        if (!test.text) {
            EXPECT_EQ(text, nullptr) << test.record;
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(Kel::String(text).c_str()), test.text) << test.record;
        // The string handed out belongs to the caller, the empty one included, so it is released
        // here after its text has been compared.
        text->Release();
    }
    EXPECT_EQ(r->ApplyToRecordChannel(0, 0, nullptr, nullptr), E_POINTER);
}

// Three records (lengths 30+20, 40, 25) of two channels, saved to a storage.
class StorageRoundTrip : public RecordingTest {
protected:
    void SetUp() override
    {
        // The second segment's ramp starts at 30, where the first one stops, and the two form
        // record 0. The other records differ in first value and start time, so a mix-up between
        // segments shows in the checks.
        m_source.data->AppendSegment(SegmentOf(30, 2, 0, kRecordStart));
        m_source.data->AppendSegment(SegmentOf(20, 2, 30, 0));
        m_source.data->AppendSegment(SegmentOf(40, 2, 1000, kRecordStart, 0.002, 2000));
        m_source.data->AppendSegment(SegmentOf(25, 2, 2000, kRecordStart, 0.001, 3000));
        m_source->RebuildSegmentInfo();
        m_source->SetChannelNameText(0, Kel::String(u"Pressure"));
        m_source->SetChannelNameText(1, Kel::String(u"Flow"));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use m_storage without checking it.
        ASSERT_EQ(KelStgCreateDocfile(nullptr, kTemporaryMode, 0, m_storage.ClearForOutput()), S_OK);
    }

    Recording m_source;
    Kel::COMPtr<IStorage> m_storage;
};

TEST_F(StorageRoundTrip, WholeRecordingReadsBackTheSame)
{
    uint32_t end = 0;
    m_source->GetEndPosition(&end);
    ASSERT_EQ(m_source->WriteToStorage(m_storage.get(), 0, end), S_OK);
    EXPECT_GT(m_source->BlockStreamBytes(), 0u);

    Recording copy(0);
    Kel::BlkIStreamRef source;
    // Loads the map and hands back the block stream in source. Sample buffers come later, on first
    // access, and are read through that stream.
    ASSERT_TRUE(copy->ReadFromStorage(m_storage.get(), source));
    ASSERT_EQ(copy->Segments().size(), 4u);
    int32_t records = 0;
    copy->GetNumRecords(&records);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(copy->UnpackedBlockBytes(), m_source->UnpackedBlockBytes());
    EXPECT_EQ(copy->BlockStreamBytes(), m_source->BlockStreamBytes());
    EXPECT_EQ(std::u16string(copy->ChannelNames()[1].c_str()), u"Flow");
    for (size_t s = 0; s < 4; ++s) {
        const AllChanInfo& a = m_source->Segments()[s]->m_info;
        const AllChanInfo& b = copy->Segments()[s]->m_info;
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.recordNumber, b.recordNumber);
        EXPECT_EQ(a.secsPerTick, b.secsPerTick);
        EXPECT_EQ(a.startTime.GetSeconds(), b.startTime.GetSeconds());
        // The first and last tick of each segment catch a wrong offset as well as a wrong length.
        for (uint32_t t : {0u, a.length - 1}) {
            for (int32_t c : {0, 1}) {
                float x = 0, y = 0;
                ASSERT_EQ(m_source->GetValueFloat(1, PackPosition(static_cast<uint32_t>(s), t), c, nullptr, &x), S_OK);
                // The copy's blocks have no buffer yet: the first read brings it in.
                ASSERT_EQ(copy->GetValueFloat(1, PackPosition(static_cast<uint32_t>(s), t), c, nullptr, &y), S_OK);
                EXPECT_EQ(x, y);
            }
        }
    }
    // A buffer the discard heap took back is read again on the one retry.
    IBlockData* block = copy->Segments()[2]->At(1)->m_rawBlock.get();
    // Drops the buffer just as the discard heap would. The read that follows must fetch it again
    // and give 1000 + 100 + 7 = 1107.
    ASSERT_EQ(block->DiscardBuffer(), S_OK);
    float again = 0;
    EXPECT_EQ(copy->GetValueFloat(1, PackPosition(2, 7), 1, nullptr, &again), S_OK);
    EXPECT_EQ(again, 1107.0f);
}

TEST_F(StorageRoundTrip, SmallerRangeKeepsTotalsAndCopiesTheFirstSegment)
{
    uint32_t end = 0;
    m_source->GetEndPosition(&end);
    ASSERT_EQ(m_source->WriteToStorage(m_storage.get(), 0, end), S_OK);
    // Taken after the complete save. Writing part of the recording elsewhere must leave both
    // totals describing that first save.
    const uint64_t totals[2] = {m_source->UnpackedBlockBytes(), m_source->BlockStreamBytes()};
    Kel::COMPtr<IStorage> second;
    ASSERT_EQ(KelStgCreateDocfile(nullptr, kTemporaryMode, 0, second.ClearForOutput()), S_OK);
    // From the start of the second segment (inside record 0) to inside record 1.
    ASSERT_EQ(m_source->WriteToStorage(second.get(), PackPosition(1, 0), PackPosition(2, 15)), S_OK);
    EXPECT_EQ(m_source->UnpackedBlockBytes(), totals[0]);
    EXPECT_EQ(m_source->BlockStreamBytes(), totals[1]);
    // The recording's own segment is untouched; the written copy starts a record.
    EXPECT_EQ(m_source->Segments()[1]->m_info.flags & kRecordStart, 0u);
    Recording copy(0);
    Kel::BlkIStreamRef source;
    ASSERT_TRUE(copy->ReadFromStorage(second.get(), source));
    ASSERT_EQ(copy->Segments().size(), 2u);
    EXPECT_EQ(copy->Segments()[0]->m_info.indexInRecord, 0);
    // The copy begins 30 ticks into its record, the length of the segment left out. The negative
    // tick keeps the record's time zero where it was, 30 ticks before the first sample written.
    EXPECT_EQ(copy->Segments()[0]->m_info.timeZeroTick, -30);
    EXPECT_EQ(copy->Segments()[1]->m_info.length, 15u);
    float value = 0;
    ASSERT_EQ(copy->GetValueFloat(1, PackPosition(1, 14), 0, nullptr, &value), S_OK);
    // The second written segment is cut to ticks 0 to 14, so its last sample on channel 0 is 1000
    // + 14.
    EXPECT_EQ(value, 1014.0f);
}

std::vector<uint8_t> StreamBytes(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    // EXPECT rather than ASSERT, because the fatal form works only in functions that return void.
    // A stream that can't be opened records a failure and gives an empty result.
    EXPECT_EQ(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput()), S_OK);
    std::vector<uint8_t> bytes;
    if (!stream)
        return bytes;
    uint8_t chunk[4096];
    ULONG got = 0;
    // A read may deliver less than asked for, so the loop goes on until a read fails or brings no
    // bytes.
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// Reads little-endian fields from a byte image and fails the test at its end.
struct FieldReader {
    // Only a reference: the byte vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;

    uint64_t Read(size_t width)
    {
        uint64_t value = 0;
        // Reading past the end records a failure, but the test goes on: missing bytes count as 0
        // and the position still moves on. The bytes 55 55 03 AA give the U32 0xAA035555.
        EXPECT_LE(at + width, bytes.size());
        for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
            value |= uint64_t{bytes[at + i]} << (8 * i);
        at += width;
        return value;
    }
    uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
    uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
    std::vector<uint8_t> Raw(size_t count)
    {
        // Takes what is left when fewer than count bytes remain and records no failure itself; the
        // shorter result has to show up in the caller's comparison. The inner min keeps the
        // iterators in range when the position is already past the end.
        const size_t end = std::min(bytes.size(), at + count);
        std::vector<uint8_t> raw(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, end)),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at += count;
        return raw;
    }
};

// A recording of two segments of two channels: one channel that packs (a constant) and one
// that does not (noise) in the first, ramps in the second.
TEST_F(RecordingTest, TheSavedMapAndBlockStreamFollowTheFileLayout)
{
    Recording source;
    AllChanRef first = NewSegment(2);
    first->m_info.length = 400;
    first->m_info.flags = kRecordStart;
    first->m_info.secsPerTick = 0.001;
    first->m_info.startTime = TimeDate(1000, 0);
    std::vector<int16_t> constant(400, 1234);
    std::vector<int16_t> noise(400);
    uint32_t x = 12345;
    for (int16_t& v : noise) {
        // A linear congruential generator with a fixed seed, so the noise is the same in each run.
        // The product wraps modulo 2^32, and the upper half is used because the low bits of such a
        // generator repeat quickly.
        x = x * 1103515245u + 12345u;
        v = static_cast<int16_t>(x >> 16);
    }
    for (size_t c = 0; c < 2; ++c) {
        auto* rep = new BlockRep();
        rep->m_rawBlock = BlockOf(c == 0 ? constant : noise);
        // The streamer keeps the place of a block in the block stream. Blocks built by hand here
        // are given one each.
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        first->Slot(c) = BlockRepRef(rep);
    }
    source->AppendSegment(first);
    source->AppendSegment(SegmentOf(100, 2, 7, 0));
    source->RebuildSegmentInfo();
    source->SetChannelNameText(0, Kel::String(u"Left"));
    source->SetChannelNameText(1, Kel::String(u"Right"));
    Kel::COMPtr<IStorage> storage;
    ASSERT_EQ(KelStgCreateDocfile(nullptr, kTemporaryMode, 0, storage.ClearForOutput()), S_OK);
    uint32_t end = 0;
    source->GetEndPosition(&end);
    ASSERT_EQ(source->WriteToStorage(storage.get(), 0, end), S_OK);
    const std::vector<uint8_t> map = StreamBytes(storage.get(), u"Map");
    const std::vector<uint8_t> blocks = StreamBytes(storage.get(), u"Blocks_0");

    // "Blocks_0": the header word, then the blobs one after the other in segment and channel order.
    FieldReader b{blocks};
    EXPECT_EQ(b.U32(), 0xAA035555u);
    std::vector<uint64_t> offsets;
    uint64_t unpackedBytes = 0;
    int packed = 0;
    // A blob head takes 16 bytes, so the loop stops when fewer remain. The check after the loop
    // then finds any leftover bytes.
    while (b.at + 16 <= blocks.size()) {
        offsets.push_back(b.at);
        const uint32_t used = b.U32();
        const uint32_t checksum = b.U32();
        // The length is repeated as its negative, so the two words add up to 0.
        EXPECT_EQ(static_cast<int32_t>(b.U32()), -static_cast<int32_t>(used));
        const uint32_t flags = b.U32();
        EXPECT_EQ(flags >> 8 & 0xFF, 1u);
        // The length word counts what follows it: 12 more head bytes and the body. A body of 800
        // bytes has used = 812 and fills 816 bytes of the stream.
        const std::vector<uint8_t> body = b.Raw(used - 12);
        if ((flags & 0xFF) == 4) {
            ++packed;
            EXPECT_EQ(checksum, 0u);
            EXPECT_EQ(flags & 0x80000000u, 0u);
            // A packed body starts with the size of its samples once unpacked. Adding the 16 head
            // bytes gives what the blob would take unpacked, so both branches add up the same
            // measure.
            const uint32_t sampleBytes = body[0] | body[1] << 8 | body[2] << 16 | uint32_t{body[3]} << 24;
            unpackedBytes += sampleBytes + 16;
        } else {
            EXPECT_EQ(flags & 0xFF, 0u);
            EXPECT_EQ(flags & 0x80000000u, 0x80000000u);
            uint32_t sum = 0;
            for (size_t i = 0; i + 1 < body.size(); i += 2)
                sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(body[i] | body[i + 1] << 8)));
            // The checksum of an unpacked blob is the sum of its 16-bit samples, sign-extended and
            // wrapped to 32 bits: a sample of -2 adds 0xFFFFFFFE.
            EXPECT_EQ(checksum, sum);
            unpackedBytes += used + 4;
        }
    }
    EXPECT_EQ(b.at, blocks.size());
    ASSERT_EQ(offsets.size(), 4u);
    // The first blob follows directly on the 4-byte header word. There are four blobs, two
    // segments of two channels.
    EXPECT_EQ(offsets[0], 4u);
    EXPECT_GE(packed, 1);

    // The same handles and block forms written into a stream of their own, in the map's order.
    Kel::MemoryOutBuf expectedBuffer(256);
    Kel::BinOutStreamImpl expected(&expectedBuffer, false, false);
    // Runs a writer and returns just the bytes it added. One stream serves the calls in turn, so
    // they must come in the order of the map. Flush comes before Data is read, and the data
    // pointer is fetched only after writing.
    auto expectedBytes = [&](auto write) {
        ULONG from = 0;
        ULONG to = 0;
        expected.TellPos(&from);
        write();
        expected.TellPos(&to);
        expected.Flush();
        const auto* data = reinterpret_cast<const uint8_t*>(expectedBuffer.Data());
        return std::vector<uint8_t>(data + from, data + to);
    };

    // "Map": the persisted-stream header, the data header, the map body.
    FieldReader m{map};
    EXPECT_EQ(m.U32(), 0x550EAAAAu);
    m.U32();
    m.U32();
    EXPECT_EQ(m.U32(), 0u);  // no object tables: nothing follows the body
    EXPECT_EQ(m.U16(), 19u);
    const std::vector<uint8_t> text = m.Raw(19);
    // The 18 characters and the closing zero byte make the 19 counted by the word before; the
    // explicit length keeps that zero in the comparison.
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string("Kelvane Kymar Data", 19));
    EXPECT_EQ(m.U16(), 3u);
    // The map body starts here, with its version, and goes on with the channel count.
    // DamagedMapsGiveTheirCodes builds its bodies from this point.
    EXPECT_EQ(m.U16(), 3u);
    EXPECT_EQ(m.U16(), 2u);
    EXPECT_EQ(m.U8(), 0u);
    EXPECT_EQ(m.U32(), 2u);
    // Counts are stored with their negative as a check, so 2 is followed by 0xFFFFFFFE. The count
    // of names below follows the same rule.
    EXPECT_EQ(m.U32(), 0u - 2u);
    size_t blob = 0;
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const AllChan& segment = *source->Segments()[s];
        EXPECT_EQ(m.U32(), 1u);
        // A second reader over the same bytes checks single fields without moving m, which then
        // skips the record as a whole: 8 + 16 + 6 * 4 = 48 bytes.
        FieldReader info{map, m.at};
        EXPECT_EQ(std::bit_cast<double>(info.Read(8)), 0.001);
        info.Raw(16);
        EXPECT_EQ(info.U32(), 0u);
        EXPECT_EQ(info.U32(), s == 0 ? 0xC0000000u : 0u);
        EXPECT_EQ(info.U32(), 0u);
        EXPECT_EQ(info.U32(), segment.m_info.length);
        EXPECT_EQ(info.U32(), 0u);
        EXPECT_EQ(info.U32(), s);
        m.Raw(48);
        EXPECT_EQ(m.U16(), 2u);
        for (size_t c = 0; c < 2; ++c, ++blob) {
            SCOPED_TRACE(c);
            EXPECT_EQ(m.U8(), 1u);
            // The locator equals the offset at which the blob was found in "Blocks_0", which ties
            // the two streams together. The byte before it says that a block is present.
            EXPECT_EQ(m.Read(8), offsets[blob]);
            BlockRep* rep = segment.At(c);
            const std::vector<uint8_t> form = expectedBytes([&] {
                rep->m_rawBlock->Write(&expected);
                rep->m_rawUnits.Write(&expected);
                WriteSettingsHandle(&expected, rep->m_settings.get());
            });
            EXPECT_EQ(m.Raw(form.size()), form);
        }
        EXPECT_EQ(m.U16(), 0u);
    }
    EXPECT_EQ(m.U32(), 2u);
    EXPECT_EQ(m.U32(), 0u - 2u);
    const std::vector<uint8_t> names = expectedBytes([&] {
        expected.WriteString(Kel::String(u"Left"));
        expected.WriteString(Kel::String(u"Right"));
    });
    EXPECT_EQ(m.Raw(names.size()), names);
    // The map ends with two totals: the size of the blobs if none were packed, then the bytes
    // really written, without the 4-byte header word.
    EXPECT_EQ(m.Read(8), unpackedBytes);
    EXPECT_EQ(m.Read(8), blocks.size() - 4);
    EXPECT_EQ(m.at, map.size());

    // What the format says reads back.
    Recording copy(0);
    Kel::BlkIStreamRef blockSource;
    ASSERT_TRUE(copy->ReadFromStorage(storage.get(), blockSource));
    float value = 0;
    ASSERT_EQ(copy->GetValueFloat(1, PackPosition(0, 399), 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, static_cast<float>(noise[399]));
    ASSERT_EQ(copy->GetValueFloat(1, PackPosition(1, 99), 0, nullptr, &value), S_OK);
    EXPECT_EQ(value, 106.0f);
}

// A data file written before kept the compound stream's seek tokens as block locators.
TEST_F(StorageRoundTrip, BlockLocatorsThatAreSeekTokensStillRead)
{
    uint32_t end = 0;
    m_source->GetEndPosition(&end);
    ASSERT_EQ(m_source->WriteToStorage(m_storage.get(), 0, end), S_OK);
    std::vector<uint8_t> map = StreamBytes(m_storage.get(), u"Map");
    // Every locator follows a present byte 1 in the records; give each a cluster in the high word.
    Recording probe(0);
    Kel::BlkIStreamRef unused;
    ASSERT_TRUE(probe->ReadFromStorage(m_storage.get(), unused));
    std::vector<uint64_t> offsets;
    // Loading the map is enough to learn the offsets, listed here in segment and channel order; no
    // samples are read.
    for (const AllChanRef& segment : probe->Segments())
        for (size_t c = 0; c < segment->Count(); ++c)
            offsets.push_back(segment->At(c)->m_streamer->OldPosition());
    size_t changed = 0;
    for (uint64_t offset : offsets) {
        for (size_t i = 1; i + 9 <= map.size(); ++i) {
            uint64_t word = 0;
            for (size_t k = 0; k < 8; ++k)
                word |= uint64_t{map[i + k]} << (8 * k);
            // The value alone could turn up elsewhere in the map, so a match also needs the
            // present byte 1 in front of it.
            if (map[i - 1] != 1 || word != offset)
                continue;
            // The locator is little-endian, so its fifth byte is the lowest byte of the high word.
            // The offset in the low word stays as it was.
            map[i + 4] = 0x05;  // the token of a byte in cluster 5
            ++changed;
            break;
        }
    }
    // Makes sure each locator was found and changed; otherwise the read below could succeed on
    // plain offsets and prove nothing.
    ASSERT_EQ(changed, offsets.size());
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(m_storage->CreateStream(u"Map", kCreateMode, 0, 0, stream.ClearForOutput()), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(map.data(), static_cast<ULONG>(map.size()), &written), S_OK);
    // The stream was opened for exclusive use and has to be closed before ReadFromStorage can open
    // "Map" again.
    stream.Reset();
    Recording copy(0);
    Kel::BlkIStreamRef source;
    ASSERT_TRUE(copy->ReadFromStorage(m_storage.get(), source));
    // Loading keeps the low word and drops the cluster, so the position is the plain offset once
    // more. The sample read below, 2000 + 100 + 24, shows that the blob is really found there.
    EXPECT_EQ(copy->Segments()[0]->At(1)->m_streamer->OldPosition(), offsets[1]);
    float value = 0;
    ASSERT_EQ(copy->GetValueFloat(1, PackPosition(3, 24), 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, 2124.0f);
}

// A map and block stream of one segment of one channel of four samples; the block stream
// has no header word (version 1: 8-byte blob heads).
TEST_F(RecordingTest, BlockStreamWithoutHeaderWordReadsVersionOneBlobs)
{
    Kel::COMPtr<IStorage> storage;
    ASSERT_EQ(KelStgCreateDocfile(nullptr, kTemporaryMode, 0, storage.ClearForOutput()), S_OK);
    {
        Recording one(1);
        one->AppendSegment(SegmentOf(4, 1, 7, kRecordStart));
        one->RebuildSegmentInfo();
        // The end position 4 is tick 4 of segment 0, one past its last sample. This save supplies
        // a valid map; only the block stream is replaced afterwards.
        ASSERT_EQ(one->WriteToStorage(storage.get(), 0, 4), S_OK);
    }
    // Rewrite "Blocks_0" as an old stream: {a = used - 8, flags}, then the samples.
    ByteBuilder old;
    // The first word counts the bytes after it: 4 for the flags and 8 for the four samples, which
    // makes 12.
    old.U32(8 + 12 - 8).U32(0).U16(7).U16(8).U16(9).U16(10);
    Kel::COMPtr<IStream> blocks;
    ASSERT_EQ(storage->CreateStream(u"Blocks_0", kCreateMode, 0, 0, blocks.ClearForOutput()), S_OK);
    ULONG written = 0;
    blocks->Write(old.Bytes().data(), static_cast<ULONG>(old.Bytes().size()), &written);
    blocks->Commit(0);
    blocks.Reset();
    Recording copy(0);
    Kel::BlkIStreamRef source;
    ASSERT_TRUE(copy->ReadFromStorage(storage.get(), source));
    // The map names offset 4 (after the new header word); the old stream's blob is at 0.
    copy->Segments()[0]->At(0)->m_streamer->SetSource(source.get(), 0);
    float value = 0;
    ASSERT_EQ(copy->GetValueFloat(1, PackPosition(0, 3), 0, nullptr, &value), S_OK);
    EXPECT_EQ(value, 10.0f);
}

// One row: a label for failure messages, the bytes of the map body, and the code ReadMap must
// return for them.
struct BadMap {
    const char* what;
    std::vector<uint8_t> body;
    HRESULT expected;
};

std::vector<uint8_t> MapImage(const std::vector<uint8_t>& body)
{
    ByteBuilder image;
    // The 16 bytes in front of the body. The first word works out to 0x550EAAAA, the same word a
    // saved "Map" starts with.
    image.U32(0x5500AAAA | (14u << 16)).U32(2).U32(0).U32(0);
    image.Raw(body);
    return image.Bytes();
}

TEST_F(RecordingTest, DamagedMapsGiveTheirCodes)
{
    // Each row is well formed up to the field it damages, so an earlier check can't answer for it.
    // 0x10000000 + 0xF0000000 wraps to 0 and passes the count check, leaving only the huge count
    // to be refused. The last row has 60 spare bytes, so its code comes from the record version 2
    // and not from running out of data.
    const std::vector<BadMap> cases = {
        {"empty", {}, Kel::KEL_E_MAPSTREAMREAD},
        {"version 0", ByteBuilder().U16(0).Bytes(), Kel::KEL_E_NOTVALIDFILE},
        {"version 4", ByteBuilder().U16(4).Bytes(), Kel::KEL_E_NEWERVERSION2},
        {"33 channels", ByteBuilder().U16(3).U16(33).U8(0).U32(0).U32(0).Bytes(), Kel::KEL_E_OUTOFRANGE},
        {"count check", ByteBuilder().U16(3).U16(1).U8(0).U32(1).U32(0).Bytes(), Kel::KEL_E_BADARITHMETIC},
        {"more segments than bytes", ByteBuilder().U16(3).U16(1).U8(0).U32(0x10000000).U32(0xF0000000).Bytes(),
         Kel::KEL_E_BADARITHMETIC},
        {"more names than bytes", ByteBuilder().U16(3).U16(1).U8(0).U32(0).U32(0).U32(0x40000000).U32(0xC0000000).Bytes(),
         Kel::KEL_E_BADARITHMETIC},
        {"segment record newer", ByteBuilder().U16(3).U16(1).U8(0).U32(1).U32(0xFFFFFFFF).U32(2).Raw(std::vector<uint8_t>(60)).Bytes(),
         Kel::KEL_E_NEWERVERSION2},
    };
    for (const BadMap& c : cases) {
        const std::vector<uint8_t> image = MapImage(c.body);
        Kel::ByteInBuf buffer(image.data(), image.size());
        // ReadMap needs only the map bytes, so the stream is given an empty block stream.
        Kel::MapIStream stream(&buffer, false, Kel::BlkIStream::Empty());
        Recording r;
        EXPECT_EQ(r->ReadMap(&stream), c.expected) << c.what;
        int32_t segments = -1;
        r->GetNumSegments(&segments);
        // A map that is refused must not leave segments behind in the recording.
        EXPECT_EQ(segments, 0) << c.what;
    }
}

} // namespace
