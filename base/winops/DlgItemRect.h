#pragma once
// The rectangle of a dialog's control in the dialog's client coordinates.
#include "platform/ui/Geometry.h"

class DlgItemRect : public TRect {
public:
    // Empty when the dialog has no control with that id.
    DlgItemRect(HWND dialog, int controlId);
};
