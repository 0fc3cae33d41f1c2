#pragma once
// The set-ups a document keeps of the unit's hardware: one per recording channel (mode,
// source input, units conversions, name, colour, display scale), one per input (range,
// coupling, filters, units conversion) and one per output. Each is a set of option records
// that the unit applies in the set's order.
#include <array>
#include <cstdint>

#include "base/containers/AssignableArray.h"
#include "base/string/KelString.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "hardware/unit/QuickSetCodes.h"

struct IBinInStream;
struct IBinOutStream;
class DXInput;

// A display scale: top, then bottom.
struct ScaleRange {
    static constexpr double kDefaultTop = 32000.0;
    static constexpr double kDefaultBottom = -32000.0;
    // Object streams up to this format hold the range as two 32-bit integers.
    static constexpr ULONG kLastIntegerFormat = 3;

    double top = kDefaultTop;
    double bottom = kDefaultBottom;

    void Write(IBinOutStream* stream) const;
    // Two doubles, or two integers in an object stream of format 3 or older.
    HRESULT Read(IBinInStream* stream);
    bool operator==(const ScaleRange& other) const { return top == other.top && bottom == other.bottom; }
    bool operator!=(const ScaleRange& other) const { return !(*this == other); }
};

// The 22 units conversions of a channel, one slot per channel mode, shared between copies.
using UnitConvSlots = AssignableArrayInit<UnitConvHandle>;

class ChannelSetup : public QuickSetCodes {
public:
    static constexpr int32_t kConversionSlots = QuickSetCode::kModeCount;
    // Baseline rates a channel's code 20 takes, by index.
    static constexpr std::array<uint32_t, 8> kBaselineRates{255, 127, 64, 32, 16, 8, 4, 1};
    static constexpr int32_t kSpeedIndexWhenMissing = 9;

    // A new channel of that index, with its defaults, on and not excluded.
    explicit ChannelSetup(int32_t index = 0);
    ChannelSetup(const ChannelSetup& other) = default;
    ChannelSetup& operator=(const ChannelSetup& other) = default;
    ~ChannelSetup() override = default;

    // Back to a new channel's codes, conversions, colour, name and scale.
    void SetDefaults();

    // The codes.
    void SetInputMode(int32_t mode);
    int32_t GetInputMode() const;
    void SetSourceInput(int32_t input);
    // 0 when computed inputs are allowed, else the default input, where the code is missing.
    int32_t GetSourceInput() const;
    int32_t GetSpeedIndex() const;
    void SetAveragedCount(int32_t count);
    int32_t GetAveragedCount() const;
    // An index into kBaselineRates; others are ignored.
    void SetBaselineRateIndex(int32_t index);
    // The stored rate's index, 8 for a rate outside the list or none.
    int32_t GetBaselineRateIndex() const;
    void SetRateTriggerLevel(int16_t level);
    int16_t GetRateTriggerLevel() const;
    void SetRateHysteresis(int16_t hysteresis);
    int16_t GetRateHysteresis() const;
    void SetIntegralResetMode(int32_t mode);
    int32_t GetIntegralResetMode() const;
    void SetIntegralTimeConstant(float seconds);
    float GetIntegralTimeConstant() const;
    const Kel::String& GetModeName() const;

    // The modes.
    bool IsRawMode() const { return GetInputMode() == QuickSetCode::RawData; }
    static bool KeepsInputUnits(int32_t mode);
    static bool UsesInputUnitConv(int32_t mode);
    bool KeepsInputUnits() const { return KeepsInputUnits(GetInputMode()); }
    bool UsesInputUnitConv() const { return UsesInputUnitConv(GetInputMode()); }
    bool IsPlainInputChannel() const;
    // The conversion slot of a mode; 0 for a mode outside the known ones.
    static int32_t ConversionSlot(int32_t mode);

    // The conversions.
    const UnitConvHandle& GetOwnUnitConvHandle() const;
    const UnitConvHandle& GetUnitConvForMode(int32_t mode) const;
    void SetUnitConvForMode(int32_t mode, const UnitConvHandle& handle);
    void SetUnitConvForMode(const UnitConvHandle& handle) { SetUnitConvForMode(GetInputMode(), handle); }
    const UnitConvSlots& Conversions() const { return m_conversions; }
    UnitConvSlots& ConversionsForWrite() { return m_conversions; }

    const Kel::String& GetName() const { return m_name; }
    void SetName(const Kel::String& name) { m_name = name; }
    const KelDravex::ChannelDisplayInfo& Display() const { return m_display; }
    void SetDisplay(const KelDravex::ChannelDisplayInfo& display) { m_display = display; }
    const ScaleRange& Scale() const { return m_scale; }
    void SetScale(const ScaleRange& scale) { m_scale = scale; }
    int32_t DefaultInput() const { return m_defaultInput; }
    void SetDefaultInput(int32_t input) { m_defaultInput = input; }
    int32_t Index() const { return m_index; }

    bool On = true;
    bool Present = false;
    bool Excluded = false;
    int32_t ComputedInputAllowed = 1;

private:
    int32_t m_index;
    KelDravex::ChannelDisplayInfo m_display;
    UnitConvSlots m_conversions;
    int32_t m_defaultInput;
    Kel::String m_name;
    ScaleRange m_scale;
};

class InputSetup : public QuickSetCodes {
public:
    // A new input of that index, named and with its defaults.
    explicit InputSetup(int32_t index = 0);
    InputSetup(const InputSetup& other) = default;
    InputSetup& operator=(const InputSetup& other) = default;
    ~InputSetup() override = default;

    // Back to a new input's codes over what the unit's input (when given) writes as its
    // defaults, with the default scale and conversion.
    void SetDefaults(DXInput* input);
    void ResetName();

    void SetOverrideUnits(bool override);
    bool IsUnitsOverridden() const;
    // A conversion that overrides the input's units also sets code 79.
    void SetUnitConvHandle(const UnitConvHandle& handle);
    // Stores the handle and leaves code 79 as it is, as a stored set-up holds its own.
    void RestoreUnitConvHandle(const UnitConvHandle& handle) { m_conversion = handle; }
    const UnitConvHandle& GetUnitConvHandle() const { return m_conversion; }

    const Kel::String& GetName() const { return m_name; }
    const ScaleRange& Scale() const { return m_scale; }
    void SetScale(const ScaleRange& scale) { m_scale = scale; }
    int32_t Index() const { return m_index; }

private:
    UnitConvHandle m_conversion;
    ScaleRange m_scale;
    Kel::String m_name;
    int32_t m_index;
};

class OutputSetup : public QuickSetCodes {
public:
    OutputSetup();
    OutputSetup(const OutputSetup& other) = default;
    OutputSetup& operator=(const OutputSetup& other) = default;
    ~OutputSetup() override = default;

    void SetDefaults();
    // An output's records are its stimulus settings: they are kept whatever the version, where
    // other sets drop stimulus records of newer streams.
    void ReadCodes(IBinInStream* stream, uint32_t version) override;
};
