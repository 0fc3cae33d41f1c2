// The recording window as an on-line data sink of a new recording that a simulated unit
// samples into, in 50-ms batches on this thread as the acquisition drives it: what the
// sections show while sampling and after the stop, how the value displays are paced on a
// tick count the test sets, the window's need of each channel, and the unit's bad runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/panes/TopPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace Kymar;
using Kymar::testing::KnownSample;
using Kymar::testing::SimulatedAcquisition;
using Kymar::testing::SimulatedDataSource;

// The pixels of a window's rectangle in a picture of the view.
std::vector<COLORREF> PixelsOf(const WindowImage& image, const TRect& rect)
{
    // Row by row from the top, with the right and bottom edges left out, so two pictures of the
    // same rectangle give lists that can be compared with ==.
    std::vector<COLORREF> pixels;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            pixels.push_back(image.At(x, y));
    return pixels;
}

// Looks in one pixel column of a pane for the exact colour. The column and the rows count from the
// pane's own corner, and both end rows are included. Rows are clamped to the pane, so a caller may
// pass row - 1 and row + 1 at the very top or bottom. The column is not clamped and must lie
// inside the pane. An empty row range gives false.
bool ColumnHas(const WindowImage& image, const TRect& pane, int x, COLORREF colour, int fromRow, int toRow)
{
    for (int row = std::max(0, fromRow); row <= std::min(pane.Height() - 1, toRow); ++row)
        if (image.At(pane.left + x, pane.top + row) == colour)
            return true;
    return false;
}

// One window on an in-memory recording, with a simulated unit feeding that recording. A test opens
// the window, calls Unit() for the channels, then starts, runs and stops the unit. Time passes for
// the window only when the test changes now; the unit's ticks pass only when the test asks for
// them.
class LiveWindow : public window_test::WindowFixture<> {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    LiveWindow() : WindowFixture(0)
    {
        frameTitle = u"live recording";
        // Without the grid's dots every black pixel of a pane is trace.
        document.display.SetGridShown(false);
    }
    // The window must be closed here and not later: its tick source reads now, a member of this
    // class that is gone once this destructor has finished. The run goes first, while the
    // recording it samples into still exists.
    ~LiveWindow() override
    {
        run.reset();
        Close();
    }

    // The channel count has to be in the document before the base fixture builds the window.
    KymarWindowView& Open(int32_t channels, int width = 900, int height = 500)
    {
        document.channels = channels;
        return WindowFixture::Open(width, height);
    }
    // The window asks this function for the time and never keeps a copy of it, so a test moves the
    // clock simply by assigning now.
    void Prepare(KymarWindowView& made) override { made.SetTickSource([this] { return now; }); }
    // The window closed and an empty recording in its place, for the next case of a table.
    void StartAfresh()
    {
        // The order matters: first the run that writes to the recording, then the window that
        // listens to it, and only then the fixture's reference to the recording. Until the last
        // line below, the document still points to the old recording, so no window may be opened
        // in between.
        run.reset();
        Close();
        recording->Release();
        recording = new KymarMemData(0, 16, 0);
        recording->AddRef();
        document.recording = recording;
    }
    // A unit of these channels at 1 kHz, its channels prepared in the recording.
    SimulatedAcquisition& Unit(std::vector<uint32_t> kinds)
    {
        // The 0.001 is the sample interval in seconds, so a batch of 50 ms brings 50 ticks. An
        // earlier run holds the plain pointer of the old source and must have been reset before
        // this is called again.
        source.Attach(new SimulatedDataSource(std::move(kinds), 0.001));
        run = std::make_unique<SimulatedAcquisition>(recording, source.get());
        // EXPECT and not ASSERT, because a googletest ASSERT can only stand in a function that
        // returns nothing. The same goes for Picture().
        EXPECT_EQ(run->PrepareChannels(), S_OK);
        return *run;
    }
    WindowImage Picture()
    {
        // Lets the waiting paint messages through first, so the picture shows the state after the
        // latest data. Some tests call Picture() for this effect alone and drop the image.
        Pump();
        WindowImage image;
        EXPECT_TRUE(GrabWindow(view->GetHandle(), image));
        return image;
    }
    std::vector<TKymarChannelDataPane*> AllPanes() const
    {
        std::vector<TKymarChannelDataPane*> panes;
        for (int i = 0; i < view->ChannelCount(); ++i) {
            panes.push_back(view->Row(i)->MainPane());
            panes.push_back(view->Row(i)->LeftPane());
        }
        return panes;
    }

    // Declared before run, which is given its plain pointer, so the members are destroyed in the
    // right order too.
    Kel::COMPtr<SimulatedDataSource> source;
    std::unique_ptr<SimulatedAcquisition> run;
    // Unsigned 32-bit like the system's tick count, so additions to it wrap instead of
    // overflowing.
    uint32_t now = 10000;
};

TEST_F(LiveWindow, TheWindowJoinsTheRecordingsSinksAndAnswersAsOne)
{
    KymarWindowView& window = Open(2);
    EXPECT_EQ(recording->OnLine().OutsideCount(), 1u);
    Kel::COMPtr<IOnLineDataSink> sink;
    ASSERT_EQ(window.QueryInterface(IOnLineDataSink::iid, sink.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(sink.get(), static_cast<IOnLineDataSink*>(&window));
    // Starts out non-null, so the check below proves that a refused query clears the caller's
    // pointer, as COM demands.
    void* other = &window;
    EXPECT_EQ(window.QueryInterface(IKymarView::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Both calls answer 1: the window does not count references, and its life is decided by the
    // fixture's view pointer alone.
    EXPECT_EQ(window.AddRef(), 1u);
    EXPECT_EQ(window.Release(), 1u);
    // These values differ from the expected answers, so a method that returned S_OK without
    // writing its results would be caught.
    int32_t option = 7;
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(window.GetSinkOptions(&option, &flag), S_OK);
    EXPECT_EQ(option, 0);
    EXPECT_EQ(flag, VARIANT_TRUE);
    int32_t priority = 0;
    EXPECT_EQ(window.GetPriority(&priority), S_OK);
    EXPECT_EQ(priority, 100);
    // Must come before the window is destroyed. A reference held by sink does not keep the window
    // alive, and its later release would reach a dead object.
    sink.Reset();
    view.reset();
    EXPECT_EQ(recording->OnLine().OutsideCount(), 0u) << "a closed window leaves the list";
}

// The recording's structure-changed notice rebuilds both sections' view positions; other
// notices leave them.
TEST_F(LiveWindow, AStructureNoticeRebuildsBothSections)
{
    KymarWindowView& window = Open(3);
    // Adding the segment to the recording does not by itself reach the sections: after the
    // unrelated notice that follows, the count is still 0.
    recording->AppendSegment(recording_test::SegmentOf(500, 3, 0, kRecordStart));
    EXPECT_EQ(window.Notify(kNotifyPaused, 1), S_OK);
    EXPECT_EQ(window.Section(0)->SegmentCount(), 0u);
    EXPECT_EQ(window.Notify(kNotifyStructureChanged, 0), S_OK);
    EXPECT_EQ(window.Section(0)->SegmentCount(), 1u);
    EXPECT_EQ(window.Section(1)->SegmentCount(), 1u);
}

TEST_F(LiveWindow, FourChannelsAtOneKilohertzScrollIntoTheMainSectionWhileThePausedOneStays)
{
    KymarWindowView& window = Open(4);
    // Both sections get a width; the left one stays paused.
    window.SectionSplit().SetPercentages({35.f, 65.f});
    window.LayoutPanes();
    Pump();
    TimeScalePane& main = *window.Section(0);
    TimeScalePane& left = *window.Section(1);
    ASSERT_GT(left.Width(), 100);
    ASSERT_LT(main.Width(), 2000) << "2 s at 1:1 overfill the main section";

    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit, kBlockKind16Bit, kBlockKind16Bit});
    // The rows show the whole 16-bit range.
    for (int c = 0; c < 4; ++c) {
        const double whole[2] = {32767, -32768};
        window.Row(c)->ScalePane()->SetDataRange(whole);
        window.Row(c)->ScalePane()->Redraw();
    }
    ASSERT_EQ(unit.Start(), S_OK);
    EXPECT_TRUE(window.IsSampling());
    EXPECT_TRUE(window.IsRecordOpen());
    EXPECT_TRUE(main.Following());
    EXPECT_FALSE(left.Following());
    // One second is 1000 ticks. The picture taken here is the reference for the paused section,
    // which must look the same after the second 1000.
    ASSERT_EQ(unit.RunFor(1.0), S_OK);
    const WindowImage atOne = Picture();
    EXPECT_EQ(left.RightEdge(), left.Width()) << "the paused section filled once with the first data";
    ASSERT_EQ(unit.RunFor(1.0), S_OK);
    const WindowImage atTwo = Picture();

    // The right edge is the tick just past the last column. After 2000 ticks a section W pixels
    // wide shows ticks 2000 - W to 1999.
    EXPECT_EQ(main.RightEdge(), 2000);
    for (int c = 0; c < 4; ++c) {
        TKymarChannelDataPane& pane = *window.Row(c)->MainPane();
        const TRect rect = Placed(&pane);
        ASSERT_EQ(rect.Width(), main.Width());
        // Pane column x shows tick 2000 - W + x: the newest at the right edge.
        int placed = 0;
        // The last 100 columns hold ticks 1900 to 1999, all from the second half of the run. The
        // trace may be one row off the computed one, and the count must be full, so a single
        // missing column fails.
        for (int x = rect.Width() - 100; x < rect.Width(); ++x) {
            const int row = pane.RowOf(KnownSample(c, 2000 - rect.Width() + x));
            placed += ColumnHas(atTwo, rect, x, pane.TraceColour(), row - 1, row + 1) ? 1 : 0;
        }
        EXPECT_EQ(placed, 100) << "channel " << c;
        // The newest tick is checked again by itself, so a failure at the live edge shows up apart
        // from one further left.
        const int newest = pane.RowOf(KnownSample(c, 1999));
        EXPECT_TRUE(ColumnHas(atTwo, rect, rect.Width() - 1, pane.TraceColour(), newest - 1, newest + 1)) << c;
        double value = 0;
        ASSERT_EQ(pane.GetCurrentValue(&value), S_OK);
        EXPECT_EQ(value, KnownSample(c, 1999)) << "the newest value " << c;
        const TRect paused = Placed(window.Row(c)->LeftPane());
        EXPECT_EQ(PixelsOf(atTwo, paused), PixelsOf(atOne, paused)) << "the paused section is unchanged " << c;
    }

    ASSERT_EQ(unit.Stop(), S_OK);
    EXPECT_FALSE(window.IsSampling());
    EXPECT_FALSE(window.IsRecordOpen());
    EXPECT_FALSE(main.LiveTracking());
    const WindowImage stopped = Picture();
    // The stop has to leave nothing half drawn: no strip waiting, no backlog in the painter, and
    // some trace in each column of both sections, the paused one included. The row does not matter
    // here. ASSERT ends the test at the first bare column instead of reporting hundreds.
    for (TKymarChannelDataPane* pane : AllPanes()) {
        EXPECT_EQ(pane->PendingStrip(), 0) << pane->Channel();
        EXPECT_EQ(pane->Painter().Backlog(), 0) << pane->Channel();
        const TRect rect = Placed(pane);
        for (int x = 0; x < rect.Width(); ++x)
            ASSERT_TRUE(ColumnHas(stopped, rect, x, pane->TraceColour(), 0, rect.Height() - 1))
                << "channel " << pane->Channel() << " column " << x;
    }
    double value = 0;
    EXPECT_EQ(window.Row(0)->MainPane()->GetCurrentValue(&value), E_FAIL) << "no value after the run";
}

// Steps of one run on the tick count; each says whether the value displays were refreshed.
TEST_F(LiveWindow, TheValueDisplaysRefreshAtMostOnceASecondFromDataAndEvery250MsFromIdleTime)
{
    KymarWindowView& window = Open(2);
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit});
    ASSERT_EQ(unit.Start(), S_OK);
    enum Action { kBatch, kNoTicks, kIdle, kPausedBatch, kRebase };
    struct Step {
        Action action;
        uint32_t at;
        bool refreshed;
        const char* why;
    };
    const uint32_t t = 12000;
    const uint32_t w = 0xFFFFFF80u; // 250 ms later the tick count has wrapped
    // The window keeps one tick, NextValueRefresh, and both paths are measured against it: idle
    // time refreshes once the clock is past it, data only when more than 750 ms past it. A refresh
    // sets it to the current tick plus 250. With t = 12000 it becomes 12250, so idle time fails at
    // 12250 and refreshes at 12251. That moves it to 12501, so data fail at 13251 and refresh at
    // 13252. After the refresh at w it has wrapped to 122, and idle time refreshes at w + 251,
    // which is 123.
    const Step steps[] = {
        {kBatch, 10000 + 750, false, "only more than 750 ms after the construction"},
        {kNoTicks, 10000 + 751, false, "a batch of no ticks"},
        {kPausedBatch, t, false, "the main section scrolled away"},
        {kBatch, t, true, "data after the pause"},
        {kBatch, t + 1000, false, "not before a second has passed"},
        {kIdle, t + 250, false, "idle time waits 250 ms"},
        {kIdle, t + 251, true, "and then refreshes"},
        {kBatch, t + 251 + 1000, false, "the idle refresh also holds off the data"},
        {kBatch, t + 251 + 1001, true, "a second after it"},
        {kIdle, t + 251 + 1001 + 100, false, "too soon for idle time"},
        {kRebase, w - 751, false, "a new clock, nearly wrapping"},
        {kBatch, w, true, "data 751 ms on"},
        {kIdle, w + 250, false, "250 ms on, across the wrap"},
        {kBatch, w + 1000, false, "a second on, across the wrap"},
        {kIdle, w + 251, true, "idle time after the wrap"},
    };
    // The steps depend on each other through the window's stored tick, so their order cannot be
    // changed freely. A step may set the clock back, as the last one does from w + 1000 to w +
    // 251, because the step before it refreshed nothing.
    for (const Step& step : steps) {
        now = step.at;
        if (step.action == kRebase) {
            // Setting the source again makes the window start its pacing afresh from the count it
            // finds, as at the opening. So now must already hold w - 751 at this point; the batch
            // at w is then 751 ms on, just enough for data.
            window.SetTickSource([this] { return now; });
            continue;
        }
        TKymarChannelParametersPane& parameters = *window.ParametersPane(1);
        // Serves as a marker: text mode is forced on before each step, and only a refresh that
        // shows a value turns it off again.
        parameters.Readout()->SetTextMode(true);
        // A refresh is recognised by this tick changing, since each one stores a new value. That
        // works for data and idle time alike.
        const uint32_t before = window.NextValueRefresh();
        switch (step.action) {
        case kBatch:
            ASSERT_EQ(unit.Batch(), S_OK);
            break;
        case kNoTicks:
            ASSERT_EQ(unit.Add(0), S_OK);
            break;
        case kPausedBatch:
            // Paused for this one batch only. The next step sends data at the same tick and must
            // refresh, which shows that the paused batch did not use up the waiting time.
            window.Section(0)->SetScrollPaused(true);
            ASSERT_EQ(unit.Batch(), S_OK);
            window.Section(0)->SetScrollPaused(false);
            break;
        case kIdle:
            frame->IdleAction(0);
            break;
        case kRebase:
            break;
        }
        const bool refreshed = window.NextValueRefresh() != before;
        EXPECT_EQ(refreshed, step.refreshed) << step.why;
        if (refreshed) {
            EXPECT_EQ(window.NextValueRefresh(), step.at + 250) << step.why;
            EXPECT_FALSE(parameters.Readout()->InTextMode()) << "the newest value shows: " << step.why;
        }
    }
    ASSERT_EQ(unit.Stop(), S_OK);
    // Five seconds is far beyond both waiting times, so only the end of sampling can be what holds
    // the refresh back.
    now += 5000;
    const uint32_t before = window.NextValueRefresh();
    frame->IdleAction(0);
    EXPECT_EQ(window.NextValueRefresh(), before) << "no idle refresh without sampling";
}

TEST_F(LiveWindow, TheWindowNeedsItsShownChannelsOfTheMatchingKindOnly)
{
    KymarWindowView& window = Open(4);
    // Four equal rows have 25 percent of the height each. The window reports a shown channel's
    // need as its row's share.
    const int32_t share = static_cast<int32_t>(window.RowLayout().Percentages()[2]);
    ASSERT_EQ(share, 25);
    // The lowest bit of the flags selects the kind that matches: set goes with kind 2, clear with
    // kind 1. Flags 3 therefore still match kind 2. Channels -1 and 4 lie just outside the rows 0
    // to 3 and are not needed whatever the kind.
    struct Case {
        int32_t channel, flags, kind, need;
    } cases[] = {
        {2, 1, 2, share}, {2, 0, 1, share}, {2, 1, 1, kChannelNotNeeded}, {2, 0, 2, kChannelNotNeeded},
        {2, 3, 2, share}, {4, 1, 2, kChannelNotNeeded}, {-1, 1, 2, kChannelNotNeeded},
    };
    for (const Case& c : cases) {
        int32_t need = 0;
        EXPECT_EQ(window.GetChannelNeed(c.channel, c.flags, c.kind, &need), S_OK);
        EXPECT_EQ(need, c.need) << c.channel << " " << c.flags << " " << c.kind;
    }
    EXPECT_EQ(recording->OnLine().HighestChannelNeed(0), share) << "what the recording asks of its sinks";
    EXPECT_EQ(recording->OnLine().HighestChannelNeed(9), kNoDemand);
}

TEST_F(LiveWindow, AWindowClosedWhileSamplingIsNoLongerCalled)
{
    Open(2);
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit});
    ASSERT_EQ(unit.Start(), S_OK);
    ASSERT_EQ(unit.RunFor(0.2), S_OK);
    // Destroys the window in the middle of the run. The reference returned by Open() was not kept,
    // as it would dangle from here on.
    view.reset();
    EXPECT_EQ(recording->OnLine().OutsideCount(), 0u);
    ASSERT_EQ(unit.RunFor(0.2), S_OK);
    ASSERT_EQ(unit.Stop(), S_OK);
    // Two runs of 0.2 s at 1 kHz give 200 ticks each, the second with no window in the sink list.
    int32_t ticks = 0;
    recording->GetTotalTicks(&ticks);
    EXPECT_EQ(ticks, 400) << "the recording went on without it";
}

// What a unit can do wrong at the edges: no channels at all, or a stop before any tick.
TEST_F(LiveWindow, EdgeRunsEndCleanly)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> kinds;
        double seconds;
        int32_t ticks;
    };
    const Case cases[] = {
        {"a unit of no channels", {}, 0.5, 500},
        {"a stop before the first tick", {kBlockKind16Bit, kBlockKindFloat}, 0, 0},
    };
    for (const Case& c : cases) {
        StartAfresh();
        // With no kinds the window opens without a single channel row, so the loops over the panes
        // below have nothing to visit.
        KymarWindowView& window = Open(static_cast<int32_t>(c.kinds.size()));
        SimulatedAcquisition& unit = Unit(c.kinds);
        ASSERT_EQ(unit.Start(), S_OK) << c.name;
        // 0.5 s makes ten batches of 50 ticks, and these 500 ticks are counted even when there is
        // no channel to carry samples. With 0 s the body is skipped and Stop() directly follows
        // Start().
        for (int i = 0; i < static_cast<int>(c.seconds / 0.05); ++i) {
            now += 50;
            ASSERT_EQ(unit.Batch(), S_OK) << c.name;
            frame->IdleAction(0);
        }
        ASSERT_EQ(unit.Stop(), S_OK) << c.name;
        EXPECT_FALSE(window.IsSampling()) << c.name;
        EXPECT_FALSE(window.IsRecordOpen()) << c.name;
        // Preset to -1 so that the expected 0 of the second case must really have been written.
        int32_t ticks = -1;
        recording->GetTotalTicks(&ticks);
        EXPECT_EQ(ticks, c.ticks) << c.name;
        const WindowImage image = Picture();
        EXPECT_GT(image.width, 0) << c.name;
        for (TKymarChannelDataPane* pane : AllPanes()) {
            EXPECT_EQ(pane->PendingStrip(), 0) << c.name;
            EXPECT_EQ(pane->Painter().Backlog(), 0) << c.name;
        }
        int32_t need = 0;
        window.GetChannelNeed(0, 1, 2, &need);
        // Two rows have 50 percent each; without rows channel 0 is simply not shown.
        EXPECT_EQ(need, c.kinds.empty() ? kChannelNotNeeded : 50) << c.name;
    }
}

// The float channel's samples are NaN over ticks 600 to 700: the trace has a gap there.
TEST_F(LiveWindow, AFloatChannelsNanStretchIsAGapLiveAndAfterTheStop)
{
    KymarWindowView& window = Open(2);
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKindFloat});
    // Set on the source before the start, so the stretch is in place when tick 600 is sampled.
    source->nanStretch = {600, 700};
    const double whole[2][2] = {{32767, -32768}, {4096, -4096}};
    for (int c = 0; c < 2; ++c) {
        window.Row(c)->ScalePane()->SetDataRange(whole[c]);
        window.Row(c)->ScalePane()->Redraw();
    }
    TKymarChannelDataPane& pane = *window.Row(1)->MainPane();
    const int width = window.Section(0)->Width();
    ASSERT_GT(width, 600) << "ticks 400 to 1000 in view";
    // After 1000 ticks the right edge is tick 1000, so tick 400 lies in column W - 600, which the
    // width check above keeps inside the pane. Ticks 598 to 602 and 698 to 702 are not judged,
    // which leaves two ticks of play on either side of both gap edges. A failing ASSERT leaves
    // only this lambda, so the test itself goes on.
    auto expectGap = [&](const WindowImage& image, const char* when) {
        const TRect rect = Placed(&pane);
        for (int tick = 400; tick < 1000; ++tick) {
            const int x = width - 1000 + tick;
            const bool traced = ColumnHas(image, rect, x, pane.TraceColour(), 0, rect.Height() - 1);
            if (tick > 602 && tick < 698) {
                ASSERT_FALSE(traced) << when << " tick " << tick;
            } else if (tick < 598 || tick > 702) {
                ASSERT_TRUE(traced) << when << " tick " << tick;
            }
        }
    };
    ASSERT_EQ(unit.Start(), S_OK);
    ASSERT_EQ(unit.RunFor(1.0), S_OK);
    double value = 0;
    EXPECT_EQ(pane.GetCurrentValue(&value), S_OK);
    // The newest tick, 999, lies after the NaN stretch, so the current value is an ordinary number
    // that can be compared with ==.
    EXPECT_EQ(value, Kymar::testing::KnownFloat(1, 999));
    expectGap(Picture(), "live");
    ASSERT_EQ(unit.Stop(), S_OK);
    expectGap(Picture(), "after the stop");
}

// After the stop the read-outs show values at the pointer only when it lies over data and
// the recording has records; a monitoring run into a new recording keeps none.
TEST_F(LiveWindow, AfterTheStopThePointerOverRecordedDataTakesTheReadouts)
{
    for (const bool recorded : {true, false}) {
        StartAfresh();
        KymarWindowView& window = Open(2);
        const TRect data = Placed(window.Row(0)->MainPane());
        // A point 100 columns into the main section, well within the 1000 ticks to come.
        // SetCursorPos takes screen coordinates, hence the conversion. The pointer is placed
        // before the run and not moved again, so the read-outs have to pick it up without a
        // further move by the test.
        POINT pointer{data.left + 100, data.top + 10};
        ClientToScreen(window.GetHandle(), &pointer);
        ASSERT_TRUE(SetCursorPos(pointer.x, pointer.y));
        SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit});
        ASSERT_EQ(unit.Start(recorded), S_OK);
        ASSERT_EQ(unit.RunFor(1.0), S_OK);
        ASSERT_EQ(unit.Stop(), S_OK);
        TimeScalePane& main = *window.Section(0);
        EXPECT_EQ(window.CursorReadoutOn(), recorded) << recorded;
        EXPECT_EQ(main.CursorTracking(), recorded) << recorded;
        if (recorded) {
            // The cursor position counts from the left edge of the time scale pane, not from that
            // of the window.
            EXPECT_EQ(main.CursorX(), data.left + 100 - Placed(&main).left);
        }
    }
    // The pointer belongs to the whole desktop and would otherwise stay over this spot for the
    // tests that follow.
    SetCursorPos(0, 0);
}

TEST_F(LiveWindow, APressInALiveSectionChoosesTheChannelForCommentsAndSelectsNothing)
{
    KymarWindowView& window = Open(2);
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit});
    ASSERT_EQ(unit.Start(), S_OK);
    ASSERT_EQ(unit.RunFor(0.5), S_OK);
    TKymarChannelDataPane& pane = *window.Row(1)->MainPane();
    ASSERT_TRUE(window.Section(0)->Following());
    // Starts from a choice other than the expected one, so the 2 below can only come from the
    // press. Choices are one above the channel number: channel 1 is choice 2.
    window.TopPane()->SetChannelChoice(0);
    const size_t sent = document.ids.size();
    // A drag over 60 pixels rather than a plain click, so there is a stretch that could be
    // selected. An unchanged number of ids in the document shows that none was.
    SimulateMouse(pane.GetHandle(), WM_LBUTTONDOWN, TPoint(100, 10), MK_LBUTTON);
    SimulateMouse(pane.GetHandle(), WM_MOUSEMOVE, TPoint(160, 20), MK_LBUTTON);
    SimulateMouse(pane.GetHandle(), WM_LBUTTONUP, TPoint(160, 20));
    Pump();
    EXPECT_EQ(window.TopPane()->ChannelChoice(), 2) << "channel 1 for the next comment";
    EXPECT_EQ(document.ids.size(), sent) << "no selection";
    EXPECT_FALSE(pane.MouseCaptured());
    EXPECT_TRUE(window.Section(0)->Following());
    ASSERT_EQ(unit.Stop(), S_OK);
}

TEST_F(LiveWindow, AScaleChangeWhileSamplingDrawsTheNewColumnsWithTheNewScale)
{
    KymarWindowView& window = Open(1);
    TimeScalePane& main = *window.Section(0);
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit});
    const double whole[2] = {32767, -32768};
    window.Row(0)->ScalePane()->SetDataRange(whole);
    ASSERT_EQ(unit.Start(), S_OK);
    ASSERT_EQ(unit.RunFor(1.0), S_OK);
    // Taken only to have the first second painted with the old scale before the range changes.
    // Without it those columns might still be waiting and be drawn with the new one.
    Picture();
    // Twice the range: every sample still lands inside the pane, at another row.
    const double wider[2] = {65536, -65536};
    window.Row(0)->ScalePane()->SetDataRange(wider);
    // Paints once more between the range change and the new data, so the two reach the pane one
    // after the other.
    Picture();
    ASSERT_EQ(unit.RunFor(0.5), S_OK);
    const WindowImage image = Picture();
    TKymarChannelDataPane& pane = *window.Row(0)->MainPane();
    const TRect rect = Placed(&pane);
    ASSERT_EQ(main.RightEdge(), 1500);
    ASSERT_LT(rect.Width(), 1000) << "the newest columns come after the change";
    int placed = 0;
    // The 100 columns checked hold ticks 1400 to 1499, all sampled after the change at tick 1000.
    // RowOf() now answers for the wider range, so a column drawn with the old scale would miss its
    // row wherever the two scales differ by more than the allowed row.
    for (int x = rect.Width() - 100; x < rect.Width(); ++x) {
        const int row = pane.RowOf(KnownSample(0, 1500 - rect.Width() + x));
        placed += ColumnHas(image, rect, x, pane.TraceColour(), row - 1, row + 1) ? 1 : 0;
    }
    EXPECT_EQ(placed, 100);
    ASSERT_EQ(unit.Stop(), S_OK);
}

} // namespace
