#pragma once
// The tick layout of a time axis: from the time per pixel it chooses the pixels between
// ticks, the ticks between long ticks and the long ticks between labels, and then walks
// along the axis tick by tick, giving the label texts. The channel data panes take their
// vertical grid from the same walk.
#include <cstdint>

#include "base/time/ClockTime.h"

namespace Kymar {

class KymarMemData;

// What positioning needs of the section: its recording, compression and time format.
struct TimeAxisContext {
    KymarMemData* recording = nullptr;
    double ticksPerPixel = 1;
    // The document's time format: the low byte the time mode, the top bit "first row only".
    uint32_t timeFormat = ClockTime::kPlainSeconds;
    // The least distance in pixels between two labels.
    int32_t minimumLabelDistance = 0;
};

class TimeDivisionIterator {
public:
    static constexpr int kRows = 5;
    static constexpr int kNormalColumns = 16;
    static constexpr int kMinutesColumns = 8;
    static constexpr uint32_t kLiveSegment = 0xFFFE;

    TimeDivisionIterator();

    // Spacing, ticks per long tick, long ticks per label and the label interval for d
    // seconds per pixel.
    void ChooseSpacing(double secondsPerPixel, bool firstRowOnly, bool minutesTable, int32_t minimumLabelDistance);
    // Whether a segment of this tick period takes the minutes table.
    static bool UsesMinutesTable(double secondsPerTick);
    // Chooses the spacing for the segment (kLiveSegment: the one being recorded) and places
    // the countdowns and the label time at the pixel offset into it.
    void Position(const TimeAxisContext& context, uint32_t segment, double pixelOffset);
    // One tick further: the label text at a labelled long tick, else null.
    const char16_t* Next(bool& longTick);
    // The countdowns and the label time n pixels further, without ticks.
    void SkipPixels(int32_t pixels);

    int32_t Countdown() const { return m_countdown; }
    void SetCountdown(int32_t countdown) { m_countdown = countdown; }
    int32_t Spacing() const { return m_spacing; }
    int32_t TicksPerLongTick() const { return m_ticksPerLong; }
    int32_t LongTicksPerLabel() const { return m_longsPerLabel; }
    int32_t TicksToLongTick() const { return m_ticksToLong; }
    int32_t LongTicksToLabel() const { return m_longsToLabel; }
    double LabelInterval() const { return m_labelInterval; }
    const ClockTime& Time() const { return m_time; }

private:
    double m_labelInterval = 0;
    ClockTime m_time;
    int32_t m_countdown = 1;
    int32_t m_ticksToLong = 1;
    int32_t m_longsToLabel = 1;
    int32_t m_spacing = 1;
    int32_t m_ticksPerLong = 1;
    int32_t m_longsPerLabel = 1;
};

} // namespace Kymar
