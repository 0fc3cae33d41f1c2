#pragma once
// The MDI child that holds a document view, and the MDI client that holds the children.
// Children list themselves in the Window menu, hand their view's command context to the
// frame when activated, show and hide their document's floating windows as activation
// crosses documents, hide instead of closing for a view that is not its document's last,
// and open where their view was last.
#include <vector>

#include "app/shell/KymarView.h"
#include "base/containers/SmartPtr.h"
#include "framework/windows/PersistantWnd.h"

namespace Quon {
inline constexpr TQuonId kWindowListCommand = 0x800E0009;
inline constexpr TQuonId kTitleChangedEvent = 0x80050000;
inline constexpr ULONG kWindowListCommandFlags = 0x12;
} // namespace Quon

class KymarMDIChild : public MDIChildMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    KymarMDIChild(TMDIClient& client, ISubject* subject, TWindow* view, bool shrinkToClient, TModule* module,
                  bool hideOnClose, bool startHidden);
    ~KymarMDIChild() override;

    using TWindow::SendMessage;
    using PersistantWnd::SendMessage;
    KymarView* GetKymarView() const;
    // The view starts to close: it leaves the window list and the command context.
    void MarkClosing(TWindow* view);
    bool IsClosing() const { return m_closing; }

    void SendClosed() override;
    void Close() override;
    void GetWindowIds(ULONG& id1, ULONG& id2) const override;
    bool Create() override;
    bool SetDocTitle(const char16_t* docName, int index) override;
    bool IdleAction(long idleCount) override;

    // Shows or hides the floating windows of this child's document; with windows hidden
    // the focus moves to the focus window.
    void ShowDocumentWindows(bool show, HWND focusWindow);

    // Event-table handlers.
    void ActivateFromWindowList();
    void EnableWindowListEntry(IQuonCommandEnabler* enabler);
    void OnTitleChanged() { RebuildWindowList(); }

    // The process-wide state the frame reads.
    static const std::vector<KymarMDIChild*>& Children();
    static IUnknown* CurrentCommandContext();
    static const std::vector<Kel::COMPtr<IQuonCommand>>& WindowListCommands();
    static void RebuildWindowList();
    static void ClearWindowList();
    // The Window menu text of a child: "&n title: view", a parenthesised end cut off.
    static Kel::String WindowListText(int number, const Kel::String& title, const Kel::String& viewName);

protected:
    void SetupWindow() override;
    void EvMDIActivate(HWND activated, HWND deactivated) override;
    void EvClose() override;
    void EvSizing(UINT edge, TRect& rect);
    LRESULT EvNCActivateChild(WPARAM wParam, LPARAM lParam);
    void EvDestroy() {}
    void EvEnterSizeMove();
    void EvExitSizeMove();

    DECLARE_RESPONSE_TABLE(KymarMDIChild);

private:
    bool CrossesDocuments(HWND activated, HWND deactivated) const;
    bool HidesInsteadOfClosing() const;
    void HideInsteadOfClosing();
    static void SetCurrentContext(IUnknown* context);

    Kel::COMPtr<ISubject> m_subject;
    bool m_hideOnClose = false;
    bool m_startHidden = false;
    bool m_closing = false;
};

class KymarMDIClient : public TMDIClient {
public:
    explicit KymarMDIClient(TModule* module = nullptr);
    ~KymarMDIClient() override;

    // Closes the documents one at a time, first to last; false at the first that refuses.
    bool CloseChildren() override;

protected:
    LRESULT EvDropFilesMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_RESPONSE_TABLE(KymarMDIClient);
};
