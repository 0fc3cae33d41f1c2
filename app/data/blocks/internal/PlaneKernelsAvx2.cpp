// The bit-plane stages of 16-bit packing and the reverse stages in 256-bit vectors, for
// processors that have them (chosen at run time; every function here carries the target
// itself, so nothing of it reaches code that runs elsewhere).
#include <bit>
#include <cstring>

#include "app/data/blocks/DataMunger.h"
#include "app/data/blocks/internal/PlaneKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define KYMAR_AVX2 __attribute__((target("avx2")))
#define KYMAR_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

namespace Pack::internal {

namespace {

constexpr uint32_t kGroup = kGroupSamples;
constexpr uint32_t kInt16Planes = DataMungerTraitsInt16::kPlanes;
constexpr uint32_t kFloatPlanes = DataMungerTraitsFloat::kPlanes;
constexpr uint32_t kLanes = 8;
constexpr int kExponentBits = 0x7F800000;

uint32_t Groups(uint32_t samples) { return (samples + kGroup - 1) / kGroup; }

// 0xFF in byte lane i where bit i of the word is set.
KYMAR_AVX2_INLINE __m256i BitBytes(uint32_t bits)
{
    const __m256i byteOf = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                            3, 3, 3, 3, 3, 3);
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                           32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byteOf);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOf), bitOf);
}

// Running sums of the sixteen 16-bit lanes (from 0).
KYMAR_AVX2_INLINE __m256i PrefixSum(__m256i x)
{
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 2));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 4));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 8));
    __m256i last = _mm256_shufflehi_epi16(x, 0xFF);
    last = _mm256_unpackhi_epi64(last, last);
    // The low half's total goes on into the high half.
    return _mm256_add_epi16(x, _mm256_permute2x128_si256(last, last, 0x08));
}

// Lane 15 in every lane.
KYMAR_AVX2_INLINE __m256i LastLane(__m256i x)
{
    __m256i last = _mm256_shufflehi_epi16(x, 0xFF);
    last = _mm256_unpackhi_epi64(last, last);
    return _mm256_permute2x128_si256(last, last, 0x11);
}

// The 32 samples of one group, continued from carry (every lane holds the sample before).
// Bits of the words gather in byte lanes: planes 1 to 8 give the magnitude's low byte,
// planes 9 to 16 its high byte, plane 0 the sign.
KYMAR_AVX2_INLINE void SpreadGroup(const uint32_t* planes, uint32_t groups, int16_t* out, __m256i& carry)
{
    const __m256i sign = _mm256_and_si256(BitBytes(planes[0]), _mm256_set1_epi8(1));
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (uint32_t plane = 1; plane < kInt16Planes; ++plane) {
        // No test for an empty plane: on recorded signals which planes are empty changes
        // from group to group, and the mispredicted branches cost more than the plane.
        const uint32_t bits = planes[plane * groups];
        const uint32_t bit = plane - 1;
        const __m256i mask = BitBytes(bits);
        if (bit < 8)
            low = _mm256_or_si256(low, _mm256_and_si256(mask, _mm256_set1_epi8(static_cast<char>(1u << bit))));
        else
            high = _mm256_or_si256(high, _mm256_and_si256(mask, _mm256_set1_epi8(static_cast<char>(1u << (bit - 8)))));
    }
    const __m256i zero = _mm256_setzero_si256();
    // 16-bit lanes of samples 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i magnitudeA = _mm256_unpacklo_epi8(low, high);
    const __m256i magnitudeB = _mm256_unpackhi_epi8(low, high);
    const __m256i signA = _mm256_unpacklo_epi8(sign, zero);
    const __m256i signB = _mm256_unpackhi_epi8(sign, zero);
    // Odd words are negative differences: -(magnitude) = ~magnitude + 1.
    const __m256i a = _mm256_add_epi16(_mm256_xor_si256(magnitudeA, _mm256_sub_epi16(zero, signA)), signA);
    const __m256i b = _mm256_add_epi16(_mm256_xor_si256(magnitudeB, _mm256_sub_epi16(zero, signB)), signB);
    const __m256i first = PrefixSum(_mm256_permute2x128_si256(a, b, 0x20));
    const __m256i second = PrefixSum(_mm256_permute2x128_si256(a, b, 0x31));
    const __m256i firstTotal = LastLane(first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi16(first, carry));
    const __m256i middle = _mm256_add_epi16(carry, firstTotal);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_add_epi16(second, middle));
    carry = _mm256_add_epi16(middle, LastLane(second));
}

template <int Width, uint32_t Mask>
KYMAR_AVX2_INLINE void Stage(__m256i* rows)
{
    const __m256i lanes = _mm256_set1_epi32(static_cast<int>(Mask));
    for (int k = 0; k < 32; k = (k + Width + 1) & ~Width) {
        const __m256i t = _mm256_and_si256(_mm256_xor_si256(rows[k], _mm256_srli_epi32(rows[k + Width], Width)), lanes);
        rows[k] = _mm256_xor_si256(rows[k], t);
        rows[k + Width] = _mm256_xor_si256(rows[k + Width], _mm256_slli_epi32(t, Width));
    }
}

// Bit 31 - c of row r becomes bit 31 - r of row c, in each of eight lanes.
KYMAR_AVX2_INLINE void Transpose32(__m256i* rows)
{
    Stage<16, 0x0000FFFF>(rows);
    Stage<8, 0x00FF00FF>(rows);
    Stage<4, 0x0F0F0F0F>(rows);
    Stage<2, 0x33333333>(rows);
    Stage<1, 0x55555555>(rows);
}

// Rows hold word i of eight groups; writes each group's 32 words.
KYMAR_AVX2_INLINE void StoreGroups(const __m256i* rows, uint32_t* out)
{
    for (uint32_t i = 0; i < kGroup; i += kLanes) {
        const __m256i* r = rows + i;
        const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
        const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
        const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
        const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
        const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
        const __m256i u[8] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                              _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3),
                              _mm256_unpacklo_epi64(t4, t6), _mm256_unpackhi_epi64(t4, t6),
                              _mm256_unpacklo_epi64(t5, t7), _mm256_unpackhi_epi64(t5, t7)};
        for (uint32_t lane = 0; lane < 4; ++lane) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lane * kGroup + i),
                                _mm256_permute2x128_si256(u[lane], u[lane + 4], 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (lane + 4) * kGroup + i),
                                _mm256_permute2x128_si256(u[lane], u[lane + 4], 0x31));
        }
    }
}

// The reverse difference of eight groups (lane l holds group l's stored word i in row i)
// without a float of all-ones exponent. Each group's running sums are formed on their own
// and moved on by the sum at the group's start; that holds only where every step came out
// as the step of the one running chain would, which is checked step by step. Otherwise
// false, and the rows are as they were.
KYMAR_AVX2_INLINE bool SumRows(__m256i* rows, float& previous)
{
    const __m256i exponent = _mm256_set1_epi32(kExponentBits);
    __m256i special = _mm256_setzero_si256();
    for (uint32_t i = 0; i < kGroup; ++i)
        special = _mm256_or_si256(special, _mm256_cmpeq_epi32(_mm256_and_si256(rows[i], exponent), exponent));
    if (!_mm256_testz_si256(special, special))
        return false;

    __m256 local[kGroup];
    local[0] = _mm256_castsi256_ps(rows[0]);
    for (uint32_t i = 1; i < kGroup; ++i)
        local[i] = _mm256_add_ps(local[i - 1], _mm256_castsi256_ps(rows[i]));
    alignas(32) float totals[kLanes];
    alignas(32) float starts[kLanes];
    _mm256_store_ps(totals, local[kGroup - 1]);
    float start = previous;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        starts[lane] = start;
        start = start + totals[lane];
    }
    const __m256 startRow = _mm256_load_ps(starts);
    __m256 before = startRow;
    __m256i same = _mm256_set1_epi32(-1);
    for (uint32_t i = 0; i < kGroup; ++i) {
        const __m256 candidate = _mm256_add_ps(startRow, local[i]);
        const __m256 step = _mm256_add_ps(before, _mm256_castsi256_ps(rows[i]));
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_castps_si256(step), _mm256_castps_si256(candidate)));
        local[i] = candidate;
        before = candidate;
    }
    if (_mm256_movemask_epi8(same) != -1)
        return false;
    for (uint32_t i = 0; i < kGroup; ++i)
        rows[i] = _mm256_castps_si256(local[i]);
    previous = start;
    return true;
}

// The plain reverse difference in place (see SumInPlace of the SSE2 kernels).
void SumWords(uint32_t* words, uint32_t count, float& previous)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stored = words[i];
        if ((stored & 0x7F800000u) == 0x7F800000u) {
            previous = 0;
            continue;
        }
        previous = std::bit_cast<float>(stored) + previous;
        words[i] = std::bit_cast<uint32_t>(previous);
    }
}

// Sixteen 16-bit lanes of x and y as 32 bytes in sample order (each lane's value must fit).
KYMAR_AVX2_INLINE __m256i PackInOrder(__m256i x, __m256i y)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8);
}

// The planes of one group of 32 samples, before[i] being the sample before samples[i]. A
// word is the magnitude of the difference shifted up by one with the sign below it: plane
// 0 is the sign, planes 1 to 8 the magnitude's low byte, planes 9 to 16 its high byte. The
// magnitude fits 16 bits, so lanes of 16 bits take it without the 17-bit difference.
KYMAR_AVX2_INLINE void MungeGroup(const int16_t* samples, const int16_t* before, uint32_t* planes, uint32_t groups)
{
    const __m256i mask = _mm256_set1_epi16(0xFF);
    __m256i low[2];
    __m256i high[2];
    __m256i negative[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 16 * half));
        const __m256i then = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + 16 * half));
        negative[half] = _mm256_cmpgt_epi16(then, now);
        const __m256i difference = _mm256_sub_epi16(now, then);
        const __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(difference, negative[half]), negative[half]);
        low[half] = _mm256_and_si256(magnitude, mask);
        high[half] = _mm256_srli_epi16(magnitude, 8);
    }
    planes[0] = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(negative[0], negative[1]), 0xD8)));
    __m256i lowBytes = PackInOrder(low[0], low[1]);
    __m256i highBytes = PackInOrder(high[0], high[1]);
    // Each doubling brings the next lower bit of every byte to its top.
#pragma GCC unroll 8
    for (uint32_t bit = 8; bit >= 1; --bit) {
        planes[bit * groups] = static_cast<uint32_t>(_mm256_movemask_epi8(lowBytes));
        planes[(bit + 8) * groups] = static_cast<uint32_t>(_mm256_movemask_epi8(highBytes));
        lowBytes = _mm256_add_epi8(lowBytes, lowBytes);
        highBytes = _mm256_add_epi8(highBytes, highBytes);
    }
}

} // namespace

bool HaveAvx2Kernels()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

KYMAR_AVX2 void MungeInt16Avx2(uint32_t count, const int16_t* samples, uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const uint32_t full = count / kGroup;
    if (full > 0) {
        // The first sample follows 0.
        int16_t before[kGroup];
        before[0] = 0;
        std::memcpy(before + 1, samples, (kGroup - 1) * sizeof(int16_t));
        MungeGroup(samples, before, planes, groups);
    }
    for (uint32_t group = 1; group < full; ++group)
        MungeGroup(samples + group * kGroup, samples + group * kGroup - 1, planes + group, groups);
    if (full == groups)
        return;
    // The last group, padded: its padding words are 0, as a repeat of the last sample gives.
    int16_t last[kGroup + 1];
    const uint32_t first = full * kGroup;
    const uint32_t n = count - first;
    last[0] = first > 0 ? samples[first - 1] : 0;
    std::memcpy(last + 1, samples + first, n * sizeof(int16_t));
    for (uint32_t i = n + 1; i <= kGroup; ++i)
        last[i] = last[n];
    MungeGroup(last + 1, last, planes + full, groups);
}

KYMAR_AVX2 void UnmungeInt16Avx2(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const uint32_t full = count / kGroup;
    __m256i carry = _mm256_setzero_si256();
    for (uint32_t group = 0; group < full; ++group)
        SpreadGroup(planes + group, groups, samples + group * kGroup, carry);
    if (full == groups)
        return;
    int16_t last[kGroup];
    SpreadGroup(planes + full, groups, last, carry);
    std::memcpy(samples + full * kGroup, last, (count - full * kGroup) * sizeof(int16_t));
}

KYMAR_AVX2 void UnmungeFloatAvx2(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const uint32_t full = count / kGroup;
    float previous = 0;
    uint32_t group = 0;
    __m256i rows[kFloatPlanes];
    for (; group + kLanes <= full; group += kLanes) {
        for (uint32_t plane = 0; plane < kFloatPlanes; ++plane)
            rows[plane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + plane * groups + group));
        Transpose32(rows);
        const bool summed = SumRows(rows, previous);
        StoreGroups(rows, values + group * kGroup);
        if (!summed)
            SumWords(values + group * kGroup, kLanes * kGroup, previous);
    }
    // The groups left over, one at a time.
    uint32_t words[kGroup];
    for (; group < groups; ++group) {
        std::memset(words, 0, sizeof words);
        for (uint32_t plane = 0; plane < kFloatPlanes; ++plane) {
            for (uint32_t bits = planes[plane * groups + group]; bits != 0; bits &= bits - 1)
                words[31 - std::countr_zero(bits)] |= 1u << (31 - plane);
        }
        const uint32_t first = group * kGroup;
        const uint32_t n = count - first < kGroup ? count - first : kGroup;
        SumWords(words, n, previous);
        std::memcpy(values + first, words, n * sizeof(uint32_t));
    }
}

} // namespace Pack::internal

#else

namespace Pack::internal {

bool HaveAvx2Kernels() { return false; }
void MungeInt16Avx2(uint32_t count, const int16_t* samples, uint32_t* planes)
{
    MungeInt16Transposed(count, samples, planes);
}
void UnmungeInt16Avx2(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    UnmungeInt16Plain(count, samples, planes);
}
void UnmungeFloatAvx2(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    UnmungeFloatPlain(count, values, planes);
}

} // namespace Pack::internal

#endif
