#pragma once
// The painting of button borders and faces in the classic look.
#include <functional>
#include <string>

#include "platform/ui/Dc.h"

// A border drawn round a rectangle in one of the styles of the gadgets.
class TUIBorder {
public:
    enum TStyle {
        None = 0,
        Plain = 1,        // a one-pixel frame in the window-frame colour
        Raised = 2,       // one pixel, light above and left
        Recessed = 3,     // one pixel, dark above and left
        Embossed = 4,     // a bump
        Grooved = 5,      // an etched line
        ButtonUp = 6,     // a button that is up
        ButtonDn = 7,     // a button held down
        WndRaised = 8,    // a raised window edge
        WndRecessed = 9,  // a sunken window edge (a well)
        WellSet = 10,     // a sunken edge with a frame inside
    };

    TUIBorder(const TRect& frame, TStyle style, UINT flags = 0);

    void Paint(TDC& dc) const;
    // The part inside the border.
    TRect GetClientRect() const;
    // The border's width on each side, in pixels.
    static int GetSize(TStyle style);
    // DrawEdge with the classic colours (the edge kinds and BF_ flags of DrawEdge).
    static bool DrawEdge(TDC& dc, const TRect& frame, UINT edge, UINT flags);

private:
    TRect m_frame;
    TStyle m_style;
    UINT m_flags;
};

// A button's face: a text or a picture, drawn in one of the button's states.
class TUIFace {
public:
    enum TState { Normal, Down, Indeterm, Disabled, Default };
    // Draws the picture at the origin of the DC, in the given colour (or in its own).
    using TPicture = std::function<void(TDC& dc, const TRect& area, TColor ink)>;

    TUIFace(const TRect& faceRect, const std::u16string& text, TColor fillColor = GetSysColor(COLOR_BTNFACE));
    TUIFace(const TRect& faceRect, TPicture picture, TColor fillColor = GetSysColor(COLOR_BTNFACE));

    // Paints the face with its top-left corner at `at`; `pressed` moves it by a pixel;
    // with `fillFace` the face's rectangle is filled first (with the highlight colour in
    // the down state).
    void Paint(TDC& dc, const TPoint& at, TState state, bool pressed, bool fillFace = true) const;

private:
    void PaintContent(TDC& dc, const TRect& area, TColor ink) const;

    TRect m_rect;
    std::u16string m_text;
    TPicture m_picture;
    TColor m_fill;
};
