#pragma once
// ScriptedUsbBus: a USB bus in memory for the link's tests, fuzz target and benchmark. Its
// units open as scripted; their bulk-in pipe returns the chunks of a script (or what a
// source writes), the bulk-out pipe keeps what was written, and failures come on demand.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/usb/UsbBus.h"

class ScriptedUsbBus : public usbdev::UsbBus {
public:
    struct Unit {
        std::u16string path;
        std::u16string product = u"Sim Unit";
        std::u16string serial = u"SIM0001";
        uint16_t usbRelease = 0x0200;
    };

    bool Available() override { return available; }
    bool OpenDeviceList() override;
    bool DeviceListOpen() override { return m_listOpen; }
    void DestroyDeviceList() override { m_listOpen = false; }
    usbdev::UsbStatus EnumerateInterface(int index, std::u16string& path) override;
    usbdev::UsbStatus Open(const std::u16string& path, std::unique_ptr<usbdev::UsbDevice>& device) override;

    // A chunk of the bulk-in stream; a read takes as much of the first chunk as it asks for.
    void Script(std::vector<uint8_t> chunk) { chunks.push_back(std::move(chunk)); }

    bool available = true;
    std::vector<Unit> units;
    // Whether an open succeeds now; every open succeeds without one.
    std::function<bool()> opens;
    int openAttempts = 0;
    bool applicationIdFails = false;

    std::deque<std::vector<uint8_t>> chunks;
    // Writes a read's bytes instead of the script when set; returns how many it wrote.
    std::function<uint32_t(uint8_t* data, uint32_t size)> source;
    std::vector<uint32_t> readSizes;
    std::vector<std::vector<uint8_t>> writes;
    // Also given every write's bytes when set.
    std::function<void(const uint8_t* data, uint32_t size)> sink;
    // The next read or write fails with this, once.
    std::optional<usbdev::UsbStatus> readFailure;
    std::optional<usbdev::UsbStatus> writeFailure;

private:
    bool m_listOpen = false;
    uint16_t m_nextApplicationId = 1;
};
