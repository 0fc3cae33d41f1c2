#pragma once
// The units on USB as the driver expects to find them: a list of device paths of the Windows
// form, a device opened by its path (its descriptors, strings and the application id of the
// open), and its two bulk pipes. Failures are the Windows system error numbers the driver
// reacts to, with the text of the library below. The only code that reaches libusb.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace usbdev {

// Windows system errors the link reports.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorCrc = 23;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

struct UsbIds {
    uint16_t vendor;
    uint16_t product;
};

// The ids of real units. None are known yet: the list of the maker's ids is still to come.
inline constexpr std::array<UsbIds, 0> kUnitUsbIds{};
// The pair the simulated unit of the tests answers to (the pid.codes test id).
inline constexpr UsbIds kTestUnitUsbIds{0x1209, 0x0001};

// Whether a device of these ids is a unit.
bool IsUnitDevice(uint16_t vendor, uint16_t product);

// The outcome of a call: a Windows system error (0 for success) and the library's text.
struct UsbStatus {
    uint32_t error = kErrorSuccess;
    std::string text;

    bool Ok() const { return error == kErrorSuccess; }
    static UsbStatus Success() { return {}; }
};

// A bulk pipe of an open unit. Transfers wait a bounded time: a read that times out
// returns what came (perhaps nothing); a write that times out fails.
class UsbPipe {
public:
    virtual ~UsbPipe() = default;
    virtual UsbStatus Read(uint8_t* data, uint32_t size, uint32_t& received) = 0;
    virtual UsbStatus Write(const uint8_t* data, uint32_t size, uint32_t& written) = 0;
};

enum class PipeDirection { kIn, kOut };

// An open unit: the control handle of the driver.
class UsbDevice {
public:
    static constexpr int kDescriptorSize = 18;
    static constexpr uint16_t kEnglishUs = 0x0409;

    virtual ~UsbDevice() = default;
    virtual UsbStatus DeviceDescriptor(std::array<uint8_t, kDescriptorSize>& descriptor) = 0;
    // The string without its two-byte header, as UTF-16.
    virtual UsbStatus StringDescriptor(uint16_t index, uint16_t language, std::u16string& text) = 0;
    // The id of this open, never 0xFFFF.
    virtual UsbStatus ApplicationId(uint16_t& id) = 0;
    virtual UsbStatus DriverVersionText(std::string& text) = 0;
    virtual UsbStatus DriverNameText(std::string& text) = 0;
    // A pipe of the unit's vendor interface; it stays usable after the device is closed.
    virtual UsbStatus OpenPipe(PipeDirection direction, std::unique_ptr<UsbPipe>& pipe) = 0;
};

// The units present. The device list is one snapshot, shared by its users, opened on
// demand and destroyed by them.
class UsbBus {
public:
    virtual ~UsbBus() = default;
    // False when the library cannot be used (the set-up functions of the original).
    virtual bool Available() = 0;
    virtual bool OpenDeviceList() = 0;
    virtual bool DeviceListOpen() = 0;
    virtual void DestroyDeviceList() = 0;
    // The path of the unit at an index of the open list: kErrorNoMoreItems past its end,
    // kErrorInvalidHandle without a list.
    virtual UsbStatus EnumerateInterface(int index, std::u16string& path) = 0;
    virtual UsbStatus Open(const std::u16string& path, std::unique_ptr<UsbDevice>& device) = 0;
};

// The bus of the machine, over libusb.
UsbBus& SystemUsbBus();

// The device path of a unit: \\?\usb#vid_VVVV&pid_PPPP#<serial>#<bus>-<ports>.
std::u16string UnitDevicePath(uint16_t vendor, uint16_t product, std::u16string_view serial, int bus,
                              std::span<const uint8_t> ports);

} // namespace usbdev
