// The fast reverse bit-plane stages. 16-bit planes are spread into samples eight at a
// time through a table of bytes; float planes are transposed four groups at a time. Both
// give exactly what the plain forms give (the tests hold them to it).
#include "app/data/blocks/internal/PlaneKernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "app/data/blocks/DataMunger.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The kernels run once per group: kept inline, their running sums stay in registers.
#define KYMAR_INLINE inline __attribute__((always_inline))

namespace Pack::internal {

namespace {

constexpr uint32_t kGroup = kGroupSamples;
constexpr uint32_t kInt16Planes = DataMungerTraitsInt16::kPlanes;
constexpr uint32_t kFloatPlanes = DataMungerTraitsFloat::kPlanes;
constexpr uint32_t kExponentMask = 0x7F800000;

uint32_t Groups(uint32_t samples) { return (samples + kGroup - 1) / kGroup; }

#if defined(__SSE2__)

// Lane i of entry b is bit i of b.
struct alignas(16) SpreadTable {
    std::array<std::array<uint16_t, 8>, 256> lanes;
};

constexpr SpreadTable MakeSpreadTable()
{
    SpreadTable table{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t i = 0; i < 8; ++i)
            table.lanes[b][i] = static_cast<uint16_t>((b >> i) & 1);
    }
    return table;
}

constexpr SpreadTable kSpread = MakeSpreadTable();

KYMAR_INLINE __m128i Spread(uint32_t byte) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.lanes[byte].data())); }

// Running sums of the eight 16-bit lanes, continued from carry (all lanes hold it);
// carry becomes the last sum.
KYMAR_INLINE __m128i PrefixSum(__m128i d, __m128i& carry)
{
    d = _mm_add_epi16(d, _mm_slli_si128(d, 2));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
    d = _mm_add_epi16(d, carry);
    const __m128i high = _mm_shufflehi_epi16(d, 0xFF);
    carry = _mm_unpackhi_epi64(high, high);
    return d;
}

// The 32 samples of one group, continued from carry.
KYMAR_INLINE void SpreadGroup(const uint32_t* planes, uint32_t groups, int16_t* out, __m128i& carry)
{
    __m128i sign[4];
    __m128i magnitude[4];
    const uint32_t signs = planes[0];
    for (uint32_t q = 0; q < 4; ++q) {
        sign[q] = Spread((signs >> (8 * q)) & 0xFF);
        magnitude[q] = _mm_setzero_si128();
    }
    // Plane j carries bit j of the word; the magnitude is the word without its bit 0.
    for (uint32_t plane = 1; plane < kInt16Planes; ++plane) {
        const uint32_t bits = planes[plane * groups];
        if (bits == 0)
            continue;
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(plane - 1));
        for (uint32_t q = 0; q < 4; ++q)
            magnitude[q] = _mm_or_si128(magnitude[q], _mm_sll_epi16(Spread((bits >> (8 * q)) & 0xFF), shift));
    }
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t q = 0; q < 4; ++q) {
        // Odd words are negative differences: -(magnitude) = ~magnitude + 1.
        const __m128i negative = _mm_sub_epi16(zero, sign[q]);
        const __m128i difference = _mm_add_epi16(_mm_xor_si128(magnitude[q], negative), sign[q]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * q), PrefixSum(difference, carry));
    }
}

// Transposes 32 x 32 bits in each of four lanes: bit 31 - c of row r becomes bit 31 - r
// of row c (the transposition is its own inverse).
KYMAR_INLINE void Transpose32(__m128i* rows)
{
    uint32_t mask = 0x0000FFFF;
    for (int width = 16; width != 0; width >>= 1, mask ^= mask << width) {
        const __m128i lanes = _mm_set1_epi32(static_cast<int>(mask));
        const __m128i shift = _mm_cvtsi32_si128(width);
        for (int k = 0; k < 32; k = (k + width + 1) & ~width) {
            const __m128i t = _mm_and_si128(_mm_xor_si128(rows[k], _mm_srl_epi32(rows[k + width], shift)), lanes);
            rows[k] = _mm_xor_si128(rows[k], t);
            rows[k + width] = _mm_xor_si128(rows[k + width], _mm_sll_epi32(t, shift));
        }
    }
}

// Rows hold word i of four groups; writes the groups' 32 words each, group by group.
KYMAR_INLINE void StoreGroups(const __m128i* rows, uint32_t* out)
{
    for (uint32_t i = 0; i < kGroup; i += 4) {
        const __m128i ab = _mm_unpacklo_epi32(rows[i], rows[i + 1]);
        const __m128i cd = _mm_unpacklo_epi32(rows[i + 2], rows[i + 3]);
        const __m128i abHigh = _mm_unpackhi_epi32(rows[i], rows[i + 1]);
        const __m128i cdHigh = _mm_unpackhi_epi32(rows[i + 2], rows[i + 3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(ab, cd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kGroup + i), _mm_unpackhi_epi64(ab, cd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * kGroup + i), _mm_unpacklo_epi64(abHigh, cdHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * kGroup + i), _mm_unpackhi_epi64(abHigh, cdHigh));
    }
}

#endif

// The stored float words of one group, from its planes.
void GatherFloatGroup(const uint32_t* planes, uint32_t groups, uint32_t* words)
{
    std::fill(words, words + kGroup, 0u);
    for (uint32_t plane = 0; plane < kFloatPlanes; ++plane) {
        for (uint32_t bits = planes[plane * groups]; bits != 0; bits &= bits - 1)
            words[31 - std::countr_zero(bits)] |= 1u << (31 - plane);
    }
}

// The reverse difference over stored words in place. The sum of two floats rounded once
// to single precision is the extended-precision sum rounded to single precision: with 64
// bits of significand the intermediate rounding can never move the final one (64 >= 2 x
// 24 + 2), so stored files decode bit for bit.
void SumInPlace(uint32_t* words, uint32_t count, float& previous)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stored = words[i];
        if ((stored & kExponentMask) == kExponentMask) {
            previous = 0;
            continue;
        }
        previous = std::bit_cast<float>(stored) + previous;
        words[i] = std::bit_cast<uint32_t>(previous);
    }
}

} // namespace

void UnmungeInt16Sse2(uint32_t count, int16_t* samples, const uint32_t* planes)
{
#if defined(__SSE2__)
    const uint32_t groups = Groups(count);
    const uint32_t full = count / kGroup;
    __m128i carry = _mm_setzero_si128();
    for (uint32_t group = 0; group < full; ++group)
        SpreadGroup(planes + group, groups, samples + group * kGroup, carry);
    if (full == groups)
        return;
    // The last group, shorter than 32: through a group of scratch.
    int16_t last[kGroup];
    SpreadGroup(planes + full, groups, last, carry);
    std::memcpy(samples + full * kGroup, last, (count - full * kGroup) * sizeof(int16_t));
#else
    UnmungeInt16Plain(count, samples, planes);
#endif
}

void UnmungeFloatSse2(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const uint32_t full = count / kGroup;
    uint32_t group = 0;
#if defined(__SSE2__)
    constexpr uint32_t kLanes = 4;
    __m128i rows[kFloatPlanes];
    for (; group + kLanes <= full; group += kLanes) {
        for (uint32_t plane = 0; plane < kFloatPlanes; ++plane)
            rows[plane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + plane * groups + group));
        Transpose32(rows);
        StoreGroups(rows, values + group * kGroup);
    }
#endif
    uint32_t words[kGroup];
    for (; group < groups; ++group) {
        GatherFloatGroup(planes + group, groups, words);
        const uint32_t first = group * kGroup;
        std::memcpy(values + first, words, std::min(kGroup, count - first) * sizeof(uint32_t));
    }
    float previous = 0;
    SumInPlace(values, count, previous);
}

void MungeInt16Fast(uint32_t count, const int16_t* samples, uint32_t* planes)
{
    if (HaveAvx2Kernels())
        MungeInt16Avx2(count, samples, planes);
    else
        MungeInt16Transposed(count, samples, planes);
}

void UnmungeInt16Fast(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    if (HaveAvx512Kernels())
        UnmungeInt16Avx512(count, samples, planes);
    else if (HaveAvx2Kernels())
        UnmungeInt16Avx2(count, samples, planes);
    else
        UnmungeInt16Sse2(count, samples, planes);
}

void UnmungeFloatFast(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    if (HaveAvx512Kernels())
        UnmungeFloatAvx512(count, values, planes);
    else if (HaveAvx2Kernels())
        UnmungeFloatAvx2(count, values, planes);
    else
        UnmungeFloatSse2(count, values, planes);
}

} // namespace Pack::internal
