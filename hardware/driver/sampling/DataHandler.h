#pragma once
// DataHandler: the host side of a sampling run. It tells the unit which node feeds which
// channel at which interval and block size, checks before a start that the unit, the link
// and the host keep up, starts the run, and takes each channel's sample stream into its ring.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/driver/objects/SMessageHandler.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"

class ChanLongPairList;
class InSampler;
class LongAndChanList;
class OutSampler;
class SamplingUnit;
class SignalPath;
class TThread;

// Samples per message for a channel sampled every intervalMicroseconds: 0.05 x (1e6 / t)^1.08,
// 1 to 16,000.
int32_t BlockSizeFor(double intervalMicroseconds);

namespace SamplingSelectors {
inline constexpr uint16_t kSetRate = 2501;
inline constexpr uint16_t kInstallSamples = 2502;
} // namespace SamplingSelectors

class DataHandler : public SMessageHandler, public ReceiveOwner {
public:
    static constexpr int kSlots = 32;
    static constexpr int16_t kNoAbortCode = -3503;
    // The errors of a run, as the last message of the run tells them.
    enum RunError : int32_t {
        kNoRunError = 0,
        kUnitMemoryFull = 3,
        kUnitOverload = 4,
        kAbnormalStop = 5,
        kSamplingException = 7,
        kTransferFailed = 8,
        kHostMemory = 12,
    };
    struct Slot {
        DataStreamTransfer* transfer = nullptr;
        bool active = false;
    };
    // Starts the sampling thread of a run; false when it cannot be made. By default the
    // handler's own SamplerS at the highest priority.
    using ThreadStarter = std::function<bool(DataHandler&)>;
    static constexpr uint32_t kPassMs = 25;
    static constexpr uint32_t kThreadWaitMs = 10000;

    DataHandler(SMessageControlBlock& control, SamplingUnit& unit, SignalPath& path);
    // Stops the threads; a thread abandoned on the way is joined before the handler goes.
    ~DataHandler() override;

    // 1 when the run is set up (also with nothing to set up); 0 with the unit's error
    // recorded and the signal path reset. markerChannel is the 1-based channel whose
    // transfer gets a digital marker (0 none); it also bounds the retries with equal intervals.
    int SetUpRun(int32_t markerChannel);
    // 1 when the run started, else 0 with the unit's error recorded.
    int StartRun(int32_t markerChannel);
    // Gives every channel of the run the shortest interval among them and sends the lists
    // again; false with the unit's error recorded when the unit refuses.
    bool EqualizeIntervals();
    void SetThreadStarter(ThreadStarter starter) { m_threadStarter = std::move(starter); }
    // Ends a run: the unit stops, the channels drain, the thread ends and the signal path is
    // reset. False when nothing was running.
    bool StopRun();
    // One service pass of the sampling thread: every transfer receives what arrived, until
    // a round over them finds nothing more on the link, for 25 ms at most. The number of
    // samples received.
    int ServiceTransfers();
    // The service passes so far and the time they took, for the figures of a run.
    struct PassTimes {
        uint64_t passes = 0;
        double seconds = 0;
        double longestSeconds = 0;
    };
    PassTimes ServiceTimes() const;
    // The sampling thread's wait: the wake event ends it early.
    void Wake();
    void WaitForWake(uint32_t milliseconds);
    void ResetWake();
    // How long a thread stop waits; 10 s unless a test shortens it.
    void SetThreadWait(uint32_t milliseconds) { m_threadWaitMs = milliseconds; }
    bool HasSamplingThread() const { return m_samplingThread != nullptr; }
    // Watches one input outside a run for the level meters; false with the unit's error
    // recorded when it cannot.
    bool StartMonitoring(int32_t inputIndex);
    bool HasLevelThread() const { return m_levelThread != nullptr; }
    DataStreamTransfer* MonitoredTransfer() const { return m_monitored; }
    void StopSamplingThread();
    void StopLevelThread();
    int32_t SetErrorIfNone(int32_t error);

    bool StopRequested() const override { return m_stopRequested.load(); }
    void ClearUnitSampling() override;
    void RequestStop() { m_stopRequested = true; }

    const std::array<Slot, kSlots>& Slots() const { return m_slots; }
    int32_t ActiveChannelCount() const { return m_activeChannels.load(); }
    int32_t SamplingChannelCount() const { return m_samplingChannels.load(); }
    int32_t Error() const { return m_error.load(); }
    int16_t LastAbortCode() const { return m_abortCode.load(); }
    bool IsSetUp() const { return m_setUp; }
    bool Started() const { return m_started; }
    SamplingUnit& Unit() const { return m_unit; }
    SignalPath& Path() const { return m_path; }
    std::mutex& Lock() { return m_lock; }

private:
    void SetUpSteps(int32_t& markerChannel);
    void SendChannelLists();
    void ListInput(Input& input);
    void Fill(ChanLongPairList& list, bool blockSizes);
    bool RetryableRefusal(int32_t deviceError) const;
    int StartFailed(int32_t code, int32_t detail = 0);
    void SendStop();
    // The reactions of a pass to one transfer's answer; true when the slot was active.
    bool React(Slot& slot, int16_t result, int32_t count, int& total);
    void LogAbort();

    SamplingUnit& m_unit;
    SignalPath& m_path;
    std::array<Slot, kSlots> m_slots{};
    std::mutex m_lock;
    std::atomic<int16_t> m_abortCode{kNoAbortCode};
    std::atomic<int32_t> m_error{kNoRunError};
    std::atomic<bool> m_stopRequested{false};
    bool m_setUp = false;
    bool m_started = false;
    std::atomic<int32_t> m_activeChannels{0};
    std::atomic<int32_t> m_samplingChannels{0};
    ThreadStarter m_threadStarter;
    std::atomic<bool> m_passBusy{false};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<uint64_t> m_passNanoseconds{0};
    std::atomic<uint64_t> m_longestPassNanoseconds{0};
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<TThread> m_samplingThread;
    std::unique_ptr<TThread> m_levelThread;
    DataStreamTransfer* m_monitored = nullptr;
    bool m_monitoredWasEnabled = false;
    std::vector<std::unique_ptr<TThread>> m_abandoned;
    uint32_t m_threadWaitMs = kThreadWaitMs;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_woken = false;
};
