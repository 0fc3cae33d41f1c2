#pragma once
// The SCSI request blocks: one byte block per request laid out as the published SCSI
// request interface has them (command, status, adapter, flags, then the command's own
// fields). Pointers (data buffer, the request to abort) are kept beside the block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/links/scsi/SCSIError.h"

class SCSITarget;

namespace Srb {
// Command codes.
inline constexpr uint8_t kHostAdapterInquiry = 0;
inline constexpr uint8_t kGetDeviceType = 1;
inline constexpr uint8_t kExecuteCommand = 2;
inline constexpr uint8_t kAbortRequest = 3;
inline constexpr uint8_t kResetDevice = 4;
inline constexpr uint8_t kGetDiskInfo = 6;
inline constexpr uint8_t kRescanPort = 7;
// Statuses.
inline constexpr uint8_t kPending = 0x00;
inline constexpr uint8_t kComplete = 0x01;
inline constexpr uint8_t kAborted = 0x02;
inline constexpr uint8_t kAbortFailed = 0x03;
inline constexpr uint8_t kError = 0x04;
inline constexpr uint8_t kInvalidCommand = 0x80;
inline constexpr uint8_t kInvalidAdapter = 0x81;
inline constexpr uint8_t kNoDevice = 0x82;
inline constexpr uint8_t kInvalidRequest = 0xE0;
inline constexpr uint8_t kFailedInit = 0xE4;
// Flags.
inline constexpr uint8_t kResidualCount = 0x04;
inline constexpr uint8_t kDataIn = 0x08;
inline constexpr uint8_t kDataOut = 0x10;
inline constexpr uint8_t kEventNotify = 0x40;
// Target statuses.
inline constexpr uint8_t kTargetGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr uint8_t kConditionMet = 0x04;

// Offsets of the host-adapter inquiry's fields.
inline constexpr size_t kAdapterCount = 8;
inline constexpr size_t kAdapterScsiId = 9;
inline constexpr size_t kManagerId = 10;
inline constexpr size_t kAdapterIdentifier = 26;
inline constexpr size_t kAdapterUnique = 42;
inline constexpr size_t kIdTextSize = 16;
// Within the adapter-unique area.
inline constexpr size_t kUniqueAlignmentMask = 0;
inline constexpr size_t kUniqueFlags = 2;
inline constexpr size_t kUniqueMaxTargets = 3;
inline constexpr size_t kUniqueMaxTransfer = 4;
// Offsets of the device-type request's and the execute request's fields.
inline constexpr size_t kTarget = 8;
inline constexpr size_t kLun = 9;
inline constexpr size_t kDeviceType = 10;
inline constexpr size_t kBufferLength = 12;
inline constexpr size_t kSenseLength = 20;
inline constexpr size_t kCommandLength = 21;
inline constexpr size_t kHostStatus = 22;
inline constexpr size_t kTargetStatus = 23;
inline constexpr size_t kCommandBytes = 48;
inline constexpr size_t kSenseArea = 64;
inline constexpr size_t kCommandBytesSize = 16;
inline constexpr size_t kSenseAreaSize = 16;
} // namespace Srb

class SRB {
public:
    // The block size of a command code; ConnectionError kind 2 for a code without one.
    static size_t BlockSize(uint8_t code);

    explicit SRB(uint8_t code);
    SRB(const SRB&) = delete;
    SRB& operator=(const SRB&) = delete;
    virtual ~SRB();

    virtual uint8_t Command() const { return m_block[0]; }
    virtual uint8_t Status() const { return m_block[1]; }
    virtual uint8_t Adapter() const { return m_block[2]; }
    virtual uint8_t Flags() const { return m_block[3]; }
    virtual void SetAdapter(uint8_t adapter) { m_block[2] = adapter; }
    virtual void SetFlags(uint8_t flags) { m_block[3] = flags; }

    void SetStatus(uint8_t status) { m_block[1] = status; }
    size_t Size() const { return m_block.size(); }
    uint8_t* Block() { return m_block.data(); }
    const uint8_t* Block() const { return m_block.data(); }
    uint8_t Byte(size_t offset) const { return m_block[offset]; }
    void SetByte(size_t offset, uint8_t value) { m_block[offset] = value; }
    uint32_t Read32(size_t offset) const;
    void Write32(size_t offset, uint32_t value);
    uint16_t Read16(size_t offset) const;
    void Write16(size_t offset, uint16_t value);

    // The execute request's data buffer.
    uint8_t* BufferPointer() const { return m_buffer; }
    void SetBufferPointer(uint8_t* buffer) { m_buffer = buffer; }
    // The abort request's request to abort.
    SRB* ToAbort() const { return m_toAbort; }
    void SetToAbort(SRB* request) { m_toAbort = request; }

private:
    std::vector<uint8_t> m_block;
    uint8_t* m_buffer = nullptr;
    SRB* m_toAbort = nullptr;
};

// The host-adapter inquiry of a target's adapter; setting the adapter runs it again.
class InquirySRB : public SRB {
public:
    InquirySRB(SCSITarget& target, uint8_t adapter);
    void SetAdapter(uint8_t adapter) override;
    // Sends the inquiry and fills the target's adapter information from the answer.
    void Run();

private:
    SCSITarget& m_target;
};

// One SCSI command to the target.
class ExecuteSRB : public SRB {
public:
    static constexpr uint32_t kDefaultTimeout = 5000;
    static constexpr size_t kLocalAreaSize = 1024;
    static constexpr uint8_t kRequestSenseLength = 4;

    explicit ExecuteSRB(SCSITarget& target, uint8_t lun = 0);

    // The 16 command bytes sent with the next request.
    void SetCommandBytes(const uint8_t* bytes);
    // Carries out the command; false with Result() saying why.
    bool Do(uint8_t code, uint32_t length, uint8_t* data);

    const SCSIError& Result() const { return m_result; }
    bool Busy() const { return m_busy; }
    uint32_t Timeout() const { return m_timeout; }
    void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    const uint8_t* SenseArea() const { return Block() + Srb::kSenseArea; }

private:
    struct Direction {
        uint8_t commandLength;
        uint8_t flag;
    };
    // Command length and data direction by command code; raises for codes not served.
    Direction DirectionOf(uint8_t code) const;
    bool Fail(int32_t kind, int32_t detail);

    SCSITarget& m_target;
    uint8_t m_lun;
    SCSIError m_result;
    bool m_busy = false;
    uint32_t m_timeout = 0;
    std::array<uint8_t, kLocalAreaSize> m_localArea{};
};

// Aborts a pending request.
class AbortSRB : public SRB {
public:
    explicit AbortSRB(SRB& request);
    void Run();

private:
    SRB& m_request;
};

// Asks an adapter to rescan its buses.
class RescanSRB : public SRB {
public:
    explicit RescanSRB(uint8_t adapter);
    // True when the layer answered "complete".
    bool Run();
};
