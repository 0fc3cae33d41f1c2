#include "app/shell/program/DocumentParts.h"

#include "app/shell/program/AutomationParts.h"
#include "app/shell/program/ClipboardParts.h"
#include "app/shell/program/DrawingParts.h"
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
    InstallCommandParts();
    InstallMacroParts();
}

void InstallHardwareParts() { RegisterUsbTransport(); }

} // namespace Kymar
