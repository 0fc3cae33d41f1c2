/*
 * Checks a gadget that shows a popup menu when pressed, from its starting label and width to the
 * delivery of the chosen command. The host window collects command ids, while the gadget window
 * inside it lays out the gadgets and receives simulated mouse input. The menu's answer is arranged
 * before the click, because the popup runs its own loop until something is chosen.
 */
#include "controls/combos/MenuGadget.h"

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/menutesting/PopupAnswer.h"

namespace {

class Notified : public TWindow {
public:
    Notified() : TWindow(static_cast<TWindow*>(nullptr), u"menu host")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION;
        Attr.X = 20, Attr.Y = 20, Attr.W = 300, Attr.H = 120;
    }
    std::vector<UINT> commands;
    // A null control handle marks a menu command, so notifications from child controls are left
    // out. Nothing is passed to the base class, and 0 reports the command as handled.
    LRESULT EvCommand(UINT id, HWND control, UINT) override
    {
        if (!control && id != 0)
            commands.push_back(id);
        return 0;
    }
};

TEST(MenuGadgetTest, LabelFromTheFirstItemAndCommandsToTheNotifyWindow)
{
    TPopupMenu menu;
    menu.AppendMenu(MF_STRING, 701, u"Seconds");
    menu.AppendMenu(MF_STRING, 702, u"Minutes");
    Notified host;
    TGadgetWindow window(&host);
    auto* gadget = new SizeableMenuGadget(menu.GetHandle(), nullptr, 700, u"Unit");
    EXPECT_EQ(std::u16string(gadget->GetText()), u"Seconds");
    EXPECT_EQ(gadget->GetAlignment(), Kel::TextButtonGadget::AlignCentre);
    EXPECT_EQ(gadget->GetWidthInChars(), 4);  // the given text's length
    EXPECT_EQ(gadget->GetMenu().GetMenuItemCount(), 2);
    window.Insert(*gadget);
    ASSERT_TRUE(host.Create());
    host.Show(SW_SHOW);
    GetApplicationObject()->PumpWaitingMessages();

    SizeableMenuGadget labelled(menu.GetHandle(), host.GetHandle(), 710);
    EXPECT_EQ(labelled.GetWidthInChars(), 7);  // no text given: the label's length

    // The notify window given at construction gets the chosen command.
    auto* notifying = new SizeableMenuGadget(menu.GetHandle(), host.GetHandle(), 720, u"Unit");
    window.Insert(*notifying);
    // The gadget was inserted after the window was created, so a new layout is needed before its
    // bounds can be used to find the centre.
    window.LayoutSession();
    const TRect& b = notifying->GetBounds();
    TPoint centre((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    AnswerNextPopupMenu(u"Minutes");
    SimulateMouse(window.GetHandle(), WM_LBUTTONDOWN, centre, MK_LBUTTON);
    SimulateMouse(window.GetHandle(), WM_LBUTTONUP, centre);
    GetApplicationObject()->PumpWaitingMessages();
    // Exactly one command is expected: the id of "Minutes", neither the gadget's own id 720 nor a
    // second copy. The button must also be up again once the menu has closed.
    EXPECT_EQ(host.commands, (std::vector<UINT>{702}));
    EXPECT_FALSE(notifying->IsPressed());
    EXPECT_EQ(notifying->GetButtonState(), TButtonGadget::Up);
}

}  // namespace
