/*
 * Holds the settings of a stimulator that gives pulse trains, steps between two levels or isolated
 * current pulses, and sends them to output 0 of the attached unit as quick-set records. Numeric
 * settings live in adjusters: a change comes to AdjusterChanged, runs through the event table to
 * an On...Changed handler and from there to the matching Apply... method. Plain settings have
 * setters that store, send and then tell observers. ApplyAll sends the whole state as one batch.
 * Limits depend on kind, range, rate mode and sample interval, so these must be settled before
 * values are set. With no hardware the settings still change but nothing is sent.
 */
#include "hardware/frontends/stimulator/Stimulator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/frontends/stimulator/StimulatorTexts.h"
#include "hardware/unit/StreamFieldReader.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/DXGlobalHolder.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/SError.h"

using namespace StimIds;

namespace {

// Set while a stimulator destroys itself.
constexpr int32_t kStimulatorDestroying = -0x3FFFFFFF;

// How many AdjusterChanged calls are under way, counted over all stimulators together; a plain
// integer, so it holds for changes made on one thread.
int32_t g_siteNesting = 0;

// Counts the nesting down again even when an observer throws, so that SiteNesting cannot stay
// above 0 after the call.
class SiteNestingGuard {
public:
    SiteNestingGuard() { ++g_siteNesting; }
    ~SiteNestingGuard() { --g_siteNesting; }
    SiteNestingGuard(const SiteNestingGuard&) = delete;
    SiteNestingGuard& operator=(const SiteNestingGuard&) = delete;
};

// Clears a flag however the scope is left.
class FlagScope {
public:
    // The destructor writes false and not the earlier value, so a second scope on the same flag
    // inside the first would end it early for the outer one.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// The event table takes the address of a function that returns an id, so each constant id needs a
// function of its own; this makes one.
template <TQuonId Id>
TQuonId IdOf()
{
    return Id;
}

constexpr double kMicro = 1e-6;
// In hertz; its inverse, 0.0005 s, is the same shortest period that kDefaultRateLower gives.
constexpr double kMaxPulseRate = 2000.0;
constexpr double kLongestPeriod = 10.0;
// Periods in seconds: 0.25 s is 240 pulses per minute and 60 s is 1 per minute.
constexpr double kPerMinuteShortest = 0.25;
constexpr double kPerMinuteLongest = 60.0;
constexpr double kLongestStartDelay = 100.0;
// This and the next are fractions. They are taken of the distance between the limits, except for
// isolated pulse widths, where they are taken of the longest pulse.
constexpr double kStepResolutionOfSpan = 0.01;
constexpr double kStepOfSpan = 0.1;
constexpr double kIsolatedShortestPulse = 10e-6;
constexpr double kIsolatedLongestPulse = 2000e-6;
constexpr double kIsolatedPulseStep = 10e-6;
// In seconds. With millisecond times the step width runs up to this value; without them it starts
// here and runs to the next one.
constexpr double kShortStepWidthsEnd = 1.0;
constexpr double kLongStepWidthsEnd = 5.0;
constexpr double kDefaultLevelLimit = 10.0;
// The default limit of 10 divided into 32000 steps.
constexpr double kDefaultLevelResolution = 0.0003125;
constexpr double kDefaultPulseWidth = 0.001;
constexpr double kMostSteps = 2000.0;
constexpr double kDefaultReportedFullScale = 0.01;
constexpr double kDefaultRateLower = 0.0005;
constexpr int32_t kDefaultRange = 5;
constexpr int32_t kLowestRange = 1;
constexpr int32_t kHighestRange = 18;
constexpr int32_t kHighestMarker = 16;
// Highest value a stream may hold for the kind and for both repeat modes.
constexpr int32_t kHighestMode = 3;
// The isolated stimulator answers with this kind code on the bus.
constexpr uint8_t kIsolatedStimulatorKind = 0;
// A repeat mode in which the amplitude stays armed while the output is off.
bool KeepsAmplitude(int32_t mode) { return mode == Stimulator::kManualOnce || mode == Stimulator::kManualContinuous; }

bool Finite(double x) { return std::isfinite(x); }

// Casting a double that does not fit an int32_t is undefined in C++, so the ends are tested before
// the cast: 3e9 gives 2147483647. NaN and the infinities give 0. The cast itself cuts off the
// fraction, so callers choose their rounding beforehand.
int32_t ClampToInt32(double x)
{
    if (!Finite(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Halves round away from 0, so 2.5 becomes 3. A negative result keeps its bits as unsigned, so
// callers pass values that are 0 or more.
uint32_t Rounded(double x) { return static_cast<uint32_t>(ClampToInt32(std::round(x))); }
// Carries a signed value in an unsigned record field bit for bit: -1 becomes 0xFFFFFFFF, and
// negative level counts travel the same way.
uint32_t Word(int32_t x) { return static_cast<uint32_t>(x); }

// The full scale of a range index when the output reports none; never 0.
double RangeFullScale(int32_t range)
{
    switch (range) {
    case 1:
    case 17:
        return 0.01;
    case 2:
    case 18:
        return 0.001;
    case 3:
        return 0.0001;
    case 12:
        return 0.03;
    case 13:
        return 0.004;
    case 14:
        return 0.0004;
    case 15:
        return 0.02;
    case 16:
        return 0.1;
    default:
        break;
    }
    // The other ranges take their value from RangeStepValue. One without a usable value gets that
    // of the default range, because GetFullScale hands the result to LevelToCounts as a divisor.
    const double f = RangeStepValue(range);
    return f > 0 ? f : RangeStepValue(kDefaultRange);
}

// The amplitude scale of one range: the upper limit, the lower limit and the smallest step, all in
// the same unit.
struct LevelScale {
    double fullScale;
    double minimum;
    double resolution;
};

// Ranges 1 to 3 and 12 to 18 run from 0 upward; the rest run equally far to both sides of 0 in
// steps of one count. Range 12, for example, has a full scale of 0.03 and 75 steps, so each is
// 0.0004; range 15 has 0.02 in fixed steps of 0.0001, which makes 200.
LevelScale RangeLevels(int32_t range)
{
    const double fs = RangeFullScale(range);
    if (range >= 1 && range <= 3)
        return {fs, 0, fs * 0.01};
    if (range == 12)
        return {fs, 0, fs / 75};
    if (range == 13 || range == 14)
        return {fs, 0, fs / 100};
    if (range == 15)
        return {fs, 0, 0.0001};
    if (range >= 16 && range <= 18)
        return {fs, 0, fs * 0.01};
    return {fs, -fs, fs / Stimulator::kFullScaleCount};
}

// Keeps a NaN or an infinity read from a stream out of the adjusters.
double OrDefault(double x, double fallback) { return Finite(x) ? x : fallback; }

} // namespace

TQuonId StimIds::UnitParameterEventId()
{
    return Quon::MakeQuonId(KymarIds::GetDravexMsgFamilyId(), kUnitParameterEvent);
}

// ---- StimDataCopied ----

StimDataCopied::StimDataCopied()
    : m_rate(new FrequencyAdjuster(kRate, kRateChanged)),
      m_pulseWidth(new DoubleAdjuster(kPulseWidth, kPulseWidthChanged)),
      m_baseline(new DoubleAdjuster(kBaseline, kBaselineChanged)),
      m_amplitude(new DoubleAdjuster(kAmplitude, kAmplitudeChanged)),
      m_stepCount(new DoubleAdjuster(kStepCount, kStepCountChanged)),
      m_startDelay(new DoubleAdjuster(kStartDelay, kStartDelayChanged)),
      m_stepWidth(new LogAdjuster(kStepWidth, kStepWidthChanged)),
      m_stepPulseWidth(new DoubleAdjuster(kStepPulseWidth, kStepPulseWidthChanged)),
      m_startLevel(new DoubleAdjuster(kStartLevel, kStartLevelChanged)),
      m_endLevel(new DoubleAdjuster(kEndLevel, kEndLevelChanged))
{
}

// Each adjuster is copied into a new object, so a later change of one stimulator does not show in
// the other. The plain fields are listed by hand: one that is added to the class must be added
// here too, or a copy starts with its default.
StimDataCopied::StimDataCopied(const StimDataCopied& other)
    : m_rate(new FrequencyAdjuster(*other.m_rate)), m_pulseWidth(new DoubleAdjuster(*other.m_pulseWidth)),
      m_baseline(new DoubleAdjuster(*other.m_baseline)), m_amplitude(new DoubleAdjuster(*other.m_amplitude)),
      m_stepCount(new DoubleAdjuster(*other.m_stepCount)), m_startDelay(new DoubleAdjuster(*other.m_startDelay)),
      m_stepWidth(new LogAdjuster(*other.m_stepWidth)), m_stepPulseWidth(new DoubleAdjuster(*other.m_stepPulseWidth)),
      m_startLevel(new DoubleAdjuster(*other.m_startLevel)), m_endLevel(new DoubleAdjuster(*other.m_endLevel)),
      m_kind(other.m_kind), m_millisecondTimes(other.m_millisecondTimes), m_range(other.m_range),
      m_pulseCount(other.m_pulseCount), m_stepRepeat(other.m_stepRepeat), m_pulseRepeat(other.m_pulseRepeat),
      m_markerChannel(other.m_markerChannel), m_on(other.m_on), m_beep(other.m_beep),
      m_startLevelCount(other.m_startLevelCount), m_readVersion(other.m_readVersion)
{
}

// ---- Stimulator ----

QUON_BEGIN_EVENT_TABLE(Stimulator, QuonEventHandlerBase)
Quon::ObserverEntry<&Stimulator::OnRateChanged>(&IdOf<kRateChanged>),
    Quon::ObserverEntry<&Stimulator::OnStepWidthChanged>(&IdOf<kStepWidthChanged>),
    Quon::ObserverEntry<&Stimulator::OnAmplitudeChanged>(&IdOf<kAmplitudeChanged>),
    Quon::ObserverEntry<&Stimulator::OnBaselineChanged>(&IdOf<kBaselineChanged>),
    Quon::ObserverEntry<&Stimulator::OnPulseWidthChanged>(&IdOf<kPulseWidthChanged>),
    Quon::ObserverEntry<&Stimulator::OnStartLevelChanged>(&IdOf<kStartLevelChanged>),
    Quon::ObserverEntry<&Stimulator::OnEndLevelChanged>(&IdOf<kEndLevelChanged>),
    Quon::ObserverEntry<&Stimulator::OnStepPulseWidthChanged>(&IdOf<kStepPulseWidthChanged>),
    Quon::ObserverEntry<&Stimulator::OnStepCountChanged>(&IdOf<kStepCountChanged>),
    QUON_END_EVENT_TABLE(Stimulator, QuonEventHandlerBase)

Stimulator::Stimulator()
{
    AddAdjusters();
    namespace texts = StimulatorTextIds;
    m_rate->SetTexts(StimulatorText(texts::kFrequency), StimulatorText(texts::kInterval));
    m_pulseWidth->SetText(StimulatorText(texts::kPulseWidth));
    m_baseline->SetText(StimulatorText(texts::kBaseline));
    m_amplitude->SetText(StimulatorText(texts::kAmplitude));
    m_stepCount->SetText(StimulatorText(texts::kStepCount));
    m_stepWidth->SetText(StimulatorText(texts::kStepWidth));
    m_stepPulseWidth->SetText(StimulatorText(texts::kPulseWidth));
    m_startLevel->SetText(StimulatorText(texts::kStartLevel));
    m_endLevel->SetText(StimulatorText(texts::kEndLevel));
    const Kel::String seconds(u"s");
    // The casts give the list a single element type, which a braced list in a range-based for
    // needs; the adjusters are of different classes.
    for (DoubleAdjuster* timed : {static_cast<DoubleAdjuster*>(m_pulseWidth.get()), static_cast<DoubleAdjuster*>(m_stepWidth.get()),
                                  m_stepPulseWidth.get()})
        timed->SetUnits(seconds);
    for (DoubleAdjuster* shown : {static_cast<DoubleAdjuster*>(m_rate.get()), m_pulseWidth.get(), m_baseline.get(),
                                  m_amplitude.get(), static_cast<DoubleAdjuster*>(m_stepWidth.get()),
                                  m_stepPulseWidth.get(), m_startLevel.get(), m_endLevel.get()})
        shown->SetUsePrefixes(true);
    // SetDefaults gives volts to the other three levels only, so the amplitude gets its unit here.
    // UpdateLevelLimits later replaces it with the unit the output reports.
    m_amplitude->SetUnits(Kel::String(u"V"));
    m_stepCount->SetLimits(1, kMostSteps, 1);
    m_startDelay->SetLimits(0, kLongestStartDelay, kDefaultPulseWidth);
    // Comes last because it sets values, and the step count needs its limits from above by then.
    SetDefaults();
}

// The holder, the message sink and the change subject are not taken over, so a copy sends nothing
// until AttachUnit gives it a unit. The sample interval is copied because the limits inside the
// copied adjusters were worked out from it.
Stimulator::Stimulator(const Stimulator& other)
    : NonCopiedStimDlgData(), StimDataCopied(other), QuonSubject(), AdjusterSite(), ICloneable(), Kel::CComObjectRoot()
{
    m_sampleInterval = other.m_sampleInterval;
    AddAdjusters();
}

// Taking the site away keeps a surviving adjuster from calling AdjusterChanged on a stimulator
// that no longer exists.
Stimulator::~Stimulator()
{
    // Controls may keep an adjuster past its stimulator.
    for (Adjuster* adjuster : {static_cast<Adjuster*>(m_rate.get()), static_cast<Adjuster*>(m_pulseWidth.get()),
                               static_cast<Adjuster*>(m_baseline.get()), static_cast<Adjuster*>(m_amplitude.get()),
                               static_cast<Adjuster*>(m_stepCount.get()), static_cast<Adjuster*>(m_startDelay.get()),
                               static_cast<Adjuster*>(m_stepWidth.get()), static_cast<Adjuster*>(m_stepPulseWidth.get()),
                               static_cast<Adjuster*>(m_startLevel.get()), static_cast<Adjuster*>(m_endLevel.get())})
        adjuster->SetSite(nullptr);
}

// Both constructors call this, since copied adjusters must report to their new stimulator and not
// to the one they were copied from.
void Stimulator::AddAdjusters()
{
    Add(m_rate.get());
    Add(m_pulseWidth.get());
    Add(m_baseline.get());
    Add(m_amplitude.get());
    Add(m_stepCount.get());
    Add(m_startDelay.get());
    Add(m_stepWidth.get());
    Add(m_stepPulseWidth.get());
    Add(m_startLevel.get());
    Add(m_endLevel.get());
}

// COM wants the same pointer for every request for IUnknown. Several bases each bring their own
// IUnknown, so the request is always answered through the IQuonCommandHandler base. A failed
// request sets the result to null and adds no reference.
HRESULT Stimulator::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(this);
    else if (riid == ICloneable::iid)
        *object = static_cast<ICloneable*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The count is moved far below 0 before the delete, so that a balanced AddRef and Release during
// destruction cannot bring it to 0 again and delete twice. The result comes from the local copy
// because the member is gone by then.
ULONG Stimulator::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        m_refCount = kStimulatorDestroying;
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT Stimulator::Clone(ICloneable** copy)
{
    if (!copy)
        return E_POINTER;
    // The AddRef below is the caller's reference, which the caller has to release.
    auto* made = new Stimulator(*this);
    made->AddRef();
    *copy = made;
    return S_OK;
}

// Above 0 while an adjuster change of any stimulator is being handled, so other code can tell that
// it was called from within one.
int32_t Stimulator::SiteNesting() { return g_siteNesting; }

// ---- the unit ----

DXGlobal* Stimulator::HardwareUnit() const
{
    // A missing holder and one without hardware look the same to callers: both give null, and the
    // Apply methods then send nothing.
    if (!m_holder || !m_holder->IsHardwareBacked())
        return nullptr;
    return m_holder->GetGlobal();
}

DXOutput* Stimulator::Output() const
{
    DXGlobal* unit = HardwareUnit();
    return unit ? unit->GetOutput(0) : nullptr;
}

// Gives kNotHandled without an output, kRefusedByUnit when the output throws SError, and otherwise
// the output's own answer. Other exceptions pass through. ApplyKind is the one caller that looks
// at the result.
int Stimulator::Send(const QuickSetCode& record) const
{
    DXOutput* output = Output();
    if (!output)
        return OptionsContainer::kNotHandled;
    try {
        return output->ApplyOption(record, nullptr);
    } catch (const SError&) {
        // The output could not take it now; the next apply-all sends it again.
        return OptionsContainer::kRefusedByUnit;
    }
}

int Stimulator::Send(int32_t code, uint16_t flags, uint32_t value) const
{
    return Send(QuickSetCode(code, flags, value));
}

// which: -1 minimum, 0 step, 1 maximum.
bool Stimulator::OutputLimit(int32_t code, int which, double& value) const
{
    // The value is written only on success, so a caller can keep its own default when the output
    // gives no answer.
    DXOutput* output = Output();
    if (!output)
        return false;
    QuickSetCode record(code, 0, 0);
    const bool answered = which < 0   ? output->GetOptionMinimum(record)
                          : which > 0 ? output->GetOptionMaximum(record)
                                      : output->GetOptionStep(record);
    if (!answered)
        return false;
    const double x = record.GetValue();
    // A limit of 0 or less counts as no answer; UpdateRateLimits divides by the reported rate and
    // would otherwise get an infinite period.
    if (!Finite(x) || x <= 0)
        return false;
    value = x;
    return true;
}

void Stimulator::MarkModified() const
{
    if (m_holder)
        m_holder->SetModified(true);
}

// Observers receive the address of this parameter, which is valid only until the call returns; one
// that needs the value later must copy it.
void Stimulator::Tell(TQuonId id, int32_t value) { NotifyObservers(id, &value); }

// ---- queries ----

bool Stimulator::IsRepeating() const
{
    // Every repeat mode except kContinuous counts as repeating. Only the mode of the current kind
    // is asked; the other one keeps its stored value without effect here.
    if (IsStep())
        return m_stepRepeat != kContinuous;
    if (IsPulseKind())
        return m_pulseRepeat != kContinuous;
    return false;
}

double Stimulator::GetFullScale() const
{
    // Set by FitRangeToFrontEnd for front ends whose full scale comes from the output and not from
    // the range.
    if (m_ownFullScale) {
        double reported = 0;
        // A report of 0 or less would make every count infinite: the range decides then.
        if (DXOutput* output = Output(); output && output->GetOutputMaximum(reported) && Finite(reported) && reported > 0)
            return reported;
    }
    return RangeFullScale(m_range);
}

// The part of full scale times kFullScaleCount: 2.5 at a full scale of 10 gives a quarter of that
// count. The fraction is cut off toward 0, so 2.9 counts become 2 and -2.9 become -2. The result
// is held to the int32_t range but not to full scale; the adjuster limits do that.
int32_t Stimulator::LevelToCounts(double level) const
{
    return ClampToInt32(std::trunc(level * kFullScaleCount / GetFullScale()));
}

double Stimulator::CountsToLevel(int32_t counts) const { return counts * GetFullScale() / kFullScaleCount; }

// ---- apply steps ----

void Stimulator::ApplyKind()
{
    DXGlobal* unit = HardwareUnit();
    DXOutput* output = Output();
    if (!unit || !output)
        return;
    output->SetEnabled(m_on);
    unit->SetStimulatorOn(m_on);
    // On a refusal the kind is bent to the front end that is present. A pulse kind with an
    // isolated front end becomes isolated, and an isolated kind without one becomes pulse. A step
    // kind with a front end that is not isolated stays as it is, because both sides of the
    // comparison are false.
    if (Send(QuickSetCode::SelectFrontEnd, QuickSetCode::Physical, IsIsolated() ? 1 : 0) != OptionsContainer::kApplied) {
        // The output could not switch: the front end that is there decides.
        FrontEnd* frontEnd = output->GetFrontEnd();
        const bool isolatedThere = frontEnd && frontEnd->GetKindCode() == kIsolatedStimulatorKind;
        if (isolatedThere != IsIsolated())
            m_kind = isolatedThere ? kIsolated : kPulse;
    }
    Send(QuickSetCode::StimRunMode, QuickSetCode::Physical, Word(m_kind));
    // During ApplyAll the trigger mode of a step is held back until the levels and times have been
    // sent; ApplyAll then sends it itself.
    if (IsStep() && !m_applying)
        Send(QuickSetCode::StimTrigMode, QuickSetCode::Physical, Word(m_stepRepeat));
    if (IsIsolated())
        Send(QuickSetCode::IcstRunMode, 0, 1);
    if (IsPulseKind())
        Send(QuickSetCode::StimTrigMode, QuickSetCode::Physical, Word(m_pulseRepeat));
}

void Stimulator::ApplyRange()
{
    Send(QuickSetCode::PhysicalGainIndex, QuickSetCode::Physical | QuickSetCode::AffectsBaseUnits, Word(m_range));
}

void Stimulator::ApplyMarker() { Send(QuickSetCode::StimSetMarker, 0, Word(m_markerChannel)); }

void Stimulator::ApplyStartDelay()
{
    Send(QuickSetCode::FromFloat(QuickSetCode::StimStartDelay, QuickSetCode::Physical,
                                 static_cast<float>(m_startDelay->GetValue())));
}

void Stimulator::ApplyBeep() { Send(QuickSetCode::IcstBeepOn, 0, m_beep ? QuickSetCode::kOn : QuickSetCode::kOff); }

void Stimulator::ApplyStartLevel()
{
    if (!HardwareUnit())
        return;
    // The count is remembered because ApplyEndLevel sends it as the end level while the stimulator
    // is off. For the same reason the end level is sent again after each start level.
    m_startLevelCount = LevelToCounts(m_startLevel->GetValue());
    Send(QuickSetCode::StimStartLevel, QuickSetCode::Physical, Word(m_startLevelCount));
    ApplyEndLevel();
}

void Stimulator::ApplyEndLevel()
{
    // While off, the end level equals the start level, so a step that runs does not move the
    // output.
    const int32_t count = m_on ? LevelToCounts(m_endLevel->GetValue()) : m_startLevelCount;
    Send(QuickSetCode::StimEndLevel, QuickSetCode::Physical, Word(count));
}

void Stimulator::ApplyStepCount() { Send(QuickSetCode::StimStepCount, QuickSetCode::Physical, Rounded(m_stepCount->GetValue())); }

void Stimulator::ApplyStepWidth()
{
    // Sent in whole microseconds with the fraction cut off: 12.7 microseconds go out as 12.
    Send(QuickSetCode::StimStepWidth, QuickSetCode::Physical,
         Word(ClampToInt32(std::trunc(m_stepWidth->GetValue() / kMicro))));
}

void Stimulator::ApplyStepPulseWidth()
{
    Send(QuickSetCode::FromFloat(QuickSetCode::StimStepPulseTime, QuickSetCode::Physical,
                                 static_cast<float>(m_stepPulseWidth->GetValue())));
}

void Stimulator::ApplyBaseline()
{
    Send(QuickSetCode::StimBaseLevel, QuickSetCode::Physical, Word(LevelToCounts(m_baseline->GetValue())));
}

void Stimulator::ApplyAmplitude()
{
    if (!HardwareUnit())
        return;
    int32_t count = 0;
    // An isolated stimulator gets its current in microamperes, so 0.005 A is sent as 5000 and an
    // output that is off as 0. The count sent below is then full scale and no longer depends on
    // the amplitude.
    if (IsIsolated()) {
        Send(QuickSetCode::IcstCurrentuA, 0, m_on ? Rounded(m_amplitude->GetValue() / kMicro) : 0);
        count = static_cast<int32_t>(kFullScaleCount);
    } else {
        count = LevelToCounts(m_amplitude->GetValue());
    }
    // When off, the count becomes 0 except in the two manual repeat modes, which keep the
    // amplitude ready.
    if (!KeepsAmplitude(m_pulseRepeat) && !m_on)
        count = 0;
    Send(QuickSetCode::StimAmplitude, QuickSetCode::Physical, Word(count));
}

void Stimulator::ApplyRate()
{
    if (!HardwareUnit())
        return;
    // The rate goes out twice: in hertz, and as the cycle length in samples. With 1 Hz and a
    // sample interval of 0.0001 s the second is 10000.
    Send(QuickSetCode::FromFloat(QuickSetCode::StimPulseRate, 0, static_cast<float>(m_rate->GetFrequency())));
    Send(QuickSetCode::StimPulseCycleSamples, QuickSetCode::Physical, Rounded(m_rate->GetPeriod() / m_sampleInterval));
}

void Stimulator::ApplyPulseWidth()
{
    if (!HardwareUnit())
        return;
    const double width = m_pulseWidth->GetValue();
    if (IsIsolated())
        Send(QuickSetCode::StimPulseWidthUs, 0, Rounded(width / kMicro));
    uint32_t samples = Rounded(width / m_sampleInterval);
    // An isolated pulse can be shorter than half a sample interval: 10 microseconds at an interval
    // of 100 are 0.1 samples and round to 0. At least one sample is sent so that there still is a
    // pulse. For the other kinds the lower limit is already one interval.
    if (IsIsolated() && samples < 1)
        samples = 1;
    Send(QuickSetCode::StimPulseOnSamples, QuickSetCode::Physical, samples);
}

void Stimulator::ApplyPulseCount() { Send(QuickSetCode::StimPulseCount, 0, Word(m_pulseCount)); }

void Stimulator::ApplyAll()
{
    DXGlobal* unit = HardwareUnit();
    // The unit is fetched once, so that the batch is ended on the same unit on which it was begun.
    if (unit)
        unit->BeginStimulusBatch();
    {
        // Keeps SetKind, called below, from starting another ApplyAll inside this one.
        FlagScope inApplyAll(m_inApplyAll);
        // Makes ApplyKind hold back the trigger mode of a step.
        FlagScope applying(m_applying);
        DXOutput* output = Output();
        // Another output can have another front end and other limits. SetKind is called with the
        // present kind so that the kind is checked against the new front end and the rate limits
        // follow it.
        if (output != m_lastOutput) {
            m_lastOutput = output;
            SetKind(m_kind);
            UpdatePulseWidthLimits();
            UpdateLevelLimits();
        }
        ApplyKind();
        ApplyRange();
        ApplyMarker();
        ApplyStartDelay();
        ApplyBeep();
        if (IsStep()) {
            ApplyStartLevel();
            ApplyStepCount();
            ApplyStepWidth();
            ApplyStepPulseWidth();
            // Everything a step needs has now been sent, so the trigger mode may go out as the
            // last record.
            m_applying = false;
            Send(QuickSetCode::StimTrigMode, QuickSetCode::Physical, Word(m_stepRepeat));
        } else if (IsPulseKind()) {
            ApplyBaseline();
            ApplyAmplitude();
            ApplyRate();
            ApplyPulseWidth();
            ApplyPulseCount();
        }
        // FitRangeToFrontEnd can change the range in here, so the level limits are worked out
        // again for the range that now holds.
        UpdateLevelLimits();
    }
    if (unit)
        unit->EndStimulusBatch();
}

// ---- setters ----

void Stimulator::SetKind(int32_t kind)
{
    // Stored before ApplyKind, which can replace it when the output refuses. The limits are set
    // afterwards from the kind that remains, and observers are told that kind and not the
    // argument.
    m_kind = kind;
    ApplyKind();
    UpdateRateLimits();
    UpdatePulseWidthLimits();
    // Inside an apply-all the outer one sends the rest.
    if (!m_inApplyAll)
        ApplyAll();
    Tell(kKindChanged, m_kind);
}

void Stimulator::SetOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // The on state goes into the enabling of the output, the amplitude and the end level, so
    // everything is sent again and not just the switch.
    ApplyAll();
    if (DXGlobal* unit = HardwareUnit())
        unit->SetStimulatorOn(m_on);
    Tell(kOnChanged, m_on ? 1 : 0);
}

void Stimulator::SetOutputRange(int32_t range)
{
    m_range = range;
    // Comes before sending because it can replace the range by one the front end has. With front
    // end model 11 a request for range 2 becomes 12, and 12 is then sent and told.
    UpdateLevelLimits();
    ApplyRange();
    Tell(kRangeChanged, m_range);
}

void Stimulator::SetIsoCurrent(double microamperes)
{
    int32_t range = 0;
    // Picks the smallest range that holds the current, within the group in use. In the group 16 to
    // 18, 20000 microamperes give range 16, 5000 give 17 and 500 give 18; otherwise 5000 give
    // range 1, 500 give 2 and 50 give 3. The bounds lie one above the full scales, so that exactly
    // 1000 still fits the range of 0.001 A.
    if (m_range >= 16 && m_range <= 18)
        range = microamperes >= 10001 ? 16 : microamperes < 1001 ? 18 : 17;
    else
        range = microamperes < 101 ? 3 : microamperes < 1001 ? 2 : 1;
    // The range goes first because it sets the upper limit the new current is clamped to.
    SetOutputRange(range);
    // An unchanged value is not announced, so it is sent here.
    const bool unchanged = m_amplitude->SetValueClamped(microamperes * kMicro, 0, true);
    if (unchanged && IsPulseKind())
        ApplyAmplitude();
}

void Stimulator::SetFrequency(double hertz, uint32_t flag)
{
    if (m_rate->GetMode() == FrequencyAdjuster::kPeriod)
        SetFrequencyMode(FrequencyAdjuster::kHertz);
    // The two frequency modes have different limits. In hertz mode the longest period is 10 s, so
    // 0.05 Hz, a period of 20 s, lies below the lowest frequency; the mode changes to per minute,
    // which takes periods up to 60 s.
    const double lowest = 1.0 / m_rate->Upper();
    const double highest = 1.0 / m_rate->Lower();
    if (hertz < lowest || hertz > highest)
        SetFrequencyMode(m_rate->GetMode() == FrequencyAdjuster::kHertz ? FrequencyAdjuster::kPerMinute
                                                                       : FrequencyAdjuster::kHertz);
    m_rate->SetFrequency(hertz, flag);
}

// Unlike SetFrequency this keeps the mode, so the limits of the present mode apply.
void Stimulator::SetFrequencyMilliHertz(int32_t milliHertz) { m_rate->SetFrequency(milliHertz / 1000.0, 0); }

void Stimulator::SetPeriod(double seconds, uint32_t flag)
{
    // The mode must change first, because the limits belong to it: per-minute mode would not go
    // below 0.25 s.
    if (m_rate->GetMode() != FrequencyAdjuster::kPeriod)
        SetFrequencyMode(FrequencyAdjuster::kPeriod);
    m_rate->SetValueClamped(std::max(seconds, m_rate->Lower()), flag, true);
}

void Stimulator::SetFrequencyMode(int32_t mode)
{
    if (mode < FrequencyAdjuster::kPerMinute || mode > FrequencyAdjuster::kPeriod)
        mode = FrequencyAdjuster::kHertz;
    // The order matters: UpdateRateLimits reads the mode, ApplyRate sends the period as the new
    // limits leave it, and the pulse width limits are then taken from that period. An unknown mode
    // has become hertz above.
    m_rate->SetMode(static_cast<FrequencyAdjuster::Mode>(mode));
    UpdateRateLimits();
    if (IsPulseKind())
        ApplyRate();
    UpdatePulseWidthLimits();
    // The display value changes with the mode even when the period does not, so observers hear of
    // the rate as well as of the mode. Both notices carry the mode.
    Tell(kRateChanged, mode);
    Tell(kRateModeChanged, mode);
}

void Stimulator::SetPulseWidthMicroseconds(int32_t microseconds) { m_pulseWidth->SetValue(microseconds * kMicro, 0); }

// The four count setters convert with the full scale of the moment, so the range has to be set
// before them.
void Stimulator::SetBaselineCounts(int32_t counts) { m_baseline->SetValue(CountsToLevel(counts), 0); }
void Stimulator::SetAmplitudeCounts(int32_t counts) { m_amplitude->SetValue(CountsToLevel(counts), 0); }
void Stimulator::SetStartLevelCounts(int32_t counts) { m_startLevel->SetValue(CountsToLevel(counts), 0); }
void Stimulator::SetEndLevelCounts(int32_t counts) { m_endLevel->SetValue(CountsToLevel(counts), 0); }

void Stimulator::SetPulseCount(int32_t count)
{
    m_pulseCount = count;
    if (IsPulseKind())
        ApplyPulseCount();
    Tell(kPulseCountChanged, count);
}

void Stimulator::SetStepCount(int32_t count) { m_stepCount->SetValue(count, 0); }

void Stimulator::SetStartDelay(double seconds)
{
    m_startDelay->SetValue(seconds, 0);
    // Sent here because the event table has no entry for kStartDelayChanged; a change made on the
    // adjuster itself does not reach the unit until the next ApplyAll.
    ApplyStartDelay();
}

void Stimulator::SetStepWidth(double seconds)
{
    // Asked before the new width is set, since it is the old position that decides whether the
    // pulse width follows.
    const bool wasAtUpper = !m_stepWidth->CanStepUp();
    m_stepWidth->SetValue(seconds, 0);
    if (wasAtUpper)
        SetStepPulseWidth(m_stepWidth->GetValue());
}

void Stimulator::SetStepWidthMicroseconds(int32_t microseconds) { SetStepWidth(microseconds * kMicro); }

void Stimulator::SetStepPulseWidth(double seconds) { m_stepPulseWidth->SetValue(seconds, 0); }

void Stimulator::SetStepRepeatMode(int32_t mode)
{
    // Stored for any kind but sent only for a step. When the kind becomes a step later, ApplyAll
    // sends the stored mode.
    m_stepRepeat = mode;
    if (IsStep())
        ApplyKind();
    Tell(kStepRepeatChanged, mode);
}

void Stimulator::SetPulseRepeatMode(int32_t mode)
{
    m_pulseRepeat = mode;
    if (IsPulseKind())
        ApplyKind();
    Tell(kPulseRepeatChanged, mode);
}

void Stimulator::SetMillisecondTimes(bool on)
{
    m_millisecondTimes = on;
    UpdateStepWidthLimits();
    Tell(kMillisecondTimesChanged, on ? 1 : 0);
}

void Stimulator::SetMillisecondTimesForPulses(bool on)
{
    m_millisecondTimes = on;
    if (IsPulseKind())
        SetFrequencyMode(FrequencyAdjuster::kPeriod);
}

void Stimulator::SetBeep(bool on)
{
    m_beep = on;
    ApplyBeep();
}

void Stimulator::FireBurst() { Send(QuickSetCode::StimTriggerBurst, QuickSetCode::Transient, 0); }

void Stimulator::SetChangeSubject(ISubject* subject)
{
    // Null is ignored, so a subject that was set can be replaced here but not removed.
    if (subject)
        m_changeSubject = subject;
}

void Stimulator::SetDefaults()
{
    m_range = kDefaultRange;
    m_rate->SetMode(FrequencyAdjuster::kHertz);
    // The limits come before the frequency, which is set within them, and the pulse width limits
    // come after it, because their upper end is the period less one sample interval.
    m_rate->SetLimits(kDefaultRateLower, kLongestPeriod, m_rate->Quantum());
    m_rate->SetFrequency(1.0, 0);
    UpdatePulseWidthLimits();
    UpdateStepWidthLimits();
    for (DoubleAdjuster* level : {m_baseline.get(), m_amplitude.get(), m_startLevel.get(), m_endLevel.get()}) {
        level->SetLimits(-kDefaultLevelLimit, kDefaultLevelLimit, kDefaultLevelResolution);
        level->SetDefaultPrefix(0);
        level->SetPrefixRange(u'm', 0);
    }
    for (DoubleAdjuster* level : {m_baseline.get(), m_startLevel.get(), m_endLevel.get()}) {
        level->SetUnits(Kel::String(u"V"));
        level->SetUsePrefixes(true);
    }
    // Values are set only now that all limits stand. The step width goes before the step pulse
    // width, whose upper limit it is.
    m_pulseWidth->SetValue(kDefaultPulseWidth, 0);
    m_baseline->SetValue(0, 0);
    m_amplitude->SetValue(0, 0);
    m_stepCount->SetValue(1, 0);
    m_startDelay->SetValue(0, 0);
    m_stepWidth->SetValue(kDefaultPulseWidth, 0);
    m_stepPulseWidth->SetValue(kDefaultPulseWidth, 0);
    m_startLevel->SetValue(0, 0);
    m_endLevel->SetValue(0, 0);
    m_kind = kPulse;
    m_millisecondTimes = true;
    m_stepRepeat = kContinuous;
    m_pulseRepeat = kContinuous;
    m_pulseCount = 1;
    m_on = true;
    m_beep = false;
    m_markerChannel = -1;
}

void Stimulator::AttachUnit(DXGlobalHolder* holder)
{
    m_holder = holder;
    if (!HardwareUnit())
        return;
    // Goes first because it can correct the kind to the front end that is present, and the limits
    // below depend on the kind. The settings themselves are sent by the ApplyAll at the end, once
    // the limits fit this unit.
    ApplyKind();
    if (DXOutput* output = Output()) {
        const double interval = output->GetSampleInterval();
        // The interval is a divisor in the rate, width and limit computations, so one that is 0,
        // negative or not finite leaves the earlier interval in place.
        if (Finite(interval) && interval > 0 && interval != m_sampleInterval) {
            m_sampleInterval = interval;
            UpdateRateLimits();
        }
    }
    UpdatePulseWidthLimits();
    UpdateStepWidthLimits();
    ApplyAll();
}

// ---- limits ----

void Stimulator::UpdateRateLimits()
{
    double fastest = kMaxPulseRate;
    double reported = 0;
    // Only an isolated output is asked for its fastest rate. Per-minute mode below replaces both
    // limits whatever was reported.
    if (IsIsolated() && OutputLimit(QuickSetCode::StimPulseRate, 1, reported))
        fastest = reported;
    double lower = 1.0 / fastest;
    double upper = kLongestPeriod;
    if (m_rate->GetMode() == FrequencyAdjuster::kPerMinute) {
        lower = kPerMinuteShortest;
        upper = kPerMinuteLongest;
    }
    // Periods are whole sample intervals: the shortest is rounded up to one, so that the
    // grid of periods holds the round ones.
    const double interval = m_sampleInterval;
    // With 2000 Hz and an interval of 0.0002 s the shortest period of 0.0005 s is 2.5 intervals,
    // which is rounded up to 3 and gives 0.0006 s. The small amount taken off first keeps a
    // quotient such as 5.0000000001, whole but for rounding error, from going up to 6.
    lower = std::max(interval, std::ceil(lower / interval - 1e-9) * interval);
    // Keeps the limits in order if a long sample interval has lifted the lower one above the
    // upper.
    upper = std::max(upper, lower);
    m_rate->SetLimits(lower, upper, interval);
}

void Stimulator::UpdatePulseWidthLimits()
{
    const double interval = m_sampleInterval;
    if (!IsIsolated()) {
        const double lower = interval;
        // A pulse ends at least one sample before the next begins: at a period of 1 s and an
        // interval of 0.0001 s the longest is 0.9999 s. When the period is a single interval the
        // difference is 0, and the lower limit is used for both.
        const double upper = std::max(lower, m_rate->GetPeriod() - interval);
        m_pulseWidth->SetLimits(lower, upper, interval);
        const double span = upper - lower;
        m_pulseWidth->SetResolution(span * kStepResolutionOfSpan, span * kStepOfSpan, true);
        m_pulseWidth->SetDefaultPrefix(m_rate->GetMode() == FrequencyAdjuster::kPerMinute ? 0 : u'm');
        m_startDelay->SetLimits(0, kLongestStartDelay, interval);
        return;
    }
    // These hold until the output reports its own limits, which it gives in microseconds and which
    // are turned into seconds below.
    double shortest = kIsolatedShortestPulse;
    double longest = kIsolatedLongestPulse;
    double step = kIsolatedPulseStep;
    double reported = 0;
    if (OutputLimit(QuickSetCode::StimPulseWidthUs, -1, reported))
        shortest = reported * kMicro;
    if (OutputLimit(QuickSetCode::StimPulseWidthUs, 1, reported))
        longest = reported * kMicro;
    if (OutputLimit(QuickSetCode::StimPulseWidthUs, 0, reported))
        step = reported * kMicro;
    // The two ends can come from different sources, one reported and one a default, so their order
    // has to be made certain.
    longest = std::max(longest, shortest);
    m_pulseWidth->SetLimits(shortest, longest, step);
    m_pulseWidth->SetResolution(longest * kStepResolutionOfSpan, longest * kStepOfSpan, true);
    m_pulseWidth->SetDefaultPrefix(kMicroSign);
    m_startDelay->SetLimits(0, kLongestStartDelay, shortest);
}

void Stimulator::UpdateStepWidthLimits()
{
    const double interval = m_sampleInterval;
    // With millisecond times the width runs from one sample interval to 1 s, without them from 1 s
    // to 5 s.
    const double lower = m_millisecondTimes ? interval : kShortStepWidthsEnd;
    const double upper = std::max(lower, m_millisecondTimes ? kShortStepWidthsEnd : kLongStepWidthsEnd);
    m_stepWidth->SetLimits(lower, upper, interval);
    const double span = upper - lower;
    m_stepWidth->SetResolution(span * kStepResolutionOfSpan, span * kStepOfSpan, true);
    m_stepWidth->SetDefaultPrefix(m_millisecondTimes ? u'm' : 0);
    // A pulse inside a step can be at most as long as the step, so its upper limit is the present
    // step width and has to be renewed whenever that changes.
    m_stepPulseWidth->SetLimits(m_stepWidth->Quantum(), m_stepWidth->GetValue(), m_stepWidth->Quantum());
}

void Stimulator::FitRangeToFrontEnd()
{
    DXOutput* output = Output();
    FrontEnd* frontEnd = output ? output->GetFrontEnd() : nullptr;
    const uint16_t model = frontEnd ? frontEnd->ModelCode() : 0;
    // Leaves a range inside the group alone and moves any other to the lowest of the group: for 12
    // to 14, range 13 stays and 2 becomes 12. Nothing is sent or told here; that is left to the
    // callers.
    const auto keep = [this](int32_t low, int32_t high) {
        if (m_range < low || m_range > high)
            m_range = low;
    };
    // Cleared each time, since the front end may have been exchanged since the last call.
    m_ownFullScale = false;
    switch (model) {
    case 1:
    case 13:
    case 257:
        m_range = 15;
        break;
    case 3:
    case 5:
    case 9:
        // The range stays as it is, because the output reports the full scale that belongs to it.
        m_ownFullScale = true;
        break;
    case 7:
        keep(1, 3);
        break;
    case 11:
        keep(12, 14);
        break;
    case 67:
        keep(16, 18);
        break;
    default:
        // A plain output, or a front end that is no stimulator: the voltage ranges.
        keep(5, 11);
        break;
    }
}

void Stimulator::SetLevelLimits(DoubleAdjuster& level, double minimum, double maximum, double resolution,
                                char16_t fixedPrefix, char16_t lowestPrefix)
{
    level.SetLimits(minimum, maximum, resolution);
    level.SetDefaultPrefix(fixedPrefix);
    level.SetPrefixRange(lowestPrefix, 0);
}

void Stimulator::UpdateLevelLimits()
{
    DXOutput* output = Output();
    if (!output)
        return;
    FitRangeToFrontEnd();
    Kel::String units;
    if (!output->GetUnitsText(units))
        units = Kel::String(u"V");
    m_amplitude->SetUnits(units);
    m_amplitude->SetUsePrefixes(true);
    if (IsIsolated()) {
        LevelScale scale = RangeLevels(m_range);
        // Only the upper limit comes from the output; the lower limit and the step remain those of
        // the range.
        if (m_ownFullScale)
            scale.fullScale = GetFullScale();
        m_amplitude->SetLimits(scale.minimum, scale.fullScale, scale.resolution);
        m_amplitude->SetDefaultPrefix(u'm');
        m_amplitude->SetPrefixRange(u'p', u'm');
        // The baseline and the step levels keep their limits, since an isolated stimulator is
        // adjusted by its amplitude alone.
        return;
    }
    DoubleAdjuster* levels[] = {m_baseline.get(), m_amplitude.get(), m_startLevel.get(), m_endLevel.get()};
    if (m_ownFullScale) {
        // The range is sent before the output is asked, so that the maximum it reports belongs to
        // this range. One step is then one count of that full scale.
        ApplyRange();
        double fullScale = 0;
        if (!output->GetOutputMaximum(fullScale) || !Finite(fullScale) || fullScale <= 0)
            fullScale = kDefaultReportedFullScale;
        for (DoubleAdjuster* level : levels)
            SetLevelLimits(*level, -fullScale, fullScale, fullScale / kFullScaleCount, u'm', u'p');
        return;
    }
    const LevelScale scale = RangeLevels(m_range);
    double minimum = -scale.fullScale;
    double maximum = scale.fullScale;
    double reportedMinimum = 0;
    double reportedMaximum = 0;
    // The reported limits are used only as a pair, when both are there, finite and in order;
    // otherwise the range gives both. The resolution comes from the range in either case.
    if (output->GetOutputMinimum(reportedMinimum) && output->GetOutputMaximum(reportedMaximum) &&
        Finite(reportedMinimum) && Finite(reportedMaximum) && reportedMaximum > reportedMinimum) {
        minimum = reportedMinimum;
        maximum = reportedMaximum;
    }
    const char16_t fixed = m_range >= 9 && m_range <= 11 ? u'm' : 0;
    for (DoubleAdjuster* level : levels)
        SetLevelLimits(*level, minimum, maximum, scale.resolution, fixed, u'm');
}

// ---- changes ----

void Stimulator::AdjusterChanged(Adjuster* adjuster, bool flag)
{
    if (!adjuster)
        return;
    // The order below matters: the stimulator handles its own notice first, so the unit has the
    // new value before the sink, the observers and the change subject hear of it.
    SiteNestingGuard nesting;
    MarkModified();
    TQuonId notification = adjuster->EventId();
    // Runs the event table, which calls the On...Changed handler for this adjuster's event id.
    QuonEventHandlerBase::Notify(static_cast<ISubject*>(this), notification, 0, nullptr);
    if (m_sink && flag) {
        // The message carries the display value, so for the rate it is hertz, pulses per minute or
        // seconds depending on the mode. DispatchKelMessage takes the same kind of value back in.
        Kel::COMPtr<IMessage> message(new KelDravex::SetParamMessage(adjuster->AdjusterId(), kParameterMessageFlags,
                                                                      kParameterWord, 0, adjuster->GetValue()));
        SendMessage(m_sink, message.get());
    }
    uint32_t flagValue = flag ? 1 : 0;
    // Observers get the address of a local variable and must not keep it; the same holds for the
    // notification id passed to the change subject.
    NotifyObservers(notification, &flagValue);
    if (m_changeSubject)
        m_changeSubject->NotifyObservers(UnitParameterEventId(), &notification);
}

HRESULT Stimulator::DispatchKelMessage(IMessage* message)
{
    Kel::COMPtr<KelDravex::IParamMessage> parameter;
    if (message && SUCCEEDED(message->QueryInterface(KelDravex::IParamMessage::iid, parameter.ClearForOutputVoid())) &&
        parameter) {
        TQuonId id = 0;
        double value = 0;
        message->GetId(&id);
        if (Adjuster* adjuster = Find(id); adjuster && SUCCEEDED(parameter->GetValue(&value))) {
            // A value that is not finite is dropped, yet the message still counts as consumed
            // because its id belongs to an adjuster here. Messages with other ids go on to the
            // base class.
            if (Finite(value))
                adjuster->SetValue(value, 0);
            return Quon::kMessageConsumed;
        }
    }
    return QuonEventHandlerT<1>::DispatchKelMessage(message);
}

void Stimulator::OnRateChanged()
{
    MarkModified();
    // A shorter period lowers the longest pulse width, so the limits are renewed before the rate
    // is sent.
    UpdatePulseWidthLimits();
    if (IsPulseKind())
        ApplyRate();
}

void Stimulator::OnStepWidthChanged()
{
    MarkModified();
    // Asked before the limits move. A pulse as long as its step stays that way: when both are 10
    // ms and the step becomes 20 ms, the pulse becomes 20 ms too. A pulse of 5 ms in the same step
    // stays at 5 ms.
    const bool couldStepUp = m_stepPulseWidth->CanStepUp();
    m_stepPulseWidth->SetLimits(m_stepWidth->Quantum(), m_stepWidth->GetValue(), m_stepWidth->Quantum());
    if (IsStep())
        ApplyStepWidth();
    if (!couldStepUp) {
        m_stepPulseWidth->SetValue(m_stepWidth->GetValue(), 0);
        // Sent here as well, because an unchanged value is not announced and its handler would
        // then not run.
        if (IsStep())
            ApplyStepPulseWidth();
    }
}

void Stimulator::OnAmplitudeChanged()
{
    MarkModified();
    // A value that the current kind does not use is only stored; ApplyAll sends it when the kind
    // is chosen.
    if (IsPulseKind())
        ApplyAmplitude();
}

void Stimulator::OnBaselineChanged()
{
    MarkModified();
    // While the stimulator is off the baseline is sent for a step as well.
    if (IsPulseKind() || !m_on)
        ApplyBaseline();
}

void Stimulator::OnPulseWidthChanged()
{
    MarkModified();
    if (IsPulseKind())
        ApplyPulseWidth();
}

void Stimulator::OnStartLevelChanged()
{
    MarkModified();
    if (IsStep())
        ApplyStartLevel();
}

void Stimulator::OnEndLevelChanged()
{
    MarkModified();
    if (IsStep())
        ApplyEndLevel();
}

void Stimulator::OnStepPulseWidthChanged()
{
    MarkModified();
    if (IsStep())
        ApplyStepPulseWidth();
}

void Stimulator::OnStepCountChanged()
{
    MarkModified();
    if (IsStep())
        ApplyStepCount();
}

// ---- the stream ----

void Stimulator::Write(IBinOutStream* stream) const
{
    // The order and width of the fields are the format and must match the branch for version 7 and
    // later in Read. A new field goes at the end with a higher version, and Read must ask for that
    // version before reading it, as it does for the beep flag.
    stream->WriteWord16(kStreamVersion);
    stream->WriteWord16(static_cast<unsigned short>(m_range));
    stream->WriteWord16(static_cast<unsigned short>(m_rate->GetMode()));
    // Written in hertz whatever the mode, so the number means the same however the rate is shown.
    stream->WriteDouble(m_rate->GetFrequency());
    for (const Adjuster* value : std::initializer_list<const Adjuster*>{
             m_pulseWidth.get(), m_baseline.get(), m_amplitude.get(), m_stepWidth.get(), m_startLevel.get(),
             m_endLevel.get(), m_stepCount.get()})
        stream->WriteDouble(value->GetValue());
    stream->WriteWord16(static_cast<unsigned short>(m_kind));
    stream->WriteWord16(m_millisecondTimes ? 1 : 0);
    stream->WriteWord32(static_cast<ULONG>(m_pulseCount));
    stream->WriteWord16(static_cast<unsigned short>(m_stepRepeat));
    stream->WriteWord16(static_cast<unsigned short>(m_pulseRepeat));
    stream->WriteWord16(m_on ? 1 : 0);
    stream->WriteWord32(static_cast<ULONG>(m_markerChannel));
    stream->WriteDouble(m_stepPulseWidth->GetValue());
    stream->WriteDouble(m_startDelay->GetValue());
    stream->WriteWord16(m_beep ? 1 : 0);
}

void Stimulator::Read(IBinInStream* stream)
{
    StreamFieldReader in(stream);
    const uint16_t version = in.Word16();
    in.RequireAll();
    // Refused before any other field is read, since the layout of such a stream is not known here.
    if (version == 0 || version > kStreamVersion)
        throw XKel(Kel::KEL_E_NEWERVERSION);

    // Everything is read first: a stream that ends early changes nothing.
    struct Fields {
        // The initial values stand for whatever the version being read does not contain.
        int32_t range = kDefaultRange;
        int32_t mode = FrequencyAdjuster::kHertz;
        double frequency = 1.0;
        double pulseWidth = kDefaultPulseWidth;
        double baseline = 0, amplitude = 0, stepWidth = kDefaultPulseWidth, startLevel = 0, endLevel = 0;
        double stepCount = 1;
        int32_t kind = kPulse;
        bool forcedOff = false;
        bool millisecondTimes = true;
        int32_t pulseCount = 1;
        int32_t stepRepeat = 0, pulseRepeat = 0;
        bool on = true;
        int32_t marker = -1;
        double stepPulseWidth = kDefaultPulseWidth;
        double startDelay = 0;
        bool beep = false;
        int32_t levelCounts[4] = {};
    } f;
    const auto takeKind = [&f](int32_t kind) {
        // An old "off" is a pulse stimulator that is off.
        if (kind == kOff) {
            kind = kPulse;
            f.forcedOff = true;
        }
        f.kind = kind;
    };
    if (version >= 7) {
        f.range = in.Word16();
        f.mode = in.Word16();
        f.frequency = in.Double();
        f.pulseWidth = in.Double();
        f.baseline = in.Double();
        f.amplitude = in.Double();
        f.stepWidth = in.Double();
        f.startLevel = in.Double();
        f.endLevel = in.Double();
        f.stepCount = in.Double();
        takeKind(in.Word16());
        f.millisecondTimes = in.Word16() != 0;
        f.pulseCount = in.Int32();
        f.stepRepeat = in.Word16();
        f.pulseRepeat = in.Word16();
        f.on = in.Word16() != 0;
        f.marker = in.Int32();
        if (version >= 8) {
            f.stepPulseWidth = in.Double();
            f.startDelay = in.Double();
        } else {
            // Version 7 has no pulse width of its own for steps, so the pulse fills the whole
            // step; the older versions below are treated alike.
            f.stepPulseWidth = f.stepWidth;
        }
        if (version >= 9)
            f.beep = in.Word16() != 0;
    } else {
        takeKind(in.Word16());
        f.millisecondTimes = in.Word16() != 0;
        f.mode = in.Word16();
        // Version 6 holds hertz as a double, version 5 whole hundredths and earlier ones tenths: a
        // stored 150 is 1.5 Hz in version 5 and 15 Hz in version 4.
        if (version == 6)
            f.frequency = in.Double();
        else
            f.frequency = in.Word32() / (version >= 5 ? 100.0 : 10.0);
        f.stepWidth = in.Word32() * kMicro;
        f.pulseWidth = in.Word32() * kMicro;
        // Before version 4 the ranges were numbered from 0, and that 0 is today's range 5.
        f.range = in.Word16() + (version < 4 ? 5 : 0);
        // The four counts come as amplitude, baseline, start level and end level, in version 1 as
        // signed 16-bit and later as 32-bit numbers.
        for (int32_t& counts : f.levelCounts)
            counts = version == 1 ? in.Int16() : in.Int32();
        f.stepCount = in.Word32();
        f.pulseCount = in.Int32();
        f.stepRepeat = in.Word16();
        f.pulseRepeat = in.Word16();
        f.on = in.Word16() != 0;
        f.marker = version >= 3 ? in.Int32() : -1;
        f.stepPulseWidth = f.stepWidth;
    }
    // The last check that can fail for a short stream; the stimulator itself is changed only after
    // it.
    in.RequireAll();

    // What the unit would be sent is kept within what it takes.
    if (f.kind > kHighestMode)
        f.kind = kPulse;
    if (f.stepRepeat < 0 || f.stepRepeat > kHighestMode)
        f.stepRepeat = kContinuous;
    if (f.pulseRepeat < 0 || f.pulseRepeat > kHighestMode)
        f.pulseRepeat = kContinuous;
    if (f.range < kLowestRange || f.range > kHighestRange)
        f.range = kDefaultRange;
    if (f.marker < -1 || f.marker > kHighestMarker)
        f.marker = -1;

    m_readVersion = version;
    m_range = f.range;
    // Sets the mode and the rate limits that go with it, so it has to come before the frequency.
    SetFrequencyMode(f.mode);
    m_kind = f.kind;
    m_rate->SetFrequency(OrDefault(f.frequency, 1.0), 0);
    if (version >= 7) {
        m_baseline->SetValue(OrDefault(f.baseline, 0), 0);
        m_amplitude->SetValue(OrDefault(f.amplitude, 0), 0);
        m_startLevel->SetValue(OrDefault(f.startLevel, 0), 0);
        m_endLevel->SetValue(OrDefault(f.endLevel, 0), 0);
    } else {
        // The limits must fit the range just read before the old counts are turned into levels and
        // set.
        UpdateLevelLimits();
        // Old streams hold levels as counts of the range's 1-2-5 full scale.
        const double perCount = RangeStepValue(m_range) / kFullScaleCount;
        m_amplitude->SetValue(f.levelCounts[0] * perCount, 0);
        m_baseline->SetValue(f.levelCounts[1] * perCount, 0);
        m_startLevel->SetValue(f.levelCounts[2] * perCount, 0);
        m_endLevel->SetValue(f.levelCounts[3] * perCount, 0);
    }
    m_stepCount->SetValue(OrDefault(f.stepCount, 1), 0);
    // The plain fields are stored without notices and without being sent; ApplyAll brings them to
    // the unit.
    m_millisecondTimes = f.millisecondTimes;
    m_pulseCount = f.pulseCount;
    m_stepRepeat = f.stepRepeat;
    m_pulseRepeat = f.pulseRepeat;
    m_on = f.on && !f.forcedOff;
    m_markerChannel = f.marker;
    m_beep = f.beep;

    // The upper limit follows the period, so this has to come after the frequency and before the
    // pulse width.
    UpdatePulseWidthLimits();
    m_pulseWidth->SetValue(OrDefault(f.pulseWidth, kDefaultPulseWidth), 0);
    UpdateStepWidthLimits();
    m_stepWidth->SetValue(OrDefault(f.stepWidth, kDefaultPulseWidth), 0);
    // Set directly because a step width that comes out unchanged is not announced, and
    // OnStepWidthChanged would then not renew these limits.
    m_stepPulseWidth->SetLimits(m_stepWidth->Quantum(), m_stepWidth->GetValue(), m_stepWidth->Quantum());
    m_stepPulseWidth->SetValue(OrDefault(f.stepPulseWidth, kDefaultPulseWidth), 0);
    m_startDelay->SetValue(OrDefault(f.startDelay, 0), 0);
    UpdateLevelLimits();
}
