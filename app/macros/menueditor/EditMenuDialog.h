#pragma once
// The menu editor over a private copy of a document's menu model: list 101 the menus, list
// 102 the chosen menu's items (with a lock column), 103 the hot-key edit, 104 Set, 105 show
// on the toolbar, 106 the hot-key label. Each change is a menu-settings message; OK hands
// them, in the order made, to the target, and Cancel hands over nothing.
#include <memory>
#include <vector>

#include "app/macros/dialogs/MacroDialogs.h"
#include "base/containers/SmartPtr.h"
#include "base/winops/WindowPlacement.h"
#include "framework/client/commands/CommandOverrides.h"
#include "framework/client/commands/MenuModel.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/keys/KeyCombination.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/gdi/GdiObjects.h"

namespace Kymar {

inline constexpr char16_t kEditMenuDialogName[] = u"EditMenuDlg";

// The menu-settings messages, long forms (command id, value, menu path text, item text) and
// the short key form (command id, packed key).
inline constexpr TQuonId kMenuLockMessage = 0x8001001C;
inline constexpr TQuonId kMenuVisibleMessage = 0x8001001D;
inline constexpr TQuonId kMenuKeyMessage = 0x8001001E;
inline constexpr TQuonId kMenuToolbarMessage = 0x8001001F;
inline constexpr TQuonId kMenuKeyShortMessage = 0x80010019;

// The editor's model of the program's commands: every command that may appear in menus
// (not the macros' container commands), with the document's customisations applied.
std::unique_ptr<Quon::Menu> BuildEditableMenu(IQuonCommandClass* registry, const Quon::CommandOverrideTable* overrides);

class EditMenuDialog;

// An owner-drawn list of menu-model items: the visible or hidden mark, with the lock column
// the padlock of a command, its key text at the right, a separator as a line.
class MenuItemListBox : public TListBox {
public:
    static constexpr int kMarkWidth = 20;
    static constexpr int kLockWidth = 20;
    static constexpr int kKeyWidth = 80;
    static constexpr UINT kVisibleBitmap = 1000;
    static constexpr UINT kHiddenBitmap = 3001;
    static constexpr UINT kLockedBitmap = 3002;
    static constexpr UINT kUnlockedBitmap = 3003;

    MenuItemListBox(EditMenuDialog* dialog, int resourceId, bool lockColumn, TModule* module = nullptr);

    int AddItem(Quon::MenuItem* item);
    Quon::MenuItem* ItemAt(int index) const;
    // Null when no entry is selected.
    Quon::MenuItem* SelectedItem() const;
    bool HasLockColumn() const { return m_lockColumn; }
    void RedrawSelected();

    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;

protected:
    bool ForwardsInput() const override { return true; }
    void EvLButtonUp(UINT keys, const TPoint& point);

private:
    EditMenuDialog* m_dialog;
    bool m_lockColumn;
    TBitmap m_visible;
    TBitmap m_hidden;
    TBitmap m_locked;
    TBitmap m_unlocked;

    DECLARE_RESPONSE_TABLE(MenuItemListBox);
};

class EditMenuDialog : public TDialog, public Kel::WindowLocation {
public:
    enum Ids : int { kMenus = 101, kItems = 102, kKey = 103, kSet = 104, kToolbar = 105, kKeyLabel = 106 };
    static constexpr UINT kIdsKeyInUse = 18126;

    EditMenuDialog(TWindow* parent, const Quon::Menu& menu, IMessageHandler* target, TModule* module = nullptr);

    // A release of the left button at x pixels from the list's left edge.
    void ListClicked(MenuItemListBox& list, int x);
    const KeyCombination& EditedKey() const { return m_key; }
    void SetEditedKey(const KeyCombination& key);
    // The changes collected so far.
    const std::vector<Kel::COMPtr<IMessage>>& Changes() const { return m_changes; }
    MenuItemListBox& MenusList() { return m_menus; }
    MenuItemListBox& ItemsList() { return m_items; }

protected:
    void SetupWindow() override;
    void CmOk() override;
    void MenusChanged();
    void ItemsChanged();
    void CmSet();
    void CmToolbar();

private:
    void EnableKeyControls(bool enable);
    void ClearToolbarBox();
    void Send(TQuonId id, TQuonId command, uint32_t value, const Quon::TextMenuItem* texts);

    Quon::Menu m_menu;
    Kel::COMPtr<IMessageHandler> m_target;
    std::vector<Kel::COMPtr<IMessage>> m_changes;
    KeyCombination m_key;
    Quon::MenuEntry* m_entry = nullptr;
    MenuItemListBox m_menus;
    MenuItemListBox m_items;
    KeyControl m_keyEdit;
    TButton m_set;
    TCheckBox m_toolbar;
    TStatic m_keyLabel;

    DECLARE_RESPONSE_TABLE(EditMenuDialog);
};

// Runs the editor modally over the parent; its result.
int RunEditMenuDialog(HWND parent, const Quon::Menu& menu, IMessageHandler* target);

} // namespace Kymar
