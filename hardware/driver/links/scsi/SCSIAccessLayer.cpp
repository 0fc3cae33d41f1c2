/*
 * Offers SCSI units to callers as numbered adapters and carries out request blocks on them through
 * the system's pass-through ports. The first command scans the ports into adapter and device
 * records; each request is then matched to a record and answered from it or sent to its port. One
 * recursive lock covers the records, because public methods call each other while holding it.
 * Outcomes travel in the request's status byte, not in return values. A bus rescan is only noted
 * when requested and takes place at the next port scan.
 */
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bootlog/BootLog.h"
#include "hardware/driver/protocol/DriverClock.h"

namespace {

void LogLayerLine(const std::u16string& text) { BootLogLine(text); }

std::u16string Decimal(unsigned value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

SCSIAccessLayer& SCSIAccessLayer::Instance()
{
    static SCSIAccessLayer layer;
    return layer;
}

// Does nothing once a scan has succeeded. A failed one leaves the flag unset, so the next command
// scans again.
bool SCSIAccessLayer::Initialize()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_initialized)
        return true;
    if (ScanPorts()) {
        LogLayerLine(u"Using SCSI Pass Through for SCSI devices");
        ExcludeClaimedDevices();
        m_initialized = true;
        // Adapter numbers are single bytes in a request, so the count stops at 255.
        m_adapterCount = static_cast<uint8_t>(std::min<size_t>(m_adapters.size(), 0xFF));
        LogLayerLine(u"SPT configured for " + Decimal(m_adapterCount) + u" adapters");
        return true;
    }
    // The system's own SCSI library is never there on this platform.
    LogLayerLine(u"Using ASPI for SCSI devices");
    LogLayerLine(u"WNASPI32.DLL missing");
    return false;
}

bool SCSIAccessLayer::ScanPorts()
{
    scsidev::ScsiPorts& ports = scsidev::SystemScsiPorts();
    bool opened = false;
    // Ports are taken in order and the first index that does not open ends the search.
    for (int index = 0;; ++index) {
        std::unique_ptr<scsidev::ScsiPort> port = ports.OpenPort(index);
        if (!port)
            break;
        // One open port is enough for success, even if no device answers and the adapter count
        // stays 0.
        opened = true;
        if (m_rescanRequested) {
            DriverClock& clock = CurrentDriverClock();
            // Repeats the rescan until one takes longer than kLongRescan, the port refuses, or the
            // attempts run out.
            for (int attempt = 0; attempt < kMostRescans; ++attempt) {
                const uint32_t start = clock.Milliseconds();
                if (!port->RescanBus()) {
                    LogLayerLine(u"SCSI port " + Decimal(static_cast<unsigned>(index)) +
                                 u": bus rescan not allowed, skipped");
                    break;
                }
                // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
                // is 32 milliseconds.
                if (clock.Milliseconds() - start > kLongRescan)
                    break;
            }
        }
        std::vector<scsidev::DeviceEntry> entries;
        if (!port->InquiryData(entries))
            continue;
        if (entries.empty())
            continue; // the port closes with its handle
        AdapterRecord adapter;
        // Numbers follow the records, not the ports: if port 0 has no devices and port 1 has some,
        // port 1 becomes adapter 0. Past 255 adapters the number stays at 255, which the range
        // check in Serve rejects.
        const auto number = static_cast<uint8_t>(std::min<size_t>(m_adapters.size(), 0xFF));
        for (const scsidev::DeviceEntry& entry : entries) {
            DeviceRecord device;
            // A plain pointer to the port. It stays valid when ownership moves into the adapter
            // record below, and lasts as long as that record.
            device.port = port.get();
            device.entry = entry;
            device.peripheralType = entry.peripheralType;
            device.adapter = number;
            device.target = entry.targetId;
            device.lun = entry.lun;
            device.claimed = entry.claimed;
            adapter.devices.push_back(device);
        }
        adapter.port = std::move(port);
        m_adapters.push_back(std::move(adapter));
    }
    // The request is used up by this scan, whether or not a port allowed the rescan.
    m_rescanRequested = false;
    return opened;
}

// Claimed devices stay in the list and still answer type queries, but Execute fails their commands
// without touching the port.
void SCSIAccessLayer::ExcludeClaimedDevices()
{
    for (AdapterRecord& adapter : m_adapters)
        for (DeviceRecord& device : adapter.devices)
            if (device.claimed)
                device.handleValid = false;
}

void SCSIAccessLayer::Rescan()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_initialized) {
        // Dropping the records closes their ports before Initialize opens them again.
        m_adapters.clear();
        m_adapterCount = 0;
        m_initialized = false;
    }
    Initialize();
}

// The return value is always 0; callers read the request's status. If initialisation failed, the
// adapter count is 0 and the request ends as an invalid adapter.
uint32_t SCSIAccessLayer::SendCommand(SRB& request)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Initialize();
    Serve(request, kTimeoutSeconds);
    return 0;
}

uint8_t SCSIAccessLayer::AdapterCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_initialized ? m_adapterCount : 0;
}

bool SCSIAccessLayer::Initialized()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_initialized;
}

bool SCSIAccessLayer::RescanRequested()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_rescanRequested;
}

// The copies hold plain port pointers, which dangle after a Rescan or Reset has dropped the
// adapters.
std::vector<SCSIAccessLayer::DeviceRecord> SCSIAccessLayer::Devices()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<DeviceRecord> devices;
    for (const AdapterRecord& adapter : m_adapters)
        devices.insert(devices.end(), adapter.devices.begin(), adapter.devices.end());
    return devices;
}

void SCSIAccessLayer::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_adapters.clear();
    m_initialized = false;
    m_rescanRequested = false;
    m_adapterCount = 0;
    m_position = 0;
}

void SCSIAccessLayer::Serve(SRB& request, uint32_t timeoutSeconds)
{
    if (request.Adapter() >= AdapterCount()) {
        request.SetStatus(Srb::kInvalidAdapter);
        return;
    }
    const uint8_t command = request.Command();
    // These two commands concern an adapter as a whole, so its first device stands for it and
    // target and LUN are ignored.
    const bool anyDevice = command == Srb::kHostAdapterInquiry || command == Srb::kRescanPort;
    DeviceRecord* found = nullptr;
    for (AdapterRecord& adapter : m_adapters) {
        for (DeviceRecord& device : adapter.devices) {
            if (device.adapter != request.Adapter())
                continue;
            if (anyDevice ||
                (device.target == request.Byte(Srb::kTarget) && device.lun == request.Byte(Srb::kLun))) {
                found = &device;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found) {
        request.SetStatus(Srb::kNoDevice);
        return;
    }
    switch (command) {
    case Srb::kHostAdapterInquiry:
        request.SetByte(Srb::kAdapterCount, m_adapterCount);
        request.SetByte(Srb::kAdapterUnique + Srb::kUniqueMaxTargets, kMaxTargets);
        request.SetStatus(Srb::kComplete);
        return;
    case Srb::kGetDeviceType:
        request.SetByte(Srb::kDeviceType, found->peripheralType);
        request.SetStatus(Srb::kComplete);
        return;
    case Srb::kExecuteCommand:
        Execute(request, *found, timeoutSeconds);
        return;
    case Srb::kRescanPort:
        // Only notes the wish. With the layer initialised, the buses are rescanned when Rescan is
        // called and the ports are scanned anew.
        m_rescanRequested = true;
        return;
    default:
        request.SetStatus(Srb::kInvalidCommand);
        return;
    }
}

void SCSIAccessLayer::Execute(SRB& request, DeviceRecord& device, uint32_t timeoutSeconds)
{
    scsidev::PassThroughArea& area = device.area;
    // The area belongs to the device record and is reused, so it is cleared first; otherwise sense
    // bytes or a status from an earlier command could be taken for this one's.
    area = scsidev::PassThroughArea();
    area.length = scsidev::PassThroughArea::kStructureLength;
    area.pathId = 0;
    area.targetId = device.target;
    area.lun = device.lun;
    area.commandLength = request.Byte(Srb::kCommandLength);
    area.senseLength = request.Byte(Srb::kSenseLength);
    const uint8_t flags = request.Flags();
    // Data in wins if both direction flags are set.
    if (flags & Srb::kDataIn)
        area.direction = scsidev::Direction::kIn;
    else if (flags & Srb::kDataOut)
        area.direction = scsidev::Direction::kOut;
    else
        area.direction = scsidev::Direction::kUnspecified;
    const uint32_t length = request.Read32(Srb::kBufferLength);
    // Pass-through drivers refuse odd one-byte transfers; the caller's buffer has room for two.
    area.transferLength = length == 1 ? 2 : length;
    area.timeOutSeconds = timeoutSeconds;
    area.data = request.BufferPointer();
    area.senseOffset = scsidev::PassThroughArea::kSenseOffset;
    std::memcpy(area.command.data(), request.Block() + Srb::kCommandBytes, Srb::kCommandBytesSize);

    // An excluded device, or one without a port, fails here in the same way as a refused call.
    const scsidev::PassThroughResult result =
        device.handleValid && device.port ? device.port->PassThroughDirect(device.entry, area)
                                          : scsidev::PassThroughResult::kFailed;
    switch (result) {
    case scsidev::PassThroughResult::kFailed:
        request.SetStatus(Srb::kInvalidRequest);
        return;
    case scsidev::PassThroughResult::kTimedOut:
        return; // still pending: the caller aborts it
    case scsidev::PassThroughResult::kDone:
        break;
    }
    // The host's status is checked first, since the target's status means something only if the
    // transport itself worked.
    if (area.hostStatus != scsidev::kHostOk) {
        request.SetByte(Srb::kHostStatus, area.hostStatus);
        request.SetStatus(Srb::kError);
        return;
    }
    if (area.scsiStatus == Srb::kTargetGood) {
        request.SetStatus(Srb::kComplete);
        return;
    }
    request.SetStatus(Srb::kError);
    request.SetByte(Srb::kTargetStatus, area.scsiStatus);
    if (area.scsiStatus == Srb::kCheckCondition && area.senseLength) {
        // Takes the smallest of the reported length and the two areas' sizes, so the copy neither
        // reads nor writes past an end.
        const size_t count = std::min<size_t>({area.senseLength, Srb::kSenseAreaSize, area.sense.size()});
        std::memcpy(request.Block() + Srb::kSenseArea, area.sense.data(), count);
    }
}
