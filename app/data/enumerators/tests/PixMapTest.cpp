// The layout of all records along one pixel axis.
#include <gtest/gtest.h>

#include "app/data/enumerators/tests/TraceFixtures.h"

namespace {

using namespace trace_test;

struct PixMapCase : ::testing::Test {
    void SetUp() override
    {
        // At 4 ticks per pixel the records are 75 and 50 pixels wide.
        r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(300, 1));
        r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(200, 2));
    }
    Kel::COMPtr<IRecordDataPixMap> MakeMap()
    {
        Kel::COMPtr<IRecordDataPixMap> map;
        EXPECT_EQ(r.data->CreatePixMap(0, map.ClearForOutput()), S_OK);
        map->SetTicksPerPixel(4, 1);
        // Gap 0 comes before the first record, gap 1 between records, and gap 2 takes the place of
        // gap 1 where settings changed.
        map->SetGap(0, 2);
        map->SetGap(1, 8);
        map->SetGap(2, 30);
        return map;
    }
    TraceRecording r;
};

TEST_F(PixMapCase, RecordsFollowTheirGapsAndPixelsMapBackToTicks)
{
    auto map = MakeMap();
    int64_t pixels = 0;
    map->GetTotalPixels(&pixels);
    // 2 + 75 + 8 + 50; the second record starts at 2 + 75 + 8 = 85.
    EXPECT_EQ(pixels, 135);
    int64_t start = 0;
    map->GetRecordStartPixel(0, &start);
    EXPECT_EQ(start, 2);
    map->GetRecordStartPixel(1, &start);
    EXPECT_EQ(start, 85);
    // Index 2, one past the last record, is answered with S_FALSE; anything beyond is an invalid
    // argument.
    EXPECT_EQ(map->GetRecordStartPixel(2, &start), S_FALSE);
    EXPECT_EQ(map->GetRecordStartPixel(3, &start), E_INVALIDARG);

    struct Case {
        int32_t mode;
        int64_t pixel;
        int32_t record;
        int32_t tick;
    };
    // Pixels 77 to 84 are the gap. Mode 0 picks the nearer record, mode 1 the end of the one
    // before and mode 2 the start of the one after. Inside a record, pixel 95 is (95 - 85) * 4 =
    // tick 40.
    for (const Case& c : {Case{0, 78, 0, 300}, Case{0, 83, 1, 0}, Case{1, 78, 0, 300}, Case{1, 83, 0, 300},
                          Case{0, 95, 1, 40}, Case{0, 1, 0, 0}, Case{2, 78, 1, 0}}) {
        int64_t offset = 0;
        RecordTick tick;
        map->PixelToRecordTick(c.mode, c.pixel, &offset, &tick);
        EXPECT_EQ(tick.record, c.record) << c.mode << " " << c.pixel;
        EXPECT_EQ(tick.tick, c.tick) << c.mode << " " << c.pixel;
    }
    int64_t offset = 0;
    int32_t record = 0;
    double tick = 0;
    map->PixelToRecordTickAt(0, 95.5, &offset, &record, &tick);
    EXPECT_EQ(record, 1);
    // (95.5 - 85) * 4 = 42, and the way back gives the same fraction of a pixel.
    EXPECT_DOUBLE_EQ(tick, 42);
    double back = 0;
    map->RecordTickToPixel(1, 42, &back);
    EXPECT_DOUBLE_EQ(back, 95.5);
    EXPECT_EQ(map->SetGap(3, 1), E_INVALIDARG);
    RecordPixelOffset inside;
    int64_t end = 0;
    EXPECT_EQ(map->PixelToRecordOffset(80, &inside, &end), S_OK);
    EXPECT_EQ(inside.record, 1);
    // A gap pixel counts towards the record after it, with a negative offset: 80 - 85.
    EXPECT_EQ(inside.offset, -5);
    EXPECT_EQ(end, 135);
    EXPECT_EQ(map->PixelToRecordOffset(135, &inside, &end), S_FALSE);
    EXPECT_EQ(map->SetTicksPerPixel(0, 1), E_INVALIDARG);
}

TEST_F(PixMapCase, ARecordWithChangedSettingsGetsTheWiderGap)
{
    // Segment 1 is the second record's, as each record here is one segment. Its start becomes 2 +
    // 75 + 30 = 107.
    r.data->Segments()[1]->m_info.changedChannels = 1;
    auto map = MakeMap();
    int64_t start = 0;
    map->GetRecordStartPixel(1, &start);
    EXPECT_EQ(start, 107);
    int64_t pixels = 0;
    map->GetTotalPixels(&pixels);
    EXPECT_EQ(pixels, 157);
}

TEST_F(PixMapCase, ARecordBeingRecordedRoundsItsWidthDown)
{
    r.AddRecord(kBlockKind16Bit, std::vector<int16_t>(203, 3));
    auto map = MakeMap();
    int64_t pixels = 0;
    map->GetTotalPixels(&pixels);
    // 203 / 4 is 50.75: 51 pixels when stored, 50 while sampling.
    EXPECT_EQ(pixels, 135 + 8 + 51);
    r.data->SetSampling(true, true);
    map->Rebuild();
    map->GetTotalPixels(&pixels);
    EXPECT_EQ(pixels, 135 + 8 + 50);
    r.data->SetSampling(false, false);
}

TEST_F(PixMapCase, ALiveRecordStartsAfterTheLastOneAndGrowsByItsTicks)
{
    auto map = MakeMap();
    int64_t stored = 0;
    map->GetRecordStartPixel(1, &stored);
    map->BeginLive();
    int64_t start = 0;
    EXPECT_EQ(map->GetNextRecordStart(&start), S_OK);
    // The old end at 135 plus the gap of 8. Ten live ticks are 2.5 pixels, rounded down to 2, so
    // the end is 145.
    EXPECT_EQ(start, 143);
    int64_t end = 0;
    map->AddLiveTicks(10, &end);
    EXPECT_EQ(end, 145);
    map->GetRecordStartPixel(2, &start);
    EXPECT_EQ(start, 143);
    // The stored record before the live one keeps its own place.
    map->GetRecordStartPixel(1, &start);
    EXPECT_EQ(start, stored);
    map->EndLive();
    EXPECT_EQ(map->GetNextRecordStart(&start), S_FALSE);
    // The start is still written although the result is S_FALSE.
    EXPECT_EQ(start, 143);
}

} // namespace
