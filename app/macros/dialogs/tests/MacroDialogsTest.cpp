/*
 * Drives the macro dialogs with no user present: capturing a hot key, naming a new macro, deleting
 * macros and describing them before one replaces another. Small builders at the top make commands,
 * libraries and macros, and the two fixtures put them together. A dialog is opened with Create(),
 * worked through its controls and handlers such as CmOk(), and then judged by its texts, the
 * edited macro or the library's contents. UseTestFramework() runs before a test builds macro steps
 * or opens a dialog.
 */
#include "app/macros/dialogs/MacroDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/commands/MenuModel.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using Kymar::Macro;
using Kymar::MacroLibrary;
namespace Texts = Kymar::MacroTexts;

// Function key codes are consecutive, so F5 lies four above F1.
constexpr UINT VK_F5 = VK_F1 + 4;
// With these flags the first argument of a KeyCombination is a virtual key code:
// KeyCombination('A', kCtrl) is Ctrl+A, written with the capital letter.
constexpr uint32_t kCtrl = KeyCombination::kVirtualKey | KeyCombination::kControl;

// Builds a menu entry, or a submenu when the path ends in a bar. The path must not be empty,
// because back() below needs a character. All entries share one id, so the tests tell them apart
// by path and key.
Kel::COMPtr<IQuonCommand> Command(const char16_t* path, const KeyCombination& key = {})
{
    Quon::CommandImpl::Arguments arguments;
    arguments.id = 0x80990001;
    arguments.path = Kel::String(path);
    // A submenu is defined by its path with a trailing bar; its text is its name.
    std::u16string whole(path);
    if (whole.back() == u'|')
        whole.pop_back();
    // "File|Open" gives "Open". Without a bar rfind() returns npos, and npos + 1 wraps to 0, so
    // "File|", already cut to "File", keeps its whole name.
    arguments.menuText = Kel::String(std::u16string_view(whole).substr(whole.rfind(u'|') + 1));
    arguments.key = key;
    arguments.flags = 10;
    return Kel::COMPtr<IQuonCommand>(new Quon::CommandImpl(arguments));
}

Kel::COMPtr<MacroLibrary> Adopted(MacroLibrary* made)
{
    Kel::COMPtr<MacroLibrary> library;
    library.Attach(made);
    return library;
}

std::u16string Text(UINT id) { return Kymar::MacroDialogText(id).ToU16String(); }

// The steps are identical, since the tests depend only on how many there are; zero gives a macro
// without steps.
Macro NewMacro(int steps)
{
    Macro macro = Macro::New();
    for (int i = 0; i < steps; ++i) {
        Kel::COMPtr<IMessage> step;
        Quon::StandardMsgFactoryObject()->CreateUint32Message(0x800C0070, 0, 0, 0, nullptr, 5, step.ClearForOutput());
        macro.Container()->AddMessage(step.get());
    }
    return macro;
}

TEST(HotKeys, CaptureFollowsThePressedKeys)
{
    struct Case {
        const char* what;
        std::vector<std::pair<bool, UINT>> keys; // (down, key)
        KeyCombination result;
    };
    // Ctrl+A survives the release of both keys, but the next modifier starts afresh, so Shift
    // afterwards leaves Shift alone. A letter counts only while Ctrl is down, whereas F5 needs no
    // modifier. Backspace empties the combination even with Ctrl still held.
    const Case cases[] = {
        {"a letter alone", {{true, 'A'}, {false, 'A'}}, KeyCombination(0, 1)},
        {"Ctrl then A", {{true, VK_CONTROL}, {true, 'A'}, {false, 'A'}, {false, VK_CONTROL}}, KeyCombination('A', kCtrl)},
        {"F5 alone", {{true, VK_F5}, {false, VK_F5}}, KeyCombination(VK_F5, 1)},
        {"Backspace", {{true, VK_CONTROL}, {true, 'B'}, {true, VK_BACK}}, KeyCombination(0, 1)},
        {"Shift after a whole combination",
         {{true, VK_CONTROL}, {true, 'A'}, {false, 'A'}, {false, VK_CONTROL}, {true, VK_SHIFT}},
         KeyCombination(0, 1 | KeyCombination::kShift)},
        {"Ctrl let go before a key", {{true, VK_CONTROL}, {false, VK_CONTROL}, {true, 'A'}}, KeyCombination(0, 1)},
    };
    for (const Case& c : cases) {
        // This one value carries the whole capture from event to event; it starts out empty, which
        // is also the result expected of the cases that capture nothing.
        KeyCombination key(0, 1);
        for (auto [down, vk] : c.keys)
            down ? Kymar::HotKeyDown(key, vk) : Kymar::HotKeyUp(key, vk);
        EXPECT_EQ(key, c.result) << c.what;
    }
}

class NewMacroDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        macros_test::UseTestFramework();
        // Each submenu comes before the item inside it. Macro|Existing and Tools|Sweep are the
        // entries that the duplicate-name cases run into.
        for (const char16_t* path : {u"File|", u"Macro|", u"Tools|", u"File|Open", u"Macro|Existing", u"Tools|Sweep"})
            menus.AddCommand(Command(path).get());
        macro = NewMacro(3);
    }
    void TearDown() override
    {
        // The window goes before its object. The pointer is null when a test never called Open(),
        // and the handle is null when no window exists.
        if (dialog && dialog->GetHandle())
            dialog->Destroy();
        delete dialog;
    }
    // The dialog edits the fixture's macro, so after CmOk() the tests read the name, path and key
    // from there. Tests that need more commands add them to the menus first.
    void Open()
    {
        dialog = new Kymar::NewMacroDlg(nullptr, macro, menus, *library);
        ASSERT_TRUE(dialog->Create());
    }
    void Type(const char16_t* menu, const char16_t* item)
    {
        dialog->MenuBox().SetText(menu);
        dialog->ItemEdit().SetText(item);
        // Called outright, so the check does not depend on the controls reporting their new text.
        dialog->UpdateOkState();
    }
    // Every Ctrl letter but the given ones taken.
    void TakeCtrlLettersBut(std::u16string freeLetters)
    {
        menus.AddCommand(Command(u"Edit|").get());
        for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
            if (freeLetters.find(letter) != std::u16string::npos)
                continue;
            std::u16string path(u"Edit|Item ");
            path += letter;
            // Each letter gets an item name of its own, so the entries differ in path as well as
            // key. With "CMX" left free, 23 are added; with an empty string, all 26.
            menus.AddCommand(Command(path.c_str(), KeyCombination(letter, kCtrl)).get());
        }
    }

    Quon::Menu menus;
    Macro macro;
    Kel::COMPtr<MacroLibrary> library = Adopted(MacroLibrary::Create());
    // Built on the members above, and deleted in TearDown() while they still exist.
    Kymar::NewMacroDlg* dialog = nullptr;
};

TEST_F(NewMacroDialog, OffersTheMenusAndStartsInTheMacroMenuWithOkOff)
{
    Open();
    // File, Macro and Tools: the box lists menus and not the items in them.
    EXPECT_EQ(dialog->MenuBox().GetCount(), 3);
    EXPECT_EQ(dialog->MenuBox().GetText(), u"Macro");
    EXPECT_EQ(dialog->GetDlgItemText(Kymar::NewMacroIds::kStepCount), u"3");
    EXPECT_FALSE(dialog->OkEnabled());
    EXPECT_EQ(dialog->MessageLine(), Text(Texts::kItemNameRequired));
}

TEST_F(NewMacroDialog, NamesAreValidatedInTheMessageLine)
{
    Open();
    struct Case {
        const char16_t* menu;
        const char16_t* item;
        UINT message; // 0: valid
    };
    // A bar in the item or an ampersand in the menu is reported like a missing name. Outer blanks
    // are ignored, so " Tools " with "  Sweep " meets the existing Tools|Sweep. A menu that does
    // not exist yet, such as Analysis, is accepted.
    const Case cases[] = {
        {u"Macro", u"Trim|Twice", Texts::kItemNameRequired},
        {u"Macro&", u"Trim", Texts::kMenuNameRequired},
        {u"  ", u"Trim", Texts::kMenuNameRequired},
        {u"Macro", u"Existing", Texts::kDuplicateItem},
        {u" Tools ", u"  Sweep ", Texts::kDuplicateItem},
        {u"Macro", u"  Trim ", 0},
        {u"Analysis", u"Trim", 0},
    };
    for (const Case& c : cases) {
        Type(c.menu, c.item);
        EXPECT_EQ(dialog->OkEnabled(), c.message == 0) << std::u16string(c.item).size();
        EXPECT_EQ(dialog->MessageLine(), c.message ? Text(c.message) : std::u16string()) << c.message;
    }
}

TEST_F(NewMacroDialog, ATakenCtrlKeyListsTheFreeLetters)
{
    TakeCtrlLettersBut(u"CMX");
    Open();
    Type(u"Macro", u"Trim");
    ASSERT_TRUE(dialog->OkEnabled());
    // Assigning to EditedKey() changes only the value; ShowKeyCombination() then brings the
    // control, the message line and the OK button into step with it.
    dialog->EditedKey() = KeyCombination('A', kCtrl);
    dialog->HotKey().ShowKeyCombination();
    EXPECT_FALSE(dialog->OkEnabled());
    std::u16string expected = Text(Texts::kKeyInUseFreeKeys);
    // The next line cuts the blanks at the end and puts one back, so a text ending in "C M X " is
    // expected with exactly one closing space.
    expected.replace(expected.find(u"%1"), 2, u"C M X ");
    EXPECT_EQ(dialog->MessageLine(), expected.substr(0, expected.find_last_not_of(u' ') + 1) + u" ")
        << "the free letters each end with a space";

    // A free one is taken, and OK keeps the placement and the key.
    dialog->EditedKey() = KeyCombination('M', kCtrl);
    dialog->HotKey().ShowKeyCombination();
    EXPECT_TRUE(dialog->OkEnabled());
    EXPECT_EQ(dialog->HotKey().GetText(), u"Ctrl+M");
    dialog->CmOk();
    // The name joins menu and item with a colon, the menu path with a bar.
    EXPECT_EQ(macro.GetName(), Kel::String(u"Macro:Trim"));
    EXPECT_EQ(macro.GetMenuPath(), Kel::String(u"Macro|Trim"));
    EXPECT_EQ(macro.GetAccelerator(), KeyCombination('M', kCtrl));
}

TEST_F(NewMacroDialog, NoFreeLetterAndOtherTakenKeysSayOnlyThatTheKeyIsTaken)
{
    TakeCtrlLettersBut(u"");
    menus.AddCommand(Command(u"View|").get());
    menus.AddCommand(Command(u"View|Refresh", KeyCombination(VK_F5, 1)).get());
    Open();
    Type(u"Macro", u"Trim");
    // With every Ctrl letter taken there is nothing to offer for Ctrl+Q. F5 below is no Ctrl
    // letter, so its message does not speak of free letters at all.
    dialog->EditedKey() = KeyCombination('Q', kCtrl);
    dialog->HotKey().ShowKeyCombination();
    EXPECT_EQ(dialog->MessageLine(), Text(Texts::kKeyInUseNoneFree));
    dialog->EditedKey() = KeyCombination(VK_F5, 1);
    dialog->HotKey().ShowKeyCombination();
    EXPECT_EQ(dialog->MessageLine(), Text(Texts::kKeyInUse));
    EXPECT_FALSE(dialog->OkEnabled());
}

TEST_F(NewMacroDialog, TheHotKeyControlHearsRealKeys)
{
    Open();
    Type(u"Macro", u"Trim");
    HWND hotKey = dialog->HotKey().GetHandle();
    // Ctrl stays down while G is struck, and the control shows the unfinished "Ctrl+" in between.
    ASSERT_TRUE(SimulateKeyDown(hotKey, VK_CONTROL, FCONTROL));
    EXPECT_EQ(dialog->HotKey().GetText(), u"Ctrl+");
    ASSERT_TRUE(SimulateKey(hotKey, 'G', FCONTROL));
    ASSERT_TRUE(SimulateKeyUp(hotKey, VK_CONTROL));
    EXPECT_EQ(dialog->EditedKey(), KeyCombination('G', kCtrl));
    EXPECT_EQ(dialog->HotKey().GetText(), u"Ctrl+G");
    ASSERT_TRUE(SimulateKey(hotKey, VK_BACK));
    EXPECT_EQ(dialog->HotKey().GetText(), u"");
}

class DeleteDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        macros_test::UseTestFramework();
        library.Attach(MacroLibrary::Create());
    }
    // The question handler outlives the test that sets it, and that handler refers to the test's
    // local variables, so it is taken out here.
    void TearDown() override { Kymar::SetMacroQuestionForTest(nullptr); }

    // Makes a one-step macro called "Macro:" plus the item, followed by one play step for each
    // full macro name in plays.
    static Macro Named(const char16_t* item, std::vector<const char16_t*> plays = {})
    {
        Macro macro = NewMacro(1);
        macro.SetPlacement(Kel::String(u"Macro"), Kel::String(item), Kel::String(u"Macro"));
#pragma pack(push, 1)
        // Packed so that the pointer follows the four-byte descriptor directly, at offset 4;
        // default alignment in a 64-bit build would move it to 8.
        struct Record {
            uint32_t descriptor;
            IAutoKelString* text;
        };
#pragma pack(pop)
        for (const char16_t* name : plays) {
            Kel::String text(name);
            // The record holds only a pointer to the text's interface, so text must still exist
            // when SetRecord() reads it.
            const Record record{7, text.Interface()};
            auto* step = new Quon::StandardMessage(Kymar::kPlayMacroMessageId, 0);
            step->SetRecord(&record);
            macro.Container()->AddMessage(step);
        }
        return macro;
    }

    Kel::COMPtr<MacroLibrary> library;
};

TEST_F(DeleteDialog, ACalledMacroIsDeletedOnlyWhenTheUserAgrees)
{
    for (const char16_t* item : {u"A", u"B", u"C"})
        library->Add(Named(item));
    library->Add(Named(u"Caller", {u"Macro:A"}));
    std::vector<std::u16string> asked;
    // Answers No in the user's place and keeps each question for the checks below.
    Kymar::SetMacroQuestionForTest([&](HWND, const Kel::String& text) {
        asked.push_back(text.ToU16String());
        return IDNO;
    });
    Kymar::DeleteMacroDialog dialog(nullptr, Kymar::kMacroDeleteDialogName, *library);
    ASSERT_TRUE(dialog.Create());
    // Sorted: A, B, C, Caller.
    ASSERT_EQ(dialog.List().GetCount(), 4);
    for (int i = 0; i < 3; ++i)
        dialog.List().SetSel(i, true);
    dialog.CmDelete();
    // Of the three picked macros only A is played by another that stays, so B and C go without a
    // question.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(u"Macro:A"), std::u16string::npos);
    // The refused A and the unpicked Caller remain, 4 - 2 = 2, while the library waits for CmOk().
    EXPECT_EQ(dialog.List().GetCount(), 2);
    EXPECT_EQ(library->Count(), 4) << "nothing goes before OK";
    dialog.CmOk();
    ASSERT_EQ(library->Count(), 2);
    EXPECT_EQ(library->At(0).GetName(), Kel::String(u"Macro:A"));
    EXPECT_EQ(library->At(1).GetName(), Kel::String(u"Macro:Caller"));
}

TEST_F(DeleteDialog, OfTwoMacrosOfOneNameThePickedOneGoes)
{
    Macro first = Named(u"Twin");
    Macro second = Named(u"Twin");
    second.SetCommandId(0x80990002);
    library->Add(first);
    library->Add(second);
    Kymar::DeleteMacroDialog dialog(nullptr, Kymar::kMacroDeleteDialogName, *library);
    ASSERT_TRUE(dialog.Create());
    int picked = -1;
    // Both rows read the same, so the macro pointer in the item data is what finds the second one.
    for (int i = 0; i < dialog.List().GetCount(); ++i)
        if (reinterpret_cast<IMacro*>(dialog.List().GetItemData(i)) == second.Get())
            picked = i;
    ASSERT_GE(picked, 0);
    dialog.List().SetSel(picked, true);
    dialog.CmDelete();
    dialog.CmOk();
    ASSERT_EQ(library->Count(), 1);
    EXPECT_EQ(library->At(0).Get(), first.Get());
}

TEST(ReplaceQuery, DescribesStepsAndRecordingTime)
{
    macros_test::UseTestFramework();
    Macro one = NewMacro(1);
    Macro two = NewMacro(2);
    // Only the second macro gets a creation time, so the first must be described with the no-date
    // text.
    two.SetCreationTime(TimeDate(3.0e9, 0.0));
    const std::u16string oneText = Kymar::DescribeMacro(one.Get()).ToU16String();
    EXPECT_EQ(oneText.substr(0, 6), u"1 step");
    EXPECT_NE(oneText.find(Text(Texts::kNoDate)), std::u16string::npos);
    const std::u16string twoText = Kymar::DescribeMacro(two.Get()).ToU16String();
    EXPECT_EQ(twoText.substr(0, 7), u"2 steps");
    EXPECT_EQ(twoText.find(Text(Texts::kNoDate)), std::u16string::npos);

    Kymar::MacroReplaceQueryDlg dialog(nullptr, one.Get(), two.Get());
    ASSERT_TRUE(dialog.Create());
    EXPECT_NE(dialog.Text(1003).find(u"':'"), std::u16string::npos);
    // This control describes the second macro passed to the dialog.
    EXPECT_EQ(dialog.Text(1005), twoText);
    dialog.Destroy();
}

} // namespace
