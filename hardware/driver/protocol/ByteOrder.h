#pragma once
// Big-endian words of device payloads, and four-character codes.
#include <cstdint>
#include <string_view>

namespace DeviceBytes {

inline uint16_t ReadBE16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }
inline uint32_t ReadBE32(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}
inline void WriteBE16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}
inline void WriteBE32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// A four-character code travels as its bytes in reading order: byte i of the text is bits
// 8i .. 8i + 7 of the value.
inline void WriteCode(uint8_t* at, uint32_t code)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(code >> (8 * i));
}
inline uint32_t ReadCode(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

} // namespace DeviceBytes

// The value of a four-character code of the unit ("TCon", "Clss", "vROM"), whose
// little-endian bytes spell the text. Multi-character literals would give the opposite order.
constexpr uint32_t FourCC(std::string_view text)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        value |= uint32_t(static_cast<uint8_t>(text[i])) << (8 * i);
    return value;
}
