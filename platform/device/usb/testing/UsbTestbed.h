#pragma once
// Emulated USB devices for the tests: a umockdev testbed whose device nodes answer the usbdevfs
// calls of libusb (claim, release, URB submit, reap and discard) from a model of the device.
// The test program must run under umockdev-wrapper; InMockEnvironment says whether it does.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace usbdev {

// What an emulated device does with its bulk endpoints. Called on the testbed's own thread.
class UsbDeviceModel {
public:
    virtual ~UsbDeviceModel() = default;
    // Bytes the host wrote to the bulk-out endpoint; false when the device is gone.
    virtual bool BulkOut(std::span<const uint8_t> bytes) = 0;
    // What a read of up to `most` bytes from the bulk-in endpoint returns (nothing is a
    // zero-length packet); false when the device is gone.
    virtual bool BulkIn(uint32_t most, std::vector<uint8_t>& bytes) = 0;
};

struct UsbTestDevice {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t usbRelease = 0x0200;
    uint16_t deviceRelease = 0x0100;
    std::u16string manufacturer;
    std::u16string productName;
    std::u16string serial;
    int bus = 1;
    int port = 1;
    UsbDeviceModel* model = nullptr; // not owned; may be null for a device never talked to
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    static bool InMockEnvironment();

    // Adds a device with one vendor interface holding a bulk-in and a bulk-out endpoint.
    void AddDevice(const UsbTestDevice& device);

    // How many URBs of each kind reached the devices.
    int BulkInUrbs() const;
    int BulkOutUrbs() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace usbdev
