#pragma once
// FakeScsiPorts: SCSI hosts in memory, installed as the machine's for their life. Each port
// lists its devices; a device answers inquiries with its identity and, when a simulated unit
// stands behind it, hands every other command block to the unit. Every pass-through call is
// kept for assertions, and faults (statuses, sense, failed or abandoned calls, reply bytes)
// come on demand. No test framework inside: program tests can install it too.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hardware/driver/testing/UnitSimulator.h"
#include "platform/device/scsi/ScsiPorts.h"

class FakeScsiPorts : public scsidev::ScsiPorts {
public:
    static constexpr uint8_t kProcessorType = 3;

    struct Device {
        scsidev::DeviceEntry entry;
        // The inquiry data it answers with (its identity at offset 8).
        std::vector<uint8_t> inquiry;
        UnitSimulator* unit = nullptr;
    };
    // What the next pass-through call does instead of reaching the device.
    struct Fault {
        scsidev::PassThroughResult result = scsidev::PassThroughResult::kDone;
        uint8_t scsiStatus = 0;
        uint8_t hostStatus = 0;
        std::vector<uint8_t> sense;
        // Bytes written into the data buffer (up to its length) as the reply.
        std::vector<uint8_t> reply;

        static Fault Ending(scsidev::PassThroughResult result)
        {
            Fault fault;
            fault.result = result;
            return fault;
        }
        static Fault Statuses(uint8_t scsiStatus, uint8_t hostStatus = 0)
        {
            Fault fault;
            fault.scsiStatus = scsiStatus;
            fault.hostStatus = hostStatus;
            return fault;
        }
    };
    // One pass-through call as it arrived.
    struct Call {
        size_t port = 0;
        uint8_t target = 0;
        uint8_t lun = 0;
        uint16_t length = 0;
        uint8_t commandLength = 0;
        uint8_t senseLength = 0;
        scsidev::Direction direction = scsidev::Direction::kUnspecified;
        uint32_t transferLength = 0;
        uint32_t timeOutSeconds = 0;
        uint32_t senseOffset = 0;
        uintptr_t dataAddress = 0;
        std::array<uint8_t, 16> command{};
        std::vector<uint8_t> sent; // the data of an outgoing transfer
    };

    // Installs itself; the caller resets the access layer before this goes.
    FakeScsiPorts();
    ~FakeScsiPorts() override;
    FakeScsiPorts(const FakeScsiPorts&) = delete;
    FakeScsiPorts& operator=(const FakeScsiPorts&) = delete;

    // A port; its index is its place among the ports.
    size_t AddPort();
    // A device answering with a 36-byte inquiry whose identity (16 characters at offset 8)
    // is given; a unit behind it takes the other commands.
    void AddDevice(size_t port, uint8_t target, const std::string& identity, UnitSimulator* unit = nullptr,
                   bool claimed = false, uint8_t lun = 0);
    // A device answering with inquiry bytes as they stand.
    void AddRawDevice(size_t port, const scsidev::DeviceEntry& entry, std::vector<uint8_t> inquiry);
    // The device leaves the port's listing.
    void RemoveDevice(size_t port, uint8_t target);
    // The port cannot list its devices.
    void SetListFails(size_t port, bool fails);
    void SetRescanAllowed(size_t port, bool allowed);
    // Ports from this index on do not open.
    void LimitOpenPorts(size_t count);

    void FailNext(Fault fault);

    std::vector<Call> Calls();
    void ClearCalls();
    // What happened to the ports in order: "open 0", "rescan 0", "list 0", "close 0".
    std::vector<std::string> Events();
    int OpenPortCount();

    std::unique_ptr<scsidev::ScsiPort> OpenPort(int index) override;

private:
    class Port;
    struct PortState {
        std::vector<Device> devices;
        bool listFails = false;
        bool rescanAllowed = true;
        int open = 0;
    };

    bool Rescan(size_t port);
    bool List(size_t port, std::vector<scsidev::DeviceEntry>& devices);
    scsidev::PassThroughResult PassThrough(size_t port, const scsidev::DeviceEntry& entry,
                                           scsidev::PassThroughArea& area);
    void Closed(size_t port);

    std::recursive_mutex m_lock;
    std::vector<PortState> m_ports;
    std::deque<Fault> m_faults;
    std::vector<Call> m_calls;
    std::vector<std::string> m_events;
    std::optional<size_t> m_openLimit;
};

// The 36-byte inquiry data of a processor device with a 16-character identity at offset 8.
std::vector<uint8_t> ScsiInquiryData(const std::string& identity, uint8_t type = FakeScsiPorts::kProcessorType);
