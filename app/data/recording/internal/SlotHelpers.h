#pragma once
// What the recording's slot files share.
#include <cstdint>

namespace Kymar::recording_detail {

// The most segments a recording holds: segment numbers above are reserved.
inline constexpr uint32_t kMaxSegments = 0xFFF8;

// A Boolean out-argument as the slots hand it over (-1 true, 0 false); none is asked for
// when the pointer is null.
inline void SetBool(short* out, bool value)
{
    if (out)
        *out = value ? -1 : 0;
}

} // namespace Kymar::recording_detail
