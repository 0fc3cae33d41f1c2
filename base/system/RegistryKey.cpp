/*
 * Opens one registry key and reads text values from it; m_open tells whether the handle may be
 * used, and Close() resets both so that Create() can run again.
 */
#include "base/system/RegistryKey.h"

#include <vector>

namespace Kel {

bool RegistryKey::Create(bool localMachine, const char16_t* subKey)
{
    // An open key is kept and both arguments are ignored; call Close() first to switch keys.
    if (m_open)
        return true;
    HKEY root = localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    m_open = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key, nullptr) == ERROR_SUCCESS;
    if (!m_open)
        m_key = nullptr;
    return m_open;
}

bool RegistryKey::QueryString(const char16_t* valueName, String& result) const
{
    if (!m_open)
        return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(m_key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    // The first query gave the size in bytes: 16 bytes make 8 units, plus one for a forced NUL.
    std::vector<char16_t> chars(size / 2 + 1, u'\0');
    if (RegQueryValueExW(m_key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(chars.data()), &size) != ERROR_SUCCESS)
        return false;
    chars[size / 2] = u'\0';  // a value stored without its terminator stays bounded
    result = String(chars.data());
    return true;
}

void RegistryKey::Close()
{
    if (!m_open)
        return;
    RegCloseKey(m_key);
    m_key = nullptr;
    m_open = false;
}

}  // namespace Kel
