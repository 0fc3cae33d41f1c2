#pragma once
// The notification-area (tray) icon: the desktop's icon for the program, whose clicks
// come to a window as its callback message (wParam the icon's id, lParam the mouse
// message). Where the desktop has no notification area, adding an icon fails.
#include <string>

#include "platform/ui/Window.h"

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;

struct NOTIFYICONDATAW {
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    void* hIcon = nullptr;  // the program's own picture stands in for the icon
    char16_t szTip[128] = {};
};

// FALSE when the desktop has no notification area, the icon is unknown (NIM_MODIFY,
// NIM_DELETE) or already there (NIM_ADD).
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);
// Whether the desktop has a notification area.
bool IsTrayAvailable();

class TTrayIcon {
public:
    TTrayIcon(TWindow& notifyWindow, UINT callbackMessage = WM_USER, UINT id = 1, const char16_t* tip = nullptr);
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // Adds the icon; false (and nothing shown) where there is no notification area.
    bool Show();
    bool Hide();
    bool SetTip(const char16_t* tip);
    bool IsShown() const { return m_shown; }

private:
    NOTIFYICONDATAW Data(UINT flags) const;
    TWindow& m_window;
    UINT m_message;
    UINT m_id;
    std::u16string m_tip;
    bool m_shown = false;
};
