// Tooltips: tools, and texts asked for when a tip shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <string>

#include "platform/resource/Resource.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gadgets/tests/GadgetFixture.h"
#include "platform/ui/internal/Native.h"

namespace {

using namespace gadget_test;

constexpr UINT CM_FIRST = 401;
constexpr UINT CM_SECOND = 402;
constexpr UINT CM_HINTED = 403;  // has a hint string in the resources

// A parent that gives the tips' texts, and counts how often it was asked.
class TipParent : public Parent {
public:
    int asked = 0;
    LRESULT EvNotify(UINT id, NMHDR& info) override
    {
        if (info.code != TTN_GETDISPINFOW || id == CM_HINTED)
            return Parent::EvNotify(id, info);
        ++asked;
        auto& tip = reinterpret_cast<NMTTDISPINFOW&>(info);
        std::u16string text = u"Tip " + std::u16string(1, char16_t(u'0' + id % 10)) + u" #" + char16_t(u'0' + asked);
        std::copy(text.begin(), text.end(), tip.szText);
        tip.szText[text.size()] = 0;
        return 0;
    }
};

TPoint Middle(const TGadget& g) { return TPoint(g.GetBounds().left + 8, g.GetBounds().top + 8); }

TEST(TooltipTest, GadgetTipAsksForItsTextEachTimeItShows)
{
    TipParent parent;
    TControlBar bar(&parent);
    auto* first = new TButtonGadget(1, CM_FIRST, TButtonGadget::Command, true);
    auto* second = new TButtonGadget(2, CM_SECOND, TButtonGadget::Command, true);
    bar.Insert(*first);
    bar.Insert(*second);
    ASSERT_TRUE(parent.Create());
    parent.ShowActive();
    TTooltip* tip = bar.GetTooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetToolCount(), 2);

    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*first));
    Pump();
    EXPECT_EQ(parent.asked, 0);  // not before the tip shows
    ASSERT_TRUE(PumpUntil([&] { return tip->IsTipShown(); }));
    EXPECT_EQ(parent.asked, 1);
    EXPECT_EQ(tip->GetTipText(), u"Tip 1 #1");
    EXPECT_EQ(GetWindowText(tip->GetHandle()), u"Tip 1 #1");
    // The tip is drawn: the info colours, with text on them.
    WindowImage image;
    ASSERT_TRUE(GrabWindow(tip->GetHandle(), image));
    int background = 0, text = 0;
    for (COLORREF c : image.pixels) {
        background += c == GetSysColor(COLOR_INFOBK);
        text += c != GetSysColor(COLOR_INFOBK);
    }
    EXPECT_GT(background, text);
    EXPECT_GT(text, 2 * (image.width + image.height));  // more than the frame: the letters

    // Another tool: the tip goes, and comes back with a text asked for anew.
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*second));
    Pump();
    EXPECT_FALSE(tip->IsTipShown());
    ASSERT_TRUE(PumpUntil([&] { return tip->IsTipShown(); }));
    EXPECT_EQ(tip->GetTipText(), u"Tip 2 #2");
    // Leaving the bar takes it away.
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ui_detail::Find(bar.GetHandle())->widget, &leave);
    }
    EXPECT_FALSE(tip->IsTipShown());
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*second));
    ASSERT_TRUE(PumpUntil([&] { return tip->IsTipShown(); }));
    // A click takes it away; a deactivated tooltip shows nothing.
    SimulateMouse(bar.GetHandle(), WM_LBUTTONDOWN, Middle(*second), MK_LBUTTON);
    Pump();
    EXPECT_FALSE(tip->IsTipShown());
    SimulateMouse(bar.GetHandle(), WM_LBUTTONUP, Middle(*second));
    tip->Activate(false);
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*first));
    PumpFor(700);
    EXPECT_FALSE(tip->IsTipShown());
}

TEST(TooltipTest, HintStringsGiveTheTipAndTheStatusBarText)
{
    static const resource::StringResource kTexts[] = {{CM_HINTED, u"Opens a file\nOpen"}};
    resource::AddStringTable(GetApplicationObject()->GetHandle(), 0, kTexts);
    TipParent parent;
    TControlBar bar(&parent);
    TStatusBar status(&parent);
    status.SetText(u"Ready");
    auto* hinted = new TButtonGadget(1, CM_HINTED, TButtonGadget::Command, true);
    bar.Insert(*hinted);
    ASSERT_TRUE(parent.Create());
    parent.ShowActive();
    // The tip: the part after the new line.
    bar.GetTooltip()->SetDelayTime(TTDT_INITIAL, 10);
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*hinted));
    ASSERT_TRUE(PumpUntil([&] { return bar.GetTooltip()->IsTipShown(); }));
    EXPECT_EQ(bar.GetTooltip()->GetTipText(), u"Open");
    // With enter hints the hint shows while the mouse is over the button, and goes as
    // the mouse leaves the bar.
    bar.SetHintMode(TGadgetWindow::EnterHints);
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, TPoint(bar.GetClientRect().right - 1, 1));
    Pump();
    EXPECT_EQ(status.GetShownText(), u"Ready");
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*hinted));
    Pump();
    EXPECT_EQ(status.GetShownText(), u"Opens a file");
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ui_detail::Find(bar.GetHandle())->widget, &leave);
    }
    EXPECT_EQ(status.GetShownText(), u"Ready");
    bar.SetHintMode(TGadgetWindow::PressHints);
    // Pressing shows the hint in the status bar until released.
    SimulateMouse(bar.GetHandle(), WM_LBUTTONDOWN, Middle(*hinted), MK_LBUTTON);
    Pump();
    EXPECT_EQ(status.GetShownText(), u"Opens a file");
    SimulateMouse(bar.GetHandle(), WM_LBUTTONUP, Middle(*hinted));
    Pump();
    EXPECT_EQ(status.GetShownText(), u"Ready");
}

// A parent that leaves the notification alone and gives the hinted command's tip through
// its command enabling.
class EnablingParent : public Parent {
public:
    void EvCommandEnable(TCommandEnabler& enabler) override
    {
        if (auto* tip = dynamic_cast<TTooltipEnabler*>(&enabler); tip && tip->GetId() == CM_HINTED)
            tip->SetText(u"From the handler");
        else
            Parent::EvCommandEnable(enabler);
    }
};

TEST(TooltipTest, TheCommandsHandlerGivesTheTipBeforeTheHintString)
{
    static const resource::StringResource kTexts[] = {{CM_HINTED, u"Opens a file\nOpen"}};
    resource::AddStringTable(GetApplicationObject()->GetHandle(), 0, kTexts);
    EnablingParent parent;
    TControlBar bar(&parent);
    auto* hinted = new TButtonGadget(1, CM_HINTED, TButtonGadget::Command, true);
    bar.Insert(*hinted);
    ASSERT_TRUE(parent.Create());
    parent.ShowActive();
    bar.GetTooltip()->SetDelayTime(TTDT_INITIAL, 10);
    SimulateMouse(bar.GetHandle(), WM_MOUSEMOVE, Middle(*hinted));
    ASSERT_TRUE(PumpUntil([&] { return bar.GetTooltip()->IsTipShown(); }));
    EXPECT_EQ(bar.GetTooltip()->GetTipText(), u"From the handler");
}

TEST(TooltipTest, MessagesAddToolsAndShowAndHideTips)
{
    TipParent parent;
    TWindow pane(&parent);
    pane.Attr.Style = WS_CHILD | WS_VISIBLE;
    pane.Attr.W = 100, pane.Attr.H = 50;
    ASSERT_TRUE(parent.Create());
    parent.ShowActive();
    TTooltip tip(&parent);
    ASSERT_TRUE(tip.Create());
    // The pane is the tool; its parent answers for the text. The tooltip watches the
    // pane's mouse itself.
    TToolInfo whole(parent.GetHandle(), pane.GetHandle());
    whole.uFlags |= TTF_SUBCLASS;
    EXPECT_TRUE(tip.AddTool(whole));
    TToolInfo fixed(pane.GetHandle(), TRect(0, 0, 10, 10), 7, u"fixed text");
    EXPECT_TRUE(tip.AddTool(fixed));
    EXPECT_EQ(tip.GetToolCount(), 2);
    EXPECT_EQ(tip.SetMaxTipWidth(300), -1);

    tip.Popup();  // the first tool, at once
    EXPECT_TRUE(tip.IsTipShown());
    EXPECT_EQ(parent.asked, 1);
    char16_t buffer[80] = {};
    TOOLINFOW query = fixed;
    query.lpszText = buffer;
    EXPECT_EQ(SendMessage(tip.GetHandle(), TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&query)), 10);
    EXPECT_EQ(std::u16string(buffer), u"fixed text");
    tip.Pop();
    EXPECT_FALSE(tip.IsTipShown());
    // Popped, the tip shows again once the mouse has left the tool and come back.
    tip.SetDelayTime(TTDT_INITIAL, 10);
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ui_detail::Find(pane.GetHandle())->widget, &leave);
    }
    SimulateMouse(pane.GetHandle(), WM_MOUSEMOVE, TPoint(50, 20));
    ASSERT_TRUE(PumpUntil([&] { return tip.IsTipShown(); }));
    EXPECT_EQ(parent.asked, 2);
    tip.Pop();

    // A long text wraps at the maximum width.
    TToolInfo wrapped(pane.GetHandle(), TRect(0, 0, 10, 10), 7,
                      u"a long text that is wider than the little maximum width given to the tip");
    tip.UpdateTipText(wrapped);
    tip.DeleteTool(whole);
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.SetMaxTipWidth(80);
    tip.Popup();
    ASSERT_TRUE(tip.IsTipShown());
    TRect r = tip.GetWindowRect();
    EXPECT_LE(r.Width(), 100);
    EXPECT_GT(r.Height(), 3 * 10);
}

}  // namespace
