#pragma once
// The per-pixel scans of the trace reducers in 256-bit vectors, for processors that have
// them (HaveScanAvx2 tells; chosen at run time, as the packing kernels are). Each gives
// what the plain loop of app/data/trace/ColumnRange.h gives, bit for bit.
#include <cstddef>
#include <cstdint>

namespace KymarBlockData::scan {

bool HaveScanAvx2();

// The least and greatest order keys of the floats, from low and high on; true when a NaN
// was among them.
bool OrderKeysAvx2(const float* from, ptrdiff_t count, int32_t& low, int32_t& high);
// The least and greatest samples, from low and high on.
void MinMaxInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t& low, int16_t& high);
// The same, and their exact sum added to sum.
void MinMaxSumInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t& low, int16_t& high, int64_t& sum);
// Four running sums in double, sum k over the values k, k + 4, k + 8, ... of the whole
// quadruples; the values left over (count % 4) are not added.
void FourSumsAvx2(const float* from, ptrdiff_t count, double partial[4]);
// Both in one pass over the values: OrderKeysAvx2's keys and answer, FourSumsAvx2's sums.
bool OrderKeysFourSumsAvx2(const float* from, ptrdiff_t count, int32_t& low, int32_t& high, double partial[4]);

// The samples as floats (times scale: one float multiply, as the plain loop rounds it).
void FloatsOfInt16Avx2(const int16_t* from, ptrdiff_t count, float* out);
void ScaledFloatsOfInt16Avx2(const int16_t* from, ptrdiff_t count, float scale, float* out);
// The least and greatest of the values, from minimum and maximum on, as ordered compares
// take them (a NaN never enters); true when a NaN was among them.
bool FoldFloatsAvx2(const float* values, ptrdiff_t count, float& minimum, float& maximum);
// The index of the first value equal to value (as == compares: -0 equals 0, a NaN nothing);
// count when there is none.
ptrdiff_t FirstEqualInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t value);
ptrdiff_t FirstEqualFloatAvx2(const float* from, ptrdiff_t count, float value);

} // namespace KymarBlockData::scan
