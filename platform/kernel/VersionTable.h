#pragma once
// Version tables: what each deliverable carries in place of a version resource. A
// deliverable registers its table on its module handle while its static objects are
// built (VersionTableRegistration); readers ask by module for a key's text.
//
// Keys are the version-resource names ("CompanyName", "ProductName", "FileVersion", ...)
// and the system's own ("ExtensionCLSID", "InternalVersion", "InternalID"); they are
// compared without regard to case.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/Types.h"
#include "platform/resource/Module.h"

namespace kernel {

inline constexpr char16_t kVersionCompanyName[] = u"CompanyName";
inline constexpr char16_t kVersionProductName[] = u"ProductName";
inline constexpr char16_t kVersionFileVersion[] = u"FileVersion";
inline constexpr char16_t kVersionProductVersion[] = u"ProductVersion";
inline constexpr char16_t kVersionFileDescription[] = u"FileDescription";
inline constexpr char16_t kVersionExtensionClsid[] = u"ExtensionCLSID";
inline constexpr char16_t kVersionInternalVersion[] = u"InternalVersion";
inline constexpr char16_t kVersionInternalId[] = u"InternalID";
inline constexpr char16_t kVersionLegalCopyright[] = u"LegalCopyright";
inline constexpr char16_t kVersionOriginalFilename[] = u"OriginalFilename";
inline constexpr char16_t kVersionSpecialBuild[] = u"SpecialBuild";
inline constexpr char16_t kVersionBuildDate[] = u"BuildDate";
// The file flags of the fixed version information, as a number (VS_FF_* bits).
inline constexpr char16_t kVersionFileFlags[] = u"FileFlags";

inline constexpr DWORD VS_FF_DEBUG = 0x01;
inline constexpr DWORD VS_FF_PRERELEASE = 0x02;
inline constexpr DWORD VS_FF_PATCHED = 0x04;
inline constexpr DWORD VS_FF_PRIVATEBUILD = 0x08;
inline constexpr DWORD VS_FF_SPECIALBUILD = 0x20;

struct VersionEntry {
    const char16_t* key = nullptr;
    const char16_t* value = nullptr;
};

class VersionTable {
public:
    VersionTable() = default;
    explicit VersionTable(std::span<const VersionEntry> entries);

    // A later entry of the same key replaces the earlier one.
    void Set(std::u16string_view key, std::u16string_view value);
    // Null when the table has no such key.
    const std::u16string* Find(std::u16string_view key) const;
    bool Query(std::u16string_view key, std::u16string& value) const;

    // A version key read as up to four numbers "5.0.0.12" into the two words of a fixed
    // version (major << 16 | minor, build << 16 | revision); false without one.
    bool GetFixedVersion(std::u16string_view key, DWORD& mostSignificant, DWORD& leastSignificant) const;
    bool GetFileVersion(DWORD& mostSignificant, DWORD& leastSignificant) const
    {
        return GetFixedVersion(kVersionFileVersion, mostSignificant, leastSignificant);
    }
    bool GetProductVersion(DWORD& mostSignificant, DWORD& leastSignificant) const
    {
        return GetFixedVersion(kVersionProductVersion, mostSignificant, leastSignificant);
    }
    // "FileFlags" as a decimal or 0x-prefixed hexadecimal number; 0 without one.
    DWORD GetFileFlags() const;
    bool Empty() const { return entries_.empty(); }

    const std::vector<std::pair<std::u16string, std::u16string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::u16string, std::u16string>> entries_;
};

// Adds the entries to the module's table (creating it).
void AddVersionTable(HMODULE module, std::span<const VersionEntry> entries);
// The module's table (a copy), or false when it has none.
bool GetVersionTable(HMODULE module, VersionTable& table);
// The text of one key of the module's table; false when there is none.
bool QueryVersionValue(HMODULE module, std::u16string_view key, std::u16string& value);
// Drops the module's table (for tests and unloaded modules).
void RemoveVersionTable(HMODULE module);

// A static object of this type registers a deliverable's version table at start-up.
class VersionTableRegistration {
public:
    VersionTableRegistration(HMODULE module, std::span<const VersionEntry> entries)
    {
        AddVersionTable(module, entries);
    }
};

} // namespace kernel
