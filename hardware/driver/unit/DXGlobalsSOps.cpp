// The unit-global operations of a connected unit: identity and counts, sampling, samples
// and digital lines, resources, options and the stored error.
#include <algorithm>
#include <cstring>

#include "base/errors/Errors.h"
#include "base/winops/MainWindow.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/signalpath/FilterNodes.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/unit/QuickSetCode.h"
#include "hardware/unit/SError.h"
#include "platform/ui/Window.h"

namespace {

constexpr uint16_t kGetDescriptorValue = 4015;
constexpr uint16_t kDescriptorValue = 6031;
// Request selectors are paired with the reply selector that AskInstance is given, so a node's
// answer is read only after AskInstance has accepted it. The readers below then check the payload
// length as well before they take a word from it.
constexpr uint16_t kGetOneSample = 4200;
constexpr uint16_t kOneSample = 6100;
constexpr uint16_t kGetBits = 4400;
constexpr uint16_t kBitWord = 6104;
constexpr uint16_t kSetOutput = 2500;
// Given in the reply selector's place for kSetOutput. That request brings no data back, so
// AskInstance's own result is the whole answer.
constexpr uint16_t kNoErrors = 0;
constexpr UINT kPodsUpgradeText = 19762;
constexpr UINT kPodsUpgradeCaption = 19763;
constexpr uint16_t kPodsBoxNumber = 14;
constexpr UINT kWarningStyle = 0x30;
constexpr UINT kMC68340Feature = 4;
// The amplifier mode the front-end scan reads inputs in.
constexpr int64_t kScanGainIndex = 5;
// Taken off the reply's size word to get the number of resource bytes; a smaller size word is
// refused, which also keeps that unsigned subtraction from wrapping.
constexpr uint32_t kMinimumResource = 8;
constexpr uint32_t kNoResourceSize = 0xFFFF;

// Reads a 16-bit word that is already in host order, so the bytes are copied as they lie. The copy
// through memcpy avoids an unaligned access.
uint16_t ReadWordAt(const std::vector<uint8_t>& record, size_t at)
{
    // A record too short for the whole word reads as 0: the mains frequency at 78 needs at least
    // 80 bytes. For the hardware revision, 0 counts as older than any revision asked for here.
    if (record.size() < at + 2)
        return 0;
    uint16_t value = 0;
    std::memcpy(&value, record.data() + at, sizeof value);
    return value;
}

// The lines of a digital input that are inputs.
uint16_t InputLineMask(const DigitalInput& node)
{
    uint16_t mask = 0;
    for (int line = 0; line < DigitalInput::kLines; ++line)
        if (node.LineKinds()[static_cast<size_t>(line)] == DigitalInput::kInputLine)
            mask = static_cast<uint16_t>(mask | (1u << line));
    return mask;
}

} // namespace

HRESULT DXGlobalsS::EnumLiveSamples(int32_t channel, IEnumShortEx** out) { return m_live->EnumLiveSamples(channel, out); }

HRESULT DXGlobalsS::GetLiveTickCount(int64_t* ticks) { return m_live->GetLiveTickCount(ticks); }

void DXGlobalsS::PollTrigger() { m_live->PollTrigger(); }

// Asks the unit until it has given a count above 0, then answers from the cache, which is mutable
// so that this const method can fill it. While the unit gives no usable reply the default
// kIICSlotCount is returned but not cached, so a later call asks again.
int32_t DXGlobalsS::GetIICSlotCount() const
{
    if (m_iicSlotCount > 0)
        return m_iicSlotCount;
    try {
        if (m_root->AskInstance(kGetLastIICSlot, kLastIICSlot) && m_root->Block().PayloadLength() >= 2) {
            m_iicSlotCount = m_root->Block().ReadWord(0);
            return m_iicSlotCount;
        }
    } catch (...) {
    }
    return kIICSlotCount;
}

// Adds the word the unit replies to the running total in m_iicAccessCount; a failed or short reply
// leaves the total as it was.
void DXGlobalsS::ReadIICAccessCount()
{
    try {
        // The unit answers the count under a selector of its own.
        m_root->Send(m_root->InstanceId(), kReadIICAccessCount, 0, nullptr);
        // Send and Wait are used here instead of AskInstance, so the reply has to be checked by
        // hand: a reply with selector 1 is not counted, nor is one under two bytes.
        if (m_root->Wait() && m_root->Block().Selector() != 1 && m_root->Block().PayloadLength() >= 2)
            m_iicAccessCount += m_root->Block().ReadWord(0);
    } catch (...) {
    }
}

// Errors are swallowed: the caller gets no result, and nothing is stored for ErrorText.
void DXGlobalsS::SetUnitFlag(bool on)
{
    try {
        m_root->SetControlBit(on);
    } catch (...) {
    }
}

// Tests the top bit of the first byte of the NV flags: 0x80 or 0xC1 gives true, 0x7F false. A unit
// that fails to answer counts as false.
bool DXGlobalsS::IsMostCompatibleUSB() const
{
    try {
        if (m_root->AskInstance(kGetNVFlags, kNVFlags) && m_root->Block().PayloadLength() >= 1)
            return (m_root->Block().Payload()[0] & 0x80) != 0;
    } catch (...) {
    }
    return false;
}

bool DXGlobalsS::IsUSB2Capable() const
{
    try {
        uint32_t value = 0;
        // Two conditions must hold: the descriptor is found and its value is not 0. A missing
        // descriptor and a failed request both end in false.
        if (m_root->DescriptorValue(FourCharCode("bNU2"), value))
            return value != 0;
    } catch (...) {
    }
    (void)kGetDescriptorValue;
    (void)kDescriptorValue;
    return false;
}

Kel::String DXGlobalsS::GetUnitName() const { return Kel::String(m_root->Info().unitName.c_str()); }

int32_t DXGlobalsS::GetMainsFrequency() const { return ReadWordAt(m_root->Info().record, kMainsFrequencyAt); }

int32_t DXGlobalsS::HardwareRevision() const { return ReadWordAt(m_root->Info().record, kHardwareRevisionAt); }

int32_t DXGlobalsS::GetInputCount() const
{
    // The sampler's own count is capped, so one reporting 32 analog inputs gives 16. The digital
    // and output counts below are passed on without a cap.
    return std::min<int32_t>(m_path.inSampler->Info().analogInputs, kMaxInputs);
}

int32_t DXGlobalsS::GetDigitalInputCount() const { return m_path.inSampler->Info().digitalInputs; }

int32_t DXGlobalsS::GetOutputCount() const { return m_path.outSampler->Info().analogOutputs; }

int32_t DXGlobalsS::GetDigitalOutputCount() const { return m_path.outSampler->Info().digitalOutputs; }

DXInput* DXGlobalsS::GetInput(int32_t index) { return InputS(index); }

DXOutput* DXGlobalsS::GetOutput(int32_t index) { return OutputS(index); }

DXInChannel* DXGlobalsS::GetInChannel(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(m_inChannels.size()) ? m_inChannels[static_cast<size_t>(index)].get()
                                                                           : nullptr;
}

DXOutChannel* DXGlobalsS::GetOutChannel(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(m_outChannels.size())
               ? m_outChannels[static_cast<size_t>(index)].get()
               : nullptr;
}

int32_t DXGlobalsS::GetDigitalInputLineCount() const
{
    const DigitalInput* first = m_path.DigitalInputAt(0);
    return first ? first->InputLines() : 0;
}

int32_t DXGlobalsS::GetDigitalOutputLineCount() const
{
    if (m_digitalOutputs.empty())
        return 0;
    // The list holds Output pointers, so the line count needs the cast; a first node of another
    // kind gives null and is counted as 0 lines.
    const auto* first = dynamic_cast<const DigitalOutput*>(m_digitalOutputs.front().get());
    return first ? first->OutputLines() : 0;
}

// First half of starting a run; StartSampling does the second. 1 means ready, 3 means the link is
// down, and another value from PrepareSampling goes to the caller unchanged together with the text
// it wrote.
int32_t DXGlobalsS::PrepareUnitSampling(int32_t markerChannel, HWND notifyWindow, Kel::String& errorText)
{
    m_window = notifyWindow;
    if (!IsConnected()) {
        RecordError(SError::CommsError, 0);
        errorText = ErrorText();
        return 3;
    }
    PauseRealTimeOutput();
    const int prepared = m_live->PrepareSampling(errorText);
    if (prepared != 1)
        return prepared;
    int result = 0;
    // An SError becomes the stored error and result 0, so the failure branch below can make its
    // text from it. Other exceptions pass through to the caller.
    try {
        result = m_handler->SetUpRun(markerChannel);
    } catch (const SError& error) {
        RecordError(error);
        result = 0;
    }
    if (result != 1) {
        errorText = ErrorText();
        // SetUpRun may have changed nodes before it failed, so the path goes back to rest. This
        // also restarts a first output that was paused above.
        ResetSignalPath();
        return 0;
    }
    m_samplingStarted = true;
    return 1;
}

// Does in one call what a run does in two. It answers 1 or 0, with 0 also for a lost link, where
// PrepareUnitSampling answers 3.
int32_t DXGlobalsS::StartLevelMonitoring(int32_t channel, HWND notifyWindow, Kel::String& errorText)
{
    if (!IsConnected()) {
        RecordError(SError::CommsError, 0);
        errorText = ErrorText();
        return 0;
    }
    m_window = notifyWindow;
    bool started = false;
    try {
        started = m_handler->StartMonitoring(channel);
    } catch (const SError& error) {
        RecordError(error);
    }
    if (started) {
        m_samplingStarted = true;
        return 1;
    }
    errorText = ErrorText();
    m_samplingStarted = false;
    // The text is taken before the reset, so it describes the failed start even if the reset were
    // to store an error of its own.
    ResetSignalPath();
    return 0;
}

int32_t DXGlobalsS::StartSampling(int32_t markerChannel, Kel::String& errorText)
{
    // Events that were set up earlier and are still waiting are started before the run itself.
    if (m_realTimeEventsPending)
        StartRealTimeEvents();
    int result = 0;
    try {
        result = m_handler->StartRun(markerChannel);
    } catch (const SError& error) {
        RecordError(error);
    }
    if (result == 1)
        return 1;
    // The sampling flag goes off before the path is reset, since ApplyOption and FireOutputBurst
    // decide by that flag whether a run is on.
    SetSampling(false);
    ResetSignalPath();
    errorText = ErrorText();
    return result;
}

void DXGlobalsS::WakeSampler() { m_handler->Wake(); }

// True only when the handler stopped the run on a connected unit. With the link down the answer is
// false with an error text, yet the host side is still reset and m_samplingStarted cleared.
bool DXGlobalsS::StopUnitSampling(Kel::String& errorText)
{
    bool stopped = false;
    try {
        if (IsConnected()) {
            // A handler that does not stop leaves the path and m_samplingStarted untouched, so the
            // run still counts as started.
            if (!m_handler->StopRun())
                return false;
            stopped = true;
        } else {
            RecordError(SError::CommsError, 0);
            errorText = ErrorText();
        }
        ResetSignalPath();
    } catch (const SError& error) {
        RecordError(error);
        return false;
    }
    m_samplingStarted = false;
    return stopped;
}

bool DXGlobalsS::StopSampling() { return m_live->StopSampling(); }

void DXGlobalsS::ResetSignalPath()
{
    // The nodes are put to rest first; restarting the paused output before this would have the
    // reset stop it again.
    m_path.ResetSignalPath(*this);
    if (m_realTimeOutputPaused) {
        // Cleared before the output is started, so an exception from SetRunState does not make the
        // next reset try again.
        m_realTimeOutputPaused = false;
        if (!m_path.outputs.empty())
            m_path.outputs.front()->SetRunState(1);
    }
}

void DXGlobalsS::PauseRealTimeOutput()
{
    Output* first = m_path.outputs.empty() ? nullptr : m_path.outputs.front().get();
    // The output is paused only if events exist or wait and it is playing now. The flag remembers
    // that it was, so ResetSignalPath does not start an output that was idle before the run.
    m_realTimeOutputPaused = (m_eventManager || m_realTimeEventsPending) && first && first->RunState() != 0;
    if (m_realTimeOutputPaused)
        first->SetRunState(0);
}

// Reads one sample straight from the input's node. During the front-end scan it wraps the read in
// a change of the amplifier's settings, which is undone whether the read succeeds, is refused or
// throws.
bool DXGlobalsS::ReadOneSample(int32_t input, int16_t& sample)
{
    if (input < 0 || input >= static_cast<int32_t>(m_path.inputs.size()))
        return false;
    Input& node = *m_path.inputs[static_cast<size_t>(input)];
    auto* amplifier = dynamic_cast<DiffAmp*>(&node);
    // The amplifier state the scan reads in, and the state it had.
    const int32_t codes[] = {QuickSetCode::PhysicalGainIndex, QuickSetCode::InputCoupling,
                                        QuickSetCode::PosGrounded, QuickSetCode::NegGrounded,
                                        QuickSetCode::InputLowPassKnee};
    std::vector<QuickSetCode> saved;
    // Both parts matter: outside the scan the user's settings apply to the reading, and an input
    // that is not a DiffAmp has no such settings to switch.
    const bool switchMode = m_frontEndScanRunning && amplifier;
    if (switchMode) {
        for (int32_t code : codes) {
            QuickSetCode record(code, 0, 0u);
            // Saved before the first change below. A code the amplifier does not report is left
            // out and so is not written back later.
            if (amplifier->GetOption(record))
                saved.push_back(record);
        }
        amplifier->ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 0, static_cast<uint32_t>(kScanGainIndex)));
        amplifier->ApplyOption(QuickSetCode(QuickSetCode::InputCoupling, 0, 0u));
        amplifier->ApplyOption(QuickSetCode(QuickSetCode::PosGrounded, 0, 1u));
        amplifier->ApplyOption(QuickSetCode(QuickSetCode::NegGrounded, 0, 1u));
        amplifier->ApplyOption(QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, 0, -1.0f));
        // The changed settings must reach the unit before the sample is asked for, or the reading
        // would be made with the old ones.
        amplifier->SendSettings();
    }
    bool answered = false;
    try {
        if (node.AskInstance(kGetOneSample, kOneSample) && node.Block().PayloadLength() >= 2) {
            sample = static_cast<int16_t>(node.Block().ReadWord(0));
            answered = true;
        }
    } catch (...) {
        // The same restoring as on the normal path, then the exception goes on to the caller.
        // Unlike most readers here, this one does not turn a unit error into false.
        if (switchMode) {
            for (const QuickSetCode& record : saved)
                amplifier->ApplyOption(record);
            amplifier->SendSettings();
        }
        throw;
    }
    if (switchMode) {
        for (const QuickSetCode& record : saved)
            amplifier->ApplyOption(record);
        amplifier->SendSettings();
    }
    return answered;
}

bool DXGlobalsS::ReadInputValue(int32_t input, double& mean, int32_t countCode, int32_t speedIndex, int32_t range)
{
    try {
        return m_path.inSampler->ReadInputValue(input, mean, countCode, speedIndex, range);
    } catch (const SError& error) {
        RecordError(error);
        return false;
    }
}

bool DXGlobalsS::AnyDigitalInputSet()
{
    DigitalInput* first = m_path.DigitalInputAt(0);
    if (!first)
        return false;
    try {
        if (first->AskInstance(kGetBits, kBitWord) && first->Block().PayloadLength() >= 2)
            return (first->Block().ReadWord(0) & InputLineMask(*first)) != 0;
    } catch (...) {
    }
    return false;
}

bool DXGlobalsS::HasTriggerLine() const
{
    const DigitalInput* first = m_path.DigitalInputAt(0);
    return first && first->TriggerMask() != 0;
}

bool DXGlobalsS::SetOutputValue(int32_t output, int32_t value)
{
    if (output < 0 || output >= static_cast<int32_t>(m_path.outputs.size()))
        return false;
    try {
        m_path.outputs[static_cast<size_t>(output)]->SetLevel(value);
        return true;
    } catch (...) {
        return false;
    }
}

bool DXGlobalsS::SetDigitalOutputs(int32_t index, int32_t value)
{
    m_digitalOutputsValue = static_cast<uint16_t>(value);
    if (index < 0 || index >= static_cast<int32_t>(m_digitalOutputs.size()))
        return false;
    try {
        return m_digitalOutputs[static_cast<size_t>(index)]->AskInstance(kSetOutput, kNoErrors,
                                                                           static_cast<uint16_t>(value));
    } catch (...) {
        return false;
    }
}

// Answers the value last passed to SetDigitalOutputs, cut to 16 bits; the unit is not asked, and
// the index is ignored.
bool DXGlobalsS::GetDigitalOutputs(int32_t, int32_t& value)
{
    value = m_digitalOutputsValue;
    return true;
}

// Gives the raw word with the bits of every line, without the input mask that AnyDigitalInputSet
// applies. On failure value is left unchanged.
bool DXGlobalsS::ReadDigitalInputs(int32_t index, int16_t& value)
{
    DigitalInput* node = m_path.DigitalInputAt(index);
    if (!node)
        return false;
    try {
        if (node->AskInstance(kGetBits, kBitWord) && node->Block().PayloadLength() >= 2) {
            value = static_cast<int16_t>(node->Block().ReadWord(0));
            return true;
        }
    } catch (...) {
    }
    return false;
}

bool DXGlobalsS::GetDigitalInputWord(int32_t index, int16_t& value)
{
    // The cast to const selects the const overload below. Where int32_t is int the two signatures
    // differ only in const, and a plain call would pick this method again and recurse without end.
    return static_cast<const DXGlobalsS*>(this)->GetDigitalInputWord(static_cast<int>(index), value);
}

// The word tells which lines are inputs, not their levels; ReadDigitalInputs is the one that asks
// the unit for levels.
bool DXGlobalsS::GetDigitalInputWord(int index, int16_t& word) const
{
    if (index < 0 || index >= GetDigitalInputCount())
        return false;
    const DigitalInput* node = m_path.DigitalInputAt(index);
    if (!node)
        return false;
    word = static_cast<int16_t>(InputLineMask(*node));
    return true;
}

bool DXGlobalsS::GetDigitalInputValue(int32_t index, int32_t line, int32_t& value)
{
    if (index < 0 || index >= GetDigitalInputCount() || line < 0 || line >= DigitalInput::kLines)
        return false;
    const DigitalInput* node = m_path.DigitalInputAt(index);
    if (!node)
        return false;
    // This is the line's kind as the node keeps it, not its present level.
    value = node->LineKinds()[static_cast<size_t>(line)];
    return true;
}

// Requests a resource by type and id and copies its bytes after the reply's leading size word. On
// entry length is the buffer's room, on return the bytes that fit; S_FALSE means the request
// failed, E_FAIL a reply without a usable size.
HRESULT DXGlobalsS::ReadOEMResource(int32_t type, int32_t id, int32_t* length, uint8_t* buffer)
{
    // Four bytes of type, then two of id, both big-endian as the unit expects: type 0x01020304
    // with id 5 goes out as 01 02 03 04 00 05.
    uint8_t request[6];
    DeviceBytes::WriteBE32(request, static_cast<uint32_t>(type));
    DeviceBytes::WriteBE16(request + 4, static_cast<uint16_t>(id));
    try {
        if (!m_root->Ask(m_root->InstanceId(), kGetOEMResource, kOEMResource, request, sizeof request))
            return S_FALSE;
    } catch (...) {
        return S_FALSE;
    }
    // Without a length the call only tells whether the unit answered the request; the reply's
    // contents are not looked at.
    if (!length)
        return S_OK;
    MessageBlock& block = m_root->Block();
    const int32_t received = block.PayloadLength();
    if (received < 2)
        return E_FAIL;
    const uint32_t size = block.ReadWord(0);
    if (size == kNoResourceSize || size < kMinimumResource)
        return E_FAIL;
    const uint32_t held = size - kMinimumResource;
    // A negative length counts as no room; cast directly it would become a huge unsigned number
    // and lift the limit.
    const uint32_t wanted = *length < 0 ? 0u : static_cast<uint32_t>(*length);
    // The reply may hold less than its size word says: never copy past what came.
    const uint32_t present = static_cast<uint32_t>(std::max(0, received - 2));
    // Example: a size word of 20 means 12 bytes held. With room for 10 and 14 bytes received, 12
    // of them after the size word, 10 are copied and the result is E_OUTOFMEMORY; with room for 12
    // or more it is S_OK.
    const uint32_t copied = std::min({wanted, held, present});
    *length = static_cast<int32_t>(copied);
    if (buffer && copied > 0)
        std::memcpy(buffer, block.Payload() + 2, copied);
    return copied == held ? S_OK : E_OUTOFMEMORY;
}

int DXGlobalsS::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*)
{
    switch (record.Code()) {
    case QuickSetCode::SetNumChannels:
        // Checked before the value, so during a run even the count the unit already has is
        // refused.
        if (IsSampling())
            return kRefusedWhileSampling;
        // The channel count is fixed, so the one request that can be met is the count in force: 16
        // is applied, 8 is not handled.
        return record.IntValue() == GetInChannelCount() ? kApplied : kNotHandled;
    case QuickSetCode::TriggerInputMode:
        if (DigitalInput* first = m_path.DigitalInputAt(0))
            return first->ApplyOption(record);
        return kNotHandled;
    default:
        return kNotHandled;
    }
}

bool DXGlobalsS::GetOption(QuickSetCode& record)
{
    switch (record.Code()) {
    case QuickSetCode::GetDoesStimMarker:
        record = QuickSetCode(record.Code(), 1, 1u);
        return true;
    case QuickSetCode::GetDoesFEBlock:
        // Revision 14 gives 1. Revision 13 gives 0, although PodsUsable already accepts it.
        record = QuickSetCode(record.Code(), 1, HardwareRevision() >= kFrontEndBlockRevision ? 1u : 0u);
        return true;
    case QuickSetCode::TriggerInputMode:
        if (DigitalInput* first = m_path.DigitalInputAt(0))
            return first->GetOption(record);
        return false;
    default:
        return false;
    }
}

bool DXGlobalsS::HasFeature(int32_t kind)
{
    switch (kind) {
    case 1:
        return m_hasMainsFilter;
    case kMC68340Feature:
        return IsMC68340(ProcessorName());
    case 5:
        // The value read is not used here: the answer is that the call came back. A failure leaves
        // as an exception, so this case does not return false.
        m_root->ReadFreeMemory();
        return true;
    default:
        return false;
    }
}

// The output index is ignored, as RunOutputs acts through the sampler that the outputs share.
// Outside a run nothing is sent and the answer is false.
bool DXGlobalsS::FireOutputBurst(int32_t)
{
    if (!IsSampling())
        return false;
    try {
        m_path.outSampler->RunOutputs(OutSampler::kRepeat);
        return true;
    } catch (...) {
        return false;
    }
}

// Batches may nest: each adds one user to every output, and EndStimulusBatch takes one away, so an
// output is free of batches only after the outermost has ended.
void DXGlobalsS::BeginStimulusBatch()
{
    ++m_stimulusBatches;
    for (auto& output : m_path.outputs)
        output->AddUser();
}

void DXGlobalsS::EndStimulusBatch()
{
    // An end without a begin is ignored; otherwise it would take away a user that something else
    // had added.
    if (m_stimulusBatches == 0)
        return;
    --m_stimulusBatches;
    // Letting the outputs go runs what the batch held back; a unit error then is kept as the
    // unit's error, as the batch's own records answered already.
    for (auto& output : m_path.outputs) {
        // The try stands inside the loop so that a failure on one output does not leave the later
        // ones held. If several fail, the last error is the one kept.
        try {
            output->RemoveUser();
        } catch (const SError& error) {
            RecordError(error);
        } catch (const XKel&) {
            RecordError(SError::CommsError, 0);
        }
    }
}

bool DXGlobalsS::PodsUsable()
{
    if (HardwareRevision() >= kPodsRevision)
        return true;
    if (m_firstPodWarning) {
        // Cleared before the box opens, so a check made while it is on screen does not open a
        // second one. Later calls just answer false.
        m_firstPodWarning = false;
        Kel::MessageBoxCall box;
        box.owner = Kel::GetAppMainWindow();
        box.text = DriverText(kPodsUpgradeText);
        box.caption = DriverText(kPodsUpgradeCaption);
        box.style = kWarningStyle;
        box.boxId = m_boxIds ? m_boxIds(kPodsBoxNumber) : kPodsBoxNumber;
        Kel::AppMessageBox(box);
    }
    return false;
}

void DXGlobalsS::RecordError(const SError& error) { m_storedError.RecordError(error); }

void DXGlobalsS::RecordError(int32_t code, int32_t detail)
{
    m_storedError.code = code;
    m_storedError.extra = detail;
}

Kel::String DXGlobalsS::ErrorText() const
{
    // The leading :: is needed, because inside the class the bare name finds this member, which
    // takes no arguments.
    return ::ErrorText(m_storedError, EnabledInputCount(), m_link.Name());
}

void DXGlobalsS::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // PostMessage with a null window would post to the calling thread's own queue, so without a
    // window the message is dropped.
    if (m_window)
        ::PostMessage(m_window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void DXGlobalsS::SetLiveBufferDuration(double seconds) { SizeLiveBuffers(seconds); }

bool DXGlobalsS::IsConnected() const { return m_link.Connected(); }

bool DXGlobalsS::IndependentTiming() const { return m_root->IndependentTiming(); }

bool DXGlobalsS::TriggerSource(int& source) const
{
    // Without a trigger, source stays as the caller set it; TriggerEffectiveSource relies on the
    // false answer to give 0 instead.
    TriggerCallback* trigger = GetTrigger();
    if (!trigger)
        return false;
    source = trigger->GetSource();
    return true;
}

TVRingBuffer* DXGlobalsS::InChannelRing(int32_t channel) { return m_live->ChannelRing(channel); }

TVRingBuffer* DXGlobalsS::GetInChannelRingBuffer(int32_t index)
{
    // The index is checked against the channels first and gives null when out of range, while
    // InChannelRing hands its number straight to the live data.
    return GetInChannel(index) ? m_live->ChannelRing(index) : nullptr;
}

TVRingBuffer* DXGlobalsS::UnitRing() { return m_live->UnitRing(); }

std::string_view DXGlobalsS::ProcessorName() const { return m_root->Info().cpuType; }

int DXGlobalsS::TriggerEffectiveSource() const
{
    int source = 0;
    // 0 stands both for no trigger and for a trigger whose source is 0; a caller that must tell
    // them apart needs TriggerSource.
    return TriggerSource(source) ? source : 0;
}

bool DXGlobalsS::IsRising() const
{
    TriggerCallback* trigger = GetTrigger();
    return trigger && trigger->IsRising();
}

Input* DXGlobalsS::InputAt(int index)
{
    return index >= 0 && index < static_cast<int>(m_path.inputs.size()) ? m_path.inputs[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}

FilterMaker* DXGlobalsS::Filters() { return m_filters.get(); }

void DXGlobalsS::SetChannelDefaults()
{
    for (const auto& channel : m_inChannels)
        channel->SetDefaults(nullptr);
    for (const auto& channel : m_outChannels)
        channel->SetDefaults(nullptr);
}
