/*
 * Ties a front end to the unit output that drives it and passes options through to that port.
 * FindOutput tries the outputs in index order and accepts the first whose raising clears an
 * identification bit that was set at rest. It stores the index in portNumber, which the port
 * getters use, while a guard object undoes the raised level and the chain selection on every way
 * out.
 */
#include "hardware/frontends/OutputFrontEnd.h"

#include "hardware/frontends/FrontEndTexts.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

constexpr int32_t kOutputIdentifyAddress = 0;
constexpr int32_t kRestLevel = 0;

// Leaves no chain position selected and no output raised, however the search ends.
class OutputSearchGuard {
public:
    explicit OutputSearchGuard(DXGlobal& bus) : m_bus(bus) {}
    OutputSearchGuard(const OutputSearchGuard&) = delete;
    OutputSearchGuard& operator=(const OutputSearchGuard&) = delete;
    // Output 0 is a valid index, so -1 stands for none raised. The output is lowered before the
    // position is released.
    ~OutputSearchGuard()
    {
        if (m_raised >= 0)
            m_bus.SetOutputValue(m_raised, kRestLevel);
        m_bus.ReleaseIICSlot();
    }

    void Raised(int32_t output) { m_raised = output; }
    void Lowered() { m_raised = -1; }

private:
    DXGlobal& m_bus;
    int32_t m_raised = -1;
};

} // namespace

OutputFrontEnd::OutputFrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable,
                               const Kel::String& name, bool skipSearch)
    : FrontEnd(unit, chainPosition, descriptorTable, name)
{
    // The qualified call runs this class's search, since a derived override cannot be reached
    // while the base is being constructed.
    if (driverLoaded && !skipSearch && !OutputFrontEnd::FindOutput(this->chainPosition))
        SetNotLoaded(FrontEndText(FrontEndTextIds::kNotOnAnyOutput));
}

int OutputFrontEnd::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    // Records marked AmpOnly go to the port without the observer being told.
    if (observer && !record.Has(QuickSetCode::AmpOnly))
        observer->SetIfDefault(record);
    return ApplyToPort(record);
}

bool OutputFrontEnd::GetOption(QuickSetCode& record) { return GetFromPort(record); }

DXHardware* OutputFrontEnd::GetHardware()
{
    DXGlobal* ports = GetUnitForPorts();
    return ports ? ports->GetOutput(portNumber) : nullptr;
}

DXHardware* OutputFrontEnd::GetInputOrOutput()
{
    DXGlobal* ports = GetUnit();
    return ports ? ports->GetOutput(portNumber) : nullptr;
}

bool OutputFrontEnd::FindOutput(int32_t position)
{
    DXGlobal* bus = GetUnit();
    if (!bus)
        return false;
    OutputSearchGuard guard(*bus);
    if (!bus->SelectIICSlot(position))
        return false;
    const QuickSetCode searchRange(QuickSetCode::PhysicalGainIndex, kSearchRangeFlags, kSearchRangeIndex);
    uint8_t status = 0;
    const int32_t outputs = bus->GetOutputCount();
    for (int32_t i = 0; i < outputs; ++i) {
        DXOutput* output = bus->GetOutput(i);
        // An output that refuses the range is skipped, unlike a failed access further down, which
        // ends the search.
        if (!output || output->ApplyOption(searchRange, nullptr) != kApplied)
            continue;
        if (!bus->IICWriteByte(position, kOutputIdentifyAddress, kIdentifyStart))
            return false;
        if (!bus->SetOutputValue(i, kRestLevel))
            return false;
        if (!bus->IICReadByte(position, kOutputIdentifyAddress, status))
            return false;
        // A bit that is already clear at rest could not show a change, so this output proves
        // nothing.
        if ((status & kIdentifyBit) == 0)
            continue;
        // Noted before the write, so that the guard also lowers an output whose raising reported
        // failure.
        guard.Raised(i);
        if (!bus->SetOutputValue(i, kRaisedLevel))
            return false;
        if (!bus->IICReadByte(position, kOutputIdentifyAddress, status))
            return false;
        // A status of 0xFF at rest and 0x7F when raised counts as following, because bit 7 went
        // from set to clear.
        const bool follows = (status & kIdentifyBit) == 0;
        if (!bus->SetOutputValue(i, kRestLevel))
            return false;
        guard.Lowered();
        if (follows) {
            portNumber = i;
            return true;
        }
    }
    // Reached only when no output followed; the early returns for failed accesses do not send
    // this.
    bus->IICWriteByte(position, kOutputIdentifyAddress, kSearchFailed);
    return false;
}
