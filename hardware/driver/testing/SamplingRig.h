#pragma once
// SamplingRig: a simulated unit with the signal path a sampling run uses, built as the unit's
// set-up builds it: the input and output samplers, analog inputs, the digital lines with their
// transfer, one ring per input channel, the filter nodes and the data handler. The rig answers
// for the unit-global object what the data handler and the nodes ask of their unit; its
// fields are the unit's state, for tests to set.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/sampling/SignalPath.h"
#include "hardware/driver/signalpath/FilterNodes.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/testing/SimulatedSampling.h"
#include "hardware/driver/testing/UnitObjectSystem.h"
#include "hardware/driver/testing/UnitSimulator.h"

class SamplingRig : public SamplingUnit, public UnitContext {
public:
    struct Options {
        int analogInputs = 4;
        bool digitalInput = true;
        // Analog outputs; the output sampler is always there.
        int outputs = 0;
        uint32_t minimumIntervalNs = 5000;
        uint32_t ringSamples = 1 << 16;
        int32_t inChannels = 16;
    };

    SamplingRig();
    explicit SamplingRig(Options options);
    ~SamplingRig() override;

    // The transfer of input channel j reads an input as raw data at an interval, enabled.
    DataStreamTransfer& AddChannel(int channel, int inputIndex, uint32_t intervalUs);

    // SamplingUnit
    bool IsSampling() const override { return sampling.load(); }
    void SetSampling(bool on) override { sampling = on; }
    void RecordError(int32_t code, int32_t detail) override;
    HWND NotifyWindow() const override { return window; }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool UnitReady() const override { return ready.load(); }
    void SetLiveBufferDuration(double seconds) override { liveBufferSeconds = seconds; }
    bool IsConnected() const override { return connected; }
    bool IndependentTiming() const override { return independentTiming; }
    double MeasuredLinkRate() const override { return linkRate; }
    bool OnUsb1Link() const override { return usb1; }
    bool DigitalStreamOn() const override { return digitalStream; }
    bool TriggerSource(int& source) const override;
    int32_t InChannelCount() const override { return m_options.inChannels; }
    TVRingBuffer* InChannelRing(int32_t channel) override;
    TVRingBuffer* UnitRing() override;

    // UnitContext
    std::string_view ProcessorName() const override { return processor; }
    bool MainsFilterSupported() const override { return true; }
    int DigitalInputCount() const override { return path.DigitalInputAt(0) ? 1 : 0; }
    bool GetDigitalInputWord(int index, int16_t& word) const override;
    bool StimulusMarkersSupported() const override { return true; }
    int TriggerEffectiveSource() const override { return triggerSource.value_or(0); }
    bool IsRising() const override { return true; }
    double GetTriggerSpan() const override { return 0; }
    int OutputCount() const override { return static_cast<int>(path.outputs.size()); }
    int InputCount() const override { return static_cast<int>(path.inputs.size()); }
    Input* InputAt(int index) override;
    DigitalInput* FirstDigitalInput() override { return path.DigitalInputAt(0); }
    FilterMaker* Filters() override { return filters.get(); }

    // A message posted to the notification window, with the driver clock's time.
    struct Posted {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        uint32_t at = 0;
    };
    std::vector<Posted> PostedMessages() const;

    // The unit's state.
    std::atomic<bool> sampling{false};
    std::atomic<bool> ready{true};
    double liveBufferSeconds = 0;
    int32_t errorCode = 0;
    int32_t errorDetail = 0;
    int32_t errorsRecorded = 0;
    HWND window = nullptr;
    bool connected = true;
    bool independentTiming = false;
    double linkRate = 0;
    bool usb1 = false;
    bool digitalStream = false;
    std::optional<int> triggerSource;
    std::string processor = "PPC403GCX";
    // The unit's sampling side, whose rings the run fills when it is set.
    LiveData* live = nullptr;

    UnitSimulator unit;
    UnitObjectSystem objects{unit};
    SimulatedNodes nodes;
    uint16_t samplerId = 0;
    uint16_t rootId = 0;
    std::unique_ptr<SimulatedSampling> streaming;
    LoopbackConnection connection;
    std::unique_ptr<SMessageControlBlock> control;
    std::unique_ptr<FilterNodes> filters;
    std::vector<std::unique_ptr<TVRingBuffer>> rings;
    std::unique_ptr<TVRingBuffer> unitRing;
    SignalPath path;
    std::unique_ptr<DataHandler> handler;

private:
    Options m_options;
    mutable std::mutex m_postedLock;
    std::vector<Posted> m_posted;
};
