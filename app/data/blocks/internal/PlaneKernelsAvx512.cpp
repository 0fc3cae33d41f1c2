// The reverse bit-plane stages in 512-bit vectors, for processors that have them (chosen
// at run time; every function here carries the target itself). Sixteen groups are taken
// at a time. 16-bit planes are turned from plane-major to group-major by a transposition
// of 32-bit words, and within a group every 8 x 8 block of bits is transposed by one
// Galois-field affine instruction. Float planes are transposed bit by bit in sixteen lanes,
// so that the running sums run down the rows, one group in each lane.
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

#define KYMAR_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,gfni"
#define KYMAR_AVX512 __attribute__((target(KYMAR_AVX512_TARGET)))
#define KYMAR_AVX512_INLINE inline __attribute__((always_inline, target(KYMAR_AVX512_TARGET)))

namespace Pack::internal {

namespace {

constexpr uint32_t kGroup = kGroupSamples;
constexpr uint32_t kChunkGroups = 16;
constexpr uint32_t kFloatPlanes = DataMungerTraitsFloat::kPlanes;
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

constexpr ByteTable kInt16Gather = MakeInt16Gather();
constexpr ByteTable kInt16Interleave = MakeInt16Interleave();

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

template <int Width, uint32_t Mask, int Rows>
KYMAR_AVX512_INLINE void Stage(__m512i* rows)
{
    // Bit select: where the mask is set the third operand, elsewhere the second.
    constexpr int kSelect = 0xAC;
    const __m512i low = _mm512_set1_epi32(static_cast<int>(Mask));
    const __m512i high = _mm512_set1_epi32(static_cast<int>(Mask << Width));
#pragma GCC unroll 16
    for (int k = 0; k < Rows; k = (k + Width + 1) & ~Width) {
        const __m512i a = rows[k];
        const __m512i b = rows[k + Width];
        rows[k] = _mm512_ternarylogic_epi32(low, a, _mm512_srli_epi32(b, Width), kSelect);
        rows[k + Width] = _mm512_ternarylogic_epi32(high, b, _mm512_slli_epi32(a, Width), kSelect);
    }
}

// Bit 31 - c of row r becomes bit 31 - r of row c, in each of sixteen lanes: rows of
// planes become rows of stored words. After the first stage the two halves of rows go
// on apart, each within the vector registers.
KYMAR_AVX512_INLINE void Transpose32(__m512i* rows)
{
    Stage<16, 0x0000FFFF, 32>(rows);
    for (int half = 0; half < 32; half += 16) {
        Stage<8, 0x00FF00FF, 16>(rows + half);
        Stage<4, 0x0F0F0F0F, 16>(rows + half);
        Stage<2, 0x33333333, 16>(rows + half);
        Stage<1, 0x55555555, 16>(rows + half);
    }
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

// The reverse difference of sixteen groups (lane l holds group l's stored word i in row
// i) without a float of all-ones exponent. Each group's running sums are formed on their
// own, in blocks of eight rows so that four chains run side by side, and moved on by the
// sum at the group's start, which the lanes form by a running sum across them. Neither
// needs to round as the one running chain would: every result is checked against the
// chain's own step (its predecessor plus the stored word), and each group's start against
// the last result of the group before, so the results are the chain's exactly when the
// checks pass. Otherwise false, and the rows are as they were.
KYMAR_AVX512_INLINE bool SumRows(__m512i* rows, float& previous)
{
    // Quiet and signalling NaNs, and both infinities.
    constexpr int kNotFinite = 0x99;
    constexpr uint32_t kBlockRows = 8;
    constexpr uint32_t kChecks = 4;

    __m512 local[kGroup];
#pragma GCC unroll 32
    for (uint32_t i = 0; i < kGroup; ++i)
        local[i] = _mm512_castsi512_ps(rows[i]);
#pragma GCC unroll 8
    for (uint32_t k = 1; k < kBlockRows; ++k) {
#pragma GCC unroll 4
        for (uint32_t block = 0; block < kGroup; block += kBlockRows)
            local[block + k] = _mm512_add_ps(local[block + k - 1], local[block + k]);
    }
#pragma GCC unroll 4
    for (uint32_t block = kBlockRows; block < kGroup; block += kBlockRows) {
        const __m512 offset = local[block - 1];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < kBlockRows; ++k)
            local[block + k] = _mm512_add_ps(offset, local[block + k]);
    }
    // A stored word of all-ones exponent makes every sum over it one too, so the group's
    // total tells; so does a total beyond the float range, which the plain form then takes.
    if (_mm512_fpclass_ps_mask(local[kGroup - 1], kNotFinite) != 0)
        return false;

    // The groups' totals summed across the lanes, then moved up one lane: lane l gets the
    // sum of the totals of the lanes below it.
    const __m512i zero = _mm512_setzero_si512();
    __m512 sums = local[kGroup - 1];
    sums = _mm512_add_ps(sums, _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(sums), zero, 15)));
    sums = _mm512_add_ps(sums, _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(sums), zero, 14)));
    sums = _mm512_add_ps(sums, _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(sums), zero, 12)));
    sums = _mm512_add_ps(sums, _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(sums), zero, 8)));
    const __m512 below = _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(sums), zero, 15));
    const __m512 carried = _mm512_set1_ps(previous);
    // Lane 0 starts from the carried sum itself, not from it plus zero (-0 would turn +0).
    const __m512 startRow = _mm512_mask_add_ps(carried, 0xFFFE, carried, below);
    if (_mm512_fpclass_ps_mask(startRow, kNotFinite) != 0)
        return false;

    // Four masks, so that the compares do not wait for one another.
    __mmask16 same[kChecks] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    __m512 before = startRow;
#pragma GCC unroll 32
    for (uint32_t i = 0; i < kGroup; ++i) {
        const __m512 candidate = _mm512_add_ps(startRow, local[i]);
        const __m512 step = _mm512_add_ps(before, _mm512_castsi512_ps(rows[i]));
        same[i % kChecks] = _mm512_mask_cmpeq_epi32_mask(same[i % kChecks], _mm512_castps_si512(step),
                                                         _mm512_castps_si512(candidate));
        local[i] = candidate;
        before = candidate;
    }
    // Each group starts where the group before ended; the first where the last chunk did.
    const __m512i ends = _mm512_alignr_epi32(_mm512_castps_si512(local[kGroup - 1]), _mm512_castps_si512(carried), 15);
    same[0] = _mm512_mask_cmpeq_epi32_mask(same[0], ends, _mm512_castps_si512(startRow));
    if ((same[0] & same[1] & same[2] & same[3]) != 0xFFFF)
        return false;
#pragma GCC unroll 32
    for (uint32_t i = 0; i < kGroup; ++i)
        rows[i] = _mm512_castps_si512(local[i]);
    previous = _mm512_cvtss_f32(_mm512_permutexvar_ps(_mm512_set1_epi32(15), local[kGroup - 1]));
    return true;
}

} // namespace

bool HaveAvx512Kernels()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq") &&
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
    float previous = 0;
    __m512i rows[kFloatPlanes];
    for (uint32_t chunk = 0; chunk < groups; chunk += kChunkGroups) {
        const uint32_t n = groups - chunk < kChunkGroups ? groups - chunk : kChunkGroups;
        for (uint32_t plane = 0; plane < kFloatPlanes; ++plane)
            rows[plane] = _mm512_maskz_loadu_epi32(ChunkMask(n), planes + plane * groups + chunk);
        Transpose32(rows);
        const uint32_t first = chunk * kGroup;
        const bool whole = count - first >= kChunkGroups * kGroup;
        const bool summed = whole && SumRows(rows, previous);
        // Rows of words to the groups' words, 16 at a time.
        Transpose16(rows);
        Transpose16(rows + 16);
        if (summed) {
            for (uint32_t g = 0; g < kChunkGroups; ++g) {
                _mm512_storeu_si512(values + first + g * kGroup, rows[g]);
                _mm512_storeu_si512(values + first + g * kGroup + 16, rows[16 + g]);
            }
            continue;
        }
        for (uint32_t g = 0; g < n; ++g) {
            alignas(64) uint32_t words[kGroup];
            _mm512_store_si512(words, rows[g]);
            _mm512_store_si512(words + 16, rows[16 + g]);
            const uint32_t at = first + g * kGroup;
            const uint32_t left = count - at < kGroup ? count - at : kGroup;
            SumWords(words, left, previous);
            std::memcpy(values + at, words, left * sizeof(uint32_t));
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
