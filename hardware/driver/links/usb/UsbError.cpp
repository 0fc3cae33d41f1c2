#include "hardware/driver/links/usb/UsbError.h"

#include "hardware/driver/resources/DriverTexts.h"

namespace {

constexpr UINT kFirstUsbKindText = 19810;
constexpr UINT kInvalidUsbKindText = 19814;

Kel::String UsbKindText(int32_t kind)
{
    if (kind >= DXUSB::UsbError::kDisconnected && kind <= DXUSB::UsbError::kUnknown)
        return DriverText(kFirstUsbKindText + static_cast<UINT>(kind - DXUSB::UsbError::kDisconnected));
    return DriverText(kInvalidUsbKindText);
}

} // namespace

namespace DXUSB {

UsbError::UsbError(int32_t kind, int32_t detail) : ConnectionError(kind, detail, UsbKindText(kind)) {}

} // namespace DXUSB
