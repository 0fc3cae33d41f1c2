/*
 * Runs one time section of a recording window: a time axis, a bar of compression and pause buttons
 * and a scroll bar, together with the channel data panes registered with it. Positions are global
 * pixels, counted over the recording at the current compression, and m_rightEdge is the global
 * pixel at the section's right border; drawing, hit tests and selection derive their columns from
 * it. Scrolling changes m_rightEdge first and then shifts the windows by the difference. Live
 * events update the position map first, then go to the axis and the panes. Pause and selection
 * changes are sent to the document as messages rather than applied on the spot.
 */
#include "app/recording_window/panes/TimeScalePane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/Marker.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/drawing/Scale.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelParametersPane.h"
#include "app/recording_window/panes/KymarDragScale.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/SegmentComments.h"
#include "app/recording_window/panes/TimeAxisPane.h"
#include "app/recording_window/panes/TopPane.h"
#include "base/winops/Drawing.h"
#include "controls/combos/MenuGadget.h"
#include "controls/edits/NumberSteps.h"
#include "framework/client/messages/Selection.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/gdi/WindowDc.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

// Measured in the current font to find the label margin of the axis, and through it the least
// distance between labels.
constexpr const char16_t* kWidestTimeLabel = u"-00:00:00.000";
constexpr const char16_t* kWidestCommentNumber = u"9999999";
// Slightly above 50, so that a compression of exactly 50 still counts as below the limit in
// OnHScroll.
constexpr double kRedrawCompression = 50.00001;
constexpr int kWheelNotch = 120;
constexpr int kPageNotches = 15;
constexpr UINT kEventCursor = 1;

// The order must match kCompressionTable: a menu item's command is its index added to
// kCmFirstCompression, and EvCommand uses that same offset to read the table.
const char16_t* const kCompressionItems[kCompressionChoices] = {u" 1:1 ", u" 2:1 ", u" 5:1 ", u"10:1 ",
                                                                 u"20:1 ", u"50:1 ", u"100:1", u"200:1",
                                                                 u"500:1", u"1k:1 ", u"2k:1 "};

// The section's menu of compressions, registered once as the program's own resource.
HMENU CompressionMenu()
{
    // The initialiser of a local static runs once, so the template is added on the first call and
    // later calls just load another menu from it. The caller owns the handle returned and has to
    // destroy it.
    static const bool registered = [] {
        MenuTemplate menu;
        MenuItemTemplate popup;
        popup.flags = MF_POPUP;
        for (int i = 0; i < kCompressionChoices; ++i)
            popup.items.push_back({MF_STRING, kCmFirstCompression + static_cast<UINT>(i), kCompressionItems[i], {}});
        menu.items.push_back(std::move(popup));
        AddMenuTemplate(resource::ProgramModule(), TResId(u"XCompression"), std::move(menu));
        return true;
    }();
    (void)registered;
    return LoadMenu(resource::ProgramModule(), TResId(u"XCompression"));
}

// The glyphs of the bar: arrows pointing together (compress), apart (expand), and two
// bars (pause).
void DrawTimeGlyph(TDC& dc, const TRect& area, TColor ink, int kind)
{
    const TBrush brush(ink);
    const int cy = area.top + area.Height() / 2;
    const int cx = area.left + area.Width() / 2;
    if (kind == 2) {
        dc.FillRect(TRect(cx - 3, area.top + 2, cx - 1, area.bottom - 2), brush);
        dc.FillRect(TRect(cx + 1, area.top + 2, cx + 3, area.bottom - 2), brush);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // For kind 0 the columns shrink from 7 pixels at the outer edge to 1 towards the middle,
        // so the tips face each other; otherwise they grow inwards and the tips point outwards.
        // The right half mirrors the left.
        const int h = kind == 0 ? 3 - i : i;
        dc.FillRect(TRect(area.left + 1 + i, cy - h, area.left + 2 + i, cy + h + 1), brush);
        dc.FillRect(TRect(area.right - 2 - i, cy - h, area.right - 1 - i, cy + h + 1), brush);
    }
}

int TextWidthIn(const TFont& font, const char16_t* text)
{
    TScreenDC screen;
    screen.SelectObject(font);
    const int width = screen.GetTextExtent(text, static_cast<int>(std::char_traits<char16_t>::length(text))).cx;
    // The font is taken out of the device context again before the context is released.
    screen.RestoreFont();
    return width;
}

int FontHeightOf(const TFont& font)
{
    TScreenDC screen;
    screen.SelectObject(font);
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);
    screen.RestoreFont();
    return metrics.tmHeight;
}

} // namespace

// ---- SetTScalePane --------------------------------------------------------------------------

SetTScalePane::SetTScalePane(TWindow* section, UINT toggleCommand, const char16_t* compressionText)
    : TWindow(section, nullptr, section->GetModule()), FixedGadgetWindow(section, Horizontal, nullptr, section->GetModule())
{
    Attr.Style &= ~WS_BORDER;
    SetShrinkWrap(true, true);
    SetMargins(TMargins(TMargins::Pixels, 0, 0, 0, 0));
    auto glyph = [](Kel::SizableButtonGadget* button, int kind) {
        button->SetGlyphPainter([kind](TDC& dc, const TRect& area, TColor ink) { DrawTimeGlyph(dc, area, ink, kind); },
                                TSize(12, 12));
    };
    // With a command of 0 the bar has no pause button, which is why later uses of m_toggle test it
    // first.
    if (toggleCommand) {
        m_toggle = new Kel::SizableButtonGadget(TResId(15), static_cast<int>(toggleCommand), TButtonGadget::NonExclusive,
                                                true, TButtonGadget::Down);
        glyph(m_toggle, 2);
        Insert(*m_toggle);
    }
    m_compress = new Kel::SizableButtonGadget(TResId(11), kCmCompress, TButtonGadget::Command, true);
    glyph(m_compress, 0);
    Insert(*m_compress);
    HMENU menu = CompressionMenu();
    m_compression = new SizeableMenuGadget(GetSubMenu(menu, 0), section->GetHandle(), kCmCompressionMenu, u"2000:1");
    DestroyMenu(menu);
    m_compression->SetText(compressionText);
    Insert(*m_compression);
    m_expand = new Kel::SizableButtonGadget(TResId(12), kCmExpand, TButtonGadget::Command, true);
    glyph(m_expand, 1);
    Insert(*m_expand);
}

void SetTScalePane::SetupWindow()
{
    FixedGadgetWindow::SetupWindow();
    // The gadget is measured once with shrink-wrapping on and then fixed at that size with it off,
    // so the bar keeps its layout when another compression text is set.
    m_compression->SetShrinkWrap(true, true);
    TSize size(0, 0);
    m_compression->GetDesiredSize(size);
    m_compression->SetShrinkWrap(false, false);
    m_compression->SetBounds(TRect(TPoint(0, 0), size));
    for (Kel::SizableButtonGadget* button : {m_toggle, m_compress, m_expand})
        if (button)
            button->SetShrinkWrap(true, false);
    LayoutSession();
}

int SetTScalePane::GetHeight() const
{
    // The larger of the wanted and the present height is given, so a gadget that has already been
    // laid out taller is not cut off.
    if (!m_compression)
        return 0;
    TSize size(0, 0);
    m_compression->GetDesiredSize(size);
    return std::max(size.cy, m_compression->GetBounds().Height());
}

void SetTScalePane::SetToggleState(bool down)
{
    // Down stands for paused: the callers in TimeScalePane pass m_scrollPaused.
    if (m_toggle)
        m_toggle->SetButtonState(down ? TButtonGadget::Down : TButtonGadget::Up);
}

void SetTScalePane::SetCompressionText(const char16_t* text)
{
    if (m_compression)
        m_compression->SetText(text);
}

// ---- TimeScalePane --------------------------------------------------------------------------

TimeScalePane::TimeScalePane(KymarWindowFace& view, int channelCount, int index)
    : TWindow(view.Window(), nullptr, view.Window()->GetModule()),
      ViewPosInfo(view.Recording(), kRecordGapPixels, GetSharedLabelWidth(true), 1.0), m_view(view), m_index(index),
      m_font(std::make_unique<TFont>(SharedScaleFont())), m_compressionText(FormatCompression(1))
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    m_panes.reserve(static_cast<size_t>(std::max(8, channelCount)));
    // This first call comes before the axis exists and can only store the measurements, so the
    // margin is handed to the axis separately once it has been made.
    MeasureLabels();
    m_axis = std::make_unique<TimeAxisPane>(*this);
    m_axis->SetLabelMargin(m_labelHalfWidth);
    // Taken over directly instead of through SetMarker, as there are no child windows yet;
    // SetupWindow applies the document's marker again in full.
    if (Marker* marker = m_view.WindowDocument().GetMarker())
        m_marker = *marker;
    UpdateSelectionPixels();
}

TimeScalePane::~TimeScalePane()
{
    // The axis keeps a reference to this section, so the children are destroyed here while the
    // members of the section are still alive.
    m_bar.reset();
    m_scrollBar.reset();
    m_axis.reset();
}

void TimeScalePane::MeasureLabels()
{
    const int width = TextWidthIn(*m_font, kWidestTimeLabel);
    // For a label 90 pixels wide this gives 46. AxisContext takes the added pixel off again and
    // asks for 4 * 45 = 180 pixels between labels, twice the label's width.
    m_labelHalfWidth = width / 2 + 1;
    m_axisHeight = FontHeightOf(*m_font) + 10;
    if (m_axis)
        m_axis->SetLabelMargin(m_labelHalfWidth);
}

void TimeScalePane::SetLabelHalfWidth(int width)
{
    // Changes the axis margin and, through AxisContext, the label distance. The height of the axis
    // is left alone, and the next MeasureLabels overwrites the value.
    m_labelHalfWidth = width;
    if (m_axis)
        m_axis->SetLabelMargin(width);
}

void TimeScalePane::SetupWindow()
{
    // The bar and the scroll bar are made as objects before the base set-up runs, which can create
    // the windows of known children; the handle checks below create just those that still have
    // none.
    m_bar = std::make_unique<SetTScalePane>(this, kCmScrollToggle, m_compressionText.c_str());
    m_scrollBar = std::make_unique<TScrollBar>(this, kScrollBarId, 0, 0, 10, 10, true);
    m_scrollBar->Attr.Style &= ~(WS_GROUP | WS_TABSTOP);
    TWindow::SetupWindow();
    if (!m_bar->GetHandle())
        static_cast<TWindow&>(*m_bar).Create();
    if (!m_scrollBar->GetHandle())
        m_scrollBar->Create();
    if (!m_axis->GetHandle())
        m_axis->Create();
    m_bar->SetToggleState(m_scrollPaused);
    // The scroll bar starts disabled. UpdateScrollBar enables it once the recording is wider than
    // the section and is not being followed.
    m_scrollBar->EnableWindow(false);
    // Half the width of the widest comment number plus one: how far a comment can reach to either
    // side of its own column. Redrawing and hit tests widen their ranges by this much.
    m_commentBand = TextWidthIn(SharedScaleFont(), kWidestCommentNumber) / 2 + 1;
    ApplyDocumentMarker();
}

void TimeScalePane::LayoutChildren()
{
    const TRect client = GetClientRect();
    // If the bar has no window its size stays 0 and the other children take the space. In a client
    // area of 500 by 60 with a bar of 80 by 20, the bar gets x 420 to 500, the scroll bar x 0 to
    // 420, and the axis ends at y 37, three pixels above both.
    TSize barSize(0, 0);
    if (m_bar && m_bar->GetHandle()) {
        m_bar->GetDesiredSize(barSize);
        m_bar->MoveWindow(TRect(client.right - barSize.cx, client.bottom - barSize.cy, client.right, client.bottom));
    }
    const int barTop = client.bottom - barSize.cy;
    if (m_axis && m_axis->GetHandle())
        m_axis->MoveWindow(TRect(client.left, client.top, client.right, std::max(client.top, barTop - 3)));
    if (m_scrollBar && m_scrollBar->GetHandle())
        m_scrollBar->MoveWindow(TRect(client.left, barTop, std::max(client.left, client.right - barSize.cx), client.bottom));
}

void TimeScalePane::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // A height of 0 leaves the last size and the scroll position as they were.
    if (size.cy == 0)
        return;
    // The new width must be stored before the steps below, because the clamping, the scroll range
    // and the visible segments are computed from it.
    m_width = size.cx;
    m_height = size.cy;
    LayoutChildren();
    ClampRightEdge();
    UpdateScrollBarState();
    SetScrollSteps();
    UpdateChannelInfoIfActive(m_rightEdge);
    m_liveRedraw = false;
    if (!m_scrollPaused)
        UpdateLive();
    InvalidateAll();
}

LRESULT TimeScalePane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_HSCROLL:
        // Just the scroll code is passed on. The thumb position in wParam has 16 bits, too few for
        // long recordings, so OnHScroll asks the scroll bar for the position itself.
        OnHScroll(LOWORD(wParam), false, 0);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased; Paint fills the rectangle itself, which avoids
        // flicker.
        return 1;
    case WM_SYSCOLORCHANGE:
        Invalidate(true);
        break;
    default:
        break;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

void TimeScalePane::Paint(TDC& dc, bool, TRect& rect)
{
    // OnHScroll leaves this flag set when the document defers display updates, so the redraw it
    // skipped is made up for here.
    if (m_rebuildPending) {
        m_rebuildPending = false;
        InvalidateAll();
    }
    dc.FillRect(rect, TColor(GetSysColor(COLOR_BTNFACE)));
    if (!m_axis || !m_axis->GetHandle())
        return;
    TRect axis = m_axis->GetWindowRect();
    POINT corner{axis.left, axis.top};
    ScreenToClient(GetHandle(), &corner);
    axis = TRect(TPoint(corner.x, corner.y), axis.Size());
    if (axis.Width() > 0) {
        // The frame is drawn one pixel outside the axis window, in the section's own area, where
        // painting of the axis does not cover it.
        axis = Inflated(axis, 1, 1);
        DrawInsetFrame(dc, axis);
    } else {
        axis = Inflated(axis, 1, 2);
        Kel::Draw3DFrame(dc, axis, TColor(GetSysColor(COLOR_BTNSHADOW)), TColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    }
}

LRESULT TimeScalePane::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Ctrl held during the command makes SetCompression keep the middle of the selection in view
    // instead of the middle of the section.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    double c = Compression();
    if (id == kCmCompress) {
        if (c < 2000)
            SetCompression(Kel::StepUp125(c), ctrl, true);
        return 0;
    }
    if (id == kCmExpand) {
        if (c > 1)
            SetCompression(Kel::StepDown125(c), ctrl, true);
        return 0;
    }
    if (id >= kCmFirstCompression && id < kCmFirstCompression + kCompressionChoices) {
        SetCompression(kCompressionTable[id - kCmFirstCompression], ctrl, true);
        return 0;
    }
    if (id == kCmScrollToggle) {
        SendScrollToggle();
        return 0;
    }
    return TWindow::EvCommand(id, control, notifyCode);
}

void TimeScalePane::EvCommandEnable(TCommandEnabler& enabler)
{
    const UINT id = enabler.GetId();
    if (id == kCmCompress || id == kCmExpand || id == kCmCompressionMenu) {
        enabler.Enable(true);
        return;
    }
    if (id >= kCmFirstCompression && id < kCmFirstCompression + kCompressionChoices) {
        enabler.Enable(true);
        // The mark needs an exact match, so a compression that is not in the table leaves each
        // menu item unchecked.
        enabler.SetCheck(kCompressionTable[id - kCmFirstCompression] == Compression() ? TCommandEnabler::Checked
                                                                                       : TCommandEnabler::Unchecked);
        return;
    }
    if (id == kCmScrollToggle) {
        // While the document is sampling, the pause button is usable only in a view that shows the
        // sampling.
        enabler.Enable(!m_view.WindowDocument().IsSampling() || m_view.IsSamplingShown());
        return;
    }
    TWindow::EvCommandEnable(enabler);
}

// ---- coordinates ----------------------------------------------------------------------------

int32_t TimeScalePane::EffectiveRightEdge() const
{
    // While a sampling is followed and its record lies outside the stored extent, the edge
    // advanced in OnTicksAdded counts instead of m_rightEdge.
    return Following() && LiveOutside() ? m_liveRightEdge : m_rightEdge;
}

int32_t TimeScalePane::ToPaneX(double global) const
{
    // With a width of 800 and the edge at 5000, global pixel 4500 falls on column 300 and pixel
    // 5000 on 800, one past the last column. Flooring keeps positions just left of the border
    // negative, where a cast alone would turn -0.5 into column 0.
    return static_cast<int32_t>(std::floor(m_width + global - EffectiveRightEdge()));
}

int32_t TimeScalePane::PositionToPaneX(uint32_t position) const { return ToPaneX(PositionToPixel(position)); }

bool TimeScalePane::CanScroll() const { return m_width < EndPixel(); }

int32_t TimeScalePane::PaneXToPosition(int32_t& x, uint32_t& segment, int32_t& tick, uint32_t& position) const
{
    // The outputs are set to "none" before the checks, so a caller that gets -1 finds
    // kNoPositionValue in position. Otherwise the result is 0 or more, and a positive one tells
    // how many pixels before its segment's data the point lay.
    position = kNoPositionValue;
    tick = 0;
    const int32_t global = m_rightEdge + x - m_width;
    segment = SegmentAtPixel(global);
    if (global < 0 || global >= EndPixel() || segment == kNoSegmentIndex || !Recording())
        return -1;
    int32_t depth = PixelToOffset(segment, global, tick);
    const AllChan* s = Recording()->SegmentAt(segment);
    if (depth > 0) {
        // A point in a gap goes to the nearer record. With a gap of 10 pixels, depth 8 takes the
        // end of the previous segment and moves x there, while depth 3 takes tick 0 of this one
        // and moves x 3 pixels right. The caller's x therefore changes and can be used for
        // drawing.
        if (depth > RecordGap() / 2 && segment > 0) {
            // Nearer the previous record: its last tick.
            --segment;
            const AllChan* previous = Recording()->SegmentAt(segment);
            tick = previous ? static_cast<int32_t>(previous->m_info.length) : 0;
            x = ToPaneX(DataStartPixel(segment) + tick / TicksPerPixel());
        } else {
            tick = 0;
            x += depth;
        }
    } else if (s) {
        // The tick may equal the segment's length, one past its last sample, but is held within 0
        // to 0xFFFF before it is packed with the segment.
        tick = std::clamp<int32_t>(tick, 0, static_cast<int32_t>(std::min<uint32_t>(s->m_info.length, 0xFFFF)));
    }
    position = PackPosition(segment, static_cast<uint32_t>(tick));
    return depth;
}

TimeAxisContext TimeScalePane::AxisContext() const
{
    TimeAxisContext context;
    context.recording = Recording();
    context.ticksPerPixel = TicksPerPixel();
    const KymarDisplayInfo& display = m_view.WindowDocument().DisplayInfo();
    context.timeFormat = display.TimeDisplayWord();
    // Twice the width of the widest label; see MeasureLabels for how the half width comes about.
    context.minimumLabelDistance = 4 * (m_labelHalfWidth - 1);
    return context;
}

bool TimeScalePane::PixelSpanToPositions(int32_t x0, int32_t x1, PaneSpan& span) const
{
    if (!Recording() || SegmentCount() == 0)
        return false;
    // The span begins one column before the one asked for, but never left of the section.
    int32_t column = std::max(0, x0 - 1);
    const int32_t origin = EffectiveRightEdge() - m_width;
    double g0 = origin + column;
    const double end = EndPixel();
    // A recording shorter than the section lies against the right border, so columns left of it
    // hold nothing. With the origin at -200, column 0 is moved to column 200 and global pixel 0.
    if (g0 < 0) {
        column += static_cast<int32_t>(-g0);
        g0 = 0;
    }
    if (column > x1 || g0 >= end)
        return false;
    const uint32_t first = SegmentAtPixel(g0);
    // The end is limited to the last pixel of the recording, so columns behind its end still give
    // a valid last segment.
    const uint32_t last = SegmentAtPixel(std::min<double>(origin + x1, end - 1));
    if (first == kNoSegmentIndex || last == kNoSegmentIndex)
        return false;
    span.firstSegment = first;
    span.lastSegment = std::max(first, last);
    span.startColumn = column;
    const double dataStart = DataStartPixel(first);
    const AllChan* s = Recording()->SegmentAt(first);
    const bool recordStart = s && (s->m_info.flags & kRecordStart) && s->m_info.recordNumber != 0;
    // gapPart counts the columns before the data when the span starts inside a gap. It is 0 when
    // the span starts exactly on a record other than number 0, and -1 when there is no record
    // start to draw there.
    if (g0 < dataStart) {
        span.gapPart = static_cast<int32_t>(std::ceil(dataStart - g0));
        span.startPixel = 0;
    } else {
        span.startPixel = g0 - dataStart;
        span.gapPart = recordStart && span.startPixel < 1e-9 ? 0 : -1;
        if (span.gapPart == 0)
            span.startPixel = 0;
    }
    const double ticks = std::min<double>(span.startPixel * TicksPerPixel(), s ? s->m_info.length : 0);
    // Half a tick is added for rounding, and the result is limited to 65535 before packing.
    span.startPosition = PackPosition(first, static_cast<uint32_t>(std::min(ticks + 0.5, 65535.0)));
    span.iterator = TimeDivisionIterator();
    // When the span starts in a gap, startPixel is 0, so the iterator stands at the first data
    // column and not at startColumn. The drawing code has to pass gapPart columns before it begins
    // counting.
    span.iterator.Position(AxisContext(), first, span.startPixel);
    return true;
}

// ---- channel panes --------------------------------------------------------------------------

void TimeScalePane::SetChannelPane(int index, TKymarChannelDataPane* pane)
{
    if (index < 0)
        return;
    // The list grows on demand and its holes are null, so each loop over m_panes has to test its
    // entries. The pointers are borrowed: this class does not delete the panes.
    if (static_cast<size_t>(index) >= m_panes.size())
        m_panes.resize(static_cast<size_t>(index) + 1, nullptr);
    m_panes[static_cast<size_t>(index)] = pane;
}

void TimeScalePane::RemoveChannelPane(int index, TKymarChannelDataPane* pane)
{
    // A slot is cleared only while it still holds this very pane, so a late call for an old pane
    // cannot remove its successor. Empty slots at the end are then dropped.
    if (index < 0 || static_cast<size_t>(index) >= m_panes.size() || m_panes[static_cast<size_t>(index)] != pane)
        return;
    m_panes[static_cast<size_t>(index)] = nullptr;
    while (!m_panes.empty() && !m_panes.back())
        m_panes.pop_back();
}

TKymarChannelDataPane* TimeScalePane::ChannelPane(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_panes.size() ? m_panes[static_cast<size_t>(index)] : nullptr;
}

// ---- compression ----------------------------------------------------------------------------

Kel::String TimeScalePane::FormatCompression(double compression)
{
    const auto whole = static_cast<int64_t>(compression);
    // Fractions are cut off: 1000 becomes "1k:1", and 2500 would become "2k:1".
    std::string text = compression > 999.5 ? std::to_string(whole / 1000) + "k:1" : std::to_string(whole) + ":1";
    return Kel::String(std::u16string(text.begin(), text.end()).c_str());
}

void TimeScalePane::SetCompression(double compression, bool ctrl, bool record, const TPoint* anchor)
{
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values. An unchanged compression returns early too, without sending a record.
    if (!(compression > 0) || compression == Compression())
        return;
    m_compressionText = FormatCompression(compression);
    if (m_bar)
        m_bar->SetCompressionText(m_compressionText.c_str());
    const int h = m_width / 2;
    // The point to hold still is chosen in the order mouse position, selection middle with Ctrl,
    // middle of the section. It is remembered as a tick, since the global pixels change their
    // meaning as soon as the compression is set.
    int64_t anchorTick = -1;
    int keep = 0;
    KymarMemData* recording = Recording();
    if (anchor) {
        anchorTick = PixelToGlobalTick(m_rightEdge - m_width + anchor->x);
        // keep is the distance from the anchor to the right border. In a section 800 wide, an
        // anchor at x 200 gives 600; placing the edge 600 pixels right of the tick's new pixel
        // brings it back to x 200.
        keep = m_width - anchor->x;
    } else if (IAutoKymarSelection* selection = Selection(); ctrl && selection && recording) {
        ULONG start = 0;
        ULONG end = 0;
        VARIANT_BOOL any = VARIANT_FALSE;
        selection->HasSelection(&any);
        if (any && SUCCEEDED(selection->GetRange(&start, &end))) {
            anchorTick = (recording->PositionToGlobalTick(start) + recording->PositionToGlobalTick(end)) / 2;
            keep = h;
        }
    } else if (IsScrollBarEnabled() && !Following()) {
        anchorTick = PixelToGlobalTick(m_rightEdge - h);
        keep = h;
    }
    SetTicksPerPixel(compression);
    // The stored selection pixels belong to the old compression and are computed again before
    // anything is painted.
    UpdateSelectionPixels();
    // The end of the recording is the default view, for following and for a recording that fits;
    // an anchor replaces it where the section can scroll.
    m_rightEdge = EndPixel();
    if (!Following() && anchorTick > 0 && CanScroll())
        m_rightEdge = GlobalTickToPixel(anchorTick) + keep;
    if (record) {
        if (anchor) {
            // What is recorded is the tick in the middle of the section. OnHScroll centres an
            // absolute tick, so replaying the record gives the same view.
            const auto tick = static_cast<ULONG>(std::max<int64_t>(0, PixelToGlobalTick(m_rightEdge - h)));
            m_view.SendViewRecord(MessageRecord(m_index == 0 ? kMsgScrollPosition0 : kMsgScrollPosition1, 1).Add(tick),
                                  kLayoutMessageRecorded);
        }
        m_view.SendViewRecord(MessageRecord(m_index == 0 ? kMsgCompression0 : kMsgCompression1, 0x13)
                                  .Add(compression)
                                  .Add(static_cast<ULONG>(ctrl)),
                              kLayoutMessageRecorded);
    }
    // A section of width 0 just keeps the new compression; there is nothing on it to clamp or
    // scroll.
    if (m_width > 0) {
        ClampRightEdge();
        if (!Following()) {
            UpdateScrollBarState();
            SetScrollSteps();
            UpdateChannelInfoIfActive(m_rightEdge);
        }
    }
    InvalidateAll();
    // The read-out under a pointer that stayed put follows the new compression at once.
    if (m_cursorPointsShown && !Following() && m_view.CursorReadoutOn() && GetHandle() && m_view.Window()) {
        POINT screen{0, 0};
        GetCursorPos(&screen);
        POINT inView = screen;
        ScreenToClient(m_view.Window()->GetHandle(), &inView);
        POINT inSection = screen;
        ScreenToClient(GetHandle(), &inSection);
        if (m_view.IsInDataArea(TPoint(inView.x, inView.y)) && inSection.x >= 0 && inSection.x < m_width)
            TrackCursor(inSection.x);
    }
}

// ---- scrolling ------------------------------------------------------------------------------

void TimeScalePane::ClampRightEdge()
{
    const int32_t extent = EndPixel();
    // With a width of 800 and an extent of 500 the edge becomes 500, so the data fill x 300 to 799
    // against the right border. In a longer recording the edge is kept from falling below the
    // width, which would leave empty columns on the left.
    if (extent < m_rightEdge)
        m_rightEdge = extent;
    else if (m_rightEdge < m_width)
        m_rightEdge = std::min(m_width, extent);
}

void TimeScalePane::OnHScroll(int code, bool absolute, int32_t tick)
{
    if (!m_scrollBar || !m_scrollBar->GetHandle())
        return;
    const int32_t old = m_rightEdge;
    const int32_t extent = EndPixel();
    // The read-out points are erased at the first step of a scroll and stay away while the thumb
    // is dragged, until PostScrollPosition ends the series.
    if (!m_scrollInProgress) {
        m_scrollInProgress = true;
        EraseCursorPoints();
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    m_scrollBar->GetScrollInfo(&info);
    // Scroll bar positions are the global pixel at the left border, so the largest is the range
    // less one section width.
    const int max = std::max(info.nMin, info.nMax - m_width);
    int position = info.nPos;
    if (absolute) {
        int32_t total = 0;
        if (Recording())
            Recording()->GetTotalTicks(&total);
        // The tick is placed in the middle of the section; one at or past the end gives the
        // extent, which the clamp below turns into the last page.
        position = tick >= total ? extent : GlobalTickToPixel(tick) + m_width / 2 - m_width;
    } else {
        switch (code) {
        case SB_LINELEFT: position -= m_lineStep; break;
        case SB_LINERIGHT: position += m_lineStep; break;
        case SB_PAGELEFT: position -= m_pageStep; break;
        case SB_PAGERIGHT: position += m_pageStep; break;
        case SB_THUMBTRACK: position = info.nTrackPos; break;
        case SB_LEFT: position = info.nMin; break;
        case SB_RIGHT: position = max; break;
        // The end of a scroll moves nothing. It just sends the position reached to the document,
        // once for the whole series.
        case SB_ENDSCROLL: PostScrollPosition(true); return;
        default: break;
        }
    }
    position = std::clamp(position, info.nMin, max);
    SCROLLINFO set{};
    set.cbSize = sizeof(set);
    set.fMask = SIF_POS;
    set.nPos = position;
    // The bar is not redrawn during a thumb drag, when the user's own movement sets the thumb.
    m_scrollBar->SetScrollInfo(&set, code != SB_THUMBTRACK);
    m_rightEdge = std::min(position + m_width, extent);
    // When updates are deferred, the edge is already changed but the windows are not shifted; the
    // pending flag makes the next paint redraw them.
    if (absolute && m_view.WindowDocument().DefersDisplayUpdates()) {
        m_rebuildPending = true;
    } else {
        // Positive when the view goes back in time, so the pixels move right. A jump of more than
        // a width at a high compression redraws everything, the live state included, instead of
        // shifting.
        const int d = old - m_rightEdge;
        if (std::abs(d) > m_width && Compression() > kRedrawCompression)
            InvalidateAll();
        else
            ScrollBy(d, true, false);
    }
    // After a single step or a jump, the values under the resting pointer are shown again at once.
    if (code != SB_THUMBTRACK || absolute) {
        m_scrollInProgress = false;
        TrackCursorAtMouse(true);
    }
}

bool TimeScalePane::EvMouseWheel(UINT keys, int delta, const TPoint& screenPoint)
{
    m_wheel += delta;
    // Movement is collected until it makes a full notch, so a wheel that reports 40 at a time acts
    // on its third message.
    const int n = std::abs(m_wheel) / kWheelNotch;
    if (n == 0)
        return true;
    if (keys & MK_CONTROL) {
        POINT p{screenPoint.x, screenPoint.y};
        ScreenToClient(GetHandle(), &p);
        const TPoint at(p.x, p.y);
        double c = Compression();
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // Turning forward lowers the compression, around the time under the pointer. One message
        // changes it by one step, however many notches it holds.
        if (m_wheel > 0 && c > 1)
            SetCompression(Kel::StepDown125(c), ctrl, true, &at);
        else if (m_wheel < 0 && c < 2000)
            SetCompression(Kel::StepUp125(c), ctrl, true, &at);
    } else if (CanScroll()) {
        // The codes for left and right are neighbours in the Windows API, so adding 1 to the line
        // or page code turns it to the right. More than 15 notches in one message scroll by a
        // page.
        OnHScroll((n > kPageNotches ? SB_PAGELEFT : SB_LINELEFT) + (m_wheel < 0 ? 1 : 0), false, 0);
    }
    // The whole notches are used up and the rest is kept with its sign: -150 acts as one notch and
    // leaves -30.
    m_wheel += m_wheel > 0 ? -kWheelNotch * n : kWheelNotch * n;
    return true;
}

void TimeScalePane::ScrollBy(int dx, bool drawSelection, bool moveCursorPoints)
{
    if (dx == 0)
        return;
    // The channel scales are shared by both sections and follow section 1 when it has a width,
    // otherwise section 0. m_rightEdge must already hold the new value here, as it decides which
    // segments count as visible. If none is, nothing is shifted.
    const bool active = m_index == 1 ? m_width > 0 : !(m_view.Section(1) && m_view.Section(1)->Width() > 0);
    if (active && !UpdateChannelInfoAt(m_rightEdge))
        return;
    // The panes move their pixels and paint the columns uncovered.
    auto scroll = [this, dx](TWindow& window) {
        if (!window.GetHandle())
            return;
        // A move of up to one width reuses the pixels on screen, and Windows marks the uncovered
        // strip for painting. Beyond that no old pixel remains in view, so the whole window is
        // invalidated.
        if (std::abs(dx) <= m_width)
            ScrollWindowEx(window.GetHandle(), dx, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
        else
            window.Invalidate(false);
    };
    if (m_axis)
        scroll(*m_axis);
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane || pane->IsHidden())
            continue;
        scroll(*pane);
        // A pane's first column was drawn without the line from the column before it; moved
        // right, it is drawn again beside the columns uncovered.
        if (dx > 0 && dx < m_width && pane->GetHandle()) {
            const RECT seam{dx, 0, dx + 1, pane->GetClientRect().bottom};
            InvalidateRect(pane->GetHandle(), &seam, FALSE);
        }
        pane->OffsetHighlight(dx);
        if (moveCursorPoints)
            pane->MoveCursorPoint(dx);
        if (drawSelection)
            pane->DrawSelectionHighlight(nullptr);
    }
}

int TimeScalePane::MoveRightEdge(int dx, bool draw)
{
    if (!CanScroll() || Following())
        return 0;
    const int32_t old = m_rightEdge;
    // The sign is opposite to that of ScrollBy: positive goes forward in time. With a width of
    // 800, an end of 1000 and the edge at 900, asking for 200 moves it 100; 100 is returned and
    // the windows shift by -100.
    m_rightEdge = std::clamp<int32_t>(m_rightEdge + dx, m_width, std::max<int32_t>(m_width, EndPixel()));
    if (draw)
        ScrollBy(old - m_rightEdge, true, false);
    if (m_scrollBar && m_scrollBar->GetHandle())
        m_scrollBar->SetPosition(m_rightEdge - m_width, true);
    return m_rightEdge - old;
}

void TimeScalePane::ScrollToPosition(uint32_t position, int mode)
{
    const int x = PositionToPaneX(position);
    // Mode 0 leaves the view alone when the position can already be seen and otherwise centres it;
    // 2 puts it at the left border, 3 at the right, and other modes centre it.
    if (mode == 0 && x > 0 && x < m_width)
        return;
    const int target = mode == 2 ? 0 : mode == 3 ? m_width : m_width / 2;
    EraseCursorPoints();
    MoveRightEdge(x - target, true);
    m_cursorPointsShown = true;
}

void TimeScalePane::ScrollToEnd()
{
    // The old edge is kept to compute the shift, since ScrollBy expects the new one to be in place
    // already.
    const int32_t old = m_rightEdge;
    m_rightEdge = EndPixel();
    ScrollBy(old - m_rightEdge, true, false);
    UpdateScrollBarState();
}

void TimeScalePane::PostScrollPosition(bool recorded)
{
    m_scrollInProgress = false;
    KymarMemData* recording = Recording();
    if (recording) {
        // The tick in the middle of the section stands for the scroll position. If that point has
        // no position, as when it lies before the recording, tick 0 is sent.
        const uint32_t position = PixelToPosition(m_rightEdge - m_width / 2);
        int32_t tick = 0;
        if (position != kNoPositionValue)
            recording->PositionToTick(position, &tick);
        m_view.SendViewRecord(MessageRecord(m_index == 0 ? kMsgScrollPosition0 : kMsgScrollPosition1, 1)
                                  .Add(static_cast<ULONG>(tick)),
                              recorded ? kLayoutMessageRecorded : kLayoutMessageNotRecorded);
    }
    m_cursorPointsShown = true;
}

bool TimeScalePane::IsScrollBarEnabled() const
{
    return m_scrollBar && m_scrollBar->GetHandle() && m_scrollBar->IsWindowEnabled();
}

void TimeScalePane::GetVisibleRange(uint32_t& start, uint32_t& end) const
{
    start = 0;
    end = 0;
    if (!Recording() || Recording()->Segments().empty())
        return;
    const int32_t left = EffectiveRightEdge() - m_width;
    start = left <= 0 ? 0 : PixelToPosition(left);
    end = PixelToPosition(m_rightEdge);
}

void TimeScalePane::UpdateScrollBar()
{
    if (!m_scrollBar || !m_scrollBar->GetHandle())
        return;
    m_scrollBar->EnableWindow(true);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    info.nMin = 0;
    // The range covers the whole recording in global pixels with one section width as the page,
    // and the position is the left border. OnHScroll relies on exactly this meaning.
    info.nMax = EndPixel();
    info.nPage = static_cast<UINT>(std::max(0, m_width));
    info.nPos = m_rightEdge - m_width;
    info.nTrackPos = info.nPos;
    m_scrollBar->SetScrollInfo(&info, true);
}

void TimeScalePane::UpdateScrollBarState()
{
    // The bar is enabled only when the recording is wider than the section and nothing is being
    // followed; while following, the edge moves by itself.
    if (m_width < EndPixel() && !Following())
        UpdateScrollBar();
    else if (m_scrollBar && m_scrollBar->GetHandle())
        m_scrollBar->EnableWindow(false);
}

void TimeScalePane::SetScrollSteps()
{
    // A width of 800 gives a page step of 500, leaving 300 pixels of overlap, and a line step of
    // 31. Both are at least 1, so a narrow section still moves.
    m_pageStep = std::max(1, 5 * m_width / 8);
    m_lineStep = std::max(1, m_pageStep / 16);
    if (m_scrollBar) {
        m_scrollBar->LineMagnitude = m_lineStep;
        m_scrollBar->PageMagnitude = m_pageStep;
    }
}

// ---- pause and modes ------------------------------------------------------------------------

void TimeScalePane::SendScrollToggle()
{
    // Nothing changes here. The message carries the present paused flag as the new "scrolling"
    // value: when paused, true is sent, and OnScrollToggle turns it into not paused.
    const auto key = m_view.ViewKey();
    Kel::COMPtr<IMessage> message((new ViewSpecificSimpleTypeMessage<TypeIdClass<4>, bool>(
                                       m_index == 0 ? kMsgScrollToggle0 : kMsgScrollToggle1, 0, key[0], key[1],
                                       m_scrollPaused))
                                      ->AsMessage());
    m_view.SendToDocument(message.get());
}

void TimeScalePane::OnScrollToggle(TQuonId id, bool value)
{
    // Each section has its own message id, so a toggle meant for the other one is ignored.
    if (id != (m_index == 0 ? kMsgScrollToggle0 : kMsgScrollToggle1))
        return;
    m_scrollPaused = !value;
    if (m_bar)
        m_bar->SetToggleState(m_scrollPaused);
    UpdateScrollBarState();
    if (!m_view.WindowDocument().IsSampling())
        return;
    // Resuming jumps to the end and erases the read-out points, which belong to a view that stands
    // still.
    if (!m_scrollPaused) {
        m_rightEdge = EndPixel();
        InvalidateAll();
        EraseCursorPoints();
    } else {
        // On pausing, the whole section is redrawn if a redraw is already due or sweep mode 1 is
        // on. Otherwise it is enough for the panes to take up their backlog.
        if (m_fullRedrawPending || m_sweepMode == 1) {
            InvalidateAll();
            m_fullRedrawPending = LiveOutside();
        } else {
            for (TKymarChannelDataPane* pane : m_panes)
                if (pane)
                    pane->TakeBacklog();
        }
        m_cursorPointsShown = true;
    }
    if (KymarWinTopPane* top = m_view.TopPane(); top && top->CommentEdit())
        top->CommentEdit()->UpdateCommentState();
}

void TimeScalePane::SetScrollPaused(bool paused)
{
    // Sets the state and the button alone; unlike OnScrollToggle it neither scrolls nor redraws.
    m_scrollPaused = paused;
    if (m_bar)
        m_bar->SetToggleState(paused);
}

void TimeScalePane::SetSweepMode(int mode)
{
    m_sweepMode = mode;
    UpdateScrollBarState();
    // A sampling that is being shown live goes back to its end and is redrawn in the new mode;
    // otherwise the mode is just stored.
    if (m_view.WindowDocument().IsSampling() && !m_scrollPaused) {
        m_rightEdge = EndPixel();
        InvalidateAll();
        if (KymarWinTopPane* top = m_view.TopPane(); top && top->CommentEdit())
            top->CommentEdit()->UpdateCommentState();
    }
}

void TimeScalePane::Rebuild(bool)
{
    // Set for the duration of the rebuild so that UpdateChannelInfoAt does not take its shortcut:
    // the same segment numbers may now stand for other data.
    m_rebuildPending = true;
    m_redrawMask = 0;
    m_pendingMask = 0;
    m_redrawAll = false;
    // The position map is rebuilt first, since the clamping, the scroll bar, the marker and the
    // selection pixels are derived from it.
    ViewPosInfo::Rebuild();
    ClampRightEdge();
    UpdateScrollBarState();
    UpdateChannelInfoIfActive(m_rightEdge);
    ApplyDocumentMarker();
    UpdateSelectionPixels();
    if (GetHandle())
        Invalidate(true);
    m_rebuildPending = false;
    InvalidateAll();
}

void TimeScalePane::ApplyDisplaySettings(bool changed)
{
    if (!changed)
        return;
    MeasureLabels();
    // Without lines between blocks the records touch. The gap width shifts the global pixels
    // behind it, which is why the method ends in a full rebuild.
    SetRecordGap(m_view.WindowDocument().DisplayInfo().LinesBetweenBlocks() ? kRecordGapPixels : 0);
    const KymarDisplayInfo& display = m_view.WindowDocument().DisplayInfo();
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane)
            continue;
        const auto& channels = display.Channels();
        const auto channel = static_cast<size_t>(pane->Channel());
        // A channel with no entry in the display settings is drawn in black.
        const TColor colour = channel < channels.size() ? TColor(channels[channel].Colour()) : TColor(0, 0, 0);
        pane->SetChannelColour(colour, TColor(255, 255, 255), display.GraticuleStyle());
    }
    Rebuild(false);
}

void TimeScalePane::OnDataError(HRESULT error)
{
    // This one error code rebuilds the position map; any other is ignored here.
    if (error == static_cast<HRESULT>(0x80070001))
        ViewPosInfo::Rebuild();
}

void TimeScalePane::InvalidateAll()
{
    if (m_axis && m_axis->GetHandle())
        m_axis->Invalidate(false);
    m_axisRedraw = true;
    // The live edge starts again from the stored one, and each pane's channel bit is set so that
    // the redraw covers them all. The windows are invalidated without erasing.
    m_liveRightEdge = m_rightEdge;
    m_redrawAll = true;
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane)
            continue;
        if (pane->GetHandle())
            pane->Invalidate(false);
        m_redrawMask |= ChannelBit(pane->Channel());
    }
    m_liveRedraw = LiveOutside();
}

// ---- live data ------------------------------------------------------------------------------

bool TimeScalePane::ShowsLiveRecord() const
{
    return RecordLive() && EffectiveRightEdge() >= static_cast<int32_t>(LiveStart());
}

int32_t TimeScalePane::LiveColumn() const
{
    return ToPaneX(LiveStart());
}

void TimeScalePane::OnSamplingStarted()
{
    if (!m_scrollPaused)
        EraseCursorPoints();
    m_liveTracking = true;
    // The edge is brought to the end before the axis and the panes are told, so they start from
    // the position the section will show.
    if (Following())
        m_rightEdge = EndPixel();
    if (m_axis)
        m_axis->OnSamplingStarted();
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->OnSamplingStarted();
    if (m_width >= EndPixel() || Following()) {
        if (m_scrollBar && m_scrollBar->GetHandle())
            m_scrollBar->EnableWindow(false);
    } else {
        UpdateScrollBar();
    }
    // Makes UpdateLive choose the source of the channel scales anew for this sampling.
    m_liveChannelInfoSet = false;
}

void TimeScalePane::OnNewRecord(bool continued)
{
    // The position map learns of the record before the axis and the panes, which may ask the
    // section for columns while handling the event.
    BeginRecord(continued);
    m_pendingMask = 0;
    if (!continued) {
        // A record that does not continue the last one leaves a full redraw due, which is made
        // when the user pauses or the sampling stops.
        m_fullRedrawPending = true;
        m_liveRedraw = true;
    }
    if (m_axis)
        m_axis->OnRecordStarted(continued);
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->OnRecordStarted(continued);
}

void TimeScalePane::OnNewBlock(IAllChan* segment)
{
    // Read before the segment is added, so that it tells whether the record was still waiting for
    // its first block when this one arrived.
    const bool pending = RecordPending();
    if (auto* s = dynamic_cast<AllChan*>(segment))
        AddSegment(*s);
    if (pending) {
        if (LiveOutside())
            m_liveRightEdge = static_cast<int32_t>(LiveStart());
        UpdateLive();
    }
    if (m_axis)
        m_axis->OnBlockAdded(segment);
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->OnBlockAdded(segment);
}

void TimeScalePane::OnTicksAdded(int32_t ticks)
{
    // The ticks are turned into the columns gained, which may be 0 at a high compression. The map
    // is updated even at width 0, so a hidden section is still right when it is shown.
    const int32_t gained = AddTicks(ticks);
    if (m_width <= 0)
        return;
    // While paused nothing is drawn; UpdateLive below then just extends the scroll range.
    if (!m_scrollPaused) {
        if (LiveOutside()) {
            m_liveRightEdge += gained;
            if (m_width + m_liveRightEdge < m_rightEdge)
                m_liveRedraw = false;
        } else {
            m_rightEdge = EndPixel();
        }
        if (m_axis)
            m_axis->OnTicksAdded(gained);
        for (TKymarChannelDataPane* pane : m_panes)
            if (pane)
                pane->OnTicksAdded(gained);
        // Each pane and the axis draw into their rings first and the rings are copied afterwards,
        // so the channels move on screen close together. Copying inside the first loop would let
        // them drift apart visibly.
        for (TKymarChannelDataPane* pane : m_panes)
            if (pane)
                pane->CopyRingToWindow();
        if (m_axis)
            m_axis->CopyRingToWindow();
    }
    UpdateLive();
}

void TimeScalePane::OnRecordEnd()
{
    // Ending the record can still move the columns, so the axis and the panes get the amount
    // before their rings are shown for the last time.
    const int32_t moved = EndRecord();
    if (m_axis)
        m_axis->OnRecordEnded(moved);
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->OnRecordEnded(moved);
    if (Following() && m_width >= 1) {
        for (TKymarChannelDataPane* pane : m_panes)
            if (pane)
                pane->CopyRingToWindow();
        if (m_axis)
            m_axis->CopyRingToWindow();
    }
    if (m_width > 0)
        UpdateLive();
}

void TimeScalePane::OnSamplingStopped(bool changed)
{
    // When changed is set the section is repainted from the stored data, and the axis is told to
    // leave out its last copy from the ring.
    if (changed)
        InvalidateAll();
    if (m_axis)
        m_axis->EndLiveDrawing(changed);
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->EndLiveDrawing(changed);
    // Live drawing has been ended in each pane before any of them is told that the sampling has
    // stopped.
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->OnSamplingStopped();
    m_liveTracking = false;
    m_cursorPointsShown = true;
    if (changed || m_fullRedrawPending || m_sweepMode == 1)
        InvalidateAll();
    m_fullRedrawPending = false;
    m_liveRedraw = false;
    ClampRightEdge();
    UpdateScrollBarState();
}

void TimeScalePane::UpdateLive()
{
    if (m_width <= 0)
        return;
    KymarMemData* recording = Recording();
    if (Following()) {
        if (!LiveOutside())
            m_rightEdge = EndPixel();
        // The columns taken up by the record in progress: at 10:1, 8000 ticks fill a section 800
        // wide. Up to then older segments may still be in view and the scales follow the visible
        // ones; after that they are taken from the live record, and the flag makes this happen
        // once.
        const auto n = static_cast<int32_t>(LiveTicks() / Compression());
        if (n < m_width && (!LiveOutside() || (recording && !recording->Segments().empty()))) {
            m_liveChannelInfoSet = false;
            UpdateChannelInfoIfActive(static_cast<int32_t>(EndPixelValue()));
        } else if (!m_liveChannelInfoSet) {
            UseLiveRecordChannelInfo();
            m_liveChannelInfoSet = true;
        }
    }
    if (!Following() && !LiveOutside()) {
        // In a paused section the view keeps growing until the recording fills it, and the
        // read-out points move along. From then on the picture stays and only the scroll range and
        // the strips with new data change.
        if (m_rightEdge < m_width) {
            const int32_t old = m_rightEdge;
            m_rightEdge = std::min<int32_t>(EndPixel(), m_width);
            ScrollBy(old - m_rightEdge, true, true);
        } else {
            UpdateScrollBar();
            for (TKymarChannelDataPane* pane : m_panes)
                if (pane && (m_pendingMask & ChannelBit(pane->Channel())))
                    pane->InvalidatePendingStrip();
        }
    }
}

void TimeScalePane::UseLiveRecordChannelInfo()
{
    KymarMemData* recording = Recording();
    for (int channel = 0; channel < m_view.ChannelCount(); ++channel) {
        DragScaleControl* scale = m_view.ChannelScale(channel);
        if (!scale || !recording)
            continue;
        short has = 0;
        // 0xFFFE names the record in progress instead of a stored segment, the same number as
        // TimeDivisionIterator::kLiveSegment. A channel without data there has its scale disabled.
        recording->HasBlock(0xC0000000, 0xFFFE, channel, &has);
        if (has) {
            Kel::COMPtr<IUnitsConversion> conversion;
            recording->GetUnitsConversion(0xC0000000, 0xFFFE, channel, conversion.ClearForOutput());
            scale->SetScalingIfChanged(conversion.get());
        }
        scale->EnableWindow(has != 0);
    }
}

bool TimeScalePane::UpdateChannelInfoAt(int32_t pixel)
{
    KymarMemData* recording = Recording();
    const int channels = m_view.ChannelCount();
    uint32_t first = kNoSegmentIndex;
    uint32_t last = kNoSegmentIndex;
    if (recording && SegmentCount() > 0) {
        // The range starts one pixel before the left border and ends inside the recording.
        const double from = std::max(0, pixel - m_width - 1);
        const double to = std::min<double>(pixel, EndPixel() - 1);
        if (to >= 0 && from <= to) {
            first = SegmentAtPixel(from);
            last = SegmentAtPixel(to);
        }
    }
    // Nothing is visible: the scales are disabled and the remembered segments reset, so the next
    // call cannot take the shortcut. ScrollBy treats false as a reason not to shift.
    if (first == kNoSegmentIndex || last == kNoSegmentIndex) {
        for (int channel = 0; channel < channels; ++channel)
            if (DragScaleControl* scale = m_view.ChannelScale(channel))
                scale->EnableWindow(false);
        m_firstVisibleSegment = m_lastVisibleSegment = -1;
        return false;
    }
    // Scrolling within the same segments changes no units, so this check spares a query per
    // channel on each step.
    if (static_cast<int32_t>(first) == m_firstVisibleSegment && static_cast<int32_t>(last) == m_lastVisibleSegment &&
        !m_rebuildPending)
        return true;
    m_firstVisibleSegment = static_cast<int32_t>(first);
    m_lastVisibleSegment = static_cast<int32_t>(last);
    for (int channel = 0; channel < channels; ++channel) {
        DragScaleControl* scale = m_view.ChannelScale(channel);
        if (!scale)
            continue;
        bool found = false;
        // The first visible segment holding data for the channel decides its units, even if later
        // ones differ. A channel without data in view has its scale disabled.
        for (uint32_t segment = first; segment <= last && !found; ++segment) {
            short has = 0;
            recording->HasBlock(0xC0000000, static_cast<int32_t>(segment), channel, &has);
            if (!has)
                continue;
            Kel::COMPtr<IUnitsConversion> conversion;
            recording->GetUnitsConversion(0xC0000000, static_cast<int32_t>(segment), channel,
                                          conversion.ClearForOutput());
            scale->SetScalingIfChanged(conversion.get());
            found = true;
        }
        scale->EnableWindow(found);
    }
    return true;
}

bool TimeScalePane::UpdateChannelInfoIfActive(int32_t pixel)
{
    TimeScalePane* left = m_view.Section(1);
    const bool active = m_index == 1 ? m_width > 0 : !(left && left->Width() > 0);
    return active ? UpdateChannelInfoAt(pixel) : true;
}

// ---- cursor read-outs -----------------------------------------------------------------------

void TimeScalePane::TrackCursor(int x)
{
    // SendSelectionChange reads this flag to tell a drag from a plain click.
    m_mouseMoved = true;
    m_view.UpdateCursorDataShown(true);
    bool smallMove = std::abs(x - m_cursorX) < 5;
    const int clamped = std::clamp(x, 0, std::max(0, m_width - 1));
    // A pointer outside the section is held at the border and counts as a small move, however far
    // it has gone.
    if (clamped != x)
        smallMove = true;
    m_cursorX = clamped;
    int32_t at = m_cursorX;
    uint32_t segment = 0;
    int32_t tick = 0;
    uint32_t position = 0;
    const int channels = m_view.ChannelCount();
    // Outside the recording there are no values, so the read-outs switch to their text mode.
    if (PaneXToPosition(at, segment, tick, position) < 0) {
        for (int channel = 0; channel < channels; ++channel)
            if (TKymarChannelParametersPane* parameters = m_view.ParametersPane(channel); parameters && parameters->Readout())
                parameters->Readout()->SetTextMode(true);
        return;
    }
    if (KymarWinTopPane* top = m_view.TopPane())
        top->ShowCursorPosition(position, smallMove);
    KymarMemData* recording = Recording();
    for (int channel = 0; channel < channels && recording; ++channel) {
        // A channel without a value here is passed over, and its read-out and point stay as they
        // were.
        float value = 0;
        if (FAILED(recording->GetValueFloat(0xC0000000, position, channel, nullptr, &value)))
            continue;
        if (m_cursorPointsShown) {
            if (TKymarChannelDataPane* pane = ChannelPane(channel); pane && !pane->IsHidden()) {
                // The old point is removed before the new one is drawn, which keeps one point per
                // pane. The column used is the one PaneXToPosition corrected, so near a gap the
                // point sits on data.
                pane->EraseCursorPoint();
                pane->ShowCursorPoint(at, value);
            }
        }
        if (TKymarChannelParametersPane* parameters = m_view.ParametersPane(channel)) {
            Kel::COMPtr<IBlockData> block;
            if (AllChan* s = recording->SegmentAt(segment))
                s->GetBlock(0xC0000000, channel, block.ClearForOutput());
            parameters->ShowValue(value, block.get());
            if (smallMove && parameters->Readout())
                parameters->Readout()->Repaint();
        }
    }
    m_cursorTracking = m_cursorPointsShown;
}

void TimeScalePane::ShowValuesAt(int x)
{
    // Shows the values for a pointer that has not moved. Unlike TrackCursor it leaves m_mouseMoved
    // and the remembered column alone, so it cannot turn a click into a drag.
    if (x < 0 || x >= m_width)
        return;
    int32_t at = x;
    uint32_t segment = 0;
    int32_t tick = 0;
    uint32_t position = 0;
    KymarMemData* recording = Recording();
    if (PaneXToPosition(at, segment, tick, position) < 0 || !recording)
        return;
    for (int channel = 0; channel < m_view.ChannelCount(); ++channel) {
        float value = 0;
        if (FAILED(recording->GetValueFloat(0xC0000000, position, channel, nullptr, &value)))
            continue;
        if (m_cursorPointsShown)
            if (TKymarChannelDataPane* pane = ChannelPane(channel); pane && !pane->IsHidden())
                pane->ShowCursorPoint(at, value);
        if (TKymarChannelParametersPane* parameters = m_view.ParametersPane(channel)) {
            parameters->ShowValue(value, nullptr);
            if (parameters->Readout())
                parameters->Readout()->Repaint();
        }
    }
    m_cursorTracking = m_cursorPointsShown;
}

void TimeScalePane::TrackCursorAtMouse(bool show)
{
    m_cursorPointsShown = show;
    if (!show || !GetHandle())
        return;
    POINT screen{0, 0};
    GetCursorPos(&screen);
    POINT inView = screen;
    // The test uses the coordinates of the view, the column those of the section, so the screen
    // point is converted twice.
    ScreenToClient(m_view.Window()->GetHandle(), &inView);
    if (!m_view.IsInDataArea(TPoint(inView.x, inView.y)))
        return;
    POINT inSection = screen;
    ScreenToClient(GetHandle(), &inSection);
    ShowValuesAt(inSection.x);
}

bool TimeScalePane::EraseCursorPoints()
{
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->EraseCursorPoint();
    // The former state is returned for a caller that wants to restore it. HideCursorPoints, by
    // contrast, keeps the flag, so the points come back with the next pointer movement.
    const bool was = m_cursorPointsShown;
    m_cursorPointsShown = false;
    m_cursorTracking = false;
    return was;
}

void TimeScalePane::HideCursorPoints()
{
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->EraseCursorPoint();
    m_cursorTracking = false;
}

// ---- marker ---------------------------------------------------------------------------------

void TimeScalePane::ApplyDocumentMarker()
{
    if (Marker* marker = m_view.WindowDocument().GetMarker())
        SetMarker(*marker);
}

void TimeScalePane::DrawMarkerAt(const MarkerInfo& marker)
{
    TKymarChannelDataPane* pane = ChannelPane(marker.channel);
    if (!pane || pane->IsHidden() || !pane->GetHandle())
        return;
    // Nothing is drawn at once; the pane is marked and shows the change when it redraws.
    pane->MarkForRedraw();
}

bool TimeScalePane::SetMarker(const MarkerInfo& state)
{
    KymarMemData* recording = Recording();
    // A marker is shown only with both its flag and a position set. If neither the old nor the new
    // one is shown, storing the state is enough.
    const bool newShown = state.flag != 0 && state.position != MarkerInfo::kNoPosition;
    const bool oldShown = m_marker.flag != 0 && m_marker.position != MarkerInfo::kNoPosition;
    if (!oldShown && !newShown) {
        m_marker = state;
        return true;
    }
    KymarWinTopPane* top = m_view.TopPane();
    if (newShown) {
        // A marker on an unknown channel, or on a segment without data for it, is refused with
        // false and m_marker keeps its old value.
        if (state.channel < 0 || state.channel >= m_view.ChannelCount() || !recording)
            return false;
        short has = 0;
        recording->HasBlock(0xC0000000, static_cast<int32_t>(SegmentOf(state.position)), state.channel, &has);
        if (!has)
            return false;
        if (TKymarChannelParametersPane* parameters = m_view.ParametersPane(state.channel); parameters && parameters->Readout())
            parameters->Readout()->Invalidate();
        if (top)
            top->SetMarkerPosition(state.position);
    }
    if (m_width == 0) {
        m_marker = state;
        return true;
    }
    // The old marker's pane is marked while m_marker still describes it. Its segment is checked
    // first because the recording may have become shorter since.
    if (oldShown && recording && SegmentOf(m_marker.position) < recording->Segments().size())
        DrawMarkerAt(m_marker);
    if (!newShown) {
        if (top)
            top->SetMarkerPosition(MarkerInfo::kNoPosition);
        m_marker = state;
        // The position of a hidden marker is kept but its flag cleared, so the test above counts
        // it as not shown.
        m_marker.flag = 0;
        return true;
    }
    m_marker = state;
    DrawMarkerAt(m_marker);
    return true;
}

// ---- selection ------------------------------------------------------------------------------

IAutoKymarSelection* TimeScalePane::Selection() const { return m_view.CurrentSelection(); }

void TimeScalePane::UpdateSelectionPixels()
{
    // Both ends are zeroed first, so a missing selection or a failed query leaves an empty range
    // rather than old pixels.
    m_selectionStart = m_selectionEnd = 0;
    IAutoKymarSelection* selection = Selection();
    KymarMemData* recording = Recording();
    if (!selection || !recording)
        return;
    ULONG start = 0;
    ULONG end = 0;
    if (FAILED(selection->GetRange(&start, &end)))
        return;
    m_selectionStart = PositionToPixel(start);
    m_selectionEnd = PositionToPixel(end);
    const int32_t lastPixel = EndPixel() - 1;
    // A selection at the very end of the recording would start one pixel past its last column; it
    // is pulled back so that it stays visible.
    if (m_selectionStart > lastPixel && start <= recording->EndPosition())
        m_selectionStart = lastPixel;
}

void TimeScalePane::RefreshSelection()
{
    // The highlights are taken away before the pixels change and drawn again after, so each pane
    // removes the one it really shows.
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->HideHighlight();
    UpdateSelectionPixels();
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->DrawSelectionHighlight(nullptr);
}

void TimeScalePane::FinishSelectionChange()
{
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane)
            pane->HideHighlight();
    if (IAutoKymarSelection* selection = Selection()) {
        selection->BeginUpdate();
        selection->EndUpdate(VARIANT_TRUE);
    }
}

void TimeScalePane::BeginSelectionDrag(int x, bool fromSelection)
{
    // Cleared at the start of the drag; if no movement follows, SendSelectionChange makes an empty
    // range from the click.
    m_mouseMoved = false;
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane)
            continue;
        ChannelSelectionDrag& drag = pane->SelectionDrag();
        if (fromSelection)
            drag.TakeSelectionValueRange();
        else
            drag.TakePaneValueRange();
        // The drag is kept in global pixels, so its start stays on the same data if the section
        // scrolls meanwhile.
        drag.SetStartPixel(m_rightEdge + x - m_width);
    }
}

void TimeScalePane::DragSelectionTo(int x)
{
    // Each channel follows the same movement, so the time range is common to them while the value
    // range remains each pane's own.
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane)
            continue;
        ChannelSelectionDrag& drag = pane->SelectionDrag();
        drag.SetMovingPixel(m_rightEdge + x - m_width);
        drag.ShowTracker(drag.AnchorPixel(), drag.MovingPixel(), true);
    }
}

uint32_t TimeScalePane::PixelToEndPosition(int32_t pixel) const
{
    KymarMemData* recording = Recording();
    if (!recording)
        return 0;
    // Points past the end, and those without a position, become the end of the recording; points
    // before the start become its first position. A drag beyond either border therefore still
    // gives a range.
    if (pixel >= EndPixel())
        return recording->EndPosition();
    const uint32_t position = PixelToPosition(std::max(0, pixel));
    return position == kNoPositionValue ? recording->EndPosition() : position;
}

uint32_t TimeScalePane::TickToPositionOrEnd(int64_t tick) const
{
    KymarMemData* recording = Recording();
    if (!recording)
        return 0;
    int32_t total = 0;
    recording->GetTotalTicks(&total);
    // The end is not itself a tick, so ticks from the total on are given the end position, as are
    // failed conversions; negative ticks count as 0.
    if (tick >= total)
        return recording->EndPosition();
    uint32_t position = 0;
    if (FAILED(recording->TickToPosition(static_cast<uint32_t>(std::max<int64_t>(0, tick)), &position)))
        return recording->EndPosition();
    return position;
}

void TimeScalePane::SendSelectionChange(int type)
{
    TKymarChannelDataPane* firstPane = nullptr;
    for (TKymarChannelDataPane* pane : m_panes)
        if (pane && !firstPane)
            firstPane = pane;
    KymarMemData* recording = Recording();
    if (!recording)
        return;
    // The panes share one time range, so the first one found supplies it. Without a pane both ends
    // are 0.
    int32_t startPixel = firstPane ? firstPane->SelectionDrag().AnchorPixel() : 0;
    int32_t endPixel = firstPane ? firstPane->SelectionDrag().MovingPixel() : 0;
    const int32_t extent = EndPixel();
    if (!m_mouseMoved && type == 0)
        endPixel = startPixel;
    Kel::COMPtr<IMessage> held((new SelectionMessage())->AsMessage());
    auto* message = dynamic_cast<SelectionMessage*>(static_cast<ISettingsMessage*>(held.get()));
    if (!message)
        return;
    bool withRange = true;
    if (type != 4 && type != 5) {
        // A new or resized range that lies wholly before the recording sends a message without a
        // range, and the highlights are removed.
        if (startPixel < 0 && endPixel < 1) {
            for (TKymarChannelDataPane* pane : m_panes)
                if (pane)
                    pane->HideHighlight();
            withRange = false;
        }
    } else if (type == 4) {
        if (endPixel < 0)
            endPixel = 0;
        // A selection of fixed length is held by its start (type 4) or its end (type 5). When the
        // held edge is dragged past a border, the other edge takes over there: beyond the end it
        // becomes type 5 at the extent, before the start type 4 at 0.
        if (startPixel >= extent) {
            endPixel = extent;
            type = 5;
        }
    } else if (type == 5 && (startPixel < 0 || endPixel < 0)) {
        endPixel = 0;
        type = 4;
    }
    if (withRange) {
        const uint32_t start = PixelToEndPosition(startPixel);
        const uint32_t end = PixelToEndPosition(endPixel);
        IAutoKymarSelection* current = Selection();
        ULONG currentStart = 0;
        ULONG currentEnd = 0;
        if (current)
            current->GetRange(&currentStart, &currentEnd);
        auto fixedLength = [&](int64_t& J, int64_t& T) {
            // The length is kept in seconds, not in ticks. 1000 ticks of 0.001 s last 1 s and
            // become 100 ticks in a segment of 0.01 s. A range that was not empty keeps at least
            // one tick.
            const int64_t n = recording->PositionToGlobalTick(currentEnd) - recording->PositionToGlobalTick(currentStart);
            double startSecs = 0;
            recording->GetSegmentSecsPerTick(static_cast<int32_t>(SegmentOf(currentStart)), &startSecs);
            const double duration = static_cast<double>(std::max<int64_t>(0, n)) * startSecs;
            double endSecs = 0;
            recording->GetSegmentSecsPerTick(static_cast<int32_t>(SegmentOf(end)), &endSecs);
            J = endSecs > 0 ? static_cast<int64_t>(std::llround(duration / endSecs)) : 0;
            if (J == 0 && n > 0)
                J = 1;
            T = recording->PositionToGlobalTick(end);
            // A position without a global tick is taken as the end of the recording.
            if (T < 0) {
                int32_t total = 0;
                recording->GetTotalTicks(&total);
                T = total;
            }
        };
        switch (type) {
        // Type 0 sets a new range, 1 moves the start of the present one and 2 its end; 3 and 4
        // move it whole by its start, 5 by its end.
        case 0: message->SetRange(start, end); break;
        case 1: message->SetRange(end, currentEnd); break;
        case 2: message->SetRange(currentStart, end); break;
        case 3:
        case 4: {
            int64_t J = 0;
            int64_t T = 0;
            fixedLength(J, T);
            int32_t total = 0;
            recording->GetTotalTicks(&total);
            const int64_t L = total;
            // If the moved range would pass the end, it is pushed back with its length kept: of
            // 1000 ticks, a length of 300 dropped at 900 gives 700 to 1000.
            if (T + J <= L)
                message->SetRange(end, TickToPositionOrEnd(T + J));
            else
                message->SetRange(TickToPositionOrEnd(L - J), TickToPositionOrEnd(L));
            break;
        }
        case 5: {
            int64_t J = 0;
            int64_t T = 0;
            fixedLength(J, T);
            // The same at the other side: a length of 300 ending at 200 becomes 0 to 300.
            if (T - J >= 0)
                message->SetRange(TickToPositionOrEnd(T - J), end);
            else
                message->SetRange(TickToPositionOrEnd(0), TickToPositionOrEnd(J));
            break;
        }
        default: break;
        }
        for (TKymarChannelDataPane* pane : m_panes) {
            // A channel joins the selection only if its drag has a band, and then with its own
            // range of values.
            if (!pane || !pane->SelectionDrag().HasBand())
                continue;
            ChannelExtent extent{pane->SelectionDrag().ValueFirst(), pane->SelectionDrag().ValueSecond()};
            message->SelectChannel(pane->Channel(), &extent);
        }
    }
    m_view.SendToDocument(held.get());
}

void TimeScalePane::SelectRecordAt(int x)
{
    int32_t at = x;
    uint32_t segment = 0;
    int32_t tick = 0;
    uint32_t position = 0;
    KymarMemData* recording = Recording();
    // A click in the gap between records counts for the nearer one, as PaneXToPosition decides.
    if (!recording || PaneXToPosition(at, segment, tick, position) < 0)
        return;
    uint32_t start = 0;
    uint32_t end = 0;
    if (!recording->RecordRangeOfSegment(segment, start, end))
        return;
    Kel::COMPtr<IMessage> held((new SelectionMessage())->AsMessage());
    auto* message = dynamic_cast<SelectionMessage*>(static_cast<ISettingsMessage*>(held.get()));
    if (!message)
        return;
    message->SetRange(start, end);
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane)
            continue;
        // Each pane enters with the full range of values it shows, so the whole record is selected
        // in height as well.
        double range[2] = {0, 0};
        pane->GetValueRange(range);
        ChannelExtent extent{range[0], range[1]};
        message->SelectChannel(pane->Channel(), &extent);
    }
    m_view.SendToDocument(held.get());
}

// ---- comments and events --------------------------------------------------------------------

uint32_t TimeScalePane::CommentOptions() const
{
    const KymarDisplayInfo& display = m_view.WindowDocument().DisplayInfo();
    uint32_t options = 0;
    // The options build on each other: lines need comments, and labels need lines. The result is
    // 0, 0x80000000, 0xC0000000 or 0xE0000000.
    if (display.ShowComments()) {
        options |= 0x80000000u;
        if (display.ShowCommentLines()) {
            options |= 0x40000000u;
            if (display.ShowLabels())
                options |= 0x20000000u;
        }
    }
    return options;
}

void TimeScalePane::DrawCommentAt(IKymarComment* comment)
{
    if (!comment || m_width == 0)
        return;
    int32_t channel = -1;
    uint32_t position = 0;
    int32_t number = 0;
    if (FAILED(comment->GetInfo(&position, &channel, &number, nullptr)) || channel >= m_view.ChannelCount())
        return;
    const int x = PositionToPaneX(position);
    const int band = m_commentBand;
    // A comment just outside the section may still reach in with its number, hence the band. While
    // following, the right limit is left out, since the panes draw such a comment into their
    // rings.
    if (x < -band || (!Following() && x > m_width + band))
        return;
    for (TKymarChannelDataPane* pane : m_panes) {
        if (!pane || pane->IsHidden() || (channel != -1 && pane->Channel() != channel))
            continue;
        // While following, the comment is drawn straight away; otherwise the strip it can cover is
        // invalidated and painted with the rest. Channel -1 concerns each pane and the axis too.
        if (Following())
            pane->DrawCommentAt(comment, x, CommentOptions());
        else
            pane->InvalidateColumns(x - band, x + band);
    }
    if (channel == -1 && m_axis) {
        if (Following()) {
            m_axis->DrawCommentAt(comment, x, CommentOptions());
        } else if (m_axis->GetHandle()) {
            const RECT r{x - band, 0, x + band, m_axisHeight};
            InvalidateRect(m_axis->GetHandle(), &r, TRUE);
        }
    }
}

bool TimeScalePane::HitTestEvent(const TPoint& point, int index, IKymarComment** event, int32_t& x, int32_t& height)
{
    // Cleared first, so the caller sees null on each path without a hit.
    if (event)
        *event = nullptr;
    KymarMemData* recording = Recording();
    if (!recording || !event)
        return false;
    // Comments are searched in the band around the point, because a hit on a wide number may
    // belong to a column some way off.
    int32_t left = std::max(0, point.x - m_commentBand);
    int32_t right = std::min(m_width, point.x + m_commentBand);
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    int32_t t0 = 0;
    int32_t t1 = 0;
    uint32_t p0 = 0;
    uint32_t p1 = 0;
    if (PaneXToPosition(left, s0, t0, p0) < 0 || PaneXToPosition(right, s1, t1, p1) < 0)
        return false;
    TKymarChannelDataPane* pane = index >= 0 ? ChannelPane(index) : nullptr;
    if (index >= 0 && !pane)
        return false;
    height = index < 0 ? m_axisHeight - 2 : pane->GetClientRect().Height();
    TWindow* target = index < 0 ? static_cast<TWindow*>(m_axis.get()) : static_cast<TWindow*>(pane);
    if (!target || !target->GetHandle())
        return false;
    TScreenDC dc;
    const bool showHidden = m_view.WindowDocument().DisplayInfo().ShowComments();
    // Goes on looking while the comment is not hit; a hit is handed out and ends the walk.
    const auto missed = [&](const SegmentComment& entry) {
        // The axis (index below 0) takes only comments of channel -1; a channel pane takes its own
        // and those of channel -1.
        if (entry.channel != (index < 0 ? -1 : pane->Channel()) && !(index >= 0 && entry.channel == -1))
            return true;
        if ((entry.flags & TKymarChannelDataPane::kCommentHiddenKind) && !showHidden)
            return true;
        const int cx = PositionToPaneX(entry.position);
        CommentDrawContext context;
        context.x = cx;
        context.top = 0;
        context.bottom = height;
        context.flags = TKymarChannelDataPane::kCommentDrawBase | TKymarChannelDataPane::kCommentLabel;
        const POINT p{point.x, point.y};
        if (entry.comment->HitTest(&dc, &context, &p, 0) != S_OK)
            return true;
        x = cx;
        // The comment is handed out with a reference of its own, which the caller has to release.
        entry.comment->AddRef();
        *event = entry.comment;
        return false;
    };
    // Later segments are searched first. The counter is signed and 64 bits wide so that it can go
    // below 0 when the first segment is 0; an unsigned one would wrap and never end.
    for (int64_t segment = s1; segment >= static_cast<int64_t>(s0); --segment) {
        if (!VisitSegmentComments(*recording, static_cast<int32_t>(segment), missed))
            return true;
    }
    return false;
}

void TimeScalePane::UpdateMouseCursor(const TPoint& point, HCURSOR fallback, int index)
{
    Kel::COMPtr<IKymarComment> event;
    int32_t x = 0;
    int32_t height = 0;
    HCURSOR wanted = fallback;
    if (HitTestEvent(point, index, event.ClearForOutput(), x, height)) {
        static HCURSOR eventCursor = LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(kEventCursor));
        if (eventCursor)
            wanted = eventCursor;
    }
    // The cursor is changed only when it differs from the present one, and a null fallback leaves
    // it alone.
    if (wanted && wanted != GetCursor())
        SetCursor(wanted);
}

bool TimeScalePane::ShowEventTip(const TPoint& point, int index, bool flag)
{
    Kel::COMPtr<IKymarComment> event;
    int32_t x = 0;
    int32_t height = 0;
    // False means no comment under the point. After a hit the caller's own flag comes back, so a
    // call with the flag off also returns false.
    if (!HitTestEvent(point, index, event.ClearForOutput(), x, height))
        return false;
    uint32_t position = 0;
    event->GetPosition(&position);
    ClockTime time;
    time.modeWord = m_view.WindowDocument().DisplayInfo().TimeDisplayWord();
    Kel::String text;
    if (Recording() && Recording()->FormatPositionTime(position, time))
        text = Kel::String(time.ToText());
    TWindow* target = index < 0 ? static_cast<TWindow*>(m_axis.get()) : static_cast<TWindow*>(ChannelPane(index));
    if (!target || !target->GetHandle())
        return flag;
    CommentDrawContext context;
    context.x = x;
    context.bottom = height;
    EventTipInfo info;
    info.eventId = KymarDocEventId(kDocEventTip);
    info.window = target->GetHandle();
    info.rect = &context;
    info.text = text.Interface();
    info.flag = flag ? 1 : 0;
    info.event = event.get();
    // Observers of the document get the tip first and may mark it handled; if none does, the
    // comment shows its own popup, which m_eventTip holds until ReleaseEventTip.
    if (Kel::COMPtr<ISubject> subject = m_view.DocumentSubject())
        subject->NotifyObservers(info.eventId, &info);
    if (!info.handled)
        event->ShowPopup(target->GetHandle(), &context, text.Interface(), m_eventTip.ClearForOutput(), 0);
    return flag;
}

void TimeScalePane::ReleaseEventTip() { m_eventTip = nullptr; }

int TimeScalePane::BringIntoView(uint32_t position, bool bringToFront, bool scrollTo)
{
    if (scrollTo)
        MoveRightEdge(PositionToPaneX(position) - m_width / 2, true);
    if (bringToFront) {
        TWindow* frame = m_view.Window();
        // At most two parents are climbed from the view to reach the window to be brought forward;
        // with fewer, the outermost one found is used.
        for (int i = 0; i < 2 && frame && frame->GetParentO(); ++i)
            frame = frame->GetParentO();
        if (frame && frame->GetHandle())
            SetForegroundWindow(frame->GetHandle());
    }
    // Worked out after the scroll, so the caller gets the column where the position now stands.
    return PositionToPaneX(position);
}

void TimeScalePane::ShowEvent(IKymarComment* event, bool bringToFront, bool scrollTo, bool highlight)
{
    uint32_t position = 0;
    if (!event || FAILED(event->GetPosition(&position)))
        return;
    int32_t channel = -1;
    event->GetChannel(&channel);
    const int x = BringIntoView(position, bringToFront, scrollTo);
    if (!highlight)
        return;
    TWindow* target = channel >= 0 ? static_cast<TWindow*>(ChannelPane(channel)) : static_cast<TWindow*>(this);
    if (!target || !target->GetHandle())
        return;
    CommentDrawContext context;
    context.x = x;
    // A channel comment flashes over the full height of its pane, one on channel -1 just within
    // the height of the axis.
    context.bottom = channel >= 0 ? target->GetClientRect().Height() : m_axisHeight - 2;
    event->Flash(target->GetHandle(), &context, 150, 0);
}

void TimeScalePane::GoToPosition(uint32_t position, bool bringToFront, bool scrollTo, bool highlight)
{
    // The flag stops a second call that arrives while showing the event is still going on, for
    // instance from a handler that reacts to the scroll.
    if (m_inGoToEvent || m_width < 1)
        return;
    // While the section scrolls with a sampling it cannot be moved elsewhere, so the request is
    // dropped.
    if (m_view.WindowDocument().IsSampling() && !m_scrollPaused)
        return;
    KymarMemData* recording = Recording();
    if (!recording || SegmentOf(position) >= recording->Segments().size())
        return;
    m_inGoToEvent = true;
    Kel::COMPtr<IKymarComment> found;
    VisitSegmentComments(*recording, static_cast<int32_t>(SegmentOf(position)), [&](const SegmentComment& entry) {
        // Only a comment at exactly this position counts, and the first found ends the search.
        // Without one, the section is still scrolled to the position.
        if (entry.position != position)
            return true;
        found = entry.comment;
        return false;
    });
    if (found)
        ShowEvent(found.get(), bringToFront, scrollTo, highlight);
    else
        BringIntoView(position, bringToFront, scrollTo);
    m_inGoToEvent = false;
}

} // namespace Kymar
