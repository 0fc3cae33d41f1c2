#pragma once
// While sampling, marks a new data range every interval and hands it to a target as its
// selection (the document, whose Data Pad adds a row for it), with a heartbeat for the
// Data Pad. It follows the recording as one of its on-line sinks.
#include <functional>

#include "app/data/interfaces/ICalculation.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/messages/Selection.h"

struct IAutoKymarDoc;

namespace Kymar {

class KymarMemData;

// Told that a range was taken, and every few seconds while sampling.
struct IOnlineDataHeartbeat : IUnknown {
    static constexpr IID iid = MakeGuid("7C1E9A44-2B6D-4F38-8E05-93D1A6B72C5E");
    virtual HRESULT DataTaken() = 0;
    virtual HRESULT Heartbeat() = 0;

protected:
    ~IOnlineDataHeartbeat() = default;
};

class OnlineDataSelector final : public IOnLineDataSink {
public:
    static constexpr int32_t kPriority = 200;
    static constexpr uint32_t kHeartbeatPeriod = 5000;
    static constexpr int32_t kSkipAfterRecord = 1;
    static constexpr int32_t kSkipAfterSampling = 5;

    // The target and the source are not counted: both are the data object that owns the
    // selector. The interval is in seconds.
    OnlineDataSelector(IAutoKymarDoc* target, KymarMemData* source, bool enabled, double interval);
    OnlineDataSelector(const OnlineDataSelector&) = delete;
    OnlineDataSelector& operator=(const OnlineDataSelector&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IOnLineDataSink
    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) override;
    HRESULT SamplingStarted() override;
    HRESULT RecordStarted(const TimeDate* start, uint32_t tickLow, uint32_t tickHigh, int32_t timeOriginTick,
                          VARIANT_BOOL automatic) override;
    HRESULT BlocksAdded(IAllChan*) override { return S_OK; }
    // 1 while the source does not hold the range's data yet, else 0.
    HRESULT DataAdded(int32_t ticks) override;
    HRESULT RecordEnded(uint32_t* changes) override;
    HRESULT SamplingStopped(VARIANT_BOOL) override { return S_OK; }
    HRESULT Notify(uint32_t code, int32_t value) override;
    HRESULT GetPriority(int32_t* priority) override;
    HRESULT GetChannelNeed(int32_t channel, int32_t a, int32_t b, int32_t* need) override;

    void SetOptions(bool enabled, double interval);
    void SetHeartbeatTarget(IOnlineDataHeartbeat* target) { m_heartbeat = target; }
    // The tick count in milliseconds; the system's unless a test sets its own.
    void SetTickSource(std::function<uint32_t()> ticks) { m_ticks = std::move(ticks); }
    // The source and target go before the selector when their owner dies.
    void Detach();

    int32_t TicksPerStep() const { return m_ticksPerStep; }
    bool IsSkipping() const { return m_skipping; }
    uint32_t RangeStart() const { return m_rangeStart; }
    uint32_t RangeEnd() const { return m_rangeEnd; }

private:
    ~OnlineDataSelector() = default;
    uint32_t Now() const;
    // Selects the range [start, end) in record ticks of the live record; false when the
    // source cannot place it.
    bool SelectRange();

    ULONG m_refs = 0;
    double m_interval;
    double m_tickPeriod = 1.0;
    Kel::COMPtr<IOnlineDataHeartbeat> m_heartbeat;
    uint32_t m_lastHeartbeat = 0;
    int32_t m_skipCount = 0;
    IAutoKymarDoc* m_target;
    KymarMemData* m_source;
    Kel::COMPtr<IAutoKymarSelection> m_range;
    int32_t m_ticksPerStep = 1;
    uint32_t m_rangeStart = 0;
    uint32_t m_rangeEnd = 0;
    int64_t m_accumulated = 0;
    HRESULT m_lastResult = S_OK;
    bool m_automatic = false;
    bool m_enabled;
    bool m_skipping = false;
    std::function<uint32_t()> m_ticks;
};

} // namespace Kymar
