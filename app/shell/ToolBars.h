#pragma once
// Toolbars and menus made from the framework's commands. The rebar holds one toolbar per
// toolbar name that the commands give; each toolbar shows the commands placed on it in
// placement order, grouped by placement key with a separator before each group. Buttons
// send the command's menu id like a menu item and follow the command's state through
// command enablers. The two menu routines turn the framework's menu tree into a menu.
#include <memory>
#include <span>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "controls/bars/ToolBar.h"
#include "framework/client/commands/MenuModel.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Menu.h"
#include "platform/ui/gadgets/CoolBar.h"

namespace Quon {

// Command flags that decide a button.
inline constexpr ULONG kButtonSeparator = 0x20;
inline constexpr ULONG kButtonShowsText = 0x80;
inline constexpr ULONG kButtonCheck = 0x100;
inline constexpr ULONG kButtonDropDown = 0x200;
inline constexpr ULONG kButtonCheckedImage = 0x400;

// The one toolbar that keeps its whole width in the rebar.
inline constexpr char16_t kStartStopToolbarName[] = u"StartStopToolbar";
inline constexpr int kToolBarControlId = 170;
// The separator's width, carried in its image index.
inline constexpr int kSeparatorWidth = 6;

// One button: its command (none for a separator the toolbar makes itself), its placement
// key and position, its text once the platform record is built, and the command's flags.
class ButtonInfo {
public:
    // "Key_Position" gives the key and the decimal position; a text without '_' is the key
    // with position 0.
    ButtonInfo(IQuonCommand* command, const Kel::String& placement);
    // A separator that opens the key's group.
    static ButtonInfo GroupSeparator(const Kel::String& key);

    IQuonCommand* Command() const { return m_command.get(); }
    const Kel::String& Key() const { return m_key; }
    int32_t Position() const { return m_position; }
    ULONG Flags() const { return m_flags; }
    bool IsSeparator() const { return (m_flags & kButtonSeparator) != 0; }
    const Kel::String& Text() const { return m_text; }
    void SetText(const Kel::String& text) { m_text = text; }

private:
    ButtonInfo() = default;
    Kel::COMPtr<IQuonCommand> m_command;
    Kel::String m_key;
    Kel::String m_text;
    int32_t m_position = 0;
    ULONG m_flags = kButtonSeparator;
};
using ButtonInfos = std::vector<ButtonInfo>;

// Puts a descriptor where it belongs: before the first of its key with a greater position,
// else after the last of its key; a new key goes at the end behind a separator of its own.
void InsertButtonInfo(ButtonInfos& infos, ButtonInfo info);

class ToolBar : public Kel::ToolBar {
public:
    ToolBar(const Kel::String& name, TWindow* parent);
    ~ToolBar() override;

    const Kel::String& Name() const { return m_name; }
    // Replaces the buttons with those of the commands that belong on this toolbar.
    void Fill(std::span<IQuonCommand* const> commands);
    // Removes every button.
    void Clear();
    // Asks the command route for each button's enabling, check state and text.
    void UpdateButtons() override;

    const ButtonInfos& Infos() const { return m_infos; }
    const std::vector<TBBUTTON>& Records() const { return m_records; }
    // The toolbar's full size as the control gives it.
    TSize MaxSize();

protected:
    void SetupWindow() override;

private:
    // Hands the image list and the records to the control.
    void PushButtons();

    ButtonInfos m_infos;
    std::vector<TBBUTTON> m_records;
    Kel::String m_name;
};

// The enabler of one button, which keeps the button's record in step with the control.
class TBButtonEnabler : public TCommandEnabler {
public:
    TBButtonEnabler(TBBUTTON& record, HWND toolbar);

    void Enable(bool enable = true) override;
    // Only for buttons that show their text; the text is cut at its first tab.
    void SetText(const char16_t* text) override;
    // Only for check buttons.
    void SetCheck(int state) override;

private:
    TBBUTTON& m_record;
    HWND m_toolbar;
};

class ToolBarCollection : public TCoolBar {
public:
    ToolBarCollection(TWindow* parent, int id);
    ~ToolBarCollection() override;

    // Makes the toolbars that the commands name and refills every toolbar.
    void Build(std::span<IQuonCommand* const> commands);
    // Refreshes every toolbar's buttons.
    void UpdateAll();

    const std::vector<std::unique_ptr<ToolBar>>& ToolBars() const { return m_toolBars; }
    ToolBar* FindToolBar(const Kel::String& name) const;

protected:
    void SetupWindow() override;

private:
    void AddBand(ToolBar& toolBar);

    TWindow* m_parent;
    std::vector<std::unique_ptr<ToolBar>> m_toolBars;
    std::vector<ToolBar*> m_banded;
};

} // namespace Quon

// Appends one framework menu item: a separator before it when it asks, nothing for a
// hidden item, a popup for a submenu, an item for a command entry.
void AppendMenuItem(HMENU menu, const Quon::MenuItem& item);
// Appends the submenu's items in list order.
void AppendMenuItems(HMENU menu, const Quon::Menu& submenu);
