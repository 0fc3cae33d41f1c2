// The host model the program's start-up scan sets up for the unit it finds: its counts, its
// inputs, outputs and channels, and where each channel takes its samples from.
#include <cmath>
#include <functional>
#include <string>

#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/QuickSetCode.h"

// Describes the first unit of the global list as text lines, passed to report in a fixed order:
// slot tallies, a probe past the ends, the first input's answers, then the channel sources. The
// list must be filled beforehand; when it is empty, one line goes out and no model is read. Null
// slots are accepted throughout.
void ReportTheUnitModel(const std::function<void(const std::string&)>& report)
{
    CIArray<DXGlobal>& units = mDXGlobals();
    if (units.Count() == 0) {
        report("no unit model");
        return;
    }
    DXGlobal& unit = *units[0];
    int32_t inputs = 0;
    // Adds 1 for a filled slot and 0 for a null one, so four slots with one null give 3.
    for (int32_t i = 0; i < unit.GetInputCount(); ++i)
        inputs += unit.GetInput(i) != nullptr;
    int32_t outputs = 0;
    int32_t outChannels = 0;
    for (int32_t k = 0; k < unit.GetOutputCount(); ++k) {
        outputs += unit.GetOutput(k) != nullptr;
        // Output channels share the outputs' index and bound, but an output without a channel
        // raises only the first tally.
        outChannels += unit.GetOutChannel(k) != nullptr;
    }
    int32_t inChannels = 0;
    for (int32_t n = 0; n < unit.GetInChannelCount(); ++n)
        inChannels += unit.GetInChannel(n) != nullptr;
    report("model channels " + std::to_string(unit.GetDefaultChannelCount()) + " inputs " + std::to_string(inputs) +
           " outputs " + std::to_string(outputs) + " input channels " + std::to_string(inChannels) +
           " output channels " + std::to_string(outChannels));
    // Each index equals its count, one past the last slot: with 8 inputs this asks for input 8, so
    // the getters must accept an index out of range.
    const bool beyond = unit.GetInput(unit.GetInputCount()) || unit.GetOutput(unit.GetOutputCount()) ||
                        unit.GetOutChannel(unit.GetOutputCount()) || unit.GetInChannel(unit.GetInChannelCount());
    report(std::string("model beyond the counts ") + (beyond ? "present" : "null"));
    if (DXInput* first = unit.GetInput(0)) {
        report(std::string("model input 0 ") + first->GetName().NarrowText());
        // What the acquisition asks of an input without add-ons: its amplifier's coupling,
        // its limits and the add-ons' questions.
        const auto yes = [](bool answer) { return std::string(answer ? "yes" : "no"); };
        QuickSetCode lowPass(QuickSetCode::InputLowPassKnee, 0x20, 0);
        // The value in lowPass is printed only when this returns true, rounded to a whole number.
        const bool limited = first->GetOptionMaximum(lowPass);
        report("model input 0 ac " + yes(first->HasCapability(7)) + " single-ended " + yes(first->HasCapability(8)) +
               " low pass at most " + (limited ? std::to_string(std::lround(lowPass.GetValue())) : std::string("none")) +
               " conditioner " + (first->GetConditioner() ? "yes" : "none") + " zero " + yes(first->CanZero()) +
               " baseline " + yes(first->CanRestoreBaseline()) + " pending " + yes(first->HasPendingChange()));
    }
    // Indices are joined without a separator, so sources 0, 1 and 2 give "012"; a null channel
    // adds nothing.
    std::string sources;
    for (int32_t n = 0; n < unit.GetInChannelCount(); ++n)
        if (const DXInChannel* channel = unit.GetInChannel(n))
            sources += std::to_string(channel->SourceIndex());
    report("model sources " + sources);
}
