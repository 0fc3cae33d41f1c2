/*
 * Shows live samples as a scrolling trace beside a drag scale, with a smoothed mean as label and
 * marker and two optional sliders for a band. Samples pass from the readers into a ring with one
 * entry per pixel column, are drawn into an image of the same layout, and are unrolled at
 * painting. The drag scale passes its mapping to the pane, which shares it with the sliders and
 * redraws from the stored values. Slider drags draw straight on the screen and hold a pause until
 * they end.
 */
#include "controls/scaler/ScrollerScaler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/bars/ButtonGadgets.h"
#include "platform/resource/Module.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Pictures.h"

using KelControls::ILiveSampleReader;

namespace {

// Brush colour where the source is white, the destination kept where it is black.
constexpr DWORD kBrushWhereWhite = 0x00E20746;
constexpr int kMeanLength = 5;
const TColor kSliderMarker(0, 0, 128);

const resource::PlainPicture kScalerPictures[] = {
    {ScrollerScalerDataPane::kHalfWidthBitmap, 16, 16, RGB(192, 192, 192), RGB(0, 0, 0)},
    {ScrollerScalerDataPane::kCentreBitmap, 16, 16, RGB(192, 192, 192), RGB(0, 0, 128)},
    {ScrollerScaler::kRunBitmap, 16, 16, RGB(192, 192, 192), RGB(0, 128, 0)},
    {ScrollerScaler::kPauseBitmap, 16, 16, RGB(192, 192, 192), RGB(128, 0, 0)},
};
const resource::PictureRegistration kScalerPictureRegistration(resource::ProgramModule(), RT_BITMAP_ID,
                                                               kScalerPictures);

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Rounded(double value) { return int32_t(std::lround(value)); }

// The smoothed mean as the label and the marker take it: truncated to 16 bits.
int16_t Truncated16(double value)
{
    // Limited first, because converting a double outside the int32_t range is undefined.
    double clamped = std::max(std::min(value, 2147483647.0), -2147483648.0);
    // The fraction is dropped and the low 16 bits are kept: 12.9 gives 12, and 40000 gives -25536.
    return int16_t(int32_t(clamped));
}

// Draws a frame one pixel wide just inside the rectangle. The bottom and right edges come last, so
// the corners they share with the other two take the second colour.
void FrameRect3d(TDC& dc, const TRect& r, int topLeft, int bottomRight)
{
    const TColor first(GetSysColor(topLeft));
    const TColor second(GetSysColor(bottomRight));
    dc.FillRect(TRect(r.left, r.top, r.right, r.top + 1), first);
    dc.FillRect(TRect(r.left, r.top, r.left + 1, r.bottom), first);
    dc.FillRect(TRect(r.left, r.bottom - 1, r.right, r.bottom), second);
    dc.FillRect(TRect(r.right - 1, r.top, r.right, r.bottom), second);
}

TRect Grown(const TRect& r, int by) { return TRect(r.left - by, r.top - by, r.right + by, r.bottom + by); }

}  // namespace

// ---- ScrollerScalarDragScale ------------------------------------------------------------

ScrollerScalarDragScale::ScrollerScalarDragScale(ScrollerScalerDataPane* pane, TWindow* parent, uint16_t windowId,
                                                 const KelControls::DragScaleLayout& layout, TQuonId messageId,
                                                 IMessageHandler* parentHandler, IMessageHandler* context)
    : DragScaleMsgHndlr(parent, windowId, layout, messageId, parentHandler, context), m_pane(pane)
{
}

// Passes each new mapping of the scale to the pane. While the mapping is suspended the pane keeps
// the previous one, so trace and sliders stay consistent with each other.
void ScrollerScalarDragScale::ScaleRedrawn()
{
    if (!Scale().IsMappingSuspended())
        m_pane->SetScaling(Scale().GetPixelFactor(), Scale().GetPixelOffset());
}

// ---- ScrollerScalerDataPane -------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(ScrollerScalerDataPane, TWindow)
EV_MESSAGE(WM_VSCROLL, EvVScroll),
END_RESPONSE_TABLE;

ScrollerScalerDataPane::ScrollerScalerDataPane(ScrollerScaler* owner)
    : TWindow(owner, nullptr), m_filter(kMeanLength), m_owner(owner),
      m_centreSlider(std::make_unique<TVBitmapSlider>(this, kCentreBitmap, kSliderHotSpot, 0)),
      m_halfWidthSlider(std::make_unique<TVBitmapSlider>(this, kHalfWidthBitmap, kSliderHotSpot, 0))
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    // Both sliders start hidden; ShowSliders puts the style bit back if they are wanted before
    // their windows exist.
    m_centreSlider->Attr.Style &= ~WS_VISIBLE;
    m_halfWidthSlider->Attr.Style &= ~WS_VISIBLE;
}

// A pane destroyed in mid-drag still holds a client DC, which is released here ahead of the other
// members.
ScrollerScalerDataPane::~ScrollerScalerDataPane() { m_dragDC.reset(); }

void ScrollerScalerDataPane::SetupWindow()
{
    TWindow::SetupWindow();
    // A child made without WS_VISIBLE would still show with its parent.
    for (TVBitmapSlider* slider : {m_centreSlider.get(), m_halfWidthSlider.get()})
        slider->Show(m_slidersShown ? SW_SHOW : SW_HIDE);
}

// Without a scale the factor 1 here and the offset 0 below make display units equal to raw counts.
double ScrollerScalerDataPane::UnitsScale() const { return m_scale ? m_scale->GetUnitsScale() : 1.0; }

double ScrollerScalerDataPane::UnitsOffset() const { return m_scale ? m_scale->GetUnitsOffset() : 0.0; }

// Empties the trace by its indices alone. The old entries stay in the ring, but Redraw then counts
// no column as filled and leaves plain background.
void ScrollerScalerDataPane::Reset()
{
    m_writeIndex = 0;
    m_wrapped = false;
    if (!m_ring.empty()) {
        m_barTop = int32_t(m_ring[0].high);
        m_barBottom = int32_t(m_ring[0].low);
    }
    Redraw();
}

// Works before and after the windows are made: a live slider is shown or hidden, otherwise its
// style is prepared. The margin changes the width left for data, so a live pane rebuilds its
// bitmaps and thereby loses the trace collected so far.
void ScrollerScalerDataPane::ShowSliders(bool show)
{
    for (TVBitmapSlider* slider : {m_centreSlider.get(), m_halfWidthSlider.get()}) {
        if (slider->GetHandle())
            slider->Show(show ? SW_SHOW : SW_HIDE);
        else if (show)
            slider->Attr.Style |= WS_VISIBLE;
        else
            slider->Attr.Style &= ~WS_VISIBLE;
    }
    m_slidersShown = show;
    m_leftMargin = show ? kSliderMargin : 0;
    if (GetHandle())
        MakeBitmaps();
}

void ScrollerScalerDataPane::SetBackgroundColour(TColor colour)
{
    m_background = colour;
    if (GetHandle())
        Invalidate(true);
}

int32_t ScrollerScalerDataPane::GetCentre() const { return Rounded(m_centreSlider->GetValue()); }

// The half-width slider holds the upper edge of the band, centre plus half width, not the half
// width itself. Both ends are rounded before the subtraction: centre 10.4 and edge 15.6 give 16 -
// 10 = 6, although the plain difference is 5.2.
int32_t ScrollerScalerDataPane::GetHalfWidth() const
{
    return Rounded(m_halfWidthSlider->GetValue()) - Rounded(m_centreSlider->GetValue());
}

// Moves the centre but leaves the upper edge where it is, unless the new minimum pushes it up.
// With centre 100 and half width 50 the edge is at 150; a centre of 120 then leaves a half width
// of 30. To set both, call this first and SetHalfWidth afterwards.
void ScrollerScalerDataPane::SetCentre(double centre)
{
    m_centreSlider->SetValue(centre);
    m_halfWidthSlider->SetRange(GetCentre(), kSliderLimit);
    BuildGridColumn();
}

void ScrollerScalerDataPane::SetHalfWidth(int16_t halfWidth)
{
    m_halfWidthSlider->SetValue(GetCentre() + halfWidth);
    BuildGridColumn();
}

// Only stores the limits. Columns already drawn keep their old shading until the caller redraws,
// as SetUnits does.
void ScrollerScalerDataPane::SetLimits(float upper, float lower)
{
    m_upper = upper;
    m_lower = lower;
}

// Gives the trace and both sliders the same mapping, so that a thumb points at the row where its
// value is drawn. The ring image still holds pixels of the old mapping and is therefore drawn
// again from the stored values.
void ScrollerScalerDataPane::SetScaling(double factor, double offset)
{
    m_pixelFactor = factor;
    // Negated because the mapping adds its offset, whereas the scale subtracts its own.
    m_pixelOffset = -offset;
    m_centreSlider->SetScaling(factor, offset);
    m_halfWidthSlider->SetScaling(factor, offset);
    BuildGridColumn();
    Redraw();
}

// Sets the count to 1 instead of adding to it, so several presses of the pause button are undone
// by one run. A count already higher is kept.
void ScrollerScalerDataPane::Pause()
{
    if (m_pauseCount < 1)
        m_pauseCount = 1;
}

void ScrollerScalerDataPane::Run() { LowerPause(); }

// Never goes below 0, and repaints only on the step that ends the last pause.
void ScrollerScalerDataPane::LowerPause()
{
    if (m_pauseCount > 0 && --m_pauseCount == 0)
        InvalidateData();
}

void ScrollerScalerDataPane::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // A size of zero in either direction keeps the present bitmaps and trace instead of replacing
    // them with empty ones.
    if (size.cx != 0 && size.cy != 0)
        MakeBitmaps();
}

// Rebuilds the bitmaps and the ring for the current client area. The ring has one entry per pixel
// column, so a new width makes the old indices meaningless and the trace starts empty.
void ScrollerScalerDataPane::MakeBitmaps()
{
    const TRect client = GetClientRect();
    const int height = client.Height();
    m_dataWidth = std::max(0, client.Width() - m_leftMargin);
    if (m_halfWidthSlider->GetHandle())
        m_halfWidthSlider->MoveWindow(TRect(0, 0, kSliderWidth, height), true);
    if (m_centreSlider->GetHandle())
        m_centreSlider->MoveWindow(TRect(kSliderWidth, 0, 2 * kSliderWidth, height), true);
    m_composite = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, height);
    m_ringImage = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, height);
    m_averageStrip = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, 1);
    m_gridColumn = std::make_unique<Kel::ScreenBitMapDC>(1, height);
    m_savedStrip = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, 1);
    m_savedStrip2 = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, 1);
    m_sliderStrip = std::make_unique<Kel::ScreenBitMapDC>(m_dataWidth, 1);
    // A pane without height also counts as having no width. The other methods test the width alone
    // before they index the ring or divide by its length.
    if (m_dataWidth == 0 || height <= 0)
        m_dataWidth = 0;
    m_composite->FillRect(TRect(0, 0, m_dataWidth, height), m_background);
    m_ringImage->FillRect(TRect(0, 0, m_dataWidth, height), m_background);
    m_gridColumn->FillRect(TRect(0, 0, 1, height), m_background);
    // The two strips are masks for the marker blit: their white dots take the brush colour and the
    // black gaps let the trace show through.
    for (Kel::ScreenBitMapDC* strip : {m_averageStrip.get(), m_sliderStrip.get()}) {
        strip->FillRect(TRect(0, 0, m_dataWidth, 1), TColor::Black);
        TPen dotted(TColor::White, 1, PS_DOT);
        strip->SelectObject(dotted);
        strip->MoveTo(0, 0);
        strip->LineTo(m_dataWidth - 1, 0);
        // The pen must leave the DC before it is destroyed at the end of the loop body.
        strip->RestorePen();
    }
    m_ring.assign(size_t(m_dataWidth), DataPaneValue{});
    m_writeIndex = 0;
    m_barTop = 0;
    m_barBottom = 0;
    m_wrapped = false;
}

// Prepares a picture one pixel wide with a black dot at each tick row. Copied into every few
// columns of the trace, the dots form dotted horizontal grid lines.
void ScrollerScalerDataPane::BuildGridColumn()
{
    if (!m_gridColumn || !m_gridColumn->HasBitmap())
        return;
    const int height = m_gridColumn->Height();
    // The tick count and rows read below depend on the layout, so it is brought up to date first.
    if (m_scale)
        m_scale->UpdateTickLayout();
    m_gridColumn->FillRect(TRect(0, 0, 1, height), m_background);
    if (!m_scale)
        return;
    const int32_t ticks = m_scale->GetTickCount();
    // Tick 0 is left out, and ticks outside the pane are skipped.
    for (int32_t i = 1; i < ticks; ++i) {
        const int32_t row = m_scale->GetTickRow(i);
        if (row >= 0 && row < height)
            m_gridColumn->SetPixel(0, row, TColor::Black);
    }
}

void ScrollerScalerDataPane::CopyGridColumnTo(int32_t column)
{
    if (m_gridColumn && m_gridColumn->HasBitmap())
        m_ringImage->BitBlt(column, 0, 1, m_gridColumn->Height(), *m_gridColumn, 0, 0, SRCCOPY);
}

// Gives the rows of the band's edges: centre 100 and half width 20 yield the rows of 120 and 80.
// Which row is the smaller depends on the sign of the pixel factor, so InvertBand sorts them.
void ScrollerScalerDataPane::BandRows(int32_t& first, int32_t& second) const
{
    const int32_t c = GetCentre();
    const int32_t d = GetHalfWidth();
    first = ValueToPixel(double(c) + d);
    second = ValueToPixel(double(c) - d);
    // A band of no height still shows one pixel.
    if (first == second)
        ++first;
}

// Inverting twice restores the original pixels, so each freshly drawn column must be inverted
// exactly once. A run past the right edge continues at the left: width 100, start 95 and count 10
// cover columns 95 to 99 and 0 to 4.
void ScrollerScalerDataPane::InvertBand(int32_t from, int32_t count, int32_t firstRow, int32_t secondRow)
{
    const int top = std::min(firstRow, secondRow);
    const int bottom = std::max(firstRow, secondRow);
    const int end = from + count;
    m_ringImage->InvertRect(TRect(from, top, std::min(end, m_dataWidth), bottom));
    if (end > m_dataWidth)
        m_ringImage->InvertRect(TRect(0, top, end - m_dataWidth, bottom));
}

// Draws one column as a vertical bar and stretches it to meet the previous bar, so columns must be
// drawn in sequence. After a bar from 10 to 20, a sample pair of 30 and 40 gives top max(10, 40) =
// 40 and bottom min(30, 20) = 20, which closes the gap.
void ScrollerScalerDataPane::DrawColumn(int32_t i)
{
    const DataPaneValue& value = m_ring[size_t(i)];
    const int32_t top = std::max(m_barBottom, int32_t(value.high));
    const int32_t bottom = std::min(int32_t(value.low), m_barTop);
    m_barTop = top;
    m_barBottom = bottom;
    const int32_t r0 = ValueToPixel(bottom);
    const int32_t r1 = ValueToPixel(top);
    TPen trace(m_trace);
    m_ringImage->SelectObject(trace);
    m_ringImage->MoveTo(i, std::min(r0, r1));
    // LineTo leaves out its end point; the extra 1 includes it and keeps a bar of equal rows
    // visible as one pixel.
    m_ringImage->LineTo(i, std::max(r0, r1) + 1);
    m_ringImage->RestorePen();
    if (!m_slidersShown && !shadeOutOfRange)
        return;
    // The stored values already have the offset sample taken off, so the limits move by the same
    // amount: an upper limit of 32767 with offset 1000 becomes 31767.
    double a = double(m_upper) - value.offset;
    double b = double(m_lower) - value.offset;
    // The first line below comes down from the top edge. With a positive factor the small values
    // lie at the top, so the lower limit belongs there.
    if (m_pixelFactor > 0)
        std::swap(a, b);
    const int height = m_ringImage->Height();
    TPen pink(m_outOfRange);
    m_ringImage->SelectObject(pink);
    // A limit whose row lies above the pane makes this line run off the image, and nothing is
    // shaded.
    m_ringImage->MoveTo(i, -1);
    m_ringImage->LineTo(i, ValueToPixel(a));
    m_ringImage->MoveTo(i, height + 1);
    m_ringImage->LineTo(i, ValueToPixel(b));
    m_ringImage->RestorePen();
}

// Draws columns that are already stored, wrapping at the right edge. Background comes first, then
// grid and trace, and the band last, because it inverts what lies beneath it.
void ScrollerScalerDataPane::DrawColumns(int32_t start, int32_t n)
{
    if (!m_ringImage || !m_ringImage->HasBitmap() || m_dataWidth <= 0 || n <= 0)
        return;
    // More columns than the ring holds: only the last lap shows.
    if (n > m_dataWidth) {
        // With width 100, start 10 and 250 columns, the drawing begins at (10 + 150) % 100 = 60,
        // the oldest entry still held.
        start = (start + (n - m_dataWidth)) % m_dataWidth;
        n = m_dataWidth;
    }
    int32_t firstRow = 0;
    int32_t secondRow = 0;
    BandRows(firstRow, secondRow);
    const int height = m_ringImage->Height();
    m_ringImage->FillRect(TRect(start, 0, std::min(start + n, m_dataWidth), height), m_background);
    if (start + n > m_dataWidth)
        m_ringImage->FillRect(TRect(0, 0, start + n - m_dataWidth, height), m_background);

    int32_t i = start;
    int32_t drawn = n;
    if (!m_wrapped && start == 0) {
        // The first column of a fresh ring only primes the connection.
        m_barTop = int32_t(m_ring[0].high);
        m_barBottom = int32_t(m_ring[0].low);
        i = 1 % m_dataWidth;
        --drawn;
    }
    const int32_t firstDrawn = i;
    for (int32_t k = 0; k < drawn; ++k) {
        // The counter runs on between calls, so the grid spacing does not depend on how many
        // samples arrive at once. The copy replaces the whole column and must precede the trace.
        if (m_gridCounter % kGridEvery == 0)
            CopyGridColumnTo(i);
        ++m_gridCounter;
        DrawColumn(i);
        i = (i + 1) % m_dataWidth;
    }
    // Limited to the columns just drawn, because older ones already carry their inversion.
    if (m_slidersShown && drawn > 0)
        InvertBand(firstDrawn, drawn, firstRow, secondRow);
    InvalidateData();
}

// Draws the whole image again from the ring, as needed when the mapping, the limits or the units
// change. Grid columns are laid backwards from the write index, and the counter restarts at 0, so
// the next new column carries a grid too.
void ScrollerScalerDataPane::Redraw()
{
    BuildGridColumn();
    if (!m_ringImage || !m_ringImage->HasBitmap() || m_dataWidth <= 0)
        return;
    const int height = m_ringImage->Height();
    m_ringImage->FillRect(TRect(0, 0, m_dataWidth, height), m_background);
    m_gridCounter = 0;
    for (int32_t column = m_writeIndex; column > 0; column -= kGridEvery)
        CopyGridColumnTo(column);
    if (m_wrapped)
        for (int32_t column = m_writeIndex + m_dataWidth - kGridEvery; column > m_writeIndex; column -= kGridEvery)
            CopyGridColumnTo(column);
    // Starting from its own values, column 0 is not stretched towards any earlier bar.
    m_barTop = int32_t(m_ring[0].high);
    m_barBottom = int32_t(m_ring[0].low);
    // An unwrapped ring holds nothing from the write index on.
    const int32_t columns = m_wrapped ? m_dataWidth : m_writeIndex;
    for (int32_t i = 0; i < columns; ++i)
        DrawColumn(i);
    if (m_slidersShown && columns > 0) {
        int32_t firstRow = 0;
        int32_t secondRow = 0;
        BandRows(firstRow, secondRow);
        InvertBand(0, columns, firstRow, secondRow);
    }
    InvalidateData();
}

// Needs a data width above 0, since it indexes the ring and takes a remainder by that width. The
// units in force are stored with each entry, so that GetDisplayedValues can convert it after the
// units change.
void ScrollerScalerDataPane::Store(double high, double low, double offset)
{
    m_ring[size_t(m_writeIndex)] = DataPaneValue{high, low, offset, UnitsScale(), UnitsOffset()};
    m_writeIndex = (m_writeIndex + 1) % m_dataWidth;
    if (m_writeIndex == 0)
        m_wrapped = true;
}

// Takes one sample per reader and step. Without a high reader each column is a single value; with
// one, the two samples are sorted into low and high, so 7 and -3 become -3 and 7. A failed read of
// either ends the block, and what was stored before it is still drawn.
void ScrollerScalerDataPane::AddSamples(int32_t count, ILiveSampleReader* low, ILiveSampleReader* high,
                                        ILiveSampleReader* offset)
{
    if (!low)
        return;
    // While paused the samples are still read and then dropped, so the readers do not fall behind
    // and the trace resumes with current data.
    const bool keep = m_pauseCount < 1 && m_dataWidth > 0;
    const int32_t start = m_writeIndex;
    int32_t stored = 0;
    for (int32_t k = 0; k < count; ++k) {
        int16_t first = 0;
        if (!low->ReadSample(first))
            break;
        // Held in 32 bits, as subtracting the offset can leave the 16-bit range: 30000 less -10000
        // is 40000.
        int32_t lo = first;
        int32_t hi = first;
        if (high) {
            int16_t second = 0;
            if (!high->ReadSample(second))
                break;
            lo = std::min<int32_t>(first, second);
            hi = std::max<int32_t>(first, second);
        }
        // Read only for a good step, so that the offset channel stays in step with the others.
        double g = 0;
        int16_t sample = 0;
        // If the offset cannot be read, the step is kept with an offset of 0.
        if (offset && offset->ReadSample(sample)) {
            g = sample;
            lo -= sample;
            hi -= sample;
        }
        if (!keep)
            continue;
        Store(hi, lo, g);
        ++stored;
        // The filter gets the midpoint in whole counts: 4 and 3 give 3.
        m_filter.Add(double((hi + lo) / 2));
    }
    if (m_pauseCount >= 1)
        return;
    // Runs after all entries are stored, since it reads them back from the ring beginning at the
    // old write index.
    DrawColumns(start, stored);
    m_owner->UpdateLabel();
    InvalidateData();
}

// Adds a single column from values supplied directly, the first as low and the second as high,
// with no offset. Nothing is taken while paused or without a drawable area.
void ScrollerScalerDataPane::AddPair(int32_t first, int32_t second)
{
    if (m_pauseCount >= 1 || m_dataWidth <= 0 || !m_ringImage || m_ringImage->Height() <= 0)
        return;
    m_filter.Add(double((first + second) / 2));
    m_owner->UpdateLabel();
    const int32_t at = m_writeIndex;
    Store(second, first, 0);
    DrawColumns(at, 1);
}

// Returns two floats per column, high then low, from the oldest column to the newest; an empty
// trace gives an empty vector. Entries stored under other units are expressed as raw values of the
// present ones. A count of 50 stored with scale 2 and offset 10 stands for 120 units; with scale 1
// and offset 5 now in force it becomes 2 x 50 + (20 - 5) = 115, again 120 units.
std::vector<float> ScrollerScalerDataPane::GetDisplayedValues() const
{
    std::vector<float> values;
    const int32_t n = m_wrapped ? m_dataWidth : m_writeIndex;
    values.reserve(size_t(2 * n));
    const double k = UnitsScale();
    const double c = UnitsOffset();
    const int32_t first = m_wrapped ? m_writeIndex : 0;
    for (int32_t j = 0; j < n; ++j) {
        const DataPaneValue& v = m_ring[size_t((first + j) % m_dataWidth)];
        // A units scale of 0 names no raw frame: the stored counts stand.
        const double r = k != 0 ? v.unitsScale / k : 1.0;
        values.push_back(float(r * v.high + (r * v.unitsOffset - c)));
        values.push_back(float(r * v.low + (r * v.unitsOffset - c)));
    }
    return values;
}

void ScrollerScalerDataPane::Paint(TDC& dc, bool, TRect&)
{
    if (!m_composite || !m_composite->HasBitmap() || m_dataWidth <= 0)
        return;
    const int height = m_composite->Height();
    // The column at the write index lands at the left edge, the newest at the right.
    m_composite->SetBkColor(m_background);
    m_composite->SetTextColor(m_trace);
    m_composite->SetMapMode(MM_TEXT);
    m_composite->SetWindowOrg(TPoint(0, 0));
    m_composite->SetViewportOrg(TPoint(0, 0));
    // With width 100 and write index 30, ring columns 30 to 99 go to 0 to 69, and columns 0 to 29
    // go to 70 to 99. In a ring not yet full, the part on the left is still background.
    const int32_t older = m_dataWidth - m_writeIndex;
    m_composite->BitBlt(0, 0, older, height, *m_ringImage, m_writeIndex, 0, SRCCOPY);
    if (m_writeIndex > 0)
        m_composite->BitBlt(older, 0, m_writeIndex, height, *m_ringImage, 0, 0, SRCCOPY);
    dc.BitBlt(m_leftMargin, 0, m_dataWidth, height, *m_composite, 0, 0, SRCCOPY);
    // The marker goes to the target DC only, so it never enters the stored image and simply moves
    // with the next painting.
    if (showAverageMarker) {
        TBrush red(m_marker);
        dc.SelectObject(red);
        dc.BitBlt(m_leftMargin, ValueToPixel(Truncated16(m_filter.Last())), m_dataWidth, 1, *m_averageStrip, 0, 0,
                  kBrushWhereWhite);
        dc.RestoreBrush();
    }
}

LRESULT ScrollerScalerDataPane::EvVScroll(WPARAM code, LPARAM slider)
{
    const UINT scrollCode = LOWORD(code);
    // One client DC is kept for the whole drag, because the strips are saved from it and restored
    // to it across several messages.
    if (scrollCode == SB_THUMBTRACK && !m_dragDC && GetHandle())
        m_dragDC = std::make_unique<TClientDC>(GetHandle());
    const HWND from = reinterpret_cast<HWND>(slider);
    // The handle in lParam tells which slider sent the message; a null handle matches neither.
    if (from && from == m_centreSlider->GetHandle())
        CentreDrag(scrollCode);
    else if (from && from == m_halfWidthSlider->GetHandle())
        HalfWidthDrag(scrollCode);
    if (scrollCode == SB_ENDSCROLL) {
        // Released only after the handlers above have used it to remove their markers.
        m_dragDC.reset();
        BuildGridColumn();
    }
    return 0;
}

// Keeps the row of screen pixels that a marker is about to cover, so that RestoreStrip can put it
// back without repainting the pane.
void ScrollerScalerDataPane::SaveStrip(Kel::ScreenBitMapDC& strip, int32_t row)
{
    if (m_dragDC && strip.HasBitmap())
        strip.BitBlt(0, 0, m_dataWidth, 1, *m_dragDC, m_leftMargin, row, SRCCOPY);
}

void ScrollerScalerDataPane::RestoreStrip(Kel::ScreenBitMapDC& strip, int32_t row)
{
    if (m_dragDC && strip.HasBitmap())
        m_dragDC->BitBlt(m_leftMargin, row, m_dataWidth, 1, strip, 0, 0, SRCCOPY);
}

void ScrollerScalerDataPane::DrawMarker(int32_t row)
{
    if (!m_dragDC || !m_sliderStrip || !m_sliderStrip->HasBitmap())
        return;
    TBrush navy(kSliderMarker);
    m_dragDC->SelectObject(navy);
    m_dragDC->BitBlt(m_leftMargin, row, m_dataWidth, 1, *m_sliderStrip, 0, 0, kBrushWhereWhite);
    m_dragDC->RestoreBrush();
}

// The message carries no values. It goes to the parent of the whole control, not to the control
// itself.
void ScrollerScalerDataPane::NotifyOwnerParent(UINT message)
{
    TWindow* parent = m_owner->GetParentO();
    if (parent && parent->GetHandle())
        parent->SendMessage(message, 0, 0);
}

// Moves the band as a whole: the half width is noted at the first notice, before the centre has
// changed, and applied again at the end. In this method m_bandHalf is in counts, whereas
// HalfWidthDrag uses the same field for pixels.
void ScrollerScalerDataPane::CentreDrag(UINT code)
{
    switch (code) {
    case SB_THUMBTRACK: {
        const int32_t p = ValueToPixel(GetCentre());
        if (!m_centreDragging) {
            int32_t d = GetHalfWidth();
            // The band is kept at least one count wide on each side.
            if (d < 1) {
                d = 1;
                m_halfWidthSlider->SetValue(GetCentre() + 1);
            }
            m_bandHalf = d;
            m_centreDragging = true;
            RaisePause();
        } else {
            // The old marker goes before the new row is saved; otherwise the strip could pick up
            // the marker itself when the row has not changed.
            RestoreStrip(*m_savedStrip, m_markerRow);
        }
        SaveStrip(*m_savedStrip, p);
        DrawMarker(p);
        m_markerRow = p;
        break;
    }
    case SB_THUMBPOSITION:
        // This must precede the SetValue at the end of the drag. If the centre drops from 100 to
        // 50 with half width 20, the edge belongs at 70, but the old minimum would hold it at 100.
        m_halfWidthSlider->SetRange(m_centreSlider->GetValue(), kSliderLimit);
        break;
    case SB_ENDSCROLL:
        if (!m_centreDragging)
            break;
        // Settles on a whole count before the edge is set from it.
        m_centreSlider->SetValue(GetCentre());
        m_halfWidthSlider->SetValue(GetCentre() + m_bandHalf);
        RestoreStrip(*m_savedStrip, m_markerRow);
        m_centreDragging = false;
        NotifyOwnerParent(kCentreChanged);
        LowerPause();
        break;
    default:
        break;
    }
}

// Shows two markers at equal distances above and below the centre row, which stays fixed during
// the drag. Here m_bandHalf is that distance in pixels, needed at the next notice to find both
// saved rows again.
void ScrollerScalerDataPane::HalfWidthDrag(UINT code)
{
    switch (code) {
    case SB_THUMBTRACK: {
        const int32_t b = ValueToPixel(m_halfWidthSlider->GetValue());
        if (!m_halfWidthDragging) {
            m_markerRow = ValueToPixel(m_centreSlider->GetValue());
            m_halfWidthDragging = true;
            RaisePause();
        } else {
            RestoreStrip(*m_savedStrip, m_markerRow + m_bandHalf);
            RestoreStrip(*m_savedStrip2, m_markerRow - m_bandHalf);
        }
        // The distance is at least the height of one count: with factor -2 the difference of the
        // two rows is 2.
        int32_t o = std::max(m_markerRow - b, ValueToPixel(0) - ValueToPixel(1));
        const double factor = m_halfWidthSlider->PixelFactor();
        const double offset = m_halfWidthSlider->PixelOffset();
        const int32_t lowest = ValueToRowClamped(factor, offset, float(-kSliderLimit));
        const int32_t highest = ValueToRowClamped(factor, offset, float(kSliderLimit));
        // Both markers must stay within the rows of the slider limits. With the centre at row 50
        // and the lowest at 80, a distance of 40 is cut to 30; the next test does the same at the
        // upper end.
        if (m_markerRow + o >= lowest)
            o = lowest - m_markerRow;
        if (m_markerRow - o <= highest)
            o = m_markerRow - highest;
        SaveStrip(*m_savedStrip, m_markerRow + o);
        SaveStrip(*m_savedStrip2, m_markerRow - o);
        DrawMarker(m_markerRow + o);
        DrawMarker(m_markerRow - o);
        m_bandHalf = o;
        break;
    }
    case SB_ENDSCROLL:
        if (!m_halfWidthDragging)
            break;
        m_halfWidthSlider->SetValue(Rounded(m_halfWidthSlider->GetValue()));
        RestoreStrip(*m_savedStrip, m_markerRow + m_bandHalf);
        RestoreStrip(*m_savedStrip2, m_markerRow - m_bandHalf);
        m_halfWidthDragging = false;
        NotifyOwnerParent(kHalfWidthChanged);
        LowerPause();
        break;
    default:
        break;
    }
}

// ---- ScrollerScaler ---------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(ScrollerScaler, TWindow)
EV_COMMAND(ScrollerScaler::kRunCommand, RunDisplay),
EV_COMMAND(ScrollerScaler::kPauseCommand, PauseDisplay),
END_RESPONSE_TABLE;

int32_t ScrollerScaler::DigitHeight()
{
    KelControls::DragScaleProvider* provider = KelControls::GetDragScaleProvider();
    return provider ? provider->GetDigitHeight() : 0;
}

// Builds the pane first, because the drag scale needs it to pass on its mapping, and gives the
// pane its scale last. If no scale can be made, the handler's exception leaves this constructor.
ScrollerScaler::ScrollerScaler(TWindow* parent, int placeholderId, uint16_t dragScaleId, uint32_t flags,
                               TQuonId messageId, IMessageHandler* parentHandler, IMessageHandler* context)
    : TWindow(parent, nullptr), m_placeholderId(placeholderId), m_parent(parent)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    m_pane = std::make_unique<ScrollerScalerDataPane>(this);
    m_pane->ShowSliders((flags & kShowSliders) != 0);
    KelControls::DragScaleLayout layout;
    // Matches the inset EvSize uses for the pane: a digit height of 12 gives 8 pixels in both
    // places. The two must change together, or the ticks and the trace no longer line up.
    layout.topInset = layout.bottomInset = -(DigitHeight() / 2) - 2;
    layout.style = 2;
    m_dragScale = std::make_unique<ScrollerScalarDragScale>(m_pane.get(), this, dragScaleId, layout, messageId,
                                                            parentHandler, context);
    m_label = std::make_unique<TStatic>(this, kLabelId, u"", 0, 0, 0, 0);
    m_buttonBar = std::make_unique<Kel::BorderlessGadgetWindow>(this, TGadgetWindow::Horizontal, new TGadgetWindowFont);
    // The pause button starts up and the run button down, so the display begins in the running
    // state.
    m_buttonBar->Insert(*new Kel::SizableButtonGadget(kPauseBitmap, kPauseCommand, TButtonGadget::Exclusive, true,
                                                 TButtonGadget::Up));
    m_buttonBar->Insert(*new Kel::SizableButtonGadget(kRunBitmap, kRunCommand, TButtonGadget::Exclusive, true,
                                                 TButtonGadget::Down));
    m_buttonBar->SetShrinkWrap(true, true);
    // Lets the first update write the label even if the value equals the one remembered.
    m_forceLabel = true;
    m_pane->SetDragScale(&m_dragScale->Scale());
}

ScrollerScaler::~ScrollerScaler()
{
    m_lowReader.reset();
    m_highReader.reset();
    m_offsetReader.reset();
}

// Takes the place of a placeholder control in the parent, whose screen rectangle is converted to
// the parent's client coordinates. Without a placeholder the window stays where it was made.
void ScrollerScaler::SetupWindow()
{
    TWindow::SetupWindow();
    HWND placeholder = m_parent ? m_parent->GetDlgItem(m_placeholderId) : nullptr;
    if (!placeholder)
        return;
    RECT r{};
    ::GetWindowRect(placeholder, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(m_parent->GetHandle(), &corners[0]);
    ScreenToClient(m_parent->GetHandle(), &corners[1]);
    MoveWindow(TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y), true);
}

// Puts the scale at the right edge, the buttons to its left, the label in the remaining top row
// and the pane below. With width 200, scale width 40 and a button bar 50 wide, the label ends at
// 109, the buttons span 110 to 160 and the pane 2 to 158.
void ScrollerScaler::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    const int w = size.cx;
    const int h = size.cy;
    TSize bar(0, 0);
    m_buttonBar->GetDesiredSize(bar);
    const int sw = m_dragScale->Scale().GetMinWidth();
    TScreenDC screen;
    const int th = screen.GetTextExtent(u"0", 1).cy;
    const int r = std::max(int(bar.cy), th);
    const int i = DigitHeight() / 2 + 2;
    if (m_label->GetHandle())
        m_label->MoveWindow(TRect(0, r - th - 1, w - sw - bar.cx - 1, r + 4), true);
    if (m_buttonBar->GetHandle())
        m_buttonBar->MoveWindow(TRect(w - sw - bar.cx, 0, w - sw, r + 4), true);
    const TRect scaleRect(w - sw, r - i + 4, w, h);
    if (TWindow* scale = m_dragScale->Scale().Window(); scale && scale->GetHandle())
        scale->MoveWindow(TRect(scaleRect.left, scaleRect.top + 2, scaleRect.right, scaleRect.bottom - 2), true);
    // Kept even when the pane has no window yet, since Paint draws its frames from it. The margin
    // of 2 leaves room for the two frames of one pixel each.
    m_paneRect = TRect(2, scaleRect.top + i + 2, w - sw - 2, scaleRect.bottom - i - 2);
    if (m_pane->GetHandle())
        m_pane->MoveWindow(m_paneRect, true);
    Invalidate(true);
}

void ScrollerScaler::Paint(TDC& dc, bool, TRect&)
{
    dc.FillRect(GetClientRect(), TColor(GetSysColor(COLOR_3DFACE)));
    FrameRect3d(dc, Grown(m_paneRect, 1), COLOR_BTNTEXT, COLOR_BTNFACE);
    FrameRect3d(dc, Grown(m_paneRect, 2), COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
}

// Only the indices are stored; the readers for them are opened at the next SamplingStarted.
void ScrollerScaler::SetChannels(int32_t low, int32_t high, int32_t offset)
{
    m_lowChannel = low;
    m_highChannel = high;
    m_offsetChannel = offset;
}

void ScrollerScaler::SetUnits(UnitConvRep* units)
{
    m_units.Assign(units);
    m_dragScale->Scale().SetScaling(m_units.Get());
    // The limits first: the redraw shades by them.
    float upper = 32767.0f;
    float lower = -32768.0f;
    const KelControls::ScalerUnitsReader& reader = KelControls::GetScalerUnitsReader();
    // A failed read may already have written to the limits, so the 16-bit defaults are set again.
    if (reader.getLimits && m_units.Get() && !reader.getLimits(m_units.Get(), &upper, &lower)) {
        upper = 32767.0f;
        lower = -32768.0f;
    }
    m_pane->SetLimits(upper, lower);
    m_pane->BuildGridColumn();
    m_pane->Redraw();
    // Written directly rather than through UpdateLabel, because an unchanged count can read
    // differently in the new units.
    WriteLabel();
}

void ScrollerScaler::SamplingStarted()
{
    if (!m_source)
        return;
    struct Channel {
        int32_t index;
        std::unique_ptr<ILiveSampleReader>& reader;
    } const channels[] = {{m_lowChannel, m_lowReader}, {m_highChannel, m_highReader}, {m_offsetChannel, m_offsetReader}};
    for (const Channel& c : channels) {
        // An index of -1 means no channel, and its reader is left as it is.
        if (c.index == -1)
            continue;
        // The old reader is released before its successor is opened.
        c.reader.reset();
        c.reader = m_source->OpenLiveSamples(c.index);
    }
}

void ScrollerScaler::SamplesAdded(int32_t count)
{
    m_pane->AddSamples(count, m_lowReader.get(), m_highReader.get(), m_offsetReader.get());
}

// Without the low reader, later calls of SamplesAdded return from the pane at once, and the trace
// stays on display.
void ScrollerScaler::SamplingStopped()
{
    m_lowReader.reset();
    m_highReader.reset();
    m_offsetReader.reset();
}

// Called for every block of samples, but touches the label only when the truncated value differs
// from the one last shown.
void ScrollerScaler::UpdateLabel()
{
    const int16_t value = Truncated16(m_pane->SmoothedMean());
    if (value == m_lastShown && !m_forceLabel)
        return;
    m_lastShown = value;
    m_forceLabel = false;
    WriteLabel();
}

void ScrollerScaler::WriteLabel()
{
    if (!m_label->GetHandle())
        return;
    const int16_t value = Truncated16(m_pane->SmoothedMean());
    const KelControls::ScalerUnitsReader& reader = KelControls::GetScalerUnitsReader();
    // Needs both an installed formatter and a conversion; otherwise the plain count is shown.
    if (reader.formatValue && m_units.Get()) {
        m_label->SetText(reader.formatValue(m_units.Get(), value).c_str());
        return;
    }
    std::string digits = std::to_string(value);
    m_label->SetText(std::u16string(digits.begin(), digits.end()).c_str());
}

void ScrollerScaler::RunDisplay() { m_pane->Run(); }

void ScrollerScaler::PauseDisplay() { m_pane->Pause(); }
