// The read-outs of the recording window's top pane as a user meets them: their texts, and
// dragging one out of its place into a floating copy.
#include "app/shell/Readouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "app/data/units/UnitConversion.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/tests/ReadoutTestSupport.h"
#include "base/text/MemStreamBuf.h"
#include "framework/windows/PersistantWnd.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/UiTesting.h"

namespace {

using shell_test::Pump;

// Gives the text that the pane's static formatter writes, so the speed cases need neither a pane
// nor a window.
Kel::String Speed(double secondsPerSample)
{
    Kel::OStringStream out;
    TimeSpeedDisplayPane::WriteSpeed(out, secondsPerSample);
    return out.str();
}

// Updates first, because the text source holds what the last update built. A pane without a source
// counts as empty.
Kel::String TextOf(TearableStaticText& pane)
{
    pane.UpdateText();
    Kel::OStringStream* source = pane.TextSource();
    return source ? source->str() : Kel::String();
}

std::u16string TextReadouts(const Kel::String& text) { return text.ToU16String(); }

TEST(ReadoutsTest, SpeedIsSecondsOrMinutesPerSampleOrSamplesPerSecond)
{
    struct Case {
        double seconds;
        const char16_t* text;
    };
    // Rates are the inverse of the time: 0.004 s gives 1 / 0.004 = 250 /s, and 0.0001 s gives
    // 10000, written as 10k. Longer times are rounded to whole numbers: 2.4 s becomes 2 s, and 90
    // s is 1.5 minutes, written as 2. 59.4 s is still below a minute and stays in seconds.
    const Case cases[] = {
        {1, u"1 s/sample"},    {0.5, u"2 /s"},         {0.004, u"250 /s"},      {0.001, u"1k /s"},
        {90, u"2 min/sample"}, {2.4, u"2 s/sample"},   {59.4, u"59 s/sample"},  {0.0001, u"10k /s"},
        // No positive time: nothing to show rather than a division by zero.
        {0, u""},              {-1, u""},              {std::nan(""), u""},
        {std::numeric_limits<double>::infinity(), u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextReadouts(Speed(c.seconds)), c.text) << c.seconds;
    // A time so small that its rate does not fit a count still gives a text.
    EXPECT_FALSE(Speed(1e-300).IsEmpty());
}

// The recording's time texts: a fixed time for a position, a refusal or a fixed span
// between two positions.
class FakeTimes final : public RecordingTimes {
public:
    // When false, FormatTimeBetween refuses although it has filled in a time, so a pane that
    // ignored the result would show 0.25.
    bool between = true;
    bool FormatPositionTime(uint32_t, ClockTime& time, int32_t) override
    {
        time.SetSeconds(1.5);
        return true;
    }
    bool FormatTimeBetween(uint32_t, uint32_t, ClockTime& time, int32_t) override
    {
        time.SetSeconds(0.25);
        return between;
    }
};

class ReadoutPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Called for its side effect: the first call makes the framework object and registers the
        // standard message classes, and later calls return the same one.
        shell_test::Framework();
        registered.application.settings.booleans[u"kel\\application\\visible"] = true;
        parent.Attr.X = 100;
        parent.Attr.Y = 100;
        parent.Attr.W = 400;
        parent.Attr.H = 120;
        parent.Attr.Style = WS_POPUP | WS_VISIBLE;
    }

    windows_test::RegisteredApplication registered;
    // Members are destroyed in reverse order, so the parent window goes before the registered
    // application. Panes local to a test go before both.
    TWindow parent{static_cast<TWindow*>(nullptr), u"top pane"};
    AppMessageHandler handler;
};

TEST_F(ReadoutPaneTest, TimeBetweenMarkerAndCursorShowsTheSpanOrThatTheRecordingRefusedIt)
{
    FakeTimes times;
    TimeDisplayPane pane(&parent, 1, u"Time", 0, 0, 150, 30, handler.HandlerFace(), 0, 1, 2, &times, 2);
    // The fake ignores the positions, so the text tells which of its two functions the pane
    // called: 1.5 for a single position, 0.25 for a span.
    pane.SetPosition(0x00010020);
    pane.SetDirty();
    const std::u16string plain = TextReadouts(TextOf(pane));
    EXPECT_NE(plain.find(u"1.5"), std::u16string::npos) << std::string(plain.begin(), plain.end());

    pane.SetMarkerPosition(0x00010010);
    // Leaving plain time makes the pane show the span from marker to cursor, marked by a leading
    // delta sign.
    pane.SetPlainTime(false);
    const std::u16string span = TextReadouts(TextOf(pane));
    ASSERT_FALSE(span.empty());
    EXPECT_EQ(span.front(), u'\u0394');
    EXPECT_NE(span.find(u"0.25"), std::u16string::npos);

    times.between = false;
    // The pane can't notice that the fake has changed its answer, so it has to be marked dirty
    // before the text is built again.
    pane.SetDirty();
    EXPECT_EQ(TextOf(pane), Shell::ShellText(Readouts::kIdsOutsideMarkerBlock));
    EXPECT_FALSE(Shell::ShellText(Readouts::kIdsOutsideMarkerBlock).IsEmpty());
    // Nothing changed: the text is not rebuilt.
    EXPECT_FALSE(pane.UpdateText());
}

TEST_F(ReadoutPaneTest, ValueDifferenceNeedsTheSameUnitsOnBothChannels)
{
    UnitConvertInfo pressure;
    pressure.RenameUnits(Kel::String(u"mmHg"), 0);
    Kel::COMPtr<IUnitsConversion> other;
    other.Attach(UnitConvert::Conversion::Intern(pressure));

    ValueDisplayPane pane(&parent, 1, u"Value", 0, 0, 150, 30, handler.HandlerFace(), 0, 1, 3);
    // Cursor and marker both have a null conversion here, which counts as the same units, so a
    // difference can be shown.
    pane.SetValue(120, nullptr, false);
    pane.SetMarkerValue(20, nullptr);
    pane.SetDifferenceMode(true);
    const std::u16string difference = TextReadouts(TextOf(pane));
    ASSERT_FALSE(difference.empty());
    EXPECT_EQ(difference.front(), u'\u0394');

    // Only the marker's conversion changes. The values 120 and 20 could still be subtracted, but
    // the result would mix units, so the pane keeps the delta sign and puts the invalid-data text
    // after it.
    pane.SetMarkerValue(20, other);
    const Kel::String invalid = TextOf(pane);
    EXPECT_EQ(TextReadouts(invalid), u"\u0394 " + TextReadouts(Shell::ShellText(Readouts::kIdsInvalidData)));

    // Outside difference mode the marker's units no longer matter, and the cursor's value shows
    // again without being set anew.
    pane.SetDifferenceMode(false);
    const std::u16string value = TextReadouts(TextOf(pane));
    EXPECT_FALSE(value.empty());
    EXPECT_NE(value.front(), u'\u0394');
    pane.ClearValue();
    EXPECT_TRUE(TextOf(pane).IsEmpty());
}

TEST_F(ReadoutPaneTest, GainModeShowsTheGainTextAndTheValueAfterwards)
{
    // The pane starts in gain mode: the gain text shows before any call to SetGainMode, even
    // though a value is set after it.
    GainValueDisplayPane pane(&parent, 1, u"Gain", 0, 0, 150, 30, handler.HandlerFace(), 0, 1, 4);
    pane.SetGainText(Kel::String(u"x 20"));
    pane.SetValue(5, nullptr, false);
    EXPECT_EQ(TextReadouts(TextOf(pane)), u"x 20");
    pane.SetGainMode(false);
    const std::u16string value = TextReadouts(TextOf(pane));
    EXPECT_FALSE(value.empty());
    EXPECT_NE(value, u"x 20");
    // The gain text is kept while the value is shown, so switching back needs no second
    // SetGainText.
    pane.SetGainMode(true);
    EXPECT_EQ(TextReadouts(TextOf(pane)), u"x 20");
}

// A read-out in a top pane on screen, ready to be dragged out.
class TearOffTest : public ReadoutPaneTest {
protected:
    void SetUp() override
    {
        ReadoutPaneTest::SetUp();
        // The numbers here come back in the tests: 0x77 is the context the torn window answers
        // with, and 5 and 6 are the second and third words of the message that records it as open.
        owned = std::make_unique<TimeSpeedDisplayPane>(&parent, 1, u"Speed", 10, 10, 150, 30, handler.HandlerFace(),
                                                       0x77, 5, 6, nullptr, 2);
        pane = owned.get();
        // Set up front so that the torn window has a known text to show, 250 /s.
        pane->SetSecondsPerSample(0.004);
        pane->EnableTearOff(true);
        ASSERT_TRUE(parent.Create());
        Pump();
    }

    // Sends one mouse message to the pane and pumps, so its effects are in place before the next
    // step. The left button is reported as held for a press or a move, but not for its release or
    // for the right click.
    void Mouse(UINT message, const TPoint& point)
    {
        ASSERT_TRUE(SimulateMouse(pane->GetHandle(), message, point,
                                  message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ? 0 : MK_LBUTTON));
        Pump();
    }
    // Out of the pane (its client coordinates), to the right and below.
    static TPoint Outside() { return TPoint(60, 120); }
    // The pane is 150 by 30, so this point lies within it, while a y of 120 in Outside is well
    // below its lower edge.
    static TPoint Inside() { return TPoint(20, 10); }

    // The whole gesture: the move out of the pane brings up the drag copy, and the release out
    // there turns it into the torn window.
    void TearOut()
    {
        Mouse(WM_LBUTTONDOWN, Inside());
        Mouse(WM_MOUSEMOVE, Outside());
        Mouse(WM_LBUTTONUP, Outside());
    }

    std::unique_ptr<TimeSpeedDisplayPane> owned; // goes before its parent
    TimeSpeedDisplayPane* pane = nullptr;
};

// A torn window needs a release outside the pane during a live drag. Each of the three gestures
// here lacks one part of that.
TEST_F(TearOffTest, PressAndReleaseInsideOrOutAndBackOpenNothing)
{
    Mouse(WM_LBUTTONDOWN, Inside());
    Mouse(WM_LBUTTONUP, Inside());
    EXPECT_EQ(pane->TornWindow(), nullptr);
    EXPECT_EQ(pane->DragWindow(), nullptr);

    Mouse(WM_LBUTTONDOWN, Inside());
    Mouse(WM_MOUSEMOVE, Outside());
    ASSERT_NE(pane->DragWindow(), nullptr);
    // The handle is kept because the window object is gone once the pointer is back inside. After
    // that only the handle can be asked about.
    const HWND dragged = pane->DragWindow()->GetHandle();
    EXPECT_TRUE(IsWindow(dragged));
    Mouse(WM_MOUSEMOVE, Inside());
    EXPECT_EQ(pane->DragWindow(), nullptr);
    EXPECT_FALSE(IsWindow(dragged));
    Mouse(WM_LBUTTONUP, Inside());
    EXPECT_EQ(pane->TornWindow(), nullptr);

    // A right click during the drag drops the copy too.
    Mouse(WM_LBUTTONDOWN, Inside());
    Mouse(WM_MOUSEMOVE, Outside());
    ASSERT_NE(pane->DragWindow(), nullptr);
    Mouse(WM_RBUTTONDOWN, Outside());
    // The drag has already ended, so this release outside must not open a window, and the mouse
    // capture must have been given up.
    Mouse(WM_LBUTTONUP, Outside());
    EXPECT_EQ(pane->DragWindow(), nullptr);
    EXPECT_EQ(pane->TornWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(TearOffTest, TornWindowShowsThePaneTextAndIsRecordedOpen)
{
    pane->SetColour(TColor(RGB(200, 0, 0)));
    // Installed before the tear, as it records just the messages sent during its lifetime.
    shell_test::MessageRecorder recorder;
    TearOut();
    TornMiniWin* torn = pane->TornWindow();
    ASSERT_NE(torn, nullptr);
    EXPECT_EQ(pane->DragWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_TRUE(torn->IsWindowVisible());
    EXPECT_EQ(torn->GetCaption(), u"Speed");
    EXPECT_EQ(torn->SendMessage(QuonGetWindowContextMessage()), 0x77);

    // It shows what the pane shows, in the pane's colour.
    ASSERT_NE(torn->Client(), nullptr);
    // Invalidating and pumping makes the client paint now, so the grabbed image isn't taken from
    // an earlier state.
    torn->Client()->Invalidate();
    Pump();
    EXPECT_EQ(TextReadouts(pane->TextSource()->str()), u"250 /s");
    WindowImage image;
    ASSERT_TRUE(GrabWindow(torn->Client()->GetHandle(), image));
    // Looks for at least one pixel of exactly the pane's colour, wherever the text was drawn.
    EXPECT_TRUE(std::set<COLORREF>(image.pixels.begin(), image.pixels.end()).count(RGB(200, 0, 0)));
    // A new pane text shows in the torn window.
    pane->SetSecondsPerSample(90);
    pane->Repaint();
    Pump();
    WindowImage changed;
    ASSERT_TRUE(GrabWindow(torn->Client()->GetHandle(), changed));
    EXPECT_EQ(TextReadouts(pane->TextSource()->str()), u"2 min/sample");
    EXPECT_NE(changed.pixels, image.pixels);

    // The document's settings learn that it is open.
    const auto closed = recorder.Of(Quon::kMsgWindowClosed);
    ASSERT_EQ(closed.size(), 1u);
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(closed[0].message->GetMsgData(&data)) && data);
    // The message data is read as four 32-bit words, and the copy makes no demand on its
    // alignment. The first word isn't checked.
    uint32_t words[4] = {};
    std::memcpy(words, data, sizeof words);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 6u);
    EXPECT_EQ(words[3], Readouts::kTornWindowOpen);
    EXPECT_EQ(closed[0].flags, Readouts::kTornWindowOpenFlags);
}

TEST_F(TearOffTest, TearingAgainReplacesTheTornWindowAndAClosedOneIsForgotten)
{
    TearOut();
    ASSERT_NE(pane->TornWindow(), nullptr);
    const HWND first = pane->TornWindow()->GetHandle();
    // The second gesture starts from the pane while the first torn window is still open. The pane
    // must destroy the old window and not merely drop its pointer, hence the check on the old
    // handle.
    TearOut();
    ASSERT_NE(pane->TornWindow(), nullptr);
    EXPECT_NE(pane->TornWindow()->GetHandle(), first);
    EXPECT_FALSE(IsWindow(first));

    // The user closes it: the pane no longer holds it, and opening raises a new one.
    pane->TornWindow()->CloseWindow();
    Pump();
    // A closed window's object waits for this call to be deleted, and the pane is expected to have
    // forgotten it by then.
    GetApplicationObject()->DeleteCondemned();
    EXPECT_EQ(pane->TornWindow(), nullptr);
    EXPECT_TRUE(pane->OpenTornWindow(nullptr, TPoint(300, 300)));
    ASSERT_NE(pane->TornWindow(), nullptr);
    // With a torn window already open the call refuses and opens no second one.
    EXPECT_FALSE(pane->OpenTornWindow(nullptr, TPoint(300, 300)));
}

// ---- the holder of a window that may go by itself -----------------------------------------

class Owned final : public OwnedBase {
public:
    // Counts deletions in the caller's variable, which must therefore outlive each Owned made with
    // it.
    explicit Owned(int& deleted) : m_deleted(deleted) {}
    ~Owned() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(OwnedWindowHolderTest, HolderForgetsAWindowThatWentAndTheLastHolderDeletesTheRest)
{
    // Declared outside the block, since the last deletion happens when the holders go at its end.
    int deleted = 0;
    {
        OwnedWindowHolder holder;
        auto* window = new Owned(deleted);
        holder.Reset(window);
        EXPECT_EQ(holder.Get(), window);
        // Deleted behind the holder's back, as a window closed by the user would be. The holder
        // must return null and not a dangling pointer, and must not delete it again.
        delete window; // went by itself
        EXPECT_EQ(holder.Get(), nullptr);
        EXPECT_EQ(deleted, 1);

        holder.Reset(new Owned(deleted));
        // Copying shares the window between both holders without making a second one.
        OwnedWindowHolder copy(holder);
        EXPECT_TRUE(copy.IsShared());
        // A shared holder lets the others keep the window.
        copy.Reset(nullptr);
        EXPECT_EQ(deleted, 1);
        EXPECT_NE(holder.Get(), nullptr);

        // The copy has let go, so this holder is the sole one again and replacing the window
        // deletes it: the count goes from 1 to 2.
        holder.Reset(new Owned(deleted)); // replaces and deletes the one it held alone
        EXPECT_EQ(deleted, 2);
        // Release hands the window to the caller and empties the holder, so the count stays at 2
        // until the explicit delete.
        OwnedBase* released = holder.Release();
        EXPECT_EQ(holder.Get(), nullptr);
        delete released;
        EXPECT_EQ(deleted, 3);
        // Left in the holder on purpose: its destructor at the end of the block makes the fourth
        // deletion.
        holder.Reset(new Owned(deleted));
    }
    EXPECT_EQ(deleted, 4);
}

} // namespace
