// The step interpolator and the box-car decimator: where boxes and holds fall, the partial
// last box, the host's tick rate, factors that would never move on, and skips against
// reading through.
#include <numeric>

#include "calc/filters/RateEnums.h"
#include "calc/filters/tests/FilterTestSupport.h"

namespace {

using namespace filter_test;

// A recording that answers nothing: the interpolator keeps its parameter.
class NoHost final : public calc_test::RecordingStubs {};

Kel::COMPtr<NoHost> MakeNoHost()
{
    Kel::COMPtr<NoHost> made;
    // Attach takes over the reference that the new object starts with, so none is added here.
    made.Attach(new NoHost());
    return made;
}

// Consecutive whole numbers make an output value name the input it came from, and their small
// means are exact in float.
std::vector<float> Ramp(int32_t n, float from = 1)
{
    std::vector<float> values(static_cast<size_t>(n));
    std::iota(values.begin(), values.end(), from);
    return values;
}

TEST(BoxCarDecimator, BoxesOfTwoAndAHalfGiveTheirMeansAndAPartialBoxOnlyAtTheEnd)
{
    auto recording = calc_test::MakeRecording();
    // Boxes [0,2) [2,5) [5,7) [7,10), then one value of the box ending at 12.
    const std::vector<float> expected = {1.5f, 4.0f, 6.5f, 9.0f, 11.0f};
    for (const int32_t block : kBlocks) {
        auto made = MakeEnum(CalcEnumRow::BoxCarDecimator, u"2.5", recording.get());
        EXPECT_EQ(made.flags, 0x20000002);
        auto source = calc_test::MakeArraySource(Ramp(11));
        ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
        HRESULT last = S_OK;
        // Ten values are asked for and five exist, so the last call comes up short and must report
        // the end of the data.
        EXPECT_EQ(Pull(made.values.get(), 10, block, &last), expected) << block;
        EXPECT_EQ(last, S_FALSE);
    }
    double secsPerTick = 0;
    auto made = MakeEnum(CalcEnumRow::BoxCarDecimator, u"2.5", recording.get());
    auto source = calc_test::MakeArraySource(Ramp(11));
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
    made.calc->GetOutputInfo(&secsPerTick, nullptr);
    // One output stands for 2.5 inputs of 0.001 s each.
    EXPECT_DOUBLE_EQ(secsPerTick, 0.0025);

    // Live data that pauses inside a box keeps the box open.
    auto live = MakeEnum(CalcEnumRow::BoxCarDecimator, u"2.5", recording.get());
    Kel::COMPtr<PausingSource> partial;
    // The box over inputs 10 and 11 has only its first value available. A partial mean would be
    // 11, the right answer at the end of the data but wrong while more may come.
    partial.Attach(new PausingSource(Ramp(12), 11));
    ASSERT_EQ(StartOn(live.calc.get(), partial.get()), S_OK);
    HRESULT last = S_OK;
    EXPECT_EQ(Pull(live.values.get(), 10, 10, &last), std::vector<float>(expected.begin(), expected.begin() + 4));
    // S_OK with too few values means a pause; S_FALSE here would tell the reader to stop for good.
    EXPECT_EQ(last, S_OK);
    partial->MakeAvailable(12);
    // The value 11 read before the pause must still be in the open box: (11 + 12) / 2 = 11.5.
    EXPECT_EQ(Pull(live.values.get(), 10, 10, &last), std::vector<float>{11.5f});
}

TEST(StepInterpolator, OneAndAHalfTicksPerValueHoldFor1212)
{
    // A recording that gives a tick rate would replace the factor 1.5, so this test needs one that
    // does not answer.
    auto recording = MakeNoHost();
    // Input i fills the outputs from 1.5 * i up to 1.5 * (i + 1), both rounded down: value 1 gets
    // output 0, value 2 gets 1 and 2, value 3 gets 3, value 4 gets 4 and 5.
    const std::vector<float> expected = {1, 2, 2, 3, 4, 4, 5, 6, 6};
    for (const int32_t block : kBlocks) {
        auto made = MakeEnum(CalcEnumRow::StepInterpolator, u"1.5", recording.get());
        auto source = calc_test::MakeArraySource(Ramp(6));
        ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
        HRESULT last = S_OK;
        EXPECT_EQ(Pull(made.values.get(), 20, block, &last), expected) << block;
        EXPECT_EQ(last, S_FALSE);
    }
}

TEST(StepInterpolator, WithAHostItFollowsTheSegmentsTickRate)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({100}, 0.001);
    // The parameter 7 must have no effect here. The factor comes from the source interval over the
    // recording's interval, 0.004 / 0.001 = 4, and the output runs at the recording's 0.001 s.
    auto made = MakeEnum(CalcEnumRow::StepInterpolator, u"7", recording.get());
    auto source = calc_test::MakeArraySource(Ramp(5));
    // A source at a quarter of the tick rate.
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.004), S_OK);
    EXPECT_DOUBLE_EQ(static_cast<RateEnums::StepInterpolator*>(made.calc.get())->OutPerIn(), 4.0);
    double secsPerTick = 0;
    made.calc->GetOutputInfo(&secsPerTick, nullptr);
    EXPECT_DOUBLE_EQ(secsPerTick, 0.001);
    EXPECT_EQ(Pull(made.values.get(), 9, 9), (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2, 3}));
}

TEST(RateEnums, FactorsBelowOneGiveAPlainCopy)
{
    auto recording = MakeNoHost();
    for (const CalcEnumRow row : {CalcEnumRow::BoxCarDecimator, CalcEnumRow::StepInterpolator}) {
        // A box narrower than one input could end where it began, and a hold of less than one tick
        // could yield nothing. Such factors, NaN and an empty text therefore act as a factor of 1:
        // 50 values in, the same 50 out.
        for (const char16_t* params : {u"0", u"-2", u"0.5", u"nan", u""}) {
            auto made = MakeEnum(row, params, recording.get());
            auto source = calc_test::MakeArraySource(Ramp(50));
            ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
            EXPECT_EQ(Pull(made.values.get(), 100, 13), Ramp(50)) << Kel::String(params).NarrowText();
        }
    }
}

TEST(RateEnums, SkipsForwardAndBackGiveWhatReadingGives)
{
    auto recording = MakeNoHost();
    // The longest path, 333 outputs plus the 15 read around the skip, must fit into the shortest
    // run. Boxes of 7 turn 3000 values into about 428 outputs, so a larger distance needs more
    // input.
    const std::vector<float> x = RandomValues(3000, 17);
    struct Case {
        CalcEnumRow row;
        const char16_t* params;
    };
    for (const Case c : {Case{CalcEnumRow::BoxCarDecimator, u"2.5"}, Case{CalcEnumRow::BoxCarDecimator, u"7"},
                         Case{CalcEnumRow::StepInterpolator, u"1.5"}, Case{CalcEnumRow::StepInterpolator, u"3"}}) {
        auto through = MakeEnum(c.row, c.params, recording.get());
        auto all = calc_test::MakeArraySource(x);
        ASSERT_EQ(StartOn(through.calc.get(), all.source.get()), S_OK);
        const auto reference = Pull(through.values.get(), 100000, 813);
        for (const int32_t distance : {1, 40, 333}) {
            auto made = MakeEnum(c.row, c.params, recording.get());
            auto source = calc_test::MakeArraySource(x);
            ASSERT_EQ(StartOn(made.calc.get(), source.source.get()), S_OK);
            // Reading five values first makes the skip start inside the run, where a fractional
            // factor has already shifted the box or hold edges.
            Pull(made.values.get(), 5, 2);
            int32_t skipped = 0;
            EXPECT_EQ(made.values->Skip(distance, &skipped), S_OK);
            EXPECT_EQ(skipped, distance);
            // Five values were read before the skip, so reading resumes at output 5 + distance,
            // whatever the fraction at that point.
            EXPECT_EQ(Pull(made.values.get(), 10, 3),
                      std::vector<float>(reference.begin() + 5 + distance, reference.begin() + 15 + distance))
                << Kel::String(c.params).NarrowText() << " skip " << distance;
            // The position is now 5 + distance + 10, so this skip lands exactly on output 0. It
            // must count as complete and answer S_OK with the full negative distance.
            EXPECT_EQ(made.values->Skip(-distance - 15, &skipped), S_OK);
            EXPECT_EQ(skipped, -distance - 15);
            EXPECT_EQ(Pull(made.values.get(), 10, 13), std::vector<float>(reference.begin(), reference.begin() + 10))
                << Kel::String(c.params).NarrowText() << " back " << distance;
        }
    }
}

TEST(RateEnums, ProtocolAnswers)
{
    auto recording = MakeNoHost();
    for (const CalcEnumRow row : {CalcEnumRow::BoxCarDecimator, CalcEnumRow::StepInterpolator}) {
        auto made = MakeEnum(row, u"2", recording.get());
        EXPECT_EQ(StartOn(made.calc.get(), nullptr), E_FAIL);
        int32_t traits = 0;
        made.calc->GetTraits(&traits);
        EXPECT_EQ(traits, 0x20000000);
        // Rewinding goes through a negative Skip, as the test above does, and not through Reset.
        EXPECT_EQ(made.values->Reset(), E_NOTIMPL);
        int32_t flags = 0;
        // The parameter is a signed 32-bit number and the constant has its top bit set, so the
        // cast keeps the bits and makes the value negative.
        made.calc->MapSourceChange(0, static_cast<int32_t>(0x80000000u), &flags);
        EXPECT_EQ(flags, 0x40000002);
        Kel::COMPtr<IAutoKelString> text;
        made.calc->GetParams(text.ClearForOutput());
        EXPECT_EQ(Kel::String(text.get()), Kel::String(u"2"));
    }
    auto two = MakeEnum(CalcEnumRow::BoxCarDecimator, u"2", recording.get());
    auto a = calc_test::MakeArraySource(Ramp(4));
    auto b = calc_test::MakeArraySource(Ramp(4));
    // StartOn passes one source at most, so the arrays for two are set up by hand.
    IUnknown* sources[2] = {a.source.get(), b.source.get()};
    IAutoKelString* units[2] = {nullptr, nullptr};
    EXPECT_EQ(two.calc->Start(0, 2, sources, units, 0.001, 0), E_FAIL) << "the decimator takes one source";
}

} // namespace
