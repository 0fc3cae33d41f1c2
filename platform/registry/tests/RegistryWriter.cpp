// A process that writes registry values one after the other, for tests that kill writers.
//     registry_test_writer <writer> <first> <count>
// After a line on standard input it sets the DWORD values "v<i>" = i, for i from first on
// (count of them; 0 for ever), under HKEY_CURRENT_USER\Writers\W<writer>, and prints i on a
// line of its own once the write is complete. A failed write ends it with exit code 1.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/registry/Registry.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::string go;
    std::getline(std::cin, go);
    const std::u16string path = u"Writers\\W" + Utf8ToUtf16(argv[1]);
    const unsigned long first = std::stoul(argv[2]);
    const unsigned long count = std::stoul(argv[3]);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    for (unsigned long i = first; count == 0 || i < first + count; ++i) {
        const std::u16string name = u"v" + Utf8ToUtf16(std::to_string(i));
        const DWORD value = static_cast<DWORD>(i);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
            ERROR_SUCCESS)
            return 1;
        std::printf("%lu\n", i);
        std::fflush(stdout);
    }
    RegCloseKey(key);
    return 0;
}
