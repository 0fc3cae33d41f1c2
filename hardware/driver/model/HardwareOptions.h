#pragma once
// The option rules of the unit's inputs, outputs and channels that need no unit object: the
// filter tables behind the older option codes, the snapping of a low pass to the corners the
// unit has, display names without their accelerators, the speed list a unit offers and the
// gain list of a computed channel.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/string/KelString.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/QuickSetCode.h"

// A knee in hertz (-1 off) from an older option's value, and whether the value was beyond
// its table (then the filter is off and the answer is 3).
struct TableKnee {
    double hertz = -1;
    bool beyondTable = false;
};
TableKnee RemovedLowPassKnee(int64_t value);
TableKnee HighPassKnee(int64_t value);

// What becomes of an input low pass on a unit with this processor: the record applied
// instead and 3, or the record itself and 0 when the unit has that corner.
struct SnappedLowPass {
    QuickSetCode record;
    int result = 0;
};
SnappedLowPass SnapLowPass(const QuickSetCode& record, std::string_view processor);

// Single ampersands dropped, each double one kept.
Kel::String WithoutAccelerators(const Kel::String& text);

// The rates a channel can record at: the labelled SpeedIndex choices from "10 min" up to
// the fastest the unit and its link allow. minimumIntervalNs: the unit's shortest sampling
// interval; linkBytesPerSecond: the measured rate of the link, 0 when not known.
struct SpeedList {
    std::vector<OptionLabel> labels;
    int32_t slowestIndex = 0;
    int32_t fastestIndex = 0;
    double slowestRate = 0;
    double fastestRate = 0;
};
SpeedList BuildSpeedList(double minimumIntervalNs, double linkBytesPerSecond);
// The index applied for a SpeedIndex and 3 when it was out of the list, else 0.
struct SpeedChoice {
    int32_t index = 0;
    int result = 0;
};
SpeedChoice ChooseSpeed(const SpeedList& list, int32_t index);

// The entries of a computed channel's gain list around a gain index.
struct ComputedGainRange {
    int32_t first = 0;
    int32_t last = 0;
};
ComputedGainRange ComputedGainsAround(int32_t gainIndex);
// The labelled ChannelGainIndex choices of that range: the range text of each entry of the
// fixed range table with the units and suffix appended.
std::vector<OptionLabel> ComputedGainLabels(ComputedGainRange range, const Kel::String& units,
                                            const Kel::String& suffix);

// The ChannelGainIndex a computed input mode allows: the value itself and 0, or the mode's
// first code and 3. Modes without such a list answer the value and 0.
struct ChannelGainChoice {
    int64_t value = 0;
    int result = 0;
};
ChannelGainChoice ChooseChannelGain(int32_t mode, int64_t value);
