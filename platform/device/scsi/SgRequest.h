#pragma once
// The SG_IO call of a direct pass-through: the header built from the request area and the
// area filled from what the call returned. Internal to the SCSI platform layer and its tests.
#include <scsi/sg.h>

#include "platform/device/scsi/ScsiPorts.h"

namespace scsidev {

// Linux host statuses (the kernel's DID_ values) and the driver status of a time-out.
inline constexpr unsigned kDidNoConnect = 0x01;
inline constexpr unsigned kDidBusBusy = 0x02;
inline constexpr unsigned kDidTimeOut = 0x03;
inline constexpr unsigned kDidBadTarget = 0x04;
inline constexpr unsigned kDidAbort = 0x05;
inline constexpr unsigned kDidParity = 0x06;
inline constexpr unsigned kDidError = 0x07;
inline constexpr unsigned kDidReset = 0x08;
inline constexpr unsigned kDidBadInterrupt = 0x09;
inline constexpr unsigned kDriverTimeout = 0x06;
// Any other host status reads as one the driver has no text for.
inline constexpr uint8_t kHostUnknown = 0xFF;

// The header of the request; its pointers point into the area and at its data.
sg_io_hdr BuildSgRequest(PassThroughArea& area);
// Copies the call's statuses into the area and says how the request ended.
PassThroughResult ReadSgResult(const sg_io_hdr& header, PassThroughArea& area);
// The host status in the driver's adapter-status numbering.
uint8_t AdapterHostStatus(unsigned linuxHostStatus);
// One SG_IO call on an open SCSI generic node.
PassThroughResult SendSgRequest(int descriptor, PassThroughArea& area);

} // namespace scsidev
