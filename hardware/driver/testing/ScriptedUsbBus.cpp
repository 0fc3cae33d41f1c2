/*
 * Every device and pipe made here holds a reference to the one bus object and keeps no stream
 * state of its own, so the bus must outlive them, and a half-read script carries on when a unit is
 * opened again. A caller opens the device list, walks the paths by index until the no-more-items
 * error, opens a device by path and takes pipes from it.
 */
#include "hardware/driver/testing/ScriptedUsbBus.h"

#include <algorithm>
#include <cstring>

namespace {

class ScriptedPipe final : public usbdev::UsbPipe {
public:
    explicit ScriptedPipe(ScriptedUsbBus& bus) : m_bus(bus) {}

    usbdev::UsbStatus Read(uint8_t* data, uint32_t size, uint32_t& received) override
    {
        received = 0;
        m_bus.readSizes.push_back(size);
        // The failure comes before any data is taken, so the read after it gets the bytes this one
        // would have had.
        if (m_bus.readFailure) {
            usbdev::UsbStatus failure = *m_bus.readFailure;
            m_bus.readFailure.reset();
            return failure;
        }
        // While a source is set the chunks stay untouched. The count it returns is capped, so
        // received never exceeds the caller's buffer.
        if (m_bus.source) {
            received = std::min(m_bus.source(data, size), size);
            return {};
        }
        // An exhausted script is a successful read of zero bytes, not an error.
        if (m_bus.chunks.empty())
            return {};
        // A read never joins two chunks: one of 10 bytes read 4 at a time gives 4, 4 and 2. An
        // empty chunk gives one read of zero bytes and is then dropped.
        std::vector<uint8_t>& chunk = m_bus.chunks.front();
        received = static_cast<uint32_t>(std::min<size_t>(chunk.size(), size));
        if (received)
            std::memcpy(data, chunk.data(), received);
        chunk.erase(chunk.begin(), chunk.begin() + received);
        if (chunk.empty())
            m_bus.chunks.pop_front();
        return {};
    }

    usbdev::UsbStatus Write(const uint8_t* data, uint32_t size, uint32_t& written) override
    {
        written = 0;
        // A failed write is neither recorded nor shown to the sink.
        if (m_bus.writeFailure) {
            usbdev::UsbStatus failure = *m_bus.writeFailure;
            m_bus.writeFailure.reset();
            return failure;
        }
        // Recorded before the sink runs, so a sink can find this write in the list, and can script
        // the chunks that answer it.
        m_bus.writes.emplace_back(data, data + size);
        written = size;
        if (m_bus.sink)
            m_bus.sink(data, size);
        return {};
    }

private:
    ScriptedUsbBus& m_bus;
};

class ScriptedDevice final : public usbdev::UsbDevice {
public:
    ScriptedDevice(ScriptedUsbBus& bus, ScriptedUsbBus::Unit unit, uint16_t id)
        : m_bus(bus), m_unit(std::move(unit)), m_id(id)
    {
    }

    usbdev::UsbStatus DeviceDescriptor(std::array<uint8_t, kDescriptorSize>& d) override
    {
        // The release goes low byte first: 0x0200 becomes 0x00, 0x02. The 1, 2, 3 near the end are
        // the string indexes that StringDescriptor answers.
        d = {18, 1, static_cast<uint8_t>(m_unit.usbRelease), static_cast<uint8_t>(m_unit.usbRelease >> 8),
             0, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
        return {};
    }
    usbdev::UsbStatus StringDescriptor(uint16_t index, uint16_t, std::u16string& text) override
    {
        text = index == 2 ? m_unit.product : index == 3 ? m_unit.serial : u"Simulated maker";
        return {};
    }
    usbdev::UsbStatus ApplicationId(uint16_t& id) override
    {
        id = m_id;
        if (m_bus.applicationIdFails)
            return {usbdev::kErrorGenFailure, "A device attached to the system is not functioning."};
        return {};
    }
    usbdev::UsbStatus DriverVersionText(std::string& text) override
    {
        text = "1.0.26";
        return {};
    }
    usbdev::UsbStatus DriverNameText(std::string& text) override
    {
        text = "libusb";
        return {};
    }
    usbdev::UsbStatus OpenPipe(usbdev::PipeDirection direction, std::unique_ptr<usbdev::UsbPipe>& pipe) override
    {
        (void)direction;
        pipe = std::make_unique<ScriptedPipe>(m_bus);
        return {};
    }

private:
    ScriptedUsbBus& m_bus;
    ScriptedUsbBus::Unit m_unit;
    uint16_t m_id;
};

} // namespace

bool ScriptedUsbBus::OpenDeviceList()
{
    if (!available)
        return false;
    m_listOpen = true;
    return true;
}

usbdev::UsbStatus ScriptedUsbBus::EnumerateInterface(int index, std::u16string& path)
{
    if (!m_listOpen)
        return {usbdev::kErrorInvalidHandle, "The handle is invalid."};
    if (index < 0 || static_cast<size_t>(index) >= units.size())
        return {usbdev::kErrorNoMoreItems, "No more data is available."};
    path = units[static_cast<size_t>(index)].path;
    return {};
}

usbdev::UsbStatus ScriptedUsbBus::Open(const std::u16string& path, std::unique_ptr<usbdev::UsbDevice>& device)
{
    ++openAttempts;
    // Cleared first, so a failed open never leaves the caller with an earlier device.
    device.reset();
    const auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.path == path; });
    if (unit == units.end() || (opens && !opens()))
        return {usbdev::kErrorDeviceNotConnected, "No such device (it may have been disconnected)"};
    // Ids run from 1 to 0xFFFE and then start over, so 0 and 0xFFFF are never given out.
    if (m_nextApplicationId == 0xFFFF)
        m_nextApplicationId = 1;
    // The device takes a copy of the unit, so later edits to units show only in the next open.
    device = std::make_unique<ScriptedDevice>(*this, *unit, m_nextApplicationId++);
    return {};
}
