/*
 * Talks to a unit's input sampler through request and reply messages: it claims the sampler, gives
 * it up again, and reads single values, offsets and the mean of a short run on one input. A
 * request leaves its reply in Block(), so each reader parses that block before it sends anything
 * else. The constructor fetches the sampler's information first and acquires it afterwards; the
 * destructor abandons it. ReadInputValue holds up its caller, taking messages as they arrive until
 * the run ends or its time is up.
 */
#include "hardware/driver/signalpath/InSampler.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/bootlog/BootLog.h"
#include "base/number/NumberText.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageQueue.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

namespace {

constexpr double kOlderUnitMargin = 1.1;
constexpr int32_t kSamplesPerBlockCount = 128;
// A total below 16128 samples is asked for as one block, a larger one in blocks of 16000. At 128
// samples a count, 125 counts make one block of 16000, while 126 counts reach 16128 and are split.
constexpr int32_t kLargestSingleBlock = 16128;
constexpr int32_t kLongBlock = 16000;
constexpr uint32_t kFirstPauseExtra = 50;
constexpr uint32_t kLaterPause = 10;
constexpr uint32_t kSilenceAllowance = 2000;
constexpr uint16_t kSamplingEnded = 12001;

// The span points into the block and copies nothing, so it must be used before the block changes.
// A negative length becomes 0, since the cast to size_t would make it huge.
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
    // Without a readable reply m_info keeps its defaults and this is computed from them. On an
    // MC68340 unit 10000 ns becomes 11000 ns.
    m_minimumInterval = m_info.minimumIntervalNs * (IsMC68340(unit.ProcessorName()) ? kOlderUnitMargin : 1.0);
    try {
        // The acquire request carries the system id, so a missing one is fetched first.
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
    // An exception leaving a destructor would end the program, so it stops here.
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
    // Set before the request, so that the destructor does not repeat an abandon the unit refused.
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
    // The reply word is unsigned and is reread as a signed value: 0xFFFF becomes -1.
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
    // The channel goes out high byte first: 258 is sent as the bytes 1 and 2.
    if (!Send(InstanceId(), NodeQuery::kGetOffset, 2, bytes) || !Wait() || !Block().ReplyPresent())
        return std::nullopt;
    if (Block().Selector() == DeviceSelectors::kError || Block().Selector() == DeviceSelectors::kWarning)
        return std::nullopt;
    const auto value = ReadWordReply(SamplerPayload(Block()));
    if (!value)
        return std::nullopt;
    // Only a parsed value is kept; after a failure the next call asks the unit again.
    m_offsets[channel] = static_cast<int16_t>(*value);
    return m_offsets[channel];
}

bool InSampler::ReadInputValue(int inputIndex, double& mean, int32_t blockCount, int32_t speedIndex, int32_t range)
{
    Input* input = m_unit.InputAt(inputIndex);
    // The count may reach 16777215, the largest whose product with 128 still fits an int32_t.
    if (!input || blockCount <= 0 || blockCount > 0x7FFFFFFF / kSamplesPerBlockCount)
        return false;
    const double rate = RateTableValue(speedIndex);
    if (!(rate > 0))
        return false;
    // Microseconds between samples, rounded to the nearest: 1000 samples per second give 1000,
    // 3000 give 333.
    const double rounded = std::floor(1e6 / rate + 0.5);
    if (rounded < 1 || rounded > 0x7FFFFFFF)
        return false;
    const auto interval = static_cast<int32_t>(rounded);
    const int32_t total = blockCount * kSamplesPerBlockCount;
    const int32_t blockSize = total < kLargestSingleBlock ? total : kLongBlock;

    ChanLongPairList pairs;
    try {
        if (range > 0) {
            input->ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 10, static_cast<uint32_t>(range)));
            input->SendSettings();
        }
        LongAndChanList targets(SystemId());
        targets.AddChannel(static_cast<uint16_t>(input->ChannelNumber()));
        // The pairs are built from the list holding the system id, then reused for block size and
        // interval by replacing their values.
        pairs = ChanLongPairList(targets);
        CommandInstance(SamplerSelectors::kSetChansTarget, pairs);
        pairs.SetAllValues(blockSize);
        CommandInstance(SamplerSelectors::kSetChansQuanta, pairs);
        pairs.SetAllValues(interval);
        CommandInstance(SamplerSelectors::kSetChansInterval, pairs);
        LongAndChanList start(total);
        start.AddChannel(static_cast<uint16_t>(input->ChannelNumber()));
        if (!Send(InstanceId(), SamplerSelectors::kStartSampling, start.Size(), start.Data()))
            return false;
    } catch (const XKel&) {
        return false;
    }
    // Sets the channel's target to 0. A failure here is swallowed so that the caller still gets
    // the outcome of the run.
    const auto detach = [this, &pairs] {
        pairs.SetAllValues(0);
        try {
            CommandInstance(SamplerSelectors::kSetChansTarget, pairs);
        } catch (const XKel&) {
        }
    };

    DriverClock& clock = CurrentDriverClock();
    const double expected = double(total) * interval / 1000.0;
    // At 1000 microseconds, 1280 samples take 1280 ms, so 4560 ms are allowed. The cap keeps the
    // cast to uint32_t in range.
    const auto allowed = static_cast<uint32_t>(std::min(2 * expected + kSilenceAllowance, 4.0e9));
    const uint32_t started = clock.Milliseconds();
    double sum = 0;
    int32_t remaining = total;
    bool acknowledged = false;
    // The first sleep lasts as long as the first block plus 50 ms, 1330 ms in that example; later
    // ones last 10 ms.
    auto pause = static_cast<uint32_t>(std::min(double(blockSize) * interval / 1000.0 + kFirstPauseExtra, 4.0e9));
    for (;;) {
        if (pause != 0 && remaining > 0) {
            clock.Sleep(pause);
            pause = kLaterPause;
        }
        // Unsigned subtraction gives the right elapsed time even when the millisecond counter
        // wraps.
        if (clock.Milliseconds() - started > allowed)
            break;
        try {
            if (!Wait())
                continue;
        } catch (const XKel&) {
            break;
        }
        const uint16_t selector = Block().Selector();
        // The answer to the start request comes through the same queue as the samples, so it is
        // noted here whenever it turns up.
        if (selector == DeviceSelectors::kNoErrors) {
            acknowledged = true;
        } else if (selector == DeviceSelectors::kError) {
            detach();
            return false;
        } else if (selector == MessageQueue::kSignedWords) {
            const int32_t length = Block().PayloadLength();
            // The first two payload bytes are no samples: 258 bytes hold 128 of them.
            const int32_t n = length > 2 ? (length - 2) / 2 : 0;
            for (int32_t i = 0; i < n; ++i)
                sum += static_cast<int16_t>(Block().ReadWord(2 + 2 * i));
            remaining = std::max(remaining - n, 0);
        } else if (selector == kSamplingEnded) {
            break;
        }
    }
    // The divisor is the requested total, so after a run cut short the mean is written but means
    // nothing; callers must check the result.
    mean = sum / total;
    detach();
    return remaining == 0 && acknowledged;
}
