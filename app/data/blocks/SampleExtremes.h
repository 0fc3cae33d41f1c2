#pragma once
// The first least or greatest sample of a run, for scans that want the position of an
// extreme rather than the extremes of pixels. They run in vectors where the processor has
// them and answer exactly what a plain walk that keeps the first strictly better value does.
#include <cstddef>
#include <cstdint>

namespace KymarBlockData {

// The index of the first least (largest: greatest) sample; -1 for an empty run.
ptrdiff_t FirstExtremeIndex(const int16_t* samples, ptrdiff_t count, bool largest);
// Floats compare as ordered compares do: a NaN (the no-value marker among them) is never
// taken, and -1 comes back when every value is one.
ptrdiff_t FirstExtremeIndex(const float* samples, ptrdiff_t count, bool largest);

} // namespace KymarBlockData
