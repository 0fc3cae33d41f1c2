#pragma once
// The program's main window: an MDI frame whose menu bar, accelerators, toolbars and
// notification-area menu are rebuilt from the framework's commands for the active
// document window whenever the commands or the context change. It takes files handed
// over by a second instance, routes edit commands to a focused edit control, keeps a
// minimum size, remembers its place, and keeps the floating windows disabled while a
// modal window runs.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ToolBars.h"
#include "framework/client/commands/CommandOverrides.h"
#include "base/containers/SmartPtr.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/frames/Mdi.h"
#include "platform/ui/gadgets/TrayIcon.h"

namespace Quon {
inline constexpr TQuonId kContextChangedEvent = 0x08006002;
inline constexpr int kToolBarCollectionId = 171;
inline constexpr int kFrameMinWidth = 400;
inline constexpr int kFrameMinHeight = 350;
inline constexpr UINT kFileHandOffMessage = WM_USER + 1;
inline constexpr UINT kShowMessageMessage = WM_USER + 2;
inline constexpr UINT kTrayCallbackMessage = WM_USER;
inline constexpr UINT kAccessDialogCommand = 16400;
// The framework's edit commands and the window layer's.
inline constexpr TQuonId kEditCut = 0x80170003;
inline constexpr TQuonId kEditCopy = 0x80170004;
inline constexpr TQuonId kEditPaste = 0x80170005;
inline constexpr TQuonId kEditClear = 0x80170007;
inline constexpr TQuonId kEditSelectAll = 0x80170008;
inline constexpr UINT CM_EDITCUT = 24322;
inline constexpr UINT CM_EDITCOPY = 24323;
inline constexpr UINT CM_EDITPASTE = 24324;
inline constexpr UINT CM_EDITCLEAR = 24326;
} // namespace Quon

// The frame's stored place: the "Position" value, 18 bytes little-endian.
struct FramePosition {
    bool maximised = true;
    int32_t left = 0, top = 0, width = 0, height = 0;
};

class KymarMDIFrame : public TDecoratedMDIFrame, public AppMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The place is read from, and written to, "Position" under the registry path.
    KymarMDIFrame(const char16_t* title, TMDIClient& client, bool trackMenuSelection, TModule* module,
                  const Kel::String& registryPath);
    ~KymarMDIFrame() override;

    std::u16string GetClassName() const override { return u"KelKymarMainWin"; }
    bool Create() override;
    using TWindow::SendMessage;
    using AppMessageHandler::SendMessage;

    void SetModalWindow(HWND window) { m_modalWindow = window; }
    HWND GetModalWindow() const { return m_modalWindow; }
    // Enables or disables the frame's popup windows other than the modal one.
    void EnablePopups(bool enable);
    // The menu bar, accelerators, toolbars and tray menu for the current context.
    void RebuildCommandUI();
    // The status-line (kind 0) or tooltip (kind 1) text of a command's menu id.
    int GetHintText(UINT menuId, char16_t* buffer, int size, int hintKind) const;

    IUnknown* CurrentCommandContext() const { return m_context.get(); }
    void SetCurrentCommandContext(IUnknown* context) { m_context = context; }
    Quon::ToolBarCollection& ToolBars() { return *m_toolBars; }
    const std::vector<Kel::COMPtr<IQuonCommand>>* CommandList() const { return m_commands.get(); }
    HMENU TrayMenu() const { return m_trayMenu; }
    // The place as read at construction.
    const FramePosition& StoredPosition() const { return m_position; }
    // Shows the text in a message box over the frame, from inside the process only: the
    // text is kept here and the message carries its number.
    void PostMessageText(const Kel::String& text);
    // Files handed over that wait for the modal state to end.
    size_t WaitingFiles() const { return m_waitingFiles.size(); }

    // Whether the frame goes to the top as the application becomes active with this window
    // active: one of the frame's own top-level windows (a floating window, a dialog), not
    // the frame itself.
    bool RaisesOnActivation(HWND active) const;

    // What a choice of the special access dialog starts.
    void RunAccessChoice(int choice);

    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    bool PreProcessMsg(MSG& msg) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

    // Event-table handlers.
    void OnContextChanged() {}
    void OnCommandsChanged();

protected:
    void SetupWindow() override;
    void EvClose() override;
    LRESULT EvNotify(UINT id, NMHDR& info) override;
    LRESULT EvSysColorChangeMessage(WPARAM wParam, LPARAM lParam);
    // The special access dialog.
    void CmAccess();
    void EvSizing(UINT edge, TRect& rect);
    void EvEnable(bool enabled);
    LRESULT EvTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT EvFileHandOff(WPARAM wParam, LPARAM lParam);
    LRESULT EvShowMessage(WPARAM wParam, LPARAM lParam);
    LRESULT EvActivateApp(WPARAM wParam, LPARAM lParam);

    DECLARE_RESPONSE_TABLE(KymarMDIFrame);

private:
    // The edit-control message or window-layer command for a framework edit command at the
    // focus; false when the focus is no edit control or the command no edit command.
    struct EditRoute {
        HWND focus = nullptr;
        UINT message = 0;   // for a plain edit control
        LPARAM lParam = 0;
        UINT owlCommand = 0; // for an edit window of the frame
    };
    bool RouteEditCommand(UINT menuId, EditRoute& route) const;
    const Quon::CommandOverrideTable* ActiveOverrides() const;
    Kel::COMPtr<IQuonCommand> CommandOfMenuId(UINT menuId) const;
    void ReadPosition();
    void WritePosition();
    void OpenHandedFile(const std::u16string& path);

    Kel::COMPtr<IQuonCommandClass> m_registry;
    Kel::COMPtr<IUnknown> m_context;
    std::unique_ptr<std::vector<Kel::COMPtr<IQuonCommand>>> m_commands;
    std::unique_ptr<Quon::ToolBarCollection> m_toolBars;
    std::unique_ptr<TTrayIcon> m_trayIcon;
    HMENU m_trayMenu = nullptr;
    HWND m_modalWindow = nullptr;
    HACCEL m_accelerators = nullptr;
    Kel::String m_registryPath;
    FramePosition m_position;
    TRect m_place; // the stored outer rectangle, on a screen
    std::deque<std::u16string> m_waitingFiles;
    std::map<LPARAM, std::u16string> m_messageTexts;
    LPARAM m_nextMessageText = 1;
};

// The frame of the process, or null.
KymarMDIFrame* GetKymarMDIFrame();
