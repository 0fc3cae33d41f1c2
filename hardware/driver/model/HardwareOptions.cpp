/*
 * Works out which option values are on offer and what a requested value turns into, from its
 * arguments and fixed tables alone. The choosing functions return the value to apply together with
 * a result: 0 when the request stands, kOtherValueOrRefused when another value takes its place.
 * The speed list is built first and then handed to ChooseSpeed, which clamps to its ends. In the
 * same way ComputedGainsAround gives the range that ComputedGainLabels turns into texts and codes.
 */
#include "hardware/driver/model/HardwareOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "base/files/UnitsScaleInfo.h"
#include "base/number/NumberText.h"
#include "hardware/driver/statics/DriverStatics.h"
#include "hardware/unit/DXGlobal.h"

namespace {

constexpr double kLeastLowPass = 0.00001;
constexpr uint16_t kLowPassFlags = 0x22;
constexpr uint16_t kLowPassOffFlags = 0x122;
constexpr uint16_t kSpeedFlags = 8;
constexpr int32_t kSlowestSpeedIndex = -9;
// Indexes 0 to 2 get no label: the list goes from -1 straight to 3.
constexpr int32_t kFirstFastIndex = 3;
constexpr int32_t kLastFastIndex = 19;
// Must equal DXInChannel::kChannelGainBase, which the channel subtracts to get back from a code to
// an entry.
constexpr int32_t kChannelGainBase = 10080;
constexpr int32_t kComputedSpan = 15;
constexpr int32_t kComputedBelow = 7;
constexpr int32_t kLastComputedEntry = 40;
// Entries of the fixed range table of computed channels: the unit's range texts, and an
// empty entry 40.
constexpr int32_t kLastRangeText = 39;

// Widens byte by byte, so the text must be plain ASCII; bytes above 127 would not be decoded.
Kel::String Ascii(const char* text)
{
    std::u16string wide;
    for (const char* c = text; *c; ++c)
        wide.push_back(static_cast<char16_t>(*c));
    return Kel::String(wide);
}

// 1, 2, 4, 10, 20, 40, ... with k, M and G past a thousand.
Kel::String RateLabel(int step, bool first)
{
    static const char* const kPrefixes[] = {"", "k", "M", "G"};
    // Three steps make a decade and three decades a prefix. Step 10 is decade 3 with mantissa 2,
    // giving "2k"; step 7 is decade 2, giving "200".
    const int decade = step / 3;
    const int mantissa = std::array<int, 3>{1, 2, 4}[static_cast<size_t>(step % 3)];
    int prefix = decade / 3;
    int number = mantissa;
    for (int i = 0; i < decade % 3; ++i)
        number *= 10;
    prefix = std::min(prefix, 3);
    char text[32];
    std::snprintf(text, sizeof text, first ? "%d%s /s" : "%d%s", number, kPrefixes[prefix]);
    return Ascii(text);
}

} // namespace

TableKnee RemovedLowPassKnee(int64_t value)
{
    TableKnee knee;
    knee.hertz = DXHardware::RemovedLowPassKnee(value, knee.beyondTable);
    return knee;
}

TableKnee HighPassKnee(int64_t value)
{
    TableKnee knee;
    knee.hertz = DXHardware::HighPassKnee(value, knee.beyondTable);
    return knee;
}

SnappedLowPass SnapLowPass(const QuickSetCode& record, std::string_view processor)
{
    const double hertz = record.GetValue();
    // Written as a negation so that NaN is caught too. Such values pass through unchanged, with no
    // corner looked up.
    if (!(hertz >= kLeastLowPass))
        return {record, 0};
    const double wanted = std::trunc(hertz);
    const OptionLabelList& corners = DriverStatics::LowPassChoices(processor);
    // The first entry is off; the corners run from high to low.
    for (int32_t i = 1; i < corners.Count(); ++i) {
        const QuickSetCode& corner = corners[i].record;
        if (corner.Code() != QuickSetCode::InputLowPassKnee)
            continue;
        const double value = std::trunc(corner.GetValue());
        if (value == wanted)
            return {record, 0};
        // Corners fall, so the first one below the wish is the nearest below. With corners at 500
        // and 200, a wish of 300 becomes 200. Both sides are cut to whole hertz, so 200.7 counts
        // as 200 and keeps its own record.
        if (value < wanted)
            return {QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, record.flags | kLowPassFlags,
                                            static_cast<float>(corner.GetValue())),
                    OptionsContainer::kOtherValueOrRefused};
    }
    // No corner is as low as the wish, so the filter goes off, written as -1.
    return {QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, record.flags | kLowPassOffFlags, -1.0f),
            OptionsContainer::kOtherValueOrRefused};
}

Kel::String WithoutAccelerators(const Kel::String& text) { return DXHardware::WithoutAccelerators(text); }

SpeedList BuildSpeedList(double minimumIntervalNs, double linkBytesPerSecond)
{
    static const char* const kSlowLabels[] = {"10 min", "5", "2", "1", "30 s", "15", "10", "5", "2"};
    SpeedList list;
    double fastest = minimumIntervalNs > 0 ? 1 / (minimumIntervalNs * 1e-9) : 0;
    // Four link bytes are reckoned per sample. An interval of 20000 ns allows 50000 a second, but
    // a link of 100000 bytes a second brings that down to 25000.
    if (linkBytesPerSecond > 0 && linkBytesPerSecond <= 4 * fastest)
        fastest = linkBytesPerSecond * 0.25;
    // At 25000 a second n is 15 + 9 = 24, so the loop below stops at index 18 at the latest. With
    // no known rate n is 0 and only the slow labels remain.
    const int32_t n = fastest > 0 ? static_cast<int32_t>(std::log10(fastest) * 3 + 2) + 9 : 0;
    for (int32_t index = kSlowestSpeedIndex; index < 0; ++index)
        list.labels.emplace_back(Ascii(kSlowLabels[index - kSlowestSpeedIndex]),
                                 QuickSetCode(QuickSetCode::SpeedIndex, kSpeedFlags, static_cast<uint32_t>(index)));
    list.slowestIndex = kSlowestSpeedIndex;
    list.slowestRate = RateTableValue(kSlowestSpeedIndex);
    list.fastestIndex = kSlowestSpeedIndex;
    list.fastestRate = list.slowestRate;
    for (int32_t index = kFirstFastIndex; index <= kLastFastIndex; ++index) {
        // The factor lets a rate through that is up to about one percent too fast: 10000 still
        // passes a limit of 9950.
        if (index + 6 >= n || RateTableValue(index) * 0.99 > fastest)
            break;
        list.labels.emplace_back(RateLabel(index - kFirstFastIndex, index == kFirstFastIndex),
                                 QuickSetCode(QuickSetCode::SpeedIndex, kSpeedFlags, static_cast<uint32_t>(index)));
        list.fastestIndex = index;
        list.fastestRate = RateTableValue(index);
    }
    return list;
}

// Compares table rates, not labels, so an index is not turned away merely for having no label.
SpeedChoice ChooseSpeed(const SpeedList& list, int32_t index)
{
    const double rate = RateTableValue(index);
    if (rate < list.slowestRate)
        return {list.slowestIndex, OptionsContainer::kOtherValueOrRefused};
    if (rate > list.fastestRate)
        return {list.fastestIndex, OptionsContainer::kOtherValueOrRefused};
    return {index, 0};
}

// The range is inclusive and holds 16 entries. Gain 2 gives 0 to 15; gain 35 would give 28 to 43
// and is moved down whole to 25 to 40, keeping its length.
ComputedGainRange ComputedGainsAround(int32_t gainIndex)
{
    ComputedGainRange range;
    range.first = std::max(gainIndex - kComputedBelow, 0);
    range.last = range.first + kComputedSpan;
    if (range.last > kLastComputedEntry) {
        range.last = kLastComputedEntry;
        range.first = kLastComputedEntry - kComputedSpan;
    }
    return range;
}

std::vector<OptionLabel> ComputedGainLabels(ComputedGainRange range, const Kel::String& units,
                                            const Kel::String& suffix)
{
    std::vector<OptionLabel> labels;
    const Kel::String shown = units.IsEmpty() ? Kel::String(u"V") : units;
    for (int32_t n = range.first; n <= range.last; ++n) {
        Kel::String text;
        // Entry 40 has no range text and shows the units alone, such as "V/s" with the suffix
        // "/s".
        if (n <= kLastRangeText) {
            BaseUnitsScaleInfo scale;
            scale.SetUnits(shown);
            FormatUnitRangeLabel(scale, n, text);
        } else {
            text = shown;
        }
        text += suffix;
        labels.emplace_back(text, QuickSetCode(QuickSetCode::ChannelGainIndex, kSpeedFlags,
                                               static_cast<uint32_t>(kChannelGainBase + n)));
    }
    return labels;
}

// A value outside the mode's span goes to its first code, not to the nearest end: for RateMeter
// both 10050 and 10070 become 10060.
ChannelGainChoice ChooseChannelGain(int32_t mode, int64_t value)
{
    struct Allowed {
        int32_t mode;
        int64_t first;
        int64_t last;
    };
    static constexpr Allowed kAllowed[] = {{QuickSetCode::RateMeter, 10060, 10067},
                                           {QuickSetCode::Period, 10089, 10096},
                                           {QuickSetCode::Frequency, 10020, 10027},
                                           {QuickSetCode::Counter, 10000, 10019}};
    for (const Allowed& allowed : kAllowed)
        if (allowed.mode == mode) {
            if (value >= allowed.first && value <= allowed.last)
                return {value, 0};
            return {allowed.first, OptionsContainer::kOtherValueOrRefused};
        }
    return {value, 0};
}
