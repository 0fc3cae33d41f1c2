/*
 * Puts messages in front of a transfer as the unit would send them, and reads back what the
 * simulated nodes were asked. A payload made by Words goes through QueueOnHost, which fills a
 * block and hands its ownership to the rig's control; Sent picks the values out of the request log
 * by selector and class code.
 */
#include "hardware/driver/sampling/tests/SamplingFixture.h"

#include <cstring>

void SamplingRun::QueueOnHost(uint16_t localId, uint16_t selector, const std::vector<uint8_t>& payload)
{
    auto block = std::make_unique<MessageBlock>();
    ASSERT_TRUE(block->Reserve(static_cast<int32_t>(payload.size()), false));
    block->SetTarget(localId);
    block->SetSender(Rig().samplerId);
    block->SetSelector(selector);
    block->SetLength(static_cast<uint16_t>(payload.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty())
        std::memcpy(block->Payload(), payload.data(), payload.size());
    ASSERT_TRUE(Rig().control->Route(std::move(block)));
}

std::vector<uint8_t> SamplingRun::Words(int16_t channel, const std::vector<int16_t>& samples)
{
    // High byte first: channel 1 with the sample -2 becomes 00 01 FF FE.
    std::vector<uint8_t> bytes{uint8_t(uint16_t(channel) >> 8), uint8_t(channel)};
    for (int16_t sample : samples) {
        bytes.push_back(uint8_t(uint16_t(sample) >> 8));
        bytes.push_back(uint8_t(sample));
    }
    return bytes;
}

std::vector<std::vector<int64_t>> SamplingRun::Sent(uint16_t selector, const std::string& classCode)
{
    std::vector<std::vector<int64_t>> sent;
    for (const SimulatedNodes::Request& request : Rig().nodes.Log(selector))
        if (request.classCode == classCode)
            sent.push_back(request.values);
    return sent;
}
