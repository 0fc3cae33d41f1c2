/*
 * Models a hardware unit in memory for tests: its inputs give computed samples, its outputs record
 * their levels and its IIC bus answers from placed devices. ConnectInput, SetSignal and
 * PlaceDevice describe the set-up. A sample comes from the input's signal model, which is given
 * the connected device, the range and the zero offset. Bus transfers select their slot first and
 * log the outcome. Countdown fields shared by the read paths make a chosen later read fail.
 */
#include "hardware/unit/testing/SimulatedUnit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace unit_testing {
namespace {

using C = QuickSetCode;

// One mean takes this many samples per step of its count code, and at most kMostSamples.
constexpr int32_t kSamplesPerCountStep = 128;
// Upper limit on the samples in one mean, whatever count code is asked for.
constexpr int32_t kMostSamples = 16000;
// Block counts wrap at this number: 256 moves no bytes and 260 moves 4.
constexpr int32_t kBlockCountModulo = 256;

Kel::String Numbered(const char* word, int32_t number)
{
    return Kel::String((std::string(word) + " " + std::to_string(number)).c_str());
}

} // namespace

void SimulatedInput::SetDefaults(IQuickSetCodeSet* recorder)
{
    const QuickSetCode defaults[] = {
        {C::NegGrounded, C::Physical, C::kOff},
        {C::PosGrounded, C::Physical, C::kOff},
        {C::InputInverted, C::Physical, C::kOff},
        {C::InputCoupling, C::Physical, C::kOff},
        {C::InputLowPassKnee, C::Physical | C::IsFloat | C::Default, 0},
        {C::PhysicalGainIndex, C::Physical | C::AffectsBaseUnits, 5},
        {C::kSetAntiAlias, C::Physical, C::kOff},
        {C::SetMainsFilter, C::Physical, C::kOff},
    };
    // A default is recorded only after the input has applied it. The input gets no recorder, so
    // recording happens here alone; with a null recorder the defaults are still applied.
    for (const QuickSetCode& record : defaults)
        if (ApplyOption(record, nullptr) == OptionsContainer::kApplied && recorder && !record.Has(C::AmpOnly))
            recorder->SetIfDefault(record);
}

SimulatedUnit::SimulatedUnit(int32_t inputCount, int32_t outputCount)
{
    // Indexes count from 0 and names from 1. Each port has its own allocation, so its address
    // stays the same while the vector grows.
    for (int32_t i = 0; i < inputCount; ++i)
        m_inputs.push_back(std::make_unique<SimulatedInput>(*this, i, Numbered("Input", i + 1)));
    for (int32_t i = 0; i < outputCount; ++i)
        m_outputs.push_back(std::make_unique<SimulatedOutput>(*this, i, Numbered("Output", i + 1)));
}

SimulatedUnit::~SimulatedUnit() = default;

// Creates the device on the first call for a slot and returns the same one later, whereas Device
// gives null for an empty slot.
SimulatedDevice& SimulatedUnit::PlaceDevice(int32_t slot) { return m_devices[slot]; }

SimulatedDevice* SimulatedUnit::Device(int32_t slot)
{
    const auto found = m_devices.find(slot);
    return found == m_devices.end() ? nullptr : &found->second;
}

const SimulatedDevice* SimulatedUnit::Device(int32_t slot) const
{
    const auto found = m_devices.find(slot);
    return found == m_devices.end() ? nullptr : &found->second;
}

void SimulatedUnit::ConnectInput(int32_t input, int32_t slot) { m_connections[input] = slot; }

void SimulatedUnit::SetSignal(int32_t input, SignalModel model) { m_signals[input] = std::move(model); }

int SimulatedUnit::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*)
{
    // Every record is kept for the test to inspect, then reported as not handled, which ApplyAll
    // does not take for a refusal.
    applied.push_back(record);
    return kNotHandled;
}

bool SimulatedUnit::GetOption(QuickSetCode& record)
{
    // The two capability questions are answered by overwriting the record with 1 or 0; for any
    // other code the record is left alone.
    switch (record.Code()) {
    case C::GetDoesFEBlock:
        record = QuickSetCode(C::GetDoesFEBlock, C::Transient, canBlockTransfers ? 1 : 0);
        return true;
    case C::GetDoesStimSwitch:
        record = QuickSetCode(C::GetDoesStimSwitch, C::Transient, canStimSwitch ? 1 : 0);
        return true;
    default:
        return false;
    }
}

DXInput* SimulatedUnit::GetInput(int32_t index)
{
    if (index < 0 || index >= GetInputCount())
        return nullptr;
    return m_inputs[static_cast<size_t>(index)].get();
}

DXOutput* SimulatedUnit::GetOutput(int32_t index)
{
    if (index < 0 || index >= GetOutputCount())
        return nullptr;
    return m_outputs[static_cast<size_t>(index)].get();
}

int32_t SimulatedUnit::PrepareUnitSampling(int32_t, HWND, Kel::String& errorText)
{
    // Inputs are prepared before outputs. The first result other than 1 is returned at once, and
    // the ports after it are not prepared.
    for (const auto& input : m_inputs)
        if (const int result = input->PrepareFrontEnd(errorText); result != 1)
            return result;
    for (const auto& output : m_outputs)
        if (const int result = output->PrepareFrontEnd(errorText); result != 1)
            return result;
    return 1;
}

bool SimulatedUnit::TakeFault(int32_t& countdown)
{
    // A negative countdown is switched off. The call that finds 0 fails and leaves -1, so a fault
    // strikes once: starting from 2, two calls pass and the third fails.
    if (countdown < 0)
        return false;
    return countdown-- == 0;
}

std::optional<int16_t> SimulatedUnit::Sample(int32_t input)
{
    // The index is tested first, so a bad one does not use up the countdown.
    if (input < 0 || input >= GetInputCount() || TakeFault(failSampleReadIn))
        return std::nullopt;
    // An input without a signal model reads 0.
    const auto model = m_signals.find(input);
    if (model == m_signals.end())
        return int16_t{0};
    const auto connection = m_connections.find(input);
    // An unconnected input or an empty slot still reaches the model, with a null device, so models
    // have to allow for that.
    const SimulatedDevice* device = connection == m_connections.end() ? nullptr : Device(connection->second);
    const SimulatedInput& port = Input(input);
    const double value = model->second(SignalContext{*this, input, device, port.Range(), port.zeroOffset});
    // NaN would pass through std::clamp, and std::lround has no defined result for it.
    if (std::isnan(value))
        return int16_t{0};
    // Clamping before rounding keeps the value within what std::lround can return: 1e12 becomes
    // 32767.
    return static_cast<int16_t>(std::clamp(std::lround(std::clamp(value, -32768.0, 32767.0)), -32768L, 32767L));
}

bool SimulatedUnit::ReadOneSample(int32_t input, int16_t& sample)
{
    const std::optional<int16_t> read = Sample(input);
    if (!read)
        return false;
    sample = *read;
    return true;
}

bool SimulatedUnit::ReadInputValue(int32_t input, double& mean, int32_t countCode, int32_t, int32_t range)
{
    if (input < 0 || input >= GetInputCount())
        return false;
    // A range of -1 keeps the present one. Another value is applied as the gain index and is not
    // put back after the measurement.
    if (range != -1)
        Input(input).ApplyOption(QuickSetCode(C::PhysicalGainIndex, C::Physical | C::AffectsBaseUnits,
                                              static_cast<uint32_t>(range)),
                                 nullptr);
    // Count code 2 takes 256 samples, 0 or less takes one, and 200 would take 25600 but is held to
    // 16000.
    const int32_t count = std::clamp(countCode * kSamplesPerCountStep, 1, kMostSamples);
    measurements.emplace_back(input, count);
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Each sample counts against failSampleReadIn, so a fault can strike in mid-measurement;
        // mean is then left as it was, though the measurement is already logged.
        const std::optional<int16_t> read = Sample(input);
        if (!read)
            return false;
        sum += *read;
    }
    mean = sum / count;
    return true;
}

bool SimulatedUnit::SetOutputValue(int32_t output, int32_t value)
{
    // A refused write changes neither the level nor the log.
    if (output < 0 || output >= GetOutputCount() || outputFails)
        return false;
    outputLevels[output] = value;
    outputLog.emplace_back(output, value);
    return true;
}

bool SimulatedUnit::Answers(int32_t slot, int32_t address) const
{
    const SimulatedDevice* device = Device(slot);
    return device && !device->failed && device->answering.count(address) != 0;
}

bool SimulatedUnit::SelectIICSlot(int32_t slot)
{
    // Selecting the current slot again logs nothing and does not look at the device; a device that
    // has failed since is noticed by the transfer itself.
    if (slot == m_selected)
        return true;
    const SimulatedDevice* device = Device(slot);
    const bool answered = device && !device->failed;
    // Failed selections are logged too, and the slot selected before stays selected.
    busLog.push_back({BusEvent::kSelect, slot, 0, {}, answered});
    if (answered)
        m_selected = slot;
    return answered;
}

void SimulatedUnit::ReleaseIICSlot()
{
    // Releasing twice logs one event.
    if (m_selected == kNoSlot)
        return;
    busLog.push_back({BusEvent::kRelease, m_selected, 0, {}, true});
    m_selected = kNoSlot;
}

bool SimulatedUnit::WriteTransaction(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count)
{
    if (!SelectIICSlot(slot))
        return false;
    const bool answered = Answers(slot, address);
    busLog.push_back({BusEvent::kWrite, slot, address, std::vector<uint8_t>(bytes, bytes + count), answered});
    // A register keeps only the last byte of a transfer: after writing 1, 2, 3 it holds 3. The
    // write is logged even when the address did not answer.
    if (answered && count > 0)
        m_devices[slot].registers[address] = bytes[count - 1];
    return answered;
}

std::optional<uint8_t> SimulatedUnit::ReadRegister(int32_t slot, int32_t address)
{
    const SimulatedDevice* device = Device(slot);
    if (!device || device->failed)
        return std::nullopt;
    // A reader decides alone, even for addresses that are not in answering. Without one, a fixed
    // read value comes before the last byte written, and a register never written reads 0.
    if (device->reader)
        return device->reader(*this, address);
    if (!device->answering.count(address))
        return std::nullopt;
    if (const auto value = device->readValues.find(address); value != device->readValues.end())
        return value->second;
    const auto written = device->registers.find(address);
    return written == device->registers.end() ? uint8_t{0} : written->second;
}

bool SimulatedUnit::ReadTransaction(int32_t slot, int32_t address, uint8_t* buffer, int32_t count)
{
    if (!SelectIICSlot(slot))
        return false;
    std::vector<uint8_t> read;
    // The countdown is used once per transfer, not per byte, and only after the slot was selected.
    bool answered = !TakeFault(failBusReadIn);
    // Stops at the first byte without an answer. The log keeps the bytes read up to there, but the
    // caller's buffer is filled only when all of them arrived.
    for (int32_t i = 0; answered && i < count; ++i) {
        const std::optional<uint8_t> byte = ReadRegister(slot, address);
        answered = byte.has_value();
        if (answered)
            read.push_back(*byte);
    }
    busLog.push_back({BusEvent::kRead, slot, address, read, answered});
    if (answered)
        std::copy(read.begin(), read.end(), buffer);
    return answered;
}

bool SimulatedUnit::IICWriteByte(int32_t slot, int32_t address, uint8_t value)
{
    // Refused before the bus is touched, so neither a selection nor a transfer is logged.
    if (address == kRefusedByteAddress)
        return false;
    return WriteTransaction(slot, address, &value, 1);
}

bool SimulatedUnit::IICReadByte(int32_t slot, int32_t address, uint8_t& value)
{
    if (address == kRefusedByteAddress)
        return false;
    return ReadTransaction(slot, address, &value, 1);
}

bool SimulatedUnit::IICWrite(int32_t slot, int32_t address, const uint8_t* bytes, int32_t count)
{
    // Without block transfers the call fails before any bus event, and callers have to go byte by
    // byte.
    if (!canBlockTransfers || !bytes)
        return false;
    return WriteTransaction(slot, address, bytes, count % kBlockCountModulo);
}

bool SimulatedUnit::IICRead(int32_t slot, int32_t address, uint8_t* buffer, int32_t count)
{
    if (!canBlockTransfers || !buffer)
        return false;
    return ReadTransaction(slot, address, buffer, count % kBlockCountModulo);
}

bool SimulatedUnit::ReadIICEE(int32_t slot, int32_t address, int32_t offset, uint8_t* buffer, int32_t length)
{
    if (!buffer || length < 0 || offset < 0 || !SelectIICSlot(slot))
        return false;
    const SimulatedDevice* device = Device(slot);
    // The countdown stands last, so only a read that would otherwise succeed uses it up.
    const bool answered = address == kPodMemoryAddress && device && !device->failed && !TakeFault(failBusReadIn);
    std::vector<uint8_t> read;
    if (answered) {
        for (int32_t i = 0; i < length; ++i) {
            // Adding as size_t avoids int overflow when offset and length are both large.
            const size_t at = static_cast<size_t>(offset) + static_cast<size_t>(i);
            // Beyond the end of the memory 0xFF is read: with 4 bytes stored, offset 2 and length
            // 4 give bytes 2 and 3, then 0xFF twice.
            read.push_back(at < device->memory.size() ? device->memory[at] : 0xFF);
        }
        std::copy(read.begin(), read.end(), buffer);
    }
    busLog.push_back({BusEvent::kMemoryRead, slot, address, read, answered});
    return answered;
}

} // namespace unit_testing
