/*
 * Checks the packing of sample blobs. Munging turns samples into differences and spreads their
 * bits over planes, PackBits codes the runs of equal bytes in those planes, and PackBlob stores
 * the samples as they are when coding saves too little. BlobOf, PackOf, UnpackInto and SamplesOf
 * are the steps of that path, and RoundTrip joins them. The vector kernels are held to the plain
 * form word for word, since stored files must decode alike on every processor, and each AVX kernel
 * runs only behind its processor check. PackBits is also compared with a slow reference coder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "app/data/blocks/BlobPacking.h"
#include "app/data/blocks/PackBits.h"
#include "app/data/blocks/internal/PlaneKernels.h"

namespace {

using Pack::FloatMunger;
using Pack::Int16Munger;


// A consistent blob of the samples, in 32-bit words so that it is aligned.
template <typename Sample>
std::vector<uint32_t> BlobOf(const std::vector<Sample>& samples)
{
    // The words are used, checksum, negated used and flags, then the samples. The extra word
    // covers a size that is no multiple of 4: one 16-bit sample needs 18 bytes and gets 20.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * sizeof(Sample));
    std::vector<uint32_t> blob((kBlobHeaderBytes + bytes) / 4 + 1, 0);
    blob[0] = kBlobUsedOverhead + bytes;
    blob[2] = 0u - blob[0];
    blob[3] = kBlobChecksumValid;
    if (bytes)
        std::memcpy(blob.data() + 4, samples.data(), bytes);
    return blob;
}

struct Packed {
    HRESULT hr;
    std::vector<uint32_t> blob;
};

Packed PackOf(const Pack::IDataMunger& munger, const std::vector<uint32_t>& source)
{
    // The sample count comes back out of used, and the capacity is the bound for that count, the
    // least PackBlob is offered by this helper.
    const uint32_t samples = (source[0] - kBlobUsedOverhead) / munger.SampleWidth();
    const uint32_t capacity = munger.PackedBound(samples);
    Packed packed{E_FAIL, std::vector<uint32_t>(capacity / 4 + 2, 0)};
    packed.hr = Pack::PackBlob(munger, reinterpret_cast<const uint8_t*>(source.data()), source.size() * 4,
                               reinterpret_cast<uint8_t*>(packed.blob.data()), capacity, munger.PackingKind());
    return packed;
}

HRESULT UnpackInto(const Pack::IDataMunger& munger, const std::vector<uint32_t>& packed, std::vector<uint32_t>& out,
                   uint32_t capacity)
{
    // The capacity is counted like used, without the first word, so the buffer needs 4 bytes more,
    // and the division may drop up to 3: two extra words cover both.
    out.assign(capacity / 4 + 2, 0);
    return Pack::UnpackBlob(munger, reinterpret_cast<const uint8_t*>(packed.data()), packed.size() * 4,
                            reinterpret_cast<uint8_t*>(out.data()), capacity);
}

template <typename Sample>
std::vector<Sample> SamplesOf(const std::vector<uint32_t>& blob)
{
    // An empty blob has used 12, which gives no samples; the copy is then skipped, as the pointers
    // of an empty vector may be null.
    std::vector<Sample> samples((blob[0] - kBlobUsedOverhead) / sizeof(Sample));
    if (!samples.empty())
        std::memcpy(samples.data(), blob.data() + 4, samples.size() * sizeof(Sample));
    return samples;
}

template <typename Sample>
std::vector<Sample> RoundTrip(const Pack::IDataMunger& munger, const std::vector<Sample>& samples, bool* wasPacked)
{
    // A kind of 0 in the flags marks samples stored unpacked, but the version is 1 in both forms.
    // The capacity for unpacking is exactly the original used, so a result even one byte longer
    // would be refused.
    const std::vector<uint32_t> source = BlobOf(samples);
    Packed packed = PackOf(munger, source);
    EXPECT_EQ(packed.hr, S_OK);
    *wasPacked = (packed.blob[3] & kBlobPackingKindMask) != 0;
    EXPECT_EQ((packed.blob[3] & kBlobPackingVersionMask) >> 8, 1u);
    std::vector<uint32_t> back;
    EXPECT_EQ(UnpackInto(munger, packed.blob, back, source[0]), S_OK);
    EXPECT_EQ(back[0], source[0]);
    return SamplesOf<Sample>(back);
}

TEST(Munging, GroupsOf32MakeThePlaneArea)
{
    // 33 samples fill two groups of 32. 16-bit differences need 17 planes, 2 * 17 * 4 = 136 bytes,
    // and floats 32 planes, 2 * 32 * 4 = 256 bytes. For 16000 samples the planes are 34000 and
    // 64000 bytes, and the bounds lie a little above them.
    EXPECT_EQ(Int16Munger().MungedSize(33 * 2), 136u);
    EXPECT_EQ(FloatMunger().MungedSize(33 * 4), 256u);
    EXPECT_EQ(Int16Munger().PackedBound(16000), 34284u);
    EXPECT_EQ(FloatMunger().PackedBound(16000), 64520u);

    // The 33rd sample is alone in the second group, beside 31 zero words.
    std::vector<int16_t> samples(33, 0);
    samples[32] = 5;  // difference 5: word 10
    std::vector<uint32_t> planes(136 / 4);
    Int16Munger().Munge(66, samples.data(), planes.data());
    // Planes lie one after another, each with one word per group. 10 is binary 1010, so only
    // planes 1 and 3 are set, in their second word. Plane 0 holds the lowest bit and the first
    // sample of a group is bit 0; float planes run the other way in both respects.
    for (uint32_t plane = 0; plane < 17; ++plane) {
        EXPECT_EQ(planes[plane * 2], 0u) << plane;
        EXPECT_EQ(planes[plane * 2 + 1], (10u >> plane) & 1u) << plane;
    }
}

TEST(Munging, SixteenBitDataComesBackExactly)
{
    std::mt19937 random(18);
    std::uniform_int_distribution<int> any(-32768, 32767);
    // The empty signal and the single lowest value are the edge cases. The steps swing by 65535
    // either way, the widest difference, which is why a seventeenth plane is needed.
    std::vector<std::vector<int16_t>> signals = {{}, {-32768}, std::vector<int16_t>(16000, 1234)};
    std::vector<int16_t> steps, ramp, noise;
    for (int i = 0; i < 16000; ++i) {
        steps.push_back(i % 2 ? 32767 : -32768);
        // i * 7 passes 32767 and wraps, so the ramp also holds sudden jumps.
        ramp.push_back(static_cast<int16_t>(i * 7));
        noise.push_back(static_cast<int16_t>(any(random)));
    }
    signals.push_back(steps);
    signals.push_back(ramp);
    signals.push_back(noise);
    // One sample past a full group, so the last group is nearly all padding.
    signals.push_back(std::vector<int16_t>(noise.begin(), noise.begin() + 33));
    for (const std::vector<int16_t>& signal : signals) {
        bool packed = false;
        EXPECT_EQ(RoundTrip(Int16Munger(), signal, &packed), signal) << signal.size();
    }
    bool packed = false;
    RoundTrip(Int16Munger(), std::vector<int16_t>(16000, 1234), &packed);
    EXPECT_TRUE(packed);
    RoundTrip(Int16Munger(), noise, &packed);
    EXPECT_FALSE(packed);  // noise saves nothing: stored as it is
}

TEST(Munging, AConstantSignalPacksToAFewBytesPerPlaneRow)
{
    // Only the first difference, from 0 to -77, is not zero. A plane row is 500 words or 2000
    // bytes, coded as 16 repeats of 2 bytes each, 32 bytes and so under the 40 allowed.
    const std::vector<uint32_t> source = BlobOf(std::vector<int16_t>(16000, -77));
    Packed packed = PackOf(Int16Munger(), source);
    ASSERT_EQ(packed.hr, S_OK);
    // 17 plane rows of 500 zero words, each a few dozen bytes of repeat records.
    EXPECT_LT(packed.blob[0], 17u * 40);
}

TEST(Munging, SpecialFloatsTravelBitForBitAndResetTheDifference)
{
    // These are 1.0, a NaN, 3.0, both infinities, three more NaNs, 10.0 and the smallest
    // subnormal. They are kept and compared as bits because a NaN equals nothing, itself included.
    const std::vector<uint32_t> bits = {0x3F800000, 0x7F887000, 0x40400000, 0x7F800000, 0xFF800000,
                                        0x7FC00000, 0x7F800001, 0xFFFFFFFF, 0x41200000, 0x00000001};
    std::vector<float> values;
    for (uint32_t b : bits)
        values.push_back(std::bit_cast<float>(b));
    // After a special value the next is stored as itself.
    float previous = 0;
    // FloatDifference updates previous as it goes. After the NaN it starts again from 0: 3.0 is
    // stored as 3.0, where a difference from 1.0 would have given 2.0.
    std::vector<uint32_t> stored;
    for (uint32_t b : bits)
        stored.push_back(Pack::FloatDifference(b, previous));
    EXPECT_EQ(stored[1], 0x7F887000u);
    EXPECT_EQ(stored[2], 0x40400000u);
    EXPECT_EQ(stored[8], 0x41200000u);

    bool packed = false;
    const std::vector<float> back = RoundTrip(FloatMunger(), values, &packed);
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < bits.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(back[i]), bits[i]) << i;
}

TEST(Munging, FloatsDecodeAsTheExtendedPrecisionSumsDo)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> wave(-1, 1);
    std::uniform_int_distribution<uint32_t> anyBits;
    std::vector<float> quantised, full, mixed;
    int level = 0;
    for (int i = 0; i < 16000; ++i) {
        // A level moves by at most 20 a step, so it stays within 320000, far below 2^24. All
        // values are multiples of 1/256 and every difference and sum is exact in a float.
        level += static_cast<int>(std::lround(wave(random) * 20));
        quantised.push_back(static_cast<float>(level) / 256);
        full.push_back(static_cast<float>(std::sin(i * 0.01) * 1e3 + wave(random)));
        mixed.push_back(std::bit_cast<float>(anyBits(random)));
    }
    bool packed = false;
    EXPECT_EQ(RoundTrip(FloatMunger(), quantised, &packed), quantised);  // every sum exact
    EXPECT_TRUE(packed);
    // Full mantissas round in the difference stage; the planes give back what the
    // difference and sum chain of the stored files gives.
    for (const std::vector<float>* signal : {&full, &mixed}) {
        std::vector<uint32_t> expected;
        // One running value belongs to the difference chain and one to the sum chain, as in
        // packing and unpacking; sharing one would mix the two.
        float forward = 0, backward = 0;
        for (float value : *signal)
            expected.push_back(Pack::FloatSum(Pack::FloatDifference(std::bit_cast<uint32_t>(value), forward), backward));
        const auto bytes = static_cast<uint32_t>(signal->size() * 4);
        // Munge and Unmunge are called directly, because PackBlob may store such noise as it is
        // and then nothing would be rounded.
        std::vector<uint32_t> planes(FloatMunger().MungedSize(bytes) / 4);
        FloatMunger().Munge(bytes, signal->data(), planes.data());
        std::vector<uint32_t> back(signal->size());
        FloatMunger().Unmunge(bytes, back.data(), planes.data());
        EXPECT_EQ(back, expected);
    }
}

TEST(Munging, FastMungingGivesWhatThePlainFormGives)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> anyBits;
    // The counts lie around whole groups of 32, where the last group is full, short by one or
    // holds a single sample.
    for (uint32_t count : {1u, 31u, 32u, 33u, 63u, 200u, 513u, 16000u}) {
        const uint32_t groups = (count + 31) / 32;
        // Full-range swings (differences of up to 17 bits), runs and the extremes.
        std::vector<int16_t> samples(count);
        // Of every 97 samples 40 are random and 57 are runs of the two extremes, whose jumps of
        // 65535 need all 17 planes.
        for (uint32_t i = 0; i < count; ++i)
            samples[i] = i % 97 < 40 ? static_cast<int16_t>(anyBits(random)) : static_cast<int16_t>(i % 3 ? 32767 : -32768);
        std::vector<uint32_t> plain16(groups * 17), fast16(groups * 17);
        Pack::internal::MungeInt16Plain(count, samples.data(), plain16.data());
        Pack::internal::MungeInt16Transposed(count, samples.data(), fast16.data());
        EXPECT_EQ(fast16, plain16) << count;
        if (Pack::internal::HaveAvx2Kernels()) {
            // The buffer still holds the right answer of the form before, so it is spoiled first:
            // a word the kernel fails to write then shows.
            std::fill(fast16.begin(), fast16.end(), 0xA5A5A5A5u);
            Pack::internal::MungeInt16Avx2(count, samples.data(), fast16.data());
            EXPECT_EQ(fast16, plain16) << count;
        }

        // Any bit patterns, NaNs and infinities among them.
        std::vector<uint32_t> values(count);
        for (uint32_t& value : values)
            value = anyBits(random);
        // This puts a special value even into the signal of one sample, and makes the next
        // difference start again.
        values[0] = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
        std::vector<uint32_t> plainF(groups * 32), fastF(groups * 32);
        Pack::internal::MungeFloatPlain(count, values.data(), plainF.data());
        Pack::internal::MungeFloatTransposed(count, values.data(), fastF.data());
        EXPECT_EQ(fastF, plainF) << count;
    }
}

TEST(Munging, TheCodedSizeFloorLiesUnderTheCodingAndSparesNoiseTheCoder)
{
    std::mt19937 random(27);
    std::uniform_int_distribution<int> anyValue(-32768, 32767);
    std::uniform_int_distribution<int> wide(-20000, 20000);
    std::uniform_int_distribution<int> narrow(-3, 3);
    // The counts sit around multiples of 8, 16, 32 and 288, so that blocks and leftovers of the
    // fast forms both get exercised.
    for (uint32_t count : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u, 200u, 287u, 288u, 289u, 513u, 16000u}) {
        for (int kind = 0; kind < 5; ++kind) {
            std::vector<int16_t> samples(count);
            for (uint32_t i = 0; i < count; ++i) {
                // The five kinds are full-range noise, wide noise, small noise around 100, steps
                // between -5000 and 5000 each 24 samples, and noise mixed with the extremes.
                const int value = kind == 0   ? anyValue(random)
                                  : kind == 1 ? wide(random)
                                  : kind == 2 ? 100 + narrow(random)
                                  : kind == 3 ? (i / 24 % 2 ? 5000 : -5000)
                                              : (i % 97 < 40 ? anyValue(random) : (i % 3 ? 32767 : -32768));
                samples[i] = static_cast<int16_t>(value);
            }
            // All forms must give the same floor and not just a valid one: packing decides by it,
            // so a different number could store the same samples in another form on another
            // processor.
            const uint32_t floor = Pack::internal::CodedSizeFloorInt16Plain(count, samples.data());
            EXPECT_EQ(Pack::internal::CodedSizeFloorInt16Fast(count, samples.data()), floor) << count << " " << kind;
            if (Pack::internal::HaveAvx2Kernels()) {
                EXPECT_EQ(Pack::internal::CodedSizeFloorInt16Avx2(count, samples.data()), floor) << count << " " << kind;
            }
            if (Pack::internal::HaveAvx512Kernels()) {
                EXPECT_EQ(Pack::internal::CodedSizeFloorInt16Avx512(count, samples.data()), floor) << count << " " << kind;
            }
            const uint32_t planeBytes = Int16Munger().MungedSize(count * 2);
            std::vector<uint32_t> planes(planeBytes / 4);
            Pack::internal::MungeInt16Plain(count, samples.data(), planes.data());
            std::vector<uint8_t> coded(planeBytes * 2 + 16);
            // The floor is held against the real coding of the same planes. It may be lower but
            // never higher, or data that would have packed well could be left unpacked.
            const size_t whole = Pack::PackBits(reinterpret_cast<const uint8_t*>(planes.data()), planeBytes,
                                                coded.data(), coded.size());
            EXPECT_LE(floor, whole) << count << " " << kind;
        }
    }
    // Wide noise cannot save a quarter, and the floor shows it before any plane is made.
    std::vector<int16_t> noise(16000);
    for (int16_t& sample : noise)
        sample = static_cast<int16_t>(wide(random));
    // The floor lies above 32000 * 3 / 4 = 24000 bytes, which settles the matter without the
    // planes.
    EXPECT_GT(Int16Munger().CodedSizeFloor(32000, noise.data()), 32000u * 3 / 4);
    EXPECT_EQ(FloatMunger().CodedSizeFloor(64000, noise.data()), 0u);
}

TEST(Munging, FastUnmungingGivesWhatThePlainFormGives)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> anyBits;
    // Besides whole groups the counts lie around 128 and 512, and 1553 is three times 512 and 17
    // more.
    for (uint32_t count : {1u, 31u, 32u, 33u, 127u, 128u, 129u, 200u, 511u, 512u, 513u, 1553u, 16000u}) {
        const uint32_t groups = (count + 31) / 32;
        // Any plane words at all, also in plane 16 and in the padding of the last group.
        std::vector<uint32_t> planes(groups * 32);
        for (uint32_t& word : planes)
            word = anyBits(random);
        std::vector<int16_t> plain16(count), sse16(count), avx16(count), avx512_16(count);
        Pack::internal::UnmungeInt16Plain(count, plain16.data(), planes.data());
        // SSE2 is part of every 64-bit x86 processor, so this form runs without a check.
        Pack::internal::UnmungeInt16Sse2(count, sse16.data(), planes.data());
        EXPECT_EQ(sse16, plain16) << count;
        if (Pack::internal::HaveAvx2Kernels()) {
            Pack::internal::UnmungeInt16Avx2(count, avx16.data(), planes.data());
            EXPECT_EQ(avx16, plain16) << count;
        }
        if (Pack::internal::HaveAvx512Kernels()) {
            Pack::internal::UnmungeInt16Avx512(count, avx512_16.data(), planes.data());
            EXPECT_EQ(avx512_16, plain16) << count;
        }

        // A signal with a binary quantum, whose running sums the vector forms take whole,
        // with a NaN and an infinity in it.
        {
            std::vector<uint32_t> signal(count);
            // The values are whole multiples of 1/1024 from -20 to 20, so their sums are exact and
            // even the plain form has to give the signal back bit for bit.
            for (uint32_t i = 0; i < count; ++i)
                signal[i] = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int>(i * 7 % 41) - 20) / 1024);
            // Both special values fall into the second stretch of 512, each in the middle of a
            // group, so the sum has to start again inside a block. Of the counts only 1553 and
            // 16000 are long enough.
            if (count > 600) {
                signal[517] = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
                signal[590] = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
            }
            const auto bytes = static_cast<uint32_t>(count * sizeof(float));
            std::vector<uint32_t> signalPlanes(FloatMunger().MungedSize(bytes) / 4);
            FloatMunger().Munge(bytes, signal.data(), signalPlanes.data());
            std::vector<uint32_t> plainF(count), fastF(count);
            Pack::internal::UnmungeFloatPlain(count, plainF.data(), signalPlanes.data());
            EXPECT_EQ(plainF, signal) << count;
            Pack::internal::UnmungeFloatSse2(count, fastF.data(), signalPlanes.data());
            EXPECT_EQ(fastF, plainF) << count;
            if (Pack::internal::HaveAvx2Kernels()) {
                Pack::internal::UnmungeFloatAvx2(count, fastF.data(), signalPlanes.data());
                EXPECT_EQ(fastF, plainF) << count;
            }
            if (Pack::internal::HaveAvx512Kernels()) {
                Pack::internal::UnmungeFloatAvx512(count, fastF.data(), signalPlanes.data());
                EXPECT_EQ(fastF, plainF) << count;
            }
        }

        // Floats of every exponent, and a set of tiny ones that sum into subnormals.
        for (uint32_t exponentMask : {0xFFFFFFFFu, 0x80FFFFFFu}) {
            std::vector<uint32_t> floatPlanes(planes.size());
            for (uint32_t& word : floatPlanes)
                word = anyBits(random);
            // Planes 1 to 8 hold the exponent's bits, most significant first.
            if (exponentMask != 0xFFFFFFFFu) {
                // Plane p holds bit 31 - p, so planes 1 to 7 are bits 30 to 24. Plane 8, bit 23,
                // stays random: the exponent is 0 or 1, every value lies below 2^-125, and a
                // kernel that flushed subnormals to zero would differ.
                for (uint32_t plane = 1; plane < 8; ++plane)
                    std::fill_n(floatPlanes.begin() + plane * groups, groups, 0u);
            }
            std::vector<uint32_t> plainF(count), sseF(count), avxF(count), avx512F(count);
            Pack::internal::UnmungeFloatPlain(count, plainF.data(), floatPlanes.data());
            Pack::internal::UnmungeFloatSse2(count, sseF.data(), floatPlanes.data());
            EXPECT_EQ(sseF, plainF) << count;
            if (Pack::internal::HaveAvx2Kernels()) {
                Pack::internal::UnmungeFloatAvx2(count, avxF.data(), floatPlanes.data());
                EXPECT_EQ(avxF, plainF) << count;
            }
            if (Pack::internal::HaveAvx512Kernels()) {
                Pack::internal::UnmungeFloatAvx512(count, avx512F.data(), floatPlanes.data());
                EXPECT_EQ(avx512F, plainF) << count;
            }
        }
    }
}

// Plane words of stored float words: plane p of group g has bit 31 - s set when stored
// word s of the group has bit 31 - p.
std::vector<uint32_t> FloatPlanesOf(const std::vector<uint32_t>& stored)
{
    // Word 33 is word 1 of group 1: its sign bit goes to planes[1] as bit 30. The unused places of
    // a short last group stay 0.
    const uint32_t groups = static_cast<uint32_t>((stored.size() + 31) / 32);
    std::vector<uint32_t> planes(groups * 32, 0);
    for (uint32_t i = 0; i < stored.size(); ++i) {
        for (uint32_t plane = 0; plane < 32; ++plane) {
            if (stored[i] & (1u << (31 - plane)))
                planes[plane * groups + i / 32] |= 1u << (31 - i % 32);
        }
    }
    return planes;
}

// 1 + 2^-24 rounds back to 1, while 2^-24 + 2^-24 added to 1 does not: a form that sums in
// another order than the one running chain must notice, and take the plain chain. In the
// first pattern each group holds one difference and then zeros, so every group's own sums
// are exact and only the sum carried from group to group can round; in the second two
// tiny differences sit together in the second block of eight words of each group, so the
// sum carried from block to block within a group rounds.
TEST(Munging, FastFormsCarryTheSumFromGroupToGroupAsThePlainFormDoes)
{
    // 2^-24 is half the step between 1 and the next float, and a tie goes to the even neighbour,
    // which is 1. Two of them added up first make a full step and would show.
    const float tiny = std::ldexp(1.0f, -24);
    const std::vector<uint32_t> tinyAt[] = {{0}, {8, 9}};
    for (const std::vector<uint32_t>& places : tinyAt) {
        for (uint32_t count : {512u, 1024u, 1500u}) {
            std::vector<uint32_t> stored(count, 0);
            for (uint32_t i = 0; i < count; ++i) {
                // A new 1.0 every 512 words lifts the running sum to 2 and then 3, where the tiny
                // values are lost just the same.
                if (i % 512 == 0)
                    stored[i] = std::bit_cast<uint32_t>(1.0f);
                else if (std::find(places.begin(), places.end(), i % 32) != places.end())
                    stored[i] = std::bit_cast<uint32_t>(tiny);
            }
            const std::vector<uint32_t> planes = FloatPlanesOf(stored);
            std::vector<uint32_t> plain(count), fast(count);
            Pack::internal::UnmungeFloatPlain(count, plain.data(), planes.data());
            // Proves that the plain chain really loses the tiny values: 1500 words hold three ones
            // and must end at exactly 3, as (1500 + 511) / 512 is 3.
            ASSERT_EQ(plain[count - 1], std::bit_cast<uint32_t>(static_cast<float>((count + 511) / 512)));
            using Kernel = void (*)(uint32_t, uint32_t*, const uint32_t*);
            const std::pair<Kernel, bool> kernels[] = {
                {Pack::internal::UnmungeFloatSse2, true},
                {Pack::internal::UnmungeFloatAvx2, Pack::internal::HaveAvx2Kernels()},
                {Pack::internal::UnmungeFloatAvx512, Pack::internal::HaveAvx512Kernels()},
            };
            for (const auto& [kernel, runs] : kernels) {
                if (!runs)
                    continue;
                // Clears the result of the kernel before, which would otherwise hide words left
                // unwritten.
                std::fill(fast.begin(), fast.end(), 0u);
                kernel(count, fast.data(), planes.data());
                EXPECT_EQ(fast, plain) << count << " " << places.size();
            }
        }
    }
}

TEST(PackBits, CodesInPiecesOf32766Bytes)
{
    for (size_t size : {32766u, 32767u, 70000u}) {
        const std::vector<uint8_t> zeros(size, 0);
        std::vector<uint8_t> coded(size + size / 100 + 16);
        const size_t length = Pack::PackBits(zeros.data(), size, coded.data(), coded.size());
        // A piece of 32766 zeros is 255 records of 128 and one of 126.
        if (size == 32766u) {
            EXPECT_EQ(length, 512u);
        }
        // The byte past the piece becomes a piece of its own, a literal of 2 bytes: 512 + 2. Coded
        // in one go, the 32767 zeros would take 255 repeats of 128 and one of 127, 512 bytes
        // again.
        if (size == 32767u) {
            EXPECT_EQ(length, 514u);
        }
        // Starts as ones, so that the zeros found afterwards were written by the decoder.
        std::vector<uint8_t> back(size, 1);
        EXPECT_EQ(Pack::UnpackBits(coded.data(), length, back.data(), size), S_OK);
        EXPECT_EQ(back, zeros);
    }
}

// The coding step by step: at each place, the run of equal bytes there; three or more a
// repeat, fewer part of the literal.
std::vector<uint8_t> ReferenceCoding(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    // A literal is a header of length - 1 and then the bytes, at most 128 of them. An empty
    // stretch writes nothing.
    auto literal = [&](size_t from, size_t to) {
        for (; from < to; from += 128) {
            const size_t piece = std::min<size_t>(128, to - from);
            out.push_back(static_cast<uint8_t>(piece - 1));
            out.insert(out.end(), in.begin() + from, in.begin() + from + piece);
        }
    };
    size_t start = 0;
    size_t at = 0;
    while (at < in.size()) {
        size_t run = 1;
        while (at + run < in.size() && in[at + run] == in[at])
            ++run;
        // Runs of one or two bytes are only passed over. They stay between start and at, and go
        // out with the next literal.
        if (run < 3) {
            at += run;
            continue;
        }
        literal(start, at);
        // A repeat of n bytes has the header 257 - n: 129 for 128 bytes, 254 for 3. A run of 130
        // gives repeats of 128 and 2; of a run of 129 one byte remains, too short for a repeat.
        for (; run >= 2; run -= std::min<size_t>(run, 128)) {
            const size_t piece = std::min<size_t>(run, 128);
            out.push_back(static_cast<uint8_t>(257 - piece));
            out.push_back(in[at]);
            at += piece;
        }
        // run is now 0 or 1. A byte left over opens the next literal, and at steps past it so that
        // it is not counted as a run again.
        start = at;
        at += run;
    }
    literal(start, in.size());
    return out;
}

TEST(PackBits, CodesAsTheStepByStepCodingAndStopsWhenToldEnough)
{
    std::mt19937 random(5);
    // The sizes stay below 32766, as the reference does not break its input into pieces.
    for (size_t size : {0u, 1u, 2u, 3u, 17u, 18u, 19u, 33u, 500u, 4099u}) {
        for (uint32_t runEvery : {2u, 7u, 40u}) {
            // Bytes from a small alphabet, with runs of every length at random places.
            std::vector<uint8_t> input;
            while (input.size() < size) {
                const uint8_t value = static_cast<uint8_t>(random() % 4);
                const size_t length = random() % runEvery == 0 ? 1 + random() % 300 : 1;
                input.insert(input.end(), std::min(length, size - input.size()), value);
            }
            const std::vector<uint8_t> expected = ReferenceCoding(input);
            std::vector<uint8_t> coded(expected.size() + 16);
            const size_t length = Pack::PackBits(input.data(), input.size(), coded.data(), coded.size());
            // Compares what was written, and stays inside the buffer even if the length returned
            // were too large.
            coded.resize(std::min(length, coded.size()));
            EXPECT_EQ(coded, expected) << size << " " << runEvery;
        }
    }
    // Noise codes longer than it is; told that half of it is enough, the coder stops early.
    std::vector<uint8_t> noise(20000);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> coded(noise.size() * 2);
    const size_t whole = Pack::PackBits(noise.data(), noise.size(), coded.data(), coded.size());
    EXPECT_GT(whole, noise.size());
    // The last argument is the length that is enough. The coder looks at it between records, so it
    // may overshoot by one literal of 1 + 128 bytes: the length lies above 10000 but below 10130,
    // and being above tells the caller that coding was given up.
    const size_t stopped = Pack::PackBits(noise.data(), noise.size(), coded.data(), coded.size(), noise.size() / 2);
    EXPECT_GT(stopped, noise.size() / 2);
    EXPECT_LT(stopped, noise.size() / 2 + 130);
}

TEST(PackBits, RunsAndLiteralsDecodeToTheirInput)
{
    // Covers the borders of the coding: runs of 2 and 3, 129 which leaves one byte over, and 130
    // which leaves a repeat of 2. In the tail neighbours differ, as 37 is not a multiple of 256,
    // so it codes as literals longer than 128.
    std::vector<uint8_t> input = {1, 2, 2, 3, 3, 3, 4};
    input.insert(input.end(), 129, 9);
    input.insert(input.end(), 130, 8);
    for (int i = 0; i < 300; ++i)
        input.push_back(static_cast<uint8_t>(i * 37));
    std::vector<uint8_t> coded(input.size() * 2);
    const size_t length = Pack::PackBits(input.data(), input.size(), coded.data(), coded.size());
    // Walks from header to header: a literal takes header + 2 bytes with its header, a repeat 2.
    // The coder must not write 0x80, the header that stands for nothing.
    for (size_t at = 0; at < length;) {
        const auto header = static_cast<int8_t>(coded[at]);
        ASSERT_NE(coded[at], 0x80);
        at += header >= 0 ? header + 2 : 2;
    }
    std::vector<uint8_t> back(input.size());
    ASSERT_EQ(Pack::UnpackBits(coded.data(), length, back.data(), back.size()), S_OK);
    EXPECT_EQ(back, input);
    // The data must fill the area exactly: one byte short, or a record past its end, fails.
    EXPECT_EQ(Pack::UnpackBits(coded.data(), length - 1, back.data(), back.size()), E_FAIL);
    EXPECT_EQ(Pack::UnpackBits(coded.data(), length, back.data(), back.size() - 1), E_FAIL);
}

TEST(PackBits, RecordsOfEveryKindDecodeAnywhereInTheArea)
{
    // Literals and repeats of every length and the no-op header, far from the ends of the
    // area and close to them, against a plain expansion of the records.
    std::mt19937 random(11);
    std::vector<uint8_t> coded;
    std::vector<uint8_t> expected;
    for (int record = 0; record < 3000; ++record) {
        const uint32_t kind = random() % 5;
        if (kind == 0) {
            coded.push_back(0x80);
            continue;
        }
        const size_t count = 1 + random() % 128;
        // A repeat of one byte cannot be written: 257 - 1 is 256, which becomes 0 in a byte, the
        // header of a literal of one. Such a count is made a literal.
        if (kind <= 2 || count == 1) {
            coded.push_back(static_cast<uint8_t>(count - 1));
            for (size_t i = 0; i < count; ++i) {
                coded.push_back(static_cast<uint8_t>(random()));
                expected.push_back(coded.back());
            }
        } else {
            const auto value = static_cast<uint8_t>(random());
            coded.push_back(static_cast<uint8_t>(257 - count));
            coded.push_back(value);
            expected.insert(expected.end(), count, value);
        }
    }
    std::vector<uint8_t> back(expected.size());
    ASSERT_EQ(Pack::UnpackBits(coded.data(), coded.size(), back.data(), back.size()), S_OK);
    EXPECT_EQ(back, expected);
    // Records that run out one byte before the end of the area are refused as well, so the caller
    // has to know the exact size.
    EXPECT_EQ(Pack::UnpackBits(coded.data(), coded.size(), back.data(), back.size() + 1), E_FAIL);
    // Cut anywhere, the area is either filled from the records before the cut or refused.
    for (size_t cut : {coded.size() / 2, coded.size() - 1, size_t{129}, size_t{1}}) {
        std::vector<uint8_t> part(expected.size());
        EXPECT_EQ(Pack::UnpackBits(coded.data(), cut, part.data(), part.size()), E_FAIL) << cut;
    }
}

TEST(BlobPacking, RefusesWhatDoesNotFit)
{
    std::vector<int16_t> ramp(500);
    for (int i = 0; i < 500; ++i)
        ramp[i] = static_cast<int16_t>(i);
    const std::vector<uint32_t> source = BlobOf(ramp);
    Packed packed = PackOf(Int16Munger(), source);
    ASSERT_EQ(packed.hr, S_OK);
    std::vector<uint32_t> out;

    // used of the source is 12 + 1000 = 1012, so a capacity of 1011 is one byte short. Size, kind
    // and version each have their own code, which lets a caller tell a small buffer from a blob it
    // cannot read.
    EXPECT_EQ(UnpackInto(Int16Munger(), packed.blob, out, source[0] - 1), ToHResult(0x8004820C));
    EXPECT_EQ(UnpackInto(FloatMunger(), packed.blob, out, source[0]), ToHResult(0x8004820E));
    std::vector<uint32_t> version2 = packed.blob;
    // Only the version bits change, so the refusal is due to the version and not to the kind or
    // the data.
    version2[3] = (version2[3] & ~kBlobPackingVersionMask) | (2u << 8);
    EXPECT_EQ(UnpackInto(Int16Munger(), version2, out, source[0]), ToHResult(0x8004820D));
    std::vector<uint32_t> shortData = packed.blob;
    // used no longer matches the negated copy in word 2, and this answers with the general E_FAIL.
    shortData[0] -= 1;
    EXPECT_EQ(UnpackInto(Int16Munger(), shortData, out, source[0]), ToHResult(0x80004005));

    std::vector<uint32_t> small(64);
    // The buffer is 256 bytes, but the 200 stated is what counts, and it is below the bound for
    // 500 samples. Kind 4 belongs to this munger; the call below has room enough and fails for its
    // kind 5.
    EXPECT_EQ(Pack::PackBlob(Int16Munger(), reinterpret_cast<const uint8_t*>(source.data()), source.size() * 4,
                             reinterpret_cast<uint8_t*>(small.data()), 200, 4),
              ToHResult(0x8004820C));
    EXPECT_EQ(Pack::PackBlob(Int16Munger(), reinterpret_cast<const uint8_t*>(source.data()), source.size() * 4,
                             reinterpret_cast<uint8_t*>(packed.blob.data()), Int16Munger().PackedBound(500), 5),
              ToHResult(0x8004820E));
}

} // namespace
