// A floor under the PackBits coding of 16-bit samples' plane area, found without building
// the planes. A repeat record of n equal bytes saves n - 2 bytes on them; its n bytes hold
// n - 1 equal neighbours. So no coding is shorter than the area less its equal neighbours.
// Inside plane p (p from 1 to 16: bit p - 1 of the difference's magnitude) bytes k and
// k + 1 are equal when that bit agrees between samples 8k + t and 8k + 8 + t for every t
// from 0 to 7; the sign plane and the 16 places where one plane meets the next are counted
// as equal throughout.
#include <bit>
#include <cstdint>
#include <cstring>

#include "app/data/blocks/DataMunger.h"
#include "app/data/blocks/internal/PlaneKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// GCC 12 takes the deliberately undefined pass-through operand inside its own 512-bit
// intrinsics for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define KYMAR_FLOOR_AVX2 __attribute__((target("avx2,popcnt")))
#define KYMAR_FLOOR_AVX512 __attribute__((target("avx512f,avx512bw")))
#endif

namespace Pack::internal {

namespace {

constexpr uint32_t kBytesPerGroupPlane = 4;
constexpr uint32_t kMagnitudePlanes = DataMungerTraitsInt16::kPlanes - 1;
constexpr uint32_t kSpan = 8;

int16_t SampleAt(const int16_t* samples, uint32_t i)
{
    int16_t sample = 0;
    std::memcpy(&sample, samples + i, sizeof sample);
    return sample;
}

// The magnitude of sample i's difference; the padding of the last group has none.
uint32_t MagnitudeAt(uint32_t count, const int16_t* samples, uint32_t i)
{
    if (i >= count)
        return 0;
    const int32_t before = i > 0 ? SampleAt(samples, i - 1) : 0;
    const int32_t difference = SampleAt(samples, i) - before;
    return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}

// The equal magnitude bytes of neighbour pairs [first, last).
uint32_t EqualPairs(uint32_t count, const int16_t* samples, uint32_t first, uint32_t last)
{
    uint32_t equal = 0;
    for (uint32_t k = first; k < last; ++k) {
        uint32_t differ = 0;
        for (uint32_t t = 0; t < kSpan; ++t)
            differ |= MagnitudeAt(count, samples, kSpan * k + t) ^ MagnitudeAt(count, samples, kSpan * k + kSpan + t);
        equal += kMagnitudePlanes - static_cast<uint32_t>(std::popcount(differ));
    }
    return equal;
}

uint32_t FloorOf(uint32_t groups, uint32_t magnitudeEqual)
{
    const uint32_t bytesPerPlane = groups * kBytesPerGroupPlane;
    const uint32_t area = DataMungerTraitsInt16::kPlanes * bytesPerPlane;
    const uint32_t equal = magnitudeEqual + (bytesPerPlane - 1) + (DataMungerTraitsInt16::kPlanes - 1);
    return equal >= area ? 0 : area - equal;
}

#ifdef KYMAR_FLOOR_AVX2

KYMAR_FLOOR_AVX2 inline __m256i MagnitudesAt(const int16_t* samples, uint32_t i)
{
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i - 1));
    return _mm256_sub_epi16(_mm256_max_epi16(now, before), _mm256_min_epi16(now, before));
}

// Sixteen 16-bit lanes, each the OR of one half of one of the eight vectors.
KYMAR_FLOOR_AVX2 inline __m256i OrOfHalves(const __m256i (&x)[8])
{
    __m256i pairs[4];
    for (int i = 0; i < 4; ++i)
        pairs[i] = _mm256_or_si256(_mm256_unpacklo_epi16(x[2 * i], x[2 * i + 1]),
                                   _mm256_unpackhi_epi16(x[2 * i], x[2 * i + 1]));
    __m256i quads[2];
    for (int i = 0; i < 2; ++i)
        quads[i] = _mm256_or_si256(_mm256_unpacklo_epi32(pairs[2 * i], pairs[2 * i + 1]),
                                   _mm256_unpackhi_epi32(pairs[2 * i], pairs[2 * i + 1]));
    return _mm256_or_si256(_mm256_unpacklo_epi64(quads[0], quads[1]), _mm256_unpackhi_epi64(quads[0], quads[1]));
}

// The set bits of the bytes, summed per 64-bit lane.
KYMAR_FLOOR_AVX2 inline __m256i BitCounts(__m256i v)
{
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256());
}

// Pairs from 2 on, sixteen at a time while their samples lie inside, then as many as still
// are; the rest one by one.
// A vector of 16 magnitudes holds pairs k (lanes 0 to 7 against 8 to 15) and k + 1 (lanes
// 8 to 15 against the next vector's first eight).
KYMAR_FLOOR_AVX2 uint32_t EqualPairsAvx2(uint32_t count, const int16_t* samples, uint32_t pairs)
{
    constexpr uint32_t kVector = 16;
    constexpr uint32_t kBatch = 8;
    uint32_t equal = EqualPairs(count, samples, 0, pairs < 2 ? pairs : 2);
    uint32_t k = 2;
    __m256i differing = _mm256_setzero_si256();
    // Whole batches, then one of the vectors still inside (lanes of zeros count nothing).
    for (;;) {
        uint32_t vectors = 0;
        while (vectors < kBatch && k + 2 * (vectors + 1) <= pairs && kSpan * k + (vectors + 2) * kVector <= count)
            ++vectors;
        if (vectors == 0)
            break;
        __m256i differ[kBatch];
        __m256i current = MagnitudesAt(samples, kSpan * k);
        for (uint32_t j = 0; j < kBatch; ++j) {
            if (j >= vectors) {
                differ[j] = _mm256_setzero_si256();
                continue;
            }
            const __m256i next = MagnitudesAt(samples, kSpan * k + kVector * (j + 1));
            differ[j] = _mm256_xor_si256(current, _mm256_permute2x128_si256(current, next, 0x21));
            current = next;
        }
        differing = _mm256_add_epi64(differing, BitCounts(OrOfHalves(differ)));
        k += 2 * vectors;
    }
    alignas(32) uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), differing);
    equal += (k - 2) * kMagnitudePlanes - static_cast<uint32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    return equal + EqualPairs(count, samples, k, pairs);
}

// The same in 512-bit vectors: 32 magnitudes hold four pairs, one in each 128-bit lane.
KYMAR_FLOOR_AVX512 inline __m512i MagnitudesAt512(const int16_t* samples, uint32_t i)
{
    const __m512i now = _mm512_loadu_si512(samples + i);
    const __m512i before = _mm512_loadu_si512(samples + i - 1);
    return _mm512_sub_epi16(_mm512_max_epi16(now, before), _mm512_min_epi16(now, before));
}

KYMAR_FLOOR_AVX512 inline __m512i OrOfQuarters(const __m512i (&x)[8])
{
    __m512i pairs[4];
    for (int i = 0; i < 4; ++i)
        pairs[i] = _mm512_or_si512(_mm512_unpacklo_epi16(x[2 * i], x[2 * i + 1]),
                                   _mm512_unpackhi_epi16(x[2 * i], x[2 * i + 1]));
    __m512i quads[2];
    for (int i = 0; i < 2; ++i)
        quads[i] = _mm512_or_si512(_mm512_unpacklo_epi32(pairs[2 * i], pairs[2 * i + 1]),
                                   _mm512_unpackhi_epi32(pairs[2 * i], pairs[2 * i + 1]));
    return _mm512_or_si512(_mm512_unpacklo_epi64(quads[0], quads[1]), _mm512_unpackhi_epi64(quads[0], quads[1]));
}

KYMAR_FLOOR_AVX512 inline __m512i BitCounts512(__m512i v)
{
    const __m512i table = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4));
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i low = _mm512_shuffle_epi8(table, _mm512_and_si512(v, nibble));
    const __m512i high = _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
    return _mm512_sad_epu8(_mm512_add_epi8(low, high), _mm512_setzero_si512());
}

KYMAR_FLOOR_AVX512 uint32_t EqualPairsAvx512(uint32_t count, const int16_t* samples, uint32_t pairs)
{
    constexpr uint32_t kVector = 32;
    constexpr uint32_t kBatch = 8;
    constexpr uint32_t kFirst = 4;
    uint32_t equal = EqualPairs(count, samples, 0, pairs < kFirst ? pairs : kFirst);
    uint32_t k = kFirst;
    __m512i differing = _mm512_setzero_si512();
    for (;;) {
        uint32_t vectors = 0;
        while (vectors < kBatch && k + 4 * (vectors + 1) <= pairs && kSpan * k + (vectors + 2) * kVector <= count)
            ++vectors;
        if (vectors == 0)
            break;
        __m512i differ[kBatch];
        __m512i current = MagnitudesAt512(samples, kSpan * k);
        for (uint32_t j = 0; j < kBatch; ++j) {
            if (j >= vectors) {
                differ[j] = _mm512_setzero_si512();
                continue;
            }
            const __m512i next = MagnitudesAt512(samples, kSpan * k + kVector * (j + 1));
            differ[j] = _mm512_xor_si512(current, _mm512_alignr_epi64(next, current, 2));
            current = next;
        }
        differing = _mm512_add_epi64(differing, BitCounts512(OrOfQuarters(differ)));
        k += 4 * vectors;
    }
    alignas(64) uint64_t sums[8];
    _mm512_store_si512(sums, differing);
    uint64_t total = 0;
    for (uint64_t sum : sums)
        total += sum;
    equal += (k - kFirst) * kMagnitudePlanes - static_cast<uint32_t>(total);
    return equal + EqualPairs(count, samples, k, pairs);
}

#endif

} // namespace

uint32_t CodedSizeFloorInt16Plain(uint32_t count, const int16_t* samples)
{
    const uint32_t groups = (count + kGroupSamples - 1) / kGroupSamples;
    if (groups == 0)
        return 0;
    return FloorOf(groups, EqualPairs(count, samples, 0, groups * kBytesPerGroupPlane - 1));
}

#ifdef KYMAR_FLOOR_AVX2

uint32_t CodedSizeFloorInt16Avx2(uint32_t count, const int16_t* samples)
{
    const uint32_t groups = (count + kGroupSamples - 1) / kGroupSamples;
    if (groups == 0)
        return 0;
    return FloorOf(groups, EqualPairsAvx2(count, samples, groups * kBytesPerGroupPlane - 1));
}

uint32_t CodedSizeFloorInt16Avx512(uint32_t count, const int16_t* samples)
{
    const uint32_t groups = (count + kGroupSamples - 1) / kGroupSamples;
    if (groups == 0)
        return 0;
    return FloorOf(groups, EqualPairsAvx512(count, samples, groups * kBytesPerGroupPlane - 1));
}

uint32_t CodedSizeFloorInt16Fast(uint32_t count, const int16_t* samples)
{
    if (HaveAvx512Kernels())
        return CodedSizeFloorInt16Avx512(count, samples);
    if (HaveAvx2Kernels())
        return CodedSizeFloorInt16Avx2(count, samples);
    return CodedSizeFloorInt16Plain(count, samples);
}

#else

uint32_t CodedSizeFloorInt16Avx2(uint32_t count, const int16_t* samples)
{
    return CodedSizeFloorInt16Plain(count, samples);
}
uint32_t CodedSizeFloorInt16Avx512(uint32_t count, const int16_t* samples)
{
    return CodedSizeFloorInt16Plain(count, samples);
}
uint32_t CodedSizeFloorInt16Fast(uint32_t count, const int16_t* samples)
{
    return CodedSizeFloorInt16Plain(count, samples);
}

#endif

} // namespace Pack::internal
