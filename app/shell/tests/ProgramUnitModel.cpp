// The host model the program's start-up scan sets up for the unit it finds: its counts, its
// inputs, outputs and channels, and where each channel takes its samples from.
#include <functional>
#include <string>

#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/unit/DXGlobal.h"

void ReportTheUnitModel(const std::function<void(const std::string&)>& report)
{
    CIArray<DXGlobal>& units = mDXGlobals();
    if (units.Count() == 0) {
        report("no unit model");
        return;
    }
    DXGlobal& unit = *units[0];
    int32_t inputs = 0;
    for (int32_t i = 0; i < unit.GetInputCount(); ++i)
        inputs += unit.GetInput(i) != nullptr;
    int32_t outputs = 0;
    int32_t outChannels = 0;
    for (int32_t k = 0; k < unit.GetOutputCount(); ++k) {
        outputs += unit.GetOutput(k) != nullptr;
        outChannels += unit.GetOutChannel(k) != nullptr;
    }
    int32_t inChannels = 0;
    for (int32_t n = 0; n < unit.GetInChannelCount(); ++n)
        inChannels += unit.GetInChannel(n) != nullptr;
    report("model channels " + std::to_string(unit.GetDefaultChannelCount()) + " inputs " + std::to_string(inputs) +
           " outputs " + std::to_string(outputs) + " input channels " + std::to_string(inChannels) +
           " output channels " + std::to_string(outChannels));
    const bool beyond = unit.GetInput(unit.GetInputCount()) || unit.GetOutput(unit.GetOutputCount()) ||
                        unit.GetOutChannel(unit.GetOutputCount()) || unit.GetInChannel(unit.GetInChannelCount());
    report(std::string("model beyond the counts ") + (beyond ? "present" : "null"));
    if (DXInput* first = unit.GetInput(0))
        report(std::string("model input 0 ") + first->GetName().NarrowText());
    std::string sources;
    for (int32_t n = 0; n < unit.GetInChannelCount(); ++n)
        if (const DXInChannel* channel = unit.GetInChannel(n))
            sources += std::to_string(channel->SourceIndex());
    report("model sources " + sources);
}
