/*
 * Drives a vertical drag scale with simulated mouse and key messages and checks the range, the
 * zone and the events that result. A test sets a range on a scale 200 pixels high, presses, moves
 * and releases at chosen rows, and pumps the message queue after each step so that the scale has
 * reacted before its state is read. The expected values follow from the geometry: the start of the
 * range lies at row 0 and its end at row 200. The subclass counts redraws and lists events instead
 * of acting on them.
 */
#include "app/recording_window/panes/DragScale.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/resource/Module.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace Kymar;

void PumpDragScale() { GetApplicationObject()->PumpWaitingMessages(); }

class TestScale final : public DragScale {
public:
    TestScale(TWindow* parent, uint32_t style)
        : DragScale(parent, 1, 0, 0, style, kBackgroundButtonFace, kScaleVertical, 1e35)
    {
    }
    void Redraw() override { ++redraws; }
    void NotifyEvent(int event) override { events.push_back(event); }
    HRESULT GetAutoScaleRange(double range[2], int16_t* displayed) override
    {
        // Spans 100, so the widening by a tenth at each end adds 10 and the double-click test ends
        // at 110 and -10.
        range[0] = 100;
        range[1] = 0;
        *displayed = 0;
        return S_OK;
    }
    int redraws = 0;
    std::vector<int> events;
};

// A 60 x 200 vertical scale on the near side in a window of its own.
struct ScaleWindow {
    // The scale is made before frame.Create, so the frame already knows its child when its window
    // is created. As a later member it is also destroyed before the frame.
    explicit ScaleWindow(uint32_t style = 0) : frame(nullptr, u"drag scale")
    {
        frame.Attr.W = 200;
        frame.Attr.H = 260;
        owned = std::make_unique<TestScale>(&frame, style);
        scale = owned.get();
        scale->Attr.X = 0;
        scale->Attr.Y = 0;
        scale->Attr.W = 60;
        scale->Attr.H = 200;
        frame.Create();
        frame.Show(SW_SHOW);
        scale->MoveWindow(TRect(0, 0, 60, 200));
        PumpDragScale();
    }
    void SetRange(double top, double bottom)
    {
        const double values[2] = {top, bottom};
        scale->SetRangeOriented(values);
    }
    // The path needs at least one point. With release false the button stays down, so a test can
    // look at the range in mid-drag and send further moves itself.
    void Drag(const std::vector<TPoint>& path, bool release = true)
    {
        SimulateMouse(scale->GetHandle(), WM_LBUTTONDOWN, path.front(), MK_LBUTTON);
        PumpDragScale();
        for (size_t i = 1; i < path.size(); ++i) {
            SimulateMouse(scale->GetHandle(), WM_MOUSEMOVE, path[i], MK_LBUTTON);
            PumpDragScale();
        }
        if (release) {
            SimulateMouse(scale->GetHandle(), WM_LBUTTONUP, path.back());
            PumpDragScale();
        }
    }
    double Top() const { return scale->Start(); }
    double Bottom() const { return scale->End(); }

    TWindow frame;
    std::unique_ptr<TestScale> owned;
    TestScale* scale = nullptr;
};

// Cursors are compared by handle. This works because LoadCursor gives the same handle each time it
// loads the same resource.
HCURSOR ZoneCursor(int zone) { return LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(kDragScaleCursorBase + zone)); }

TEST(DragScale, GrabbingANumberNearTheTopStretchesItKeepingTheBottom)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    ASSERT_FALSE(w.scale->IsCollapsed());
    EXPECT_EQ(w.scale->HitZone(TPoint(10, 40)), DragZone::kStart);
    // The range covers 0.1 per pixel, so the grabbed number is 6. Its distance from the bottom
    // falls from 160 to 80 pixels, the span grows to 20 * 160 / 80 = 40, and the top lands on -10
    // + 40 = 30.
    w.Drag({TPoint(10, 40), TPoint(10, 120)});
    // g = 160 and f = 80: the span doubles.
    EXPECT_DOUBLE_EQ(w.Top(), 30);
    EXPECT_DOUBLE_EQ(w.Bottom(), -10);
    ASSERT_EQ(w.scale->events.size(), 1u);
    EXPECT_EQ(w.scale->events[0], DragZone::kStart);
    EXPECT_GT(w.scale->redraws, 0);
    EXPECT_FALSE(w.scale->IsDragging());
}

TEST(DragScale, TheMiddleWaitsForTheFirstMoveAndReleaseStillNotifies)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    EXPECT_EQ(w.scale->HitZone(TPoint(10, 100)), DragZone::kUndecided);
    // A press and release without a move leaves the zone undecided and the range as it was, yet
    // one event is sent.
    w.Drag({TPoint(10, 100)});
    EXPECT_DOUBLE_EQ(w.Top(), 10);
    EXPECT_DOUBLE_EQ(w.Bottom(), -10);
    ASSERT_EQ(w.scale->events.size(), 1u);
    EXPECT_EQ(w.scale->events[0], DragZone::kUndecided);

    // Moving down decides for the bottom end.
    w.Drag({TPoint(10, 100), TPoint(10, 110), TPoint(10, 150)});
    // The grabbed 0 follows the pointer to row 150 while the top stays.
    EXPECT_DOUBLE_EQ(w.Top(), 10);
    EXPECT_NEAR(w.Bottom(), 10 - 20.0 * 100 / 150, 1e-9);
    EXPECT_EQ(w.scale->events.back(), DragZone::kEnd);
}

TEST(DragScale, BetweenNumbersShiftsUnlessShiftDragsAreOff)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    // Ticks every 25 pixels, majors every 50: y = 75 lies halfway between two numbers.
    EXPECT_EQ(w.scale->HitZone(TPoint(10, 75)), DragZone::kShift);
    // Ten pixels at 0.1 per pixel move both ends up by 1, to 11 and -9, and the span stays 20.
    w.Drag({TPoint(10, 75), TPoint(10, 85)});
    EXPECT_DOUBLE_EQ(w.Top() - w.Bottom(), 20);
    EXPECT_DOUBLE_EQ(w.Top(), 11);

    ScaleWindow stretching(DragScaleStyle::kNoShift);
    stretching.SetRange(10, -10);
    EXPECT_EQ(stretching.scale->HitZone(TPoint(10, 75)), DragZone::kStart);
    EXPECT_EQ(stretching.scale->HitZone(TPoint(58, 75)), DragZone::kNone);  // beyond the grab zone
}

TEST(DragScale, SnapsDuringTheDragOnlyNearTheGridAndAlwaysAtRelease)
{
    ScaleWindow w;
    w.SetRange(5, 0);
    w.scale->SetSnap(0.5, 0);
    // Negative because values grow upwards while rows grow downwards: 5 units over 200 pixels make
    // 40 pixels per unit. Row 40 is then the value 4, and the top during a drag is 4 * 200 / (200
    // - y).
    ASSERT_DOUBLE_EQ(w.scale->PixelsPerUnit(), -40);
    // y = 71: the top would be 800 / 129 = 6.20, 8 pixels from 6.0: snapped.
    w.Drag({TPoint(10, 40), TPoint(10, 71)}, false);
    EXPECT_DOUBLE_EQ(w.Top(), 6);
    // y = 73: 800 / 127 = 6.30 is 0.3 past 6.0: left as it is while dragging...
    SimulateMouse(w.scale->GetHandle(), WM_MOUSEMOVE, TPoint(10, 73), MK_LBUTTON);
    PumpDragScale();
    EXPECT_NEAR(w.Top(), 800.0 / 127, 1e-9);
    // ...and snapped to the grid at button-up.
    SimulateMouse(w.scale->GetHandle(), WM_LBUTTONUP, TPoint(10, 73));
    PumpDragScale();
    // The neighbouring steps of 0.5 are 6.0 and 6.5; 6.30 is nearer to 6.5.
    EXPECT_DOUBLE_EQ(w.Top(), 6.5);
    EXPECT_DOUBLE_EQ(w.Bottom(), 0);
}

TEST(DragScale, DoubleClicksCycleThroughTheOfferedModes)
{
    ScaleWindow w(DragScaleStyle::kAutoOffered | DragScaleStyle::kNoPositive);
    w.SetRange(10, -10);
    std::vector<int> modes;
    for (int i = 0; i < 3; ++i) {
        // The double-click message is sent alone, without a press before it, so the event list
        // holds mode changes and no drag events. Positive mode is refused by the style and the
        // cycle skips it.
        SimulateMouse(w.scale->GetHandle(), WM_LBUTTONDBLCLK, TPoint(10, 100), MK_LBUTTON);
        PumpDragScale();
        modes.push_back(w.scale->Mode());
    }
    EXPECT_EQ(modes, (std::vector<int>{kScaleModeAuto, kScaleModeBipolar, kScaleModeAuto}));
    EXPECT_EQ(w.scale->events, (std::vector<int>{kDragScaleEventAuto, kDragScaleEventBipolar, kDragScaleEventAuto}));
    // The automatic range, widened by a tenth at each end.
    EXPECT_DOUBLE_EQ(w.Top(), 110);
    EXPECT_DOUBLE_EQ(w.Bottom(), -10);
}

TEST(DragScale, HoldingCtrlShowsTheStretchCursorAtOnceAndKeepsTheBottom)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    SimulateMouse(w.scale->GetHandle(), WM_MOUSEMOVE, TPoint(10, 100));
    PumpDragScale();
    EXPECT_EQ(DragScale::HoverScale(), w.scale);
    EXPECT_EQ(GetCursor(), ZoneCursor(DragZone::kUndecided));
    SimulateKeyDown(w.scale->GetHandle(), VK_CONTROL, FCONTROL);
    PumpDragScale();
    // 17 is VK_CONTROL. While it is held, even row 150 in the lower half counts as the start zone,
    // so the top moves and the bottom stays.
    EXPECT_EQ(w.scale->Modifier(), 17);
    EXPECT_EQ(GetCursor(), ZoneCursor(DragZone::kStart));
    EXPECT_EQ(w.scale->HitZone(TPoint(10, 150)), DragZone::kStart);
    SimulateKeyUp(w.scale->GetHandle(), VK_CONTROL);
    PumpDragScale();
    EXPECT_EQ(w.scale->Modifier(), 0);
    EXPECT_EQ(GetCursor(), ZoneCursor(DragZone::kUndecided));
}

TEST(DragScale, LimitsBoundTheRangeAndACollapsedScaleIgnoresClicks)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    w.scale->SetLimits(5, -50);
    EXPECT_DOUBLE_EQ(w.Top(), 5);
    // The range is now 5 to -10, or 0.075 per pixel. Even a plain shift by these 150 pixels would
    // take the top to 16.25, so the limit has to hold it back.
    w.Drag({TPoint(10, 40), TPoint(10, 190)});
    EXPECT_LE(w.Top(), 5);

    w.scale->MoveWindow(TRect(0, 0, 60, 1));
    PumpDragScale();
    EXPECT_TRUE(w.scale->IsCollapsed());
    // The count is compared because a click without a move does send an event on a scale of normal
    // height.
    const size_t events = w.scale->events.size();
    SimulateMouse(w.scale->GetHandle(), WM_LBUTTONDOWN, TPoint(10, 0), MK_LBUTTON);
    SimulateMouse(w.scale->GetHandle(), WM_LBUTTONUP, TPoint(10, 0));
    PumpDragScale();
    EXPECT_EQ(w.scale->events.size(), events);
}

// What a user sees: the numbers of the range beside their ticks, and the label.
TEST(DragScale, PaintsTheScaleAndItsLabel)
{
    ScaleWindow w;
    w.SetRange(10, -10);
    w.scale->SetLabelText(u"mV");
    w.scale->Invalidate(true);
    w.scale->UpdateWindow();
    PumpDragScale();
    WindowImage image;
    ASSERT_TRUE(GrabWindow(w.scale->GetHandle(), image));
    ASSERT_EQ(image.width, 60);
    // The major tick of 0 at row 100 runs six pixels from the scale line.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(image.At(x, 100) & 0xFFFFFF, RGB(0, 0, 0)) << x;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int ink = 0;
    for (int y = 90; y < 110; ++y)
        for (int x = 10; x < 40; ++x)
            ink += (image.At(x, y) & 0xFFFFFF) != face;
    EXPECT_GT(ink, 0);  // the label "0"
    int labelInk = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 45; x < 60; ++x)
            labelInk += (image.At(x, y) & 0xFFFFFF) != face;
    EXPECT_GT(labelInk, 0);  // "mV", written down the side
}

} // namespace
