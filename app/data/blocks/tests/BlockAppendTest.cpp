/*
 * Checks what appending to a sample block leaves behind: the stored samples, the header counts,
 * the value range, the checksum and the blob's commit mark. Samples go in either from an array
 * through AppendSamples or from an enumerator through AppendFromEnum, for which two small sources
 * hand out a fixed list and then run dry. Each test builds its own block with the fixtures,
 * appends, and reads the results back through the block's interface or straight from the blob.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "platform/com/ComObject.h"

namespace {

using namespace block_test;

// What AppendFromEnum is expected to answer when the source ran short. It is a failure code, yet
// the samples that came are kept.
constexpr HRESULT kFewerSamples = ToHResult(0x8004820B);

// A live source that hands out what it holds, then nothing more.
template <typename Interface, typename Sample>
class Source final : public ComObject<Interface> {
public:
    explicit Source(std::vector<Sample> samples) : m_samples(std::move(samples)) {}
    HRESULT Next(int32_t count, Sample* values, int32_t* fetched) override
    {
        // Hands out the smaller of the request and the rest, with S_FALSE when that is less than
        // asked, as COM enumerators do. With {10, -20, 30}, Next(2) gives two and S_OK, and a
        // following Next(3) gives one and S_FALSE. fetched is written without a check and must not
        // be null.
        const auto n = static_cast<int32_t>(std::min<size_t>(count, m_samples.size() - m_next));
        std::copy_n(m_samples.begin() + m_next, n, values);
        m_next += n;
        *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(Interface**) override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = VARIANT_TRUE;
        return S_OK;
    }

private:
    std::vector<Sample> m_samples;
    size_t m_next = 0;
};

// IEnumFloatEx has GetRemaining too, which Source does not override, so floats have a class of
// their own. It forwards Next to the member below; the other calls answer E_NOTIMPL.
class FloatSource final : public ComObject<IEnumFloatEx> {
public:
    explicit FloatSource(std::vector<float> samples) : m_source{std::move(samples)} {}
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        return m_source.Next(count, values, fetched);
    }
    HRESULT Skip(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx**) override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    // Only its Next is used.
    struct Plain {
        std::vector<float> samples;
        size_t next = 0;
        HRESULT Next(int32_t count, float* values, int32_t* fetched)
        {
            const auto n = static_cast<int32_t>(std::min<size_t>(count, samples.size() - next));
            std::copy_n(samples.begin() + next, n, values);
            next += n;
            *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
    } m_source;
};

using ShortSource = Source<IEnumShortEx, int16_t>;

BlockHeader HeaderNow(IBlockData* block)
{
    BlockHeader header;
    block->GetHeader(&header);
    return header;
}

// Ten samples need room for eleven: the append is tried on a blob with 11 slots and on one with
// exactly 10, where it must fail and count nothing.
TEST(AppendSamples, NeedsRoomForTheSpareSlot)
{
    const std::vector<int16_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CountingHeap heap;
    for (bool spare : {true, false}) {
        Kel::COMPtr<IBlockData> block;
        const BlockHeader header = HeaderOf(1.0);
        CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
        const uint32_t bytes = kBlobHeaderBytes + (spare ? 11 : 10) * 2;
        auto* blob = static_cast<SampleBlob*>(heap.Alloc(bytes));
        *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
        ASSERT_EQ(block->AttachBlob(&heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE), S_OK);
        uint32_t appended = 0;
        EXPECT_EQ(block->AppendSamples(10, 2, ten.data(), VARIANT_FALSE, &appended), spare ? S_OK : E_FAIL);
        EXPECT_EQ(appended, spare ? 10u : 0u);
        EXPECT_EQ(HeaderNow(block).sampleCount, spare ? 10u : 0u);
        if (spare) {
            EXPECT_EQ(StoredSamples<int16_t>(block), ten);
            // The spare slot repeats the last sample.
            EXPECT_EQ(reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes)[10], 10);
        }
    }
}

TEST(AppendSamples, KeepsChecksumRangeAndCounts)
{
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind12Bit, HeaderOf(0.25), 10);
    const int16_t samples[] = {7, -3};
    // A sample of the 12-bit kind takes 2 bytes, so a size of 4 is refused. The tick count of 8
    // further down shows that this call and the empty one after it added nothing.
    EXPECT_EQ(block->AppendSamples(8, 4, samples, VARIANT_FALSE, nullptr), E_FAIL);  // wrong sample size
    EXPECT_EQ(block->AppendSamples(0, 2, samples, VARIANT_FALSE, nullptr), S_FALSE);
    uint32_t appended = 0;
    ASSERT_EQ(block->AppendSamples(8, 2, samples, VARIANT_TRUE, &appended), S_OK);  // 8 ticks complete 2 samples
    EXPECT_EQ(appended, 2u);
    EXPECT_EQ(HeaderNow(block).tickCount, 8u);
    int32_t sum = 0;
    EXPECT_EQ(block->Checksum(&sum, VARIANT_FALSE), S_OK);
    // The checksum is the plain sum of the samples: 7 + (-3) = 4.
    EXPECT_EQ(sum, 4);
    SampleBlob* blob = nullptr;
    block->GetBlob(nullptr, &blob);
    EXPECT_TRUE(blob->flags & kBlobChecksumValid);
    EXPECT_EQ(blob->check, -static_cast<int32_t>(blob->used));  // committed by the flush
    FloatRange range;
    block->GetRange(&range);
    // The range of a 12-bit block is 16 times the stored samples: -3 x 16 = -48 and 7 x 16 = 112.
    EXPECT_EQ(range.minimum, -48);
    EXPECT_EQ(range.maximum, 112);
}

// An append without the flush leaves check different from the negative of used; CommitBlob
// restores that relation and, with VARIANT_TRUE here, flushes used + 4 bytes through the heap.
TEST(AppendSamples, UncommittedBlobsShowAStaleCheck)
{
    CountingHeap heap;
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 10, &heap);
    const int16_t samples[] = {1, 2, 3};
    block->AppendSamples(3, 2, samples, VARIANT_FALSE, nullptr);
    SampleBlob* blob = nullptr;
    block->GetBlob(nullptr, &blob);
    EXPECT_NE(blob->check, -static_cast<int32_t>(blob->used));
    EXPECT_EQ(block->CommitBlob(VARIANT_TRUE), S_OK);
    EXPECT_EQ(blob->check, -static_cast<int32_t>(blob->used));
    EXPECT_EQ(heap.flushed, blob->used + 4);
}

TEST(AppendSamples, ReadsOnlyTheSamplesItAppendsAndSumsABlobWithoutChecksumOnce)
{
    CountingHeap heap;
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 100, &heap);
    auto rangeNow = [&] {
        FloatRange range;
        block->GetRange(&range);
        return std::pair(range.minimum, range.maximum);
    };
    const int16_t first[] = {5, -5};
    ASSERT_EQ(block->AppendSamples(2, 2, first, VARIANT_FALSE, nullptr), S_OK);
    EXPECT_EQ(rangeNow(), std::pair(-5.0f, 5.0f));
    // A stored sample changed behind the block's back is not read again by the next append:
    // the range grows from what the appends stored.
    void* span = nullptr;
    ASSERT_EQ(block->GetSampleSpan(&span, nullptr), S_FALSE);
    // Had the next append scanned the stored samples again, the maximum below would be 1000
    // instead of 7.
    static_cast<int16_t*>(span)[0] = 1000;
    const int16_t second[] = {2, 7};
    ASSERT_EQ(block->AppendSamples(2, 2, second, VARIANT_FALSE, nullptr), S_OK);
    EXPECT_EQ(rangeNow(), std::pair(-5.0f, 7.0f));

    // A new blob (as one comes unpacked from a file: samples, no checksum) is read once in full.
    const uint32_t bytes = kBlobHeaderBytes + 10 * 2;
    // The 4 added to used stands for two samples of 2 bytes, and the zero flags say that no
    // checksum is stored yet.
    auto* blob = static_cast<SampleBlob*>(heap.Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead + 4, 0, -static_cast<int32_t>(kBlobUsedOverhead + 4), 0};
    reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes)[0] = 100;
    reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes)[1] = -200;
    ASSERT_EQ(block->AttachBlob(&heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE), S_OK);
    BlockHeader header = HeaderOf(1.0);
    // The header must count the two samples already in the blob, so that the append puts the third
    // behind them.
    header.sampleCount = header.tickCount = 2;
    block->SetHeader(&header);
    const int16_t third[] = {1};
    ASSERT_EQ(block->AppendSamples(1, 2, third, VARIANT_FALSE, nullptr), S_OK);
    // Both bounds come from the blob's own samples, which no append had seen; the appended 1 lies
    // between them. The sum below covers all three: 100 - 200 + 1 = -99.
    EXPECT_EQ(rangeNow(), std::pair(-200.0f, 100.0f));
    int32_t sum = 0;
    EXPECT_EQ(block->Checksum(&sum, VARIANT_FALSE), S_OK);
    EXPECT_EQ(sum, -99);
}

TEST(AppendFromEnum, TakesWhatTheSourceDeliversAndTellsWhenItFellShort)
{
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind12Bit, HeaderOf(1.0), 10);
    block->SetFlags(kBlockLiveBit);
    Kel::COMPtr<IEnumShortEx> source;
    source.Attach(new ShortSource({10, -20, 30}));
    double last = 0;
    ASSERT_EQ(block->AppendFromEnum(2, source, VARIANT_FALSE, 0, &last), S_OK);
    EXPECT_EQ(last, -20);
    // Three are asked for and one is left, so the answer is the shortfall code and last is the one
    // that came.
    EXPECT_EQ(block->AppendFromEnum(3, source, VARIANT_FALSE, 0, &last), kFewerSamples);
    EXPECT_EQ(last, 30);
    // What came is kept; the ticks count in full.
    EXPECT_EQ(StoredSamples<int16_t>(block), (std::vector<int16_t>{10, -20, 30}));
    EXPECT_EQ(HeaderNow(block).sampleCount, 3u);
    // 2 ticks from the first call and 3 from the second, although the second brought a single
    // sample.
    EXPECT_EQ(HeaderNow(block).tickCount, 5u);
    FloatRange range;
    block->GetRange(&range);
    // -20 x 16 and 30 x 16, the 12-bit scale again.
    EXPECT_EQ(range.minimum, -320);
    EXPECT_EQ(range.maximum, 480);
    int32_t sum = 0;
    EXPECT_EQ(block->Checksum(&sum, VARIANT_FALSE), S_OK);
    // Nothing more: the slot behind keeps the previous last sample.
    EXPECT_EQ(block->AppendFromEnum(1, source, VARIANT_FALSE, 0, &last), kFewerSamples);
    EXPECT_EQ(last, 30);
}

TEST(AppendFromEnum, FloatBlocksReadAFloatSource)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKindFloat, HeaderOf(1.0), 10);
    Kel::COMPtr<IEnumFloatEx> source;
    source.Attach(new FloatSource({2.5f, nan, -1.25f}));
    double last = 0;
    ASSERT_EQ(block->AppendFromEnum(3, source, VARIANT_FALSE, 0, &last), S_OK);
    EXPECT_EQ(last, -1.25);
    FloatRange range;
    block->GetRange(&range);
    // The NaN between the two numbers does not enter the range.
    EXPECT_EQ(range.minimum, -1.25f);
    EXPECT_EQ(range.maximum, 2.5f);
    // A 16-bit source does not feed a float block.
    Kel::COMPtr<IEnumShortEx> wrong;
    wrong.Attach(new ShortSource({1}));
    EXPECT_TRUE(FAILED(block->AppendFromEnum(1, wrong, VARIANT_FALSE, 0, &last)));
}

} // namespace
