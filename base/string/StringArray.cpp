/*
 * Loads consecutive string-table ids into an array in order; a count of zero or less leaves it
 * empty.
 */
#include "base/string/StringArray.h"

namespace Kel {

StringArray::StringArray(HINSTANCE module, UINT firstId, int32_t count)
{
    if (count <= 0)
        return;
    Reallocate(count);
    for (int32_t i = 0; i < count; ++i)
        Add(String(module, firstId + static_cast<UINT>(i)));
}

StringArray::~StringArray()
{
    RemoveAll();
}

} // namespace Kel
