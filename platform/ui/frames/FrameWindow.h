#pragma once
// Frame windows: a top-level window with a menu bar and a client window that fills its
// client area. Commands from the menu and the accelerators start at the focus window
// inside the frame (else the client window) and go up to the frame and the application
// until a handler answers; so do the command enablers that the frame runs for its menu
// items at idle time and before a popup opens. A command that no one answers and no
// one handles shows disabled. An accelerator's command whose item shows disabled is
// not given.
#include <memory>

#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Window.h"
#include "platform/ui/frames/MenuDescr.h"
#include "platform/ui/gdi/Pictures.h"

namespace ui_detail {
class MenuBarView;
class ClientWatcher;
}  // namespace ui_detail

class TFrameWindow : virtual public TWindow {
public:
    // With shrinkToClient the frame takes the client window's size, and follows it.
    TFrameWindow(TWindow* parent, const char16_t* title = nullptr, TWindow* clientWnd = nullptr,
                 bool shrinkToClient = false, TModule* module = nullptr);
    ~TFrameWindow() override;

    // The client window; null once its object is gone (a view deleted with its document).
    TWindow* GetClientWindow() const;
    // Returns the previous client window (the frame owns neither).
    virtual TWindow* SetClientWindow(TWindow* client);

    // The menu bar: a menu of the caller's (the frame does not destroy it), or null.
    bool SetMenu(HMENU menu);
    HMENU GetMenu() const { return m_menu; }
    // The frame's menu descriptor (a copy is kept); the menu bar shows it.
    void SetMenuDescr(const TMenuDescr& descr);
    const TMenuDescr* GetMenuDescr() const { return m_descr.get(); }
    // Shows the frame's descriptor merged with another (an active MDI child's).
    virtual bool MergeMenu(const TMenuDescr& childDescr);
    // Shows the frame's own descriptor again.
    virtual bool RestoreMenu();
    // The menu bar shows the menu's current items, texts and states.
    void DrawMenuBar();

    // The frame's icon and the small one of its caption: an icon of the module (the
    // program's for none); false when it has no such icon.
    bool SetIcon(TModule* module, const TResId& id);
    bool SetIconSm(TModule* module, const TResId& id);
    HICON GetIcon() const { return m_icon; }
    HICON GetIconSm() const { return m_iconSm; }

    // Where a command from the menu starts its way up: the focus window when it is in the
    // frame, else the client window, else the frame.
    virtual HWND GetCommandTarget();

    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    bool HasCommandHandler(UINT id) override;
    // At the first idle call after messages: the menu bar's items are enabled.
    bool IdleAction(long idleCount) override;
    // The caption: "title - document" (":index" added for an index above 0).
    bool SetDocTitle(const char16_t* docName, int index) override;

    // The menu items' states as the menu bar shows them (tests, scripted runs).
    struct TShownItem {
        bool found = false;
        std::u16string text;
        bool enabled = false;
        bool checked = false;
    };
    TShownItem GetShownMenuItem(UINT id) const;
    // Chooses the menu bar's item as a user's click does (the command comes posted).
    bool ClickShownMenuItem(UINT id);

protected:
    TFrameWindow();
    void InitFrame(TWindow* clientWnd, bool shrinkToClient);

    void SetupWindow() override;
    void CleanupWindow() override;
    bool MakeNative(ui_detail::NativeWindow& native) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    virtual void EvSetFocus(HWND lost);
    virtual void EvInitMenuPopup(HMENU popup, UINT index, bool sysMenu);
    // Runs the enablers of a menu's command items (and of its submenus' with `deep`).
    void EnableMenuItems(HMENU menu, bool deep);
    // Lays the client window over the client area; decorated frames lay out more.
    virtual void LayoutClient();
    // The client window changed its size: a shrink-to-client frame follows.
    void ClientResized();
    // Installs a menu bar (one that Merge made when ownsBar).
    void ShowMenuBar(HMENU bar, bool ownsBar);
    // The menu bar is another one now.
    virtual void MenuBarChanged() {}
    // The client's window went (a view deleted with its document, say).
    virtual void ClientGone() {}

    DECLARE_RESPONSE_TABLE(TFrameWindow);

private:
    friend class ui_detail::ClientWatcher;
    void RouteEnable(TCommandEnabler& enabler);
    void ShowIcon();

    TWindow* m_client = nullptr;
    HMENU m_menu = nullptr;
    bool m_ownsMenu = false;  // a bar that Merge made
    std::unique_ptr<TMenuDescr> m_descr;
    std::unique_ptr<ui_detail::MenuBarView> m_menuBar;
    std::unique_ptr<ui_detail::ClientWatcher> m_watcher;
    std::u16string m_title;
    bool m_frameInitialised = false;
    bool m_shrinking = false;
    HICON m_icon = nullptr;
    HICON m_iconSm = nullptr;
};

// The Win32 functions over a frame's menu bar.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
