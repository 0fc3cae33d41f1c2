/*
 * Builds and draws one page of a recording: channel areas stacked or overlaid, a time axis beneath
 * them, and an optional title, comment lines and record labels. BuildPageChannels decides which
 * channels take part, with their ranges, relative heights and the stretch of positions. The page
 * then makes an area for each shown channel; an empty slot in m_areas means the channel is not
 * shown. The start and end pixel are passed on to the areas and the time axis, and should be set
 * before painting. Paint runs Layout first, since the fonts and rectangles that the drawing
 * methods use come from there.
 */
#include "app/recording_window/drawing/Page.h"

#include <algorithm>
#include <cmath>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/CommentMarks.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "base/time/TimeDate.h"
#include "framework/client/messages/Selection.h"

namespace Kymar {

namespace {

// The value is the inches in one millimetre, 1/25.4, so multiplying it by a device's dots per inch
// gives pixels per millimetre.
constexpr double kPageMillimetresPerInch = 0.03937008;
constexpr int kPageTitlePoints = 12;
constexpr int kTextPoints = 10;
constexpr int kRotated = 900;
constexpr int kChannelSpacingMillimetres = 5;
constexpr int kTitleExtraMillimetres = 4;
constexpr double kDefaultRelativeHeight = 100;
constexpr int32_t kLabelFirstSegmentInset = 5;
constexpr uint32_t kUniversalTimeBit = 0x40000000;
constexpr int kMaxLabelDecimals = 3;

int32_t TextExtent(const TDC& dc, const Kel::String& text)
{
    return text.Length() ? dc.GetTextExtent(text.c_str(), static_cast<int>(text.Length())).cx : 0;
}

} // namespace

// The arrays sit behind shared pointers, so a memberwise copy refers to the same arrays and sees
// later changes to them.
ChannelsDisplayInfo::ChannelsDisplayInfo()
    : ranges(std::make_shared<std::array<ChannelTVRange, kPageChannels>>()),
      names(std::make_shared<std::array<Kel::String, kPageChannels>>()),
      heights(std::make_shared<std::array<float, kPageChannels>>()),
      shown(std::make_shared<std::array<bool, kPageChannels>>())
{
    heights->fill(0.0f);
    shown->fill(false);
}

// Bit i stands for channel i: with channels 0 and 3 shown the mask is 0x9. Without a shown array
// it is 0.
uint32_t ChannelsDisplayInfo::GetShownChannelMask() const
{
    uint32_t mask = 0;
    if (!shown)
        return 0;
    for (int i = 0; i < kPageChannels; ++i) {
        if ((*shown)[i])
            mask |= 1u << i;
    }
    return mask;
}

// Measures ever longer prefixes until one no longer fits, then gives up the last two fitting
// characters for three dots. If 10 characters fit, the result is the first 8 and the dots. If
// fewer than 2 fit, the result is empty. Room is measured along the text, so for a rotated title
// it is the area's height.
Kel::String FitChannelTitle(const TDC& dc, const Kel::String& text, int32_t room)
{
    if (TextExtent(dc, text) <= room)
        return text;
    int fit = 0;
    const int length = static_cast<int>(text.Length());
    while (fit < length && dc.GetTextExtent(text.c_str(), fit + 1).cx <= room)
        ++fit;
    Kel::String cut;
    if (fit >= 2) {
        cut = Kel::String(text.c_str(), fit - 2);
        cut += u"...";
    }
    return cut;
}

// Converting an out-of-range or NaN double to an integer is undefined in C++, so NaN becomes 0 and
// large values stop at the int32 limits. Otherwise 2.1 gives 3 and -2.9 gives -2.
int32_t CeilToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double c = std::ceil(value);
    if (c >= 2147483647.0)
        return INT32_MAX;
    if (c <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(c);
}

DisplayInfoChannelOptions::DisplayInfoChannelOptions(const KymarDisplayInfo& display) : m_display(display)
{
    for (int i = 0; i < kPageChannels; ++i)
        m_defaults[i].SetDefault(i);
}

// Channels the display has no entry for fall back to the defaults filled in by the constructor.
// The result is null for a negative channel, or for one beyond both the display's list and the
// defaults. The pointer refers to stored options, so it must not outlive them.
const ChannelDisplayOptions* DisplayInfoChannelOptions::ChannelOptions(int32_t channel) const
{
    if (channel < 0)
        return nullptr;
    const auto& channels = m_display.Channels();
    if (static_cast<size_t>(channel) < channels.size())
        return &channels[channel];
    return channel < kPageChannels ? &m_defaults[channel] : nullptr;
}

// The outputs are reset first, so a null recording yields a page with no channels and an empty
// stretch. The steps then depend on their order: layout rows set ranges and heights, a selection
// overrides ranges and narrows the stretch, channels without data in that stretch drop out, and
// the heights of those left are scaled to sum to 1.
void BuildPageChannels(KymarMemData* recording, const PageChannelLayout* layout, IAutoKymarSelection* selection,
                       std::array<float, kPageChannels>& heights,
                       std::array<ChannelTVRange, kPageChannels>& ranges, std::array<bool, kPageChannels>& shown,
                       uint32_t& first, uint32_t& last)
{
    shown.fill(false);
    heights.fill(0.0f);
    ranges.fill(ChannelTVRange());
    first = 0;
    last = 0;
    if (!recording)
        return;
    int32_t count = 0;
    if (layout)
        count = layout->GetChannelCount();
    else
        recording->GetNumChannels(&count);
    // A page has room for 16 areas: the first 16 channels take part.
    count = std::clamp(count, 0, kPageChannels);
    for (int32_t i = 0; i < count; ++i) {
        double top = ranges[i].top;
        double bottom = ranges[i].bottom;
        double height = kDefaultRelativeHeight;
        int32_t rowHeight = 0;
        // Without a layout, or when it declines the row, the height stays at 100, so such channels
        // get equal shares. A row height of 0 hides the channel further down.
        if (layout && layout->GetChannelDisplay(i, top, bottom, rowHeight))
            height = rowHeight;
        ranges[i] = ChannelTVRange(top, bottom);
        heights[i] = static_cast<float>(height);
        shown[i] = true;
    }
    first = 0;
    last = recording->EndPosition();
    VARIANT_BOOL any = VARIANT_FALSE;
    ULONG start = 0;
    ULONG end = 0;
    // A selection whose two ends coincide is ignored, and the whole recording is used.
    if (selection && SUCCEEDED(selection->HasSelection(&any)) && any && SUCCEEDED(selection->GetRange(&start, &end)) &&
        start != end) {
        for (int32_t i = 0; i < count; ++i) {
            double top = 0;
            double bottom = 0;
            // The test is for exactly S_OK, because S_FALSE would also pass SUCCEEDED; with
            // S_FALSE the channel is left out.
            shown[i] = selection->GetChannelInfo(i, &top, &bottom) == S_OK;
            if (shown[i])
                ranges[i] = ChannelTVRange(top, bottom);
        }
        // The selection's ends may come in either order; the page needs first not to lie after
        // last.
        first = std::min(start, end);
        last = std::max(start, end);
    }
    const uint32_t withData = recording->GetChannelMaskInRange(first, last);
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!((withData >> i) & 1) || !(heights[i] > 0))
            shown[i] = false;
        if (shown[i])
            sum += heights[i];
    }
    // Heights 100, 100 and 200 become 0.25, 0.25 and 0.5. If the third channel has no data, the
    // first two become 0.5 each and the third keeps its raw 200, so heights mean something just
    // where shown is true.
    if (sum > 0) {
        for (int32_t i = 0; i < count; ++i) {
            if (shown[i])
                heights[i] = static_cast<float>(heights[i] / sum);
        }
    }
}

KymarPage::KymarPage(FloatingViewPos* view, const ChannelsDisplayInfo& channels, const PageOptions* options,
                     KymarDisplayInfo* display, const ChannelOptionsSource* optionsSource)
    : m_view(view), m_options(options), m_display(display), m_channels(channels)
{
    bool first = true;
    for (int i = 0; i < kPageChannels; ++i) {
        if (!m_channels.shown || !(*m_channels.shown)[i])
            continue;
        const ChannelTVRange range = m_channels.ranges ? (*m_channels.ranges)[i] : ChannelTVRange();
        m_areas[i] = std::make_unique<KymarChannel>(view, i, display, range,
                                                    optionsSource ? optionsSource->ChannelOptions(i) : nullptr);
        m_areas[i]->SetShowScale(!options || options->showScales);
        m_areas[i]->SetFirst(first);
        // The first shown area gets true and later ones false, so the comment texts are not
        // repeated in each channel.
        m_areas[i]->Data().SetCommentTexts(first);
        first = false;
    }
    m_timeScale = std::make_unique<KymarTimeScale>(display, view);
}

int32_t KymarPage::ShownCount() const
{
    return static_cast<int32_t>(std::count_if(std::begin(m_areas), std::end(m_areas), [](const auto& a) { return a != nullptr; }));
}

HRESULT KymarPage::SetStartPixel(int32_t pixel)
{
    m_startPixel = pixel;
    for (auto& area : m_areas) {
        if (area)
            area->SetStartPixel(pixel);
    }
    m_timeScale->SetStartPixel(pixel);
    return S_OK;
}

// An end pixel of -1 means no end is set; the line and label drawing then cover the full width.
void KymarPage::SetEndPixel(int32_t pixel)
{
    m_endPixel = pixel;
    for (auto& area : m_areas) {
        if (area)
            area->SetEndPixel(pixel);
    }
    m_timeScale->SetEndPixel(pixel);
}

int32_t KymarPage::GetDataWidth() const
{
    for (const auto& area : m_areas) {
        if (area)
            return area->DataWidth();
    }
    return 0;
}

// Stacks the page from the top: title, a line for record labels, then the channels, with the time
// axis reserved at the bottom. Text is measured on the attribute device. It must run again when
// the rectangle, options or device change, which Paint ensures by calling it each time.
void KymarPage::Layout(TDC& dc)
{
    const TDC& attributes = AttributeDC(dc);
    int titleHeight = 0;
    int labelHeight = 0;
    m_titleFont = MakeGuiFont(attributes, kPageTitlePoints, 0, &titleHeight);
    m_textFont = MakeGuiFont(attributes, kTextPoints, 0);
    m_channelTitleFont = MakeGuiFont(attributes, kTextPoints, kRotated, &m_channelTitleHeight);
    m_labelFont = MakeGuiFont(attributes, kTextPoints, 0, &labelHeight);
    const TimeAxisMetrics axis = MeasureTimeAxis(&dc);
    // Truncated to whole pixels: 96 dots per inch gives 3.78, so 3, and a channel spacing of 15
    // pixels.
    const auto p = static_cast<int32_t>(attributes.GetDeviceCaps(LOGPIXELSY) * kPageMillimetresPerInch);
    const int32_t spacing = kChannelSpacingMillimetres * p;
    int32_t y = m_rect.top;
    const bool showTitle = m_options && m_options->showTitle;
    if (showTitle) {
        m_titleRect = TRect(m_rect.left, y, m_rect.right, y + titleHeight + kTitleExtraMillimetres * p);
        y = m_titleRect.bottom;
    } else {
        m_titleRect = TRect(m_rect.left, y, m_rect.right, y);
    }
    m_recordLabelY = y + labelHeight;
    // The maximum keeps the rectangle from turning inside out when the page is too short for the
    // title, labels and axis.
    m_channelsRect = TRect(m_rect.left, m_recordLabelY, m_rect.right, std::max(m_recordLabelY, m_rect.bottom - axis.totalHeight));
    // The titles are drawn with the rotated font, so the column they need is as wide as the text
    // is high.
    if (m_options && m_options->showChannelTitles)
        m_channelsRect.left += m_channelTitleHeight + 2;
    m_channelsLeft = m_channelsRect.left;
    m_channelsBottom = m_channelsRect.bottom;
    const int32_t n = ShownCount();
    const int32_t available = m_channelsRect.Height() - std::max(0, n - 1) * spacing;
    const bool overlay = m_options && m_options->overlayChannels;
    bool firstArea = true;
    int32_t placed = 0;
    int32_t top = m_channelsRect.top;
    for (int i = 0; i < kPageChannels; ++i) {
        KymarChannel* area = m_areas[i].get();
        if (!area)
            continue;
        ++placed;
        if (overlay) {
            // Overlaid channels share one rectangle, so a scale is shown just when there is a
            // single channel. This replaces the setting made in the constructor.
            area->SetShowScale(n == 1 && (!m_options || m_options->showScales));
            area->SetScaleDrawn(firstArea);
            area->SetRect(m_channelsRect);
        } else {
            const float relative = m_channels.heights ? (*m_channels.heights)[i] : 0.0f;
            int32_t height = static_cast<int32_t>(available * static_cast<double>(relative));
            // The last area takes what is left, so rounding leaves no gap above the axis. With
            // channels from 41 to 960, three equal shares and spacing 15, 889 pixels are
            // available: the first two areas get 296 each (41 to 337, 352 to 648) and the last
            // runs from 663 to 960, 297 high.
            int32_t bottom = placed == n ? m_channelsRect.bottom : std::min(top + std::max(height, 0), m_channelsRect.bottom);
            area->SetRect(TRect(m_channelsRect.left, top, m_channelsRect.right, std::max(bottom, top)));
            top = std::max(bottom, top) + spacing;
        }
        firstArea = false;
        area->Layout(dc);
    }
    // This left edge is provisional; Paint moves it once the areas have been painted and their
    // data offset can be read.
    m_timeScale->SetRect(TRect(m_channelsLeft, m_channelsBottom, m_channelsRect.right, std::max(m_rect.bottom, m_channelsBottom)));
}

void KymarPage::Paint(TDC& dc, int32_t flags)
{
    Layout(dc);
    if (m_options && m_options->showTitle) {
        FontSelection font(dc, *m_titleFont);
        TextAlignSelection align(dc, TA_TOP | TA_CENTER);
        const int previousMode = dc.SetBkMode(TRANSPARENT);
        const Kel::String& title = m_options->title;
        dc.TextOut((m_titleRect.left + m_titleRect.right) / 2, m_titleRect.top, title.c_str(),
                   static_cast<int>(title.Length()));
        dc.SetBkMode(previousMode);
    }
    const int32_t n = ShownCount();
    const bool overlay = m_options && m_options->overlayChannels;
    const KymarChannel* lastPainted = nullptr;
    for (auto& area : m_areas) {
        if (!area)
            continue;
        // Overlaid areas have the same rectangle, so several titles would land on top of each
        // other.
        if (m_options && m_options->showChannelTitles && (!overlay || n == 1))
            DrawChannelTitle(dc, *area);
        area->Paint(dc, flags);
        lastPainted = area.get();
    }
    // The axis must begin where the data begins, not at the area's edge: with the channels at 20
    // and a data offset of 45 it starts at 65. The comment lines and record labels read this left
    // edge back from the time scale, so they are drawn after it.
    const int32_t axisLeft = m_channelsLeft + (lastPainted ? lastPainted->DataLeftOffset() : 0);
    m_timeScale->SetRect(TRect(axisLeft, m_channelsBottom, m_channelsRect.right, std::max(m_rect.bottom, m_channelsBottom)));
    m_timeScale->Paint(dc, flags);
    if (m_display && m_display->ShowComments() && m_display->ShowCommentLines())
        DrawCommentLines(dc);
    if (m_view && m_view->HasTable())
        DrawRecordLabels(dc);
}

void KymarPage::DrawChannelTitle(TDC& dc, KymarChannel& area)
{
    const int32_t channel = area.Channel();
    Kel::String text = m_channels.names ? (*m_channels.names)[channel] : Kel::String();
    KymarMemData* recording = m_view ? m_view->Recording() : nullptr;
    if (recording && m_view->HasTable()) {
        uint32_t position = 0;
        m_view->PixelToPositionEx(m_startPixel, position);
        const auto count = static_cast<uint32_t>(recording->Segments().size());
        // Units can differ between segments, so they come from the first segment, from the page
        // start onwards, that has a block for this channel. If none has one, the title carries no
        // units.
        for (uint32_t s = SegmentOf(position); s < count; ++s) {
            short has = 0;
            recording->HasBlock(area.Data().DataFlags(), static_cast<int32_t>(s), channel, &has);
            if (!has)
                continue;
            Kel::COMPtr<IAutoKelString> units;
            recording->Segments()[s]->GetUnitName(area.Data().DataFlags(), channel, units.ClearForOutput());
            text += u" (";
            if (units)
                text += Kel::String(units.get());
            text += u")";
            break;
        }
    }
    FontSelection font(dc, *m_channelTitleFont);
    TextAlignSelection align(dc, TA_TOP | TA_CENTER);
    text = FitChannelTitle(dc, text, area.Rect().Height());
    const int previousMode = dc.SetBkMode(TRANSPARENT);
    dc.TextOut(m_rect.left + 1, area.Rect().top + area.Rect().Height() / 2, text.c_str(),
               static_cast<int>(text.Length()));
    dc.SetBkMode(previousMode);
}

void KymarPage::DrawCommentLines(TDC& dc)
{
    if (!m_view || !m_view->HasTable())
        return;
    const int32_t width = m_rect.Width();
    // With a width of 800, a start of 200 and an end of 500 the stretch is 300; an end 800 or more
    // pixels away falls back to the data width.
    const int32_t stretch =
        m_endPixel == -1 || m_endPixel - m_startPixel >= width ? GetDataWidth() : m_endPixel - m_startPixel;
    uint32_t first = 0;
    uint32_t last = 0;
    m_view->PixelToPositionEx(m_startPixel, first);
    m_view->PixelToPositionEx(static_cast<double>(m_startPixel) + stretch, last);
    CommentWalker walker;
    if (!walker.Start(m_view->Recording(), m_view, first, last, -1, true))
        return;
    const int32_t axisLeft = m_timeScale->Rect().left;
    PenSelection pen(dc, TPen(TColor::Black, 1, PS_DOT));
    // A successful Start already stands on a comment, so that one is drawn before moving on.
    do {
        const auto x = static_cast<int32_t>(axisLeft + walker.CurrentPixel() - m_startPixel);
        dc.MoveTo(x, m_channelsRect.top);
        dc.LineTo(x, m_channelsBottom);
    } while (walker.Next());
}

void KymarPage::DrawRecordLabels(TDC& dc)
{
    KymarMemData* recording = m_view->Recording();
    if (!recording)
        return;
    const int32_t width = m_rect.Width();
    const int32_t stretch =
        m_endPixel == -1 || m_endPixel - m_startPixel >= width ? width : m_endPixel - m_startPixel;
    uint32_t first = 0;
    uint32_t last = 0;
    m_view->PixelToPositionEx(m_startPixel, first);
    m_view->PixelToPositionEx(static_cast<double>(m_startPixel) + stretch, last);
    const int32_t axisLeft = m_timeScale->Rect().left;
    const bool utc = m_display && (static_cast<uint32_t>(*m_display->TimeDisplay()) & kUniversalTimeBit) != 0;
    FontSelection font(dc, *m_labelFont);
    TextAlignSelection align(dc, TA_BOTTOM | TA_LEFT);
    const int previousMode = dc.SetBkMode(TRANSPARENT);
    const uint32_t firstSegment = SegmentOf(first);
    for (uint32_t s = firstSegment; s <= SegmentOf(last); ++s) {
        const AllChan* segment = m_view->Segment(s);
        if (!segment)
            break;
        const bool visitedFirst = s == firstSegment;
        // A record that began before the page's left edge gets no start label here, as its start
        // is out of sight; hence the first segment must be entered at tick 0.
        const bool startsRecord = segment->StartsLaterRecord() && (!visitedFirst || TickOf(first) == 0);
        const bool recordingStart = visitedFirst && first == 0;
        const bool atLeftEdge = visitedFirst && m_options && m_options->recordLabelMode == PageOptions::kLabelFirstSegment;
        if (!startsRecord && !recordingStart && !atLeftEdge)
            continue;
        const bool leftEdgeLabel = !startsRecord && !recordingStart;
        // A label at the left edge gives the time at the edge itself; the others give the time at
        // which their segment starts.
        const uint32_t position = leftEdgeLabel ? first : PackPosition(s, 0);
        TimeDate time;
        if (!recording->GetPositionTimeValue(position, time))
            continue;
        Kel::String text = time.FormatDateTime(utc, std::min(recording->TimeDecimals(position), kMaxLabelDecimals), false);
        if (utc)
            text += u" UT";
        const int32_t x = leftEdgeLabel
                              ? axisLeft + kLabelFirstSegmentInset
                              : static_cast<int32_t>(axisLeft + m_view->PositionToPixel(PackPosition(s, 0)) - m_startPixel);
        // Not past the next record that begins after a gap within the stretch.
        double limit = m_rect.right;
        for (uint32_t t = s + 1; t <= SegmentOf(last); ++t) {
            const AllChan* next = m_view->Segment(t);
            if (!next)
                break;
            if (next->StartsLaterRecord()) {
                limit = std::min(limit, axisLeft + m_view->SegmentStartPixel(t) - m_startPixel);
                break;
            }
        }
        // A label that does not fit is left out whole, not cut. At x 100 with 120 pixels of text
        // and the next record at 210, 220 passes the limit and nothing is drawn.
        if (x + TextExtent(dc, text) >= limit)
            continue;
        dc.TextOut(x, m_recordLabelY, text.c_str(), static_cast<int>(text.Length()));
    }
    dc.SetBkMode(previousMode);
}

} // namespace Kymar
