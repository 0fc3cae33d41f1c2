// The per-pixel reducers, the record value enumerator and the step triples, against plain
// references over whole records read whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "app/data/enumerators/tests/TraceFixtures.h"
#include "app/data/interfaces/TraceCodes.h"

namespace {

using namespace trace_test;

// Passed as the end pixel, so the reading ends where the record's samples do and not at a chosen
// pixel.
constexpr int64_t kNoEnd = INT64_MAX;

// Mean goes through CreateMeanPixEnum, MinMaxCont through CreateMinMaxPixEnum, and the last two
// through CreateMinMaxMeanPixEnum with different codes. The Cont policies also count the last
// sample of the previous pixel in a pixel's range, so that neighbouring pixels join up.
enum class Policy { Mean, MinMaxCont, MinMaxMean, MinMaxContMean };

// Samples per pixel as a fraction: 7/3 puts seven samples on three pixels.
struct Ratio {
    int32_t num;
    int32_t den;
};

// The plain per-pixel reduction of values v (raw values) at p = num/den, origin 0.
std::vector<TripleFloat> Reference(const std::vector<double>& v, Ratio p, Policy policy, double scale, double offset)
{
    // Dividing by b - a further down needs at least one sample in each pixel, which holds for
    // ratios of one or more. Below one, two pixels could start at the same sample.
    const double s = static_cast<double>(p.num) / p.den;
    const auto n = static_cast<int64_t>(v.size());
    std::vector<TripleFloat> out;
    for (int64_t k = 0;; ++k) {
        // Both edges are cut down to whole samples, and the end of one pixel is the start of the
        // next, so no sample is lost or used twice. At 7/3, pixel 2 runs from trunc(4.67) = 4 up
        // to, but not including, trunc(7) = 7.
        const auto a = static_cast<int64_t>(static_cast<double>(k) * s);
        // The last pixel may be cut short by the end of the record and then covers just the
        // samples it has. With 5000 samples at 64 per pixel, pixel 78 starts at 4992 and holds 8.
        const auto b = std::min<int64_t>(static_cast<int64_t>(static_cast<double>(k + 1) * s), n);
        if (a >= n)
            break;
        const bool continuous = policy == Policy::MinMaxCont || policy == Policy::MinMaxContMean;
        // Pixel 0 has no sample before it, so it starts at its own first sample under every
        // policy.
        const int64_t from = continuous && k > 0 ? a - 1 : a;
        double low = v[static_cast<size_t>(from)];
        double high = low;
        double sum = 0;
        for (int64_t i = from; i < b; ++i) {
            low = std::min(low, v[static_cast<size_t>(i)]);
            high = std::max(high, v[static_cast<size_t>(i)]);
        }
        // The sum starts at a, not at from: the sample borrowed from the previous pixel widens the
        // range but must not weigh on the mean.
        for (int64_t i = a; i < b; ++i)
            sum += v[static_cast<size_t>(i)];
        TripleFloat item;
        // The offset is added before the scale is applied, in the same order as scaling[1] and
        // scaling[0] in the reducers.
        item.minimum = static_cast<float>((low + offset) * scale);
        item.maximum = static_cast<float>((high + offset) * scale);
        // A negative scale turns the order round. With scale -0.5 and offset 3, raw values -10 and
        // 10 become 3.5 and -6.5, so the scaled low is the maximum.
        if (scale < 0)
            std::swap(item.minimum, item.maximum);
        item.mean = static_cast<float>((sum / static_cast<double>(b - a) + offset) * scale);
        out.push_back(item);
    }
    return out;
}

// Gives the samples as the enumerators read them before scaling. A 12-bit sample counts sixteen
// times its stored value, so a stored -3 becomes -48; the other kinds keep their value. Reference
// can then ignore the block kind.
template <typename T>
std::vector<double> RawValues(uint32_t kind, const std::vector<T>& stored)
{
    std::vector<double> raw;
    for (T s : stored)
        raw.push_back(kind == kBlockKind12Bit ? s * 16.0 : static_cast<double>(s));
    return raw;
}

// Reads a reducer of the policy and gives its items as triples.
std::vector<TripleFloat> ReadReducer(IBlockData* block, IKymarData2* recording, Policy policy, Ratio p,
                                     const double* scaling, size_t count, int32_t piece)
{
    std::vector<TripleFloat> out;
    // Each branch fills the fields its enumerator doesn't deliver with 0. Those zeros are no
    // results, and CheckAllReducers leaves them out of the comparison.
    if (policy == Policy::Mean) {
        Kel::COMPtr<IEnumFloatPixEx> e;
        EXPECT_EQ(block->CreateMeanPixEnum(recording, 1, 0, p.num, p.den, 0, 0, kNoEnd, scaling, VARIANT_FALSE, 0,
                                           e.ClearForOutput()),
                  S_OK);
        for (float m : ReadInPieces<float>(e.get(), count, piece))
            out.push_back(TripleFloat{0, 0, m});
    } else if (policy == Policy::MinMaxCont) {
        Kel::COMPtr<IEnumPairFloatPixEx> e;
        // This factory can succeed without making an enumerator, and reports through this flag
        // whether it made one. The ratios used here are all above one, so 1 is expected.
        int32_t made = 0;
        EXPECT_EQ(block->CreateMinMaxPixEnum(recording, 1, 0, p.num, p.den, 0, 0, kNoEnd, scaling, VARIANT_FALSE,
                                             kPixelRange, &made, e.ClearForOutput()),
                  S_OK);
        EXPECT_EQ(made, 1);
        for (PairFloat pair : ReadInPieces<PairFloat>(e.get(), count, piece))
            out.push_back(TripleFloat{pair.minimum, pair.maximum, 0});
    } else {
        Kel::COMPtr<IEnumTripleFloatPixEx> e;
        // One factory serves both policies; the code decides whether the range takes in the
        // previous pixel's last sample.
        const int32_t code = policy == Policy::MinMaxMean ? kReducerMean : kReducerContinuousMean;
        // The factory takes two ratios, and both get the same value here.
        EXPECT_EQ(block->CreateMinMaxMeanPixEnum(recording, 1, 0, p.num, p.den, p.num, p.den, 0, 0, kNoEnd, scaling,
                                                 VARIANT_FALSE, code, e.ClearForOutput()),
                  S_OK);
        out = ReadInPieces<TripleFloat>(e.get(), count, piece);
    }
    return out;
}

// Compares the four policies with Reference for one block kind. The seeds are fixed, so a failure
// comes back with the same samples and cuts.
template <typename T>
void CheckAllReducers(uint32_t kind)
{
    const auto stored = RandomSamples<T>(5000, 7);
    TraceRecording r;
    // Cuts of at most 700 samples split the 5000 into at least eight segments. The enumerators are
    // made from the first block alone, and have to find the later ones through the recording.
    IBlockData* block = r.AddRecord(kind, stored, RandomCuts(stored.size(), 700, 11));
    const auto raw = RawValues(kind, stored);
    // Factor first, then offset. The negative factor makes the reducers exchange minimum and
    // maximum.
    const double scaling[2] = {-0.5, 3};
    // At 7/3, 5/2 and 3/2 the pixels differ in sample count, for example 1 or 2 at 3/2. At 16000/3
    // a pixel would take 5333 samples, so the whole record falls into pixel 0, which has to gather
    // it from all the segments.
    for (Ratio p : {Ratio{7, 3}, Ratio{5, 2}, Ratio{3, 2}, Ratio{64, 1}, Ratio{16000, 3}}) {
        for (Policy policy : {Policy::Mean, Policy::MinMaxCont, Policy::MinMaxMean, Policy::MinMaxContMean}) {
            const auto expected = Reference(raw, p, policy, scaling[0], scaling[1]);
            // A new reducer is made for each piece size, since a reducer can't be reset. Small
            // pieces stop and resume it between pixels.
            for (int32_t piece : kPieces) {
                SCOPED_TRACE(testing::Message() << "p " << p.num << "/" << p.den << " policy "
                                                << static_cast<int>(policy) << " piece " << piece);
                // Five items more than expected are asked for, so that a reducer running past the
                // end shows up as a wrong size.
                const auto got = ReadReducer(block, r.Face(), policy, p, scaling, expected.size() + 5, piece);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t k = 0; k < got.size(); ++k) {
                    if (policy != Policy::Mean) {
                        // Minimum and maximum are picked samples put through the same scaling, so
                        // they must match exactly. The mean depends on how the sum is rounded, so
                        // it is compared with a tolerance of a few float steps.
                        ASSERT_EQ(got[k].minimum, expected[k].minimum) << "pixel " << k;
                        ASSERT_EQ(got[k].maximum, expected[k].maximum) << "pixel " << k;
                    }
                    if (policy != Policy::MinMaxCont) {
                        ASSERT_FLOAT_EQ(got[k].mean, expected[k].mean) << "pixel " << k;
                    }
                }
            }
        }
    }
}

// Instantiated by stored type, as 12-bit and 16-bit blocks both store int16_t.
TEST(Reducers, MatchAPlainReferenceWhateverTheBlockAndReadBoundaries)
{
    CheckAllReducers<int16_t>(kBlockKind16Bit);
    // Stored samples stay within -2000 to 2000, so even sixteen times a sample is at most 32000
    // and fits 16 bits.
    CheckAllReducers<int16_t>(kBlockKind12Bit);
    CheckAllReducers<float>(kBlockKindFloat);
}

// A case small enough to check by hand. Sample i holds 2i, and the cuts 5 and 4 leave segments of
// 5, 4 and 5 samples. Pixel 2, with samples 4 to 6, lies across the first cut, and its mean of 10
// needs both blocks.
TEST(Reducers, SevenThirdsSamplesPerPixelHoldTwoTwoThree)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26},
                                             {5, 4});
    Kel::COMPtr<IEnumFloatPixEx> e;
    ASSERT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 7, 3, 0, 0, kNoEnd, nullptr, VARIANT_FALSE, 0,
                                       e.ClearForOutput()),
              S_OK);
    float means[7] = {};
    int32_t fetched = 0;
    // Fourteen samples at 7/3 fill exactly six pixels. The seventh can't be had, and as the record
    // isn't live the short read ends with S_FALSE.
    EXPECT_EQ(e->Next(7, means, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 6);
    // Samples 0-1, 2-3, 4-6, 7-8, 9-10, 11-13.
    const float expected[] = {1, 5, 10, 15, 19, 24};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(means[i], expected[i]) << i;
    // The fraction comes back the other way up: made with 7 and 3, the reducer answers num 3 and
    // den 7.
    SamplesPerPixel ratio;
    e->GetSamplesPerPixel(&ratio);
    EXPECT_EQ(ratio.num, 3);
    EXPECT_EQ(ratio.den, 7);
    // A reducer can't go back to its start by Reset; SeekPixel is the call that places it anew.
    EXPECT_EQ(e->Reset(), E_NOTIMPL);
}

// Covers the factories' argument checks. A refusal is E_INVALIDARG, while a ratio of exactly one
// is no error for the min/max factory and just yields no enumerator.
TEST(Reducers, FactoriesRefuseBadArgumentsAndMakeMinMaxOnlyAboveOneSamplePerPixel)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, {1, 2, 3, 4});
    Kel::COMPtr<IEnumPairFloatPixEx> pairs;
    // Starts at a value the factory doesn't give, so the check for 0 proves that it was written.
    int32_t made = -1;
    // At one sample per pixel the call returns S_OK but leaves the pointer null. A caller has to
    // look at made or at the pointer, as the result alone doesn't tell.
    EXPECT_EQ(block->CreateMinMaxPixEnum(r.Face(), 1, 0, 1, 1, 0, 0, kNoEnd, nullptr, 0, kPixelRange, &made,
                                         pairs.ClearForOutput()),
              S_OK);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(pairs.get(), nullptr);
    // The same call at 3/2, just above one, does make the enumerator.
    EXPECT_EQ(block->CreateMinMaxPixEnum(r.Face(), 1, 0, 3, 2, 0, 0, kNoEnd, nullptr, 0, kPixelRange, &made,
                                         pairs.ClearForOutput()),
              S_OK);
    EXPECT_EQ(made, 1);
    EXPECT_NE(pairs.get(), nullptr);

    Kel::COMPtr<IEnumFloatPixEx> means;
    Kel::COMPtr<IEnumTripleFloatPixEx> triples;
    // From here on the ratio is fine and only the code is wrong: each factory accepts its own
    // codes and refuses others, such as 1 here in place of kPixelRange.
    EXPECT_EQ(block->CreateMinMaxPixEnum(r.Face(), 1, 0, 3, 2, 0, 0, kNoEnd, nullptr, 0, 1, &made,
                                         pairs.ClearForOutput()),
              E_INVALIDARG);
    EXPECT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 3, 2, 0, 0, kNoEnd, nullptr, 0, 1, means.ClearForOutput()),
              E_INVALIDARG);
    EXPECT_EQ(block->CreateMinMaxMeanPixEnum(r.Face(), 1, 0, 3, 2, 3, 2, 0, 0, kNoEnd, nullptr, 0, 4,
                                             triples.ClearForOutput()),
              E_INVALIDARG);
    // The step triples take values per pixel below one, here 1/3, and check their code as well.
    EXPECT_EQ(block->CreateTripleEnum(r.Face(), 1, 0, 1, 3, 0, 0, kNoEnd, nullptr, 0, 0x10000,
                                      triples.ClearForOutput()),
              E_INVALIDARG);
    // A zero numerator would make the ratio throw: refused instead.
    EXPECT_EQ(block->CreateMinMaxMeanPixEnum(r.Face(), 1, 0, 0, 1, 3, 2, 0, 0, kNoEnd, nullptr, 0, kReducerMean,
                                             triples.ClearForOutput()),
              E_INVALIDARG);
    EXPECT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 0, 1, 0, 0, kNoEnd, nullptr, 0, 0, means.ClearForOutput()),
              E_INVALIDARG);
    // Here the denominator is the zero.
    EXPECT_EQ(block->CreateTripleEnum(r.Face(), 1, 0, 3, 0, 0, 0, kNoEnd, nullptr, 0, kReducerMean,
                                      triples.ClearForOutput()),
              E_INVALIDARG);
    // Neither pointer was ever filled, as each call that was given one of them was refused. The
    // pairs pointer isn't checked, because an earlier call did succeed with it.
    EXPECT_EQ(means.get(), nullptr);
    EXPECT_EQ(triples.get(), nullptr);
}

// Checks the borrowed sample by hand for pairs and then for triples, the latter at one sample per
// pixel, where a pixel would otherwise have no extent at all.
TEST(Reducers, ContinuousPairsStartFromThePreviousPixelsLastSample)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, {0, 10, 0, 10});
    Kel::COMPtr<IEnumPairFloatPixEx> pairs;
    int32_t made = 0;
    // Two samples per pixel: pixel 0 holds 0 and 10, while pixel 1 looks at samples 1 to 3, which
    // are 10, 0 and 10.
    ASSERT_EQ(block->CreateMinMaxPixEnum(r.Face(), 1, 0, 2, 1, 0, 0, kNoEnd, nullptr, 0, kPixelRange, &made,
                                         pairs.ClearForOutput()),
              S_OK);
    PairFloat got[2] = {};
    int32_t fetched = 0;
    pairs->Next(2, got, &fetched);
    ASSERT_EQ(fetched, 2);
    EXPECT_EQ(got[0].minimum, 0);
    EXPECT_EQ(got[0].maximum, 10);
    EXPECT_EQ(got[1].minimum, 0);
    EXPECT_EQ(got[1].maximum, 10);

    // One sample per pixel: the second pixel spans from the first pixel's sample.
    Kel::COMPtr<IEnumTripleFloatPixEx> triples;
    const double negative[2] = {-1, 0};
    // Unlike the min/max factory, this one does make an enumerator at a ratio of exactly one.
    ASSERT_EQ(block->CreateMinMaxMeanPixEnum(r.Face(), 1, 0, 1, 1, 1, 1, 0, 0, kNoEnd, negative, 0,
                                             kReducerContinuousMean, triples.ClearForOutput()),
              S_OK);
    TripleFloat t[2] = {};
    triples->Next(2, t, &fetched);
    ASSERT_EQ(fetched, 2);
    // Pixel 1 holds the raw sample 10 and borrows the 0 before it. Scaled by -1 the raw range 0 to
    // 10 becomes -10 to 0, with the ends exchanged, while the mean is that of its own sample
    // alone, -10.
    EXPECT_EQ(t[1].minimum, -10);
    EXPECT_EQ(t[1].maximum, 0);
    EXPECT_EQ(t[1].mean, -10);
}

// NaN spoils the minimum and the mean of its pixel but not the maximum, which is taken from the
// remaining samples. Code that looks for gaps can therefore test the minimum or the mean, but not
// the maximum.
TEST(Reducers, NaNInAFloatPixelGivesANaNMinimumAndMean)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TraceRecording r;
    // The pixels are {1, NaN}, {3, 4}, {NaN, 6} and {7, 8}. The cut after five samples runs
    // through pixel 2, so its NaN and its 6 come from different blocks.
    IBlockData* block = r.AddRecord<float>(kBlockKindFloat, {1, nan, 3, 4, nan, 6, 7, 8}, {5});
    Kel::COMPtr<IEnumTripleFloatPixEx> triples;
    ASSERT_EQ(block->CreateMinMaxMeanPixEnum(r.Face(), 1, 0, 2, 1, 2, 1, 0, 0, kNoEnd, nullptr, 0, kReducerMean,
                                             triples.ClearForOutput()),
              S_OK);
    TripleFloat t[4] = {};
    int32_t fetched = 0;
    triples->Next(4, t, &fetched);
    ASSERT_EQ(fetched, 4);
    EXPECT_TRUE(std::isnan(t[0].minimum));
    EXPECT_TRUE(std::isnan(t[0].mean));
    EXPECT_EQ(t[0].maximum, 1);
    EXPECT_TRUE(std::isnan(t[2].minimum)) << "a pixel starting with NaN";
    EXPECT_EQ(t[2].maximum, 6);
    // The pixel after one with NaN is whole again, so nothing of the NaN is carried on.
    EXPECT_EQ(t[3].minimum, 7);
    EXPECT_EQ(t[3].mean, 7.5f);
}

// In a live record an incomplete last pixel is held back, whereas a finished record gives it with
// the samples it has. Otherwise its mean would change after it had been read.
TEST(Reducers, LiveRecordStopsAtTheLastSampleAndGoesOnFromThatPixel)
{
    TraceRecording r;
    // Five samples in a block with room for twenty, so more can be appended while the reducer is
    // in use.
    auto block = BlockOf<int16_t>(kBlockKind16Bit, {1, 2, 3, 4, 5}, 20);
    block->SetFlags(kBlockLiveBit);
    r.data->AppendSegment(SegmentWith(block, 20, kRecordStart));
    r.data->RebuildSegmentInfo();
    r.data->SetSampling(true, true);
    Kel::COMPtr<IEnumFloatPixEx> means;
    ASSERT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 2, 1, 0, 0, kNoEnd, nullptr, VARIANT_TRUE, 0,
                                       means.ClearForOutput()),
              S_OK);
    float got[10] = {};
    int32_t fetched = 0;
    // Pixels 0 and 1 are complete; sample 4, with value 5, is alone in pixel 2 and has to wait.
    // S_OK with fewer items than asked means that more may come, where S_FALSE would mean the end.
    EXPECT_EQ(means->Next(10, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2);
    VARIANT_BOOL grows = 0;
    EXPECT_EQ(means->MayGrow(&grows), S_OK);
    EXPECT_EQ(grows, VARIANT_TRUE);
    const int16_t more[] = {6, 7, 8};
    uint32_t appended = 0;
    // Three samples of two bytes each. They complete pixel 2 as {5, 6} and add pixel 3 as {7, 8}.
    block->AppendSamples(3, 2, more, VARIANT_FALSE, &appended);
    // Written behind the first two means, so the four compared below show that no pixel was
    // repeated or left out.
    EXPECT_EQ(means->Next(10, got + 2, &fetched), S_OK);
    EXPECT_EQ(fetched, 2);
    const float expected[] = {1.5f, 3.5f, 5.5f, 7.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    r.data->SetSampling(false, false);
}

// The start pixel given to the factory may lie beyond what the live record holds. It is then moved
// back and not refused.
TEST(Reducers, ALiveReducerAskedPastTheLiveDataStartsAtItsEnd)
{
    TraceRecording r;
    auto block = BlockOf<int16_t>(kBlockKind16Bit, {1, 2, 3, 4, 5, 6}, 20);
    block->SetFlags(kBlockLiveBit);
    r.data->AppendSegment(SegmentWith(block, 20, kRecordStart));
    r.data->RebuildSegmentInfo();
    r.data->SetSampling(true, true);
    r.data->SetLiveRecordTicks(2);
    Kel::COMPtr<IEnumFloatPixEx> means;
    ASSERT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 2, 1, 2, 0, kNoEnd, nullptr, VARIANT_TRUE, 0,
                                       means.ClearForOutput()),
              S_OK);
    // Pixel 2 lies past the two live ticks: the reducer starts at pixel 1.
    float got[10] = {};
    int32_t fetched = 0;
    means->Next(10, got, &fetched);
    // Only the place of the first pixel is checked, not how many follow. Pixel 1 covers the values
    // 3 and 4, hence 3.5.
    ASSERT_GE(fetched, 1);
    EXPECT_EQ(got[0], 3.5f);
    // The live state is put back before the recording is released at the end of the test.
    r.data->SetLiveRecordTicks(0);
    r.data->SetSampling(false, false);
}

// Follows the position through the calls: start at pixel 2, skip 10 to pixel 12, read 3 to pixel
// 15, then stop at the end pixel, 20.
TEST(Reducers, SkipStopsAtTheEndPixelAndClonesGoOnAlone)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, RandomSamples<int16_t>(100, 3), {30, 30});
    Kel::COMPtr<IEnumFloatPixEx> means;
    // The samples would reach to pixel 25, so it is the end pixel 20, and not the data, that stops
    // the reducer.
    ASSERT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 4, 1, 2, 0, 20, nullptr, 0, 0, means.ClearForOutput()), S_OK);
    int64_t skipped = 0;
    EXPECT_EQ(means->Skip(10, &skipped), S_OK);
    Kel::COMPtr<IEnumFloatPixEx> copy;
    // The clone takes over the position, pixel 12, and then moves by itself. Had the two shared
    // one position, the second read would give pixels 15 to 17.
    ASSERT_EQ(means->Clone(copy.ClearForOutput()), S_OK);
    float a[3] = {};
    float b[3] = {};
    int32_t fetched = 0;
    means->Next(3, a, &fetched);
    copy->Next(3, b, &fetched);
    EXPECT_EQ(std::vector<float>(a, a + 3), std::vector<float>(b, b + 3));
    // Only the five pixels from 15 to 20 are left. A skip cut short returns S_FALSE and reports
    // the distance really moved.
    EXPECT_EQ(means->Skip(100, &skipped), S_FALSE);
    EXPECT_EQ(skipped, 5);
    int64_t at = 0;
    means->GetPosition(&at);
    EXPECT_EQ(at, 20);
    EXPECT_EQ(means->Next(3, a, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
}

// Seeking places an existing reducer on a new window, and its first pixel may be cut at the
// window's start.
TEST(Reducers, SeekPixelStartsAtTheFirstTickOfTheWindow)
{
    // Sample i holds i, so a mean tells which samples went into it: 10.5 can only be samples 10
    // and 11.
    std::vector<int16_t> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i);
    TraceRecording r;
    IBlockData* block = r.AddRecord(kBlockKind16Bit, ramp, {30, 30});
    Kel::COMPtr<IEnumFloatPixEx> means;
    ASSERT_EQ(block->CreateMeanPixEnum(r.Face(), 1, 0, 4, 1, 0, 0, kNoEnd, nullptr, 0, 0, means.ClearForOutput()),
              S_OK);
    float got[10] = {};
    int32_t fetched = 0;
    // Moves the reducer on first, so the seek has to replace a position already in use.
    means->Next(2, got, &fetched);
    EXPECT_EQ(means->SeekPixel(-5, 10, 50), E_INVALIDARG);
    // Two pixels of four samples put the origin at sample 8. Pixel 0 would cover samples 8 to 11,
    // but the window starts at 10.
    EXPECT_EQ(means->SeekPixel(-2, 10, 50), S_OK);
    means->Next(10, got, &fetched);
    ASSERT_EQ(fetched, 10);
    // Origin 8, the window from sample 10: pixel 0 covers samples 10-11, pixel 9 samples 44-47.
    EXPECT_EQ(got[0], 10.5f);
    // Pixel 9 starts at 8 + 9 x 4 = 44, and the mean of 44 to 47 is 45.5, so the pixels after the
    // cut one keep to the origin's grid and aren't shifted to sample 10.
    EXPECT_EQ(got[9], 45.5f);
}

// Reads single values and no pixels, from sample 100 up to but not including 2900, over segments
// of at most 500 samples.
TEST(RecordValues, FollowTheRecordAcrossSegmentsInAnyPieces)
{
    const auto stored = RandomSamples<int16_t>(3000, 5, -120, 120);
    TraceRecording r;
    IBlockData* block = r.AddRecord(kBlockKind12Bit, stored, RandomCuts(stored.size(), 500, 9));
    const double scaling[2] = {0.25, 8};
    for (int32_t piece : kPieces) {
        Kel::COMPtr<IEnumFloatEx> values;
        ASSERT_EQ(block->CreateRecordEnum(r.Face(), 1, 0, 100, 0, 2900, scaling, 0, values.ClearForOutput()), S_OK);
        // Asks for more than the 2800 values in the range, so the end has to come from the
        // enumerator.
        const auto got = ReadInPieces<float>(values.get(), 3000, piece);
        ASSERT_EQ(got.size(), 2800u) << piece;
        // Exact comparison is possible because (16 x stored + 8) x 0.25 is 4 x stored + 2, a small
        // whole number.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<float>((stored[i + 100] * 16.0 + 8) * 0.25)) << i;
    }
}

// Values per pixel below one: each value held over its pixels.
TEST(StepTriples, ContinuousPolicySpansTheJumpWhereANewValueStarts)
{
    TraceRecording r;
    IBlockData* block = r.AddRecord<int16_t>(kBlockKind16Bit, {2, 5});
    Kel::COMPtr<IEnumTripleFloatPixEx> steps;
    // One value per three pixels, so the two values fill six pixels.
    ASSERT_EQ(block->CreateTripleEnum(r.Face(), 1, 0, 1, 3, 0, 0, kNoEnd, nullptr, 0, static_cast<int32_t>(kStepContinuous),
                                      steps.ClearForOutput()),
              S_OK);
    TripleFloat t[8] = {};
    int32_t fetched = 0;
    EXPECT_EQ(steps->Next(8, t, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 6);
    // Pixel 3 is the first one of the value 5. It spans from 2 to 5 to draw the jump, but its mean
    // is already the new value; the pixels after it are flat.
    const TripleFloat expected[] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].minimum, expected[i].minimum) << i;
        EXPECT_EQ(t[i].maximum, expected[i].maximum) << i;
        EXPECT_EQ(t[i].mean, expected[i].mean) << i;
    }
}

// A NaN value must not be joined to the next one: pixel 8 starts the value 3 and stays flat,
// although the policy is continuous.
TEST(StepTriples, AGapStartsTheNextValuePlainAndSkipsRepositionLater)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TraceRecording r;
    IBlockData* block = r.AddRecord<float>(kBlockKindFloat, {1, nan, 3});
    Kel::COMPtr<IEnumTripleFloatPixEx> steps;
    ASSERT_EQ(block->CreateTripleEnum(r.Face(), 1, 0, 1, 4, 0, 0, kNoEnd, nullptr, 0, static_cast<int32_t>(kStepContinuous),
                                      steps.ClearForOutput()),
              S_OK);
    TripleFloat t[12] = {};
    int32_t fetched = 0;
    steps->Next(12, t, &fetched);
    // Four pixels per value: 0 to 3 show 1, 4 to 7 show NaN, and 8 to 11 show 3.
    ASSERT_EQ(fetched, 12);
    EXPECT_EQ(t[8].minimum, 3);
    EXPECT_EQ(t[8].maximum, 3);

    int64_t skipped = -1;
    EXPECT_EQ(steps->Skip(0, &skipped), S_OK);
    EXPECT_EQ(skipped, 0);
    // From pixel 12 there are only twelve pixels to go back. The skip stops at pixel 0 and reports
    // -12.
    EXPECT_EQ(steps->Skip(-100, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -12);
    // Five pixels reach one beyond the first value, so the read shows both the 1 and the NaN after
    // it again.
    steps->Next(5, t, &fetched);
    ASSERT_EQ(fetched, 5);
    EXPECT_EQ(t[0].mean, 1);
    EXPECT_TRUE(std::isnan(t[4].mean));
}

// At 2/7 values per pixel each value lasts 3.5 pixels, so values take 3 and 4 pixels in turn:
// value 0 covers pixels 0 to 2, and value 1 covers 3 to 6. The 400 values make 1400 pixels.
TEST(StepTriples, MatchHeldValuesInAnyPieces)
{
    const auto stored = RandomSamples<int16_t>(400, 21);
    TraceRecording r;
    IBlockData* block = r.AddRecord(kBlockKind16Bit, stored, RandomCuts(stored.size(), 90, 4));
    for (int32_t piece : kPieces) {
        Kel::COMPtr<IEnumTripleFloatPixEx> steps;
        ASSERT_EQ(block->CreateTripleEnum(r.Face(), 1, 0, 2, 7, 0, 0, kNoEnd, nullptr, 0, 0, steps.ClearForOutput()),
                  S_OK);
        const auto got = ReadInPieces<TripleFloat>(steps.get(), 1400, piece);
        ASSERT_EQ(got.size(), 1400u) << piece;
        // Value i covers the pixels from trunc(3.5 i) to trunc(3.5 (i + 1)).
        size_t value = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            // Moves on once pixel k has reached the start of the next value. For k = 3, trunc(3.5)
            // = 3 is reached, so value becomes 1.
            while (static_cast<size_t>(3.5 * static_cast<double>(value + 1)) <= k)
                ++value;
            ASSERT_EQ(got[k].mean, stored[value]) << k;
        }
    }
}

// Makes the enumerators through the recording's own calls, where the caller names the record and
// holds no block.
TEST(RecordSlots, HandTheRecordsBlockTheUnitsAndTheRange)
{
    TraceRecording r;
    r.AddRecord<int16_t>(kBlockKind16Bit, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, {4});
    const RationalNumber p{2, 1};
    Kel::COMPtr<IEnumFloatPixEx> means;
    ASSERT_EQ(r.data->EnumRecordValuesAt(1, 0, &p, 0, 0, kNoEnd, nullptr, 0, means.ClearForOutput()), S_OK);
    float got[8] = {};
    int32_t fetched = 0;
    EXPECT_EQ(means->Next(8, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 5);
    // Pixel 4 holds the last two samples, 16 and 18, which lie in the second segment.
    EXPECT_EQ(got[4], 17);
    Kel::COMPtr<IEnumTripleFloatPixEx> triples;
    // Differs from the accepted call further down only in the 3, which is what gets it refused.
    EXPECT_EQ(r.data->EnumRecordValuesFrom(1, 0, &p, 0, 3, kNoEnd, nullptr, kReducerMean, triples.ClearForOutput()),
              E_INVALIDARG);
    const RationalNumber zero{0, 1};
    EXPECT_EQ(r.data->EnumRecordValuesFrom(1, 0, &zero, 0, 0, kNoEnd, nullptr, kReducerMean, triples.ClearForOutput()),
              E_INVALIDARG);
    ASSERT_EQ(r.data->EnumRecordValuesFrom(1, 0, &p, 0, 0, kNoEnd, nullptr, kReducerMean, triples.ClearForOutput()),
              S_OK);
    TripleFloat t[8] = {};
    triples->Next(8, t, &fetched);
    EXPECT_EQ(fetched, 5);
    Kel::COMPtr<IPolyLineEnumEx> line;
    // Only the making of the line enumerator is checked, not its values.
    EXPECT_EQ(r.data->EnumRecordValues(1, 0, &p, 0, 0, kNoEnd, nullptr, kPixelRange, line.ClearForOutput()), S_OK);
    EXPECT_NE(line.get(), nullptr);
}

} // namespace
