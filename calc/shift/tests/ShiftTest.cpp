// The shift by a delay in seconds: its rounding, its padding at either end, skips.
#include "calc/shift/Shift.h"
#include "calc/shift/tests/ShiftTestSupport.h"

namespace {

using namespace shift_test;

// The source moved by s ticks over n outputs, padded with its first and last values.
std::vector<float> Moved(const std::vector<float>& x, int32_t s, size_t n)
{
    std::vector<float> out;
    for (size_t t = 0; t < n; ++t) {
        // Computes the expected index directly, without any running state. Over 40 samples, s = 3
        // maps t = 1 to -2, clamped to 0; s = -3 maps t = 38 to 41, clamped to 39.
        const int64_t from = static_cast<int64_t>(t) - s;
        out.push_back(x[static_cast<size_t>(std::clamp<int64_t>(from, 0, static_cast<int64_t>(x.size()) - 1))]);
    }
    return out;
}

TEST(Shift, TheDelayIsRoundedHalfAwayFromZero)
{
    struct Case {
        double delay;
        double secsPerTick;
        int32_t ticks;
    };
    // The halves are exact in binary, such as 0.625 / 0.25 = 2.5, so rounding alone decides them.
    // The last rows cover a quotient beyond int32_t and a zero tick length.
    const Case cases[] = {{0.375, 0.25, 2}, {-0.375, 0.25, -2}, {0.625, 0.25, 3}, {-0.625, 0.25, -3},
                          {0.1, 0.25, 0},   {1e300, 0.001, INT32_MAX}, {1.0, 0.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CalcEnumShift::ShiftTicksOf(c.delay, c.secsPerTick), c.ticks) << c.delay;
}

TEST(Shift, ParametersKeepThePreviousDelayWhenNoNumberIsGiven)
{
    auto recording = calc_test::MakeRecording();
    // The delay of 0.75 set here must survive the failed SetParams below, which still reports the
    // change flags.
    auto made = MakeShiftEnum(0, u"0.75", recording.get());
    int32_t flags = 0;
    EXPECT_EQ(made.calc->SetParams(Kel::String(u"words").Interface(), &flags), S_FALSE);
    EXPECT_EQ(flags, kCalcChangeWindowedAll);
    Kel::COMPtr<IAutoKelString> text;
    made.calc->GetParams(text.ClearForOutput());
    EXPECT_EQ(Kel::String(text.get()), Kel::String(u"0.75"));
}

TEST(Shift, EitherWayPadsWithTheValueAtTheEndItLeaves)
{
    const std::vector<float> x = Ramp(40);
    struct Case {
        const char16_t* delay;
        int32_t ticks;
    };
    // A delay of 100 s is 400 ticks against a record of 40, so those outputs consist of padding
    // alone.
    const Case cases[] = {{u"0.75", 3}, {u"-0.75", -3}, {u"0", 0}, {u"100", 400}, {u"-100", -400}};
    for (const Case& c : cases) {
        // Small steps split the padding over several Next calls, which works only if m_lag carries
        // over between them; 40 does it all in one call.
        for (const int32_t step : {1, 4, 40}) {
            auto recording = calc_test::MakeRecording();
            recording->AddRecord({40}, 0.25);
            auto made = MakeShiftEnum(0, c.delay, recording.get());
            auto source = calc_test::MakeArraySource(x);
            ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.25), S_OK);
            const auto out = Pull(made.values.get(), 40, step);
            EXPECT_EQ(out, Moved(x, c.ticks, 40)) << Kel::String(c.delay).NarrowText() << " in " << step;
        }
    }
}

TEST(Shift, ANegativeShiftEndsOnItsLastValueOnceTheSourceHasEnded)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({10}, 1.0);
    auto made = MakeShiftEnum(0, u"-3", recording.get());
    auto source = calc_test::MakeArraySource(Ramp(10));
    ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 1.0), S_OK);
    HRESULT result = S_OK;
    const auto out = Pull(made.values.get(), 20, 20, &result);
    // One Next drops 1 to 3, reads the seven samples 4 to 10 and adds three more 10s. That is 10
    // of the 20 asked for, hence S_FALSE.
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7, 8, 9, 10, 10, 10, 10}));
    EXPECT_EQ(result, S_FALSE);
}

TEST(Shift, SkipThenNextGivesWhatReadingThroughGives)
{
    const std::vector<float> x = Ramp(200);
    // At 0.1 s per tick these are shifts of 7, -7 and 120; the last keeps every output read here
    // inside the leading padding.
    for (const char16_t* delay : {u"0.7", u"-0.7", u"12"}) {
        auto recording = calc_test::MakeRecording();
        recording->AddRecord({200}, 0.1);
        const int32_t s = CalcEnumShift::ShiftTicksOf(std::stod(Kel::String(delay).NarrowText()), 0.1);
        const auto through = Moved(x, s, 200);
        auto made = MakeShiftEnum(0, delay, recording.get());
        auto source = calc_test::MakeArraySource(x);
        ASSERT_EQ(StartOn(made.calc.get(), source.source.get(), 0.1), S_OK);
        int32_t moved = 0;
        // For a shift of 7, these five outputs read just one source sample, leaving the output at
        // 5 and the source at 1. Skip moves them to 55 and 51, and the next read steps the source
        // back to 48, which is 55 - 7.
        std::vector<float> got = Pull(made.values.get(), 5, 5);
        ASSERT_EQ(made.values->Skip(50, &moved), S_OK);
        EXPECT_EQ(moved, 50);
        const auto after = Pull(made.values.get(), 20, 7);
        // The output goes from 75 back to 35. With a shift of 120 the source already stands at 0
        // and cannot follow, but the skip must still report success.
        ASSERT_EQ(made.values->Skip(-40, &moved), S_OK);
        const auto back = Pull(made.values.get(), 10, 10);
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i], through[55 + i]) << Kel::String(delay).NarrowText() << " " << i;
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_EQ(back[i], through[35 + i]) << Kel::String(delay).NarrowText() << " " << i;
        int32_t position = 0;
        made.values->GetPosition(&position);
        // 5 + 50 + 20 - 40 + 10 = 45, the same for each delay since the position counts outputs.
        EXPECT_EQ(position, 45);
    }
}

TEST(Shift, StartWithoutASourceFails)
{
    auto recording = calc_test::MakeRecording();
    auto made = MakeShiftEnum(0, u"1", recording.get());
    EXPECT_EQ(StartOn(made.calc.get(), nullptr, 0.1), E_FAIL);
    int32_t flags = 0;
    made.calc->MapSourceChange(0, 0x20000000, &flags);
    EXPECT_EQ(flags, kCalcChangeWindowedAll);
    // flags still holds the result of the previous call; a top bit must replace it, not add to it.
    made.calc->MapSourceChange(0, 0x40000000, &flags);
    EXPECT_EQ(flags, kCalcChangeAll);
}

} // namespace
