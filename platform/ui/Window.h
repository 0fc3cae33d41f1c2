#pragma once
// Windows: OWL's TWindow over a Qt widget, reached by handle (HWND) with numbered
// messages. A handle stays unique for the process; a destroyed window's handle is
// no longer valid (IsWindow gives false).
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Module.h"

class TApplication;
class TDC;

namespace ui_detail {
struct WindowRec;
}

class TWindow {
public:
    // Creation attributes, read by Create.
    struct TAttr {
        DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        int X = 0, Y = 0, W = 320, H = 200;
        int Id = 0;
    };

    explicit TWindow(TWindow* parent, const char16_t* title = nullptr, TModule* module = nullptr);
    // An alias object for a window that exists already (made elsewhere); it neither
    // owns nor destroys the window.
    explicit TWindow(HWND handle, TModule* module = nullptr);
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    TAttr Attr;

    // The window class name, by which FindWindow finds it.
    virtual std::u16string GetClassName() const { return u"OWLWindow"; }

    virtual bool Create();
    virtual void Destroy(int retVal = 0);
    virtual bool CanClose() { return true; }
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

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // The message handler: dispatches what it knows to the Ev and Cm functions, the rest
    // to DefaultProcessing.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam);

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
    HWND GetDlgItem(int childId) const;
    TWindow* ChildWithId(int childId) const;
    bool SetDlgItemText(int childId, const char16_t* text) const;
    std::u16string GetDlgItemText(int childId) const;
    UINT_PTR SetTimer(UINT_PTR timerId, UINT elapseMs);
    bool KillTimer(UINT_PTR timerId);
    int GetId() const;

protected:
    // Called once the native window exists, before it is shown.
    virtual void SetupWindow();
    // Called before the native window goes away.
    virtual void CleanupWindow();
    virtual void Paint(TDC& dc, bool erase, TRect& rect);
    virtual void EvCommand(UINT id, HWND control, UINT notifyCode);
    virtual void EvTimer(UINT timerId);
    virtual void EvClose();

    // Makes the native window; returns false when it cannot.
    bool CreateNative(HWND owner);
    void SetModule(TModule* module) { module_ = module; }

private:
    friend struct ui_detail::WindowRec;
    friend class TDialog;
    void NativeDestroyed();
    void DoPaint(TDC& dc, TRect& rect) { Paint(dc, true, rect); }

    TWindow* parent_ = nullptr;
    TModule* module_ = nullptr;
    HWND handle_ = nullptr;
    std::u16string title_;
    bool alias_ = false;
    std::vector<TWindow*> children_;  // children that this window destroys with itself
};

// The Win32 functions over handles; each answers false/0 for an invalid handle.
bool IsWindow(HWND hwnd);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the window's queue; callable from any thread.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL IsWindowVisible(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Client coordinates of one window to another's; a null handle stands for the screen.
// Returns the horizontal offset in the low word and the vertical one in the high word,
// 0 (with nothing converted) for an invalid handle.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
LONG GetWindowLong(HWND hwnd, int index);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetWindowText(HWND hwnd, const char16_t* text);
std::u16string GetWindowText(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
HWND FindWindow(const char16_t* className, const char16_t* title);
BOOL SetForegroundWindow(HWND hwnd);
// Enumerates this process's top-level windows in creation order until the callback
// gives false.
BOOL EnumWindows(const std::function<bool(HWND)>& callback);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs);
BOOL KillTimer(HWND hwnd, UINT_PTR timerId);
// SPI_GETWORKAREA: the primary screen's work area.
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);
TRect GetWorkArea();

// A picture of a window as a user would see it: 32-bit pixels, row after row.
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
bool GrabWindow(HWND hwnd, WindowImage& image);
// A window's rectangle relative to another one's client area (for reading a grabbed picture).
TRect MapWindowRect(HWND from, HWND to);
