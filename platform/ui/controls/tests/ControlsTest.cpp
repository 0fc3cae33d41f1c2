// The standard controls: values through their messages, and what they tell their parent.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/PopupMenu.h"
#include "platform/ui/controls/Theme.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/internal/Native.h"
#include "platform/ui/menutesting/PopupAnswer.h"

namespace {

// Runs the standard controls inside small parent windows that record what reaches them, then
// compares those records with the values the controls answer. A table of cases drives one shared
// test: the program changes a value, the notices are compared and cleared, then a simulated user
// acts and they are compared again. Separate tests cover scrolling, painting, the clipboard, data
// transfer, dialogs and menus. User actions come from simulated keys, clicks sent as messages or
// the Qt widget behind a handle. Menus run a loop of their own, so their answers are arranged
// before they are opened.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// Shows a window as the active one, so that its controls can take the focus.
void ShowActive(TWindow& window)
{
    // The order matters: a window has to be visible before it is brought to the front, and the
    // pump lets the activation take effect before a test asks for the focus.
    window.Show(SW_SHOW);
    SetForegroundWindow(window.GetHandle());
    Pump();
}

struct Notice {
    UINT id;
    UINT code;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// The parent: keeps the notifications its controls send.
class Host : public TWindow {
public:
    Host() : TWindow(static_cast<TWindow*>(nullptr), u"controls")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION;
        Attr.X = 10, Attr.Y = 10, Attr.W = 400, Attr.H = 300;
    }
    std::vector<Notice> notices;
    // Drops the ids, so a test can compare the bare order of codes with a case's list.
    std::vector<UINT> codes() const
    {
        std::vector<UINT> c;
        for (const Notice& n : notices)
            c.push_back(n.code);
        return c;
    }
    LRESULT EvCommand(UINT id, HWND control, UINT code) override
    {
        // A menu command arrives with no control handle; only notices from real controls are kept.
        if (control)
            notices.push_back({id, code});
        return TWindow::EvCommand(id, control, code);
    }
};

// A parent that answers the scroll messages itself (and so gets them).
class ScrollHost : public Host {
public:
    // Each entry is the scroll code and the position sent with it.
    std::vector<std::pair<UINT, int>> scrolls;
    LRESULT EvHScroll(WPARAM w, LPARAM)
    {
        // Both values share one wParam: the code in the low word, the position in the high word.
        // The position is read as signed 16 bits, so 0xFFFF gives -1 and not 65535.
        scrolls.emplace_back(LOWORD(w), int(int16_t(HIWORD(w))));
        return 0;
    }
    DECLARE_RESPONSE_TABLE(ScrollHost);
};

// The table routes WM_HSCROLL to the handler. Having this entry is what sets this parent apart
// from a plain Host, whose scroll bars move themselves.
DEFINE_RESPONSE_TABLE1(ScrollHost, Host)
    EV_MESSAGE(WM_HSCROLL, EvHScroll),
END_RESPONSE_TABLE;

// The result of the lookup is used unchecked, so the handle must belong to a window that has been
// created.
QWidget* WidgetOf(HWND hwnd) { return ui_detail::Find(hwnd)->widget; }

constexpr int kId = 101;

// One row of the shared test. The functions run in the order make, roundTrip, userAction,
// afterUser, and each relies on the state the one before it left in the control.
struct ControlCase {
    const char* name;
    // Returns a control made with new; the shared test deletes it.
    std::function<TWindow*(TWindow* parent)> make;
    // Sets a value through the control's messages and tells whether it reads back the same.
    std::function<bool(HWND control)> roundTrip;
    // Empty for controls that keep silent when the program changes them; the edits do send their
    // notices then.
    std::vector<UINT> programNotices;  // what the program's change sends
    std::function<void(HWND control)> userAction;
    std::vector<UINT> userNotices;       // what the user's action sends
    std::function<bool(HWND control)> afterUser;  // the value after the user's action
};

// Builds the whole table anew on each call. A test's parameter is an index into it, so the length
// and order must be the same from call to call.
std::vector<ControlCase> Cases()
{
    return {
        {"edit",
         [](TWindow* p) { return new TEdit(p, kId, u"", 10, 10, 120, 24); },
         [](HWND h) {
             // This one change accounts for the expected EN_UPDATE and EN_CHANGE; setting the
             // selection afterwards adds no notice.
             SetWindowText(h, u"hello");
             SendMessage(h, EM_SETSEL, 1, 3);
             DWORD s = 0, e = 0;
             // Both ends are fetched through pointers, as full 32-bit values, and not from the
             // packed return value.
             SendMessage(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
             return GetWindowText(h) == u"hello" && s == 1 && e == 3 && SendMessage(h, WM_GETTEXTLENGTH, 0, 0) == 5;
         },
         {EN_UPDATE, EN_CHANGE},
         [](HWND h) {
             // With the caret behind the fifth letter the typed key is appended. No shift is held,
             // so 'X' arrives as a small x.
             SendMessage(h, EM_SETSEL, 5, 5);
             SimulateKey(h, 'X');
         },
         {EN_UPDATE, EN_CHANGE},
         [](HWND h) { return GetWindowText(h) == u"hellox" && SendMessage(h, EM_GETMODIFY, 0, 0) != 0; }},
        {"multi-line edit",
         [](TWindow* p) { return new TEdit(p, kId, u"", 10, 10, 120, 60, 0, true); },
         [](HWND h) {
             SetWindowText(h, u"one\ntwo");
             // EM_GETLINE takes the buffer's capacity from its first word: 15 of the 16 units
             // here. The text comes back without a promised terminator, so the string below is
             // built from the returned length.
             char16_t line[16] = {};
             *reinterpret_cast<WORD*>(line) = 15;
             LRESULT n = SendMessage(h, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line));
             return SendMessage(h, EM_GETLINECOUNT, 0, 0) == 2 && std::u16string(line, size_t(n)) == u"two" &&
                    (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
         },
         {EN_UPDATE, EN_CHANGE},
         [](HWND h) {
             // Typing at the very start gives "Aone" on the first line and leaves the second line
             // alone; the shift flag makes the letter a capital.
             SendMessage(h, EM_SETSEL, 0, 0);
             SimulateKey(h, 'A', 0x04 /* shift */);
         },
         {EN_UPDATE, EN_CHANGE},
         [](HWND h) { return GetWindowText(h) == u"Aone\ntwo"; }},
        {"drop-down list",
         [](TWindow* p) { return new TComboBox(p, kId, 10, 10, 120, 24, CBS_DROPDOWNLIST); },
         [](HWND h) {
             SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"red"));
             SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"green"));
             SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"blue"));
             SendMessage(h, CB_SETITEMDATA, 2, 77);
             // Adding items selects none of them, so the answer is CB_ERR until the next line
             // chooses one.
             bool none = SendMessage(h, CB_GETCURSEL, 0, 0) == CB_ERR;
             SendMessage(h, CB_SETCURSEL, 1, 0);
             char16_t text[16] = {};
             SendMessage(h, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
             // The exact search ignores case, so "BLUE" finds item 2. Index 9 is out of range and
             // is refused with CB_ERR; item 1 is then selected once more, because the Down key
             // that follows must move from 1 to 2.
             return none && SendMessage(h, CB_GETCURSEL, 0, 0) == 1 && std::u16string(text) == u"blue" &&
                    SendMessage(h, CB_GETITEMDATA, 2, 0) == 77 && GetWindowText(h) == u"green" &&
                    SendMessage(h, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"BLUE")) == 2 &&
                    SendMessage(h, CB_SETCURSEL, 9, 0) == CB_ERR && SendMessage(h, CB_SETCURSEL, 1, 0) == 1;
         },
         {},
         [](HWND h) { SimulateKey(h, VK_DOWN); },
         {CBN_SELCHANGE, CBN_SELENDOK},
         [](HWND h) { return SendMessage(h, CB_GETCURSEL, 0, 0) == 2; }},
        {"editable combo box",
         [](TWindow* p) { return new TComboBox(p, kId, 10, 10, 120, 24, CBS_DROPDOWN | CBS_SORT); },
         [](HWND h) {
             // The box sorts: "apple" is added second but goes to index 0, which moves "pear" to
             // 1, where the search for "pe" finds it.
             SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"pear"));
             // These three letters and the one typed later make the four that the last check
             // counts; where the new letter lands is not compared.
             SetWindowText(h, u"fig");
             SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"apple"));  // keeps the text
             return SendMessage(h, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"pe")) == 1 && GetWindowText(h) == u"fig";
         },
         {},
         [](HWND h) { SimulateKey(h, 'S'); },
         {CBN_EDITUPDATE, CBN_EDITCHANGE},
         [](HWND h) { return GetWindowText(h).size() == 4; }},
        {"list box",
         [](TWindow* p) { return new TListBox(p, kId, 10, 10, 120, 80); },
         [](HWND h) {
             SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"alpha"));
             SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"beta"));
             // Inserted at 0, so the order becomes zero, alpha, beta. Index 1 in the lines below
             // is therefore alpha, and Down later moves the selection on to beta at 2.
             SendMessage(h, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"zero"));
             SendMessage(h, LB_SETITEMDATA, 1, 5);
             SendMessage(h, LB_SETCURSEL, 1, 0);
             char16_t text[16] = {};
             SendMessage(h, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
             // A length asked for an index past the end, 9 of 3 items, answers LB_ERR and not 0.
             return SendMessage(h, LB_GETCOUNT, 0, 0) == 3 && SendMessage(h, LB_GETCURSEL, 0, 0) == 1 &&
                    std::u16string(text) == u"zero" && SendMessage(h, LB_GETITEMDATA, 1, 0) == 5 &&
                    SendMessage(h, LB_GETTEXTLEN, 9, 0) == LB_ERR;
         },
         {},
         [](HWND h) { SimulateKey(h, VK_DOWN); },
         {LBN_SELCHANGE},
         [](HWND h) { return SendMessage(h, LB_GETCURSEL, 0, 0) == 2; }},
        {"check box",
         [](TWindow* p) { return new TCheckBox(p, kId, u"check", 10, 10, 120, 24); },
         [](HWND h) {
             // Setting the check by message sends no BN_CLICKED. The later click turns the same
             // box off again and does send one.
             SendMessage(h, BM_SETCHECK, BST_CHECKED, 0);
             return SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED && (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON);
         },
         {},
         [](HWND h) { SendMessage(h, BM_CLICK, 0, 0); },
         {BN_CLICKED},
         [](HWND h) { return SendMessage(h, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }},
        {"three-state check box",
         [](TWindow* p) {
             auto* box = new TCheckBox(p, kId, u"three", 10, 10, 120, 24);
             // The button type is a number in the low bits and not a set of flags, so the old type
             // is cleared before the new one is put in. This is done before the window is created
             // from the style.
             box->Attr.Style = (box->Attr.Style & ~BS_TYPEMASK) | BS_AUTO3STATE;
             return box;
         },
         [](HWND h) {
             // Starts from the third state, so that the one click shows the cycle wrapping round
             // to unchecked.
             SendMessage(h, BM_SETCHECK, BST_INDETERMINATE, 0);
             return SendMessage(h, BM_GETCHECK, 0, 0) == BST_INDETERMINATE;
         },
         {},
         [](HWND h) { SendMessage(h, BM_CLICK, 0, 0); },
         {BN_CLICKED},
         [](HWND h) { return SendMessage(h, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }},
        {"slider",
         [](TWindow* p) { return new THSlider(p, kId, 10, 10, 200, 30); },
         [](HWND h) {
             // The range is packed with the minimum in the low word and the maximum in the high
             // word: 10 to 50.
             SendMessage(h, TBM_SETRANGE, TRUE, MAKELPARAM(10, 50));
             // The page size sets the later step: from position 20 one page of 5 leads to 25.
             SendMessage(h, TBM_SETPAGESIZE, 0, 5);
             SendMessage(h, TBM_SETPOS, TRUE, 20);
             return SendMessage(h, TBM_GETPOS, 0, 0) == 20 && SendMessage(h, TBM_GETRANGEMIN, 0, 0) == 10 &&
                    SendMessage(h, TBM_GETRANGEMAX, 0, 0) == 50 && SendMessage(h, TBM_GETPAGESIZE, 0, 0) == 5;
         },
         {},
         [](HWND h) { static_cast<QAbstractSlider*>(WidgetOf(h))->triggerAction(QAbstractSlider::SliderPageStepAdd); },
         {},
         [](HWND h) { return SendMessage(h, TBM_GETPOS, 0, 0) == 25; }},
    };
}

// The parameter is an index and not the case itself, so each test run looks up its own row.
class ControlsTest : public testing::TestWithParam<size_t> {};

TEST_P(ControlsTest, RoundTripsItsValueAndTellsOnlyWhatTheUserDid)
{
    // Copied, because the table is a temporary that is gone at the end of this statement.
    const ControlCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    Host host;
    // Made before the host is created, so that the control's window comes into being along with
    // its parent's.
    TWindow* control = c.make(&host);
    ASSERT_TRUE(host.Create());
    ShowActive(host);
    // Drops anything sent during creation and activation, so that only the round trip is counted.
    host.notices.clear();
    HWND h = control->GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(c.roundTrip(h));
    EXPECT_EQ(host.codes(), c.programNotices);
    // The control takes the focus first (and says so), as a user's click would.
    SetFocus(h);
    Pump();
    EXPECT_EQ(GetFocus(), h);
    // Taking the focus can send notices of its own; they are cleared so that only the user's
    // action remains.
    host.notices.clear();
    c.userAction(h);
    Pump();
    EXPECT_EQ(host.codes(), c.userNotices);
    for (const Notice& n : host.notices)
        EXPECT_EQ(n.id, UINT(kId));
    EXPECT_TRUE(c.afterUser(h));
    // Deleted while the host still exists, since the host goes only at the end of the test.
    delete control;
}

// The range has one index for each row, so a row added to the table is run without a change here.
INSTANTIATE_TEST_SUITE_P(Controls, ControlsTest, testing::Range<size_t>(0, Cases().size()), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "multi-line edit" becomes
    // "multi_line_edit". The cast keeps a negative char away from isalnum, which is not defined
    // for one.
    std::string name = Cases()[info.param].name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(ControlsTest, AutomaticRadioButtonsOfAGroupTakeTurns)
{
    Host host;
    TRadioButton firstObject(&host, 201, u"one", 10, 10, 100, 20);
    auto* first = &firstObject;
    TRadioButton secondObject(&host, 202, u"two", 10, 40, 100, 20);
    auto* second = &secondObject;
    TRadioButton otherObject(&host, 203, u"other group", 10, 70, 100, 20);
    auto* other = &otherObject;
    // WS_GROUP starts a new group, so one and two belong together and the third button stands
    // alone. It is set before the windows are created.
    first->Attr.Style |= WS_GROUP;
    other->Attr.Style |= WS_GROUP;
    ASSERT_TRUE(host.Create());
    first->Check();
    other->Check();
    // The click checks the second button and clears the first, which shares its group; the third
    // keeps its check.
    SendMessage(second->GetHandle(), BM_CLICK, 0, 0);
    EXPECT_EQ(first->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(second->GetCheck(), BST_CHECKED);
    EXPECT_EQ(other->GetCheck(), BST_CHECKED);
    // The list was not cleared before, so this also shows that the two Check calls sent nothing.
    EXPECT_EQ(host.notices, (std::vector<Notice>{{202, BN_CLICKED}}));
}

TEST(ControlsTest, ScrollBarReportsTheUsersActionAndMovesOnlyWhenTold)
{
    SCROLLINFO set;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // Position 95 lies within the range but is too far for a page of 10, so that the bar has to
    // correct it.
    set.nMin = 0, set.nMax = 99, set.nPage = 10, set.nPos = 95;
    {
        // The parent answers: it hears the codes, and the bar stays where it is.
        ScrollHost host;
        TScrollBar barObject(&host, 300, 0, 200, 300, 0, true);
        auto* bar = &barObject;
        ASSERT_TRUE(host.Create());
        // The position keeps within what the page leaves: 99 - 10 + 1.
        EXPECT_EQ(SetScrollInfo(bar->GetHandle(), SB_CTL, &set, TRUE), 90);
        SCROLLINFO got;
        got.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(bar->GetHandle(), SB_CTL, &got));
        EXPECT_EQ(got.nMin, 0);
        EXPECT_EQ(got.nMax, 99);
        EXPECT_EQ(got.nPage, 10u);
        EXPECT_EQ(got.nPos, 90);
        SetScrollPos(bar->GetHandle(), SB_CTL, 40, TRUE);
        // Triggering the widget's action takes the path of a user's step, unlike SetScrollPos,
        // which is the program's own change.
        static_cast<QAbstractSlider*>(WidgetOf(bar->GetHandle()))->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // A line step carries no position, hence the 0, and each action is closed with
        // SB_ENDSCROLL.
        EXPECT_EQ(host.scrolls, (std::vector<std::pair<UINT, int>>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
        // The parent took the message and set nothing, so the position remains at 40.
        EXPECT_EQ(GetScrollPos(bar->GetHandle(), SB_CTL), 40);
        EXPECT_FALSE(GetScrollInfo(host.GetHandle(), SB_HORZ, &got));  // no frame scroll bars here
    }
    {
        // Nobody above answers: the bar's own handlers move it by its magnitudes.
        Host host;
        TScrollBar barObject(&host, 300, 0, 200, 300, 0, true);
        auto* bar = &barObject;
        ASSERT_TRUE(host.Create());
        bar->SetRange(0, 100);
        bar->SetPosition(50);
        bar->PageMagnitude = 20;
        // One page back from 50 with a magnitude of 20 gives 30.
        static_cast<QAbstractSlider*>(WidgetOf(bar->GetHandle()))->triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_EQ(bar->GetPosition(), 30);
        // With no page size set the whole range can be reached, so 500 is cut to the maximum of
        // 100.
        bar->SetPosition(500);
        EXPECT_EQ(bar->GetPosition(), 100);
    }
    {
        // A parent that answers in its window procedure, with no table entry, hears it too.
        class ProcedureHost : public Host {
        public:
            // This member hides the codes function of Host; inside this block the name means the
            // scroll codes heard.
            std::vector<UINT> codes;
            LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
            {
                if (msg == WM_HSCROLL) {
                    codes.push_back(LOWORD(wParam));
                    // Returning here keeps the message from the base class and so from the bar's
                    // own handlers, which is why the position is still 50 at the end.
                    return 0;
                }
                return Host::WindowProc(msg, wParam, lParam);
            }
        };
        ProcedureHost host;
        TScrollBar barObject(&host, 300, 0, 200, 300, 0, true);
        ASSERT_TRUE(host.Create());
        barObject.SetRange(0, 100);
        barObject.SetPosition(50);
        static_cast<QAbstractSlider*>(WidgetOf(barObject.GetHandle()))->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(host.codes, (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
        EXPECT_EQ(barObject.GetPosition(), 50);
    }
}

// A scroll bar paints all of itself, as the system's does: a new position repaints the
// bar alone, not the parent window under it.
TEST(ControlsTest, AScrollBarsNewPositionRepaintsOnlyTheBar)
{
    class PaintCountingHost : public Host {
    public:
        int paints = 0;

    protected:
        void Paint(TDC& dc, bool, TRect&) override
        {
            ++paints;
            // A colour the bar does not use, so that any red pixel found inside the bar's
            // rectangle must come from the parent.
            dc.FillRect(GetClientRect(), TColor(RGB(200, 0, 0)));
        }
    };
    PaintCountingHost host;
    TScrollBar bar(&host, 300, 0, 200, 300, 20, true);
    ASSERT_TRUE(host.Create());
    host.Show(SW_SHOW);
    bar.SetRange(0, 100);
    bar.SetPosition(10);
    Pump();
    // Paints at once. The check after it proves that the counter works, without which the later
    // count of 0 would mean nothing.
    WidgetOf(host.GetHandle())->repaint();
    ASSERT_GT(host.paints, 0);
    // Counting starts afresh just before the one change under test.
    host.paints = 0;
    bar.SetPosition(60);
    // The bar is painted directly and the queue then emptied, so a repaint of the parent that was
    // merely waiting would be counted too.
    WidgetOf(bar.GetHandle())->repaint();
    Pump();
    EXPECT_EQ(host.paints, 0);
    WindowImage image;
    ASSERT_TRUE(GrabWindow(host.GetHandle(), image));
    // The image is of the host, so the bar's rectangle is first mapped into the host's
    // coordinates.
    const TRect placed = MapWindowRect(bar.GetHandle(), host.GetHandle());
    int red = 0;
    for (int y = placed.top; y < placed.bottom; ++y)
        for (int x = placed.left; x < placed.right; ++x)
            red += image.At(x, y) == RGB(200, 0, 0);
    EXPECT_EQ(red, 0) << "nothing of the parent shows through the bar";
}

TEST(ControlsTest, SliderTellsItsOwnerWhereTheThumbWent)
{
    ScrollHost host;
    THSlider sliderObject(&host, 301, 0, 0, 200, 30);
    auto* slider = &sliderObject;
    ASSERT_TRUE(host.Create());
    slider->SetRange(0, 100);
    slider->SetPosition(10);
    // Moves made by the program are not reported to the owner.
    EXPECT_TRUE(host.scrolls.empty());
    static_cast<QAbstractSlider*>(WidgetOf(slider->GetHandle()))->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(host.scrolls.size(), 2u);
    // Unlike the scroll bar's line step, the slider has already moved when it reports, and the
    // page code comes with the new position: 10 plus a page of 10.
    EXPECT_EQ(host.scrolls[0], (std::pair<UINT, int>{TB_PAGEDOWN, 20}));
    EXPECT_EQ(host.scrolls[1].first, TB_ENDTRACK);
    EXPECT_EQ(slider->GetPosition(), 20);
}

TEST(ControlsTest, EditCutsCopiesPastesAndClearsThroughTheClipboard)
{
    Host host;
    TEdit editObject(&host, kId, u"", 10, 10, 120, 24);
    auto* edit = &editObject;
    ASSERT_TRUE(host.Create());
    HWND h = edit->GetHandle();
    edit->SetText(u"abcdef");
    edit->SetSelection(0, 3);
    // Takes "abc" to the clipboard and leaves "def"; pasted at the end, it gives "defabc".
    SendMessage(h, WM_CUT, 0, 0);
    EXPECT_EQ(edit->GetText(), u"def");
    edit->SetSelection(3, 3);
    SendMessage(h, WM_PASTE, 0, 0);
    EXPECT_EQ(edit->GetText(), u"defabc");
    edit->SetSelection(0, 1);
    SendMessage(h, WM_COPY, 0, 0);
    // Clearing deletes the selected "d" without touching the clipboard, which still holds the copy
    // made one line earlier.
    SendMessage(h, WM_CLEAR, 0, 0);
    EXPECT_EQ(edit->GetText(), u"efabc");
    // An end of -1 selects the whole text, so the paste replaces "efabc" with the single "d".
    edit->SetSelection(0, -1);
    SendMessage(h, WM_PASTE, 0, 0);
    EXPECT_EQ(edit->GetText(), u"d");
}

// A static control as a dialog template makes one.
class StaticLabel final : public TWindow {
public:
    // The style is added to that of a visible child, so a test passes just the bit it is about.
    StaticLabel(TWindow* parent, const char16_t* text, int y, DWORD style = 0) : TWindow(parent, text)
    {
        Attr.Style = WS_CHILD | WS_VISIBLE | style;
        Attr.X = 10, Attr.Y = y, Attr.W = 200, Attr.H = 20;
    }
    // The class name decides which kind of widget is made; with this one it is a label, on which
    // the cast in Shown depends.
    std::u16string GetClassName() const override { return kStaticClass; }
    QString Shown() const { return qobject_cast<QLabel*>(ui_detail::Find(GetHandle())->widget)->text(); }
};

TEST(ControlsTest, AStaticsAmpersandUnderlinesItsMnemonicUnlessTheStyleSaysNoPrefix)
{
    Host host;
    StaticLabel marked(&host, u"&Channel && <1>", 10);
    StaticLabel plain(&host, u"&Channel && <1>", 40, SS_NOPREFIX);
    ASSERT_TRUE(host.Create());
    // A single ampersand underlines the letter after it and a doubled one stands for itself. The
    // label is given rich text, so the ampersand and angle brackets of the caption are escaped, or
    // they would be read as markup.
    EXPECT_EQ(marked.Shown(), QStringLiteral("<u>C</u>hannel &amp; &lt;1&gt;"));
    EXPECT_EQ(plain.Shown(), QStringLiteral("&Channel && <1>"));
    // Either way the window answers the text it was given, also when given another.
    EXPECT_EQ(GetWindowText(marked.GetHandle()), u"&Channel && <1>");
    // The conversion is done for each new text and not just at creation.
    SetWindowText(marked.GetHandle(), u"Scale &top");
    EXPECT_EQ(marked.Shown(), QStringLiteral("Scale <u>t</u>op"));
    EXPECT_EQ(GetWindowText(marked.GetHandle()), u"Scale &top");
}

TEST(ControlsTest, AStaticShowsTheIconItIsGivenAndAnswersIt)
{
    Host host;
    StaticLabel icon(&host, u"", 10, SS_ICON);
    ASSERT_TRUE(host.Create());
    HICON warning = LoadIcon(nullptr, IDI_WARNING);
    ASSERT_NE(warning, nullptr);
    // The message answers the icon held before; there was none, so the result is 0.
    EXPECT_EQ(SendMessage(icon.GetHandle(), STM_SETICON, reinterpret_cast<WPARAM>(warning), 0), 0);
    EXPECT_EQ(SendMessage(icon.GetHandle(), STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(warning));
    const QPixmap shown = qobject_cast<QLabel*>(ui_detail::Find(icon.GetHandle())->widget)->pixmap();
    // The icon is shown at its own size and not stretched to the 200 by 20 of the control.
    EXPECT_EQ(shown.size(), QSize(GetIconSize(warning).cx, GetIconSize(warning).cy));
}

TEST(ControlsTest, AMultiLineEditKeepsTheVerticalScrollBarItsStyleAsksFor)
{
    Host host;
    TEdit barred(&host, kId, u"", 10, 10, 120, 60);
    // Both bits go in before the windows are created, as the widget is made to fit the style.
    barred.Attr.Style |= ES_MULTILINE | WS_VSCROLL;
    TEdit plain(&host, kId + 1, u"", 10, 80, 120, 60);
    plain.Attr.Style |= ES_MULTILINE;
    ASSERT_TRUE(host.Create());
    auto policy = [](TEdit& edit) {
        // The cast succeeds only for the multi-line widget, so this also relies on ES_MULTILINE
        // having been obeyed.
        return qobject_cast<QPlainTextEdit*>(ui_detail::Find(edit.GetHandle())->widget)->verticalScrollBarPolicy();
    };
    EXPECT_EQ(policy(barred), Qt::ScrollBarAlwaysOn);
    // Without WS_VSCROLL the bar appears just when the text needs it; with it, the bar stays even
    // for an empty text.
    EXPECT_EQ(policy(plain), Qt::ScrollBarAsNeeded);
}

TEST(ControlsTest, TransfersMoveValuesInAndOut)
{
    Host host;
    TComboBox comboObject(&host, 1, 0, 0, 100, 24, CBS_DROPDOWNLIST);
    auto* combo = &comboObject;
    TCheckBox checkObject(&host, 2, u"c", 0, 30, 100, 24);
    auto* check = &checkObject;
    TListBox listObject(&host, 3, 0, 60, 100, 80);
    auto* list = &listObject;
    ASSERT_TRUE(host.Create());
    TComboBoxData data;
    data.AddStringItem(u"one", 11);
    // The last argument marks the item as selected, so the combo box should answer index 1.
    data.AddStringItem(u"two", 22, true);
    combo->Transfer(&data, tdSetData);
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetSelIndex(), 1);
    TComboBoxData back;
    // Read into a fresh object, so that strings, selection and item data must all come from the
    // control.
    combo->Transfer(&back, tdGetData);
    EXPECT_EQ(back.GetStrings(), data.GetStrings());
    EXPECT_EQ(back.GetSelection(), u"two");
    EXPECT_EQ(back.GetItemDataAt(0), 11u);

    WORD state = BST_CHECKED;
    check->Transfer(&state, tdSetData);
    // Cleared between the two transfers; otherwise a read that did nothing would still show the
    // value written.
    state = 0;
    check->Transfer(&state, tdGetData);
    EXPECT_EQ(state, BST_CHECKED);

    TListBoxData items;
    items.AddString(u"x");
    items.AddString(u"y", true);
    list->Transfer(&items, tdSetData);
    TListBoxData read;
    list->Transfer(&read, tdGetData);
    EXPECT_EQ(read.GetStrings(), items.GetStrings());
    // The list box answers its selection as indices, the combo box above as a string.
    EXPECT_EQ(read.GetSelIndices(), std::vector<int>{1});
}

// An owner-drawn list whose items its owner paints black.
class OwnerDrawHost : public Host {
public:
    std::vector<UINT> drawn;
    LRESULT EvDrawItem(WPARAM, LPARAM l)
    {
        // The lParam carries the address of the drawing request; the item is painted through the
        // device context found in it.
        auto& info = *reinterpret_cast<DRAWITEMSTRUCT*>(l);
        drawn.push_back(info.itemID);
        info.hDC->FillRect(info.rcItem, TColor::Black);
        return TRUE;
    }
    LRESULT EvMeasureItem(WPARAM, LPARAM l)
    {
        // The height is returned by writing into the caller's structure; TRUE says that the
        // message was answered.
        reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 30;
        return TRUE;
    }
    DECLARE_RESPONSE_TABLE(OwnerDrawHost);
};

DEFINE_RESPONSE_TABLE1(OwnerDrawHost, Host)
    EV_MESSAGE(WM_DRAWITEM, EvDrawItem),
    EV_MESSAGE(WM_MEASUREITEM, EvMeasureItem),
END_RESPONSE_TABLE;

TEST(ControlsTest, OwnerDrawnListIsPaintedAndMeasuredByItsOwner)
{
    OwnerDrawHost host;
    TListBox listObject(&host, 5, 10, 10, 150, 120);
    auto* list = &listObject;
    // Set before creation, since the style is what makes the list ask its owner to measure and
    // draw.
    list->Attr.Style |= LBS_OWNERDRAWFIXED;
    ASSERT_TRUE(host.Create());
    host.Show(SW_SHOW);
    list->AddString(u"first");
    list->AddString(u"second");
    WindowImage image;
    ASSERT_TRUE(GrabWindow(list->GetHandle(), image));
    // Taking the image makes the list paint. More than two requests are allowed, because an item
    // may be drawn more than once.
    EXPECT_GE(host.drawn.size(), 2u);
    EXPECT_EQ(list->GetItemHeight(0), 30);
    // The items' rows are the owner's black; below them the list is not.
    RECT second;
    SendMessage(list->GetHandle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(second.bottom - second.top, 30);
    EXPECT_EQ(image.At(second.left + 5, second.top + 10), RGB(0, 0, 0));
    // Two rows of 30 end near 60, so a point 10 further down is still inside the list of height
    // 120 but belongs to no item.
    EXPECT_NE(image.At(second.left + 5, second.bottom + 10), RGB(0, 0, 0));
}

// A dialog of three tab stops and a static; Return and Escape close it.
class KeysDialog : public TDialog {
public:
    // The virtual base TWindow is constructed here, by the most derived class; the dialog then
    // names the template it is built from.
    KeysDialog() : TWindow(static_cast<TWindow*>(nullptr)), TDialog(nullptr, TResId(u"KeysDialog")) {}
    // The members are given just an id. It ties each of them to the template item of the same
    // number, so the ids here and in the template must agree.
    TEdit firstEdit{this, 11};
    TEdit secondEdit{this, 12};
    TCheckBox checkBox{this, 13};
    TEdit* first = &firstEdit;
    TEdit* second = &secondEdit;
    TCheckBox* check = &checkBox;
    std::vector<int> closed;

protected:
    // Neither handler calls its base, so the dialog stays open and Escape can be tried after
    // Return.
    void CmOk() override { closed.push_back(IDOK); }
    void CmCancel() override { closed.push_back(IDCANCEL); }
};

TEST(ControlsTest, DialogKeysMoveBetweenTabStopsAndReachTheDefaultButton)
{
    DialogTemplate t;
    t.caption = u"Keys";
    t.cx = 200, t.cy = 100;
    t.style |= WS_VISIBLE;
    // The order of the items is the order of the keys. The label stands between the two edits
    // without WS_TABSTOP, so moving on from 11 has to skip it and reach 12.
    t.items = {
        {kEditClass, 11, u"", 5, 5, 80, 12, WS_VISIBLE | WS_TABSTOP},
        {kStaticClass, 14, u"label", 5, 20, 80, 12, WS_VISIBLE},
        {kEditClass, 12, u"two", 5, 35, 80, 12, WS_VISIBLE | WS_TABSTOP},
        {kButtonClass, 13, u"check", 5, 50, 80, 12, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    };
    // Registered under the name the dialog's constructor uses, and before Create needs to find it.
    TModule::AddSharedDialog(TResId(u"KeysDialog"), t);
    KeysDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ShowActive(dialog);
    HWND d = dialog.GetHandle();
    dialog.first->SetFocus();
    ASSERT_EQ(GetFocus(), dialog.first->GetHandle());
    // With a lParam of 0 the wParam is a direction: 0 goes to the next tab stop, 1 to the one
    // before.
    SendMessage(d, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(GetFocus(), dialog.second->GetHandle());
    int start = -1, end = -1;
    dialog.second->GetSelection(start, end);
    EXPECT_EQ(start, 0);  // a text reached by the keys is selected whole
    EXPECT_EQ(end, 3);
    SendMessage(d, WM_NEXTDLGCTL, 1, 0);
    EXPECT_EQ(GetFocus(), dialog.first->GetHandle());
    // With a lParam of TRUE the wParam is the handle of the control that is to take the focus.
    SendMessage(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog.check->GetHandle()), TRUE);
    EXPECT_EQ(GetFocus(), dialog.check->GetHandle());
    // Tab in an edit goes to the next tab stop; Return and Escape go to the dialog.
    SimulateKey(dialog.first->GetHandle(), VK_TAB);
    EXPECT_EQ(GetFocus(), dialog.second->GetHandle());
    SimulateKey(dialog.second->GetHandle(), VK_RETURN);
    SimulateKey(dialog.second->GetHandle(), VK_ESCAPE);
    EXPECT_EQ(dialog.closed, (std::vector<int>{IDOK, IDCANCEL}));
    SendMessage(d, DM_SETDEFID, 13, 0);
    // The low word of the answer holds the id; the high word carries a flag and is cut off.
    EXPECT_EQ(LOWORD(DWORD(SendMessage(d, DM_GETDEFID, 0, 0))), 13);
    // Group movement does not ask for tab stops, so the neighbour of the first edit is the label,
    // which Tab passes over.
    EXPECT_EQ(GetNextDlgGroupItem(d, dialog.first->GetHandle(), FALSE), GetDlgItem(d, 14));
}

// An owner that measures its owner-drawn menu items 50 x 20 and keeps what it was asked
// to draw.
class MenuOwner : public TWindow {
public:
    MenuOwner() : TWindow(static_cast<TWindow*>(nullptr), u"menu owner") {}
    // Holds copies of the values, as the structure behind the message is valid only while it is
    // handled.
    struct Drawn {
        UINT id;
        ULONG_PTR data;
        TRect rect;
    };
    std::vector<ULONG_PTR> measured;
    std::vector<Drawn> drawn;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_MEASUREITEM) {
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            EXPECT_EQ(m->CtlType, ODT_MENU);
            measured.push_back(m->itemData);
            // The menu lays out its items from the size written here; the tests below expect
            // exactly these numbers.
            m->itemWidth = 50, m->itemHeight = 20;
            return TRUE;
        }
        if (msg == WM_DRAWITEM) {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            drawn.push_back({d->itemID, d->itemData, TRect(d->rcItem)});
            // Painted through the menu's own device context, in the rectangle the menu assigned to
            // the item.
            d->hDC->FillRect(TRect(d->rcItem), TColor(0, 0, 255));
            return TRUE;
        }
        return TWindow::WindowProc(msg, wParam, lParam);
    }
};

TEST(ControlsTest, OwnerDrawnMenuItemsStandInColumnsAndAreDrawnByTheOwner)
{
    MenuOwner owner;
    ASSERT_TRUE(owner.Create());
    // Only the addresses matter: each item carries a different one, which shows whose data comes
    // back.
    static int data[6];
    TPopupMenu menu;
    for (int i = 0; i < 6; ++i) {
        // The break stands before the fourth item, so items 0 to 2 form the first column and 3 to
        // 5 the second.
        UINT flags = MF_OWNERDRAW | (i == 3 ? MF_MENUBARBREAK : 0);
        // For an owner-drawn item the text argument is not a string but the item's data, hence the
        // cast.
        menu.AppendMenu(flags, UINT(700 + i), reinterpret_cast<const char16_t*>(&data[i]));
    }
    MENUITEMINFOW info;
    info.fMask = MIIM_DATA | MIIM_FTYPE | MIIM_ID;
    // The second argument chooses how the item is found: true by its position, here 3, false by
    // its command, 703 in the check of the copy.
    ASSERT_TRUE(menu.GetMenuItemInfo(3, true, info));
    EXPECT_EQ(info.dwItemData, reinterpret_cast<ULONG_PTR>(&data[3]));
    EXPECT_EQ(info.fType, MF_OWNERDRAW | MF_MENUBARBREAK);
    EXPECT_EQ(info.wID, 703u);
    // An owner-drawn item has no text to answer; its data must not be taken for a string.
    EXPECT_TRUE(menu.GetMenuString(3, MF_BYPOSITION).empty());
    TPopupMenu copy(menu.GetHandle());  // a copy keeps the data
    ASSERT_TRUE(copy.GetMenuItemInfo(703, false, info));
    EXPECT_EQ(info.dwItemData, reinterpret_cast<ULONG_PTR>(&data[3]));

    // The user looks at the menu, then picks the fifth item.
    QTimer::singleShot(50, [] {
        QWidget* shown = QApplication::activePopupWidget();
        ASSERT_NE(shown, nullptr);
        // Grabbing the widget forces it to paint, so the owner gets its draw requests before the
        // menu is answered.
        shown->grab();
        AnswerNextPopupMenuCommand(704, 0);
    });
    EXPECT_EQ(TrackPopupMenu(copy, TPM_RETURNCMD, 50, 50, 0, owner.GetHandle()), 704);
    ASSERT_EQ(owner.measured.size(), 6u);
    EXPECT_EQ(owner.measured[5], reinterpret_cast<ULONG_PTR>(&data[5]));
    ASSERT_GE(owner.drawn.size(), 6u);
    // Three rows in each of two columns, the second after the bar's gap.
    const MenuOwner::Drawn& first = owner.drawn[0];
    const MenuOwner::Drawn& fifth = owner.drawn[4];
    EXPECT_EQ(first.id, 700u);
    EXPECT_EQ(first.rect.Width(), 50);
    EXPECT_EQ(first.rect.Height(), 20);
    EXPECT_EQ(fifth.id, 704u);
    EXPECT_EQ(fifth.data, reinterpret_cast<ULONG_PTR>(&data[4]));
    // The fifth item is the second row of the second column, so it lies one row height, 20, below
    // the first item.
    EXPECT_EQ(fifth.rect.top - first.rect.top, 20);
    EXPECT_GT(fifth.rect.left, first.rect.right - 1);

    // A posted choice reaches the owner as its command.
    AnswerNextPopupMenuCommand(701);
    // Without TPM_RETURNCMD the result tells only success, and the choice arrives as a WM_COMMAND
    // in the owner's queue.
    EXPECT_TRUE(TrackPopupMenu(copy, 0, 50, 50, 0, owner.GetHandle()));
    MSG msg;
    bool posted = false;
    // Takes out all waiting commands and does not stop at the match, so none is left over for the
    // next step.
    while (PeekMessage(&msg, owner.GetHandle(), WM_COMMAND, WM_COMMAND, PM_REMOVE))
        posted = posted || LOWORD(msg.wParam) == 701;
    EXPECT_TRUE(posted);
    // Dismissed, nothing is chosen.
    AnswerNextPopupMenu(u"");
    EXPECT_EQ(TrackPopupMenu(copy, TPM_RETURNCMD, 50, 50, 0, owner.GetHandle()), 0);
}

TEST(ControlsTest, PopupMenuSendsTheChosenCommandToItsOwner)
{
    Host host;
    ASSERT_TRUE(host.Create());
    TPopupMenu menu;
    menu.AppendMenu(MF_STRING, 501, u"Open");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_MENUBARBREAK, 502, u"Close");
    // The submenu is filled first and then hung into the menu by its handle, which stands in the
    // place of the command id.
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING | MF_GRAYED, 503, u"Inner");
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    TPopupMenu copy(menu.GetHandle());
    // Open, the separator, Close and More are counted; the item inside the submenu is not.
    EXPECT_EQ(copy.GetMenuItemCount(), 4);
    // The copy has the submenu too, with the grayed state of its item.
    EXPECT_EQ(GetMenuState(GetSubMenu(copy, 3), 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);

    // The user picks "Close": the menu's second command.
    auto choose = [](const QString& text) {
        // The menu blocks its caller, so the choice is made by a timer from within the menu's
        // loop. The text is captured by value because the timer fires after this function has
        // returned.
        QTimer::singleShot(50, [text] {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!shown)
                return;
            // Marks the item with the wanted text as the active one; the Return key sent
            // afterwards triggers whichever item is active.
            for (QAction* a : shown->actions())
                if (a->text() == text)
                    shown->setActiveAction(a);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(shown, &enter);
        });
    };
    choose(QStringLiteral("Close"));
    EXPECT_EQ(TrackPopupMenu(copy, TPM_RETURNCMD, 50, 50, 0, host.GetHandle()), 502);
    choose(QStringLiteral("Open"));
    EXPECT_TRUE(copy.TrackPopupMenu(TPM_LEFTALIGN, TPoint(50, 50), 0, host.GetHandle()));
    MSG msg;
    bool posted = false;
    // The choice was posted and not returned, so it is looked for in the queue, which is emptied
    // on the way.
    while (PeekMessage(&msg, host.GetHandle(), WM_COMMAND, WM_COMMAND, PM_REMOVE))
        posted = posted || (msg.message == WM_COMMAND && LOWORD(msg.wParam) == 501);
    EXPECT_TRUE(posted);
    // A null menu is answered with failure, and no choice is arranged for it.
    EXPECT_FALSE(TrackPopupMenu(nullptr, 0, 0, 0, 0, host.GetHandle()));
}

TEST(ControlsTest, ThemeCallsAnswerNoTheme)
{
    EXPECT_FALSE(IsAppThemed());
    EXPECT_FALSE(IsThemeActive());
    EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
    RECT r;
    // With no theme there is no handle to pass, and the drawing and size calls report failure
    // through their result code. The rectangle and size are left unset, as no check reads them.
    EXPECT_TRUE(FAILED(DrawThemeBackground(nullptr, nullptr, 1, 1, &r, nullptr)));
    SIZE s;
    EXPECT_TRUE(FAILED(GetThemePartSize(nullptr, nullptr, 1, 1, nullptr, 0, &s)));
}

}  // namespace
