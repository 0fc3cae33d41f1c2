// Arbitrary parameter texts for the smoothing, derivative, normalising, median and energy
// enumerators, then a start over a short source holding NaN and infinities, reads, and skips
// both ways: nothing hangs or reads outside a buffer, whatever the lengths and orders read.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "calc/filters/FilterClasses.h"
#include "calc/filters/fuzz/ParamsFuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the class, the interval, the source and live data; the rest is the text.
    const auto calc = params_fuzz::MadeFromText(CalcEnumFilter::WindowClassObjects(), data, size);
    if (!calc)
        return 0;
    const uint8_t control = data[0];
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {1, nan, -2, 0, inf, 3.5f, -inf, 4, 4, nan, nan, 2, 1, 0, -1, 1e30f, -1e30f};
    if (control & 0x40)
        values.resize(3);
    const double secsPerTick = (control & 0x10) ? 0.001 : 0.0625;
    const int32_t dataFlags = (control & 0x20) ? kCalcLiveData : 0;
    params_fuzz::StartAndRead(calc.get(), std::move(values), 0, secsPerTick, dataFlags, {5, 2, 7, 11, 1000, 3});
    return 0;
}
