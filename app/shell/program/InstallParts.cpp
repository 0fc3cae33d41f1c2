#include "app/shell/program/DocumentParts.h"

#include <utility>

#include "app/data/units/UnitNames.h"
#include "app/shell/program/AutomationParts.h"
#include "app/shell/program/ClipboardParts.h"
#include "app/shell/program/DrawingParts.h"
#include "app/shell/program/StartupParts.h"
#include "controls/units/UnitsControl.h"
#include "hardware/driver/frontends/UnitAddOns.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/links/usb/USBConnection.h"

namespace Kymar {

void InstallProgramParts()
{
    InstallDocumentParts();
    InstallClipboardParts();
    InstallDrawingParts();
    InstallRecordingWindowParts();
    InstallAutomationParts();
    InstallHardwareParts();
    InstallUnitParts();
    InstallStartupParts();
    InstallSamplingParts();
    InstallCommandParts();
    InstallUnitsControlParts();
    InstallMacroParts();
}

// The unit lists name their units with the units library's entries. The dialogs to define and
// delete units are not built yet: a list that offers those items leaves them without effect.
void InstallUnitsControlParts()
{
    KelControls::UnitsControlServices services = KelControls::GetUnitsControlServices();
    services.makeUnitName = &UnitEntry::Create;
    services.defaultUnit = VoltUnit();
    KelControls::SetUnitsControlServices(std::move(services));
}

// A configured unit's set-up scans its bus for front ends and pods. No front-end model or
// pod driver is built yet, so what it finds is listed and reported as unsupported.
void InstallHardwareParts()
{
    RegisterScsiTransport();
    RegisterUsbTransport();
    InstallAddOnScan();
}

} // namespace Kymar
