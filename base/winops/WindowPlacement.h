#pragma once
// Placing windows by a placement mode inside the desktop work area.
#include "platform/ui/Window.h"

namespace Kel {

enum WindowLocationMode : int {
    kCentreOnOwner = 0,
    kCentreOnWorkArea = 1,
    kAtPoint = 2,
    kAtCursor = 3,
};

// Moves the rectangle so that it lies inside the desktop work area (SPI_GETWORKAREA);
// a rectangle larger than the work area keeps its top-left corner in it.
void KeepRectInWorkArea(TRect& rect);

// Places the window by the mode (the point for kAtPoint) and keeps it inside the work area.
void PositionWindow(TWindow& window, int mode, const TRect& rect);

// A window base that keeps a placement mode and a point; the window is placed by them
// when it is set up (DialogPositioner::Apply).
class WindowLocation {
public:
    virtual ~WindowLocation() = default;
    void MoveWindowTo(const TPoint& point)
    {
        mode_ = kAtPoint;
        point_ = point;
    }
    void SetWindowLocationMode(int mode) { mode_ = mode; }
    int GetWindowLocationMode() const { return mode_; }
    const TPoint& GetWindowLocationPoint() const { return point_; }

private:
    int mode_ = kCentreOnOwner;
    TPoint point_;
};

struct DialogPositioner {
    // Places the dialog by its placement mode during its set-up.
    static void Apply(TWindow& dialog, const WindowLocation& location);
};

}  // namespace Kel
