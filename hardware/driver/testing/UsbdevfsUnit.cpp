/*
 * Turns a byte-stream pipe into whole command blocks for the simulator and back. Construction
 * opens one connection, and its two id bytes go into each later send and receive. BulkOut gathers
 * written bytes until a message is complete, while BulkIn packs as many pending messages as fit
 * into one read. One lock covers both directions, so a read never runs in the middle of a write.
 */
#include "hardware/driver/testing/UsbdevfsUnit.h"

#include <algorithm>

#include "hardware/driver/protocol/ByteOrder.h"
#include "platform/device/usb/UsbBus.h"

namespace {

constexpr size_t kWireHeader = 8;
constexpr size_t kNextSizeWord = 2;
constexpr uint16_t kNothing = 0xFFFF;

} // namespace

UsbdevfsUnit::UsbdevfsUnit(UnitSimulator& unit) : m_unit(unit)
{
    LinkCommand open;
    open.bytes[0] = LinkCommands::kOpenConnection;
    open.data = m_connection.data();
    open.dataLength = static_cast<uint32_t>(m_connection.size());
    ConnectionError error;
    m_unit.Execute(open, error);
}

uint16_t UsbdevfsUnit::Connection() const { return DeviceBytes::ReadBE16(m_connection.data()); }

bool UsbdevfsUnit::BulkOut(std::span<const uint8_t> bytes)
{
    if (m_unplugged)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_written.insert(m_written.end(), bytes.begin(), bytes.end());
    // The word at offset 4 is the payload length, so a message is 8 bytes plus that. An incomplete
    // one stays in m_written for the next write, and one write may also complete several.
    while (m_written.size() >= kWireHeader) {
        size_t whole = kWireHeader + DeviceBytes::ReadBE16(m_written.data() + 4);
        if (m_written.size() < whole)
            break;
        // An odd message goes out with a byte of padding.
        if ((whole & 1) && m_written.size() > whole)
            ++whole;
        // With a payload of 3, whole is 11. If a twelfth byte is present it leaves with the
        // message, so the next header starts at the right byte.
        std::vector<uint8_t> request(m_written.begin(), m_written.begin() + static_cast<std::ptrdiff_t>(whole));
        m_written.erase(m_written.begin(), m_written.begin() + static_cast<std::ptrdiff_t>(whole));
        LinkCommand send;
        send.bytes[0] = LinkCommands::kSendMessage;
        send.bytes[1] = m_connection[0];
        send.bytes[2] = m_connection[1];
        DeviceBytes::WriteBE16(send.bytes.data() + 3, static_cast<uint16_t>(whole));
        send.data = request.data();
        send.dataLength = static_cast<uint32_t>(request.size());
        ConnectionError error;
        m_unit.Execute(send, error);
    }
    return true;
}

bool UsbdevfsUnit::BulkIn(uint32_t most, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (m_unplugged)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> delivery;
    while (bytes.size() + kWireHeader <= most) {
        // The simulator puts a next-size word before each message, which the host's read does not
        // count. With most at 64 and 20 bytes already packed, the buffer is 44 + 2.
        delivery.assign(most - bytes.size() + kNextSizeWord, 0);
        LinkCommand receive;
        receive.bytes[0] = LinkCommands::kReceiveMessage;
        receive.bytes[1] = m_connection[0];
        receive.bytes[2] = m_connection[1];
        receive.data = delivery.data();
        receive.dataLength = static_cast<uint32_t>(delivery.size());
        ConnectionError error;
        if (!m_unit.Execute(receive, error) || receive.dataLength < kNextSizeWord + kWireHeader)
            break;
        // A message too big for the remaining room also ends the loop here and stays queued for a
        // later read.
        if (DeviceBytes::ReadBE16(delivery.data() + kNextSizeWord + 4) == kNothing)
            break;
        bytes.insert(bytes.end(), delivery.begin() + kNextSizeWord,
                     delivery.begin() + static_cast<std::ptrdiff_t>(receive.dataLength));
    }
    return true;
}

usbdev::UsbTestDevice UsbdevfsUnit::Device(std::u16string product, std::u16string serial, int port)
{
    usbdev::UsbTestDevice device;
    device.vendor = usbdev::kTestUnitUsbIds.vendor;
    device.product = usbdev::kTestUnitUsbIds.product;
    device.usbRelease = 0x0200;
    device.manufacturer = u"Simulated maker";
    device.productName = std::move(product);
    device.serial = std::move(serial);
    device.port = port;
    device.model = this;
    return device;
}
