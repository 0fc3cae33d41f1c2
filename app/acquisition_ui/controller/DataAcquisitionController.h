#pragma once
// The user-interface side of one unit's sampling run: an invisible window to which the unit
// and its sampler thread post their notifications (message 1025 with a sub-message number),
// and whose 40-ms timer moves the ticks the unit has ready into the acquisition client.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "platform/com/HResult.h"
#include "platform/ui/Window.h"

class DXGlobal;
class TriggerCallback;
class TriggerSetup;
struct IKymarDataSink;

// What the controller tells the proxy whose run it drives.
class DataAcquisitionObserver {
public:
    virtual void SetSampling(bool on) = 0;
    virtual void SetStatusText(const Kel::String& text) = 0;
    virtual void NotifySamplingStarting(int32_t value) = 0;
    virtual void NotifySamplingEnded(int32_t value) = 0;

protected:
    ~DataAcquisitionObserver() = default;
};

class DataAcquisitionController : public TWindow {
public:
    static constexpr UINT kUnitMessage = WM_USER + 1;
    static constexpr UINT_PTR kDataTimerId = 1;
    static constexpr UINT kDataTimerMs = 40;
    static constexpr uint32_t kDiskBufferMinimum = 256000;
    static constexpr int kWrapWidth = 70;
    // How long the record-end drain waits for a unit that hands over no more ticks.
    static constexpr uint32_t kDefaultDrainPatienceMs = 2000;

    enum State : int32_t { kIdle = 0, kStarting = 1, kArmed = 2, kRecordPending = 3, kTakingData = 5 };

    // Sub-messages of kUnitMessage.
    enum Notification : uint32_t {
        kRecordBegins = 1,
        kRecordEnded = 2,
        kProgramTooSlow = 3,
        kUnitTooSlow = 4,
        kUnitAborted = 5,
        kTriggerPhase = 6,
        kUnitNotResponding = 7,
        kTooManyBlocks = 8,
        kPreTriggerCountdown = 9,
        kNewSamples = 10,
        kTimerWait = 11,
        kOutOfMemory = 12,
    };

    // Client codes of IKymarDataSink::Notify.
    static constexpr uint32_t kNotifyRecording = 0x80070002;
    static constexpr uint32_t kNotifyBacklog = 0x80070003;
    static constexpr uint32_t kNotifyBacklogHigh = 0x80070004;
    // Results and message box ids.
    static constexpr HRESULT kStartRefused = ToHResult(0x8004820F);
    static constexpr HRESULT kArmFailed = ToHResult(0x80048213);
    static constexpr HRESULT kArmFailed2 = ToHResult(0x80048214);
    static constexpr HRESULT kArmFailed3 = ToHResult(0x80048215);
    static constexpr HRESULT kLackOfData = ToHResult(0x8004820B);
    static constexpr uint32_t kStartBoxId = 0x800B0004;
    static constexpr uint32_t kStopBoxId = 0x800B0007;
    static constexpr uint32_t kPreTriggerBoxId = 0x800B0009;
    static constexpr uint32_t kDataBoxId = 0x800B000A;

    // Makes the trigger of a sweep; the default makes the unit's standard trigger.
    using TriggerMaker = std::function<std::unique_ptr<TriggerCallback>(bool repeat, uint32_t* waitBase,
                                                                        double tickPeriod, TriggerSetup& setup)>;
    // Sets the thread execution state (the default keeps the system awake through the login
    // manager); the previous state, 0 on failure.
    using ExecutionStateSetter = std::function<uint32_t(uint32_t flags)>;

    explicit DataAcquisitionController(DXGlobal& unit, TModule* module = nullptr);
    ~DataAcquisitionController() override;

    DXGlobal& Global() const { return m_unit; }
    int32_t SamplingState() const { return m_state; }
    bool IsSampling() const { return m_state != kIdle; }

    // The client that gets the samples, the proxy told of the run and its trigger record;
    // client and observer may be null, but a run only starts with a client.
    void SetSamplingTargets(IKymarDataSink* client, DataAcquisitionObserver* observer, TriggerSetup* trigger);
    IKymarDataSink* Client() const { return m_client; }
    DataAcquisitionObserver* Observer() const { return m_observer; }
    const TriggerSetup* Trigger() const { return m_triggerSetup; }
    void SetRecording(bool on);
    bool Recording() const { return m_recording; }
    // Seconds after the start at which the running run stops; 0 for a run without a timed stop.
    double TimedStopSeconds() const;

    // A failure gives its text in message and an error; a failure already shown to the user
    // answers kStartRefused.
    HRESULT StartSampling(Kel::String& message);
    // Stops a run at once, without a message.
    bool StopSampling();
    void ShowStatus(int32_t index);
    Kel::String FormatStatusText(int32_t index) const;
    int32_t StatusIndex() const { return m_statusIndex; }

    LRESULT OnUnitNotification(WPARAM number, LPARAM value);
    void EvTimer(UINT timerId) override;

    // The window the unit posts to (made on first use).
    HWND NotifyWindow();

    void SetTriggerMaker(TriggerMaker maker) { m_makeTrigger = std::move(maker); }
    void SetExecutionStateSetter(ExecutionStateSetter setter) { m_setExecutionState = std::move(setter); }
    void SetDrainPatience(uint32_t milliseconds) { m_drainPatienceMs = milliseconds; }
    TriggerCallback* CurrentTrigger() const { return m_trigger.get(); }
    int64_t TicksTaken() const { return m_ticksTaken; }
    int64_t RecordStart() const { return m_recordStart; }
    bool DataExpected() const { return m_dataExpected; }
    bool WaitingForTimer() const { return m_waitingForTimer; }
    bool ShowingMessage() const { return m_showingMessage; }
    // The error code the last message box reported (a box has no field for it).
    HRESULT LastBoxCode() const { return m_lastBoxCode; }
    // Held between a successful arm and the end of the run.
    bool KeepsSystemAwake() const { return m_awake; }

private:
    bool ArmSampling(bool repeat);
    void CreateTrigger(bool repeat);
    void TimerTick();
    void RecordEnded();
    bool HaltSampling(bool keepTimer);
    void FinishSampling();
    void StopAndFinish();
    void StopWithMessage(UINT textId);
    void RecordBegins();
    void DeleteTrigger();
    void StopTimer();
    void ReleaseAwake();
    int64_t AvailableTicks();
    // Takes the unit's notifications waiting in the queue during the drain; true when one of
    // them is a stop reason (all of them are posted back afterwards).
    bool StopReasonQueued(std::vector<MSG>& held);
    void ShowBox(Kel::String text, uint32_t boxId, UINT style, HRESULT code);
    Kel::String DiskBufferAdviceText() const;

    DXGlobal& m_unit;
    DataAcquisitionObserver* m_observer = nullptr;
    IKymarDataSink* m_client = nullptr;
    TriggerSetup* m_triggerSetup = nullptr;
    std::unique_ptr<TriggerCallback> m_trigger;
    int32_t m_state = kIdle;
    int32_t m_statusIndex = 0;
    int64_t m_ticksTaken = 0;
    int64_t m_recordStart = 0;
    int32_t m_triggerOffset = 0;
    TimeDate m_startInfo;
    bool m_dataExpected = false;
    bool m_waitingForTimer = false;
    bool m_armAllowed = false;
    bool m_showingMessage = false;
    VARIANT_BOOL m_recording = VARIANT_TRUE;
    UINT_PTR m_timerId = 0;

    // The trigger's wait base (ms), kept across the sweeps of a run.
    uint32_t m_triggerWait = 0;
    bool m_awake = false;
    HRESULT m_lastBoxCode = S_OK;
    uint32_t m_drainPatienceMs = kDefaultDrainPatienceMs;
    TriggerMaker m_makeTrigger;
    ExecutionStateSetter m_setExecutionState;

    DECLARE_RESPONSE_TABLE(DataAcquisitionController);
};
