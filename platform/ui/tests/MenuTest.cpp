/*
 * Builds small menus in memory and checks how items are found, what state calls return and who
 * keeps a submenu's handle. Positions count from zero and shift as items are inserted or removed,
 * while command ids stay fixed.
 */
#include <gtest/gtest.h>

#include "platform/ui/Menu.h"

namespace {

TEST(MenuTest, ItemsByPositionAndByCommand)
{
    TMenu menu;
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 201, u"Inner"));
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 100, u"First"));
    ASSERT_TRUE(menu.AppendMenu(MF_SEPARATOR));
    // With MF_POPUP the id argument carries the submenu's handle, hence the cast.
    ASSERT_TRUE(menu.AppendMenu(MF_POPUP, UINT_PTR(sub), u"Sub"));
    // Inserting at 0 moves the rest down: First is now 1, the separator 2 and the submenu 3.
    ASSERT_TRUE(menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, 99, u"Zeroth"));

    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuItemID(0), 99u);
    EXPECT_EQ(menu.GetMenuItemID(3), kMenuStateInvalid);  // a submenu
    EXPECT_EQ(menu.GetSubMenu(3), sub);
    EXPECT_EQ(menu.GetMenuState(2, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(menu.GetMenuState(3, MF_BYPOSITION), (1u << 8) | MF_POPUP);  // item count in the high byte
    EXPECT_EQ(menu.GetMenuString(201, MF_BYCOMMAND), u"Inner");             // found in the submenu
    EXPECT_EQ(menu.GetMenuState(9, MF_BYPOSITION), kMenuStateInvalid);
    EXPECT_EQ(menu.GetMenuState(555, MF_BYCOMMAND), kMenuStateInvalid);
}

TEST(MenuTest, CheckAndEnableReturnThePreviousState)
{
    TMenu menu;
    menu.AppendMenu(MF_STRING, 1, u"A");
    EXPECT_EQ(menu.CheckMenuItem(1, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.GetMenuState(1, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(menu.CheckMenuItem(0, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
    // Without MF_BYPOSITION the 1 is a command id, not a position.
    EXPECT_EQ(::EnableMenuItem(menu, 1, MF_GRAYED), BOOL(MF_ENABLED));
    EXPECT_EQ(menu.GetMenuState(1, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(menu.CheckMenuItem(7, MF_CHECKED), kMenuStateInvalid);
}

TEST(MenuTest, DeleteDestroysSubmenusRemoveKeepsThem)
{
    TMenu menu;
    HMENU kept = CreatePopupMenu();
    HMENU gone = CreatePopupMenu();
    menu.AppendMenu(MF_POPUP, UINT_PTR(kept), u"Kept");
    menu.AppendMenu(MF_POPUP, UINT_PTR(gone), u"Gone");
    EXPECT_TRUE(menu.RemoveMenu(0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    // Position 0 again, because removing Kept moved Gone up.
    EXPECT_TRUE(menu.DeleteMenu(0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(gone));
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    EXPECT_FALSE(menu.DeleteMenu(0, MF_BYPOSITION));
    // Removal left this handle to the test, which has to destroy it itself.
    DestroyMenu(kept);
    EXPECT_FALSE(AppendMenu(kept, MF_STRING, 1, u"x"));
}

}  // namespace
