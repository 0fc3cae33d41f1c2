// Channels at 0.5, 1 and 2 samples per tick, over two records (of two segments and of one),
// read through every path from a tick to a sample and back: the value at a position, the
// pixel map, the record value enumerator, the per-pixel reducers and the record poly-line,
// each against the plain rule that record tick t reads record sample trunc(r t).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"

namespace {

using namespace Kymar;

constexpr uint32_t kRaw = kFlagRawBlock;
// Both lengths in record 0 and the one in record 1 are even, so even the 0.5 channel gets whole
// sample counts: 20 and 15 for record 0, 25 for record 1. An odd length would leave a half sample
// at the segment's end.
constexpr double kRates[] = {0.5, 1, 2};
constexpr int32_t kChannels = 3;
// Far past the at most 140 samples a record holds here, so an enumerator given this end has to
// stop at the record's own last sample.
constexpr int64_t kOpenEnd = int64_t{1} << 40;
// Record 0: segments of 40 and 30 ticks; record 1: one segment of 50 ticks.
const std::vector<std::vector<uint32_t>> kRecords = {{40, 30}, {50}};

// The value of a channel's record sample.
int16_t ValueOf(int32_t channel, int32_t record, int64_t sample)
{
    // No channel has as many as 1000 samples in a record, so each value names one channel, record
    // and sample: 6021 is record 1, channel 1, sample 21. The largest, 5000 + 2000 + 99 = 7099,
    // still fits 16 bits.
    return static_cast<int16_t>(5000 * record + 1000 * channel + sample);
}

int64_t RecordTicks(int32_t record)
{
    int64_t ticks = 0;
    for (uint32_t length : kRecords[static_cast<size_t>(record)])
        ticks += length;
    return ticks;
}

int64_t RecordSamples(int32_t channel, int32_t record)
{
    // Gives 35, 70 and 140 samples for the channels of record 0, and 25, 50 and 100 for record 1.
    return static_cast<int64_t>(std::ceil(kRates[channel] * static_cast<double>(RecordTicks(record))));
}

// Builds the recording anew for each test: segments 0 and 1 form record 0, segment 2 is record 1,
// and every channel has a block in every segment. Tests compare what the recording hands out with
// ValueOf, which also filled the blocks, so a wrong value shows which sample was read instead.
class RatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    void SetUp() override
    {
        m_data = new KymarMemData(kChannels, 16, 0);
        // The fixture keeps a plain pointer, so it takes its own reference here and gives it back
        // in TearDown.
        m_data->AddRef();
        for (int32_t record = 0; record < 2; ++record) {
            // Counts the ticks of the record's earlier segments and starts again at 0 for each
            // record, which is also how the first segment is recognised and flagged as a record
            // start.
            int64_t before = 0;
            for (uint32_t length : kRecords[static_cast<size_t>(record)]) {
                AllChanRef segment = NewSegment(kChannels);
                segment->m_info.length = length;
                segment->m_info.flags = before == 0 ? kRecordStart : 0;
                segment->m_info.secsPerTick = 0.001;
                for (int32_t c = 0; c < kChannels; ++c) {
                    // The sample count is the difference of two truncated record positions, so
                    // neighbouring segments neither repeat nor drop a sample. For channel 0 in
                    // segment 1, first is 0.5 * 40 = 20 and count is 0.5 * 70 - 20 = 15.
                    const auto first = static_cast<int64_t>(kRates[c] * static_cast<double>(before));
                    const auto count = static_cast<int64_t>(kRates[c] * static_cast<double>(before + length)) - first;
                    std::vector<int16_t> samples;
                    for (int64_t i = 0; i < count; ++i)
                        samples.push_back(ValueOf(c, record, first + i));
                    auto* rep = new BlockRep();
                    rep->m_rawBlock = recording_test::BlockOf(samples, kRates[c], length);
                    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
                    segment->Slot(static_cast<size_t>(c)) = BlockRepRef(rep);
                }
                m_data->AppendSegment(segment);
                before += length;
            }
        }
        // Must follow the last append, since the record map that the tests read by record and
        // record tick is built from the finished list of segments.
        m_data->RebuildSegmentInfo();
    }
    void TearDown() override { m_data->Release(); }

    IKymarData2* Data() const { return static_cast<IKymarData2*>(m_data); }
    // The block of the record's first segment, from which the record's enumerators are made.
    IBlockData* FirstBlock(int32_t channel, int32_t record) const
    {
        // Index 2 holds only while record 0 has exactly two segments; a change to kRecords has to
        // be matched here. The pointer returned is borrowed from the segment.
        return m_data->Segments()[record == 0 ? 0 : 2]->At(static_cast<size_t>(channel))->m_rawBlock.get();
    }
    // The record's samples as values, the plain reference.
    static std::vector<float> Samples(int32_t channel, int32_t record)
    {
        std::vector<float> values;
        for (int64_t i = 0; i < RecordSamples(channel, record); ++i)
            values.push_back(ValueOf(channel, record, i));
        return values;
    }

    KymarMemData* m_data = nullptr;
};

// Positions name a segment and a tick within it, while samples count from the record's start. So
// segment runs on through both records, and before restarts with each record.
TEST_F(RatesTest, AValueAtAPositionIsTheSampleItsTickReads)
{
    for (int32_t c = 0; c < kChannels; ++c) {
        uint32_t segment = 0;
        for (int32_t record = 0; record < 2; ++record) {
            int64_t before = 0;
            for (uint32_t length : kRecords[static_cast<size_t>(record)]) {
                for (uint32_t t = 0; t < length; ++t) {
                    float value = 0;
                    ASSERT_EQ(m_data->GetValueFloat(0xC0000000, PackPosition(segment, t), c, nullptr, &value), S_OK);
                    // For channel 0 at tick 3 of segment 1 this is trunc(0.5 * (40 + 3)) = 21, the
                    // second sample of that segment's block, which starts at sample 20.
                    const auto sample = static_cast<int64_t>(std::trunc(kRates[c] * static_cast<double>(before + t)));
                    EXPECT_EQ(value, ValueOf(c, record, sample)) << "channel " << c << " segment " << segment << " tick " << t;
                }
                before += length;
                ++segment;
            }
        }
    }
}

// First checks the conversion from samples to ticks, then walks every pixel of both records at
// three zoom levels: pixel to tick, tick back to pixel, and tick to each channel's value.
TEST_F(RatesTest, ThePixelMapTurnsPixelsIntoTheTicksTheyShowAndBack)
{
    IRecordData* records = static_cast<IRecordData*>(m_data);
    // The recording's own rule: samples at num/den ticks each are that many ticks.
    int32_t tick = -1;
    const RationalNumber three{3, 1};
    const RationalNumber half{1, 2};
    // Sample 5 at 3 ticks each lies at tick 15; at half a tick each it lies at 2.5, which is cut
    // to 2.
    EXPECT_EQ(records->SampleToRecordTick(0, 0, &three, 5, &tick), S_OK);
    EXPECT_EQ(tick, 15);
    EXPECT_EQ(records->SampleToRecordTick(0, 0, &half, 5, &tick), S_OK);
    EXPECT_EQ(tick, 2);
    EXPECT_EQ(records->SampleToRecordTick(0, 1, &three, 40, &tick), S_OK);
    EXPECT_EQ(tick, 50);  // limited to the record's length
    int64_t count = 0;
    EXPECT_EQ(records->GetRecordSampleCount(0, 0, &half, &count), S_OK);
    EXPECT_EQ(count, 35);

    struct Case {
        int32_t num;
        int32_t den;
    };
    for (const Case ratio : {Case{3, 1}, Case{1, 2}, Case{2, 1}}) {
        SCOPED_TRACE(ratio.num * 10 + ratio.den);
        Kel::COMPtr<IRecordDataPixMap> map;
        ASSERT_EQ(records->CreatePixMap(0, map.ClearForOutput()), S_OK);
        map->SetTicksPerPixel(ratio.num, ratio.den);
        // The gaps are blank pixels ahead of each record. Record 0 therefore starts at pixel 4,
        // and at 3 ticks a pixel record 1 starts at 4 + 24 + 6 = 34.
        map->SetGap(0, 4);
        map->SetGap(1, 6);
        const double ticksPerPixel = static_cast<double>(ratio.num) / ratio.den;
        int64_t start = 4;
        for (int32_t record = 0; record < 2; ++record) {
            int64_t pixel = 0;
            ASSERT_EQ(map->GetRecordStartPixel(record, &pixel), S_OK);
            EXPECT_EQ(pixel, start);
            // A last pixel that is only partly filled still counts: 70 ticks at 3 a pixel take 24
            // pixels, the last showing tick 69 alone.
            const auto width = static_cast<int64_t>(std::ceil(static_cast<double>(RecordTicks(record)) / ticksPerPixel));
            for (int64_t x = 0; x < width; ++x) {
                // Starts at a value no pixel in this loop can give, so an output left unwritten
                // fails the check. The offset counts from the record's own start pixel, without
                // the gap.
                int64_t offset = -1;
                RecordTick at{};
                ASSERT_EQ(map->PixelToRecordTick(0, start + x, &offset, &at), S_OK);
                const auto expected = std::min<int64_t>(static_cast<int64_t>(std::trunc(x * ticksPerPixel)),
                                                        RecordTicks(record));
                EXPECT_EQ(offset, x);
                EXPECT_EQ(at.record, record);
                EXPECT_EQ(at.tick, expected) << x;
                // Back: the pixel where that tick lies, never after the pixel it came from.
                double back = 0;
                // The tick was cut down by less than one tick, so the way back lands less than 1 /
                // ticksPerPixel pixels early. At half a tick a pixel, x = 5 shows tick 2, which
                // lies at x = 4, within the two pixels allowed.
                ASSERT_EQ(map->RecordTickToPixel(record, at.tick, &back), S_OK);
                EXPECT_LE(back, static_cast<double>(start + x)) << x;
                EXPECT_GT(back, static_cast<double>(start + x) - 1 / ticksPerPixel) << x;
                // The hover read-out under the pointer: each channel's sample at that tick.
                uint32_t position = 0;
                RecordTick pair{at.tick, record};
                // The checks above do not stop the test when they fail, and a tick outside the
                // record has no sample to compare.
                if (at.tick >= RecordTicks(record))
                    continue;
                ASSERT_EQ(m_data->RecordTickToPositionEx(&pair, &position), S_OK);
                for (int32_t c = 0; c < kChannels; ++c) {
                    float value = 0;
                    ASSERT_EQ(m_data->GetValueFloat(0xC0000000, position, c, nullptr, &value), S_OK);
                    EXPECT_EQ(value, ValueOf(c, record, static_cast<int64_t>(std::trunc(kRates[c] * at.tick))));
                }
            }
            // The 6 is the gap set for record 1 above; the two must change together.
            start += width + 6;
        }
    }
}

// Reads the tail of a record from every sample, once by starting there and once by skipping there
// from 0. Both must agree although the enumerator is made from the first segment's block: in
// record 0 a start at or past sample 20, 40 or 80, by channel, lies in the second segment.
TEST_F(RatesTest, TheRecordEnumeratorStartsAndSkipsToEverySample)
{
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t record = 0; record < 2; ++record) {
            const std::vector<float> all = Samples(c, record);
            const auto count = static_cast<int32_t>(all.size());
            for (int32_t first = 0; first < count; ++first) {
                SCOPED_TRACE(testing::Message() << "channel " << c << " record " << record << " from " << first);
                const std::vector<float> expected(all.begin() + first, all.end());
                for (bool skip : {false, true}) {
                    Kel::COMPtr<IEnumFloatEx> values;
                    ASSERT_EQ(FirstBlock(c, record)->CreateRecordEnum(Data(), kRaw, c, skip ? 0 : first, record,
                                                                      0x7FFFFFFF, nullptr, VARIANT_FALSE,
                                                                      values.ClearForOutput()),
                              S_OK);
                    int32_t skipped = 0;
                    if (skip)
                        values->Skip(first, &skipped);
                    // Room for four more than the whole record, so values handed out past its end
                    // would make the result longer than expected.
                    std::vector<float> got(static_cast<size_t>(count) + 4);
                    int32_t fetched = 0;
                    values->Next(static_cast<int32_t>(got.size()), got.data(), &fetched);
                    // A negative count would turn into a huge size in the cast, so it is read as
                    // nothing fetched.
                    got.resize(static_cast<size_t>(std::max(fetched, 0)));
                    EXPECT_EQ(got, expected) << (skip ? "skipped" : "started");
                }
            }
        }
    }
}

// The plain reducer: pixel k covers record samples trunc(k p) to trunc((k + 1) p).
struct PixelSpan {
    int64_t first;
    // One past the last sample, as in a standard iterator range.
    int64_t end;
};
// With p = 2.5 the spans are 0-2, 2-5, 5-7 and so on, two and three samples in turn. The last is
// cut at count: 35 samples at p = 3 end with span 33-35. p must be at least 1, or some spans are
// empty and the mean, minimum and maximum taken from them have no meaning.
std::vector<PixelSpan> Spans(int64_t count, double p)
{
    std::vector<PixelSpan> spans;
    for (int64_t k = 0;; ++k) {
        const auto first = static_cast<int64_t>(std::trunc(static_cast<double>(k) * p));
        if (first >= count)
            return spans;
        spans.push_back({first, std::min<int64_t>(static_cast<int64_t>(std::trunc(static_cast<double>(k + 1) * p)), count)});
    }
}

// Three readers of the same pixels are compared from every first pixel k0. The means and the
// poly-line are created at k0, while the triples are created at pixel 0 and skipped there, so both
// ways of arriving mid-record are covered.
TEST_F(RatesTest, ReducersAndTheRecordPolyLineShowEachPixelsSamplesFromAnyFirstPixel)
{
    struct Ratio {
        int32_t num;
        int32_t den;
    };
    for (const Ratio p : {Ratio{3, 1}, Ratio{5, 2}}) {
        const double perPixel = static_cast<double>(p.num) / p.den;
        for (int32_t c = 0; c < kChannels; ++c) {
            for (int32_t record = 0; record < 2; ++record) {
                const std::vector<float> all = Samples(c, record);
                const std::vector<PixelSpan> spans = Spans(static_cast<int64_t>(all.size()), perPixel);
                for (size_t k0 = 0; k0 < spans.size(); ++k0) {
                    SCOPED_TRACE(testing::Message() << "p " << perPixel << " channel " << c << " record " << record
                                                    << " from pixel " << k0);
                    IBlockData* block = FirstBlock(c, record);
                    // Asks for more pixels than are left even when k0 is 0, so the counts that
                    // come back show where each reader really ends.
                    const auto n = static_cast<int32_t>(spans.size() + 3);

                    Kel::COMPtr<IEnumFloatPixEx> means;
                    ASSERT_EQ(block->CreateMeanPixEnum(Data(), kRaw, c, p.num, p.den, static_cast<int64_t>(k0), record,
                                                       kOpenEnd, nullptr, VARIANT_FALSE, 0, means.ClearForOutput()),
                              S_OK);
                    std::vector<float> mean(static_cast<size_t>(n));
                    int32_t fetched = 0;
                    means->Next(n, mean.data(), &fetched);
                    mean.resize(static_cast<size_t>(std::max(fetched, 0)));

                    Kel::COMPtr<IEnumTripleFloatPixEx> triples;
                    ASSERT_EQ(block->CreateTripleEnum(Data(), kRaw, c, p.num, p.den, 0, record, kOpenEnd, nullptr,
                                                      VARIANT_FALSE, 5, triples.ClearForOutput()),
                              S_OK);
                    int64_t skipped = 0;
                    triples->Skip(static_cast<int64_t>(k0), &skipped);
                    std::vector<TripleFloat> triple(static_cast<size_t>(n));
                    triples->Next(n, triple.data(), &fetched);
                    triple.resize(static_cast<size_t>(std::max(fetched, 0)));

                    Kel::COMPtr<IPolyLineEnumEx> line;
                    ASSERT_EQ(block->CreatePixPolyLineEnum(Data(), kRaw, c, p.num, p.den, static_cast<int64_t>(k0),
                                                           record, kOpenEnd, nullptr, VARIANT_FALSE, 2,
                                                           line.ClearForOutput()),
                              S_OK);
                    // Each pixel column takes two points, its low end and then its high end.
                    std::vector<POINT> points(static_cast<size_t>(2 * n));
                    int32_t written = 0;
                    int32_t columns = 0;
                    line->Next(0, n, 2 * n, points.data(), &written, &columns);

                    // These have to be asserts: the loop below indexes all three results by pixel
                    // and would run past a short one.
                    const size_t pixels = spans.size() - k0;
                    ASSERT_EQ(mean.size(), pixels);
                    ASSERT_EQ(triple.size(), pixels);
                    ASSERT_EQ(static_cast<size_t>(written), 2 * pixels);
                    for (size_t k = k0; k < spans.size(); ++k) {
                        const auto from = all.begin() + spans[k].first;
                        const auto to = all.begin() + spans[k].end;
                        double sum = 0;
                        for (auto at = from; at != to; ++at)
                            sum += *at;
                        const float low = *std::min_element(from, to);
                        const float high = *std::max_element(from, to);
                        const size_t i = k - k0;
                        EXPECT_FLOAT_EQ(mean[i], static_cast<float>(sum / static_cast<double>(to - from))) << k;
                        EXPECT_EQ(triple[i].minimum, low) << k;
                        EXPECT_EQ(triple[i].maximum, high) << k;
                        // The line's column reaches back to the last sample of the column before it.
                        const float reachLow = k > k0 ? std::min(low, all[static_cast<size_t>(spans[k].first - 1)]) : low;
                        const float reachHigh = k > k0 ? std::max(high, all[static_cast<size_t>(spans[k].first - 1)]) : high;
                        // Columns count from the x given to Next, here 0, and not from the
                        // record's first pixel.
                        EXPECT_EQ(points[2 * i].x, static_cast<LONG>(i));
                        EXPECT_EQ(points[2 * i].y, static_cast<LONG>(reachLow)) << k;
                        // The second point lies one beyond the high value, so even a column with a
                        // single value has some height.
                        EXPECT_EQ(points[2 * i + 1].y, static_cast<LONG>(reachHigh) + 1) << k;
                    }
                }
            }
        }
    }
}

TEST_F(RatesTest, TheRecordsValuesEndWithTheChannelsLastSample)
{
    IRecordData* records = static_cast<IRecordData*>(m_data);
    const RationalNumber three{3, 1};
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t record = 0; record < 2; ++record) {
            Kel::COMPtr<IEnumFloatPixEx> means;
            ASSERT_EQ(records->EnumRecordValuesAt(kRaw, c, &three, 0, record, kOpenEnd, nullptr, 0,
                                                  means.ClearForOutput()),
                      S_OK);
            std::vector<float> got(200);
            int32_t fetched = 0;
            means->Next(static_cast<int32_t>(got.size()), got.data(), &fetched);
            // Rounds up, so a last value made of fewer than three samples is counted: 35 samples
            // give 12 values and 140 give 47. The step of 3 is in samples, or all channels of a
            // record would give the same count.
            EXPECT_EQ(fetched, (RecordSamples(c, record) + 2) / 3) << "channel " << c << " record " << record;
        }
    }
}

TEST_F(RatesTest, BelowOneSamplePerPixelEachPixelShowsTheSampleItCovers)
{
    // Two pixels per sample: pixel k shows record sample trunc(k / 2).
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t record = 0; record < 2; ++record) {
            const std::vector<float> all = Samples(c, record);
            const auto pixels = static_cast<int64_t>(2 * all.size());
            // A step of 3 makes the starts alternate between the first and second pixel of a
            // sample. From k0 = 3 the first pixel shows the second half of sample 1, and the next
            // one moves on to sample 2.
            for (int64_t k0 = 0; k0 < pixels; k0 += 3) {
                SCOPED_TRACE(testing::Message() << "channel " << c << " record " << record << " from pixel " << k0);
                Kel::COMPtr<IEnumTripleFloatPixEx> steps;
                ASSERT_EQ(FirstBlock(c, record)->CreateTripleEnum(Data(), kRaw, c, 1, 2, 0, record, kOpenEnd, nullptr,
                                                                  VARIANT_FALSE, 5, steps.ClearForOutput()),
                          S_OK);
                int64_t skipped = 0;
                steps->Skip(k0, &skipped);
                EXPECT_EQ(skipped, k0);
                const auto n = static_cast<int32_t>(pixels - k0);
                // Two spare places let a reader that runs past the record's last pixel be noticed
                // by the count below.
                std::vector<TripleFloat> got(static_cast<size_t>(n) + 2);
                int32_t fetched = 0;
                steps->Next(static_cast<int32_t>(got.size()), got.data(), &fetched);
                ASSERT_EQ(fetched, n);
                for (int64_t k = k0; k < pixels; ++k)
                    EXPECT_EQ(got[static_cast<size_t>(k - k0)].mean, all[static_cast<size_t>(k / 2)]) << k;
            }
        }
    }
}

} // namespace
