/*
 * Runs OptionsMenu against real menu handles and checks both the menu's own state and the recorded
 * items. OwnedPopup supplies the menu, ListSource the choices, and SubmenuOptions overrides the
 * two virtual steps to spread the items over two menus. Each test declares the popup and source
 * before the menu that refers to them, so they outlive it.
 */
#include <gtest/gtest.h>

#include "framework/client/menus/OptionsMenu.h"

using namespace KelDravex;

namespace {

// Every record has code 3, so the tests tell choices apart by value; flags are set only to show
// that matching ignores them.
QuickSetCode Rate(ULONG value, USHORT flags = 0)
{
    QuickSetCode code;
    code.code = 3;
    code.flags = flags;
    code.value = value;
    return code;
}

class OwnedPopup : public ITooltipPopupMenu {
public:
    OwnedPopup() : m_menu(::CreatePopupMenu()) {}
    // Destroying the popup also destroys a submenu still attached to it, so SubmenuOptions frees
    // nothing itself.
    ~OwnedPopup() override { ::DestroyMenu(m_menu); }
    HMENU GetMenuHandle() const override { return m_menu; }

private:
    HMENU m_menu;
};

class ListSource : public IOptionSource {
public:
    bool GetOptionChoices(ULONG optionListId, std::vector<LabelledOption>& choices) override
    {
        // Noted before the refusal, so the id asked for can be read even when the option is
        // unknown.
        askedFor = optionListId;
        if (!known)
            return false;
        choices = list;
        return true;
    }
    std::vector<LabelledOption> list;
    bool known = true;
    ULONG askedFor = 0;
};

// Like the sampling-speed menu: a submenu first, and the values below 3 go into it.
class SubmenuOptions : public OptionsMenu {
public:
    using OptionsMenu::OptionsMenu;
    void BuildItems() override
    {
        // The submenu must exist before the base builds, since the base calls the AddItem below,
        // which appends to m_slow. Once attached, the submenu belongs to the main menu and goes
        // when its entry is deleted.
        m_slow = ::CreatePopupMenu();
        ::AppendMenu(MenuHandle(), MF_POPUP, reinterpret_cast<UINT_PTR>(m_slow), u"Slow");
        OptionsMenu::BuildItems();
    }
    bool AddItem(const QuickSetCode& option, UINT menuId, const Kel::String& text) override
    {
        if (option.value >= 3)
            return OptionsMenu::AddItem(option, menuId, text);
        ::AppendMenu(m_slow, MF_STRING, menuId, text.c_str());
        // The record names the submenu as holder, because GetCheckedOption asks item.menu for the
        // state.
        RecordItem(option, m_slow, menuId);
        return true;
    }
    HMENU Slow() const { return m_slow; }

private:
    HMENU m_slow = nullptr;
};

// The item must exist: for a missing one GetMenuState returns all bits set, which reads as checked
// here.
bool Checked(HMENU menu, UINT item, UINT by) { return (::GetMenuState(menu, item, by) & MF_CHECKED) != 0; }

}  // namespace

// Three choices from first id 1000 give the ids 1000, 1001 and 1002, so 1003 is the first id the
// menu does not know.
TEST(OptionsMenuTest, BuildsOneItemPerChoiceWithIdsCountingUp)
{
    OwnedPopup popup;
    ListSource source;
    source.list = {{Rate(5), u"10 /s"}, {Rate(6), u"20 /s"}, {Rate(7), u"40 /s"}};
    OptionsMenu menu(popup, &source, 3, 1000);
    menu.BuildItems();

    EXPECT_EQ(source.askedFor, 3u);
    ASSERT_EQ(::GetMenuItemCount(popup.GetMenuHandle()), 3);
    ASSERT_EQ(menu.Items().size(), 3u);
    for (UINT i = 0; i < 3; ++i) {
        EXPECT_EQ(::GetMenuItemID(popup.GetMenuHandle(), static_cast<int>(i)), 1000 + i);
        EXPECT_EQ(menu.Items()[i].menuId, 1000 + i);
        EXPECT_EQ(menu.Items()[i].menu, popup.GetMenuHandle());
        EXPECT_EQ(menu.Items()[i].option.value, 5 + i);
    }
    EXPECT_EQ(::GetMenuString(popup.GetMenuHandle(), 1, MF_BYPOSITION), u"20 /s");
    EXPECT_TRUE(menu.HasMenuId(1002));
    EXPECT_FALSE(menu.HasMenuId(1003));
    QuickSetCode checked;
    EXPECT_FALSE(menu.GetCheckedOption(&checked));
}

TEST(OptionsMenuTest, WithoutChoicesOrMenuNothingIsBuiltOrRecorded)
{
    OwnedPopup popup;
    ListSource unknown;
    unknown.known = false;
    // The list is filled on purpose: only the false return keeps this choice out of the menu.
    unknown.list = {{Rate(5), u"10 /s"}};
    OptionsMenu noChoices(popup, &unknown, 3, 1000);
    noChoices.BuildItems();
    // Shares the popup with noChoices, so the single count below covers both menus.
    OptionsMenu noSource(popup, nullptr, 3, 1000);
    noSource.BuildItems();
    EXPECT_EQ(::GetMenuItemCount(popup.GetMenuHandle()), 0);
    EXPECT_TRUE(noChoices.Items().empty());
    EXPECT_TRUE(noSource.Items().empty());

    // A popup whose menu is gone refuses the item, and the menu records nothing for it.
    class NoMenu : public ITooltipPopupMenu {
        HMENU GetMenuHandle() const override { return nullptr; }
    } none;
    ListSource source;
    source.list = {{Rate(5), u"10 /s"}};
    OptionsMenu orphan(none, &source, 3, 1000);
    orphan.BuildItems();
    EXPECT_TRUE(orphan.Items().empty());
    EXPECT_FALSE(orphan.CheckOption(Rate(5)));
}

// Values 1 and 2 go into the submenu with ids 1000 and 1001; values 4 and 5 follow its entry in
// the main menu at positions 1 and 2 with ids 1002 and 1003.
TEST(OptionsMenuTest, CheckOptionShowsOneChoiceThroughItsSubmenu)
{
    OwnedPopup popup;
    ListSource source;
    source.list = {{Rate(1), u"1 /s"}, {Rate(2), u"2 /s"}, {Rate(4), u"10 /s"}, {Rate(5), u"20 /s"}};
    SubmenuOptions menu(popup, &source, 3, 1000);
    menu.BuildItems();
    HMENU main = popup.GetMenuHandle();
    ASSERT_EQ(::GetMenuItemCount(main), 3);
    ASSERT_EQ(::GetMenuItemCount(menu.Slow()), 2);

    // The record is found by code and value; its flags do not take part.
    ASSERT_TRUE(menu.CheckOption(Rate(2, 8)));
    EXPECT_TRUE(Checked(menu.Slow(), 1, MF_BYPOSITION));
    EXPECT_TRUE(Checked(main, 0, MF_BYPOSITION)) << "the submenu's entry shows where the choice is";
    QuickSetCode checked;
    ASSERT_TRUE(menu.GetCheckedOption(&checked));
    EXPECT_EQ(checked.value, 2u);

    // A later choice in the main menu leaves no stale check behind.
    ASSERT_TRUE(menu.CheckOption(Rate(5)));
    EXPECT_FALSE(Checked(menu.Slow(), 1, MF_BYPOSITION));
    EXPECT_FALSE(Checked(main, 0, MF_BYPOSITION));
    EXPECT_TRUE(Checked(main, 2, MF_BYPOSITION));
    ASSERT_TRUE(menu.GetCheckedOption(&checked));
    EXPECT_EQ(checked.value, 5u);

    // An unknown value changes nothing.
    EXPECT_FALSE(menu.CheckOption(Rate(9)));
    // Same value under another code: both must match for a record to be found.
    QuickSetCode other = Rate(5);
    other.code = 4;
    EXPECT_FALSE(menu.CheckOption(other));
    ASSERT_TRUE(menu.GetCheckedOption(&checked));
    EXPECT_EQ(checked.value, 5u);

    // What the user checked (the popup checks the chosen item itself) is read back.
    ::CheckMenuItem(main, 2, MF_BYPOSITION | MF_UNCHECKED);
    ::CheckMenuItem(menu.Slow(), 1000, MF_BYCOMMAND | MF_CHECKED);
    // Changed directly in the menus, without CheckOption, which shows that the answer comes from
    // the live menu state and not from a remembered choice.
    ASSERT_TRUE(menu.GetCheckedOption(&checked));
    EXPECT_EQ(checked.value, 1u);
}

// The second list has no value below 3, so the new submenu stays empty and the main menu holds its
// entry plus three items.
TEST(OptionsMenuTest, RebuildReplacesItemsSubmenusAndRecords)
{
    OwnedPopup popup;
    ListSource source;
    source.list = {{Rate(1), u"1 /s"}, {Rate(4), u"10 /s"}};
    SubmenuOptions menu(popup, &source, 3, 1000);
    menu.BuildItems();
    menu.CheckOption(Rate(1));
    HMENU firstSlow = menu.Slow();

    source.list = {{Rate(4), u"10 /s"}, {Rate(5), u"20 /s"}, {Rate(6), u"40 /s"}};
    menu.Rebuild();
    EXPECT_FALSE(::IsMenu(firstSlow)) << "the old submenu went with its entry";
    HMENU main = popup.GetMenuHandle();
    ASSERT_EQ(::GetMenuItemCount(main), 4);
    ASSERT_EQ(menu.Items().size(), 3u);
    // Position 0 is the submenu's entry; the ids start again at 1000 instead of continuing from
    // the first build.
    EXPECT_EQ(::GetMenuItemID(main, 1), 1000u);
    EXPECT_EQ(::GetMenuItemID(main, 3), 1002u);
    EXPECT_FALSE(menu.HasMenuId(1003));
    // Null is allowed when only the yes or no matters; freshly appended items start unchecked.
    EXPECT_FALSE(menu.GetCheckedOption(nullptr));
    EXPECT_FALSE(menu.CheckOption(Rate(1)));
    EXPECT_TRUE(menu.CheckOption(Rate(6)));
}
