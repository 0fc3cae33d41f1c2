/*
 * Holds a document's hardware set-up as one owned data block with copy semantics, and answers
 * questions that span channels and inputs. Copying a DXSettings builds a new block whose set-up
 * arrays stay shared until written, so changes go through the ForWrite accessors. ResetFromUnit
 * sizes and fills everything from a unit, or from fixed defaults without one. Unit conversions and
 * gain may belong to a channel or to its source input, and the accessors here pick the owner.
 * MappedChannels walks the relation the other way, from an input to its channels.
 */
#include "hardware/frontends/settings/DXSettings.h"

#include <algorithm>

#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/DXGlobal.h"

namespace {

using C = QuickSetCode;

ChannelSetup MakeChannelSetup(int32_t index) { return ChannelSetup(index); }
InputSetup MakeInputSetup(int32_t index) { return InputSetup(index); }
OutputSetup MakeOutputSetup(int32_t) { return OutputSetup(); }

Kel::COMPtr<ICloneable> NewStimulator() { return Kel::COMPtr<ICloneable>(static_cast<ICloneable*>(new Stimulator)); }

// A missing stimulator, a failed clone and a clone that yields null all end in a new default one,
// so a copy of the settings does not hold a null stimulator.
Kel::COMPtr<ICloneable> CloneOf(ICloneable* stimulator)
{
    Kel::COMPtr<ICloneable> copy;
    if (!stimulator || FAILED(stimulator->Clone(copy.ClearForOutput())) || !copy)
        return NewStimulator();
    return copy;
}

} // namespace

ChannelSettings::ChannelSettings() : AssignableArrayIndexInit<ChannelSetup>(&MakeChannelSetup, kCapacity, kStep) {}

InputSettings::InputSettings()
    : AssignableArrayIndexInit<InputSetup>(&MakeInputSetup, ChannelSettings::kCapacity, ChannelSettings::kStep)
{
}

OutputSettings::OutputSettings()
    : AssignableArrayIndexInit<OutputSetup>(&MakeOutputSetup, ChannelSettings::kCapacity, ChannelSettings::kStep)
{
}

DXSettingsData::DXSettingsData(bool hasExternalTrigger)
    : QuickSetCodes(kSetupCapacity, kSetupStep, kUnitSettings), trigger(hasExternalTrigger), stimulator(NewStimulator())
{
}

DXSettingsData::DXSettingsData(const DXSettingsData& other)
    : QuickSetCodes(other), channels(other.channels), inputs(other.inputs), outputs(other.outputs),
      trigger(other.trigger), stimulator(CloneOf(other.stimulator.get())), channelMask(other.channelMask),
      numChannels(other.numChannels), namesChanged(other.namesChanged), unitSwitch(other.unitSwitch)
{
}

// ---- construction

DXSettings::DXSettings(DXGlobal* unit)
    : m_data(new DXSettingsData(unit ? unit->HasTriggerLine() : true))
{
    if (unit)
        ResetFromUnit(unit);
}

DXSettings::DXSettings(const DXSettings& other)
    : ChannelSettingsIntf(), UnimplementedIMessageHandler(), m_data(new DXSettingsData(*other.m_data)),
      m_settingsLost(other.m_settingsLost)
{
}

// The copy is complete before the old data are deleted, so an exception while copying leaves this
// object unchanged. The reference count is not assigned, because it belongs to the object and not
// to its contents.
DXSettings& DXSettings::operator=(const DXSettings& other)
{
    if (this != &other) {
        auto* copy = new DXSettingsData(*other.m_data);
        delete m_data;
        m_data = copy;
        m_settingsLost = other.m_settingsLost;
    }
    return *this;
}

DXSettings::~DXSettings() { delete m_data; }

HRESULT DXSettings::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IMessageHandler::iid) {
        *object = static_cast<IMessageHandler*>(this);
        // The caller receives a counted reference, but the count does not keep the settings alive:
        // their owner must outlast the handler's users.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

KelDravex::ChannelDisplayInfo DXSettings::GetChannelDisplayInfo(int32_t channel) const
{
    return GetChannelSetup(channel).Display();
}

void DXSettings::GetChannelName(Kel::String& name, int32_t channel) const { name = GetChannelSetup(channel).GetName(); }

// Null if the held object is of another class, so callers test the result.
Stimulator* DXSettings::GetStimulator() const { return dynamic_cast<Stimulator*>(m_data->stimulator.get()); }

// ---- whole-set operations

void DXSettings::ResetFromUnit(DXGlobal* unit)
{
    // Only the input count is capped here; the channel and output counts are taken from the unit
    // as they are.
    const int32_t inputCount = unit ? std::min(unit->GetInputCount(), DXGlobal::kMaxInChannels) : 0;
    const int32_t channelCount = unit ? unit->GetInChannelCount() : DXSettingsData::kDefaultChannelCount;
    const int32_t outputCount = unit ? unit->GetOutputCount() : 0;

    InputSettings& inputs = m_data->inputs;
    inputs.Truncate(inputCount);
    inputs.SetSize(inputCount);
    m_data->channels.SetSize(channelCount);
    m_data->outputs.SetSize(outputCount);
    // The number of channels in use is kept apart from the number of set-ups and may differ from
    // it.
    m_data->numChannels = unit ? unit->GetDefaultChannelCount() : DXSettingsData::kDefaultChannelCount;

    for (int32_t i = 0; i < inputs.Count(); ++i)
        inputs.At(i).SetDefaults(unit && i < inputCount ? unit->GetInput(i) : nullptr);

    ChannelSettings& channels = m_data->channels;
    for (int32_t i = 0; i < channels.Count(); ++i) {
        ChannelSetup& channel = channels.At(i);
        channel.SetDefaults();
        // Channels with an input of the same index start on. With 8 inputs and 16 channels,
        // channels 0 to 7 are on, while 8 to 15 are off and point to input 0. Without a unit the
        // input count is 0, so every channel starts off.
        if (i < inputCount) {
            channel.On = true;
        } else {
            channel.Set(QuickSetCode(C::kSourceInput, 0, 0));
            channel.On = false;
        }
    }

    m_data->trigger.Reset(unit ? unit->HasTriggerLine() : true);
    if (Stimulator* stimulator = GetStimulator())
        stimulator->SetDefaults();
    // The data block is itself the set of unit-wide codes, so this empties those and not the
    // set-ups filled above. The channel mask, the names flag and the unit switch are not reset.
    m_data->Clear();
}

void DXSettings::FillInputDefaults(DXGlobal* unit)
{
    if (!unit)
        return;
    // The settings may hold more or fewer inputs than the unit: with 16 set-ups and 4 unit inputs,
    // only the first 4 are filled.
    const int32_t count = std::min(GetNumInputSetups(), unit->GetInputCount());
    for (int32_t i = 0; i < count; ++i)
        if (DXInput* input = unit->GetInput(i))
            input->SetDefaults(&GetInputSetupForWrite(i));
}

void DXSettings::SetNumChannels(int32_t count)
{
    m_data->channels.SetSize(count);
    m_data->numChannels = count;
}

void DXSettings::SetSpeedIndexAll(int32_t index)
{
    // The array is unshared once, before the loop, so other copies of the settings keep their
    // speeds.
    ChannelSettings& channels = GetChannelSetupsForWrite();
    for (int32_t i = 0; i < channels.Count(); ++i)
        channels.At(i).Set(QuickSetCode(C::SpeedIndex, C::AffectsBaseUnits, static_cast<uint16_t>(index)));
}

// Only channels in use that are present, not excluded and on are compared. With speeds 3, 9 and 5
// and the second channel off, the answer is 5; with all three off it is 3, the speed of channel 0.
// Without any set-ups it is 12.
int32_t DXSettings::GetMaxSpeedIndex() const
{
    const ChannelSettings& channels = m_data->channels;
    if (channels.Count() == 0)
        return 12;
    int32_t largest = -1;
    const int32_t count = std::min(channels.Count(), m_data->numChannels);
    for (int32_t i = 0; i < count; ++i) {
        const ChannelSetup& channel = channels[i];
        if (channel.Present && !channel.Excluded && channel.On)
            largest = std::max(largest, channel.GetSpeedIndex());
    }
    return largest >= 0 ? largest : channels[0].GetSpeedIndex();
}

std::vector<Kel::String> DXSettings::GetChannelNames() const
{
    std::vector<Kel::String> names;
    for (const ChannelSetup& channel : m_data->channels)
        names.push_back(channel.GetName());
    return names;
}

void DXSettings::SetChannelNames(const std::vector<Kel::String>& names)
{
    // Surplus names are ignored, and channels past the end of the list keep theirs. The flag below
    // is set even if no name differs.
    const int32_t count = std::min(GetNumChannelSetups(), static_cast<int32_t>(names.size()));
    for (int32_t i = 0; i < count; ++i)
        GetChannelSetupForWrite(i).SetName(names[static_cast<size_t>(i)]);
    m_data->namesChanged = true;
}

// ---- access

ChannelSettings& DXSettings::GetChannelSetupsForWrite()
{
    // Copying the settings shares the array again, so fetch this reference anew after a copy
    // instead of keeping it.
    m_data->channels.Unshare();
    return m_data->channels;
}

InputSettings& DXSettings::GetInputSetupsForWrite()
{
    m_data->inputs.Unshare();
    return m_data->inputs;
}

bool DXSettings::IsChannelOn(int32_t i) const
{
    // The set-up is read before the index is compared with the channels in use, so the index must
    // be below the number of set-ups.
    const ChannelSetup& channel = GetChannelSetup(i);
    return channel.Present && !channel.Excluded && channel.On && i < m_data->numChannels;
}

// Unlike IsChannelOn, this ignores whether the channel is present or excluded.
bool DXSettings::IsChannelEnabled(int32_t i) const { return GetChannelSetup(i).On && i < m_data->numChannels; }

// The mode is looked up once: the settings application asks this of every channel.
const UnitConvHandle& DXSettings::GetChannelUnitConvHandle(int32_t i) const
{
    const ChannelSetup& channel = GetChannelSetup(i);
    const int32_t input = channel.GetSourceInput();
    const int32_t mode = channel.GetInputMode();
    // A source input outside the set-ups falls back to the channel's own conversion: with 16 input
    // set-ups, source input 20 does so.
    if (ChannelSetup::UsesInputUnitConv(mode) && input >= 0 && input < GetNumInputSetups())
        return GetInputSetup(input).GetUnitConvHandle();
    return channel.GetUnitConvForMode(mode);
}

void DXSettings::SetChannelUnitConvHandle(int32_t i, const UnitConvHandle& handle)
{
    const ChannelSetup& channel = GetChannelSetup(i);
    const int32_t input = channel.GetSourceInput();
    const int32_t mode = channel.GetInputMode();
    // The same test as in GetChannelUnitConvHandle, so that a read returns what was set. Writing
    // to the input also changes the conversion of other channels that take theirs from it.
    if (ChannelSetup::UsesInputUnitConv(mode) && input >= 0 && input < GetNumInputSetups())
        GetInputSetupForWrite(input).SetUnitConvHandle(handle);
    else
        GetChannelSetupForWrite(i).SetUnitConvForMode(mode, handle);
}

void DXSettings::SetInputUnitConvHandle(int32_t i, const UnitConvHandle& handle)
{
    GetInputSetupForWrite(i).SetUnitConvHandle(handle);
}

void DXSettings::GetChannelGainOption(int32_t i, QuickSetCode& record) const
{
    const ChannelSetup& channel = GetChannelSetup(i);
    const int32_t input = channel.GetSourceInput();
    // The record's code depends on the owner: PhysicalGainIndex from the input, ChannelGainIndex
    // from the channel.
    if (channel.KeepsInputUnits() && input >= 0 && input < GetNumInputSetups())
        GetInputSetup(input).Find(C::PhysicalGainIndex, record);
    else
        channel.Find(C::ChannelGainIndex, record);
}

// ---- channels of one input

std::vector<int32_t> MappedChannels::Indices() const
{
    std::vector<int32_t> indices;
    for (int32_t index : *this)
        indices.push_back(index);
    return indices;
}

// Moves to the first matching channel at or after the current position, or to the count if there
// is none. With source inputs 0, 2, 0, 1 and input 0, the walk stops at 0 and 2 and ends at 4.
// Without a match, begin equals end and the loop body does not run.
void MappedChannels::Iterator::Settle()
{
    const int32_t count = m_owner.m_settings.GetNumChannelSetups();
    while (m_at < count && m_owner.m_settings.GetChannelSetup(m_at).GetSourceInput() != m_owner.m_input)
        ++m_at;
}
