// A module that answers what its in-process version table holds.
#include <string>

#include "platform/kernel/VersionTable.h"

// Returns the length in UTF-16 units without the terminator, or -1 when the key is missing or no
// room remains for the terminator: seven units need a size of eight.
extern "C" __attribute__((visibility("default"))) int FixtureVersionValue(const char16_t* module, const char16_t* key,
                                                                          char16_t* out, int size)
{
    std::u16string value;
    if (!kernel::QueryVersionValue(resource::ModuleNamed(module), key, value) || static_cast<int>(value.size()) >= size)
        return -1;
    value.copy(out, value.size());
    out[value.size()] = u'\0';
    return static_cast<int>(value.size());
}
