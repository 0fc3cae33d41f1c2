#include "base/system/RegistryKey.h"

#include <vector>

namespace Kel {

bool RegistryKey::Create(bool localMachine, const char16_t* subKey)
{
    if (open_)
        return true;
    HKEY root = localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    open_ = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
    if (!open_)
        key_ = nullptr;
    return open_;
}

bool RegistryKey::QueryString(const char16_t* valueName, String& result) const
{
    if (!open_)
        return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    std::vector<char16_t> chars(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key_, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(chars.data()), &size) != ERROR_SUCCESS)
        return false;
    chars[size / 2] = u'\0';  // a value stored without its terminator stays bounded
    result = String(chars.data());
    return true;
}

void RegistryKey::Close()
{
    if (!open_)
        return;
    RegCloseKey(key_);
    key_ = nullptr;
    open_ = false;
}

}  // namespace Kel
