#pragma once
// A moment or span of a recording as clock text: signed seconds split into hours,
// minutes and seconds, a time mode and display flags.
#include <cstdint>

#include "base/text/WideStream.h"
#include "base/time/TimeDate.h"

class ClockTime {
public:
    // Time modes (low byte of the mode word) and mode bits.
    static constexpr uint32_t kFromRecordStart = 1;
    static constexpr uint32_t kPlainSeconds = 2;
    static constexpr uint32_t kTimeOfDay = 3;
    static constexpr uint32_t kUniversalTime = 0x40000000;
    static constexpr uint32_t kSecondsOnly = 0x80000000;

    // Display flags.
    static constexpr uint32_t kUnitLetters = 0x00080000;
    static constexpr uint32_t kKeepTrailingZeros = 0x00100000;
    static constexpr uint32_t kAppendUT = 0x00200000;
    static constexpr uint32_t kModulo24 = 0x02000000;
    static constexpr uint32_t kTwelveHour = 0x04000000;
    static constexpr uint32_t kAlwaysHoursMinutes = 0x08000000;
    static constexpr uint32_t kSecondsSuffix = 0x10000000;
    static constexpr uint32_t kSpan = 0x20000000;
    static constexpr uint32_t kNoDifferenceMark = 0x40000000;
    static constexpr uint32_t kLabelT = 0x80000000;

    void SetSeconds(double x);
    void SetSecondsOnly(bool secondsOnly, double x);
    double TotalSeconds(uint32_t flags) const;
    void AddSeconds(double x);
    // Returns 0, or mode - 3 for an unknown mode (nothing changes then).
    int SetRelative(uint32_t modeWord, double offset, const TimeDate& positionTime, const TimeDate& recordStart);
    int SetTimeOfDay(uint32_t modeWord, const TimeDate& time);

    void Format(Kel::WOStream& stream, uint32_t flags) const;
    void FormatLabelled(Kel::WOStream& stream, uint32_t flags) const;
    void FormatDifference(Kel::WOStream& stream) const;
    // Into a caller buffer of 32 characters, NUL-terminated (longer texts are cut).
    void FormatInto(char16_t* buffer) const;
    // One process-wide buffer of 31 characters, valid until the next call (UI thread only).
    const char16_t* ToText() const;

    double seconds = 0;
    uint32_t modeWord = kFromRecordStart;
    uint32_t displayFlags = kSpan;
    int32_t minutes = 0;
    int32_t hours = 0;
    int32_t decimals = 0;
    bool negative = false;
};

// The decimals of seconds that show every tick of the interval apart (0 to 9; 3 for an
// interval that is not a positive number).
int32_t DecimalsForInterval(double secondsPerTick);
