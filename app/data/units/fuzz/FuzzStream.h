#pragma once
// The stream the units fuzz targets read: the first byte picks the stream format (1-14),
// the rest is the record after the format's header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/persist/BinStream.h"

namespace units_fuzz {

constexpr uint32_t kFormats = 14;
constexpr uint32_t kFirstTableFormat = 6;

inline std::vector<uint8_t> StreamBytes(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    const uint32_t format = size > 0 ? data[0] % kFormats + 1 : 1;
    auto put = [&bytes](uint32_t word) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    };
    if (format > 1)
        put(Kel::HeaderWord(format));
    if (format >= kFirstTableFormat) {
        put(Kel::kTableMode);
        put(0);
        put(0);
    }
    if (size > 1)
        bytes.insert(bytes.end(), data + 1, data + size);
    return bytes;
}

} // namespace units_fuzz
