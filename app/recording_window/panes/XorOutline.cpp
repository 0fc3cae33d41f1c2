/*
 * Inverts the pixels along a rectangle's border when constructed and once more when destroyed, so
 * the second pass restores the first, provided nothing repainted them in between.
 */
#include "app/recording_window/panes/XorOutline.h"

#include <memory>

#include "platform/ui/Window.h"
#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/gdi/WindowDc.h"

namespace Kymar {

XorOutline::XorOutline(HWND owner, const TRect& rect, int penWidth) : m_owner(owner), m_rect(rect), m_penWidth(penWidth)
{
    Draw();
}

XorOutline::~XorOutline() { Draw(); }

void XorOutline::Draw() const
{
    // A window gone meanwhile took its pixels, and the outline, with it.
    if (m_owner && !IsWindow(m_owner))
        return;
    std::unique_ptr<TDC> dc;
    if (m_owner)
        dc = std::make_unique<TClientDC>(m_owner);
    else
        dc = std::make_unique<TScreenDC>();
    dc->SetROP2(R2_NOT);
    dc->SelectObject(TPen(TColor::Black, m_penWidth));
    // Without the null brush, Rectangle would invert the interior as well.
    dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(m_rect);
}

} // namespace Kymar
