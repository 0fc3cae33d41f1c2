/*
 * Puts a simulated unit behind the USB transport for the start-up scan to find, and lets tests
 * locate a recording window, click its Start/Stop button and wait for an outcome.
 * PrepareStreamingUsbUnit has to run first, because StreamingUsbUnit dereferences the pointer it
 * sets. Clicking and waiting both pump the application's messages on the calling thread, so an
 * application object must exist by then.
 */
#include "app/shell/tests/ProgramUnits.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/documents/recording/KymarDocument.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

SimulatedDravex* g_streamingUnit = nullptr;

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

} // namespace

void PrepareStreamingUsbUnit()
{
    // The static keeps one unit for the whole process, so a second call registers the same unit
    // again.
    static SimulatedDravex* dravex = new SimulatedDravex;
    g_streamingUnit = dravex;
    dravex->streaming->StreamInRealTime(true);
    UnregisterTransportMaker(Kel::String(u"SCSI"));
    RegisterLoopbackTransport(Kel::String(u"USB"), dravex->unit, TVConnection::kUsbKind,
                              {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#SIM002#{5d1e}")});
    // The lambda captures nothing and reads g_streamingUnit when it is called, so the pointer must
    // be set before a scan makes a unit.
    SetUnitMaker([](std::unique_ptr<TVConnection> connection, const Kel::String& name,
                    TSplashWindow* splash) -> std::unique_ptr<DXGlobal> {
        DXGlobalsS::Startup startup;
        startup.updater = &g_streamingUnit->Updater();
        return std::make_unique<ScannedUnit>(std::move(connection), name, splash, startup);
    });
}

SimulatedDravex& StreamingUsbUnit() { return *g_streamingUnit; }

Kymar::KymarWindowView* RecordingWindowOf(Kymar::DKymarDocument& document)
{
    for (TView* view : document.GetViews()) {
        // A breadth-first search: children are appended while the loop runs, hence the index,
        // which survives a reallocation. At most 256 entries are looked at per view.
        std::vector<TWindow*> windows{view ? view->GetWindow() : nullptr};
        for (size_t i = 0; i < windows.size() && i < 256; ++i) {
            if (!windows[i])
                continue;
            if (auto* window = dynamic_cast<Kymar::KymarWindowView*>(windows[i]))
                return window;
            for (TWindow* child : windows[i]->GetChildren())
                windows.push_back(child);
        }
    }
    return nullptr;
}

// A user's click in the middle of the sampling control's Start/Stop button.
void ClickStartStop(Kymar::KymarWindowView& window)
{
    Kymar::SamplingControlPane* pane = window.SamplingPane();
    const TRect bounds = pane->StartStopButton().GetBounds();
    const TPoint middle((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONDOWN, middle, MK_LBUTTON);
    SimulateMouse(pane->GetHandle(), WM_LBUTTONUP, middle);
    Pump();
}

// Pumps until the condition holds or the time is up; whether it held.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
