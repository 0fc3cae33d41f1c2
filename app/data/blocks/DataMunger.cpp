/*
 * Prepares samples for packing by replacing each with its difference from the one before and then
 * regrouping the bits of 32 differences into planes, one word per plane. The words of one plane
 * lie together for all groups, so planes that small differences leave empty become long runs of
 * zeros. The reverse direction rebuilds the differences from the planes and sums them up. The
 * mungers check kind, version and buffer size and choose a kernel; callers find them by packing
 * kind. Plain and transposed kernels produce the same planes, so either can serve the same reader.
 */
#include "app/data/blocks/DataMunger.h"

#include "app/data/blocks/internal/PlaneKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Pack {

namespace {

// Samples and plane words are read and written in the machine's own byte order, so another order
// would give different blob bytes.
static_assert(std::endian::native == std::endian::little, "blobs are little-endian in memory");

constexpr uint32_t kExponentMask = 0x7F800000;
constexpr uint32_t kPackBitsRecord = 127;
constexpr uint32_t kPackedHeadBytes = 16;

// Rounds up, so a partial group takes full space: 33 samples make 2 groups, and 0 make none.
uint32_t Groups(uint32_t samples) { return (samples + kGroupSamples - 1) / kGroupSamples; }

// An exponent of all ones marks infinities and NaNs.
bool IsSpecial(uint32_t bits) { return (bits & kExponentMask) == kExponentMask; }

// 16-bit differences lie in [-65535, 65535]; the word's 17 low bits carry them.
uint32_t ZigZag(int32_t difference)
{
    // The sign goes into the lowest bit so that small differences of either sign leave the high
    // planes empty: 3 becomes 6 and -3 becomes 7. The extreme -65535 becomes 131071, which just
    // fills 17 bits.
    return difference >= 0 ? 2 * static_cast<uint32_t>(difference) : 2 * static_cast<uint32_t>(-difference) + 1;
}

int32_t UnZigZag(uint32_t word)
{
    const auto half = static_cast<int32_t>(word >> 1);
    return (word & 1) ? -half : half;
}

// The 32 x 32 bit matrix of a group turned about its diagonal in five swaps of ever
// smaller blocks. Low first: bit i of word p becomes bit p of word i. High first: bit
// 31 - i of word p becomes bit 31 - p of word i.
void TransposeLowFirst(uint32_t (&a)[kGroupSamples])
{
    uint32_t m = 0x0000FFFFu;
    for (uint32_t j = 16; j != 0; j >>= 1, m ^= m << j) {
        // Visits only the rows whose bit j is clear, each paired with row k | j. For j = 8 these
        // are rows 0 to 7 and 16 to 23.
        for (uint32_t k = 0; k < kGroupSamples; k = ((k | j) + 1) & ~j) {
            const uint32_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

void TransposeHighFirst(uint32_t (&a)[kGroupSamples])
{
    uint32_t m = 0x0000FFFFu;
    for (uint32_t j = 16; j != 0; j >>= 1, m ^= m << j) {
        for (uint32_t k = 0; k < kGroupSamples; k = ((k | j) + 1) & ~j) {
            // Same walk as in TransposeLowFirst, but the low half of the upper row is exchanged
            // with the high half of the lower one, which mirrors the order of rows and bits.
            const uint32_t t = (a[k] ^ (a[k | j] >> j)) & m;
            a[k] ^= t;
            a[k | j] ^= t << j;
        }
    }
}

} // namespace

void internal::MungeInt16Plain(uint32_t count, const int16_t* samples, uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    // Starting from 0 stores the first sample whole. The value is carried across groups, so a
    // group cannot be decoded without those before it.
    int32_t previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        uint32_t all = 0;
        for (uint32_t i = 0; i < kGroupSamples; ++i) {
            words[i] = 0;
            if (i < n) {
                const int32_t sample = samples[first + i];
                words[i] = ZigZag(sample - previous);
                previous = sample;
            }
            // Collects every bit used in the group, so the loop below can tell at once that a
            // plane and all those above it are empty.
            all |= words[i];
        }
        for (uint32_t plane = 0; plane < DataMungerTraitsInt16::kPlanes; ++plane) {
            uint32_t bits = 0;
            // Planes above the highest bit of the group stay zero.
            if ((all >> plane) != 0) {
                for (uint32_t i = 0; i < kGroupSamples; ++i)
                    bits |= ((words[i] >> plane) & 1u) << i;
            }
            planes[plane * groups + group] = bits;
        }
    }
}

void internal::MungeInt16Transposed(uint32_t count, const int16_t* samples, uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    int32_t previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t sample = samples[first + i];
            words[i] = ZigZag(sample - previous);
            previous = sample;
        }
        // A partial last group is padded with zero words. Otherwise leftovers of the previous
        // group would get into the planes and make the output depend on them.
        std::fill(words + n, words + kGroupSamples, 0u);
        TransposeLowFirst(words);
        for (uint32_t plane = 0; plane < DataMungerTraitsInt16::kPlanes; ++plane)
            planes[plane * groups + group] = words[plane];
    }
}

void internal::UnmungeInt16Plain(uint32_t count, int16_t* samples, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    int32_t previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        std::fill(std::begin(words), std::end(words), 0u);
        for (uint32_t plane = 0; plane < DataMungerTraitsInt16::kPlanes; ++plane) {
            // Visits just the set bits, as bits & (bits - 1) clears the lowest one; an empty plane
            // costs a single test.
            for (uint32_t bits = planes[plane * groups + group]; bits != 0; bits &= bits - 1)
                words[std::countr_zero(bits)] |= 1u << plane;
        }
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        for (uint32_t i = 0; i < n; ++i) {
            // The sum is cut to 16 bits before it becomes the next base, so previous stays within
            // the sample range whatever the planes hold.
            const auto sample = static_cast<int16_t>(previous + UnZigZag(words[i]));
            samples[first + i] = sample;
            previous = sample;
        }
    }
}

// Works on bit patterns and numbers both planes and samples from the top: plane 0 holds the sign
// bits, and the first sample of a group sits in bit 31.
void internal::MungeFloatPlain(uint32_t count, const uint32_t* values, uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    float previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        for (uint32_t i = 0; i < kGroupSamples; ++i)
            words[i] = i < n ? FloatDifference(values[first + i], previous) : 0;
        for (uint32_t plane = 0; plane < DataMungerTraitsFloat::kPlanes; ++plane) {
            const uint32_t bit = 31 - plane;
            uint32_t bits = 0;
            for (uint32_t i = 0; i < kGroupSamples; ++i)
                bits |= ((words[i] >> bit) & 1u) << (31 - i);
            planes[plane * groups + group] = bits;
        }
    }
}

void internal::MungeFloatTransposed(uint32_t count, const uint32_t* values, uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    float previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        for (uint32_t i = 0; i < n; ++i)
            words[i] = FloatDifference(values[first + i], previous);
        std::fill(words + n, words + kGroupSamples, 0u);
        TransposeHighFirst(words);
        for (uint32_t plane = 0; plane < DataMungerTraitsFloat::kPlanes; ++plane)
            planes[plane * groups + group] = words[plane];
    }
}

void internal::UnmungeFloatPlain(uint32_t count, uint32_t* values, const uint32_t* planes)
{
    const uint32_t groups = Groups(count);
    float previous = 0;
    uint32_t words[kGroupSamples];
    for (uint32_t group = 0; group < groups; ++group) {
        std::fill(std::begin(words), std::end(words), 0u);
        for (uint32_t plane = 0; plane < DataMungerTraitsFloat::kPlanes; ++plane) {
            // Undoes both reversals: bit 31 of plane 0 is the sign bit of the group's first
            // sample.
            for (uint32_t bits = planes[plane * groups + group]; bits != 0; bits &= bits - 1)
                words[31 - std::countr_zero(bits)] |= 1u << (31 - plane);
        }
        const uint32_t first = group * kGroupSamples;
        const uint32_t n = std::min(kGroupSamples, count - first);
        for (uint32_t i = 0; i < n; ++i)
            values[first + i] = FloatSum(words[i], previous);
    }
}


// Writes infinities and NaNs through unchanged and restarts from 0, since a difference from them
// would be useless. The values 1.5, 2.0, NaN, 3.0 are stored as 1.5, 0.5, NaN, 3.0.
uint32_t FloatDifference(uint32_t value, float& previous)
{
    if (IsSpecial(value)) {
        previous = 0;
        return value;
    }
    const float x = std::bit_cast<float>(value);
    const auto stored = static_cast<float>(static_cast<long double>(x) - static_cast<long double>(previous));
    previous = x;
    return std::bit_cast<uint32_t>(stored);
}

// Must reset previous at the same places as FloatDifference. The special pattern itself is the
// signal, so no extra marker is stored.
uint32_t FloatSum(uint32_t stored, float& previous)
{
    if (IsSpecial(stored)) {
        previous = 0;
        return stored;
    }
    const auto x =
        static_cast<float>(static_cast<long double>(std::bit_cast<float>(stored)) + static_cast<long double>(previous));
    previous = x;
    return std::bit_cast<uint32_t>(x);
}

template <typename Traits>
HRESULT DataMunger<Traits>::CheckPack(uint32_t kind, uint32_t capacity, uint32_t sourceUsed) const
{
    if (kind != Traits::kPackingKind)
        return kWrongPackingKind;
    // The used size includes a fixed overhead. The comparison keeps the unsigned subtraction from
    // wrapping around when a blob holds no samples.
    const uint32_t samples = sourceUsed > kBlobUsedOverhead ? (sourceUsed - kBlobUsedOverhead) / SampleWidth() : 0;
    return capacity < PackedBound(samples) ? kDestinationTooSmall : S_OK;
}

template <typename Traits>
HRESULT DataMunger<Traits>::CheckUnpack(const SampleBlob& header) const
{
    // Kind and version share the flags word, so each is masked out before it is compared. The kind
    // is tested first, and a blob of another kind is reported as such whatever its version.
    if ((header.flags & kBlobPackingKindMask) != Traits::kPackingKind)
        return kWrongPackingKind;
    if (((header.flags & kBlobPackingVersionMask) >> kBlobPackingVersionShift) != kPackingVersion)
        return kWrongPackingVersion;
    return S_OK;
}

template <typename Traits>
uint32_t DataMunger<Traits>::MungedSize(uint32_t sampleBytes) const
{
    // The number of bytes that Munge fills and the plane buffer must offer; a partial group counts
    // in full.
    return Groups(sampleBytes / SampleWidth()) * Traits::kPlanes * sizeof(uint32_t);
}

template <typename Traits>
uint32_t DataMunger<Traits>::PackedBound(uint32_t sampleCount) const
{
    const uint32_t planeBytes = Groups(sampleCount) * Traits::kPlanes * sizeof(uint32_t);
    // Worst case: one extra byte for each started record of 127 plane bytes, plus the head. For
    // 1000 plane bytes that is 1000 + 8 + 16 = 1024.
    return planeBytes + (planeBytes + kPackBitsRecord - 1) / kPackBitsRecord + kPackedHeadBytes;
}

template <>
void DataMunger<DataMungerTraitsInt16>::Munge(uint32_t sampleBytes, const void* samples, uint32_t* planes) const
{
    internal::MungeInt16Fast(sampleBytes / SampleWidth(), static_cast<const int16_t*>(samples), planes);
}

template <>
void DataMunger<DataMungerTraitsInt16>::Unmunge(uint32_t sampleBytes, void* samples, const uint32_t* planes) const
{
    internal::UnmungeInt16Fast(sampleBytes / SampleWidth(), static_cast<int16_t*>(samples), planes);
}

template <>
void DataMunger<DataMungerTraitsFloat>::Munge(uint32_t sampleBytes, const void* samples, uint32_t* planes) const
{
    // The samples are passed as 32-bit patterns, so special values keep their exact bits.
    internal::MungeFloatTransposed(sampleBytes / SampleWidth(), static_cast<const uint32_t*>(samples), planes);
}

template <>
void DataMunger<DataMungerTraitsFloat>::Unmunge(uint32_t sampleBytes, void* samples, const uint32_t* planes) const
{
    internal::UnmungeFloatFast(sampleBytes / SampleWidth(), static_cast<uint32_t*>(samples), planes);
}

template <>
uint32_t DataMunger<DataMungerTraitsInt16>::CodedSizeFloor(uint32_t sampleBytes, const void* samples) const
{
    return internal::CodedSizeFloorInt16Fast(sampleBytes / SampleWidth(), static_cast<const int16_t*>(samples));
}

template <>
uint32_t DataMunger<DataMungerTraitsFloat>::CodedSizeFloor(uint32_t, const void*) const
{
    // Zero is a lower bound that holds for any samples, so no work is spent on them.
    return 0;
}

// The template's members are defined in this source file, so both versions are instantiated here
// for other files to link against. This has to come after the specializations above.
template class DataMunger<DataMungerTraitsInt16>;
template class DataMunger<DataMungerTraitsFloat>;

// The munger is made at the first call and lives until the program ends, so callers may keep the
// reference and must not delete it.
const IDataMunger& Int16Munger()
{
    static const DataMunger<DataMungerTraitsInt16> munger;
    return munger;
}

const IDataMunger& FloatMunger()
{
    static const DataMunger<DataMungerTraitsFloat> munger;
    return munger;
}

// Expects the bare kind, with the version bits already masked off. An unknown kind gives nullptr,
// which the caller has to test for.
const IDataMunger* MungerOfKind(uint32_t packingKind)
{
    if (packingKind == DataMungerTraitsInt16::kPackingKind)
        return &Int16Munger();
    if (packingKind == DataMungerTraitsFloat::kPackingKind)
        return &FloatMunger();
    return nullptr;
}

} // namespace Pack
