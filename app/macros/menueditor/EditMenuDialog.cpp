/*
 * Lets the user hide, lock, rekey and put on the toolbar the commands of a menu model, and records
 * the edits as messages instead of changing the caller's menu. BuildEditableMenu makes such a
 * model from the command registry, and RunEditMenuDialog runs the dialog on one. List rows hold
 * bare pointers into m_menu, so a click or button changes the item itself and then queues its new
 * state through Send. Choosing a menu refills the item list, and choosing a command there loads
 * m_entry and m_key, which CmSet and CmToolbar work on. Only CmOk passes the queue to the target.
 */
#include "app/macros/menueditor/EditMenuDialog.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/text/FormatStream.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Module.h"

namespace Kymar {

namespace {

// CmSet streams its values in the order of the markers: the key's text for %1, then the name of
// the command holding it for %2.
constexpr resource::StringResource kEditorTexts[] = {
    {EditMenuDialog::kIdsKeyInUse, u"The key %1 is already used by \"%2\".\nGive it to this command instead?"},
};

Kel::String EditorText(UINT id)
{
    // The function-local static registers the table once, on the first call, and does so before
    // LoadText asks the same module for the id.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kEditorTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

const DialogTemplate& EditMenuTemplate()
{
    // Built once and kept, because the dialog's constructor hands the base class a pointer to it.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Edit Menus";
        dialog.cx = 330;
        dialog.cy = 196;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // LBS_NOTIFY makes the lists send LBN_SELCHANGE, on which MenusChanged and ItemsChanged
        // depend, and LBS_OWNERDRAWFIXED leaves the painting to DrawItem. Without LBS_SORT the
        // rows stay in the order they are added, which is the model's order.
        constexpr DWORD kList = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED;
        dialog.items = {
            DialogItem(kStaticClass, -1, u"&Menus:", 7, 7, 80, 8, 0),
            DialogItem(u"LISTBOX", EditMenuDialog::kMenus, u"", 7, 17, 90, 150, kList),
            DialogItem(kStaticClass, -1, u"&Items:", 103, 7, 80, 8, 0),
            DialogItem(u"LISTBOX", EditMenuDialog::kItems, u"", 103, 17, 160, 150, kList),
            DialogItem(kStaticClass, EditMenuDialog::kKeyLabel, u"&Hot key:", 7, 176, 40, 8, 0),
            DialogItem(kEditClass, EditMenuDialog::kKey, u"", 50, 174, 80, 12, WS_TABSTOP | WS_BORDER),
            DialogItem(kButtonClass, EditMenuDialog::kSet, u"&Set", 134, 173, 40, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, EditMenuDialog::kToolbar, u"Show on &toolbar", 182, 175, 90, 10,
                       WS_TABSTOP | BS_AUTOCHECKBOX),
            DialogItem(kButtonClass, IDOK, u"OK", 273, 17, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 273, 35, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

// 16 x 16 marks drawn here for a program without the bitmap resources: a green tick, a red
// cross, a closed and an open padlock.
TBitmap DrawnMark(UINT id)
{
    constexpr int kSize = 16;
    std::vector<uint32_t> pixels(kSize * kSize, 0x00FFFFFF);
    auto set = [&](int x, int y, uint32_t colour) {
        // Points outside the 16 x 16 square are dropped, so no shape below can write past the
        // pixel buffer.
        if (x >= 0 && x < kSize && y >= 0 && y < kSize)
            pixels[size_t(y * kSize + x)] = colour;
    };
    constexpr uint32_t kGreen = 0x0000A000, kRed = 0x00D00000, kGrey = 0x00505050;
    switch (id) {
    case MenuItemListBox::kVisibleBitmap:
        // The short arm runs down from (3,8) to (6,11) and the long arm up from (7,11) to (13,5),
        // each point doubled one pixel below.
        for (int i = 0; i < 4; ++i)
            set(3 + i, 8 + i, kGreen), set(3 + i, 9 + i, kGreen);
        for (int i = 0; i < 7; ++i)
            set(7 + i, 11 - i, kGreen), set(7 + i, 12 - i, kGreen);
        break;
    case MenuItemListBox::kHiddenBitmap:
        // Two pixels of each diagonal per row: row 3 gets x 3 and 4 for one stroke and 11 and 12
        // for the other.
        for (int i = 3; i < 13; ++i)
            set(i, i, kRed), set(i + 1, i, kRed), set(15 - i, i, kRed), set(14 - i, i, kRed);
        break;
    default: {
        for (int y = 8; y < 14; ++y)
            for (int x = 4; x < 12; ++x)
                set(x, y, kGrey);
        // The body covers x 4 to 11. A right leg at 10 ends on it and reads as closed; at 13 it
        // hangs beside the body and reads as open.
        const int right = id == MenuItemListBox::kLockedBitmap ? 10 : 13;
        for (int y = 3; y < 8; ++y)
            set(5, y, kGrey), set(right, y, kGrey);
        for (int x = 5; x <= right; ++x)
            set(x, 2, kGrey);
        break;
    }
    }
    return TBitmap(kSize, kSize, 1, 32, pixels.data());
}

// The module's own bitmap wins; the drawn one is used only when loading it fails.
TBitmap Mark(UINT id)
{
    TBitmap stored(resource::ProgramModule(), id);
    return stored.IsOK() ? stored : DrawnMark(id);
}

// The id a visibility change names: a command's own, else the one the model gave the item.
TQuonId ItemId(const Quon::MenuItem& item)
{
    if (const TQuonId command = item.GetCommandId())
        return command;
    if (auto* text = dynamic_cast<const Quon::TextMenuItem*>(&item))
        return TQuonId(text->MenuId());
    return 0;
}

// The command entry of the model other than the one given that has the key.
Quon::MenuEntry* EntryWithKey(const Quon::Menu& menu, const KeyCombination& key, const Quon::MenuEntry* except)
{
    for (Quon::MenuItem* child = menu.FirstChild(); child; child = child->NextItem()) {
        if (auto* submenu = dynamic_cast<Quon::Menu*>(child)) {
            if (Quon::MenuEntry* found = EntryWithKey(*submenu, key, except))
                return found;
        } else if (auto* entry = dynamic_cast<Quon::MenuEntry*>(child)) {
            if (entry != except && entry->GetCommandId() != except->GetCommandId() && entry->Shortcut() == key)
                return entry;
        }
    }
    return nullptr;
}

} // namespace

// The result is never null: a missing registry or a failed enumeration gives an empty menu.
std::unique_ptr<Quon::Menu> BuildEditableMenu(IQuonCommandClass* registry, const Quon::CommandOverrideTable* overrides)
{
    auto menu = std::make_unique<Quon::Menu>();
    Kel::COMPtr<IQuonEnumCommand> commands;
    if (!registry || FAILED(registry->EnumCommands(nullptr, commands.ClearForOutput())) || !commands)
        return menu;
    IQuonCommand* command = nullptr;
    ULONG fetched = 0;
    // Each command fetched comes with a reference that the Release at the end of the loop gives
    // back, whether or not the command was added.
    while (commands->Next(1, &command, &fetched) == S_OK && fetched == 1) {
        ULONG flags = 0;
        TQuonId id = 0;
        command->GetFlags(&flags);
        command->GetId(&id);
        IAutoKelString* text = nullptr;
        bool hasText = false;
        if (SUCCEEDED(command->GetMenuText(&text)) && text) {
            hasText = !Kel::String(text).IsEmpty();
            text->Release();
        }
        // The macros' container commands have no id of their own but a text.
        if (!(flags & Quon::kCommandNotInMacroMenus) && (id != 0 || !hasText)) {
            // Apply gets the address of the pointer, so AddCommand and Release below act on
            // whatever command it leaves there.
            if (overrides)
                overrides->Apply(&command);
            menu->AddCommand(command);
        }
        command->Release();
    }
    return menu;
}

// ---- the list --------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(MenuItemListBox, TListBox)
EV_WM_LBUTTONUP,
END_RESPONSE_TABLE;

MenuItemListBox::MenuItemListBox(EditMenuDialog* dialog, int resourceId, bool lockColumn, TModule* module)
    : TWindow(dialog, nullptr, module), TListBox(dialog, resourceId, module), m_dialog(dialog), m_lockColumn(lockColumn),
      m_visible(Mark(kVisibleBitmap)), m_hidden(Mark(kHiddenBitmap)), m_locked(Mark(kLockedBitmap)),
      m_unlocked(Mark(kUnlockedBitmap))
{
}

// Without LBS_HASSTRINGS an owner-drawn list box stores the value passed to AddString as the row's
// data, here a pointer to temporary text. SetItemData replaces it with the item, which the list
// does not own. A negative result means that no row was added.
int MenuItemListBox::AddItem(Quon::MenuItem* item)
{
    const int at = AddString(item->GetText(false).c_str());
    if (at >= 0)
        SetItemData(at, reinterpret_cast<ULONG_PTR>(item));
    return at;
}

// The range check turns the -1 of an empty selection into null; otherwise the error value of
// GetItemData would be cast to a pointer.
Quon::MenuItem* MenuItemListBox::ItemAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return reinterpret_cast<Quon::MenuItem*>(GetItemData(index));
}

Quon::MenuItem* MenuItemListBox::SelectedItem() const { return ItemAt(GetSelIndex()); }

// Repaints just the selected row, or the whole list when there is no selection or its rectangle
// can't be had.
void MenuItemListBox::RedrawSelected()
{
    RECT rect{};
    if (GetSelIndex() >= 0 && SendMessage(LB_GETITEMRECT, WPARAM(GetSelIndex()), LPARAM(&rect)) != LB_ERR)
        InvalidateRect(GetHandle(), &rect, TRUE);
    else
        Invalidate();
}

// Only x is passed on; the dialog takes the row from the list's selection.
void MenuItemListBox::EvLButtonUp(UINT, const TPoint& point)
{
    if (m_dialog)
        m_dialog->ListClicked(*this, point.x);
}

// With a row from 0 to 240 and the lock column, the mark is at 2, the padlock at 22, the text at
// 40 and the key at 160.
void MenuItemListBox::DrawItem(DRAWITEMSTRUCT& info)
{
    // The focus of an empty list has no entry to draw.
    if (int(info.itemID) < 0 || !info.hDC)
        return;
    TDC& dc = *info.hDC;
    const TRect area(info.rcItem);
    dc.FillRect(area, TBrush(TColor(GetSysColor(COLOR_WINDOW))));
    auto* item = reinterpret_cast<const Quon::MenuItem*>(info.itemData);
    if (!item)
        return;
    const int middle = (area.top + area.bottom) / 2;
    const int bitmapTop = middle - 8;
    int x = area.left + 2;
    dc.DrawBitmap(x, bitmapTop, item->IsShown() ? m_visible : m_hidden);
    x = area.left + kMarkWidth;
    auto* entry = dynamic_cast<const Quon::MenuEntry*>(item);
    if (m_lockColumn) {
        if (entry)
            dc.DrawBitmap(x + 2, bitmapTop, entry->IsLocked() ? m_locked : m_unlocked);
        // The column is skipped for submenus and separators too, so that all texts line up.
        x += kLockWidth;
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(TColor(GetSysColor(COLOR_WINDOWTEXT)));
    if (dynamic_cast<const Quon::MenuSeparator*>(item)) {
        dc.MoveTo(x, middle);
        dc.LineTo(area.right - 2, middle);
    } else {
        TRect text(x, area.top, entry ? area.right - kKeyWidth : area.right, area.bottom);
        const Kel::String name = item->GetText(false);
        dc.DrawText(name.c_str(), -1, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (entry && !entry->Shortcut().IsEmpty()) {
            const Kel::String key = entry->Shortcut().GetText(false);
            dc.DrawText(key.c_str(), -1, TRect(area.right - kKeyWidth, area.top, area.right, area.bottom),
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // Inverting comes after everything else is drawn, so marks and text invert together. The row
    // was filled with the window colour first, so a repaint does not invert an old inversion.
    if (info.itemState & ODS_SELECTED)
        dc.InvertRect(area);
    if (info.itemState & ODS_FOCUS)
        dc.DrawFocusRect(area);
}

// ---- the dialog --------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(EditMenuDialog, TDialog)
EV_CHILD_NOTIFY(EditMenuDialog::kMenus, LBN_SELCHANGE, MenusChanged),
EV_CHILD_NOTIFY(EditMenuDialog::kItems, LBN_SELCHANGE, ItemsChanged),
EV_COMMAND(EditMenuDialog::kSet, CmSet),
EV_CHILD_NOTIFY(EditMenuDialog::kToolbar, BN_CLICKED, CmToolbar),
END_RESPONSE_TABLE;

EditMenuDialog::EditMenuDialog(TWindow* parent, const Quon::Menu& menu, IMessageHandler* target, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kEditMenuDialogName), &EditMenuTemplate(), NoAutoDelete, module),
      Kel::WindowLocation(this), m_menu(menu), m_target(target), m_menus(this, kMenus, false, module),
      m_items(this, kItems, true, module), m_keyEdit(this, kKey, m_key, module), m_set(this, kSet, module),
      m_toolbar(this, kToolbar, nullptr, module), m_keyLabel(this, kKeyLabel, module)
{
}

void EditMenuDialog::SetupWindow()
{
    TDialog::SetupWindow();
    Apply();
    // Only submenus directly below the root are listed here; one nested deeper can appear as a row
    // in the item list.
    for (Quon::MenuItem* child = m_menu.FirstChild(); child; child = child->NextItem())
        if (dynamic_cast<Quon::Menu*>(child) && child->HasText())
            m_menus.AddItem(child);
    EnableKeyControls(false);
    ClearToolbarBox();
}

void EditMenuDialog::EnableKeyControls(bool enable)
{
    m_keyEdit.EnableWindow(enable);
    m_set.EnableWindow(enable);
    m_keyLabel.EnableWindow(enable);
}

void EditMenuDialog::ClearToolbarBox()
{
    m_toolbar.Uncheck();
    m_toolbar.EnableWindow(false);
}

// m_key is stored before the edit control is told to show the combination.
void EditMenuDialog::SetEditedKey(const KeyCombination& key)
{
    m_key = key;
    m_keyEdit.ShowKeyCombination();
}

// The new item list starts with nothing selected, so the key is emptied and the controls that need
// a command are disabled.
void EditMenuDialog::MenusChanged()
{
    m_items.ClearList();
    if (auto* submenu = dynamic_cast<Quon::Menu*>(m_menus.SelectedItem()))
        for (Quon::MenuItem* child = submenu->FirstChild(); child; child = child->NextItem())
            if (child->HasText())
                m_items.AddItem(child);
    SetEditedKey(KeyCombination());
    EnableKeyControls(false);
    ClearToolbarBox();
}

void EditMenuDialog::ItemsChanged()
{
    auto* entry = dynamic_cast<Quon::MenuEntry*>(m_items.SelectedItem());
    if (!entry) {
        SetEditedKey(KeyCombination());
        EnableKeyControls(false);
        ClearToolbarBox();
        return;
    }
    EnableKeyControls(true);
    m_entry = entry;
    SetEditedKey(entry->Shortcut());
    // A command without a bitmap gets a disabled, unchecked box, whatever its toolbar state.
    m_toolbar.EnableWindow(entry->HasBitmap());
    if (entry->HasBitmap() && entry->IsOnToolbar())
        m_toolbar.Check();
    else
        m_toolbar.Uncheck();
}

// In the item list x 5 flips the visible mark, x 30 flips the lock and x 60 changes nothing. The
// menu list has no lock column, so only its mark reacts. The model is changed first, so the
// message carries the new state.
void EditMenuDialog::ListClicked(MenuItemListBox& list, int x)
{
    Quon::MenuItem* item = list.SelectedItem();
    if (!item)
        return;
    if (x < MenuItemListBox::kMarkWidth) {
        item->SetShown(!item->IsShown());
        Send(kMenuVisibleMessage, ItemId(*item), item->IsShown(), m_entry);
    } else if (list.HasLockColumn() && x > MenuItemListBox::kMarkWidth &&
               x < MenuItemListBox::kMarkWidth + MenuItemListBox::kLockWidth) {
        auto* entry = dynamic_cast<Quon::MenuEntry*>(item);
        if (!entry)
            return;
        entry->SetLocked(!entry->IsLocked());
        Send(kMenuLockMessage, entry->GetCommandId(), entry->IsLocked(), entry);
    } else {
        return;
    }
    list.RedrawSelected();
}

void EditMenuDialog::CmToolbar()
{
    if (!m_entry)
        return;
    m_entry->SetOnToolbar(m_toolbar.IsChecked());
    Send(kMenuToolbarMessage, m_entry->GetCommandId(), m_entry->IsOnToolbar(), m_entry);
}

void EditMenuDialog::CmSet()
{
    if (!m_entry || m_key == m_entry->Shortcut())
        return;
    // An empty key skips the search, as it would match any other command without a key; setting it
    // simply removes the shortcut.
    if (!m_key.IsEmpty()) {
        if (Quon::MenuEntry* other = EntryWithKey(m_menu, m_key, m_entry)) {
            Kel::OFormatStringStream question(EditorText(kIdsKeyInUse));
            question << m_key.GetText(false) << Quon::StripMnemonic(other->GetText(false));
            TApplication* application = GetApplicationObject();
            const std::u16string caption = application ? application->GetName() : std::u16string(u"Kymar");
            if (MessageBox(GetHandle(), question.str().c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            // The old holder loses the key before the new one gets it, and the messages are queued
            // in that order: a short one with value 0, then the long one with the packed key.
            // Answering anything but Yes leaves both commands as they were.
            other->SetShortcut(KeyCombination());
            Send(kMenuKeyShortMessage, other->GetCommandId(), 0, nullptr);
        }
    }
    m_entry->SetShortcut(m_key);
    Send(kMenuKeyMessage, m_entry->GetCommandId(), m_key.Packed(), m_entry);
    m_items.RedrawSelected();
}

// Queues one message and sends nothing yet. Without a factory, or if creation fails, no message is
// added, though the caller has already changed the model.
void EditMenuDialog::Send(TQuonId id, TQuonId command, uint32_t value, const Quon::TextMenuItem* texts)
{
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    if (!factory)
        return;
    constexpr uint32_t kUint32Kind = 1, kStringKind = 7;
    const bool withTexts = id != kMenuKeyShortMessage;
    const Kel::String path = texts ? texts->CommandPath() : Kel::String();
    const Kel::String item = texts ? texts->MenuText() : Kel::String();
    // Four bits per value, the first value lowest: 0x11 for the short form with two numbers,
    // 0x7711 for the long form with two texts after them.
    uint32_t descriptor = kUint32Kind | (kUint32Kind << 4);
    if (withTexts)
        descriptor |= (kStringKind << 8) | (kStringKind << 12);
    // The descriptor, then the values packed.
    unsigned char record[4 + 4 + 4 + 2 * sizeof(IAutoKelString*)] = {};
    size_t at = 0;
    auto add = [&record, &at](const auto& v) {
        std::memcpy(record + at, &v, sizeof v);
        at += sizeof v;
    };
    add(descriptor);
    add(command);
    add(value);
    if (withTexts) {
        // The record holds raw interface pointers, so path and item must stay alive as locals
        // until CreateMessage has returned.
        add(path.Interface());
        add(item.Interface());
    }
    Kel::COMPtr<IMessage> message;
    if (SUCCEEDED(factory->CreateMessage(id, 0, 0, 0, nullptr, record, message.ClearForOutput())) && message)
        m_changes.push_back(message);
}

void EditMenuDialog::CmOk()
{
    if (!CanClose())
        return;
    // Every change in the order made: a set keyed by id would keep one change per id.
    const std::vector<Kel::COMPtr<IMessage>> changes = std::move(m_changes);
    m_changes.clear();
    const Kel::COMPtr<IMessageHandler> target = m_target;
    // The queue and target were taken into locals beforehand, so the loop needs no dialog member
    // once the window is closed. A refusal by CanClose returns earlier and keeps the queue for
    // another try.
    CloseWindow(IDOK);
    if (target)
        for (const Kel::COMPtr<IMessage>& change : changes)
            target->DispatchKelMessage(change.get());
}

int RunEditMenuDialog(HWND parent, const Quon::Menu& menu, IMessageHandler* target)
{
    // Declared before the dialog so that it is destroyed after it, since the dialog's parent may
    // be this alias.
    std::optional<TWindow> alias;
    EditMenuDialog dialog(WindowOrAlias(parent, alias), menu, target);
    return dialog.Execute();
}

} // namespace Kymar
