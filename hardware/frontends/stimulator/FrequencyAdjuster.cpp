/*
 * Adjusts a repetition rate that can be shown and entered as pulses per minute, hertz or a period.
 * The value, its limits and its quantum are held as a period in seconds in every mode, so a mode
 * change alters only the presentation. Setters convert to a period first and then snap, store and
 * announce it. Since a higher rate is a shorter period, fractions and steps run in reverse in the
 * frequency modes.
 */
#include "hardware/frontends/stimulator/FrequencyAdjuster.h"

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"

namespace {

// Periods are in seconds: limits of 0.001 and 1.0 mean 1 to 1000 Hz, or 60 to 60000 PPM.
constexpr double kInitialPeriod = 1.0;
constexpr double kInitialLower = 0.001;
constexpr double kInitialUpper = 1.0;
constexpr double kInitialQuantum = 0.0001;
constexpr double kInitialResolution = 0.01;
constexpr double kInitialStep = 0.1;
constexpr double kSecondsPerMinute = 60.0;

const Kel::String& ModeUnits(FrequencyAdjuster::Mode mode)
{
    static const Kel::String perMinute(u"PPM");
    static const Kel::String hertz(u"Hz");
    static const Kel::String seconds(u"s");
    switch (mode) {
    case FrequencyAdjuster::kPerMinute:
        return perMinute;
    case FrequencyAdjuster::kHertz:
        return hertz;
    default:
        return seconds;
    }
}

} // namespace

FrequencyAdjuster::FrequencyAdjuster(uint32_t adjusterId, TQuonId eventId) : LogAdjuster(adjusterId, eventId)
{
    m_value = kInitialPeriod;
    m_lower = kInitialLower;
    m_upper = kInitialUpper;
    m_quantum = kInitialQuantum;
    SetResolution(kInitialResolution, kInitialStep, true);
    m_units = ModeUnits(m_mode);
    // Cleared last, so that the initial set-up above does not count as a change.
    m_changed = false;
}

// A stored 0.5 reads as 120 PPM, 2 Hz or 0.5 s. The division relies on the period never being 0.
double FrequencyAdjuster::GetValue() const
{
    switch (m_mode) {
    case kPerMinute:
        return kSecondsPerMinute / m_value;
    case kHertz:
        return 1.0 / m_value;
    default:
        return m_value;
    }
}

// Returns whether the value had already been announced. A value stored earlier with notify off is
// still announced by a later call that brings the same value.
bool FrequencyAdjuster::SetValueClamped(double period, uint32_t flag, bool notify)
{
    double snapped = period;
    SnapToGrid(m_lower, m_upper, m_quantum, snapped);
    // Compared after snapping, so a request that lands on the current grid point is no change.
    if (snapped != m_value) {
        m_value = snapped;
        m_notified = false;
    }
    const bool announced = m_notified;
    if (notify && !m_notified)
        NotifyValue(flag);
    return announced;
}

bool FrequencyAdjuster::SetValue(double x, uint32_t flag)
{
    if (m_mode == kPeriod)
        return SetValueClamped(x, flag, true);
    // For example, 120 PPM is 2 Hz and so 0.5 s. With an upper limit of 1 s, 30 PPM is 0.5 Hz,
    // below the slowest 1 Hz, and becomes 1 s.
    const double hertz = m_mode == kPerMinute ? x / kSecondsPerMinute : x;
    // Slower than the longest period allows (and any rate of 0 or less) is the longest.
    const double period = hertz < 1.0 / m_upper ? m_upper : 1.0 / hertz;
    return SetValueClamped(period, flag, true);
}

bool FrequencyAdjuster::SetFrequency(double hertz, uint32_t flag)
{
    // Written as a negated test so that NaN, like 0 and negative rates, gives the longest period.
    if (!(hertz > 0))
        hertz = 1.0 / m_upper;
    return SetValueClamped(1.0 / hertz, flag, true);
}

// The number is taken in the units of the current mode: 90 in PPM mode is 1.5 Hz. A mode outside
// the three sets nothing and returns false.
bool FrequencyAdjuster::SetFromText(const Kel::String& text, uint32_t flag)
{
    const double x = ParseNumberWithSIPrefix(text, m_defaultPrefix, m_usePrefixes, nullptr);
    switch (m_mode) {
    case kPerMinute:
        return SetFrequency(x / kSecondsPerMinute, flag);
    case kHertz:
        return SetFrequency(x, flag);
    case kPeriod:
        return SetValue(x, flag);
    }
    return false;
}

// Mirrored so that 1 is the highest frequency: a period at 0.25 of the scale reports 0.75.
// SetFraction mirrors it back, and the two must change together.
double FrequencyAdjuster::GetFraction(double period) const
{
    const double fraction = LogAdjuster::GetFraction(period);
    return InFrequencyMode() ? 1.0 - fraction : fraction;
}

bool FrequencyAdjuster::SetFraction(double f, uint32_t flag, bool notify)
{
    return LogAdjuster::SetFraction(InFrequencyMode() ? 1.0 - f : f, flag, notify);
}

const Kel::String& FrequencyAdjuster::UnitsText() const { return ModeUnits(m_mode); }

Kel::String FrequencyAdjuster::GetText() const
{
    if (!InFrequencyMode())
        return LogAdjuster::GetText();
    Kel::OStringStream out;
    out.SetDecimalSeparator(std::u16string(LocaleInfo::EnsureInstance().decimalSeparator.View()));
    WriteRounded(GetValue(), m_quantum, out);
    out << u' ' << UnitsText();
    return out.str();
}

// The margin of half a quantum absorbs rounding: with a lower limit of 0.001 and a quantum of
// 0.0001, 0.00104 already counts as the limit.
bool FrequencyAdjuster::CanStepUp() const
{
    return InFrequencyMode() ? m_value > m_lower + m_quantum / 2 : m_value < m_upper - m_quantum / 2;
}

bool FrequencyAdjuster::CanStepDown() const
{
    return InFrequencyMode() ? m_value < m_upper - m_quantum / 2 : m_value > m_lower + m_quantum / 2;
}

void FrequencyAdjuster::StepUp(double amount, uint32_t flag)
{
    if (amount == 0 || m_lower == m_upper)
        return;
    // Up is toward higher frequencies: a shorter period in the frequency modes.
    const double e = InFrequencyMode() ? -amount : amount;
    const double old = m_value;
    // Calls the base versions, since this class's own would mirror the fraction a second time.
    // Notification waits until the period is final.
    LogAdjuster::SetFraction(LogAdjuster::GetFraction(old) + e, flag, false);
    // Moves at least one quantum, because a small step may snap back to where it began: from
    // 0.0010 with a quantum of 0.0001, a longer period becomes at least 0.0011. The limits are
    // applied afterwards and win.
    double period = m_value;
    if (e >= 0 && period < old + m_quantum)
        period = old + m_quantum;
    else if (e < 0 && period > old - m_quantum)
        period = old - m_quantum;
    if (period < m_lower)
        period = m_lower;
    else if (period > m_upper)
        period = m_upper;
    if (period != m_value) {
        m_value = period;
        m_notified = false;
    }
    if (!m_notified)
        NotifyValue(flag);
}

// Keeps both texts so that SetMode can swap them later.
void FrequencyAdjuster::SetTexts(const Kel::String& frequencyText, const Kel::String& periodText)
{
    m_frequencyText = frequencyText;
    m_periodText = periodText;
    SetText(InFrequencyMode() ? m_frequencyText : m_periodText);
}

void FrequencyAdjuster::SetMode(Mode mode)
{
    // Set first, because the choice of text below depends on the mode. The stored period is not
    // touched.
    m_mode = mode;
    m_units = ModeUnits(mode);
    SetText(InFrequencyMode() ? m_frequencyText : m_periodText);
}
