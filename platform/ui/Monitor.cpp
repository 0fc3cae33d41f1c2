/*
 * Answers the Win32 monitor queries from Qt's list of screens. A monitor handle is the screen's
 * index in that list plus one, which keeps null free for "no monitor" and ties a handle's meaning
 * to the current order of the list. Point and window queries are turned into rectangle queries,
 * and BringOntoMonitor asks the rectangle query twice: first whether any screen is touched, then
 * which is nearest.
 */
#include "platform/ui/Monitor.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>

#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

namespace {

// QRect::right() is left + width - 1, while a TRect ends one past its last pixel. A screen at 0
// with width 1920 must give right = 1920, so the edges are computed from the size.
TRect ToTRect(const QRect& r) { return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

int64_t OverlapArea(const TRect& a, const TRect& b)
{
    // Both spans must be positive before they are multiplied: rectangles apart in both directions
    // give two negative spans, whose product would look like an overlap.
    int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t Distance(const TRect& a, const TRect& b)
{
    // A gap of 30 across and 40 down gives 900 + 1600 = 2500. The root is not needed, as the
    // results are only compared.
    int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
    int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

QScreen* ScreenOf(HMONITOR monitor)
{
    auto screens = QGuiApplication::screens();
    auto index = reinterpret_cast<uintptr_t>(monitor);
    // An index past the end, as after a screen was removed, gives null.
    if (index == 0 || index > uintptr_t(screens.size()))
        return nullptr;
    return screens[qsizetype(index - 1)];
}

size_t PrimaryIndex()
{
    auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (screens[i] == QGuiApplication::primaryScreen())
            return size_t(i);
    return 0;
}

}  // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    EnsureToolkit();
    auto screens = QGuiApplication::screens();
    if (!rect || screens.isEmpty())
        return nullptr;
    TRect r(*rect);
    // An empty rectangle has no area to overlap, so it stands for the pixel at its top left
    // corner.
    if (r.IsEmpty())
        r = TRect(r.left, r.top, r.left + 1, r.top + 1);
    int64_t bestArea = 0;
    size_t best = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        int64_t area = OverlapArea(r, ToTRect(screens[i]->geometry()));
        // The strict comparison leaves a tie with the screen that comes first in the list.
        if (area > bestArea) {
            bestArea = area;
            best = size_t(i);
        }
    }
    if (bestArea > 0)
        return HandleOf(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(PrimaryIndex());
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    int64_t bestDistance = INT64_MAX;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        int64_t d = Distance(r, ToTRect(screens[i]->geometry()));
        if (d < bestDistance) {
            bestDistance = d;
            best = size_t(i);
        }
    }
    return HandleOf(best);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    RECT r;
    r.left = point.x;
    r.top = point.y;
    r.right = point.x + 1;
    r.bottom = point.y + 1;
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    // A window without a rectangle is treated as the point (0, 0), unless the caller wants null
    // for no monitor.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{}, flags);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info)
{
    QScreen* screen = ScreenOf(monitor);
    if (!screen || !info)
        return FALSE;
    info->rcMonitor = ToTRect(screen->geometry());
    info->rcWork = ToTRect(screen->availableGeometry());
    info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

bool BringOntoMonitor(TRect& rect)
{
    if (MonitorFromRect(&rect, MONITOR_DEFAULTTONULL))
        return false;
    MONITORINFO info;
    if (!GetMonitorInfo(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info))
        return false;
    TRect work(info.rcWork);
    // The sum of both edges keeps this right for screens that do not start at 0: a work area from
    // 1920 to 3840 and a width of 400 give (5760 - 400) / 2 = 2680.
    rect.MoveTo((work.left + work.right - rect.Width()) / 2, (work.top + work.bottom - rect.Height()) / 2);
    return true;
}
