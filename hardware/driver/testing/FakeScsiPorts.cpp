/*
 * Plays the machine's SCSI ports: constructing the object installs it as the port source, OpenPort
 * hands out Port objects, and these forward their calls to it with their index. A pass-through
 * call is logged, then met by a queued fault if there is one, else by the addressed device, from
 * its stored inquiry bytes or through its unit simulator. One recursive mutex guards the shared
 * lists. Ports report their closing to this object, so it must outlive them; units are held by
 * plain pointer and must stay alive while devices use them.
 */
#include "hardware/driver/testing/FakeScsiPorts.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Copies what there is; empty sources have no data pointer.
void CopyBytes(void* to, const std::vector<uint8_t>& from, size_t most)
{
    // The shorter side decides: 36 source bytes into a 5-byte buffer copy 5, and 36 into 96 leave
    // the last 60 untouched.
    const size_t count = std::min(from.size(), most);
    if (count && to)
        std::memcpy(to, from.data(), count);
}

constexpr uint8_t kInquiryCode = 18;
constexpr size_t kInquirySize = 36;
constexpr size_t kIdentityAt = 8;
constexpr size_t kIdentitySize = 16;

} // namespace

class FakeScsiPorts::Port final : public scsidev::ScsiPort {
public:
    Port(FakeScsiPorts& owner, size_t index) : m_owner(owner), m_index(index) {}
    ~Port() override { m_owner.Closed(m_index); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool RescanBus() override { return m_owner.Rescan(m_index); }
    bool InquiryData(std::vector<scsidev::DeviceEntry>& devices) override { return m_owner.List(m_index, devices); }
    scsidev::PassThroughResult PassThroughDirect(const scsidev::DeviceEntry& device,
                                                 scsidev::PassThroughArea& area) override
    {
        return m_owner.PassThrough(m_index, device, area);
    }

private:
    FakeScsiPorts& m_owner;
    size_t m_index;
};

std::vector<uint8_t> ScsiInquiryData(const std::string& identity, uint8_t type)
{
    std::vector<uint8_t> data(kInquirySize, ' ');
    data[0] = type;
    // Bytes 1 to 7 are zero, the identity has 8 to 23 and the rest stays blank. An identity of 4
    // characters leaves 12 to 35 as spaces, and one longer than 16 is cut.
    std::fill(data.begin() + 1, data.begin() + kIdentityAt, 0);
    std::memcpy(data.data() + kIdentityAt, identity.data(), std::min(identity.size(), kIdentitySize));
    return data;
}

FakeScsiPorts::FakeScsiPorts() { scsidev::InstallScsiPorts(this); }

// Clears the installation instead of restoring an earlier one, so the lives of two such objects
// must not overlap.
FakeScsiPorts::~FakeScsiPorts() { scsidev::InstallScsiPorts(nullptr); }

size_t FakeScsiPorts::AddPort()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ports.emplace_back();
    return m_ports.size() - 1;
}

void FakeScsiPorts::AddDevice(size_t port, uint8_t target, const std::string& identity, UnitSimulator* unit,
                              bool claimed, uint8_t lun)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Device device;
    device.entry.targetId = target;
    device.entry.lun = lun;
    device.entry.claimed = claimed;
    device.entry.peripheralType = kProcessorType;
    device.inquiry = ScsiInquiryData(identity);
    device.unit = unit;
    m_ports.at(port).devices.push_back(std::move(device));
}

void FakeScsiPorts::AddRawDevice(size_t port, const scsidev::DeviceEntry& entry, std::vector<uint8_t> inquiry)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Device device;
    device.entry = entry;
    device.inquiry = std::move(inquiry);
    m_ports.at(port).devices.push_back(std::move(device));
}

void FakeScsiPorts::RemoveDevice(size_t port, uint8_t target)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<Device>& devices = m_ports.at(port).devices;
    // Matches on the target alone, so every logical unit of that target goes too.
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [target](const Device& device) { return device.entry.targetId == target; }),
                  devices.end());
}

void FakeScsiPorts::SetListFails(size_t port, bool fails)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ports.at(port).listFails = fails;
}

void FakeScsiPorts::SetRescanAllowed(size_t port, bool allowed)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ports.at(port).rescanAllowed = allowed;
}

void FakeScsiPorts::LimitOpenPorts(size_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // OpenPort compares the limit with the port's index: 1 leaves port 0 open to callers and
    // refuses higher ones, however many ports are open.
    m_openLimit = count;
}

void FakeScsiPorts::FailNext(Fault fault)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Faults are used in the order they were added, one for each pass-through call.
    m_faults.push_back(std::move(fault));
}

std::vector<FakeScsiPorts::Call> FakeScsiPorts::Calls()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_calls;
}

void FakeScsiPorts::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_calls.clear();
}

std::vector<std::string> FakeScsiPorts::Events()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_events;
}

int FakeScsiPorts::OpenPortCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int count = 0;
    for (const PortState& port : m_ports)
        count += port.open;
    return count;
}

std::unique_ptr<scsidev::ScsiPort> FakeScsiPorts::OpenPort(int index)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_ports.size() ||
        (m_openLimit && static_cast<size_t>(index) >= *m_openLimit))
        return nullptr;
    // Taken back in Closed when the Port is destroyed. It is a count, so a port opened twice adds
    // 2 to OpenPortCount.
    ++m_ports[size_t(index)].open;
    m_events.push_back("open " + std::to_string(index));
    return std::make_unique<Port>(*this, size_t(index));
}

void FakeScsiPorts::Closed(size_t port)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    --m_ports.at(port).open;
    m_events.push_back("close " + std::to_string(port));
}

bool FakeScsiPorts::Rescan(size_t port)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Logged before the answer is known, so a refused rescan appears in the events too.
    m_events.push_back("rescan " + std::to_string(port));
    return m_ports.at(port).rescanAllowed;
}

bool FakeScsiPorts::List(size_t port, std::vector<scsidev::DeviceEntry>& devices)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_events.push_back("list " + std::to_string(port));
    // Emptied before the failure check, so a failed listing leaves no old entries behind.
    devices.clear();
    const PortState& state = m_ports.at(port);
    if (state.listFails)
        return false;
    for (const Device& device : state.devices)
        devices.push_back(device.entry);
    return true;
}

scsidev::PassThroughResult FakeScsiPorts::PassThrough(size_t port, const scsidev::DeviceEntry& entry,
                                                      scsidev::PassThroughArea& area)
{
    // Read under the lock but used after its release, so a long command does not hold up other
    // threads that call into the ports.
    UnitSimulator* unit = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        Call call;
        call.port = port;
        call.target = area.targetId;
        call.lun = area.lun;
        call.length = area.length;
        call.commandLength = area.commandLength;
        call.senseLength = area.senseLength;
        call.direction = area.direction;
        call.transferLength = area.transferLength;
        call.timeOutSeconds = area.timeOutSeconds;
        call.senseOffset = area.senseOffset;
        call.dataAddress = reinterpret_cast<uintptr_t>(area.data);
        call.command = area.command;
        // The bytes are copied now because the caller may reuse its buffer after the call; for
        // other directions nothing is kept.
        if (area.direction == scsidev::Direction::kOut && area.data)
            call.sent.assign(static_cast<const uint8_t*>(area.data),
                             static_cast<const uint8_t*>(area.data) + area.transferLength);
        m_calls.push_back(std::move(call));

        // Checked ahead of the device lookup, so a fault also applies to an address with no
        // device.
        if (!m_faults.empty()) {
            const Fault fault = std::move(m_faults.front());
            m_faults.pop_front();
            // A call that does not complete returns before anything is written to the area.
            if (fault.result != scsidev::PassThroughResult::kDone)
                return fault.result;
            area.scsiStatus = fault.scsiStatus;
            area.hostStatus = fault.hostStatus;
            area.sense.fill(0);
            CopyBytes(area.sense.data(), fault.sense, area.sense.size());
            CopyBytes(area.data, fault.reply, area.transferLength);
            return scsidev::PassThroughResult::kDone;
        }

        const PortState& state = m_ports.at(port);
        // The lookup uses the caller's device entry; the target and logical unit in the area are
        // only logged.
        const auto device = std::find_if(state.devices.begin(), state.devices.end(), [&](const Device& d) {
            return d.entry.pathId == entry.pathId && d.entry.targetId == entry.targetId && d.entry.lun == entry.lun;
        });
        if (device == state.devices.end())
            return scsidev::PassThroughResult::kFailed;
        area.scsiStatus = 0;
        area.hostStatus = 0;
        // Inquiries are answered from the stored bytes without the simulator, so a device that has
        // no unit can still be identified.
        if (area.command[0] == kInquiryCode) {
            CopyBytes(area.data, device->inquiry, area.transferLength);
            return scsidev::PassThroughResult::kDone;
        }
        unit = device->unit;
    }
    // A device without a unit accepts other commands with zero status and leaves the data buffer
    // as it was.
    if (!unit)
        return scsidev::PassThroughResult::kDone;
    LinkCommand command;
    std::memcpy(command.bytes.data(), area.command.data(), area.command.size());
    // The simulator gets the caller's own buffer, so nothing has to be copied back afterwards.
    command.data = static_cast<uint8_t*>(area.data);
    command.dataLength = area.transferLength;
    ConnectionError error;
    if (!unit->Execute(command, error))
        return scsidev::PassThroughResult::kFailed;
    return scsidev::PassThroughResult::kDone;
}
