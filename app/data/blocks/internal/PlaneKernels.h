#pragma once
// The bit-plane stages of sample packing and their reverse: the plain forms, which follow
// the packing's definition step by step, and the fast forms that packing and unpacking
// run, which give the same planes and samples bit for bit.
#include <cstdint>

namespace Pack::internal {

void MungeInt16Plain(uint32_t count, const int16_t* samples, uint32_t* planes);
void MungeFloatPlain(uint32_t count, const uint32_t* values, uint32_t* planes);
// Whole groups turned into planes by word-wide bit-matrix transposes.
void MungeInt16Transposed(uint32_t count, const int16_t* samples, uint32_t* planes);
void MungeFloatTransposed(uint32_t count, const uint32_t* values, uint32_t* planes);
// The fastest forms this processor runs (the float form is the transposed one).
void MungeInt16Fast(uint32_t count, const int16_t* samples, uint32_t* planes);

// A floor under the PackBits coding of the 16-bit planes of the samples, from the samples
// themselves: the step-by-step form, the fastest this processor runs, and the forms in
// 256-bit and 512-bit vectors (which only run where HaveAvx2Kernels or HaveAvx512Kernels
// answers true), all equal.
uint32_t CodedSizeFloorInt16Plain(uint32_t count, const int16_t* samples);
uint32_t CodedSizeFloorInt16Fast(uint32_t count, const int16_t* samples);
uint32_t CodedSizeFloorInt16Avx2(uint32_t count, const int16_t* samples);
uint32_t CodedSizeFloorInt16Avx512(uint32_t count, const int16_t* samples);

void UnmungeInt16Plain(uint32_t count, int16_t* samples, const uint32_t* planes);
void UnmungeFloatPlain(uint32_t count, uint32_t* values, const uint32_t* planes);

// The fastest forms this processor runs.
void UnmungeInt16Fast(uint32_t count, int16_t* samples, const uint32_t* planes);
void UnmungeFloatFast(uint32_t count, uint32_t* values, const uint32_t* planes);

// The forms in 128-bit vectors (the plain forms where there are none) and in 256-bit
// vectors, which only run where HaveAvx2Kernels answers true.
void UnmungeInt16Sse2(uint32_t count, int16_t* samples, const uint32_t* planes);
void UnmungeFloatSse2(uint32_t count, uint32_t* values, const uint32_t* planes);
bool HaveAvx2Kernels();
void MungeInt16Avx2(uint32_t count, const int16_t* samples, uint32_t* planes);
void UnmungeInt16Avx2(uint32_t count, int16_t* samples, const uint32_t* planes);
void UnmungeFloatAvx2(uint32_t count, uint32_t* values, const uint32_t* planes);
// The forms in 512-bit vectors with byte permutes and Galois-field affine transposes,
// which only run where HaveAvx512Kernels answers true.
bool HaveAvx512Kernels();
void UnmungeInt16Avx512(uint32_t count, int16_t* samples, const uint32_t* planes);
void UnmungeFloatAvx512(uint32_t count, uint32_t* values, const uint32_t* planes);

} // namespace Pack::internal
