#pragma once
// The file's record fields are little-endian; the readers live in platform/com.
#include <cstdint>

#include "platform/com/LittleEndian.h"

namespace Kel::compound {

// Names compare without regard to this bit of each unit (ASCII case).
inline constexpr char16_t kCaseBit = 0x20;

using le::LoadFileTime;
using le::LoadGuid;
using le::LoadI32;
using le::LoadU16;
using le::LoadU32;
using le::StoreFileTime;
using le::StoreGuid;
using le::StoreI32;
using le::StoreU16;
using le::StoreU32;

} // namespace Kel::compound
