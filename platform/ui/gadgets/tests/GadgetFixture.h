#pragma once
// What the gadget tests share: a frame-like parent that keeps the commands it gets, and
// waiting for the toolkit's timers.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Window.h"

namespace gadget_test {

inline void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// Pumps until the condition holds or the time is up; answers the condition.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 3000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
    return done();
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// The window the bars live in: it keeps the commands that reach it and disables the
// commands it is told to.
class Parent : public TWindow {
public:
    Parent() : TWindow(static_cast<TWindow*>(nullptr), u"gadgets")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION;
        Attr.X = 20, Attr.Y = 20, Attr.W = 400, Attr.H = 200;
    }
    std::vector<UINT> commands;
    std::vector<UINT> disabled;
    LRESULT EvCommand(UINT id, HWND control, UINT code) override
    {
        if (!control && id != 0)
            commands.push_back(id);
        return 0;
    }
    void EvCommandEnable(TCommandEnabler& enabler) override
    {
        bool off = std::find(disabled.begin(), disabled.end(), enabler.GetId()) != disabled.end();
        enabler.Enable(!off);
    }
    void ShowActive()
    {
        Show(SW_SHOW);
        SetForegroundWindow(GetHandle());
        Pump();
    }
};

}  // namespace gadget_test
