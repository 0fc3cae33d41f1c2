/*
 * Turns stimulus settings in seconds, hertz and levels into sample counts and sends them to the
 * unit's pulse and ramp objects. Setters store a value and mark it changed; Program works out the
 * counts for a sampling rate, sends what is needed and clears the marks once the unit has accepted
 * the commands. Start then sends the position for the actual start, so it belongs after Program.
 * While a source has users, Program only stores its arguments, and the last RemoveUser calls it
 * again with them.
 */
#include "hardware/driver/outputs/OutSources.h"

#include <algorithm>
#include <cmath>

#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

// OutSource

OutSource::OutSource(SMessageControlBlock& control, UnitContext& unit, FourCharCode classCode)
    : ClassMessageHandler(control, true, classCode), m_unit(unit)
{
}

void OutSource::Describe(Kel::WOStream& out) const { ClassMessageHandler::Describe(out); }

int64_t OutSource::SamplesOf(double seconds, double rate)
{
    // Adding 0.5 before truncating rounds to the nearest sample: 0.0126 s at 1000 per second gives
    // 13.1 and so 13.
    const double samples = std::trunc(seconds * rate + 0.5);
    // Written as a negation so that NaN gives 0 as well, like negative times and those under half
    // a sample.
    if (!(samples >= 1))
        return 0;
    // Limited before the cast, because converting a double that is out of range is undefined. The
    // limit also fits an int32_t, which callers rely on when they narrow the result.
    return samples >= double(kMostSamples) ? kMostSamples : static_cast<int64_t>(samples);
}

void OutSource::SetHeight(int32_t value)
{
    // The mark stays until the value is sent: going from 5 to 7 and back to 5 still sends 5 again.
    if (value != m_level) {
        m_level = value;
        m_levelChanged = true;
    }
}

int32_t OutSource::GetCycle(bool) { return m_cycle; }

void OutSource::SetLength(int32_t samples)
{
    if (samples != m_length) {
        m_length = samples;
        m_lengthChanged = true;
    }
}

void OutSource::SetStartDelay(double seconds)
{
    if (seconds != m_startDelay) {
        m_startDelay = seconds;
        m_delayChanged = true;
    }
}

void OutSource::SetBaseLevel(int16_t level)
{
    if (level != m_base) {
        m_base = level;
        m_baseChanged = true;
    }
}

void OutSource::SetCycle(int32_t samples)
{
    if (samples != m_cycle) {
        m_cycle = samples;
        m_cycleChanged = true;
    }
}

int32_t OutSource::AddUser()
{
    // The first user drops whatever was stored earlier. kNoMode marks an empty store, so a program
    // stored with mode -1 would never be run.
    if (m_users++ == 0) {
        m_storedMode = kNoMode;
        m_storedFlag = 0;
    }
    return m_users;
}

void OutSource::RemoveUser()
{
    if (m_users == 0)
        return;
    if (--m_users == 0 && m_storedMode != kNoMode) {
        // The store is emptied before Program runs, so a program that raises is not tried again. A
        // ramp with a repeat pending stores its arguments anew.
        const int32_t mode = m_storedMode;
        m_storedMode = kNoMode;
        Program(m_storedRate, mode, m_storedFlag);
    }
}

void OutSource::Store(double rate, int32_t mode, int32_t flag)
{
    m_storedRate = rate;
    m_storedMode = mode;
    m_storedFlag = flag;
}

// PulseSource

PulseSource::PulseSource(SMessageControlBlock& control, UnitContext& unit) : OutSource(control, unit, kClass) {}

void PulseSource::Describe(Kel::WOStream& out) const
{
    out << u"Pulse source, ";
    OutSource::Describe(out);
}

void PulseSource::SetHeight(int32_t value)
{
    OutSource::SetHeight(value);
    // Tests the mark and not the new value, so a height changed while the unit was not sampling
    // goes out at the next call even if it is the same. If the command raises, the mark stays for
    // Program.
    if (m_unit.IsSampling() && m_levelChanged) {
        CommandInstance(SourceSelectors::kSetLHeight, static_cast<uint32_t>(m_level));
        m_levelChanged = false;
    }
}

void PulseSource::SetPulseRate(double hertz)
{
    if (hertz != m_pulseRate) {
        m_pulseRate = hertz;
        // A cycle of 0 tells Program to derive it from the pulse rate, since the sampling rate is
        // known only there.
        SetCycle(0);
    }
}

void PulseSource::SetPulseWidth(double seconds)
{
    if (seconds != m_pulseWidth) {
        m_pulseWidth = seconds;
        m_widthChanged = true;
    }
    // Done even for an unchanged width, so a width set after SetOnSamples always wins.
    m_onSamples = 0;
}

void PulseSource::SetOnSamples(int32_t samples)
{
    if (samples != m_onSamples) {
        m_onSamples = samples;
        m_onChanged = true;
    }
}

int PulseSource::Program(double rate, int32_t mode, int32_t flag)
{
    if (Users() > 0) {
        Store(rate, mode, flag);
        return 1;
    }
    m_lastRate = rate;
    SetLength(static_cast<int32_t>(SamplesOf(m_unit.GetTriggerSpan(), rate)));
    const int32_t on = m_onSamples != 0 ? m_onSamples : static_cast<int32_t>(SamplesOf(m_pulseWidth, rate));
    // The on time can change without any setter call: a width of 1 ms is 10 samples at 10 kHz but
    // 20 at 20 kHz. Hence the comparison with the count last sent.
    if (on != m_sentOnSamples)
        m_onChanged = true;
    // Also catches NaN, and has to precede the division by the pulse rate.
    if (!(m_pulseRate > 0))
        throw SError(SError::BadPulseRate);
    if (m_cycle == 0)
        SetCycle(static_cast<int32_t>(SamplesOf(1 / m_pulseRate, rate)));
    // Checked before anything is sent, because an off time below zero would wrap to a huge
    // unsigned count. At 100 Hz and 10 kHz the cycle is 100 samples, so 10 on samples leave 90
    // off.
    if (on >= m_cycle)
        throw SError(SError::BadPulseWidth);
    if (m_cycleChanged || m_onChanged || m_widthChanged)
        CommandInstance(SourceSelectors::kSetOffTime, static_cast<uint32_t>(m_cycle - on));
    if (m_onChanged || m_widthChanged)
        CommandInstance(SourceSelectors::kSetOnTime, static_cast<uint32_t>(on));
    m_sentOnSamples = on;
    m_cycleChanged = m_onChanged = m_widthChanged = false;
    if (m_levelChanged)
        CommandInstance(SourceSelectors::kSetLHeight, static_cast<uint32_t>(m_level));
    m_levelChanged = false;
    if (m_baseChanged)
        CommandInstance(SourceSelectors::kSetBase, static_cast<uint16_t>(m_base));
    m_baseChanged = false;
    if (m_lengthChanged || m_delayChanged) {
        // Programming puts the pulse start a whole run length behind the delay, for example 100 +
        // 5000 = 5100; Start later sends the delay alone under the same selector. The sum is 64
        // bits wide, so it cannot overflow before it is limited.
        const int64_t start = std::min(SamplesOf(m_startDelay, rate) + m_length, kMostSamples);
        CommandInstance(SourceSelectors::kSetPulseStart, static_cast<uint32_t>(start));
    }
    m_lengthChanged = m_delayChanged = false;
    return 1;
}

void PulseSource::Start(double rate)
{
    CommandInstance(SourceSelectors::kSetPulseStart, static_cast<uint32_t>(SamplesOf(m_startDelay, rate)));
}

// RampSource

RampSource::RampSource(SMessageControlBlock& control, UnitContext& unit) : OutSource(control, unit, kClass) {}

void RampSource::Describe(Kel::WOStream& out) const
{
    out << u"Pulse/Ramp source, ";
    OutSource::Describe(out);
}

void RampSource::SetHeight(int32_t value) { OutSource::SetHeight(value); }

void RampSource::SetStartLevel(int16_t level) { SetBaseLevel(level); }

void RampSource::SetStepWidth(double seconds)
{
    if (seconds != m_stepWidth) {
        m_stepWidth = seconds;
        m_stepChanged = true;
    }
}

void RampSource::SetStepPulseTime(double seconds) { m_stepPulseTime = seconds; }

void RampSource::SetStepCount(int16_t count)
{
    if (count != m_stepCount) {
        m_stepCount = count;
        m_stepChanged = true;
    }
}

void RampSource::SetStepOffset(int32_t samples) { m_stepOffset = samples; }

int RampSource::Program(double rate, int32_t mode, int32_t flag)
{
    // Unlike a pulse source, a ramp is also held back while a repeat is pending.
    if (RepeatPending() || Users() > 0) {
        Store(rate, mode, flag);
        return 1;
    }
    // A step of t samples; as many steps as the trigger span holds, at most the step count.
    const int64_t t = SamplesOf(m_stepWidth, rate);
    const int64_t period = SamplesOf(m_unit.GetTriggerSpan(), rate);
    // With steps of 100 samples a span of 5500 holds 55 steps; a step count of 20 cuts that to 20,
    // for a total of 2000. A step width that rounds to no samples gives no steps, and a step count
    // of 0 or less sets no limit.
    int64_t steps = t > 0 ? period / t : 0;
    if (m_stepCount > 0)
        steps = std::min<int64_t>(steps, m_stepCount);
    // No step would divide the level difference by zero.
    if (steps <= 0)
        throw SError(SError::StimSetupError);
    const int64_t total = std::min(steps * t, kMostSamples);
    m_lastRate = rate;
    // Both are sent when either differs. They start at -1, so the first programming always sends
    // them.
    if (period != m_period || t != m_stepLength) {
        CommandInstance(SourceSelectors::kSetPeriod, static_cast<uint32_t>(period));
        CommandInstance(SourceSelectors::kSetStepLen, static_cast<uint32_t>(t));
        m_period = static_cast<int32_t>(period);
        m_stepLength = static_cast<int32_t>(t);
    }
    CommandInstance(SourceSelectors::kSetStepPulse, static_cast<uint32_t>(SamplesOf(m_stepPulseTime, rate)));
    // Start sends another count under this selector, so the total must go out at every
    // programming.
    CommandInstance(SourceSelectors::kSetRampSamples, static_cast<uint32_t>(total));
    if (m_levelChanged || m_baseChanged || m_stepChanged || steps != m_steps) {
        CommandInstance(SourceSelectors::kSetBigStepSize, uint32_t(0));
        // The step is the level difference shared among the steps: from 200 to 1000 in 20 steps it
        // is 40, and a falling ramp gives a negative one. A new number of steps alone therefore
        // needs a new size.
        CommandInstance(SourceSelectors::kSetStepSize, Fixed32(double(m_level - m_base) / double(steps)));
        if (m_baseChanged)
            CommandInstance(SourceSelectors::kSetBase, static_cast<uint16_t>(m_base));
    }
    m_levelChanged = m_baseChanged = m_stepChanged = false;
    m_steps = static_cast<int32_t>(steps);
    SetCycle(static_cast<int32_t>(total));
    SetLength(static_cast<int32_t>(total));
    // The two setters have just raised these marks, but a ramp has no command that depends on
    // them; the values are only kept for the getters.
    m_cycleChanged = m_lengthChanged = false;
    return 1;
}

void RampSource::Start(double rate)
{
    int64_t at = m_stepOffset;
    // The start delay counts only for a triggered source: an offset of 50 with 0.01 s at 10 kHz
    // gives 150, otherwise 50.
    if (Triggered())
        at = std::min(at + SamplesOf(m_startDelay, rate), kMostSamples);
    CommandInstance(SourceSelectors::kSetRampSamples, static_cast<uint32_t>(at));
}
