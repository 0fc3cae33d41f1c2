#pragma once
// What the program's memory-mapped lock bytes tell their storage beyond IKelLockBytes:
// the extent of the view, so that a direct pointer never reaches past it.
#include "platform/com/Unknown.h"

namespace Kel {

struct IKelMappedView : IUnknown {
    static constexpr IID iid = MakeGuid("6B1F3C2E-7D44-4E0B-9A51-2C8E0F4D7A13");

    // The view's address and length in bytes (null and 0 when nothing is mapped).
    virtual HRESULT GetView(void** address, ULONGLONG* size) = 0;

protected:
    ~IKelMappedView() = default;
};

} // namespace Kel
