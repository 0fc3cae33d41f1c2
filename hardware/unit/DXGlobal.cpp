/*
 * Routes the option records offered to a unit's inputs and outputs, and supplies the unit-wide
 * behaviour that a concrete unit inherits or overrides. A record goes to the port's active front
 * end, then to its pod, and for lookups and descriptors on to the port's own option holder; older
 * filter codes are first rewritten as knees in hertz and sent through the same path again. The
 * time spent applying options flows back into the unit's timing record. The unit object also keeps
 * marks for recording inputs, participating outputs and pod addresses, each with a running count
 * that has to change together with its table. The remaining methods write the configuration report
 * or give the plain answers of a unit that lacks a feature.
 */
#include "hardware/unit/DXGlobal.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/text/FormatStream.h"
#include "base/files/UnitsScaleInfo.h"
#include "base/zxml/ZXML.h"
#include "hardware/unit/Pod.h"
#include "hardware/unit/ShowComputedInput.h"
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

// The knees of the older filter codes, in hertz (-1 off).
constexpr std::array<double, 23> kLowPassTable = {-1,   1,    2,    5,    10,    20,    50,    100,
                                                  200,  250,  500,  1000, 2000,  2500,  5000,  10000,
                                                  15000, 3,   10,   30,   60,    120,   20000};
// The position in either table is the stored option value, which is why the knees are not in
// rising order: value 10 means 100 Hz here and value 11 means 0.15 Hz. Sorting the entries or
// inserting one in the middle would change what existing values mean.
constexpr std::array<double, 16> kHighPassTable = {-1, 0, 0.01, 0.03, 0.1, 0.3, 1, 3, 10, 30, 100, 0.15, 0.53, 1.6,
                                                   5.3, 0.02};
constexpr uint16_t kKneeFlags = 0x22;
constexpr uint16_t kGainQuery = 10;
constexpr double kRemovedLowPassOn = 50;

// A value past the table would read beyond it: the filter goes off and the caller hears 3.
template <size_t N>
double KneeFromTable(const std::array<double, N>& table, int64_t value, bool& beyond)
{
    // The size is cast to a signed type so that a negative value compares as negative and not as a
    // huge unsigned one. With the 23 low-pass entries, value 7 gives 100, value -2 gives -1 with
    // beyond false, and value 23 gives -1 with beyond true.
    beyond = value >= static_cast<int64_t>(N);
    return value < 0 || beyond ? -1 : table[static_cast<size_t>(value)];
}

} // namespace

double DXHardware::RemovedLowPassKnee(int64_t value, bool& beyond) { return KneeFromTable(kLowPassTable, value, beyond); }

double DXHardware::HighPassKnee(int64_t value, bool& beyond) { return KneeFromTable(kHighPassTable, value, beyond); }

// Walks the text once and looks one character ahead at each ampersand: "&File" becomes "File",
// "R&&D" stays "R&&D", and "a&&&b" becomes "a&&b". A lone ampersand at the very end is dropped
// too.
Kel::String DXHardware::WithoutAccelerators(const Kel::String& text)
{
    const std::u16string wide = text.ToU16String();
    std::u16string kept;
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != u'&') {
            kept.push_back(wide[i]);
        } else if (i + 1 < wide.size() && wide[i + 1] == u'&') {
            kept += u"&&";
            // Steps over the second half of the pair, which would otherwise be examined again as
            // the possible start of another pair.
            ++i;
        }
    }
    return Kel::String(kept);
}

// DXHardware

bool DXHardware::DescribeCodeHook(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes& set,
                                  const QuickSetCodes* other) const
{
    // An active front end's answer is final here, even when it is false; the pod is asked only
    // when there is no front end. The lookups below differ, as they go on to the next holder when
    // one finds nothing.
    if (const OptionsContainer* frontEnd = FrontEndOptions())
        return frontEnd->WriteOptionDescriptor(element, record, set, other);
    return m_pod && m_pod->WriteOptionDescriptor(element, record, set, other);
}

const OptionLabelList* DXHardware::FindOption(int32_t code) const
{
    if (const OptionsContainer* frontEnd = FrontEndOptions())
        if (const OptionLabelList* found = frontEnd->FindOption(code))
            return found;
    if (m_pod)
        if (const OptionLabelList* found = m_pod->FindOption(code))
            return found;
    // The qualified call reaches the base version directly; an unqualified one would dispatch back
    // to this override and recurse.
    return OptionsContainer::FindOption(code);
}

OptionsContainer::OptionEntry DXHardware::FindOptionEntry(int32_t code) const
{
    if (const OptionsContainer* frontEnd = FrontEndOptions())
        if (const OptionEntry entry = frontEnd->FindOptionEntry(code); entry.Found())
            return entry;
    if (m_pod)
        if (const OptionEntry entry = m_pod->FindOptionEntry(code); entry.Found())
            return entry;
    return OptionsContainer::FindOptionEntry(code);
}

int DXHardware::ApplyToAddOns(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    // A record that a front end hands back to its port carries this flag. Without the check it
    // would be offered to that same front end again and could go round without end.
    if (record.Has(QuickSetCode::AmpOnly))
        return kNotHandled;
    // Any answer but kNotHandled ends the search, a refusal included, so the pod never sees a
    // record the front end has refused.
    if (OptionsContainer* frontEnd = FrontEndOptions())
        if (const int result = frontEnd->ApplyOption(record, observer); result != kNotHandled)
            return result;
    if (m_pod)
        if (const int result = m_pod->ApplyOption(record, observer); result != kNotHandled)
            return result;
    return kNotHandled;
}

int DXHardware::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    const auto started = std::chrono::steady_clock::now();
    int result = kNotHandled;
    bool beyond = false;
    switch (record.Code()) {
    case QuickSetCode::RemovedInputLowPass: {
        const float knee = record.GetValue() == 1 ? static_cast<float>(kRemovedLowPassOn) : 0.0f;
        // The rewritten record goes through the virtual ApplyOption, so a derived port's override
        // sees the knee before the add-ons do. The inner call records a timing of its own, and the
        // outer timing includes that span as well.
        ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, kKneeFlags, knee), observer);
        break;
    }
    case QuickSetCode::RemovedLowPass:
    case QuickSetCode::HighPass: {
        const bool lowPass = record.Code() == QuickSetCode::RemovedLowPass;
        // A whole-number value is signed: a negative one turns the filter off.
        const int64_t value = record.Has(QuickSetCode::IsFloat) ? static_cast<int64_t>(record.GetValue())
                                                                 : static_cast<int32_t>(record.value);
        // Turns the stored value into hertz: a HighPass record of value 4 leaves as an
        // InputHighPassKnee of 0.1, and one of value -1 as a knee of -1, which is off.
        const double knee = lowPass ? RemovedLowPassKnee(value, beyond) : HighPassKnee(value, beyond);
        ApplyOption(QuickSetCode::FromFloat(lowPass ? QuickSetCode::InputLowPassKnee : QuickSetCode::InputHighPassKnee,
                                            kKneeFlags, static_cast<float>(knee)),
                    observer);
        if (beyond)
            result = kOtherValueOrRefused;
        break;
    }
    default:
        result = ApplyToAddOns(record, observer);
        break;
    }
    // A default-constructed port has no unit, and then nothing is timed.
    if (m_unit)
        m_unit->AddOptionTiming(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return result;
}

// The record is both question and answer: its code says what is wanted, and the holder that
// returns true has filled in the value. The first holder to answer wins.
bool DXHardware::GetOption(QuickSetCode& record)
{
    if (record.Has(QuickSetCode::AmpOnly))
        return false;
    if (OptionsContainer* frontEnd = FrontEndOptions(); frontEnd && frontEnd->GetOption(record))
        return true;
    if (m_pod && m_pod->GetOption(record))
        return true;
    if (record.Code() == QuickSetCode::SelectFrontEnd) {
        // Reached only when neither add-on has answered. The value runs opposite to the index used
        // by SetFrontEnd: 1 stands for the first front end and 0 for the second.
        record = QuickSetCode(QuickSetCode::SelectFrontEnd, QuickSetCode::Physical, m_useSecondFrontEnd ? 0 : 1);
        return true;
    }
    return false;
}

bool DXHardware::WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                        const QuickSetCodes* other) const
{
    if (const OptionsContainer* frontEnd = FrontEndOptions(); frontEnd && frontEnd->WriteOptionDescriptors(element, set, other))
        return true;
    if (m_pod && m_pod->WriteOptionDescriptors(element, set, other))
        return true;
    // The port's own hook comes before the general base writer, so a derived port can describe the
    // whole set itself by returning true.
    if (DescribeSetHook(element, set, other))
        return true;
    return OptionsContainer::WriteOptionDescriptors(element, set, other);
}

bool DXHardware::HasCapability(int32_t id)
{
    // With a pod object its answer is final, even for id 0. The separate m_hasPod flag counts only
    // while no pod object is attached.
    if (m_pod)
        return m_pod->HasCapability(id);
    return id == 0 && m_hasPod;
}

Kel::String DXHardware::GetName()
{
    if (m_pod)
        if (Kel::String name = m_pod->GetName(); !name.IsEmpty())
            return name;
    return GetDefaultName();
}

bool DXHardware::NeedsAttention() { return m_pod && m_pod->NeedsAttention(); }

// Needs an attached pod; without one, or for an AmpOnly record, the answer is false and the record
// is left as it came. The step and the minimum below follow the same rule.
bool DXHardware::GetOptionMaximum(QuickSetCode& record)
{
    return !record.Has(QuickSetCode::AmpOnly) && m_pod && m_pod->GetOptionMaximum(record);
}

bool DXHardware::GetOptionStep(QuickSetCode& record)
{
    return !record.Has(QuickSetCode::AmpOnly) && m_pod && m_pod->GetOptionStep(record);
}

bool DXHardware::GetOptionMinimum(QuickSetCode& record)
{
    return !record.Has(QuickSetCode::AmpOnly) && m_pod && m_pod->GetOptionMinimum(record);
}

bool DXHardware::CanZero() { return m_pod && m_pod->CanZero(); }
bool DXHardware::CanRestoreBaseline() { return m_pod && m_pod->CanRestoreBaseline(); }
bool DXHardware::HasPendingChange() { return m_pod && m_pod->HasPendingChange(); }
bool DXHardware::GetAuxiliaryFlag() { return m_pod && m_pod->GetAuxiliaryFlag(); }

Kel::String DXHardware::GetDisplayName(bool keepAmpersands)
{
    Kel::String name;
    if (m_pod)
        name = m_pod->GetDisplayName();
    // Catches both a missing pod and a pod whose display name is empty.
    if (name.IsEmpty())
        name = GetDefaultMenuText();
    return keepAmpersands ? name : WithoutAccelerators(name);
}

bool DXHardware::GetUnitsText(Kel::String& units)
{
    // The value 0 is only a placeholder, as GetOption replaces it with the gain index. The call is
    // virtual, so a port that knows its own gain can answer when no add-on does.
    QuickSetCode gain(QuickSetCode::PhysicalGainIndex, kGainQuery, 0);
    if (!GetOption(gain))
        return false;
    BaseUnitsScaleInfo scale;
    const Kel::String volts(u"V");
    // The gain index picks the scale, with volts as the base unit. On failure the caller's text
    // stays unchanged, because it is assigned only after this succeeds.
    if (!scale.SetRange(static_cast<int32_t>(gain.IntValue()), &volts))
        return false;
    units = scale.unitsName.displayed;
    return true;
}

// 1 is the go-ahead; any other answer from a port stops the unit's preparation. The message is
// left untouched.
int DXHardware::PrepareForSampling(Kel::String&) { return 1; }

bool DXHardware::StopSampling() { return true; }

// DXInput

TDialog* DXInput::OpenSettingsDialog(TWindow* parent, InputDialogContext* context)
{
    // A pod object can be attached while its pod is not present, so the pointer alone is not
    // enough to open a dialog.
    return m_pod && m_pod->IsPresent() ? m_pod->CreateSettingsDialog(parent, context) : nullptr;
}

bool DXInput::GetPodStatus() { return m_pod && m_pod->GetStatus(); }

OptionsContainer* DXInput::GetConditioner()
{
    if (OptionsContainer* frontEnd = FrontEndOptions())
        return frontEnd;
    return m_pod;
}

// DXGlobal

HRESULT DXGlobal::EnumLiveSamples(int32_t, IEnumShortEx** out)
{
    // The out pointer is cleared even though the call fails, so a caller that tests or releases it
    // does not act on an uninitialised value.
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
    // Counts by probing until the first null, so an override of GetFoundFrontEnd must have no gaps
    // and must return null past its end. The count then follows the override's list without being
    // overridden itself.
    while (GetFoundFrontEnd(count))
        ++count;
    return count;
}

FrontEnd* DXGlobal::GetFoundFrontEnd(int32_t index)
{
    if (index < 0)
        return nullptr;
    int32_t seen = 0;
    // The increment stands last in the condition, so only ports with a front end are counted. With
    // front ends on inputs 0 and 2 and on output 1, index 2 passes both inputs at seen 0 and 1 and
    // returns the one on output 1.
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
    // A link description takes the place of both the unit name and the model code, so the model
    // code is missing from a verbose report of a linked unit.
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
    // The singular has a text of its own without a number; 0 outputs use the plural text.
    stream << (outputs == 1 ? ReportText(kOneOutputText) : WithNumber(kOutputsText, outputs)) << u"\r\n";
    const int32_t mains = GetMainsFrequency();
    stream << (mains != 0 ? WithNumber(kMainsText, mains) : ReportText(kNoMainsText)) << u"\r\n";
    // The count is the one last fetched, so ReadIICAccessCount has to run before the report for it
    // to be current.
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
    // Without a parent there is nothing to hang the node on, so the null goes straight to the base
    // version.
    if (!element)
        return OptionsContainer::WriteOptionDescriptors(element, set, other);
    ZXMLElement* node = element->AddChild("GlobalSettings", "Global Settings");
    node->AddAttribute("flags", "HideFlag=kXMLSettingsPopupData,");
    return OptionsContainer::WriteOptionDescriptors(node, set, other);
}

DXGlobal::DXGlobal(const Kel::String& name) : m_unitName(name), m_showComputedInputs(ShowComputedInput()) {}

int32_t DXGlobal::SetDefaults(IQuickSetCodeSet* recorder)
{
    // Inputs come first, then outputs, then channels; a port that comes back null is skipped. Only
    // the inputs are given the recorder, so it receives nothing from the outputs.
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (DXInput* input = GetInput(i))
            input->SetDefaults(recorder);
    for (int32_t i = 0; i < GetOutputCount(); ++i)
        if (DXOutput* output = GetOutput(i))
            output->SetDefaults(nullptr);
    SetChannelDefaults();
    return GetOutputCount();
}

void DXGlobal::AddOptionTiming(double seconds)
{
    // The total and count together give the mean: timings of 0.2 s and 0.5 s leave a total of 0.7,
    // a count of 2 and a longest of 0.5.
    m_optionTiming.total += seconds;
    ++m_optionTiming.count;
    m_optionTiming.longest = std::max(m_optionTiming.longest, seconds);
}

void DXGlobal::RaiseHighestSlotScanned(int32_t slots) { m_highestSlotScanned = std::max(m_highestSlotScanned, slots); }

void DXGlobal::SetSampling(bool on)
{
    // Only the change from off to on takes a new start time; turning sampling on again during a
    // run keeps the first one. The time is stored before the atomic flag, so a thread that sees
    // the flag on also sees the new start.
    if (on && !m_sampling)
        m_samplingStart.SetToNow();
    m_sampling = on;
}

bool DXGlobal::TryClaim()
{
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

void DXGlobal::MarkInputChannel(int32_t index, bool recording)
{
    // A mark that matches the present state returns early, which keeps m_enabledInputs equal to
    // the number of set flags. Marking channel 3 as recording twice raises the count by 1, not by
    // 2.
    if (index < 0 || index >= kMaxInChannels || (m_channelFlags[size_t(index)] != 0) == recording)
        return;
    m_channelFlags[size_t(index)] = recording ? 1 : 0;
    m_enabledInputs += recording ? 1 : -1;
}

void DXGlobal::MarkOutput(int32_t index, bool takesPart)
{
    // The same rule as for the input channels: only a real change of the flag moves the count, so
    // repeated calls are harmless to it.
    if (index < 0 || index >= kMaxOutputs || (m_outputFlags[size_t(index)] != 0) == takesPart)
        return;
    m_outputFlags[size_t(index)] = takesPart ? 1 : 0;
    m_enabledOutputs += takesPart ? 1 : -1;
}

int32_t DXGlobal::EnsurePodTable()
{
    // The table is filled on first use, when the virtual GetIICSlotCount reaches the derived unit;
    // called from this class's constructor it would not. A negative count is raised to 0, since
    // the cast would turn it into an enormous size. Once filled, the table is not resized here,
    // even if the slot count changes.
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
    // Has to be read before the entry is overwritten, because entry refers to the table itself.
    const bool had = entry != kNoPod;
    const bool has = input != kNoPod;
    entry = input;
    // Moving a slot from input 3 to input 5 leaves the count alone and answers 1, and clearing an
    // empty slot answers 0. Only a change of kind moves the count: -1 to 3 adds one and answers 1,
    // 3 to -1 takes one off and answers -1. A slot outside the table also answers 0, with nothing
    // stored.
    if (had == has)
        return has ? 1 : 0;
    m_podAddressCount += has ? 1 : -1;
    return has ? 1 : -1;
}

// The yes/no questions succeed with VARIANT_FALSE on a unit without the feature, so a caller can
// ask first; the operations themselves answer E_NOTIMPL.
HRESULT DXGlobal::HasRealTimeEvents(VARIANT_BOOL* has)
{
    if (!has)
        return E_POINTER;
    *has = VARIANT_FALSE;
    return S_OK;
}

HRESULT DXGlobal::SetRealTimeEvent(const uint8_t*, size_t) { return E_NOTIMPL; }

HRESULT DXGlobal::GetRealTimeEventInfo(uint8_t*, size_t) { return E_NOTIMPL; }

HRESULT DXGlobal::IsRealTimeEventActive(VARIANT_BOOL* active)
{
    if (!active)
        return E_POINTER;
    *active = VARIANT_FALSE;
    return S_OK;
}

HRESULT DXGlobal::HasDigitalInputStream(VARIANT_BOOL* has)
{
    if (!has)
        return E_POINTER;
    *has = VARIANT_FALSE;
    return S_OK;
}

HRESULT DXGlobal::IsDigitalInputStreamOn(VARIANT_BOOL* on)
{
    if (!on)
        return E_POINTER;
    *on = VARIANT_FALSE;
    return S_OK;
}

// This and the device transfers below refuse without touching the caller's buffer, so its contents
// mean nothing unless the call succeeded.
HRESULT DXGlobal::ReadInputDeviceInfo(int32_t, int32_t, uint8_t*) { return E_NOTIMPL; }

HRESULT DXGlobal::WriteInputDevice(int32_t, int32_t, int32_t, int32_t, const uint8_t*) { return E_NOTIMPL; }

HRESULT DXGlobal::ReadInputDevice(int32_t, int32_t, int32_t, int32_t, uint8_t*) { return E_NOTIMPL; }

HRESULT DXGlobal::WriteInputDeviceEE(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) { return E_NOTIMPL; }

HRESULT DXGlobal::ReadInputDeviceEE(int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*) { return E_NOTIMPL; }
