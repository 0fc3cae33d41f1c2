// The bus over libusb-1.0: one context for the process, the units' device list as one
// snapshot, and a unit's vendor interface claimed for its bulk pipes.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/device/usb/UsbBus.h"

namespace usbdev {
namespace {

// Bounded waits, so that a silent unit never holds the link for ever: an idle unit answers a
// read at once with a zero-length packet, a write is taken within a few frames.
constexpr unsigned kReadTimeoutMs = 200;
constexpr unsigned kWriteTimeoutMs = 2000;
constexpr unsigned kControlTimeoutMs = 1000;
// USB limits how deeply hubs can be chained, and seven port numbers are enough for the longest
// route.
constexpr int kMostPorts = 7;
// A string descriptor gives its length in one byte, so at most 255 bytes arrive.
constexpr int kStringBufferSize = 256;
constexpr uint8_t kVendorClass = 0xFF;
constexpr uint16_t kNoApplicationId = 0xFFFF;

// Turns a libusb result into the system error codes the callers work with. Zero and positive
// results are success; codes without a case of their own end as kErrorInvalidFunction, with
// libusb's text still attached.
UsbStatus StatusOf(int code)
{
    UsbStatus status;
    if (code >= 0)
        return status;
    status.text = libusb_strerror(code);
    switch (code) {
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW:
        status.error = kErrorCrc;
        break;
    case LIBUSB_ERROR_INVALID_PARAM:
        status.error = kErrorInvalidParameter;
        break;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
        status.error = kErrorAccessDenied;
        break;
    case LIBUSB_ERROR_NO_DEVICE:
        status.error = kErrorDeviceNotConnected;
        break;
    case LIBUSB_ERROR_NOT_FOUND:
        status.error = kErrorFileNotFound;
        break;
    case LIBUSB_ERROR_TIMEOUT:
        status.error = kErrorSemTimeout;
        break;
    case LIBUSB_ERROR_PIPE:
        status.error = kErrorGenFailure;
        break;
    case LIBUSB_ERROR_INTERRUPTED:
        status.error = kErrorOperationAborted;
        break;
    case LIBUSB_ERROR_NO_MEM:
        status.error = kErrorNotEnoughMemory;
        break;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        status.error = kErrorNotSupported;
        break;
    default:
        status.error = kErrorInvalidFunction;
        break;
    }
    return status;
}

UsbStatus Failure(uint32_t error, const char* text) { return {error, text}; }

// The first call initialises libusb, and the language guarantees that this happens once even with
// several threads. A failed start is remembered as null and not tried again, so callers must check
// for null.
libusb_context* Context()
{
    static libusb_context* const context = [] {
        libusb_context* made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return context;
}

// Hands out 1 to 65534 and then starts over at 1. After 65534 the next value equals
// kNoApplicationId and the one after it wraps to 0; the loop skips both. The atomic counter lets
// devices be opened from several threads without sharing a number during one round.
uint16_t NextApplicationId()
{
    static std::atomic<uint16_t> last{0};
    for (;;) {
        const uint16_t id = static_cast<uint16_t>(last.fetch_add(1) + 1);
        if (id != 0 && id != kNoApplicationId)
            return id;
    }
}

// Returns 0 or a negative libusb code, in which case the text is left empty.
int ReadString(libusb_device_handle* handle, uint8_t index, uint16_t language, std::u16string& text)
{
    text.clear();
    unsigned char buffer[kStringBufferSize];
    const int got = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    if (got < 0)
        return got;
    // A string descriptor states its own length; take no more than came.
    const int length = std::min<int>(got, buffer[0]);
    // The first two bytes are the descriptor's length and type; after them come UTF-16 units, low
    // byte first. A length of 10 gives four units, at 2, 4, 6 and 8, and a single odd byte at the
    // end is dropped.
    for (int at = 2; at + 1 < length; at += 2)
        text.push_back(static_cast<char16_t>(buffer[at] | (buffer[at + 1] << 8)));
    return 0;
}

// The interface the unit's bulk pipes are on: a vendor interface with one bulk-in and one
// bulk-out endpoint, else any interface with both.
struct VendorInterface {
    // A negative number means that no suitable interface was found; Open tests for it.
    int number = -1;
    uint8_t in = 0;
    uint8_t out = 0;
};

// Picks the interface and endpoints from the descriptors alone, without needing an open handle.
// When the active configuration cannot be read, the first one is used instead.
VendorInterface FindVendorInterface(libusb_device* device)
{
    VendorInterface found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return found;
    // The first pass accepts vendor interfaces only, the second takes those of other classes as
    // well. Both loops stop at the first match, so a vendor interface wins even when another one
    // precedes it.
    for (int pass = 0; pass < 2 && found.number < 0; ++pass) {
        for (int i = 0; i < config->bNumInterfaces && found.number < 0; ++i) {
            if (config->interface[i].num_altsetting < 1)
                continue;
            // Only the first alternate setting is considered; Open claims the interface and
            // selects no other setting.
            const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
            if (pass == 0 && setting.bInterfaceClass != kVendorClass)
                continue;
            uint8_t in = 0;
            uint8_t out = 0;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                // The top bit of an endpoint address gives the direction: 0x81 is in, 0x02 is out.
                // The first of each direction is kept. Zero can mean "none yet" because endpoint 0
                // is the control endpoint and never a bulk one.
                if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                    in = in ? in : endpoint.bEndpointAddress;
                else
                    out = out ? out : endpoint.bEndpointAddress;
            }
            // The number from the descriptor is stored, not the loop index, because claiming goes
            // by that number and the two can differ.
            if (in && out)
                found = {setting.bInterfaceNumber, in, out};
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// An open handle with its interface claimed, shared by the device and its pipes.
struct ClaimedHandle {
    libusb_device_handle* handle = nullptr;
    // Stays -1 until the claim has succeeded, so that giving up halfway closes the handle without
    // releasing an interface that was never claimed.
    int interfaceNumber = -1;

    ClaimedHandle() = default;
    ClaimedHandle(const ClaimedHandle&) = delete;
    ClaimedHandle& operator=(const ClaimedHandle&) = delete;
    // The interface has to be released while the handle is still open, hence this order. It runs
    // when the last holder, device or pipe, lets go.
    ~ClaimedHandle()
    {
        if (interfaceNumber >= 0)
            libusb_release_interface(handle, interfaceNumber);
        if (handle)
            libusb_close(handle);
    }
};

class LibUsbPipe final : public UsbPipe {
public:
    LibUsbPipe(std::shared_ptr<ClaimedHandle> handle, uint8_t endpoint) : m_handle(std::move(handle)), m_endpoint(endpoint)
    {
    }

    UsbStatus Read(uint8_t* data, uint32_t size, uint32_t& received) override
    {
        received = 0;
        if (!(m_endpoint & LIBUSB_ENDPOINT_IN))
            return Failure(kErrorInvalidHandle, "not a read pipe");
        int got = 0;
        const int code = libusb_bulk_transfer(m_handle->handle, m_endpoint, data, static_cast<int>(size), &got,
                                              kReadTimeoutMs);
        // The count is set before the result is judged, so data that arrived ahead of an error is
        // still reported.
        received = static_cast<uint32_t>(std::max(got, 0));
        // A read that times out returns what came, perhaps nothing.
        return code == LIBUSB_ERROR_TIMEOUT ? UsbStatus::Success() : StatusOf(code);
    }

    // Unlike in Read, a time-out here is an error, kErrorSemTimeout. The count of bytes sent is
    // set in that case too, so a caller can tell how much had gone out.
    UsbStatus Write(const uint8_t* data, uint32_t size, uint32_t& written) override
    {
        written = 0;
        if (m_endpoint & LIBUSB_ENDPOINT_IN)
            return Failure(kErrorInvalidHandle, "not a write pipe");
        int sent = 0;
        const int code = libusb_bulk_transfer(m_handle->handle, m_endpoint, const_cast<uint8_t*>(data),
                                              static_cast<int>(size), &sent, kWriteTimeoutMs);
        written = static_cast<uint32_t>(std::max(sent, 0));
        return StatusOf(code);
    }

private:
    std::shared_ptr<ClaimedHandle> m_handle;
    uint8_t m_endpoint;
};

class LibUsbDevice final : public UsbDevice {
public:
    LibUsbDevice(std::shared_ptr<ClaimedHandle> handle, const libusb_device_descriptor& descriptor,
                 VendorInterface pipes)
        : m_handle(std::move(handle)), m_descriptor(descriptor), m_pipes(pipes), m_applicationId(NextApplicationId())
    {
    }

    UsbStatus DeviceDescriptor(std::array<uint8_t, kDescriptorSize>& bytes) override
    {
        // Rebuilds the 18 bytes as they travel on the bus. libusb keeps the two-byte fields in the
        // machine's own order, so each is split here with the low byte first: 0x0200 becomes 00
        // 02. The descriptor was stored at opening, and no transfer takes place.
        const libusb_device_descriptor& d = m_descriptor;
        bytes = {d.bLength,
                 d.bDescriptorType,
                 static_cast<uint8_t>(d.bcdUSB),
                 static_cast<uint8_t>(d.bcdUSB >> 8),
                 d.bDeviceClass,
                 d.bDeviceSubClass,
                 d.bDeviceProtocol,
                 d.bMaxPacketSize0,
                 static_cast<uint8_t>(d.idVendor),
                 static_cast<uint8_t>(d.idVendor >> 8),
                 static_cast<uint8_t>(d.idProduct),
                 static_cast<uint8_t>(d.idProduct >> 8),
                 static_cast<uint8_t>(d.bcdDevice),
                 static_cast<uint8_t>(d.bcdDevice >> 8),
                 d.iManufacturer,
                 d.iProduct,
                 d.iSerialNumber,
                 d.bNumConfigurations};
        return UsbStatus::Success();
    }

    UsbStatus StringDescriptor(uint16_t index, uint16_t language, std::u16string& text) override
    {
        // String indexes are one byte on the bus. Without this check the cast below would turn
        // 0x0101 into 1 and read a different string.
        if (index > 0xFF)
            return Failure(kErrorInvalidParameter, "no such string descriptor");
        return StatusOf(ReadString(m_handle->handle, static_cast<uint8_t>(index), language, text));
    }

    UsbStatus ApplicationId(uint16_t& id) override
    {
        id = m_applicationId;
        return UsbStatus::Success();
    }

    UsbStatus DriverVersionText(std::string& text) override
    {
        const libusb_version* version = libusb_get_version();
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u%s", version->major, version->minor, version->micro,
                      version->nano, version->rc ? version->rc : "");
        text = buffer;
        return UsbStatus::Success();
    }

    UsbStatus DriverNameText(std::string& text) override
    {
        text = "libusb";
        return UsbStatus::Success();
    }

    UsbStatus OpenPipe(PipeDirection direction, std::unique_ptr<UsbPipe>& pipe) override
    {
        // Each pipe shares the claimed handle, so it can go on working after the device object is
        // gone. Both endpoints are known to exist, since Open refuses a unit without them; nothing
        // is sent to the unit here.
        pipe = std::make_unique<LibUsbPipe>(m_handle, direction == PipeDirection::kIn ? m_pipes.in : m_pipes.out);
        return UsbStatus::Success();
    }

private:
    std::shared_ptr<ClaimedHandle> m_handle;
    libusb_device_descriptor m_descriptor;
    VendorInterface m_pipes;
    uint16_t m_applicationId;
};

// The path's last part: bus and ports.
std::u16string LocationOf(libusb_device* device)
{
    uint8_t ports[kMostPorts];
    const int count = libusb_get_port_numbers(device, ports, kMostPorts);
    // Builds a whole path with empty ids and keeps what follows from the last "#", so that the
    // form of this part is defined in UnitDevicePath alone. Bus 1 with ports 2 and 3 gives
    // "#1-2.3". The leading "#" matters when comparing ends: without it "1-2" would also match bus
    // 11.
    const std::u16string path = UnitDevicePath(0, 0, u"", libusb_get_bus_number(device),
                                               std::span<const uint8_t>(ports, static_cast<size_t>(std::max(count, 0))));
    return path.substr(path.rfind(u'#'));
}

// The serial can be read only through an open handle. With a null handle, no serial index or a
// failed read it stays empty, and a path is still formed from the ids and the place. Two paths of
// one unit are therefore equal only if the serial came out the same both times.
std::u16string PathOf(libusb_device* device, const libusb_device_descriptor& descriptor, libusb_device_handle* handle)
{
    std::u16string serial;
    if (handle && descriptor.iSerialNumber)
        ReadString(handle, descriptor.iSerialNumber, UsbDevice::kEnglishUs, serial);
    uint8_t ports[kMostPorts];
    const int count = libusb_get_port_numbers(device, ports, kMostPorts);
    return UnitDevicePath(descriptor.idVendor, descriptor.idProduct, serial, libusb_get_bus_number(device),
                          std::span<const uint8_t>(ports, static_cast<size_t>(std::max(count, 0))));
}

// The devices of the bus, released with the object.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context)
    {
        // A negative count is an error code and is treated as an empty list.
        const ssize_t count = libusb_get_device_list(context, &m_devices);
        m_count = count < 0 ? 0 : static_cast<size_t>(count);
    }
    ~DeviceList()
    {
        // The 1 also drops the list's references to the devices, so pointers from Devices() must
        // not be kept beyond this object. An open handle holds a reference of its own, which lets
        // it outlive the list.
        if (m_devices)
            libusb_free_device_list(m_devices, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    std::span<libusb_device*> Devices() { return {m_devices, m_count}; }

private:
    libusb_device** m_devices = nullptr;
    size_t m_count = 0;
};

// Offers two separate services. The device list is a snapshot of paths that stays as it was until
// it is destroyed; Open ignores the snapshot and searches the bus afresh, so it also works when no
// list is open. The lock guards the snapshot.
class LibUsbBus final : public UsbBus {
public:
    bool Available() override { return Context() != nullptr; }

    bool OpenDeviceList() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Opening twice keeps the first snapshot. To see units plugged in since, the list must be
        // destroyed and opened again.
        if (m_paths)
            return true;
        if (!Context())
            return false;
        // In the order of their places on the bus, whatever order the library found them in.
        std::vector<std::pair<std::vector<uint8_t>, std::u16string>> found;
        DeviceList list(Context());
        for (libusb_device* device : list.Devices()) {
            libusb_device_descriptor descriptor;
            if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
                !IsUnitDevice(descriptor.idVendor, descriptor.idProduct))
                continue;
            libusb_device_handle* handle = nullptr;
            // A unit that cannot be opened, for lack of rights for example, is still listed, but
            // its path has no serial.
            if (libusb_open(device, &handle) != 0)
                handle = nullptr;
            // The key is the bus number followed by the ports, padded with zeros to eight bytes.
            // Comparing bytes puts port 2 before port 10, which comparing text would reverse, and
            // the padding puts a device before those connected through it.
            std::vector<uint8_t> place(1 + kMostPorts, 0);
            place[0] = libusb_get_bus_number(device);
            libusb_get_port_numbers(device, place.data() + 1, kMostPorts);
            found.emplace_back(std::move(place), PathOf(device, descriptor, handle));
            // The handle served for reading the serial and is closed at once; the snapshot holds
            // nothing but paths.
            if (handle)
                libusb_close(handle);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::u16string> paths;
        for (auto& entry : found)
            paths.push_back(std::move(entry.second));
        m_paths = std::move(paths);
        return true;
    }

    bool DeviceListOpen() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths.has_value();
    }

    void DestroyDeviceList() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paths.reset();
    }

    UsbStatus EnumerateInterface(int index, std::u16string& path) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_paths)
            return Failure(kErrorInvalidHandle, "The handle is invalid.");
        // Callers can count up from 0 until this error tells them that the list is at its end. An
        // open list without units gives it for index 0.
        if (index < 0 || static_cast<size_t>(index) >= m_paths->size())
            return Failure(kErrorNoMoreItems, "No more data is available.");
        path = (*m_paths)[static_cast<size_t>(index)];
        return UsbStatus::Success();
    }

    UsbStatus Open(const std::u16string& path, std::unique_ptr<UsbDevice>& opened) override
    {
        opened.reset();
        if (!Context())
            return Failure(kErrorNotSupported, "libusb could not be initialised");
        DeviceList list(Context());
        for (libusb_device* device : list.Devices()) {
            libusb_device_descriptor descriptor;
            if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
                !IsUnitDevice(descriptor.idVendor, descriptor.idProduct))
                continue;
            const std::u16string location = LocationOf(device);
            // Comparing the place first avoids opening units that cannot be the one asked for. The
            // size test must come before the subtraction, which would wrap round for a path
            // shorter than the location.
            if (path.size() < location.size() || path.compare(path.size() - location.size(), location.size(), location))
                continue;
            auto claimed = std::make_shared<ClaimedHandle>();
            if (const int code = libusb_open(device, &claimed->handle); code != 0) {
                // Keeps the destructor from closing a handle that was never opened.
                claimed->handle = nullptr;
                return StatusOf(code);
            }
            // The place matches, but another unit may have been plugged in there since the path
            // was made; ids and serial decide. Going on to the next device drops the shared
            // pointer and so closes the handle.
            if (PathOf(device, descriptor, claimed->handle) != path)
                continue;
            const VendorInterface pipes = FindVendorInterface(device);
            if (pipes.number < 0)
                return Failure(kErrorFileNotFound, "The unit has no bulk interface.");
            if (const int code = libusb_claim_interface(claimed->handle, pipes.number); code != 0)
                return StatusOf(code);
            // From here on the destructor also releases the interface. It has to be set before the
            // pointer is moved into the device.
            claimed->interfaceNumber = pipes.number;
            opened = std::make_unique<LibUsbDevice>(std::move(claimed), descriptor, pipes);
            return UsbStatus::Success();
        }
        // Reported as kErrorDeviceNotConnected, the same as for a unit that was unplugged.
        return StatusOf(LIBUSB_ERROR_NO_DEVICE);
    }

private:
    std::mutex m_lock;
    std::optional<std::vector<std::u16string>> m_paths;
};

} // namespace

// Decides for both the listing and Open which devices on the bus count as units; the test unit's
// ids are accepted beside the table.
bool IsUnitDevice(uint16_t vendor, uint16_t product)
{
    if (vendor == kTestUnitUsbIds.vendor && product == kTestUnitUsbIds.product)
        return true;
    for (const UsbIds& ids : kUnitUsbIds)
        if (ids.vendor == vendor && ids.product == product)
            return true;
    return false;
}

std::u16string UnitDevicePath(uint16_t vendor, uint16_t product, std::u16string_view serial, int bus,
                              std::span<const uint8_t> ports)
{
    char head[64];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", vendor, product);
    std::u16string path(head, head + std::char_traits<char>::length(head));
    // A "#" would end the serial part early.
    for (char16_t ch : serial)
        path.push_back(ch == u'#' ? u'_' : ch);
    char tail[64];
    int length = std::snprintf(tail, sizeof tail, "#%d-", bus);
    // One more port takes at most four characters, as in ".255", and a terminator. Stopping at 59
    // of the 64 bytes means that snprintf never cuts the text, and length stays the true number of
    // characters.
    for (size_t i = 0; i < ports.size() && length < static_cast<int>(sizeof tail) - 5; ++i)
        length += std::snprintf(tail + length, sizeof tail - static_cast<size_t>(length), i ? ".%u" : "%u", ports[i]);
    // A device without port numbers, such as a root hub, gets "0" in their place: "#1-0".
    if (ports.empty())
        length += std::snprintf(tail + length, sizeof tail - static_cast<size_t>(length), "0");
    path.append(tail, tail + length);
    return path;
}

UsbBus& SystemUsbBus()
{
    // Created at the first call and the same object for all callers, so they also share one device
    // list: destroying it in one place ends it for the others.
    static LibUsbBus bus;
    return bus;
}

} // namespace usbdev
