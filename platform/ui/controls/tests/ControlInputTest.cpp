// Controls that hear their own focus changes and mouse buttons, the edit's formatting
// rectangle, the cursor request of a window and the system's check-box bitmap.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

// Creates real windows and controls, feeds them sent messages and simulated mouse input, and
// compares what they recorded with what their widgets then did. The listening edit notes a message
// and passes it on, so one click shows both in its record and in the caret. The cursor window
// keeps the requests that reach its default processing. Waiting messages are pumped once the
// parent is shown and brought to the front, before the focus is moved between its edits. The last
// test reads pixels of a system bitmap and needs no window.
void PumpInput() { GetApplicationObject()->PumpWaitingMessages(); }

// The wParam field does not always hold a wParam: for mouse buttons WindowProc stores the lParam
// there, which carries the position.
struct Heard {
    UINT msg;
    WPARAM wParam;
    friend bool operator==(const Heard&, const Heard&) = default;
};

// An edit that hears its own input and keeps what it heard.
class ListeningEdit : public TEdit {
public:
    // TWindow is a virtual base, so this most derived class has to construct it itself.
    ListeningEdit(TWindow* parent, int id, int x)
        : TWindow(parent, u"abcdef", nullptr), TEdit(parent, id, u"abcdef", x, 5, 80, 20)
    {
    }
    std::vector<Heard> heard;

protected:
    bool ForwardsInput() const override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)
            heard.push_back({msg, msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ? WPARAM(lParam) : wParam});
        // Passed on after it is noted; without this the edit would neither take the focus nor move
        // its caret.
        return TEdit::WindowProc(msg, wParam, lParam);
    }
};

class CursorWindow : public TWindow {
public:
    CursorWindow() : TWindow(static_cast<TWindow*>(nullptr), u"cursor") { Attr.W = 200, Attr.H = 100; }
    std::vector<LPARAM> requests;

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The wParam of WM_SETCURSOR names the window under the mouse, so requests for other
        // windows are left out.
        if (msg == WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == GetHandle())
            requests.push_back(lParam);
        return TWindow::DefaultProcessing(msg, wParam, lParam);
    }
};

TEST(ControlInputTest, AListeningControlHearsItsFocusWithTheOtherWindowAndItsClicksFirst)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    parent.Attr.W = 300, parent.Attr.H = 100;
    ListeningEdit first(&parent, 1, 5);
    ListeningEdit second(&parent, 2, 120);
    ASSERT_TRUE(parent.Create());
    parent.Show(SW_SHOW);
    SetForegroundWindow(parent);
    PumpInput();
    first.SetFocus();
    // Drops the focus message first has just heard, leaving only the loss to compare.
    first.heard.clear();
    second.SetFocus();
    EXPECT_EQ(first.heard, (std::vector<Heard>{{WM_KILLFOCUS, WPARAM(second.GetHandle())}}));
    EXPECT_EQ(second.heard, (std::vector<Heard>{{WM_SETFOCUS, WPARAM(first.GetHandle())}}));

    // A click the program sends lands in the widget too.
    second.heard.clear();
    // Puts the caret at 0, so that 6 can only come from the click: x 76 lies past the six letters
    // in an edit 80 wide.
    second.SetSelection(0, 0);
    second.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(76, 5));
    second.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(76, 5));
    int start = -1, end = -1;
    second.GetSelection(start, end);
    EXPECT_EQ(start, 6);

    // The user's click: heard, then acted on by the widget (the caret moves to x 0).
    second.heard.clear();
    // Starts from 3, which is neither the expected 0 nor the earlier 6.
    second.SetSelection(3, 3);
    SimulateMouse(second, WM_LBUTTONDOWN, TPoint(1, 5), MK_LBUTTON);
    SimulateMouse(second, WM_LBUTTONUP, TPoint(1, 5));
    EXPECT_EQ(second.heard, (std::vector<Heard>{{WM_LBUTTONDOWN, MAKELPARAM(1, 5)}, {WM_LBUTTONUP, MAKELPARAM(1, 5)}}));
    second.GetSelection(start, end);
    EXPECT_EQ(start, 0);

    TRect format;
    second.GetRect(format);
    TRect client = second.GetClientRect();
    // The formatting rectangle lies inside the client area, with a margin on the left and on the
    // right.
    EXPECT_GT(format.left, 0);
    EXPECT_LT(format.right, client.right);
    EXPECT_GT(format.Height(), 0);
}

TEST(ControlInputTest, AWindowIsAskedForTheCursorAsTheMouseMovesOverIt)
{
    CursorWindow window;
    ASSERT_TRUE(window.Create());
    SimulateMouse(window, WM_MOUSEMOVE, TPoint(10, 10));
    ASSERT_EQ(window.requests.size(), 1u);
    // The low word is the hit-test code, the high word the mouse message that caused the request.
    EXPECT_EQ(LOWORD(DWORD(window.requests[0])), HTCLIENT);
    EXPECT_EQ(HIWORD(DWORD(window.requests[0])), WM_MOUSEMOVE);
}

TEST(ControlInputTest, TheSystemCheckBoxesAreFourImagesInEachOfThreeRows)
{
    TBitmap boxes(nullptr, OBM_CHECKBOXES);
    ASSERT_TRUE(boxes.IsOK());
    EXPECT_EQ(boxes.Width(), 4 * 13);
    EXPECT_EQ(boxes.Height(), 3 * 13);
    // Unchecked: a white ground; checked: the same with a black mark.
    EXPECT_EQ(boxes.GetPixel(6, 6), RGB(255, 255, 255));
    bool marked = false;
    // Scans the second image of the top row: it starts at x 13, and its outermost pixels are
    // skipped so that a frame cannot pass for the mark.
    for (int y = 1; y < 12; ++y)
        for (int x = 14; x < 25; ++x)
            marked = marked || boxes.GetPixel(x, y) == RGB(0, 0, 0);
    EXPECT_TRUE(marked);
}

}  // namespace
