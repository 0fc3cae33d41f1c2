#pragma once
// What the drawing sources of the device context share; private to platform/ui.
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <cstdint>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/internal/Native.h"

class QCursor;

namespace ui_detail {

inline QRect ToQRect(const TRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
inline TRect FromQRect(const QRect& r) { return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
inline COLORREF FromQRgb(QRgb c) { return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c))); }
inline QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
// The colour of a pixel without its alpha.
inline constexpr QRgb kColourBits = 0x00FFFFFFu;
// NULLREGION, SIMPLEREGION or COMPLEXREGION, as the region calls answer.
inline int KindOf(const QRegion& region)
{
    if (region.isEmpty())
        return NULLREGION;
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// A rectangle in logical units to device units, ordered.
TRect RectToDevice(const TDC& dc, const TRect& rect);
// True when logical units are device pixels (no origin moved, no scaling).
bool IsIdentityMapping(const DcState& state);

// The ternary raster operation's truth table (bits 16..23 of the code) applied to each
// bit of pattern, source and destination.
constexpr uint32_t EvaluateRop3(uint8_t table, uint32_t p, uint32_t s, uint32_t d)
{
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(table & (1u << i)))
            continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out;
}

// The painter set for drawing lines with the DC's pen in its ROP2 mode (no brush).
void PreparePen(DcState& state, const QPen& pen);
// The DC's pen as the toolkit draws it; a styled pen's gaps come separately.
QPen ToolkitPen(const DcState& state, const TPen& pen);
// The brush as the toolkit paints it in this DC (hatches and monochrome patterns take
// the DC's colours and background mode).
QBrush ToolkitBrush(const DcState& state, const TBrush& brush);
// The composition for the ROP2 mode; black and white modes give their colour.
QPainter::CompositionMode CompositionFor(int rop2);
// Plain painting (fills and text ignore the ROP2 mode).
void PreparePlain(DcState& state);

QFont ToQFont(const TFont& font, const QPaintDevice* device);
// The selected font as the toolkit's, made again only when the selection or the mapping
// changed.
QFont CurrentQFont(const DcState& state);
// The text's width in the current font's metrics (remembered for the text last measured).
int TextAdvance(const DcState& state, const QFontMetrics& metrics, const QString& text);
// Device pixels to logical units under a scaling map mode (else unchanged).
int ToLogicalX(const DcState& state, int device);
int ToLogicalY(const DcState& state, int device);

// A picture resource of the module (its bytes a bitmap as a module file holds it; a
// cursor's start with its hot spot); null when absent or unreadable.
QImage LoadPicture(HMODULE module, uintptr_t type, LPCWSTR name, QPoint* hotSpot = nullptr);
// The picture of an icon (null for a bad handle) and the toolkit cursor of a cursor.
QImage IconImage(HICON icon);
QCursor ToolkitCursor(HCURSOR cursor);

}  // namespace ui_detail
