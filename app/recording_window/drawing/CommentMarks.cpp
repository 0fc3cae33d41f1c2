/*
 * Finds the comments of a stretch of a recording and draws them, either as marks over a trace or
 * as a paged list of framed rows. The walker opens one enumeration per record, hands comments out
 * from a small buffer and gives each a view pixel; the overlay runs it once per paint and lets the
 * comments draw themselves, passing on where the last one ended. The list does not use the walker:
 * its constructor measures the columns, collects the comments and cuts them into pages, and
 * DrawPage relies on those results.
 */
#include "app/recording_window/drawing/CommentMarks.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/data/recording/CommentIterator.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "base/number/NumberText.h"
#include "base/time/ClockTime.h"
#include "base/winops/Drawing.h"

namespace Kymar {

namespace {

constexpr uint32_t kWalkEvents = 0x80000000;
constexpr uint32_t kWalkWithAllChannels = 1;
constexpr uint32_t kWalkEveryChannel = 2;
constexpr uint32_t kCommentListed = 0x4000000;
constexpr int kMarkPoints = 10;
constexpr int kRowPoints = 10;
// Escapement in tenths of a degree, as GDI counts it: a quarter turn, so that text reads upwards.
constexpr int kSideways = 900;
constexpr double kRowSpacingMillimetres = 0.8;
// The value is 1/25.4, inches per millimetre, so pixels per inch times this gives pixels per
// millimetre.
constexpr double kListMillimetresPerInch = 0.03937007874015748;
constexpr int kFrameInset = 2;
constexpr int kChannelColumn = 0;
constexpr int kNumberColumn = 1;
constexpr int kTimeColumn = 2;
constexpr int kTextColumn = 3;

Kel::String NumberText(int32_t value)
{
    const std::string digits = std::to_string(value);
    return Kel::String(std::u16string(digits.begin(), digits.end()));
}

TRect Inset(const TRect& rect, int by) { return TRect(rect.left + by, rect.top + by, rect.right - by, rect.bottom - by); }

TRect Intersection(const TRect& a, const TRect& b)
{
    return TRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
}

int32_t TextWidth(const TDC& dc, const Kel::String& text)
{
    return text.Length() ? dc.GetTextExtent(text.c_str(), static_cast<int>(text.Length())).cx : 0;
}

} // namespace

// Clears the state of an earlier walk before any check, so that a failed start leaves no current
// comment. True means that a first comment is already current; false covers both bad input and a
// stretch without comments.
bool CommentWalker::Start(KymarMemData* recording, const FloatingViewPos* view, uint32_t first, uint32_t last,
                          int32_t channel, bool withAllChannels)
{
    m_view = view;
    m_current = nullptr;
    m_begin = m_count = 0;
    m_enum.Release();
    m_container.Release();
    m_lastRecord = -1;
    if (!recording || !view)
        return false;
    recording->QueryInterface(ICommentContainer::iid, m_container.ClearForOutputVoid());
    if (!m_container)
        return false;
    // Records are walked upwards only, so the range is put in ascending order first.
    if (first > last)
        std::swap(first, last);
    RecordTick from;
    RecordTick to;
    if (FAILED(recording->PositionToRecordAndTick(first, &from)) ||
        FAILED(recording->PositionToRecordAndTick(last, &to)))
        return false;
    m_channel = channel;
    m_record = from.record;
    m_startTick = from.tick;
    m_lastRecord = to.record;
    // The walk includes the last position.
    m_endTick = to.tick < INT32_MAX ? to.tick + 1 : INT32_MAX;
    // Every channel's comments, or one channel's, with those made for all channels when asked.
    m_flags = kWalkEvents | (channel < 0 ? kWalkEveryChannel : (withAllChannels ? kWalkWithAllChannels : 0));
    return Load() && TakeFromBuffer();
}

// Refills the buffer, going on to later records until one yields comments. With no enumeration
// open, a pass opens one for m_record and the next pass fetches from it. A stretch from record 2,
// tick 500 to record 4, tick 300 asks for record 2 from 500, the whole of record 3, and record 4
// from 0 to 301.
bool CommentWalker::Load()
{
    m_begin = m_count = 0;
    for (;;) {
        if (m_enum) {
            IKymarComment* raw[kBufferSize] = {};
            int32_t fetched = 0;
            m_lastResult = m_enum->Next(kBufferSize, INT32_MAX, raw, &fetched);
            // The count decides what is used, not the result code; clamping it keeps the loop
            // within both arrays.
            fetched = std::clamp(fetched, 0, kBufferSize);
            // Attach takes over the references that Next handed out, so they are not counted a
            // second time.
            for (int32_t i = 0; i < fetched; ++i)
                m_buffer[i].Attach(raw[i]);
            m_count = fetched;
            if (fetched > 0)
                return true;
            // An empty fetch ends this record. The start tick applies to the first record only, so
            // later ones begin at 0.
            m_enum.Release();
            ++m_record;
            m_startTick = 0;
        }
        if (m_record > m_lastRecord)
            return false;
        const int32_t end = m_record == m_lastRecord ? m_endTick : INT32_MAX;
        // A record whose comments cannot be enumerated is passed over rather than ending the walk.
        if (FAILED(m_container->EnumComments(static_cast<int32_t>(m_flags), m_channel, m_startTick, m_record, end, 0,
                                             m_enum.ClearForOutput())) ||
            !m_enum) {
            m_enum.Release();
            ++m_record;
            m_startTick = 0;
        }
    }
}

bool CommentWalker::TakeFromBuffer()
{
    if (m_begin >= m_count) {
        m_current = nullptr;
        return false;
    }
    // The pointer comes from the buffer, which a later Load overwrites, so a caller should be done
    // with the comment before calling Next.
    m_current = m_buffer[m_begin].get();
    uint32_t position = 0;
    m_current->GetPosition(&position);
    m_pixel = m_view->PositionToPixel(position);
    return true;
}

// Uses up the buffered comments before fetching more. Once it has returned false it keeps doing so
// until the next successful Start.
bool CommentWalker::Next()
{
    if (!m_current)
        return false;
    ++m_begin;
    if (m_begin >= m_count && !Load()) {
        m_current = nullptr;
        return false;
    }
    return TakeFromBuffer();
}

ChannelCommentsOverlay::ChannelCommentsOverlay(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display,
                                               bool withAllChannels, bool showTexts)
    : m_view(view), m_display(display), m_channel(channel), m_withAllChannels(withAllChannels), m_showTexts(showTexts)
{
}

void ChannelCommentsOverlay::Paint(TDC& dc, int32_t)
{
    if (!m_view || !m_view->HasTable() || !m_view->Recording())
        return;
    const int32_t width = m_rect.Width();
    // Width of the stretch in pixels, never more than the rectangle's. With a start pixel of 100,
    // an end pixel of 400 and a width of 1000 it is 300; an end pixel of -1 gives the full 1000.
    const int32_t rightEnd =
        m_endPixel == -1 || m_endPixel - m_startPixel >= width ? width : m_endPixel - m_startPixel;
    const auto font = MakeGuiFont(AttributeDC(dc), kMarkPoints, 0);
    // Selected before measuring, so that the width of "9999" is that of the font the marks are
    // drawn under.
    FontSelection selectedFont(dc, *font);
    const int32_t numberWidth = dc.GetTextExtent(u"9999", 4).cx;
    uint32_t first = 0;
    uint32_t last = 0;
    // Numbers of comments just outside the stretch still reach into it.
    m_view->PixelToPositionEx(m_startPixel - numberWidth / 2, first);
    m_view->PixelToPositionEx(static_cast<double>(rightEnd) + numberWidth + m_startPixel, last);
    TextAlignSelection align(dc, TA_TOP | TA_CENTER);
    PenSelection pen(dc, TPen(TColor::Black, 1, PS_DOT));

    // Two contexts are kept through the loop: one for comments of the overlay's own channel, one
    // for the rest. Own comments get the number box and label in any case; the others get the box
    // only when the overlay covers all channels, and their texts only when m_showTexts allows.
    CommentDrawContext own;
    own.x = m_rect.left;
    own.top = m_rect.top;
    own.bottom = own.altBottom = m_rect.bottom;
    own.flags = kDrawLine;
    CommentDrawContext other = own;
    const bool lines = m_display && m_display->ShowCommentLines();
    const bool texts = m_display && m_display->ShowLabels();
    const bool textComments = m_display && m_display->ShowComments();
    if (lines) {
        own.flags |= kDrawDottedLine;
        other.flags |= kDrawDottedLine;
    }
    own.flags |= kDrawNumberBox | kDrawLabel;
    if (m_channel == -1)
        other.flags |= kDrawNumberBox;
    if (texts) {
        own.flags |= kDrawText;
        if (m_showTexts)
            other.flags |= kDrawText;
    }

    CommentWalker walker;
    if (!walker.Start(m_view->Recording(), m_view, first, last, m_channel, m_withAllChannels))
        return;
    // Shared by both contexts, so that an own comment also gives way to a foreign one before it.
    // The lowest possible value lets the first comment use the normal bottom.
    int32_t previousRight = INT32_MIN;
    int32_t previousLabel = m_rect.bottom;
    TDC& attributes = AttributeDC(dc);
    do {
        IKymarComment* comment = walker.Current();
        uint32_t commentFlags = 0;
        comment->GetFlags(&commentFlags);
        // Here continue jumps to the loop condition, so the walker still advances; the skipped
        // comment leaves the previous extents as they were.
        if ((commentFlags & kCommentNumbered) && !textComments)
            continue;
        int32_t channel = -1;
        comment->GetChannel(&channel);
        CommentDrawContext& context = m_channel >= 0 && channel == m_channel ? own : other;
        // From view pixels to device: view pixel 250 with a start pixel of 100 and a rectangle
        // beginning at 20 lands on 170.
        context.x = static_cast<int32_t>(walker.CurrentPixel() - m_startPixel + m_rect.left);
        // A mark that begins left of where the previous drawing ended is given that drawing's
        // reported edge as its bottom. If the previous one reached to 130, a mark at 120 is moved
        // and one at 130 is not. The flag must be cleared otherwise, as the context is reused.
        if (context.x < previousRight) {
            context.flags |= kDrawToAltBottom;
            context.altBottom = previousLabel;
        } else {
            context.flags &= ~kDrawToAltBottom;
            context.altBottom = m_rect.bottom;
        }
        if (context.flags == 0)
            continue;
        CommentDrawResult result;
        // After a failed draw the extents of the last successful one stay in force.
        if (SUCCEEDED(comment->Draw(&dc, &attributes, &context, &result, 0))) {
            previousLabel = result.values[0];
            previousRight = result.values[1];
        }
    } while (walker.Next());
}

// Does all measuring and paging up front. Any layout other than kRowsAcross counts as kRowsDown.
CommentTextPrintout::CommentTextPrintout(TDC& dc, const TRect& list, const CommentListRange& range,
                                         KymarMemData* recording, KymarDisplayInfo* display, int32_t firstPageOffset,
                                         int layout)
    : m_list(list), m_range(range), m_recording(recording), m_display(display), m_firstPageOffset(firstPageOffset),
      m_layout(layout == kRowsAcross ? kRowsAcross : kRowsDown)
{
    const TDC& attributes = AttributeDC(dc);
    // At 600 pixels per inch this is 600 x 0.03937 x 0.8 = 18.9, cut to 18.
    m_rowSpacing =
        static_cast<int32_t>(attributes.GetDeviceCaps(LOGPIXELSX) * kListMillimetresPerInch * kRowSpacingMillimetres);
    const int escapement = m_layout == kRowsAcross ? kSideways : 0;
    int rowHeight = 0;
    int numberHeight = 0;
    m_rowFont = MakeGuiFont(attributes, kRowPoints, escapement, &rowHeight);
    m_numberFont = MakeGuiFont(attributes, kRowPoints, escapement, &numberHeight);
    m_rowHeight = std::max({rowHeight + m_rowSpacing, numberHeight, 1});
    {
        // The columns are multiples of the width of "0" in the row font, and the text column takes
        // what is left. With a digit 10 wide and 1000 across they are 40, 50, 190 and 720; a list
        // too narrow leaves the text column 0, not negative.
        FontSelection font(dc, *m_rowFont);
        const int32_t w = dc.GetTextExtent(u"0", 1).cx;
        m_columns[kChannelColumn] = 4 * w;
        m_columns[kNumberColumn] = 5 * w;
        m_columns[kTimeColumn] = 19 * w;
        const int32_t across = m_layout == kRowsDown ? m_list.Width() : m_list.Height();
        m_columns[kTextColumn] = std::max(0, across - 9 * w - 19 * w);
    }
    if (!recording)
        return;
    CommentIterator comments(*recording, range.first, range.last, range.channelMask, range.allChannels);
    for (IKymarComment* comment = comments.Next(); comment; comment = comments.Next()) {
        uint32_t flags = 0;
        if (SUCCEEDED(comment->GetFlags(&flags)) && (flags & kCommentListed))
            m_listed.emplace_back(comment);
    }
    // With a length of 1000, a first offset of 300 and rows of 200, page 0 has 700 left and takes
    // rows 0 to 2; row 3 finds only 100 and begins page 1, which holds rows 3 to 7.
    int32_t space = Length() - m_firstPageOffset;
    for (size_t i = 0; i < m_listed.size(); ++i) {
        if (i == 0 || m_rowHeight > space) {
            // A row that does not fit begins the next page (the first always begins page 0).
            if (i != 0)
                space = Length();
            m_pages.push_back({m_listed[i].get(), i});
        }
        space -= m_rowHeight;
    }
}

// The extent along which rows are stacked: the height for rows going down, the width for rows set
// sideways.
int32_t CommentTextPrintout::Length() const { return m_layout == kRowsDown ? m_list.Height() : m_list.Width(); }

// Draws from the page's first row up to the next page's first. The starting offset and the fit
// test must match the constructor's paging, or rows would be lost between pages. A page number out
// of range draws nothing.
void CommentTextPrintout::DrawPage(int32_t page, TDC& dc)
{
    if (page < 0 || static_cast<size_t>(page) >= m_pages.size())
        return;
    const size_t end = static_cast<size_t>(page) + 1 < m_pages.size() ? m_pages[page + 1].index : m_listed.size();
    int32_t offset = page == 0 ? m_firstPageOffset : 0;
    const int32_t length = Length();
    for (size_t i = m_pages[page].index; i < end && offset + m_rowHeight <= length; ++i) {
        DrawRow(dc, m_listed[i].get(), offset);
        offset += m_rowHeight;
    }
}

// Fills the four column texts. A channel of -1 is shown as "*", others counted from 1; the time
// stays empty when there is no recording or the position cannot be formatted.
bool CommentTextPrintout::RowTexts(TDC& dc, IKymarComment* comment, Kel::String (&texts)[4]) const
{
    uint32_t position = 0;
    int32_t channel = 0;
    int32_t number = 0;
    Kel::COMPtr<IAutoKelString> textFace;
    if (!comment || FAILED(comment->GetInfo(&position, &channel, &number, textFace.ClearForOutput())))
        return false;
    texts[kChannelColumn] = channel == -1 ? Kel::String(u"*") : NumberText(channel + 1);
    texts[kNumberColumn] = NumberText(number);
    texts[kTimeColumn] = Kel::String();
    if (m_recording) {
        ClockTime clock;
        clock.modeWord = m_display ? static_cast<uint32_t>(*m_display->TimeDisplay()) : ClockTime::kFromRecordStart;
        clock.decimals = m_recording->TimeDecimals(position);
        if (m_recording->FormatPositionTime(position, clock))
            texts[kTimeColumn] = Kel::String(clock.ToText());
    }
    Kel::String text = textFace ? Kel::String(textFace.get()) : Kel::String();
    FontSelection font(dc, *m_rowFont);
    const int32_t room = TextRoom();
    if (TextWidth(dc, text) > room) {
        // The text is shortened in place, which needs a writable copy; the four added zeros
        // terminate it and leave some spare room.
        std::vector<char16_t> buffer(text.c_str(), text.c_str() + text.Length());
        buffer.resize(buffer.size() + 4, u'\0');
        Kel::EllipsisText(dc, buffer.data(), room);
        text = Kel::String(buffer.data());
    }
    texts[kTextColumn] = text;
    return true;
}

// A text column of 720 leaves 720 - 4 - 4 = 712 for the text. DrawRow clips to the column as well.
int32_t CommentTextPrintout::TextRoom() const { return std::max(0, m_columns[kTextColumn] - 2 * kFrameInset - 4); }

void CommentTextPrintout::DrawRow(TDC& dc, IKymarComment* comment, int32_t offset)
{
    Kel::String texts[4];
    // A comment that does not give its texts is left out.
    if (!RowTexts(dc, comment, texts))
        return;
    const bool across = m_layout == kRowsAcross;
    const TRect row = across ? TRect(m_list.left + offset, m_list.top, m_list.left + offset + m_rowHeight, m_list.bottom)
                             : TRect(m_list.left, m_list.top + offset, m_list.right, m_list.top + offset + m_rowHeight);
    // Along the row: u from its start; the text stands on the row's far edge.
    const int32_t baseline = across ? row.right - kFrameInset - 1 : row.bottom - kFrameInset - 1;
    // Sideways rows run from the bottom of the list upwards, so u is subtracted from row.bottom
    // and the baseline is an x instead of a y.
    auto at = [&](int32_t u) { return across ? TPoint(baseline, row.bottom - u) : TPoint(row.left + u, baseline); };
    // Sideways, the far end of a column is its top: with row.bottom at 1000, a column from 280 to
    // 1000 covers y from 0 to 720.
    auto columnRect = [&](int32_t from, int32_t to) {
        return across ? TRect(row.left, row.bottom - to, row.right, row.bottom - from)
                      : TRect(row.left + from, row.top, row.left + to, row.bottom);
    };
    auto textOut = [&](const TPoint& point, const Kel::String& text) {
        dc.TextOut(point.x, point.y, text.c_str(), static_cast<int>(text.Length()));
    };
    int32_t columnStart[5] = {0, 0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
        columnStart[c + 1] = columnStart[c] + m_columns[c];

    TextAlignSelection align(dc, TA_BOTTOM | TA_LEFT);
    FontSelection font(dc, *m_rowFont);
    // Transparent, so that the text's background does not paint over what is already there; the
    // caller's mode is put back at the end.
    const int previousMode = dc.SetBkMode(TRANSPARENT);
    textOut(at(columnStart[kChannelColumn] + kFrameInset + 2), texts[kChannelColumn]);
    {
        FontSelection numberFont(dc, *m_numberFont);
        TextAlignSelection centred(dc, TA_BOTTOM | TA_CENTER);
        textOut(at(columnStart[kNumberColumn] + m_columns[kNumberColumn] / 2), texts[kNumberColumn]);
    }
    dc.FrameRect(Inset(row, kFrameInset), TBrush(TColor::Black));
    {
        // Aligned on the decimal separator, or on the end of the leading digits.
        const Kel::String& timeText = texts[kTimeColumn];
        const char16_t point = LocaleInfo::EnsureInstance().DecimalChar();
        const int length = static_cast<int>(timeText.Length());
        int split = 0;
        while (split < length && timeText[split] != point)
            ++split;
        if (split == length) {
            split = 0;
            while (split < length && timeText[split] >= u'0' && timeText[split] <= u'9')
                ++split;
        }
        // The width before the split is taken off the column's middle, so the separators of all
        // rows line up there. "12.5" with a point as separator is moved left by the width of "12";
        // a text with neither separator nor leading digits starts at the middle.
        const int32_t before = split ? dc.GetTextExtent(timeText.c_str(), split).cx : 0;
        textOut(at(columnStart[kTimeColumn] + m_columns[kTimeColumn] / 2 - before), timeText);
    }
    const Kel::String& text = texts[kTextColumn];
    TRect clip = columnRect(columnStart[kTextColumn], columnStart[kTextColumn] + m_columns[kTextColumn]);
    // One pixel further in than the frame, so that long text cannot run over its lines.
    clip = Intersection(clip, Inset(row, kFrameInset + 1));
    const TPoint textAt = at(columnStart[kTextColumn] + 2);
    dc.ExtTextOut(textAt.x, textAt.y, ETO_CLIPPED, &clip, text.c_str(), static_cast<int>(text.Length()));
    dc.SetBkMode(previousMode);
}

} // namespace Kymar
