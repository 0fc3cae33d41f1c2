#pragma once
// TriggerCallback: what the unit-global object asks of the trigger of an acquisition while it
// samples, and the positions and state every trigger keeps. Positions are times in ticks of
// the watched stream's reader; -1 is no position.
#include <cstdint>
#include <mutex>

class TriggerCallback {
public:
    enum State : int32_t {
        kReset = 0,
        kWaitingForUserStart = 1,
        kFillingPreTrigger = 2,
        kArmed = 3,
        kWaitingOutDelay = 4,
        kRecording = 5,
        kEndMoved = 6,
        kRecordingToNextTrigger = 7,
        kSweepFinished = 8,
    };
    static constexpr int16_t kTriggerLine = 0x4000;

    TriggerCallback() = default;
    virtual ~TriggerCallback() = default;
    TriggerCallback(const TriggerCallback&) = delete;
    TriggerCallback& operator=(const TriggerCallback&) = delete;

    virtual void Reset() {}
    // Until it answers true: looks for the start of the sweep.
    virtual bool Update() { return false; }
    // Until it answers true: follows the sweep to its end.
    virtual bool Advance() { return false; }
    // The earliest position still to be recorded.
    virtual double GetRecordStart() { return m_start; }
    virtual double GetStartPosition() { return m_start; }
    virtual double GetTriggerPosition() { return m_trigger; }
    // The end position; a moved end counts as taken.
    virtual double TakeEndPosition();
    virtual double GetWaitRemaining() { return 0; }
    virtual int32_t GetSource() { return 0; }
    virtual void SetDelay(double seconds) {}
    virtual double GetDelay() { return 0; }
    virtual double GetTimeBeforeStart() { return 0; }
    virtual double GetSamplePeriodSeconds() { return 0; }
    virtual int64_t GetDurationTicks() { return 0; }
    virtual int32_t GetSweepCount() { return 0; }
    virtual bool IsRising() { return false; }

    int32_t GetState() const { return m_state; }
    // The digital line watched when the source is the trigger input.
    void SetBitMask(int16_t mask) { m_mask = mask; }
    int16_t BitMask() const { return m_mask; }
    // Ticks skipped at the start of every sweep (a unit whose trigger line lags).
    void SetInitialSkip(int64_t ticks) { m_initialSkip = m_skipRemaining = ticks; }

protected:
    int32_t m_state = kReset;
    // The digital line watched when the source is the trigger input.
    int16_t m_mask = kTriggerLine;
    // Ticks per sample of the watched stream.
    double m_samplePeriod = 1.0;
    int64_t m_initialSkip = 0;
    double m_end = -1;
    double m_start = -1;
    double m_trigger = -1;
    int64_t m_skipRemaining = 0;
    std::mutex m_lock;
};

inline double TriggerCallback::TakeEndPosition()
{
    if (m_state == kEndMoved)
        m_state = kRecording;
    return m_end;
}
