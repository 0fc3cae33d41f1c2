/*
 * Drives the menu editor dialog through window messages and checks both its controls and the
 * messages it sends to its target. A fixture builds a small menu model, and a recording handler
 * takes the place of the real target. The tests choose rows, click columns and press buttons, then
 * compare the record with an expected list. Changes gather in the dialog until OK hands them over
 * in order; Cancel drops them. Since the dialog edits a copy of the model, the fixture's model can
 * also be checked afterwards.
 */
#include "app/macros/menueditor/EditMenuDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/commands/Commands.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/Window.h"

namespace {

using Kymar::EditMenuDialog;

// Flags that go with a letter to form a Ctrl shortcut. Keys are compared as whole KeyCombination
// values, so a key set here and a key read back from the dialog must carry the same flags.
constexpr uint32_t kCtrl = KeyCombination::kVirtualKey | KeyCombination::kControl;

// One received message copied into plain values, so that it can still be compared after the
// message and its data are gone. Fields that the message doesn't fill keep their defaults.
struct Change {
    TQuonId id = 0;
    TQuonId command = 0;
    uint32_t value = 0;
    // Stays empty both for a record without an item and for an item pointer that is null.
    std::u16string itemText;
    bool operator==(const Change&) const = default;
};

// Lets gtest print a failed comparison. The numbers come out in hex, and the text is not printed,
// so two entries that differ in text alone look the same in the output.
std::ostream& operator<<(std::ostream& out, const Change& c)
{
    return out << std::hex << c.id << " " << c.command << " " << c.value;
}

class ChangeLog final : public SingleThreadComObject<ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    std::vector<Change> changes;

    // Turns the message's packed record into a Change. The layout read here is a descriptor at
    // offset 0, the command at 4, the value at 8, then a pointer-sized slot that is skipped, then
    // the item pointer. memcpy is used because fields of a packed record need not be aligned: with
    // 8-byte pointers the item lies at offset 20.
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        Change change;
        message->GetId(&change.id);
        void* data = nullptr;
        if (SUCCEEDED(message->GetMsgData(&data)) && data) {
            const auto* record = static_cast<const unsigned char*>(data);
            uint32_t descriptor = 0;
            std::memcpy(&descriptor, record, 4);
            std::memcpy(&change.command, record + 4, 4);
            std::memcpy(&change.value, record + 8, 4);
            IAutoKelString* item = nullptr;
            // The item is read only when bits 12 to 15 of the descriptor hold 7, as in 0x7000 >>
            // 12 = 7. Other records may end before that offset, so reading on would leave their
            // data.
            if (((descriptor >> 12) & 0xF) == 7) {
                std::memcpy(&item, record + 12 + sizeof(void*), sizeof item);
                change.itemText = item ? Kel::String(item).ToU16String() : std::u16string();
            }
        }
        // A message without data is logged too, with nothing but its id, so an unexpected message
        // still shows up in the comparison.
        changes.push_back(change);
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

constexpr TQuonId kCopy = 0x80990002;
constexpr TQuonId kPaste = 0x80990003;
constexpr TQuonId kFind = 0x80990005;

// Fixture with two submenus: Edit, with Copy, a separator and Paste, and Commands, with Find. The
// row numbers used in the tests follow from this order.
class EditMenuDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        macros_test::UseTestFramework();
        log.Attach(new ChangeLog);
        // Edit: Copy (Ctrl+C), a doubled separator, Paste; Commands: Find (Ctrl+F).
        Add(0x80990001, u"Edit|", u"Edit");
        Add(kCopy, u"Edit|Copy", u"Copy", {'C', kCtrl});
        Add(0, u"Edit|-", u"");
        Add(0, u"Edit|-", u"");
        Add(kPaste, u"Edit|Paste", u"Paste");
        // Paste has a toolbar picture: a packed 1 x 1 bitmap.
        const int32_t header[] = {40, 1, 1, 1 | (24 << 16), 0, 0, 0, 0, 0, 0};
        // The 40 header bytes are followed by one pixel row: 3 bytes for a 24-bit pixel, padded to
        // 4.
        unsigned char dib[sizeof header + 4] = {};
        std::memcpy(dib, header, sizeof header);
        // back() is Paste here because it was added last; another Add before this line would give
        // the picture to a different command.
        commands.back()->SetBitmap(dib);
        Add(0x80990004, u"Commands|", u"Commands");
        Add(kFind, u"Commands|Find", u"Find", {'F', kCtrl});
        for (const Kel::COMPtr<IQuonCommand>& command : commands)
            model.AddCommand(command.get());
        // Has to follow the loop, since the doubled separator exists only once the commands are in
        // the model. The four entries below Edit become three rows.
        model.RemoveRedundantSeparators();
    }
    // Only builds the command and stores it. SetUp puts the commands into the model later, which
    // leaves time to give Paste its picture first.
    void Add(TQuonId id, const char16_t* path, const char16_t* text, KeyCombination key = {})
    {
        Quon::CommandImpl::Arguments arguments;
        arguments.id = id;
        arguments.path = Kel::String(path);
        arguments.menuText = Kel::String(text);
        arguments.key = key;
        arguments.flags = 10;
        Kel::COMPtr<IQuonCommand> command(new Quon::CommandImpl(arguments));
        commands.push_back(command);
    }
    // Selecting a list row by program sends no LBN_SELCHANGE, so the helper sends the notification
    // to the list's parent itself. Without it the dialog would not learn of the choice.
    static void Choose(TListBox& list, int index)
    {
        list.SetSelIndex(index);
        SendMessage(GetParent(list.GetHandle()), WM_COMMAND, MAKEWPARAM(list.GetId(), LBN_SELCHANGE),
                    LPARAM(list.GetHandle()));
    }
    // Clicks in the selected row at column x, halfway down: a row from 16 to 32 gives y = 24. With
    // no selection the index is -1, which max turns into row 0. The tests use x to pick the
    // column.
    static void ClickAt(TListBox& list, int x)
    {
        RECT row{};
        SendMessage(list.GetHandle(), LB_GETITEMRECT, WPARAM(std::max(0, list.GetSelIndex())), LPARAM(&row));
        const TPoint point(x, (row.top + row.bottom) / 2);
        SimulateMouse(list.GetHandle(), WM_LBUTTONDOWN, point, MK_LBUTTON);
        SimulateMouse(list.GetHandle(), WM_LBUTTONUP, point);
    }

    // Declared before the model, so these references are released after the model is destroyed.
    std::vector<Kel::COMPtr<IQuonCommand>> commands;
    Quon::Menu model;
    Kel::COMPtr<ChangeLog> log;
};

// Goes from no choice to a command and then to a separator, checking at each stage which controls
// are enabled.
TEST_F(EditMenuDialogTest, ListsShowTheMenusAndTheChosenMenusItems)
{
    EditMenuDialog dialog(nullptr, model, log.get());
    ASSERT_TRUE(dialog.Create());
    ASSERT_EQ(dialog.MenusList().GetCount(), 2);
    EXPECT_EQ(dialog.MenusList().GetString(0), u"Edit");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.GetHandle(), EditMenuDialog::kSet)));
    Choose(dialog.MenusList(), 0);
    // One separator is left between Copy and Paste.
    ASSERT_EQ(dialog.ItemsList().GetCount(), 3);
    EXPECT_EQ(dialog.ItemsList().GetString(2), u"Paste");
    Choose(dialog.ItemsList(), 0);
    EXPECT_EQ(dialog.EditedKey(), KeyCombination('C', kCtrl));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.GetHandle(), EditMenuDialog::kSet)));
    // Row 1 is the separator. Copy's key was shown just before, so this also checks that the old
    // key does not stay in the field.
    Choose(dialog.ItemsList(), 1);
    EXPECT_TRUE(dialog.EditedKey().IsEmpty());
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.GetHandle(), EditMenuDialog::kKey)));
    dialog.Destroy(IDCANCEL);
}

// The changes form a history, not a net result: hiding Paste and showing it again gives two
// entries, although Paste ends as it began.
TEST_F(EditMenuDialogTest, ClicksToggleVisibilityAndLockAndOkHandsOverEveryChangeInOrder)
{
    EditMenuDialog dialog(nullptr, model, log.get());
    ASSERT_TRUE(dialog.Create());
    // No entry selected: a click sends nothing.
    dialog.ListClicked(dialog.MenusList(), 5);
    EXPECT_TRUE(dialog.Changes().empty());

    // A submenu hidden before any command was chosen carries empty texts.
    Choose(dialog.MenusList(), 0);
    ClickAt(dialog.MenusList(), 5);
    Choose(dialog.ItemsList(), 2);
    ClickAt(dialog.ItemsList(), 5);  // hides Paste
    ClickAt(dialog.ItemsList(), 5);  // shows it again
    ClickAt(dialog.ItemsList(), 20); // the column's edge: nothing
    ClickAt(dialog.ItemsList(), 30); // locks Paste
    ClickAt(dialog.ItemsList(), 60); // the text: nothing
    EXPECT_TRUE(log->changes.empty()) << "nothing reaches the target before OK";
    SendMessage(dialog.GetHandle(), WM_COMMAND, IDOK, 0);
    // Six clicks give four entries, because those at 20 and 60 change nothing. The value is the
    // new state: 0 for hidden, 1 for shown or locked.
    const std::vector<Change> expected{{Kymar::kMenuVisibleMessage, 0x80990001, 0, u""},
                                       {Kymar::kMenuVisibleMessage, kPaste, 0, u"Paste"},
                                       {Kymar::kMenuVisibleMessage, kPaste, 1, u"Paste"},
                                       {Kymar::kMenuLockMessage, kPaste, 1, u"Paste"}};
    EXPECT_EQ(log->changes, expected);
}

// Presses Set four times with a scripted answer to the message box, and checks both the number of
// questions and the resulting changes.
TEST_F(EditMenuDialogTest, SetGivesTheKeyAndMovesOneThatAnotherCommandHasOnlyWhenTheUserAgrees)
{
    int asked = 0;
    int answer = IDNO;
    // Captures by reference, so the later switch of answer to IDYES takes effect without a new
    // answerer. The comma expression counts the question and then returns the answer.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest&) { return ++asked, answer; });
    {
        // The inner scope destroys the dialog before the previous answerer is put back.
        EditMenuDialog dialog(nullptr, model, log.get());
        ASSERT_TRUE(dialog.Create());
        Choose(dialog.MenusList(), 0);
        Choose(dialog.ItemsList(), 0);
        // The key Copy has already: nothing.
        SendMessage(dialog.GetHandle(), WM_COMMAND, EditMenuDialog::kSet, 0);
        // Find's key, refused, then agreed.
        dialog.SetEditedKey(KeyCombination('F', kCtrl));
        SendMessage(dialog.GetHandle(), WM_COMMAND, EditMenuDialog::kSet, 0);
        EXPECT_TRUE(dialog.Changes().empty());
        answer = IDYES;
        SendMessage(dialog.GetHandle(), WM_COMMAND, EditMenuDialog::kSet, 0);
        // Paste gets a free key without a question.
        Choose(dialog.ItemsList(), 2);
        dialog.SetEditedKey(KeyCombination('P', kCtrl));
        SendMessage(dialog.GetHandle(), WM_COMMAND, EditMenuDialog::kSet, 0);
        SendMessage(dialog.GetHandle(), WM_COMMAND, IDOK, 0);
    }
    SetMessageBoxAnswerer(previous);
    // Copy's own key and the free Ctrl+P raise no question; Ctrl+F raises one when refused and one
    // when agreed, so two in all.
    EXPECT_EQ(asked, 2);
    // The key is taken from Find, with value 0, before Copy gets it, so a target that applies the
    // messages in order does not see two commands with the same key.
    const std::vector<Change> expected{{Kymar::kMenuKeyShortMessage, kFind, 0, u""},
                                       {Kymar::kMenuKeyMessage, kCopy, KeyCombination('F', kCtrl).Packed(), u"Copy"},
                                       {Kymar::kMenuKeyMessage, kPaste, KeyCombination('P', kCtrl).Packed(), u"Paste"}};
    EXPECT_EQ(log->changes, expected);
}

// Looks at the box for a command with a picture, one without, and the first again, then clears it.
// Moving between rows must not record a change, so one entry is expected.
TEST_F(EditMenuDialogTest, TheToolbarBoxIsForCommandsWithAPictureAndSendsTheNewPlace)
{
    EditMenuDialog dialog(nullptr, model, log.get());
    ASSERT_TRUE(dialog.Create());
    HWND box = GetDlgItem(dialog.GetHandle(), EditMenuDialog::kToolbar);
    Choose(dialog.MenusList(), 0);
    Choose(dialog.ItemsList(), 2);
    EXPECT_TRUE(IsWindowEnabled(box));
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    Choose(dialog.ItemsList(), 0);
    EXPECT_FALSE(IsWindowEnabled(box)) << "Copy has no picture";
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Choose(dialog.ItemsList(), 2);
    // BM_SETCHECK sends no BN_CLICKED, so the next line sends it. The state is set first, so that
    // the box is already clear when the dialog hears of the click.
    SendMessage(box, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessage(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(EditMenuDialog::kToolbar, BN_CLICKED), LPARAM(box));
    SendMessage(dialog.GetHandle(), WM_COMMAND, IDOK, 0);
    EXPECT_EQ(log->changes, (std::vector<Change>{{Kymar::kMenuToolbarMessage, kPaste, 0, u"Paste"}}));
}

TEST_F(EditMenuDialogTest, CancelHandsOverNothing)
{
    EditMenuDialog dialog(nullptr, model, log.get());
    ASSERT_TRUE(dialog.Create());
    Choose(dialog.MenusList(), 1);
    Choose(dialog.ItemsList(), 0);
    ClickAt(dialog.ItemsList(), 5);
    // Shows that there was a change to drop; otherwise the empty log below would prove nothing
    // about Cancel.
    EXPECT_EQ(dialog.Changes().size(), 1u);
    SendMessage(dialog.GetHandle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(log->changes.empty());
    // The editor changed its own copy of the model only.
    const auto* find = dynamic_cast<const Quon::Menu*>(model.FindChild(Kel::String(u"commands")));
    ASSERT_NE(find, nullptr);
    // The first child is Find, which the click hid in the editor. A dialog working directly on the
    // model would have left it hidden here.
    EXPECT_TRUE(find->FirstChild()->IsShown());
}

// The rows as a user sees them: the visible or hidden mark, the padlock column, a separator's
// line, and a command's key at the right.
TEST_F(EditMenuDialogTest, RowsShowTheirMarksPadlocksSeparatorsAndKeys)
{
    auto* edit = dynamic_cast<Quon::Menu*>(model.FindChild(Kel::String(u"edit")));
    ASSERT_NE(edit, nullptr);
    // Done before the dialog is made, so that Paste's row starts with the hidden mark.
    edit->FindChild(Kel::String(u"paste"))->SetShown(false);
    EditMenuDialog dialog(nullptr, model, log.get());
    ASSERT_TRUE(dialog.Create());
    dialog.Show(SW_SHOW);
    Choose(dialog.MenusList(), 0);
    WindowImage image;
    ASSERT_TRUE(GrabWindow(dialog.ItemsList().GetHandle(), image));
    // Gives the row in the list's client coordinates, which count then uses unchanged as image
    // coordinates.
    auto rowOf = [&](int index) {
        RECT row{};
        SendMessage(dialog.ItemsList().GetHandle(), LB_GETITEMRECT, WPARAM(index), LPARAM(&row));
        return row;
    };
    // Counts the pixels of a part of a row that the test picks.
    auto count = [&](const RECT& row, int left, int right, const std::function<bool(COLORREF)>& wanted) {
        int found = 0;
        // The loops stop at the image's edges, so a row that lies partly outside the picture, or a
        // negative left on a narrow list, reads no pixel beyond them.
        for (int y = row.top; y < row.bottom && y < image.height; ++y)
            for (int x = std::max(0, left); x < right && x < image.width; ++x)
                found += wanted(image.At(x, y)) ? 1 : 0;
        return found;
    };
    // The limits are strict: RGB(0, 129, 0) is green, RGB(0, 128, 0) is not. A pixel meets at most
    // one of the three tests, since green and red need a channel above 0x80 and dark needs all
    // three below it.
    const auto green = [](COLORREF c) { return GetGValue(c) > 0x80 && GetRValue(c) < 0x40 && GetBValue(c) < 0x40; };
    const auto red = [](COLORREF c) { return GetRValue(c) > 0x80 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40; };
    const auto dark = [](COLORREF c) { return GetRValue(c) < 0x80 && GetGValue(c) < 0x80 && GetBValue(c) < 0x80; };
    const RECT copy = rowOf(0), line = rowOf(1), paste = rowOf(2);
    const int right = copy.right;
    EXPECT_GT(count(copy, 0, 20, green), 0);
    EXPECT_EQ(count(copy, 0, 20, red), 0);
    EXPECT_GT(count(paste, 0, 20, red), 0);
    EXPECT_GT(count(copy, 20, 40, dark), 0) << "the open padlock";
    EXPECT_GT(count(copy, right - 80, right, dark), 0) << "Ctrl+C at the right";
    EXPECT_EQ(count(paste, right - 80, right, dark), 0) << "Paste has no key";
    // A band of three pixel rows around the middle: a row from 16 to 32 gives 23, 24 and 25. The
    // line may thus lie one pixel off the centre.
    const RECT middle{line.left, (line.top + line.bottom) / 2 - 1, line.right, (line.top + line.bottom) / 2 + 2};
    // The span from 40 to right - 10 is right - 50 pixels wide, and over half that number must be
    // dark. With right = 250 that is more than 100, so a short dash would fail.
    EXPECT_GT(count(middle, 40, right - 10, dark), (right - 50) / 2) << "the separator's line";
    dialog.Destroy(IDCANCEL);
}

} // namespace
