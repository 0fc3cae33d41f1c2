#pragma once
// DXUSB::UsbError: a failure of the USB link's message framing, its text chosen when raised.
#include "hardware/driver/links/ConnectionError.h"

namespace DXUSB {

class UsbError : public ConnectionError {
public:
    static constexpr int32_t kDisconnected = 14;
    static constexpr int32_t kBufferTooSmall = 15;
    static constexpr int32_t kBadLength = 16;
    static constexpr int32_t kUnknown = 17;

    explicit UsbError(int32_t kind, int32_t detail = 0);

    std::unique_ptr<ConnectionError> Clone() const override { return std::make_unique<UsbError>(*this); }
};

} // namespace DXUSB
