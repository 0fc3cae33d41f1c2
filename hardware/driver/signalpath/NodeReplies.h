#pragma once
// The unit's answers to the node queries, read from a reply's payload. Every reader keeps to
// the payload it is given: a payload too short for what it states is refused (nullopt), and a
// gain list whose count the payload cannot hold raises SError CommsError.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace NodeQuery {
inline constexpr uint16_t kGetOneSample = 4200;
inline constexpr uint16_t kGetSamplerInfo = 4201;
inline constexpr uint16_t kGetOSamplerInfo = 4202;
inline constexpr uint16_t kGetOffset = 4203;
inline constexpr uint16_t kGetChannel = 4300;
inline constexpr uint16_t kGetConnection = 4302;
inline constexpr uint16_t kDescribeBits = 4401;
inline constexpr uint16_t kGetGains = 4410;
inline constexpr uint16_t kChannelNum = 6008;
inline constexpr uint16_t kConnType = 6015;
inline constexpr uint16_t kSampleCost = 6020;
inline constexpr uint16_t kOneSample = 6100;
inline constexpr uint16_t kSamplerInfo = 6101;
inline constexpr uint16_t kOSamplerInfo = 6102;
inline constexpr uint16_t kGainList = 6103;
inline constexpr uint16_t kBitSrcDesc = 6105;
} // namespace NodeQuery

struct SamplerInfo {
    static constexpr size_t kChannelValues = 32;
    static constexpr size_t kHeaderSize = 10;
    uint32_t minimumIntervalNs = 0;
    uint16_t adcBits = 0;
    uint16_t digitalInputs = 0;
    uint16_t analogInputs = 0;
    std::array<uint16_t, kChannelValues> channelValues{};
};

struct OutputSamplerInfo {
    static constexpr size_t kChannelValues = 32;
    static constexpr size_t kHeaderSize = 6;
    uint16_t dacBits = 0;
    uint16_t digitalOutputs = 0;
    uint16_t analogOutputs = 0;
    std::array<uint16_t, kChannelValues> outputValues{};
};

struct ConnectionType {
    bool singleEndedCapable = false;
    bool acAvailable = true;
};

// sGainList: the gains in microvolts, in the unit's order.
std::vector<int32_t> ReadGainList(std::span<const uint8_t> payload);
// sSamplerInfo and sOSamplerInfo: the fixed fields, then as many per-channel values as come.
std::optional<SamplerInfo> ReadSamplerInfo(std::span<const uint8_t> payload);
std::optional<OutputSamplerInfo> ReadOutputSamplerInfo(std::span<const uint8_t> payload);
// sBitSrcDesc: a 16-bit kind for each of the 16 lines.
std::optional<std::array<uint16_t, 16>> ReadBitKinds(std::span<const uint8_t> payload);
std::optional<ConnectionType> ReadConnectionType(std::span<const uint8_t> payload);
// sSampleCost, sChannelNum, sOneSample and the like: one 16-bit value.
std::optional<uint16_t> ReadWordReply(std::span<const uint8_t> payload);
