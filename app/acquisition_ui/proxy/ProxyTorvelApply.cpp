// Putting a proxy's settings on its unit: the full application, the input and channel
// records option by option, and the channels' units conversions as the hardware gives them.
#include "app/acquisition_ui/proxy/ProxyTorvel.h"

#include <memory>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/units/UnitConversion.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

constexpr int32_t kMaskBits = 32;

QuickSetCode ForUnit(const QuickSetCode& stored)
{
    QuickSetCode sent = stored;
    sent.flags = static_cast<USHORT>(sent.flags & ~ProxyTorvel::kNotForUnit);
    return sent;
}

void MarkRefused(QuickSetCode& record, bool refused)
{
    if (refused)
        record.flags = static_cast<USHORT>(record.flags | ProxyTorvel::kRefused);
    else
        record.flags = static_cast<USHORT>(record.flags & ~ProxyTorvel::kRefused);
}

// The stored record keeps its place and value; only its refusal mark follows the answer.
// Most answers leave the mark as it was, and then the set is not written.
inline void MarkStored(QuickSetCodes& set, int32_t index, bool refused)
{
    if (((set[index].flags & ProxyTorvel::kRefused) != 0) == refused)
        return;
    QuickSetCode record = set[index];
    MarkRefused(record, refused);
    set.Set(record);
}

// The record as the unit holds it after it changed the value; code 0 when it gives none.
QuickSetCode ReadBack(OptionsContainer& container, const QuickSetCode& applied)
{
    QuickSetCode back = applied;
    if (!container.GetOption(back))
        back = QuickSetCode();
    return back;
}

// Stores the record in place of the one of its code (a record of its own when the unit
// answered another code).
void StoreAt(QuickSetCodes& set, const QuickSetCode& record) { set.Set(record); }

UnitConvertInfo InfoOfUnits(const BaseUnitsScaleInfo& units)
{
    return UnitConvertInfo(units, units.GetUnitsName(), nullptr, Kel::String());
}

// A held conversion of those units whose user part does not apply gives the same values as
// a fresh conversion of them, and keeps what the user set up for later.
bool SameBase(const UnitConvertInfo& held, const BaseUnitsScaleInfo& units)
{
    return !held.IsActive() && held.base.IsSame(units) && held.base.GetUnitsName() == units.GetUnitsName();
}

} // namespace

void ProxyTorvel::MakeCurrent()
{
    DataAcquisitionController* controller = Controller();
    if (!controller || (m_hardware->LockCount() != 0 && !IsOwner()))
        return;
    m_hardware->SetOwner(nullptr);
    ReapplySettings();
    if (GetGlobal()->GetOutputCount() != 0)
        UpdateStimulator();
}

void ProxyTorvel::ReapplySettings()
{
    const bool notify = m_notifyClient;
    m_notifyClient = false;
    DXGlobal& unit = *GetGlobal();

    // 2, 3: the unit starts from its own state; after a new attachment the input set-ups first
    // adapt to the unit's inputs.
    unit.ResetInputsOutputsChannels();
    const int32_t unitInputs = std::min(unit.GetInputCount(), DXGlobal::kMaxInChannels);
    if (m_reloadDefaults) {
        for (int32_t i = 0; i < unitInputs && i < m_settings.GetNumInputSetups(); ++i)
            if (DXInput* input = unit.GetInput(i))
                input->SetDefaults(&m_settings.GetInputSetupForWrite(i));
        m_reloadDefaults = false;
    }

    // 4, 5: the unit-wide capabilities and options.
    const int32_t n = unit.GetInChannelCount();
    m_unitCapability = unit.ApplyOption(QuickSetCode(kUnitCapabilityCode, 2, 0), nullptr) == OptionsContainer::kApplied;
    m_digitalInputCapable = unit.HasTriggerLine();
    const QuickSetCodes& unitCodes = m_settings.GetUnitCodes();
    for (int32_t i = 0; i < unitCodes.Count(); ++i)
        unit.ApplyOption(ForUnit(unitCodes[i]), nullptr);

    // 6: the inputs.
    if (m_settings.GetNumInputSetups() < unitInputs)
        m_settings.GetInputSetupsForWrite().SetSize(unitInputs);
    for (int32_t i = 0; i < m_settings.GetNumInputSetups(); ++i)
        ApplyInputSettings(i);

    // 7: the channels; what changed is told once the unit holds the whole set.
    const int32_t channels = m_settings.GetNumChannelSetups();
    std::vector<uint8_t> changes(static_cast<size_t>(channels), 0);
    for (int32_t i = 0; i < channels; ++i) {
        const bool wasPresent = m_settings.GetChannelSetup(i).Present;
        bool changed = false;
        if (i < n) {
            if (!wasPresent)
                m_settings.GetChannelSetupForWrite(i).Present = true;
            changed = ApplyChannelSettings(i);
        } else if (wasPresent) {
            m_settings.GetChannelSetupForWrite(i).Present = false;
        }
        changes[static_cast<size_t>(i)] =
            static_cast<uint8_t>((changed ? 1 : 0) | (wasPresent != m_settings.GetChannelSetup(i).Present ? 2 : 0));
    }

    // 8, 9: the outputs and the stimulator.
    for (int32_t i = 0; i < m_settings.GetNumOutputSetups() && i < unit.GetOutputCount(); ++i)
        if (DXOutChannel* output = unit.GetOutChannel(i))
            m_settings.GetOutputSetup(i).ApplyAll(*output);
    if (IsHardwareBacked())
        UpdateStimulator();

    // 10, 11: the controller's targets, and this proxy's settings are the unit's.
    if (DataAcquisitionController* controller = Controller()) {
        controller->SetSamplingTargets(m_client, this, &m_settings.GetTriggerSetup());
        controller->SetRecording(m_settings.GetUnitSwitch());
    }
    m_hardware->SetOwner(this);

    // 12, 13: the observers.
    for (int32_t i = 0; i < channels; ++i) {
        if (changes[static_cast<size_t>(i)] & 1)
            NotifyUnitsChanged(i, m_settings.GetChannelUnitConvHandle(i));
        if (changes[static_cast<size_t>(i)] & 2)
            NotifyChannelOn(i, m_settings.IsChannelOn(i));
    }
    for (int32_t input = 0; input < n && input < kMaskBits; ++input) {
        if ((m_changedInputs & (1u << input)) == 0)
            continue;
        for (int32_t channel : MappedChannels(m_settings, input)) {
            NotifyUnitsChanged(channel, m_settings.GetChannelUnitConvHandle(channel));
            NotifyChannelObservers(ChannelNotifyKind::kInput, channel);
        }
    }
    m_changedInputs = 0;

    // 14: the client hears of the new settings once.
    m_notifyClient = notify;
    if (notify)
        TellClientSettingsChanged();
}

void ProxyTorvel::ApplyInputSettings(int32_t input)
{
    DXGlobal& unit = *GetGlobal();
    if (input >= m_settings.GetNumInputSetups() || input >= unit.GetInputCount())
        return;
    DXInput* unitInput = unit.GetInput(input);
    if (!unitInput)
        return;
    InputSetup& setup = m_settings.GetInputSetupForWrite(input);
    for (int32_t i = 0; i < setup.Count(); ++i) {
        const QuickSetCode sent = ForUnit(setup[i]);
        const int answer = unitInput->ApplyOption(sent, nullptr);
        if (answer == OptionsContainer::kApplied) {
            MarkStored(setup, i, false);
        } else if (answer == OptionsContainer::kOtherValueOrRefused) {
            QuickSetCode back = ReadBack(*unitInput, sent);
            if (back.Code() == 0) {
                MarkStored(setup, i, true);
                continue;
            }
            MarkRefused(back, false);
            StoreAt(setup, back);
            if (back.Code() == kRangeCode)
                UpdateInputChannelsUnits(input);
        } else {
            MarkStored(setup, i, true);
        }
    }
    unitInput->SetInUse(input < m_settings.GetNumChannelSetups() && m_settings.IsChannelOn(input));
}

bool ProxyTorvel::ApplyChannelSettings(int32_t channel)
{
    DXGlobal& unit = *GetGlobal();
    DXInChannel* chan = unit.GetInChannel(channel);
    if (!chan)
        return false;
    ChannelSetup& setup = m_settings.GetChannelSetupForWrite(channel);
    if (!setup.On) {
        chan->SetRecording(false);
        return true;
    }

    // A channel whose range differs from its input's follows the input's units.
    bool changed = false;
    const int32_t input = setup.GetSourceInput();
    const int32_t inputCount = m_settings.GetNumInputSetups();
    const bool hasInput = input >= 0 && input < inputCount;
    int32_t unitsInput = input;
    int32_t mode = setup.GetInputMode();
    if (hasInput) {
        QuickSetCode own, inputs;
        const bool hasOwn = setup.Find(kRangeCode, own);
        const bool hasInputs = m_settings.GetInputSetup(input).Find(kRangeCode, inputs);
        changed = hasOwn != hasInputs || own.Code() != inputs.Code() || own.value != inputs.value;
    }

    // The conversion's source input and mode are read again only when the unit gave a
    // record back.
    bool readBack = false;
    for (int32_t i = 0; i < setup.Count(); ++i) {
        const QuickSetCode sent = ForUnit(setup[i]);
        const int answer = chan->ApplyOption(sent, nullptr);
        if (answer == OptionsContainer::kApplied) {
            MarkStored(setup, i, false);
            continue;
        }
        QuickSetCode result = sent;
        if (answer == OptionsContainer::kOtherValueOrRefused) {
            QuickSetCode back = ReadBack(*chan, sent);
            if (back.Code() != 0) {
                MarkRefused(back, false);
                StoreAt(setup, back);
                result = back;
                readBack = true;
            } else {
                MarkStored(setup, i, true);
            }
        } else {
            MarkStored(setup, i, true);
        }
        if (result.Code() == kInputNumberCode) {
            // A channel the unit cannot feed from its input does not record.
            setup.On = false;
            chan->SetRecording(false);
            return true;
        }
    }
    chan->SetRecording(m_settings.IsChannelOn(channel));
    if (readBack) {
        unitsInput = setup.GetSourceInput();
        mode = setup.GetInputMode();
    }

    // The conversion the channel holds (as DXSettings::GetChannelUnitConvHandle finds it),
    // and the one the unit gives: the channel's own, or with front-end units the input's
    // own conversion or the front end's.
    const UnitConvHandle current = ChannelSetup::UsesInputUnitConv(mode) && unitsInput >= 0 && unitsInput < inputCount
                                       ? m_settings.GetInputSetup(unitsInput).GetUnitConvHandle()
                                       : setup.GetUnitConvForMode(mode);
    const UnitConvertInfo& held = UnitConvert::Of(current).Info();
    const BaseUnitsScaleInfo* base = &chan->GetDefaultUnits();
    const UnitConvertInfo* inputOwn = nullptr;
    // Made only for a channel with front-end units: most channels have none.
    std::unique_ptr<BaseUnitsScaleInfo> frontEnd;
    if (chan->HasFrontEndUnits()) {
        if (hasInput && m_settings.GetInputSetup(input).GetUnitConvHandle().Get() != UnitConvHandle().Get()) {
            inputOwn = &UnitConvert::Of(m_settings.GetInputSetup(input).GetUnitConvHandle()).Info();
        } else {
            frontEnd = std::make_unique<BaseUnitsScaleInfo>();
            if (chan->GetFrontEndUnits(*frontEnd))
                base = frontEnd.get();
        }
    }
    const bool heldIsUnits = inputOwn ? held.Equals(*inputOwn) : SameBase(held, *base);

    int32_t low = 0, high = 0;
    if (hasInput && chan->GetRawRange(low, high)) {
        const UnitConvertInfo& scaling = inputOwn ? *inputOwn : held;
        ScaleRange range;
        if (inputOwn || heldIsUnits) {
            range.top = scaling.Convert(0, high);
            range.bottom = scaling.Convert(0, low);
        } else {
            const UnitConvertInfo fresh = InfoOfUnits(*base);
            range.top = fresh.Convert(0, high);
            range.bottom = fresh.Convert(0, low);
        }
        if (range != m_settings.GetInputSetup(input).Scale())
            m_settings.GetInputSetupForWrite(input).SetScale(range);
    }

    // The held conversion stays when it already is the unit's.
    if (heldIsUnits)
        return changed;
    UnitConvHandle handle = current;
    UnitConvert::AssignInfo(handle, inputOwn ? *inputOwn : InfoOfUnits(*base));
    m_settings.SetChannelUnitConvHandle(channel, handle);
    return true;
}

void ProxyTorvel::UpdateChannelUnits(int32_t channel)
{
    if (!Controller() || !IsHardwareBacked())
        return;
    DXInChannel* chan = GetGlobal()->GetInChannel(channel);
    if (!chan || channel >= m_settings.GetNumChannelSetups())
        return;
    UnitConvHandle handle = m_settings.GetChannelUnitConvHandle(channel);
    UnitConvert::AssignInfo(handle, InfoOfUnits(chan->GetDefaultUnits()));
    m_settings.SetChannelUnitConvHandle(channel, handle);
    NotifyUnitsChanged(channel, m_settings.GetChannelUnitConvHandle(channel));
}

void ProxyTorvel::UpdateInputChannelsUnits(int32_t input)
{
    const int32_t n = UnitChannelCount();
    for (int32_t channel : MappedChannels(m_settings, input))
        if (channel < n && m_settings.IsChannelOn(channel))
            UpdateChannelUnits(channel);
}

void ProxyTorvel::SetChannelUnitsHandle(int32_t channel, const UnitConvHandle& handle)
{
    m_settings.SetChannelUnitConvHandle(channel, handle);
    const int32_t mode = m_settings.GetChannelSetup(channel).GetInputMode();
    const bool fromInput = mode == 1 || (mode >= 6 && mode <= 11) || mode == 21;
    if (fromInput)
        UpdateInputChannelsUnits(m_settings.GetChannelSourceInput(channel));
    else
        UpdateChannelUnits(channel);
}

void ProxyTorvel::ResetToUnitDefaults()
{
    m_hardware->SetOwner(nullptr);
    m_settings.ResetFromUnit(Controller() ? GetGlobal() : nullptr);
    GetGlobal()->ResetInputsOutputsChannels();
    if (m_makeCurrentNesting == 0 && !IsOwner()) {
        ++m_makeCurrentNesting;
        MakeCurrent();
        --m_makeCurrentNesting;
    }
}

void ProxyTorvel::ReloadDefaultsAndApply()
{
    SuspendSampling suspended(*this);
    MakeCurrent();
    m_settings.ResetFromUnit(Controller() ? GetGlobal() : nullptr);
    ReapplySettings();
}

void ProxyTorvel::LoadUnitDefaults()
{
    MakeCurrentIfNeeded();
    m_settings.ResetFromUnit(Controller() ? GetGlobal() : nullptr);
}
