#pragma once
// A sum of sample memory that runs at the machine's memory bandwidth: the reference the
// trace benchmarks measure their reducers against. It takes the widest instruction set
// the processor offers at run time, as the sample kernels under test do; a sum compiled
// for the baseline alone runs at a fraction of the bandwidth and would make the goals
// easy.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace trace_bench {

#define KYMAR_BENCH_AVX2 __attribute__((target("avx2")))

KYMAR_BENCH_AVX2 inline int64_t SumAvx2(const int16_t* from, const int16_t* to)
{
    // Pairs of samples add into 32-bit lanes (madd with ones); four accumulators keep the
    // loads independent. Lanes go to 64 bits before they could overflow.
    constexpr ptrdiff_t kPiece = 16 * 4 * 16384;
    const __m256i ones = _mm256_set1_epi16(1);
    int64_t total = 0;
    while (to - from >= 64) {
        const ptrdiff_t count = (to - from < kPiece ? to - from : kPiece) & ~ptrdiff_t{63};
        const int16_t* end = from + count;
        __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
        for (; from < end; from += 64) {
            const auto* p = reinterpret_cast<const __m256i*>(from);
            a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_loadu_si256(p), ones));
            b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_loadu_si256(p + 1), ones));
            c = _mm256_add_epi32(c, _mm256_madd_epi16(_mm256_loadu_si256(p + 2), ones));
            d = _mm256_add_epi32(d, _mm256_madd_epi16(_mm256_loadu_si256(p + 3), ones));
        }
        alignas(32) int32_t lanes[4][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), b);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), d);
        for (const auto& row : lanes)
            for (int32_t lane : row)
                total += lane;
    }
    for (; from < to; ++from)
        total += *from;
    return total;
}

KYMAR_BENCH_AVX2 inline double SumAvx2(const float* from, const float* to)
{
    __m256d a = _mm256_setzero_pd(), b = a, c = a, d = a;
    for (; to - from >= 16; from += 16) {
        const __m256 x = _mm256_loadu_ps(from);
        const __m256 y = _mm256_loadu_ps(from + 8);
        a = _mm256_add_pd(a, _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        b = _mm256_add_pd(b, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
        c = _mm256_add_pd(c, _mm256_cvtps_pd(_mm256_castps256_ps128(y)));
        d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(_mm256_add_pd(a, b), _mm256_add_pd(c, d)));
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; from < to; ++from)
        total += *from;
    return total;
}

#undef KYMAR_BENCH_AVX2

inline int64_t SumBaseline(const int16_t* from, const int16_t* to)
{
    int64_t sum = 0;
    for (const int16_t* p = from; p < to; ++p)
        sum += *p;
    return sum;
}

inline double SumBaseline(const float* from, const float* to)
{
    double sum = 0;
    for (const float* p = from; p < to; ++p)
        sum += *p;
    return sum;
}

inline bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

template <typename T>
double BandwidthSum(const T* from, const T* to)
{
    return static_cast<double>(HaveAvx2() ? SumAvx2(from, to) : SumBaseline(from, to));
}

} // namespace trace_bench
