#pragma once
// The order of the Save As dialog's file types.
#include <vector>

#include "platform/com/Com.h"

// Answered by the file-type objects of the Save As dialog; its second operation gives the
// type's order number.
struct ISaveAsFileType : IUnknown {
    static constexpr IID iid = MakeGuid("D37E1349-DE8A-4FC9-80BC-A281E82AD2DE");
    // A place in the table of operations that nothing here calls: it keeps GetOrderNumber
    // the second operation after IUnknown's, where the file-type objects have it.
    virtual HRESULT ReservedSlot() = 0;
    virtual int GetOrderNumber() = 0;

protected:
    ~ISaveAsFileType() = default;
};

namespace Kel {

inline constexpr int kDefaultFileTypeOrder = 100;

// The order number of an object's ISaveAsFileType, 100 when it lacks the interface.
int FileTypeOrder(IUnknown* object);
// Smaller order numbers first, equal ones in their given order.
void SortFileTypes(std::vector<IUnknown*>& types);

}  // namespace Kel
