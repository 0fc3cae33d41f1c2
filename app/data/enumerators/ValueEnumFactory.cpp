/*
 * Chooses and creates the walk that fits a block, a sample form and the caller's flags. Each entry
 * point clears its outputs, turns away a block without a buffer, and picks the family of walk from
 * the samples per tick or per value. A shared helper then picks the stored type and the value
 * transform, so the families need no knowledge of the sample form. Whether scaling is given
 * decides between the scaled and the plain transform.
 */
#include "app/data/enumerators/ValueEnumFactory.h"

#include <cmath>

#include "app/data/enumerators/SampleRateEnum.h"
#include "app/data/enumerators/SamplerEnum.h"
#include "app/data/enumerators/TickRateEnum.h"

namespace ValueEnums {

namespace {

// This is the sign bit of the int32 flags, hence the cast to unsigned before the test.
constexpr uint32_t kTickRateFlag = 0x80000000;
// The mode is a field compared as a whole, not a single bit: 0x300 does not select resampling
// although it contains 0x100.
constexpr uint32_t kSamplerModeMask = 0xF00;
constexpr uint32_t kResampleMode = 0x100;
constexpr double kTwelveBitFactor = 16;

enum SamplerKind : int32_t { kOneToOne = 1, kResampled = 2, kRangeOnly = 3 };

// Folds the factor 16 of 12-bit samples into the pair, so the walk needs no extra step per sample.
// It fits an offset applied before the scale: scale 0.5 and offset 32 become 8 and 2, and for a
// stored 3 both (48 + 32) * 0.5 and (3 + 2) * 8 give 40.
template <typename Sample>
Scaled<Sample> ScalingOf(const double* scaling, bool twelveBit)
{
    Scaled<Sample> pair{scaling[0], scaling[1]};
    if (twelveBit) {
        pair.scale *= kTwelveBitFactor;
        pair.offset /= kTwelveBitFactor;
    }
    return pair;
}

// Makes the walk of one family for the form: Walk<Sample, Value> over the right transform.
template <template <typename, typename> class Walk, typename Result, typename... Args>
Result* MakeForForm(BlockDataBase& block, SampleForm form, const double* scaling, Args... args)
{
    Result* made = nullptr;
    switch (form) {
    case SampleForm::Int16:
        if (scaling)
            made = new Walk<int16_t, Scaled<int16_t>>(block, ScalingOf<int16_t>(scaling, false), args...);
        else
            made = new Walk<int16_t, Unscaled<int16_t>>(block, Unscaled<int16_t>{}, args...);
        break;
    case SampleForm::Int12:
        if (scaling)
            made = new Walk<int16_t, Scaled<int16_t>>(block, ScalingOf<int16_t>(scaling, true), args...);
        else
            made = new Walk<int16_t, Times16>(block, Times16{}, args...);
        break;
    case SampleForm::Float:
        if (scaling)
            made = new Walk<float, Scaled<float>>(block, ScalingOf<float>(scaling, false), args...);
        else
            made = new Walk<float, Unscaled<float>>(block, Unscaled<float>{}, args...);
        break;
    }
    return made;
}

// Fixes the output type, leaving templates of exactly the two parameters that MakeForForm accepts.
template <typename Out>
struct Families {
    template <typename Sample, typename Value>
    using TickRate = TickRateWalk<Sample, Out, Value>;
    template <typename Sample, typename Value>
    using SampleRate = SampleRateWalk<Sample, Out, Value>;
};

template <typename Out, typename Interface>
HRESULT CreateWalkOf(BlockDataBase& block, SampleForm form, int32_t flags, int32_t first, int32_t last,
                     const double* scaling, Interface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // S_FALSE with a null result means there is nothing to walk. Callers must test the pointer,
    // because SUCCEEDED accepts this status.
    if (!block.HoldsBuffer())
        return S_FALSE;
    // At one sample per tick both walks count alike, so the flag matters only for other rates. It
    // also changes what first and last mean: with 0.25 samples per tick and no offset, [0, 8) is
    // eight ticks covering two samples with the flag, and eight samples without it.
    const bool tickRate =
        block.Header().samplesPerTick != 1.0 && (static_cast<uint32_t>(flags) & kTickRateFlag) != 0;
    if (tickRate)
        *out = MakeForForm<Families<Out>::template TickRate, Interface>(block, form, scaling, first, last);
    else
        *out = MakeForForm<Families<Out>::template SampleRate, Interface>(block, form, scaling, first, last);
    return S_OK;
}

template <typename Sample, typename Value>
using FloatSampleRate = SampleRateWalk<Sample, float, Value>;

// Fractions drop toward zero, so 2.7 gives 2 and -0.9 gives 0.
int32_t TruncatedIndex(double value) { return SaturatedCount(std::trunc(value)); }

} // namespace

HRESULT CreateWalk(BlockDataBase& block, SampleForm form, int32_t flags, int32_t first, int32_t last,
                   const double* scaling, IEnumFloatEx** out)
{
    return CreateWalkOf<float>(block, form, flags, first, last, scaling, out);
}

HRESULT CreateWalk(BlockDataBase& block, SampleForm form, int32_t flags, int32_t first, int32_t last,
                   const double* scaling, IEnumDoubleEx** out)
{
    return CreateWalkOf<double>(block, form, flags, first, last, scaling, out);
}

HRESULT CreateSampler(BlockDataBase& block, SampleForm form, int32_t flags, double ticksPerValue, double first,
                      double last, const double* scaling, const double* valueRange, IEnumFloatEx** out,
                      int32_t* kind)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stays 0 on every early return, as the real kind is stored only after the walk exists.
    if (kind)
        *kind = 0;
    if (!block.HoldsBuffer())
        return S_FALSE;
    const double perValue = ticksPerValue * block.Header().samplesPerTick;
    // Written as a negated test so that NaN is refused too. It also keeps the step positive, which
    // SamplerWalk relies on.
    if (!(std::isfinite(perValue) && perValue > 0))
        return E_INVALIDARG;
    int32_t made = kRangeOnly;
    // At exactly one sample per value the plain sample walk does the job. Below one, the flags are
    // not consulted: samples repeat and the resampler is used. Above one, the mode decides: 4
    // ticks per value at 0.5 samples per tick is 2 samples per value, which resamples under mode
    // 0x100 and otherwise gives the range walk.
    if (perValue == 1.0) {
        made = kOneToOne;
        *out = MakeForForm<FloatSampleRate, IEnumFloatEx>(block, form, scaling, TruncatedIndex(first), TruncatedIndex(last));
    } else if (perValue < 1.0 || (static_cast<uint32_t>(flags) & kSamplerModeMask) == kResampleMode) {
        made = kResampled;
        *out = MakeForForm<SamplerWalk, IEnumFloatEx>(block, form, scaling, ticksPerValue, first, last);
    } else {
        // Only the range walk needs the limits, so the other kinds accept a null here.
        if (!valueRange)
            return E_POINTER;
        // Without scaling the range walk still takes a pair. For 12-bit samples this identity
        // becomes 16 and 0.
        static constexpr double kIdentity[2] = {1, 0};
        const double* pair = scaling ? scaling : kIdentity;
        if (form == SampleForm::Float)
            *out = new RangeWalk<float>(block, ScalingOf<float>(pair, false), ticksPerValue, first, last, valueRange);
        else
            *out = new RangeWalk<int16_t>(block, ScalingOf<int16_t>(pair, form == SampleForm::Int12), ticksPerValue,
                                          first, last, valueRange);
    }
    if (kind)
        *kind = made;
    return S_OK;
}

} // namespace ValueEnums
