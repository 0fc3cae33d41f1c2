#pragma once
// Command enabling: a window that shows a command (a menu item, a tool-bar button) asks
// the command's handler chain for the command's state with WM_COMMAND_ENABLE, at idle
// time or before a menu opens. The handler that knows the command calls Enable (and may
// set a text or a check); an enabler that no handler answered is disabled when no one
// handles the command at all.
#include <string>

#include "platform/ui/Menu.h"

class TCommandEnabler {
public:
    enum TCheckState { Unchecked = 0, Checked = 1, Indeterminate = 2 };

    // `receiver` is the window that shows the command (it gets no command of its own
    // from the enabler's routing).
    explicit TCommandEnabler(UINT id, HWND receiver = nullptr) : m_id(id), m_receiver(receiver) {}
    virtual ~TCommandEnabler() = default;

    UINT GetId() const { return m_id; }
    HWND GetReceiver() const { return m_receiver; }
    bool IsReceiver(HWND hwnd) const { return hwnd == m_receiver; }

    // Enables or disables the command's item; marks the enabler handled.
    virtual void Enable(bool enable = true);
    virtual void SetText(const char16_t* text) = 0;
    virtual void SetCheck(int state) = 0;

    bool GetHandled() const { return m_handled; }
    // The last state Enable gave.
    bool IsEnabled() const { return m_enabled; }

protected:
    UINT m_id;
    HWND m_receiver;
    bool m_handled = false;
    bool m_enabled = true;
};

// The enabler of one item of a menu, addressed by position.
class TMenuItemEnabler : public TCommandEnabler {
public:
    TMenuItemEnabler(HMENU menu, UINT id, HWND receiver, int position)
        : TCommandEnabler(id, receiver), m_menu(menu), m_position(position) {}

    void Enable(bool enable = true) override;
    void SetText(const char16_t* text) override;
    void SetCheck(int state) override;

    HMENU GetMenu() const { return m_menu; }
    int GetPosition() const { return m_position; }

private:
    HMENU m_menu;
    int m_position;
};

// The enabler a tool-bar tip sends for its tool's text: the handler that knows the command
// may give the text; there is no item to enable or check.
class TTooltipEnabler : public TCommandEnabler {
public:
    TTooltipEnabler(UINT id, HWND receiver) : TCommandEnabler(id, receiver) {}

    void SetText(const char16_t* text) override
    {
        m_text = text ? text : u"";
        m_hasText = true;
    }
    void SetCheck(int) override {}

    bool HasText() const { return m_hasText; }
    const std::u16string& GetText() const { return m_text; }

private:
    std::u16string m_text;
    bool m_hasText = false;
};
