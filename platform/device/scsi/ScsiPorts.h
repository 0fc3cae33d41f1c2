#pragma once
// The SCSI hosts as the driver's access layer expects to find them: port devices opened by
// index, each listing the devices on its buses, asked to rescan them, and taking direct
// pass-through requests. On Linux a port is a SCSI host that owns SCSI generic nodes and a
// pass-through is one SG_IO call; tests install ports of their own. The only code that
// reaches the SCSI generic interface.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scsidev {

// One device of a port's listing, as its inquiry data names it.
struct DeviceEntry {
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    // A system class driver (disk, tape) owns the device.
    bool claimed = false;
    // The first byte of the device's inquiry data.
    uint8_t peripheralType = 0;
};

enum class Direction : uint8_t { kOut = 0, kIn = 1, kUnspecified = 2 };

// The direct pass-through request area: the system's structure (44 bytes as the driver
// counts them), padding, and the 28-byte sense area at offset 52; 80 bytes in all.
struct PassThroughArea {
    static constexpr uint16_t kStructureLength = 44;
    static constexpr uint32_t kSenseOffset = 52;
    static constexpr uint32_t kAreaSize = 80;
    static constexpr uint32_t kSenseSize = 28;
    static constexpr uint32_t kCommandSize = 16;

    uint16_t length = 0;
    uint8_t scsiStatus = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    uint8_t commandLength = 0;
    uint8_t senseLength = 0;
    Direction direction = Direction::kUnspecified;
    uint32_t transferLength = 0;
    uint32_t timeOutSeconds = 0;
    void* data = nullptr;
    uint32_t senseOffset = 0;
    std::array<uint8_t, kCommandSize> command{};
    // What the host adapter reported, in the adapter-status numbering of the driver's
    // requests (0 none, 17 selection time-out, ...); filled by the call.
    uint8_t hostStatus = 0;
    std::array<uint8_t, kSenseSize> sense{};
};

// Host-adapter statuses the pass-through reports.
inline constexpr uint8_t kHostOk = 0x00;
inline constexpr uint8_t kHostTimeout = 0x09;
inline constexpr uint8_t kHostCommandTimeout = 0x0B;
inline constexpr uint8_t kHostMessageReject = 0x0D;
inline constexpr uint8_t kHostBusReset = 0x0E;
inline constexpr uint8_t kHostParityError = 0x0F;
inline constexpr uint8_t kHostRequestSenseFailed = 0x10;
inline constexpr uint8_t kHostSelectionTimeout = 0x11;
inline constexpr uint8_t kHostDataOverrun = 0x12;
inline constexpr uint8_t kHostBusFree = 0x13;
inline constexpr uint8_t kHostPhaseError = 0x14;

enum class PassThroughResult {
    kDone,      // the area holds the statuses and sense
    kFailed,    // the call itself failed
    kTimedOut,  // the request did not complete within its time-out and was abandoned
};

// One SCSI host.
class ScsiPort {
public:
    virtual ~ScsiPort() = default;
    // Asks the host to scan its buses again; false when that is not allowed here.
    virtual bool RescanBus() = 0;
    // The devices on the host's buses; false when they cannot be listed.
    virtual bool InquiryData(std::vector<DeviceEntry>& devices) = 0;
    // One request to a device of this port's listing.
    virtual PassThroughResult PassThroughDirect(const DeviceEntry& device, PassThroughArea& area) = 0;
};

// The ports of the machine by index: null past the last one.
class ScsiPorts {
public:
    virtual ~ScsiPorts() = default;
    virtual std::unique_ptr<ScsiPort> OpenPort(int index) = 0;
};

// The ports in use: those installed by a test, else the machine's.
ScsiPorts& SystemScsiPorts();
// Test hook: the ports to use instead of the machine's (not owned); null gives the
// machine's back.
void InstallScsiPorts(ScsiPorts* ports);

// The machine's ports over a sysfs tree and a device folder ("/sys", "/dev" on a real
// machine; a test's own tree otherwise).
std::unique_ptr<ScsiPorts> MakeLinuxScsiPorts(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

// A SCSI address as sysfs names a device: "host:channel:target:lun".
struct ScsiAddress {
    uint32_t host = 0;
    uint32_t channel = 0;
    uint32_t target = 0;
    uint32_t lun = 0;
};
bool ParseScsiAddress(std::string_view text, ScsiAddress& address);

} // namespace scsidev
