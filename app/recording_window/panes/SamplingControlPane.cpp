/*
 * Builds a pane of two buttons and paints their glyphs from plain rectangles and lines instead of
 * bitmaps. The constructor chooses the first texts, states and enabling from the settings and the
 * sampling flag, and SetupWindow then gives both buttons a common height. After that the setters
 * change only text and button state, and the painting code reads the state each time to choose the
 * picture.
 */
#include "app/recording_window/panes/SamplingControlPane.h"

#include "base/string/KelString.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr int kStartStopMinChars = 5;

constexpr resource::StringResource kSamplingTexts[] = {
    {kCmRecordMode, u"Switch between recording data and only watching data"},
    {kCmStartStop, u"Start or stop sampling"},
    {kIdsStart, u"Start"},
    {kIdsStop, u"Stop"},
};

// The record/monitor glyph: a recording dot.
void DrawRecordGlyph(TDC& dc, const TRect& area, TColor ink)
{
    const TBrush brush(ink);
    const int cx = area.left + area.Width() / 2;
    const int cy = area.top + area.Height() / 2;
    // Each row reaches this far to both sides of the centre, so the rows are 4, 8, 10, 10, 10, 8
    // and 4 pixels wide, from cy - 3 to cy + 3.
    static constexpr int kHalfWidths[] = {2, 4, 5, 5, 5, 4, 2};
    for (int row = 0; row < 7; ++row)
        dc.FillRect(TRect(cx - kHalfWidths[row], cy - 3 + row, cx + kHalfWidths[row], cy - 2 + row), brush);
}

// Start shows a play mark; Stop (the button held down) a square.
void DrawStartStopGlyph(TDC& dc, const TRect& area, TColor ink, bool down)
{
    const TBrush brush(ink);
    const int cy = area.top + area.Height() / 2;
    const int left = area.left + area.Width() / 2 - 3;
    if (down) {
        dc.FillRect(TRect(left, cy - 3, left + 7, cy + 4), brush);
        return;
    }
    for (int i = 0; i < 7; ++i) {
        // Integer division narrows the mark every second column: half is 3, 3, 2, 2, 1, 1, 0,
        // giving heights 7, 7, 5, 5, 3, 3, 1 and a point to the right.
        const int half = 3 - i / 2;
        dc.FillRect(TRect(left + i, cy - half, left + i + 1, cy + half + 1), brush);
    }
}

const Kel::String& SamplingText(UINT id)
{
    // Function statics are initialised in order on the first call, so the table is registered
    // before the two strings are loaded from it. They live until exit, which keeps the returned
    // references valid. An id other than kIdsStop gets the Start text.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kSamplingTexts));
    static const Kel::String start(resource::ProgramModule(), kIdsStart, true);
    static const Kel::String stop(resource::ProgramModule(), kIdsStop, true);
    return id == kIdsStop ? stop : start;
}

} // namespace

bool MonitoringRefused(IXMLSettings* settings)
{
    if (!settings)
        return false;
    const Kel::String key(Kel::kAppSettingNoMonitorMode);
    VARIANT_BOOL refused = VARIANT_FALSE;
    // The result code is tested before the value, so a failed read leaves monitoring offered
    // whatever the variable holds.
    return SUCCEEDED(settings->GetBoolean(key.Interface(), &refused)) && refused != VARIANT_FALSE;
}

void RedXButtonGadget::Paint(TDC& dc)
{
    // The base paints first, so that the cross lies on top of the glyph.
    SizableButtonGadget::Paint(dc);
    // Down means recording: only the monitoring state is crossed out.
    if (GetButtonState() == Down)
        return;
    const TPen pen(TColor(GetEnabled() ? kEnabledCross : kDisabledCross), 2);
    dc.SelectObject(pen);
    // For bounds of 24 by 24, right and bottom are 22 and middle is 12, so the strokes run from
    // (2, 12) to (20, 20) and from (2, 20) to (20, 12).
    const int left = 2;
    const int top = 2;
    const int right = GetBounds().Width() - 2;
    const int bottom = GetBounds().Height() - 2;
    const int middle = (top + bottom) / 2;
    dc.MoveTo(left, middle);
    dc.LineTo(right - 2, bottom - 2);
    dc.MoveTo(left, bottom - 2);
    dc.LineTo(right - 2, middle);
    // The pen is a local object, so it has to leave the DC before it is destroyed.
    dc.RestorePen();
}

SamplingControlPane::SamplingControlPane(TWindow* parent, IXMLSettings* applicationSettings, bool sampling,
                                         TModule* module)
    : TWindow(parent, nullptr, module), FixedGadgetWindow(parent, Horizontal, new TGadgetWindowFont(10), module)
{
    Attr.Style &= ~WS_BORDER;
    const bool monitoringOffered = !MonitoringRefused(applicationSettings);
    // The toggle starts down, which means recording. If monitoring is refused it is also disabled,
    // so a click cannot bring it up.
    m_toggle = new RedXButtonGadget(TResId(kRecordModeGlyph), kCmRecordMode, TButtonGadget::NonExclusive,
                                    monitoringOffered, TButtonGadget::Down);
    m_toggle->SetGlyphPainter(&DrawRecordGlyph, TSize(12, 12));
    const Kel::String& text = SamplingText(sampling ? kIdsStop : kIdsStart);
    // Disabled until its enabler says there is a unit to start: a window made while the program
    // rests would otherwise offer it.
    m_startStop = new Kel::TextButtonGadget(TResId(kStartStopGlyph), kCmStartStop, Kel::TextButtonGadget::AlignCentre,
                                            kStartStopMinChars, text.c_str(), TButtonGadget::NonExclusive, false,
                                            sampling ? TButtonGadget::Down : TButtonGadget::Up, false, 1);
    // The painter asks the button for its state at every paint, so the glyph follows
    // SetButtonState without being set again.
    Kel::TextButtonGadget* startStop = m_startStop;
    m_startStop->SetGlyphPainter(
        [startStop](TDC& dc, const TRect& area, TColor ink) {
            DrawStartStopGlyph(dc, area, ink, startStop->GetButtonState() == TButtonGadget::Down);
        },
        TSize(12, 12));
    Insert(*m_toggle);
    Insert(*m_startStop);
}

void SamplingControlPane::SetSampling(bool sampling)
{
    // Text and state change together because the glyph depends on the state: the square has to
    // stand beside Stop and the play mark beside Start.
    m_startStop->SetText(SamplingText(sampling ? kIdsStop : kIdsStart).c_str());
    m_startStop->SetButtonState(sampling ? TButtonGadget::Down : TButtonGadget::Up);
}

void SamplingControlPane::SetRecordButtonState(bool down)
{
    m_toggle->SetButtonState(down ? TButtonGadget::Down : TButtonGadget::Up);
}

void SamplingControlPane::SetupWindow()
{
    FixedGadgetWindow::SetupWindow();
    // The order matters: the toggle is fitted to its content and measured first, then its size
    // goes to Start/Stop. That button shrink-wraps its width only, so it keeps the toggle's height
    // while its width follows the text. The layout runs last, when both sizes are settled.
    m_toggle->SetShrinkWrap(true, true);
    TSize size;
    m_toggle->GetDesiredSize(size);
    m_startStop->SetShrinkWrap(true, false);
    m_startStop->SetBounds(TRect(m_startStop->GetBounds().TopLeft(), size));
    LayoutSession();
}

} // namespace Kymar
