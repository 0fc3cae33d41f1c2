#pragma once
// The multiple-document interface: an MDI frame whose client window (TMDIClient) holds
// child frames (TMDIChild), one of them active. The client cascades, tiles and arranges
// the children, activates the next or previous one, and keeps the list of children at
// the end of the frame's Window menu: "&1 title", "&2 title", ... in the order they were
// made, the active one checked; choosing an entry activates its child. Closing the active
// child activates the child that was active before it. While an active child has a menu
// descriptor of its own, the frame shows the two merged. A child whose client window (a
// document's view) goes closes with it.
#include <vector>

#include "platform/ui/frames/DecoratedFrame.h"
#include "platform/ui/frames/FrameWindow.h"

class TMDIChild;

// The client's commands.
inline constexpr UINT CM_CASCADECHILDREN = 24370;
inline constexpr UINT CM_TILECHILDREN = 24371;  // vertically: side by side
inline constexpr UINT CM_TILECHILDRENHORIZ = 24372;
inline constexpr UINT CM_ARRANGEICONS = 24373;
inline constexpr UINT CM_CLOSECHILDREN = 24374;
// The Window menu's entries have the ids kFirstMDIChildId, kFirstMDIChildId + 1, ...
inline constexpr UINT kFirstMDIChildId = 0xFE00;
inline constexpr UINT kMaxMDIChildEntries = 0x100;
inline constexpr int kMDIClientId = 0xFC00;

class TMDIClient : virtual public TWindow {
public:
    explicit TMDIClient(TModule* module = nullptr);
    ~TMDIClient() override;

    std::u16string GetClassName() const override { return u"MDICLIENT"; }

    TMDIChild* GetActiveMDIChild() const { return m_active; }
    // The children in the order they were made.
    const std::vector<TMDIChild*>& GetMDIChildren() const { return m_children; }

    virtual void CascadeChildren();
    virtual void TileChildren(UINT how = MDITILE_VERTICAL);
    virtual void ArrangeIcons();
    // Closes every child when each one agrees (CanClose); false when one refused.
    virtual bool CloseChildren();
    void ActivateChild(TMDIChild* child);
    // The next child after the active one in the order they were made (or the previous
    // one), round.
    void ActivateNext(bool previous = false);

    // The popup that lists the children (the frame's Window menu), or null.
    void SetWindowMenu(HMENU menu);
    HMENU GetWindowMenu() const { return m_windowMenu; }

    // The MDI messages (WM_MDIACTIVATE, WM_MDINEXT, WM_MDICASCADE, WM_MDITILE,
    // WM_MDIICONARRANGE, WM_MDIGETACTIVE, WM_MDIDESTROY, WM_MDIMAXIMIZE, WM_MDIRESTORE,
    // WM_MDISETMENU) as the system's MDI client answers them.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    bool HasCommandHandler(UINT id) override;
    // Ctrl+F4 closes the active child, Ctrl+F6 and Ctrl+Tab activate the next one (with
    // Shift the previous one).
    bool PreProcessMsg(MSG& msg) override;

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    void CmCascadeChildren() { CascadeChildren(); }
    void CmTileChildren() { TileChildren(MDITILE_VERTICAL); }
    void CmTileChildrenHoriz() { TileChildren(MDITILE_HORIZONTAL); }
    void CmArrangeIcons() { ArrangeIcons(); }
    void CmCloseChildren() { CloseChildren(); }
    void CmChildActionEnable(TCommandEnabler& enabler);

    DECLARE_RESPONSE_TABLE(TMDIClient);

private:
    friend class TMDIChild;
    void ChildCreated(TMDIChild* child);
    void ChildDestroying(TMDIChild* child);
    void ChildActivatedByUser(TMDIChild* child);
    // A new child's rectangle when it leaves its place to the system.
    TRect DefaultChildRect() const;
    void RebuildWindowMenu();
    std::vector<TMDIChild*> Arrangeable(bool minimized) const;
    TMDIChild* ChildOf(HWND hwnd) const;

    std::vector<TMDIChild*> m_children;  // creation order
    std::vector<TMDIChild*> m_zorder;    // most recently active first
    std::vector<TMDIChild*> m_listed;    // the Window menu's entries, in order
    TMDIChild* m_active = nullptr;
    HMENU m_windowMenu = nullptr;
    int m_syncing = 0;  // > 0 while the toolkit follows an activation of ours
};

class TMDIChild : virtual public TFrameWindow {
public:
    TMDIChild(TMDIClient& parent, const char16_t* title = nullptr, TWindow* clientWnd = nullptr,
              bool shrinkToClient = false, TModule* module = nullptr);
    ~TMDIChild() override;

    bool Create() override;
    void Destroy(int retVal = 0) override;
    TMDIClient* GetMDIClient() const { return m_mdiClient; }

    // The menu descriptor that the frame merges with its own while the child is active.
    void SetMenuDescr(const TMenuDescr& descr);
    const TMenuDescr* GetChildMenuDescr() const { return m_childDescr.get(); }
    // The caption: the document's title, ":index" added for an index above 0.
    bool SetDocTitle(const char16_t* docName, int index) override;
    HWND GetCommandTarget() override;

protected:
    TMDIChild();
    void InitChild(TMDIClient& parent);
    bool MakeNative(ui_detail::NativeWindow& native) override;
    virtual void EvMDIActivate(HWND activated, HWND deactivated);
    LRESULT EvSetText(WPARAM wParam, LPARAM lParam);
    // The child's client (its view) went: the child closes, as a user's close would.
    void ClientGone() override;

    DECLARE_RESPONSE_TABLE(TMDIChild);

private:
    friend class TMDIClient;
    TMDIClient* m_mdiClient = nullptr;
    std::unique_ptr<TMenuDescr> m_childDescr;
    bool m_childInitialised = false;
};

// A frame whose client is an MDI client; commands start at the active child.
class TMDIFrame : virtual public TFrameWindow {
public:
    TMDIFrame(const char16_t* title, TMDIClient& client, TModule* module = nullptr);

    TMDIClient* GetMDIClient() const;
    HWND GetCommandTarget() override;
    // The Window menu in a menu bar: the popup that holds an MDI command, else the
    // popup of the descriptor's window group.
    HMENU FindChildMenu(HMENU bar) const;

protected:
    TMDIFrame();
    void SetupWindow() override;
    void MenuBarChanged() override;
};

class TDecoratedMDIFrame : public TMDIFrame, public TDecoratedFrame {
public:
    TDecoratedMDIFrame(const char16_t* title, TMDIClient& client, bool trackMenuSelection = false, TModule* module = nullptr);

protected:
    void SetupWindow() override;
};
