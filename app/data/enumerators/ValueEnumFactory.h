#pragma once
// The value-enumerator factories behind a block's CreateFloatEnum, CreateDoubleEnum and
// CreateSamplerEnum. Each takes one lock on the block for the enumerator it makes; the
// block has a buffer (the block checks that first).
#include <cstdint>

#include "app/data/blocks/BlockDataBase.h"

namespace ValueEnums {

enum class SampleForm { Int16, Int12, Float };

// Tick rate when the block's samples per tick is not exactly 1.0 and flags bit 31 is set
// (first and last are ticks); otherwise sample rate (they are sample indices).
HRESULT CreateWalk(BlockDataBase& block, SampleForm form, int32_t flags, int32_t first, int32_t last,
                   const double* scaling, IEnumFloatEx** out);
HRESULT CreateWalk(BlockDataBase& block, SampleForm form, int32_t flags, int32_t first, int32_t last,
                   const double* scaling, IEnumDoubleEx** out);

// Values of ticksPerValue ticks each: kind 1 sample rate (one sample per value), kind 2
// resampled, kind 3 the value range only.
HRESULT CreateSampler(BlockDataBase& block, SampleForm form, int32_t flags, double ticksPerValue, double first,
                      double last, const double* scaling, const double* valueRange, IEnumFloatEx** out,
                      int32_t* kind);

} // namespace ValueEnums
