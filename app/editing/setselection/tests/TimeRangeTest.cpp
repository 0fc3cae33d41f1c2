/*
 * Checks the arithmetic behind the time fields without opening a window. A Timeline converts
 * between packed positions and ticks counted over the whole recording, a TimeRangeModel keeps the
 * range with its lock and active point, and a NudgeRun picks a step from click times. The fixture
 * builds a document from segments and a Timeline over its data, which the tests pass to the
 * model's calls. Results are mostly compared as a first tick and an exclusive end tick.
 */
#include "app/editing/setselection/TimeRange.h"

#include <gtest/gtest.h>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "base/time/TimeDate.h"

namespace {

using namespace datainfo_test;
using namespace KelTimeGUI;

class TimeRangeTest : public DataInfoTest {
protected:
    void TearDown() override
    {
        document.reset();
        DataInfoTest::TearDown();
    }
    // A document of the segments; each segment's period can be set after.
    const Timeline& Line(std::vector<AllChanRef> segments)
    {
        document = DocumentWith(segments);
        line = std::make_unique<Timeline>(static_cast<IKymarData*>(document->GetMemData()));
        return *line;
    }
    static SelRange Ticks(const Timeline& l, int64_t first, int64_t end)
    {
        // The end is exclusive and is therefore asked for as the position after the last included
        // tick: 0 to 49 covers ticks 0 to 48. When first equals end the result is a point, with
        // the same position twice.
        return {l.StartPosition(first), first == end ? l.StartPosition(first) : l.EndPositionAfter(end - 1), true};
    }
    static std::pair<int64_t, int64_t> TicksOf(const Timeline& l, const TimeRangeModel& m)
    {
        const int64_t s = l.TickOfStart(m.Range().start);
        // A point's end is not the position after an included tick, so its start tick is given for
        // both.
        return {s, m.IsPoint() ? s : l.TickOfEnd(m.Range().end)};
    }

    std::unique_ptr<DKymarDocument> document;
    std::unique_ptr<Timeline> line;
};

TEST(TimeBaseNumbering, TheDocumentsDisplayModeMapsToItsComboIndexAndBack)
{
    // Display mode word (1 file, 2 block, 3 time of day) against the combo's order.
    const struct {
        uint32_t mode;
        int32_t index;
        // The top bit of the mode word asks for seconds and the low bits name the base: 0x80000003
        // is mode 3 with seconds, index 2. File and block change places, mode 1 being index 1 and
        // mode 2 index 0.
        bool seconds;
    } cases[] = {{1, 1, false}, {2, 0, false}, {3, 2, false}, {0x80000001u, 1, true}, {0x80000003u, 2, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(ComboIndexOfDisplayMode(c.mode), c.index) << c.mode;
        EXPECT_EQ(DisplayModeShowsSeconds(c.mode), c.seconds) << c.mode;
    }
    // Round the three: each index names the base the mode names.
    EXPECT_EQ(TimeBase(ComboIndexOfDisplayMode(2)), TimeBase::Block);
    EXPECT_EQ(TimeBase(ComboIndexOfDisplayMode(1)), TimeBase::File);
    EXPECT_EQ(TimeBase(ComboIndexOfDisplayMode(3)), TimeBase::TimeOfDay);
}

TEST_F(TimeRangeTest, ADurationOfTwoDaysAndAnHourShowsInTheDaysAndTimeFields)
{
    AllChanRef hours = SegmentOf(60, 1, 0, kRecordStart);
    // One tick lasts an hour, so a short segment of 60 ticks reaches past two days.
    hours->m_info.secsPerTick = 3600;
    const Timeline& l = Line({hours});
    TimeRangeModel model(TimeBase::File, false);
    model.SetRange(l, Ticks(l, 0, 49));
    RowValues duration;
    ASSERT_TRUE(model.Values(l, Row::Duration, duration));
    // Ticks 0 to 48 are 49 hours: two whole days and 3600 s left for the time field.
    EXPECT_EQ(duration.days, 2);
    EXPECT_DOUBLE_EQ(duration.time, 3600);
    RowValues end;
    model.Values(l, Row::End, end);
    EXPECT_EQ(end.days, 2) << "the last included tick is at 48 h";
    EXPECT_DOUBLE_EQ(end.time, 0);
    // The seconds view has no days: the whole time shows.
    TimeRangeModel seconds(TimeBase::File, true);
    seconds.SetRange(l, Ticks(l, 0, 49));
    seconds.Values(l, Row::Duration, duration);
    EXPECT_DOUBLE_EQ(duration.time, 49 * 3600.0);
}

TEST_F(TimeRangeTest, ASelectionAcrossARecordBoundaryHidesTheDurationAndShowsWhy)
{
    const Timeline& l = Line(TwoRecords());
    TimeRangeModel model(TimeBase::Block, true);
    // The first record has 500 ticks, so this range takes 100 ticks from each side of the
    // boundary.
    model.SetRange(l, Ticks(l, 400, 600));
    FieldStates states = model.States(l);
    EXPECT_FALSE(states.durationShown);
    EXPECT_TRUE(states.discontinuousShown);
    // The lock keeps a duration, so it is hidden together with the duration row.
    EXPECT_FALSE(states.lockShown);
    EXPECT_TRUE(states.startBlockEnabled);
    RowValues end;
    model.Values(l, Row::End, end);
    EXPECT_EQ(end.block, 2);
    // The last included tick is 599, which is tick 99 of the second record, hence 0.099 s and not
    // 0.1 s.
    EXPECT_NEAR(end.time, 0.099, 1e-9);
    // Within one record the duration row is back; a point hides the end row.
    model.SetRange(l, Ticks(l, 10, 20));
    states = model.States(l);
    EXPECT_TRUE(states.durationShown);
    EXPECT_FALSE(states.discontinuousShown);
    model.SetRange(l, Ticks(l, 10, 10));
    states = model.States(l);
    EXPECT_FALSE(states.endTimeShown);
    EXPECT_TRUE(states.activePointChecked);
    // Without a selection every field is off and the status text shows.
    model.SetHasSelection(false);
    states = model.States(l);
    EXPECT_TRUE(states.noSelectionShown);
    EXPECT_FALSE(states.startTimeEnabled);
}

TEST_F(TimeRangeTest, AnEndTypedBeforeTheStartGivesOneTickEndingThere)
{
    const Timeline& l = Line({SegmentOf(1000, 1, 0, kRecordStart)});
    TimeRangeModel model(TimeBase::File, true);
    model.SetRange(l, Ticks(l, 500, 600));
    RowValues typed;
    typed.time = 0.2;
    // The last argument tells a pause in typing (true) from leaving the field (false). The typed
    // 0.2 s is included tick 200, before the start at 500, so the start moves there too and the
    // range becomes 200 to 201 instead of running backwards.
    EXPECT_TRUE(model.ApplyRow(l, Row::End, typed, true));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(200), int64_t(201)));
}

TEST_F(TimeRangeTest, WithTheLockATypedStartThatCannotStayAppliesOnlyWhenTheFieldIsLeft)
{
    const Timeline& l = Line({SegmentOf(60000, 1, 0, kRecordStart)});
    TimeRangeModel model(TimeBase::File, true);
    model.SetRange(l, Ticks(l, 0, 10000));
    model.SetLocked(true);
    ASSERT_TRUE(model.IsLocked());
    RowValues typed;
    // From 55 s the locked 10000 ticks would end at 65000, past the 60000 of the recording.
    typed.time = 55;
    EXPECT_FALSE(model.ApplyRow(l, Row::Start, typed, true)) << "the pause applies nothing";
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(0), int64_t(10000)));
    EXPECT_TRUE(model.ApplyRow(l, Row::Start, typed, false));
    // On leaving the field the start is pulled back just far enough for the length to fit: 60000 -
    // 10000 = 50000.
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(50000), int64_t(60000)));
    // A start that fits moves the whole locked range at the pause.
    typed.time = 20;
    EXPECT_TRUE(model.ApplyRow(l, Row::Start, typed, true));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(20000), int64_t(30000)));
}

TEST_F(TimeRangeTest, ValuesOutsideTheRecordingSnapAndAreNotExact)
{
    // Two records of 500 and 300 ticks of 1 ms, ticks 0 to 799 in all, that start at 1000 s and
    // 2000 s of the day.
    const Timeline& l = Line(TwoRecords());
    TimeRangeModel block(TimeBase::Block, true);
    block.SetRange(l, Ticks(l, 10, 20));
    RowValues typed;
    typed.block = 7;
    bool exact = true;
    // There is no block 7, so the value snaps to the last tick of the recording.
    EXPECT_EQ(block.ReadTick(l, typed, exact), 799);
    EXPECT_FALSE(exact);
    EXPECT_FALSE(block.ApplyRow(l, Row::Start, typed, true));
    EXPECT_TRUE(block.ApplyRow(l, Row::Start, typed, false));
    // The new start lies behind the old end at 20, so the range shrinks to the one tick at the new
    // start.
    EXPECT_EQ(TicksOf(l, block), std::make_pair(int64_t(799), int64_t(800)));
    // Block 2 at 0.05 s is exact; its half block number rounds away from zero.
    typed.block = 1.5;
    typed.time = 0.05;
    // 1.5 becomes block 2, whose first tick is 500, and 0.05 s adds 50.
    EXPECT_EQ(block.ReadTick(l, typed, exact), 550);
    EXPECT_TRUE(exact);

    // In time of day a time before the first record's start snaps to its first tick.
    TimeRangeModel day(TimeBase::TimeOfDay, true);
    day.SetRange(l, Ticks(l, 10, 20));
    RowValues shown;
    ASSERT_TRUE(day.Values(l, Row::Start, shown));
    EXPECT_NEAR(shown.time, 1000.010, 1e-9);
    shown.time = 999;
    EXPECT_EQ(day.ReadTick(l, shown, exact), 0);
    EXPECT_FALSE(exact);
    // Between the two records: the second record's start, not exact.
    shown.time = 1500;
    // The first record ends at 1000.5 s and the second starts at 2000 s, so 1500 s lies in the
    // gap.
    EXPECT_EQ(day.ReadTick(l, shown, exact), 500);
    EXPECT_FALSE(exact);
    shown.time = 2000.1;
    // 2000.1 s is 100 ticks into the second record, 500 + 100.
    EXPECT_EQ(day.ReadTick(l, shown, exact), 600);
    EXPECT_TRUE(exact);
}

TEST_F(TimeRangeTest, NudgesMoveTheEndsAndTheLockedRangeMovesWhole)
{
    const Timeline& l = Line(TwoRecords());
    TimeRangeModel model(TimeBase::File, true);
    model.SetRange(l, Ticks(l, 100, 200));
    EXPECT_TRUE(model.NudgeStart(l, 5));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(105), int64_t(200)));
    EXPECT_TRUE(model.NudgeEnd(l, -10));
    // Without the lock each nudge moves its own end only; the 85 ticks left here are the length
    // that the lock keeps from now on.
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(105), int64_t(190)));
    model.SetLocked(true);
    EXPECT_TRUE(model.NudgeStart(l, 10));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(115), int64_t(200)));
    EXPECT_TRUE(model.NudgeEnd(l, -15));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(100), int64_t(185)));
    // Past the recording's end the end stops at its last tick and the locked range keeps its
    // length inside the record the end reached.
    EXPECT_TRUE(model.NudgeEnd(l, 1000));
    // The end stops at 800 instead of 1185, and 800 - 85 gives the start at 715, still inside the
    // second record.
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(715), int64_t(800)));
}

TEST_F(TimeRangeTest, APointCannotBeLockedAndTheActivePointGivesItsRangeBack)
{
    const Timeline& l = Line(TwoRecords());
    TimeRangeModel model(TimeBase::File, true);
    model.SetRange(l, Ticks(l, 100, 200));
    model.SetLocked(true);
    EXPECT_TRUE(model.SetActivePoint(l, true));
    EXPECT_TRUE(model.IsPoint());
    // Becoming a point drops the lock, and the next request for it is ignored without an error.
    EXPECT_FALSE(model.IsLocked());
    model.SetLocked(true);
    EXPECT_FALSE(model.IsLocked());
    EXPECT_TRUE(model.SetActivePoint(l, false));
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(100), int64_t(200))) << "restored";
    // A point that moved makes a one-tick selection instead.
    model.SetActivePoint(l, true);
    model.NudgeStart(l, 3);
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(103), int64_t(103)));
    model.SetActivePoint(l, false);
    // The point moved from 100 to 103, so the remembered range no longer belongs to it and is not
    // restored.
    EXPECT_EQ(TicksOf(l, model), std::make_pair(int64_t(103), int64_t(104)));
}

TEST_F(TimeRangeTest, AnEndPastTheRecordingIsCutAndNoRecordsMeansNoSelection)
{
    const Timeline& l = Line(TwoRecords());
    TimeRangeModel model(TimeBase::File, true);
    model.SetRange(l, {PackPosition(0, 10), PackPosition(1, 900), true});
    // The second record has only 300 ticks, so an end at its tick 900 is cut to 300.
    EXPECT_EQ(model.Range().end, PackPosition(1, 300));
    auto empty = NewDocument();
    ASSERT_TRUE(empty->InitDoc());
    const Timeline none(static_cast<IKymarData*>(empty->GetMemData()));
    // The range claims a selection, but with no records there is nothing to select and the model
    // clears the flag.
    model.SetRange(none, {0, 1, true});
    EXPECT_FALSE(model.Range().hasSelection);
}

TEST(NudgeRuns, FromTheFifteenthFastClickTheStepGrowsAndAPauseRestarts)
{
    NudgeRun run;
    std::vector<int64_t> steps;
    for (uint32_t i = 0; i < 16; ++i)
        steps.push_back(run.Click(1000 + i * 50));
    // Clicks 50 ms apart belong to one run, and its first fourteen move by one tick.
    EXPECT_EQ(std::count(steps.begin(), steps.begin() + 14, 1), 14);
    EXPECT_EQ(steps[14], 5);
    EXPECT_EQ(steps[15], 5);
    // The sixteenth click was at 1750; this one follows 400 ms later, at 2150.
    const uint32_t paused = 1000 + 15 * 50 + 400;
    EXPECT_EQ(run.Click(paused), 1) << "a pause restarts the run";
    // The click after the pause is itself the first of the new run.
    EXPECT_EQ(run.Run(), 1);
    for (uint32_t i = 1; i < 30; ++i)
        run.Click(paused + i * 10);
    // With 29 more quick clicks the count reaches 30, so it goes on past the click where the step
    // grew.
    EXPECT_EQ(run.Run(), 30);
}

} // namespace
