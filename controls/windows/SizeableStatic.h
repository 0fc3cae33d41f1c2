#pragma once
// A static text whose font follows the window's size, so that a value fills its box.
#include "controls/windows/StaticText.h"

namespace Kel {

class SizeableStatic : public StaticText {
public:
    SizeableStatic(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, int textLimit = 0,
                   TModule* module = nullptr);

    // Takes the font (owned), replacing the own one.
    void SetFont(TFont* font) { StaticText::SetFont(font); }
    // The floating frame that holds the window; it refreshes the text before each paint.
    void SetFrame(MiniWindow* frame) { m_frame = frame; }
    MiniWindow* Frame() const { return m_frame; }
    // The reference font's character height over its average character width.
    static double AspectRatio();
    // The face of the system's default GUI font, read once.
    static const std::u16string& DefaultGuiFace();
    int FontHeight() const { return m_fontHeight; }

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;

private:
    void UseFontHeight(int height);

    MiniWindow* m_frame = nullptr;
    int m_fontHeight = 0;
};

}  // namespace Kel
