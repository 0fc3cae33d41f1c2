// The mouse in a channel data pane of the recording window: whole gestures posted as a
// user's pointer makes them, the selections they send the document, the block tip of a
// held button and the commands of a double click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/segments/AllChan.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelSelectionDrag.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "app/shell/MarkerWindow.h"
#include "controls/buttons/ToolTips.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "platform/resource/Module.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace Kymar;

// The document as far as selections go: it applies every selection message to its
// selection and has the window show it, as its change notification would.
class SelectingDocument final : public window_test::FakeWindowDocument, public IQuonCommandHandler {
public:
    // The selection is created with the document and its reference is given back in the
    // destructor.
    SelectingDocument() : selection(COMKymarSelection::Create()) {}
    ~SelectingDocument() { selection->Release(); }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Adds the command handler to what the base document answers, so that the commands a pane
        // runs end up in the commands list. No reference is counted, as AddRef and Release are
        // fixed.
        if (riid == IQuonCommandHandler::iid) {
            *object = static_cast<IQuonCommandHandler*>(this);
            return S_OK;
        }
        return FakeWindowDocument::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DoCommand(TQuonId command) override
    {
        commands.push_back(command);
        return S_OK;
    }
    HRESULT EnableCommand(TQuonId, IQuonCommandEnabler*) override { return S_FALSE; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        // The base document handles the message first; a selection message is then also copied
        // into the document's selection. The counter lets a test demand exactly one message for a
        // whole gesture.
        const HRESULT result = FakeWindowDocument::DispatchKelMessage(message);
        if (auto* chosen = dynamic_cast<SelectionMessage*>(message)) {
            ++selections;
            selection->CopyFrom(static_cast<IAutoKymarSelection*>(chosen));
            // Both sections show the same selection. The view is null until Prepare has run and
            // again during teardown.
            for (int i = 0; view && i < 2; ++i)
                view->Section(i)->RefreshSelection();
        }
        return result;
    }
    IAutoKymarSelection* GetDocumentSelection() override { return selection; }
    bool IsSetSelectionDialogActive() override { return dialogActive; }

    COMKymarSelection* selection;
    KymarWindowView* view = nullptr;
    std::vector<TQuonId> commands;
    int selections = 0;
    bool dialogActive = false;
};

// The raw values of a channel's selected band: first is its upper edge on the pane, second its
// lower.
struct Band {
    double first;
    double second;
};

class PanePointer : public window_test::WindowFixture<SelectingDocument> {
protected:
    PanePointer()
    {
        // Ticks 0 to 2000, then 100, then 2000: the middle record is too short for the 300-tick
        // selection one of the tests tries to move into it.
        recording->AppendSegment(recording_test::SegmentOf(2000, 3, 0, kRecordStart));
        // A short record between two long ones.
        recording->AppendSegment(recording_test::SegmentOf(100, 3, 300, kRecordStart));
        recording->AppendSegment(recording_test::SegmentOf(2000, 3, 500, kRecordStart));
        // Done before the window opens, so that it opens on the finished recording.
        recording->RebuildSegmentInfo();
        Open();
        section = view->Section(0);
    }
    ~PanePointer() override
    {
        // A test's clock refers to a local variable of that test, so it must not stay installed
        // after the test.
        ChannelSelectionDrag::SetTickSource(nullptr);
        // Cleared before the base fixture goes, so that a late selection message cannot refresh a
        // view that is gone.
        document.view = nullptr;
    }
    // Connects the document to the view while the window is being made, before Open returns.
    void Prepare(KymarWindowView& made) override { document.view = &made; }

    TKymarChannelDataPane* Pane(int channel) const { return view->Row(channel)->MainPane(); }
    // A press, the moves and the release at the last point, all queued before the pane sees any.
    void Gesture(TKymarChannelDataPane* pane, const std::vector<TPoint>& points, WPARAM keys = 0)
    {
        const HWND handle = pane->GetHandle();
        SimulateMouse(handle, WM_LBUTTONDOWN, points.front(), MK_LBUTTON | keys);
        for (size_t i = 1; i < points.size(); ++i)
            SimulateMouse(handle, WM_MOUSEMOVE, points[i], MK_LBUTTON | keys);
        // The button is already up in the release's own key state, while Shift or Ctrl stays down.
        // With a single point the gesture is a plain click.
        SimulateMouse(handle, WM_LBUTTONUP, points.back(), keys);
        Pump();
    }
    // Pane column to pixel on the recording's axis. With the right edge at 1000 and a width of
    // 800, column 100 is pixel 300. The result depends on the scroll position at the time of the
    // call.
    int32_t Global(int x) const { return section->RightEdge() + x - section->Width(); }
    // Uses the section's own conversion, so the expected positions follow the scale in use.
    uint32_t PositionAt(int32_t global) const
    {
        uint32_t position = 0;
        section->PixelToPositionAndTick(global, position);
        return position;
    }
    static double RawAt(const TKymarChannelDataPane* pane, double row)
    {
        // The raw value at a pane row. Rows may be fractional, which lets a test place a band edge
        // between two rows.
        return row / pane->PixelsPerRawUnit() + pane->RawAtTop();
    }
    Band BandOf(int channel) const
    {
        Band band{0, 0};
        document.selection->GetChannelInfo(channel, &band.first, &band.second);
        return band;
    }
    bool Selected(int channel) const
    {
        VARIANT_BOOL selected = VARIANT_FALSE;
        document.selection->IsChannelSelected(channel, &selected);
        return selected != VARIANT_FALSE;
    }
    // Changes the document's selection directly and not by message, so the selections counter
    // stays at 0 and counts just what the gesture sends.
    void Select(ULONG start, ULONG end, int channel, Band band)
    {
        document.selection->Clear();
        document.selection->SetRange(start, end);
        const ChannelExtent extent{band.first, band.second};
        document.selection->SelectChannel(channel, &extent);
        // The panes take their highlight from the sections, so both must be told of the change.
        for (int i = 0; i < 2; ++i)
            view->Section(i)->RefreshSelection();
    }

    TimeScalePane* section = nullptr;
};

TEST_F(PanePointer, AClickSelectsAPointOfTheChannelOverItsWholeRangeAndReplacesTheSelection)
{
    TKymarChannelDataPane* pane = Pane(0);
    // A selection on another channel, there just to be replaced.
    Select(PositionAt(10), PositionAt(200), 1, Band{100, 50});
    const TPoint at(120, 20);
    // The pointer moves 3 columns and 2 rows, which must still count as a click.
    Gesture(pane, {at, TPoint(123, 22)});
    ASSERT_EQ(document.selections, 1);
    ULONG start = 0;
    ULONG end = 0;
    document.selection->GetRange(&start, &end);
    EXPECT_EQ(start, PositionAt(Global(at.x)));
    EXPECT_EQ(end, start) << "a move within the drag threshold is still a click";
    EXPECT_TRUE(Selected(0));
    EXPECT_FALSE(Selected(1)) << "the click replaces the previous selection";
    const Band band = BandOf(0);
    // The first value is the upper edge. With a negative scale raw values grow upward, so the
    // upper edge is 32000; otherwise it is -32000.
    const double whole = pane->PixelsPerRawUnit() < 0 ? 32000 : -32000;
    EXPECT_EQ(band.first, whole);
    EXPECT_EQ(band.second, -whole);
    EXPECT_FALSE(pane->MouseCaptured());
}

TEST_F(PanePointer, HoldingTheButtonShowsTheBlockTipAndTheRecordOutlineUntilTheRelease)
{
    TKymarChannelDataPane* pane = Pane(1);
    DWORD now = 1000;
    // Each look at the clock is 100 ms later: the hold ends without waiting.
    ChannelSelectionDrag::SetTickSource([&now] { return now += 100; });
    const TPoint at(60, 15);
    POINT screen{at.x, at.y};
    ClientToScreen(pane->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    WindowImage before;
    // Taken before the press: the outline is judged by how it changes these pixels.
    ASSERT_TRUE(GrabWindow(pane->GetHandle(), before));

    SimulateMouse(pane->GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON);
    // Returns with the button still held, so the tip can be examined before the release.
    Pump();
    EXPECT_EQ(document.selections, 0) << "a hold selects nothing";
    // The panes' shared tooltip shows the tip; the held pane answered for its text.
    Kel::PopupToolTip* tip = TKymarChannelDataPane::SharedToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsTipShown());
    EXPECT_FALSE(tip->GetTipText().empty());
    EXPECT_EQ(pane->BlockPopup(), nullptr);
    EXPECT_EQ(Pane(0)->RecordOutline(), nullptr) << "another pane's tool";
    ASSERT_NE(pane->RecordOutline(), nullptr);
    EXPECT_TRUE(pane->MouseCaptured());
    // The first record from its first column; it reaches beyond the pane.
    const TRect outline = pane->RecordOutline()->Rect();
    // When the record begins left of the pane, the outline's left side is put at -6, out of sight;
    // otherwise it stands on the record's first column.
    EXPECT_EQ(outline.left, section->ToPaneX(0) < 0 ? -6 : section->ToPaneX(0));
    EXPECT_EQ(outline.top, 0);
    EXPECT_EQ(outline.bottom, pane->GetClientRect().Height() - 1);
    EXPECT_EQ(pane->RecordOutline()->PenWidth(), 3);
    WindowImage held;
    ASSERT_TRUE(GrabWindow(pane->GetHandle(), held));
    // A column in the middle of the visible part of the outline, so that the row looked at belongs
    // to its top edge and not to a side.
    const int mid = std::min(outline.right, pane->GetClientRect().Width()) / 2;
    // Inverting flips all 24 colour bits. Inverting again brings the old pixel back, which the
    // last check of the test uses to see that the outline is gone.
    EXPECT_EQ(held.At(mid, 0), before.At(mid, 0) ^ 0xFFFFFFu) << "the outline inverts the top row";

    // The tooltip must show the pane's own text for the block, not merely some text.
    EXPECT_EQ(tip->GetTipText(), std::u16string(pane->GetBlockTipText().View()));

    SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, at);
    Pump();
    EXPECT_FALSE(tip->IsTipShown());
    EXPECT_EQ(pane->RecordOutline(), nullptr);
    EXPECT_FALSE(pane->MouseCaptured());
    EXPECT_EQ(document.selections, 0);
    WindowImage after;
    ASSERT_TRUE(GrabWindow(pane->GetHandle(), after));
    EXPECT_EQ(after.At(mid, 0), before.At(mid, 0)) << "the release erases the outline";
}

TEST_F(PanePointer, ADragSelectsItsSpanAndBandAndTheNewSelectionShowsHighlighted)
{
    TKymarChannelDataPane* pane = Pane(0);
    WindowImage before;
    ASSERT_TRUE(GrabWindow(pane->GetHandle(), before));
    // Dragged from right to left: the selection must still start at column 200 and end at 300.
    Gesture(pane, {TPoint(300, 10), TPoint(250, 18), TPoint(200, 30)});
    ASSERT_EQ(document.selections, 1);
    ULONG start = 0;
    ULONG end = 0;
    document.selection->GetRange(&start, &end);
    EXPECT_EQ(start, PositionAt(Global(200)));
    EXPECT_EQ(end, PositionAt(Global(300)));
    const Band band = BandOf(0);
    EXPECT_DOUBLE_EQ(band.first, RawAt(pane, 10));
    // Row 30 counts in full, so the lower edge is the top of row 31.
    EXPECT_DOUBLE_EQ(band.second, RawAt(pane, 31)) << "the band takes in the row the pointer ended on";

    const TRect highlight = pane->HighlightRect();
    // The highlight comes from the selection's ticks and raw values turned back into pixels, which
    // can be off by one.
    EXPECT_LE(std::abs(highlight.left - 200), 1);
    EXPECT_LE(std::abs(highlight.right - 300), 1);
    EXPECT_LE(std::abs(highlight.top - 10), 1);
    EXPECT_LE(std::abs(highlight.bottom - 30), 1);
    WindowImage after;
    ASSERT_TRUE(GrabWindow(pane->GetHandle(), after));
    // Column 250 lies in the span of 200 to 300. Row 20 is inside the band of rows 10 to 31 and
    // inverted; row 40 is below it and unchanged.
    EXPECT_EQ(after.At(250, 20), before.At(250, 20) ^ 0xFFFFFFu) << "inside the selection";
    EXPECT_EQ(after.At(250, 40), before.At(250, 40)) << "below its band";
}

TEST_F(PanePointer, ShiftDragOnTheOnlySelectedChannelMovesTheNearerEndAndEdge)
{
    TKymarChannelDataPane* pane = Pane(1);
    const uint32_t start = PositionAt(Global(100));
    const uint32_t end = PositionAt(Global(400));
    // Edges between rows: the kept one must come back exactly as it was.
    const Band band{RawAt(pane, 10.37), RawAt(pane, 50.61)};
    Select(start, end, 1, band);
    // Right of the middle and below the band's middle: the end and the lower edge follow.
    Gesture(pane, {TPoint(380, 45), TPoint(450, 60)}, MK_SHIFT);
    ASSERT_EQ(document.selections, 1);
    ULONG newStart = 0;
    ULONG newEnd = 0;
    document.selection->GetRange(&newStart, &newEnd);
    EXPECT_EQ(newStart, start);
    EXPECT_EQ(newEnd, PositionAt(Global(450)));
    const Band moved = BandOf(1);
    EXPECT_EQ(moved.first, band.first) << "the upper edge keeps its exact raw value";
    // The pointer ended on row 60, and the band takes that row in up to 61.
    EXPECT_DOUBLE_EQ(moved.second, RawAt(pane, 61));

    // Left of the middle and above the band's middle: the start and the upper edge follow.
    Gesture(pane, {TPoint(120, 12), TPoint(60, 5)}, MK_SHIFT);
    document.selection->GetRange(&newStart, &newEnd);
    EXPECT_EQ(newStart, PositionAt(Global(60)));
    EXPECT_EQ(newEnd, PositionAt(Global(450)));
    const Band again = BandOf(1);
    // An upper edge lies on top of the pointer's row, so nothing is added here, unlike for the
    // lower edge.
    EXPECT_DOUBLE_EQ(again.first, RawAt(pane, 5));
    EXPECT_EQ(again.second, moved.second) << "the lower edge keeps its exact raw value";
}

TEST_F(PanePointer, CtrlDragOnAnotherChannelKeepsTheTimeRangeAndAddsTheChannel)
{
    // One tick beyond what these pixels convert to. A range worked out again from pixels 100 and
    // 400 would lose the extra tick and fail the comparison.
    const uint32_t start = PositionAt(Global(100)) + 1;
    const uint32_t end = PositionAt(Global(400)) + 1;
    const Band first{RawAt(Pane(0), 5), RawAt(Pane(0), 25)};
    Select(start, end, 0, first);
    TKymarChannelDataPane* pane = Pane(2);
    // Columns 600 to 700 lie outside the selected time, so a range taken from this drag would show
    // at once. The drag's rows alone count, for the band of channel 2.
    Gesture(pane, {TPoint(600, 8), TPoint(700, 40)}, MK_CONTROL);
    ASSERT_EQ(document.selections, 1);
    ULONG newStart = 0;
    ULONG newEnd = 0;
    document.selection->GetRange(&newStart, &newEnd);
    EXPECT_EQ(newStart, start) << "the range is kept to the tick";
    EXPECT_EQ(newEnd, end);
    EXPECT_TRUE(Selected(0));
    // Adding a channel must leave the band of the one already selected exactly as it was.
    EXPECT_EQ(BandOf(0).first, first.first);
    EXPECT_EQ(BandOf(0).second, first.second);
    ASSERT_TRUE(Selected(2));
    EXPECT_DOUBLE_EQ(BandOf(2).first, RawAt(pane, 8));
    EXPECT_DOUBLE_EQ(BandOf(2).second, RawAt(pane, 41));
}

TEST_F(PanePointer, AltTakesThePanesWholeDisplayedRange)
{
    TKymarChannelDataPane* pane = Pane(0);
    const HWND handle = pane->GetHandle();
    // The messages are queued by hand because Gesture would process them itself, before Alt could
    // be pressed.
    SimulateMouse(handle, WM_LBUTTONDOWN, TPoint(200, 20), MK_LBUTTON);
    SimulateMouse(handle, WM_MOUSEMOVE, TPoint(260, 25), MK_LBUTTON);
    SimulateMouse(handle, WM_LBUTTONUP, TPoint(260, 25));
    // Alt is down when the drag looks at the keyboard.
    SimulateKeyDown(handle, VK_MENU, FALT);
    Pump();
    SimulateKeyUp(handle, VK_MENU);
    ASSERT_EQ(document.selections, 1);
    double shown[2] = {0, 0};
    // The band must equal the displayed range exactly, in the same order, whatever rows the
    // pointer crossed.
    pane->GetValueRange(shown);
    EXPECT_EQ(BandOf(0).first, shown[0]);
    EXPECT_EQ(BandOf(0).second, shown[1]);
    ULONG start = 0;
    ULONG end = 0;
    document.selection->GetRange(&start, &end);
    EXPECT_EQ(start, PositionAt(Global(200)));
    EXPECT_EQ(end, PositionAt(Global(260)));
}

TEST_F(PanePointer, DraggingPastTheLeftEdgeScrollsByTheOvershootAndEndsAtTheEdge)
{
    section->MoveRightEdge(300, true);
    Pump();
    const int32_t right = section->RightEdge();
    // Without room to the left the overshoot could not scroll, and the test would prove nothing.
    ASSERT_GT(right, section->Width() + 100) << "the section must be scrolled";
    TKymarChannelDataPane* pane = Pane(0);
    // Fixed before the drag: the scroll moves the right edge, after which column 100 stands for
    // another pixel of the recording.
    const int32_t anchor = Global(100);
    Gesture(pane, {TPoint(100, 20), TPoint(40, 20), TPoint(-30, 20)});
    // The pointer ends 30 columns left of the pane, so the section scrolls back by 30. What lay at
    // column -30 is then at column 0, where the selection starts.
    EXPECT_EQ(section->RightEdge(), right - 30);
    ULONG start = 0;
    ULONG end = 0;
    document.selection->GetRange(&start, &end);
    EXPECT_EQ(start, PositionAt(Global(0)));
    EXPECT_EQ(end, PositionAt(anchor));
}

TEST_F(PanePointer, ADragEndingBeyondTheDataSelectsUpToTheEnd)
{
    // Brings the end of the recording into view, so that a drag past the pane's right edge also
    // leaves the data.
    section->MoveRightEdge(section->EndPixel(), true);
    Pump();
    TKymarChannelDataPane* pane = Pane(1);
    const int width = pane->GetClientRect().Width();
    Gesture(pane, {TPoint(width - 200, 20), TPoint(width + 40, 30)});
    ASSERT_EQ(document.selections, 1);
    ULONG start = 0;
    ULONG end = 0;
    document.selection->GetRange(&start, &end);
    EXPECT_EQ(start, PositionAt(Global(width - 200)));
    // The end is the recording's last position, not one worked out from the pointer's column.
    EXPECT_EQ(end, recording->EndPosition());
}

TEST_F(PanePointer, ADoubleClickRunsTheDataPadCommand)
{
    TKymarChannelDataPane* pane = Pane(0);
    // A double click arrives as a whole click followed by a double-click message in place of the
    // second press, so the first click is played too.
    Gesture(pane, {TPoint(100, 20)});
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDBLCLK, TPoint(100, 20), MK_LBUTTON);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, TPoint(100, 20));
    Pump();
    // Exactly one command: neither the first click nor the last release may run another.
    ASSERT_EQ(document.commands.size(), 1u);
    EXPECT_EQ(document.commands[0], kCmAddToDataPad);
}

TEST_F(PanePointer, APressOutsideThePaneStartsNothing)
{
    TKymarChannelDataPane* pane = Pane(0);
    ChannelSelectionDrag& drag = pane->SelectionDrag();
    // Calls the drag directly with a point left of the pane. It returns true even though it starts
    // nothing, so the selection count is checked as well.
    EXPECT_TRUE(drag.Drag(0, TPoint(-5, 10))) << "nothing starts outside the bounds";
    EXPECT_EQ(document.selections, 0);
}

TEST_F(PanePointer, OnTheMarkerAPressDragsItAndADoubleClickRemovesIt)
{
    TKymarChannelDataPane* pane = Pane(1);
    MarkerInfo info;
    info.position = PositionAt(Global(200));
    info.channel = 1;
    info.value = static_cast<float>(RawAt(pane, 30));
    info.flag = 1;
    // The marker is placed both in the document and in the section. It is a lambda because the
    // first half of the test takes the marker away and the second half needs it back.
    auto place = [&] {
        static_cast<MarkerInfo&>(document.marker) = info;
        ASSERT_TRUE(section->SetMarker(info));
    };
    place();
    // The marker's own column and row, converted by the pane, so that the pointer is right on it
    // at whatever scale is in use.
    const TPoint at(section->PositionToPaneX(info.position), pane->RowOf(info.value));
    POINT screen{at.x, at.y};
    ClientToScreen(pane->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    MarkerWindow* box = view->MarkerBox();
    ASSERT_NE(box, nullptr);

    // The move comes before the press, so that the pane has noticed the marker under the pointer
    // and shows the marker window's drag cursor.
    SimulateMouse(pane->GetHandle(), WM_MOUSEMOVE, at);
    EXPECT_TRUE(pane->PointerOnMarker());
    EXPECT_EQ(GetCursor(), box->DragCursor());
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDOWN, at, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(box->IsDragging()) << "the marker well takes the marker";
    EXPECT_FALSE(pane->PointerOnMarker());
    EXPECT_EQ(document.selections, 0) << "no selection drag";
    // Ends the marker's drag before it is placed again.
    box->ParkMarker();

    place();
    // The first press ended the pointer's stay on the marker, so a fresh move is needed before the
    // double click.
    SimulateMouse(pane->GetHandle(), WM_MOUSEMOVE, at);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDBLCLK, at, MK_LBUTTON);
    Pump();
    EXPECT_FALSE(document.marker.IsPlaced());
    // On a marker the double click removes it and must not also run the command it runs elsewhere
    // in the pane.
    EXPECT_TRUE(document.commands.empty()) << "not the Data Pad command";
}

TEST_F(PanePointer, WithTheSetSelectionDialogAGrabbedSelectionMovesWithItsDurationAndBand)
{
    document.dialogActive = true;
    TKymarChannelDataPane* pane = Pane(0);
    const uint32_t start = PositionAt(Global(100));
    const uint32_t end = PositionAt(Global(200));
    // Edges between rows again, so that a band rebuilt from rows would not compare equal.
    const Band band{RawAt(pane, 10.5), RawAt(pane, 40.5)};
    Select(start, end, 0, band);
    int32_t first = 0;
    int32_t last = 0;
    // The length is compared in ticks, as the ends after the move need not fall on the positions
    // of whole pixels.
    recording->PositionToTick(start, &first);
    recording->PositionToTick(end, &last);
    // The pointer keeps its distance from the start: grabbed at column 150, some 50 pixels in, and
    // let go at 230, it leaves the start at about column 180.
    const int32_t left = Global(230) - (Global(150) - section->PositionToPixel(start));
    // A selection running past its record's end could not simply follow the pointer, so the
    // expected start would not hold.
    ASSERT_LT(left + section->PositionToPixel(end) - section->PositionToPixel(start),
              section->PositionToPixel(recording->RecordEndPosition(0)))
        << "the moved selection stays inside the first record";

    Gesture(pane, {TPoint(150, 20), TPoint(190, 35), TPoint(230, 50)});
    ASSERT_EQ(document.selections, 1);
    ULONG newStart = 0;
    ULONG newEnd = 0;
    document.selection->GetRange(&newStart, &newEnd);
    EXPECT_EQ(newStart, PositionAt(left));
    int32_t movedFirst = 0;
    int32_t movedLast = 0;
    recording->PositionToTick(newStart, &movedFirst);
    recording->PositionToTick(newEnd, &movedLast);
    EXPECT_EQ(movedLast - movedFirst, last - first) << "the duration is kept to the tick";
    // The pointer also went from row 20 to 50, which must not move the band.
    EXPECT_EQ(BandOf(0).first, band.first) << "a grabbed selection keeps its band";
    EXPECT_EQ(BandOf(0).second, band.second);
}

TEST_F(PanePointer, TheTooltipGetsTheBlockTextOnlyForThePanesOwnWindow)
{
    TKymarChannelDataPane* pane = Pane(0);
    POINT screen{60, 15};
    ClientToScreen(pane->GetHandle(), &screen);
    SetCursorPos(screen.x, screen.y);
    NMTTDISPINFOW other;
    other.hdr.code = TTN_GETDISPINFOW;
    // A request in the name of another window is made first, while no outline exists yet: it must
    // get no text and must not bring the outline up.
    other.hdr.idFrom = reinterpret_cast<UINT_PTR>(view->GetHandle());
    EXPECT_EQ(SendMessage(pane->GetHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&other)), 0);
    EXPECT_EQ(other.lpszText, nullptr);
    EXPECT_EQ(pane->RecordOutline(), nullptr);

    NMTTDISPINFOW own;
    own.hdr.code = TTN_GETDISPINFOW;
    own.hdr.idFrom = reinterpret_cast<UINT_PTR>(pane->GetHandle());
    EXPECT_EQ(SendMessage(pane->GetHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&own)), 0);
    ASSERT_NE(own.lpszText, nullptr);
    EXPECT_NE(own.lpszText[0], u'\0') << "the recording describes the block";
    // Answering for the text also puts the outline round the record, so asking has a visible
    // effect on the pane.
    EXPECT_NE(pane->RecordOutline(), nullptr);
}

TEST_F(PanePointer, TheCursorIsTheCrossButTheGrabCursorOverTheSelectionWhileTheDialogIsActive)
{
    TKymarChannelDataPane* pane = Pane(0);
    Select(PositionAt(Global(100)), PositionAt(Global(200)), 0, Band{RawAt(pane, 10), RawAt(pane, 40)});
    const HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
    const HCURSOR grab = LoadCursor(resource::ModuleNamed(u"recording window"), MAKEINTRESOURCEW(kGrabSelectionCursor));
    // A missing cursor would be null and equal to the one set before each case, so the comparison
    // could pass without the pane doing anything.
    ASSERT_NE(grab, nullptr);
    struct Case {
        bool dialog;
        TPoint at;
        HCURSOR expected;
    };
    // The selection covers columns 100 to 200 and rows 10 to 40. The cases are: inside without the
    // dialog, inside with it, below the band, and right of the span.
    const Case cases[] = {
        {false, TPoint(150, 20), cross},
        {true, TPoint(150, 20), grab},
        {true, TPoint(150, 45), cross},
        {true, TPoint(250, 20), cross},
    };
    for (const Case& c : cases) {
        document.dialogActive = c.dialog;
        POINT screen{c.at.x, c.at.y};
        ClientToScreen(pane->GetHandle(), &screen);
        SetCursorPos(screen.x, screen.y);
        // Cleared each time, so that the cursor found comes from this case's move and is not left
        // over from the one before.
        SetCursor(nullptr);
        SimulateMouse(pane->GetHandle(), WM_MOUSEMOVE, c.at);
        EXPECT_EQ(GetCursor(), c.expected) << c.dialog << " " << c.at.x << "," << c.at.y;
    }
    Pump();
}

TEST_F(PanePointer, WithTheSetSelectionDialogASelectionLongerThanARecordStaysOutOfIt)
{
    document.dialogActive = true;
    TKymarChannelDataPane* pane = Pane(0);
    // 300 ticks long, three times the length of the short record it is dragged toward.
    const uint32_t start = PackPosition(0, 1600);
    const uint32_t end = PackPosition(0, 1900);
    Select(start, end, 0, Band{RawAt(pane, 10), RawAt(pane, 40)});
    // Brings the end of the first record and the short one into the pane together; the two
    // assertions below make sure of it.
    section->ScrollToPosition(PackPosition(0, 1500), 2);
    Pump();
    const int inside = section->PositionToPaneX(PackPosition(0, 1700));
    const int shortRecord = section->PositionToPaneX(PackPosition(1, 50));
    ASSERT_GT(inside, 0);
    ASSERT_LT(shortRecord, pane->GetClientRect().Width());

    // Grabbed at tick 1700, inside the selection, and let go in the middle of the short record.
    Gesture(pane, {TPoint(inside, 20), TPoint(shortRecord, 20)});
    ASSERT_EQ(document.selections, 1);
    ULONG newStart = 0;
    ULONG newEnd = 0;
    document.selection->GetRange(&newStart, &newEnd);
    EXPECT_EQ(SegmentOf(newStart), 0u) << "the short record cannot take the selection";
    EXPECT_EQ(SegmentOf(newEnd), 0u);
    int32_t first = 0;
    int32_t last = 0;
    recording->PositionToTick(newStart, &first);
    recording->PositionToTick(newEnd, &last);
    // The length stays 1900 - 1600 = 300 ticks even where the move is held back.
    EXPECT_EQ(last - first, 300);
}

TEST_F(PanePointer, APressOnACommentShowsItsTipUntilTheReleaseAndSelectsNothing)
{
    TKymarChannelDataPane* pane = Pane(0);
    const uint32_t at = PositionAt(Global(150));
    ASSERT_TRUE(recording->AddComment(Kel::String(u"look"), 0, at, 0, kCommentPersistent | kCommentNumbered));
    // A numbered comment's label stands on the pane's bottom edge.
    const TPoint label(section->PositionToPaneX(at), pane->GetClientRect().Height() - 5);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDOWN, label, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(section->EventTipShown());
    EXPECT_TRUE(pane->MouseCaptured());
    // A comment under the pointer takes the press, so the block tip and its outline stay away.
    EXPECT_EQ(pane->RecordOutline(), nullptr) << "no block tip";
    SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, label);
    Pump();
    EXPECT_FALSE(section->EventTipShown());
    EXPECT_FALSE(pane->MouseCaptured());
    EXPECT_EQ(document.selections, 0);
    // The double click of a press that showed a tip runs nothing.
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDBLCLK, label, MK_LBUTTON);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, label);
    Pump();
    EXPECT_TRUE(document.commands.empty());

    // Off the comment a press selects as usual.
    Gesture(pane, {TPoint(label.x + 60, 10)});
    // The count covers the whole test, so it also shows that the presses on the comment sent no
    // selection.
    EXPECT_EQ(document.selections, 1);
    EXPECT_FALSE(section->EventTipShown());
}

// The document's subject as the event tip tells it: what it heard, and whether an
// observer shows the tip itself.
class TipSubject final : public ISubject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == ISubject::iid ? static_cast<ISubject*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT NotifyObservers(TQuonId id, void* data) override
    {
        // Keeps what the notice carried, for the test to look at after the pane is done with it.
        // The text is copied and an absent one becomes an empty string.
        heard.push_back(id);
        auto* info = static_cast<EventTipInfo*>(data);
        window = info->window;
        event = info->event;
        text = info->text ? Kel::String(info->text) : Kel::String();
        // The answer goes back through the same structure: 1 tells the sender that an observer
        // shows the tip itself.
        info->handled = takesTip ? 1 : 0;
        return S_OK;
    }
    HRESULT AttachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT DetachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return E_NOTIMPL; }

    bool takesTip = false;
    std::vector<TQuonId> heard;
    HWND window = nullptr;
    IKymarComment* event = nullptr;
    Kel::String text;
};

TEST_F(PanePointer, TheDocumentsObserversHearOfACommentsTipFirstAndMayShowItThemselves)
{
    TipSubject subject;
    // The subject is a local of this test, so the document's pointer to it is cleared at the end,
    // before the fixture takes the window down.
    document.subject = &subject;
    TKymarChannelDataPane* pane = Pane(0);
    const uint32_t at = PositionAt(Global(150));
    ASSERT_TRUE(recording->AddComment(Kel::String(u"look"), 0, at, 0, kCommentPersistent | kCommentNumbered));
    const TPoint label(section->PositionToPaneX(at), pane->GetClientRect().Height() - 5);
    // The same press twice, first with observers that leave the tip to the section, then with one
    // that takes it over. The notice goes out in both rounds.
    for (const bool takes : {false, true}) {
        subject.takesTip = takes;
        subject.heard.clear();
        SimulateMouse(pane->GetHandle(), WM_LBUTTONDOWN, label, MK_LBUTTON);
        Pump();
        ASSERT_EQ(subject.heard, std::vector<TQuonId>{KymarDocEventId(kDocEventTip)}) << takes;
        EXPECT_EQ(subject.window, pane->GetHandle());
        EXPECT_NE(subject.event, nullptr);
        EXPECT_FALSE(subject.text.IsEmpty()) << "the comment's time";
        // The section's own tip is expected exactly when the subject did not take it.
        EXPECT_EQ(section->EventTipShown(), !takes) << "an observer that shows the tip keeps the comment's own away";
        EXPECT_TRUE(pane->MouseCaptured()) << "the press holds the tip either way";
        SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, label);
        Pump();
        EXPECT_FALSE(pane->MouseCaptured());
    }
    EXPECT_EQ(document.selections, 0);
    document.subject = nullptr;
}

TEST_F(PanePointer, EveryPaneIsAToolOfTheOneSharedTooltipWhichGoesWithTheLastPane)
{
    Kel::PopupToolTip* tip = TKymarChannelDataPane::SharedToolTip();
    ASSERT_NE(tip, nullptr);
    // Each row has one pane in each of the two sections, and each pane is one tool.
    EXPECT_EQ(tip->GetToolCount(), 2 * view->ChannelCount()) << "both panes of every row";
    view->SetChannelCount(2);
    // Two rows of two panes are left, so the removed rows must have taken their tools out of the
    // shared tooltip.
    EXPECT_EQ(tip->GetToolCount(), 4) << "a deleted row's panes leave it";
    // Closing the window here, before the fixture does, destroys the remaining panes, and the
    // shared tooltip must go with them.
    Close();
    EXPECT_EQ(TKymarChannelDataPane::SharedToolTip(), nullptr);
}

} // namespace
