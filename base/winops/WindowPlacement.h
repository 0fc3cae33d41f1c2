#pragma once
// Placing windows by a placement mode inside the desktop work area: the one placement of
// every dialog of the host, the modules and the base library's own dialogs.
#include "platform/ui/Window.h"

namespace Kel {

enum WindowLocationMode : int {
    // Centred on the application's main window, or on the work area when there is none.
    kCentreOnMainWindow = 0,
    // Top-left corner at the mouse cursor.
    kAtCursor = 1,
    // Top-left corner at the positioner's point.
    kAtPoint = 2,
    // Any other mode keeps the position and only moves the window into the work area.
    kKeepPosition = 3,
};

// Moves (never resizes) the rectangle into the desktop work area (SPI_GETWORKAREA): up,
// left, down, right in that order, so a rectangle larger than the work area ends at its
// top-left corner.
void KeepRectInWorkArea(TRect& rect);

// The top-left corner of the window's screen rectangle.
TPoint WindowTopLeft(const TWindow& window);

// Places the window by the mode (the point for kAtPoint), inside the work area, its size
// and z-order unchanged.
void PositionWindow(TWindow& window, int mode, const TPoint& point);

// A window base that keeps a placement mode and a point; a dialog calls Apply from its
// SetupWindow, and the mode and point may be changed before that.
class WindowLocation {
public:
    explicit WindowLocation(TWindow* window = nullptr, int mode = kCentreOnMainWindow)
        : m_window(window), m_mode(mode) {}
    virtual ~WindowLocation() = default;

    void Apply()
    {
        if (m_window)
            PositionWindow(*m_window, m_mode, m_point);
    }
    void MoveWindowTo(const TPoint& point)
    {
        m_mode = kAtPoint;
        m_point = point;
    }
    void SetWindowLocationMode(int mode) { m_mode = mode; }
    int GetWindowLocationMode() const { return m_mode; }
    const TPoint& GetWindowLocationPoint() const { return m_point; }

private:
    TWindow* m_window;
    int m_mode;
    TPoint m_point;
};

struct DialogPositioner {
    // Places the dialog by its placement mode during its set-up.
    static void Apply(TWindow& dialog, const WindowLocation& location);
};

}  // namespace Kel
