/*
 * Reads settings from the user's win.ini. The integer reader loads the file and parses the value
 * itself, while the string reader passes the same path on to GetPrivateProfileStringW. In the
 * integer reader a null name, a file that fails to load and a missing key all give the default.
 */
#include "platform/kernel/Profile.h"

#include <limits>
#include <optional>

#include "platform/kernel/IniFile.h"
#include "platform/kernel/SpecialFolders.h"

namespace kernel {

std::u16string UserProfilePath() { return RoamingAppDataFolder() + u"win.ini"; }

} // namespace kernel

UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue)
{
    if (!section || !key)
        return UINT(defaultValue);
    kernel::IniFile file;
    if (!file.Load(kernel::UserProfilePath()))
        return UINT(defaultValue);
    std::optional<std::u16string> value = file.Value(section, key);
    if (!value)
        return UINT(defaultValue);
    size_t i = 0;
    bool negative = i < value->size() && (*value)[i] == u'-';
    if (negative)
        ++i;
    // Digits past what 32 bits hold wrap, as the system's conversion does.
    uint32_t number = 0;
    for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i)
        number = number * 10u + uint32_t((*value)[i] - u'0');
    // Negation is done unsigned: "-12" returns 4294967284, which is -12 when cast to int.
    return negative ? UINT(0u - number) : UINT(number);
}

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out, DWORD size)
{
    std::u16string path = kernel::UserProfilePath();
    return GetPrivateProfileStringW(section, key, defaultText, out, size, path.c_str());
}
