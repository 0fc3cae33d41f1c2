// The recording window on recordings the tests make: how it lays out its rows and
// sections, what it answers modules through IKymarView, its title, its sampling commands
// and the separator drags it reports to the document.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/segments/AllChan.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/panes/TopPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/PositionDragRectsMsg.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "controls/buttons/PopupMenu.h"
#include "app/documents/settings/DisplayInfo.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace Kymar;

// Drives a real recording window over small recordings and checks it from outside: through the
// rectangles of its panes, the pixels it paints, the values it answers and the messages that reach
// the fixture's document. A test first sets up the document and the recording, then calls Open,
// and from there sends keys, mouse input, commands or sampling events, with Pump where messages
// have to be worked off. The document lists the ids and flags it receives, and tests clear those
// lists before the step they want to count. A test that needs a second window drops the view and
// then the frame before it opens another. The later tests paint panes into memory bitmaps and
// compare them column by column.
class RecordingWindow : public window_test::WindowFixture<> {
protected:
    RecordingWindow() { AddRecords(); }

    // Tells how often the document received a message id since its list was last cleared.
    size_t Count(TQuonId id) const
    {
        return static_cast<size_t>(std::count(document.ids.begin(), document.ids.end(), id));
    }
};

TEST_F(RecordingWindow, RowsAndSectionsFillTheWindowAroundTheScalesAndParameters)
{
    KymarWindowView& window = Open(900, 500);
    ASSERT_EQ(window.ChannelCount(), 3);
    // Five pixels separate the scales from the sections.
    EXPECT_EQ(window.SectionsLeft(), window.ScaleWidth() + 5);
    EXPECT_EQ(window.SectionsWidth(), 900 - window.ScaleWidth() - kRightColumn);
    // The left section starts collapsed: the main section takes the data area but 2 pixels.
    EXPECT_TRUE(window.Section1Collapsed());
    EXPECT_FALSE(window.Section0Collapsed());
    const auto& starts = window.RowLayout().Starts();
    const auto& sizes = window.RowLayout().Sizes();
    for (int i = 0; i < 3; ++i) {
        TKymarChannel* row = window.Row(i);
        const TRect main = Placed(row->MainPane());
        const TRect left = Placed(row->LeftPane());
        // The collapsed left section still takes 2 pixels, so the main panes begin that much
        // further right and are that much narrower.
        EXPECT_EQ(main.left, window.SectionsLeft() + 2) << i;
        EXPECT_EQ(main.Width(), window.SectionsWidth() - 2) << i;
        EXPECT_EQ(left.Width(), 0) << i;
        // A row reaches one pixel into each separator it borders. With three rows the middle one
        // borders two and gains 2 pixels, while the first and the last border one and gain 1.
        const int extra = i == 1 ? 2 : 1;
        // The first row has no separator above it, so only the later rows start a pixel early.
        EXPECT_EQ(main.top, starts[size_t(i)] - (i > 0 ? 1 : 0)) << i;
        EXPECT_EQ(main.Height(), sizes[size_t(i)] + extra) << "inner rows reach into both separators";
        const TRect scale = Placed(row->ScalePane());
        // Unlike the data panes, the scales keep exactly to the row and leave the separators free.
        EXPECT_EQ(scale, TRect(0, starts[size_t(i)], window.ScaleWidth(), starts[size_t(i)] + sizes[size_t(i)]));
        EXPECT_EQ(Placed(row->ParametersPane()).left, window.SectionsWidth() + window.SectionsLeft() + 5);
    }
    const TRect section0 = Placed(window.Section(0));
    EXPECT_EQ(section0.top, window.RowLayout().Area().bottom + 4);
    EXPECT_EQ(section0.Height(), window.StripHeight());

    // Narrower than the scales and the right column: the sections get no width.
    view->MoveWindow(TRect(0, 0, window.ScaleWidth() + kRightColumn - 10, 500));
    Pump();
    // The plain difference would be -10 here, so the width is held at 0 and the panes never get a
    // negative one.
    EXPECT_EQ(window.SectionsWidth(), 0);
    EXPECT_EQ(Placed(window.Row(0)->MainPane()).Width(), 0);
}

TEST_F(RecordingWindow, ASingleRowGetsNoExtraHeightAndNoChannelsGiveAnEmptyLayout)
{
    document.channels = 1;
    KymarWindowView& one = Open();
    // With one row there is no separator to reach into, so the pane is exactly as high as the row.
    EXPECT_EQ(Placed(one.Row(0)->MainPane()).Height(), one.RowLayout().Sizes()[0]);
    // The view goes before the frame it was opened in, and both before Open makes the next pair.
    view.reset();
    frame.reset();

    document.channels = 0;
    KymarWindowView& none = Open();
    EXPECT_EQ(none.ChannelCount(), 0);
    EXPECT_EQ(none.RowLayout().Count(), 0);
    EXPECT_TRUE(none.RowLayout().Separators().empty());
    EXPECT_GE(none.RowLayout().RemainderPane(), 0) << "no pane -1";
    int32_t count = -1;
    KymarChannelDisplay display;
    // With no channels even index 0 is out of range.
    EXPECT_EQ(none.GetChannelDisplay(0, &display), E_INVALIDARG);
    WindowImage image;
    EXPECT_TRUE(GrabWindow(frame->GetHandle(), image)) << "an empty window paints";
    (void)count;
}

TEST_F(RecordingWindow, TheChannelCountGrowsAndShrinksFromTheEnd)
{
    KymarWindowView& window = Open();
    // Rows are compared by address below, which shows that a row was kept and not rebuilt with the
    // same contents.
    TKymarChannel* first = window.Row(0);
    window.SetChannelCount(3);
    EXPECT_EQ(window.Row(0), first) << "the same count changes nothing";
    window.SetChannelCount(5);
    EXPECT_EQ(window.ChannelCount(), 5);
    EXPECT_EQ(window.RowLayout().Count(), 5);
    EXPECT_EQ(window.Row(0), first);
    // The window already exists when these rows are added, so their panes need their handles at
    // once.
    EXPECT_NE(window.Row(4)->MainPane()->GetHandle(), nullptr) << "new rows have their windows";
    window.SetChannelCount(2);
    EXPECT_EQ(window.ChannelCount(), 2);
    // Rows are dropped from the end, so pointers to the remaining ones stay good.
    EXPECT_EQ(window.Row(0), first);
    EXPECT_EQ(window.RowLayout().Count(), 2);
}

TEST_F(RecordingWindow, ModulesReadTheChannelDisplayThroughIKymarView)
{
    KymarWindowView& window = Open();
    KymarChannelDisplay display;
    ASSERT_EQ(window.GetChannelDisplay(1, &display), S_OK);
    EXPECT_EQ(display.size, 32u);
    EXPECT_EQ(display.height, window.RowLayout().Sizes()[1]);
    double range[2] = {0, 0};
    // The first value is the top of the scale and the second the bottom, the order the display
    // uses too.
    window.Row(1)->ScalePane()->GetDataRange(range);
    EXPECT_EQ(display.top, range[0]);
    EXPECT_EQ(display.bottom, range[1]);
    EXPECT_LT(display.bottom, display.top);
    // Three channels make 0 to 2 the valid indices; both neighbours of that range are refused.
    EXPECT_EQ(window.GetChannelDisplay(3, &display), E_INVALIDARG);
    EXPECT_EQ(window.GetChannelDisplay(-1, &display), E_INVALIDARG);

    double ticksPerPixel = 0;
    EXPECT_EQ(window.GetTicksPerPixel(&ticksPerPixel), S_OK);
    EXPECT_EQ(ticksPerPixel, window.Section(0)->Compression());
    int32_t start = -5;
    int32_t end = -5;
    EXPECT_EQ(window.GetVisibleRange(&start, &end), S_OK);
    EXPECT_LE(start, end);

    // The framework view object without its window fails each call.
    auto* object = new KymarWindowCOMView(nullptr, static_cast<IDocument*>(&document));
    // The test holds its own reference while it uses the object through the raw pointer.
    object->AddRef();
    Kel::COMPtr<IKymarView> face;
    ASSERT_EQ(object->QueryInterface(IKymarView::iid, face.ClearForOutputVoid()), S_OK);
    int32_t count = 0;
    EXPECT_EQ(face->GetChannelCount(0, &count), E_FAIL);
    EXPECT_EQ(face->GetTicksPerPixel(&ticksPerPixel), E_FAIL);
    EXPECT_EQ(face->ScrollToPosition(0, 0), E_FAIL);
    BSTR name = nullptr;
    ASSERT_EQ(object->GetViewName(&name), S_OK);
    EXPECT_EQ(Kel::String(name), KymarWindowView::ViewName()) << "the view is named before its window is made";
    // The caller owns the returned string and has to free it.
    SysFreeString(name);
    face.Reset();
    // Gives back the reference taken by AddRef above, after face has let go of its own.
    object->Release();
}

TEST_F(RecordingWindow, TheTitleNamesTheUnit)
{
    EXPECT_EQ(Open().Title(), KymarWindowView::ViewName());
    // The unit's title is set before the second window opens, so the title is checked on a fresh
    // window and not on a change.
    view.reset();
    frame.reset();
    document.unitTitle = Kel::String(u"Dravex 4: Dravex 4/26T");
    Kel::String expected = KymarWindowView::ViewName();
    expected += u" (Dravex 4: Dravex 4/26T)";
    EXPECT_EQ(Open().Title(), expected);
}

TEST_F(RecordingWindow, CtrlSpaceStartsStopsOrRunsTheMacroOptions)
{
    KymarWindowView& window = Open();
    const TQuonId start = KymarIds::MakeActiveDocMsgId(kMsgStartSampling);
    const TQuonId stop = KymarIds::MakeActiveDocMsgId(kMsgStopSampling);
    const TQuonId options = KymarIds::MakeActiveDocMsgId(kMsgStartSamplingOptions);
    // A row holds the document's state, the dialog's answer, the message expected (0 for none) and
    // the number of dialogs. Without the ability to sample nothing happens. Otherwise the key
    // starts, or stops a unit that is already sampling. While a macro is recorded the options
    // dialog runs first, and only an accepted one sends a message.
    struct Case {
        bool canSample, unitSampling, macro, answer;
        TQuonId sent;
        int dialogs;
    } cases[] = {
        {false, false, false, true, 0, 0},
        {true, false, false, true, start, 0},
        {true, true, false, true, stop, 0},
        {true, false, true, true, options, 1},
        {true, false, true, false, 0, 1},
    };
    for (const Case& c : cases) {
        // The document keeps collecting across the cases, so each one starts from empty lists and
        // a zero count.
        document.ids.clear();
        document.flags.clear();
        document.dialogs = 0;
        document.canSample = c.canSample;
        document.unitSampling = c.unitSampling;
        document.macroRecording = c.macro;
        document.dialogAnswer = c.answer;
        SimulateKey(window.GetHandle(), VK_SPACE, FCONTROL);
        Pump();
        EXPECT_EQ(document.dialogs, c.dialogs) << c.canSample << c.unitSampling << c.macro;
        if (c.sent) {
            ASSERT_EQ(document.ids.size(), 1u) << c.canSample << c.unitSampling << c.macro;
            EXPECT_EQ(document.ids[0], c.sent);
            if (c.sent == options) {
                EXPECT_EQ(document.flags[0], 2u) << "the step is recorded, not run while recording";
            }
        } else {
            EXPECT_TRUE(document.ids.empty());
        }
        EXPECT_FALSE(Count(start) && c.macro) << "a recorded macro never starts at once";
    }
    // This value is not reset between the cases. Only the accepted dialog in the fourth case sends
    // options, so it also shows that the cancelled dialog after it left them alone.
    EXPECT_EQ(document.startOptions, 12.5) << "the dialog's options go with the message";
}

TEST_F(RecordingWindow, DraggingASeparatorReportsTheNewSharesAndAClickReportsNothing)
{
    KymarWindowView& window = Open(900, 600);
    // Separator 0 lies between the first and the second row, so dragging it down enlarges row 0.
    const DragRect separator = window.RowLayout().Separators().at(0);
    const int x = window.SectionsLeft() + 40;
    // Half way between the separator's edges, so the press lands on it whatever its thickness.
    const int y = (separator.rect.top + separator.rect.bottom) / 2;
    const HWND handle = window.GetHandle();
    // A press and release at one point is the control for the drag below, which must produce the
    // same id exactly once.
    SimulateMouse(handle, WM_LBUTTONDOWN, TPoint(x, y), MK_LBUTTON);
    SimulateMouse(handle, WM_LBUTTONUP, TPoint(x, y));
    Pump();
    EXPECT_EQ(Count(0x800C0033), 0u) << "a release without moving changes nothing";

    // Copied, because the drag changes the layout's shares and the comparison needs the old ones.
    const std::vector<float> before = window.RowLayout().Percentages();
    SimulateMouse(handle, WM_LBUTTONDOWN, TPoint(x, y), MK_LBUTTON);
    SimulateMouse(handle, WM_MOUSEMOVE, TPoint(x, y + 40), MK_LBUTTON);
    SimulateMouse(handle, WM_LBUTTONUP, TPoint(x, y + 40));
    Pump();
    ASSERT_EQ(Count(0x800C0033), 1u);
    // The shares the document was told are the ones the window now uses, so the two cannot drift
    // apart.
    EXPECT_EQ(document.proportions, window.RowLayout().Percentages());
    EXPECT_GT(window.RowLayout().Percentages()[0], before[0]) << "the first row grew";
    // The child windows must move as well, not only the numbers in the layout.
    EXPECT_EQ(Placed(window.Row(1)->ScalePane()).top, window.RowLayout().Starts()[1]) << "the rows follow";
}

TEST_F(RecordingWindow, ThePaintedWindowShowsWellsAroundTheDataAndFaceBetween)
{
    KymarWindowView& window = Open(900, 500);
    WindowImage image;
    ASSERT_TRUE(GrabWindow(window.GetHandle(), image));
    // With w for the scale width, this pane starts at w + 7. Going right from the scale, w is its
    // frame, w + 1 is plain face, w + 2 is the collapsed section's frame, and w + 5 and w + 6 are
    // the two edges of the well.
    const TRect main = Placed(window.Row(0)->MainPane());
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(image.At(main.left - 2, main.top + 5), GetSysColor(COLOR_BTNSHADOW)) << "the well's outer edge";
    EXPECT_EQ(image.At(main.left - 1, main.top + 5), GetSysColor(COLOR_BTNTEXT)) << "its inner edge";
    const int gap = window.ScaleWidth() + 1;
    EXPECT_EQ(image.At(gap, main.top + 5), face) << "between the scale's frame and the data";
    EXPECT_EQ(image.At(window.ScaleWidth(), main.top + 5), GetSysColor(COLOR_BTNHIGHLIGHT)) << "the scale's frame";
    // The collapsed left section's empty data pane keeps a one-pixel frame.
    EXPECT_EQ(image.At(window.SectionsLeft() - 3, main.top + 5), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(RecordingWindow, EachRowsParametersCarryTheMenuButtonsAndATearableReadout)
{
    KymarWindowView& window = Open();
    TKymarChannelParametersPane* pane = window.ParametersPane(2);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->RangeButton(), nullptr);
    ASSERT_NE(pane->SetupButton(), nullptr);
    EXPECT_NE(pane->RangeButton()->GetHandle(), nullptr);
    EXPECT_EQ(pane->RangeButton()->GetPopup(), pane->RangeMenu()) << "the range button drops the range menu";
    EXPECT_EQ(pane->SetupButton()->GetPopup(), pane->SetupMenu());
    EXPECT_EQ(Placed(pane->SetupButton()), TRect(112, 23, 128, 39));
    ChannelReadout* readout = pane->Readout();
    ASSERT_NE(readout, nullptr) << "the window hands every row the shell's value read-out";
    // Switched there and back, so a read-out that stays in one mode fails.
    readout->SetTextMode(true);
    EXPECT_TRUE(readout->InTextMode());
    readout->SetTextMode(false);
    EXPECT_FALSE(readout->InTextMode());
    // Past the last row there is no pane, and the window answers null for the index.
    EXPECT_EQ(window.ParametersPane(3), nullptr);
    EXPECT_NE(window.CalcEntries(), nullptr);
}

TEST_F(RecordingWindow, CompressionStepsOneTwoFiveAndEachStepIsRecorded)
{
    KymarWindowView& window = Open();
    TimeScalePane& section = *window.Section(0);
    std::vector<std::u16string> texts;
    // Two steps more than the scale has: the last commands arrive at 2k:1 and must leave it there.
    for (int i = 0; i < 12; ++i) {
        section.SendMessage(WM_COMMAND, kCmCompress, 0);
        texts.emplace_back(section.CompressionText().View());
    }
    const std::vector<std::u16string> expected{u"2:1",   u"5:1",   u"10:1", u"20:1", u"50:1", u"100:1",
                                               u"200:1", u"500:1", u"1k:1", u"2k:1", u"2k:1", u"2k:1"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(section.Compression(), 2000);
    // From 1:1 to 2k:1 there are ten changes. The two commands at the limit change nothing and
    // send nothing.
    EXPECT_EQ(Count(kMsgCompression0), 10u) << "one message per change";
    section.SendMessage(WM_COMMAND, kCmExpand, 0);
    EXPECT_EQ(section.Compression(), 1000);
    // From 1000 down to 1 takes nine steps, so the last three of the twelve run against the lower
    // limit.
    for (int i = 0; i < 12; ++i)
        section.SendMessage(WM_COMMAND, kCmExpand, 0);
    EXPECT_EQ(section.Compression(), 1) << "never below 1:1";
}

TEST_F(RecordingWindow, TheWheelScrollsOncePerNotchAndAPageForABigTurn)
{
    KymarWindowView& window = Open();
    TimeScalePane& section = *window.Section(0);
    ASSERT_TRUE(section.CanScroll()) << "4000 ticks at 1:1 are wider than the section";
    const TRect main = Placed(window.Row(0)->MainPane());
    // Wheel messages carry screen coordinates, so the point over the data pane is converted first.
    POINT screen{main.left + 20, main.top + 5};
    ClientToScreen(window.GetHandle(), &screen);
    const LPARAM at = MAKELPARAM(screen.x, screen.y);
    // Starts away from the beginning, so that there is room to scroll left as well as right.
    section.ScrollToPosition(1500, 1);
    const int32_t start = section.RightEdge();
    // A notch is 120, so 60 is half of one; the window has to keep it until the rest arrives.
    window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), at);
    EXPECT_EQ(section.RightEdge(), start) << "half a notch waits";
    window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), at);
    const int32_t once = section.RightEdge();
    EXPECT_EQ(once, start - section.LineStep()) << "the second half scrolls a line left";
    // The casts keep the negative value's bits in the high word of the message. A turn of 2000 is
    // more than 16 notches, far past the point where the window scrolls by pages.
    window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-2000))), at);
    EXPECT_GT(section.RightEdge(), once + section.LineStep()) << "a big turn pages right";

    // The end of a scroll records the position once, as a recorded layout message.
    document.ids.clear();
    document.flags.clear();
    // The line command and the end of the scroll together must leave one position message, not one
    // each.
    window.SendMessage(WM_COMMAND, kCmLineLeft, 0);
    section.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    ASSERT_EQ(Count(kMsgScrollPosition0), 1u);
    // Ids and flags are collected side by side, so the index of the id also finds its flags.
    const auto found = std::find(document.ids.begin(), document.ids.end(), kMsgScrollPosition0) - document.ids.begin();
    EXPECT_EQ(document.flags[size_t(found)], kLayoutMessageRecorded);

    // Ctrl+wheel over the section changes the compression instead.
    const double before = section.Compression();
    // One notch towards the user with Ctrl held packs more ticks into a pixel, where without Ctrl
    // it would scroll right.
    window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(static_cast<short>(-120))), at);
    EXPECT_GT(section.Compression(), before);
}

TEST_F(RecordingWindow, ARangeIsShownAtTheLeftEdgeTheRightEdgeOrCentred)
{
    KymarWindowView& window = Open();
    TimeScalePane& section = *window.Section(0);
    ASSERT_TRUE(section.CanScroll());
    KymarMemData& recording = *window.GetMemData();
    // ShowRange takes positions, but the expectations are easier to read in ticks, so these two
    // helpers convert in both directions.
    auto position = [&](uint32_t tick) {
        uint32_t at = 0;
        recording.TickToPosition(tick, &at);
        return at;
    };
    auto shown = [&] {
        uint32_t start = 0, end = 0;
        section.GetVisibleRange(start, end);
        int32_t a = 0, b = 0;
        recording.PositionToTick(start, &a);
        recording.PositionToTick(end, &b);
        return std::pair{a, b};
    };
    const uint32_t from = position(500), to = position(600);
    // The last argument chooses the placing: 2 puts the start at the left edge, 3 the end at the
    // right edge, 1 centres the range, and 0 moves only if the range is out of view.
    ASSERT_EQ(window.ShowRange(from, to, 2), S_OK);
    EXPECT_NEAR(shown().first, 500, 1) << "left edge";
    window.ShowRange(from, to, 3);
    EXPECT_NEAR(shown().second, 600, 1) << "right edge";
    window.ShowRange(from, to, 1);
    // The middle of 500 and 600 is 550. Both ends of the view are rounded to whole ticks, hence
    // the wider tolerance.
    EXPECT_NEAR((shown().first + shown().second) / 2, 550, 2) << "centred";
    // Already in view: it stays where it is; out of view: it is brought in.
    const auto before = shown();
    // The view is still centred on tick 550, so 540 to 560 already lies inside it and nothing may
    // move.
    window.ShowRange(position(540), position(560), 0);
    EXPECT_EQ(shown(), before);
    window.ShowRange(position(1500), position(1520), 0);
    // Only the start of the range has to be in view; where exactly it lands is left open.
    EXPECT_LE(shown().first, 1500);
    EXPECT_GE(shown().second, 1500);
}

TEST_F(RecordingWindow, TracesShowInEveryRowAndTheRecordGapHasItsNavyLine)
{
    KymarWindowView& window = Open(900, 500);
    TimeScalePane& section = *window.Section(0);
    // Both records in view: the gap lies inside the section.
    section.SetCompression(10, false, false);
    section.ScrollToPosition(0, 2);
    Pump();
    WindowImage image;
    ASSERT_TRUE(GrabWindow(window.GetHandle(), image));
    for (int row = 0; row < 3; ++row) {
        TKymarChannelDataPane* pane = window.Row(row)->MainPane();
        const TRect rect = Placed(pane);
        const COLORREF trace = pane->TraceColour();
        int traced = 0;
        for (int x = rect.left; x < rect.right; ++x)
            for (int y = rect.top; y < rect.bottom; ++y)
                traced += image.At(x, y) == trace ? 1 : 0;
        // The trace crosses some 400 columns, so 100 pixels leave room for parts hidden by other
        // drawing.
        EXPECT_GT(traced, 100) << "row " << row;
    }
    const TRect rect = Placed(window.Row(1)->MainPane());
    // One line of pixels at half height is enough, since the record lines cross it.
    const int y = rect.top + rect.Height() / 2;
    std::vector<int> navy;
    for (int x = rect.left; x < rect.right; ++x)
        if (image.At(x, y) == RGB(0, 0, 128))
            navy.push_back(x - rect.left);
    // Each record opens with its gap, the first one too.
    ASSERT_EQ(navy.size(), 4u);
    EXPECT_EQ(navy[1], navy[0] + 1) << "a 2-pixel line";
    EXPECT_EQ(navy[3], navy[2] + 1);
    // The gap takes the six columns just before the record's first tick, -6 to -1, and its middle
    // two are -4 and -3.
    EXPECT_EQ(navy[0], section.PositionToPaneX(0) - 4) << "in the middle of the 6-pixel gap";
    // A position holds the record number above its low 16 bits, so 1 << 16 is the start of the
    // second record.
    EXPECT_EQ(navy[2], section.PositionToPaneX(1u << 16) - 4);
}

// A stored paint gives each pixel of its rectangle a background (white where neither the
// trace painter nor a scale image lays one: before the data, in the gaps) and touches no
// column outside it.
TEST_F(RecordingWindow, AStoredPaintCoversItsRectangleAndNoOtherColumns)
{
    KymarWindowView& window = Open(900, 500);
    TimeScalePane& section = *window.Section(0);
    // At 20 ticks per pixel the data take about 200 columns, which leaves an empty stretch to the
    // left of them.
    section.SetCompression(20, false, false);
    Pump();
    TKymarChannelDataPane& pane = *window.Row(1)->MainPane();
    const int width = Placed(&pane).Width();
    const int height = Placed(&pane).Height();
    const int start = section.PositionToPaneX(0);
    const int gap = section.PositionToPaneX(1u << 16);
    // The second rectangle starts 40 columns before the data, and those columns have to exist.
    ASSERT_GT(start, 40) << "the recording narrower than the pane";
    // A green that the expected backgrounds and lines do not use, so a pixel nobody painted stays
    // recognisable.
    constexpr COLORREF kUntouched = RGB(0, 200, 0);
    // The whole pane, then a part from before the data to just past the second record's gap, then
    // one that starts inside that gap and is inset at the top, right and bottom.
    const TRect rects[] = {{0, 0, width, height}, {start - 40, 0, gap + 2, height}, {gap - 5, 3, width - 7, height - 4}};
    for (const TRect& rect : rects) {
        SCOPED_TRACE(testing::Message() << rect.left << ".." << rect.right);
        TMemoryDC dc(width, height);
        dc.FillRect(TRect(0, 0, width, height), TColor(kUntouched));
        pane.StoredPaint(dc, rect);
        // Rows outside the rectangle its columns may take as well (the painter draws whole
        // columns; a paint's clip keeps them).
        int wrong = 0;
        // Inside the rectangle a pixel still green is wrong; in columns outside it a pixel no
        // longer green is wrong. Pixels above or below the rectangle in its own columns are
        // skipped.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rect.Contains(TPoint(x, y)) || x < rect.left || x >= rect.right)
                    wrong += (dc.GetPixel(x, y) == kUntouched) == rect.Contains(TPoint(x, y));
        EXPECT_EQ(wrong, 0);
        // Row 5, which lies inside all three rectangles, including the one that starts at row 3.
        const int y = std::max<int>(rect.top, 5);
        // One column well before the data, the last one before the first gap, and the first and
        // last columns of the second gap. Columns outside the current rectangle are passed over.
        for (int x : {start - 30, start - 7, gap - 6, gap - 1}) {
            if (rect.Contains(TPoint(x, y))) {
                EXPECT_EQ(dc.GetPixel(x, y), RGB(255, 255, 255)) << "column " << x;
            }
        }
        for (int x : {start - 4, gap - 4}) {
            if (rect.Contains(TPoint(x, y))) {
                EXPECT_EQ(dc.GetPixel(x, y), RGB(0, 0, 128)) << "the record's line over the gap's white, column " << x;
            }
        }
    }
}

TEST_F(RecordingWindow, WithoutTicksTheScrollBarStaysDisabledAndTheRangeEmpty)
{
    // Swaps in a recording without data, holding one reference to it as to the old one. This has
    // to happen before Open, which shows the recording it finds in the document.
    recording->Release();
    recording = new KymarMemData(3, 16, 0);
    recording->AddRef();
    document.recording = recording;
    KymarWindowView& window = Open();
    EXPECT_FALSE(window.Section(0)->IsScrollBarEnabled());
    // Starting from -1 shows that the zeros below were really written.
    int32_t start = -1;
    int32_t end = -1;
    EXPECT_EQ(window.GetVisibleRange(&start, &end), S_OK);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(window.ScrollToPosition(0, 0), S_FALSE) << "nothing can scroll";
    WindowImage image;
    EXPECT_TRUE(GrabWindow(window.GetHandle(), image));
}

TEST_F(RecordingWindow, AChannelScalesButtonsAndMenuReachTheDocument)
{
    KymarWindowView& window = Open();
    TKymarChannelScalePane& scale = *window.Row(0)->ScalePane();
    // Sending this range once makes it the last one sent. Clearing the list afterwards leaves only
    // what the buttons send.
    const double start[2] = {10, -10};
    scale.SetDataRange(start);
    scale.SendRange(kScaleSendUser);
    document.scales.clear();
    // Shrinking doubles both ends and expanding halves them, so 10 and -10 become 20 and -20 or 5
    // and -5. With Ctrl the bottom stays at -10 and only the span of 20 changes: doubled to 40 it
    // puts the top at 30, halved to 10 it puts the top at 0.
    struct Case {
        bool expand;
        BYTE key;
        std::pair<double, double> sent;
    } cases[] = {
        {false, 0, {20, -20}},
        {true, 0, {5, -5}},
        {false, VK_CONTROL, {30, -10}},
        {true, VK_CONTROL, {0, -10}},
    };
    for (const Case& c : cases) {
        // Each case starts again from the same range, since the one before it left the scale
        // changed.
        scale.SetDataRange(start);
        scale.SendRange(kScaleSendUser);
        document.scales.clear();
        if (c.key) {
            // The key is held during the button's action and released after it, so that the next
            // case does not start with Ctrl still down.
            SimulateKeyDown(scale.GetHandle(), c.key, FCONTROL);
            Pump();
        }
        c.expand ? scale.ExpandData() : scale.ShrinkData();
        if (c.key) {
            SimulateKeyUp(scale.GetHandle(), c.key);
            Pump();
        }
        ASSERT_EQ(document.scales.size(), 1u) << c.expand << c.key;
        EXPECT_NEAR(document.scales[0].first, c.sent.first, 1e-9) << c.expand << c.key;
        EXPECT_NEAR(document.scales[0].second, c.sent.second, 1e-9) << c.expand << c.key;
    }
    scale.SetDataRange(start);
    scale.SendRange(kScaleSendUser);
    document.scales.clear();
    // Nothing changed since the previous call, so the pane must keep quiet.
    scale.SendRange(kScaleSendUser);
    EXPECT_TRUE(document.scales.empty()) << "the range it sent last is not sent again";

    document.ids.clear();
    // Sent to the menu's button, as a choice from the menu would be; the command has to find its
    // way through the pane to the document.
    scale.MenuButton()->SendMessage(WM_COMMAND, kCmScaleAuto, 0);
    Pump();
    EXPECT_EQ(Count(kCmdChannelAutoScale), 1u);
}

TEST_F(RecordingWindow, TheTopPaneSpansTheWindowAndWithoutTheDateTheAddBarMovesRight)
{
    KymarWindowView& window = Open(900, 500);
    KymarWinTopPane& top = *window.TopPane();
    EXPECT_EQ(Placed(&top), TRect(0, 0, 900, top.ContentHeight() + 6));
    EXPECT_GE(window.RowLayout().Area().top, top.ContentHeight() + 6) << "the rows start below it";
    const int speedLeft = Placed(top.SpeedButton()).left;
    // Both edges are read while the date is still shown, as the places to compare with.
    const int withDate = Placed(top.AddBar()).right;
    top.ShowDate(false);
    Pump();
    // The bar moves up to 10 pixels from where the speed button stood, taking the room the date
    // gave up.
    EXPECT_EQ(Placed(top.AddBar()).right, speedLeft - 10);
    EXPECT_GT(Placed(top.AddBar()).right, withDate);
}

// The recording's live events, as the window's sink hands them to both sections.
void SampleInto(KymarWindowView& window, KymarMemData& recording, uint32_t ticks)
{
    // The segment arrives empty and its ticks follow.
    AllChanRef segment = recording_test::SegmentOf(ticks, 3, 0, kRecordStart);
    // The recording receives the segment while it is still empty, so the sections see a record
    // open before it has data.
    segment->m_info.length = 0;
    recording.AppendSegment(segment);
    // The events go out in a fixed order: new record, new block, ticks added, record end. Both
    // sections receive each one before the next follows.
    for (int s : {0, 1})
        window.Section(s)->OnNewRecord(false);
    for (int s : {0, 1})
        window.Section(s)->OnNewBlock(segment.get());
    // The length is raised before the ticks are announced, so that a section reading the segment
    // on that event finds them there.
    segment->m_info.length = ticks;
    for (int s : {0, 1})
        window.Section(s)->OnTicksAdded(static_cast<int32_t>(ticks));
    for (int s : {0, 1})
        window.Section(s)->OnRecordEnd();
}

TEST_F(RecordingWindow, LiveDataFillTheRingAColumnPerTickAfterEachRecordsGap)
{
    recording->Release();
    recording = new KymarMemData(3, 16, 0);
    recording->AddRef();
    document.recording = recording;
    KymarWindowView& window = Open(900, 500);
    // Sampling has to be announced before the first record, so that the panes are ready for live
    // data.
    for (int s : {0, 1})
        window.Section(s)->OnSamplingStarted();
    TKymarChannelDataPane& pane = *window.Row(0)->MainPane();
    ASSERT_TRUE(pane.HasRing());
    SampleInto(window, *recording, 100);
    // With a gap of 6 pixels this is column 106.
    EXPECT_EQ(pane.WriteColumn(), TimeScalePane::kRecordGapPixels + 100) << "the record's gap, then a column per tick";
    EXPECT_FALSE(pane.RingWrapped());
    SampleInto(window, *recording, 50);
    // The second record brings a gap of its own: 6 + 100 + 6 + 50 is 162.
    EXPECT_EQ(pane.WriteColumn(), 2 * TimeScalePane::kRecordGapPixels + 150);
    EXPECT_TRUE(window.Section(0)->Following()) << "the main section follows the new data";
}

TEST_F(RecordingWindow, AChannelHasNoCurrentValueWithoutSamplesInTheRecordBeingSampled)
{
    recording->Release();
    recording = new KymarMemData(3, 16, 0);
    recording->AddRef();
    document.recording = recording;
    KymarWindowView& window = Open(900, 500);
    TKymarChannelDataPane& pane = *window.Row(1)->MainPane();
    double value = -1;
    EXPECT_EQ(pane.GetCurrentValue(&value), E_FAIL) << "before sampling";
    for (int s : {0, 1})
        window.Section(s)->OnSamplingStarted();
    // The record gets its ticks but no samples for this channel, so there is still no value to
    // give.
    SampleInto(window, *recording, 40);
    EXPECT_EQ(pane.GetCurrentValue(&value), E_FAIL) << "the record being sampled holds no block of the channel";
    // A failing call leaves the caller's variable as it was.
    EXPECT_EQ(value, -1);
}

// The grid columns of a span wrapping at the pane's right edge follow the countdown:
// the dotted line where it runs out, the scale's tick dots every third column before it
// (or, in the other style, only where it runs out); the rest stays as it was. Black on
// white and in other colours alike.
TEST_F(RecordingWindow, GridColumnsFollowTheirCountdownAcrossThePanesEdge)
{
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        view.reset();
        frame.reset();
        // Set before the window opens, so that its panes are built with the style under test.
        document.display.SetGraticuleStyle(style);
        KymarWindowView& window = Open(900, 500);
        TKymarChannelDataPane& pane = *window.Row(0)->MainPane();
        const TRect rect = Placed(&pane);
        const int width = rect.Width();
        const int height = rect.Height();
        const int period = pane.GridPeriod();
        // A period of more than three columns leaves room for a tick dot before the line.
        ASSERT_GT(period, 3);
        for (COLORREF ink : {RGB(0, 0, 0), RGB(200, 0, 0)}) {
            SCOPED_TRACE(ink);
            TMemoryDC dc(width, height);
            dc.FillRect(TRect(0, 0, width, height), TColor::White);
            dc.SetTextColor(TColor(ink));
            dc.SetBkColor(TColor::White);
            const int countdown = pane.GridCountdown();
            // Starts period + 2 columns before the right edge and runs for three periods and five
            // columns, so the span wraps. With a width of 100 and a period of 10 it covers 88 to
            // 99 and then 0 to 22.
            const int x = width - period - 2;
            const int count = 3 * period + 5;
            pane.DrawGridColumns(dc, count, x);
            // The countdown runs from period down to 1 and then starts again. With a period of 10,
            // a countdown of 3 and 35 columns, the last five columns step through 3, 2, 1, 10 and
            // 9, and 8 is left for the next call.
            EXPECT_EQ(pane.GridCountdown(), (countdown - 1 - count % period + period) % period + 1);
            // Turns a column into text: # for ink, a dot for white and ? for any other colour, so
            // that a failure prints something readable.
            auto column = [&](int c) {
                std::string pixels;
                for (int y = 0; y < height; ++y)
                    pixels += dc.GetPixel(c, y) == ink ? '#' : dc.GetPixel(c, y) == RGB(255, 255, 255) ? '.' : '?';
                return pixels;
            };
            std::string dottedLine;
            for (int y = 0; y < height; ++y)
                dottedLine += y % 3 == 0 ? '#' : '.';
            const std::string blank(static_cast<size_t>(height), '.');
            std::string dots;
            int lines = 0;
            int dotted = 0;
            for (int c = 0; c < count; ++c) {
                // The countdown as it stands at column c of the span, from the same formula as
                // above.
                const int n = (countdown - 1 - c % period + period) % period + 1;
                const int at = (x + c) % width;
                const std::string got = column(at);
                const bool line = style == 0 && n == 1;
                // In style 0 the dots fall where the countdown is 4, 7, 10 and so on, and 1 is
                // left to the line. In style 1 the dots take the place of the line at 1.
                const bool dot = style == 0 ? n >= 2 && (n - 1) % 3 == 0 : n == 1;
                if (line) {
                    EXPECT_EQ(got, dottedLine) << "column " << at;
                    ++lines;
                } else if (dot) {
                    EXPECT_EQ(got[0], '#') << "column " << at;
                    // The first dotted column becomes the pattern, and the later ones must match
                    // it pixel for pixel.
                    if (dots.empty())
                        dots = got;
                    EXPECT_EQ(got, dots) << "column " << at;
                    ++dotted;
                } else {
                    EXPECT_EQ(got, blank) << "column " << at;
                }
            }
            // Three full periods hold three lines. The five columns after them would add a fourth
            // if the countdown started at 5 or less.
            EXPECT_EQ(lines, style == 0 ? 3 : 0);
            EXPECT_GE(dotted, 3);
            EXPECT_EQ(column(x - 1), blank) << "nothing before the span";
        }
    }
}

// Laying the grid gives in one pass what a white fill and the grid over it give, over
// whatever the columns held, and moves the countdown alike, in every row (rows of one
// height and scale share their grid strip); in other colours the pane leaves the
// background to the painter.
TEST_F(RecordingWindow, LaidGridColumnsAreTheWhiteFillAndTheGridOverIt)
{
    KymarWindowView& window = Open(900, 500);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        TKymarChannelDataPane& pane = *window.Row(row)->MainPane();
        const TRect rect = Placed(&pane);
        const int width = rect.Width();
        const int height = rect.Height();
        const int period = pane.GridPeriod();
        // The full width, a span that wraps at the right edge, and a single column away from the
        // edge.
        struct Case {
            int x;
            int count;
        } cases[] = {{0, width}, {width - period - 2, 3 * period + 5}, {7, 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            TMemoryDC drawn(width, height);
            TMemoryDC laid(width, height);
            TMemoryDC scratch(width, height);
            for (TMemoryDC* dc : {&drawn, &laid, &scratch}) {
                // A colour the grid does not use, so anything the laying misses stands out against
                // the white fill.
                dc->FillRect(TRect(0, 0, width, height), TColor(RGB(0, 200, 0)));
                dc->SetTextColor(TColor::Black);
                dc->SetBkColor(TColor::White);
            }
            const int countdown = pane.GridCountdown();
            drawn.FillRect(TRect(c.x, 0, std::min(width, c.x + c.count), height), TColor::White);
            // Columns past the right edge continue at 0, so the fill is split just as the grid
            // columns are.
            if (c.x + c.count > width)
                drawn.FillRect(TRect(0, 0, c.x + c.count - width, height), TColor::White);
            pane.DrawGridColumns(drawn, c.count, c.x);
            const int after = pane.GridCountdown();
            // Round the phase back to where it was for the laid columns.
            if (const int back = (period - c.count % period) % period)
                pane.DrawGridColumns(scratch, back, 0);
            // The columns drawn and those sent to scratch add up to whole periods, so the
            // countdown is back where it began. For 3 * period + 5 columns, another period - 5
            // complete the fourth period.
            ASSERT_EQ(pane.GridCountdown(), countdown);
            ASSERT_TRUE(pane.LayGridColumns(laid, c.count, c.x));
            EXPECT_EQ(pane.GridCountdown(), after);
            int differing = 0;
            // Compares the whole bitmap, so a column changed outside the span counts as a
            // difference too.
            for (int y = 0; y < height; ++y)
                for (int xx = 0; xx < width; ++xx)
                    differing += drawn.GetPixel(xx, y) != laid.GetPixel(xx, y);
            EXPECT_EQ(differing, 0);
        }
        TMemoryDC red(width, height);
        red.FillRect(TRect(0, 0, width, height), TColor(RGB(0, 200, 0)));
        red.SetTextColor(TColor(RGB(200, 0, 0)));
        red.SetBkColor(TColor::White);
        // A refusal must leave the countdown alone as well as the bitmap; otherwise the grid drawn
        // afterwards in its place would be out of step.
        const int countdown = pane.GridCountdown();
        EXPECT_FALSE(pane.LayGridColumns(red, 10, 0));
        EXPECT_EQ(pane.GridCountdown(), countdown);
        EXPECT_EQ(red.GetPixel(3, 3), RGB(0, 200, 0)) << "nothing drawn";
    }
}

} // namespace
