#pragma once
// A small borderless note window: a wrapped text in a pale yellow box at a screen point,
// kept inside the work area of the monitor under that point.
#include <memory>

#include "base/string/KelString.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"

namespace Kel {

// The pale yellow of note windows, shared with the other controls that show notes.
inline constexpr COLORREF kNoteBackground = RGB(255, 255, 225);

class Popup : public TWindow {
public:
    // Sized to the text wrapped at maxWidth pixels, at point + (2, 2), and made at once;
    // the popup owns the font (a gadget-window font when none is given).
    Popup(TWindow* parent, const TPoint& point, const String& text, int maxWidth, TFont* font = nullptr);
    ~Popup() override;

    // The window is made, then shown without activation while the application is visible.
    bool Create() override;
    const TPoint& Anchor() const { return m_anchor; }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

private:
    String m_text;
    std::unique_ptr<TFont> m_font;
    TPoint m_anchor;
};

}  // namespace Kel
