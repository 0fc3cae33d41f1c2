// The enumerators that run across segments: over a range of one record, over a record's
// segments as a queue of blocks, and the live queue that goes on with the segments added
// while sampling (added here by the recording's own notification of new segments).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/SourcePolyLines.h"
#include "app/data/units/UnitConversion.h"

namespace {

using namespace Kymar;
using Values = std::vector<float>;

constexpr uint32_t kRecordEnumRaw = kFlagRawBlock;

AllChanRef SegmentOf(const std::vector<int16_t>& samples, bool recordStart);

// One 16-bit channel of length ticks valued first, first + 1, ...
AllChanRef SegmentFrom(int16_t first, uint32_t length, bool recordStart)
{
    std::vector<int16_t> samples(length);
    for (uint32_t i = 0; i < length; ++i)
        samples[i] = static_cast<int16_t>(first + i);
    return SegmentOf(samples, recordStart);
}

AllChanRef SegmentOf(const std::vector<int16_t>& samples, bool recordStart)
{
    const auto length = static_cast<uint32_t>(samples.size());
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = length;
    segment->m_info.flags = recordStart ? kRecordStart : 0;
    segment->m_info.secsPerTick = 0.001;
    BlockHeader header;
    header.samplesPerTick = 1;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    const uint32_t bytes = kBlobHeaderBytes + (length + 1) * 2;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    block->AppendSamples(length, 2, samples.data(), VARIANT_FALSE, &appended);
    auto* rep = new BlockRep();
    rep->m_rawBlock = block;
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

Values Read(IEnumFloatEx* values, int32_t count, HRESULT* result = nullptr)
{
    Values got(static_cast<size_t>(count));
    int32_t fetched = -1;
    const HRESULT hr = values->Next(count, got.data(), &fetched);
    if (result)
        *result = hr;
    got.resize(static_cast<size_t>(std::max(fetched, 0)));
    return got;
}

Values Span(float first, float last)
{
    Values run;
    for (float v = first; v <= last; ++v)
        run.push_back(v);
    return run;
}

int32_t PositionOf(IEnumFloatEx* values)
{
    int32_t position = -1;
    values->GetPosition(&position);
    return position;
}

// Record 0: segments 0 (values 0-9) and 1 (10-19); record 1: segment 2 (100-109).
class RecordEnumTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    void SetUp() override
    {
        r = new KymarMemData(1, 128, 0);
        r->AddRef();
        r->AppendSegment(SegmentFrom(0, 10, true));
        r->AppendSegment(SegmentFrom(10, 10, false));
        r->AppendSegment(SegmentFrom(100, 10, true));
        r->RebuildSegmentInfo();
    }
    void TearDown() override { r->Release(); }

    Kel::COMPtr<IEnumFloatEx> RecordEnum(uint32_t start, uint32_t end, HRESULT expected = S_OK)
    {
        Kel::COMPtr<IEnumFloatEx> values;
        EXPECT_EQ(r->CreateRecordEnum(kRecordEnumRaw, start, end, 0, nullptr, values.ClearForOutput()), expected);
        return values;
    }
    // A new segment of the record being sampled, as the sampling code hands it on.
    void AddLiveSegment(int16_t first)
    {
        r->AppendSegment(SegmentFrom(first, 10, false));
        r->RebuildSegmentInfo();
        r->OnLine().TellBlocksAdded(r->Segments().back().get());
    }

    KymarMemData* r = nullptr;
};

TEST_F(RecordEnumTest, RangeCountsFromTheRecordStartAndStaysInItsRecord)
{
    // Within one segment: the segment's values, positions counted from the record's start.
    auto inside = RecordEnum(PackPosition(1, 3), PackPosition(1, 8));
    EXPECT_EQ(PositionOf(inside), 13);
    HRESULT result = S_OK;
    EXPECT_EQ(Read(inside, 10, &result), Span(13, 17));
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(PositionOf(inside), 18);

    // An end in the next record is cut at the end of the start's record.
    auto across = RecordEnum(PackPosition(0, 5), PackPosition(2, 4));
    EXPECT_EQ(Read(across, 30, &result), Span(5, 19));
    EXPECT_EQ(result, S_FALSE);

    // Nothing to enumerate.
    struct Empty {
        uint32_t start, end;
    };
    for (const Empty& e : {Empty{PackPosition(1, 5), PackPosition(1, 5)}, Empty{PackPosition(2, 4), PackPosition(1, 0)},
                           Empty{PackPosition(2, 10), PackPosition(3, 0)}}) {
        auto none = RecordEnum(e.start, e.end, S_FALSE);
        EXPECT_EQ(none.get(), nullptr);
    }
}

TEST_F(RecordEnumTest, SkipsBackIntoEarlierSegmentsOfTheRecordOnly)
{
    auto values = RecordEnum(PackPosition(1, 0), PackPosition(1, 10));
    int32_t skipped = 0;
    EXPECT_EQ(values->Skip(-3, &skipped), S_OK);
    EXPECT_EQ(skipped, -3);
    EXPECT_EQ(PositionOf(values), 7);
    EXPECT_EQ(Read(values, 2), Span(7, 8));
    // Forward again across the segment boundary.
    EXPECT_EQ(values->Skip(4, &skipped), S_OK);
    EXPECT_EQ(Read(values, 1), Values{13});

    Kel::COMPtr<IEnumFloatEx> copy;
    ASSERT_EQ(values->Clone(copy.ClearForOutput()), S_OK);
    // Stops at the record's start.
    EXPECT_EQ(values->Skip(-100, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -14);
    EXPECT_EQ(Read(values, 1), Values{0});
    // The clone went on where it was; Reset goes back to the start.
    EXPECT_EQ(Read(copy, 2), Span(14, 15));
    EXPECT_EQ(values->Reset(), S_OK);
    EXPECT_EQ(PositionOf(values), 10);
    EXPECT_EQ(Read(values, 1), Values{10});
    VARIANT_BOOL complete = VARIANT_TRUE;
    EXPECT_EQ(values->MayGrow(&complete), S_FALSE);
    EXPECT_EQ(complete, VARIANT_FALSE);
}

TEST_F(RecordEnumTest, RecordRangesByRecordTicks)
{
    Kel::COMPtr<IEnumFloatEx> values;
    ASSERT_EQ(r->EnumRecordRange(kRecordEnumRaw, 0, 5, 0, 15, nullptr, values.ClearForOutput()), S_OK);
    EXPECT_EQ(Read(values, 20), Span(5, 14));
    EXPECT_EQ(r->EnumRecordRange(kRecordEnumRaw, 0, 6, 0, 5, nullptr, values.ClearForOutput()), E_INVALIDARG);
    EXPECT_EQ(values.get(), nullptr);

    // While record 2 is sampled: only an open end may reach into it.
    r->SetSampling(true, true);
    EXPECT_EQ(r->EnumRecordRange(kRecordEnumRaw, 0, 0, 2, 50, nullptr, values.ClearForOutput()), E_FAIL);
    EXPECT_EQ(values.get(), nullptr);
    ASSERT_EQ(r->EnumRecordRange(kRecordEnumRaw, 0, 0, 2, 0x7FFFFFFF, nullptr, values.ClearForOutput()), S_OK);
    EXPECT_TRUE(Read(values, 5).empty());
    // Its first segment arrives while sampling.
    r->AppendSegment(SegmentFrom(200, 10, true));
    r->RebuildSegmentInfo();
    r->OnLine().TellBlocksAdded(r->Segments().back().get());
    EXPECT_EQ(Read(values, 3), Span(200, 202));
    values.Reset();
    r->SetSampling(false, false);
}

TEST_F(RecordEnumTest, ASegmentsRecordRangeNeedsTheRecordMap)
{
    uint32_t start = 1;
    uint32_t end = 1;
    ASSERT_TRUE(r->RecordRangeOfSegment(1, start, end));
    EXPECT_EQ(start, PackPosition(0, 0));
    EXPECT_EQ(end, PackPosition(1, 10));
    EXPECT_FALSE(r->RecordRangeOfSegment(3, start, end));
    EXPECT_EQ(r->GetSegmentRecordRange(3, &start, &end), E_FAIL);

    // Segments whose record map was never built have no record range to give.
    Kel::COMPtr<KymarMemData> unmapped(new KymarMemData(1, 128, 0));
    unmapped->AppendSegment(SegmentFrom(0, 10, true));
    EXPECT_FALSE(unmapped->RecordRangeOfSegment(0, start, end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(unmapped->RecordEndPosition(0), 0u);
    EXPECT_EQ(unmapped->GetSegmentRecordRange(0, &start, &end), E_FAIL);
}

TEST_F(RecordEnumTest, RecordQueuesReadTheRecordsSegmentsInOrder)
{
    Kel::COMPtr<IEnumFloatEx> values;
    EXPECT_EQ(r->CreateRecordQueueEnum(kRecordEnumRaw, 2, 2, 0, nullptr, values.ClearForOutput()), S_FALSE);
    ASSERT_NE(values.get(), nullptr);
    HRESULT result = S_OK;
    EXPECT_TRUE(Read(values, 4, &result).empty());
    EXPECT_EQ(result, S_FALSE);

    // Stops at the end of the first segment's record.
    ASSERT_EQ(r->CreateRecordQueueEnum(kRecordEnumRaw, 0, 99, 0, nullptr, values.ClearForOutput()), S_OK);
    EXPECT_EQ(Read(values, 25, &result), Span(0, 19));
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(PositionOf(values), 20);
    int32_t skipped = 0;
    EXPECT_EQ(values->Skip(-1, &skipped), E_FAIL);
    EXPECT_EQ(values->Reset(), E_NOTIMPL);

    // A queue without recording takes the blocks its caller gives it.
    ASSERT_EQ(r->CreateEmptyQueueEnum(kRecordEnumRaw, 0, nullptr, values.ClearForOutput()), S_OK);
    Kel::COMPtr<IBlockDataQueue> feed;
    ASSERT_EQ(values->QueryInterface(IBlockDataQueue::iid, feed.ClearForOutputVoid()), S_OK);
    feed->AddBlock(r->Segments()[2].get());
    EXPECT_EQ(values->Skip(8, &skipped), S_OK);
    EXPECT_EQ(Read(values, 5), Span(108, 109));
}

TEST_F(RecordEnumTest, LiveQueueAndItsClonesGetTheSegmentsAddedWhileSampling)
{
    r->SetSampling(true, true);
    Kel::COMPtr<IEnumFloatEx> live;
    ASSERT_EQ(r->CreateLiveQueueEnum(kRecordEnumRaw, PackPosition(2, 4), kLivePosition, 0, nullptr, live.ClearForOutput()),
              S_OK);
    EXPECT_EQ(PositionOf(live), 4);
    Kel::COMPtr<IBlockDataQueue> feed;
    EXPECT_EQ(live->QueryInterface(IBlockDataQueue::iid, feed.ClearForOutputVoid()), E_NOINTERFACE);
    EXPECT_EQ(Read(live, 3), Span(104, 106));

    Kel::COMPtr<IEnumFloatEx> clone;
    ASSERT_EQ(live->Clone(clone.ClearForOutput()), S_OK);
    AddLiveSegment(110);
    EXPECT_EQ(Read(clone, 20), Span(107, 119));
    EXPECT_EQ(PositionOf(clone), 20);
    EXPECT_EQ(Read(live, 5), Span(107, 111));

    // Once the live one goes, the recording hands nothing more to it or its clone.
    live.Reset();
    AddLiveSegment(120);
    HRESULT result = S_OK;
    EXPECT_TRUE(Read(clone, 5, &result).empty());
    EXPECT_EQ(result, S_FALSE);

    // Not sampling: the live queue is the record enumerator.
    r->SetSampling(false, false);
    ASSERT_EQ(r->CreateLiveQueueEnum(kRecordEnumRaw, PackPosition(0, 2), PackPosition(1, 1), 0, nullptr, live.ClearForOutput()),
              S_OK);
    EXPECT_EQ(Read(live, 20), Span(2, 10));
}

// The record's values handed on by Next alone: what a source that cannot fold gives.
class NextOnly final : public ComObject<IEnumFloatEx> {
public:
    explicit NextOnly(IEnumFloatEx* inner) : m_inner(inner) {}
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override { return m_inner->Next(count, values, fetched); }
    HRESULT Skip(int32_t count, int32_t* skipped) override { return m_inner->Skip(count, skipped); }
    HRESULT Reset() override { return m_inner->Reset(); }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        Kel::COMPtr<IEnumFloatEx> inner;
        const HRESULT hr = m_inner->Clone(inner.ClearForOutput());
        *copy = SUCCEEDED(hr) ? new NextOnly(inner.get()) : nullptr;
        return hr;
    }
    HRESULT GetPosition(int32_t* position) override { return m_inner->GetPosition(position); }
    HRESULT GetRemaining(int32_t* count) override { return m_inner->GetRemaining(count); }
    HRESULT MayGrow(VARIANT_BOOL* answer) override { return m_inner->MayGrow(answer); }

private:
    ~NextOnly() override = default;
    Kel::COMPtr<IEnumFloatEx> m_inner;
};

// Every column of a range trace, drawn a few pixels a call, with the call's answers.
std::vector<LONG> DrawRange(IEnumFloatEx* source, double ticksPerPixel, const double* scaling)
{
    Kel::COMPtr<IPolyLineEnum> lines;
    lines.Attach(EnumPolyLine::CreateFromSource(source, ticksPerPixel, 0, scaling));
    std::vector<LONG> drawn;
    for (int32_t x = 0; x < 2000;) {
        POINT points[14];
        int32_t written = 0;
        int32_t done = 0;
        const HRESULT hr = lines->Next(x, 7, 14, points, &written, &done);
        drawn.push_back(hr);
        for (int32_t i = 0; i < written; ++i) {
            drawn.push_back(points[i].x);
            drawn.push_back(points[i].y);
        }
        if (done == 0)
            break;
        x += done;
    }
    return drawn;
}

TEST(RecordEnumFold, RangeTracesFoldedAtTheBlocksDrawWhatTheValuesHandedOutDraw)
{
    UnitConvert::InstallUnitsLibrary();
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // The recording starts uncounted.
    Kel::COMPtr<KymarMemData> r(new KymarMemData(1, 128, 0));
    // A record of three segments, the middle one short, then a record of one.
    for (const auto& [length, start] : {std::pair{3000u, true}, std::pair{37u, false}, std::pair{4100u, false},
                                        std::pair{500u, true}}) {
        std::vector<int16_t> samples(length);
        for (int16_t& s : samples)
            s = static_cast<int16_t>(sample(random));
        r->AppendSegment(SegmentOf(samples, start));
    }
    r->RebuildSegmentInfo();
    // Unscaled and by a float-exact positive factor the blocks fold; by other factors they
    // hand their values out.
    const double half[2] = {0.5, 0};
    const double negative[2] = {-2, 0};
    const double inexact[2] = {0.1, 0};
    for (const double* scaling : {static_cast<const double*>(nullptr), half, negative, inexact}) {
        for (const double ticksPerPixel : {2.0, 7.5, 64.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << "ticks per pixel " << ticksPerPixel << " scale "
                                            << (scaling ? scaling[0] : 1));
            // The block's own record enumerator, as the recording's traces make it.
            IBlockData* block = r->Segments().front()->At(0)->m_rawBlock.get();
            auto* face = static_cast<IKymarData2*>(r.get());
            Kel::COMPtr<IEnumFloatEx> folding;
            Kel::COMPtr<IEnumFloatEx> plain;
            ASSERT_EQ(block->CreateRecordEnum(face, kRecordEnumRaw, 0, 11, 0, 0x7FFFFFFF, scaling, VARIANT_FALSE,
                                              folding.ClearForOutput()),
                      S_OK);
            ASSERT_EQ(block->CreateRecordEnum(face, kRecordEnumRaw, 0, 11, 0, 0x7FFFFFFF, scaling, VARIANT_FALSE,
                                              plain.ClearForOutput()),
                      S_OK);
            Kel::COMPtr<IEnumFloatEx> nextOnly;
            nextOnly.Attach(new NextOnly(plain.get()));
            const double pixelScaling[2] = {1, 0};
            EXPECT_EQ(DrawRange(folding.get(), ticksPerPixel, pixelScaling),
                      DrawRange(nextOnly.get(), ticksPerPixel, pixelScaling));
        }
    }
}

} // namespace
