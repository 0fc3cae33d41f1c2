/*
 * Turns a stretch of a recording into tab-separated text, one line for each call of WriteNextLine.
 * The constructor cuts the range from start to end into one span per segment and readies the
 * first; SetUpSegment loads a span's column enumerators, comments and clock. WriteNextLine writes
 * the header lines, where the span begins the text or a record, and then a row for each step of
 * ticks, moving to the next span when one ends. RowCount and EstimateSize work from the same spans
 * without moving the writing position.
 */
#include "app/data/segments/KymarDataTextWriter.h"

#include <algorithm>
#include <cmath>

#include "app/data/comments/IKymarComment.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitsTexts.h"
#include "base/text/MemStreamBuf.h"
#include "framework/interfaces/AutoKelString.h"

namespace Kymar {

namespace {

constexpr uint32_t kOwnBlockChoice = 0;
constexpr double kTopRaw = 32000;
constexpr double kBottomRaw = -32000;
constexpr int32_t kIntervalDigits = 6;
constexpr int32_t kDateNumberDecimals = 16;
constexpr uint32_t kAbsoluteTimeText = 0x800000;
constexpr uint32_t kTimeModeMask = 0xFF;
// Room that every comment is given in the estimate, as the clipboard buffer expects.
constexpr int64_t kCommentRoom = 256;
// "#", the column number, two blanks: more than the number can take.
constexpr int64_t kCommentFrame = 16;
constexpr int64_t kSegmentExtra = 2;
constexpr int64_t kEmptyColumnWidth = 3;
constexpr int64_t kLineEnd = 2;
// The longest of "NaN", "Inf" and "-Inf".
constexpr int32_t kNonNumberWidth = 4;
// Times of day whose texts are the longest on a 24-hour and on a 12-hour clock.
constexpr double kLongTimesOfDay[] = {86399.9, 46799.9};

// Indexed by header kind. WriteNextLine steps through the kinds by adding one, so this order is
// also the order of the lines.
const char16_t* const kHeaderLabels[] = {
    u"",          u"Interval=", u"ExcelDateTime=", u"TimeFormat=", u"ChannelTitle=",
    u"Range=",    u"UnitName=", u"TopValue=",      u"BottomValue=",
};

// The texts of the time formats in the "TimeFormat=" line.
constexpr const char16_t* kTimeFromStartText = u"Time from record start";
constexpr const char16_t* kSecondsFromStartText = u"Seconds from record start";
constexpr const char16_t* kSecondsText = u"Seconds";
constexpr const char16_t* kTimeOfDayText = u"Time of day";
constexpr const char16_t* kSecondsOfDayText = u"Seconds from midnight";
constexpr const char16_t* kUniversalTimeText = u" (UT)";

// Rounds up, since a step that is only begun still gets its row: 10 ticks by 4 give rows at 0, 4
// and 8, so (10 + 3) / 4 = 3.
int64_t RowsOf(int64_t ticks, int32_t step) { return (ticks + step - 1) / step; }

int64_t LengthOf(Kel::OStringStream& stream) { return stream.str().Length(); }

} // namespace

KymarDataTextWriter::KymarDataTextWriter(IKymarData2* data, uint32_t start, uint32_t end,
                                         const TextExportSettings& settings, uint32_t timeFlags)
    : m_data(data), m_start(start), m_end(end), m_settings(settings), m_timeFlags(timeFlags)
{
    // A step of 0 would keep WriteNextLine on the same tick and make RowsOf divide by zero.
    m_settings.step = std::max(m_settings.step, 1);
    if (m_settings.alwaysSeconds)
        m_timeFlags |= ClockTime::kSecondsOnly;
    if ((m_timeFlags & kTimeModeMask) == 0)
        m_timeFlags |= ClockTime::kFromRecordStart;
    int32_t channels = 0;
    if (m_data)
        m_data->GetNumChannels(&channels);
    // The mask has 32 bits, and a shift by 32 or more is undefined. Channels are taken in rising
    // order, which fixes the column order.
    for (int32_t c = 0; c < std::min(channels, 32); ++c) {
        if (m_settings.channelMask & (1u << c))
            m_selected.push_back(c);
    }
    // Spans is empty without data, so the methods that use m_data for a span never meet a null
    // pointer.
    m_spans = Spans();
    if (m_spans.empty())
        m_done = true;
    else
        SetUpSegment(0);
}

KymarDataTextWriter::~KymarDataTextWriter() = default;

// Cuts the range, whose end is exclusive, at segment borders. A start at segment 2, tick 500 and
// an end at segment 4, tick 100 give 2 from 500 to its length, the whole of 3, and 4 from 0 to
// 100. Empty spans are dropped, so a kept one has at least one row.
std::vector<KymarDataTextWriter::SegmentSpan> KymarDataTextWriter::Spans() const
{
    std::vector<SegmentSpan> spans;
    int32_t count = 0;
    if (!m_data || m_data->GetNumSegments(&count) != S_OK || count <= 0 || m_end < m_start)
        return spans;
    const int32_t first = static_cast<int32_t>(SegmentOf(m_start));
    const int32_t last = std::min(static_cast<int32_t>(SegmentOf(m_end)), count - 1);
    for (int32_t s = first; s <= last; ++s) {
        int32_t length = 0;
        if (m_data->GetSegmentLength(s, &length) != S_OK)
            continue;
        const int32_t from = s == first ? std::min(static_cast<int32_t>(TickOf(m_start)), length) : 0;
        // Compares with the segment asked for, not with last: when the end lies past the final
        // segment, last has been lowered and that segment runs to its full length.
        const int32_t to = s == static_cast<int32_t>(SegmentOf(m_end))
                               ? std::min(static_cast<int32_t>(TickOf(m_end)), length)
                               : length;
        if (to <= from)
            continue;
        int32_t indexInRecord = 0;
        m_data->GetSegmentIndexInRecord(s, &indexInRecord);
        spans.push_back(SegmentSpan{s, from, to, indexInRecord == 0});
    }
    return spans;
}

// Makes fresh columns with enumerators that begin at the span's first tick. A channel without a
// block keeps its place, so its cells stay empty and the others do not shift.
void KymarDataTextWriter::SetUpColumns(const SegmentSpan& span, std::vector<ChannelColumn>& columns) const
{
    columns.clear();
    columns.resize(m_selected.size());
    for (size_t i = 0; i < m_selected.size(); ++i) {
        ChannelColumn& column = columns[i];
        column.channel = m_selected[i];
        column.column = static_cast<int32_t>(i) + 1;
        short has = 0;
        if (m_data->HasBlock(kOwnBlockChoice, span.segment, column.channel, &has) != S_OK || !has)
            continue;
        m_data->GetUnitsConversion(kOwnBlockChoice, span.segment, column.channel,
                                   column.conversion.ClearForOutput());
        const UnitConvert::Conversion* ours = UnitConvert::FromInterface(column.conversion.get());
        // units points into the conversion that column.conversion holds, or into the default one.
        // It is set only for a channel with a block, so readers test hasData first.
        column.units = &(ours ? ours : UnitConvert::Conversion::Default())->Info();
        const HRESULT hr =
            m_data->EnumFloatValues(kOwnBlockChoice, PackPosition(static_cast<uint32_t>(span.segment),
                                                                  static_cast<uint32_t>(span.firstTick)),
                                    span.endTick, column.channel, nullptr, column.values.ClearForOutput());
        column.hasData = hr == S_OK && column.values;
    }
}

// Keeps the comments inside the span that are marked for text and belong to a selected channel or
// to channel -1, which is written as *.
std::vector<Kel::COMPtr<IKymarComment>> KymarDataTextWriter::CollectComments(const SegmentSpan& span) const
{
    std::vector<Kel::COMPtr<IKymarComment>> kept;
    Kel::COMPtr<IEnumKymarComment> comments;
    if (!m_settings.comments || m_data->EnumSegmentComments(span.segment, comments.ClearForOutput()) != S_OK ||
        !comments)
        return kept;
    for (;;) {
        Kel::COMPtr<IKymarComment> comment;
        ULONG fetched = 0;
        if (comments->Next(1, comment.ClearForOutput(), &fetched) != S_OK || fetched != 1 || !comment)
            break;
        int32_t tick = 0;
        int32_t channel = 0;
        uint32_t flags = 0;
        comment->GetTick(&tick);
        comment->GetChannel(&channel);
        comment->GetFlags(&flags);
        if (tick < span.firstTick || tick >= span.endTick || !(flags & kCommentShownInText))
            continue;
        if (channel != -1 && ColumnOfChannel(channel) == 0)
            continue;
        kept.push_back(comment);
    }
    // WriteComments stops at the first comment beyond its row, so the order must be by tick. The
    // stable sort leaves comments of one tick in the order they were listed.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        int32_t ta = 0;
        int32_t tb = 0;
        a->GetTick(&ta);
        b->GetTick(&tb);
        return ta < tb;
    });
    return kept;
}

// Sets the clock for a span: base is the time of its first tick in seconds, to which WriteRow adds
// the ticks since. When valid is false the time cells are left empty.
bool KymarDataTextWriter::MakeClock(const SegmentSpan& span, RowClock& clock) const
{
    clock.secsPerTick = 0;
    m_data->GetSegmentSecsPerTick(span.segment, &clock.secsPerTick);
    clock.time = ClockTime();
    clock.time.decimals = DecimalsForInterval(clock.secsPerTick);
    int32_t hours = 0;
    int32_t minutes = 0;
    double seconds = 0;
    const uint32_t position =
        PackPosition(static_cast<uint32_t>(span.segment), static_cast<uint32_t>(span.firstTick));
    clock.valid = m_data->GetPositionClockTime(position, 0, static_cast<int32_t>(m_timeFlags), &hours, &minutes,
                                               &seconds) == S_OK;
    double total = seconds;
    // Hours carry the sign for the whole time: -1 h, 30 min, 15 s becomes -(3600 + 1800 + 15) =
    // -5415. With seconds only, the seconds already hold it all.
    if (!(m_timeFlags & ClockTime::kSecondsOnly)) {
        const double magnitude = std::abs(hours) * 3600.0 + minutes * 60.0 + seconds;
        total = hours < 0 ? -magnitude : magnitude;
    }
    clock.base = total;
    if ((m_timeFlags & kTimeModeMask) == ClockTime::kTimeOfDay)
        clock.time.SetRelative(m_timeFlags, 0, TimeDate(total, 0), TimeDate(total, 0));
    else
        clock.time.SetRelative(m_timeFlags, total, TimeDate(0, 0), TimeDate(0, 0));
    clock.time.displayFlags |= ClockTime::kKeepTrailingZeros;
    return clock.valid;
}

// Starts a span afresh. Header lines come before the first span and at each record start; a later
// segment of the same record gets rows only. The last header kind depends on the units, so the
// columns must be set up before it is asked for.
void KymarDataTextWriter::SetUpSegment(size_t index)
{
    const SegmentSpan& span = m_spans[index];
    m_span = index;
    m_tick = span.firstTick;
    SetUpColumns(span, m_columns);
    m_comments = CollectComments(span);
    m_nextComment = 0;
    MakeClock(span, m_clock);
    m_header = kNoHeader;
    if (m_settings.headers && (index == 0 || span.recordStart)) {
        m_header = kInterval;
        m_lastHeader = LastHeaderKind(m_columns);
    }
}

// The unit name, top and bottom lines are written only when some column with data has active user
// units; otherwise Range is the last line.
int32_t KymarDataTextWriter::LastHeaderKind(const std::vector<ChannelColumn>& columns) const
{
    const bool anyConverted = std::any_of(columns.begin(), columns.end(), [](const ChannelColumn& column) {
        return column.hasData && column.units->user.active != 0;
    });
    return anyConverted ? kBottomValue : kRange;
}

// A channel's place among the selected ones, from 1. With channels 0, 3 and 5 selected, 3 gives 2,
// and 4 gives 0 for not selected.
int32_t KymarDataTextWriter::ColumnOfChannel(int32_t channel) const
{
    const auto found = std::find(m_selected.begin(), m_selected.end(), channel);
    return found == m_selected.end() ? 0 : static_cast<int32_t>(found - m_selected.begin()) + 1;
}

uint32_t KymarDataTextWriter::ValueFlags() const { return static_cast<uint32_t>(m_settings.valueFormat); }

void KymarDataTextWriter::WriteValue(Kel::WOStream& stream, const UnitConvertInfo& units, double raw) const
{
    units.WriteValue(stream, ValueFlags(), raw,
                     m_settings.clipOutOfRange ? UnitConvert::OutOfRange::kNearestLimit
                                               : UnitConvert::OutOfRange::kText);
}

Kel::String KymarDataTextWriter::TimeFormatText() const
{
    const bool seconds = (m_timeFlags & ClockTime::kSecondsOnly) != 0;
    switch (m_timeFlags & kTimeModeMask) {
    case ClockTime::kPlainSeconds:
        return Kel::String(kSecondsText);
    case ClockTime::kTimeOfDay: {
        Kel::String text(seconds ? kSecondsOfDayText : kTimeOfDayText);
        if (m_timeFlags & ClockTime::kUniversalTime)
            text += Kel::String(kUniversalTimeText);
        return text;
    }
    default:
        return Kel::String(seconds ? kSecondsFromStartText : kTimeFromStartText);
    }
}

// Writes one header line, with times taken at the span's first tick. A date that cannot be had
// leaves its cell empty, and the line is still ended.
void KymarDataTextWriter::WriteHeader(Kel::WOStream& stream, int32_t kind, const SegmentSpan& span,
                                      const std::vector<ChannelColumn>& columns) const
{
    stream << kHeaderLabels[kind];
    const uint32_t position =
        PackPosition(static_cast<uint32_t>(span.segment), static_cast<uint32_t>(span.firstTick));
    switch (kind) {
    case kInterval: {
        double secsPerTick = 0;
        m_data->GetSegmentSecsPerTick(span.segment, &secsPerTick);
        stream << u'\t'
               << Kel::FormatDouble(secsPerTick, std::ios_base::fmtflags{}, kIntervalDigits, stream.DecimalSeparator())
               << u" s";
        break;
    }
    case kExcelDateTime: {
        stream << u'\t';
        double date = 0;
        const short utc = (m_timeFlags & ClockTime::kUniversalTime) ? 1 : 0;
        if (m_data->GetPositionTime(position, utc, &date) != S_OK)
            break;
        stream << Kel::FormatDouble(date, std::ios_base::fixed, kDateNumberDecimals, stream.DecimalSeparator()) << u'\t';
        Kel::COMPtr<IAutoKelString> text;
        // The date text shows a time of day whichever mode the rows use: the mode and seconds-only
        // bits are replaced, while the others, such as universal time, are kept.
        const uint32_t mode = (m_timeFlags & ~(kTimeModeMask | ClockTime::kSecondsOnly)) | ClockTime::kTimeOfDay;
        if (m_data->FormatPositionTimeText(position, kAbsoluteTimeText, static_cast<int32_t>(mode),
                                           text.ClearForOutput()) == S_OK)
            stream << Kel::String(text.get());
        break;
    }
    case kTimeFormat:
        stream << u'\t' << TimeFormatText();
        break;
    case kChannelTitle:
        for (const ChannelColumn& column : columns) {
            Kel::COMPtr<IAutoKelString> name;
            m_data->GetChannelName(column.channel, name.ClearForOutput());
            stream << u'\t' << Kel::String(name.get());
        }
        break;
    default:
        for (const ChannelColumn& column : columns) {
            stream << u'\t';
            if (!column.hasData)
                continue;
            const UnitConvertInfo& units = *column.units;
            if (kind == kRange) {
                units.WriteValueWithUnits(stream, ValueFlags() | UnitsFlags::kBaseUnitsOnly, kTopRaw);
                continue;
            }
            // Reached when some other column has active user units: * marks a column that has
            // none.
            if (!units.user.active) {
                stream << u'*';
                continue;
            }
            if (kind == kUnitName)
                units.WriteUnitsName(stream, ValueFlags());
            else
                units.WriteValue(stream, ValueFlags(), kind == kTopValue ? kTopRaw : kBottomRaw);
        }
        break;
    }
    stream << u"\r\n";
}

// Hands out every step-th value from a buffered enumerator. next may run past count: with 100
// values buffered and a step of 30, next goes 0, 30, 60, 90, 120, so 20 values are skipped in the
// source and the next buffer starts at the right one. A short skip or an empty read sets
// exhausted, and from then on the column's cells stay empty for the span.
bool KymarDataTextWriter::NextValue(ChannelColumn& column, float& value) const
{
    while (!column.exhausted && column.next >= column.count) {
        const int32_t gap = column.next - column.count;
        int32_t skipped = 0;
        if (gap > 0 && (column.values->Skip(gap, &skipped) != S_OK || skipped != gap)) {
            column.exhausted = true;
            break;
        }
        int32_t fetched = 0;
        const HRESULT hr = column.values->Next(ChannelColumn::kBufferSize, column.buffer, &fetched);
        column.next = 0;
        column.count = FAILED(hr) ? 0 : std::clamp(fetched, 0, ChannelColumn::kBufferSize);
        column.exhausted = column.count == 0;
    }
    if (column.exhausted)
        return false;
    value = column.buffer[column.next];
    column.next += m_settings.step;
    return true;
}

// Writes the waiting comments before endTick and moves past them, so each comes out once and rows
// must be written in order. With a step of 10 the row at tick 20 also takes a comment at tick 27.
// The tab comes only before the first one, and only when the row has cells; the rest follow in the
// same cell.
void KymarDataTextWriter::WriteComments(Kel::WOStream& stream, int32_t endTick, bool rowEmpty)
{
    bool first = true;
    while (m_nextComment < m_comments.size()) {
        IKymarComment* comment = m_comments[m_nextComment].get();
        int32_t tick = 0;
        comment->GetTick(&tick);
        if (tick >= endTick)
            break;
        ++m_nextComment;
        int32_t channel = 0;
        comment->GetChannel(&channel);
        Kel::COMPtr<IAutoKelString> text;
        comment->GetInfo(nullptr, nullptr, nullptr, text.ClearForOutput());
        if (first && !rowEmpty)
            stream << u'\t';
        first = false;
        stream << u'#';
        if (channel == -1)
            stream << u'*';
        else
            stream << ColumnOfChannel(channel);
        stream << u' ' << Kel::String(text.get()) << u' ';
    }
}

void KymarDataTextWriter::WriteRow(Kel::WOStream& stream)
{
    const SegmentSpan& span = m_spans[m_span];
    bool empty = true;
    if (m_settings.timeColumn) {
        if (m_clock.valid) {
            // Worked out from the base for each row instead of added up, so rounding errors do not
            // grow.
            m_clock.time.SetSeconds(m_clock.base + (m_tick - span.firstTick) * m_clock.secsPerTick);
            m_clock.time.Format(stream, m_clock.time.displayFlags);
        }
        empty = false;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        ChannelColumn& column = m_columns[i];
        if (i > 0 || m_settings.timeColumn)
            stream << u'\t';
        empty = false;
        float value = 0;
        if (column.hasData && NextValue(column, value))
            WriteValue(stream, *column.units, value);
    }
    if (m_settings.comments)
        WriteComments(stream, std::min(m_tick + m_settings.step, span.endTick), empty);
    stream << u"\r\n";
}

// Answers whether more lines follow, so the last row is written together with false, and the
// caller must use the stream's text then too. Once m_done is set, a call writes nothing.
bool KymarDataTextWriter::WriteNextLine(Kel::WOStream& stream)
{
    if (m_done)
        return false;
    if (m_header != kNoHeader) {
        WriteHeader(stream, m_header, m_spans[m_span], m_columns);
        m_header = m_header == m_lastHeader ? kNoHeader : m_header + 1;
        return true;
    }
    WriteRow(stream);
    m_tick += m_settings.step;
    if (m_tick >= m_spans[m_span].endTick) {
        if (m_span + 1 < m_spans.size())
            SetUpSegment(m_span + 1);
        else
            m_done = true;
    }
    return !m_done;
}

int32_t KymarDataTextWriter::RowCount() const
{
    int64_t rows = 0;
    for (const SegmentSpan& span : m_spans)
        rows += RowsOf(span.endTick - span.firstTick, m_settings.step);
    return static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

// Takes the longest text among the raw values at the ends of the range, the base limits and the
// words that may stand in for a number, as the width for each value of the column.
int32_t KymarDataTextWriter::ValueWidth(const UnitConvertInfo& units) const
{
    int64_t width = kNonNumberWidth;
    if (!m_settings.clipOutOfRange)
        width = std::max<int64_t>(width, UnitsText(UnitsTextIds::kOutOfRange).Length());
    for (double raw : {kBottomRaw, kTopRaw, static_cast<double>(units.base.lowerLimit),
                       static_cast<double>(units.base.upperLimit)}) {
        Kel::OStringStream text;
        units.WriteValue(text, ValueFlags(), raw, UnitConvert::OutOfRange::kNearestLimit);
        width = std::max(width, LengthOf(text));
    }
    return static_cast<int32_t>(width);
}

int64_t KymarDataTextWriter::TimeWidth(const SegmentSpan& span, const RowClock& clock) const
{
    if (!clock.valid)
        return 0;
    std::vector<double> moments{clock.base, clock.base + (span.endTick - 1 - span.firstTick) * clock.secsPerTick};
    // A time of day may wrap at midnight between the two ends, so 23:59:59.9 and 12:59:59.9 are
    // measured too.
    if ((m_timeFlags & kTimeModeMask) == ClockTime::kTimeOfDay)
        moments.insert(moments.end(), std::begin(kLongTimesOfDay), std::end(kLongTimesOfDay));
    int64_t width = 0;
    ClockTime time = clock.time;
    for (double moment : moments) {
        time.SetSeconds(moment);
        Kel::OStringStream text;
        time.Format(text, time.displayFlags);
        width = std::max(width, LengthOf(text));
    }
    // A sign, should the time pass zero between the two ends.
    return width + 1;
}

// Adds up a size in characters from the widest cells, without reading sample values. For 100 ticks
// by 10, one data column of width 8 and a time width of 9: 10 x 9 for values, 10 x 2 for line
// ends, 10 x 10 for times and 2 for the segment make 212, before headers and comments.
int64_t KymarDataTextWriter::EstimateSize() const
{
    int64_t size = 0;
    std::vector<ChannelColumn> columns;
    for (size_t i = 0; i < m_spans.size(); ++i) {
        const SegmentSpan& span = m_spans[i];
        SetUpColumns(span, columns);
        const int64_t rows = RowsOf(span.endTick - span.firstTick, m_settings.step);
        for (const ChannelColumn& column : columns)
            size += rows * (column.hasData ? ValueWidth(*column.units) + 1 : kEmptyColumnWidth);
        size += rows * kLineEnd;
        if (m_settings.timeColumn) {
            RowClock clock;
            MakeClock(span, clock);
            size += rows * (TimeWidth(span, clock) + 1);
        }
        // Must stay the same test as in SetUpSegment, or header lines would be missed or counted
        // where none are written.
        if (m_settings.headers && (i == 0 || span.recordStart)) {
            // The header lines hold names and date texts of any length: they are counted as
            // written.
            Kel::OStringStream headers;
            for (int32_t kind = kInterval; kind <= LastHeaderKind(columns); ++kind)
                WriteHeader(headers, kind, span, columns);
            size += LengthOf(headers);
        }
        for (const auto& comment : CollectComments(span)) {
            Kel::COMPtr<IAutoKelString> text;
            comment->GetInfo(nullptr, nullptr, nullptr, text.ClearForOutput());
            // One for the tab, then the larger of the two: a text of 40 takes 257 in all, one of
            // 300 takes 1 + 316 = 317.
            size += 1 + std::max<int64_t>(kCommentRoom, Kel::String(text.get()).Length() + kCommentFrame);
        }
        size += kSegmentExtra;
    }
    return size;
}

} // namespace Kymar
