/*
 * Checks the enumerators that a single block makes for its values: by tick, by sample, resampled,
 * and one that only carries a value range. A test fills a block, asks a factory call for an
 * enumerator, reads it with ReadAll in several piece sizes and compares the result with values
 * from a plain loop. Other tests pin down what callers rely on: S_FALSE ends a finished block,
 * while S_OK with few or no values means that a live one may grow; skips report the distance
 * really moved; and an enumerator locks its block until it is released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/data/blocks/tests/BlockFixtures.h"

namespace {

using namespace block_test;

// Given as the rate, this asks for one value per tick, where 0 asks for one per sample. The cast
// yields the lowest int32_t, which has only the top bit set.
constexpr int32_t kTickRate = static_cast<int32_t>(0x80000000u);

// The same seed gives the same samples on each run. Values stay within -2000 to 2000, so sixteen
// times a 12-bit sample still fits 16 bits.
std::vector<int16_t> Numbered(size_t count, int seed)
{
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> any(-2000, 2000);
    std::vector<int16_t> samples(count);
    for (int16_t& sample : samples)
        sample = static_cast<int16_t>(any(random));
    return samples;
}

// Reads an enumerator to its end in pieces of the given size; the last result is kept.
template <typename Interface, typename Out>
std::vector<Out> ReadAll(Interface* values, int32_t piece, HRESULT* last = nullptr)
{
    std::vector<Out> all;
    // The piece size must be positive; with 0 the first call would fetch nothing and end the
    // reading.
    std::vector<Out> buffer(piece);
    for (;;) {
        int32_t fetched = -1;
        const HRESULT hr = values->Next(piece, buffer.data(), &fetched);
        // Values are added before the result is looked at, since the last call may bring some
        // together with S_FALSE. Next has to set fetched each time, because it is used as a length
        // here.
        all.insert(all.end(), buffer.begin(), buffer.begin() + fetched);
        if (last)
            *last = hr;
        // Also stops on S_OK with nothing fetched, which is what a live block answers at its end;
        // without that test the loop would never finish.
        if (hr != S_OK || fetched == 0)
            return all;
    }
}

// The tick-rate walk written plainly: tick t shows the sample at its position t x s + offset.
std::vector<double> TickRateReference(const std::vector<int16_t>& samples, double perTick, double offset, int first,
                                      int last, double factor, const double* scaling)
{
    std::vector<double> values;
    for (int tick = first; tick < last; ++tick) {
        // With 0.375 samples per tick and an offset of 0.125, tick 17 lies at 6.5 and shows sample
        // 6.
        const auto index = static_cast<size_t>(std::floor(tick * perTick + offset));
        // The range may reach past the samples; the walk then ends with the last sample.
        if (index >= samples.size())
            break;
        // The factor of the 12-bit kind comes first, then the offset, then the scale. With scaling
        // {0.5, 3}, a raw 10 becomes 6.5.
        double value = samples[index] * factor;
        if (scaling)
            value = (value + scaling[1]) * scaling[0];
        values.push_back(value);
    }
    return values;
}

// At 0.25 samples per tick each sample is shown for four ticks, so the four samples fill all 16.
TEST(TickRate, RepeatsSlowSamplesForTheTicksTheyCover)
{
    const std::vector<int16_t> samples = {5, -6, 7, 8};
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples, HeaderOf(0.25), 16);
    Kel::COMPtr<IEnumFloatEx> values;
    ASSERT_EQ(block->CreateFloatEnum(kTickRate, 0, 16, nullptr, values.ClearForOutput()), S_OK);
    const std::vector<float> expected = {5, 5, 5, 5, -6, -6, -6, -6, 7, 7, 7, 7, 8, 8, 8, 8};
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 100)), expected);
    values->Reset();
    // Pieces of three break off inside a sample's four ticks, so the walk has to remember how far
    // into a sample it got. Reset must bring that back to the start as well.
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 3)), expected);
    // Starts at 5 to show that the refused skip still writes 0.
    int32_t skipped = 5;
    EXPECT_EQ(values->Skip(1, &skipped), E_NOTIMPL);
    EXPECT_EQ(skipped, 0);
    // A start on a sample boundary starts with that sample, as the walk from tick 0 does.
    ASSERT_EQ(block->CreateFloatEnum(kTickRate, 4, 16, nullptr, values.ClearForOutput()), S_OK);
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 100)), std::vector<float>(expected.begin() + 4, expected.end()));
}

TEST(TickRate, MatchesAPlainReferenceReadWholeOrInPieces)
{
    struct Case {
        uint32_t kind;
        double perTick;
        double offset;
        int first;
        int last;
        bool scaled;
    };
    const double scaling[2] = {0.5, 3};
    // The rates and offsets are sums of powers of two, so tick times rate is exact and no rounding
    // can move a tick to another sample. Some starts fall inside a sample: tick 801 at 0.125 with
    // offset 0.5 lies at 100.625.
    const Case cases[] = {{kBlockKind16Bit, 0.25, 0, 0, 4000, false}, {kBlockKind16Bit, 0.375, 0.125, 17, 3000, true},
                          {kBlockKind12Bit, 0.5, 0.25, 5, 1900, false}, {kBlockKind12Bit, 0.125, 0.5, 801, 7000, true}};
    for (const Case& c : cases) {
        const std::vector<int16_t> samples = Numbered(1000, c.first);
        // The whole ticks covered by the samples left after the offset. In the second case 999.875
        // / 0.375 gives 2666, fewer than the 3000 asked for, so the samples end that walk.
        const auto ticks = static_cast<uint32_t>(std::floor((1000 - c.offset) / c.perTick));
        Kel::COMPtr<IBlockData> block = BlockWith(c.kind, samples, HeaderOf(c.perTick, c.offset), ticks);
        const double factor = c.kind == kBlockKind12Bit ? 16 : 1;
        const std::vector<double> expected =
            TickRateReference(samples, c.perTick, c.offset, c.first, c.last, factor, c.scaled ? scaling : nullptr);
        // The first size takes everything in one call; the others make the walk stop and go on at
        // changing places within a sample.
        for (int32_t piece : {100000, 1, 13, 813}) {
            Kel::COMPtr<IEnumDoubleEx> values;
            ASSERT_EQ(block->CreateDoubleEnum(kTickRate, c.first, c.last, c.scaled ? scaling : nullptr,
                                              values.ClearForOutput()),
                      S_OK);
            EXPECT_EQ((ReadAll<IEnumDoubleEx, double>(values, piece)), expected) << c.perTick << " " << piece;
        }
    }
}

// With one sample per tick both rates give the same values, and the tick rate is answered with the
// walk by sample.
TEST(SampleRate, OneSamplePerTickWalksSamplesEvenWhenTicksAreAsked)
{
    const std::vector<int16_t> samples = Numbered(2000, 1);
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples);
    const double scaling[2] = {2, -1};
    std::vector<float> expected;
    // The offset of -1 is added before doubling, so a sample of 5 reads 8.
    for (size_t i = 10; i < 1500; ++i)
        expected.push_back(static_cast<float>((samples[i] - 1) * 2));
    for (int32_t piece : {5000, 1, 13, 813}) {
        Kel::COMPtr<IEnumFloatEx> values;
        ASSERT_EQ(block->CreateFloatEnum(kTickRate, 10, 1500, scaling, values.ClearForOutput()), S_OK);
        HRESULT last = S_OK;
        EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, piece, &last)), expected) << piece;
        // Whatever the piece size, the reading ends with S_FALSE, and never just with an empty
        // S_OK, as this block isn't live.
        EXPECT_EQ(last, S_FALSE);
    }
}

// The factor of sixteen comes before the scaling: (100 x 16 + 400) x 0.5 = 1000 and (-3 x 16 +
// 400) x 0.5 = 176.
TEST(SampleRate, TwelveBitSamplesReadSixteenTimesTheirStoredValue)
{
    Kel::COMPtr<IBlockData> block = BlockWith<int16_t>(kBlockKind12Bit, {100, -3});
    Kel::COMPtr<IEnumFloatEx> values;
    block->CreateFloatEnum(0, 0, 2, nullptr, values.ClearForOutput());
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 10)), (std::vector<float>{1600, -48}));
    const double scaling[2] = {0.5, 400};
    block->CreateFloatEnum(0, 0, 2, scaling, values.ClearForOutput());
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 10)), (std::vector<float>{1000, 176}));
}

TEST(SampleRate, SkipsClampToTheSamples)
{
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, Numbered(100, 2));
    Kel::COMPtr<IEnumFloatEx> values;
    // The range is 20 to 90. The start is only where the walk begins, and skips may go below it,
    // but the end is a limit.
    block->CreateFloatEnum(0, 20, 90, nullptr, values.ClearForOutput());
    int32_t skipped = 0;
    EXPECT_EQ(values->Skip(-5, &skipped), S_OK);
    EXPECT_EQ(skipped, -5);
    EXPECT_EQ(values->Skip(-30, &skipped), S_FALSE);  // below the start: stops at 0
    // The skip before left the position at 15, so only 15 of the 30 can be gone back.
    EXPECT_EQ(skipped, -15);
    int32_t position = -1;
    values->GetPosition(&position);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(values->Skip(200, &skipped), S_FALSE);
    // From 0 up to the end at 90, not to the block's 100 samples.
    EXPECT_EQ(skipped, 90);
    double distance = 1;
    Kel::COMPtr<IEnumFloatPix> pix;
    // Another interface of the same enumerator, so it sees the position that the skips left at the
    // end.
    ASSERT_EQ(values->QueryInterface(pix.ClearForOutput()), S_OK);
    pix->GetDistanceFromEnd(&distance);
    EXPECT_EQ(distance, 0);
    values->Reset();
    values->GetPosition(&position);
    EXPECT_EQ(position, 20);
    int32_t remaining = 0;
    // The count is valid although the result is S_FALSE, so a caller must not take that result for
    // a failure.
    EXPECT_EQ(values->GetRemaining(&remaining), S_FALSE);
    EXPECT_EQ(remaining, 70);
}

// Follows one enumerator while its block is filled: an empty read isn't the end as long as the
// live bit is set.
TEST(SampleRate, ALiveBlockGrowsUnderItsWalk)
{
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 100);
    block->SetFlags(kBlockLiveBit);
    const std::vector<int16_t> first = {1, 2, 3};
    block->AppendSamples(3, 2, first.data(), VARIANT_FALSE, nullptr);
    Kel::COMPtr<IEnumFloatEx> values;
    // Starting beyond the samples starts at their end.
    block->CreateFloatEnum(0, 10, 100, nullptr, values.ClearForOutput());
    float buffer[10];
    int32_t fetched = -1;
    // Nothing to read yet, but S_OK tells the caller to try again later.
    EXPECT_EQ(values->Next(10, buffer, &fetched), S_OK);
    EXPECT_EQ(fetched, 0);
    VARIANT_BOOL grows = 0;
    EXPECT_EQ(values->MayGrow(&grows), S_OK);
    EXPECT_EQ(grows, VARIANT_TRUE);
    const std::vector<int16_t> more = {4, 5};
    block->AppendSamples(2, 2, more.data(), VARIANT_FALSE, nullptr);
    EXPECT_EQ(values->Next(10, buffer, &fetched), S_OK);  // fewer, and more may come
    ASSERT_EQ(fetched, 2);
    // The walk was placed at the end of the three samples, not at the 10 asked for, so the first
    // value appended is the first one read.
    EXPECT_EQ(buffer[0], 4);
    // The enumerator looks at the live bit on each call: the same position that gave S_OK now
    // gives S_FALSE.
    block->ClearFlags(kBlockLiveBit);
    EXPECT_EQ(values->Next(10, buffer, &fetched), S_FALSE);
    EXPECT_EQ(values->MayGrow(&grows), S_FALSE);
    // Asking for no values succeeds even at the end of a finished block.
    EXPECT_EQ(values->Next(0, buffer, &fetched), S_OK);
}

TEST(Resampler, PicksTheSampleUnderEachValue)
{
    const std::vector<int16_t> samples = Numbered(1000, 3);
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples, HeaderOf(0.5), 2000);
    // Three ticks per value at two ticks per sample: 1.5 samples per value, resampled on request.
    std::vector<float> expected;
    // Value 10 lies at 15 and shows sample 15; value 11 lies at 16.5 and shows sample 16. Adding
    // 1.5 again and again is exact in binary, so the reference doesn't drift.
    for (double x = 10 * 1.5; x < 600 * 1.5; x += 1.5)
        expected.push_back(samples[static_cast<size_t>(x)]);
    for (int32_t piece : {100000, 1, 13, 813}) {
        Kel::COMPtr<IEnumFloatEx> values;
        int32_t kind = 0;
        ASSERT_EQ(block->CreateSamplerEnum(0x100, 3, 10, 600, nullptr, nullptr, values.ClearForOutput(), &kind), S_OK);
        // Kind 2 is the resampler, 1 the walk by sample, and 3 the enumerator that has no values
        // to read.
        EXPECT_EQ(kind, 2);
        EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, piece)), expected) << piece;
    }
}

TEST(Resampler, PastTheEndItEndsOnAFinishedBlockAndWaitsOnALiveOne)
{
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, Numbered(100, 4), HeaderOf(1.0), 100);
    Kel::COMPtr<IEnumFloatEx> values;
    int32_t kind = 0;
    // Half a tick per value at one sample per tick shows each sample twice, so 100 samples give
    // 200 values, well short of the 1000 asked for.
    ASSERT_EQ(block->CreateSamplerEnum(0, 0.5, 0, 1000, nullptr, nullptr, values.ClearForOutput(), &kind), S_OK);
    EXPECT_EQ(kind, 2);
    int32_t skipped = 0;
    EXPECT_EQ(values->Skip(1000, &skipped), S_FALSE);
    EXPECT_EQ(skipped, 200);
    float buffer[4];
    int32_t fetched = -1;
    EXPECT_EQ(values->Next(4, buffer, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    // Setting the live bit turns the same empty read from an end into a wait.
    block->SetFlags(kBlockLiveBit);
    EXPECT_EQ(values->Next(4, buffer, &fetched), S_OK);
    EXPECT_EQ(fetched, 0);
    // Back from value 200 to 0, which is as far as it can go.
    EXPECT_EQ(values->Skip(-5000, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -200);
}

// Samples per value are ticks per value times samples per tick, and the factory chooses by them: 2
// x 0.5 = 1 gives the plain walk, and 8 x 0.5 = 4 the one without values.
TEST(Sampler, FactoryPicksTheWalkByTheSamplesPerValue)
{
    Kel::COMPtr<IBlockData> block = BlockWith<float>(kBlockKindFloat, {1, 2, 3, 4, 5, 6, 7, 8}, HeaderOf(0.5), 16);
    Kel::COMPtr<IEnumFloatEx> values;
    int32_t kind = 0;
    ASSERT_EQ(block->CreateSamplerEnum(0, 2, 1, 5, nullptr, nullptr, values.ClearForOutput(), &kind), S_OK);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ((ReadAll<IEnumFloatEx, float>(values, 10)), (std::vector<float>{2, 3, 4, 5}));

    const double range[2] = {-123.9, 40000};
    ASSERT_EQ(block->CreateSamplerEnum(0, 8, 0, 2, nullptr, range, values.ClearForOutput(), &kind), S_OK);
    EXPECT_EQ(kind, 3);
    float buffer[2];
    int32_t fetched = -1;
    // This kind refuses to read but still sets the count to 0.
    EXPECT_EQ(values->Next(2, buffer, &fetched), E_NOTIMPL);
    EXPECT_EQ(fetched, 0);
    Kel::COMPtr<IEnumFloatPix> pix;
    ASSERT_EQ(values->QueryInterface(pix.ClearForOutput()), S_OK);
    double answered[2] = {};
    EXPECT_EQ(pix->GetValueRange(answered), S_OK);
    // The range is turned into 16-bit whole numbers: -123.9 loses its fraction and becomes -123,
    // and 40000 is held at 32767.
    EXPECT_EQ(answered[0], -123);
    EXPECT_EQ(answered[1], 32767);
    Kel::COMPtr<IEnumFloatEx> clone;
    EXPECT_EQ(values->Clone(clone.ClearForOutput()), S_OK);
}

TEST(ValueEnums, EachFamilyAnswersItsOwnInterfaces)
{
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, Numbered(64, 5), HeaderOf(0.5), 128);
    // Holds its own reference to an enumerator, and notes whether IEnumFloatEx and IEnumFloatPix
    // should be found on it.
    struct Probe {
        const char* name;
        Kel::COMPtr<IUnknown> made;
        bool ex;
        bool pix;
    };
    Kel::COMPtr<IEnumFloatEx> tick, sample, resampled;
    Kel::COMPtr<IEnumDoubleEx> doubles;
    block->CreateFloatEnum(kTickRate, 0, 10, nullptr, tick.ClearForOutput());
    block->CreateFloatEnum(0, 0, 10, nullptr, sample.ClearForOutput());
    block->CreateDoubleEnum(0, 0, 10, nullptr, doubles.ClearForOutput());
    int32_t kind = 0;
    // One tick per value is half a sample here, which gets the resampler.
    block->CreateSamplerEnum(0, 1, 0, 10, nullptr, nullptr, resampled.ClearForOutput(), &kind);
    {
        // The resampler is handed out as IEnumFloatEx but doesn't answer that interface when
        // asked, so a caller should keep the pointer it got. The scope drops the probes'
        // references before tick is reset; otherwise the enumerator would live on and keep its
        // lock.
        const Probe probes[] = {{"tick rate", tick.get(), true, false},
                                {"sample rate", sample.get(), true, true},
                                {"resampled", resampled.get(), false, true}};
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.name);
            void* face = nullptr;
            EXPECT_EQ(probe.made->QueryInterface(IEnumFloatEx::iid, &face) == S_OK, probe.ex);
            // A successful query hands over a reference, which has to be given back, or the
            // enumerator would never let go of the block.
            if (face)
                static_cast<IUnknown*>(face)->Release();
            face = nullptr;
            EXPECT_EQ(probe.made->QueryInterface(IEnumFloatPix::iid, &face) == S_OK, probe.pix);
            if (face)
                static_cast<IUnknown*>(face)->Release();
            EXPECT_EQ(probe.made->QueryInterface(IEnumDoubleEx::iid, &face), E_NOINTERFACE);
        }
    }
    void* face = nullptr;
    EXPECT_EQ(doubles->QueryInterface(IEnumDoublePix::iid, &face), S_OK);
    static_cast<IUnknown*>(face)->Release();
    // Each enumerator holds one lock.
    EXPECT_EQ(block->GetLockCount(), 4);
    Kel::COMPtr<IEnumFloatEx> clone;
    sample->Clone(clone.ClearForOutput());
    // A clone takes a lock of its own.
    EXPECT_EQ(block->GetLockCount(), 5);
    tick.Reset();
    clone.Reset();
    // Releasing the last reference to an enumerator frees its lock; sample, resampled and doubles
    // still hold theirs.
    EXPECT_EQ(block->GetLockCount(), 3);
}

// Without a buffer the factories return S_FALSE, which still counts as success to SUCCEEDED, so
// callers must check the pointer before using it.
TEST(ValueEnums, BlocksWithoutBufferMakeNone)
{
    Kel::COMPtr<IBlockData> block = BlockWith<int16_t>(kBlockKind16Bit, {1, 2});
    block->DiscardBuffer();
    Kel::COMPtr<IEnumFloatEx> values;
    EXPECT_EQ(block->CreateFloatEnum(0, 0, 2, nullptr, values.ClearForOutput()), S_FALSE);
    EXPECT_EQ(values.get(), nullptr);
    int32_t kind = 9;
    EXPECT_EQ(block->CreateSamplerEnum(0, 1, 0, 2, nullptr, nullptr, values.ClearForOutput(), &kind), S_FALSE);
    EXPECT_EQ(values.get(), nullptr);
}

} // namespace
