/*
 * Keeps repeating Qt timers in a map keyed by window and timer id, and turns each timeout into a
 * posted WM_COMMAND. A manual tick posts the same message, so a handler can't tell the two apart.
 */
#include "platform/ui/CommandTimer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <utility>

#include "platform/ui/Window.h"
#include "platform/ui/internal/Native.h"

namespace {

using Key = std::pair<HWND, UINT_PTR>;

// The widget owns the timer and may delete it first; QPointer then turns null, so an entry can
// outlive its timer.
std::map<Key, QPointer<QTimer>>& Timers()
{
    static std::map<Key, QPointer<QTimer>> timers;
    return timers;
}

void Post(HWND hwnd, UINT_PTR timerId) { PostMessage(hwnd, WM_COMMAND, WPARAM(timerId), 0); }

}  // namespace

UINT_PTR SetCommandTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs)
{
    ui_detail::WindowRec* rec = ui_detail::Find(hwnd);
    if (!rec || !rec->widget)
        return 0;
    // Without this the old timer would keep ticking with no entry left to stop it by.
    KillCommandTimer(hwnd, timerId);
    // The timer belongs to the window's widget, so it goes with the window.
    auto* timer = new QTimer(rec->widget.data());
    // A period of 0 becomes 1, because GetCommandTimerPeriod uses 0 for "no timer".
    timer->setInterval(int(elapseMs ? elapseMs : 1));
    QObject::connect(timer, &QTimer::timeout, timer, [hwnd, timerId] { Post(hwnd, timerId); });
    timer->start();
    Timers()[{hwnd, timerId}] = timer;
    return timerId;
}

BOOL KillCommandTimer(HWND hwnd, UINT_PTR timerId)
{
    auto it = Timers().find({hwnd, timerId});
    if (it == Timers().end())
        return FALSE;
    // An entry whose timer went with its widget is erased too, but the answer is FALSE.
    bool alive = !it->second.isNull();
    delete it->second.data();
    Timers().erase(it);
    return alive ? TRUE : FALSE;
}

UINT GetCommandTimerPeriod(HWND hwnd, UINT_PTR timerId)
{
    auto it = Timers().find({hwnd, timerId});
    if (it == Timers().end() || it->second.isNull())
        return 0;
    return UINT(it->second->interval());
}

bool TickCommandTimer(HWND hwnd, UINT_PTR timerId)
{
    if (GetCommandTimerPeriod(hwnd, timerId) == 0)
        return false;
    Post(hwnd, timerId);
    return true;
}
