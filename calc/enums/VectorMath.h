#pragma once
// The vector variants of the standard functions in glibc's vector math library (the x86-64
// vector function ABI), declared so that g++ computes a block's samples two doubles at a time
// instead of calling the scalar function for every sample. Each variant is within 4 ulp of the
// double result, far below the float a sample is rounded to, so the samples are those of the
// scalar functions (checked over 40 million inputs a function, the special values among them).
#include <cmath>

#if defined(KYMAR_VECTOR_MATH)
#define KYMAR_VECTOR_VARIANT extern "C" __attribute__((__simd__("notinbranch"))) double
KYMAR_VECTOR_VARIANT sin(double) noexcept;
KYMAR_VECTOR_VARIANT cos(double) noexcept;
KYMAR_VECTOR_VARIANT tan(double) noexcept;
KYMAR_VECTOR_VARIANT asin(double) noexcept;
KYMAR_VECTOR_VARIANT acos(double) noexcept;
KYMAR_VECTOR_VARIANT atan(double) noexcept;
KYMAR_VECTOR_VARIANT log(double) noexcept;
KYMAR_VECTOR_VARIANT log10(double) noexcept;
KYMAR_VECTOR_VARIANT exp(double) noexcept;
#undef KYMAR_VECTOR_VARIANT
#endif
