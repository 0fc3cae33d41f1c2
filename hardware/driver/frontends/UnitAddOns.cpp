/*
 * Answers the scan's requests by passing them to the connected unit or to the input or output port
 * with the given number. A port that can't be found turns the request into a harmless default.
 * Keeping and attaching are separate steps: the unit takes ownership, while ports get plain
 * pointers. The switch position set through ApplyToOutput decides which front-end place a later
 * AttachFrontEnd fills.
 */
#include "hardware/driver/frontends/UnitAddOns.h"

#include <algorithm>
#include <utility>

#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/Pod.h"

DXGlobal& UnitAddOns::Unit() { return m_unit; }

int32_t UnitAddOns::SlotCount() { return m_unit.GetIICSlotCount(); }

int32_t UnitAddOns::InputCount() { return m_unit.GetInputCount(); }

int32_t UnitAddOns::OutputCount() { return m_unit.GetOutputCount(); }

int UnitAddOns::ApplyToInput(int32_t input, const QuickSetCode& record)
{
    DXInputS* port = m_unit.InputS(input);
    return port ? port->ApplyOption(record, nullptr) : OptionsContainer::kNotHandled;
}

int UnitAddOns::ApplyToOutput(int32_t output, const QuickSetCode& record)
{
    DXOutputS* port = m_unit.OutputS(output);
    if (!port)
        return OptionsContainer::kNotHandled;
    const int result = port->ApplyOption(record, nullptr);
    // The switch position chooses which of the output's two front ends it speaks through.
    if (record.Code() == QuickSetCode::SelectFrontEnd && OutputHasFrontEndSwitch(output))
        port->UseSecondFrontEnd(record.IntValue() == 0);
    return result;
}

bool UnitAddOns::OutputHasFrontEndSwitch(int32_t output)
{
    DXOutputS* port = m_unit.OutputS(output);
    Output* node = port ? port->Node() : nullptr;
    return node && node->HasStimSwitch();
}

bool UnitAddOns::InputHasPodOrFrontEnd(int32_t input)
{
    DXInputS* port = m_unit.InputS(input);
    // A missing port counts as occupied, so the expander probe skips it.
    return !port || port->FrontEndAt(0) || port->FrontEndAt(1) || port->GetPod();
}

void UnitAddOns::RefreshInput(int32_t input, int32_t value)
{
    DXInputS* port = m_unit.InputS(input);
    if (Input* node = port ? port->Node() : nullptr)
        RefreshInputFromUnit(*node, static_cast<uint16_t>(value));
}

bool UnitAddOns::ReadOneSample(int32_t input, int16_t& sample) { return m_unit.ReadOneSample(input, sample); }

bool UnitAddOns::SelectIICSlot(int32_t slot) { return m_unit.SelectIICSlot(slot); }

void UnitAddOns::ReleaseIICSlot() { m_unit.ReleaseIICSlot(); }

bool UnitAddOns::IICWriteByte(int32_t slot, int32_t address, uint8_t value)
{
    return m_unit.IICWriteByte(slot, address, value);
}

bool UnitAddOns::IICReadByte(int32_t slot, int32_t address, uint8_t& value)
{
    return m_unit.IICReadByte(slot, address, value);
}

FrontEnd& UnitAddOns::KeepFrontEnd(std::unique_ptr<FrontEnd> frontEnd)
{
    // The reference is taken before the move empties the pointer; the object itself doesn't move,
    // so it stays valid.
    FrontEnd& kept = *frontEnd;
    m_unit.AdoptAddOn(std::move(frontEnd));
    // Follows the hand-over, so the plain pointer is listed only once the unit owns the object.
    // Pods are adopted without this step.
    m_unit.AddFrontEnd(&kept);
    return kept;
}

Pod& UnitAddOns::KeepPod(std::unique_ptr<Pod> pod)
{
    Pod& kept = *pod;
    m_unit.AdoptAddOn(std::move(pod));
    return kept;
}

void UnitAddOns::AttachFrontEnd(FrontEnd& frontEnd, bool input, int32_t number)
{
    // A number without a port attaches nothing, yet the front end remains kept by the unit.
    if (input) {
        if (DXInputS* port = m_unit.InputS(number))
            port->SetFrontEnd(port->UsesSecondFrontEnd() ? 1 : 0, &frontEnd);
    } else if (DXOutputS* port = m_unit.OutputS(number)) {
        port->SetFrontEnd(port->UsesSecondFrontEnd() ? 1 : 0, &frontEnd);
    }
}

void UnitAddOns::AttachPod(Pod& pod, int32_t input)
{
    if (DXInputS* port = m_unit.InputS(input))
        port->SetPod(&pod);
}

void UnitAddOns::SetHasPod(int32_t input)
{
    if (DXInputS* port = m_unit.InputS(input))
        port->SetHasPod(true);
}

void UnitAddOns::RaiseHighestSlotScanned(int32_t slots) { m_unit.RaiseHighestSlotScanned(slots); }

int32_t UnitAddOns::HighestSlotScanned() const { return m_unit.HighestSlotScanned(); }

void InstallAddOnScan()
{
    // The callback captures nothing and fetches the installed models when it runs, so makers
    // filled in after this call are still used.
    DXGlobalsS::SetFrontEndScan([](DXGlobalsS& unit) {
        // The adapter lives for one scan only; what must outlast it, such as the highest slot, is
        // stored in the unit.
        UnitAddOns addOns(unit);
        ScanAddOnHardware(addOns);
    });
}
