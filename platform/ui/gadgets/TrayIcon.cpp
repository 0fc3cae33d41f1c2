/*
 * Puts icons in the desktop's notification area through Qt, behind the Win32 call
 * Shell_NotifyIconW. The live icons sit in one map keyed by window and id, which the add, modify
 * and delete requests share with the click handler. A click comes from Qt, is looked up in that
 * map and goes to the window as posted mouse messages. TTrayIcon wraps this for one icon and
 * remembers whether the add succeeded, so hiding and tip changes reach the map only while it
 * counts as shown.
 */
#include "platform/ui/gadgets/TrayIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

struct TrayEntry {
    std::unique_ptr<QSystemTrayIcon> icon;
    UINT message = 0;
};

std::map<std::pair<HWND, UINT>, TrayEntry>& Icons()
{
    static std::map<std::pair<HWND, UINT>, TrayEntry> icons;
    return icons;
}

// The program's own small picture for its tray icon.
QIcon PlainIcon()
{
    QPixmap picture(16, 16);
    picture.fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
    QPainter p(&picture);
    p.fillRect(2, 2, 12, 12, ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    return QIcon(picture);
}

}  // namespace

bool IsTrayAvailable()
{
    EnsureToolkit();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data)
{
    if (!data || !IsTrayAvailable())
        return FALSE;
    auto key = std::make_pair(data->hWnd, data->uID);
    auto& icons = Icons();
    auto found = icons.find(key);
    switch (message) {
    case NIM_ADD: {
        if (found != icons.end() || !IsWindow(data->hWnd))
            return FALSE;
        TrayEntry entry;
        entry.icon = std::make_unique<QSystemTrayIcon>(PlainIcon());
        // Without NIF_MESSAGE the message stays 0, which the click handler takes as "tell nobody".
        entry.message = (data->uFlags & NIF_MESSAGE) ? data->uCallbackMessage : 0;
        HWND hwnd = data->hWnd;
        UINT id = data->uID;
        // The handler keeps only the window and id and looks the entry up at each click, so a
        // callback message changed by NIM_MODIFY applies from the next click on.
        QObject::connect(entry.icon.get(), &QSystemTrayIcon::activated, entry.icon.get(), [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
            auto it = Icons().find(std::make_pair(hwnd, id));
            if (it == Icons().end() || !it->second.message)
                return;
            UINT callback = it->second.message;
            switch (reason) {
            // Qt reports a whole click as one activation, so both the press and the release are
            // posted for it.
            case QSystemTrayIcon::Trigger:
                PostMessage(hwnd, callback, id, WM_LBUTTONDOWN);
                PostMessage(hwnd, callback, id, WM_LBUTTONUP);
                break;
            case QSystemTrayIcon::DoubleClick:
                PostMessage(hwnd, callback, id, WM_LBUTTONDBLCLK);
                break;
            case QSystemTrayIcon::Context:
                PostMessage(hwnd, callback, id, WM_RBUTTONDOWN);
                PostMessage(hwnd, callback, id, WM_RBUTTONUP);
                break;
            case QSystemTrayIcon::MiddleClick:
                PostMessage(hwnd, callback, id, WM_MBUTTONUP);
                break;
            default:
                break;
            }
        });
        if (data->uFlags & NIF_TIP)
            entry.icon->setToolTip(ToQString(data->szTip));
        entry.icon->show();
        icons.emplace(key, std::move(entry));
        return TRUE;
    }
    case NIM_MODIFY:
        if (found == icons.end())
            return FALSE;
        if (data->uFlags & NIF_TIP)
            found->second.icon->setToolTip(ToQString(data->szTip));
        if (data->uFlags & NIF_MESSAGE)
            found->second.message = data->uCallbackMessage;
        return TRUE;
    case NIM_DELETE:
        if (found == icons.end())
            return FALSE;
        // Erasing the entry destroys its QSystemTrayIcon, which takes the icon off the desktop and
        // ends its click connection.
        icons.erase(found);
        return TRUE;
    default:
        return FALSE;
    }
}

// The window is kept by reference and asked for its handle at each request, so it must outlive the
// shown icon.
TTrayIcon::TTrayIcon(TWindow& notifyWindow, UINT callbackMessage, UINT id, const char16_t* tip)
    : m_window(notifyWindow), m_message(callbackMessage), m_id(id), m_tip(tip ? tip : u"")
{
}

TTrayIcon::~TTrayIcon() { Hide(); }

NOTIFYICONDATAW TTrayIcon::Data(UINT flags) const
{
    NOTIFYICONDATAW data;
    data.hWnd = m_window.GetHandle();
    data.uID = m_id;
    data.uFlags = flags;
    data.uCallbackMessage = m_message;
    // At most 127 of the 128 places are filled: a tip of 200 characters is cut to 127, and the
    // zeroed last place ends the string.
    size_t n = std::min(m_tip.size(), std::size(data.szTip) - 1);
    std::copy_n(m_tip.begin(), n, data.szTip);
    return data;
}

bool TTrayIcon::Show()
{
    // A second NIM_ADD with the same key would fail, so a repeated Show answers from the flag.
    if (m_shown)
        return true;
    NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    m_shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return m_shown;
}

bool TTrayIcon::Hide()
{
    if (!m_shown)
        return false;
    m_shown = false;
    NOTIFYICONDATAW data = Data(0);
    return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

bool TTrayIcon::SetTip(const char16_t* tip)
{
    // The tip is stored even while hidden; the next Show sends it.
    m_tip = tip ? tip : u"";
    if (!m_shown)
        return true;
    NOTIFYICONDATAW data = Data(NIF_TIP);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}
