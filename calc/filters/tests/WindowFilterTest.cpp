// The windowed-filter framework through a probe whose steady output is the sample under the
// window's look-behind point and whose edge hooks write their index k (start edge 1000 + k,
// end edge 2000 + k) with the length of the range they were given: where the edges fall,
// short data, live pauses, skips and the protocol answers.
#include <numeric>

#include "calc/filters/WindowFilter.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;
using CalcEnumFilter::FIRFilterEnumBase;

// A single coefficient of 1 makes each steady output name the sample it came from, so a window
// that is off by one shows up as a wrong number. The edge hooks answer from ranges far enough from
// small test ramps to tell which hook ran and with which k.
class Probe final : public FIRFilterEnumBase {
public:
    Probe() : FIRFilterEnumBase(nullptr, nullptr) {}
    Probe(const Probe&) = default;

    // The copy also takes along the range lengths recorded so far.
    HRESULT Clone(ICalcEnum** copy) override
    {
        *copy = new Probe(*this);
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        *copy = new Probe(*this);
        return S_OK;
    }
    // Range lengths the edge hooks were given, in call order.
    std::vector<int32_t> ranges;

protected:
    void SetLength(int32_t n) override
    {
        // The base call has to come first, because the loop below relies on the look-behind and
        // the coefficients for the new length. For length 9 the 1 lands on index 4.
        FIRFilterEnumBase::SetLength(n);
        for (int32_t i = 0; i < n; ++i)
            m_coefficients.Set(i, i == m_lookBehind ? 1.0f : 0.0f);
    }
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override
    {
        // The range is half open, so last - first is the number of samples the hook may use.
        ranges.push_back(last - first);
        return 1000.0f + static_cast<float>(k);
    }
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override
    {
        ranges.push_back(last - first);
        return 2000.0f + static_cast<float>(k);
    }
};

Kel::COMPtr<Probe> MakeProbe(int32_t length)
{
    Kel::COMPtr<Probe> probe;
    // Attach takes over the reference the new probe is born with; adding another would leak it.
    probe.Attach(new Probe());
    int32_t flags = 0;
    // The length goes in as parameter text, so the tests use the same way in as a real
    // calculation.
    EXPECT_EQ(probe->SetParams(Kel::String(std::to_string(length).c_str()).Interface(), &flags), S_OK);
    EXPECT_EQ(flags, 0x20000000);
    return probe;
}

// Each value equals its index, so an output of 101 can only have come from sample 101.
std::vector<float> RampWindowFilter(int32_t n)
{
    std::vector<float> values(static_cast<size_t>(n));
    std::iota(values.begin(), values.end(), 0.0f);
    return values;
}

// What the probe gives over a ramp of n from the start of a record.
std::vector<float> Expected(int32_t n, int32_t length)
{
    // d samples lie before the output position in the window and length - 1 - d after it; length 9
    // has four on each side.
    const int32_t d = length / 2;
    std::vector<float> out;
    for (int32_t p = 0; p < n; ++p) {
        // The start edge is tested first, so data shorter than the window gets start-edge values
        // where both conditions hold. For n = 3000 and length 9, p = 2996 is the first end edge:
        // 2996 + 8 - 4 reaches 3000, giving 2000 + 4 + 1 + 0 = 2005.
        if (p < d)
            out.push_back(1000.0f + static_cast<float>(p));
        else if (p + length - 1 - d >= n)
            out.push_back(2000.0f + static_cast<float>(d + 1 + (p - (n - (length - 1 - d)))));
        else
            out.push_back(static_cast<float>(p));
    }
    return out;
}

TEST(WindowFilter, EdgesFallOnTheFirstLookBehindAndTheLastOutputsInAnyBlocks)
{
    for (const int32_t length : {9, 11}) {
        // Blocks of 1 and 2 split the edges over several calls, while 5000 asks for more than the
        // data holds.
        for (const int32_t block : {1, 2, 13, 813, 5000}) {
            auto probe = MakeProbe(length);
            auto made = calc_test::MakeArraySource(RampWindowFilter(3000));
            ASSERT_EQ(StartOn(probe.get(), made.source.get()), S_OK);
            HRESULT last = S_OK;
            const auto out = Pull(probe.get(), 4000, block, &last);
            EXPECT_EQ(out, Expected(3000, length)) << "length " << length << " block " << block;
            EXPECT_EQ(last, S_FALSE);
        }
    }
    // With L = 9 the first four are k = 0..3 and the last four k = 5..8.
    const auto nine = Expected(3000, 9);
    EXPECT_EQ(std::vector<float>(nine.begin(), nine.begin() + 5), (std::vector<float>{1000, 1001, 1002, 1003, 4}));
    EXPECT_EQ(std::vector<float>(nine.end() - 5, nine.end()), (std::vector<float>{2995, 2005, 2006, 2007, 2008}));
}

TEST(WindowFilter, HistoryBeforeTheOutputPositionIsReadInsteadOfAStartEdge)
{
    auto probe = MakeProbe(9);
    auto made = calc_test::MakeArraySource(RampWindowFilter(300));
    int32_t skipped = 0;
    // The source is moved before the start, so the first window, samples 96 to 104, needs four
    // samples from before the output position.
    made.source->Skip(100, &skipped);
    ASSERT_EQ(StartOn(probe.get(), made.source.get()), S_OK);
    const auto out = Pull(probe.get(), 5, 5);
    EXPECT_EQ(out, (std::vector<float>{100, 101, 102, 103, 104}));
}

TEST(WindowFilter, ShortDataGivesEdgeValuesFromTheSamplesThatExist)
{
    // Four samples at the start of a record: four start-edge values from those four.
    auto probe = MakeProbe(9);
    // With four samples and a look-behind of 4, all the outputs fall in the start edge and no end
    // edge follows.
    auto four = calc_test::MakeArraySource({5, 6, 7, 8});
    ASSERT_EQ(StartOn(probe.get(), four.source.get()), S_OK);
    HRESULT last = S_OK;
    EXPECT_EQ(Pull(probe.get(), 10, 10, &last), (std::vector<float>{1000, 1001, 1002, 1003}));
    EXPECT_EQ(last, S_FALSE);
    EXPECT_EQ(probe->ranges, (std::vector<int32_t>{4, 4, 4, 4}));

    // The history is there but the data ends inside the first window: the outputs are
    // end-edge values from the last L samples.
    auto late = MakeProbe(9);
    // Only samples 100 to 102 are left to output, while a full window around 100 would need sample
    // 104.
    auto tail = calc_test::MakeArraySource(RampWindowFilter(103));
    int32_t skipped = 0;
    tail.source->Skip(100, &skipped);
    ASSERT_EQ(StartOn(late.get(), tail.source.get()), S_OK);
    // Here k is the output's place among the last nine samples, 94 to 102: sample 100 is at index
    // 6, sample 102 at index 8.
    EXPECT_EQ(Pull(late.get(), 10, 10, &last), (std::vector<float>{2006, 2007, 2008}));
    EXPECT_EQ(last, S_FALSE);
    EXPECT_EQ(late->ranges, (std::vector<int32_t>{9, 9, 9}));
}

TEST(WindowFilter, ALiveSourceThatPausesResumesWithoutLosingTheWindow)
{
    const std::vector<float> values = RandomValues(1000, 7);
    auto whole = MakeProbe(11);
    auto all = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(whole.get(), all.source.get()), S_OK);
    const auto reference = Pull(whole.get(), 2000, 2000);

    auto probe = MakeProbe(11);
    Kel::COMPtr<PausingSource> live;
    live.Attach(new PausingSource(values, 3));
    ASSERT_EQ(StartOn(probe.get(), live.get()), S_OK);
    std::vector<float> out;
    // The steps begin with less data than one window and include several of a single sample, where
    // a window dropped or restarted at a pause would show.
    for (size_t available : {3u, 4u, 17u, 18u, 300u, 301u, 999u, 1000u}) {
        live->MakeAvailable(available);
        HRESULT hr = S_OK;
        const auto part = Pull(probe.get(), 2000, 37, &hr);
        // S_OK with fewer values than asked for means more may come; S_FALSE is kept for the real
        // end, which only the last step reaches.
        if (available < values.size()) {
            EXPECT_EQ(hr, S_OK) << "a pause is not the end of the data";
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    // The joined parts must match the unbroken run, so a pause may neither drop or repeat an
    // output nor produce end-edge values early.
    EXPECT_EQ(out, reference);
}

TEST(WindowFilter, ForwardSkipsGiveWhatReadingThroughGives)
{
    const std::vector<float> values = RandomValues(5000, 11);
    auto through = MakeProbe(9);
    auto all = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(through.get(), all.source.get()), S_OK);
    const auto reference = Pull(through.get(), 6000, 813);
    // The ranges cut from the reference below depend on this size, so the test stops here if it is
    // wrong.
    ASSERT_EQ(reference.size(), values.size());

    for (const int32_t distance : {3, 100, 139, 140, 1000, 4990}) {
        auto probe = MakeProbe(9);
        auto source = calc_test::MakeArraySource(values);
        ASSERT_EQ(StartOn(probe.get(), source.source.get()), S_OK);
        // Two outputs are taken first so that the skip starts from a window already in use;
        // positions below therefore count from 2.
        Pull(probe.get(), 2, 2);
        int32_t skipped = 0;
        EXPECT_EQ(probe->Skip(distance, &skipped), S_OK);
        EXPECT_EQ(skipped, distance);
        int32_t position = 0;
        probe->GetPosition(&position);
        EXPECT_EQ(position, 2 + distance);
        const auto after = Pull(probe.get(), 8, 8);
        // The longest skip leads to position 4992, so its eight outputs run exactly to the end and
        // include the four end-edge values.
        const std::vector<float> expected(reference.begin() + 2 + distance,
                                          reference.begin() + std::min<size_t>(reference.size(), 10 + distance));
        EXPECT_EQ(after, expected) << "skip " << distance;
    }
}

TEST(WindowFilter, BackwardSkipsRebuildTheWindowUnlessTheDataIsLive)
{
    const std::vector<float> values = RandomValues(600, 3);
    auto probe = MakeProbe(9);
    auto source = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(probe.get(), source.source.get()), S_OK);
    const auto first = Pull(probe.get(), 400, 13);
    int32_t skipped = 0;
    // Going back from 400 to 3 lands inside the start edge, so the first value read again is the
    // edge value 1003, followed by steady samples.
    EXPECT_EQ(probe->Skip(-397, &skipped), S_OK);
    EXPECT_EQ(skipped, -397);
    EXPECT_EQ(Pull(probe.get(), 10, 3), std::vector<float>(first.begin() + 3, first.begin() + 13));
    // The ten values just read leave the position at 13, so a request for 1000 back stops at the
    // start and reports -13.
    EXPECT_EQ(probe->Skip(-1000, &skipped), S_OK);
    EXPECT_EQ(skipped, -13);

    auto live = MakeProbe(9);
    auto liveSource = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(live.get(), liveSource.source.get(), 0.001, kCalcLiveData), S_OK);
    Pull(live.get(), 50, 50);
    // On live data a backward skip is refused with S_FALSE and nothing moves: the position stays
    // at the 50 values already read.
    EXPECT_EQ(live->Skip(-10, &skipped), S_FALSE);
    EXPECT_EQ(skipped, 0);
    int32_t position = 0;
    live->GetPosition(&position);
    EXPECT_EQ(position, 50);
}

TEST(WindowFilter, ProtocolAnswers)
{
    auto probe = MakeProbe(9);
    EXPECT_EQ(StartOn(probe.get(), nullptr), E_FAIL);
    int32_t traits = 0;
    probe->GetTraits(&traits);
    EXPECT_EQ(traits, 0x18000000);
    EXPECT_EQ(probe->Reset(), E_NOTIMPL);
    struct Case {
        // The input is unsigned because 0x80000000 does not fit an int32_t and would be a
        // narrowing error in the braces.
        uint32_t in;
        int32_t out;
    };
    // 0x80000000 gets the same answer as 0x40000000, the combined 0x30000000 keeps both its bits,
    // and 2 on its own maps to 0.
    for (const Case c : {Case{0x80000000u, 0x40000002}, Case{0x40000000u, 0x40000002}, Case{0x20000000u, 0x20000002},
                         Case{0x10000000u, 0x10000002}, Case{0x30000000u, 0x30000002}, Case{0x00000002u, 0}}) {
        int32_t out = 0;
        probe->MapSourceChange(0, static_cast<int32_t>(c.in), &out);
        EXPECT_EQ(out, c.out) << std::hex << c.in;
    }
    Kel::COMPtr<IAutoKelString> params;
    probe->GetParams(params.ClearForOutput());
    // The parameters come back as the text that was set.
    EXPECT_EQ(Kel::String(params.get()), Kel::String(u"9"));
}

} // namespace
