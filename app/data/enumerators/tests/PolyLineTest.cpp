// Poly-line enumerators: of a block, chained block by block through the live trace's queue,
// of a record per pixel, and over a value stream.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "app/data/enumerators/tests/TraceFixtures.h"
#include "app/data/interfaces/TraceCodes.h"

namespace {

using namespace trace_test;

using Segments = std::vector<std::pair<POINT, POINT>>;

// POINT has no equality of its own; the queue test compares traces point by point with this.
bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

Segments SegmentsOf(const std::vector<POINT>& points)
{
    Segments out;
    // Points come in pairs, start and end of one line; an odd last point is dropped.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        out.emplace_back(points[i], points[i + 1]);
    return out;
}

void ExpectSegments(const std::vector<POINT>& points, const std::vector<std::array<LONG, 4>>& expected)
{
    const Segments got = SegmentsOf(points);
    // The sizes must match before the loop, which indexes both lists with one counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first.x, expected[i][0]) << "segment " << i;
        EXPECT_EQ(got[i].first.y, expected[i][1]) << "segment " << i;
        EXPECT_EQ(got[i].second.x, expected[i][2]) << "segment " << i;
        EXPECT_EQ(got[i].second.y, expected[i][3]) << "segment " << i;
    }
}

// Draws columns in pieces of the given count (0: all at once) starting at column x.
template <typename Enum>
std::vector<POINT> Draw(Enum* lines, int32_t columns, int32_t piece, int32_t x = 0, int32_t* done = nullptr)
{
    std::vector<POINT> all;
    int32_t column = x;
    while (column - x < columns) {
        const int32_t want = piece == 0 ? columns - (column - x) : std::min(piece, columns - (column - x));
        // Room for 64 points a column and 64 more, so that a full buffer is not what ends a
        // drawing.
        std::vector<POINT> points(static_cast<size_t>(want) * 64 + 64);
        int32_t written = 0;
        int32_t passed = 0;
        lines->Next(column, want, static_cast<int32_t>(points.size()), points.data(), &written, &passed);
        // The enumerator reports how much of the buffer it filled; the rest is padding and must
        // not reach the result.
        all.insert(all.end(), points.begin(), points.begin() + written);
        // Columns passed and points written are separate counts: a gap column is passed without a
        // point.
        column += passed;
        // Fewer columns than asked means that the data ran out or are held back. Stopping here
        // also keeps a call that passes none from looping forever.
        if (passed < want)
            break;
    }
    if (done)
        *done = column - x;
    return all;
}

Kel::COMPtr<IPolyLineEnum> BlockLines(IBlockData* block, double ticksPerColumn, const double* scaling,
                                      int32_t kind = kBlockLinesRange)
{
    Kel::COMPtr<IPolyLineEnum> lines;
    EXPECT_EQ(block->CreatePolyLineEnum(kind, ticksPerColumn, 0, scaling, lines.ClearForOutput()), S_OK);
    return lines;
}

// Factor, then offset: a sample's value is its y coordinate.
const double kUnit[2] = {1, 0};

TEST(BlockPolyLines, OneSamplePerColumnJoinsEachSampleToTheLast)
{
    auto block = BlockOf<int16_t>(kBlockKind16Bit, {4, 4, 9});
    auto lines = BlockLines(block.get(), 1, kUnit);
    int32_t done = 0;
    // The first sample has nothing to join, so it is a flat line into the next column. Later ones
    // are upright, from the lower of the two values to one past the higher: 4 and 9 give 4 to 10.
    ExpectSegments(Draw(lines.get(), 3, 0, 10, &done), {{10, 4, 11, 4}, {11, 4, 11, 5}, {12, 4, 12, 10}});
    EXPECT_EQ(done, 3);

    // Values are clamped to 16000, so the line ends at 16001. The third column starts from the
    // clamped 20000, and drawing one column per call shows that the join is kept between calls.
    auto big = BlockOf<int16_t>(kBlockKind16Bit, {0, 20000, 5});
    ExpectSegments(Draw(BlockLines(big.get(), 1, kUnit).get(), 3, 1),
                   {{0, 0, 1, 0}, {1, 0, 1, 16001}, {2, 5, 2, 16001}});
}

TEST(BlockPolyLines, AMissingFloatSampleLeavesAGapAndTheNextStartsFlat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto block = BlockOf<float>(kBlockKindFloat, {1, nan, 3, 5});
    // Column 1 is passed without a line. The 3 after it has no neighbour and is drawn flat, then 5
    // joins it as usual.
    ExpectSegments(Draw(BlockLines(block.get(), 1, kUnit).get(), 4, 0), {{0, 1, 1, 1}, {2, 3, 3, 3}, {3, 3, 3, 6}});
}

TEST(BlockPolyLines, ColumnsOfSeveralSamplesReachTheNeighbourColumn)
{
    auto block = BlockOf<int16_t>(kBlockKind16Bit, {1, 2, 3, 7, 8, 9});
    // Samples 1 to 3 give 1 to 4. The second column holds 7 to 9 but starts at 3, the top of the
    // first, so that the two touch.
    ExpectSegments(Draw(BlockLines(block.get(), 3, kUnit).get(), 2, 0, 5), {{5, 1, 5, 4}, {6, 3, 6, 10}});
}

TEST(BlockPolyLines, PointsDrawEverySampleFlatInItsColumn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two samples a column, and no joins: each value is a flat line one column wide. The missing
    // one just leaves column 1 with a single line.
    auto block = BlockOf<float>(kBlockKindFloat, {1, 2, nan, 4, 5, 6});
    auto lines = BlockLines(block.get(), 2, kUnit, kBlockLinesPoints);
    ExpectSegments(Draw(lines.get(), 3, 0),
                   {{0, 1, 1, 1}, {0, 2, 1, 2}, {1, 4, 2, 4}, {2, 5, 3, 5}, {2, 6, 3, 6}});
}

TEST(BlockPolyLines, TheLastPartialColumnWaitsForCompleteAndThenNeedsHalfAColumn)
{
    struct Case {
        std::vector<int16_t> samples;
        bool live;
        bool complete;
        int32_t columns;
    };
    // Three samples make a column, so 8 samples are two columns and two thirds, and 7 are two and
    // one third.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, true, false, 2},   // live: held back
        {{1, 2, 3, 4, 5, 6, 7, 8}, false, false, 2},  // finished, but more blocks may follow
        {{1, 2, 3, 4, 5, 6, 7, 8}, false, true, 3},   // covers two thirds of a column
        {{1, 2, 3, 4, 5, 6, 7}, false, true, 2},      // covers one third
    };
    for (const Case& c : cases) {
        auto block = BlockOf<int16_t>(kBlockKind16Bit, c.samples);
        if (c.live)
            block->SetFlags(kBlockLiveBit);
        auto lines = BlockLines(block.get(), 3, kUnit);
        if (c.complete)
            lines->SetComplete();
        int32_t done = 0;
        // Ten columns are more than the samples can fill, so done tells how many the enumerator
        // was willing to give.
        const auto points = Draw(lines.get(), 10, 0, 0, &done);
        EXPECT_EQ(done, c.columns) << c.samples.size() << c.live << c.complete;
        EXPECT_EQ(points.size(), static_cast<size_t>(2 * c.columns));
    }
}

TEST(BlockPolyLines, ContinuingNeedsABlockOfTheSameKind)
{
    auto sixteen = BlockOf<int16_t>(kBlockKind16Bit, {1, 2, 3});
    auto twelve = BlockOf<int16_t>(kBlockKind12Bit, {1, 2, 3});
    auto lines = BlockLines(sixteen.get(), 1, kUnit);
    // The enumerator reads 16-bit samples and cannot go on into a 12-bit block; the refused block
    // must not be left locked.
    EXPECT_EQ(twelve->ContinuePolyLine(lines.get()), E_FAIL);
    EXPECT_EQ(twelve->GetLockCount(), 0);
    int32_t skipped = 0;
    EXPECT_EQ(lines->Skip(-1, &skipped), E_FAIL);
    auto empty = BlockOf<int16_t>(kBlockKind16Bit, {});
    // Without a buffer there is nothing to draw: S_FALSE and a null pointer, not an error.
    empty->DiscardBuffer();
    Kel::COMPtr<IPolyLineEnum> none;
    EXPECT_EQ(empty->CreatePolyLineEnum(0, 1, 0, kUnit, none.ClearForOutput()), S_FALSE);
    EXPECT_EQ(none.get(), nullptr);
}

// The live trace: the same lines whether the data come in one block or in many, drawn in
// any pieces.
TEST(QueuePolyLines, BlockBoundariesNeverChangeTheTrace)
{
    const auto stored = RandomSamples<int16_t>(3000, 17);
    // Scaled by 0.05 and moved by 100, 16-bit samples stay far below the clamp, so differences
    // between traces are not hidden by it.
    const double scaling[2] = {0.05, 100};
    for (double ticksPerColumn : {1.0, 2.5, 7.0, 40.0}) {
        auto whole = BlockOf<int16_t>(kBlockKind16Bit, stored);
        auto reference = BlockLines(whole.get(), ticksPerColumn, scaling);
        // Both sides are completed, otherwise the reference would hold back a last partial column
        // that the queue draws.
        reference->SetComplete();
        // Two columns more than the samples fill, so that the end of the trace is compared too.
        const auto columns = static_cast<int32_t>(3000 / ticksPerColumn) + 2;
        const auto expected = Draw(reference.get(), columns, 0);
        ASSERT_FALSE(expected.empty());
        for (int32_t piece : kPieces) {
            TraceRecording r;
            // The same samples, now cut into several blocks at random places that need not fall on
            // a column's edge.
            r.AddRecord(kBlockKind16Bit, stored, RandomCuts(stored.size(), 400, 23));
            Kel::COMPtr<IPolyLineEnum> queue;
            ASSERT_EQ(r.data->CreatePolyLineEnum(0, 0, 0, 0, ticksPerColumn, 0, scaling, queue.ClearForOutput()),
                      S_OK);
            Kel::COMPtr<IBlockDataQueue> feed;
            // One object behind two interfaces: blocks go in through this one and lines come out
            // of the other.
            ASSERT_EQ(queue->QueryInterface(IBlockDataQueue::iid, feed.ClearForOutputVoid()), S_OK);
            int32_t segments = 0;
            r.data->GetNumSegments(&segments);
            for (int32_t s = 0; s < segments; ++s) {
                Kel::COMPtr<IAllChan> segment;
                r.data->GetSegment(s, segment.ClearForOutput());
                feed->AddBlock(segment.get());
            }
            // Called after the last block is queued, since it declares that no more will follow
            // and releases the partial column.
            queue->SetComplete();
            const auto got = Draw(queue.get(), columns, piece);
            // Checked first, because the loop below indexes expected by the size of got.
            ASSERT_EQ(got.size(), expected.size()) << ticksPerColumn << " piece " << piece;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i] == expected[i]) << ticksPerColumn << " piece " << piece << " point " << i;
        }
    }
}

TEST(QueuePolyLines, WithoutAPendingBlockItStopsAndGoesOnAfterTheNextOne)
{
    TraceRecording r;
    // The cut after three samples makes two segments, which are handed to the queue one at a time.
    r.AddRecord<int16_t>(kBlockKind16Bit, {1, 2, 3, 4, 5, 6}, {3});
    Kel::COMPtr<IPolyLineEnum> queue;
    ASSERT_EQ(r.data->CreatePolyLineEnum(1, 0, 0, 0, 1, 0, kUnit, queue.ClearForOutput()), S_OK);
    Kel::COMPtr<IBlockDataQueue> feed;
    ASSERT_EQ(queue->QueryInterface(IBlockDataQueue::iid, feed.ClearForOutputVoid()), S_OK);
    POINT points[40];
    int32_t written = 0;
    int32_t done = 0;
    // An empty queue passes no columns and has no last value yet; neither is fatal, and the same
    // enumerator is used on.
    EXPECT_EQ(queue->Next(0, 6, 40, points, &written, &done), S_FALSE);
    EXPECT_EQ(done, 0);
    double last = 0;
    EXPECT_EQ(queue->GetLastValue(&last), E_FAIL);
    Kel::COMPtr<IAllChan> first;
    Kel::COMPtr<IAllChan> second;
    r.data->GetSegment(0, first.ClearForOutput());
    r.data->GetSegment(1, second.ClearForOutput());
    EXPECT_EQ(feed->AddBlock(first.get()), S_OK);
    // Six columns are asked for and three delivered, with S_FALSE as the sign to come back after
    // the next block.
    EXPECT_EQ(queue->Next(0, 6, 40, points, &written, &done), S_FALSE);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(queue->GetLastValue(&last), S_OK);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(feed->AddBlock(second.get()), S_OK);
    // The caller resumes at the column it reached. The first line runs from 3 to 5, so value 4 is
    // joined to the last sample of the block before.
    EXPECT_EQ(queue->Next(3, 3, 40, points, &written, &done), S_OK);
    EXPECT_EQ(done, 3);
    ExpectSegments(std::vector<POINT>(points, points + written), {{3, 3, 3, 5}, {4, 4, 4, 6}, {5, 5, 5, 7}});
    EXPECT_EQ(feed->AddBlock(nullptr), S_FALSE);
    EXPECT_EQ(queue->ContinueWith(nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST(PixelPolyLines, PairsBecomeClampedColumnsAndValuesBecomeSteps)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, {0, 30000, 1, 1, 1, 5});
    Kel::COMPtr<IPolyLineEnumEx> range;
    ASSERT_EQ(block->CreatePixPolyLineEnum(r.Face(), 1, 0, 2, 1, 0, 0, INT64_MAX, kUnit, 0, 2, range.ClearForOutput()),
              S_OK);
    POINT points[20];
    int32_t written = 0;
    int32_t done = 0;
    range->Next(0, 1, 20, points, &written, &done);
    // The pair 0 and 30000 shares one column, drawn from the lower value to one past the clamp at
    // 16000.
    ExpectSegments(std::vector<POINT>(points, points + written), {{0, 0, 0, 16001}});
    double low = 0;
    double high = 0;
    EXPECT_EQ(range->GetCurrentValue(&low, &high), E_NOTIMPL);

    TraceRecording steps;
    IBlockData* stepBlock = steps.AddRecord<int16_t>(kBlockKind16Bit, {1, 1, 5});
    Kel::COMPtr<IPolyLineEnumEx> step;
    ASSERT_EQ(stepBlock->CreatePixPolyLineEnum(steps.Face(), 1, 0, 1, 2, 0, 0, INT64_MAX, kUnit, 0, 2,
                                               step.ClearForOutput()),
              S_OK);
    EXPECT_EQ(step->Next(0, 6, 20, points, &written, &done), S_OK);
    EXPECT_EQ(done, 6);
    // Two columns per sample. The first value is flat in both of its columns; the step from 1 to 5
    // is drawn in column 4, and column 5 holds just the new level, 5 to 6.
    ExpectSegments(std::vector<POINT>(points, points + written),
                   {{0, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 2, 2}, {3, 1, 3, 2}, {4, 1, 4, 6}, {5, 5, 5, 6}});
    EXPECT_EQ(stepBlock->CreatePixPolyLineEnum(steps.Face(), 0x10001, 0, 1, 2, 0, 0, INT64_MAX, kUnit, 0, 2,
                                               step.ClearForOutput()),
              E_FAIL);
    EXPECT_EQ(stepBlock->CreatePixPolyLineEnum(steps.Face(), 1, 0, 1, 2, 0, 0, INT64_MAX, kUnit, 0, 3,
                                               step.ClearForOutput()),
              E_INVALIDARG);
}

// A float source that may still grow until it is told it is finished.
class GrowingSource final : public ComObject<IEnumFloatEx> {
public:
    explicit GrowingSource(std::vector<float> values) : m_values(std::move(values)) {}
    void Add(std::initializer_list<float> more) { m_values.insert(m_values.end(), more); }
    void Finish() { m_finished = true; }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        // Limited to what is left, so a request beyond the end gives a short read, down to zero
        // values.
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(m_values.size()) - m_at);
        std::copy(m_values.begin() + m_at, m_values.begin() + m_at + n, values);
        m_at += n;
        *fetched = n;
        // A short read is S_FALSE only once the source is finished. Before that it is S_OK, and
        // the reader has to look at the count to see that values are still to come.
        return n == count || !m_finished ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        // A negative count moves back. The position stays between 0 and the number of values, and
        // the distance really moved is reported.
        const int32_t to = std::clamp<int32_t>(m_at + count, 0, static_cast<int32_t>(m_values.size()));
        *skipped = to - m_at;
        m_at = to;
        return *skipped == count || !m_finished ? S_OK : S_FALSE;
    }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        // The copy has its own values and position, so values added to this source later do not
        // reach it. The caller takes over the new object's first reference.
        auto* made = new GrowingSource(m_values);
        made->m_at = m_at;
        made->m_finished = m_finished;
        *copy = made;
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        *position = m_at;
        return S_OK;
    }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = m_finished ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

private:
    std::vector<float> m_values;
    // Index of the next value to hand out; Add appends behind it and leaves it alone.
    int32_t m_at = 0;
    bool m_finished = false;
};

Kel::COMPtr<IPolyLineEnum> SourceLines(TraceRecording& r, IEnumFloatEx* source, double ticksPerPixel,
                                       int32_t start = 0)
{
    Kel::COMPtr<IPolyLineEnum> lines;
    EXPECT_EQ(r.data->CreatePolyLineEnumFromSource(0, source, ticksPerPixel, start, kUnit, lines.ClearForOutput()),
              S_OK);
    return lines;
}

TEST(SourcePolyLines, OneTickPerPixelHoldsEachValueAsAStep)
{
    TraceRecording r;
    Kel::COMPtr<GrowingSource> source(new GrowingSource({3, 7}));
    // The new object starts with one reference and the smart pointer has added its own, so the
    // first is given back here.
    source->Release();
    source->Finish();
    auto lines = SourceLines(r, source.get(), 1);
    // The first value is flat, and the second goes up from 3 to one past 7, as in a block with one
    // sample per column.
    ExpectSegments(Draw(lines.get(), 2, 0), {{0, 3, 1, 3}, {1, 3, 1, 8}});
    // A stream is complete when its source says so, not when the enumerator is told.
    EXPECT_EQ(lines->SetComplete(), E_NOTIMPL);
}

TEST(SourcePolyLines, AGapColumnDrawsNothingAndRestartsTheJoin)
{
    TraceRecording r;
    const float marker = std::bit_cast<float>(kNoValueFloatBits);
    Kel::COMPtr<GrowingSource> source(new GrowingSource({1, 2, marker, 4, 5, 6, 99999}));
    source->Release();
    source->Finish();
    auto lines = SourceLines(r, source.get(), 2);
    // Column 1 holds the marker and 4, and the marker alone makes it a gap. Column 2 therefore
    // starts at its own 5. Column 3 has one value of two, half a column, and is drawn because the
    // source is finished; it reaches from 6 to the clamp.
    ExpectSegments(Draw(lines.get(), 4, 0), {{0, 1, 0, 3}, {2, 5, 2, 7}, {3, 6, 3, 16001}});
}

TEST(SourcePolyLines, AGrowingSourceNeverShowsAnIncompleteColumn)
{
    TraceRecording r;
    Kel::COMPtr<GrowingSource> source(new GrowingSource({1, 2, 3, 4, 5}));
    source->Release();
    auto lines = SourceLines(r, source.get(), 2);
    int32_t done = 0;
    // The fifth value has no partner yet. It could still change its column's range, so that column
    // waits.
    ExpectSegments(Draw(lines.get(), 10, 0, 0, &done), {{0, 1, 0, 3}, {1, 2, 1, 5}});
    EXPECT_EQ(done, 2);
    Kel::COMPtr<IPolyLineEnum> copy;
    // Cloning in mid-column, with a value held back, must not disturb the original, which goes on
    // below.
    ASSERT_EQ(lines->Clone(copy.ClearForOutput()), S_OK);
    source->Add({9, 1});
    // The waiting 5 and the new 9 make column 2, which reaches back to 4, the top of column 1. The
    // 1 is now the value that waits.
    ExpectSegments(Draw(lines.get(), 10, 0, 2, &done), {{2, 4, 2, 10}});
    EXPECT_EQ(done, 1);
    double level = 0;
    EXPECT_EQ(lines->GetLastValue(&level), S_OK);
}

// The range rule every column-reducing trace follows, written plainly: columns of `width`
// samples; a column with a missing sample is a gap and the next starts afresh; a drawn column
// hands its range on turned round, so the next one's line reaches back to it.
std::vector<std::array<LONG, 4>> ColumnReference(const std::vector<float>& values, size_t width)
{
    std::vector<std::array<LONG, 4>> out;
    bool joined = false;
    float low = 0;
    float high = 0;
    for (size_t c = 0; c * width < values.size(); ++c) {
        // A joined column starts with the last range turned round. After 1 to 3, the values 7, 8,
        // 9 give min(3, 7) = 3 and max(1, 9) = 9, so the line touches the old top. The values 4,
        // 4, 4 after that start from 9 and 3 and give just 4 to 4: they lie inside the old range
        // and need no link.
        float columnLow = joined ? high : FLT_MAX;
        float columnHigh = joined ? low : -FLT_MAX;
        bool gap = false;
        for (size_t i = c * width; i < (c + 1) * width && i < values.size(); ++i) {
            // The whole column is thrown away if one value is missing, so it does not matter what
            // an infinity does to the minimum and maximum below.
            gap |= !std::isfinite(values[i]);
            columnLow = std::min(columnLow, values[i]);
            columnHigh = std::max(columnHigh, values[i]);
        }
        // A gap breaks the join, so the next column starts from the extreme values, which its
        // first sample replaces.
        joined = !gap;
        if (gap)
            continue;
        // Kept unturned and before scaling to pixels; the turning happens when the next column
        // reads them.
        low = columnLow;
        high = columnHigh;
        const auto column = static_cast<LONG>(c);
        out.push_back({column, static_cast<LONG>(low), column, static_cast<LONG>(high) + 1});
    }
    return out;
}

TEST(ColumnRule, BlockAndStreamTracesDrawTheReferenceOfTheSameSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float marker = std::bit_cast<float>(kNoValueFloatBits);
    struct Case {
        std::vector<float> values;
        size_t width;
    };
    const Case cases[] = {
        {{1, 2, 3, 7, 8, 9, 4, 4, 4}, 3},           // rising, then inside the last range
        {{9, 8, 7, 1, 2, 0, 5, 5, 6, 6}, 2},        // falling and turning
        {{1, 2, nan, 4, 5, 6, 7, 8}, 2},            // a gap in the middle of a column
        {{1, 2, 3, marker, 5, 6, 2, 1}, 2},         // the marker at a column's end
        {{3, 4, -inf, 4, 5, 6}, 2},                 // an infinity is missing too
        {{nan, 1, 2, 3, 4, 5}, 3},                  // a gap first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.values.size() << " values in columns of " << c.width);
        const auto width = static_cast<double>(c.width);
        // The cases fill whole columns, so the rule for a partial last column plays no part here.
        const auto columns = static_cast<int32_t>(c.values.size() / c.width);
        const auto expected = ColumnReference(c.values, c.width);

        auto block = BlockOf<float>(kBlockKindFloat, c.values);
        // The block is drawn in one call and the stream below in calls of one column, so both must
        // match the reference with and without state carried between calls.
        ExpectSegments(Draw(BlockLines(block.get(), width, kUnit).get(), columns, 0), expected);

        TraceRecording r;
        Kel::COMPtr<GrowingSource> source(new GrowingSource(c.values));
        source->Release();
        source->Finish();
        ExpectSegments(Draw(SourceLines(r, source.get(), width).get(), columns, 1), expected);
    }
}

} // namespace
