/*
 * Holds the process's one provider pointer and one units reader; the pointer and the reader's
 * functions start null, so users must test them.
 */
#include "controls/scaler/DragScaleControl.h"

namespace KelControls {

namespace {
DragScaleProvider* gProvider = nullptr;
ScalerUnitsReader gUnitsReader;
}  // namespace

void SetDragScaleProvider(DragScaleProvider* provider) { gProvider = provider; }

DragScaleProvider* GetDragScaleProvider() { return gProvider; }

void SetScalerUnitsReader(const ScalerUnitsReader& reader) { gUnitsReader = reader; }

const ScalerUnitsReader& GetScalerUnitsReader() { return gUnitsReader; }

}  // namespace KelControls
