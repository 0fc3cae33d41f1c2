#pragma once
// What the recording window's view answers its document's services and the modules: the
// range it shows and each channel's display (its data range and height).
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace Kymar {

// What a module reads of one channel's display.
struct KymarChannelDisplay {
    uint32_t size = sizeof(KymarChannelDisplay);
    uint32_t reserved = 0;
    double bottom = 0;
    double top = 0;
    int32_t height = 0; // 0: not shown
    int32_t reserved2 = 0;
};
static_assert(sizeof(KymarChannelDisplay) == 32);

} // namespace Kymar

struct IKymarView : IUnknown {
    static constexpr IID iid = MakeGuid("E99E1950-6188-11D3-80B1-005004AD3C53");
    virtual HRESULT GetVisibleRange(int32_t* start, int32_t* end) = 0;
    // S_FALSE when no section can scroll.
    virtual HRESULT ScrollToPosition(uint32_t start, uint32_t end) = 0;
    virtual HRESULT GetTicksPerPixel(double* ticksPerPixel) = 0;
    virtual HRESULT GetChannelCount(int32_t reserved, int32_t* count) = 0;
    // The caller zeroes the record and sets its size.
    virtual HRESULT GetChannelDisplay(int32_t reserved, int32_t channel, Kymar::KymarChannelDisplay* display) = 0;
};
