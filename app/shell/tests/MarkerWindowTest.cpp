// The marker box as a user meets it: the parked marker shows in the box, is dragged onto a
// data display, and goes back to the box when dropped elsewhere or cancelled; every change
// goes out as a marker message.
#include "app/shell/MarkerWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "app/data/testing/CommentFakes.h"
#include "app/shell/Readouts.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/tests/ReadoutTestSupport.h"
#include "base/text/MemStreamBuf.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/resource/Module.h"
#include "platform/ui/UiTesting.h"

namespace {

using shell_test::Pump;

// An event drawn on a display: records how it is drawn, answers a segment and tick.
class FakeEvent final : public Kymar::fakes::FakeComment {
public:
    std::vector<uint32_t> drawn; // the flags of each draw
    // Holds copies of the contexts, because Draw gets just a pointer and the tests read the fields
    // after the call has returned.
    std::vector<CommentDrawContext> contexts;
    bool hasPosition = true;
    int32_t segment = 2;
    int32_t tick = 40;

    // The tick goes out first and the segment second, the reverse of the order in the name. The
    // default values give {40, 2}, which the box packs into position 0x00020028: segment 2 in the
    // upper 16 bits, tick 40 (0x28) in the lower. With hasPosition off the call fails and leaves
    // the array untouched.
    HRESULT GetSegmentAndTick(int32_t out[2]) override
    {
        if (!hasPosition)
            return E_FAIL;
        out[0] = tick;
        out[1] = segment;
        return S_OK;
    }
    // Feedback has to come with one device context passed as both arguments. Showing and erasing
    // both arrive here and differ in the flags, so the order of the entries in drawn tells whether
    // each drawing was taken back.
    HRESULT Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult*, int32_t) override
    {
        EXPECT_NE(dc, nullptr);
        EXPECT_EQ(dc, attributeDc);
        drawn.push_back(context->flags);
        contexts.push_back(*context);
        return S_OK;
    }
};

// A data display the marker can be dropped on.
class FakeDisplay final : public TWindow, public KymarWndMarkerTarget {
public:
    FakeEvent* event = nullptr; // answered under every point when set
    bool placed = true;
    uint32_t position = 0x00050007;
    int32_t channel = 1;
    int tracks = 0;
    std::vector<TPoint> drops;

    FakeDisplay(TWindow* parent, const TRect& place) : TWindow(parent, u"display")
    {
        Attr.Style = WS_CHILD | WS_VISIBLE;
        Attr.X = place.left;
        Attr.Y = place.top;
        Attr.W = place.Width();
        Attr.H = place.Height();
    }

    // Hands out a counted reference, which the box has to release; the tests check this by
    // expecting the event's count to be 0 at the end. The 30 and 80 come back in the draw context
    // as x and bottom.
    bool HitTestEvent(const TPoint&, IKymarComment** found, int32_t& x, int32_t& height) override
    {
        if (!event)
            return false;
        event->AddRef();
        *found = event;
        x = 30;
        height = 80;
        return true;
    }
    // Checks that the caller has preset both outputs to "nothing found". With channel -1 the
    // position is left as it came, so the caller still holds kNoPosition and has to find a
    // position elsewhere. The return value is independent of the outputs: a refusal can still come
    // with a position and channel filled in.
    bool GetMarkerPosition(const TPoint& point, uint32_t& at, int32_t& onChannel) override
    {
        drops.push_back(point);
        EXPECT_EQ(at, MarkerInfo::kNoPosition);
        EXPECT_EQ(onChannel, -1);
        if (channel != -1)
            at = position;
        onChannel = channel;
        return placed;
    }
    bool TrackMarker(const TPoint&) override
    {
        ++tracks;
        return true;
    }
};

// The recording window's top pane: it holds the box and hands messages on to it.
class TopPane final : public TWindow, public AppMessageHandler, public MarkerBoxHolder {
public:
    // Not owned. The fixture sets it after building the box and clears it in TearDown, because the
    // box is destroyed before the pane.
    MarkerWindow* box = nullptr;
    TopPane() : TWindow(static_cast<TWindow*>(nullptr), u"top pane")
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.X = 100;
        Attr.Y = 100;
        Attr.W = 400;
        Attr.H = 200;
    }
    MarkerWindow* GetMarkerWindow() override { return box; }
};

// The distinct colours in the window's picture. Callers ask count() for one colour, which gives 1
// if at least one pixel has it and 0 otherwise.
std::set<COLORREF> ColoursOf(HWND window)
{
    WindowImage image;
    EXPECT_TRUE(GrabWindow(window, image));
    return std::set<COLORREF>(image.pixels.begin(), image.pixels.end());
}

// The box works on the fixture's own marker, so tests read the outcome straight from it. The order
// of the members matters: they are destroyed from the last to the first, so the display and the
// box go before the pane that is their parent, and the marker outlives the box.
class MarkerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell_test::Framework();
        registered.application.settings.booleans[u"kel\\application\\visible"] = true;
        // Every test starts with a placed marker on channel 3, so the first drag has something to
        // take out of a display.
        marker.flag = 1;
        marker.channel = 3;
        marker.position = 0x00010020;
        box = std::make_unique<MarkerWindow>(marker, &pane);
        box->Attr.X = 10;
        box->Attr.Y = 10;
        box->Attr.W = 40;
        box->Attr.H = 30;
        pane.box = box.get();
        display = std::make_unique<FakeDisplay>(&pane, TRect(100, 20, 300, 180));
        // The box and the display are already children of the pane here and are not created
        // separately; their windows come with the pane's.
        ASSERT_TRUE(pane.Create());
        Pump();
    }
    void TearDown() override { pane.box = nullptr; }

    // A point of the display (its client coordinates) in the box's client coordinates.
    TPoint OnDisplay(int x = 50, int y = 50) const
    {
        // Goes by way of the screen, since the box and the display are siblings with different
        // origins. Both windows must exist, so a test that destroys the display has to work out
        // its point beforehand.
        POINT point{x, y};
        ClientToScreen(display->GetHandle(), &point);
        ScreenToClient(box->GetHandle(), &point);
        return TPoint(point.x, point.y);
    }
    // Where no window of the program is.
    static TPoint Nowhere() { return TPoint(900, 700); }
    // In the pane this is about (10, 160): below the box, which ends at y = 40, and left of the
    // display, which starts at x = 100.
    TPoint OnPaneOnly() const { return TPoint(0, 150); }

    // Every message goes to the box, wherever the point lies, as it would while the box has the
    // mouse captured. A failed ASSERT here leaves just this helper, and the test goes on.
    void Mouse(UINT message, const TPoint& point)
    {
        ASSERT_TRUE(SimulateMouse(box->GetHandle(), message, point, message == WM_MOUSEMOVE ? MK_LBUTTON : 0));
        Pump();
    }
    void StartDrag() { Mouse(WM_LBUTTONDOWN, TPoint(20, 15)); }

    // The markers of all marker messages so far, oldest first. A message of another class under
    // this id is reported as a failure and skipped, so the list may then be shorter than the
    // recording.
    std::vector<MarkerInfo> MarkerMessages() const
    {
        std::vector<MarkerInfo> infos;
        for (const auto& seen : recorder.Of(KymarMsgIds::kMarker)) {
            auto* message = dynamic_cast<MarkerMessage*>(seen.message.get());
            EXPECT_NE(message, nullptr);
            EXPECT_EQ(seen.flags, 0x20u);
            if (message)
                infos.push_back(message->Marker());
        }
        return infos;
    }
    static HCURSOR Cursor(UINT id) { return LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(id)); }

    windows_test::RegisteredApplication registered;
    Kymar::Marker marker;
    TopPane pane;
    std::unique_ptr<MarkerWindow> box;
    std::unique_ptr<FakeDisplay> display;
    shell_test::MessageRecorder recorder;
};

TEST_F(MarkerWindowTest, DropOutsideAnyDisplayParksTheMarkerInTheBox)
{
    constexpr COLORREF kMarkerRed = RGB(255, 0, 0);
    EXPECT_FALSE(ColoursOf(box->GetHandle()).count(kMarkerRed)) << "a placed marker is not in the box";
    // Kept to check that the end of the drag puts back the cursor that was there before it.
    const HCURSOR before = GetCursor();
    StartDrag();
    EXPECT_TRUE(box->IsDragging());
    EXPECT_EQ(GetCapture(), box->GetHandle());
    EXPECT_EQ(GetCursor(), Cursor(MarkerBox::kCursorOverTarget));
    Mouse(WM_MOUSEMOVE, OnPaneOnly());
    EXPECT_EQ(GetCursor(), Cursor(MarkerBox::kCursorNoTarget));
    Mouse(WM_MOUSEMOVE, OnDisplay());
    EXPECT_EQ(GetCursor(), Cursor(MarkerBox::kCursorOverTarget));
    Mouse(WM_MOUSEMOVE, Nowhere());
    Mouse(WM_LBUTTONUP, Nowhere());

    EXPECT_FALSE(box->IsDragging());
    EXPECT_FALSE(marker.IsPlaced());
    EXPECT_EQ(marker.flag2, 1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), before);
    // The drag did pass over the display, but hovering must not ask it for a marker position; that
    // is left to the drop.
    EXPECT_TRUE(display->drops.empty());
    EXPECT_TRUE(ColoursOf(box->GetHandle()).count(kMarkerRed)) << "the parked marker shows in the box";
    EXPECT_EQ(ColoursOf(box->GetHandle()).count(box->Background()), 1u);

    // Taken out, then parked: each change went out, the last with the drag finished.
    const std::vector<MarkerInfo> sent = MarkerMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].flag, 0);
    EXPECT_EQ(sent[0].flag2, 0);
    EXPECT_EQ(sent[1].flag, 0);
    EXPECT_EQ(sent[1].flag2, 1);
    // The channel from before the drag stays with the box although the marker is parked.
    EXPECT_EQ(box->SavedInfo().channel, 3);
}

TEST_F(MarkerWindowTest, DropOnAChannelPlacesTheMarkerThereAndHoveringTracksTheDisplay)
{
    StartDrag();
    Mouse(WM_MOUSEMOVE, OnDisplay(40, 40));
    Mouse(WM_MOUSEMOVE, OnDisplay(60, 40));
    // Two moves within the display lead to a single TrackMarker call.
    EXPECT_EQ(display->tracks, 1);
    Mouse(WM_LBUTTONUP, OnDisplay(60, 40));
    ASSERT_EQ(display->drops.size(), 1u);
    // The box got the point in its own coordinates and has to convert it to the display's before
    // asking.
    EXPECT_EQ(display->drops[0], TPoint(60, 40));
    EXPECT_TRUE(marker.IsPlaced());
    EXPECT_EQ(marker.position, 0x00050007u);
    EXPECT_EQ(marker.channel, 1);
    const std::vector<MarkerInfo> sent = MarkerMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].flag, 1);
    EXPECT_EQ(sent[1].position, 0x00050007u);
    EXPECT_EQ(sent[1].channel, 1);

    // A display that refuses the drop leaves the marker parked.
    display->placed = false;
    // The marker is placed from the first drop, so parking is a real change. The display still
    // fills in position and channel; its false return alone must decide.
    StartDrag();
    Mouse(WM_LBUTTONUP, OnDisplay());
    EXPECT_FALSE(marker.IsPlaced());
}

TEST_F(MarkerWindowTest, RightClickDuringTheDragParksTheMarkerAndErasesTheFeedback)
{
    FakeEvent event;
    display->event = &event;
    StartDrag();
    Mouse(WM_MOUSEMOVE, OnDisplay());
    EXPECT_EQ(box->Feedback(), &event);
    ASSERT_EQ(event.drawn, std::vector<uint32_t>{MarkerBox::kDrawFeedback});
    // The size is the box's own; x and bottom are what HitTestEvent answered.
    EXPECT_EQ(event.contexts[0].size, 24u);
    EXPECT_EQ(event.contexts[0].x, 30);
    EXPECT_EQ(event.contexts[0].bottom, 80);
    // The same event under the pointer is not drawn again.
    Mouse(WM_MOUSEMOVE, OnDisplay(52, 50));
    EXPECT_EQ(event.drawn.size(), 1u);

    Mouse(WM_RBUTTONDOWN, OnDisplay());
    EXPECT_FALSE(box->IsDragging());
    EXPECT_FALSE(marker.IsPlaced());
    // Erasing is a second draw of the same event with other flags, and it has to come before the
    // reference is released.
    EXPECT_EQ((std::vector<uint32_t>{MarkerBox::kDrawFeedback, MarkerBox::kEraseFeedback}), event.drawn);
    EXPECT_EQ(event.references, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    // One message for taking the marker out and one for parking it.
    EXPECT_EQ(MarkerMessages().size(), 2u);
    // The button's release after the cancel does nothing more.
    Mouse(WM_LBUTTONUP, OnDisplay());
    EXPECT_TRUE(display->drops.empty());
    EXPECT_EQ(MarkerMessages().size(), 2u);
}

// The display accepts the drop but names no channel, so the box falls back on the event shown as
// feedback. The event gives the position, 0x00020028 here, and the channel is the saved 3 if the
// marker was placed before the drag, or 0 if it was parked. Without feedback there is nothing to
// fall back on and the marker is parked; the last row's channel and position are therefore not
// compared.
TEST_F(MarkerWindowTest, DropWithoutChannelKeepsTheSavedChannelOnlyWhileFeedbackShows)
{
    FakeEvent event;
    display->channel = -1;
    struct Case {
        const char* what;
        bool placedBefore;
        bool feedback;
        bool eventPosition;
        bool placed;
        int32_t channel;
        uint32_t position;
    } cases[] = {
        {"feedback at an event", true, true, true, true, 3, 0x00020028},
        {"feedback, marker parked before", false, true, true, true, 0, 0x00020028},
        {"feedback without a position", true, true, false, true, 3, MarkerInfo::kNoPosition},
        {"no feedback", true, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Each round sets the marker up again, because the round before has moved or parked it.
        marker.flag = c.placedBefore ? 1 : 0;
        marker.channel = 3;
        event.hasPosition = c.eventPosition;
        display->event = c.feedback ? &event : nullptr;
        StartDrag();
        Mouse(WM_MOUSEMOVE, OnDisplay());
        Mouse(WM_LBUTTONUP, OnDisplay());
        EXPECT_EQ(marker.IsPlaced(), c.placed) << c.what;
        if (c.placed) {
            EXPECT_EQ(marker.channel, c.channel) << c.what;
            EXPECT_EQ(marker.position, c.position) << c.what;
        }
        EXPECT_EQ(box->Feedback(), nullptr) << c.what;
        EXPECT_EQ(event.references, 0) << c.what;
    }
}

TEST_F(MarkerWindowTest, DisplayThatGoesDuringTheDragIsNoTargetAnyMore)
{
    FakeEvent event;
    display->event = &event;
    StartDrag();
    Mouse(WM_MOUSEMOVE, OnDisplay());
    // Worked out while the display still has a window to convert from.
    const TPoint where = OnDisplay();
    ASSERT_EQ(box->Feedback(), &event);
    // The display goes while its event is still the feedback. The event itself lives on in the
    // test, so its count can show whether the box let go of it.
    display.reset();
    Mouse(WM_MOUSEMOVE, where);
    Mouse(WM_LBUTTONUP, where);
    EXPECT_FALSE(marker.IsPlaced());
    EXPECT_FALSE(box->IsDragging());
    EXPECT_EQ(event.references, 0);
}

TEST_F(MarkerWindowTest, MarkerMessageFromElsewhereIsTakenOverAndDoubleClickParks)
{
    MarkerInfo info;
    info.position = 0x00030004;
    info.channel = 5;
    info.value = 2.5f;
    info.flag = 1;
    Kel::COMPtr<IMessage> message((new MarkerMessage(info))->AsMessage());
    // The message is given to the pane and reaches the box from there. It must stay unconsumed so
    // that other handlers can see it too.
    EXPECT_EQ(pane.HandlerFace()->DispatchKelMessage(message), Quon::kMessageNotConsumed);
    EXPECT_EQ(marker.position, 0x00030004u);
    EXPECT_EQ(marker.channel, 5);
    EXPECT_EQ(marker.value, 2.5f);
    EXPECT_TRUE(marker.IsPlaced());
    const TRect client = box->GetClientRect();
    EXPECT_EQ(box->ParkedPoint(), TPoint(client.Width() / 2, client.Height() / 2));

    // The marker is placed at this point, so the double click has something to park, and it must
    // do so without starting a drag.
    Mouse(WM_LBUTTONDBLCLK, TPoint(20, 15));
    EXPECT_FALSE(marker.IsPlaced());
    EXPECT_FALSE(box->IsDragging());
    ASSERT_FALSE(MarkerMessages().empty());
    EXPECT_EQ(MarkerMessages().back().flag, 0);
}

// Recording times that tell the time of a position and refuse every span.
class PositionTimesOnly final : public RecordingTimes {
public:
    // Gives 4 seconds for any position, so a 4 in the readout's text shows that this method was
    // asked.
    bool FormatPositionTime(uint32_t, ClockTime& time, int32_t) override
    {
        time.SetSeconds(4);
        return true;
    }
    // Refusing every span makes the readout fall back on its "outside the block" text when it
    // wants the time from the marker.
    bool FormatTimeBetween(uint32_t, uint32_t, ClockTime&, int32_t) override { return false; }
};

TEST_F(MarkerWindowTest, TimeReadoutShowsThePlainTimeWhileTheMarkerIsDragged)
{
    PositionTimesOnly times;
    TimeDisplayPane readout(&pane, 2, u"Time", 60, 10, 30, 20, pane.HandlerFace(), 0, 1, 2, &times, 2);
    // With plain time off the readout depends on the marker, so the refused span shows. During the
    // drag it has to use the position's own time instead, although this setting has not changed.
    readout.SetPlainTime(false);
    readout.UpdateText();
    EXPECT_EQ(readout.TextSource()->str(), Shell::ShellText(Readouts::kIdsOutsideMarkerBlock));
    StartDrag();
    readout.SetDirty();
    readout.UpdateText();
    const std::u16string during = readout.TextSource()->str().ToU16String();
    EXPECT_NE(during.find(u'4'), std::u16string::npos);
    // Ends the drag, which also gives up the mouse capture, before the readout and the windows go.
    Mouse(WM_LBUTTONUP, Nowhere());
}

} // namespace
