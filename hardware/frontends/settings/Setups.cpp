/*
 * Keeps the options of channels, inputs and outputs as coded records and rebuilds their defaults.
 * Setters store a record under its code; getters look it up at each call and fall back to a fixed
 * value when it is missing, so no second copy can go stale. A channel's conversions lie beside the
 * records in slots chosen by mode, and modes that share a slot share the conversion. Resetting a
 * set-up clears its records first and then writes the defaults, partly from the index and default
 * input, which must be set before.
 */
#include "hardware/frontends/settings/Setups.h"

#include <algorithm>

#include "base/text/FormatStream.h"
#include "framework/client/messages/PayloadCodec.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/ShowComputedInput.h"
#include "hardware/unit/UnitTexts.h"

namespace {

using C = QuickSetCode;

Kel::String NumberedText(UINT id, int32_t index)
{
    Kel::OFormatStringStream text(UnitText(id));
    // Indexes count from 0 and the shown numbers from 1, so index 0 gives 1. Widening before the
    // addition keeps the largest index from overflowing.
    text << static_cast<int64_t>(index) + 1;
    return text.str();
}

constexpr uint16_t kNoFlags = 0;

} // namespace

void ScaleRange::Write(IBinOutStream* stream) const
{
    stream->WriteDouble(top);
    stream->WriteDouble(bottom);
}

HRESULT ScaleRange::Read(IBinInStream* stream)
{
    // Older streams hold signed values in unsigned words. The cast to LONG restores the sign:
    // 0xFFFF8300 becomes -32000, where a direct conversion to double would give 4294935296.
    if (KelMsg::StreamFormatVersion(stream) <= kLastIntegerFormat) {
        ULONG first = 0, second = 0;
        stream->ReadWord32(&first);
        const HRESULT hr = stream->ReadWord32(&second);
        top = static_cast<LONG>(first);
        bottom = static_cast<LONG>(second);
        return hr;
    }
    stream->ReadDouble(&top);
    return stream->ReadDouble(&bottom);
}

// ---- channel set-ups

ChannelSetup::ChannelSetup(int32_t index)
    : QuickSetCodes(kSetupCapacity, kSetupStep, kChannelSetup), m_index(index), m_defaultInput(index)
{
    // The defaults use the index and the default input, both set in the initialiser list. On and
    // Excluded are set here and not in SetDefaults, so a later reset leaves a channel switched on
    // or off as it was.
    SetDefaults();
    On = true;
    Excluded = false;
}

void ChannelSetup::SetDefaults()
{
    // Asked again at each reset. The answer decides whether the rate, averaging, integral, speed
    // and gain records below exist at all.
    ComputedInputAllowed = ShowComputedInput() ? 1 : 0;
    SetShowComputedInput(ComputedInputAllowed != 0);
    Clear();
    Present = false;

    // The default input itself is not reset, so a channel given another one through
    // SetDefaultInput returns to that input and not to its index.
    Set(QuickSetCode(C::kSourceInput, kNoFlags, static_cast<uint32_t>(m_defaultInput)));
    Set(QuickSetCode(C::InputMode, C::AffectsBaseUnits, C::RawData));
    // Without these records the getters give their fallbacks, which differ from the defaults: the
    // speed index reads 9 instead of 12 and the averaged count 0 instead of 1.
    if (ComputedInputAllowed) {
        Set(QuickSetCode(C::RateBaselineRate, kNoFlags, 32));
        Set(QuickSetCode(C::RateTriggerLevel, kNoFlags, 0));
        Set(QuickSetCode(C::RateTriggerHysterisis, kNoFlags, 1));
        Set(QuickSetCode(C::AveragedSamplesCount, kNoFlags, 1));
        Set(QuickSetCode(C::IntegralResetMode, kNoFlags, 0));
        Set(QuickSetCode::FromFloat(C::IntegralTimeConstant, kNoFlags, 1.0F));
        Set(QuickSetCode(C::RateIntialBaseline, kNoFlags, 2048));
        Set(QuickSetCode(C::SpeedIndex, C::AffectsBaseUnits, 12));
        Set(QuickSetCode(C::ChannelGainIndex, C::AffectsBaseUnits, 10060));
    }

    // A new array replaces the old one instead of its slots being emptied, so a copy of this
    // set-up that shares the old array keeps its conversions.
    m_conversions = UnitConvSlots(kConversionSlots, kConversionSlots);
    m_conversions.SetSize(kConversionSlots);

    m_display.SetDefault(m_index);
    m_name = NumberedText(UnitTextIds::kDefaultChannelName, m_index);
    m_scale = ScaleRange();
}

void ChannelSetup::SetInputMode(int32_t mode) { Set(QuickSetCode(C::InputMode, C::AffectsBaseUnits, uint32_t(mode))); }

int32_t ChannelSetup::GetInputMode() const
{
    QuickSetCode record;
    return Find(C::InputMode, record) ? static_cast<int32_t>(record.IntValue()) : 0;
}

void ChannelSetup::SetSourceInput(int32_t input) { Set(QuickSetCode(C::kSourceInput, kNoFlags, uint32_t(input))); }

int32_t ChannelSetup::GetSourceInput() const
{
    QuickSetCode record;
    if (Find(C::kSourceInput, record))
        return static_cast<int32_t>(record.IntValue());
    return ComputedInputAllowed ? 0 : m_defaultInput;
}

int32_t ChannelSetup::GetSpeedIndex() const
{
    QuickSetCode record;
    return Find(C::SpeedIndex, record) ? static_cast<int32_t>(record.IntValue()) : kSpeedIndexWhenMissing;
}

void ChannelSetup::SetAveragedCount(int32_t count)
{
    Set(QuickSetCode(C::AveragedSamplesCount, kNoFlags, uint32_t(count)));
}

int32_t ChannelSetup::GetAveragedCount() const
{
    QuickSetCode record;
    return Find(C::AveragedSamplesCount, record) ? static_cast<int32_t>(record.IntValue()) : 0;
}

void ChannelSetup::SetBaselineRateIndex(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(kBaselineRates.size()))
        return;
    // The record holds the rate and not the index: index 2 stores 64.
    Set(QuickSetCode(C::RateBaselineRate, kNoFlags, kBaselineRates[static_cast<size_t>(index)]));
}

int32_t ChannelSetup::GetBaselineRateIndex() const
{
    QuickSetCode record;
    // Reverses the setter by searching the table: 64 gives 2. A stored 100 matches nothing and
    // gives 8, which SetBaselineRateIndex ignores, so handing the result back leaves such a rate
    // alone.
    if (Find(C::RateBaselineRate, record))
        for (size_t i = 0; i < kBaselineRates.size(); ++i)
            if (record.IntValue() == kBaselineRates[i])
                return static_cast<int32_t>(i);
    return static_cast<int32_t>(kBaselineRates.size());
}

void ChannelSetup::SetRateTriggerLevel(int16_t level)
{
    // Going through 16 unsigned bits keeps the sign out of the upper half of the record: -5 is
    // stored as 65531, and the getter's cast to int16_t turns it back into -5. The hysteresis is
    // kept in the same way.
    Set(QuickSetCode(C::RateTriggerLevel, kNoFlags, static_cast<uint16_t>(level)));
}

int16_t ChannelSetup::GetRateTriggerLevel() const
{
    QuickSetCode record;
    return Find(C::RateTriggerLevel, record) ? static_cast<int16_t>(record.IntValue()) : int16_t{0};
}

void ChannelSetup::SetRateHysteresis(int16_t hysteresis)
{
    Set(QuickSetCode(C::RateTriggerHysterisis, kNoFlags, static_cast<uint16_t>(hysteresis)));
}

int16_t ChannelSetup::GetRateHysteresis() const
{
    QuickSetCode record;
    return Find(C::RateTriggerHysterisis, record) ? static_cast<int16_t>(record.IntValue()) : int16_t{0};
}

void ChannelSetup::SetIntegralResetMode(int32_t mode)
{
    Set(QuickSetCode(C::IntegralResetMode, kNoFlags, uint32_t(mode)));
}

int32_t ChannelSetup::GetIntegralResetMode() const
{
    QuickSetCode record;
    return Find(C::IntegralResetMode, record) ? static_cast<int32_t>(record.IntValue()) : 0;
}

void ChannelSetup::SetIntegralTimeConstant(float seconds)
{
    Set(QuickSetCode::FromFloat(C::IntegralTimeConstant, kNoFlags, seconds));
}

float ChannelSetup::GetIntegralTimeConstant() const
{
    QuickSetCode record;
    if (!Find(C::IntegralTimeConstant, record))
        return 0;
    // The time constant is the one float code: only an integer record is read as a number.
    return record.Has(C::IsFloat) ? record.FloatValue() : static_cast<float>(record.IntValue());
}

const Kel::String& ChannelSetup::GetModeName() const
{
    const int32_t mode = GetInputMode();
    // A mode outside the table, as a damaged document can bring, takes the name of mode 0.
    return QuickSetCode::ModeDisplayName(mode >= 0 && mode < QuickSetCode::kModeCount ? mode : 0);
}

bool ChannelSetup::KeepsInputUnits(int32_t mode)
{
    // The ranges rely on the order of the mode codes: a mode inserted between their ends joins the
    // group. ConversionSlot uses this test, so a change here also moves conversions to other
    // slots.
    return mode == C::RawData || (mode >= C::CyclicMean && mode <= C::EnvelopeMaximum) ||
           (mode >= C::AbsSmoothed && mode <= C::CyclicHeight);
}

bool ChannelSetup::UsesInputUnitConv(int32_t mode)
{
    // Narrower than KeepsInputUnits: of the modes from AbsSmoothed to CyclicHeight only the last
    // is included.
    return mode == C::RawData || (mode >= C::CyclicMean && mode <= C::EnvelopeMaximum) || mode == C::CyclicHeight;
}

bool ChannelSetup::IsPlainInputChannel() const
{
    return Present && On && !Excluded && IsRawMode() && GetSourceInput() == m_defaultInput;
}

// Modes that keep the input's units share the raw slot, and the integral modes share the slot of
// Integral. Another known mode has the slot of its own number.
int32_t ChannelSetup::ConversionSlot(int32_t mode)
{
    if (KeepsInputUnits(mode))
        return C::RawData;
    if (mode >= C::Integral && mode <= C::CyclicIntegral)
        return C::Integral;
    // A mode read from a damaged document must not reach past the slots.
    return mode >= 0 && mode < kConversionSlots ? mode : 0;
}

const UnitConvHandle& ChannelSetup::GetOwnUnitConvHandle() const { return GetUnitConvForMode(GetInputMode()); }

const UnitConvHandle& ChannelSetup::GetUnitConvForMode(int32_t mode) const
{
    return m_conversions[ConversionSlot(mode)];
}

// Writes the shared slot, so a conversion set for CyclicMean also becomes that of RawData and of
// the other modes that keep the input's units.
void ChannelSetup::SetUnitConvForMode(int32_t mode, const UnitConvHandle& handle)
{
    m_conversions.At(ConversionSlot(mode)) = handle;
}

// ---- input set-ups

InputSetup::InputSetup(int32_t index) : QuickSetCodes(kSetupCapacity, kSetupStep, kInputSetup), m_index(index)
{
    // SetDefaults leaves the name alone, so a new input needs both calls.
    ResetName();
    SetDefaults(nullptr);
}

void InputSetup::SetDefaults(DXInput* input)
{
    Clear();
    // The unit's input writes first and the fixed records follow, so for the codes listed below
    // the fixed values win. The force flag is on only during the input's own call.
    if (input) {
        SetForceDefaults(true);
        input->SetDefaults(this);
        SetForceDefaults(false);
    }
    m_scale = ScaleRange();
    Set(QuickSetCode(C::SetMainsFilter, C::Physical, C::kOff));
    Set(QuickSetCode(C::PosGrounded, C::Physical, C::kOff));
    Set(QuickSetCode(C::NegGrounded, C::Physical, C::kOn));
    Set(QuickSetCode(C::PhysicalGainIndex, C::Physical | C::AffectsBaseUnits, 5));
    Set(QuickSetCode(C::InputCoupling, C::Physical, C::kOff));
    // An empty handle sets no override record, so this call leaves the units override as the steps
    // above left it.
    SetUnitConvHandle(UnitConvHandle());
}

void InputSetup::ResetName() { m_name = NumberedText(UnitTextIds::kDefaultInputName, m_index); }

void InputSetup::SetOverrideUnits(bool override)
{
    Set(QuickSetCode(C::kOverrideInputUnits, C::Physical, override ? 1U : 0U));
}

bool InputSetup::IsUnitsOverridden() const
{
    QuickSetCode record;
    return Find(C::kOverrideInputUnits, record) && record.IntValue() != 0;
}

void InputSetup::SetUnitConvHandle(const UnitConvHandle& handle)
{
    m_conversion = handle;
    // This works one way: a conversion that does not override leaves an existing override record
    // in place, and only SetOverrideUnits(false) or a clearing of the records ends it.
    if (handle.Get() && handle.Get()->OverridesInputUnits())
        SetOverrideUnits(true);
}

// ---- output set-ups

OutputSetup::OutputSetup() : QuickSetCodes(kSetupCapacity, kSetupStep, kOutputSetup) { SetDefaults(); }

void OutputSetup::ReadCodes(IBinInStream* stream, uint32_t version)
{
    // The base class is told a version no higher than the last one with stimulus records: a newer
    // version is lowered to that, an older one passes unchanged.
    QuickSetCodes::ReadCodes(stream, std::min(version, kFirstVersionWithoutStimulator - 1));
}

void OutputSetup::SetDefaults()
{
    Clear();
    Set(QuickSetCode(C::StimPulseCount, kNoFlags, 1));
    Set(QuickSetCode(C::StimPulseWidthUs, kNoFlags, 100));
    // Stored as a float record, unlike the integers around it, so it must be read back with
    // FloatValue.
    Set(QuickSetCode::FromFloat(C::IcstPulseRate, kNoFlags, 1.0F));
    Set(QuickSetCode(C::IcstRunMode, kNoFlags, 0));
    Set(QuickSetCode(C::IcstCurrentuA, kNoFlags, 0));
    Set(QuickSetCode(C::SelectFrontEnd, C::Physical, 0));
}
