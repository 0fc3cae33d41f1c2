#pragma once
// Emulated SCSI hosts for the tests: a umockdev testbed whose SCSI generic nodes answer SG_IO
// from a model of each device, with the sysfs entries that list them. The test program must
// run under umockdev-wrapper; InMockEnvironment says whether it does.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace scsidev {

// What an emulated device does with a command. Called on the testbed's own thread.
class ScsiDeviceModel {
public:
    struct Outcome {
        uint8_t status = 0;
        std::vector<uint8_t> sense;
        unsigned hostStatus = 0; // the kernel's numbering
    };
    virtual ~ScsiDeviceModel() = default;
    // The command with the data of the transfer: what an outgoing one sent, room for an
    // incoming one to fill.
    virtual Outcome Command(std::span<const uint8_t> command, bool toDevice, std::span<uint8_t> data) = 0;
};

struct ScsiTestDevice {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
    unsigned type = 3;
    unsigned generic = 0; // the N of /dev/sgN
    ScsiDeviceModel* model = nullptr; // not owned
};

class ScsiTestbed {
public:
    ScsiTestbed();
    ~ScsiTestbed();
    ScsiTestbed(const ScsiTestbed&) = delete;
    ScsiTestbed& operator=(const ScsiTestbed&) = delete;

    static bool InMockEnvironment();

    void AddDevice(const ScsiTestDevice& device);
    // SG_IO calls that reached the devices.
    int Calls() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace scsidev
