/*
 * Carries driver messages over a USB unit's bulk pipes and also walks the bus's list of
 * interfaces. Execute maps link commands to pipe traffic or answers them locally; received bytes
 * collect in one buffer, from which Receive cuts whole messages and Deliver hands them out. Open
 * obtains the control handle, both pipes and the application id, and failures close these handles
 * again. The device list belongs to the bus and is shared by its connections, while a recursive
 * mutex guards each connection's state because the locked methods call each other.
 */
#include "hardware/driver/links/usb/USBConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/bootlog/BootLog.h"
#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/usb/Rebooter.h"
#include "hardware/driver/links/usb/UsbError.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/resources/DriverTexts.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::WriteBE16;

namespace {

constexpr uint32_t kHeaderBytes = 8;
// A message is an 8-byte header, with its big-endian payload length at offset 4, followed by the
// payload. Delivery puts two bytes in front, so the fixed part is 10 bytes and the length moves to
// offset 6.
constexpr uint32_t kDeliveryPrefix = 10;
constexpr uint32_t kLengthOffset = 4;
constexpr uint32_t kLongestMessage = 0x7FFF;
constexpr uint32_t kDeliveredLength = 6;
constexpr uint16_t kNoMessage = 0xFFFF;
constexpr uint32_t kWholeRead = 32768;
constexpr int kProductStringIndex = 15;
constexpr int kSerialStringIndex = 16;
constexpr UINT kDescriptionText = 19815;
// The platform the restart wait was longer on is never the one this runs on.
constexpr bool kOnWindows9x = false;

// Shared by all connections of the process, so the disconnect line is written once until
// ForgetDisconnectLine clears the flag.
std::atomic<bool> g_disconnectWritten{false};

const Kel::String kUsbPrefix(u"USB:");

Kel::String Hex(uint32_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", value);
    return Kel::String(digits);
}

Kel::String Narrow(const std::string& text) { return Kel::String(text.c_str()); }

// These errors are reported as kUnitInUse and logged as a disconnect; the others become kIOError.
bool MeansUnitGone(uint32_t error)
{
    switch (error) {
    case usbdev::kErrorAccessDenied:
    case usbdev::kErrorInvalidHandle:
    case usbdev::kErrorCrc:
    case usbdev::kErrorOperationAborted:
    case usbdev::kErrorDeviceNotConnected:
        return true;
    default:
        return false;
    }
}

// Connection names carry the prefix but the bus opens bare paths: "USB:abc" becomes "abc", and a
// name without the prefix is returned unchanged.
Kel::String WithoutPrefix(const Kel::String& name)
{
    if (name.Length() >= kUsbPrefix.Length() && name.Mid(0, kUsbPrefix.Length()) == kUsbPrefix)
        return name.Mid(kUsbPrefix.Length(), name.Length() - kUsbPrefix.Length());
    return name;
}

// Stands in for a driver status where there is no handle to ask, so those cases take the same
// error path as a failed call.
const usbdev::UsbStatus kNoHandle{usbdev::kErrorInvalidHandle, "The handle is invalid."};

} // namespace

USBConnection::USBConnection(usbdev::UsbBus& bus) : m_bus(bus), m_buffer(new uint8_t[kReceiveBufferSize])
{
    OpenDeviceList();
    // A list that another connection left open is walked from its start too.
    if (m_bus.DeviceListOpen())
        m_enumerationIndex = 0;
}

USBConnection::USBConnection(const Kel::String& path, usbdev::UsbBus& bus)
    : m_bus(bus), m_buffer(new uint8_t[kReceiveBufferSize])
{
    Open(path, false);
}

USBConnection::~USBConnection()
{
    // This closes the list for the whole bus, including for another connection that is walking it;
    // OpenDeviceList opens it again on demand.
    if (m_bus.DeviceListOpen())
        m_bus.DestroyDeviceList();
    CloseHandles();
    m_rebooter.reset();
}

void USBConnection::ForgetDisconnectLine() { g_disconnectWritten = false; }

Kel::String USBConnection::TransportName() const { return Kel::String(u"USB"); }

Kel::String USBConnection::NextDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_enumerationIndex >= 0 && EnumerateInterface(m_enumerationIndex)) {
        // The index just returned is kept apart from the next one because Open enumerates that
        // interface again.
        m_lastReturnedIndex = m_enumerationIndex++;
        SetCurrentDeviceName(m_enumeratedPath);
        return m_enumeratedPath;
    }
    m_bus.DestroyDeviceList();
    // A negative index makes later calls return the empty name at once instead of starting over.
    m_enumerationIndex = -1;
    m_lastReturnedIndex = -1;
    return Kel::String();
}

void USBConnection::OpenDeviceList()
{
    if (m_bus.DeviceListOpen())
        return;
    if (!m_bus.Available()) {
        BootLogLine(u"Setup API not available");
        return;
    }
    if (m_bus.OpenDeviceList())
        m_enumerationIndex = 0;
}

void USBConnection::LogSystemText(const char16_t* prefix, const usbdev::UsbStatus& status, bool named)
{
    Kel::String line(prefix);
    if (named)
        line += u" failed: ";
    line += Narrow(status.text);
    BootLogLine(line.View());
}

bool USBConnection::EnumerateInterface(int32_t index)
{
    // Enumerating also clears the application id and the failure count, even when it fails. A
    // caller that needs the id must save it first, as Open does.
    m_applicationId = kNoApplicationId;
    m_receiveFailures = 0;
    OpenDeviceList();
    std::u16string path;
    const usbdev::UsbStatus status = m_bus.EnumerateInterface(index, path);
    if (!status.Ok()) {
        LogSystemText(u"Trying to enumerate interfaces: ", status, false);
        return false;
    }
    m_enumeratedPath = Kel::String(std::u16string_view(path));
    return true;
}

// Each step needs the one before it, since the descriptor and both pipes come from the control
// handle. A failing step logs its status and falls through to the common cleanup at the end; only
// the two success branches return early. With reopen set, the names and the receive buffer stay as
// they are.
void USBConnection::Open(const Kel::String& path, bool reopen)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint16_t knownId = m_applicationId;
    // The index is -1 after a finished walk, hence the lower bound of 0. The result is not
    // checked, because the open below goes by the path.
    EnumerateInterface(std::max(m_lastReturnedIndex, 0));
    // Reopening keeps the session's id.
    if (reopen)
        m_applicationId = knownId;
    // Bytes 2 and 3 hold the USB version with the low byte first, so 0x00 and 0x02 give 0x0200.
    std::array<uint8_t, usbdev::UsbDevice::kDescriptorSize> descriptor{};
    usbdev::UsbStatus status = m_bus.Open(path.ToU16String(), m_control);
    if (!status.Ok()) {
        LogSystemText(u"    ControlHandle open: ", status, true);
    } else if (status = m_control->DeviceDescriptor(descriptor); !status.Ok()) {
        LogSystemText(u"    IOCTL_BULKUSB_GET_DEVICE_DESCRIPTOR: ", status, false);
    } else if (m_usbVersion = static_cast<uint16_t>(descriptor[2] | (descriptor[3] << 8));
               (status = m_control->OpenPipe(usbdev::PipeDirection::kIn, m_read)), !status.Ok()) {
        LogSystemText(u"    ReadHandle open: ", status, true);
    } else if (status = m_control->OpenPipe(usbdev::PipeDirection::kOut, m_write); !status.Ok()) {
        LogSystemText(u"    WriteHandle open: ", status, true);
    } else if (reopen) {
        return;
    } else if (ReadApplicationId(); m_applicationId != kNoApplicationId) {
        m_productName = ReadStringDescriptor(descriptor[kProductStringIndex]);
        m_serialNumber = ReadStringDescriptor(descriptor[kSerialStringIndex]);
        m_name = kUsbPrefix;
        m_name += path;
        // Bytes still held belong to the earlier session and would be taken for the start of a
        // message, so the buffer is emptied.
        m_start = 0;
        m_held = 0;
        m_receiveFailures = 0;
        return;
    }
    CloseHandles();
    m_bus.DestroyDeviceList();
    if (!reopen)
        m_applicationId = kNoApplicationId;
}

// Fetches the id once and keeps it. Open and this method call each other: without a control handle
// this one opens the unit by its name, and Open calls back with the handle set, so the inner call
// goes straight to the query and the recursion ends.
void USBConnection::ReadApplicationId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_applicationId != kNoApplicationId)
        return;
    if (!m_control) {
        CloseHandles();
        // The name is set only by a complete open, so an empty one means there is no path to go
        // back to.
        if (m_name.IsEmpty())
            return;
        Open(WithoutPrefix(m_name), false);
        if (!m_control)
            return;
        if (m_applicationId != kNoApplicationId)
            return;
    }
    uint16_t id = kNoApplicationId;
    const usbdev::UsbStatus status = m_control->ApplicationId(id);
    if (status.Ok() && id != kNoApplicationId) {
        m_applicationId = id;
        return;
    }
    // The query can succeed and still yield the value for no id. That counts as a failure too, and
    // is logged with the invalid-handle text because the status has none of its own.
    LogSystemText(u"    IOCTL_BULKUSB_GET_AppID: ", status.Ok() ? kNoHandle : status, false);
    CloseHandles();
    m_bus.DestroyDeviceList();
}

Kel::String USBConnection::ReadStringDescriptor(uint16_t index)
{
    m_descriptorText.Empty();
    // In a USB descriptor, string index 0 means that the device has no such string.
    if (index == 0 || !m_control)
        return Kel::String();
    std::u16string text;
    if (!m_control->StringDescriptor(index, usbdev::UsbDevice::kEnglishUs, text).Ok())
        return Kel::String();
    m_descriptorText = Kel::String(std::u16string_view(text));
    return m_descriptorText;
}

void USBConnection::ForgetApplicationId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_applicationId = kNoApplicationId;
    ReadApplicationId();
}

void USBConnection::CloseHandles()
{
    m_control.reset();
    m_read.reset();
    m_write.reset();
}

void USBConnection::CloseHandlesAndDeviceList()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CloseHandles();
    m_bus.DestroyDeviceList();
}

Kel::String USBConnection::Description() const
{
    Kel::OFormatStringStream format(::DriverText(kDescriptionText));
    format << m_productName << m_serialNumber;
    Kel::String text = format.str();
    text += u" USB";
    return text;
}

Kel::String USBConnection::DriverVersionText()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::string text;
    if (!m_control || !m_control->DriverVersionText(text).Ok())
        return Kel::String();
    return Narrow(text);
}

Kel::String USBConnection::DriverNameText()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::string text;
    if (!m_control || !m_control->DriverNameText(text).Ok())
        return Kel::String();
    return Narrow(text);
}

// Builds the error's text, then its kind in decimal and its detail in hexadecimal, so a detail of
// 31 shows as 0x1F. The system's text follows after a colon if there is one.
Kel::String USBConnection::LastErrorText() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const ConnectionError& error = LastError();
    Kel::OStringStream text;
    text << error.Text() << u" (kind " << static_cast<int>(error.Kind()) << u", detail 0x"
         << Hex(static_cast<uint32_t>(error.Detail())) << u")";
    if (!m_systemText.IsEmpty())
        text << u": " << m_systemText;
    return text.str();
}

// Records and logs a failed transfer, then drops the handles and the device list. It returns false
// in both cases so that callers can return its result directly.
bool USBConnection::IoError(const usbdev::UsbStatus& status, const char16_t* step)
{
    m_systemText = Narrow(status.text);
    Kel::String line;
    if (MeansUnitGone(status.error)) {
        // exchange returns the old value, so when several threads fail together only one writes
        // the line. For the others the line stays empty and nothing is logged.
        if (!g_disconnectWritten.exchange(true)) {
            line = u"Disconnecting because ";
            line += step;
        }
        SetLastError(ConnectionError(ConnectionError::kUnitInUse, static_cast<int32_t>(status.error)));
    } else {
        line = u"USB IO error: ";
        line += step;
        SetLastError(ConnectionError(ConnectionError::kIOError, static_cast<int32_t>(status.error)));
    }
    if (!line.IsEmpty()) {
        line += u" failed (0x";
        line += Hex(status.error);
        line += u"): ";
        line += m_systemText;
        BootLogLine(line.View());
    }
    CloseHandles();
    m_bus.DestroyDeviceList();
    return false;
}

// Only send and receive use the pipes. Test-unit-ready and inquiry succeed without asking the
// unit, request-sense answers with zeros, and opening hands out the application id. A connection
// marked as disconnected refuses every command.
bool USBConnection::Execute(LinkCommand& command)
{
    if (!Connected())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        switch (command.Code()) {
        case LinkCommands::kReceiveMessage:
            try {
                const bool received = Receive(command);
                // Any receive that does not throw ends the run of failures, even one that returned
                // false after an I/O error.
                m_receiveFailures = 0;
                return received;
            } catch (const DXUSB::UsbError& error) {
                // Only failures in a row count, since a good send or receive resets the counter.
                // The connection survives kMostReceiveFailures of them and is given up on the
                // next.
                if (++m_receiveFailures > kMostReceiveFailures)
                    SetConnected(false);
                m_systemText.Empty();
                SetLastError(error);
                return false;
            }
        case LinkCommands::kRequestSense:
            if (command.data)
                std::memset(command.data, 0, command.dataLength);
            return true;
        case LinkCommands::kSendMessage: {
            uint32_t written = 0;
            const usbdev::UsbStatus status =
                m_write ? m_write->Write(command.data, command.dataLength, written) : kNoHandle;
            if (status.Ok()) {
                m_receiveFailures = 0;
                command.dataLength = written;
                return true;
            }
            // A failed write disconnects at once whatever its error code, whereas a failed read
            // closes the handles but leaves the connected flag alone.
            SetConnected(false);
            return IoError(status, u"WriteFile");
        }
        case LinkCommands::kTestUnitReady:
        case LinkCommands::kInquiry:
            return true;
        case LinkCommands::kOpenConnection:
            ReadApplicationId();
            // The id goes out as two big-endian bytes, so a smaller buffer is refused with a data
            // length of 0.
            if (m_applicationId != kNoApplicationId && command.data && command.dataLength >= 2) {
                WriteBE16(command.data, m_applicationId);
                command.dataLength = 2;
                return true;
            }
            command.dataLength = 0;
            return false;
        default:
            return false;
        }
    } catch (const DXUSB::UsbError& error) {
        Kel::String line(u"UsbError: ");
        line += error.Text();
        BootLogLine(line.View());
        m_systemText.Empty();
        SetLastError(error);
        SetConnected(false);
        return false;
    }
}

uint32_t USBConnection::ReadChunkSize(uint32_t held)
{
    // Rounds the free room down to whole granules, so less than one granule gives 0. The min keeps
    // the unsigned subtraction from wrapping. From 32768 bytes up, the size is kLargestRead
    // instead.
    const uint32_t size = (kReceiveBufferSize - std::min(held, kReceiveBufferSize)) / kReadGranule * kReadGranule;
    return size >= kWholeRead ? kLargestRead : size;
}

bool USBConnection::ReadChunk()
{
    if (!m_read)
        return IoError(kNoHandle, u"ReadFile");
    const uint32_t size = ReadChunkSize(m_held);
    // No room for a read is not an error; the caller goes on with what is already held.
    if (size == 0)
        return true;
    // Held bytes move to the front only when the read would run past the end of the buffer. The
    // two ranges may overlap, hence memmove.
    if (m_start + m_held + size > kReceiveBufferSize) {
        std::memmove(m_buffer.get(), Held(), m_held);
        m_start = 0;
    }
    // An empty read is tried once more. Two empty reads still count as success and leave m_held
    // unchanged, which Receive sees as no new data.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t received = 0;
        const usbdev::UsbStatus status = m_read->Read(m_buffer.get() + m_start + m_held, size, received);
        if (!status.Ok())
            return IoError(status, u"ReadFile");
        if (received) {
            m_held += std::min(received, size);
            return true;
        }
    }
    return true;
}

// The caller must hold at least the 8 header bytes. A length with the top bit set or an odd one
// cannot be a real message and throws: 0x8000 as kUnknown, 41 as kBadLength.
uint16_t USBConnection::HeldLength() const
{
    const uint16_t length = ReadBE16(Held() + kLengthOffset);
    if (length & 0x8000)
        throw DXUSB::UsbError(DXUSB::UsbError::kUnknown, length);
    if (length & 1)
        throw DXUSB::UsbError(DXUSB::UsbError::kBadLength, length);
    return length;
}

bool USBConnection::Receive(LinkCommand& command)
{
    // One call makes at most one ReadChunk, and none when a complete message is already held, so
    // messages that arrived together are handed out one per call without touching the pipe.
    bool read = true;
    if (m_held < kHeaderBytes) {
        // A header cut short is completed by the next read like any fragment.
        read = ReadChunk();
    } else if (const uint32_t needed = kHeaderBytes + HeldLength(); m_held < needed) {
        // Kept for the log line, which reports what was there before the read.
        const uint32_t before = m_held;
        read = ReadChunk();
        // A stream cut at the end of a read is how the unit streams; only a message that
        // one more read does not complete is worth a line, or sampling floods the log.
        if (read && m_held < needed) {
            Kel::OStringStream line;
            line << u"Message fragment.  " << static_cast<int>(needed) << u" bytes required. "
                 << static_cast<int>(before) << u" available";
            BootLogLine(line.str().View());
        }
    }
    if (!read)
        return false;
    if (m_held == 0) {
        Deliver(command);
        return true;
    }
    if (m_held >= kHeaderBytes) {
        // Worked out again because the read may only now have completed the header.
        const uint32_t needed = kHeaderBytes + HeldLength();
        // The limit covers header and payload together. The longest payload accepted is 0x7FF6,
        // which makes 0x7FFE; 0x7FF8 makes 0x8000 and is rejected.
        if (static_cast<uint16_t>(needed) <= kLongestMessage) {
            // A message still coming in waits for the next receive: no message yet.
            if (m_held < needed)
                DeliverNothing(command);
            else
                Deliver(command);
            return true;
        }
        Kel::OStringStream line;
        line << u"Message header length bogus.  Indicates " << static_cast<int>(needed) << u" bytes required. "
             << static_cast<int>(m_held) << u" available";
        BootLogLine(line.str().View());
    } else {
        Kel::OStringStream line;
        line << u"Extra data or bogus header encountered.  " << static_cast<int>(m_held) << u" excess data bytes.";
        BootLogLine(line.str().View());
    }
    throw DXUSB::UsbError(DXUSB::UsbError::kUnknown, static_cast<int32_t>(m_held));
}

// Writes the empty delivery: nothing pending in bytes 0 and 1, and 0xFFFF as the length. The
// buffer needs room for 10 bytes even so, and a smaller or missing one throws before anything is
// written.
void USBConnection::DeliverNothing(LinkCommand& command)
{
    if (!command.data || command.dataLength < kDeliveryPrefix)
        throw DXUSB::UsbError(DXUSB::UsbError::kBufferTooSmall, static_cast<int32_t>(command.dataLength));
    command.dataLength = 0;
    command.data[0] = command.data[1] = 0;
    WriteBE16(command.data + kDeliveredLength, kNoMessage);
}

void USBConnection::Deliver(LinkCommand& command)
{
    // Saved first because DeliverNothing sets the data length to 0. That call also checks the
    // buffer and fills in the defaults that the code below overwrites.
    const uint32_t room = command.dataLength;
    DeliverNothing(command);
    if (m_held < kHeaderBytes)
        return;
    uint8_t* out = command.data;
    const uint8_t* held = Held();
    const uint32_t length = ReadBE16(held + kLengthOffset);
    // A payload of 40 bytes needs room for 50. With less, the caller gets the header, the payload
    // length in bytes 0 and 1 and the no-message mark; the message stays held for the next
    // receive.
    if (room < kDeliveryPrefix + length) {
        // Too big for the buffer: the exchange hears the size and asks again.
        std::memcpy(out + 2, held, kHeaderBytes);
        command.dataLength = kDeliveryPrefix;
        out[0] = held[kLengthOffset];
        out[1] = held[kLengthOffset + 1];
        WriteBE16(out + kDeliveredLength, kNoMessage);
        return;
    }
    const uint32_t size = kHeaderBytes + length;
    // Bytes 0 and 1 announce the payload length of the message that follows, if enough of its
    // header is held. After a 40-byte payload, that length sits at offsets 52 and 53, so at least
    // 54 bytes must be held; otherwise the zeros stand.
    if (m_held >= size + kLengthOffset + 2) {
        out[0] = held[size + kLengthOffset];
        out[1] = held[size + kLengthOffset + 1];
    }
    std::memcpy(out + 2, held, size);
    command.dataLength = length + kDeliveryPrefix;
    // The message is consumed by moving the start forward, without copying the rest; ReadChunk
    // closes the gap when it needs the space.
    m_start += size;
    m_held -= size;
    if (m_held == 0)
        m_start = 0;
}

// Tries to open the unit until it answers or the time limit passes, and makes at least one
// attempt. The whole wait runs under the lock, so the other locked methods block until it ends.
void USBConnection::Reconnect()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_control.reset();
    m_receiveFailures = 0;
    const uint32_t limit = kOnWindows9x ? kReconnectLimitWindows9x : kReconnectLimit;
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    bool shown = false;
    const Kel::String path = WithoutPrefix(m_name);
    do {
        Open(path, false);
        if (m_control)
            break;
        // The gauge appears only after a first failed attempt, so a unit that answers at once
        // shows no window. If the window cannot be created the pointer is cleared, and the next
        // round tries again.
        if (!m_rebooter) {
            m_rebooter = std::make_unique<Rebooter>(limit);
            if (m_rebooter->Create())
                shown = true;
            else
                m_rebooter.reset();
        }
        clock.Sleep(kReconnectPause);
        CloseHandles();
        if (m_rebooter)
            m_rebooter->Advance();
    } while (clock.Milliseconds() - start < limit);
    if (shown)
        m_rebooter.reset();
    // ReadApplicationId returns early while an id is known, so the id is cleared to have it read
    // afresh from the restarted unit.
    m_applicationId = kNoApplicationId;
    if (m_control)
        ReadApplicationId();
}

// Both functions capture the bus by reference, so the bus must outlive the maker and every
// connection made through it.
TransportMaker UsbTransportMaker(usbdev::UsbBus& bus)
{
    TransportMaker maker;
    maker.connectionKind = TVConnection::kUsbKind;
    maker.open = [&bus](const Kel::String& address) -> std::unique_ptr<TVConnection> {
        return std::make_unique<USBConnection>(address, bus);
    };
    maker.makeEnumerator = [&bus]() -> std::unique_ptr<TVConnection> { return std::make_unique<USBConnection>(bus); };
    return maker;
}

void RegisterUsbTransport() { RegisterTransportMaker(Kel::String(u"USB"), UsbTransportMaker()); }
