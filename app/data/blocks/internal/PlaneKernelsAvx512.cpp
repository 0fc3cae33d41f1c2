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

// The write prefetch (prfchw) comes with every processor of these instruction sets.
#define KYMAR_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,gfni,prfchw"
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

// One stage of the bit transposition on a pair of rows at distance Width: the columns of
// a under the low mask take b's columns Width above them, the columns of b under the
// high mask take a's Width below. Byte and half-word stages select by element masks.
template <int Width>
KYMAR_AVX512_INLINE void SwapBits(__m512i& a, __m512i& b, __m512i low, __m512i high)
{
    // Where the third operand is set the second, elsewhere the first.
    constexpr int kSelect = 0xD8;
    const __m512i fromB = _mm512_srli_epi32(b, Width);
    const __m512i fromA = _mm512_slli_epi32(a, Width);
    a = _mm512_ternarylogic_epi32(a, fromB, low, kSelect);
    b = _mm512_ternarylogic_epi32(b, fromA, high, kSelect);
}

KYMAR_AVX512_INLINE void SwapHalves(__m512i& a, __m512i& b)
{
    const __m512i fromB = _mm512_srli_epi32(b, 16);
    const __m512i fromA = _mm512_slli_epi32(a, 16);
    a = _mm512_mask_blend_epi16(0x55555555u, a, fromB);
    b = _mm512_mask_blend_epi16(0xAAAAAAAAu, b, fromA);
}

KYMAR_AVX512_INLINE void SwapBytes(__m512i& a, __m512i& b)
{
    const __m512i fromB = _mm512_srli_epi32(b, 8);
    const __m512i fromA = _mm512_slli_epi32(a, 8);
    a = _mm512_mask_blend_epi8(0x5555555555555555ull, a, fromB);
    b = _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, b, fromA);
}

// rows[i] word j becomes rows[j] word i, in lane-local unpacks and 128-bit shuffles.
KYMAR_AVX512_INLINE void TransposeWords(__m512i* rows)
{
    __m512i pairs[16];
#pragma GCC unroll 8
    for (uint32_t i = 0; i < 16; i += 2) {
        pairs[i] = _mm512_unpacklo_epi32(rows[i], rows[i + 1]);
        pairs[i + 1] = _mm512_unpackhi_epi32(rows[i], rows[i + 1]);
    }
    // quads[4k + c] holds words c, c + 4, c + 8, c + 12 of rows 4k to 4k + 3.
    __m512i quads[16];
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        const __m512i* p = pairs + 4 * k;
        quads[4 * k] = _mm512_unpacklo_epi64(p[0], p[2]);
        quads[4 * k + 1] = _mm512_unpackhi_epi64(p[0], p[2]);
        quads[4 * k + 2] = _mm512_unpacklo_epi64(p[1], p[3]);
        quads[4 * k + 3] = _mm512_unpackhi_epi64(p[1], p[3]);
    }
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; ++c) {
        // Lanes 0 and 2, and 1 and 3, of two row quads; then across the pairs of quads.
        const __m512i even01 = _mm512_shuffle_i32x4(quads[c], quads[4 + c], 0x88);
        const __m512i odd01 = _mm512_shuffle_i32x4(quads[c], quads[4 + c], 0xDD);
        const __m512i even23 = _mm512_shuffle_i32x4(quads[8 + c], quads[12 + c], 0x88);
        const __m512i odd23 = _mm512_shuffle_i32x4(quads[8 + c], quads[12 + c], 0xDD);
        rows[c] = _mm512_shuffle_i32x4(even01, even23, 0x88);
        rows[c + 8] = _mm512_shuffle_i32x4(even01, even23, 0xDD);
        rows[c + 4] = _mm512_shuffle_i32x4(odd01, odd23, 0x88);
        rows[c + 12] = _mm512_shuffle_i32x4(odd01, odd23, 0xDD);
    }
}

// Turns the 32 planes of sixteen groups into their stored words, bit 31 - c of plane r
// becoming bit 31 - r of word c in each lane. The five stages of the transposition act
// on separate bits of the row and column numbers, so they may run in any order: first
// the three finest on each set of eight planes, then the two coarsest on each set of
// four rows eight apart, so that each pass works within the registers. Gives the sums of
// the words of each block of eight rows too.
template <bool Whole>
KYMAR_AVX512_INLINE void TransposeBits(const uint32_t* planes, uint32_t groups, __mmask16 present, __m512i* rows,
                                       __m512* blockSums)
{
    const __m512i low4 = _mm512_set1_epi32(0x0F0F0F0F);
    const __m512i high4 = _mm512_set1_epi32(static_cast<int>(0xF0F0F0F0u));
    const __m512i low2 = _mm512_set1_epi32(0x33333333);
    const __m512i high2 = _mm512_set1_epi32(static_cast<int>(0xCCCCCCCCu));
    const __m512i low1 = _mm512_set1_epi32(0x55555555);
    const __m512i high1 = _mm512_set1_epi32(static_cast<int>(0xAAAAAAAAu));
    // Loops the compiler keeps as loops, so that the rows stay in memory between passes
    // and each pass's values in registers.
#pragma GCC unroll 1
    for (uint32_t set = 0; set < kFloatPlanes; set += 8) {
        __m512i v[8];
        const uint32_t* at = planes + set * groups;
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j, at += groups)
            v[j] = Whole ? _mm512_loadu_si512(at) : _mm512_maskz_loadu_epi32(present, at);
#pragma GCC unroll 4
        for (uint32_t j = 0; j < 4; ++j)
            SwapBits<4>(v[j], v[j + 4], low4, high4);
#pragma GCC unroll 2
        for (uint32_t j = 0; j < 8; j += 4) {
            SwapBits<2>(v[j], v[j + 2], low2, high2);
            SwapBits<2>(v[j + 1], v[j + 3], low2, high2);
        }
#pragma GCC unroll 4
        for (uint32_t j = 0; j < 8; j += 2)
            SwapBits<1>(v[j], v[j + 1], low1, high1);
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j)
            _mm512_store_si512(rows + set + j, v[j]);
    }
    __m512 sums[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
#pragma GCC unroll 1
    for (uint32_t r = 0; r < 8; ++r) {
        __m512i w[4];
#pragma GCC unroll 4
        for (uint32_t block = 0; block < 4; ++block)
            w[block] = _mm512_load_si512(rows + r + 8 * block);
        SwapHalves(w[0], w[2]);
        SwapHalves(w[1], w[3]);
        SwapBytes(w[0], w[1]);
        SwapBytes(w[2], w[3]);
#pragma GCC unroll 4
        for (uint32_t block = 0; block < 4; ++block) {
            _mm512_store_si512(rows + r + 8 * block, w[block]);
            sums[block] = _mm512_add_ps(sums[block], _mm512_castsi512_ps(w[block]));
        }
    }
#pragma GCC unroll 4
    for (uint32_t block = 0; block < 4; ++block)
        blockSums[block] = sums[block];
}

// Lanes moved up by Lanes, zeros coming in at lane 0.
template <int Lanes>
KYMAR_AVX512_INLINE __m512 ShiftUp(__m512 x)
{
    return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(x), _mm512_setzero_si512(), 16 - Lanes));
}

// Stores a group's words 16 at a time; a short last group stores only its own.
template <bool Whole>
KYMAR_AVX512_INLINE void StoreHalf(uint32_t* at, __m512i words, uint32_t left)
{
    if (Whole || left >= 16)
        _mm512_storeu_si512(at, words);
    else if (left > 0)
        _mm512_mask_storeu_epi32(at, ChunkMask(left), words);
}

// The reverse difference of sixteen groups in rows (lane l holds group l's stored word i
// in row i), stored as the groups' words. The running chain within each block of eight
// rows is the plain one, step by step; only where each block starts is guessed, from the
// blocks' sums. When every block starts where the chain before it ended (the first at
// carried, in every lane) and no stored word has an all-ones exponent, the results are
// the one running chain's exactly; otherwise false, and the plain form stores the chunk
// again from the rows, which stay as they were.
template <bool Whole>
KYMAR_AVX512_INLINE bool SumAndStore(const __m512i* rows, const __m512* blockSums, __mmask16 present,
                                     uint32_t left, uint32_t* out, __m512& carried)
{
    // Quiet and signalling NaNs, and both infinities.
    constexpr int kNotFinite = 0x99;
    // A stored word of all-ones exponent makes every sum over it one too, so the groups'
    // totals tell; so does a total beyond the float range, which the plain form then takes.
    const __m512 totals =
        _mm512_add_ps(_mm512_add_ps(blockSums[0], blockSums[1]), _mm512_add_ps(blockSums[2], blockSums[3]));
    if (_mm512_mask_fpclass_ps_mask(present, totals, kNotFinite) != 0)
        return false;
    __m512 sums = _mm512_add_ps(totals, ShiftUp<1>(totals));
    sums = _mm512_add_ps(sums, ShiftUp<2>(sums));
    sums = _mm512_add_ps(sums, ShiftUp<4>(sums));
    sums = _mm512_add_ps(sums, ShiftUp<8>(sums));
    // Lane 0 starts from the carried sum itself, not from it plus zero (-0 would turn +0).
    __m512 starts[4];
    starts[0] = _mm512_mask_add_ps(carried, 0xFFFE, carried, ShiftUp<1>(sums));
    starts[1] = _mm512_add_ps(starts[0], blockSums[0]);
    starts[2] = _mm512_add_ps(starts[1], blockSums[1]);
    starts[3] = _mm512_add_ps(starts[2], blockSums[2]);

    __mmask16 same = present;
    __m512 last = carried;
#pragma GCC unroll 1
    for (uint32_t half = 0; half < 2; ++half) {
        __m512i chain[16];
#pragma GCC unroll 2
        for (uint32_t block = 0; block < 2; ++block) {
            const uint32_t first = 16 * half + 8 * block;
            __m512 x = starts[2 * half + block];
            if (first > 0)
                same = _mm512_mask_cmpeq_epi32_mask(same, _mm512_castps_si512(x), _mm512_castps_si512(last));
#pragma GCC unroll 8
            for (uint32_t k = 0; k < 8; ++k) {
                x = _mm512_add_ps(x, _mm512_castsi512_ps(rows[first + k]));
                chain[8 * block + k] = _mm512_castps_si512(x);
            }
            last = x;
        }
        TransposeWords(chain);
#pragma GCC unroll 16
        for (uint32_t g = 0; g < 16; ++g) {
            const uint32_t at = 32 * g + 16 * half;
            if (Whole || at < left)
                StoreHalf<Whole>(out + at, chain[g], left - at);
        }
    }
    // Each group starts where the group before ended; the first where the last chunk did.
    const __m512i ends = _mm512_alignr_epi32(_mm512_castps_si512(last), _mm512_castps_si512(carried), 15);
    same = _mm512_mask_cmpeq_epi32_mask(same, ends, _mm512_castps_si512(starts[0]));
    if (same != present)
        return false;
    carried = _mm512_permutexvar_ps(_mm512_set1_epi32(static_cast<int>(std::countr_one(present)) - 1), last);
    return true;
}

// The plain reverse difference of the chunk's groups, from the rows of stored words.
KYMAR_AVX512_INLINE void SumPlain(__m512i* rows, uint32_t n, uint32_t left, uint32_t* out, __m512& carried)
{
    TransposeWords(rows);
    TransposeWords(rows + 16);
    float previous = _mm512_cvtss_f32(carried);
    for (uint32_t g = 0; g < n; ++g) {
        alignas(64) uint32_t words[kGroup];
        _mm512_store_si512(words, rows[g]);
        _mm512_store_si512(words + 16, rows[16 + g]);
        const uint32_t at = g * kGroup;
        const uint32_t count = left - at < kGroup ? left - at : kGroup;
        SumWords(words, count, previous);
        std::memcpy(out + at, words, count * sizeof(uint32_t));
    }
    carried = _mm512_set1_ps(previous);
}

template <bool Whole>
KYMAR_AVX512_INLINE void UnmungeFloatChunk(const uint32_t* planes, uint32_t groups, uint32_t n, uint32_t left,
                                           uint32_t* out, __m512& carried)
{
    const __mmask16 present = ChunkMask(n);
    alignas(64) __m512i rows[kFloatPlanes];
    __m512 blockSums[4];
    TransposeBits<Whole>(planes, groups, present, rows, blockSums);
    if (!SumAndStore<Whole>(rows, blockSums, present, left, out, carried))
        SumPlain(rows, n, left, out, carried);
}

// The samples of n groups from the chunk's planes, continued from carry (every lane holds
// the sample before); left is the samples from the chunk's first on.
template <bool Whole>
KYMAR_AVX512_INLINE void UnmungeInt16Chunk(const uint32_t* planes, uint32_t groups, uint32_t n, uint32_t left,
                                           int16_t* out, __m512i& carry)
{
    const __m512i gather = Load(kInt16Gather);
    const __m512i interleave = Load(kInt16Interleave);
    const __m512i select = _mm512_set1_epi64(static_cast<long long>(kBitSelect));
    const __mmask16 present = ChunkMask(n);
    const __m512i zero = _mm512_setzero_si512();
    // Planes 1 to 16 of the chunk's groups, turned group-major: rows[g] word j is plane
    // j + 1 of group g.
    __m512i rows[16];
#pragma GCC unroll 16
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t* at = planes + (j + 1) * groups;
        rows[j] = Whole ? _mm512_loadu_si512(at) : _mm512_maskz_loadu_epi32(present, at);
    }
    TransposeWords(rows);
#pragma GCC unroll 16
    for (uint32_t g = 0; g < kChunkGroups; ++g) {
        if (!Whole && g >= n)
            break;
        const __m512i blocks = _mm512_permutexvar_epi8(gather, rows[g]);
        const __m512i magnitude =
            _mm512_shuffle_epi8(_mm512_gf2p8affine_epi64_epi8(select, blocks, 0), interleave);
        // Odd words are negative differences.
        const __mmask32 negative = _cvtu32_mask32(planes[g]);
        const __m512i sums = PrefixSum16(_mm512_mask_sub_epi16(magnitude, negative, zero, magnitude));
        const __m512i values = _mm512_add_epi16(sums, carry);
        carry = _mm512_add_epi16(carry, _mm512_permutexvar_epi16(_mm512_set1_epi16(31), sums));
        const uint32_t first = g * kGroup;
        if (Whole || left - first >= kGroup)
            _mm512_storeu_si512(out + first, values);
        else
            _mm512_mask_storeu_epi16(out + first, static_cast<__mmask32>((1u << (left - first)) - 1), values);
    }
}

// Asks for the lines of the next chunk's samples, to be written. The 2 KiB of a float
// chunk's samples mostly lie outside the cache (a recording's blocks are read one after
// another), and its stores would otherwise wait for them line by line.
KYMAR_AVX512_INLINE void PrefetchForStore(const void* at, size_t bytes)
{
    for (size_t line = 0; line < bytes; line += 64)
        __builtin_prefetch(static_cast<const char*>(at) + line, 1, 3);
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
    __m512i carry = _mm512_setzero_si512();
    uint32_t chunk = 0;
    for (; (chunk + kChunkGroups) * kGroup <= count; chunk += kChunkGroups)
        UnmungeInt16Chunk<true>(planes + chunk, groups, kChunkGroups, count - chunk * kGroup, samples + chunk * kGroup,
                                carry);
    if (chunk < groups)
        UnmungeInt16Chunk<false>(planes + chunk, groups, groups - chunk, count - chunk * kGroup,
                                 samples + chunk * kGroup, carry);
}

KYMAR_AVX512 void UnmungeFloatAvx512(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    __m512 carried = _mm512_setzero_ps();
    for (uint32_t chunk = 0; chunk < groups; chunk += kChunkGroups) {
        const uint32_t first = chunk * kGroup;
        const uint32_t left = count - first;
        if (left >= 2 * kChunkGroups * kGroup)
            PrefetchForStore(values + first + kChunkGroups * kGroup, kChunkGroups * kGroup * sizeof(uint32_t));
        if (left >= kChunkGroups * kGroup)
            UnmungeFloatChunk<true>(planes + chunk, groups, kChunkGroups, left, values + first, carried);
        else
            UnmungeFloatChunk<false>(planes + chunk, groups, groups - chunk, left, values + first, carried);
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
