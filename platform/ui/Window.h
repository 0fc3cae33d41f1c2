#pragma once
// Windows: OWL's TWindow over a Qt widget, reached by handle (HWND) with numbered
// messages. A handle stays unique for the process; a destroyed window's handle is
// no longer valid (IsWindow gives false).
//
// Messages reach WindowProc, which gives WM_COMMAND to EvCommand, WM_COMMAND_ENABLE to
// EvCommandEnable and WM_NOTIFY to EvNotify, and looks every other message up in the
// class's response table (EventHandler.h), as a message and then as a message with the
// number in its first parameter (EV_MESSAGE_AND_ID); what the main window does not answer
// the application's table may; what no entry answers goes to DefaultProcessing. Commands that a child window does not answer go on to its parent,
// those of a top-level window to the application; a wheel turn that a child window does
// not answer goes on to its parent. TWindow is a virtual base of every window class, so
// that a class can join two window classes (a frame and a mix-in window) over one window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/EventHandler.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Module.h"

class TApplication;
class TDC;

namespace ui_detail {
struct WindowRec;
struct NativeWindow;
class RoutingScope;
}  // namespace ui_detail

class TWindow : virtual public TEventHandler {
public:
    // Creation attributes, read by Create.
    struct TAttr {
        DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        DWORD ExStyle = 0;
        int X = 0, Y = 0, W = 320, H = 200;
        int Id = 0;
        TResId AccelTable;  // an accelerator resource of the module, loaded by Create
    };

    // Window flags (SetFlag).
    static constexpr UINT wfAlias = 0x0001;           // stands for a window made elsewhere
    static constexpr UINT wfAutoCreate = 0x0002;      // made together with its parent
    static constexpr UINT wfShrinkToClient = 0x0008;  // a frame follows its client's size
    static constexpr UINT wfMainWindow = 0x0010;
    static constexpr UINT wfFullyCreated = 0x0020;    // set up and ready
    static constexpr UINT wfModalWindow = 0x0040;     // runs a modal loop
    static constexpr UINT wfDeleteOnClose = 0x0800;   // the object is deleted once its window is gone

    explicit TWindow(TWindow* parent, const char16_t* title = nullptr, TModule* module = nullptr);
    // An alias object for a window that exists already (made elsewhere); it neither
    // owns nor destroys the window.
    explicit TWindow(HWND handle, TModule* module = nullptr);
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    TAttr Attr;

    void SetFlag(UINT flags) { m_flags |= flags; }
    void ClearFlag(UINT flags) { m_flags &= ~flags; }
    bool IsFlagSet(UINT flag) const { return (m_flags & flag) != 0; }

    // The window class name, by which FindWindow finds it.
    virtual std::u16string GetClassName() const { return u"OWLWindow"; }

    // Makes the window, then its child windows (those with WS_CHILD or wfAutoCreate),
    // then SetupWindow, then shows it when its style says so.
    virtual bool Create();
    // Destroys the window and its children's; the main window's end posts WM_QUIT.
    virtual void Destroy(int retVal = 0);
    // Whether the window may close: by default, when each child window agrees.
    virtual bool CanClose();
    // Closes the window when CanClose agrees.
    virtual void CloseWindow(int retVal = 0);

    HWND GetHandle() const { return handle_; }
    operator HWND() const { return handle_; }
    bool IsWindow() const;
    TWindow* GetParentO() const { return parent_; }
    HWND GetParentH() const;
    TModule* GetModule() const { return module_; }
    TApplication* GetApplication() const;
    static TWindow* FromHandle(HWND handle);
    // The child window objects, in the order they were made.
    const std::vector<TWindow*>& GetChildren() const { return children_; }
    // Moves the object (and its window, when both exist) under another parent.
    void SetParent(TWindow* newParent);

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // The message handler: see the top of this file.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // What the window class does with a message no table entry answered; a control
    // class answers its own messages here.
    virtual LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam);

    // A command (no control) or a control's notification. Looks the command up in this
    // window's table; an unanswered command goes on to the parent (a child window) or
    // the application (a top-level one).
    virtual LRESULT EvCommand(UINT id, HWND control, UINT notifyCode);
    // The same routing for a command enabler.
    virtual void EvCommandEnable(TCommandEnabler& enabler);
    virtual LRESULT EvNotify(UINT id, NMHDR& info);
    // Whether the window's route (itself, its parents, the application) has a handler
    // of the command.
    virtual bool HasCommandHandler(UINT id);

    // Idle time: the window and its children do their idle work; true while more is wanted.
    virtual bool IdleAction(long idleCount);
    // A queued message before it is dispatched; true when the window took it (an
    // accelerator, for example).
    virtual bool PreProcessMsg(MSG& msg);
    // The title of the document shown in the window; frames show it in their caption.
    virtual bool SetDocTitle(const char16_t* docName, int index);

    // The accelerator table that PreProcessMsg translates; the window does not destroy a
    // table it was given (only one it loaded from Attr.AccelTable).
    HACCEL GetAcceleratorTable() const { return m_accel; }
    void SetAcceleratorTable(HACCEL table);

    void SetCaption(const char16_t* title);
    std::u16string GetCaption() const;
    bool Show(int cmdShow);
    bool IsWindowVisible() const;
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    TRect GetWindowRect() const;
    TRect GetClientRect() const;
    bool SetWindowPos(HWND insertAfter, int x, int y, int w, int h, UINT flags);
    bool MoveWindow(const TRect& rect, bool repaint = true);
    void Invalidate(bool erase = true);
    void UpdateWindow();
    HWND SetFocus();
    HWND GetDlgItem(int childId) const;
    TWindow* ChildWithId(int childId) const;
    bool SetDlgItemText(int childId, const char16_t* text) const;
    std::u16string GetDlgItemText(int childId) const;
    UINT_PTR SetTimer(UINT_PTR timerId, UINT elapseMs);
    bool KillTimer(UINT_PTR timerId);
    int GetId() const;
    bool IsZoomed() const;
    bool IsIconic() const;

protected:
    // For classes that derive virtually: the most derived class makes this part, and
    // each window class's constructor calls Init (only the first call counts).
    TWindow();
    void Init(TWindow* parent, const char16_t* title, TModule* module);

    // Called once the native window exists, before it is shown.
    virtual void SetupWindow();
    // Called before the native window goes away.
    virtual void CleanupWindow();
    virtual void Paint(TDC& dc, bool erase, TRect& rect);

    // Handlers of TWindow's own table.
    virtual void EvTimer(UINT timerId);
    virtual void EvClose();
    virtual void EvSize(UINT sizeType, const TSize& size);
    virtual void EvGetMinMaxInfo(MINMAXINFO& info);

    // Makes the toolkit widgets of the window; frames and MDI windows make their own.
    virtual bool MakeNative(ui_detail::NativeWindow& native);
    // Makes the native window; returns false when it cannot.
    bool CreateNative(HWND owner);
    void SetModule(TModule* module) { module_ = module; }

    DECLARE_RESPONSE_TABLE(TWindow);

private:
    friend struct ui_detail::WindowRec;
    friend class TDialog;
    void NativeDestroyed();
    void DoPaint(TDC& dc, bool erase, TRect& rect) { Paint(dc, erase, rect); }
    void Condemn();
    LRESULT RouteUnanswered(UINT id, UINT notifyCode);

    TWindow* parent_ = nullptr;
    TModule* module_ = nullptr;
    HWND handle_ = nullptr;
    std::u16string title_;
    bool alias_ = false;
    bool m_initialised = false;
    UINT m_flags = 0;
    HACCEL m_accel = nullptr;
    bool m_ownsAccel = false;
    std::vector<TWindow*> children_;  // children that this window destroys with itself
};

// The object of ours that holds a window, or else an alias made in `alias`, so that a dialog can
// be owned by a window handed over only by its handle. Null for a null handle.
TWindow* WindowOrAlias(HWND handle, std::optional<TWindow>& alias);

// The Win32 functions over handles; each answers false/0 for an invalid handle.
bool IsWindow(HWND hwnd);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the user-interface thread's queue, behind what is queued already; callable
// from any thread. Messages from one thread arrive in the order they were posted.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL IsWindowVisible(HWND hwnd);
// Marks the rectangle of the client area (all of it when null) for repainting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL IsZoomed(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// Without SWP_NOZORDER, a child window given a sibling as insertAfter goes just after it in
// its parent's order (the order of EnumChildWindows and of a dialog's Tab key), HWND_BOTTOM
// puts it last; HWND_TOP brings a window to the front without changing that order.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
// The show state and the normal (restored) rectangle of a top-level window, in screen
// coordinates (a child window's in its parent's client coordinates).
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// Client coordinates of one window to another's; a null handle stands for the screen.
// Returns the horizontal offset in the low word and the vertical one in the high word,
// 0 (with nothing converted) for an invalid handle.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
LONG GetWindowLong(HWND hwnd, int index);
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetWindowText(HWND hwnd, const char16_t* text);
std::u16string GetWindowText(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
HWND FindWindow(const char16_t* className, const char16_t* title);
BOOL SetForegroundWindow(HWND hwnd);
// The focus: the focus widget of the active window, else of the window last given focus.
HWND GetFocus();
// The window that shows at a screen point (the innermost one), or null.
HWND WindowFromPoint(POINT point);
// Gives the window the keyboard focus; returns the window that had it.
HWND SetFocus(HWND hwnd);
// The active top-level window of the process, or null; making one active returns the
// window that was.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
// The pop-up owned by owner that is active (a dialog it runs), else owner itself.
HWND GetLastActivePopup(HWND owner);
// Mouse capture: the window gets the mouse messages until it releases them.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Enumerates this process's top-level windows in creation order until the callback
// gives false.
BOOL EnumWindows(const std::function<bool(HWND)>& callback);
// Enumerates the direct child windows in creation order until the callback gives false.
BOOL EnumChildWindows(HWND parent, const std::function<bool(HWND)>& callback);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs);
BOOL KillTimer(HWND hwnd, UINT_PTR timerId);
// SPI_GETWORKAREA: the primary screen's work area.
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);
TRect GetWorkArea();
int GetSystemMetrics(int index);

// A picture of a window as a user would see it: 32-bit pixels, row after row.
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
bool GrabWindow(HWND hwnd, WindowImage& image);
// A window's rectangle relative to the top-left corner of another one's picture (for
// reading a grabbed picture; for a window without frame or menu bar that is its client area).
TRect MapWindowRect(HWND from, HWND to);
