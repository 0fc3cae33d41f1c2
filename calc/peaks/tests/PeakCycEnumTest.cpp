// The peak finder's faces: parameters, start, reading, seeking and skipping events, clones,
// and running out of memory.
#include <gtest/gtest.h>

#include <bit>

#include "calc/peaks/tests/PeakTestSupport.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace peak_test;

TEST(PeakCycEnum, AFreshFinderAnswersItsDefaults)
{
    auto recording = Recording(100);
    // With no parameter text the finder shows its built-in state, before any source is bound.
    const Finder finder = MakeFinder(recording.get(), nullptr);
    int32_t value = -1;
    EXPECT_EQ(finder.events->GetEventPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(finder.calc->GetTraits(&value), S_OK);
    EXPECT_EQ(value, 0x10000000);
    EXPECT_EQ(finder.events->GetEventSize(&value), S_OK);
    // One event is 16 bytes, the unit behind the byte sizes that NextEvents takes.
    EXPECT_EQ(value, 16);
    double seconds = -1;
    // The text and the -1 above are placeholders that the call must overwrite, so an untouched
    // output would fail the checks.
    Kel::String units(u"x");
    EXPECT_EQ(finder.calc->GetOutputInfo(&seconds, units.OutArg()), S_OK);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_TRUE(units.IsEmpty());
    EXPECT_EQ(finder.events->Reserved10(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(finder.events->Reserved11(&value), S_OK);
}

TEST(PeakCycEnum, SetParamsReadsTheSourceTextCallIndexAndNumbersKeepingDefaults)
{
    auto recording = Recording(100);
    struct Case {
        const char16_t* text;
        double minHeight, minPeriod, resetTime;
        const char16_t* params;
    };
    // The fields are split by tabs: source text, call index, then minimum height, minimum period
    // and reset time. Reading stops at the first number that is bad, so in the case with x the 3
    // after it is not taken as the period. 1e400 exceeds a double and also leaves the default 1.
    const Case cases[] = {
        {u"ch2\t0\t0.3", 0.3, 0, 120, u"0.3\t0\t120"},
        {u"ch1\t-1", 1, 0, 120, u"1\t0\t120"},
        {u"Ch1\t0\t0.5\t0.25\t10.5", 0.5, 0.25, 10.5, u"0.5\t0.25\t10.5"},
        {u"Ch1\t0\tx\t3", 1, 0, 120, u"1\t0\t120"},
        {u"", 1, 0, 120, u"1\t0\t120"},
        {u"Ch1\t0\t1e400", 1, 0, 120, u"1\t0\t120"},
    };
    for (const Case& c : cases) {
        // A new finder per case, so a kept default cannot be a value left over from the case
        // before.
        const Finder finder = MakeFinder(recording.get(), nullptr);
        int32_t flags = 0;
        EXPECT_EQ(finder.calc->SetParams(Kel::String(c.text).Interface(), &flags), S_OK);
        EXPECT_EQ(flags, 0x20000002);
        EXPECT_EQ(finder.Object().MinHeight(), c.minHeight) << Kel::String(c.text).NarrowText();
        EXPECT_EQ(finder.Object().MinPeriod(), c.minPeriod) << Kel::String(c.text).NarrowText();
        EXPECT_EQ(finder.Object().ResetTime(), c.resetTime) << Kel::String(c.text).NarrowText();
        Kel::String params;
        EXPECT_EQ(finder.calc->GetParams(params.OutArg()), S_OK);
        // The text handed back holds only the three numbers, without the source text and call
        // index.
        EXPECT_EQ(params.View(), std::u16string_view(c.params));
    }
}

TEST(PeakCycEnum, StartNeedsOneSampleSource)
{
    auto recording = Recording(100);
    const Finder finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    auto a = calc_test::MakeArraySource(Sine(100, 10));
    IUnknown* two[2] = {a.source.get(), a.source.get()};
    IAutoKelString* units[2] = {nullptr, nullptr};
    // Two sources are refused even though each would do alone.
    EXPECT_EQ(finder.calc->Start(0, 2, two, units, 0.001, 0), E_FAIL);
    const Finder other = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    IUnknown* events[1] = {other.events.get()};
    // Another finder yields events, not samples, so it cannot serve as the source.
    EXPECT_EQ(finder.calc->Start(0, 1, events, units, 0.001, 0), E_FAIL);
    // The two refusals leave no mark: the same finder still starts with a proper source.
    EXPECT_EQ(StartOn(finder, a.source.get()), S_OK);
}

TEST(PeakCycEnum, NextEventsFillsWholeRecordsUpToTheEndTick)
{
    auto recording = Recording(1000);
    const Finder finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    // Ten peaks, at 25, 125 and so on up to 925.
    auto source = calc_test::MakeArraySource(Sine(1000, 100));
    ASSERT_EQ(StartOn(finder, source.source.get()), S_OK);
    CalcEvent buffer[4] = {};
    int32_t count = -1;
    int32_t position = -1;
    // 15 bytes cannot hold one 16-byte event, so nothing is delivered, yet the call succeeds.
    EXPECT_EQ(finder.events->NextEvents(15, 1000, buffer, &count, &position), S_OK);
    EXPECT_EQ(count, 0);
    // 40 bytes hold two whole events, and the 8 left over stay unused.
    EXPECT_EQ(finder.events->NextEvents(40, 1000, buffer, &count, &position), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(buffer[0].tick, 25);
    EXPECT_EQ(buffer[1].tick, 125);
    EXPECT_FLOAT_EQ(static_cast<float>(buffer[0].value), 1.0f);
    // The position is one past the last event delivered, 125 + 1, so the next read cannot repeat
    // it.
    EXPECT_EQ(position, 126);
    // An end tick at or below the position delivers nothing and leaves the cursor there.
    EXPECT_EQ(finder.events->NextEvents(64, 100, buffer, &count, &position), S_OK);
    EXPECT_EQ(count, 0);
    // The cursor has gone back from 126 to 100, which is why the next read delivers the peak at
    // 125 a second time and finds nine events, not eight.
    EXPECT_EQ(finder.Object().Cursor().currentTick, 100);
    const auto rest = ReadAll(finder.events.get());
    ASSERT_EQ(rest.size(), 9u);
    EXPECT_EQ(rest.front().tick, 125);
    // Final data without a further event.
    EXPECT_EQ(finder.events->NextEvents(64, 5000, buffer, &count, &position), S_FALSE);
    EXPECT_EQ(count, 0);
    // The largest int32 stands for a position past all events once the data has ended.
    EXPECT_EQ(position, 0x7FFFFFFF);
    VARIANT_BOOL complete = -1;
    // The output starts as true, so the false read below was written by the call, although the
    // source has been read to its end.
    EXPECT_EQ(finder.events->IsComplete(&complete), S_FALSE);
    EXPECT_EQ(complete, VARIANT_FALSE);
}

TEST(PeakCycEnum, GapEventsCarryTheNoValueDouble)
{
    auto recording = Recording(20000);
    const Finder finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5\t0\t5");
    auto source = calc_test::MakeArraySource(std::vector<float>(20000, 1.0f));
    ASSERT_EQ(StartOn(finder, source.source.get()), S_OK);
    const auto events = ReadAll(finder.events.get());
    // Reset Time 5 s at 1000 per second: one gap per 8192 ticks.
    ASSERT_EQ(events.size(), 2u);
    // 5000 ticks are rounded up to the power of two 8192. The third boundary, 24576, lies beyond
    // the 20000 samples.
    EXPECT_EQ(events[0].tick, 8192);
    EXPECT_EQ(events[1].tick, 16384);
    // Compared as bits because a NaN never equals anything, itself included, so comparing the
    // doubles could not succeed.
    EXPECT_EQ(std::bit_cast<uint64_t>(events[0].value), kCalcNoValueDoubleBits);
    // 2 s gives 4096, and nothing gives less.
    for (const char16_t* params : {u"Ch1\t0\t0.5\t0\t2", u"Ch1\t0\t0.5\t0\t0.001"}) {
        const Finder shorter = MakeFinder(recording.get(), params);
        auto flat = calc_test::MakeArraySource(std::vector<float>(20000, 1.0f));
        ASSERT_EQ(StartOn(shorter, flat.source.get()), S_OK);
        const auto gaps = ReadAll(shorter.events.get());
        // Boundaries at 4096, 8192, 12288 and 16384 fit in 20000 samples. The lower bound decides
        // both cases, as 2000 ticks would fit in 2048 and 0.001 s is a single tick.
        ASSERT_EQ(gaps.size(), 4u);
        EXPECT_EQ(gaps[0].tick, 4096);
    }
}

TEST(PeakCycEnum, MinPeriodDropsAPeakCloserThanItToTheLastKeptOne)
{
    // 0.5 s is 500 ticks. A second peak at 1499 is 499 after the one at 1000 and is dropped; at
    // 1500 the distance equals the minimum and it is kept.
    for (int32_t second : {1499, 1500}) {
        auto recording = Recording(4000);
        std::vector<float> values(4000, 0.0f);
        values[1000] = values[static_cast<size_t>(second)] = 1;
        const Finder finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5\t0.5");
        auto source = calc_test::MakeArraySource(values);
        ASSERT_EQ(StartOn(finder, source.source.get()), S_OK);
        // The default reset period is far longer than 4000 ticks, so no gap event adds to the
        // count.
        EXPECT_EQ(ReadAll(finder.events.get()).size(), second == 1499 ? 1u : 2u) << second;
    }
}

// Gives each test a started finder over ten peaks 52 ticks apart. The last one, at 481, still
// counts because the sine falls by 0.5 within about 9 ticks, before the data ends at 500.
class PeakSeek : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = Recording(500);
        finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
        // Peaks at 13, 65, ..., 481.
        source = calc_test::MakeArraySource(Sine(500, 52));
        ASSERT_EQ(StartOn(finder, source.source.get()), S_OK);
    }
    int32_t Tick() const { return finder.Object().Cursor().currentTick; }

    Kel::COMPtr<calc_test::FakeRecording> recording;
    Finder finder;
    calc_test::ArraySourceMade source;
};

TEST_F(PeakSeek, SeekEventsSearchesFromTheTargetClampedToTheLimits)
{
    // Target 30 is raised to the lower limit 60, and the first peak from there is 65. The backward
    // seek below has its target 400 lowered to 90 and meets the same peak from the other side.
    EXPECT_EQ(finder.events->SeekEvents(0, 30, 60, 90), S_OK);
    EXPECT_EQ(Tick(), 65);
    EXPECT_EQ(finder.events->SeekEvents(1, 400, 60, 90), S_OK);
    EXPECT_EQ(Tick(), 65);
    // No peak lies in 60 to 64, nor in 66 to 90 for the next seek, as the neighbours are 13 and
    // 117.
    EXPECT_EQ(finder.events->SeekEvents(1, 64, 60, 90), S_FALSE);
    EXPECT_EQ(finder.events->SeekEvents(0, 66, 60, 90), S_FALSE);
    EXPECT_EQ(finder.events->SeekEvents(0, 20, 0, 0), S_FALSE);
    // A failed seek still moves the cursor, here to the target 20 clamped to 0.
    EXPECT_EQ(Tick(), 0);
    // The next read starts with the event sought.
    EXPECT_EQ(finder.events->SeekEvents(0, 200, 0, 500), S_OK);
    CalcEvent event{};
    int32_t count = 0;
    int32_t position = 0;
    finder.events->NextEvents(16, 500, &event, &count, &position);
    ASSERT_EQ(count, 1);
    // The first peak at or after 200 is 13 + 4 * 52 = 221; seeking stops on it without consuming
    // it.
    EXPECT_EQ(event.tick, 221);
    // Backward from the end of the data.
    EXPECT_EQ(finder.events->SeekEvents(1, 1000, 0, 2000), S_OK);
    EXPECT_EQ(Tick(), 481);
}

TEST_F(PeakSeek, SkipEventsCountsTheEventsItPassed)
{
    int32_t skipped = -1;
    EXPECT_EQ(finder.events->SkipEvents(0, &skipped), S_OK);
    EXPECT_EQ(skipped, 0);
    // The whole source fits in one buffer of 1024, so the start took all 500 samples.
    EXPECT_EQ(source.data->delivered, 500); // only the start's read
    EXPECT_EQ(finder.events->SeekEvents(0, 400, 0, 500), S_OK);
    EXPECT_EQ(finder.events->SkipEvents(3, &skipped), S_FALSE);
    // The seek stopped on 429, so only 429 and 481 were left to pass. Running out gives S_FALSE
    // with the number really skipped.
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(finder.events->SkipEvents(-4, &skipped), S_OK);
    EXPECT_EQ(skipped, -4);
    // Going back passes 481, 429, 377 and 325 and leaves the cursor just before the last of them,
    // so a forward read would begin with 325.
    EXPECT_EQ(Tick(), 324);
}

TEST_F(PeakSeek, ACloneAfterStartGivesTheSameEventsWithoutMovingTheOriginal)
{
    CalcEvent first{};
    int32_t count = 0;
    int32_t position = 0;
    finder.events->NextEvents(16, 500, &first, &count, &position);
    Kel::COMPtr<IEnumEventEx> copy;
    ASSERT_EQ(finder.events->Clone(copy.ClearForOutput()), S_OK);
    const auto fromCopy = ReadAll(copy.get());
    // Reading the copy to its end left the original at 13 + 1, just after its first event. The
    // copy began at that same place, so both have nine events left.
    EXPECT_EQ(Tick(), 14);
    const auto fromOriginal = ReadAll(finder.events.get());
    ASSERT_EQ(fromCopy.size(), 9u);
    ASSERT_EQ(fromOriginal.size(), 9u);
    for (size_t k = 0; k < fromCopy.size(); ++k) {
        EXPECT_EQ(fromCopy[k].tick, fromOriginal[k].tick);
        EXPECT_EQ(fromCopy[k].value, fromOriginal[k].value);
    }
    Kel::COMPtr<ICalcEnum> calcCopy;
    EXPECT_EQ(finder.calc->Clone(calcCopy.ClearForOutput()), S_OK);
    EXPECT_TRUE(calcCopy);
}

// The finders use different channels and so different caches; what they share is the recording's
// coordinator, which holds the failed mark.
TEST(PeakCycEnum, RunningOutOfMemoryStopsEveryFinderOfTheRecording)
{
    auto recording = Recording(5000);
    const Finder a = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    const Finder b = MakeFinder(recording.get(), u"Ch2\t0\t0.5");
    auto sa = calc_test::MakeArraySource(Sine(5000, 100));
    auto sb = calc_test::MakeArraySource(Sine(5000, 100));
    ASSERT_EQ(StartOn(a, sa.source.get()), S_OK);
    ASSERT_EQ(StartOn(b, sb.source.get()), S_OK);
    int boxes = 0;
    UINT style = 0;
    std::u16string text;
    std::u16string caption;
    // The answerer writes to locals by reference and must be replaced before they go. Use no
    // ASSERT from here to the end, since its early return would leave the answerer, and perhaps
    // the limit of 0, to later tests.
    auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        ++boxes;
        style = request.style;
        text = request.text;
        caption = request.caption;
        return IDOK;
    });
    const int64_t limit = PeakCycEnum::SetPeakCacheEventLimit(0);
    CalcEvent buffer[4] = {};
    int32_t count = -1;
    int32_t position = 0;
    // The call that hits the limit ends with S_FALSE and no events; E_FAIL comes only from later
    // calls.
    EXPECT_EQ(a.events->NextEvents(64, 5000, buffer, &count, &position), S_FALSE);
    EXPECT_EQ(count, 0);
    // The limit is normal again from here, so the failures below come from the lasting mark and
    // not from a new shortage.
    PeakCycEnum::SetPeakCacheEventLimit(limit);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(style, 0x2010u);
    EXPECT_EQ(text, u"KYMAR has run out of memory. Cyclic Measurements is unable to continue.");
    EXPECT_EQ(caption, u"Out of Memory");
    // This finder never hit the limit itself, yet it is refused as well.
    EXPECT_EQ(b.events->NextEvents(64, 5000, buffer, &count, &position), E_FAIL);
    EXPECT_EQ(b.events->SeekEvents(0, 0, 0, 100), E_FAIL);
    EXPECT_EQ(a.events->NextEvents(64, 5000, buffer, &count, &position), E_FAIL);
    EXPECT_EQ(StartOn(a, sa.source.get()), E_FAIL);
    EXPECT_EQ(StartOn(b, sb.source.get()), E_FAIL);
    // The refused calls and starts raise no further message box.
    EXPECT_EQ(boxes, 1);
    // Copies carry the mark.
    Kel::COMPtr<IEnumEventEx> copy;
    a.events->Clone(copy.ClearForOutput());
    EXPECT_EQ(copy->NextEvents(64, 5000, buffer, &count, &position), E_FAIL);
    SetMessageBoxAnswerer(previous);
}

} // namespace
