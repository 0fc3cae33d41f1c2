/*
 * Tells which unit input a front end feeds by driving its identification output and sampling the
 * inputs. The constructor starts FindInput, which selects the chain position and hands each free
 * input in index order to ProbeInput. The first input to pass is stored in portNumber, from which
 * GetHardware and GetInputOrOutput later fetch the port. The member probeHigh carries the level of
 * the identification output from one input's probe to the next.
 */
#include "hardware/frontends/InputFrontEnd.h"

#include <cmath>

#include "base/bootlog/BootLog.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/frontends/FrontEndTexts.h"

namespace {

// Volts of the identification output: high lies in [3.5, 6], low within 1.2 of 0, and the
// averages of the probes within 1.5 of 5 and of 0.
constexpr double kHighLeast = 3.5;
constexpr double kHighMost = 6;
constexpr double kLowMost = 1.2;
constexpr double kNominalHigh = 5;
constexpr double kAverageTolerance = 1.5;
// What the log shows of a level not read yet.
constexpr double kNoReading = -1000;
constexpr int32_t kIdentifyAddress = 0;

// Leaves no chain position selected, however the search ends.
class SlotRelease {
public:
    explicit SlotRelease(DXGlobal& bus) : m_bus(bus) {}
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;
    ~SlotRelease() { m_bus.ReleaseIICSlot(); }

private:
    DXGlobal& m_bus;
};

// Inputs are counted from 0 in the code and from 1 in the log, so index 0 is logged as input 1. A
// null second label leaves out the second value.
void LogInputSearch(int32_t position, bool found, int32_t input, const char16_t* first, double firstValue,
                    const char16_t* second = nullptr, double secondValue = 0)
{
    Kel::OStringStream line;
    line.ImbueClassic();
    line << u"FrontEnd " << position << (found ? u" found on input " : u" not found on input ") << input + 1
         << first << firstValue;
    if (second)
        line << second << secondValue;
    BootLogLine(line.str().View());
}

} // namespace

InputFrontEnd::InputFrontEnd(DXGlobal* unit, int32_t chainPosition, const OptionLabelList* descriptorTable,
                             const Kel::String& name, bool skipSearch)
    : FrontEnd(unit, chainPosition, descriptorTable, name)
{
    // The tests run left to right, so a driver that is already unloaded, or a skipped search,
    // causes no bus traffic here.
    if (driverLoaded && !skipSearch && !FindInput())
        SetNotLoaded(FrontEndText(FrontEndTextIds::kNotOnAnyInput));
}

DXHardware* InputFrontEnd::GetHardware()
{
    DXGlobal* ports = GetUnitForPorts();
    return ports ? ports->GetInput(portNumber) : nullptr;
}

DXHardware* InputFrontEnd::GetInputOrOutput()
{
    DXGlobal* ports = GetUnit();
    return ports ? ports->GetInput(portNumber) : nullptr;
}

bool InputFrontEnd::FindInput()
{
    DXGlobal* bus = GetUnit();
    if (!bus)
        return false;
    // Declared before the selection, so that every return below releases the position, a failed
    // selection included.
    const SlotRelease release(*bus);
    bus->ReleaseIICSlot();
    if (!bus->SelectIICSlot(chainPosition))
        return false;
    const int32_t inputs = bus->GetInputCount();
    // All inputs are reset before the first probe, including those that already have a front end.
    for (int32_t i = 0; i < inputs; ++i)
        if (DXInput* input = bus->GetInput(i))
            input->ResetInput(0);
    for (int32_t i = 0; i < inputs; ++i) {
        DXInput* input = bus->GetInput(i);
        // An input that already has a front end is passed over, so two front ends cannot claim the
        // same one.
        if (!input || input->GetFrontEnd())
            continue;
        if (ProbeInput(i) == ProbeVerdict::kFound)
            return true;
    }
    // The front end is told of the failure while its position is still selected; the guard
    // releases it on return.
    bus->IICWriteByte(chainPosition, kIdentifyAddress, kSearchFailed);
    probeHigh = 0;
    return false;
}

InputFrontEnd::ProbeVerdict InputFrontEnd::ProbeInput(int32_t input)
{
    // FindInput has already checked the unit and selected the chain position, so call this from
    // there alone.
    DXGlobal& bus = *GetUnit();
    // Both levels outlive a single probe: if the second probe fails at its high level, the log
    // shows that new high beside the low of the first probe.
    double high = kNoReading;
    double low = kNoReading;
    // One probe: the input must follow the identification output up and down again.
    const auto probe = [&]() {
        // An input that fails its high test leaves the output high, and the next input's probe
        // then samples at once without writing the level again.
        if (!probeHigh && !bus.IICWriteByte(chainPosition, kIdentifyAddress, kIdentifyHigh))
            return false;
        probeHigh = 1;
        int16_t sample = 0;
        if (!bus.ReadOneSample(input, sample))
            return false;
        // At 0.0003125 V per count, 16000 counts are 5 V, and the accepted band runs from about
        // 11200 to 19200 counts.
        high = sample * kVoltsPerCount;
        if (high < kHighLeast || high > kHighMost)
            return false;
        if (!bus.IICWriteByte(chainPosition, kIdentifyAddress, kIdentifyLow))
            return false;
        // Cleared only after the write has succeeded, so the flag follows what the front end was
        // last told.
        probeHigh = 0;
        if (!bus.ReadOneSample(input, sample))
            return false;
        low = sample * kVoltsPerCount;
        return std::fabs(low) <= kLowMost;
    };

    double highSum = 0;
    double lowSum = 0;
    for (int i = 0; i < kProbeCount; ++i) {
        if (!probe()) {
            LogInputSearch(chainPosition, false, input, u". Low = ", low, u", high = ", high);
            return ProbeVerdict::kNotFound;
        }
        highSum += high;
        lowSum += low;
    }
    const double averageHigh = highSum / kProbeCount;
    const double averageLow = lowSum / kProbeCount;
    if (std::fabs(averageLow) > kAverageTolerance) {
        LogInputSearch(chainPosition, false, input, u". Low = ", averageLow);
        return ProbeVerdict::kNotFound;
    }
    if (std::fabs(averageHigh - kNominalHigh) > kAverageTolerance) {
        LogInputSearch(chainPosition, false, input, u". High = ", averageHigh);
        return ProbeVerdict::kNotFound;
    }
    LogInputSearch(chainPosition, true, input, u". High = ", averageHigh, u", low = ", averageLow);
    // Set only on success; a failed search leaves portNumber as it was.
    portNumber = input;
    bus.IICWriteByte(chainPosition, kIdentifyAddress, kSearchDone);
    probeHigh = 0;
    return ProbeVerdict::kFound;
}
