/*
 * Puts the unit's inputs, outputs and channels behind the general hardware classes. Questions
 * about names, units and option limits go to a port's active front end first and then to the base
 * class. Option records mostly go the other way: the base class is offered them first, and
 * kNotHandled lets them pass to the port's signal-path node or the channel's transfer. Nodes and
 * transfers are looked up at the time of use and may be null. Building the option lists also sets
 * the gain and speed limits that later records are checked against.
 */
#include "hardware/driver/unit/UnitPorts.h"

#include <cmath>
#include <cstring>
#include <span>

#include "base/files/UnitsScaleInfo.h"
#include "base/number/NumberText.h"
#include "base/startup/StartupTables.h"
#include "base/text/FormatStream.h"
#include "base/zxml/ZXML.h"
#include "hardware/driver/model/HardwareOptions.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/statics/DriverStatics.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/frontends/FrontEndDialogs.h"
#include "hardware/frontends/InputFrontEnd.h"
#include "hardware/unit/Pod.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/SError.h"

namespace {

constexpr uint16_t kGainFlags = 10;
constexpr uint16_t kSwitchFlags = QuickSetCode::Physical;
constexpr uint16_t kChannelFlags = 8;
constexpr int64_t kDefaultGain = 5;
constexpr UINT kInputDefaultNameText = 19741;
constexpr UINT kInputMenuText = 19742;
constexpr UINT kCountUnitsText = 19743;
constexpr int32_t kChannelGainBase = 10080;
constexpr int64_t kSpecialGainBase = 10000;
constexpr uint16_t kRefreshRequest = 2405;

Kel::String RangeText(int32_t rangeIndex)
{
    BaseUnitsScaleInfo scale;
    scale.SetUnits(Kel::String(u"V"));
    Kel::String text;
    FormatUnitRangeLabel(scale, rangeIndex, text);
    return text;
}

// The gains a node lists, as labelled PhysicalGainIndex choices.
template <class Gains>
std::vector<OptionLabel> GainLabels(const Gains& gains)
{
    std::vector<OptionLabel> labels;
    for (const auto& gain : gains)
        labels.emplace_back(RangeText(gain.rangeIndex),
                            QuickSetCode(QuickSetCode::PhysicalGainIndex, kGainFlags, static_cast<uint32_t>(gain.rangeIndex)));
    // The empty label ends the list. SetOption is given a bare pointer without a count, so the
    // terminator must stay last.
    labels.emplace_back();
    return labels;
}

// Relies on the order of the mode codes: everything from Differential to CyclicIntegral counts as
// computed.
bool IsComputedMode(int64_t mode) { return mode >= QuickSetCode::Differential && mode <= QuickSetCode::CyclicIntegral; }

// A counting mode's gain list from the base library's list, whose entries carry their codes.
std::vector<OptionLabel> CountingGains(std::span<const Kel::OptionLabel> list)
{
    std::vector<OptionLabel> labels;
    for (const Kel::OptionLabel& entry : list) {
        // The base library's list may end with an empty label before the span does; stopping here
        // keeps it from being copied as a choice, and this function adds its own terminator.
        if (entry.label.IsEmpty())
            break;
        labels.emplace_back(entry.label, QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags,
                                                      static_cast<uint32_t>(entry.extra)));
    }
    labels.emplace_back();
    return labels;
}

} // namespace

// UnitPort

template <class Port>
UnitPort<Port>::UnitPort(DXGlobalsS& unit, int32_t index, const Kel::String& name)
    : Port(&unit, index, name), m_hardware(unit)
{
}

// The front end can only add capabilities: its "no" passes the question on to the base class, and
// does not settle it.
template <class Port>
bool UnitPort<Port>::HasCapability(int32_t id)
{
    if (FrontEnd* frontEnd = this->ActiveFrontEnd(); frontEnd && frontEnd->HasCapability(id))
        return true;
    return Port::HasCapability(id);
}

// A front end with an empty name is treated as having none, and the port's own name is used.
template <class Port>
Kel::String UnitPort<Port>::GetName()
{
    if (FrontEnd* frontEnd = this->ActiveFrontEnd())
        if (Kel::String name = frontEnd->GetName(); !name.IsEmpty())
            return name;
    return Port::GetName();
}

template <class Port>
Kel::String UnitPort<Port>::GetDisplayName(bool keepAmpersands)
{
    if (FrontEnd* frontEnd = this->ActiveFrontEnd())
        if (Kel::String name = frontEnd->GetName(); !name.IsEmpty())
            return keepAmpersands ? name : WithoutAccelerators(name);
    return Port::GetDisplayName(keepAmpersands);
}

// The text is replaced only if the front end can describe its units; otherwise the base class
// decides both the text and the result.
template <class Port>
bool UnitPort<Port>::GetUnitsText(Kel::String& units)
{
    if (FrontEnd* frontEnd = this->ActiveFrontEnd()) {
        BaseUnitsScaleInfo scale;
        if (frontEnd->DescribeUnits(scale)) {
            units = scale.unitsName.displayed;
            return true;
        }
    }
    return Port::GetUnitsText(units);
}

// Records marked AmpOnly have no limits here and are refused before anyone is asked. For others,
// the front end's answer in the record takes precedence over the port's; GetOptionStep and
// GetOptionMinimum follow the same pattern.
template <class Port>
bool UnitPort<Port>::GetOptionMaximum(QuickSetCode& record)
{
    if (record.Has(QuickSetCode::AmpOnly))
        return false;
    if (FrontEnd* frontEnd = this->ActiveFrontEnd(); frontEnd && frontEnd->GetOptionMaximum(record))
        return true;
    return Port::GetOptionMaximum(record);
}

template <class Port>
bool UnitPort<Port>::GetOptionStep(QuickSetCode& record)
{
    if (record.Has(QuickSetCode::AmpOnly))
        return false;
    if (FrontEnd* frontEnd = this->ActiveFrontEnd(); frontEnd && frontEnd->GetOptionStep(record))
        return true;
    return Port::GetOptionStep(record);
}

template <class Port>
bool UnitPort<Port>::GetOptionMinimum(QuickSetCode& record)
{
    if (record.Has(QuickSetCode::AmpOnly))
        return false;
    if (FrontEnd* frontEnd = this->ActiveFrontEnd(); frontEnd && frontEnd->GetOptionMinimum(record))
        return true;
    return Port::GetOptionMinimum(record);
}

// Either side is enough. The base class is asked only when the front end is absent or says no, as
// in the similar queries that follow.
template <class Port>
bool UnitPort<Port>::CanZero()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return (frontEnd && frontEnd->CanZero()) || Port::CanZero();
}

template <class Port>
bool UnitPort<Port>::CanRestoreBaseline()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return (frontEnd && frontEnd->CanRestoreBaseline()) || Port::CanRestoreBaseline();
}

template <class Port>
bool UnitPort<Port>::HasPendingChange()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return (frontEnd && frontEnd->HasPendingChange()) || Port::HasPendingChange();
}

template <class Port>
bool UnitPort<Port>::GetAuxiliaryFlag()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return (frontEnd && frontEnd->GetAuxiliaryFlag()) || Port::GetAuxiliaryFlag();
}

template <class Port>
bool UnitPort<Port>::NeedsAttention()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return (frontEnd && frontEnd->ErrorCode() != 0) || Port::NeedsAttention();
}

// Answers 1 for ready and 0 for failure, with a missing front end counted as ready. The condition
// groups as (no front end, or prepared) ? 1 : 0.
template <class Port>
int UnitPort<Port>::PrepareFrontEnd(Kel::String& text)
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return !frontEnd || frontEnd->PrepareForSampling(text) ? 1 : 0;
}

template <class Port>
bool UnitPort<Port>::FinishFrontEnd()
{
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    return !frontEnd || frontEnd->FinishSampling();
}

template <class Port>
int UnitPort<Port>::PrepareForSampling(Kel::String& errorText)
{
    return PrepareFrontEnd(errorText);
}

template <class Port>
bool UnitPort<Port>::StopSampling()
{
    return FinishFrontEnd();
}

template <class Port>
HRESULT UnitPort<Port>::GetPeripheralInfo(uint8_t* record, size_t size)
{
    if (!record || size < DXHardware::kPeripheralInfoSize)
        return E_INVALIDARG;
    FrontEnd* frontEnd = this->ActiveFrontEnd();
    // As a port without an identity is not an error, bytes 4 to 11 are zeroed and S_OK is
    // returned; the first four bytes are left to the caller.
    if (!frontEnd || !frontEnd->GetIdentity(record, size))
        std::memset(record + 4, 0, 8);
    return S_OK;
}

// The template's members are defined in this source file, so other files can link only to the
// instantiations named here. A port with another base class needs its own line.
template class UnitPort<DXInput>;
template class UnitPort<DXOutput>;

// DXInputS

DXInputS::DXInputS(DXGlobalsS& unit, int32_t index, const Kel::String& name) : UnitPort<DXInput>(unit, index, name) {}

// Looked up on each call and not kept, so the port holds no pointer that could outlive the signal
// path. Callers must expect null.
Input* DXInputS::Node() const { return m_hardware.InputAt(m_index); }

// Three stages: the general hardware code, then the low-pass adjustment, then the node. Any result
// but kNotHandled from the first ends the matter.
int DXInputS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    if (const int result = DXHardware::ApplyOption(record, observer); result != kNotHandled)
        return result;
    Input* node = Node();
    if (!node)
        return kNotHandled;
    if (record.Code() == QuickSetCode::InputLowPassKnee) {
        const SnappedLowPass snapped = SnapLowPass(record, m_hardware.ProcessorName());
        // A nonzero result means the requested corner was replaced; the replacement is applied and
        // the caller is told by that result instead of the node's. Zero falls through, and the
        // record is applied as it came.
        if (snapped.result != 0) {
            node->ApplyOption(snapped.record);
            return snapped.result;
        }
    }
    return node->ApplyOption(record);
}

bool DXInputS::GetOption(QuickSetCode& record)
{
    if (DXHardware::GetOption(record))
        return true;
    Input* node = Node();
    return node && node->GetOption(record);
}

// The low-pass choices depend on the processor, the gains on the node. Only a DiffAmp lists gains,
// so for another node, or none, no gain list is set here.
void DXInputS::BuildOptionLists()
{
    SetOption(DriverStatics::LowPassChoices(m_hardware.ProcessorName()));
    if (auto* amplifier = dynamic_cast<DiffAmp*>(Node())) {
        const std::vector<OptionLabel> gains = GainLabels(amplifier->Gains());
        SetOption(gains.data());
    }
}

void DXInputS::RefreshFromUnit(int32_t flag)
{
    if (Input* node = Node())
        RefreshInputFromUnit(*node, static_cast<uint16_t>(flag));
}

// Capabilities 1 and 4 belong to the unit as a whole, 2 is granted to every input, and 7 and 8
// depend on the amplifier. For these the front end is not consulted, unlike the rest.
bool DXInputS::HasCapability(int32_t id)
{
    switch (id) {
    case 1:
    case 4:
        return m_hardware.HasFeature(id);
    case 2:
        return true;
    case 7:
    case 8: {
        const auto* amplifier = dynamic_cast<const DiffAmp*>(Node());
        if (!amplifier)
            return false;
        return id == 7 ? amplifier->AcAvailable() : amplifier->SingleEndedCapable();
    }
    default:
        return UnitPort<DXInput>::HasCapability(id);
    }
}

bool DXInputS::GetOptionMaximum(QuickSetCode& record)
{
    if (UnitPort<DXInput>::GetOptionMaximum(record))
        return true;
    if (record.Code() != QuickSetCode::InputLowPassKnee)
        return false;
    // The unit's corners run from high to low after "off".
    const OptionLabelList& corners = DriverStatics::LowPassChoices(m_hardware.ProcessorName());
    // Entry 0 is "off", so the search starts at 1; with the corners running downwards, the first
    // match is the highest.
    for (int32_t i = 1; i < corners.Count(); ++i)
        if (corners[i].record.Code() == QuickSetCode::InputLowPassKnee) {
            record = corners[i].record;
            return true;
        }
    return false;
}

void DXInputS::ResetInput(int32_t)
{
    if (Input* node = Node())
        node->ResetToDefaults();
}

// Keeps the low 16 bits and reads them as signed: 65535 becomes -1 and 40000 becomes -25536.
void DXInputS::SetZeroOffset(int32_t rawCounts) { m_zeroOffset = static_cast<int16_t>(rawCounts & 0xFFFF); }

void DXInputS::SetDefaults(IQuickSetCodeSet* recorder)
{
    // Only NegGrounded depends on the port: it is 2 for the unit's own input and 1 otherwise.
    const QuickSetCode defaults[] = {
        QuickSetCode(QuickSetCode::NegGrounded, 2, IsOwnInput() ? 2u : 1u),
        QuickSetCode(QuickSetCode::PosGrounded, 2, 2),
        QuickSetCode(QuickSetCode::InputInverted, 2, 2),
        QuickSetCode(QuickSetCode::InputCoupling, 2, 2),
        QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0x122, 0.0f),
        QuickSetCode(QuickSetCode::PhysicalGainIndex, kGainFlags, static_cast<uint32_t>(kDefaultGain)),
        QuickSetCode(QuickSetCode::kSetAntiAlias, 2, 2),
        QuickSetCode(QuickSetCode::SetMainsFilter, 2, 2)};
    // A default is recorded only if it was applied exactly as asked, so a refused or substituted
    // value does not enter the recorder. Records marked AmpOnly are applied but not recorded.
    for (const QuickSetCode& record : defaults)
        if (ApplyOption(record, nullptr) == kApplied && recorder && !record.Has(QuickSetCode::AmpOnly))
            recorder->SetIfDefault(record);
    // The front end's defaults come after the amplifier's, and a pod is asked only if there is no
    // front end.
    if (FrontEnd* frontEnd = ActiveFrontEnd())
        frontEnd->SetDefaultOptions(recorder);
    else if (m_pod)
        m_pod->SetDefaults(recorder);
}

Kel::String DXInputS::GetDefaultName()
{
    Kel::OFormatStringStream format(DriverText(kInputDefaultNameText));
    // Names count from one: index 0 is shown as 1.
    format << static_cast<int>(m_index + 1);
    return format.str();
}

Kel::String DXInputS::GetDefaultMenuText() { return DriverText(kInputMenuText); }

// The pod goes first, and any result other than 1 is returned at once, so the front end is not
// prepared when the pod cannot run.
int DXInputS::PrepareForSampling(Kel::String& errorText)
{
    if (m_pod)
        if (const int prepared = m_pod->PrepareForSampling(errorText); prepared != 1)
            return prepared;
    return UnitPort<DXInput>::PrepareForSampling(errorText);
}

bool DXInputS::StopSampling()
{
    if (m_pod && !m_pod->StopSampling())
        return false;
    return UnitPort<DXInput>::StopSampling();
}

// A front end that is not an InputFrontEnd gives null in the cast and is passed over. Next comes a
// pod that is present, and last the standard input dialog, so there is a choice for every input.
TDialog* DXInputS::OpenSettingsDialog(TWindow* parent, InputDialogContext* context)
{
    if (auto* frontEnd = dynamic_cast<InputFrontEnd*>(ActiveFrontEnd()))
        return frontEnd->CreateSettingsDialog(parent, context);
    if (m_pod && m_pod->IsPresent())
        return m_pod->CreateSettingsDialog(parent, context);
    return FrontEndDialogs::Create(FrontEndDialogs::kStandardInput, parent, context, *this);
}

bool DXInputS::GetPodStatus() { return m_pod && m_pod->GetStatus(); }

// Zero stands for a missing node, sampler or offset as well as for a real offset of zero; a caller
// cannot tell them apart.
int16_t DXInputS::GetOffset() const
{
    Input* node = Node();
    InSampler* sampler = node ? node->Owner() : nullptr;
    const std::optional<int16_t> offset =
        sampler ? sampler->GetOffset(static_cast<uint16_t>(node->ChannelNumber())) : std::nullopt;
    return offset.value_or(0);
}

void DXInputS::SetOffsetZero(double offset)
{
    if (Input* node = Node())
        node->SetOffsetZero(offset);
}

// DXOutputS

DXOutputS::DXOutputS(DXGlobalsS& unit, int32_t index, const Kel::String& name) : UnitPort<DXOutput>(unit, index, name)
{
}

// The index is checked at both ends because the port's index need not have an output on the signal
// path. The pointer stays owned by the path.
Output* DXOutputS::Node() const
{
    const auto& outputs = m_hardware.Path().outputs;
    return m_index >= 0 && m_index < static_cast<int32_t>(outputs.size()) ? outputs[static_cast<size_t>(m_index)].get()
                                                                          : nullptr;
}

int DXOutputS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    if (const int result = DXHardware::ApplyOption(record, observer); result != kNotHandled)
        return result;
    Output* node = Node();
    switch (record.Code()) {
    case QuickSetCode::PhysicalGainIndex: {
        const int64_t value = record.IntValue();
        // The limits come from BuildOptionLists. An accepted gain is remembered before the node is
        // asked, so GetOption can report it even when there is no node.
        if (value >= m_lowestGain && value <= m_highestGain) {
            m_gain = record;
            return node ? node->ApplyOption(record) : kNotHandled;
        }
        m_gain = QuickSetCode(QuickSetCode::PhysicalGainIndex, kGainFlags, static_cast<uint32_t>(m_lowestGain));
        return kOtherValueOrRefused;
    }
    // Outside sampling nothing is fired, yet the record still counts as applied.
    case QuickSetCode::StimTriggerBurst:
        if (m_hardware.IsSampling())
            m_hardware.FireOutputBurst(m_index);
        return kApplied;
    case QuickSetCode::SelectFrontEnd:
        if (!HasStimSwitch())
            return kNotPossible;
        // HasStimSwitch has already proved that the node exists. The switch is set first and the
        // front end chosen only afterwards, so a refusal leaves the old choice standing. Value 0
        // selects the second front end, other values the first.
        if (!node->SetDestination(static_cast<int32_t>(record.IntValue())))
            return kRefusedByUnit;
        UseSecondFrontEnd(record.IntValue() == 0);
        return kApplied;
    default:
        return node ? node->ApplyOption(record) : kNotHandled;
    }
}

bool DXOutputS::GetOption(QuickSetCode& record)
{
    if (DXHardware::GetOption(record))
        return true;
    // The gain is answered from m_gain, not from the node.
    if (record.Code() == QuickSetCode::PhysicalGainIndex) {
        record = m_gain;
        return true;
    }
    Output* node = Node();
    return node && node->GetOption(record);
}

void DXOutputS::BuildOptionLists()
{
    if (auto* output = dynamic_cast<StdOutput*>(Node()); output && !output->Gains().empty()) {
        m_lowestGain = output->Gains().front().rangeIndex;
        m_highestGain = m_lowestGain;
        // The whole list is searched for its lowest and highest index, so its order does not
        // matter. Indexes 7, 3 and 5 give the limits 3 and 7.
        for (const StdOutput::Gain& gain : output->Gains()) {
            m_lowestGain = std::min<int32_t>(m_lowestGain, gain.rangeIndex);
            m_highestGain = std::max<int32_t>(m_highestGain, gain.rangeIndex);
        }
        const std::vector<OptionLabel> gains = GainLabels(output->Gains());
        SetOption(gains.data());
    }
    // The defaults come last because their gain is checked against the limits just found.
    SetDefaults(nullptr);
}

void DXOutputS::SetDefaults(IQuickSetCodeSet* recorder)
{
    const QuickSetCode gain(QuickSetCode::PhysicalGainIndex, kGainFlags, static_cast<uint32_t>(kDefaultGain));
    ApplyOption(gain, nullptr);
    if (HasStimSwitch())
        ApplyOption(QuickSetCode(QuickSetCode::SelectFrontEnd, kSwitchFlags, 1), nullptr);
    // Applied a second time so that the last gain record is sent with the switch already at 1 and
    // not before it moved.
    ApplyOption(gain, nullptr);
    if (FrontEnd* frontEnd = ActiveFrontEnd())
        frontEnd->SetDefaultOptions(recorder);
    else if (m_pod)
        m_pod->SetDefaults(recorder);
    // The base level is set to zero at the very end, after the front end or pod has applied its
    // own defaults.
    ApplyOption(QuickSetCode(QuickSetCode::StimBaseLevel, 2, 0), nullptr);
}

bool DXOutputS::HasCapability(int32_t id) { return id == 2 || UnitPort<DXOutput>::HasCapability(id); }

// An SError from the front end or node is turned into its code name and the result 0, so it does
// not reach the caller as an exception. The node's run state is set to 0 even if the front end was
// not ready.
int DXOutputS::PrepareForSampling(Kel::String& errorText)
{
    try {
        const int prepared = UnitPort<DXOutput>::PrepareForSampling(errorText);
        if (Output* node = Node())
            node->SetRunState(0);
        return prepared;
    } catch (const SError& error) {
        errorText = Kel::String(SError::CodeName(error.Code()));
        return 0;
    }
}

// The reciprocal of the sampler's rate, so 1000 samples a second give 0.001 s. Zero means that
// there is no node, sampler or positive rate, and it also guards the division here and in
// GetSampleRate.
double DXOutputS::GetSampleInterval()
{
    Output* node = Node();
    const OutSampler* sampler = node ? node->Sampler() : nullptr;
    return sampler && sampler->OutputRate() > 0 ? 1.0 / sampler->OutputRate() : 0;
}

double DXOutputS::GetSampleRate()
{
    const double interval = GetSampleInterval();
    return interval > 0 ? 1 / interval : 0;
}

// False covers a missing node, a level the node did not take, and an SError alike.
bool DXOutputS::SetValue(int32_t value)
{
    Output* node = Node();
    if (!node)
        return false;
    try {
        return node->SetLevel(value) != 0;
    } catch (const SError&) {
        return false;
    }
}

bool DXOutputS::HasStimSwitch() const
{
    Output* node = Node();
    return node && node->HasStimSwitch();
}

bool DXOutputS::SelectOutput(int32_t, int32_t) { return false; }

void DXOutputS::SetEnabled(bool on)
{
    if (Output* node = Node())
        node->SetEnabled(on ? 1 : 0);
}

// DXInChannelS

DXInChannelS::DXInChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name)
    : DXInChannel(unit, name, index), m_hardware(unit)
{
}

DataStreamTransfer* DXInChannelS::Transfer() const { return m_hardware.Path().Transfer(Index()); }

int DXInChannelS::ToTransfer(const QuickSetCode& record)
{
    DataStreamTransfer* transfer = Transfer();
    if (!transfer)
        return kNotHandled;
    // The record is stored before it is applied, so the transfer has been handed it even when
    // ApplyOption refuses.
    transfer->StoreOption(record);
    return transfer->ApplyOption(record);
}

int DXInChannelS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    const int32_t code = record.Code();
    // The source records are the channel's own: the source input is not asked.
    if (code != QuickSetCode::kSourceInput && code != QuickSetCode::kKludgySourceInput) {
        // The base class settles most records. PhysicalGainIndex and nsSpeed go on to the switch
        // whatever it answered, and so do those it did not handle.
        const int own = DXInChannel::ApplyOption(record, observer);
        // The interval in nanoseconds is the transfer's as well as the input's.
        if (own != kNotHandled && code != QuickSetCode::PhysicalGainIndex && code != QuickSetCode::nsSpeed)
            return own;
    }
    switch (code) {
    case QuickSetCode::InputMode:
        return ApplyInputMode(record);
    case QuickSetCode::kSourceInput: {
        if (m_hardware.IsSampling())
            return kRefusedWhileSampling;
        const int64_t value = record.IntValue();
        if (value < 0 || value >= m_hardware.GetInputCount())
            return kOtherValueOrRefused;
        // The range is checked before the transfer sees the record, and the channel's source
        // changes only when the transfer has accepted it, so both keep naming the same input after
        // a refusal.
        const int taken = ToTransfer(record);
        if (taken == kApplied)
            SetSource(static_cast<int32_t>(value));
        return taken;
    }
    case QuickSetCode::kKludgySourceInput: {
        if (m_hardware.IsSampling())
            return kRefusedWhileSampling;
        const int64_t value = record.IntValue();
        // A record naming the present source succeeds without anything being sent.
        if (value == SourceIndex())
            return kApplied;
        // An input out of range moves the channel to input 0 and says so by kOtherValueOrRefused.
        // A valid one is set as the source before the transfer is asked, and it stays set whatever
        // the answer, unlike for kSourceInput.
        if (value < 0 || value >= m_hardware.GetInputCount()) {
            SetSource(0);
            return kOtherValueOrRefused;
        }
        SetSource(static_cast<int32_t>(value));
        return ToTransfer(record);
    }
    case QuickSetCode::SpeedIndex: {
        const auto index = static_cast<int32_t>(record.IntValue());
        const double rate = RateTableValue(index);
        // The limits are zero or unset until BuildOptionLists has run, and a speed is then taken
        // unchecked.
        if (m_fastestRate > 0) {
            if (rate < m_slowestRate || rate > m_fastestRate) {
                const SpeedList list = BuildSpeedList(m_hardware.Path().inSampler->MinimumIntervalNs(),
                                                      m_hardware.CommunicationRate());
                const SpeedChoice choice = ChooseSpeed(list, index);
                // Calls itself with the nearest choice from a freshly built list. The chosen index
                // must have a rate within the stored limits, or the calls would not end. The
                // caller learns from the result that another speed was set.
                ApplyOption(QuickSetCode(QuickSetCode::SpeedIndex, kChannelFlags, static_cast<uint32_t>(choice.index)),
                            observer);
                return kOtherValueOrRefused;
            }
        }
        m_speed = QuickSetCode(QuickSetCode::SpeedIndex, kChannelFlags, static_cast<uint32_t>(index));
        // The period is in microseconds and the interval in seconds: 1000 becomes 0.001.
        SetSampleInterval(RatePeriodMicroseconds(index) * 1e-6);
        return ToTransfer(record);
    }
    case QuickSetCode::PhysicalGainIndex:
        return kNotHandled;
    case QuickSetCode::ChannelGainIndex:
        return ApplyChannelGain(record);
    case QuickSetCode::IntegralTimeConstant: {
        const int taken = ToTransfer(record);
        // During sampling a DoPhysicalAction record follows the new constant. Its result is
        // dropped; the caller gets the answer to the constant itself.
        if (m_hardware.IsSampling())
            ToTransfer(QuickSetCode(QuickSetCode::DoPhysicalAction, 3, 0));
        return taken;
    }
    default: {
        const int taken = ToTransfer(record);
        // The channel's interval in microseconds, as its transfer takes it.
        if (code == QuickSetCode::nsSpeed && taken == kApplied)
            SetSampleInterval(static_cast<double>(record.IntValue()) * 1e-6);
        return taken;
    }
    }
}

// Sets up everything that hangs on the mode: the raw limits, the list of gains, the stored gain,
// and the gain known to the transfer. The transfer is told of the mode first, and its refusal
// stops the rest.
int DXInChannelS::ApplyInputMode(const QuickSetCode& record)
{
    const int64_t mode = record.IntValue();
    if (mode < QuickSetCode::RawData || mode > QuickSetCode::RMSSmoothed)
        return kNotHandled;
    // The full range is restored first because only some of the integral modes narrow it; without
    // this, limits left by IntegralPositive would carry over into the next mode.
    SetRawLimits(-kRawLimit, kRawLimit);
    // kNotHandled does not stop the change, so a channel without a transfer can still take a mode.
    if (const int taken = ToTransfer(record); taken != kNotHandled && taken != kApplied)
        return taken;
    int result = kNotHandled;
    const auto setList = [this](std::span<const Kel::OptionLabel> list) {
        const std::vector<OptionLabel> labels = CountingGains(list);
        // The old gains are removed first, as each counting mode has a list of its own under the
        // same code.
        RemoveOption(QuickSetCode::ChannelGainIndex);
        SetOption(labels.data());
    };
    switch (mode) {
    case QuickSetCode::RawData:
        // A source index past the unit's inputs is put back to 0, since raw data has to come from
        // an existing input.
        if (SourceIndex() >= m_hardware.GetInputCount())
            SetSource(0);
        m_computedList = false;
        RemoveOption(QuickSetCode::ChannelGainIndex);
        result = kApplied;
        break;
    case QuickSetCode::RateMeter:
        m_computedList = true;
        setList(Kel::BeatsList());
        StoreChannelGain(10060);
        break;
    case QuickSetCode::Period:
        m_computedList = true;
        StoreChannelGain(10089);
        setList(Kel::PeriodsList());
        break;
    case QuickSetCode::Frequency:
        m_computedList = true;
        StoreChannelGain(10020);
        setList(Kel::RatesList());
        break;
    case QuickSetCode::Counter:
        m_computedList = true;
        StoreChannelGain(10000);
        setList(Kel::CountsList());
        break;
    case QuickSetCode::Differential:
        m_computedList = false;
        StoreChannelGain(kChannelGainBase);
        break;
    case QuickSetCode::IntegralAbsolute:
    case QuickSetCode::IntegralPositive:
        // One count below zero stays allowed for results that cannot be negative; IntegralNegative
        // mirrors this with an upper limit of 1.
        SetRawLimits(-1, kRawLimit);
        StoreChannelGain(kChannelGainBase);
        break;
    case QuickSetCode::IntegralNegative:
        SetRawLimits(-kRawLimit, 1);
        StoreChannelGain(kChannelGainBase);
        break;
    case QuickSetCode::Integral:
    case QuickSetCode::CyclicIntegral:
        StoreChannelGain(kChannelGainBase);
        break;
    case QuickSetCode::Baseline:
        StoreChannelGain(0);
        result = kApplied;
        break;
    default:
        m_computedList = false;
        RemoveOption(QuickSetCode::ChannelGainIndex);
        result = kApplied;
        break;
    }
    // The transfer takes the gain as a position relative to the start of its list, not as the
    // stored code. If the list starts at 10080, a stored 10080 is sent as 0.
    ToTransfer(QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags,
                            static_cast<uint32_t>(ChannelGain() - GainListFirst())));
    return result;
}

int DXInChannelS::ApplyChannelGain(const QuickSetCode& record)
{
    const int64_t value = record.IntValue();
    // Values below 10000 are stored and passed on directly, before the sampling and mode checks
    // that hold for the special codes.
    if (value < kSpecialGainBase) {
        StoreChannelGain(value);
        return ToTransfer(record);
    }
    if (m_hardware.IsSampling())
        return kRefusedWhileSampling;
    const int32_t mode = InputMode();
    // These modes have no channel gain of their own, so a special code is left unhandled.
    if (mode == QuickSetCode::RawData || (mode >= QuickSetCode::CyclicMean && mode <= QuickSetCode::EnvelopeMaximum) ||
        mode == QuickSetCode::CyclicHeight)
        return kNotHandled;
    // The record is rebuilt from its integer value, so the transfer receives it with the channel's
    // flags whatever flags the caller used.
    if (IsComputedMode(mode)) {
        StoreChannelGain(value);
        return ToTransfer(QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags, static_cast<uint32_t>(value)));
    }
    const ChannelGainChoice choice = ChooseChannelGain(mode, value);
    // A nonzero result means the value does not suit the mode. The substitute is applied through
    // ApplyOption, and the caller gets the choice's result, not the substitute's.
    if (choice.result != 0) {
        ApplyOption(QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags, static_cast<uint32_t>(choice.value)),
                    nullptr);
        return choice.result;
    }
    BaseUnitsScaleInfo scale;
    if (mode == QuickSetCode::Counter)
        scale.SetCounterRange(static_cast<int32_t>(value));
    else
        scale.SetSpecialRange(static_cast<int32_t>(value));
    const double h = scale.scale;
    // The factor is the reciprocal of the scale, with 1 in place of a division by zero.
    double gain = h != 0 ? 1 / h : 1;
    if (mode == QuickSetCode::RateMeter) {
        const auto whole = static_cast<uint16_t>(static_cast<uint32_t>(std::trunc(gain + 0.5)));
        // The factor is divided by its own rounded value, limited to 1 to 256. A factor of 4 gives
        // 4 / 4 = 1, while 512 is divided by 256 and gives 2. The lower limit also prevents
        // division by zero.
        const double l = std::clamp<double>(whole, 1, 256);
        gain /= l;
    } else if (mode == QuickSetCode::Period) {
        gain = h != 0 ? 0.001 / h : 1;
    } else if (mode == QuickSetCode::Counter) {
        // The wrap count follows the scale, rounded to the nearest whole number: a scale of 0.5
        // gives 16000.
        ToTransfer(QuickSetCode(QuickSetCode::SetCounterWrapCount, kChannelFlags,
                                static_cast<uint32_t>(std::trunc(h * 32000 + 0.5))));
    }
    // The factor is handed over before the gain record, so the transfer already has it when that
    // record is applied.
    if (DataStreamTransfer* transfer = Transfer())
        transfer->SetScaleFactor(gain);
    StoreChannelGain(value);
    return ToTransfer(record);
}

bool DXInChannelS::GetOption(QuickSetCode& record)
{
    switch (record.Code()) {
    case QuickSetCode::InputMode:
        record = QuickSetCode(QuickSetCode::InputMode, kChannelFlags, static_cast<uint32_t>(InputMode()));
        return true;
    case QuickSetCode::SpeedIndex:
        record = m_speed;
        return true;
    case QuickSetCode::ChannelGainIndex:
        record = QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags, static_cast<uint32_t>(ChannelGain()));
        return true;
    // Asks the general channel code for PhysicalGainIndex and copies only the value, so the
    // caller's record keeps its own code and flags. Computed modes have a gain of their own and
    // answer false.
    case QuickSetCode::TorvelGainIndex: {
        if (IsComputedMode(InputMode()))
            return false;
        QuickSetCode gain(QuickSetCode::PhysicalGainIndex, kGainFlags, 0);
        if (!DXChannel::GetOption(gain))
            return false;
        record.value = gain.value;
        return true;
    }
    default:
        // The transfer is asked first because it holds the records stored by ToTransfer; the
        // channel's own answer is the fallback.
        if (DataStreamTransfer* transfer = Transfer(); transfer && transfer->GetOption(record))
            return true;
        return DXChannel::GetOption(record);
    }
}

bool DXInChannelS::DescribeCodeHook(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes&,
                                    const QuickSetCodes*) const
{
    if (record.Code() != QuickSetCode::ChannelGainIndex)
        return false;
    const int32_t mode = InputMode();
    // In modes that use the source's range, true is returned with no element added. The two
    // smoothed modes are excepted and go on to be described.
    if (UsesSourceRange() && mode != QuickSetCode::AbsSmoothed && mode != QuickSetCode::RMSSmoothed)
        return true;
    const char* name = QuickSetCode::CodeName(record.Code());
    if (!element || !*name)
        return false;
    Kel::String text;
    // Counting modes label the gain in the record, whereas computed modes label the gain the
    // channel holds now. In other modes the text stays empty, but the element is still written
    // with its attributes.
    if (mode >= QuickSetCode::RateMeter && mode <= QuickSetCode::Counter)
        text = LabelFor(record);
    else if (IsComputedMode(mode))
        text = LabelFor(QuickSetCode(QuickSetCode::ChannelGainIndex, kChannelFlags, static_cast<uint32_t>(ChannelGain())));
    ZXMLElement* child = element->AddChild(name, text.NarrowText());
    child->AddAttribute("flags", QuickSetCode::Directives(record));
    child->AddAttribute("value-code", QuickSetCode::ValueText(record, QuickSetCode::kRawValue).NarrowText());
    child->AddAttribute("units-format", QuickSetCode::UnitsKeyword(record));
    return true;
}

void DXInChannelS::BuildOptionLists()
{
    ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(SourceIndex())), nullptr);
    const SpeedList list =
        BuildSpeedList(m_hardware.Path().inSampler->MinimumIntervalNs(), m_hardware.CommunicationRate());
    // Both limits must be stored before SetDefaults, because the SpeedIndex case checks a new
    // speed against them.
    m_slowestRate = list.slowestRate;
    m_fastestRate = list.fastestRate;
    std::vector<OptionLabel> labels = list.labels;
    labels.emplace_back();
    SetOption(labels.data());
    SetDefaults(nullptr);
}

// Counting modes have fixed units whatever the source measures. Computed modes take the source's
// units, or V if it names none, and add the suffix for the mode. Otherwise the source's units are
// used as they are.
bool DXInChannelS::GetUnitsText(Kel::String& units)
{
    Kel::String sourceUnits;
    DXHardware* source = GetSource();
    const bool hasSourceUnits = source && source->GetUnitsText(sourceUnits);
    const int32_t mode = InputMode();
    switch (mode) {
    case QuickSetCode::RateMeter:
        units = Kel::String(u"BPM");
        return true;
    case QuickSetCode::Period:
        units = Kel::String(u"s");
        return true;
    case QuickSetCode::Frequency:
        units = Kel::String(u"Hz");
        return true;
    case QuickSetCode::Counter:
        units = DriverText(kCountUnitsText);
        return true;
    default:
        if (IsComputedMode(mode)) {
            units = hasSourceUnits ? sourceUnits : Kel::String(u"V");
            units += UnitsSuffix();
            return true;
        }
        // The text is overwritten even when the answer is false, so a caller must look at the
        // result before using it.
        units = sourceUnits;
        return hasSourceUnits;
    }
}

// True where the channel shows the source's own range. It depends on the order of the mode codes,
// so a mode inserted into either run changes the answer.
bool DXInChannelS::UsesSourceRange() const
{
    const int32_t mode = InputMode();
    return mode == QuickSetCode::RawData || (mode >= QuickSetCode::CyclicMean && mode <= QuickSetCode::EnvelopeMaximum) ||
           (mode >= QuickSetCode::AbsSmoothed && mode <= QuickSetCode::CyclicHeight);
}

// The base class is updated first and the transfer follows, so a channel without a transfer still
// keeps its recording state.
void DXInChannelS::SetRecording(bool recording)
{
    DXInChannel::SetRecording(recording);
    if (DataStreamTransfer* transfer = Transfer())
        transfer->SetEnabled(recording);
}

void DXInChannelS::ResetTransfer()
{
    DXInChannel::ResetTransfer();
    if (DataStreamTransfer* transfer = Transfer())
        transfer->ResetRun();
}

// DXOutChannelS

DXOutChannelS::DXOutChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name)
    : DXOutChannel(unit, name, index), m_hardware(unit)
{
}

// Found through the source index at each call, so a changed source takes effect at once. Null is
// possible, and the methods below then answer 0 or false.
DXOutputS* DXOutChannelS::Output() const { return m_hardware.OutputS(SourceIndex()); }

double DXOutChannelS::GetSampleRate()
{
    DXOutputS* output = Output();
    return output ? output->GetSampleRate() : 0;
}

bool DXOutChannelS::SetValue(int32_t value)
{
    DXOutputS* output = Output();
    return output && output->SetValue(value);
}

bool DXOutChannelS::HasStimSwitch() const
{
    DXOutputS* output = Output();
    return output && output->HasStimSwitch();
}
