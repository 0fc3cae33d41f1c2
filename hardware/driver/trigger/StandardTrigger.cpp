/*
 * Decides where a sweep starts and ends by reading one stream forward, sample by sample or in
 * skips. The caller repeats Update until it returns true, which fixes m_start, m_trigger and
 * m_end, then repeats Advance until the end is reached; Reset clears the result before the next
 * sweep. Positions are in ticks and -1 means not known. Reset leaves the reader where it is, so
 * the next search goes on from the end of the last sweep. Update and Advance do their reading
 * under the same lock.
 */
#include "hardware/driver/trigger/StandardTrigger.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/unit/TriggerSetup.h"

namespace {

// Positions stay finite whatever the settings: far beyond any run, well inside an int64.
constexpr double kFarthestTicks = 4.0e18;
constexpr double kArmedRecordStart = 2147483647.0;
// The longest wait a 32-bit millisecond count measures safely.
constexpr double kLongestWaitMs = 2147483647.0;
// A start lands a hundredth of a tick after its edge, inside the tick it names.
constexpr double kStartNudge = 0.01;

// NaN needs its own test because clamp would pass it through, and converting it to an integer is
// undefined. Infinities end at the bounds.
double Bounded(double ticks)
{
    if (std::isnan(ticks))
        return 0;
    return std::clamp(ticks, -kFarthestTicks, kFarthestTicks);
}

// The tick period is a divisor in DelayTicks and TicksOf, so zero must never be stored.
double UsablePeriod(double period)
{
    return std::isfinite(period) && period > 0 ? period : 1.0;
}

} // namespace

StandardTrigger::StandardTrigger(bool restartWait, uint32_t* waitBase, double tickPeriod, TriggerSetup& settings,
                                 double samplePeriod, bool stopAtPreTrigger, DriverClock& clock)
    : m_settings(&settings), m_tickPeriod(UsablePeriod(tickPeriod)), m_stopAtPreTrigger(stopAtPreTrigger),
      m_waitBase(waitBase), m_restartWait(restartWait), m_clock(clock)
{
    m_samplePeriod = UsablePeriod(samplePeriod);
}

StandardTrigger::StandardTrigger(bool restartWait, uint32_t* waitBase, double tickPeriod, TriggerSetup& settings,
                                 double samplePeriod, bool stopAtPreTrigger)
    : StandardTrigger(restartWait, waitBase, tickPeriod, settings, samplePeriod, stopAtPreTrigger, CurrentDriverClock())
{
}

// ---- settings as the trigger reads them -------------------------------------------------

int32_t StandardTrigger::GetSource()
{
    return m_settings->GetSource();
}

bool StandardTrigger::IsRising()
{
    return m_settings->sense == TriggerSetup::kSenseRising;
}

// A negative source means the trigger line, where only the bits in m_mask count; otherwise samples
// are compared with the level.
bool StandardTrigger::WatchesLine() const
{
    return m_settings->GetSource() < 0;
}

int16_t StandardTrigger::Watched() const
{
    return WatchesLine() ? m_mask : m_settings->level;
}

bool StandardTrigger::HasPreTrigger() const
{
    return m_settings->GetSource() != TriggerSetup::kSourceUser && m_settings->startMode == TriggerSetup::kStartBeforeTrigger;
}

// For example, a start time of 0.001 s at 0.00001 s per tick gives 100 ticks.
double StandardTrigger::DelayTicks() const
{
    return Bounded(m_settings->StartSeconds() / m_tickPeriod);
}

int64_t StandardTrigger::TicksOf(double seconds) const
{
    return static_cast<int64_t>(std::trunc(Bounded(seconds / m_tickPeriod)));
}

// The largest int64 stands for a sweep with no length known beforehand. EndTicks differs for
// sweeps that stop after the trigger ends, where it still gives the stop time.
int64_t StandardTrigger::GetDurationTicks()
{
    if (!m_settings->UserTriggerOnly && m_settings->stopMode != TriggerSetup::kStopAfterStart)
        return std::numeric_limits<int64_t>::max();
    return TicksOf(m_settings->StopSeconds());
}

int64_t StandardTrigger::EndTicks() const
{
    // A sweep that ends after the trigger ends has no longest length, but its end still comes
    // the stop time after the last crossing.
    const TriggerSetup& s = *m_settings;
    if (s.UserTriggerOnly || s.stopMode == TriggerSetup::kStopAfterStart || s.stopMode == TriggerSetup::kStopAfterTriggerEnds)
        return TicksOf(s.StopSeconds());
    return std::numeric_limits<int64_t>::max();
}

// An end is at least one tick after its origin, even with a zero or negative stop time. The
// unlimited value from EndTicks is cut to kFarthestTicks.
double StandardTrigger::EndAfter(double from) const
{
    return Bounded(std::max(from + static_cast<double>(EndTicks()), from + 1));
}

void StandardTrigger::SetDelay(double seconds)
{
    m_settings->startTime = TriggerSetup::Duration(seconds);
}

double StandardTrigger::GetDelay()
{
    return HasPreTrigger() ? m_settings->StartSeconds() : 0;
}

double StandardTrigger::GetTimeBeforeStart()
{
    if (!HasPreTrigger())
        return 0;
    return std::max(0.0, m_earliest - (m_reader ? m_reader->TimeRead() : 0));
}

int32_t StandardTrigger::GetSweepCount()
{
    return m_settings->HasSweepLimit() ? m_settings->cycleCount : 0;
}

// ---- the wait for a user start ----------------------------------------------------------

uint32_t StandardTrigger::WaitMilliseconds(double rounding) const
{
    const double ms = m_settings->TimerPeriodSeconds() * 1000 + rounding;
    if (!(ms > 0))
        return 0;
    return static_cast<uint32_t>(std::min(ms, kLongestWaitMs));
}

uint32_t StandardTrigger::ElapsedSinceWaitBase() const
{
    // A difference of 32-bit counts stays right across the counter's wrap.
    return m_clock.Milliseconds() - *m_waitBase;
}

double StandardTrigger::GetWaitRemaining()
{
    const double ms = std::min(m_settings->TimerPeriodSeconds() * 1000, kLongestWaitMs);
    const uint32_t elapsed = ElapsedSinceWaitBase();
    // Comparing before subtracting keeps the result from going negative. A 0.5 s period with 200
    // ms elapsed leaves 0.3 s.
    if (ms > elapsed)
        return (ms - elapsed) * 0.001;
    return 0;
}

// ---- the sweep --------------------------------------------------------------------------

void StandardTrigger::Reset()
{
    // A negative m_start makes Update search again, and clearing m_started makes it repeat the
    // initial skip and the choice of state. The wait base is kept, so a timed wait runs on across
    // sweeps.
    m_start = m_trigger = m_end = -1;
    m_state = kReset;
    m_skipRemaining = m_initialSkip;
    m_started = false;
    m_previous = 0;
}

double StandardTrigger::GetRecordStart()
{
    if (!m_reader)
        return 0;
    switch (m_state) {
    case kReset:
    case kFillingPreTrigger:
        return 0;
    case kWaitingForUserStart:
    case kArmed:
        return kArmedRecordStart;
    default:
        return m_start;
    }
}

// Any other stop mode leaves the state as it was.
void StandardTrigger::EnterRecordingState()
{
    const TriggerSetup& s = *m_settings;
    if (s.UserTriggerOnly || s.stopMode == TriggerSetup::kStopManually || s.stopMode == TriggerSetup::kStopAfterStart)
        m_state = kRecording;
    else if (s.stopMode == TriggerSetup::kStopAfterTriggerEnds)
        m_state = kRecordingToNextTrigger;
}

void StandardTrigger::ChooseFirstState()
{
    const int32_t source = GetSource();
    // Cleared first so that a pre-trigger time from an earlier sweep cannot hold back one that has
    // none.
    m_earliest = 0;
    if (source == TriggerSetup::kSourceTimer) {
        m_state = kWaitingForUserStart;
    } else if (HasPreTrigger()) {
        m_state = kFillingPreTrigger;
        m_earliest = std::trunc(DelayTicks());
    } else {
        m_state = kArmed;
    }
}

bool StandardTrigger::StartAfterWait()
{
    // Data arriving during the wait is skipped, so that the sweep starts at the newest position
    // and not at an old one.
    if (ElapsedSinceWaitBase() < WaitMilliseconds(0.5)) {
        const double available = m_reader->AvailableTime();
        if (available > 0.5)
            m_reader->SkipTime(available);
        return false;
    }
    *m_waitBase += WaitMilliseconds(0.001);
    m_start = m_trigger = m_reader->TimeRead();
    m_end = EndAfter(m_start);
    m_state = kRecording;
    return true;
}

void StandardTrigger::FillPreTrigger()
{
    // Stops one sample short of m_earliest, since the sample read there becomes the predecessor
    // for the first comparison. With m_earliest at 100 and 10 ticks per sample, it skips to 90 and
    // reads up to 100.
    const double target = m_earliest - m_samplePeriod;
    if (target - m_reader->TimeRead() > 0.5)
        m_reader->SkipTime(target - m_reader->TimeRead());
    // Still about a sample or more short: the ring has run out, and a later Update goes on from
    // here.
    if (target - m_reader->TimeRead() >= 0.99 * m_samplePeriod)
        return;
    int16_t sample;
    if (m_reader->ReadTime(m_reader->TimePerSample(), &sample) > 0)
        m_previous = sample;
    else if (!WatchesLine())
        m_previous = m_settings->level;
    else
        m_previous = IsRising() ? m_mask : 0; // a line taken as already in its new state
}

// The sweep starts at position 0, so its length is also its end. A stop time of zero or less still
// gives one tick.
void StandardTrigger::StartWithoutTrigger()
{
    const TriggerSetup& s = *m_settings;
    const int64_t ticks = EndTicks();
    const double length = ticks > 0 ? Bounded(static_cast<double>(ticks)) : 1;
    if (s.UserTriggerOnly)
        m_end = length;
    else if (s.stopMode == TriggerSetup::kStopManually)
        m_end = -1;
    else if (s.stopMode == TriggerSetup::kStopAfterStart || s.stopMode == TriggerSetup::kStopAfterTriggerEnds)
        m_end = length;
    m_start = m_trigger = 0;
    EnterRecordingState();
}

// Reaching the level exactly is a crossing, but staying on it is not. Rising at level 100, the
// pair 99, 100 is an edge and 100, 105 is not. For the line, both samples are reduced to the
// masked bits first.
bool StandardTrigger::IsEdge(int16_t sample) const
{
    const int16_t watched = Watched();
    if (WatchesLine()) {
        const bool now = (sample & watched) != 0;
        const bool before = (m_previous & watched) != 0;
        return m_settings->sense == TriggerSetup::kSenseRising ? now && !before : !now && before;
    }
    if (m_settings->sense == TriggerSetup::kSenseRising)
        return sample >= watched && m_previous < watched;
    return sample <= watched && m_previous > watched;
}

// Tests the state of one sample without its predecessor, so it holds for as long as the trigger
// condition lasts.
bool StandardTrigger::MeetsLevel(int16_t sample) const
{
    const bool rising = m_settings->sense == TriggerSetup::kSenseRising;
    if (WatchesLine())
        return ((sample & m_mask) != 0) == rising;
    return rising ? sample >= m_settings->level : sample <= m_settings->level;
}

void StandardTrigger::Search()
{
    const double perSample = m_reader->TimePerSample();
    int16_t sample;
    // When the data runs out, m_previous keeps the last sample, so an edge that falls between two
    // calls of Update is still found.
    while (m_reader->ReadTime(perSample, &sample) > 0) {
        if (!IsEdge(sample)) {
            m_previous = sample;
            continue;
        }
        // The edge sample's own position.
        m_trigger = Bounded(m_reader->TimeRead() - perSample);
        const double nudge = kStartNudge * m_tickPeriod;
        switch (m_settings->startMode) {
        case TriggerSetup::kStartAtTrigger:
            m_start = m_trigger;
            m_state = kRecording;
            break;
        case TriggerSetup::kStartAfterTrigger:
            m_start = Bounded(std::max(0.0, m_trigger + DelayTicks()) + nudge);
            m_state = kWaitingOutDelay;
            break;
        default:
            // A pre-trigger time longer than the stream before the edge would give a negative
            // start, which Update takes as no start found; hence the floor at 0.
            m_start = Bounded(std::max(0.0, m_trigger - DelayTicks()) + nudge);
            m_state = kRecording;
            break;
        }
        return;
    }
}

void StandardTrigger::SetEnd()
{
    const TriggerSetup& s = *m_settings;
    if (s.stopMode == TriggerSetup::kStopManually && !s.UserTriggerOnly) {
        m_end = -1;
        return;
    }
    if (s.stopMode == TriggerSetup::kStopAfterStart || s.UserTriggerOnly)
        m_end = EndAfter(m_start);
    else if (s.stopMode == TriggerSetup::kStopAfterTriggerEnds)
        m_end = EndAfter(m_trigger);
    // Happens when the start is delayed past the stop time. A trigger at 500, a start at 700 and a
    // stop time of 100 ticks give an end of 600, which becomes about 701.
    if (m_end <= m_start)
        m_end = Bounded(m_start + 1);
}

bool StandardTrigger::Update()
{
    if (!m_reader)
        return true;
    // Putting the base one full period back makes the first wait count as over. This is done once,
    // so later waits run their full time.
    if (m_restartWait) {
        *m_waitBase = m_clock.Milliseconds() - WaitMilliseconds(0.5);
        m_restartWait = false;
    }
    // Once a start is found, further calls read nothing and leave the position to Advance.
    if (m_start >= 0)
        return true;
    std::lock_guard lock(m_lock);
    while (!m_started) {
        if (m_reader->Available() == 0)
            return false;
        // The skip may take several calls, as the data arrives. The loop then checks again for
        // available data, because skipping may have used it up.
        if (m_skipRemaining != 0) {
            const double skipped = m_skipRemaining > 0 ? m_reader->SkipTime(static_cast<double>(m_skipRemaining)) : 0;
            // What is shorter than a sample can never be skipped.
            m_skipRemaining = skipped > 0 ? std::max<int64_t>(0, m_skipRemaining - static_cast<int64_t>(skipped)) : 0;
            continue;
        }
        // Replaces the 0 left by Reset with a value from the stream, so that a signal already
        // above the level is not taken for a rising edge.
        m_reader->Peek(&m_previous);
        m_started = true;
        ChooseFirstState();
    }
    const int32_t source = GetSource();
    if (source == TriggerSetup::kSourceTimer)
        return StartAfterWait();
    // The 0.1 tick margin absorbs rounding in the read position. With m_stopAtPreTrigger set, even
    // the call that completes the filling returns false, and the search begins on the next one.
    if (m_reader->TimeRead() + 0.1 < m_earliest) {
        FillPreTrigger();
        if (m_stopAtPreTrigger)
            return false;
    } else {
        m_state = kArmed;
    }
    if (source == TriggerSetup::kSourceUser) {
        StartWithoutTrigger();
        return true;
    }
    Search();
    if (m_start < 0)
        return false;
    SetEnd();
    return true;
}

// Each sample that meets the condition pushes the end out to the stop time after it, so the sweep
// ends only after a quiet stretch of that length. If the condition last holds at read time 500 and
// the stop time is 200 ticks, the end is 700.
bool StandardTrigger::AdvanceToNextTrigger()
{
    const double perSample = m_reader->TimePerSample();
    int16_t sample;
    while (m_reader->ReadTime(perSample, &sample) > 0) {
        if (MeetsLevel(sample)) {
            m_state = kEndMoved;
            m_end = EndAfter(m_reader->TimeRead());
        }
        if (m_end > 0.5 && m_reader->TimeRead() >= m_end) {
            m_state = kSweepFinished;
            return true;
        }
    }
    return false;
}

bool StandardTrigger::AdvanceToEnd()
{
    // The stream has not reached the end yet, so the reader only keeps up with it and the caller
    // tries again.
    if (static_cast<double>(m_reader->RingTotalTime()) < m_end) {
        m_reader->SkipTime(kLargestSkip);
        return false;
    }
    // The next sweep searches from this sweep's end.
    const double behind = m_end - m_reader->TimeRead();
    if (behind > 0)
        m_reader->SkipTime(behind);
    m_state = kSweepFinished;
    return true;
}

bool StandardTrigger::Advance()
{
    if (!m_reader || m_start < 0)
        return false;
    if (m_state >= kSweepFinished)
        return true;
    // A delayed start leaves Search in kWaitingOutDelay. The state changes here once the reader is
    // more than a tick past the start.
    if (m_state < kRecording && m_start < m_reader->TimeRead() - 1)
        EnterRecordingState();
    std::lock_guard lock(m_lock);
    const TriggerSetup& s = *m_settings;
    // A manual stop has no end to find. The reader is still moved on, and the result stays false
    // until something else ends the sweep.
    if (!s.UserTriggerOnly && s.stopMode == TriggerSetup::kStopManually) {
        m_reader->SkipTime(kLargestSkip);
        return false;
    }
    // A user start has no signal whose end could be watched, so such a sweep ends by time alone.
    if (!s.UserTriggerOnly && s.stopMode == TriggerSetup::kStopAfterTriggerEnds && GetSource() != TriggerSetup::kSourceUser)
        return AdvanceToNextTrigger();
    return AdvanceToEnd();
}
