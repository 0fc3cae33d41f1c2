#include "app/shell/program/DocumentParts.h"

#include "app/shell/program/AutomationParts.h"
#include "app/shell/program/ClipboardParts.h"
#include "app/shell/program/DrawingParts.h"

namespace Kymar {

void InstallProgramParts()
{
    InstallDocumentParts();
    InstallClipboardParts();
    InstallDrawingParts();
    InstallRecordingWindowParts();
    InstallAutomationParts();
    InstallCommandParts();
}

} // namespace Kymar
