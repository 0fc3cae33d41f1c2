/*
 * Carries one pass-through request area through an SG_IO call and back. SendSgRequest builds the
 * header, makes the call and hands the returned header to ReadSgResult, which fills the same area.
 * The header holds pointers into the area, so the kernel writes sense bytes and data straight
 * there, and the area must stay in place until the result has been read.
 */
#include "platform/device/scsi/SgRequest.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace scsidev {

sg_io_hdr BuildSgRequest(PassThroughArea& area)
{
    sg_io_hdr header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    if (area.transferLength == 0 || area.data == nullptr)
        header.dxfer_direction = SG_DXFER_NONE;
    else if (area.direction == Direction::kIn)
        header.dxfer_direction = SG_DXFER_FROM_DEV;
    else if (area.direction == Direction::kOut)
        header.dxfer_direction = SG_DXFER_TO_DEV;
    else
        header.dxfer_direction = SG_DXFER_NONE;
    // The command array holds 16 bytes, so a stated length of 40 goes out as 16 instead of letting
    // the kernel read past the array.
    header.cmd_len = static_cast<unsigned char>(
        area.commandLength > PassThroughArea::kCommandSize ? PassThroughArea::kCommandSize : area.commandLength);
    header.cmdp = area.command.data();
    header.mx_sb_len = static_cast<unsigned char>(PassThroughArea::kSenseSize);
    header.sbp = area.sense.data();
    if (header.dxfer_direction != SG_DXFER_NONE) {
        header.dxfer_len = area.transferLength;
        header.dxferp = area.data;
    }
    header.timeout = area.timeOutSeconds * 1000u;
    return header;
}

uint8_t AdapterHostStatus(unsigned linuxHostStatus)
{
    switch (linuxHostStatus) {
    case 0:
        return kHostOk;
    case kDidNoConnect:
    case kDidBadTarget:
        return kHostSelectionTimeout;
    case kDidBusBusy:
        return kHostTimeout;
    case kDidAbort:
        return kHostCommandTimeout;
    case kDidParity:
        return kHostParityError;
    case kDidError:
        return kHostPhaseError;
    case kDidReset:
        return kHostBusReset;
    case kDidBadInterrupt:
        return kHostBusFree;
    default:
        return kHostUnknown;
    }
}

PassThroughResult ReadSgResult(const sg_io_hdr& header, PassThroughArea& area)
{
    // A time-out in either status returns before the statuses are copied, which is why
    // AdapterHostStatus has no case for kDidTimeOut.
    if (header.host_status == kDidTimeOut || (header.driver_status & 0x0F) == kDriverTimeout)
        return PassThroughResult::kTimedOut;
    area.scsiStatus = header.status;
    area.hostStatus = AdapterHostStatus(header.host_status);
    // Sense bytes the device did not write read as zero.
    const unsigned written = header.sb_len_wr < PassThroughArea::kSenseSize ? header.sb_len_wr : PassThroughArea::kSenseSize;
    // With sb_len_wr at 3, bytes 3 to 27 are cleared.
    std::memset(area.sense.data() + written, 0, PassThroughArea::kSenseSize - written);
    return PassThroughResult::kDone;
}

PassThroughResult SendSgRequest(int descriptor, PassThroughArea& area)
{
    if (descriptor < 0)
        return PassThroughResult::kFailed;
    sg_io_hdr header = BuildSgRequest(area);
    int result;
    // A call interrupted by a signal is issued again with the same header.
    do {
        result = ::ioctl(descriptor, SG_IO, &header);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return PassThroughResult::kFailed;
    return ReadSgResult(header, area);
}

} // namespace scsidev
