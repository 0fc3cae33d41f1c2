/*
 * Tests how a window picks the handler for a message from its response table: a derived class's
 * entries come before those of its base, and a command that a child leaves goes on to its parent.
 * BaseWindow and DerivedWindow answer overlapping ids, and their command handlers push labels into
 * g_calls, so a test can read which entry ran and in what order. Registered messages, command
 * enablers and control notifications go through the same tables. The list outlives a single test,
 * so the fixture empties it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EventHandler.h"

namespace {

constexpr UINT kShared = 100;     // both classes answer it
constexpr UINT kBaseOnly = 101;   // only the base answers it
// No table below has an entry for this id, which makes it the case of a command that finds no
// handler.
constexpr UINT kNobody = 102;
constexpr int kButtonId = 300;
// Differs from BN_CLICKED, so an entry for clicks does not match it.
constexpr UINT kCustomCode = 0x300;

std::vector<std::string> g_calls;

class BaseWindow : public TWindow {
public:
    using TWindow::TWindow;
    LRESULT lastUserParam = 0;

protected:
    void CmShared() { g_calls.push_back("base shared"); }
    void CmBaseOnly() { g_calls.push_back("base only"); }
    // Enables where the derived handler disables, so the enabler's final state tells which of the
    // two ran.
    void CeShared(TCommandEnabler& ce) { ce.Enable(true); }
    // The doubled parameter proves that the handler's result travels back to the sender: 21 comes
    // back as 42.
    LRESULT EvUser(WPARAM w, LPARAM) { return LRESULT(w * 2); }

    DECLARE_RESPONSE_TABLE(BaseWindow);
};

DEFINE_RESPONSE_TABLE1(BaseWindow, TWindow)
    EV_COMMAND(kShared, CmShared),
    EV_COMMAND(kBaseOnly, CmBaseOnly),
    EV_COMMAND_ENABLE(kShared, CeShared),
    EV_MESSAGE(WM_USER + 7, EvUser),
END_RESPONSE_TABLE;

class DerivedWindow : public BaseWindow {
public:
    using BaseWindow::BaseWindow;
    std::vector<UINT> codes;

protected:
    // Has another name than CmShared, so it is the id in the table that hides the base handler,
    // not C++ overriding.
    void CmSharedHere() { g_calls.push_back("derived shared"); }
    void CeSharedHere(TCommandEnabler& ce) { ce.Enable(false); }
    void ButtonClicked() { g_calls.push_back("button clicked"); }
    // The all-codes entry hands the notification code to its handler, which keeps the codes in
    // order of arrival.
    void AnyCode(UINT code) { codes.push_back(code); }
    LRESULT EvContext(WPARAM, LPARAM) { return 4242; }
    LRESULT EvViewEvent(WPARAM, LPARAM l) { return l + 1; }

    DECLARE_RESPONSE_TABLE(DerivedWindow);
};

DEFINE_RESPONSE_TABLE1(DerivedWindow, BaseWindow)
    EV_COMMAND(kShared, CmSharedHere),
    EV_COMMAND_ENABLE(kShared, CeSharedHere),
    EV_CHILD_NOTIFY(kButtonId, BN_CLICKED, ButtonClicked),
    EV_CHILD_NOTIFY_ALL_CODES(kButtonId + 1, AnyCode),
    EV_REGISTERED(u"QuonGetWindowContext", EvContext),
    EV_MESSAGE_AND_ID(WM_USER + 30, 5, EvViewEvent),
END_RESPONSE_TABLE;

// A control that answers a notification its parent leaves alone.
class SelfNotifyingButton : public TButton {
public:
    using TButton::TButton;
    int own = 0;

protected:
    void Own() { ++own; }
    DECLARE_RESPONSE_TABLE(SelfNotifyingButton);
};

DEFINE_RESPONSE_TABLE1(SelfNotifyingButton, TButton)
    EV_NOTIFY_AT_CHILD(kCustomCode, Own),
END_RESPONSE_TABLE;

class Enabler : public TCommandEnabler {
public:
    using TCommandEnabler::TCommandEnabler;
    // The tests look only at the handled and enabled states, so text and check marks are dropped.
    void SetText(const char16_t*) override {}
    void SetCheck(int) override {}
};

struct ResponseTableTest : testing::Test {
    void SetUp() override { g_calls.clear(); }
};

TEST_F(ResponseTableTest, DerivedEntryHidesTheBaseOneAndUnansweredCommandsReachTheBase)
{
    DerivedWindow window(static_cast<TWindow*>(nullptr));
    ASSERT_TRUE(window.Create());
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kShared, 0), 0);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kBaseOnly, 0), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"derived shared", "base only"}));
    // A message entry of the base answers with its result.
    EXPECT_EQ(window.SendMessage(WM_USER + 7, 21, 0), 42);
    // The derived enabler hides the base's, which would enable.
    Enabler ce(kShared);
    // The enabler travels by address in the LPARAM. Sending is synchronous, so a local object
    // lives long enough.
    window.SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&ce));
    EXPECT_TRUE(ce.GetHandled());
    EXPECT_FALSE(ce.IsEnabled());
    EXPECT_TRUE(window.HasCommandHandler(kBaseOnly));
    EXPECT_FALSE(window.HasCommandHandler(kNobody));
    // An entry for a message and the event number it carries, looked up by the caller.
    bool handled = false;
    // Both the message and the number 5 match the entry, and EvViewEvent turns the LPARAM 9 into
    // 10.
    EXPECT_EQ(window.FindAndDispatch(TEventInfo(TEventKind::MessageAndId, WM_USER + 30, 5), 5, 9, handled), 10);
    EXPECT_TRUE(handled);
    // The number 6 matches no entry. The flag is still true from the call before, so the check
    // also shows that a failed lookup resets it.
    window.FindAndDispatch(TEventInfo(TEventKind::MessageAndId, WM_USER + 30, 6), 6, 9, handled);
    EXPECT_FALSE(handled);
}

TEST_F(ResponseTableTest, RegisteredMessagesMatchByNameWithoutRegardToCase)
{
    DerivedWindow window(static_cast<TWindow*>(nullptr));
    ASSERT_TRUE(window.Create());
    // The spelling differs from the table's only in case, and the message sent at the end must
    // still reach EvContext.
    UINT msg = RegisterWindowMessage(u"quongetwindowcontext");
    EXPECT_GE(msg, kFirstRegisteredMessage);
    EXPECT_EQ(msg, RegisterWindowMessage(u"QuonGetWindowContext"));
    EXPECT_NE(msg, RegisterWindowMessage(u"Another"));
    EXPECT_EQ(window.SendMessage(msg, 0, 0), 4242);
}

TEST_F(ResponseTableTest, ControlNotificationsReachTheParentBeforeTheClickReturns)
{
    DerivedWindow window(static_cast<TWindow*>(nullptr));
    // The controls are built on the window before Create, which makes them together with it.
    TButton button(&window, kButtonId, u"Go", 5, 5, 60, 20);
    TButton other(&window, kButtonId + 1, u"Other", 5, 30, 60, 20);
    SelfNotifyingButton self(&window, kButtonId + 2, u"Self", 5, 55, 60, 20);
    ASSERT_TRUE(window.Create());
    SendMessage(button, BM_CLICK, 0, 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"button clicked"});

    // A notification packs the control's id in the low word and the code in the high word, with
    // the control's handle as LPARAM.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kButtonId + 1, kCustomCode), reinterpret_cast<LPARAM>(other.GetHandle()));
    SendMessage(other, BM_CLICK, 0, 0);
    EXPECT_EQ(window.codes, (std::vector<UINT>{kCustomCode, BN_CLICKED}));

    // The parent has no entry: the control's own table answers.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kButtonId + 2, kCustomCode), reinterpret_cast<LPARAM>(self.GetHandle()));
    EXPECT_EQ(self.own, 1);
}

class Child : public TWindow {
public:
    Child(TWindow* parent) : TWindow(parent) { Attr.Style = WS_CHILD | WS_VISIBLE; }
};

TEST_F(ResponseTableTest, CommandsThatAChildLeavesGoToItsParent)
{
    DerivedWindow window(static_cast<TWindow*>(nullptr));
    Child child(&window);
    Child grandChild(&child);
    ASSERT_TRUE(window.Create());
    // Only the top window was created explicitly; handles are made down the whole chain.
    ASSERT_TRUE(grandChild.GetHandle());
    // Neither Child has a table of its own, so the command climbs two levels to DerivedWindow and
    // ends in the entry of its base.
    grandChild.SendMessage(WM_COMMAND, MAKEWPARAM(kBaseOnly, 0), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"base only"});
    Enabler ce(kShared);
    grandChild.SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&ce));
    EXPECT_TRUE(ce.GetHandled());
    // The query climbs to the ancestors just as the command does.
    EXPECT_TRUE(grandChild.HasCommandHandler(kShared));
    // Nobody: the command is not answered and nothing breaks.
    EXPECT_EQ(grandChild.SendMessage(WM_COMMAND, MAKEWPARAM(kNobody, 0), 0), 0);
}

}  // namespace
