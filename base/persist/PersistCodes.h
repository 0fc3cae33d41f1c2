#pragma once
// Result codes of the persisted-object streams (the system's own block 0x80048200 + i).
#include "base/errors/ResultCodes.h"

namespace Kel {

// An object index beyond the stream's object table.
inline constexpr HRESULT kPersistMapRead = KEL_E_MAPSTREAMREAD;
// A count or length whose check word does not match, or that exceeds the data.
inline constexpr HRESULT kPersistArraySize = KEL_E_ARRAYSIZE;
// A record written by a newer version than its class reads.
inline constexpr HRESULT kPersistNewerVersion = KEL_E_NEWERVERSION;
// Not a valid data file.
inline constexpr HRESULT kPersistNotValid = KEL_E_NOTVALIDFILE;
// No class object can load the record's type.
inline constexpr HRESULT kPersistNoClass = ToHResult(0x80048209);
// A damaged reference: identifier index, record word or check word.
inline constexpr HRESULT kPersistBadReference = ToHResult(0x8004820A);

} // namespace Kel
