/*
 * Decodes big-endian reply payloads into plain values, checking the length before reading. The
 * readers share no state and differ in how they report a short payload: the gain list throws,
 * while the others return an empty optional. The two sampler readers demand only the fixed header
 * and take the per-channel values as far as they come.
 */
#include "hardware/driver/signalpath/NodeReplies.h"

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/unit/SError.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::ReadBE32;

std::vector<int32_t> ReadGainList(std::span<const uint8_t> payload)
{
    if (payload.size() < 2)
        throw SError(SError::CommsError, 0);
    const size_t count = ReadBE16(payload.data());
    // The size check above keeps this subtraction from wrapping. Ten bytes hold at most (10 - 2) /
    // 4 = 2 gains, so a count of 3 throws.
    if (count > (payload.size() - 2) / 4)
        throw SError(SError::CommsError, 0);
    std::vector<int32_t> gains;
    gains.reserve(count);
    for (size_t i = 0; i < count; ++i)
        gains.push_back(static_cast<int32_t>(ReadBE32(payload.data() + 2 + 4 * i)));
    return gains;
}

std::optional<SamplerInfo> ReadSamplerInfo(std::span<const uint8_t> payload)
{
    if (payload.size() < SamplerInfo::kHeaderSize)
        return std::nullopt;
    SamplerInfo info;
    info.minimumIntervalNs = ReadBE32(payload.data());
    info.adcBits = ReadBE16(payload.data() + 4);
    info.digitalInputs = ReadBE16(payload.data() + 6);
    info.analogInputs = ReadBE16(payload.data() + 8);
    for (size_t i = 0; i < SamplerInfo::kChannelValues; ++i) {
        const size_t at = SamplerInfo::kHeaderSize + 2 * i;
        // A payload of 13 bytes yields one value, at offset 10; the next would need bytes 12 and
        // 13, so the loop ends and the remaining values stay 0.
        if (at + 2 > payload.size())
            break;
        info.channelValues[i] = ReadBE16(payload.data() + at);
    }
    return info;
}

std::optional<OutputSamplerInfo> ReadOutputSamplerInfo(std::span<const uint8_t> payload)
{
    if (payload.size() < OutputSamplerInfo::kHeaderSize)
        return std::nullopt;
    OutputSamplerInfo info;
    info.dacBits = ReadBE16(payload.data());
    info.digitalOutputs = ReadBE16(payload.data() + 2);
    info.analogOutputs = ReadBE16(payload.data() + 4);
    for (size_t i = 0; i < OutputSamplerInfo::kChannelValues; ++i) {
        const size_t at = OutputSamplerInfo::kHeaderSize + 2 * i;
        if (at + 2 > payload.size())
            break;
        info.outputValues[i] = ReadBE16(payload.data() + at);
    }
    return info;
}

std::optional<std::array<uint16_t, 16>> ReadBitKinds(std::span<const uint8_t> payload)
{
    std::array<uint16_t, 16> kinds{};
    if (payload.size() < 2 * kinds.size())
        return std::nullopt;
    for (size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = ReadBE16(payload.data() + 2 * i);
    return kinds;
}

std::optional<ConnectionType> ReadConnectionType(std::span<const uint8_t> payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    ConnectionType type;
    type.singleEndedCapable = (payload[1] & 1) != 0;
    // This bit is inverted: set means AC is not available. A second byte of 1 makes both flags
    // true, 2 makes both false.
    type.acAvailable = (payload[1] & 2) == 0;
    return type;
}

std::optional<uint16_t> ReadWordReply(std::span<const uint8_t> payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    return ReadBE16(payload.data());
}
