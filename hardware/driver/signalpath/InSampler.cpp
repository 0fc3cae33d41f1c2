#include "hardware/driver/signalpath/InSampler.h"

#include <span>

#include "base/bootlog/BootLog.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

namespace {

constexpr double kOlderUnitMargin = 1.1;

std::span<const uint8_t> SamplerPayload(MessageBlock& block)
{
    const int32_t length = block.PayloadLength();
    return {block.Payload(), static_cast<size_t>(length > 0 ? length : 0)};
}

} // namespace

InSampler::InSampler(SMessageControlBlock& control, UnitContext& unit, uint16_t instanceId)
    : ClassMessageHandler(control, instanceId, kClass), m_unit(unit)
{
    if (AskInstance(NodeQuery::kGetSamplerInfo, NodeQuery::kSamplerInfo))
        if (const auto info = ReadSamplerInfo(SamplerPayload(Block())))
            m_info = *info;
    m_minimumInterval = m_info.minimumIntervalNs * (IsMC68340(unit.ProcessorName()) ? kOlderUnitMargin : 1.0);
    try {
        if (SystemIdMissing() && !RequestSystemId())
            throw SError(SError::NoMyId);
        if (!AskInstance(DeviceSelectors::kAcquire, DeviceSelectors::kNoErrors, SystemId()))
            Refused(DeviceSelectors::kAcquire);
    } catch (const XKel&) {
        // The sampler may still answer; a run finds out.
    }
    if (ProcessorFamilyIs(unit.ProcessorName(), "PPC403GCX"))
        CommandInstance(SamplerSelectors::kPpcSetup, uint16_t(0));
}

InSampler::~InSampler()
{
    try {
        Abandon();
    } catch (const XKel&) {
        BootLogLine(u"sAbandon failed");
    }
}

void InSampler::Abandon()
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    if (!AskInstance(NodeSelectors::kAbandon, DeviceSelectors::kNoErrors))
        Refused(NodeSelectors::kAbandon);
}

void InSampler::Describe(Kel::WOStream& out) const
{
    out << u"InSampler, " << m_info.analogInputs << u" analog, " << m_info.digitalInputs << u" digital, "
        << m_info.adcBits << u" bits, ";
    ClassMessageHandler::Describe(out);
}

std::optional<int16_t> InSampler::GetOneSample(uint16_t channel)
{
    if (!AskInstance(NodeQuery::kGetOneSample, NodeQuery::kOneSample, channel))
        return std::nullopt;
    if (const auto value = ReadWordReply(SamplerPayload(Block())))
        return static_cast<int16_t>(*value);
    return std::nullopt;
}

std::optional<int16_t> InSampler::GetOffset(uint16_t channel)
{
    const auto kept = m_offsets.find(channel);
    if (kept != m_offsets.end())
        return kept->second;
    // The unit answers with the value under a selector of its own: any reply but an error.
    uint8_t bytes[2] = {static_cast<uint8_t>(channel >> 8), static_cast<uint8_t>(channel)};
    if (!Send(InstanceId(), NodeQuery::kGetOffset, 2, bytes) || !Wait() || !Block().ReplyPresent())
        return std::nullopt;
    if (Block().Selector() == DeviceSelectors::kError || Block().Selector() == DeviceSelectors::kWarning)
        return std::nullopt;
    const auto value = ReadWordReply(SamplerPayload(Block()));
    if (!value)
        return std::nullopt;
    m_offsets[channel] = static_cast<int16_t>(*value);
    return m_offsets[channel];
}
