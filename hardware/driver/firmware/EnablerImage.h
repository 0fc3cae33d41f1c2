#pragma once
// Enabler images: update images whose records are device messages for a newer unit's boot
// firmware, each block guarded by a condition on values the unit reports. UpdateBlue checks
// an image and plays it into the unit over the connection, on connection id 0.
#include <cstddef>
#include <cstdint>

class TVConnection;

// The outcome of applying an image; a negative value is the device error the unit returned.
namespace EnablerStatus {
inline constexpr int kApplied = 0;
inline constexpr int kCrcMismatch = 1;
inline constexpr int kBadRecord = 2;
inline constexpr int kUnknownFormat = 3;
inline constexpr int kNotForThisUnit = 4;
inline constexpr int kUnexpectedReply = 5;
inline constexpr int kSendFailed = 6;
inline constexpr int kNoReply = 7;
inline constexpr int kAlreadyUpdated = 8;
inline constexpr int kRestarted = 9;
inline constexpr int kBadWrapper = 10;
inline constexpr int kNoEnablerFile = 11;

inline bool IsSuccess(int status) { return status == kApplied || status == kAlreadyUpdated; }
} // namespace EnablerStatus

namespace EnablerLayout {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kVersionKey = 4;
inline constexpr size_t kCrc = 8;
inline constexpr size_t kFormat = 12;
inline constexpr size_t kText = 16;
inline constexpr size_t kTrailer = 8;
inline constexpr uint8_t kFormatVersion = 2;
// Conditions nested deeper than this are refused as damage.
inline constexpr int kDeepestCondition = 32;
} // namespace EnablerLayout

// Condition opcodes.
namespace EnablerCondition {
inline constexpr uint8_t kAlways = 0;
inline constexpr uint8_t kAnswers = 1;
inline constexpr uint8_t kEquals = 2;
inline constexpr uint8_t kDiffers = 3;
inline constexpr uint8_t kBelowUnit = 4; // the value is less than the unit's
inline constexpr uint8_t kUnitBelow = 5; // the unit's value is less than the value
inline constexpr uint8_t kNot = 6;
inline constexpr uint8_t kAll = 7;
inline constexpr uint8_t kAny = 8;
} // namespace EnablerCondition

namespace UpdateSelectors {
inline constexpr uint16_t kNoErrors = 0;
inline constexpr uint16_t kError = 1;
inline constexpr uint16_t kFarewell = 3;
inline constexpr uint16_t kRestart = 2266;
inline constexpr uint16_t kGetDescriptorValue = 4015;
inline constexpr uint16_t kDescriptorValue = 6031;
} // namespace UpdateSelectors

// The image's check value: the IEEE CRC-32 (reflected, started at all ones, without the
// final complement) over the image with bytes 8-11 taken as 0. The table is built afresh.
uint32_t EnablerCrc(const uint8_t* image, size_t size);

// Checks and applies an image (or a program file that wraps one) to the unit.
int UpdateBlue(const uint8_t* image, size_t size, TVConnection& connection);

// One update message in wire form (header and payload) to the unit: 0 sent, 1 failed.
int SendUpdateMessage(TVConnection& connection, const uint8_t* message, size_t length);
// The next update message of the unit, from its header on (8 + payloadSize bytes), into the
// destination: 0 received, 1 failed or no message within 9999 ms.
int GetUpdateReply(TVConnection& connection, uint8_t* destination, uint16_t payloadSize);

// A descriptor value of the unit's boot firmware. A failed send or receive is given as
// status 6 or 7 in failure, else failure is 0.
struct UnitValue {
    bool answered = false;
    uint32_t value = 0;
    int failure = 0;
};
// The key as its four bytes in the order they go to the unit.
UnitValue QueryUnitValue(TVConnection& connection, const uint8_t key[4]);
