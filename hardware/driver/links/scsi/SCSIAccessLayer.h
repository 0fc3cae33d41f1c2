#pragma once
// SCSIAccessLayer: the one way of the program to its SCSI hosts. It lists the hosts' devices
// and serves the requests the link needs (adapter inquiry, device type, execute, rescan) as
// direct pass-through calls of the platform's SCSI ports.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/driver/links/scsi/SRB.h"
#include "platform/device/scsi/ScsiPorts.h"

class SCSIAccessLayer {
public:
    static constexpr uint8_t kMaxTargets = 16;
    static constexpr uint32_t kTimeoutSeconds = 5;
    static constexpr int kMostRescans = 4;
    static constexpr uint32_t kLongRescan = 250;

    struct DeviceRecord {
        // False for a device a system class driver owns: requests to it fail.
        bool handleValid = true;
        scsidev::ScsiPort* port = nullptr;
        scsidev::DeviceEntry entry;
        scsidev::PassThroughArea area;
        uint8_t peripheralType = 0;
        uint8_t adapter = 0;
        uint8_t target = 0;
        uint8_t lun = 0;
        bool claimed = false;
    };
    struct AdapterRecord {
        std::vector<DeviceRecord> devices;
        size_t position = 0;
        std::unique_ptr<scsidev::ScsiPort> port;
        bool ownsHandles = true;
    };

    // The layer of the process.
    static SCSIAccessLayer& Instance();

    // True when requests can be served; scans once.
    bool Initialize();
    // Forgets the adapters and scans again.
    void Rescan();
    // Serves the request; the result is 0 and the request's status says how it ended.
    uint32_t SendCommand(SRB& request);
    // The adapters found, 0 before initialisation.
    uint8_t AdapterCount();

    bool Initialized();
    bool RescanRequested();
    // A copy of the device records, for the configuration report and the tests.
    std::vector<DeviceRecord> Devices();
    // Back to the state of program start: no adapters, not initialised, no rescan asked.
    void Reset();

private:
    SCSIAccessLayer() = default;
    bool ScanPorts();
    void ExcludeClaimedDevices();
    void Serve(SRB& request, uint32_t timeoutSeconds);
    void Execute(SRB& request, DeviceRecord& device, uint32_t timeoutSeconds);

    std::recursive_mutex m_lock;
    std::vector<AdapterRecord> m_adapters;
    bool m_initialized = false;
    bool m_rescanRequested = false;
    uint8_t m_adapterCount = 0;
    size_t m_position = 0;
};
