#pragma once
// The peak detector of the peak finder: a resumable machine over one sample source whose
// whole state is a plain value, so a scanned stretch can end with its state stored and
// detection resume there later. A peak counts when the signal rises by at least the
// threshold above its trough and then falls by at least the threshold below the peak; a
// stretch flatter than the threshold for a whole reset period starts detection afresh and
// yields a gap event (no value).
#include <array>
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/IEnumValues.h"

namespace PeakCycEnum {

// The no-value float of a gap event.
inline constexpr uint32_t kNoValueFloatBits = 0x7F886000u;
float NoValueFloat();
bool IsNoValue(float value);

struct DetectorState {
    int32_t tick = 0;
    float peakValue = 0;
    float trough = 0;
    float maximum = 0;
    int32_t peakTick = 0;
    int32_t candidateTick = 0;
    bool phase = false;
    bool initPending = true;
    float offset = 0;
    float before = 0;
    float after = 0;
    bool afterSeen = true;
    float previous = 0;
    float windowMax = 0;
    float windowMin = 0;
    int32_t previousPeakTick = 0;

    // A maximum has been seen that is neither confirmed nor dropped yet.
    bool OpenRise() const { return candidateTick != peakTick; }
    // A state that starts afresh at tick with its next sample.
    static DetectorState FreshAt(int32_t tick);
};

// The source reader: a buffer of 1024 samples over the source's IEnumFloatEx.
class SampleReader {
public:
    static constexpr int32_t kBufferSize = 1024;

    SampleReader() = default;
    SampleReader(const SampleReader& other);
    SampleReader& operator=(const SampleReader&) = delete;
    ~SampleReader() = default;

    // Binds the source's IEnumFloatEx (the previous one released) and reads the first buffer;
    // false when the source does not answer it.
    bool Bind(IUnknown* source);
    void Unbind();
    bool Bound() const { return static_cast<bool>(m_source); }

    // Reads the next buffer; true when samples came.
    bool Refill();
    // Steps to the next sample, reading a new buffer past the end of this one.
    void Advance()
    {
        if (++m_current >= m_end)
            Refill();
    }
    bool HasSample() const { return m_current < m_end; }
    float Current() const { return *m_current; }
    // True when a sample is buffered, else reads and tells whether any came.
    bool EnsureBuffered() { return HasSample() || Refill(); }
    // Moves by n samples; the samples moved (n less what the source could not skip).
    int64_t MoveBy(int64_t n);
    // The position of the current sample.
    int64_t Position() const { return m_total - (m_end - m_current); }
    HRESULT LastResult() const { return m_lastResult; }

    // The buffered stretch, for the detector's inner loop.
    const float* CurrentPointer() const { return m_current; }
    const float* EndPointer() const { return m_end; }
    void SkipBuffered(int64_t n)
    {
        m_current += n;
        if (m_current >= m_end)
            Refill();
    }

private:
    const float* m_current = nullptr;
    const float* m_begin = nullptr;
    const float* m_end = nullptr;
    Kel::COMPtr<IEnumFloatEx> m_source;
    int32_t m_fetched = 0;
    int64_t m_total = 0;
    HRESULT m_lastResult = S_OK;
    std::array<float, kBufferSize> m_buffer{};
};

enum RunResult : int32_t { kEventReady = 0, kSoftStop = 1, kHardStop = 2, kNoMoreData = 3 };

class PeakDetector {
public:
    // threshold is raised to 1e-100; the reset period is periodMask + 1 ticks.
    PeakDetector(DetectorState& state, SampleReader& reader, double threshold, int32_t periodMask);

    // Starts the state afresh at its tick with sample x.
    void Reset(float x);
    // Reads until an event is ready (0), the soft stop (1), the hard stop (2) or the end of
    // the data (3); a stop below 0 is none. The soft stop never cuts a rise that began before it.
    int32_t Run(int32_t softStop, int32_t hardStop);
    // Moves the reader to the state's tick; false when the source ends first or the tick is
    // negative.
    bool SeekReader();

    static double RaisedThreshold(double minHeight);

private:
    // Reads the samples of one stretch without stops, period boundaries or buffer ends.
    bool RunStretch(const float* samples, int32_t count, int32_t& used);
    void Step()
    {
        m_reader.Advance();
        ++m_state.tick;
    }

    DetectorState& m_state;
    SampleReader& m_reader;
    double m_threshold;
    int32_t m_periodMask;
};

// The sub-tick offset of the parabola through before, peak and after, at most 0.4999.
float ParabolaVertex(float before, float peak, float after);

// The MinPeriod rule applied to an event Run yielded: whether it is kept; a kept peak becomes
// the previous one, a gap event clears it.
bool AcceptPeak(DetectorState& state, int32_t minPeriodTicks);

// Seconds to ticks rounded half up, saturating in the int32 range (0 for a non-finite count).
int32_t TicksOf(double seconds, double secsPerTick);
// The reset ticks of a Reset Time: -1 when it is not above 0.
int32_t ResetTicksOf(double resetTime, double secsPerTick);

} // namespace PeakCycEnum
