/*
 * Scans float and 16-bit sample arrays with AVX2, and converts samples to floats, with the results
 * of scalar loops. The loops read unaligned memory, keep running results per lane, then fold the
 * lanes and finish the leftover values one by one, except that the four-lane sums leave up to
 * three values out. Bounds and sums start from the caller's in-out arguments, so a long scan can
 * be split over several calls. The kernels share no state; HaveScanAvx2 must have answered true
 * before one is called. Other targets get stubs that report no support.
 */
#include "app/data/blocks/internal/ScanKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Enables AVX2 for one function at a time, so HaveScanAvx2, which goes without it, can run on
// processors that lack AVX2. A new kernel or helper that uses these intrinsics needs the mark too,
// or it will not compile under ordinary options.
#define KYMAR_SCAN_AVX2 __attribute__((target("avx2")))

namespace KymarBlockData::scan {

// Asks the processor once, on the first call, and keeps the answer in a function static, whose
// initialisation C++ makes thread-safe. Running a kernel after a false answer would hit an illegal
// instruction.
bool HaveScanAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Sixteen floats at a time as order keys (the bits of a float, its sign folded, compare as the
// floats do) in two pairs of lanes, with a flag of any NaN seen.
struct OrderKeyLanes {
    // Seeds each lane with the caller's bounds, so lanes that see no value cannot change the
    // result. m_lowB and m_highB copy their A twins, which relies on the order in which the
    // members are declared.
    KYMAR_SCAN_AVX2 OrderKeyLanes(int32_t low, int32_t high)
        : m_lowA(_mm256_set1_epi32(low)), m_lowB(m_lowA), m_highA(_mm256_set1_epi32(high)), m_highB(m_highA),
          m_nan(_mm256_setzero_si256())
    {
    }

    KYMAR_SCAN_AVX2 void Add(__m256i a, __m256i b)
    {
        const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
        const __m256i infinity = _mm256_set1_epi32(0x7F800000);
        // For a negative float the shift gives all ones, so the xor flips every bit but the sign
        // and larger magnitudes get smaller keys: -1.0f (0xBF800000) becomes 0xC07FFFFF and -2.0f
        // (0xC0000000) becomes 0xBFFFFFFF, which is lower. Positive floats keep their bits. -0
        // becomes -1, just below the key 0 of +0.
        const __m256i keyA = _mm256_xor_si256(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), magnitude));
        const __m256i keyB = _mm256_xor_si256(b, _mm256_and_si256(_mm256_srai_epi32(b, 31), magnitude));
        m_lowA = _mm256_min_epi32(m_lowA, keyA);
        m_lowB = _mm256_min_epi32(m_lowB, keyB);
        m_highA = _mm256_max_epi32(m_highA, keyA);
        m_highB = _mm256_max_epi32(m_highB, keyB);
        // Without its sign a NaN lies above the bits of infinity, and clearing the sign also makes
        // the signed compare valid. The NaN's key has already gone into the bounds, so after a
        // true answer low and high may hold keys of NaNs.
        m_nan = _mm256_or_si256(m_nan, _mm256_cmpgt_epi32(_mm256_and_si256(a, magnitude), infinity));
        m_nan = _mm256_or_si256(m_nan, _mm256_cmpgt_epi32(_mm256_and_si256(b, magnitude), infinity));
    }

    // The lanes folded into low and high, then the samples from i on; true when any was NaN.
    KYMAR_SCAN_AVX2 bool Finish(const float* from, ptrdiff_t i, ptrdiff_t count, int32_t& low, int32_t& high) const
    {
        alignas(32) int32_t lows[8];
        alignas(32) int32_t highs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lows), _mm256_min_epi32(m_lowA, m_lowB));
        _mm256_store_si256(reinterpret_cast<__m256i*>(highs), _mm256_max_epi32(m_highA, m_highB));
        int32_t mn = low;
        int32_t mx = high;
        for (int lane = 0; lane < 8; ++lane) {
            mn = lows[lane] < mn ? lows[lane] : mn;
            mx = highs[lane] > mx ? highs[lane] : mx;
        }
        bool anyNan = !_mm256_testz_si256(m_nan, m_nan);
        for (; i < count; ++i) {
            int32_t bits = 0;
            // Copying the bytes reads the float's bits without breaking the aliasing rules; the
            // key and the NaN test then repeat Add for one value.
            __builtin_memcpy(&bits, from + i, sizeof bits);
            const int32_t key = bits ^ ((bits >> 31) & 0x7FFFFFFF);
            mn = key < mn ? key : mn;
            mx = key > mx ? key : mx;
            anyNan |= (static_cast<uint32_t>(bits) & 0x7FFFFFFFu) > 0x7F800000u;
        }
        low = mn;
        high = mx;
        return anyNan;
    }

    // A and B take alternate groups of eight, two independent chains of min and max that meet only
    // in Finish. A lane of m_nan turns to all ones at its first NaN and stays so.
    __m256i m_lowA, m_lowB, m_highA, m_highB, m_nan;
};

KYMAR_SCAN_AVX2 bool OrderKeysAvx2(const float* from, ptrdiff_t count, int32_t& low, int32_t& high)
{
    OrderKeyLanes lanes(low, high);
    ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 8));
        lanes.Add(a, b);
    }
    return lanes.Finish(from, i, count, low, high);
}

KYMAR_SCAN_AVX2 void MinMaxSumInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t& low, int16_t& high,
                                        int64_t& sum)
{
    // A 32-bit lane takes 2 x 32768 per step: 16384 steps cannot overflow it. Two sets of
    // accumulators keep the loads independent.
    constexpr ptrdiff_t kPiece = 32 * 16384;
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i mn = _mm256_set1_epi16(low), mnB = mn;
    __m256i mx = _mm256_set1_epi16(high), mxB = mx;
    int64_t total = 0;
    ptrdiff_t i = 0;
    while (count - i >= 32) {
        // Rounds the piece down to whole steps of 32: with 100 samples left the piece is 96 and
        // the last 4 go to the scalar tail. A full piece is 524288 samples, already a multiple of
        // 32.
        const ptrdiff_t end = i + ((count - i < kPiece ? count - i : kPiece) & ~ptrdiff_t{31});
        __m256i sumA = _mm256_setzero_si256(), sumB = sumA;
        for (; i < end; i += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 16));
            mn = _mm256_min_epi16(mn, a);
            mnB = _mm256_min_epi16(mnB, b);
            mx = _mm256_max_epi16(mx, a);
            mxB = _mm256_max_epi16(mxB, b);
            // madd with ones multiplies by 1 and adds neighbouring pairs, turning sixteen 16-bit
            // samples into eight 32-bit sums without loss.
            sumA = _mm256_add_epi32(sumA, _mm256_madd_epi16(a, ones));
            sumB = _mm256_add_epi32(sumB, _mm256_madd_epi16(b, ones));
        }
        // The lanes are emptied into 64 bits after each piece, before the next one starts from
        // zero; this keeps the sum exact for long inputs.
        alignas(32) int32_t lanes[2][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sumA);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), sumB);
        for (const auto& row : lanes)
            for (int32_t lane : row)
                total += lane;
    }
    mn = _mm256_min_epi16(mn, mnB);
    mx = _mm256_max_epi16(mx, mxB);
    alignas(32) int16_t lows[16];
    alignas(32) int16_t highs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), mn);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), mx);
    int16_t least = low;
    int16_t most = high;
    for (int lane = 0; lane < 16; ++lane) {
        least = lows[lane] < least ? lows[lane] : least;
        most = highs[lane] > most ? highs[lane] : most;
    }
    for (; i < count; ++i) {
        least = from[i] < least ? from[i] : least;
        most = from[i] > most ? from[i] : most;
        total += from[i];
    }
    low = least;
    high = most;
    sum += total;
}

// The same two-chain scan without the sum; minimum and maximum cannot overflow a lane, so no
// pieces are needed. With a count of 0, low and high come back unchanged.
KYMAR_SCAN_AVX2 void MinMaxInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t& low, int16_t& high)
{
    __m256i lowA = _mm256_set1_epi16(low), lowB = lowA;
    __m256i highA = _mm256_set1_epi16(high), highB = highA;
    ptrdiff_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 16));
        lowA = _mm256_min_epi16(lowA, a);
        lowB = _mm256_min_epi16(lowB, b);
        highA = _mm256_max_epi16(highA, a);
        highB = _mm256_max_epi16(highB, b);
    }
    alignas(32) int16_t lows[16];
    alignas(32) int16_t highs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), _mm256_min_epi16(lowA, lowB));
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), _mm256_max_epi16(highA, highB));
    int16_t least = low;
    int16_t most = high;
    for (int lane = 0; lane < 16; ++lane) {
        least = lows[lane] < least ? lows[lane] : least;
        most = highs[lane] > most ? highs[lane] : most;
    }
    for (; i < count; ++i) {
        least = from[i] < least ? from[i] : least;
        most = from[i] > most ? from[i] : most;
    }
    low = least;
    high = most;
}

KYMAR_SCAN_AVX2 void FourSumsAvx2(const float* from, ptrdiff_t count, double partial[4])
{
    // Lane k adds the values k, k + 4, ... in their order: the plain loop's sums exactly.
    __m256d sums = _mm256_loadu_pd(partial);
    // Widening floats to doubles is exact, so rounding happens only in the additions. The sums go
    // on from what partial holds. A count of 6 adds one quadruple and leaves out the values 4 and
    // 5.
    for (ptrdiff_t i = 0; i + 4 <= count; i += 4)
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_loadu_ps(from + i)));
    _mm256_storeu_pd(partial, sums);
}

KYMAR_SCAN_AVX2 bool OrderKeysFourSumsAvx2(const float* from, ptrdiff_t count, int32_t& low, int32_t& high,
                                           double partial[4])
{
    OrderKeyLanes lanes(low, high);
    // Lane k adds the values k, k + 4, ... in their order, as FourSumsAvx2 does.
    __m256d sums = _mm256_loadu_pd(partial);
    ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 8));
        lanes.Add(a, b);
        const __m256 fa = _mm256_castsi256_ps(a);
        const __m256 fb = _mm256_castsi256_ps(b);
        // The quadruples go in by rising index, low half before high half, because floating-point
        // addition depends on its order; adding them to each other first could change the last
        // bits.
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(fa)));
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(fa, 1)));
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(fb)));
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(fb, 1)));
    }
    // Sums the whole quadruples left, three at most, with an index of its own: i must stay at the
    // first value whose key is not yet taken. With count 23, q adds the values 16 to 19, while
    // Finish takes the keys of 16 to 22.
    for (ptrdiff_t q = i; q + 4 <= count; q += 4)
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_loadu_ps(from + q)));
    _mm256_storeu_pd(partial, sums);
    return lanes.Finish(from, i, count, low, high);
}

KYMAR_SCAN_AVX2 void FloatsOfInt16Avx2(const int16_t* from, ptrdiff_t count, float* out)
{
    ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v))));
        _mm256_storeu_ps(out + i + 8, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1))));
    }
    for (; i < count; ++i)
        out[i] = static_cast<float>(from[i]);
}

KYMAR_SCAN_AVX2 void ScaledFloatsOfInt16Avx2(const int16_t* from, ptrdiff_t count, float scale, float* out)
{
    const __m256 factor = _mm256_set1_ps(scale);
    ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)));
        // Each 16-bit integer fits a float's 24-bit significand, so the conversion is exact and
        // this multiply is the one rounding, as in the tail below.
        _mm256_storeu_ps(out + i, _mm256_mul_ps(a, factor));
        _mm256_storeu_ps(out + i + 8, _mm256_mul_ps(b, factor));
    }
    for (; i < count; ++i)
        out[i] = static_cast<float>(from[i]) * scale;
}

KYMAR_SCAN_AVX2 bool FoldFloatsAvx2(const float* values, ptrdiff_t count, float& minimum, float& maximum)
{
    __m256 highA = _mm256_set1_ps(maximum), highB = highA;
    __m256 lowA = _mm256_set1_ps(minimum), lowB = lowA;
    __m256 nan = _mm256_setzero_ps();
    ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = _mm256_loadu_ps(values + i);
        const __m256 b = _mm256_loadu_ps(values + i + 8);
        // max(x, running) keeps the running value where x is a NaN.
        highA = _mm256_max_ps(a, highA);
        highB = _mm256_max_ps(b, highB);
        lowA = _mm256_min_ps(a, lowA);
        lowB = _mm256_min_ps(b, lowB);
        // A value compared with itself is unordered just when it is a NaN, and the or keeps the
        // lane marked; the folds above pass over a NaN and would leave no trace of it.
        nan = _mm256_or_ps(nan, _mm256_or_ps(_mm256_cmp_ps(a, a, _CMP_UNORD_Q), _mm256_cmp_ps(b, b, _CMP_UNORD_Q)));
    }
    alignas(32) float highs[8];
    alignas(32) float lows[8];
    _mm256_store_ps(highs, _mm256_max_ps(highA, highB));
    _mm256_store_ps(lows, _mm256_min_ps(lowA, lowB));
    float most = maximum;
    float least = minimum;
    for (int lane = 0; lane < 8; ++lane) {
        most = highs[lane] > most ? highs[lane] : most;
        least = lows[lane] < least ? lows[lane] : least;
    }
    bool anyNan = _mm256_movemask_ps(nan) != 0;
    for (; i < count; ++i) {
        const float v = values[i];
        anyNan |= v != v;
        most = v > most ? v : most;
        least = v < least ? v : least;
    }
    minimum = least;
    maximum = most;
    return anyNan;
}

KYMAR_SCAN_AVX2 ptrdiff_t FirstEqualInt16Avx2(const int16_t* from, ptrdiff_t count, int16_t value)
{
    const __m256i wanted = _mm256_set1_epi16(value);
    ptrdiff_t i = 0;
    // Blocks are taken in rising order and the lowest set bit wins, so the first match is
    // returned. A match in lane 5 sets the mask bits 10 and 11; ctz gives 10, halved to 5.
    for (; i + 16 <= count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        // Two mask bits per 16-bit lane.
        const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, wanted)));
        if (mask)
            return i + __builtin_ctz(mask) / 2;
    }
    for (; i < count; ++i)
        if (from[i] == value)
            return i;
    return count;
}

KYMAR_SCAN_AVX2 ptrdiff_t FirstEqualFloatAvx2(const float* from, ptrdiff_t count, float value)
{
    const __m256 wanted = _mm256_set1_ps(value);
    ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // One mask bit per lane here, so the bit number is the lane itself. The ordered compare is
        // false for NaNs, so a NaN as value runs through to count.
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(from + i), wanted, _CMP_EQ_OQ));
        if (mask)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; i < count; ++i)
        if (from[i] == value)
            return i;
    return count;
}

} // namespace KymarBlockData::scan

#else

namespace KymarBlockData::scan {

// The stubs below leave their output arguments untouched, so their results mean nothing; the false
// answer here tells callers to stay on the plain loops.
bool HaveScanAvx2() { return false; }
bool OrderKeysAvx2(const float*, ptrdiff_t, int32_t&, int32_t&) { return false; }
void MinMaxInt16Avx2(const int16_t*, ptrdiff_t, int16_t&, int16_t&) {}
void MinMaxSumInt16Avx2(const int16_t*, ptrdiff_t, int16_t&, int16_t&, int64_t&) {}
void FourSumsAvx2(const float*, ptrdiff_t, double*) {}
bool OrderKeysFourSumsAvx2(const float*, ptrdiff_t, int32_t&, int32_t&, double*) { return false; }
void FloatsOfInt16Avx2(const int16_t*, ptrdiff_t, float*) {}
void ScaledFloatsOfInt16Avx2(const int16_t*, ptrdiff_t, float, float*) {}
bool FoldFloatsAvx2(const float*, ptrdiff_t, float&, float&) { return false; }
ptrdiff_t FirstEqualInt16Avx2(const int16_t*, ptrdiff_t count, int16_t) { return count; }
ptrdiff_t FirstEqualFloatAvx2(const float*, ptrdiff_t count, float) { return count; }

} // namespace KymarBlockData::scan

#endif
