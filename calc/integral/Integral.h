#pragma once
// The integral of one source over time, one output per input sample, in four modes, with an
// exponential decay or a reset on a timer, at each upward zero crossing or on a threshold
// crossing of a second source, and limited to a time window of the record. Its state at the
// start of each segment is cached (shared by clones), so a jump back into a long record
// integrates only from the nearest cached segment.
#include <cstdint>
#include <memory>

#include "base/containers/SmartPtr.h"
#include "calc/framework/ArrayCtorAddOnAccess.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/integral/IntegralParams.h"

namespace CalcEnumIntegral {

// The state at the first tick of one segment; acc holds the unset mark until written.
struct CCacheData {
    double acc = 0;
    double resetState = 0;
    int32_t resetStateBits = 0;
    int32_t windowState = 0;
    int32_t nextWindowState = 0;
    bool leadingNaN = true;
};

CCacheData UnsetCacheData();
bool IsSet(const CCacheData& entry);

using IntegralCache = CArrayCtorAddOnAccess<CCacheData>;

// When the integral restarts. The base never does (reset off, and decay).
class ResetBase {
public:
    ResetBase() = default;
    virtual ~ResetBase() = default;

    virtual void ClearState();
    virtual void RestoreState(int32_t bits, double time);
    virtual void SaveState(int32_t* bits, double* time) const;
    virtual void CopyParams(const IntegralParams& params);
    virtual void SetSecsPerTick(double secsPerTick);
    virtual std::unique_ptr<ResetBase> Clone() const;
    // The index in [0, count) of the sample at which the integral restarts, or -1.
    virtual int32_t FindReset(int32_t firstTick, int32_t count, const float* values);

    // The previous value, kept as float bits, and the time of the last reset.
    float Previous() const;
    void SetPrevious(float value);

protected:
    ResetBase(const ResetBase&) = default;

    IntegralParams m_params;
    double m_secsPerTick = 0;
    int32_t m_bits = 0;
    double m_time = 0;
};

class ResetTimed final : public ResetBase {
public:
    ResetTimed() = default;
    std::unique_ptr<ResetBase> Clone() const override;
    int32_t FindReset(int32_t firstTick, int32_t count, const float* values) override;

private:
    ResetTimed(const ResetTimed&) = default;
};

class ResetCycle final : public ResetBase {
public:
    ResetCycle() = default;
    std::unique_ptr<ResetBase> Clone() const override;
    int32_t FindReset(int32_t firstTick, int32_t count, const float* values) override;

private:
    ResetCycle(const ResetCycle&) = default;
};

class ResetEvent final : public ResetBase {
public:
    ResetEvent() = default;
    std::unique_ptr<ResetBase> Clone() const override;
    int32_t FindReset(int32_t firstTick, int32_t count, const float* values) override;

private:
    ResetEvent(const ResetEvent&) = default;
};

// The reset policy of a reset type, given the parameters.
std::unique_ptr<ResetBase> MakeReset(const IntegralParams& params);

class IntegralBase final : public CalcEnums::CalcEnumBase2 {
public:
    static constexpr int32_t kBufferSize = 128;

    IntegralBase(ICalcEnumClass2* classObject, IKymarData2* recording);
    IntegralBase(const IntegralBase& other);

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    // IEnumFloatEx
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    const IntegralParams& Params() const { return m_settings; }
    const IntegralCache& Cache() const { return *m_cache; }

private:
    struct Buffer {
        float values[kBufferSize];
        int32_t fill = 0;
        int32_t read = 0;
        HRESULT last = S_OK;

        int32_t Buffered() const { return fill - read; }
        void Empty() { fill = read = 0; }
        // Reads what fits, at most wanted values beyond those buffered.
        void Refill(IEnumFloatEx* source, int32_t wanted);
    };

    void Restart();
    void ClearRunState();
    void RestoreFrom(const CCacheData& entry);
    bool CacheUsable() const;
    int32_t SegmentLength(int32_t segment) const;
    void AdvanceStretch();
    // The boundary within [tick, tick + count) at which the window changes state, or -1.
    int32_t WindowBoundary(int32_t tick, int32_t count);
    void Integrate(const float* x, float* out, int32_t count);

    IntegralParams m_settings;
    double m_acc = 0;
    double m_decay = 1.0;
    int32_t m_tick = 0;
    int32_t m_stretchEnd = 0;
    int32_t m_segment = 0;
    int32_t m_startSegment = 0;
    int32_t m_dataFlags = 0;
    Kel::String m_eventUnits;
    bool m_restartPending = false;
    bool m_hasEventSource = false;
    bool m_leadingNaN = true;
    int32_t m_windowState = 0;
    int32_t m_nextWindowState = 0;
    std::unique_ptr<ResetBase> m_reset;
    Buffer m_sourceBuffer;
    Buffer m_eventBuffer;
    Kel::COMPtr<IEnumFloatEx> m_source;
    Kel::COMPtr<IEnumFloatEx> m_eventSource;
    std::shared_ptr<IntegralCache> m_cache;
};

} // namespace CalcEnumIntegral
