// The acquisition controller driven by arbitrary notifications, values, timer ticks, starts
// and stops, with a client whose answers come from the input: it never crashes or hangs, and
// a stop always leaves it idle, its timer off and the system free to sleep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/acquisition_ui/controller/DataAcquisitionController.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/acquisition_ui/testing/QuietDataSink.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/TriggerSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    // Once the bytes run out this yields 0 without moving on, so a step that began with the last
    // byte still gets defined values for its remaining draws.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Word()
    {
        uint32_t value = 0;
        // The first byte drawn ends up highest: 00 00 01 02 gives 258. An input that ends inside
        // the word leaves zeros in the low bytes.
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<int32_t>(value);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class AnsweringClient final : public QuietDataSink {
public:
    HRESULT AddSampledData(int32_t) override { return answer; }

    HRESULT answer = S_OK;
};

class InputTrigger final : public TriggerCallback {
public:
    explicit InputTrigger(double end) : m_end(end) {}
    double TakeEndPosition() override { return m_end; }
    int32_t GetSweepCount() override { return 3; }

private:
    double m_end;
};

// Aborts rather than using assert, so that the check also stands in builds with NDEBUG; the fuzzer
// reports the abort as a failing input.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TApplication* application = [] {
        // The final 0 keeps a platform the environment already names. The variable has to be set
        // before the application is constructed, which happens once per process.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new TApplication(u"controller fuzz");
    }();
    (void)application;

    Input in(data, size);
    acquisition_testing::FakeUnitGlobal unit(2, 0);
    unit.logging = false;
    for (const auto& channel : unit.channels) {
        channel->SetSampleInterval(0.001);
        channel->SetRecording(true);
    }
    AnsweringClient client;
    TriggerSetup setup;
    // Sources run from -1 to 2: byte 0 gives -1, and byte 7 gives 7 % 4 - 1 = 2.
    setup.source = static_cast<int32_t>(in.Byte() % 4) - 1;
    setup.stopMode = in.Byte() % 3;
    setup.startMode = in.Byte() % 3;
    setup.timerPeriod = TriggerSetup::Duration(in.Byte() % 2);
    // Either an end far beyond the ticks one input can add, or one from 0 to 1048575 that a run
    // may reach.
    double end = in.Byte() % 2 ? 1e300 : static_cast<double>(in.Word() & 0xFFFFF);
    int executionHeld = 0;
    {
        DataAcquisitionController controller(unit);
        controller.SetDrainPatience(5);
        controller.SetTriggerMaker([&end](bool, uint32_t*, double, TriggerSetup&) {
            return std::unique_ptr<TriggerCallback>(new InputTrigger(end));
        });
        controller.SetExecutionStateSetter([&executionHeld](uint32_t flags) {
            executionHeld = (flags & 1) ? 1 : 0;
            return 0x80000000u;
        });
        controller.SetSamplingTargets(&client, nullptr, &setup);
        Kel::String message;
        // Each step takes at least one byte, and the cap of 256 bounds the time spent on a long
        // input.
        for (int steps = 0; !in.Empty() && steps < 256; ++steps) {
            switch (in.Byte() % 6) {
            case 0:
                unit.prepareAnswer = in.Byte() % 4;
                controller.StartSampling(message);
                break;
            case 1:
                controller.OnUnitNotification(in.Byte() % 16, in.Word());
                break;
            case 2:
                // The mask keeps the advance between 0 and 16777215, so the word's sign cannot
                // turn the ticks back.
                unit.liveTicks = unit.liveTicks.load() + (in.Word() & 0xFFFFFF);
                controller.EvTimer(DataAcquisitionController::kDataTimerId);
                break;
            case 3:
                // A byte divisible by 3 lets the input choose the client's HRESULT, success or
                // failure; the others restore S_OK.
                client.answer = static_cast<HRESULT>(in.Byte() % 3 == 0 ? in.Word() : 0);
                break;
            case 4:
                controller.SetRecording(in.Byte() & 1);
                break;
            default:
                controller.StopSampling();
                Check(!controller.IsSampling() && executionHeld == 0);
                break;
            }
        }
        // The input may end while sampling runs, so the final state is checked after a stop of its
        // own, which may also follow directly on another stop.
        controller.StopSampling();
        Check(!controller.IsSampling() && !controller.KeepsSystemAwake() && executionHeld == 0);
        Check(!controller.GetHandle() ||
              GetTimerPeriod(controller.GetHandle(), DataAcquisitionController::kDataTimerId) == 0);
        Check(unit.GetTrigger() == nullptr);
    }
    return 0;
}
