#pragma once
// The per-user registry preferences: the data-buffering choice, the settings-restore
// choice and the version of the program that last ran for the user, under the program's
// key in HKEY_CURRENT_USER.
#include <cstdint>

#include "base/string/KelString.h"
#include "base/system/RegistryKey.h"

struct DiskBufferSettings {
    Kel::String unused; // the drive the buffer goes on when none is chosen: kept for the run, never stored
    Kel::String drive;
    bool update = true;
};

class UserRegPrefs {
public:
    // Reads the values and writes "Version" when it differs from the running version (or
    // could not be read). registryPath is "SOFTWARE\<company>\<product>".
    UserRegPrefs(const Kel::String& registryPath, const Kel::String& runningVersion);
    ~UserRegPrefs() = default;
    UserRegPrefs(const UserRegPrefs&) = delete;
    UserRegPrefs& operator=(const UserRegPrefs&) = delete;

    // Keeps the settings and writes "DiskBufUpdate" and "DiskBufDrive".
    void SetDiskBufferSettings(const DiskBufferSettings& settings);

    // Read by the document manager's disk buffering.
    const Kel::String& DiskBufferDrive() const { return m_diskBuffer.drive; }
    const Kel::String& DiskBufferMostFreeDrive() const { return m_diskBuffer.unused; }
    bool DiskBufferUpdate() const { return m_diskBuffer.update; }
    bool RestoreSettings() const { return m_restoreSettings; }
    // "BlockMemoryMB": the MiB of decoded blocks kept in memory while recordings are
    // browsed; 0 when the value is not there (the machine's default then holds).
    uint32_t BlockMemoryMiB() const { return m_blockMemoryMiB; }
    const Kel::String& StoredVersion() const { return m_storedVersion; }
    const Kel::String& RegistryPath() const { return m_registryPath; }
    const Kel::String& RunningVersion() const { return m_runningVersion; }

private:
    bool ReadString(const char16_t* name, Kel::String& value) const;
    bool ReadFlag(const char16_t* name, bool& value) const;
    bool ReadNumber(const char16_t* name, uint32_t& value) const;

    Kel::String m_registryPath;
    Kel::String m_runningVersion;
    Kel::String m_storedVersion;
    Kel::RegistryKey m_key;
    DiskBufferSettings m_diskBuffer;
    bool m_restoreSettings = false;
    uint32_t m_blockMemoryMiB = 0;
};
