/*
 * Picks a USB error's text as it is raised: kinds 14 to 17 index a table from zero, so 16 takes
 * entry 2, and other kinds share one fallback text.
 */
#include "hardware/driver/links/usb/UsbError.h"

#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/statics/DriverStatics.h"

namespace {

constexpr UINT kInvalidUsbKindText = 19814;

Kel::String UsbKindText(int32_t kind)
{
    if (kind >= DXUSB::UsbError::kDisconnected && kind <= DXUSB::UsbError::kUnknown)
        return DriverStatics::UsbErrorTexts()[kind - DXUSB::UsbError::kDisconnected];
    return DriverText(kInvalidUsbKindText);
}

} // namespace

namespace DXUSB {

UsbError::UsbError(int32_t kind, int32_t detail) : ConnectionError(kind, detail, UsbKindText(kind)) {}

} // namespace DXUSB
