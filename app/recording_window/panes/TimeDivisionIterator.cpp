/*
 * Lays out the ticks of a time axis and steps along them. ChooseSpacing picks the distances from
 * two digit tables; Position then sets three nested countdowns (pixels to the next tick, ticks to
 * the next long tick, long ticks to the next label) and the time of the next label. Next and
 * SkipPixels move this state by one rule: a counter fires at 1 and restarts at its period. Next
 * leaves the pixel countdown to its caller, while SkipPixels moves it too. Position has to run
 * before a walk, because it sets the periods as well as the counters.
 */
#include "app/recording_window/panes/TimeDivisionIterator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/data/recording/KymarMemData.h"

namespace Kymar {

namespace {

constexpr int kRows = TimeDivisionIterator::kRows;
constexpr int kNormal = TimeDivisionIterator::kNormalColumns;
constexpr int kMinutes = TimeDivisionIterator::kMinutesColumns;

// A row stands for a decade of the scaled time per pixel, a column for a half step of its leading
// digit: column 3 serves 2 up to 2.5. The ticks table is read with the same index, so the two must
// stay aligned.
constexpr int16_t kNormalSpacing[kRows * kNormal] = {
    20, 20, 25, 20, 20, 25, 20, 20, 20, 20, 20, 20, 20, 20, 20, 25, //
    20, 20, 25, 20, 20, 25, 20, 30, 20, 24, 20, 20, 20, 20, 20, 30, //
    20, 24, 30, 24, 20, 30, 20, 30, 20, 24, 20, 20, 20, 20, 20, 30, //
    20, 24, 15, 18, 20, 15, 20, 18, 20, 24, 20, 20, 20, 20, 20, 18, //
    20, 18, 18, 18, 20, 18, 20, 18, 20, 24, 20, 20, 20, 20, 20, 18,
};
constexpr int16_t kNormalTicks[kRows * kNormal] = {
    5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 4, //
    5, 6, 6, 6, 5, 6, 5, 4, 5, 4, 5, 5, 5, 5, 5, 4, //
    5, 5, 5, 5, 5, 5, 5, 4, 5, 6, 5, 5, 5, 5, 5, 6, //
    5, 6, 6, 4, 5, 6, 5, 4, 5, 6, 5, 5, 5, 5, 5, 6, //
    5, 4, 6, 4, 5, 6, 5, 4, 5, 6, 5, 5, 5, 5, 5, 5,
};
constexpr int16_t kMinutesSpacing[kRows * kMinutes] = {
    20, 20, 0, 20, 25, 0, 0, 25, //
    20, 20, 0, 20, 16, 0, 0, 25, //
    20, 20, 0, 20, 16, 0, 0, 30, //
    24, 24, 0, 24, 16, 0, 0, 24, //
    24, 24, 0, 24, 24, 0, 0, 24,
};
constexpr int16_t kMinutesTicks[kRows * kMinutes] = {
    5, 5, 0, 4, 4, 0, 0, 4, //
    4, 5, 0, 5, 5, 0, 0, 6, //
    6, 6, 0, 6, 6, 0, 0, 6, //
    6, 6, 0, 6, 6, 0, 0, 6, //
    6, 6, 0, 6, 6, 0, 0, 6,
};

// Passing `count` steps of a countdown that fires when it is 1 and then restarts at
// `period`: the number of firings; the countdown is left where it stands afterwards.
int64_t PassSteps(int32_t& countdown, int64_t count, int32_t period)
{
    // With countdown 3, count 10 and period 5 it fires at steps 3 and 8: (10 - 3) / 5 + 1 = 2, and
    // the countdown ends at 3 - 10 + 2 * 5 = 3.
    if (count <= 0 || period <= 0)
        return 0;
    if (count < countdown) {
        countdown -= static_cast<int32_t>(count);
        return 0;
    }
    const int64_t fired = (count - countdown) / period + 1;
    countdown = static_cast<int32_t>(countdown - count + fired * period);
    return fired;
}

} // namespace

TimeDivisionIterator::TimeDivisionIterator()
{
    m_time.modeWord = ClockTime::kPlainSeconds;
    m_time.decimals = 6;
}

bool TimeDivisionIterator::UsesMinutesTable(double secondsPerTick)
{
    // The negated comparison also turns away NaN. A tick of 60 s gives 1200, divisible by 6, and
    // takes the minutes table; one of 1 s gives 20 and does not.
    if (!(secondsPerTick >= 0.6) || !std::isfinite(secondsPerTick))
        return false;
    return static_cast<int64_t>(secondsPerTick * 20 + 0.00001) % 6 == 0;
}

void TimeDivisionIterator::ChooseSpacing(double d, bool firstRowOnly, bool minutesTable, int32_t minimumLabelDistance)
{
    const int k = minutesTable ? 1 : 2;
    const double f = minutesTable ? d * 2 / 3 : d * 4;
    const int width = minutesTable ? kMinutes : kNormal;
    const int16_t* spacings = minutesTable ? kMinutesSpacing : kNormalSpacing;
    const int16_t* ticks = minutesTable ? kMinutesTicks : kNormalTicks;
    int row = 0;
    int column = 0;
    // For 0.05 s per pixel without the minutes table, f is 0.2, e is -1 and m is 4, so column 3 of
    // row 0 gives 20 pixels per tick and 5 ticks per long tick: a tick each second. The small
    // addends keep exact powers of ten from falling into the decade below through rounding.
    if (f > 0 && std::isfinite(f)) {
        const double e = std::floor(std::log10(f) + 0.00001);
        const auto m = static_cast<int>(std::pow(10.0, -e) * k * f + 0.00001);
        column = std::clamp(m - 1, 0, width);
        row = firstRowOnly ? 0 : static_cast<int>(std::clamp(e + 1, 0.0, kRows - 1.0));
    }
    // A column one past the last reads the next row's first: never past the table's end.
    int index = std::min(row * width + column, kRows * width - 1);
    if (spacings[index] == 0) {
        // The minutes table has no spacing for some digits: the nearest column of the row
        // that has one (the lower on a tie).
        const int rowStart = index / width * width;
        const int at = index - rowStart;
        for (int distance = 1; distance < width; ++distance) {
            if (at - distance >= 0 && spacings[rowStart + at - distance] != 0) {
                index = rowStart + at - distance;
                break;
            }
            if (at + distance < width && spacings[rowStart + at + distance] != 0) {
                index = rowStart + at + distance;
                break;
            }
        }
    }
    m_spacing = std::max<int32_t>(spacings[index], 1);
    m_ticksPerLong = std::max<int32_t>(ticks[index], 1);
    // The integer division plus one makes labels lie further apart than the minimum. With 100
    // pixels per long tick and a minimum of 240, each third long tick is labelled, 300 pixels
    // apart.
    m_longsPerLabel = std::max(minimumLabelDistance, 0) / (m_ticksPerLong * m_spacing) + 1;
    m_labelInterval = d * m_spacing * m_ticksPerLong * m_longsPerLabel;
}

void TimeDivisionIterator::Position(const TimeAxisContext& context, uint32_t segmentIndex, double pixelOffset)
{
    KymarMemData* recording = context.recording;
    if (!recording)
        return;
    const AllChan* segment = nullptr;
    const AllChan* recordStart = nullptr;
    double ticksFromOrigin = 0;
    const double ticksAtPoint = pixelOffset * context.ticksPerPixel;
    // An index past the stored segments is treated like the live one, so the template supplies the
    // tick period and the zero time.
    if (segmentIndex == kLiveSegment || segmentIndex >= recording->Segments().size()) {
        segment = &recording->Template();
        recordStart = segment;
        ticksFromOrigin = ticksAtPoint - segment->m_info.timeZeroTick;
    } else {
        segment = recording->SegmentAt(segmentIndex);
        recordStart = recording->SegmentAt(recording->RecordFirstSegment(segment->m_info.recordNumber));
        if (!recordStart)
            recordStart = segment;
        ticksFromOrigin = static_cast<double>(segment->m_ticksBeforeInRecord) - segment->m_info.timeZeroTick + ticksAtPoint;
    }
    const double secondsPerTick = segment->m_info.secsPerTick > 0 ? segment->m_info.secsPerTick : 1;
    const double secondsPerPixel = secondsPerTick * context.ticksPerPixel;
    ChooseSpacing(secondsPerPixel, (context.timeFormat & 0x80000000u) != 0, UsesMinutesTable(secondsPerTick),
                  context.minimumLabelDistance);

    const uint32_t mode = context.timeFormat & 0x7FFFFFFFu;
    const double seconds = ticksFromOrigin * secondsPerTick;
    if ((mode & 0xFF) == ClockTime::kPlainSeconds) {
        m_time.SetRelative(mode, seconds, TimeDate(0, 0), TimeDate(0, 0));
    } else {
        const double inSegment = (static_cast<double>(segment->m_ticksBeforeInRecord) + ticksAtPoint -
                                  static_cast<double>(recordStart->m_ticksBeforeInRecord)) *
                                 secondsPerTick;
        // Time of day counts from the segment's own start, the other modes from the start of the
        // record. If the time cannot be set that way, plain seconds from the zero tick are used
        // instead.
        if (m_time.SetRelative(mode, (mode & 0xFF) == ClockTime::kTimeOfDay ? ticksAtPoint * secondsPerTick : inSegment,
                               segment->m_info.startTime, recordStart->m_info.startTime) != 0)
            m_time.SetRelative(ClockTime::kPlainSeconds, seconds, TimeDate(0, 0), TimeDate(0, 0));
    }

    const double interval = m_labelInterval;
    double r = interval > 0 ? std::fmod(m_time.TotalSeconds(0), interval) : 0;
    if (r < 0)
        r += interval;
    // p is the distance in whole pixels from the last label at or before the point. When it rounds
    // to 0, the label belongs to this pixel and the time steps back to it; otherwise the time goes
    // forward to the next label.
    const auto p = static_cast<int64_t>(std::llround(r / secondsPerPixel));
    m_time.AddSeconds(p == 0 ? -r : interval - r);

    const int64_t s = m_spacing;
    const int64_t t = m_ticksPerLong;
    const int64_t n = m_longsPerLabel;
    const int64_t h = p / s;
    // A countdown of 1 means a tick on this very pixel. With spacing 20, 5 ticks per long tick, 3
    // long ticks per label and p = 130, the countdowns become 11, 4 and 2: next tick at 140, long
    // tick at 200, label at 300.
    int64_t countdown = s - p % s + 1;
    if (countdown > s)
        countdown = 1;
    m_countdown = static_cast<int32_t>(countdown);
    m_ticksToLong = static_cast<int32_t>(t - h % t);
    m_longsToLabel = n < 2 ? 1 : static_cast<int32_t>(n - (h / t) % n);
    // On a tick the division has already counted that tick as passed. It is still to be drawn, so
    // the outer countdowns go back by one, wrapping to 1 when the tick is itself long or labelled.
    if (m_countdown == 1) {
        if (++m_ticksToLong > t) {
            m_ticksToLong = 1;
            if (++m_longsToLabel > n)
                m_longsToLabel = 1;
        }
    }
}

const char16_t* TimeDivisionIterator::Next(bool& longTick)
{
    longTick = false;
    if (m_ticksToLong-- >= 2)
        return nullptr;
    longTick = true;
    m_ticksToLong = m_ticksPerLong;
    if (m_longsToLabel-- >= 2)
        return nullptr;
    // The text is taken before the time moves on, so it names this tick and m_time is left at the
    // label after it.
    const char16_t* text = m_time.ToText();
    m_time.AddSeconds(m_labelInterval);
    m_longsToLabel = m_longsPerLabel;
    return text;
}

void TimeDivisionIterator::SkipPixels(int32_t pixels)
{
    if (pixels <= 0)
        return;
    // The firings of each countdown are the steps of the next, so the order is fixed. From
    // countdowns 11, 4 and 2 with the periods 20, 5 and 3, 170 pixels pass 8 ticks and 1 long tick
    // and leave 1, 1 and 1: a label is due.
    const int64_t ticks = PassSteps(m_countdown, pixels, m_spacing);
    const int64_t longs = PassSteps(m_ticksToLong, ticks, m_ticksPerLong);
    const int64_t labels = PassSteps(m_longsToLabel, longs, m_longsPerLabel);
    if (labels > 0)
        m_time.AddSeconds(static_cast<double>(labels) * m_labelInterval);
}

} // namespace Kymar
