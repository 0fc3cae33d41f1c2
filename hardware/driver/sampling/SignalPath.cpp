/*
 * Owns the nodes of a run, hands out borrowed pointers to them, and brings them back to rest
 * between runs. The lookups give null where nothing fits, which also serves as the end of a loop
 * over the digital list. The reset works on the host's nodes first and talks to the unit's input
 * sampler after that, so a refusal there leaves the host side already reset.
 */
#include "hardware/driver/sampling/SignalPath.h"

#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/unit/SError.h"

SignalPath::SignalPath() = default;

SignalPath::~SignalPath()
{
    for (auto& transfer : transfers)
        transfer.reset();
    digitalTransfers.clear();
    // Both lists are detached in full before a node of either is destroyed.
    for (auto& input : inputs)
        input->Detach();
    for (auto& input : digitalInputs)
        input->Detach();
    inputs.clear();
    digitalInputs.clear();
    outputs.clear();
    outSampler.reset();
    inSampler.reset();
}

DigitalInput* SignalPath::DigitalInputAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(digitalInputs.size()))
        return nullptr;
    return dynamic_cast<DigitalInput*>(digitalInputs[static_cast<size_t>(index)].get());
}

DataStreamTransfer* SignalPath::Transfer(int index) const
{
    return index >= 0 && index < kTransfers ? transfers[static_cast<size_t>(index)].get() : nullptr;
}

DataStreamTransfer* SignalPath::DigitalTransfer() const
{
    return digitalTransfers.empty() ? nullptr : digitalTransfers.front().get();
}

void SignalPath::ResetSignalPath(SamplingUnit& unit)
{
    unit.SetSampling(false);
    for (auto& input : inputs)
        input->ReleaseLink();
    for (int i = 0; DigitalInput* lines = DigitalInputAt(i); ++i)
        lines->ReleaseLink();
    // One output's failure is swallowed so that the remaining outputs are still returned to rest.
    for (auto& output : outputs) {
        try {
            output->ReturnToRest();
        } catch (const XKel&) {
        }
    }
    for (auto& transfer : transfers)
        if (transfer)
            transfer->ResetRun();
    for (auto& transfer : digitalTransfers)
        transfer->ResetRun();
    // Without the input sampler there is no control block, hence neither a channel to detach nor a
    // queue to empty.
    if (!inSampler)
        return;
    SMessageControlBlock& control = inSampler->ControlBlock();
    // The channel numbers stay and their ids become 0: two channels go out as 2, 1, 0, 2, 0.
    targets.SetAllValues(0);
    try {
        inSampler->Command(control.RootInstanceId(), SamplerSelectors::kSetChansTarget, targets);
    } catch (const SError&) {
        // The channels stay attached on the unit until the next set-up replaces them.
    }
    if (control.Queue().Count() > 0)
        control.Queue().Clear();
}
