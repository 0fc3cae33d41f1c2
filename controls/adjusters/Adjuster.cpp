/*
 * Keeps a number inside two limits and on a grid, and announces changes to one site and then to
 * the observers. Setting, typing and dragging meet in SetValueClamped, which clears m_notified
 * when the snapped value differs, and NotifyValue sets it again. Value and resolution share that
 * mark, so a change made silently stays pending until a later call announces it. LogAdjuster swaps
 * the linear mapping between value and position for a logarithmic one and steps by fractions of
 * the scale. Its StepFraction depends on a count that StepCount stores, so StepCount has to run
 * first.
 */
#include "controls/adjusters/Adjuster.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"

namespace {

// Set while an adjuster destroys itself.
constexpr int32_t kDestroyingCount = -0x3FFFFFFF;
// How far a computed ratio may sit from a table boundary and still count as on it.
constexpr double kRatioTolerance = 1e-9;
// SetLimits' default resolution: a thousandth of the span.
constexpr double kSpanResolution = 0.001;
constexpr double kResolutionToStep = 10.0;
// SetResolution's bounds on the step.
constexpr double kMinimumStepInResolutions = 5.0;
constexpr double kMaximumStepOfSpan = 0.2;
// The log adjuster's own quantum and resolution.
constexpr double kLogQuantum = 0.01;
constexpr double kLogResolution = 0.01;
constexpr double kLogStep = 0.1;
constexpr double kLogStepCountCap = 20.0;

} // namespace

// ---- AdjusterSite ----

void AdjusterSite::Add(Adjuster* adjuster)
{
    if (!adjuster)
        return;
    m_adjusters.Add(adjuster);
    adjuster->SetSite(this);
}

Adjuster* AdjusterSite::Find(uint32_t adjusterId) const
{
    for (int32_t i = 0; i < m_adjusters.Count(); ++i)
        if (m_adjusters[i]->AdjusterId() == adjusterId)
            return m_adjusters[i];
    return nullptr;
}

// ---- Adjuster ----

Adjuster::Adjuster(uint32_t adjusterId, TQuonId eventId) : m_adjusterId(adjusterId), m_eventId(eventId) {}

// The bases are built afresh. The list is kept by hand, so a field added to Adjuster must be added
// here too, or the copy gets its default.
Adjuster::Adjuster(const Adjuster& other)
    : QuonSubject(), Kel::CComObjectRoot(), m_adjusterId(other.m_adjusterId), m_eventId(other.m_eventId),
      m_site(other.m_site), m_text(other.m_text), m_siteCallsEnabled(other.m_siteCallsEnabled),
      m_stepCount(other.m_stepCount), m_resolution(other.m_resolution), m_step(other.m_step),
      m_stepFixed(other.m_stepFixed), m_notified(other.m_notified), m_changed(other.m_changed)
{
}

Adjuster::~Adjuster() = default;

HRESULT Adjuster::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == ISubject::iid) {
        *object = static_cast<ISubject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Adjuster::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        // A reference taken and given back during destruction then counts from a large negative
        // number, so it cannot reach zero and delete a second time.
        m_refCount = kDestroyingCount;
        delete this;
    }
    return static_cast<ULONG>(left);
}

bool Adjuster::IsEqual(const Adjuster& other) const { return other.GetValue() == GetValue(); }

void Adjuster::SetText(const Kel::String& text)
{
    m_text = text;
    NotifyObservers(Quon::kAdjusterTextChanged, nullptr);
}

void Adjuster::SendValueEvent(uint32_t flag) { NotifyObservers(m_eventId, &flag); }

// Calls the site even while SuspendSite is in force, unlike DoubleAdjuster::NotifyValue. The mark
// is set before the calls, so a listener that sets the same value again does not start another
// round.
void Adjuster::NotifyChanged(uint32_t flag)
{
    m_notified = true;
    if (m_site)
        m_site->AdjusterChanged(this, flag != 0);
    SendValueEvent(flag);
}

void Adjuster::NotifySite(uint32_t flag)
{
    m_siteCallsEnabled = true;
    if (m_site)
        m_site->AdjusterChanged(this, flag != 0);
}

// ---- DoubleAdjuster ----

void DoubleAdjuster::NotifyValue(uint32_t flag)
{
    m_notified = true;
    if (m_site && m_siteCallsEnabled)
        m_site->AdjusterChanged(this, flag != 0);
    SendValueEvent(flag);
}

// The result is read before announcing: false means this value had not been told yet. With notify
// false the mark stays cleared, so the next notifying call announces the value even if it is the
// same.
bool DoubleAdjuster::SetValueClamped(double x, uint32_t flag, bool notify)
{
    double snapped = x;
    SnapToGrid(m_lower, m_upper, m_quantum, snapped);
    if (snapped != m_value) {
        m_changed = true;
        m_value = snapped;
        m_notified = false;
    }
    const bool announced = m_notified;
    if (notify && !m_notified)
        NotifyValue(flag);
    return announced;
}

void DoubleAdjuster::StepUp(double amount, uint32_t flag) { SetValueClamped(m_value + amount, flag, true); }
void DoubleAdjuster::StepDown(double amount, uint32_t flag) { SetValueClamped(m_value - amount, flag, true); }
bool DoubleAdjuster::SetValue(double x, uint32_t flag) { return SetValueClamped(x, flag, true); }

bool DoubleAdjuster::SetFromText(const Kel::String& text, uint32_t flag)
{
    const double x = ParseNumberWithSIPrefix(text, m_defaultPrefix, m_usePrefixes, nullptr);
    return SetValueClamped(x, flag, true);
}

bool DoubleAdjuster::SetFraction(double f, uint32_t flag, bool notify)
{
    return SetValueClamped(m_lower + (m_upper - m_lower) * f, flag, notify);
}

// The tolerance is this object's quantum, so swapping the two can change the answer.
bool DoubleAdjuster::IsEqual(const Adjuster& other) const
{
    const auto* same = dynamic_cast<const DoubleAdjuster*>(&other);
    return same && std::fabs(same->m_value - m_value) <= m_quantum;
}

// A span below the quantum counts as full, which keeps a zero span out of the division. An x
// outside the limits gives a result outside 0..1.
double DoubleAdjuster::GetFraction(double x) const
{
    const double span = m_upper - m_lower;
    if (span < m_quantum)
        return 1.0;
    return (x - m_lower) / span;
}

Kel::String DoubleAdjuster::GetText() const
{
    Kel::OStringStream out;
    out.SetDecimalSeparator(std::u16string(LocaleInfo::EnsureInstance().decimalSeparator.View()));
    if (m_usePrefixes)
        WriteRoundedWithPrefix(m_value, m_quantum, m_lowestExponent, m_highestExponent, out);
    else
        WriteRounded(m_value, m_quantum, out);
    if (!m_units.IsEmpty()) {
        if (!m_usePrefixes)
            out << u' ';
        out << m_units;
    }
    return out.str();
}

// Half a quantum of slack keeps rounding error from looking like room: with upper 10 and quantum
// 0.1, stepping up ends at 9.95.
bool DoubleAdjuster::CanStepUp() const { return m_value < m_upper - m_quantum / 2; }
bool DoubleAdjuster::CanStepDown() const { return m_value > m_lower + m_quantum / 2; }

// Chooses the density from the leading digits of the span: 15 gives d = 1.5 and 10 * 1.5 + 1 = 16
// positions, while 300 gives d = 3 and 2 * 3 + 1 = 7. The second test also catches a span that is
// negative or NaN.
int DoubleAdjuster::StepCount()
{
    const double span = m_upper - m_lower;
    if (std::fabs(span) < m_quantum || !(span > 0))
        return 1;
    // The leading digits of the span, 1 <= d < 10.
    double d = span / std::pow(10.0, std::floor(std::log10(span)));
    if (d >= 10.0 - kRatioTolerance)
        d /= 10.0;
    double count = 0;
    if (d < 2 - kRatioTolerance)
        count = 10 * d + 1;
    else if (d <= 2.5 + kRatioTolerance)
        count = 4 * d + 1;
    else if (d <= 5 + kRatioTolerance)
        count = 2 * d + 1;
    else
        count = d + 1;
    return static_cast<int>(count + kRatioTolerance);
}

double DoubleAdjuster::StepFraction(int i) { return static_cast<double>(i) / StepCount(); }

// The bounds apply in order and the last one wins: the step is raised to five resolutions, cut to
// a fifth of the span, then raised to one resolution if that left it smaller. Resolution 0.5 and
// step 2 on 0..100 give 2.5. A call that changes nothing still announces a pending value.
void DoubleAdjuster::SetResolution(double resolution, double step, bool fixed)
{
    const double r = std::max(resolution, m_quantum);
    double s = std::max(step, kMinimumStepInResolutions * r);
    s = std::min(s, kMaximumStepOfSpan * (m_upper - m_lower));
    s = std::max(s, r);
    if (r != m_resolution || s != m_step || fixed != m_stepFixed) {
        m_resolution = r;
        m_step = s;
        m_stepFixed = fixed;
        m_notified = false;
    }
    if (m_notified)
        return;
    m_notified = true;
    if (m_site && m_siteCallsEnabled)
        m_site->AdjusterChanged(this, false);
    SendValueEvent(0);
}

HRESULT DoubleAdjuster::SetLimits(double lower, double upper, double quantum)
{
    // SetResolution reads the quantum as its lower bound, so it has to be new by then.
    m_quantum = quantum;
    if (!m_stepFixed) {
        const double r = std::max((upper - lower) * kSpanResolution, quantum);
        SetResolution(r, kResolutionToStep * r, false);
    }
    m_lower = lower;
    m_upper = upper;
    SetValueClamped(m_value, 0, true);
    NotifyObservers(Quon::kAdjusterLimitsChanged, nullptr);
    return S_OK;
}

void DoubleAdjuster::SetPrefixRange(char16_t low, char16_t high)
{
    int lowest = ExponentForSIPrefix(low);
    int highest = ExponentForSIPrefix(high);
    if (lowest > highest)
        std::swap(lowest, highest);
    m_lowestExponent = lowest;
    m_highestExponent = highest;
}

// ---- LogAdjuster ----

LogAdjuster::LogAdjuster(uint32_t adjusterId, TQuonId eventId) : DoubleAdjuster(adjusterId, eventId)
{
    m_quantum = kLogQuantum;
    SetResolution(kLogResolution, kLogStep, true);
}

double LogAdjuster::GetFraction(double x) const
{
    if (x <= m_lower)
        return 0.0;
    if (x >= m_upper || m_lower == m_upper)
        return 1.0;
    return std::max(0.0, std::log(x / m_lower) / std::log(m_upper / m_lower));
}

bool LogAdjuster::SetFraction(double f, uint32_t flag, bool notify)
{
    return SetValueClamped(m_lower * std::pow(m_upper / m_lower, f), flag, notify);
}

// Here amount is a part of the whole scale, not a value: from 10 on 1..1000, a third leads to 100.
// A negative amount steps down.
void LogAdjuster::StepUp(double amount, uint32_t flag)
{
    if (amount == 0 || m_lower == m_upper)
        return;
    const double old = m_value;
    // Silent, so that the corrections below come before the one announcement.
    SetFraction(GetFraction(old) + amount, flag, false);
    const bool up = amount > 0;
    const double moved = up ? m_value - old : old - m_value;
    if (moved < m_quantum) {
        m_value = up ? old + m_quantum : old - m_quantum;
        m_changed = true;
        m_notified = false;
    }
    // The forced quantum bypassed the snapping, so the limits are applied by hand. At an upper
    // limit of 1000 the value goes to 1000.01 and back, and is announced though unchanged.
    if (m_value < m_lower) {
        m_value = m_lower;
        m_notified = false;
    } else if (m_value > m_upper) {
        m_value = m_upper;
        m_notified = false;
    }
    if (!m_notified)
        NotifyValue(flag);
}

void LogAdjuster::StepDown(double amount, uint32_t flag) { StepUp(-amount, flag); }

// Counts by decades: 1..1000 spans 3 and gets 5 * 3 = 15 positions, 1..1e6 gets 2 * 6 = 12. Up to
// 1.2 decades the ratio itself is the count, so 1..10 gets 10.
int LogAdjuster::StepCount()
{
    const double n = std::trunc(m_upper / m_lower);
    if (!(n > 0))
        return 1;
    const double l = std::log10(n);
    if (l > kLogStepCountCap)
        m_logStepCount = kLogStepCountCap;
    else if (l > 10)
        m_logStepCount = l;
    else if (l >= 5)
        m_logStepCount = 2 * l;
    else if (l > 1.2)
        m_logStepCount = 5 * l;
    else
        m_logStepCount = n;
    return static_cast<int>(m_logStepCount + kRatioTolerance);
}

// Here i = 1 gives 0 and the stored count gives 1. i must be at least 1, as the logarithm of 0 is
// infinite. After new limits the old count holds until StepCount runs again.
double LogAdjuster::StepFraction(int i)
{
    if (m_logStepCount <= 1)
        return 1.0;
    return std::log10(static_cast<double>(i)) / std::log10(m_logStepCount);
}

HRESULT LogAdjuster::SetLimits(double lower, double upper, double quantum)
{
    // Written as negations so that NaN is refused too, before a field is touched.
    if (!(lower > 0) || !(upper >= lower))
        return E_FAIL;
    m_lower = lower;
    m_upper = upper;
    m_quantum = quantum;
    SetValueClamped(m_value, 0, true);
    NotifyObservers(Quon::kAdjusterLimitsChanged, nullptr);
    return S_OK;
}
