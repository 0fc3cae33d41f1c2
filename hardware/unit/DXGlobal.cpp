#include "hardware/unit/DXGlobal.h"

#include <algorithm>

#include "base/text/FormatStream.h"
#include "base/zxml/ZXML.h"
#include "platform/resource/Resource.h"

namespace {

constexpr int32_t kNoPod = -1;

// The report's texts, in the driver's string table.
constexpr UINT kInputsText = 19723;
constexpr UINT kOneOutputText = 19725;
constexpr UINT kOutputsText = 19726;
constexpr UINT kMainsText = 19727;
constexpr UINT kNoMainsText = 19728;
constexpr UINT kIICAccessesText = 19729;

Kel::String ReportText(UINT id) { return Kel::String(resource::ProgramModule(), id); }

Kel::String WithNumber(UINT id, int32_t number)
{
    Kel::OFormatStringStream format(ReportText(id));
    format << static_cast<int>(number);
    return format.str();
}

} // namespace

HRESULT DXGlobal::EnumLiveSamples(int32_t, IEnumShortEx** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DXGlobal::EnumLiveFloatSamples(int32_t, IEnumFloatEx** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DXGlobal::GetLiveTickCount(int64_t*) { return E_NOTIMPL; }

int32_t DXGlobal::GetFoundFrontEndCount()
{
    int32_t count = 0;
    while (GetFoundFrontEnd(count))
        ++count;
    return count;
}

FrontEnd* DXGlobal::GetFoundFrontEnd(int32_t index)
{
    if (index < 0)
        return nullptr;
    int32_t seen = 0;
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (DXInput* input = GetInput(i); input && input->GetFrontEnd() && seen++ == index)
            return input->GetFrontEnd();
    for (int32_t i = 0; i < GetOutputCount(); ++i)
        if (DXOutput* output = GetOutput(i); output && output->GetFrontEnd() && seen++ == index)
            return output->GetFrontEnd();
    return nullptr;
}

void DXGlobal::WriteConfigurationReport(Kel::WOStream& stream, bool verbose)
{
    Kel::String link;
    if (GetLinkDescription(link)) {
        stream << link << u"\r\n";
    } else {
        stream << GetUnitName();
        if (verbose)
            stream << u" (" << static_cast<int>(GetModelCode()) << u")";
        stream << u"\r\n";
    }
    stream << WithNumber(kInputsText, GetInputCount()) << u", ";
    const int32_t outputs = GetOutputCount();
    stream << (outputs == 1 ? ReportText(kOneOutputText) : WithNumber(kOutputsText, outputs)) << u"\r\n";
    const int32_t mains = GetMainsFrequency();
    stream << (mains != 0 ? WithNumber(kMainsText, mains) : ReportText(kNoMainsText)) << u"\r\n";
    if (verbose && GetIICAccessCount() != 0)
        stream << WithNumber(kIICAccessesText, GetIICAccessCount()) << u"\r\n";
}

HRESULT DXGlobal::ReadOEMResource(int32_t, int32_t, int32_t* length, uint8_t*)
{
    if (length != nullptr)
        *length = 0;
    return E_NOINTERFACE;
}

bool DXGlobal::WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                      const QuickSetCodes* other) const
{
    if (!element)
        return OptionsContainer::WriteOptionDescriptors(element, set, other);
    ZXMLElement* node = element->AddChild("GlobalSettings", "Global Settings");
    node->AddAttribute("flags", "HideFlag=kXMLSettingsPopupData,");
    return OptionsContainer::WriteOptionDescriptors(node, set, other);
}

void DXGlobal::SetSampling(bool on) { m_sampling = on; }

bool DXGlobal::TryClaim()
{
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

void DXGlobal::MarkInputChannel(int32_t index, bool recording)
{
    if (index < 0 || index >= kMaxInChannels || (m_channelFlags[size_t(index)] != 0) == recording)
        return;
    m_channelFlags[size_t(index)] = recording ? 1 : 0;
    m_enabledInputs += recording ? 1 : -1;
}

void DXGlobal::MarkOutput(int32_t index, bool takesPart)
{
    if (index < 0 || index >= kMaxOutputs || (m_outputFlags[size_t(index)] != 0) == takesPart)
        return;
    m_outputFlags[size_t(index)] = takesPart ? 1 : 0;
    m_enabledOutputs += takesPart ? 1 : -1;
}

int32_t DXGlobal::EnsurePodTable()
{
    if (m_podAddresses.empty())
        m_podAddresses.assign(static_cast<size_t>(std::max(GetIICSlotCount(), 0)), kNoPod);
    return static_cast<int32_t>(m_podAddresses.size());
}

int32_t DXGlobal::SetPodAddress(int32_t slot, int32_t input)
{
    EnsurePodTable();
    if (slot < 0 || slot >= static_cast<int32_t>(m_podAddresses.size()))
        return 0;
    int32_t& entry = m_podAddresses[size_t(slot)];
    const bool had = entry != kNoPod;
    const bool has = input != kNoPod;
    entry = input;
    if (had == has)
        return has ? 1 : 0;
    m_podAddressCount += has ? 1 : -1;
    return has ? 1 : -1;
}
