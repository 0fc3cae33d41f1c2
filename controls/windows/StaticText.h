#pragma once
// A child window that draws one line of text from a text stream, and the small floating
// frame with a tiny caption that holds such a window.
#include <memory>

#include "base/text/MemStreamBuf.h"
#include "framework/windows/ContextualWindow.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"
#include "platform/ui/frames/FloatingFrame.h"

namespace Kel {

class StaticText : public TWindow {
public:
    static constexpr int kAlignStart = 0;
    static constexpr int kAlignCentre = 6;  // TA_CENTER; vertically, centred on the height

    // Control id, title and text limit are kept for the callers' sake and not used.
    StaticText(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, int textLimit = 0,
               TModule* module = nullptr);
    ~StaticText() override;

    // What is drawn: the text source's contents (the own stream unless a derived window
    // points it elsewhere).
    OStringStream& Stream() { return m_stream; }
    void SetTextSource(OStringStream* source) { m_source = source ? source : &m_stream; }

    void SetTextColor(TColor color) { m_textColor = color; }
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool IsHighlighted() const { return m_highlighted; }
    // 0 or kAlignCentre each; the alignment is worked out again at the next size change.
    void SetAlignment(int horizontal, int vertical)
    {
        m_horizontal = horizontal;
        m_vertical = vertical;
    }
    // The window owns the font; null draws in the shared default font.
    void SetFont(TFont* font) { m_font.reset(font); }

    UINT DrawingAlignment() const { return m_drawAlign; }
    TPoint TextOrigin() const { return TPoint(m_originX, m_originY); }

    // The gadget-window font that every static text without its own font draws in.
    static const TFont& SharedFont();

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    void ComputeAlignment();
    const TFont& DrawingFont() const { return m_font ? *m_font : SharedFont(); }

    OStringStream m_stream;
    TColor m_textColor;
    OStringStream* m_source;
    UINT m_drawAlign = 0;
    int m_vertical = kAlignStart;
    int m_horizontal = kAlignStart;
    int m_originX = 0;
    int m_originY = 0;
    int m_charWidth = 0;
    int m_charHeight = 0;
    std::unique_ptr<TFont> m_font;
    bool m_highlighted = false;
};

class MiniWindow : public TFloatingFrame, public ContextualWindow {
public:
    // A null client makes a 150 x 50 sizeable static text the client (owned), which asks
    // the frame for its text before it paints. The frame's top is at
    // point.y, centred on point.x, in the work area; it is shown only by Create.
    MiniWindow(TWindow* parent, const TPoint& point, DWORD context, const char16_t* title = nullptr,
               StaticText* client = nullptr, TModule* module = nullptr);
    ~MiniWindow() override;

    // Shown without activation, and only while the application is visible.
    bool Create() override;
    StaticText* Client() const { return m_client; }
    // Refreshes the client's text before it paints (derived frames); nothing here.
    virtual void UpdateText() {}

protected:
    void SetupWindow() override;

private:
    std::unique_ptr<StaticText> m_ownClient;
    StaticText* m_client;

    DECLARE_RESPONSE_TABLE(MiniWindow);
};

}  // namespace Kel
