#pragma once
// What the program's tests share of the start-up scan's simulated unit and of its windows.
#include <chrono>
#include <functional>

class SimulatedDravex;
namespace Kymar {
class DKymarDocument;
class KymarWindowView;
} // namespace Kymar

// The simulated unit of the start-up scan, streaming in real time once sampling starts.
void PrepareStreamingUsbUnit();
// That unit, once prepared.
SimulatedDravex& StreamingUsbUnit();

// The document's recording window, or null.
Kymar::KymarWindowView* RecordingWindowOf(Kymar::DKymarDocument& document);
// A user's click in the middle of the window's sampling control Start/Stop button.
void ClickStartStop(Kymar::KymarWindowView& window);
// Runs the message loop until the condition holds or the time is up; whether it held.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
