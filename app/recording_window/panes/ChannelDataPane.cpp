/*
 * Draws one channel of the recording window and answers the mouse over it. While the section does
 * not follow sampling, Paint rebuilds the asked-for columns from the stored segments through
 * StoredPaint. While it follows, sampled columns go into an offscreen ring at m_writeColumn, and
 * Paint copies the ring out in the right order. The live calls come as OnSamplingStarted, then
 * OnRecordStarted, OnBlockAdded, OnTicksAdded and OnRecordEnded for a record, and EndLiveDrawing
 * drops the ring. The section holds the time axis, the selection and the masks in which this
 * pane's channel bit asks for a redraw or tells of pending columns.
 */
#include "app/recording_window/panes/ChannelDataPane.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/data/comments/IKymarComment.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/TraceCodes.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/Marker.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/SegmentComments.h"
#include "app/recording_window/panes/TopPane.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/shell/MarkerWindow.h"
#include "controls/buttons/ToolTips.h"
#include "controls/dialogs/Popup.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "platform/resource/Module.h"
#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/controls/ToolBar.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

// Rows and highlight edges are clamped to this many pixels either way, which keeps far-off values
// within the range of int and of rectangle arithmetic.
constexpr int kRowLimit = 16000;
// An odd size gives the cross one middle pixel: index 8 of 0 to 16, which is also the hot spot
// passed in the constructor.
constexpr int kCursorSize = 17;
constexpr int kGrabCursorSize = 32;
// A record outline reaching past a pane edge stays out of sight there.
constexpr int kOutlineOverhang = 6;

// The common controls from which a tooltip can be popped up by the program.
constexpr DWORD kPopupTipControls = 0x60000;

// The one tooltip of the block tips of all data panes: the first pane makes it, the last one
// deletes it (which clears the pointer). It has no owner window: the panes go while the main
// window destroys its children, and an owned tooltip would be deleted in the midst of that.
class SharedBlockTip {
public:
    static void Acquire()
    {
        // The count goes up even when the common controls are too old and no tip is made, so a
        // pane's Release has to match its Acquire in both cases.
        if (s_users++ == 0 && !s_tip && GetCommonControlsVersion() >= kPopupTipControls) {
            s_tip = new Kel::PopupToolTip(nullptr);
            s_tip->SetOwnerPointer(s_tip);
        }
    }
    static void Release()
    {
        // Release does not null s_tip itself; it relies on the owner pointer registered in
        // Acquire, so a later first pane finds null and makes a new tip.
        if (s_users > 0 && --s_users == 0)
            delete s_tip;
    }
    static Kel::PopupToolTip* Tip() { return s_tip; }
    // The tooltip with its window (made when first needed), or null.
    static Kel::PopupToolTip* Window()
    {
        // Creating the window can fail. The null result then sends ShowBlockTip to its own popup
        // instead.
        if (s_tip && !s_tip->GetHandle())
            s_tip->Create();
        return s_tip && s_tip->GetHandle() ? s_tip : nullptr;
    }

private:
    static inline Kel::PopupToolTip* s_tip = nullptr;
    static inline int s_users = 0;
};

// The pictures the recording window loads by number.
HMODULE DataPaneModule()
{
    // The initialiser of a function static runs once, so the pictures are registered a single
    // time, before the first caller can load one of them by number.
    static const HMODULE module = [] {
        const HMODULE own = resource::ModuleNamed(u"recording window");
        // The cursor point: a cross that inverts what lies under it.
        std::vector<COLORREF> pixels(static_cast<size_t>(kCursorSize * kCursorSize), RGB(0, 0, 0));
        for (int i = 0; i < kCursorSize; ++i) {
            // The bitmap is drawn with SRCINVERT: white pixels flip the screen and black ones
            // leave it alone, so just row 8 and column 8 show.
            pixels[static_cast<size_t>(8 * kCursorSize + i)] = RGB(255, 255, 255);
            pixels[static_cast<size_t>(i * kCursorSize + 8)] = RGB(255, 255, 255);
        }
        resource::AddPicture(own, RT_BITMAP_ID, kCursorPointBitmap, kCursorSize, kCursorSize, pixels.data());
        // The grab cursor: a hollow square.
        std::vector<COLORREF> grab(static_cast<size_t>(kGrabCursorSize * kGrabCursorSize), RGB(255, 255, 255));
        // The sides lie on rows and columns 4 and 27 (32 - 5), giving a square of 24 pixels around
        // the hot spot at 16, 16.
        for (int i = 4; i < kGrabCursorSize - 4; ++i) {
            grab[static_cast<size_t>(4 * kGrabCursorSize + i)] = RGB(0, 0, 0);
            grab[static_cast<size_t>((kGrabCursorSize - 5) * kGrabCursorSize + i)] = RGB(0, 0, 0);
            grab[static_cast<size_t>(i * kGrabCursorSize + 4)] = RGB(0, 0, 0);
            grab[static_cast<size_t>(i * kGrabCursorSize + kGrabCursorSize - 5)] = RGB(0, 0, 0);
        }
        resource::AddPicture(own, RT_GROUP_CURSOR_ID, kGrabSelectionCursor, kGrabCursorSize, kGrabCursorSize,
                             grab.data(), POINT{kGrabCursorSize / 2, kGrabCursorSize / 2});
        return own;
    }();
    return module;
}

// A grid strip and the period it repeats, shared by the panes that show the same one:
// one strip read for every row stays in the cache.
struct SharedGridStrip {
    int height = 0;
    int width = 0;
    std::vector<COLORREF> period;  // the period's pixels, row after row
    // The list does not keep a strip alive. It goes when the last pane using it resets
    // m_gridStrip, and MakeGridStrip then removes the expired entry.
    std::weak_ptr<const TMemoryDC> strip;
};

std::vector<SharedGridStrip>& SharedGridStrips()
{
    static std::vector<SharedGridStrip> strips;
    return strips;
}

// Fills the columns of records in which the channel has no block, both in stored paint and in the
// ring. The system colours are read at the first use and kept from then on.
const TBrush& EmptyColumnBrush()
{
    static const THatch8x8Brush brush(THatch8x8Brush::Hatch11F1, TColor(GetSysColor(COLOR_BTNFACE)),
                                      TColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    return brush;
}

bool StartsLaterRecord(const AllChan* segment)
{
    // The record numbered 0 has nothing before it, so it gets no boundary. Segments that merely
    // continue a record lack the start flag.
    return segment && (segment->m_info.flags & kRecordStart) && segment->m_info.recordNumber != 0;
}

TPoint PointOfParam(LPARAM lParam)
{
    // The casts to short keep the sign. With the mouse captured, a point left of or above the pane
    // is negative: a low word of 0xFFFF means -1, not 65535.
    return TPoint(static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
                  static_cast<short>(HIWORD(static_cast<DWORD>(lParam))));
}

int ClampRow(double row)
{
    // The comparison fails for NaN alone, which becomes row 0. The clamp has to come before the
    // cast, since converting a double outside the range of int is undefined; 50000.7 gives 16000.
    if (!(row == row))
        return 0;
    return static_cast<int>(std::clamp(row, -static_cast<double>(kRowLimit), static_cast<double>(kRowLimit)));
}

} // namespace

void DrawBoundaryLine(TDC& dc, int x, int height)
{
    // The line keeps two pixels clear at the top and bottom, so a pane of 4 pixels or less gets
    // none.
    if (height - 2 > 2)
        dc.FillRect(TRect(x - kBoundaryPenWidth / 2, 2, x + kBoundaryPenWidth / 2, height - 2), TBrush(kBoundaryColour));
}

TKymarChannelDataPane::TKymarChannelDataPane(KymarWindowFace& view, Scale* scale, int32_t channel,
                                             TimeScalePane& section, TKymarChannelParametersPane* parameters)
    : TWindow(view.Window(), nullptr, view.Window()->GetModule()), m_view(view), m_scalePane(scale),
      m_parameters(parameters), m_section(section), m_channel(channel),
      m_scaleWidth(GetSharedLabelWidth(true)), m_scale(true, 0, 0, 0, 2, kScaleVertical, 1e35),
      m_drag(view, *this, section, channel), m_cursorPoint(DataPaneModule(), kCursorPointBitmap, 8, 8)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    const KymarDisplayInfo& display = m_view.WindowDocument().DisplayInfo();
    const auto& channels = display.Channels();
    // A channel number outside the display's list leaves the trace colour at its default.
    if (channel >= 0 && static_cast<size_t>(channel) < channels.size())
        m_traceColour = TColor(channels[static_cast<size_t>(channel)].Colour());
    m_gridStyle = display.GraticuleStyle();
    auto* recording = static_cast<IKymarData2*>(m_view.Recording());
    // Two painters keep live and stored drawing apart: repainting stored records through
    // m_storedPainter does not disturb the place m_painter has reached in the record being
    // sampled.
    m_painter = std::make_unique<ChannelTracePainter>(this, channel, recording);
    m_storedPainter = std::make_unique<ChannelTracePainter>(this, channel, recording);
    m_section.SetChannelPane(channel, this);
    SharedBlockTip::Acquire();
}

TKymarChannelDataPane::~TKymarChannelDataPane()
{
    // The tool has to be taken off before Release, which may delete the tip. If other panes keep
    // the tip alive, it must not hold on to the window of a pane that has gone.
    if (Kel::PopupToolTip* tip = SharedBlockTip::Tip(); tip && m_tipTool && tip->GetHandle())
        tip->DeleteTool(TToolInfo(m_tipTool, m_tipTool));
    SharedBlockTip::Release();
    m_section.RemoveChannelPane(m_channel, this);
}

Kel::PopupToolTip* TKymarChannelDataPane::SharedToolTip() { return SharedBlockTip::Tip(); }

// Both conditions count. The ring may exist while the section does not follow, and the pane then
// paints from the store although sampling goes on.
bool TKymarChannelDataPane::IsLive() const { return m_ring && m_section.Following(); }

// With 100 at the top and a factor of -2 pixels per unit, a raw value of 90 lies on row (90 - 100)
// * -2 = 20.
int TKymarChannelDataPane::RowOf(double raw) const { return ClampRow((raw - m_rawTop) * m_factor); }

void TKymarChannelDataPane::SetupWindow()
{
    TWindow::SetupWindow();
    m_drag.SetBounds(GetClientRect());
    if (Marker* marker = m_view.WindowDocument().GetMarker())
        marker->LoadBitmaps(resource::ProgramModule());
    // The pane answers for its tip's text; the tip shows only while the pane asks for it.
    if (Kel::PopupToolTip* tip = SharedBlockTip::Window()) {
        m_tipTool = GetHandle();
        tip->AddTool(TToolInfo(m_tipTool, m_tipTool));
        tip->Activate(false);
    }
}

void TKymarChannelDataPane::MakeColumnBitmaps(int height)
{
    // The strip was composed from the old column bitmaps and has their height, so it cannot
    // outlast them.
    m_gridStrip.reset();
    if (height <= 0) {
        m_tickDots.reset();
        m_dottedLine.reset();
        m_scaleImage.reset();
        return;
    }
    // One pixel wide and one bit deep. When GDI copies such a bitmap to a colour DC, clear bits
    // take the text colour and set bits the background colour, so the target needs black text on
    // white.
    m_tickDots = std::make_unique<TBitmap>(1, height, 1, 1, nullptr);
    m_dottedLine = std::make_unique<TBitmap>(1, height, 1, 1, nullptr);
    TScreenDC screen;
    m_scaleImage = std::make_unique<TBitmap>(screen, std::max(1, m_scaleWidth - 1), height);
    // The new bitmaps have no content yet; the flag makes the next drawing that needs them call
    // BuildColumnImages.
    m_scaleImageStale = true;
}

void TKymarChannelDataPane::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    const int oldHeight = m_size.cy;
    m_size = size;
    m_drag.SetBounds(TRect(0, 0, size.cx, size.cy));
    m_gridStrip.reset();
    m_painter->SetSize(size);
    m_storedPainter->SetSize(size);
    // The pending strip was measured back from the old right edge, so it and the section's bit for
    // it are dropped.
    m_pendingStrip = 0;
    m_section.PendingMask() &= ~TimeScalePane::ChannelBit(m_channel);
    // The column images depend on the height alone. A live pane rebuilds them at once because
    // DrawRecordStartInRing copies the scale image without looking at the stale flag.
    if (size.cy != oldHeight) {
        MakeColumnBitmaps(size.cy);
        if (IsLive())
            BuildColumnImages();
    }
    // The new ring is blank. Setting the redraw bit makes the next live Paint refill it from the
    // store before copying it out.
    if (m_ring) {
        m_ring = std::make_unique<Kel::ScreenBitMapDC>(std::max(1, size.cx), std::max(1, size.cy));
        m_ring->FillRect(TRect(0, 0, size.cx, size.cy), TColor::White);
        PrepareDc(*m_ring);
        m_section.RedrawMask() |= TimeScalePane::ChannelBit(m_channel);
    }
    ComputeTopChannel();
}

LRESULT TKymarChannelDataPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // Claims the erase as done. Both ways of painting cover the background themselves, and a
    // separate erase would flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        // While a paint is still due, moves are not tracked. Paint calls PaintDone, so the readout
        // advances at the pace of painting rather than piling up.
        if (m_view.CursorReadoutOn() && !m_section.Following() && !m_view.PaintPending())
            m_section.TrackCursor(static_cast<short>(LOWORD(static_cast<DWORD>(lParam))));
        return 0;
    case WM_SETCURSOR:
        if (EvSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(static_cast<DWORD>(lParam))))
            return TRUE;
        break;
    case WM_LBUTTONDOWN:
        DefaultProcessing(msg, wParam, lParam);
        EvLButtonDown(static_cast<UINT>(wParam), PointOfParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        EvLButtonUp(static_cast<UINT>(wParam), PointOfParam(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        EvLButtonDblClk(static_cast<UINT>(wParam), PointOfParam(lParam));
        return 0;
    default:
        break;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

// Puts a DC into the state the trace and grid drawing expect. Black text on white matters beyond
// text: it colours the one-bit grid columns and lets BlitGridStrip use its ready-made strip.
void TKymarChannelDataPane::PrepareDc(TDC& dc) const
{
    dc.SelectObject(TBrush(dc.GetNearestColor(m_traceColour)));
    dc.SetTextColor(TColor::Black);
    dc.SetBkColor(TColor::White);
    dc.SelectObject(m_section.Font());
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    dc.SelectObject(TPen(m_traceColour, 1));
}

void TKymarChannelDataPane::ComputeTopChannel()
{
    // The topmost pane that is not hidden carries the labels of comments that belong to no single
    // channel. With every pane hidden, this pane names itself.
    m_topChannel = m_channel;
    for (int i = 0; i < m_section.ChannelPaneCount(); ++i) {
        TKymarChannelDataPane* pane = m_section.ChannelPane(i);
        if (pane && !pane->IsHidden()) {
            m_topChannel = pane->Channel();
            return;
        }
    }
}

void TKymarChannelDataPane::SetScaling(double pixelsPerRawUnit, double rawAtTop, int pixelLength, bool collapsed)
{
    m_factor = pixelsPerRawUnit;
    m_rawTop = rawAtTop;
    // The pair holds the mapping of RowOf as a factor and an offset: row = (raw + m_scaling[1]) *
    // m_scaling[0].
    m_scaling[0] = pixelsPerRawUnit;
    m_scaling[1] = -rawAtTop;
    m_nonNegativeFactor = pixelsPerRawUnit >= 0;
    m_hidden = collapsed;
    // A collapsed pane keeps its earlier scale, so its scale image does not become stale.
    if (!collapsed) {
        m_scale.SetPixelScale(pixelsPerRawUnit, rawAtTop, pixelLength);
        m_scaleImageStale = true;
    }
}

void TKymarChannelDataPane::SetChannelColour(TColor trace, TColor background, int gridStyle)
{
    EraseCursorPoint();
    m_traceColour = trace;
    m_background = background;
    m_gridStyle = gridStyle;
}

void TKymarChannelDataPane::MarkForRedraw()
{
    // The bit matters to a live pane, whose ring has to be refilled. Without it, invalidating
    // would just copy the old ring again.
    m_section.RedrawMask() |= TimeScalePane::ChannelBit(m_channel);
    if (GetHandle())
        Invalidate(false);
    // In sweep mode 1, or with a scroll still pending, one live pane's redraw makes the section
    // repaint as a whole.
    if (IsLive() && (m_section.SweepMode() == 1 || m_section.ScrollPending()))
        m_section.InvalidateAll();
}

// ---- column images and grid -----------------------------------------------------------------

void TKymarChannelDataPane::BuildColumnImages()
{
    if (!m_scaleImage || !m_scaleImage->IsOK())
        return;
    // The strip is made of the tick dots and the dotted line, which are about to change.
    m_gridStrip.reset();
    const int width = m_scaleImage->Width();
    const int height = m_scaleImage->Height();
    // The scale leaves out the last column, which takes the black line that parts it from the
    // trace.
    m_scale.SetRect(TRect(0, 0, std::max(1, width - 1), height));
    m_scale.SetPixelScale(m_factor, m_rawTop, height);
    {
        TMemoryDC image(*m_scaleImage);
        image.FillRect(TRect(0, 0, width, height), TColor::White);
        m_scale.Draw(&image, false);
        image.FillRect(TRect(width - 1, 0, width, height), TColor::Black);
    }
    if (m_tickDots) {
        TMemoryDC dots(*m_tickDots);
        m_scale.DrawTickDots(dots, TColor::Black, TBrush(TColor::White));
    }
    if (m_dottedLine) {
        TMemoryDC line(*m_dottedLine);
        line.FillRect(TRect(0, 0, 1, height), TColor::White);
        for (int y = 0; y < height; y += 3)
            line.SetPixel(0, y, TColor::Black);
    }
    m_scaleImageStale = false;
}

void TKymarChannelDataPane::TakeGridFrom(const TimeDivisionIterator& iterator)
{
    // The period is used as a divisor and must be at least 1. The countdown runs from the period
    // down to 1, where 1 means that the next column is the division itself.
    m_gridPeriod = std::max(1, iterator.Spacing());
    m_gridCountdown = std::clamp(iterator.Countdown(), 1, m_gridPeriod);
}

void TKymarChannelDataPane::BlitGridColumn(TDC& dc, int column, const TDC& source) const
{
    const int width = Width();
    // The double remainder also brings negative columns into the pane: with a width of 100, column
    // -3 becomes 97. Callers make sure that the width is above zero.
    column = ((column % width) + width) % width;
    // SRCAND lets white leave the target as it is and black darken it, so the grid goes over a
    // trace without wiping it.
    dc.BitBlt(column, 0, 1, Height(), source, 0, 0, SRCAND);
}

// Strip column j is in the phase whose countdown is period - j % period.
bool TKymarChannelDataPane::MakeGridStrip()
{
    const int width = Width();
    const int height = Height();
    // Period and style are all that need comparing here, because a new size or new column images
    // reset the strip elsewhere.
    if (m_gridStrip && m_gridStripPeriod == m_gridPeriod && m_gridStripStyle == m_gridStyle)
        return true;
    m_gridStrip.reset();
    if (m_tickDots->Height() != height || m_dottedLine->Height() != height)
        return false;
    // One period column by column, then copied along.
    TMemoryDC period(m_gridPeriod, height);
    period.FillRect(TRect(0, 0, m_gridPeriod, height), TColor::White);
    period.SetTextColor(TColor::Black);
    period.SetBkColor(TColor::White);
    TMemoryDC dots(*m_tickDots);
    TMemoryDC line(*m_dottedLine);
    for (int j = 0; j < m_gridPeriod; ++j) {
        // For period 10 in style 0, n runs 10, 9, ... 1: columns 0, 3 and 6 (n = 10, 7, 4) get
        // tick dots and column 9 the dotted line. In other styles column 9 alone is drawn, with
        // tick dots.
        const int n = m_gridPeriod - j;
        const TDC* source = nullptr;
        if (m_gridStyle != 0)
            source = n == 1 ? &dots : nullptr;
        else if (n >= 2)
            source = (n - 1) % 3 == 0 ? &dots : nullptr;
        else
            source = &line;
        if (source)
            period.BitBlt(j, 0, 1, height, *source, 0, 0, SRCCOPY);
    }
    // The extra columns let a full pane width start at whatever phase is due. With width 100 and
    // period 10 the strip has 109 columns, enough for start 9 plus 100.
    const int stripWidth = width + m_gridPeriod - 1;
    m_gridStripPeriod = m_gridPeriod;
    m_gridStripStyle = m_gridStyle;
    std::vector<COLORREF> pixels(static_cast<size_t>(m_gridPeriod) * static_cast<size_t>(height));
    // The pixels serve as the key for sharing: panes with different scales have different tick
    // dots, and their periods then do not compare equal.
    for (int y = 0; y < height; ++y)
        for (int j = 0; j < m_gridPeriod; ++j)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(m_gridPeriod) + static_cast<size_t>(j)] =
                period.GetPixel(j, y);
    auto& shared = SharedGridStrips();
    std::erase_if(shared, [](const SharedGridStrip& entry) { return entry.strip.expired(); });
    for (const SharedGridStrip& entry : shared) {
        // A wider strip will do, since it begins with the same period at column 0. Equal heights
        // and equal pixel vectors also mean equal period lengths.
        if (entry.height != height || entry.width < stripWidth || entry.period != pixels)
            continue;
        // lock makes this pane a co-owner, so the strip stays even if the pane that made it goes.
        if ((m_gridStrip = entry.strip.lock()))
            return true;
    }
    auto strip = std::make_shared<TMemoryDC>(stripWidth, height);
    // The last copy is cut to the columns that remain when the strip is not a whole number of
    // periods.
    for (int j = 0; j < stripWidth; j += m_gridPeriod)
        strip->BitBlt(j, 0, std::min(m_gridPeriod, stripWidth - j), height, period, 0, 0, SRCCOPY);
    m_gridStrip = strip;
    shared.push_back({height, stripWidth, std::move(pixels), strip});
    return true;
}

// Lays the next columns from the ready strip, wrapping at the right edge, and moves the countdown
// on. On false nothing was drawn and the countdown is unchanged, so the caller can draw the same
// columns another way.
bool TKymarChannelDataPane::BlitGridStrip(TDC& dc, int count, int x, DWORD rop)
{
    const int width = Width();
    if (!m_gridShown || !m_tickDots || !m_dottedLine || width <= 0 || count <= 0)
        return false;
    // The strip holds the columns as black on white; other colours take them one by one.
    const bool plain = count <= width && m_gridCountdown >= 1 && m_gridCountdown <= m_gridPeriod &&
                       dc.GetTextColor() == TColor::Black && dc.GetBkColor() == TColor::White;
    if (!plain || !MakeGridStrip())
        return false;
    const int height = Height();
    // Turns the countdown into a strip column: with period 10 and countdown 4, drawing starts at
    // strip column 6, whose own countdown is 4.
    const int from = m_gridPeriod - m_gridCountdown;
    const int start = ((x % width) + width) % width;
    // Splits the copy at the right edge. With width 100, start 90 and count 30, ten columns go to
    // 90 and the other twenty to 0, taken ten columns further along the strip.
    const int first = std::min(count, width - start);
    dc.BitBlt(start, 0, first, height, *m_gridStrip, from, 0, rop);
    if (count > first)
        dc.BitBlt(0, 0, count - first, height, *m_gridStrip, from + first, 0, rop);
    AdvanceGrid(count);
    return true;
}

void TKymarChannelDataPane::AdvanceGrid(int count)
{
    // With period 10, countdown 4 and 17 columns, 4 - 7 = -3 wraps to 7, the same phase as
    // stepping column by column.
    m_gridCountdown -= count % m_gridPeriod;
    if (m_gridCountdown < 1)
        m_gridCountdown += m_gridPeriod;
}

// A copy of the strip is the white fill and the grid over it alike.
bool TKymarChannelDataPane::LayGridColumns(TDC& dc, int count, int x) { return BlitGridStrip(dc, count, x, SRCCOPY); }

void TKymarChannelDataPane::DrawGridColumns(TDC& dc, int count, int x)
{
    const int width = Width();
    if (!m_gridShown || !m_tickDots || !m_dottedLine || width <= 0 || count <= 0)
        return;
    if (!BlitGridStrip(dc, count, x, SRCAND)) {
        TMemoryDC dots(*m_tickDots);
        TMemoryDC line(*m_dottedLine);
        if (m_gridStyle != 0) {
            // The first division lies countdown - 1 columns ahead, and the next ones follow a
            // period apart.
            for (int c = m_gridCountdown - 1; c < count; c += m_gridPeriod)
                BlitGridColumn(dc, x + c, dots);
        } else {
            // This loop has to keep the phase rule of MakeGridStrip, or the grid would shift
            // between the two ways of drawing.
            int n = m_gridCountdown;
            for (int c = 0; c < count; ++c) {
                if (n >= 2) {
                    --n;
                    if (n % 3 == 0)
                        BlitGridColumn(dc, x + c, dots);
                } else {
                    n = m_gridPeriod;
                    BlitGridColumn(dc, x + c, line);
                }
            }
        }
        AdvanceGrid(count);
    }
}

// ---- stored paint ---------------------------------------------------------------------------

// The white background of a stored paint, filled from left to right as the records are
// drawn: the columns that the trace painter draws take their background from it.
class TKymarChannelDataPane::StoredBackground {
public:
    StoredBackground(TDC& dc, const TRect& rect) : m_dc(dc), m_rect(rect), m_to(rect.left) {}
    // The columns before x have their background.
    void FillTo(int x)
    {
        x = std::min<int>(x, m_rect.right);
        if (x <= m_to)
            return;
        m_dc.FillRect(TRect(m_to, m_rect.top, x, m_rect.bottom), TColor::White);
        m_to = x;
    }
    // The columns up to x were drawn whole.
    void DrawnTo(int x) { m_to = std::max(m_to, std::min<int>(x, m_rect.right)); }

private:
    TDC& m_dc;
    TRect m_rect;
    // The first column without a background. It moves to the right and not back, so columns
    // already drawn are not filled again.
    int m_to;
};

void TKymarChannelDataPane::StoredPaint(TDC& dc, const TRect& rect)
{
    PrepareDc(dc);
    StoredBackground background(dc, rect);
    PaneSpan span;
    // A collapsed pane, or a rectangle with no recorded time in it, is just filled with white.
    const bool shown = !m_hidden && m_section.PixelSpanToPositions(rect.left, rect.right, span);
    if (shown)
        DrawRecords(dc, background, span, std::min<int>(rect.right, Width()));
    // Whites out what lies right of the last record. Comments and marker come after this, or the
    // fill would cover them.
    background.FillTo(rect.right);
    if (!shown)
        return;
    DrawComments(dc, rect);
    DrawMarker(dc, rect);
}

// Walks the records in the span from left to right. In turn it sets the scale, draws the gap
// before the record, hands its blocks to the painter and draws its columns up to endColumn.
void TKymarChannelDataPane::DrawRecords(TDC& dc, StoredBackground& background, PaneSpan& span, int endColumn)
{
    KymarMemData* recording = m_view.Recording();
    if (!recording)
        return;
    const KymarDisplayInfo& display = m_view.WindowDocument().DisplayInfo();
    TakeGridFrom(span.iterator);
    PrepareDc(dc);
    m_gridShown = display.GridShown();
    const bool showBoundaries = display.LinesBetweenBlocks();
    ChannelTracePainter& painter = *m_storedPainter;
    painter.SetSize(m_size);
    painter.SetTicksPerPixel(m_section.TicksPerPixel(), kBlockLinesRange);
    const auto& segments = recording->Segments();
    const bool live = IsLive();
    // The span may begin inside a record or inside the gap before one. offset is how far into the
    // record drawing starts, and a positive gapPart is the number of gap columns still in view; 0
    // means no gap and -1 a whole one.
    uint32_t m = span.firstSegment;
    int x = span.startColumn;
    double offset = span.startPixel;
    int gapPart = span.gapPart;
    int t = x;
    while (m <= span.lastSegment && m < segments.size()) {
        const AllChan* segment = segments[m].get();
        short has = 0;
        recording->HasBlock(kAutomaticDataFlags, static_cast<int32_t>(m), m_channel, &has);
        Kel::COMPtr<IUnitsConversion> conversion;
        if (has) {
            recording->GetUnitsConversion(kAutomaticDataFlags, static_cast<int32_t>(m), m_channel, conversion.ClearForOutput());
            // Units can differ from record to record, so the scale is set again here and the
            // column images are rebuilt only when it reports a change or they are stale.
            if (m_scale.SetChannelScaling(conversion.get()) || m_scaleImageStale)
                BuildColumnImages();
        }
        // A record entered part of the way through has its boundary left of the view, so none is
        // drawn for it.
        if (StartsLaterRecord(segment) && offset == 0) {
            // The span's iterator gives the grid phase for the first record drawn. Later ones
            // restart the grid at their own beginning.
            if (gapPart == -1) {
                TimeDivisionIterator iterator;
                iterator.Position(m_section.AxisContext(), m, 0);
                TakeGridFrom(iterator);
            }
            if (gapPart != 0)
                x = DrawRecordBoundary(dc, background, m, showBoundaries, gapPart, x, endColumn);
        }
        if (x >= endColumn && !live)
            break;
        // A record may consist of several segments. k moves to its last one within the span, and
        // the whole run is drawn in one go.
        uint32_t k = m;
        while (k + 1 <= span.lastSegment && k + 1 < segments.size() && !(segments[k + 1]->m_info.flags & kRecordStart))
            ++k;
        if (has) {
            painter.BeginRecord(static_cast<int32_t>(m), offset, m_scaling, conversion.get());
            for (uint32_t s = m; s <= k; ++s)
                painter.AddBlock(segments[s].get(), true);
        }
        // False when the span stops in the middle of a record, which tells the painter that more
        // data follows the columns asked for.
        const bool endOfData = k + 1 >= segments.size() || (segments[k + 1]->m_info.flags & kRecordStart);
        t = m_section.ToPaneX(m_section.SegmentEndPixel(k));
        const int j = std::min(t, endColumn);
        if (j > x) {
            // Fills just the gap before the record. The record's own columns get their background
            // from whoever draws them, then DrawnTo marks them as covered.
            background.FillTo(x);
            if (has)
                painter.DrawColumns(dc, j - x, x, endOfData);
            else
                dc.FillRect(TRect(x, 0, j, Height()), EmptyColumnBrush());
            background.DrawnTo(j);
        }
        // From the second record on, the start is in view with its whole gap.
        gapPart = -1;
        offset = 0;
        x = t;
        m = k + 1;
        if (t >= endColumn)
            break;
    }
}

// Draws the gap before a record and returns the column where its trace begins. The gap holds this
// channel's scale image, a boundary line or nothing.
int TKymarChannelDataPane::DrawRecordBoundary(TDC& dc, StoredBackground& background, uint32_t segment,
                                              bool showBoundaries, int gapPart, int x, int endColumn)
{
    KymarMemData* recording = m_view.Recording();
    const AllChan* s = recording ? recording->SegmentAt(segment) : nullptr;
    if (!s)
        return x;
    const int small = m_section.RecordGap();
    const int big = m_section.ScaleGap();
    const uint32_t mask = s->m_info.changedChannels;
    // One channel with a changed scale widens the gap in every pane, since the panes share a time
    // axis and have to stay aligned.
    const int gap = mask ? big : small;
    const bool whole = gapPart < 1;
    short has = 0;
    recording->HasBlock(kAutomaticDataFlags, static_cast<int32_t>(segment), m_channel, &has);
    if (has && (mask & TimeScalePane::ChannelBit(m_channel))) {
        // With a gap of 40 and 15 columns of it in view, x goes back by 25 so that the image
        // starts left of the view. The result, x + big, is then 15 columns on.
        x -= whole ? 0 : big - gapPart;
        if (m_scaleImageStale)
            BuildColumnImages();
        background.FillTo(x + big);
        if (m_scaleImage && m_scaleImage->IsOK()) {
            TMemoryDC image(*m_scaleImage);
            dc.BitBlt(x, 0, m_scaleImage->Width(), Height(), image, 0, 0, SRCCOPY);
        }
        return x + big;
    }
    // No fill is needed here: DrawRecords fills up to the returned column before it draws the
    // trace.
    if (!showBoundaries)
        return x + (whole ? gap : gapPart);
    // x becomes the middle of the line, three columns before the trace. With a small gap of 6 and
    // 4 columns in view, it moves by 3 - 2 = 1, and the trace begins 4 columns on.
    x += mask ? (whole ? big : gapPart) - small + 3 : 3 - (whole ? 0 : small - gapPart);
    background.FillTo(x + 3);
    // With a single gap column left in view, the line itself has already passed the left edge.
    if (!(gapPart >= 0 && gapPart <= 1) && x <= endColumn)
        DrawBoundaryLine(dc, x, Height());
    return x + 3;
}

void TKymarChannelDataPane::DrawOneComment(TDC& dc, IKymarComment* comment, int x, uint32_t flags,
                                           CommentDrawResult* result)
{
    CommentDrawContext context;
    context.x = x;
    context.top = 0;
    context.bottom = Height();
    // A result carries the second value of the previous comment into this draw, so a row of calls
    // sharing one result builds on each other. Without a result it starts from 0.
    context.altBottom = result ? result->values[1] : 0;
    context.flags = flags;
    CommentDrawResult local;
    comment->Draw(&dc, &dc, &context, result ? result : &local, 0);
}

void TKymarChannelDataPane::DrawComments(TDC& dc, const TRect& rect)
{
    KymarMemData* recording = m_view.Recording();
    if (!recording)
        return;
    const uint32_t options = m_section.CommentOptions();
    // Three option bits: a admits comments of the hidden kind, b adds the line, and c adds the
    // text to the label.
    const bool a = (options & 0x80000000u) != 0;
    const bool b = (options & 0x40000000u) != 0;
    const bool c = (options & 0x20000000u) != 0;
    // Maps comment numbers to the columns they were drawn at. Drawing into the ring uses the same
    // map, so a comment painted here is not drawn again at the same column.
    m_drawnComments.clear();
    ComputeTopChannel();
    const int half = m_section.CommentBandHalfWidth();
    PaneSpan span;
    // The range is widened on both sides because a comment centred just outside the rectangle can
    // still reach into it.
    if (!m_section.PixelSpanToPositions(rect.left - half, rect.right + half, span))
        return;
    const int end = rect.right + half;
    int labelRight = INT_MIN;
    CommentDrawResult last;
    for (uint32_t segment = span.firstSegment; segment <= span.lastSegment; ++segment) {
        VisitSegmentComments(*recording, static_cast<int32_t>(segment), [&](const SegmentComment& entry) {
            // The first segment is usually entered part of the way through; its comments before
            // the start of the span are skipped.
            if (segment == span.firstSegment && TickOf(entry.position) < TickOf(span.startPosition))
                return true;
            if ((entry.flags & kCommentHiddenKind) && !a)
                return true;
            const int x = m_section.PositionToPaneX(entry.position);
            if (x > end)
                return false;
            uint32_t drawFlags = kCommentDrawBase;
            // The comment begins within the previous label of this channel, so it is drawn
            // stacked. INT_MIN at the start keeps the first one from being taken as overlapping.
            if (x <= labelRight)
                drawFlags = kCommentDrawBase | kCommentStacked;
            // Channel -1 stands for a comment across the panes: each may draw its line, but the
            // topmost shown pane alone adds the label.
            if (entry.channel == -1) {
                if (b)
                    drawFlags |= kCommentLine;
                if (m_topChannel == m_channel) {
                    drawFlags |= kCommentLabel;
                    if (c)
                        drawFlags |= kCommentLabelText;
                }
                DrawOneComment(dc, entry.comment, x, drawFlags, &last);
            } else if (entry.channel == m_channel) {
                if (!(entry.flags & kCommentStacked)) {
                    auto found = m_drawnComments.find(entry.number);
                    if (found != m_drawnComments.end() && found->second == x)
                        return true;
                    m_drawnComments[entry.number] = x;
                }
                drawFlags |= kCommentOwnChannel | kCommentLabel;
                if (c)
                    drawFlags |= kCommentLabelText;
                if (b)
                    drawFlags |= kCommentLine;
                DrawOneComment(dc, entry.comment, x, drawFlags, &last);
                labelRight = last.values[0];
            }
            return true;
        });
    }
}

void TKymarChannelDataPane::DrawMarker(TDC& dc, const TRect& rect)
{
    const MarkerInfo& state = m_section.MarkerState();
    Marker* marker = m_view.WindowDocument().GetMarker();
    if (!marker || !state.flag || state.channel != m_channel || state.position == MarkerInfo::kNoPosition)
        return;
    const POINT at{m_section.PositionToPaneX(state.position), RowOf(state.value)};
    const SIZE size = marker->GetMarkerSize();
    // The area reaches a full marker size to each side of the point, so the marker is not skipped
    // while part of it may touch the rectangle.
    const TRect area(at.x - size.cx, at.y - size.cy, at.x + size.cx, at.y + size.cy);
    if (area.right < rect.left || area.left > rect.right || area.bottom < rect.top || area.top > rect.bottom)
        return;
    marker->DrawMarker(dc, at);
}

// ---- highlight and cursor point -------------------------------------------------------------

TRect TKymarChannelDataPane::HighlightRect() const
{
    // A tracker rectangle, even an empty one, takes the place of the stored selection.
    if (m_trackerShown)
        return m_trackerRect;
    IAutoKymarSelection* selection = m_section.Selection();
    if (!selection || m_hidden || m_highlightHidden)
        return TRect(0, 0, 0, 0);
    VARIANT_BOOL selected = VARIANT_FALSE;
    if (FAILED(selection->IsChannelSelected(m_channel, &selected)) || !selected)
        return TRect(0, 0, 0, 0);
    int left = m_section.ToPaneX(m_section.SelectionStartPixel());
    int right = m_section.ToPaneX(m_section.SelectionEndPixel());
    if (left > right)
        std::swap(left, right);
    double top = 0;
    double bottom = 0;
    selection->GetChannelInfo(m_channel, &top, &bottom);
    int y0 = 0;
    int y1 = Height();
    // Equal limits mean no limits in height, and the highlight covers the whole pane. The same
    // holds when GetChannelInfo leaves both at 0.
    if (top != bottom) {
        y0 = RowOf(top);
        y1 = RowOf(bottom);
        if (y0 > y1)
            std::swap(y0, y1);
        // Limits that fall on the same row would give an empty rectangle, so one row is kept.
        if (y0 == y1)
            ++y1;
    }
    left = std::clamp(left, -kRowLimit, kRowLimit);
    right = std::clamp(right, -kRowLimit, kRowLimit);
    const TRect r(std::max(left, 0), std::max(y0, 0), std::min(right, Width()), std::min(y1, Height()));
    // Empty results are reduced to zeros so that MoveHighlightTo sees them as equal and does not
    // invalidate for nothing.
    return r.IsEmpty() ? TRect(0, 0, 0, 0) : r;
}

// Draws nothing itself: it ends tracking and hiding, then invalidates what changed. Paint inverts
// the rectangle afterwards.
void TKymarChannelDataPane::DrawSelectionHighlight(TDC*)
{
    m_trackerShown = false;
    m_highlightHidden = false;
    MoveHighlightTo(HighlightRect());
}

void TKymarChannelDataPane::MoveHighlightTo(const TRect& next)
{
    if (next == m_highlight)
        return;
    // Both the old and the new place are repainted, since the old inversion goes away only when
    // fresh pixels are drawn there.
    if (GetHandle()) {
        if (!m_highlight.IsEmpty())
            InvalidateRect(GetHandle(), &m_highlight, FALSE);
        if (!next.IsEmpty())
            InvalidateRect(GetHandle(), &next, FALSE);
    }
    m_highlight = next;
}

void TKymarChannelDataPane::HideHighlight()
{
    m_trackerShown = false;
    if (!m_highlight.IsEmpty() && GetHandle())
        InvalidateRect(GetHandle(), &m_highlight, FALSE);
    m_highlight = TRect(0, 0, 0, 0);
    // Keeps later paints from working the highlight out of the selection again.
    // DrawSelectionHighlight lifts this.
    m_highlightHidden = true;
}

void TKymarChannelDataPane::MoveTracker(const TRect& rect)
{
    const TRect next = rect.IsEmpty() ? TRect(0, 0, 0, 0) : rect;
    m_trackerShown = true;
    m_trackerRect = next;
    MoveHighlightTo(next);
}

void TKymarChannelDataPane::OffsetHighlight(int)
{
    // The highlight is worked out from the section's selection span at every paint.
    m_highlight = HighlightRect();
}

void TKymarChannelDataPane::ShowCursorPoint(int x, double raw)
{
    m_cursorAt = TPoint(x, RowOf(raw));
    m_cursorShown = true;
    if (GetHandle()) {
        // The margin of 17 pixels is wider than the 8 pixels the cross reaches from its centre.
        const RECT r{x - kCursorSize, m_cursorAt.y - kCursorSize, x + kCursorSize, m_cursorAt.y + kCursorSize};
        InvalidateRect(GetHandle(), &r, FALSE);
    }
}

void TKymarChannelDataPane::EraseCursorPoint()
{
    if (!m_cursorShown)
        return;
    // The flag has to be cleared before the repaint, which would otherwise draw the cross again.
    m_cursorShown = false;
    if (GetHandle()) {
        const RECT r{m_cursorAt.x - kCursorSize, m_cursorAt.y - kCursorSize, m_cursorAt.x + kCursorSize,
                     m_cursorAt.y + kCursorSize};
        InvalidateRect(GetHandle(), &r, FALSE);
    }
}

void TKymarChannelDataPane::ToggleCursorPoint()
{
    // To show it again, the row is turned back into a raw value, which ShowCursorPoint maps to a
    // row once more. A factor of 0 would divide by zero and uses the top value instead.
    if (m_cursorShown)
        EraseCursorPoint();
    else
        ShowCursorPoint(m_cursorAt.x, m_rawTop + (m_factor != 0 ? m_cursorAt.y / m_factor : 0));
}

// Changes just the stored column. Nothing is invalidated here, so the cross shows up there with
// the next paint.
void TKymarChannelDataPane::MoveCursorPoint(int dx) { m_cursorAt.x += dx; }

// ---- paint ----------------------------------------------------------------------------------

void TKymarChannelDataPane::Paint(TDC& dc, bool, TRect& rect)
{
    m_painting = true;
    if (m_view.PaintPending())
        m_view.PaintDone();
    if (!IsLive()) {
        StoredPaint(dc, rect);
        // The highlight is worked out anew against the section's present position and inverted on
        // top of freshly painted pixels.
        m_highlight = HighlightRect();
        if (!m_highlight.IsEmpty())
            dc.InvertRect(m_highlight);
        if (m_cursorShown && m_section.CursorPointsShown() && m_view.CursorReadoutOn()) {
            // The paint has replaced the inverted pixels. Without Forget, Show would take the
            // cursor as still shown and return without drawing.
            m_cursorPoint.Forget();
            m_cursorPoint.Show(dc, m_cursorAt);
        }
    } else {
        const uint32_t bit = TimeScalePane::ChannelBit(m_channel);
        if (m_section.RedrawMask() & bit) {
            // The bit is cleared once the ring is about to be refilled, so later paints just copy
            // the ring.
            m_section.RedrawMask() &= ~bit;
            RedrawRingFromStore();
        }
        const int width = Width();
        const int height = Height();
        // In mode 1 the ring is shown as it lies and new columns sweep across it. Otherwise it
        // scrolls: with width 100 and write column 30, ring columns 30 to 99 go to 0 to 69 and
        // columns 0 to 29 to 70 to 99.
        if (m_section.SweepMode() == 1) {
            // The black bar is drawn into the ring itself. The next columns are written from this
            // place on and cover it.
            if (m_hasData)
                m_ring->FillRect(TRect(m_writeColumn, 0, m_writeColumn + 1, height), TColor::Black);
            dc.BitBlt(0, 0, width, height, *m_ring, 0, 0, SRCCOPY);
        } else {
            dc.BitBlt(0, 0, width - m_writeColumn, height, *m_ring, m_writeColumn, 0, SRCCOPY);
            if (m_writeColumn > 0)
                dc.BitBlt(width - m_writeColumn, 0, m_writeColumn, height, *m_ring, 0, 0, SRCCOPY);
        }
        m_highlight = HighlightRect();
        if (!m_highlight.IsEmpty())
            dc.InvertRect(m_highlight);
    }
    m_painting = false;
}

// ---- live mode ------------------------------------------------------------------------------

void TKymarChannelDataPane::RedrawRingFromStore()
{
    if (!m_ring)
        return;
    // Stored paint lays pane column 0 at ring column 0, so the write column has to return to 0 for
    // the two to agree.
    m_writeColumn = 0;
    m_ringWrapped = false;
    // Waiting comments can go, because StoredPaint draws comments from the recording.
    m_pendingComments.clear();
    StoredPaint(*m_ring, TRect(0, 0, Width(), Height()));
    // The columns still to come take the pane's scaling now, as the stored ones just did.
    if (m_hasData && m_painter->IsSampling()) {
        m_painter->SetTicksPerPixel(m_section.TicksPerPixel(), kBlockLinesRange);
        m_painter->Restart(m_liveRecord, m_scaling);
    }
}

void TKymarChannelDataPane::OnSamplingStarted()
{
    const int width = std::max(1, Width());
    const int height = std::max(1, Height());
    // Having a ring is half of being live. If the section follows as well, the ring is filled from
    // the store right away and its redraw bit cleared.
    m_ring = std::make_unique<Kel::ScreenBitMapDC>(width, height);
    m_ring->FillRect(TRect(0, 0, width, height), TColor::White);
    PrepareDc(*m_ring);
    m_writeColumn = 0;
    m_ringWrapped = false;
    m_pendingComments.clear();
    m_gridShown = m_view.WindowDocument().DisplayInfo().GridShown();
    if (IsLive()) {
        RedrawRingFromStore();
        m_section.RedrawMask() &= ~TimeScalePane::ChannelBit(m_channel);
        if (GetHandle())
            Invalidate(false);
    }
}

void TKymarChannelDataPane::OnRecordStarted(bool recordStartedFlag)
{
    m_keepLiveSegment = !recordStartedFlag;
    // The boundary waits for the first block, since that segment tells the record's number and
    // which channels changed their scale.
    m_firstBlockPending = true;
    m_highlightLifted = false;
    m_pendingStrip = 0;
    m_scaleImageStale = true;
    KymarMemData* recording = m_view.Recording();
    if (!recording)
        return;
    short has = 0;
    recording->HasBlock(kAutomaticDataFlags, 0xFFFE, m_channel, &has);
    Kel::COMPtr<IUnitsConversion> conversion;
    if (has) {
        recording->GetUnitsConversion(kAutomaticDataFlags, 0xFFFE, m_channel, conversion.ClearForOutput());
        m_scale.SetChannelScaling(conversion.get());
        BuildColumnImages();
    }
    // Guards the painter calls of the record. A channel without data gets hatched columns instead.
    m_hasData = has != 0;
    if (!m_hasData)
        return;
    TimeDivisionIterator iterator;
    iterator.Position(m_section.AxisContext(), TimeDivisionIterator::kLiveSegment, 0);
    TakeGridFrom(iterator);
    m_painter->SetSize(m_size);
    m_painter->SetTicksPerPixel(m_section.TicksPerPixel(), kBlockLinesRange);
    // The live record takes the index that comes after the stored segments.
    m_liveRecord = static_cast<int32_t>(recording->Segments().size());
    m_painter->BeginRecord(m_liveRecord, 0, m_scaling, conversion.get());
    m_painter->BeginSampling(recordStartedFlag ? -1 : 0);
}

void TKymarChannelDataPane::AdvanceWrite(int columns)
{
    const int width = Width();
    if (width <= 0)
        return;
    m_writeColumn += columns;
    // With width 100, column 95 and ten more columns, writing goes on at column 5 and the ring
    // counts as wrapped.
    if (m_writeColumn >= width) {
        m_writeColumn %= width;
        m_ringWrapped = true;
    }
}

// The live counterpart of DrawRecordBoundary: it writes the gap at the write column and moves past
// it, so the record's first sample lands behind it.
void TKymarChannelDataPane::DrawRecordStartInRing(IAllChan* live)
{
    const int width = Width();
    if (m_hidden || width <= 0 || !m_ring)
        return;
    KymarMemData* recording = m_view.Recording();
    const AllChan* segment = dynamic_cast<AllChan*>(live);
    // A live block that is not an AllChan, or is null, is replaced by the recording's template
    // segment.
    if (!segment && recording)
        segment = &recording->Template();
    if (!StartsLaterRecord(segment))
        return;
    const uint32_t mask = segment->m_info.changedChannels;
    const int small = m_section.RecordGap();
    const int big = m_section.ScaleGap();
    const int gap = std::min(mask ? big : small, width);
    const int height = Height();
    // Clears ring columns ahead of writing, in two parts when they cross the seam, because they
    // still hold the oldest part of the trace.
    auto fillWhite = [&](int from, int count) {
        const int first = std::min(count, width - from);
        m_ring->FillRect(TRect(from, 0, from + first, height), TColor::White);
        if (count > first)
            m_ring->FillRect(TRect(0, 0, count - first, height), TColor::White);
    };
    fillWhite(m_writeColumn, gap);
    const int before = m_writeColumn;
    int advanced = 0;
    if (mask & TimeScalePane::ChannelBit(m_channel)) {
        // In a pane narrower than the gap, the image loses columns on the left so that its right
        // edge stays next to the trace. With a gap of 60 and width 50, ten are cut and the write
        // column moves by 50.
        const int cut = std::max(0, big - width);
        if (m_scaleImage && m_scaleImage->IsOK()) {
            TMemoryDC image(*m_scaleImage);
            m_ring->BitBlt(m_writeColumn, 0, m_scaleImage->Width() - cut, height, image, cut, 0, SRCCOPY);
        }
        advanced = big - cut;
        AdvanceWrite(advanced);
    } else if (m_view.WindowDocument().DisplayInfo().LinesBetweenBlocks()) {
        // Another channel changed its scale. The extra width comes first, so the line stands next
        // to the trace as in the stored picture.
        if (mask) {
            AdvanceWrite(big - small);
            advanced += big - small;
        }
        AdvanceWrite(3);
        DrawBoundaryLine(*m_ring, m_writeColumn, height);
        AdvanceWrite(3);
        advanced += 6;
    } else if (mask) {
        AdvanceWrite(big);
        advanced = big;
    }
    (void)before;
    PrepareDc(*m_ring);
}

void TKymarChannelDataPane::OnBlockAdded(IAllChan* segment)
{
    if (m_firstBlockPending && IsLive())
        DrawRecordStartInRing(segment);
    if (m_keepLiveSegment)
        m_heldSegment = segment;
    // Cleared even when the pane is not following, so a block arriving later in the record does
    // not bring up a boundary in the middle of it.
    m_firstBlockPending = false;
    // The painter gets the block whether or not the pane is live, which keeps it in step with the
    // record.
    if (m_hasData)
        m_painter->AddBlock(segment, m_section.Following());
}

void TKymarChannelDataPane::OnTicksAdded(int32_t columns)
{
    const int width = Width();
    if (m_hidden || width <= 0 || !m_ring) {
        // Nothing can be drawn, but the painter still has to move past these columns or it would
        // lag behind the record.
        if (m_hasData)
            m_painter->SkipPixels(columns);
        return;
    }
    if (columns <= 0)
        return;
    const int diff = columns - width;
    int drawn = columns;
    if (m_hasData) {
        // More columns than the ring holds: the earlier ones would be overwritten at once, so they
        // are skipped. With 250 columns and width 100, 150 are skipped and 100 drawn from column
        // 0.
        if (diff >= 1) {
            m_writeColumn = 0;
            const int old = m_gridCountdown;
            m_gridCountdown -= diff;
            // The grid has to move on for the skipped columns too. With period 10, countdown 4 and
            // 7 skipped, the new countdown is 10 - (3 % 10) = 7.
            if (m_gridCountdown < 1)
                m_gridCountdown = m_gridPeriod - ((diff - old) % m_gridPeriod);
            m_painter->SkipPixels(diff);
            drawn = width;
        }
        m_painter->DrawPixels(*m_ring, drawn, m_writeColumn, m_keepLiveSegment);
    } else {
        drawn = std::min(columns, width);
        // The hatched columns are split where the ring wraps from its last column to column 0.
        const int first = std::min(drawn, width - m_writeColumn);
        m_ring->FillRect(TRect(m_writeColumn, 0, m_writeColumn + first, Height()), EmptyColumnBrush());
        if (drawn > first)
            m_ring->FillRect(TRect(0, 0, drawn - first, Height()), EmptyColumnBrush());
    }
    // A full ring moves on by exactly its width, so the write column stays where it is and the
    // ring is marked as wrapped.
    AdvanceWrite(diff < 1 ? columns : width);
    // The count is taken before the loop, so a comment put back at the end is tried once per call,
    // and the waiting ones keep their order.
    for (size_t i = m_pendingComments.size(); i > 0; --i) {
        Kel::COMPtr<IKymarComment> comment = m_pendingComments.front();
        m_pendingComments.pop_front();
        if (!RetryPendingComment(comment.get()))
            m_pendingComments.push_back(comment);
    }
    PrepareDc(*m_ring);
}

void TKymarChannelDataPane::OnRecordEnded(int32_t columns)
{
    // The painter learns of the end before the last columns are drawn and leaves sampling only
    // after them.
    if (m_hasData)
        m_painter->EndOfData();
    if (IsLive())
        OnTicksAdded(columns);
    else if (m_pendingStrip > 0)
        InvalidatePendingStrip();
    if (m_hasData)
        m_painter->EndSampling();
    m_keepLiveSegment = false;
    m_heldSegment = nullptr;
}

void TKymarChannelDataPane::OnSamplingStopped() { m_pendingComments.clear(); }

void TKymarChannelDataPane::EndLiveDrawing(bool noFinalBlit)
{
    if (!noFinalBlit && IsLive() && Width() > 0)
        CopyRingToWindow();
    // Without a ring IsLive is false, so the repaint asked for next comes from the stored
    // segments.
    m_ring.reset();
    if (GetHandle())
        Invalidate(false);
}

// Reports the painter's latest value, and fails with E_FAIL while the record has no data for this
// channel or the painter has no enumerator yet.
HRESULT TKymarChannelDataPane::GetCurrentValue(double* value) const
{
    if (!value)
        return E_POINTER;
    if (!m_hasData || !m_painter->HasEnumerator())
        return E_FAIL;
    return m_painter->GetLastValue(value);
}

// Copies nothing itself: it invalidates the window, and the next live Paint brings the ring to the
// screen.
void TKymarChannelDataPane::CopyRingToWindow()
{
    if (m_ring && GetHandle())
        Invalidate(false);
}

// Returns true when the comment need not wait any longer: its position cannot be read, it has left
// the view on the left, or it now stands on finished columns.
bool TKymarChannelDataPane::RetryPendingComment(IKymarComment* comment)
{
    uint32_t position = 0;
    if (FAILED(comment->GetPosition(&position)))
        return true;
    const int x = m_section.PositionToPaneX(position);
    const int half = m_section.CommentBandHalfWidth();
    if (x + half < 0)
        return true;
    if (x - half > Width())
        return false;
    DrawCommentIntoRing(comment, x, m_section.CommentOptions());
    // A comment reaching into the painter's backlog is drawn now but kept waiting, since the
    // columns still to come would paint over that part.
    return x + half < Width() - m_painter->Backlog();
}

void TKymarChannelDataPane::DrawCommentAt(IKymarComment* comment, int32_t x, uint32_t options)
{
    if (!comment || !m_ring)
        return;
    const int half = m_section.CommentBandHalfWidth();
    // Waits when its band starts in columns not drawn yet: with width 500, backlog 20 and half
    // width 30, that is x above 510. It also waits behind comments already queued, which keeps
    // their order.
    if (!m_pendingComments.empty() || x - half > Width() - m_painter->Backlog()) {
        m_pendingComments.emplace_back(comment);
        return;
    }
    DrawCommentIntoRing(comment, x, options);
}

void TKymarChannelDataPane::DrawCommentIntoRing(IKymarComment* comment, int32_t x, uint32_t options)
{
    uint32_t flags = 0;
    int32_t channel = 0;
    int32_t number = 0;
    uint32_t position = 0;
    if (FAILED(comment->GetFlags(&flags)) || FAILED(comment->GetInfo(&position, &channel, &number, nullptr)))
        return;
    if ((flags & kCommentHiddenKind) && !(options & 0x80000000u))
        return;
    // Uses the map that stored painting fills, so the same number at the same column is not drawn
    // twice. Stacked comments are exempt.
    if (!(flags & kCommentStacked)) {
        auto found = m_drawnComments.find(number);
        if (found != m_drawnComments.end() && found->second == x)
            return;
        m_drawnComments[number] = x;
    }
    ComputeTopChannel();
    uint32_t drawFlags = kCommentDrawBase;
    if (channel == m_channel)
        drawFlags |= kCommentOwnChannel;
    if (options & 0x40000000u)
        drawFlags |= kCommentLine;
    // The label goes to the comment's own pane, or to the topmost shown one for a comment across
    // the panes.
    if (channel == m_channel || (channel == -1 && m_topChannel == m_channel)) {
        drawFlags |= kCommentLabel;
        if (options & 0x20000000u)
            drawFlags |= kCommentLabelText;
    }
    const int width = Width();
    const int half = m_section.CommentBandHalfWidth();
    // A pane column is ring column (column + write column) mod width: drawn on both sides
    // of the seam when it reaches across.
    if (x - half < width - m_writeColumn) {
        // With width 100, write column 30, half width 10 and x 65, the comment is centred at ring
        // column 95. This pass shows it up to column 99; the excluded columns belong to the right
        // end of the pane.
        m_ring->ExcludeClipRect(TRect(0, 0, m_writeColumn, Height()));
        DrawOneComment(*m_ring, comment, x + m_writeColumn, drawFlags, nullptr);
        m_ring->SelectClipRgn(nullptr);
    }
    if (x + half >= width - m_writeColumn) {
        m_ring->ExcludeClipRect(TRect(m_writeColumn, 0, width, Height()));
        // In the same example the second pass is centred at -5 and shows columns 0 to 5, with
        // everything from the write column on kept out.
        DrawOneComment(*m_ring, comment, x + m_writeColumn - width, drawFlags, nullptr);
        m_ring->SelectClipRgn(nullptr);
    }
    PrepareDc(*m_ring);
}

void TKymarChannelDataPane::InvalidateColumns(int x0, int x1)
{
    if (!GetHandle())
        return;
    // x1 is inclusive, while the right edge of a RECT is not, hence the 1.
    const RECT r{x0, 0, x1 + 1, Height()};
    InvalidateRect(GetHandle(), &r, FALSE);
}

void TKymarChannelDataPane::InvalidatePendingStrip()
{
    if (!GetHandle() || m_pendingStrip <= 0)
        return;
    const RECT r{Width() - m_pendingStrip, 0, Width(), Height()};
    // The erase flag fills nothing here, as WM_ERASEBKGND is answered without drawing.
    InvalidateRect(GetHandle(), &r, TRUE);
}

void TKymarChannelDataPane::TakeBacklog()
{
    // Notes how many columns at the right edge the painter still owes. The section's bit is set
    // when there are some, and is not cleared here.
    m_pendingStrip = m_painter->Backlog();
    if (m_pendingStrip != 0)
        m_section.PendingMask() |= TimeScalePane::ChannelBit(m_channel);
}

void TKymarChannelDataPane::GetValueRange(double range[2]) const
{
    range[0] = range[1] = 0;
    if (m_hidden)
        return;
    range[0] = m_rawTop;
    // The first value belongs to the top edge and the second to the bottom, so with a negative
    // factor the second is smaller: top 100, factor -2 and height 100 give 50. A hidden pane
    // reports 0 and 0.
    range[1] = m_factor != 0 ? m_rawTop + Height() / m_factor : m_rawTop;
}

// ---- marker target --------------------------------------------------------------------------

bool TKymarChannelDataPane::HitTestEvent(const TPoint& point, IKymarComment** event, int32_t& x, int32_t& height)
{
    return m_section.HitTestEvent(point, m_channel, event, x, height);
}

bool TKymarChannelDataPane::GetMarkerPosition(const TPoint& point, uint32_t& position, int32_t& channel)
{
    double value = 0;
    uint32_t at = MarkerInfo::kNoPosition;
    // The position may be found although the channel has no value there. Position and channel are
    // then filled in, but the result is still false.
    const bool placed = GetValueAt(point.x, at, value);
    if (at == MarkerInfo::kNoPosition)
        return false;
    position = at;
    channel = m_channel;
    return placed;
}

bool TKymarChannelDataPane::TrackMarker(const TPoint& point)
{
    m_section.TrackCursor(point.x);
    return true;
}

// ---- pointer --------------------------------------------------------------------------------

namespace {

MarkerWindow* MarkerBoxOf(KymarWindowFace& view)
{
    // The window face need not offer a marker box. Callers have to be ready for null.
    auto* holder = dynamic_cast<MarkerBoxHolder*>(&view);
    return holder ? holder->GetMarkerWindow() : nullptr;
}

} // namespace

TPoint TKymarChannelDataPane::MouseInPane() const
{
    // Without a window, the point stays in screen coordinates.
    POINT at{0, 0};
    GetCursorPos(&at);
    if (GetHandle())
        ScreenToClient(GetHandle(), &at);
    return TPoint(at.x, at.y);
}

// Picks the pointer by rank: an arrow while live, then the marker, then a selection that can be
// grabbed, and last whatever the section chooses for the spot.
bool TKymarChannelDataPane::EvSetCursor(HWND window, UINT hitTest)
{
    if (window != GetHandle() || hitTest != HTCLIENT)
        return false;
    if (IsLive()) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return true;
    }
    // Worked out again for each pointer position. The button handlers go by this flag instead of
    // testing the marker themselves.
    m_pointerOnMarker = false;
    const TPoint point = MouseInPane();
    const MarkerInfo& state = m_section.MarkerState();
    Marker* marker = m_view.WindowDocument().GetMarker();
    MarkerWindow* box = MarkerBoxOf(m_view);
    if (marker && box && state.flag && state.channel == m_channel && state.position != MarkerInfo::kNoPosition) {
        const POINT at{m_section.PositionToPaneX(state.position), RowOf(state.value)};
        if (marker->HitTestMarker(POINT{point.x, point.y}, at)) {
            SetCursor(box->DragCursor());
            m_pointerOnMarker = true;
            return true;
        }
    }
    if (m_drag.IsSetSelectionDialogActive() && m_drag.HitTestSelection(point)) {
        static const HCURSOR grab = LoadCursor(DataPaneModule(), MAKEINTRESOURCEW(kGrabSelectionCursor));
        SetCursor(grab);
        return true;
    }
    m_section.UpdateMouseCursor(point, LoadCursor(nullptr, IDC_CROSS), m_channel);
    return true;
}

void TKymarChannelDataPane::EvLButtonDown(UINT keys, const TPoint& point)
{
    m_eventTipShown = false;
    if (m_pointerOnMarker) {
        if (MarkerWindow* box = MarkerBoxOf(m_view))
            box->BeginDrag();
        m_pointerOnMarker = false;
        return;
    }
    if (IsLive()) {
        // While sampling, a click just chooses this channel in the top pane, where the choice is
        // numbered one above the channel.
        if (KymarWinTopPane* top = m_view.TopPane())
            top->SetChannelChoice(m_channel + 1);
        return;
    }
    SetFocus();
    m_section.ReleaseEventTip();
    // A comment under the pointer takes the click before a selection drag can start. Capturing the
    // mouse makes the button release arrive here even outside the pane.
    if (m_section.ShowEventTip(point, m_channel, true)) {
        if (GetCapture() != GetHandle())
            SetCapture(GetHandle());
        m_mouseCaptured = true;
        m_eventTipShown = true;
        return;
    }
    m_mouseCaptured = false;
    if (GetCapture() == GetHandle())
        ReleaseCapture();
    m_section.EraseCursorPoints();
    // False means that no drag took place, so the click brings up the block tip until the button
    // is released.
    if (!m_drag.Drag(keys, point)) {
        ShowBlockTip();
        if (GetCapture() != GetHandle())
            SetCapture(GetHandle());
        m_mouseCaptured = true;
    }
    m_section.TrackCursorAtMouse(false);
}

void TKymarChannelDataPane::ShowBlockTip()
{
    m_blockPopup.reset();
    if (Kel::PopupToolTip* tip = SharedBlockTip::Window(); tip && m_tipTool) {
        tip->Activate(true);
        // The tooltip pops up the tool of the last mouse message it saw: this pane's.
        const TRect client = GetClientRect();
        const TPoint at = MouseInPane();
        // The relayed point has to lie inside the pane, since the tooltip looks for the tool under
        // it. The inner max keeps the clamp limits in order for an empty client area.
        const int x = std::clamp(at.x, 0, std::max(0, client.Width() - 1));
        const int y = std::clamp(at.y, 0, std::max(0, client.Height() - 1));
        MSG move{};
        move.hwnd = GetHandle();
        move.message = WM_MOUSEMOVE;
        move.lParam = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
        tip->RelayEvent(move);
        tip->Popup();
        return;
    }
    POINT screen{0, 0};
    GetCursorPos(&screen);
    const Kel::String text = GetBlockTipText();
    // The way taken when the shared tip has no window: a popup at the pointer, owned by this pane.
    m_blockPopup = std::make_unique<Kel::Popup>(this, TPoint(screen.x, screen.y), text, kBlockTipWidth);
}

void TKymarChannelDataPane::CloseBlockTip()
{
    // Asks for Tip rather than Window, so that closing does not create a tooltip window just to
    // hide it.
    if (Kel::PopupToolTip* tip = SharedBlockTip::Tip(); tip && tip->GetHandle()) {
        tip->Pop();
        tip->Activate(false);
    }
    m_blockPopup.reset();
}

void TKymarChannelDataPane::EvLButtonUp(UINT, const TPoint&)
{
    if (m_mouseCaptured) {
        m_mouseCaptured = false;
        if (GetCapture() == GetHandle())
            ReleaseCapture();
    }
    m_recordOutline.reset();
    CloseBlockTip();
    // The tip and the capture are given up in both modes; the cursor readout and event tips
    // concern just the stored view.
    if (IsLive())
        return;
    m_section.TrackCursorAtMouse(false);
    if (m_eventTipShown)
        m_section.ReleaseEventTip();
}

void TKymarChannelDataPane::EvLButtonDblClk(UINT, const TPoint&)
{
    if (m_pointerOnMarker) {
        if (MarkerWindow* box = MarkerBoxOf(m_view))
            box->ParkMarker();
        m_pointerOnMarker = false;
        return;
    }
    // The first click of the pair may have opened an event tip, and then the double click does not
    // add to the data pad.
    if (IsLive() || m_eventTipShown)
        return;
    IMessageHandler* document = m_view.DocumentHandler();
    Kel::COMPtr<IQuonCommandHandler> commands;
    if (document && SUCCEEDED(document->QueryInterface(IQuonCommandHandler::iid, commands.ClearForOutputVoid())) &&
        commands)
        commands->DoCommand(kCmAddToDataPad);
}

LRESULT TKymarChannelDataPane::EvNotify(UINT id, NMHDR& info)
{
    if (info.code != TTN_GETDISPINFOW)
        return TWindow::EvNotify(id, info);
    // The tool was registered with the window handle as its id. The tip is shared, so requests for
    // another pane's tool are left alone.
    if (reinterpret_cast<HWND>(info.idFrom) != GetHandle())
        return 0;
    GetBlockTipText();
    // A maximum width makes the tooltip break long text into lines.
    if (info.hwndFrom)
        ::SendMessage(info.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kBlockTipWidth);
    // The tooltip reads the text after this handler returns, so it has to live in a member and not
    // in a local string.
    reinterpret_cast<NMTTDISPINFOW&>(info).lpszText = const_cast<char16_t*>(m_blockText.c_str());
    return 0;
}

// Fetches the channel's text for the block under the mouse and, as a side effect, outlines that
// record in the pane. The text may be empty while the outline is still made.
Kel::String TKymarChannelDataPane::GetBlockTipText()
{
    m_blockText = Kel::String();
    KymarMemData* recording = m_view.Recording();
    if (!recording)
        return m_blockText;
    int32_t x = MouseInPane().x;
    uint32_t segment = 0;
    int32_t tick = 0;
    uint32_t position = 0;
    if (m_section.PaneXToPosition(x, segment, tick, position) >= 0) {
        Kel::COMPtr<IAutoKelString> text;
        if (SUCCEEDED(recording->GetChannelInfoText(kAutomaticDataFlags, static_cast<int32_t>(segment), m_channel, 0,
                                                    text.ClearForOutput())) &&
            text)
            m_blockText = Kel::String(text.get());
    }
    uint32_t first = 0;
    uint32_t end = 0;
    if (!recording->RecordRangeOfSegment(segment, first, end))
        return m_blockText;
    int left = m_section.ToPaneX(m_section.PositionToPixel(first));
    // The record begins left of the pane, so the outline's left edge is moved out of sight.
    if (left < 0)
        left = -kOutlineOverhang;
    int right = m_section.ToPaneX(m_section.PositionToPixel(end));
    if (right > Width()) {
        right = Width();
        // The right edge is moved out as well only if data continues past the view. Otherwise the
        // outline closes at the pane's edge.
        if (m_section.EndPixel() > m_section.Width())
            right += kOutlineOverhang;
    }
    // The old outline has to go first: assigning over it would construct the new one before the
    // old one is destroyed.
    m_recordOutline.reset();
    if (GetHandle())
        m_recordOutline =
            std::make_unique<XorOutline>(GetHandle(), TRect(left, 0, right - 1, Height() - 1), kRecordOutlinePen);
    return m_blockText;
}

bool TKymarChannelDataPane::GetValueAt(int32_t x, uint32_t& position, double& value)
{
    uint32_t segment = 0;
    int32_t tick = 0;
    uint32_t at = 0;
    if (m_section.PaneXToPosition(x, segment, tick, at) < 0)
        return false;
    // Set before the value is read, so a caller gets the position even when the read fails.
    // GetMarkerPosition relies on this.
    position = at;
    KymarMemData* recording = m_view.Recording();
    float read = 0;
    if (!recording || FAILED(recording->GetValueFloat(kAutomaticDataFlags, at, m_channel, nullptr, &read)))
        return false;
    value = read;
    return true;
}

} // namespace Kymar
