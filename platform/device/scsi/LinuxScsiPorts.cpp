/*
 * Finds SCSI generic nodes through sysfs and sends requests to them, with one port for each host
 * adapter. ListSgDevices reads the nodes afresh on each call, and OpenPort picks a host by its
 * place among the host numbers found. A port keeps open descriptors by channel, target and lun;
 * OpenNodes fills them, and PassThroughDirect only looks them up. A device that appears later must
 * therefore be picked up by InquiryData before requests can reach it. SystemScsiPorts hands out
 * either the installed ports or the machine's own.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include "platform/device/scsi/ScsiPorts.h"
#include "platform/device/scsi/SgRequest.h"

namespace fs = std::filesystem;

namespace scsidev {

namespace {

// Takes the digits off the front of text and leaves the rest for the caller. With no digits, or a
// number beyond 32 bits, it returns false and text stays as it was.
bool ParseNumber(std::string_view& text, uint32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(next - text.data()));
    return true;
}

struct SgDevice {
    ScsiAddress address;
    std::string node; // the /dev/sgN path
    fs::path sysfs;   // the device's folder
};

// The SCSI generic nodes of the machine with their device addresses.
std::vector<SgDevice> ListSgDevices(const std::string& sysfsRoot, const std::string& devRoot)
{
    std::vector<SgDevice> devices;
    std::error_code error;
    const fs::path classFolder = fs::path(sysfsRoot) / "class" / "scsi_generic";
    // Errors end the loop instead of throwing, so a machine without the scsi_generic folder gives
    // an empty list.
    for (fs::directory_iterator it(classFolder, error), end; !error && it != end; it.increment(error)) {
        // The node's "device" link names the SCSI device; without one, the node's own folder
        // lies in the device's "scsi_generic" folder.
        std::error_code ignored;
        fs::path target = fs::canonical(it->path() / "device", ignored);
        if (ignored) {
            ignored.clear();
            // Two levels up from ".../0:0:3:0/scsi_generic/sg2" is ".../0:0:3:0", whose last part
            // is the address.
            target = fs::canonical(it->path(), ignored).parent_path().parent_path();
            if (ignored)
                continue;
        }
        SgDevice device;
        if (!ParseScsiAddress(target.filename().string(), device.address))
            continue;
        // The node has the same name under the device folder as in sysfs, such as sg2.
        device.node = (fs::path(devRoot) / it->path().filename()).string();
        device.sysfs = target;
        devices.push_back(std::move(device));
    }
    // Directory order is not defined. Comparing numbers and not text puts host 2 before host 10.
    std::sort(devices.begin(), devices.end(), [](const SgDevice& a, const SgDevice& b) {
        return std::tie(a.address.host, a.address.channel, a.address.target, a.address.lun) <
               std::tie(b.address.host, b.address.channel, b.address.target, b.address.lun);
    });
    return devices;
}

// Answers 0x1F when the file is missing or does not start with a number; otherwise the low five
// bits of the value.
uint8_t ReadPeripheralType(const fs::path& folder)
{
    std::ifstream file(folder / "type");
    unsigned type = 0x1F;
    if (!(file >> type))
        return 0x1F;
    return static_cast<uint8_t>(type & 0x1F);
}

// A disk, tape or optical class driver bound to the device owns it.
bool Claimed(const fs::path& folder)
{
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code error;
    return fs::exists(folder / "block", error) || fs::exists(folder / "scsi_tape", error) ||
           fs::exists(folder / "tape", error);
}

class LinuxScsiPort final : public ScsiPort {
public:
    LinuxScsiPort(std::string sysfsRoot, std::string devRoot, uint32_t host)
        : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)), m_host(host)
    {
    }
    ~LinuxScsiPort() override
    {
        // A node that failed to open is stored with a negative descriptor, and there is nothing to
        // close for it.
        for (auto& [key, descriptor] : m_descriptors)
            if (descriptor >= 0)
                ::close(descriptor);
    }
    // A copy would close the same descriptors a second time.
    LinuxScsiPort(const LinuxScsiPort&) = delete;
    LinuxScsiPort& operator=(const LinuxScsiPort&) = delete;

    // Opens the host's nodes; false when none of them opens.
    bool OpenNodes()
    {
        bool any = false;
        for (const SgDevice& device : ListSgDevices(m_sysfsRoot, m_devRoot)) {
            if (device.address.host != m_host)
                continue;
            const auto key = Key(device.address.channel, device.address.target, device.address.lun);
            auto found = m_descriptors.find(key);
            // Descriptors already open are kept, while nodes that failed before are tried again on
            // each call.
            if (found == m_descriptors.end() || found->second < 0) {
                const int descriptor = ::open(device.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (found != m_descriptors.end())
                    found->second = descriptor;
                else
                    m_descriptors.emplace(key, descriptor);
            }
            any = any || m_descriptors[key] >= 0;
        }
        return any;
    }

    bool RescanBus() override
    {
        const fs::path scan = fs::path(m_sysfsRoot) / "class" / "scsi_host" / ("host" + std::to_string(m_host)) / "scan";
        const int descriptor = ::open(scan.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        // The three dashes are wildcards for channel, target and lun, so the kernel scans the
        // whole host.
        static constexpr char kEverything[] = "- - -";
        // The terminating zero is not sent, hence the minus one: five bytes must go out. Success
        // means that the kernel took the request; new devices show up in the next InquiryData.
        const bool written = ::write(descriptor, kEverything, sizeof kEverything - 1) == sizeof kEverything - 1;
        ::close(descriptor);
        return written;
    }

    bool InquiryData(std::vector<DeviceEntry>& devices) override
    {
        devices.clear();
        // The result is not needed, since devices that cannot be opened are listed all the same.
        OpenNodes();
        for (const SgDevice& device : ListSgDevices(m_sysfsRoot, m_devRoot)) {
            // The entry has one byte for each part. A larger number would be cut, with target 256
            // turning into 0 and naming another device, so such devices are left out.
            if (device.address.host != m_host || device.address.channel > 0xFF || device.address.target > 0xFF ||
                device.address.lun > 0xFF)
                continue;
            DeviceEntry entry;
            entry.pathId = static_cast<uint8_t>(device.address.channel);
            entry.targetId = static_cast<uint8_t>(device.address.target);
            entry.lun = static_cast<uint8_t>(device.address.lun);
            entry.claimed = Claimed(device.sysfs);
            entry.peripheralType = ReadPeripheralType(device.sysfs);
            devices.push_back(entry);
        }
        return true;
    }

    PassThroughResult PassThroughDirect(const DeviceEntry& device, PassThroughArea& area) override
    {
        // Held until the request is done, so a port sends one request at a time.
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_descriptors.find(Key(device.pathId, device.targetId, device.lun));
        if (found == m_descriptors.end())
            return PassThroughResult::kFailed;
        return SendSgRequest(found->second, area);
    }

private:
    // Leaves out the host because a port's map holds the nodes of one host only.
    static std::tuple<uint32_t, uint32_t, uint32_t> Key(uint32_t channel, uint32_t target, uint32_t lun)
    {
        return {channel, target, lun};
    }

    std::string m_sysfsRoot;
    std::string m_devRoot;
    uint32_t m_host;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, int> m_descriptors;
    std::mutex m_lock;
};

class LinuxScsiPorts final : public ScsiPorts {
public:
    LinuxScsiPorts(std::string sysfsRoot, std::string devRoot)
        : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot))
    {
    }

    // The index counts hosts that have generic nodes, in rising order: with hosts 0, 2 and 5,
    // index 1 opens host 2. The result is null for an index out of range and also when none of the
    // host's nodes opens.
    std::unique_ptr<ScsiPort> OpenPort(int index) override
    {
        std::set<uint32_t> hosts;
        for (const SgDevice& device : ListSgDevices(m_sysfsRoot, m_devRoot))
            hosts.insert(device.address.host);
        if (index < 0 || static_cast<size_t>(index) >= hosts.size())
            return nullptr;
        auto host = hosts.begin();
        std::advance(host, index);
        auto port = std::make_unique<LinuxScsiPort>(m_sysfsRoot, m_devRoot, *host);
        if (!port->OpenNodes())
            return nullptr;
        return port;
    }

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
};

std::mutex g_installedLock;
ScsiPorts* g_installed = nullptr;

} // namespace

// Accepts exactly four numbers with colons between them: "2:0:5:1" gives host 2, channel 0, target
// 5 and lun 1. On false, address may already be partly filled.
bool ParseScsiAddress(std::string_view text, ScsiAddress& address)
{
    uint32_t* const fields[] = {&address.host, &address.channel, &address.target, &address.lun};
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != ':')
                return false;
            text.remove_prefix(1);
        }
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return false;
        if (!ParseNumber(text, *fields[i]))
            return false;
    }
    // Anything left over, such as a fifth part, makes the name invalid.
    return text.empty();
}

std::unique_ptr<ScsiPorts> MakeLinuxScsiPorts(std::string sysfsRoot, std::string devRoot)
{
    return std::make_unique<LinuxScsiPorts>(std::move(sysfsRoot), std::move(devRoot));
}

ScsiPorts& SystemScsiPorts()
{
    {
        // The lock covers only the look at the pointer and is released before the machine's ports
        // are built.
        std::lock_guard<std::mutex> guard(g_installedLock);
        if (g_installed)
            return *g_installed;
    }
    // Built on the first call that finds nothing installed, then kept until the program ends.
    static const std::unique_ptr<ScsiPorts> machine = MakeLinuxScsiPorts();
    return *machine;
}

// The pointer is not owned, so the object must outlive its use, and null brings back the machine's
// ports. References that SystemScsiPorts gave out earlier do not change.
void InstallScsiPorts(ScsiPorts* ports)
{
    std::lock_guard<std::mutex> guard(g_installedLock);
    g_installed = ports;
}

} // namespace scsidev
