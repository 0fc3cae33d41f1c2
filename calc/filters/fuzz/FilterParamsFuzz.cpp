// Arbitrary parameter texts for the filter and rate enumerators, then a start over a short
// source, reads, and skips both ways: refused texts fail, anything else reads its defaults,
// and nothing hangs, reads outside a buffer or allocates beyond the parameter ranges.
#include <cstddef>
#include <cstdint>

#include "calc/filters/FilterClasses.h"
#include "calc/filters/fuzz/ParamsFuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the class, the interval and the reads; the rest is the text.
    const auto calc = params_fuzz::MadeFromText(CalcEnumFilter::FilterClassObjects(), data, size);
    if (!calc)
        return 0;
    const uint8_t control = data[0];
    const double secsPerTick = (control & 0x10) ? 0.001 : 0.0001;
    const int32_t dataFlags = (control & 0x20) ? kCalcLiveData : 0;
    params_fuzz::StartAndRead(calc.get(), {1, -2, 0, 3.5f, -0.0f, 1e30f, 4, 4, 4, 2, 1, 0, -1}, control >> 6 & 1,
                              secsPerTick, dataFlags, {7, 3, 5, 13, 500, 5});
    return 0;
}
