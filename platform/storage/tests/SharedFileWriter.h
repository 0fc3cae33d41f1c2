#pragma once
// What the writer process of the sharing test writes in each round, so that a reader can
// tell a whole stream of one round from a mix.
#include <cstdint>
#include <vector>

namespace storage_test {

inline constexpr uint32_t kSharedDataSize = 100000;
inline constexpr uint32_t kSharedOtherSize = 50000;

// Every byte depends on the round and its place; a stream of one round matches exactly one.
inline std::vector<uint8_t> RoundBytes(uint32_t round, uint32_t size, uint32_t salt)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131u + round * 7919u + salt) >> (i % 3));
    return bytes;
}

} // namespace storage_test
