/*
 * Runs the unit's output sampler for a set of outputs and reads the periods of its event timer.
 * RunOutputs programs the enabled outputs, puts the longest run length into the shared sample list
 * and sends that list with the run or stop request. While users hold the sampler only the kind of
 * run is kept, and the last RemoveUser passes it to RunOutputs again. A busy sampler starts
 * nothing. The output pointers are not owned, so an output must be removed before it dies.
 */
#include "hardware/driver/outputs/OutSampler.h"

#include <algorithm>

#include "base/bootlog/BootLog.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/unit/SError.h"

namespace {

// The span looks straight into the block, so it must be read before the next request uses that
// block. A negative length counts as empty, since as a size_t it would become huge.
std::span<const uint8_t> SamplerReply(MessageBlock& block)
{
    const int32_t length = block.PayloadLength();
    return {block.Payload(), static_cast<size_t>(length > 0 ? length : 0)};
}

} // namespace

std::optional<std::array<uint32_t, 2>> ReadEventPeriods(std::span<const uint8_t> payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    return std::array<uint32_t, 2>{DeviceBytes::ReadBE32(payload.data()), DeviceBytes::ReadBE32(payload.data() + 4)};
}

// OutSampler

OutSampler::OutSampler(SMessageControlBlock& control, UnitContext& unit, uint16_t instanceId,
                       LongAndChanList& outputSamples)
    : ClassMessageHandler(control, instanceId, kClass), m_unit(unit), m_outputSamples(outputSamples)
{
    if (AskInstance(NodeQuery::kGetOSamplerInfo, NodeQuery::kOSamplerInfo))
        if (const auto info = ReadOutputSamplerInfo(SamplerReply(Block())))
            m_info = *info;
    // The rest value is optional: a refusal is ignored and an XKel swallowed. Acquire stands
    // outside the try, so its failure does end the construction.
    try {
        AskInstance(OutputSelectors::kUsingRestValue, DeviceSelectors::kNoErrors);
    } catch (const XKel&) {
    }
    Acquire();
}

OutSampler::~OutSampler()
{
    for (Output* output : m_outputs)
        output->LeaveSampler();
    m_outputs.clear();
    try {
        Abandon();
    } catch (const XKel&) {
        BootLogLine(u"sAbandon of the output sampler failed");
    }
}

void OutSampler::Abandon()
{
    if (m_abandoned)
        return;
    // Set before the request, so that after a refusal the destructor does not ask a second time.
    m_abandoned = true;
    if (!AskInstance(NodeSelectors::kAbandon, DeviceSelectors::kNoErrors))
        Refused(NodeSelectors::kAbandon);
}

void OutSampler::Describe(Kel::WOStream& out) const
{
    out << u"OutSampler, " << m_info.dacBits << u" bits, " << m_info.digitalOutputs << u" digital chans, ";
    ClassMessageHandler::Describe(out);
}

void OutSampler::DescribeHardware(Kel::WOStream& out) const
{
    out << m_info.dacBits << u" bit DAC, " << m_info.digitalOutputs << u" digital outputs, " << m_info.analogOutputs
        << u" analog outputs.\n";
}

void OutSampler::RemoveOutput(Output& output)
{
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), &output), m_outputs.end());
}

int32_t OutSampler::AddUser()
{
    // Only the first user clears the kept kind. A run held back under one user thus survives a
    // second one joining and starts when both have left.
    if (m_users++ == 0)
        m_pendingKind = kNoPending;
    return m_users;
}

void OutSampler::RemoveUser()
{
    if (m_users == 0)
        return;
    if (--m_users == 0 && m_pendingKind != kNoPending) {
        // Cleared before the call, and m_users is already 0, so RunOutputs does not hold the run
        // back again.
        const int32_t kind = m_pendingKind;
        m_pendingKind = kNoPending;
        RunOutputs(kind);
    }
}

bool OutSampler::AnySourceActive()
{
    if (m_busy)
        return false;
    m_anySourceActive = std::any_of(m_outputs.begin(), m_outputs.end(), [](Output* output) {
        return output->HasSource() && output->GetSwitch() && output->Enabled() != 0;
    });
    return m_anySourceActive;
}

int32_t OutSampler::GetLongestStream()
{
    int32_t longest = 0;
    for (Output* output : m_outputs)
        longest = std::max(longest, output->GetRunLength());
    return longest;
}

bool OutSampler::RunOutputs(int32_t kind)
{
    if (m_busy)
        return m_busy;
    if (HasUsers()) {
        // Only the latest kind is kept: a run followed by a program-only call leaves just the
        // programming.
        m_pendingKind = kind;
        return true;
    }
    int32_t longest = 0;
    bool toRun = false;
    for (Output* output : m_outputs) {
        if (output->Enabled() == 0)
            continue;
        output->Program(1);
        longest = std::max(longest, output->GetRunLength());
        if (output->HasSource() || m_repeatPending)
            toRun = true;
    }
    // Set before the kind is looked at, so programming alone updates the list too. With enabled
    // outputs of 300 and 500 samples and a disabled one of 900, it gets 500.
    m_outputSamples.SetValue(longest);
    if (kind == kProgramOnly)
        return false;
    if (kind == kRun && !toRun) {
        CommandInstance(OutputSelectors::kStopSampling, m_outputSamples);
        return true;
    }
    if (!AskInstance(OutputSelectors::kRunSamples, DeviceSelectors::kNoErrors, m_outputSamples))
        Refused(OutputSelectors::kRunSamples);
    // Reached only when the unit accepted the run, as Refused raises.
    if (kind == kRepeat)
        m_repeatPending = true;
    return kind == kRepeat;
}

// RealTimeEventManager

RealTimeEventManager::RealTimeEventManager(SMessageControlBlock& control) : ClassMessageHandler(control, true, kClass)
{
    // Any failure leaves the default periods and m_informed false. The reply is in microseconds:
    // 2000000 becomes 2 s.
    try {
        if (AskInstance(kGetPeriods, kPeriods))
            if (const auto periods = ReadEventPeriods(SamplerReply(Block()))) {
                m_periods[0] = (*periods)[0] * 1e-6;
                m_periods[1] = (*periods)[1] * 1e-6;
                m_informed = true;
            }
    } catch (const XKel&) {
    }
}
