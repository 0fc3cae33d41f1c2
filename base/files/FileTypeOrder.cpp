/*
 * Asks each file-type object for its order number through COM and sorts the caller's pointers by
 * it, leaving their reference counts as they were.
 */
#include "base/files/FileTypeOrder.h"

#include <algorithm>

namespace Kel {

int FileTypeOrder(IUnknown* object)
{
    ISaveAsFileType* type = nullptr;
    if (!object || FAILED(object->QueryInterface(&type)) || !type)
        return kDefaultFileTypeOrder;
    int order = type->GetOrderNumber();
    type->Release();
    return order;
}

void SortFileTypes(std::vector<IUnknown*>& types)
{
    std::stable_sort(types.begin(), types.end(), [](IUnknown* a, IUnknown* b) { return FileTypeOrder(a) < FileTypeOrder(b); });
}

}  // namespace Kel
