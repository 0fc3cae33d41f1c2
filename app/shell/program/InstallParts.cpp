#include "app/shell/program/DocumentParts.h"

#include "app/shell/program/AutomationParts.h"
#include "app/shell/program/ClipboardParts.h"

namespace Kymar {

void InstallProgramParts()
{
    InstallDocumentParts();
    InstallClipboardParts();
    InstallRecordingWindowParts();
    InstallAutomationParts();
}

} // namespace Kymar
