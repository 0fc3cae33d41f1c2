#pragma once
// What the command line tells the hardware start-up: which buses the unit scan skips,
// analysis mode (no hardware at all) and the names of the units to look for. The driver's
// scan options keep them, with what the settings say; each change is written to the boot log.
#include "base/string/KelString.h"

namespace Dravex {

enum ScanOption {
    kSkipScsi = 0,
    kSkipUsb = 1,
    kAnalysisMode = 2,
    kScanScsi = 3,  // clears analysis mode and the SCSI skip
    kScanUsb = 4,   // clears analysis mode and the USB skip
};

// Options outside 0-4 do nothing.
void SetScanOption(int option);
// The name as given (a quoted name keeps its quotes); the scan compares without case.
void MatchSpecificUnit(const Kel::String& name);

} // namespace Dravex
