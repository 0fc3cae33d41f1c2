// A umockdev testbed with usbdevfs ioctl handlers. libusb on Linux submits every transfer as
// a URB and reaps it without waiting; the handler completes each URB at once from the model
// (a bulk-in URB with nothing to say gets a zero-length packet) and hands it back on the
// next reap, as a device that never NAKs would.
#include "platform/device/usb/testing/UsbTestbed.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace usbdev {
namespace {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptor = 3;
constexpr uint8_t kInEndpoint = 0x81;
constexpr uint8_t kOutEndpoint = 0x02;
constexpr int kSetupSize = 8;

// One submitted URB with its answer already worked out, waiting for the host to reap it. Its
// reference on data is taken when Submit resolves the URB and let go in Reap.
struct FlyingUrb {
    UMockdevIoctlData* data = nullptr; // the URB, resolved at submission
    std::vector<uint8_t> reply;        // bytes for the host's buffer (behind the set-up packet of a control URB)
    int status = 0;
    int actual = 0;
    bool control = false;
};

// The handler's signal carries the raw address of this struct, so it must not move while the
// handler is attached; the testbed holds it by unique_ptr for that. The lock guards flying. The
// two counters point into the testbed's State, so they add up over its devices.
struct EmulatedDevice {
    UsbTestDevice spec;
    UMockdevIoctlBase* handler = nullptr;
    std::mutex lock;
    std::deque<FlyingUrb> flying;
    std::atomic<int>* bulkIn = nullptr;
    std::atomic<int>* bulkOut = nullptr;
};

// USB puts the low byte first: 0x0409 becomes 09 04.
void AppendLe16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Index 0 is the list of languages, here US English alone. Indexes 1 to 3 must match the string
// numbers given in Descriptors. Another index returns nothing, which Submit turns into a stall.
std::vector<uint8_t> StringDescriptorBytes(const EmulatedDevice& device, uint8_t index)
{
    std::vector<uint8_t> bytes = {0, kStringDescriptor};
    if (index == 0) {
        AppendLe16(bytes, 0x0409);
    } else {
        const std::u16string* text = index == 1   ? &device.spec.manufacturer
                                     : index == 2 ? &device.spec.productName
                                     : index == 3 ? &device.spec.serial
                                                  : nullptr;
        if (!text)
            return {};
        for (char16_t ch : *text)
            AppendLe16(bytes, static_cast<uint16_t>(ch));
    }
    // The length counts the two header bytes and can be set once the text is in: "AB" gives 6. It
    // is a single byte, so a string may hold at most 126 UTF-16 units (254 bytes).
    bytes[0] = static_cast<uint8_t>(bytes.size());
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two digits and the terminating zero.
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The device descriptor (18 bytes) followed directly by the configuration with its interface and
// endpoints, the layout of the sysfs descriptors attribute.
std::vector<uint8_t> Descriptors(const UsbTestDevice& spec)
{
    std::vector<uint8_t> bytes = {18, 1};
    AppendLe16(bytes, spec.usbRelease);
    bytes.insert(bytes.end(), {0, 0, 0, 64});
    AppendLe16(bytes, spec.vendor);
    AppendLe16(bytes, spec.product);
    AppendLe16(bytes, spec.deviceRelease);
    bytes.insert(bytes.end(), {1, 2, 3, 1});
    // One configuration, one vendor interface, a bulk-in and a bulk-out endpoint.
    bytes.insert(bytes.end(), {9, 2, 32, 0, 1, 1, 0, 0x80, 50});
    // The 32 in the configuration header is the total of it and what follows: 9 + 9 + 7 + 7.
    // Adding a descriptor here means raising that total, and the interface's endpoint count of 2
    // if it is an endpoint.
    bytes.insert(bytes.end(), {9, 4, 0, 0, 2, 0xFF, 0, 0, 0});
    // The packet size 0, 2 is 0x0200, or 512 bytes, which high-speed bulk endpoints require and
    // which goes with the speed of 480 in AddDevice.
    bytes.insert(bytes.end(), {7, 5, kInEndpoint, 2, 0, 2, 0});
    bytes.insert(bytes.end(), {7, 5, kOutEndpoint, 2, 0, 2, 0});
    return bytes;
}

// Works out the whole answer at submission and queues it for Reap. A stall or a bad URB still
// submits successfully and shows its error in the reaped status; a device that is gone fails the
// ioctl itself.
gboolean Submit(EmulatedDevice& device, UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            static_cast<gsize>(std::max(urb->buffer_length, 0)), nullptr);
    FlyingUrb flying;
    flying.data = urbData;
    bool gone = false;
    // The length check keeps the set-up reads below in bounds; a shorter control URB ends as
    // EINVAL.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= kSetupSize) {
        flying.control = true;
        const uint8_t* setup = buffer->data;
        // The high byte is the descriptor type and the low byte its index: 0x0302 asks for string
        // 2, the product name.
        const uint16_t value = static_cast<uint16_t>(setup[2] | (setup[3] << 8));
        const uint16_t length = static_cast<uint16_t>(setup[6] | (setup[7] << 8));
        if (setup[1] == kGetDescriptor && (value >> 8) == kStringDescriptor) {
            flying.reply = StringDescriptorBytes(device, static_cast<uint8_t>(value));
            // EPIPE is how usbfs reports a stalled endpoint.
            if (flying.reply.empty())
                flying.status = -EPIPE;
            // The host may ask for less than the whole string; a length of 2 returns just the
            // header.
            flying.reply.resize(std::min<size_t>(flying.reply.size(), length));
        } else {
            flying.status = -EPIPE;
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80)) {
        // Counted before the model is asked, so a URB that finds the device gone counts too.
        ++*device.bulkIn;
        gone = !device.spec.model ||
               !device.spec.model->BulkIn(static_cast<uint32_t>(urb->buffer_length), flying.reply);
        // Reap copies the whole reply into the host's buffer, so it is cut to that size here.
        flying.reply.resize(std::min<size_t>(flying.reply.size(), static_cast<size_t>(urb->buffer_length)));
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        ++*device.bulkOut;
        // The span points into the resolved buffer, which is released below; a model must copy
        // what it wants to keep.
        gone = !device.spec.model ||
               !device.spec.model->BulkOut(std::span<const uint8_t>(buffer->data, buffer->data_len));
        flying.actual = urb->buffer_length;
    } else {
        flying.status = -EINVAL;
    }
    umockdev_ioctl_data_unref(buffer);
    // Nothing is queued for a gone device, so the URB's reference is dropped here instead of in
    // Reap.
    if (gone) {
        umockdev_ioctl_data_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (!flying.control && !flying.reply.empty())
        flying.actual = static_cast<int>(flying.reply.size());
    // The count for a control URB leaves out the 8 set-up bytes, as usbfs does.
    if (flying.control)
        flying.actual = static_cast<int>(flying.reply.size());
    {
        // Queued before the ioctl is answered, so a reap sent right after the answer finds it.
        std::lock_guard<std::mutex> guard(device.lock);
        device.flying.push_back(std::move(flying));
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

// Hands back URBs in the order of submission. With none queued it answers EAGAIN, for the waiting
// form of the call as well.
gboolean Reap(EmulatedDevice& device, UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    FlyingUrb done;
    {
        std::lock_guard<std::mutex> guard(device.lock);
        if (device.flying.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        }
        done = std::move(device.flying.front());
        device.flying.pop_front();
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(done.data->data);
    // The buffer pointer was resolved in Submit, so this writes the local copy that umockdev syncs
    // back to the client.
    if (done.status == 0 && !done.reply.empty())
        std::memcpy(static_cast<uint8_t*>(urb->buffer) + (done.control ? kSetupSize : 0), done.reply.data(),
                    done.reply.size());
    urb->status = done.status;
    // A discarded bulk read reports 0 bytes even if the model had already supplied some.
    urb->actual_length = done.status == 0 ? done.actual : 0;
    UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(gpointer), nullptr);
    // The host gets back the address of its own URB, by which libusb finds the transfer.
    umockdev_ioctl_data_set_ptr(pointer, 0, done.data);
    umockdev_ioctl_data_unref(pointer);
    umockdev_ioctl_data_unref(done.data);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

// Marks the URB but leaves it queued, because the host still expects to reap a cancelled one, with
// ENOENT. One already reaped or unknown gives EINVAL.
gboolean Discard(EmulatedDevice& device, UMockdevIoctlClient* client, UMockdevIoctlData* argument)
{
    // The ioctl argument is itself the URB's address in the client, so it is compared without
    // being resolved.
    const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(argument->data));
    std::lock_guard<std::mutex> guard(device.lock);
    for (FlyingUrb& urb : device.flying) {
        if (urb.data->client_addr == address) {
            urb.status = -ENOENT;
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return TRUE;
}

// TRUE tells umockdev the request was handled, and each such path must complete the client exactly
// once; FALSE leaves the request unhandled.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    EmulatedDevice& device = *static_cast<EmulatedDevice*>(user);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_GET_CAPABILITIES: {
        // libusb decides from these bits how to split large transfers, so changing them can change
        // the URB counts the tests see.
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(argument, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32*>(caps->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        umockdev_ioctl_data_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    // Accepted without keeping any state, so a second claim succeeds as well.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SUBMITURB:
        return Submit(device, client, argument);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        return Reap(device, client, argument);
    case USBDEVFS_DISCARDURB:
        return Discard(device, client, argument);
    default:
        return FALSE;
    }
}

} // namespace

struct UsbTestbed::State {
    UMockdevTestbed* testbed = nullptr;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    std::atomic<int> bulkIn{0};
    std::atomic<int> bulkOut{0};
};

UsbTestbed::UsbTestbed() : m_state(std::make_unique<State>()) { m_state->testbed = umockdev_testbed_new(); }

// The handlers are detached and the testbed dropped before the handlers are released; the
// EmulatedDevice structs they point to go last, with m_state.
UsbTestbed::~UsbTestbed()
{
    for (auto& device : m_state->devices) {
        char node[64];
        // Must be built as in AddDevice: bus 1, port 1 is /dev/bus/usb/001/002.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device->spec.bus, device->spec.port + 1);
        umockdev_testbed_detach_ioctl(m_state->testbed, node, nullptr);
    }
    g_clear_object(&m_state->testbed);
    for (auto& device : m_state->devices)
        g_clear_object(&device->handler);
}

bool UsbTestbed::InMockEnvironment()
{
    // The library's own check misses the wrapper's versioned name of the preload library.
    const char* preload = std::getenv("LD_PRELOAD");
    return umockdev_in_mock_environment() || (preload && std::strstr(preload, "libumockdev-preload"));
}

// The spec is copied, but its model is kept as a pointer and must outlive the use of the device.
// Each device needs its own pair of bus and port, since the node and sysfs path are made from
// them.
void UsbTestbed::AddDevice(const UsbTestDevice& spec)
{
    auto device = std::make_unique<EmulatedDevice>();
    device->spec = spec;
    device->bulkIn = &m_state->bulkIn;
    device->bulkOut = &m_state->bulkOut;
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect_after(device->handler, "handle-ioctl", G_CALLBACK(HandleIoctl), device.get());
    const int devnum = spec.port + 1;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", spec.bus, devnum);
    // Attached before the device is added, so it can answer as soon as it can be found.
    umockdev_testbed_attach_ioctl(m_state->testbed, node, device->handler, nullptr);
    char text[1024];
    // The doubled backslash leaves a literal \n in the text, which umockdev turns into the newline
    // ending a sysfs value. The H line carries binary data as hex, here 100 digits for 50 bytes.
    std::snprintf(text, sizeof text,
                  "P: /devices/pci0000:00/0000:00:14.0/usb%d/%d-%d\n"
                  "N: bus/usb/%03d/%03d\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DRIVER=usb\n"
                  "E: BUSNUM=%03d\n"
                  "E: DEVNUM=%03d\n"
                  "E: DEVNAME=/dev/bus/usb/%03d/%03d\n"
                  "E: DEVTYPE=usb_device\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: busnum=%d\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: speed=480\\n\n"
                  "H: descriptors=%s\n",
                  spec.bus, spec.bus, spec.port, spec.bus, devnum, spec.bus, devnum, spec.bus, devnum, spec.bus,
                  devnum, Hex(Descriptors(spec)).c_str());
    umockdev_testbed_add_from_string(m_state->testbed, text, nullptr);
    m_state->devices.push_back(std::move(device));
}

// The counts are atomic because the testbed's thread raises them while the test reads them.
int UsbTestbed::BulkInUrbs() const { return m_state->bulkIn.load(); }
int UsbTestbed::BulkOutUrbs() const { return m_state->bulkOut.load(); }

} // namespace usbdev
