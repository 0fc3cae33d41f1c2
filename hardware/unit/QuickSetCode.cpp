/*
 * Reads and writes the value of a hardware option record, names its code, mode and flags, and
 * decides whether the record counts for a channel mode. The one value field holds either an
 * unsigned integer or the bits of a float, and only the IsFloat flag tells which, so GetValue and
 * IntValue test it before they read. The name tables are indexed by code or mode number and must
 * stay in step with the enums of the class. A number outside them gives empty text instead of an
 * error.
 */
#include "hardware/unit/QuickSetCode.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "hardware/unit/UnitTexts.h"

namespace {

// The position is the code, so an entry added or dropped in the middle would rename those after
// it, and a short list would end in null pointers. Entry 73 is not spelled like its enumerator, so
// the texts can't be derived from the enum.
constexpr const char* kOptionCodeNames[QuickSetCode::kNamedCodeCount] = {
    "BadOption", "InputMode", "kSourceInput", "SpeedIndex", "PhysicalGainIndex", "ChannelGainIndex",
    "InputCoupling", "RemovedInputLowPass", "PosGrounded", "NegGrounded", "InputInverted", "MainsNotch",
    "EEGMode", "DCRestoreMode", "RemovedLowPass", "HighPass", "UnusedCode", "TVEInDigitalMask",
    "TorvelGainIndex", "AveragedSamplesCount", "RateBaselineRate", "RateIntialBaseline", "RateTriggerLevel",
    "RateTriggerHysterisis", "IntegralResetMode", "IntegralTimeConstant", "IcstRunMode", "IcstCurrentuA",
    "IcstBeepOn", "IcstGenPulse", "StimTriggerBurst", "StimPulseCount", "StimPulseRate", "StimPulseWidthUs",
    "IcstExtTri", "StimMaxRate", "SystemNumber", "nsSpeed", "GetPhysicalStatus", "DoPhysicalAction",
    "SetDACValue", "SetNumChannels", "SetADCInterval", "SetSampleInterval", "GetDoesGainIndex",
    "SetEnableSampling", "InputLowPassKnee", "SetCounterWrapCount", "StimRunMode", "StimTrigMode",
    "StimStartLevel", "StimEndLevel", "StimAmplitude", "StimBaseLevel", "StimOutLevel", "StimStepCount",
    "StimStepWidth", "GetDACStep", "GetDACDelta", "StimSetMarker", "ExternalTriggerMarker",
    "GetDoesStimMarker", "kKludgySourceInput", "SampleWindowTime", "ElectrochemAmpCellMode",
    "EnterSamplingDialog", "GetDoesFEBlock", "GetDoesStimSwitch", "SelectFrontEnd", "IcstPulseRate",
    "InputHighPassKnee", "TriggerInputMode", "SetMainsFilter", "EcaUseExcitation",
    "StimPulseOnSamples", "StimPulseCycleSamples", "StimStepPulseTime", "StimStartDelay",
    "FlowPressureXducer", "kOverrideInputUnits", "kActivePodType", "kNoopQuickset", "kSetAntiAlias",
};

constexpr const char* kModeNames[QuickSetCode::kModeCount] = {
    "BadMode", "RawData", "RateMeter", "Period", "Frequency", "Counter", "CyclicMean", "PseudoBPMean",
    "CyclicMinimum", "CyclicMaximum", "EnvelopeMinimum", "EnvelopeMaximum", "Differential", "Integral",
    "IntegralAbsolute", "IntegralPositive", "IntegralNegative", "CyclicIntegral", "Baseline", "AbsSmoothed",
    "RMSSmoothed", "CyclicHeight",
};

// Each word brings its own comma, so FlagWords joins them without a separator. Disabled and
// Default have no entry and leave no trace in the text.
struct FlagWord {
    uint16_t flag;
    const char* word;
};
// The order in which option dumps write them.
constexpr FlagWord kFlagWords[] = {
    {QuickSetCode::Physical, "Physical,"},
    {QuickSetCode::AffectsBaseUnits, "AffectsBaseUnits,"},
    {QuickSetCode::Transient, "Transient,"},
    {QuickSetCode::IsFloat, "IsFloat,"},
    {QuickSetCode::AmpOnly, "AmpOnly,"},
};

// A code 46 at or below this corner is no filter.
constexpr double kNoLowPassCorner = 0.001;

// Both ends count. The mode ranges below rely on the numeric order of the Mode enum.
bool Within(int32_t value, int32_t first, int32_t last) { return value >= first && value <= last; }

} // namespace

QuickSetCode QuickSetCode::FromFloat(int32_t code, uint16_t flags, float value)
{
    QuickSetCode record(code, static_cast<uint16_t>(flags | IsFloat), 0);
    record.SetFloatValue(value);
    return record;
}

float QuickSetCode::FloatValue() const { return std::bit_cast<float>(static_cast<uint32_t>(value)); }

// Leaves the flags alone: without IsFloat, GetValue would read a stored 1.0 as 1065353216.
void QuickSetCode::SetFloatValue(float number) { value = std::bit_cast<uint32_t>(number); }

double QuickSetCode::GetValue() const
{
    if (Has(IsFloat))
        return FloatValue();
    // Unsigned, so a stored -1 reads as 4294967295; callers that expect a sign must restore it
    // themselves.
    return static_cast<uint32_t>(value);
}

int64_t QuickSetCode::IntValue() const
{
    if (!Has(IsFloat))
        return static_cast<uint32_t>(value);
    const float number = FloatValue();
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(number))
        return 0;
    constexpr float kHighest = 9.2233715e18F; // below 2^63, so the conversion is defined
    if (number >= kHighest)
        return std::numeric_limits<int64_t>::max();
    if (number <= -kHighest)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
}

const char* QuickSetCode::CodeName(int32_t code)
{
    if (code < 0 || code >= kNamedCodeCount)
        return "";
    return kOptionCodeNames[code];
}

const char* QuickSetCode::ModeName(int32_t mode)
{
    if (mode < 0 || mode >= kModeCount)
        return "";
    return kModeNames[mode];
}

const Kel::String& QuickSetCode::ModeDisplayName(int32_t mode)
{
    // Filled on the first call. Mode i takes string kFirstModeName + i, so the string ids must run
    // in mode order without gaps.
    static const std::array<Kel::String, kModeCount> names = [] {
        std::array<Kel::String, kModeCount> loaded;
        for (int32_t i = 0; i < kModeCount; ++i)
            loaded[static_cast<size_t>(i)] = UnitText(UnitTextIds::kFirstModeName + static_cast<UINT>(i));
        return loaded;
    }();
    // Static, because the function returns a reference that must outlive the call.
    static const Kel::String none;
    if (mode < 0 || mode >= kModeCount)
        return none;
    return names[static_cast<size_t>(mode)];
}

std::string QuickSetCode::FlagWords(uint16_t flags)
{
    std::string words;
    // The table sets the order, not the bits: flags 0x0003 give "Physical,Transient,".
    for (const FlagWord& entry : kFlagWords)
        if (flags & entry.flag)
            words += entry.word;
    return words;
}

bool QuickSetCode::AppliesToMode(const QuickSetCode& record, int32_t mode)
{
    // Comes before the switch, so a disabled record applies in no mode, whatever its code.
    if (record.Has(Disabled))
        return false;
    switch (record.Code()) {
    case ChannelGainIndex:
        return Within(mode, RateMeter, Counter) || Within(mode, Differential, CyclicIntegral);
    case AveragedSamplesCount:
        return mode == RateMeter || mode == Period || mode == Differential;
    case RateBaselineRate:
    case RateIntialBaseline:
    case RateTriggerLevel:
    case RateTriggerHysterisis:
        // Modes 2 to 9 and 21; the envelope modes 10 and 11 are left out.
        return Within(mode, RateMeter, CyclicMaximum) || mode == CyclicHeight;
    case IntegralResetMode:
    case IntegralTimeConstant:
        return Within(mode, Integral, IntegralNegative);
    case InputLowPassKnee:
        // Depends on the value alone; the mode plays no part.
        return record.GetValue() > kNoLowPassCorner;
    case SampleWindowTime:
        // A window of 0 applies nowhere, not even in the two smoothed modes.
        return record.GetValue() != 0 && (mode == AbsSmoothed || mode == RMSSmoothed);
    default:
        return true;
    }
}

