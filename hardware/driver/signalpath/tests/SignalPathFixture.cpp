/*
 * Builds a signal path on the simulated unit and takes it down again. Inputs are first added to
 * the simulated unit and then bound to driver objects by the id it returns; transfers are then
 * made to read them by index. The fixture owns the objects, while the fake context holds plain
 * pointers to the inputs, in the same order. Inputs must be added before the transfers that read
 * them, and Steps turns the simulator's log into values that tests can compare.
 */
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

#include <algorithm>
#include <ostream>

#include "base/number/NumberText.h"

// The control block comes first, because the context points to it and the sampler is built on it.
SignalPath::SignalPath()
{
    m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
    m_context.control = m_control.get();
    m_sampler = std::make_unique<InSampler>(*m_control, m_context, m_nodes.AddSampler());
}

// Transfers go before the inputs that feed them, and every input is detached before the first is
// destroyed, so that no link outlives its object.
SignalPath::~SignalPath()
{
    m_transfers.clear();
    for (auto& input : m_inputs)
        input->Detach();
    m_inputs.clear();
}

DiffAmp& SignalPath::AddDiffAmp(std::vector<int> gainIndexes, uint8_t connection)
{
    SimulatedNodes::InputProfile profile;
    // Channels count from 1 while the input indexes below count from 0.
    profile.channel = static_cast<uint16_t>(m_inputs.size() + 1);
    // Gains are sent in whole microvolts, rounded by the added half: a step value of 0.5 becomes
    // 500000.
    for (int index : gainIndexes)
        profile.gainsMicrovolts.push_back(static_cast<int32_t>(RangeStepValue(index) * 1e6 + 0.5));
    profile.connectionByte = connection;
    const uint16_t id = m_nodes.AddDiffAmp(profile);
    auto input = std::make_unique<DiffAmp>(*m_control, m_context, m_sampler.get(), id,
                                           static_cast<int16_t>(m_inputs.size()));
    DiffAmp& made = *input;
    // The plain pointer has to be taken before the move, which leaves the local pointer empty.
    m_context.inputs.push_back(input.get());
    m_inputs.push_back(std::move(input));
    return made;
}

DigitalInput& SignalPath::AddDigitalInput()
{
    const uint16_t id = m_nodes.AddDigitalInput(0xFFFF);
    auto input = std::make_unique<DigitalInput>(*m_control, m_context, m_sampler.get(), id,
                                                static_cast<int16_t>(m_inputs.size()));
    DigitalInput& made = *input;
    // Setting this also makes the context report one digital input; a later call would replace it.
    m_context.lines = input.get();
    m_context.inputs.push_back(input.get());
    m_inputs.push_back(std::move(input));
    return made;
}

DataStreamTransfer& SignalPath::AddTransfer(int16_t channel, uint32_t interval, int16_t inputIndex)
{
    auto transfer = std::make_unique<DataStreamTransfer>(*m_control, m_context, m_sampler.get(), channel, false);
    transfer->SetEnabled(true);
    // The source is set first, then the interval, then the mode, so that raw data is chosen for a
    // channel that already has its input. StoreOption keeps the setting for the run and
    // ApplyOption puts it in force now.
    for (const QuickSetCode& option : {QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(inputIndex)),
                                       QuickSetCode(QuickSetCode::nsSpeed, 0, interval),
                                       QuickSetCode(QuickSetCode::InputMode, 0, QuickSetCode::RawData)}) {
        transfer->StoreOption(option);
        transfer->ApplyOption(option);
    }
    DataStreamTransfer& made = *transfer;
    m_transfers.push_back(std::move(transfer));
    return made;
}

std::vector<SignalPath::Step> SignalPath::Steps(std::initializer_list<uint16_t> selectors)
{
    std::vector<Step> steps;
    for (const SimulatedNodes::Request& request : m_nodes.Log()) {
        // An empty list of selectors lets every request through.
        if (selectors.size() && std::find(selectors.begin(), selectors.end(), request.selector) == selectors.end())
            continue;
        steps.push_back({request.classCode, request.selector, request.values});
    }
    return steps;
}

// GoogleTest finds this by its name and argument type and uses it to print steps that differ.
void PrintTo(const NodeStep& step, std::ostream* out)
{
    *out << step.classCode << " " << step.selector << " [";
    for (int64_t value : step.values)
        *out << " " << value;
    *out << " ]";
}
