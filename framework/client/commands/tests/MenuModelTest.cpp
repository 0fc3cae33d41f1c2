/*
 * Exercises the menu tree: placing entries by path and group, building the tree from registered
 * commands, printing, searching, rendering into window menus, copying, and dropping superfluous
 * separators. SetUp calls UseTestFramework before each fixture test; the test then fills a
 * Quon::Menu through InsertByPath, AddCommand or BuildCommandMenu. Children and Submenu reduce the
 * result to short text lists, so one expectation shows order and placeholders together. Commands
 * come from the fixture's Command, which keeps them until the test ends.
 */
#include "framework/client/commands/MenuModel.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/client/CommandCreation.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/commands/WindowsMenu.h"
#include "framework/client/commands/tests/TestSupport.h"

namespace {

using Kel::COMPtr;
using Kel::String;

// The match texts of a menu's children, with the key of a placeholder as "^KEY".
std::vector<std::u16string> Children(const Quon::Menu& menu)
{
    std::vector<std::u16string> texts;
    for (Quon::MenuItem* child = menu.FirstChild(); child; child = child->NextItem()) {
        // An item that is no text item and has no text counts as a group placeholder and is shown
        // by its key; one that has text without being a text item counts as a separator.
        if (!child->IsTextItem() && !child->HasText())
            texts.push_back(u"^" + child->Key().ToU16String());
        else
            texts.push_back(child->HasText() && !child->IsTextItem() ? u"-" : child->MatchText().ToU16String());
    }
    return texts;
}

// A null from FindChild passes through dynamic_cast, and a child that is not a menu becomes null
// too, so a single ASSERT_NE covers both cases.
const Quon::Menu* Submenu(const Quon::Menu& menu, const char16_t* text)
{
    return dynamic_cast<const Quon::Menu*>(menu.FindChild(String(text)));
}

// gtest makes a new fixture object for each test, so m_commands starts empty and the ids handed
// out by Command start again at 0x00070001.
class MenuModel : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseTestFramework(); }

    // Commands made in the order given and kept for the test.
    IQuonCommand* Command(const char16_t* path, const char16_t* menuText, ULONG flags = Quon::kCommandDefaultFlags,
                          KeyCombination key = KeyCombination())
    {
        // The id follows from the number of commands already kept: the first gets 0x00070001, the
        // second 0x00070002. size() is read before push_back adds the new one, so ids do not
        // repeat within a test.
        m_commands.push_back(MakeCommand(0x00070000 + static_cast<TQuonId>(m_commands.size()) + 1, String(path),
                                         String(menuText), String(), key.Flags(), key.Key(), nullptr, String(),
                                         String(), String(), flags, nullptr, nullptr));
        // The caller borrows this pointer; the reference stays in m_commands.
        return m_commands.back().get();
    }

    // Destroyed with the fixture, after the test body and the menus local to it are gone.
    std::vector<COMPtr<IQuonCommand>> m_commands;
};

// In a path, ^key names a group and _number a position in it. The entries come in as open 2, new
// 1, append 3 and must end up as new, open, append behind the ^CREATE placeholder.
TEST_F(MenuModel, GroupsKeepTheirItemsBehindTheAnchorInPositionOrder)
{
    Quon::Menu root;
    for (const char16_t* path :
         {u"file^file|", u"file|^create", u"file|open^create_2", u"file|new^create_1", u"file|append^create_3"})
        root.InsertByPath(String(path), nullptr);
    const Quon::Menu* file = Submenu(root, u"File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Children(*file), (std::vector<std::u16string>{u"^CREATE", u"new", u"open", u"append"}));

    Quon::Menu ties;
    // In group g, c has position 4 and goes before b and a, which share 5. In group late, z came
    // before its placeholder, and y with position 0 is expected between z and ^LATE, not behind
    // the placeholder.
    for (const char16_t* path : {u"^g", u"b^g_5", u"a^g_5", u"c^g_4", u"z^late_1", u"^late", u"y^late_0", u"plain"})
        ties.InsertByPath(String(path), nullptr);
    // Equal positions keep insertion order; an entry whose group had no anchor yet stays at the end.
    EXPECT_EQ(Children(ties), (std::vector<std::u16string>{u"^G", u"c", u"b", u"a", u"z", u"y", u"^LATE", u"plain"}));
}

TEST_F(MenuModel, PathsThroughMissingOrWrongItems)
{
    Quon::Menu root;
    root.InsertByPath(String(u"window^window|"), nullptr);
    root.InsertByPath(String(u"window|dvm^dvm|date"), nullptr); // no submenu DVM yet: dropped
    root.InsertByPath(String(u"window|dvm^dvm|"), nullptr);
    root.InsertByPath(String(u"window|dvm^dvm|time"), nullptr);
    const Quon::Menu* dvm = Submenu(*Submenu(root, u"window"), u"dvm");
    ASSERT_NE(dvm, nullptr);
    // Only time is listed: the dropped date entry does not come back once the submenu exists.
    EXPECT_EQ(Children(*dvm), (std::vector<std::u16string>{u"time"}));

    Quon::Menu help;
    // This path has no closing '|', so the command starts as a plain entry. The next path needs a
    // submenu there; the entry is expected to turn into one, with the warning in its text, and not
    // to get a twin, so ChildCount stays 1.
    IQuonCommand* entry = Command(u"Help", u"&Help");
    help.AddCommand(entry);
    help.AddCommand(Command(u"Help|About^ABOUT", u"About"));
    const Quon::Menu* turned = Submenu(help, u"help");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetText(false), String(u"&Help ('|' missing from path string)"));
    EXPECT_EQ(Children(*turned), (std::vector<std::u16string>{u"about"}));
    EXPECT_EQ(help.ChildCount(), 1);

    // With true given to the constructor, the path is expected to yield one item named by its
    // first segment, file, without the key from the last segment.
    Quon::Menu flat(true);
    flat.InsertByPath(String(u"file|open^create_2"), nullptr);
    ASSERT_EQ(flat.ChildCount(), 1);
    EXPECT_EQ(flat.FirstChild()->MatchText(), String(u"file"));
    EXPECT_TRUE(flat.FirstChild()->Key().IsEmpty());
}

// The commands are never handed to the menu: BuildCommandMenu reads them from the registry, so
// this also checks that MakeCommand made them known there.
TEST_F(MenuModel, BuiltFromTheRegistryPrintsInMenuOrder)
{
    // Submenus made after their entries: the enumeration's depth order puts them first.
    Command(u"File|^CREATE", u"");
    Command(u"&File|&Open^CREATE_2", u"&Open...", 10, KeyCombination('O', 9));
    IQuonCommand* newCommand = Command(u"File|&New^CREATE_1", u"&New", 10, KeyCombination('N', 9));
    // Made with flags 0, this entry must not show up in the printed tree.
    Command(u"File|Hidden^CREATE_9", u"Hidden", 0);
    Command(u"File|Recent^RECENT|", u"Recent");
    Command(u"File|Recent|One", u"One");
    Command(u"File|-", u"-");
    Command(u"File|E&xit", u"E&xit");
    Command(u"&File^FILE|", u"&File");
    Command(u"&Edit^EDIT|", u"&Edit");
    // Key 26 with flags 8 prints as Ctrl+Z, 26 being the control character of the 26th letter; the
    // entries above give the letter itself with flags 9.
    Command(u"Edit|Undo", u"&Undo", 10, KeyCombination(26, 8));
    Command(u"Macro|Never", u"Never", Quon::kCommandNotInMacroMenus | 10);

    Quon::Menu root;
    BuildCommandMenu(root, GetCommandRegistry());
    const Kel::String text = Quon::MenuToText(root);
    // Placeholders such as ^CREATE leave no line in the text but still set the order: New with
    // position 1 precedes Open with 2, although Open was made first.
    const char16_t* expected = u"&File >\n"
                               u"  &New\tCtrl+N\n"
                               u"  &Open...\tCtrl+O\n"
                               u"  Recent >\n"
                               u"    One\n"
                               u"  -\n"
                               u"  E&xit\n"
                               u"&Edit >\n"
                               u"  &Undo\tCtrl+Z\n";
    EXPECT_EQ(text.ToU16String(), expected);

    // Lookups by path and by key.
    const Quon::MenuItem* open = root.FindByPath(String(u"File|Open^CREATE_2"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetText(false), String(u"&Open..."));
    // The submenu exists, yet a path that ends at its bare name is expected to find nothing, just
    // like a missing entry.
    EXPECT_EQ(root.FindByPath(String(u"file")), nullptr);
    EXPECT_EQ(root.FindByPath(String(u"file|missing")), nullptr);
    String path;
    EXPECT_TRUE(root.FindKey(KeyCombination('O', 9), path));
    EXPECT_EQ(path, String(u"&File|&Open..."));
    // Entries without a key, such as Exit, must not match an empty key combination.
    EXPECT_FALSE(root.FindKey(KeyCombination(), path));
    TQuonId id = 1;
    root.SetKeyAtPath(id, String(u"&File|&Open..."), KeyCombination(114, 1));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(root.FindKey(KeyCombination(114, 1), path));
    // This path differs from the one above only in the case of one letter; an id of 0 reports that
    // no entry was found.
    root.SetKeyAtPath(id, String(u"&file|&Open..."), KeyCombination(115, 1));
    EXPECT_EQ(id, 0u);

    // The same tree as window-layer menus.
    HMENU bar = CreateMenu();
    Quon::RenderMenu(root, bar);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuString(bar, 0, MF_BYPOSITION), u"&File");
    HMENU fileMenu = GetSubMenu(bar, 0);
    // The five are New, Open, Recent, the separator and Exit. Placeholders take no place, so
    // Recent is at position 2 and the separator at 3.
    ASSERT_EQ(GetMenuItemCount(fileMenu), 5);
    ULONG newId = 0;
    newCommand->GetMenuCommandId(&newId);
    EXPECT_EQ(GetMenuItemID(fileMenu, 0), newId);
    EXPECT_EQ(GetMenuString(fileMenu, 0, MF_BYPOSITION), u"&New\tCtrl+N");
    EXPECT_EQ(GetMenuState(fileMenu, 3, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(fileMenu, 2)), 1);
    // DestroyMenu takes the submenus with it, so fileMenu is not valid after this.
    DestroyMenu(bar);

    // A copy is deep.
    Quon::Menu copy(root);
    EXPECT_EQ(Quon::MenuToText(copy), Quon::MenuToText(root));
    String dump;
    root.Dump(dump, String());
    EXPECT_NE(dump.ToU16String().find(u"Kel- MenuGroupPlaceHolder :CREATE"), std::u16string::npos);
}

TEST_F(MenuModel, RedundantSeparatorsGoInEverySubmenu)
{
    // Separators at the start and the end go and a run shrinks to one: - a - - b - leaves a - b,
    // and a submenu of separators alone ends up empty.
    const struct {
        std::vector<const char16_t*> items; // "-" a separator, else an entry's text
        std::vector<std::u16string> kept;
    } cases[] = {
        {{u"-", u"a", u"-", u"-", u"b", u"-"}, {u"a", u"-", u"b"}},
        {{u"a", u"-", u"-"}, {u"a"}},
        {{u"-", u"-"}, {}},
        {{u"-", u"-", u"a"}, {u"a"}},
        {{u"a", u"-", u"b"}, {u"a", u"-", u"b"}},
    };
    for (const auto& c : cases) {
        Quon::Menu root;
        // A leading separator at the top, then the submenu.
        root.InsertByPath(String(u"-"), nullptr);
        root.AddCommand(Command(u"Edit|", u"Edit"));
        for (const char16_t* item : c.items) {
            if (std::u16string_view(item) == u"-")
                root.InsertByPath(String(u"edit|-"), nullptr);
            else
                root.AddCommand(Command((std::u16string(u"Edit|") + item).c_str(), item));
        }
        root.RemoveRedundantSeparators();
        // The separator inserted at the top must be gone as well, so the pass has to treat the
        // root like its submenus.
        EXPECT_EQ(Children(root), (std::vector<std::u16string>{u"edit"}));
        const Quon::Menu* edit = Submenu(root, u"edit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Children(*edit), c.kept) << c.items.size();
    }
}

// Brackets around a single character go with it, with or without an ampersand, while (mm) holds
// two characters and stays. The blanks on both sides of a removed (X) are kept, hence the two
// blanks in the last result.
TEST(StripMnemonic, RemovesBothForms)
{
    EXPECT_EQ(Quon::StripMnemonic(String(u"\u30D5\u30A1\u30A4\u30EB(&F)")), String(u"\u30D5\u30A1\u30A4\u30EB"));
    EXPECT_EQ(Quon::StripMnemonic(String(u"Size (mm)")), String(u"Size (mm)"));
    EXPECT_EQ(Quon::StripMnemonic(String(u"&Save (X) as")), String(u"Save  as"));
}

} // namespace
