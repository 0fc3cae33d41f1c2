// A umockdev testbed with SG_IO handlers: the request header is resolved in the caller, and
// its command, data and sense pointers with it; the model's outcome is written back as the
// kernel would.
#include "platform/device/scsi/testing/ScsiTestbed.h"

#include <scsi/sg.h>
#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scsidev {
namespace {

// The signal handler receives a raw pointer to this object, so it lives on the heap behind a
// unique_ptr and keeps its address while the testbed's vector grows. The counter belongs to the
// testbed's State and is shared by all its devices.
struct EmulatedScsiDevice {
    ScsiTestDevice spec;
    UMockdevIoctlBase* handler = nullptr;
    std::atomic<int>* calls = nullptr;
};

// Plays the kernel's part for one SG_IO call. FALSE leaves a request of another kind unhandled;
// TRUE means the call was completed here, with success or with an errno. The resolved blocks are
// local copies of the caller's memory, and completing the call writes changes back, so the header,
// data and sense must be filled in before that.
gboolean HandleSgIo(UMockdevIoctlBase*, UMockdevIoctlClient* client, EmulatedScsiDevice* device)
{
    if (umockdev_ioctl_client_get_request(client) != SG_IO)
        return FALSE;
    // Counted before the header is checked, so calls that end in EFAULT or ENOSYS count too.
    ++*device->calls;
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* headerData = umockdev_ioctl_data_resolve(argument, 0, sizeof(sg_io_hdr), nullptr);
    if (!headerData) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    auto* header = reinterpret_cast<sg_io_hdr*>(headerData->data);
    if (header->interface_id != 'S') {
        umockdev_ioctl_data_unref(headerData);
        umockdev_ioctl_client_complete(client, -1, ENOSYS);
        return TRUE;
    }
    UMockdevIoctlData* command =
        umockdev_ioctl_data_resolve(headerData, offsetof(sg_io_hdr, cmdp), header->cmd_len, nullptr);
    UMockdevIoctlData* sense =
        header->mx_sb_len ? umockdev_ioctl_data_resolve(headerData, offsetof(sg_io_hdr, sbp), header->mx_sb_len, nullptr)
                          : nullptr;
    // With no direction or a zero length the pointer is not resolved, and the model gets an empty
    // span.
    const bool transfers = header->dxfer_direction != SG_DXFER_NONE && header->dxfer_len;
    UMockdevIoctlData* data =
        transfers ? umockdev_ioctl_data_resolve(headerData, offsetof(sg_io_hdr, dxferp), header->dxfer_len, nullptr)
                  : nullptr;
    ScsiDeviceModel::Outcome outcome;
    if (device->spec.model && command) {
        std::span<uint8_t> bytes = data ? std::span<uint8_t>(data->data, data->data_len) : std::span<uint8_t>();
        outcome = device->spec.model->Command(std::span<const uint8_t>(command->data, command->data_len),
                                              header->dxfer_direction == SG_DXFER_TO_DEV, bytes);
    } else {
        // The kernel's number for no connection, which AdapterHostStatus turns into
        // kHostSelectionTimeout.
        outcome.hostStatus = 0x01; // no one there
    }
    header->status = outcome.status;
    // The older form of the status drops the lowest bit: a check condition, 0x02, becomes 0x01.
    header->masked_status = static_cast<unsigned char>(outcome.status >> 1);
    header->host_status = static_cast<unsigned short>(outcome.hostStatus);
    header->driver_status = 0;
    header->resid = 0;
    header->sb_len_wr = 0;
    if (sense && !outcome.sense.empty()) {
        // Sense longer than the caller's buffer is cut: 40 bytes from the model with room for 28
        // give 28, and sb_len_wr says so.
        const size_t count = std::min<size_t>(outcome.sense.size(), sense->data_len);
        std::memcpy(sense->data, outcome.sense.data(), count);
        header->sb_len_wr = static_cast<unsigned char>(count);
    }
    if (data)
        umockdev_ioctl_data_unref(data);
    if (sense)
        umockdev_ioctl_data_unref(sense);
    if (command)
        umockdev_ioctl_data_unref(command);
    umockdev_ioctl_data_unref(headerData);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

} // namespace

struct ScsiTestbed::State {
    UMockdevTestbed* testbed = nullptr;
    std::vector<std::unique_ptr<EmulatedScsiDevice>> devices;
    std::atomic<int> calls{0};
};

ScsiTestbed::ScsiTestbed() : m_state(std::make_unique<State>()) { m_state->testbed = umockdev_testbed_new(); }

// The nodes are detached first, under the names AddDevice formed from the generic number, then the
// testbed goes, and the handlers last. The device objects the handlers point to are freed after
// that, with m_state.
ScsiTestbed::~ScsiTestbed()
{
    for (auto& device : m_state->devices) {
        char node[64];
        std::snprintf(node, sizeof node, "/dev/sg%u", device->spec.generic);
        umockdev_testbed_detach_ioctl(m_state->testbed, node, nullptr);
    }
    g_clear_object(&m_state->testbed);
    for (auto& device : m_state->devices)
        g_clear_object(&device->handler);
}

bool ScsiTestbed::InMockEnvironment()
{
    // Either sign is enough. The variable may be unset, so it is tested before the search.
    const char* preload = std::getenv("LD_PRELOAD");
    return umockdev_in_mock_environment() || (preload && std::strstr(preload, "libumockdev-preload"));
}

void ScsiTestbed::AddDevice(const ScsiTestDevice& spec)
{
    auto device = std::make_unique<EmulatedScsiDevice>();
    device->spec = spec;
    device->calls = &m_state->calls;
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect_after(device->handler, "handle-ioctl", G_CALLBACK(HandleSgIo), device.get());
    char node[64];
    std::snprintf(node, sizeof node, "/dev/sg%u", spec.generic);
    umockdev_testbed_attach_ioctl(m_state->testbed, node, device->handler, nullptr);
    // Two records: the SCSI device and, below it, its generic node. Host 2, channel 0, target 3,
    // lun 0 and generic 1 give host2/target2:0:3/2:0:3:0 and under it scsi_generic/sg1. The
    // escaped line end after the type stays as two characters in the text and belongs to the
    // attribute's value.
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: /devices/pci0000:00/0000:00:1f.2/host%u/target%u:%u:%u/%u:%u:%u:%u\n"
                  "E: SUBSYSTEM=scsi\n"
                  "E: DEVTYPE=scsi_device\n"
                  "A: type=%u\\n\n"
                  "\n"
                  "P: /devices/pci0000:00/0000:00:1f.2/host%u/target%u:%u:%u/%u:%u:%u:%u/scsi_generic/sg%u\n"
                  "N: sg%u\n"
                  "E: SUBSYSTEM=scsi_generic\n"
                  "E: DEVNAME=/dev/sg%u\n",
                  spec.host, spec.host, spec.channel, spec.target, spec.host, spec.channel, spec.target, spec.lun,
                  spec.type, spec.host, spec.host, spec.channel, spec.target, spec.host, spec.channel, spec.target,
                  spec.lun, spec.generic, spec.generic, spec.generic);
    GError* error = nullptr;
    // A rejected description is only printed. The device is kept all the same, since its handler
    // is already attached and the destructor has to detach and release it.
    if (!umockdev_testbed_add_from_string(m_state->testbed, text, &error) && error) {
        std::fprintf(stderr, "scsi testbed: %s\n", error->message);
        g_error_free(error);
    }
    m_state->devices.push_back(std::move(device));
}

int ScsiTestbed::Calls() const { return m_state->calls.load(); }

} // namespace scsidev
