#pragma once
// The event record every event enumerator exchanges, and what its consumers ask of one.
#include <bit>
#include <climits>
#include <cstdint>

#include "calc/framework/CalcProtocol.h"

namespace EventEnums {

// A value whose exponent bits are all set (NaN or infinite) is no value.
inline bool IsNoValue(double value)
{
    return (std::bit_cast<uint64_t>(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
inline bool IsNoValue(float value) { return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0x7F800000u; }
inline bool HasValue(const EventRecord& event) { return !IsNoValue(event.value); }

// The calculation no-value as an event value and as a sample.
inline double NoValueDouble() { return std::bit_cast<double>(kCalcNoValueDoubleBits); }
inline float NoValueFloat() { return std::bit_cast<float>(kCalcNoValueBits); }

// An event value as a sample: beyond the float range it becomes infinite (no value) rather than
// leaving the conversion undefined.
inline float ValueAsFloat(double value)
{
    constexpr double kLargest = 3.4028234663852886e38;
    if (value > kLargest)
        return std::bit_cast<float>(0x7F800000u);
    if (value < -kLargest)
        return std::bit_cast<float>(0xFF800000u);
    return static_cast<float>(value);
}

// a + b held inside the tick range.
inline int32_t SaturatedTick(int64_t a, int64_t b)
{
    const int64_t sum = a + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

} // namespace EventEnums
