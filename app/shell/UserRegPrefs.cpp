/*
 * Loads a user's preferences from one registry key at construction and writes changes back to it.
 * The constructor opens the key, reads the values through the three typed readers and then records
 * the running version. The readers leave their output alone on failure, so a missing key or value
 * leaves the member defaults in force. The key stays open for later writes by
 * SetDiskBufferSettings.
 */
#include "app/shell/UserRegPrefs.h"

#include <cstdint>

#include "platform/registry/Registry.h"

namespace {

constexpr char16_t kVersionValue[] = u"Version";
constexpr char16_t kRestoreSettingsValue[] = u"RestoreSettings";
constexpr char16_t kDiskBufUpdateValue[] = u"DiskBufUpdate";
constexpr char16_t kDiskBufDriveValue[] = u"DiskBufDrive";
constexpr char16_t kBlockMemoryValue[] = u"BlockMemoryMB";
// Texts longer than this are not read.
constexpr DWORD kMaxTextBytes = 512;

void WriteString(HKEY key, const char16_t* name, const Kel::String& text)
{
    // The size is in bytes and includes the terminating zero: "1.2" takes (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((text.Length() + 1) * sizeof(char16_t));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

void WriteFlag(HKEY key, const char16_t* name, bool flag)
{
    const DWORD value = flag ? 1 : 0;
    BYTE bytes[sizeof value];
    for (size_t i = 0; i < sizeof value; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    RegSetValueExW(key, name, 0, REG_DWORD, bytes, sizeof bytes);
}

} // namespace

UserRegPrefs::UserRegPrefs(const Kel::String& registryPath, const Kel::String& runningVersion)
    : m_registryPath(registryPath), m_runningVersion(runningVersion)
{
    m_key.Create(false, m_registryPath.c_str());
    // Each value is read only when the ones before it were.
    if (ReadString(kVersionValue, m_storedVersion)) {
        bool update = m_diskBuffer.update;
        Kel::String drive;
        // The update flag and the drive are read independently, and one is kept even if the other
        // is missing. The restore flag is read just when both were found; otherwise it stays
        // false.
        const bool haveUpdate = ReadFlag(kDiskBufUpdateValue, update);
        const bool haveDrive = ReadString(kDiskBufDriveValue, drive);
        if (haveUpdate)
            m_diskBuffer.update = update;
        if (haveDrive)
            m_diskBuffer.drive = drive;
        if (haveUpdate && haveDrive)
            ReadFlag(kRestoreSettingsValue, m_restoreSettings);
    }
    // This value doesn't depend on a stored version being present.
    ReadNumber(kBlockMemoryValue, m_blockMemoryMiB);
    // m_storedVersion isn't changed here, so StoredVersion() still gives the version found at
    // start, or an empty text if there was none.
    if (!(m_storedVersion == m_runningVersion) && m_key.IsOpen())
        WriteString(m_key.Handle(), kVersionValue, m_runningVersion);
}

bool UserRegPrefs::ReadString(const char16_t* name, Kel::String& value) const
{
    if (!m_key.IsOpen())
        return false;
    DWORD type = 0, size = 0;
    // A first query without a buffer gets the size in bytes; 512 bytes hold 255 characters and the
    // terminating zero.
    if (RegQueryValueExW(m_key.Handle(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size > kMaxTextBytes)
        return false;
    return m_key.QueryString(name, value);
}

bool UserRegPrefs::ReadFlag(const char16_t* name, bool& value) const
{
    if (!m_key.IsOpen())
        return false;
    DWORD type = 0, size = 0;
    BYTE bytes[sizeof(DWORD)] = {};
    size = sizeof bytes;
    // A value of another type counts as not read.
    if (RegQueryValueExW(m_key.Handle(), name, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof bytes)
        return false;
    // A set bit in whichever byte makes the flag true, so a stored 256 counts as true just as 1
    // does.
    value = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
    return true;
}

bool UserRegPrefs::ReadNumber(const char16_t* name, uint32_t& value) const
{
    if (!m_key.IsOpen())
        return false;
    DWORD type = 0;
    BYTE bytes[sizeof(DWORD)] = {};
    DWORD size = sizeof bytes;
    if (RegQueryValueExW(m_key.Handle(), name, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof bytes)
        return false;
    // Puts the lowest byte first: the bytes 00 02 00 00 give 512.
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return true;
}

void UserRegPrefs::SetDiskBufferSettings(const DiskBufferSettings& settings)
{
    // The settings hold for this run even if the key couldn't be opened.
    m_diskBuffer = settings;
    if (!m_key.IsOpen())
        return;
    WriteFlag(m_key.Handle(), kDiskBufUpdateValue, m_diskBuffer.update);
    WriteString(m_key.Handle(), kDiskBufDriveValue, m_diskBuffer.drive);
}
