#pragma once
// The storage modes the settings documents open and create their storages with.
#include "platform/storage/Storage.h"

namespace Kymar {

inline constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;           // 0x10
inline constexpr DWORD kReadWriteExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE; // 0x12

} // namespace Kymar
