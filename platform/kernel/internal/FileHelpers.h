#pragma once
// What the kernel's file functions share: failing with a system error, wide texts from
// the callers' pointers, and file times from Unix times.
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/crt/WideChar.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/internal/SystemError.h"

namespace kernel {

// Seconds between 1601 (FILETIME) and 1970 (Unix time), and FILETIME units per second.
inline constexpr uint64_t kEpochDifference = 11644473600ull;
inline constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;

// Sets the thread's last error and answers FALSE, as the failing call does.
inline BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

inline BOOL FailFromErrno() { return Fail(ErrorFromErrno(errno)); }

inline std::u16string ToText(LPCWSTR text)
{
    return text ? std::u16string(text, crt::wcslen(text)) : std::u16string();
}

inline FILETIME ToFileTime(const timespec& time)
{
    const uint64_t units = (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * kFileTimeUnitsPerSecond +
                           static_cast<uint64_t>(time.tv_nsec) / 100;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(units);
    result.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return result;
}

} // namespace kernel
