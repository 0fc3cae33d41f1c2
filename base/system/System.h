#pragma once
// Small system services: text widening, the operating-system version as this platform
// answers it, the GUID text form, and a block of strings.
#include <cstdint>
#include <string>

#include "base/string/KelString.h"
#include "platform/com/CodePage.h"
#include "platform/com/Com.h"

namespace Kel {

// Converts into the buffer; null when either pointer is null or the conversion fails.
char16_t* ToWide(char16_t* buffer, const char* narrow, int bufferSize, UINT codePage = CP_ACP);

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OsVersion {
    DWORD size = 276;
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD platform = 0;
};

struct SystemInfo {
    DWORD pageSize = 4096;
    DWORD allocationGranularity = 65536;
    DWORD processors = 1;
    OsVersion version;
    DWORD granularityMask = 0;  // allocationGranularity - 1
};

// Made once per process. This platform answers as the NT platform, version 10.0.
const SystemInfo& GetSystemInfoCached();

bool IsWindows98OrMe(const OsVersion& v);
bool IsWindowsXPOrLater(const OsVersion& v);
bool IsWindows7OrLater(const OsVersion& v);
inline bool IsWindows98OrMe() { return IsWindows98OrMe(GetSystemInfoCached().version); }
inline bool IsWindowsXPOrLater() { return IsWindowsXPOrLater(GetSystemInfoCached().version); }
inline bool IsWindows7OrLater() { return IsWindows7OrLater(GetSystemInfoCached().version); }

class GuidString {
public:
    explicit GuidString(REFGUID guid = GUID_NULL) : m_guid(guid) {}
    // From its braced registry text; a malformed text leaves what the parser left.
    explicit GuidString(const char16_t* text);
    REFGUID Guid() const { return m_guid; }
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, made on first use and kept.
    const String& GetText() const;

private:
    GUID m_guid;
    mutable String m_text;
};

// One growing block: a NULL-terminated array of string pointers at its start, the
// strings at its end (strings grow downwards, pointers upwards).
class CSNB {
public:
    explicit CSNB(size_t initialBytes = 256);
    ~CSNB();
    CSNB(const CSNB&) = delete;
    CSNB& operator=(const CSNB&) = delete;

    void Add(const char16_t* text);
    // The NULL-terminated array of the strings added, in order.
    const char16_t* const* Strings() const { return reinterpret_cast<const char16_t* const*>(m_block); }
    size_t Count() const { return size_t(m_pointerEnd - reinterpret_cast<char16_t**>(m_block)); }
    size_t SizeInBytes() const { return size_t(m_units) * 4; }

private:
    uint32_t* m_block = nullptr;
    char16_t** m_pointerEnd = nullptr;  // the NULL entry
    char* m_stringStart = nullptr;
    uint32_t m_units = 0;
};

// The micro sign for the letter u; any other letter as it is.
char16_t PrefixLetter(char16_t letter);

}  // namespace Kel
