/*
 * Builds a simulated unit and the driver's signal path over it side by side: a node is added to
 * the simulator first, and the id it returns goes to the driver object that stands for it. The
 * control block reaches the simulator through the loopback connection, and the rig passes itself
 * as the unit to the objects it makes. AddChannel then fills the transfer slots of the same path
 * that the data handler was given, and posted messages and recorded errors are kept in the rig for
 * reading back.
 */
#include "hardware/driver/testing/SamplingRig.h"

#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

// The counts are narrowed to 16 bits, so they must lie between 0 and 65535.
SimulatedNodes::Profile ProfileFor(const SamplingRig::Options& options)
{
    SimulatedNodes::Profile profile;
    profile.minimumIntervalNs = options.minimumIntervalNs;
    profile.analogInputs = static_cast<uint16_t>(options.analogInputs);
    profile.digitalInputs = options.digitalInput ? 1 : 0;
    profile.analogOutputs = static_cast<uint16_t>(options.outputs);
    return profile;
}

// In microvolts, from 5 V down to 0.2 V; inputs and outputs share the list.
std::vector<int32_t> Gains() { return {5000000, 2000000, 1000000, 500000, 200000}; }

} // namespace

SamplingRig::SamplingRig() : SamplingRig(Options()) {}

// Members are initialised in the order the class declares them, so the unit and its objects exist
// before the nodes and the connection use them. The profile comes from the parameter because
// m_options is declared last and is not yet set at that point.
SamplingRig::SamplingRig(Options options)
    : nodes(unit, objects, ProfileFor(options)), connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit")),
      m_options(options)
{
    samplerId = nodes.AddSampler();
    rootId = objects.AddInstance(FourCharCode("TCon").value, 1, 0);
    streaming = std::make_unique<SimulatedSampling>(unit, objects, nodes, samplerId);
    control = std::make_unique<SMessageControlBlock>(connection, nullptr);
    control->SetRootInstanceId(rootId);
    filters = std::make_unique<FilterNodes>(*control, *this);

    path.inSampler = std::make_unique<InSampler>(*control, *this, samplerId);
    for (int i = 0; i < options.analogInputs; ++i) {
        SimulatedNodes::InputProfile input;
        // Simulated channels count from one and driver inputs from zero: the first input is
        // channel 1 with index 0.
        input.channel = static_cast<uint16_t>(i + 1);
        input.gainsMicrovolts = Gains();
        const uint16_t id = nodes.AddDiffAmp(input);
        path.inputs.push_back(std::make_unique<DiffAmp>(*control, *this, path.inSampler.get(), id, static_cast<int16_t>(i)));
    }
    if (options.digitalInput) {
        const uint16_t id = nodes.AddDigitalInput(0xFFFF);
        // The digital input takes the index after the analog ones, so with 4 analog inputs it is
        // 4.
        path.digitalInputs.push_back(std::make_unique<DigitalInput>(*control, *this, path.inSampler.get(), id,
                                                                    static_cast<int16_t>(options.analogInputs)));
        path.digitalTransfers.push_back(
            std::make_unique<DataStreamTransfer>(*control, *this, path.inSampler.get(), int16_t(0), true));
    }
    // Needs the input sampler's output sample list, so the input sampler has to be made first.
    path.outSampler = std::make_unique<OutSampler>(*control, *this, nodes.AddOutSampler(),
                                                   path.inSampler->OutputSampleList());
    for (int k = 0; k < options.outputs; ++k) {
        SimulatedNodes::OutputProfile output;
        output.channel = static_cast<uint16_t>(k + 1);
        output.gainsMicrovolts = Gains();
        const uint16_t id = nodes.AddStdOutput(output);
        path.outputs.push_back(std::make_unique<StdOutput>(*control, *this, path.outSampler.get(), id,
                                                            static_cast<int16_t>(k)));
    }
    for (int32_t j = 0; j < options.inChannels; ++j)
        rings.push_back(std::make_unique<TVRingBuffer>(1.0, options.ringSamples));
    unitRing = std::make_unique<TVRingBuffer>(1.0, options.ringSamples);
    handler = std::make_unique<DataHandler>(*control, *this, path);
}

SamplingRig::~SamplingRig()
{
    // The handler works on the path and goes first. The transfers were given a pointer to the
    // input sampler, so they go while it still exists.
    handler.reset();
    for (auto& transfer : path.transfers)
        transfer.reset();
    path.digitalTransfers.clear();
}

DataStreamTransfer& SamplingRig::AddChannel(int channel, int inputIndex, uint32_t intervalUs)
{
    // Channel 0 gets transfer number 1 but slot 0, as number 0 is used by the digital transfer.
    auto transfer = std::make_unique<DataStreamTransfer>(*control, *this, path.inSampler.get(),
                                                         static_cast<int16_t>(channel + 1), false);
    transfer->SetEnabled(true);
    for (const QuickSetCode& option : {QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(inputIndex)),
                                       QuickSetCode(QuickSetCode::nsSpeed, 0, intervalUs),
                                       QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::RawData)}) {
        transfer->StoreOption(option);
        transfer->ApplyOption(option);
    }
    // The reference is taken before the move empties the pointer. Adding the same channel again
    // destroys its earlier transfer, and references to that one dangle. The channel is not checked
    // against the number of slots.
    DataStreamTransfer& made = *transfer;
    path.transfers[static_cast<size_t>(channel)] = std::move(transfer);
    return made;
}

void SamplingRig::RecordError(int32_t code, int32_t detail)
{
    // Only the latest code and detail are kept; the counter shows whether earlier ones were
    // overwritten.
    errorCode = code;
    errorDetail = detail;
    ++errorsRecorded;
}

void SamplingRig::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The lock lets one thread post while another copies the list, and the time is read under it
    // so that stamps are taken in list order.
    std::lock_guard guard(m_postedLock);
    m_posted.push_back({message, wParam, lParam, CurrentDriverClock().Milliseconds()});
}

std::vector<SamplingRig::Posted> SamplingRig::PostedMessages() const
{
    std::lock_guard guard(m_postedLock);
    return m_posted;
}

bool SamplingRig::TriggerSource(int& source) const
{
    // Without a trigger source the argument stays as it was, whereas TriggerEffectiveSource
    // answers 0.
    if (!triggerSource)
        return false;
    source = *triggerSource;
    return true;
}

TVRingBuffer* SamplingRig::UnitRing() { return live ? live->UnitRing() : unitRing.get(); }

TVRingBuffer* SamplingRig::InChannelRing(int32_t channel)
{
    // Once live is set, its rings replace the rig's own and the index check is left to it.
    if (live)
        return live->ChannelRing(channel);
    return channel >= 0 && channel < static_cast<int32_t>(rings.size()) ? rings[static_cast<size_t>(channel)].get()
                                                                         : nullptr;
}

bool SamplingRig::GetDigitalInputWord(int, int16_t& word) const
{
    // The word is fixed for any index and is written even when there is no digital input and the
    // result is false.
    word = 0x0100;
    return path.DigitalInputAt(0) != nullptr;
}

Input* SamplingRig::InputAt(int index)
{
    return index >= 0 && index < InputCount() ? path.inputs[static_cast<size_t>(index)].get() : nullptr;
}
