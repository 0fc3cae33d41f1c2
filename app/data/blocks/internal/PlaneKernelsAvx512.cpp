// The reverse bit-plane stages in 512-bit vectors with byte permutes and the Galois-field
// affine instruction, for processors that have them (chosen at run time; every function
// here carries the target itself). Sixteen groups are taken at a time: their plane words
// are turned from plane-major to group-major by a transposition of 32-bit words, and
// within a group every 8 x 8 block of bits is transposed by one affine instruction.
#include <bit>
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

#define KYMAR_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,gfni"
#define KYMAR_AVX512 __attribute__((target(KYMAR_AVX512_TARGET)))
#define KYMAR_AVX512_INLINE inline __attribute__((always_inline, target(KYMAR_AVX512_TARGET)))

namespace Pack::internal {

namespace {

constexpr uint32_t kGroup = kGroupSamples;
constexpr uint32_t kChunkGroups = 16;
constexpr uint32_t kExponentBits = 0x7F800000;
// Byte k of each quadword selects bit k: with it as the vector operand, the affine
// instruction gives byte k, bit i = bit k of the matrix quadword's byte 7 - i.
constexpr uint64_t kBitSelect = 0x8040201008040201ull;

uint32_t Groups(uint32_t samples) { return (samples + kGroup - 1) / kGroup; }

struct alignas(64) ByteTable {
    uint8_t bytes[64];
};
struct alignas(64) WordTable {
    uint32_t words[16];
};

// Rows of a 16 x 16 transposition stage of distance d: the top row keeps its columns
// without d and takes the bottom row's columns - d; the bottom row the other way round.
constexpr WordTable StageIndex(uint32_t d, bool top)
{
    WordTable table{};
    for (uint32_t j = 0; j < 16; ++j) {
        if (top)
            table.words[j] = (j & d) ? 16 + j - d : j;
        else
            table.words[j] = (j & d) ? 16 + j : j + d;
    }
    return table;
}

constexpr WordTable kStageTop[4] = {StageIndex(8, true), StageIndex(4, true), StageIndex(2, true), StageIndex(1, true)};
constexpr WordTable kStageBottom[4] = {StageIndex(8, false), StageIndex(4, false), StageIndex(2, false),
                                       StageIndex(1, false)};

// 16-bit groups: a row holds planes 1 to 16 (the magnitude's bits) as words 0 to 15.
// Quadword 2b + o gathers byte b of planes 8o + 1 ... 8o + 8, the highest plane first.
constexpr ByteTable MakeInt16Gather()
{
    ByteTable table{};
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t o = 0; o < 2; ++o)
            for (uint32_t m = 0; m < 8; ++m)
                table.bytes[8 * (2 * b + o) + (7 - m)] = static_cast<uint8_t>(4 * (8 * o + m) + b);
    return table;
}

// After the affine step quadword 2b + o holds byte o of the magnitudes of samples 8b to
// 8b + 7; each 128-bit lane b is interleaved into eight 16-bit samples.
constexpr ByteTable MakeInt16Interleave()
{
    ByteTable table{};
    for (uint32_t lane = 0; lane < 4; ++lane)
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t o = 0; o < 2; ++o)
                table.bytes[16 * lane + 2 * k + o] = static_cast<uint8_t>(8 * o + k);
    return table;
}

// Float groups: a row holds 16 planes as words. Quadword 4c + s gathers byte 3 - s (the
// bits of samples 8s to 8s + 7, the first highest) of the row's planes 8c to 8c + 7.
constexpr ByteTable MakeFloatGather()
{
    ByteTable table{};
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t m = 0; m < 8; ++m)
                table.bytes[8 * (4 * c + s) + m] = static_cast<uint8_t>(4 * (8 * c + m) + (3 - s));
    return table;
}

// After the affine step, byte k of quadword 4c + s of the planes 0-15 row (16-31 row) is
// byte 3 - c (1 - c) of the word of sample 8s + 7 - k. The words of samples `half` x 16
// onwards, picked from both rows (index bit 6 picks the second).
constexpr ByteTable MakeFloatWords(uint32_t half)
{
    ByteTable table{};
    for (uint32_t local = 0; local < 16; ++local) {
        const uint32_t sample = 16 * half + local;
        const uint32_t s = sample / 8;
        const uint32_t k = 7 - sample % 8;
        for (uint32_t byte = 0; byte < 4; ++byte) {
            const uint32_t c = 3 - byte;
            const uint32_t row = c / 2;
            table.bytes[4 * local + byte] = static_cast<uint8_t>(64 * row + 8 * (4 * (c % 2) + s) + k);
        }
    }
    return table;
}

constexpr ByteTable kInt16Gather = MakeInt16Gather();
constexpr ByteTable kInt16Interleave = MakeInt16Interleave();
constexpr ByteTable kFloatGather = MakeFloatGather();
constexpr ByteTable kFloatWordsLow = MakeFloatWords(0);
constexpr ByteTable kFloatWordsHigh = MakeFloatWords(1);

KYMAR_AVX512_INLINE __m512i Load(const ByteTable& table) { return _mm512_load_si512(table.bytes); }
KYMAR_AVX512_INLINE __m512i Load(const WordTable& table) { return _mm512_load_si512(table.words); }

// rows[i] word j becomes rows[j] word i.
KYMAR_AVX512_INLINE void Transpose16(__m512i* rows)
{
    for (uint32_t stage = 0; stage < 4; ++stage) {
        const uint32_t d = 8u >> stage;
        const __m512i top = Load(kStageTop[stage]);
        const __m512i bottom = Load(kStageBottom[stage]);
        for (uint32_t i = 0; i < 16; ++i) {
            if (i & d)
                continue;
            const __m512i a = rows[i];
            const __m512i b = rows[i + d];
            rows[i] = _mm512_permutex2var_epi32(a, top, b);
            rows[i + d] = _mm512_permutex2var_epi32(a, bottom, b);
        }
    }
}

// Loads planes first to first + 15 of a chunk's groups, group-major: rows[g] word j is
// plane first + j of group g. Groups beyond the chunk read as zero.
KYMAR_AVX512_INLINE void LoadChunk(const uint32_t* planes, uint32_t groups, uint32_t first, __mmask16 present,
                                   __m512i* rows)
{
    for (uint32_t j = 0; j < 16; ++j)
        rows[j] = _mm512_maskz_loadu_epi32(present, planes + (first + j) * groups);
    Transpose16(rows);
}

// Running sums of the 32 16-bit lanes (from 0).
KYMAR_AVX512_INLINE __m512i PrefixSum16(__m512i x)
{
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
    // Lanes 1 and 3 take the total of the lane before; then the upper half the lower's.
    const __m512i previousLane = _mm512_set_epi16(23, 23, 23, 23, 23, 23, 23, 23, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7,
                                                  7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    x = _mm512_add_epi16(x, _mm512_maskz_permutexvar_epi16(0xFF00FF00u, previousLane, x));
    x = _mm512_add_epi16(x, _mm512_maskz_permutexvar_epi16(0xFFFF0000u, _mm512_set1_epi16(15), x));
    return x;
}

KYMAR_AVX512_INLINE __mmask16 ChunkMask(uint32_t n) { return static_cast<__mmask16>((1u << n) - 1); }

// Shifts 32 float lanes (low, high) up by k (below 16), lane k - 1 and below from fill.
template <int K>
KYMAR_AVX512_INLINE void ShiftUp(__m512 low, __m512 high, __m512 fill, __m512& outLow, __m512& outHigh)
{
    outLow = _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(low), _mm512_castps_si512(fill), 16 - K));
    outHigh = _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(high), _mm512_castps_si512(low), 16 - K));
}

template <int K>
KYMAR_AVX512_INLINE void ScanStep(__m512& low, __m512& high)
{
    __m512 shiftedLow, shiftedHigh;
    ShiftUp<K>(low, high, _mm512_setzero_ps(), shiftedLow, shiftedHigh);
    // Lanes below k add nothing (an added zero could turn -0 into +0).
    low = _mm512_mask_add_ps(low, static_cast<__mmask16>(0xFFFFu << K), low, shiftedLow);
    high = _mm512_add_ps(high, shiftedHigh);
}

// The plain reverse difference in place (see SumInPlace of the SSE2 kernels).
void SumWords(uint32_t* words, uint32_t count, float& previous)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stored = words[i];
        if ((stored & kExponentBits) == kExponentBits) {
            previous = 0;
            continue;
        }
        previous = std::bit_cast<float>(stored) + previous;
        words[i] = std::bit_cast<uint32_t>(previous);
    }
}

// The reverse difference of one group's 32 stored words (low: 0-15, high: 16-31),
// continued from previous (in every lane). The running sums are formed by a scan in five
// steps and taken only where each equals, bit for bit, the sum before it plus its stored
// word, which makes them the sums of the one running chain; without a word of all-ones
// exponent. Otherwise false and nothing changed.
KYMAR_AVX512_INLINE bool SumGroup(__m512& low, __m512& high, __m512& previous)
{
    const __m512i exponent = _mm512_set1_epi32(static_cast<int>(kExponentBits));
    const __m512i lowBits = _mm512_castps_si512(low);
    const __m512i highBits = _mm512_castps_si512(high);
    const __mmask16 special = _kor_mask16(_mm512_cmpeq_epi32_mask(_mm512_and_si512(lowBits, exponent), exponent),
                                          _mm512_cmpeq_epi32_mask(_mm512_and_si512(highBits, exponent), exponent));
    if (special != 0)
        return false;
    __m512 sumLow = low;
    __m512 sumHigh = high;
    ScanStep<1>(sumLow, sumHigh);
    ScanStep<2>(sumLow, sumHigh);
    ScanStep<4>(sumLow, sumHigh);
    ScanStep<8>(sumLow, sumHigh);
    sumHigh = _mm512_add_ps(sumHigh, sumLow);
    const __m512 total = _mm512_permutexvar_ps(_mm512_set1_epi32(15), sumHigh);
    const __m512 candidateLow = _mm512_add_ps(previous, sumLow);
    const __m512 candidateHigh = _mm512_add_ps(previous, sumHigh);
    __m512 beforeLow, beforeHigh;
    ShiftUp<1>(candidateLow, candidateHigh, previous, beforeLow, beforeHigh);
    const __m512i stepLow = _mm512_castps_si512(_mm512_add_ps(beforeLow, low));
    const __m512i stepHigh = _mm512_castps_si512(_mm512_add_ps(beforeHigh, high));
    const __mmask16 same = _kand_mask16(_mm512_cmpeq_epi32_mask(stepLow, _mm512_castps_si512(candidateLow)),
                                        _mm512_cmpeq_epi32_mask(stepHigh, _mm512_castps_si512(candidateHigh)));
    if (same != 0xFFFF)
        return false;
    low = candidateLow;
    high = candidateHigh;
    // The same sum as the last lane's, formed the same way.
    previous = _mm512_add_ps(previous, total);
    return true;
}

} // namespace

bool HaveAvx512Kernels()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("gfni");
    return have;
}

KYMAR_AVX512 void UnmungeInt16Avx512(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const __m512i gather = Load(kInt16Gather);
    const __m512i interleave = Load(kInt16Interleave);
    const __m512i select = _mm512_set1_epi64(static_cast<long long>(kBitSelect));
    const __m512i zero = _mm512_setzero_si512();
    __m512i carry = zero;
    __m512i rows[16];
    for (uint32_t chunk = 0; chunk < groups; chunk += kChunkGroups) {
        const uint32_t n = groups - chunk < kChunkGroups ? groups - chunk : kChunkGroups;
        LoadChunk(planes + chunk, groups, 1, ChunkMask(n), rows);
        for (uint32_t g = 0; g < n; ++g) {
            const uint32_t group = chunk + g;
            const __m512i blocks = _mm512_permutexvar_epi8(gather, rows[g]);
            const __m512i magnitude =
                _mm512_shuffle_epi8(_mm512_gf2p8affine_epi64_epi8(select, blocks, 0), interleave);
            // Odd words are negative differences.
            const __mmask32 negative = _cvtu32_mask32(planes[group]);
            const __m512i sums = PrefixSum16(_mm512_mask_sub_epi16(magnitude, negative, zero, magnitude));
            const __m512i values = _mm512_add_epi16(sums, carry);
            carry = _mm512_add_epi16(carry, _mm512_permutexvar_epi16(_mm512_set1_epi16(31), sums));
            const uint32_t first = group * kGroup;
            if (count - first >= kGroup)
                _mm512_storeu_si512(samples + first, values);
            else
                _mm512_mask_storeu_epi16(samples + first, static_cast<__mmask32>((1u << (count - first)) - 1), values);
        }
    }
}

KYMAR_AVX512 void UnmungeFloatAvx512(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    const __m512i gather = Load(kFloatGather);
    const __m512i wordsLow = Load(kFloatWordsLow);
    const __m512i wordsHigh = Load(kFloatWordsHigh);
    const __m512i select = _mm512_set1_epi64(static_cast<long long>(kBitSelect));
    __m512 previous = _mm512_setzero_ps();
    __m512i lowRows[16];
    __m512i highRows[16];
    for (uint32_t chunk = 0; chunk < groups; chunk += kChunkGroups) {
        const uint32_t n = groups - chunk < kChunkGroups ? groups - chunk : kChunkGroups;
        LoadChunk(planes + chunk, groups, 0, ChunkMask(n), lowRows);
        LoadChunk(planes + chunk, groups, 16, ChunkMask(n), highRows);
        for (uint32_t g = 0; g < n; ++g) {
            const __m512i a = _mm512_gf2p8affine_epi64_epi8(select, _mm512_permutexvar_epi8(gather, lowRows[g]), 0);
            const __m512i b = _mm512_gf2p8affine_epi64_epi8(select, _mm512_permutexvar_epi8(gather, highRows[g]), 0);
            __m512 low = _mm512_castsi512_ps(_mm512_permutex2var_epi8(a, wordsLow, b));
            __m512 high = _mm512_castsi512_ps(_mm512_permutex2var_epi8(a, wordsHigh, b));
            const uint32_t first = (chunk + g) * kGroup;
            const uint32_t left = count - first;
            if (left >= kGroup && SumGroup(low, high, previous)) {
                _mm512_storeu_ps(values + first, low);
                _mm512_storeu_ps(values + first + 16, high);
                continue;
            }
            alignas(64) uint32_t words[kGroup];
            _mm512_store_ps(words, low);
            _mm512_store_ps(words + 16, high);
            const uint32_t n = left < kGroup ? left : kGroup;
            float running = _mm512_cvtss_f32(previous);
            SumWords(words, n, running);
            std::memcpy(values + first, words, n * sizeof(uint32_t));
            previous = _mm512_set1_ps(running);
        }
    }
}

} // namespace Pack::internal

#else

namespace Pack::internal {

bool HaveAvx512Kernels() { return false; }
void UnmungeInt16Avx512(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    UnmungeInt16Plain(count, samples, planes);
}
void UnmungeFloatAvx512(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    UnmungeFloatPlain(count, values, planes);
}

} // namespace Pack::internal

#endif
