#pragma once
// UsbdevfsUnit: a UnitSimulator behind an emulated USB device. What the host writes to the
// bulk-out pipe goes to the unit as requests; a bulk-in read carries the unit's pending
// messages back as one stream, or a zero-length packet when there are none.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware/driver/testing/UnitSimulator.h"
#include "platform/device/usb/testing/UsbTestbed.h"

class UsbdevfsUnit : public usbdev::UsbDeviceModel {
public:
    explicit UsbdevfsUnit(UnitSimulator& unit);

    bool BulkOut(std::span<const uint8_t> bytes) override;
    bool BulkIn(uint32_t most, std::vector<uint8_t>& bytes) override;

    // From now on every transfer fails as on a device that was pulled out.
    void Unplug() { m_unplugged = true; }
    void Replug() { m_unplugged = false; }
    UnitSimulator& Unit() { return m_unit; }
    // The simulator's connection the device talks on.
    uint16_t Connection() const;

    // The emulated device of a simulated unit with the test ids.
    usbdev::UsbTestDevice Device(std::u16string product, std::u16string serial, int port);

private:
    UnitSimulator& m_unit;
    std::array<uint8_t, 2> m_connection{};
    std::mutex m_lock;
    std::vector<uint8_t> m_written; // a request not yet whole
    std::atomic<bool> m_unplugged{false};
};
