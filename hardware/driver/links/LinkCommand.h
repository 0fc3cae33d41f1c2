#pragma once
// The command block a connection carries out: 32 command bytes (the command, then the
// sense area a SCSI command fills), the data and their length.
#include <array>
#include <cstdint>

namespace LinkCommands {
inline constexpr uint8_t kTestUnitReady = 0;
inline constexpr uint8_t kReceiveMessage = 2;
inline constexpr uint8_t kRequestSense = 3;
inline constexpr uint8_t kSendMessage = 6;
inline constexpr uint8_t kUnitCommand = 9;
inline constexpr uint8_t kOpenConnection = 12;
inline constexpr uint8_t kInquiry = 18;
inline constexpr uint8_t kRead10 = 40;
inline constexpr uint8_t kWrite10 = 42;
inline constexpr uint8_t kAlignedAddress = 254;
inline constexpr uint8_t kAlignmentMask = 255;
} // namespace LinkCommands

struct LinkCommand {
    static constexpr int kCommandSize = 32;
    static constexpr int kSenseOffset = 16;

    std::array<uint8_t, kCommandSize> bytes{};
    uint8_t* data = nullptr;
    // The buffer's size on entry; what a transfer wrote or delivered on return.
    uint32_t dataLength = 0;

    uint8_t Code() const { return bytes[0]; }
    // Bytes 1-2 as the unit sent them.
    std::array<uint8_t, 2> ConnectionId() const { return {bytes[1], bytes[2]}; }
    uint16_t TransferLength() const { return static_cast<uint16_t>((bytes[3] << 8) | bytes[4]); }
};
