/*
 * Builds request blocks for the access layer, sends them and turns the outcome into results. A
 * request is a zeroed byte block with fields at fixed offsets, and its status is read back from
 * the same block. An adapter inquiry passes its answer on to the target, which later commands rely
 * on for alignment and flags. A command request can be used again, because Do resets what the
 * command before left in it.
 */
#include "hardware/driver/links/scsi/SRB.h"

#include <cstring>
#include <memory>

#include "hardware/driver/links/LinkCommand.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSITarget.h"
#include "platform/com/LittleEndian.h"

namespace {

constexpr int32_t kBadProcessingCommand = 2;
constexpr uint8_t kSixByteCommand = 6;
constexpr uint8_t kTenByteCommand = 10;
constexpr uint8_t kFirstRefusedSubCommand = 4;
constexpr uint8_t kWriteSubCommand = 1;

// Sends a request when the layer serves its adapter; otherwise the adapter is invalid.
void SendToLayer(SRB& request)
{
    SCSIAccessLayer& layer = SCSIAccessLayer::Instance();
    if (layer.Initialize() && request.Adapter() < layer.AdapterCount())
        layer.SendCommand(request);
    else
        request.SetStatus(Srb::kInvalidAdapter);
}

} // namespace

// Runs while the block is being built, so an unknown code throws before the request exists. It
// throws a plain ConnectionError with the code as detail, which a catch of SCSIError does not
// take.
size_t SRB::BlockSize(uint8_t code)
{
    switch (code) {
    case Srb::kHostAdapterInquiry:
        return 60;
    case Srb::kGetDeviceType:
        return 12;
    case Srb::kExecuteCommand:
        return 80;
    case Srb::kAbortRequest:
        return 12;
    case Srb::kResetDevice:
        return 64;
    case Srb::kGetDiskInfo:
        return 24;
    case Srb::kRescanPort:
        return 264;
    default:
        throw ConnectionError(kBadProcessingCommand, code);
    }
}

SRB::SRB(uint8_t code) : m_block(BlockSize(code), 0) { m_block[0] = code; }

SRB::~SRB() = default;

uint32_t SRB::Read32(size_t offset) const
{
    return le::LoadU32(&m_block[offset]);
}

void SRB::Write32(size_t offset, uint32_t value)
{
    le::StoreU32(&m_block[offset], value);
}

uint16_t SRB::Read16(size_t offset) const { return le::LoadU16(&m_block[offset]); }

void SRB::Write16(size_t offset, uint16_t value)
{
    m_block[offset] = static_cast<uint8_t>(value);
    m_block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

InquirySRB::InquirySRB(SCSITarget& target, uint8_t adapter) : SRB(Srb::kHostAdapterInquiry), m_target(target)
{
    SRB::SetAdapter(adapter);
}

// Unlike the constructor, this sends the inquiry at once and moves the target to the adapter,
// keeping its id.
void InquirySRB::SetAdapter(uint8_t adapter)
{
    SRB::SetAdapter(adapter);
    m_target.SetAddress(adapter, m_target.TargetId());
    Run();
}

// The answer is handed over whatever the status. A new block that no adapter filled is zero there,
// which gives a target count of 0, so a search finds nothing on that adapter.
void InquirySRB::Run()
{
    SendToLayer(*this);
    const uint8_t* unique = Block() + Srb::kAdapterUnique;
    m_target.TakeAdapterInfo(Byte(Srb::kAdapterScsiId), Block() + Srb::kManagerId, Block() + Srb::kAdapterIdentifier,
                             Read32(Srb::kAdapterUnique + Srb::kUniqueMaxTransfer), unique[Srb::kUniqueMaxTargets],
                             unique[Srb::kUniqueFlags], Read16(Srb::kAdapterUnique + Srb::kUniqueAlignmentMask));
}

// The adapter's flags are read only here, so the adapter has to be inquired first.
ExecuteSRB::ExecuteSRB(SCSITarget& target, uint8_t lun) : SRB(Srb::kExecuteCommand), m_target(target), m_lun(lun)
{
    // Bit 1 of the adapter's flags: it reports residual byte counts.
    if (m_target.AdapterFlags() & 0x02)
        SetFlags(Srb::kResidualCount);
}

// Copies kCommandBytesSize bytes whatever the command's length, so the source must hold that many.
void ExecuteSRB::SetCommandBytes(const uint8_t* bytes)
{
    std::memcpy(Block() + Srb::kCommandBytes, bytes, Srb::kCommandBytesSize);
}

// A refusal is thrown, not returned, and leaves Do as an exception.
ExecuteSRB::Direction ExecuteSRB::DirectionOf(uint8_t code) const
{
    switch (code) {
    case LinkCommands::kTestUnitReady:
    case LinkCommands::kReceiveMessage:
    case LinkCommands::kRequestSense:
    case LinkCommands::kOpenConnection:
    case LinkCommands::kInquiry:
        return {kSixByteCommand, Srb::kDataIn};
    case LinkCommands::kSendMessage:
        return {kSixByteCommand, Srb::kDataOut};
    case LinkCommands::kUnitCommand: {
        // Byte 2 of the command decides: 1 writes, 0, 2 and 3 read, and 4 or more is refused.
        // SetCommandBytes must have run before.
        const uint8_t sub = Byte(Srb::kCommandBytes + 2);
        if (sub >= kFirstRefusedSubCommand)
            throw SCSIError(SCSIError::kBadSubCommand, sub);
        return {kSixByteCommand, sub == kWriteSubCommand ? Srb::kDataOut : Srb::kDataIn};
    }
    case LinkCommands::kRead10:
        return {kTenByteCommand, Srb::kDataIn};
    case LinkCommands::kWrite10:
        return {kTenByteCommand, Srb::kDataOut};
    default:
        throw SCSIError(SCSIError::kUnsupportedCommand, code);
    }
}

bool ExecuteSRB::Fail(int32_t kind, int32_t detail)
{
    m_result = SCSIError(kind, detail);
    m_busy = false;
    return false;
}

// Returns true with a cleared result, or false with the failure in m_result. The block and the
// local area serve each call, so calls must not overlap.
bool ExecuteSRB::Do(uint8_t code, uint32_t length, uint8_t* data)
{
    // BusyEnd clears this on each way out, also when DirectionOf throws.
    m_busy = true;
    struct BusyEnd {
        bool& busy;
        ~BusyEnd() { busy = false; }
    } busyEnd{m_busy};
    // The mask must be one less than a power of two. With 3 the longest transfer is 0xFFFC, or
    // 65532 bytes.
    const uint32_t mask = m_target.AlignmentMask();
    // 1. The largest aligned 16-bit length.
    if (length > (0xFFFFu & ~mask))
        return Fail(SCSIError::kTransferTooBig, 0);

    // 2. An aligned buffer in between for a single byte or unaligned data.
    uint8_t* buffer = data;
    std::unique_ptr<uint8_t[]> heap;
    // With mask 3, data at 0x1002 goes through the buffer; data at 0x1004 is used directly unless
    // it is a single byte.
    const bool between = length == 1 || (reinterpret_cast<uintptr_t>(data) & mask) != 0;
    if (between) {
        const uintptr_t local = reinterpret_cast<uintptr_t>(m_localArea.data());
        const uintptr_t aligned = (local + mask) & ~uintptr_t(mask);
        const size_t room = kLocalAreaSize - (aligned - local);
        // Room for the second byte a one-byte transfer is sent with.
        if (std::max<uint32_t>(length, 2) <= room) {
            buffer = m_localArea.data() + (aligned - local);
        } else {
            // Aligning moves the start by at most mask bytes, which the extra room covers. The
            // block lives until Do returns, after incoming data has been copied out.
            heap.reset(new uint8_t[mask + std::max<uint32_t>(length, 2)]());
            const uintptr_t start = reinterpret_cast<uintptr_t>(heap.get());
            buffer = heap.get() + (((start + mask) & ~uintptr_t(mask)) - start);
        }
        std::memset(buffer, 0, std::max<uint32_t>(length, 2));
    }

    // 3. Flags, lengths, command and direction.
    const Direction direction = DirectionOf(code);
    SetFlags(static_cast<uint8_t>((Flags() & Srb::kResidualCount) | Srb::kEventNotify | direction.flag));
    SetByte(Srb::kTarget, m_target.TargetId());
    SetByte(Srb::kLun, m_lun);
    Write32(Srb::kBufferLength, length);
    SetBufferPointer(buffer);
    // Cleared because the block is used again: an old host status would be read as a failure of
    // this command.
    SetByte(Srb::kHostStatus, 0);
    SetByte(Srb::kTargetStatus, 0);
    SetByte(Srb::kCommandBytes, code);
    SetByte(Srb::kCommandLength, direction.commandLength);
    SetByte(Srb::kSenseLength, kRequestSenseLength);
    std::memset(Block() + Srb::kSenseArea, 0, Srb::kSenseAreaSize);
    SRB::SetAdapter(m_target.Adapter());
    // Set before sending, so that a request nobody answered is still seen as pending below.
    SetStatus(Srb::kPending);

    // 4. Time-out, and outgoing data into the buffer in between.
    if (m_timeout == 0)
        m_timeout = kDefaultTimeout;
    if (between && direction.flag == Srb::kDataOut && length)
        std::memcpy(buffer, data, length);

    // 5. The request; the pass-through answers before it returns.
    SendToLayer(*this);

    // 7. A request still pending when its time ran out is aborted.
    const uint8_t status = Status();
    if (status == Srb::kPending) {
        AbortSRB abort(*this);
        abort.Run();
        return Fail(SCSIError::kTimedOut, 0);
    }
    // 8. How it ended.
    if (status != Srb::kComplete) {
        // The host status is judged first, then the target's, then the request's own. An error
        // with host status 0 and target status 2 thus gives kTargetStatus with detail 2.
        const uint8_t hostStatus = Byte(Srb::kHostStatus);
        const uint8_t targetStatus = Byte(Srb::kTargetStatus);
        if (hostStatus != 0)
            return Fail(SCSIError::kHostAdapterStatus, hostStatus);
        if (targetStatus != Srb::kTargetGood && targetStatus != Srb::kConditionMet)
            return Fail(SCSIError::kTargetStatus, targetStatus);
        // Condition met counts as success and goes on to the copy below.
        if (targetStatus != Srb::kConditionMet) {
            // A device gone from its adapter is no empty receive: the connection fails.
            if (status == Srb::kNoDevice)
                return Fail(SCSIError::kBadStatus, status);
            // Status 4 shares a bit with 0x06 and gives a check condition; 129 (0x81) has no bit
            // of 0x06 or 0x08 and ends as kRequestStatus.
            if (status & 0x06)
                return Fail(SCSIError::kCheckCondition, status);
            if (status & 0x08)
                return Fail(SCSIError::kConditionError, status);
            return Fail(SCSIError::kRequestStatus, status);
        }
    }
    // 9. Incoming data out of the buffer in between.
    if (between && direction.flag == Srb::kDataIn && length)
        std::memcpy(data, buffer, length);
    m_result = SCSIError();
    return true;
}

// Keeps a reference to the request and puts its address in the block, so the request must outlive
// this one.
AbortSRB::AbortSRB(SRB& request) : SRB(Srb::kAbortRequest), m_request(request)
{
    SRB::SetAdapter(request.Adapter());
    SetToAbort(&request);
}

void AbortSRB::Run()
{
    SetStatus(Srb::kPending);
    // A request that has already ended needs no abort, and nothing is sent.
    if (m_request.Status() != Srb::kPending)
        return;
    SendToLayer(*this);
}

RescanSRB::RescanSRB(uint8_t adapter) : SRB(Srb::kRescanPort) { SRB::SetAdapter(adapter); }

// True can mean just that the rescan was noted, not that it is done.
bool RescanSRB::Run()
{
    SCSIAccessLayer& layer = SCSIAccessLayer::Instance();
    if (!layer.Initialize() || Adapter() >= layer.AdapterCount()) {
        SetStatus(Srb::kInvalidAdapter);
        return false;
    }
    layer.SendCommand(*this);
    // The pass-through takes the request without answering; it is asked for now.
    return Status() == Srb::kComplete || layer.RescanRequested();
}
