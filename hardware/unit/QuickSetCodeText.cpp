// How an option record is described in the settings tree: the directives that tell the
// settings text what to show, the keyword of its units, and the text of its value.
#include "hardware/unit/QuickSetCode.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>

#include "base/number/NumberText.h"
#include "hardware/unit/QuickSetCodes.h"
#include "hardware/unit/UnitTexts.h"

namespace {

using C = QuickSetCode;

constexpr double kMicro = 0.000001;
// In microseconds this is also one second, so SampleIntervalText and SpeedIndex divide it by an
// interval to get a rate, and by a rate to get an interval.
constexpr double kPerSecondLimit = 1000000.0;   // microseconds: below this, a rate per second
constexpr double kPerMinuteLimit = 60000000.0;  // up to this, seconds per sample
constexpr double kRateGainStep = 0.00003125;    // volts per count step of a rate trigger level
constexpr double kNoFilter = 0.001;

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

std::u16string Engineering(double x)
{
    // NaN is tested first, since x > 0 is false for it and it would come out as "-inf".
    if (!std::isfinite(x))
        return Ascii(std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf");
    return FormatSIPrefixed(x).ToU16String();
}

std::u16string Integer(int64_t n) { return Ascii(std::to_string(n).c_str()); }

// A double as an integer text, truncated; beyond int64 or not a number as a number text.
std::u16string Truncated(double x)
{
    // The limit lies just below 2^63, about 9.22e18, so the cast that follows is defined.
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
        return Engineering(x);
    return Integer(static_cast<int64_t>(x));
}

std::u16string FloatText(double x)
{
    if (!std::isfinite(x))
        return Engineering(x);
    return GeneralText(x, 6).ToU16String();
}

// The list is indexed from 0 by the stored value, so the order of the texts is part of the record
// format. The test runs on the full 64 bits, before any indexing.
std::u16string Choice(int64_t value, std::initializer_list<const char*> texts, const char* otherwise)
{
    if (value >= 0 && value < static_cast<int64_t>(texts.size()))
        return Ascii(texts.begin()[value]);
    return Ascii(otherwise);
}

// On is 1 and off is 2, so a 0 is not off but gets the "Bad" text.
std::u16string OnOff(int64_t value)
{
    if (value == C::kOn)
        return u"On";
    if (value == C::kOff)
        return u"Off";
    return u"Bad On/Off value";
}

// The low 16 bits as a signed number, as the rate trigger codes keep them.
int32_t Signed16(const QuickSetCode& record) { return static_cast<int16_t>(record.value & 0xFFFF); }

// Picks the unit by the length of the interval: 1000 gives a rate of 1000 per second, 2000000
// gives 2 s per sample and 120000000 gives 2 min per sample. Exactly 60000000 is still written as
// 60 s.
std::u16string SampleIntervalText(double microseconds)
{
    // Zero would otherwise be the divisor of the rate below.
    if (microseconds == 0)
        return Engineering(0) + u"s/sample";
    if (microseconds < kPerSecondLimit)
        return Engineering(kPerSecondLimit / microseconds) + u"/s";
    if (microseconds <= kPerMinuteLimit)
        return Engineering(microseconds * kMicro) + u"s/sample";
    return Engineering(microseconds / kPerMinuteLimit) + u"min/sample";
}

std::u16string HighPassText(double hertz)
{
    // The sign is dropped, so -0.5 is described like 0.5.
    const double magnitude = std::fabs(hertz);
    if (magnitude < 1)
        return FloatText(magnitude) + u" ";
    return Engineering(magnitude);
}

std::u16string RateBaselineText(const QuickSetCode& record)
{
    // IntValue reads integers unsigned, so a stored -1 arrives as 4294967295; the casts turn it
    // back into -1 for the test below, where 255 is -1 kept in eight bits.
    const int64_t value = static_cast<int32_t>(static_cast<uint32_t>(record.IntValue()));
    if (value == -1 || value == 255)
        return UnitText(UnitTextIds::kOff).ToU16String();
    // Values of the form 2^k - 1 give 8 - k: 0 gives 8, 1 gives 7, 3 gives 6 and 127 gives 1. A
    // value below -1 makes the logarithm NaN, which Truncated writes as text instead of casting.
    const double steps = std::log2(2.0 * static_cast<double>(value) + 1) - 0.5;
    return Truncated(8 - std::trunc(steps));
}

// Turns the level from converter counts into volts, for which it needs the gain from the other
// set; the hysteresis comes from the record's own set. Without a gain the bare count is written.
std::u16string TriggerLevelText(const QuickSetCode& record, const QuickSetCodes* set, const QuickSetCodes* other)
{
    QuickSetCode gain;
    if (!other || !other->Find(C::PhysicalGainIndex, gain))
        return Integer(Signed16(record)) + u"ADC units";
    QuickSetCode hysteresis;
    // The integer division drops an odd count: a hysteresis of 5 gives 2. A missing record counts
    // as no hysteresis.
    const int32_t half = set && set->Find(C::RateTriggerHysterisis, hysteresis) ? Signed16(hysteresis) / 2 : 0;
    const int64_t index = gain.IntValue();
    // The index is checked before it is narrowed to int; one outside 0 to 1000 is passed on as -1.
    const double scale =
        RangeStepValue(index < 0 || index > 1000 ? -1 : static_cast<int>(index)) * kRateGainStep;
    // The stored level is the upper edge of the band. Level 100 with hysteresis 20 is written as
    // 90 steps +/- 10 steps, so the band runs from 80 to 100.
    return Engineering((Signed16(record) - half) * scale) + u"V +/-" + Engineering(half * scale) + u"V";
}

} // namespace

// The flag words come first, then directives chosen by the code alone; the value is never looked
// at here. The numbers in the directives are stored values, so they must agree with the texts
// ValueText gives them.
std::string QuickSetCode::Directives(const QuickSetCode& record)
{
    std::string text = FlagWords(record.flags);
    const int32_t code = record.Code();
    // Pod codes have no cases below. The shift puts 32 codes in one group: 0x8000 to 0x801F give
    // Pod=1024, and 0x8020 starts 1025.
    if (code >= kPodCodeBase)
        return text + "Pod=" + std::to_string(code >> 5) + ",SkipAlways,";
    switch (code) {
    case InputMode:
        // 0 and 1 are BadMode and RawData, so the directive singles out the computed modes.
        return text + "Skip=0,Skip=1,ValTrans,";
    case PhysicalGainIndex:
        return text + "Skip=0,Skip=1,SkipIf=FlowPressureXducer,SkipIf=PodPhysicalGain,";
    case InputCoupling:
    case InputInverted:
    case EEGMode:
    case DCRestoreMode:
    case SetEnableSampling:
    case SetMainsFilter:
        // 2 is kOff and 0 is neither on nor off, which leaves kOn.
        return text + "Skip=0,Skip=2,";
    case RemovedInputLowPass:
    case RemovedLowPass:
    case HighPass:
    case UnusedCode:
    case TVEInDigitalMask:
    case TorvelGainIndex:
    case RateIntialBaseline:
    case RateTriggerHysterisis:
    case SetDACValue:
    case kKludgySourceInput:
    case kOverrideInputUnits:
        return text + "SkipAlways,";
    case PosGrounded:
        return text + "Skip=0,Skip=2,NoteIf=1,";
    case NegGrounded:
        return text + "Skip=0,Skip=1,SkipIf=PosGrounded,";
    case MainsNotch:
        // In ValueText 0 is "unknown" and 3 is "off", which leaves 50Hz and 60Hz.
        return text + "Skip=0,Skip=3,";
    case AveragedSamplesCount:
        return text + "Skip=1,";
    case IntegralResetMode:
        return text + "NoteIf=1,NoteIf=2,";
    case IntegralTimeConstant:
        return text + "SkipIfNot=IntegralResetMode,";
    case IcstRunMode:
        return text + "Skip=4,NoteIf=1,NoteIf=2,";
    case IcstCurrentuA:
    case StimPulseRate:
    case StimPulseWidthUs:
    case IcstPulseRate:
        return text + "SkipIfNot=IcstRunMode,";
    case IcstBeepOn:
        return text + "SkipIfNot=IcstRunMode,Skip=0,Skip=2,";
    case StimPulseCount:
        return text + "SkipIfNot=IcstRunMode";
    case InputLowPassKnee:
        // The same limit as kNoFilter, below which ValueText writes "off"; change both together.
        return text + "Skip=<0.001,";
    case StimRunMode:
        return text + "SkipIf=SelectFrontEnd,NoteIf=1,NoteIf=2,";
    case StimTrigMode:
    case StimStartLevel:
    case StimEndLevel:
    case StimAmplitude:
    case StimBaseLevel:
    case StimOutLevel:
    case StimStepCount:
    case StimStepWidth:
    case StimSetMarker:
        return text + "SkipIfNot=StimRunMode,";
    case SelectFrontEnd:
        return text + "SkipAlways,NoteIf=0,";
    case InputHighPassKnee:
        return text + "Skip=<0,";
    case FlowPressureXducer:
        // 0 is "None" and 12 is "x 1" in the transducer list of ValueText.
        return text + "Skip=0,NoteIf=12,";
    case kSetAntiAlias:
        return text + "SkipIf=0,";
    default:
        return text;
    }
}

// Looks only at the code, not at the flags or the value. The result is a string literal, so the
// caller may keep the pointer.
const char* QuickSetCode::UnitsKeyword(const QuickSetCode& record)
{
    switch (record.Code()) {
    case InputMode:
        return "UnitsInputMode";
    case SpeedIndex:
    case nsSpeed:
        return "UnitsSamplingRate";
    case PhysicalGainIndex:
        return "UnitsGain";
    case InputCoupling:
    case PosGrounded:
    case NegGrounded:
    case InputInverted:
    case MainsNotch:
    case EEGMode:
    case DCRestoreMode:
        return "UnitsOnOff";
    case IntegralTimeConstant:
    case SetADCInterval:
    case SetSampleInterval:
        return "UnitsSeconds";
    case InputLowPassKnee:
        return "UnitsLowPass";
    case InputHighPassKnee:
        return "UnitsHighPass";
    default:
        return "";
    }
}

Kel::String QuickSetCode::ValueText(const QuickSetCode& record, ValueTextMode mode, const QuickSetCodes* set,
                                    const QuickSetCodes* other)
{
    // Settled before the code is looked at, so the raw form needs neither set and never yields a
    // choice text.
    if (mode == kRawValue) {
        if (record.Has(IsFloat))
            return Kel::String(std::u16string_view(FloatText(record.FloatValue())));
        return Kel::String(std::u16string_view(Integer(static_cast<uint32_t>(record.value))));
    }
    // Two readings of one value: the whole number for choices and indexes, the double for measured
    // quantities. A float of 2.7 gives n = 2 and x = 2.7.
    const int64_t n = record.IntValue();
    const double x = record.GetValue();
    std::u16string text;
    switch (record.Code()) {
    case InputMode:
        // Checked before the narrowing, since a float of 4294967296 would become 0 and pass for
        // BadMode; -1 gives empty text.
        text = Ascii(ModeName(n < 0 || n >= kModeCount ? -1 : static_cast<int32_t>(n)));
        break;
    case kSourceInput:
    case kKludgySourceInput:
        // Inputs are stored from 0 and shown from 1. IntValue can return the int64 maximum for a
        // huge float, where adding 1 would overflow.
        text = Integer(n < std::numeric_limits<int64_t>::max() ? n + 1 : n);
        break;
    case SpeedIndex: {
        // Integer records are read unsigned, so a stored -1 arrives as 4294967295 and is replaced
        // by 1000 like other indexes out of range.
        const double rate = RateTableValue(n < -1000 || n > 1000 ? 1000 : static_cast<int>(n));
        // Rounded to whole microseconds, so a rate of 3 becomes 333333 and is shown from that. A
        // rate of 0 or less becomes interval 0, which SampleIntervalText handles.
        const double interval = rate > 0 ? std::round(kPerSecondLimit / rate) : 0;
        text = SampleIntervalText(interval);
        break;
    }
    case nsSpeed:
        // The value itself is taken as the interval in microseconds, without the table SpeedIndex
        // goes through.
        text = SampleIntervalText(x);
        break;
    case PhysicalGainIndex:
        text = Engineering(RangeStepValue(n < 0 || n > 1000 ? -1 : static_cast<int>(n))) + u"V";
        break;
    case ChannelGainIndex:
    case StimPulseCount:
        text = Integer(n);
        break;
    case InputCoupling:
    case RemovedInputLowPass:
    case PosGrounded:
    case NegGrounded:
    case InputInverted:
    case EEGMode:
    case DCRestoreMode:
    case IcstBeepOn:
    case IcstGenPulse:
    case IcstExtTri:
    case SetEnableSampling:
    case SetMainsFilter:
        text = OnOff(n);
        break;
    case MainsNotch:
        text = Choice(n, {"unknown", "50Hz", "60Hz", "off"}, "Bad MainsNotch");
        break;
    case TVEInDigitalMask:
    case TorvelGainIndex: {
        // Room enough: "0x", at most eight digits of a 32-bit unsigned and the closing null take
        // 11 characters.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(n));
        text = Ascii(hex);
        break;
    }
    case RateBaselineRate:
        text = RateBaselineText(record);
        break;
    case RateTriggerLevel:
        text = TriggerLevelText(record, set, other);
        break;
    case IntegralResetMode:
        text = Choice(n, {"No Reset", "Timed Reset", "Time Constant"}, "Bad IntegralResetMode");
        break;
    case IcstRunMode:
        // An unknown run mode gives empty text, unlike the other choices, which name the bad
        // value.
        text = Choice(n, {"off", "free run", "triggered burst"}, "");
        break;
    case IcstCurrentuA:
        // The record holds microamperes: 250 becomes 0.00025 before the prefix is chosen.
        text = Engineering(x * kMicro) + u"A";
        break;
    case SetNumChannels:
        text = u"display channels " + Engineering(x);
        break;
    case InputLowPassKnee:
        text = x < kNoFilter ? u"off " : HighPassText(x);
        break;
    case InputHighPassKnee:
        text = HighPassText(x);
        break;
    case ElectrochemAmpCellMode:
        // The cell modes start at 2, so 2 is the first text and 7 the last. Testing n first also
        // keeps n - 2 from overflowing when IntValue returns the int64 minimum.
        text = n >= 2 ? Choice(n - 2,
                               {"ElectrochemAmp Standby", "Galvanostat Standby", "ElectrochemAmp ConnectDummy",
                                "Galvanostat ConnectDummy", "ElectrochemAmp ConnectReal", "Galvanostat ConnectReal"},
                               "Bad ElectrochemAmp cell mode")
                      : u"Bad ElectrochemAmp cell mode";
        break;
    case EnterSamplingDialog:
        text = n == 0 ? u"Exiting" : u"Entering";
        break;
    case SelectFrontEnd:
        // The record's own value is not used: the text depends on whether the other set holds an
        // IcstRunMode record, whatever its value. Without another set the text stays empty.
        if (other) {
            QuickSetCode stimulator;
            text = other->Find(IcstRunMode, stimulator) ? u"stimulus isolator" : u"biopotential amplifier";
        }
        break;
    case TriggerInputMode:
        text = Choice(n, {"Voltage input", "Contact input"}, "Bad TriggerInputMode value");
        break;
    case FlowPressureXducer:
        text = Choice(n,
                      {"None", "Qvoid", "Vvoid", "Fill void", "Pves", "Pabd", "Pura", "EMG", "Pressure", "Length",
                       "Ph", "VRect", "x 1", "x 10", "x 100", "x 1000"},
                      "Bad FlowPressure transducer");
        break;
    case kSetAntiAlias:
        text = Choice(n, {"Anti-alias off ", "Anti-alias full ", "Anti-alias on "}, "Anti-alias bogus state");
        break;
    default:
        // Codes without a case, pod codes among them, are shown as a plain number with no unit.
        text = Engineering(x);
        break;
    }
    return Kel::String(std::u16string_view(text));
}
