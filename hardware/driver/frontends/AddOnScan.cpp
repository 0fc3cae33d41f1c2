/*
 * Works through a unit's bus slots in two passes. ProbePodExpanders goes first and enters the
 * inputs it finds in the unit's pod-address table. The second pass gives the code of an answering
 * slot to CreateFrontEnd and a silent slot to CreatePod, which looks up its input in that table,
 * so the passes can't be swapped. Makers run inside Made, which turns a device error into null,
 * and CommonEnd is the usual last step, handing the model to the unit and reporting or attaching
 * it.
 */
#include "hardware/driver/frontends/AddOnScan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "hardware/driver/frontends/AddOnKinds.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/frontends/UnknownFrontEnd.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/Pod.h"

namespace {

constexpr int32_t kMostSlots = 255; // the unit's slot byte; 255 is "none"
constexpr uint32_t kSelectFlags = 2;
constexpr uint16_t kRangeFlags = 10;
constexpr uint32_t kProbeRange = 5;
// Failed selections count only from slot 9 on, so gaps among the lower slots don't end the probe.
constexpr int32_t kSilentSlotsAbove = 8;
constexpr int kSilentSlotsToStop = 2;
constexpr uint8_t kExpanderHigh = 207;
constexpr uint8_t kExpanderLow = 95;
// A high reading lies from 13104 to 17952; one above the window is refused just like one below it.
constexpr int16_t kHighAbove = 13103;
constexpr int16_t kHighAtMost = 17952;
constexpr int kLowBelow = 4801;
constexpr uint8_t kExpandersFound = 15;
constexpr uint8_t kNoExpanders = 31;
constexpr UINT kWarningStyle = 0x30;
constexpr UINT kPodDriverText = 19753;
constexpr UINT kPodDriverCaption = 19754;
constexpr uint16_t kPodDriverBox = 6;
constexpr UINT kUnsupportedAtSlotText = 19755;
constexpr uint16_t kUnsupportedAtSlotBox = 7;
constexpr UINT kUnsupportedKindText = 19756;
constexpr uint16_t kUnsupportedKindBox = 8;
constexpr UINT kUnsupportedCaption = 19757;
constexpr char16_t kAcidityLabel[] = u"Acidity Amplifier";

// Whether some entry of the pod-address table names the input.
bool NamedByPodTable(DXGlobal& unit, int32_t input)
{
    const auto& table = unit.PodAddresses();
    return std::find(table.begin(), table.end(), input) != table.end();
}

} // namespace

AddOnScan::AddOnScan(AddOnUnit& unit, const FrontEndModels& models, DriverBoxIdSource boxIds)
    : m_unit(unit), m_models(models), m_boxIds(boxIds)
{
}

int32_t AddOnScan::UsableSlotCount()
{
    // The result bounds the slot loops and so the table index. With 300 slots and 280 entries it
    // is 255, making 254 the last slot; a negative count becomes 0 and the loops do nothing.
    const int32_t table = m_unit.Unit().EnsurePodTable();
    return std::max(0, std::min({m_unit.SlotCount(), table, kMostSlots}));
}

void AddOnScan::ScanAddOnHardware()
{
    if (m_models.loadPodConfiguration)
        m_models.loadPodConfiguration();
    // The expander probe compares samples with fixed limits, so every input is first put on the
    // same gain index. The scan leaves the inputs on it.
    for (int32_t input = 0; input < m_unit.InputCount(); ++input)
        m_unit.ApplyToInput(input, QuickSetCode(QuickSetCode::PhysicalGainIndex, kRangeFlags, kProbeRange));

    // Clears the flag and frees the bus on every way out, including an exception from the steps
    // outside the per-slot try.
    struct Running {
        AddOnUnit& unit;
        explicit Running(AddOnUnit& u) : unit(u) { unit.SetScanInProgress(true); }
        ~Running()
        {
            // The flag goes first so that a failing release can't leave it set. The release is
            // caught because an exception leaving a destructor ends the program.
            unit.SetScanInProgress(false);
            try {
                unit.ReleaseIICSlot();
            } catch (const XKel&) {
            }
        }
    } running(m_unit);

    ProbePodExpanders();
    m_unit.ReleaseIICSlot();
    const int32_t slots = UsableSlotCount();
    for (int32_t slot = 0; slot < slots; ++slot) {
        // A failure of the bus ends the probing of this slot only.
        try {
            // Lets go of the previous slot even when its pass ended early through a failed
            // selection or an exception.
            m_unit.ReleaseIICSlot();
            if (!m_unit.SelectIICSlot(slot))
                continue;
            // The result is ignored, since the read that follows decides whether the slot has a
            // kind code.
            m_unit.IICWriteByte(slot, kKindAddress, kReset);
            uint8_t code = 0;
            if (m_unit.IICReadByte(slot, kKindAddress, code)) {
                // A front end takes the slot over, so its pod address is cleared and the closing
                // loop won't mark an input for it. When nothing was attached, the device is reset
                // again.
                if (CreateFrontEnd(slot, code))
                    m_unit.Unit().SetPodAddress(slot, -1);
                else
                    m_unit.IICWriteByte(slot, kKindAddress, kReset);
            } else {
                CreatePod(slot);
            }
        } catch (const XKel&) {
        }
    }
    m_unit.RaiseHighestSlotScanned(slots);

    // Runs after the slot loop, when slots with front ends already hold -1. The range check also
    // drops entries for inputs this unit doesn't have.
    const auto& table = m_unit.Unit().PodAddresses();
    for (const int32_t input : table)
        if (input >= 0 && input < m_unit.InputCount())
            m_unit.SetHasPod(input);
}

// Catches XKel alone; an exception of another type passes through and ends the scan.
template <typename Make>
std::unique_ptr<FrontEnd> AddOnScan::Made(Make&& make)
{
    try {
        return make();
    } catch (const XKel&) {
        return nullptr;
    }
}

// The check for an empty maker matters because CreateFrontEnd calls this before orUnknown looks at
// hasMaker, and calling an empty std::function throws std::bad_function_call.
std::unique_ptr<FrontEnd> AddOnScan::MakeModel(const FrontEndModels::Maker& maker, int32_t slot)
{
    if (!maker)
        return nullptr;
    return Made([&] { return maker(&m_unit.Unit(), slot); });
}

// Value 1 selects the first position and 0 the second. AttachFrontEnd depends on the position set
// last, so the switch must be set before attaching.
void AddOnScan::SetOutputSwitch(int32_t output, uint32_t value)
{
    m_unit.ApplyToOutput(output, QuickSetCode(QuickSetCode::SelectFrontEnd, kSelectFlags, value));
}

bool AddOnScan::CreateFrontEnd(int32_t slot, uint8_t code)
{
    const uint8_t kind = code & 0x0F;
    const FrontEndKind& entry = FrontEndKindOf(kind);
    Kel::String label(entry.label);
    // A model the program has no maker for is listed and reported as an unsupported one.
    const auto orUnknown = [&](std::unique_ptr<FrontEnd> made, bool hasMaker) {
        // An absent maker gives an UnknownFrontEnd, while a maker that failed stays null and
        // CommonEnd drops it without a message.
        if (!hasMaker)
            return std::unique_ptr<FrontEnd>(std::make_unique<UnknownFrontEnd>(&m_unit.Unit(), slot, label, kind));
        return made;
    };
    std::unique_ptr<FrontEnd> made;
    switch (entry.model) {
    case FrontEndModel::kIsolatedStimulator:
        // Checked before MakeStimulator so that the output switch isn't moved when there is
        // nothing to make.
        if (!m_models.isolatedStimulator)
            made = orUnknown(nullptr, false);
        else if (MakeStimulator(slot, made))
            return true;
        break;
    case FrontEndModel::kElectrochem:
        if (!m_models.electrochemOutput || !m_models.electrochemInput)
            made = orUnknown(nullptr, false);
        else if (!MakeElectrochem(slot, made))
            return false;
        break;
    case FrontEndModel::kByKindSubCode: {
        const uint8_t subCode = ReadKindSubCode(slot);
        if (subCode == kTemperatureSubCode) {
            made = orUnknown(MakeModel(m_models.thermometry, slot), bool(m_models.thermometry));
        } else if (subCode == kAciditySubCode) {
            // orUnknown captures the label by reference, so it must be changed before the call for
            // an unknown front end to carry it.
            label = Kel::String(kAcidityLabel);
            made = orUnknown(MakeModel(m_models.acidity, slot), bool(m_models.acidity));
        } else {
            // Sub-codes such as 0 (address 0 silent) or 7 end here without a message or a kept
            // object.
            return false;
        }
        break;
    }
    case FrontEndModel::kPressureConductance:
        made = orUnknown(MakeModel(m_models.pressureConductance, slot), bool(m_models.pressureConductance));
        break;
    case FrontEndModel::kFlowPressure:
        made = orUnknown(MakeModel(m_models.flowPressure, slot), bool(m_models.flowPressure));
        break;
    case FrontEndModel::kBiopotential:
        made = orUnknown(MakeModel(m_models.biopotential, slot), bool(m_models.biopotential));
        break;
    case FrontEndModel::kStrainGauge:
        made = orUnknown(MakeModel(m_models.strainGauge, slot), bool(m_models.strainGauge));
        break;
    case FrontEndModel::kUnknown:
        made = orUnknown(nullptr, false);
        break;
    }
    return CommonEnd(std::move(made), slot, label);
}

// The isolated stimulator sits on output 0; where that output switches between two front
// ends a stimulator that is not usable on the first position is tried on the second.
bool AddOnScan::MakeStimulator(int32_t slot, std::unique_ptr<FrontEnd>& made)
{
    const bool hasSwitch = m_unit.OutputCount() > 0 && m_unit.OutputHasFrontEndSwitch(0);
    if (hasSwitch)
        SetOutputSwitch(0, 1);
    made = MakeModel(m_models.isolatedStimulator, slot);
    // A second try needs a first model that exists but isn't usable; a maker that returned null is
    // not tried again.
    if (made && !made->IsUsableAndSupported() && hasSwitch) {
        // The first model is destroyed before the switch moves and a second one is made for the
        // same slot.
        made.reset();
        SetOutputSwitch(0, 0);
        made = MakeModel(m_models.isolatedStimulator, slot);
        if (made && made->IsUsableAndSupported()) {
            // Attached while the switch is still on 0, so that it becomes the output's second
            // front end; only then does the switch return to 1. Returning true skips CommonEnd,
            // which would otherwise keep and attach it again.
            FrontEnd& kept = m_unit.KeepFrontEnd(std::move(made));
            m_unit.AttachFrontEnd(kept, false, 0);
            SetOutputSwitch(0, 1);
            return true;
        }
    }
    if (hasSwitch)
        SetOutputSwitch(0, 1);
    // False leaves whatever was made, perhaps null or unusable, for CommonEnd to judge.
    return false;
}

// The electrochemical amplifier is two models, an output part and an input part made with it;
// the output part stays only with its input part. False when nothing goes on.
bool AddOnScan::MakeElectrochem(int32_t slot, std::unique_ptr<FrontEnd>& made)
{
    std::unique_ptr<FrontEnd> output = MakeModel(m_models.electrochemOutput, slot);
    if (!output)
        return false;
    // The input part is given a reference to the output part. If it can't be made, the output part
    // is destroyed on return and the unit never sees it.
    made = Made([&] { return m_models.electrochemInput(&m_unit.Unit(), slot, *output); });
    if (!made)
        return false;
    // Moving the pointer leaves the object where it is, so the reference given to the input part
    // stays valid.
    FrontEnd& kept = m_unit.KeepFrontEnd(std::move(output));
    const int32_t number = kept.PortNumber();
    if (kept.IsUsableAndSupported() && number >= 0 && number < m_unit.OutputCount()) {
        const bool hasSwitch = m_unit.OutputHasFrontEndSwitch(number);
        // Position 0 makes the attach below fill the second front end's place. The input part goes
        // on to CommonEnd through made.
        if (hasSwitch)
            SetOutputSwitch(number, 0);
        m_unit.AttachFrontEnd(kept, false, number);
        if (hasSwitch)
            SetOutputSwitch(number, 1);
    }
    return true;
}

// The unit takes the model before any check, so unsupported and unusable ones are kept too, though
// not attached. False makes the scan reset the device.
bool AddOnScan::CommonEnd(std::unique_ptr<FrontEnd> made, int32_t slot, const Kel::String& label)
{
    if (!made)
        return false;
    FrontEnd& frontEnd = m_unit.KeepFrontEnd(std::move(made));
    if (!frontEnd.IsSupported()) {
        // Without a telling label the message names the slot instead: kind 14 has an empty label,
        // so on slot 3 the text gets "3".
        if (label.IsEmpty() || label == Kel::String(kUnknownKindLabel)) {
            Kel::OStringStream number;
            number << slot;
            Warn(kUnsupportedAtSlotText, number.str(), kUnsupportedAtSlotBox, kUnsupportedCaption);
        } else {
            Warn(kUnsupportedKindText, label, kUnsupportedKindBox, kUnsupportedCaption);
        }
        return false;
    }
    if (!frontEnd.IsUsableAndSupported())
        return false;
    const bool input = frontEnd.IsInput();
    const int32_t number = frontEnd.PortNumber();
    // The port number comes from the model, so it is checked against the count for its own
    // direction before use.
    if (number < 0 || number >= (input ? m_unit.InputCount() : m_unit.OutputCount()))
        return false;
    m_unit.AttachFrontEnd(frontEnd, input, number);
    return true;
}

void AddOnScan::Warn(UINT text, const Kel::String& value, uint16_t box, UINT caption)
{
    Kel::MessageBoxCall call;
    // An empty value means the text has no place to fill and is shown as it stands.
    if (value.IsEmpty()) {
        call.text = DriverText(text);
    } else {
        Kel::OFormatStringStream format(DriverText(text));
        format << value;
        call.text = format.str();
    }
    call.caption = DriverText(caption);
    call.style = kWarningStyle;
    call.boxId = m_boxIds ? m_boxIds(box) : box;
    Kel::AppMessageBox(call);
}

// Builds the sub-code from which addresses answer, not from the bytes they return. Zero means that
// address 0 itself is silent.
uint8_t AddOnScan::ReadKindSubCode(int32_t slot)
{
    uint8_t value = 0;
    if (!m_unit.IICReadByte(slot, kKindAddress, value))
        return 0;
    // Bit 0 stands for address 0, which has just answered. Address 0 alone gives 1, temperature;
    // address 1 answering too gives 1 | 2 = 3, acidity.
    uint8_t subCode = 1;
    for (int32_t address = 1; address <= 6; ++address)
        if (m_unit.IICReadByte(slot, address, value))
            subCode |= static_cast<uint8_t>(1u << address);
    return subCode;
}

// An expander drives a free input to test levels: 207 at its address gives a high reading,
// 95 one near zero, and it then reads back with its low bits clear.
void AddOnScan::ProbePodExpanders()
{
    m_unit.ReleaseIICSlot();
    const int32_t slots = UsableSlotCount();
    int32_t probed = 0;
    int silent = 0;
    bool found = false;
    for (int32_t slot = 0; slot < slots; ++slot) {
        probed = slot + 1;
        try {
            if (!m_unit.SelectIICSlot(slot)) {
                // The count isn't reset by a slot that answers. If slots 9 and 10 both fail, the
                // probe stops at 10 with probed at 11.
                if (slot > kSilentSlotsAbove && ++silent >= kSilentSlotsToStop)
                    break;
                continue;
            }
            uint8_t value = 0;
            if (!m_unit.IICReadByte(slot, kExpanderAddress, value))
                continue;
            for (int32_t input = 0; input < m_unit.InputCount(); ++input) {
                // Inputs already in use are passed over, since their readings would come from
                // another device, and an input already given to one expander isn't given to a
                // second.
                if (m_unit.InputHasPodOrFrontEnd(input) || NamedByPodTable(m_unit.Unit(), input))
                    continue;
                m_unit.RefreshInput(input, 0);
                if (!m_unit.IICWriteByte(slot, kExpanderAddress, kExpanderHigh))
                    break;
                int16_t sample = 0;
                // A wrong reading only rules out this input, so the next is tried; a failed write
                // ends the slot, since the expander no longer answers.
                if (!m_unit.ReadOneSample(input, sample) || !(sample > kHighAbove && sample <= kHighAtMost))
                    continue;
                if (!m_unit.IICWriteByte(slot, kExpanderAddress, kExpanderLow))
                    break;
                if (!m_unit.ReadOneSample(input, sample) || std::abs(int(sample)) >= kLowBelow)
                    continue;
                // 95 is 0x5F, so a device that merely stores the byte returns low bits of 0xF and
                // is refused, which ends the slot.
                if (!m_unit.IICReadByte(slot, kExpanderAddress, value) || (value & 0x0F) != 0)
                    break;
                m_unit.Unit().SetPodAddress(slot, input);
                ++m_expanderInputs;
                found = true;
                break;
            }
            m_unit.IICWriteByte(slot, kExpanderAddress, found ? kExpandersFound : kNoExpanders);
        } catch (const XKel&) {
        }
    }
    m_unit.RaiseHighestSlotScanned(probed);
    m_unit.ReleaseIICSlot();
}

bool AddOnScan::CreatePod(int32_t slot)
{
    DXGlobal& unit = m_unit.Unit();
    const int32_t entries = unit.EnsurePodTable();
    // The table is ensured first, and a slot outside it gets -1, meaning no input.
    const int32_t input = slot >= 0 && slot < entries ? unit.PodAddresses()[size_t(slot)] : -1;
    std::unique_ptr<Pod> pod;
    if (m_models.pod) {
        try {
            pod = m_models.pod(slot, input, &unit);
        } catch (const XKel&) {
        }
    }
    // Reached alike when there is no pod maker, when it returns null and when it throws XKel.
    if (!pod) {
        Warn(kPodDriverText, Kel::String(), kPodDriverBox, kPodDriverCaption);
        return false;
    }
    Pod& kept = m_unit.KeepPod(std::move(pod));
    // The pod is attached by the number it reports itself, which need not be the table's input. An
    // unidentified pod is kept but not attached.
    if (kept.IsIdentified() && kept.InputNumber() >= 0 && kept.InputNumber() < m_unit.InputCount())
        m_unit.AttachPod(kept, kept.InputNumber());
    return kept.IsPresent();
}

// The scan holds the models by reference, which is sound here because the installed table is a
// static object.
void ScanAddOnHardware(AddOnUnit& unit) { AddOnScan(unit, InstalledFrontEndModels()).ScanAddOnHardware(); }
