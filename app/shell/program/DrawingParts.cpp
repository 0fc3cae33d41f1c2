#include "app/shell/program/DrawingParts.h"

#include "app/recording_window/drawing/ModuleDrawing.h"
#include "app/recording_window/panes/ProvidedDragScale.h"

namespace Kymar {

void InstallDrawingParts()
{
    // The modules' scales wrap the window's provider, so that one goes in first.
    UseRecordingWindowDragScales();
    UseModuleDrawingObjects();
}

} // namespace Kymar
