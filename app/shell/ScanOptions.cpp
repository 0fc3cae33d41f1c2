/*
 * Forwards the start-up's scan choices to the driver's scan options, keeping none here.
 */
#include "app/shell/ScanOptions.h"

#include "hardware/driver/links/ScanOptions.h"

namespace Dravex {

void SetScanOption(int option) { ApplyScanSwitch(option); }

void MatchSpecificUnit(const Kel::String& name) { AddSpecificUnit(name); }

} // namespace Dravex
