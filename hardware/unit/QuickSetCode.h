#pragma once
// The option record of every hardware setting, with its names, flags, its relevance to a
// channel mode and its order. The record and its stream form are the channel messages'
// KelDravex::QuickSetCode; this type adds what the hardware layers know of it.
#include <cstdint>
#include <string>

#include "base/containers/AssignableArray.h"
#include "base/string/KelString.h"
#include "framework/client/messages/ChannelMessages.h"

class QuickSetCodes;

class QuickSetCode : public KelDravex::QuickSetCode {
public:
    enum Flag : uint16_t {
        Transient = 0x0001,
        Physical = 0x0002,
        AffectsBaseUnits = 0x0008,
        IsFloat = 0x0020,
        AmpOnly = 0x0040,
        Disabled = 0x0080,
        Default = 0x0100,
    };

    // The named codes; every code from 0x8000 on belongs to a pod.
    enum Code : int32_t {
        BadOption = 0,
        InputMode = 1,
        kSourceInput = 2,
        SpeedIndex = 3,
        PhysicalGainIndex = 4,
        ChannelGainIndex = 5,
        InputCoupling = 6,
        RemovedInputLowPass = 7,
        PosGrounded = 8,
        NegGrounded = 9,
        InputInverted = 10,
        MainsNotch = 11,
        EEGMode = 12,
        DCRestoreMode = 13,
        RemovedLowPass = 14,
        HighPass = 15,
        UnusedCode = 16,
        TVEInDigitalMask = 17,
        TorvelGainIndex = 18,
        AveragedSamplesCount = 19,
        RateBaselineRate = 20,
        RateIntialBaseline = 21,
        RateTriggerLevel = 22,
        RateTriggerHysterisis = 23,
        IntegralResetMode = 24,
        IntegralTimeConstant = 25,
        IcstRunMode = 26,
        IcstCurrentuA = 27,
        IcstBeepOn = 28,
        IcstGenPulse = 29,
        StimTriggerBurst = 30,
        StimPulseCount = 31,
        StimPulseRate = 32,
        StimPulseWidthUs = 33,
        IcstExtTri = 34,
        StimMaxRate = 35,
        SystemNumber = 36,
        nsSpeed = 37,
        GetPhysicalStatus = 38,
        DoPhysicalAction = 39,
        SetDACValue = 40,
        SetNumChannels = 41,
        SetADCInterval = 42,
        SetSampleInterval = 43,
        GetDoesGainIndex = 44,
        SetEnableSampling = 45,
        InputLowPassKnee = 46,
        SetCounterWrapCount = 47,
        StimRunMode = 48,
        StimTrigMode = 49,
        StimStartLevel = 50,
        StimEndLevel = 51,
        StimAmplitude = 52,
        StimBaseLevel = 53,
        StimOutLevel = 54,
        StimStepCount = 55,
        StimStepWidth = 56,
        GetDACStep = 57,
        GetDACDelta = 58,
        StimSetMarker = 59,
        ExternalTriggerMarker = 60,
        GetDoesStimMarker = 61,
        kKludgySourceInput = 62,
        SampleWindowTime = 63,
        ElectrochemAmpCellMode = 64,
        EnterSamplingDialog = 65,
        GetDoesFEBlock = 66,
        GetDoesStimSwitch = 67,
        SelectFrontEnd = 68,
        IcstPulseRate = 69,
        InputHighPassKnee = 70,
        TriggerInputMode = 71,
        SetMainsFilter = 72,
        ElectrochemUseExcitation = 73,
        StimPulseOnSamples = 74,
        StimPulseCycleSamples = 75,
        StimStepPulseTime = 76,
        StimStartDelay = 77,
        FlowPressureXducer = 78,
        kOverrideInputUnits = 79,
        kActivePodType = 80,
        kNoopQuickset = 81,
        kSetAntiAlias = 82,
        kPodCodeBase = 0x8000,
    };
    static constexpr int32_t kNamedCodeCount = 83;

    // The channel modes, the values of InputMode; 1 is raw data, the others computed inputs.
    enum Mode : int32_t {
        BadMode = 0,
        RawData = 1,
        RateMeter = 2,
        Period = 3,
        Frequency = 4,
        Counter = 5,
        CyclicMean = 6,
        PseudoBPMean = 7,
        CyclicMinimum = 8,
        CyclicMaximum = 9,
        EnvelopeMinimum = 10,
        EnvelopeMaximum = 11,
        Differential = 12,
        Integral = 13,
        IntegralAbsolute = 14,
        IntegralPositive = 15,
        IntegralNegative = 16,
        CyclicIntegral = 17,
        Baseline = 18,
        AbsSmoothed = 19,
        RMSSmoothed = 20,
        CyclicHeight = 21,
    };
    static constexpr int32_t kModeCount = 22;

    // On/off options take these values.
    static constexpr uint32_t kOn = 1;
    static constexpr uint32_t kOff = 2;

    QuickSetCode() = default;
    // Codes are kept in the record's 16 bits, as every stream holds them.
    QuickSetCode(int32_t code, uint16_t flags, uint32_t value)
    {
        this->code = static_cast<USHORT>(code);
        this->flags = flags;
        this->value = value;
    }
    QuickSetCode(const KelDravex::QuickSetCode& record) : KelDravex::QuickSetCode(record) {}
    // A record whose value is a float; IsFloat is added to the flags.
    static QuickSetCode FromFloat(int32_t code, uint16_t flags, float value);

    int32_t Code() const { return code; }
    bool Has(uint16_t flag) const { return (flags & flag) != 0; }
    float FloatValue() const;
    void SetFloatValue(float value);
    // The float with IsFloat, else the unsigned integer.
    double GetValue() const;
    // The value as an integer; a float is truncated toward zero (NaN gives 0, a value
    // beyond the range of int64 its nearest end).
    int64_t IntValue() const;

    // The name of a code 0 to 82; "" for every other code.
    static const char* CodeName(int32_t code);
    // The name of a channel mode 0 to 21 as the settings text writes it; "" for others.
    static const char* ModeName(int32_t mode);
    // The display name of a channel mode from the string table, loaded once; "" for others.
    static const Kel::String& ModeDisplayName(int32_t mode);
    // The words of the named flags in their dump order ("Physical," first).
    static std::string FlagWords(uint16_t flags);

    // Whether the record is applied (and described) for a channel in that mode.
    static bool AppliesToMode(const QuickSetCode& record, int32_t mode);

    // What the settings text is told of a record: its flag words, then what to skip or note.
    static std::string Directives(const QuickSetCode& record);
    // The keyword of the record's units in the settings text; "" for most codes.
    static const char* UnitsKeyword(const QuickSetCode& record);
    enum ValueTextMode { kDisplayText = 0, kRawValue = 1 };
    // The record's value as the user reads it (set: the set it belongs to; other: the set of
    // the input or channel beside it, when there is one), or its raw number.
    static Kel::String ValueText(const QuickSetCode& record, ValueTextMode mode, const QuickSetCodes* set = nullptr,
                                 const QuickSetCodes* other = nullptr);

    // The order in which a set holds and applies its records: the source input, the
    // front-end selection, the transducer, the pod type and the pod controls come first,
    // so that settings that change what later codes mean take effect first. A code is
    // never less than itself.
    friend inline bool operator<(const QuickSetCode& a, const QuickSetCode& b);
};

// Inline: every search of a set of records runs it a few times.
inline bool operator<(const QuickSetCode& a, const QuickSetCode& b)
{
    using C = QuickSetCode;
    const int32_t x = a.Code();
    const int32_t y = b.Code();
    // Rules 2 to 5 would make a code less than itself, and a search would then miss it.
    if (x == y)
        return false;
    if (x == C::BadOption || y == C::BadOption)
        return x < y;
    if (x == C::kSourceInput || y == C::kSourceInput)
        return x == C::kSourceInput;
    if (x == C::SelectFrontEnd || y == C::SelectFrontEnd)
        return x == C::SelectFrontEnd;
    if (x == C::FlowPressureXducer && y >= C::PhysicalGainIndex)
        return true;
    if (x >= C::PhysicalGainIndex && y == C::FlowPressureXducer)
        return false;
    if (x == C::kActivePodType || y == C::kActivePodType)
        return x == C::kActivePodType;
    const bool xPod = x >= C::kPodCodeBase;
    const bool yPod = y >= C::kPodCodeBase;
    if (xPod != yPod)
        return xPod;
    return x < y;
}

// A set holds one record per code and takes a new record's flags and value over.
template <>
struct SetFunctions<QuickSetCode> {
    static bool Less(const QuickSetCode& a, const QuickSetCode& b) { return a < b; }
    static bool SameKey(const QuickSetCode& a, const QuickSetCode& b) { return a.code == b.code; }
    static void Replace(QuickSetCode& stored, const QuickSetCode& value)
    {
        stored.flags = value.flags;
        stored.value = value.value;
    }
};
