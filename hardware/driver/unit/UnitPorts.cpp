#include "hardware/driver/unit/UnitPorts.h"

#include <cstring>

#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/QuickSetCode.h"

template <class Port>
HRESULT UnitPort<Port>::GetPeripheralInfo(uint8_t* record, size_t size)
{
    if (!record || size < DXHardware::kPeripheralInfoSize)
        return E_INVALIDARG;
    FrontEnd* frontEnd = ActiveFrontEnd();
    if (!frontEnd || !frontEnd->GetIdentity(record, size))
        std::memset(record + 4, 0, 8);
    return S_OK;
}

template <class Port>
int UnitPort<Port>::ApplyToAddOns(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    if (record.Has(QuickSetCode::AmpOnly))
        return OptionsContainer::kNotHandled;
    if (FrontEnd* frontEnd = ActiveFrontEnd()) {
        const int result = frontEnd->ApplyOption(record, observer);
        if (result != OptionsContainer::kNotHandled)
            return result;
    }
    if (m_pod)
        return m_pod->ApplyOption(record, observer);
    return OptionsContainer::kNotHandled;
}

template <class Port>
bool UnitPort<Port>::QueryAddOns(QuickSetCode& record)
{
    if (FrontEnd* frontEnd = ActiveFrontEnd())
        if (frontEnd->GetOption(record))
            return true;
    return m_pod && m_pod->GetOption(record);
}

template class UnitPort<DXInput>;
template class UnitPort<DXOutput>;

DXInputS::DXInputS(DXGlobalsS& unit, int32_t index, const Kel::String& name) : UnitPort<DXInput>(unit, index, name) {}

Input* DXInputS::Node() const { return m_unit.InputAt(m_index); }

int DXInputS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    const int result = ApplyToAddOns(record, observer);
    if (result != kNotHandled)
        return result;
    Input* node = Node();
    return node ? node->ApplyOption(record) : kNotHandled;
}

bool DXInputS::GetOption(QuickSetCode& record)
{
    if (QueryAddOns(record))
        return true;
    Input* node = Node();
    return node && node->GetOption(record);
}

bool DXInputS::HasCapability(int32_t id)
{
    switch (id) {
    case 1:
    case 4:
        return m_unit.HasFeature(id);
    case 2:
        return true;
    default:
        return false;
    }
}

void DXInputS::ResetInput(int32_t)
{
    if (Input* node = Node())
        node->ResetToDefaults();
}

void DXInputS::SetZeroOffset(int32_t rawCounts) { m_zeroOffset = static_cast<int16_t>(rawCounts & 0xFFFF); }

void DXInputS::SetDefaults(IQuickSetCodeSet*) {}

DXOutputS::DXOutputS(DXGlobalsS& unit, int32_t index, const Kel::String& name) : UnitPort<DXOutput>(unit, index, name)
{
}

Output* DXOutputS::Node() const
{
    const auto& outputs = m_unit.Path().outputs;
    return m_index >= 0 && m_index < static_cast<int32_t>(outputs.size()) ? outputs[static_cast<size_t>(m_index)].get()
                                                                          : nullptr;
}

int DXOutputS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    const int result = ApplyToAddOns(record, observer);
    if (result != kNotHandled)
        return result;
    Output* node = Node();
    return node ? node->ApplyOption(record) : kNotHandled;
}

bool DXOutputS::GetOption(QuickSetCode& record)
{
    if (QueryAddOns(record))
        return true;
    Output* node = Node();
    return node && node->GetOption(record);
}

bool DXOutputS::HasCapability(int32_t id) { return id == 2; }

double DXOutputS::GetSampleInterval()
{
    Output* node = Node();
    const OutSampler* sampler = node ? node->Sampler() : nullptr;
    return sampler && sampler->OutputRate() > 0 ? 1.0 / sampler->OutputRate() : 0;
}

DXInChannelS::DXInChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name)
    : DXInChannel(unit, name, index), m_hardware(unit)
{
}

DataStreamTransfer* DXInChannelS::Transfer() const { return m_hardware.Path().Transfer(Index()); }

int DXInChannelS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    const int own = DXInChannel::ApplyOption(record, observer);
    DataStreamTransfer* transfer = Transfer();
    if (!transfer)
        return own;
    QuickSetCode sent = record;
    if (record.Code() == QuickSetCode::kSourceInput || record.Code() == QuickSetCode::kKludgySourceInput)
        sent = QuickSetCode(record.Code(), 0, static_cast<uint32_t>(SourceIndex()));
    transfer->StoreOption(sent);
    const int taken = transfer->ApplyOption(sent);
    // The channel's interval in microseconds, as its transfer takes it: given as such, or
    // made by the transfer from a rate chosen by its index.
    if (record.Code() == QuickSetCode::nsSpeed && taken == kApplied)
        SetSampleInterval(static_cast<double>(record.IntValue()) * 1e-6);
    else if (record.Code() == QuickSetCode::SpeedIndex && taken == kApplied)
        SetSampleInterval(static_cast<double>(transfer->Interval()) * 1e-6);
    return own != kNotHandled ? own : taken;
}

DXOutChannelS::DXOutChannelS(DXGlobalsS& unit, int32_t index, const Kel::String& name)
    : DXOutChannel(unit, name, index)
{
}
