/*
 * Fits the font of a static text to its window in two stages. A size change picks a height from
 * the box alone, using the height-to-width ratio that the constructor measures on a reference
 * font. Painting then measures the actual text and corrects the height before the base class
 * draws.
 */
#include "controls/windows/SizeableStatic.h"

#include <algorithm>

namespace Kel {
namespace {

constexpr int kReferenceHeight = 64;
constexpr int kCharactersAcross = 12;
double g_aspectRatio = 0;

}  // namespace

const std::u16string& SizeableStatic::DefaultGuiFace()
{
    static const std::u16string face = DefaultGuiFont().Face();
    return face;
}

double SizeableStatic::AspectRatio() { return g_aspectRatio; }

SizeableStatic::SizeableStatic(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                               int textLimit, TModule* module)
    : StaticText(parent, id, title, x, y, w, h, textLimit, module)
{
    SetAlignment(kAlignCentre, kAlignCentre);
    const TFont reference(DefaultGuiFace().c_str(), kReferenceHeight, 0, 0, 0, FW_NORMAL);
    TScreenDC screen;
    screen.SelectObject(reference);
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);
    screen.RestoreFont();
    // A zero average width falls back to 1.0 instead of dividing by zero.
    g_aspectRatio = metrics.tmAveCharWidth > 0 ? double(metrics.tmHeight) / metrics.tmAveCharWidth : 1.0;
}

void SizeableStatic::UseFontHeight(int height)
{
    m_fontHeight = std::max(1, height);
    StaticText::SetFont(new TFont(DefaultGuiFace().c_str(), m_fontHeight, 0, 0, 0, FW_NORMAL));
}

void SizeableStatic::EvSize(UINT sizeType, const TSize& size)
{
    // Takes the smaller of the box height and the height at which twelve average characters span
    // the width: with ratio 2.0, a 240 by 50 box gives min(50, 40) = 40.
    UseFontHeight(std::min(int(size.cy), int(size.cx * g_aspectRatio / kCharactersAcross)));
    ComputeAlignment();
    StaticText::EvSize(sizeType, size);
}

void SizeableStatic::Paint(TDC& dc, bool erase, TRect& rect)
{
    // Before its frame is set (or without one) the text is drawn as it stands.
    if (m_frame)
        m_frame->UpdateText();
    m_source->Buffer().Terminate();
    const String text = m_source->str();
    TScreenDC screen;
    screen.SelectObject(DrawingFont());
    const int t = screen.GetTextExtent(text.c_str(), text.Length()).cx;
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);
    screen.RestoreFont();
    const TRect client = GetClientRect();
    const int w = client.Width();
    const int h = client.Height();
    const int c = metrics.tmHeight;
    const int a = metrics.tmAveCharWidth;
    bool changed = false;
    if (t > w && t > 0) {
        UseFontHeight(c * w / t);  // shrink to fit
        changed = true;
    } else {
        // Short text counts as twelve average characters, so it is not blown up. Growth needs m
        // below half the width and leaves a sixteenth spare: w 340, m 160, c 20 gives 340 * 20 /
        // 170 = 40, capped at h.
        const int m = std::max(t, kCharactersAcross * a);
        if (m > 0 && m < w / 2) {
            UseFontHeight(std::min(h, c * w / (m + m / 16)));  // grow into the room
            changed = true;
        }
    }
    if (changed)
        ComputeAlignment();
    StaticText::Paint(dc, erase, rect);
}

}  // namespace Kel
