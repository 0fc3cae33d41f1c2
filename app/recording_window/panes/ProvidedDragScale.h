#pragma once
// The recording window's drag scales as the control library's scale users see them: the
// provider that makes a DragScaleControl for each, reporting its redraws and events.
#include "controls/scaler/DragScaleControl.h"

namespace Kymar {

class DragScaleControl;

// The provider of the process (installed by UseRecordingWindowDragScales).
KelControls::DragScaleProvider& RecordingWindowDragScaleProvider();
// Installs it; calling again changes nothing.
void UseRecordingWindowDragScales();
// The recording window's scale behind a provided control (null for another kind).
DragScaleControl* ProvidedScaleOf(KelControls::IDragScaleControl& control);

} // namespace Kymar
