/*
 * Checks blocks of the three sample kinds through IBlockData: slot order, identity, value and
 * range reads, tick conversion, copying, locking and placeholder buffers. A test builds a block
 * from a header and a blob of samples in a heap, mostly through EmptyBlock or BlockWith, then
 * compares result codes as well as outputs. A block outlives its buffer, and its header can
 * disagree with its blob, so many checks turn on which of the two an answer comes from. A heap
 * local to a test is declared before the blocks using it, because a block gives its buffer back to
 * that heap when it ends.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "app/data/heaps/DiscardHeap.h"
#include "platform/com/tests/SlotOf.h"

namespace {

using namespace block_test;

// A virtual method inserted, removed or moved shifts the slots behind it, so spot checks spread
// over the interface catch the change without naming each method. Slot 3 is the first after the
// three IUnknown methods in slots 0 to 2.
TEST(BlockSlots, FollowTheInterfaceOrder)
{
    // A virtual destructor takes two slots in this ABI.
    EXPECT_EQ(SlotOf(&IBlockData::Lock), 3);
    EXPECT_EQ(SlotOf(&IBlockData::DiscardBuffer), 5);
    EXPECT_EQ(SlotOf(&IBlockData::GetKind), 8);
    EXPECT_EQ(SlotOf(&IBlockData::GetHeader), 11);
    EXPECT_EQ(SlotOf(&IBlockData::ClearFlags), 19);
    EXPECT_EQ(SlotOf(&IBlockData::MakeUnique), 23);
    EXPECT_EQ(SlotOf(&IBlockData::ReleaseBufferIfKept), 26);
    EXPECT_EQ(SlotOf(&IBlockData::GetBlob), 29);
    EXPECT_EQ(SlotOf(&IBlockData::CommitBlob), 33);
    EXPECT_EQ(SlotOf(&IBlockData::GetSource), 37);
    EXPECT_EQ(SlotOf(&IBlockData::CreateFloatEnum), 41);
    EXPECT_EQ(SlotOf(&IBlockData::CreatePolyLineEnum), 44);
    EXPECT_EQ(SlotOf(&IBlockData::GetValueDouble), 46);
    EXPECT_EQ(SlotOf(&IBlockData::GetRangeOf), 49);
    EXPECT_EQ(SlotOf(&IBlockData::CreateTripleEnum), 55);
    EXPECT_EQ(SlotOf(&IBlockData::CreateMinMaxMeanPixEnum), 58);
    EXPECT_EQ(SlotOf(&IBlockData::CreateRecordEnum), 59);
    EXPECT_EQ(SlotOf(&IHeap::Alloc), 3);
    EXPECT_EQ(SlotOf(&IHeap::GetOffset), 11);
    EXPECT_EQ(SlotOf(&IHeap::FlushBlock), 13);
    EXPECT_EQ(SlotOf(&IHeap::GetFolder), 16);
    EXPECT_EQ(SlotOf(&IEnumFloatEx::MayGrow), 9);
    EXPECT_EQ(SlotOf(&IEnumFloatPix::GetValueRange), 11);
}

TEST(BlockIdentity, AnswersItsTwoInterfacesWithItself)
{
    for (uint32_t kind : {kBlockKind12Bit, kBlockKind16Bit, kBlockKindFloat}) {
        Kel::COMPtr<IBlockData> block;
        ASSERT_EQ(CreateBlock(kind, nullptr, block.ClearForOutput()), S_OK);
        uint32_t answered = 0;
        block->GetKind(&answered);
        EXPECT_EQ(answered, kind);
        // Each successful QueryInterface adds a reference, which the Release at the end of the
        // loop gives back. The count of 1 checked further down would expose a missing or an extra
        // one.
        for (const IID& iid : {IUnknown::iid, IBlockData::iid, IMemBytes::iid}) {
            void* face = nullptr;
            ASSERT_EQ(block->QueryInterface(iid, &face), S_OK);
            EXPECT_EQ(face, static_cast<void*>(block.get()));
            block->Release();
        }
        void* other = nullptr;
        EXPECT_EQ(block->QueryInterface(IHeap::iid, &other), E_NOINTERFACE);
        EXPECT_EQ(block->GetRefCount(), 1);
        Kel::COMPtr<IEnumFloatEx> values;
        // Without a recording to read the record from, there is nothing to enumerate.
        EXPECT_EQ(block->CreateRecordEnum(nullptr, 0, 0, 0, 0, 0, nullptr, 0, values.ClearForOutput()), E_INVALIDARG);
        EXPECT_EQ(values.get(), nullptr);
    }
    // The non-null start value proves that the factory writes the null itself. S_FALSE passes a
    // SUCCEEDED test, so for an unknown kind a caller has to look at the pointer too.
    IBlockData* none = reinterpret_cast<IBlockData*>(1);
    EXPECT_EQ(CreateBlock(0x80020002, nullptr, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
}

TEST(BlockValues, TwelveBitBlocksStoreASixteenthOfTheValue)
{
    // Reading multiplies the stored sample by 16: 2047 gives 32752 and -2048 gives -32768.
    Kel::COMPtr<IBlockData> block = BlockWith<int16_t>(kBlockKind12Bit, {2047, -2048});
    double value = 0;
    EXPECT_EQ(block->GetValueDouble(0, 0, nullptr, &value), S_OK);
    EXPECT_EQ(value, 32752);
    EXPECT_EQ(block->GetValueDouble(0, 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, -32768);
    // The second entry is added before the first multiplies: (32752 + 1) * 2 = 65506. The other
    // order would give 65505.
    const double scaling[2] = {2, 1};
    float single = 0;
    EXPECT_EQ(block->GetValueFloat(0, 0, scaling, &single), S_OK);
    EXPECT_EQ(single, (32752 + 1) * 2);
    // The range is in the units of the values read, already times 16, not in stored units.
    FloatRange range;
    EXPECT_EQ(block->GetRange(&range), S_OK);
    EXPECT_EQ(range.minimum, -32768);
    EXPECT_EQ(range.maximum, 32752);
}

TEST(BlockValues, FlagBit31ReadsTheIndexAsATick)
{
    struct Case {
        double perTick;
        double offset;
        int32_t index;
        int16_t expected;  // samples hold their own index
    };
    // A tick lands on sample index * perTick + offset with the fraction cut off: tick 7 at 0.5 and
    // 0.25 gives 3.75 and so sample 3, tick 1 gives 0.75 and so sample 0. Rounding to nearest
    // would give 4 and 1.
    for (const Case& c : {Case{0.5, 0.25, 7, 3}, Case{0.5, 0.25, 6, 3}, Case{0.5, 0.25, 1, 0}, Case{0.25, 0, 7, 1},
                          Case{1.0, 0, 7, 7}}) {
        std::vector<int16_t> samples(10);
        for (int16_t i = 0; i < 10; ++i)
            samples[i] = i;
        // The tick count is cut to a whole number that stays within the ten samples: (10 - 0.25) /
        // 0.5 = 19.5 becomes 19 ticks, which end at 19 * 0.5 + 0.25 = 9.75, inside the tenth
        // sample.
        Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples, HeaderOf(c.perTick, c.offset),
                                                  static_cast<uint32_t>((10 - c.offset) / c.perTick));
        double value = -1;
        EXPECT_EQ(block->GetValueDouble(kIndexIsTick, c.index, nullptr, &value), S_OK) << c.perTick;
        EXPECT_EQ(value, c.expected) << c.perTick << " " << c.index;
    }
}

TEST(BlockValues, MissingValuesReadAsTheNoValueMarker)
{
    Kel::COMPtr<IBlockData> block = BlockWith<float>(kBlockKindFloat, {1.5f, 2.5f});
    double value = 0;
    float single = 0;
    // Index 2 is the first past the two samples. A failed read still overwrites the output, so a
    // caller that ignores the result gets the marker and not a stale value. The markers are
    // compared as bits, a comparison that would hold for a NaN pattern too.
    for (int32_t index : {2, -1, 1000}) {
        EXPECT_EQ(block->GetValueDouble(0, index, nullptr, &value), E_FAIL);
        EXPECT_EQ(std::bit_cast<uint64_t>(value), kNoValueDoubleBits);
        EXPECT_EQ(block->GetValueFloat(0, index, nullptr, &single), E_FAIL);
        EXPECT_EQ(std::bit_cast<uint32_t>(single), kNoValueFloatBits);
    }
    // Index 0 is valid by the header, but the samples are gone: that is S_FALSE, told apart from
    // the E_FAIL of an index out of range.
    block->DiscardBuffer();
    EXPECT_EQ(block->GetValueDouble(0, 0, nullptr, &value), S_FALSE);
    EXPECT_EQ(std::bit_cast<uint64_t>(value), kNoValueDoubleBits);
}

TEST(BlockHeaderTest, TickCountSetsTheSamplesItCovers)
{
    Kel::COMPtr<IBlockData> block;
    const BlockHeader header = HeaderOf(0.5, 0.25);
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    // Three ticks reach 3 * 0.5 + 0.25 = 1.75 samples, and a sample begun counts whole, hence 2.
    // The conversions below keep the fraction: tick 3 is 1.75, and (1.75 - 0.25) / 0.5 leads back
    // to 3.
    ASSERT_EQ(block->SetTickCount(3), S_OK);
    BlockHeader read;
    block->GetHeader(&read);
    EXPECT_EQ(read.tickCount, 3u);
    EXPECT_EQ(read.sampleCount, 2u);
    double sample = 0, tick = 0;
    block->TickToSample(3, &sample);
    EXPECT_EQ(sample, 1.75);
    block->SampleToTick(1.75, &tick);
    EXPECT_EQ(tick, 3);
    int32_t bytes = 0;
    // Ten ticks at 0.5 need 5 samples; with two spare ones that is 7 * 2 bytes behind the 16 byte
    // blob header, 30 in all.
    block->GetBlobSizeForTicks(10, &bytes);
    EXPECT_EQ(bytes, (10 * 0.5 + 2) * 2 + 16);
    EXPECT_EQ(block->SetFlags(kBlockLiveBit), S_FALSE);  // no blob, flag set anyway
    block->GetHeader(&read);
    EXPECT_EQ(read.flags, kBlockLiveBit);
}

TEST(BlockRanges, FloatRangesSkipNaNAndInfinity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With no finite sample the range stays inverted, minimum above maximum. The call still
    // answers S_OK, so the result code does not tell that nothing was found.
    Kel::COMPtr<IBlockData> allNaN = BlockWith<float>(kBlockKindFloat, {nan, nan, nan});
    FloatRange range;
    EXPECT_EQ(allNaN->GetRange(&range), S_OK);
    EXPECT_EQ(range.minimum, FLT_MAX);
    EXPECT_EQ(range.maximum, -FLT_MAX);

    Kel::COMPtr<IBlockData> mixed = BlockWith<float>(kBlockKindFloat, {3, nan, -inf, -2, 7, inf, 1});
    // The end index is exclusive: 1 to 5 looks at NaN, -inf, -2 and 7. For the same reason 4 to 4
    // is empty below, although sample 4 is a 7.
    mixed->GetRangeOf(1, 5, &range);
    EXPECT_EQ(range.minimum, -2);
    EXPECT_EQ(range.maximum, 7);
    EXPECT_EQ(mixed->GetRangeOf(4, 4, &range), S_OK);
    EXPECT_TRUE(BlockDataBase::IsEmptyRange(range));
    mixed->DiscardBuffer();
    EXPECT_EQ(mixed->GetRangeOf(1, 3, &range), S_FALSE);
    EXPECT_TRUE(BlockDataBase::IsEmptyRange(range));
}

TEST(BlockRanges, OnlyFinishedBlocksCacheTheirRange)
{
    // The live bit marks a block still being filled, so its range can change between two calls of
    // GetRange.
    Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 10);
    block->SetFlags(kBlockLiveBit);
    const int16_t first[] = {5, -3};
    block->AppendSamples(2, 2, first, VARIANT_FALSE, nullptr);
    const BlockHeader header = [&] {
        BlockHeader h;
        block->GetHeader(&h);
        return h;
    }();
    const FloatRange empty = BlockDataBase::EmptyRange();
    // Setting the empty range wipes what the block may have remembered, so the next GetRange has
    // to find -3 in the samples.
    block->SetHeaderAndRange(&header, &empty);
    FloatRange range;
    block->GetRange(&range);
    EXPECT_EQ(range.minimum, -3);
    const int16_t more[] = {-9};
    block->AppendSamples(1, 2, more, VARIANT_FALSE, nullptr);
    // This puts back the header from before the third sample: it says 2 while the blob holds 3.
    // GetRange still finds -9, so it goes by the blob and not by the header's count.
    block->SetHeaderAndRange(&header, &empty);
    block->GetRange(&range);
    EXPECT_EQ(range.minimum, -9);

    void* first_ = nullptr;
    void* end = nullptr;
    // The span takes its length from the header, unlike GetRange. The same header and blob give
    // S_OK with the live bit set and S_FALSE once it is cleared; without a buffer the answer is
    // E_FAIL.
    EXPECT_EQ(block->GetSampleSpan(&first_, &end), S_OK);
    EXPECT_EQ(static_cast<int16_t*>(end) - static_cast<int16_t*>(first_), 2);  // the header counts 2
    block->ClearFlags(kBlockLiveBit);
    EXPECT_EQ(block->GetSampleSpan(&first_, &end), S_FALSE);
    block->DiscardBuffer();
    EXPECT_EQ(block->GetSampleSpan(&first_, &end), E_FAIL);
}

TEST(BlockCopies, CopyRangeTakesTheSamplesOfTheTicks)
{
    std::vector<int16_t> samples(20);
    for (int16_t i = 0; i < 20; ++i)
        samples[i] = static_cast<int16_t>(100 + i);
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples);
    Kel::COMPtr<IBlockData> copy;
    // The end tick is exclusive: ticks 5 to 15 are ten samples, 105 to 114.
    ASSERT_EQ(block->CopyRange(&KelUtil::TheStdHeap(), 5, 15, copy.ClearForOutput()), S_OK);
    BlockHeader header;
    copy->GetHeader(&header);
    EXPECT_EQ(header.tickCount, 10u);
    EXPECT_EQ(header.sampleCount, 10u);
    EXPECT_EQ(StoredSamples<int16_t>(copy), std::vector<int16_t>(samples.begin() + 5, samples.begin() + 15));

    // At two ticks per sample the copy starts half a sample in.
    Kel::COMPtr<IBlockData> slow = BlockWith(kBlockKind16Bit, samples, HeaderOf(0.5), 40);
    // Ticks 3 to 9 cover samples 1.5 to 4.5. The copy takes whole samples 1 to 4 and keeps the
    // lost half in its sampleOffset, so its tick 0 still falls where tick 3 did.
    ASSERT_EQ(slow->CopyRange(&KelUtil::TheStdHeap(), 3, 9, copy.ClearForOutput()), S_OK);
    copy->GetHeader(&header);
    EXPECT_EQ(header.sampleOffset, 0.5);
    EXPECT_EQ(StoredSamples<int16_t>(copy), (std::vector<int16_t>{101, 102, 103, 104}));

    // The block has 20 ticks, so an end at 25 is refused and not cut short. A block without its
    // buffer fails with another code, which tells a wrong range from missing samples.
    EXPECT_EQ(block->CopyRange(&KelUtil::TheStdHeap(), 15, 25, copy.ClearForOutput()), E_INVALIDARG);
    block->DiscardBuffer();
    EXPECT_EQ(block->CopyRange(&KelUtil::TheStdHeap(), 5, 15, copy.ClearForOutput()), E_OUTOFMEMORY);
    EXPECT_EQ(copy.get(), nullptr);
}

TEST(BlockCopies, MakeUniqueSplitsASharedBlock)
{
    Kel::COMPtr<IBlockData> block = BlockWith<int16_t>(kBlockKind16Bit, {1, 2, 3});
    // A sole holder gets its own block back without a new reference: one more here would make the
    // count of 1 checked below come out as 2.
    IBlockData* same = nullptr;
    EXPECT_EQ(block->MakeUnique(&same), S_FALSE);
    EXPECT_EQ(same, block.get());

    // For a shared block MakeUnique gives up one of the caller's references, 2 down to 1, and
    // hands out a new block whose reference the caller owns; Attach takes it over without adding
    // another.
    block->AddRef();  // held twice
    IBlockData* unique = nullptr;
    ASSERT_EQ(block->MakeUnique(&unique), S_OK);
    Kel::COMPtr<IBlockData> held;
    held.Attach(unique);
    EXPECT_NE(unique, block.get());
    EXPECT_EQ(block->GetRefCount(), 1);
    VARIANT_BOOL has = VARIANT_TRUE;
    // The new block has the header but no samples, so sampleCount is 3 while there is no buffer to
    // read.
    EXPECT_EQ(unique->HasBuffer(&has), S_FALSE);
    BlockHeader header;
    unique->GetHeader(&header);
    EXPECT_EQ(header.sampleCount, 3u);
}

TEST(BlockLifetime, LocksPinTheBufferAndKeepTheBlock)
{
    CountingHeap heap;
    // Detach leaves the one reference to this raw pointer, because the test gives it up by hand; a
    // smart pointer would release it a second time.
    IBlockData* block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 4, &heap).Detach();
    EXPECT_EQ(heap.owners, 1);
    // Locks are counted in the block and the heap sees just the first one, hence one pin for two
    // locks. While locked, the buffer can be neither discarded nor released.
    EXPECT_EQ(block->Lock(), S_OK);
    EXPECT_EQ(block->Lock(), S_OK);
    EXPECT_EQ(heap.pins, 1);
    EXPECT_EQ(block->DiscardBuffer(), S_FALSE);
    EXPECT_EQ(block->ReleaseBufferIfKept(VARIANT_TRUE), E_FAIL);
    // Release answers 0 and yet the object lives on, as its locks keep it. After the last Unlock
    // the pointer is dead and must not be used.
    EXPECT_EQ(block->Release(), 0u);  // still locked: the block stays
    EXPECT_EQ(heap.frees, 0);
    block->Unlock();
    EXPECT_EQ(heap.pins, 1);
    block->Unlock();  // the last unlock unpins and destroys
    EXPECT_EQ(heap.pins, 0);
    EXPECT_EQ(heap.frees, 1);
}

TEST(BlockLifetime, DiscardHeapEvictionLeavesTheBlockWithoutBuffer)
{
    DiscardHeap heap(64024, 2048768, 2 * 1024 * 1024);
    // The blobs take 16 + 101 * 2 = 218 bytes here and 16 + 32001 * 2 = 64018 bytes for the pinned
    // block.
    Kel::COMPtr<IBlockData> evicted = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 100, &heap);
    Kel::COMPtr<IBlockData> pinned = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 32000, &heap);
    pinned->Lock();
    // The small buffer shares page 0, the pinned one fills page 1; the rest are filled.
    std::vector<void*> fill;
    for (size_t i = 2; i < heap.PageCount(); ++i)
        fill.push_back(heap.Alloc(heap.MaxRequest()));
    void* taken = heap.Alloc(heap.MaxRequest());  // takes page 0 back, passing the pinned page
    ASSERT_NE(taken, nullptr);
    // Nobody called the evicted block, yet it must answer that its buffer is gone. An unlocked
    // block can therefore lose its samples through an allocation made for something else.
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(evicted->HasBuffer(&has), S_FALSE);
    EXPECT_EQ(pinned->HasBuffer(&has), S_OK);
    // The unlock has to come before the reset: a block still locked survives its last Release and
    // would hold on to its buffer in the heap.
    pinned->Unlock();
    evicted.Reset();
    pinned.Reset();
    for (void* data : fill)
        heap.Free(data);
    heap.Free(taken);
}

TEST(BlockPlaceholders, StandInWithAlternatingExtremes)
{
    struct Case {
        uint32_t kind;
        double high;
    };
    // The low value is the negated high one, so 16-bit blocks use -32767 and not -32768. The float
    // extreme is a value whose square still fits a float.
    for (const Case& c : {Case{kBlockKind12Bit, 2047 * 16.0}, Case{kBlockKind16Bit, 32767},
                          Case{kBlockKindFloat, static_cast<float>(std::sqrt(FLT_MAX))}}) {
        Kel::COMPtr<IBlockData> block = EmptyBlock(c.kind, HeaderOf(1.0), 4);
        const BlockHeader header = [] {
            BlockHeader h = HeaderOf(1.0);
            h.sampleCount = h.tickCount = kMaxBlobSamples;
            return h;
        }();
        // The full count goes into the header first, as the buffer attached by EmptyBlock has room
        // for 4 samples.
        block->SetHeader(&header);
        ASSERT_EQ(block->UsePlaceholderBuffer(), S_OK);
        double value = 0;
        block->GetValueDouble(0, 0, nullptr, &value);
        EXPECT_EQ(value, c.high);
        // Samples alternate from the high value at index 0, so the last one of an even count is
        // low.
        block->GetValueDouble(0, kMaxBlobSamples - 1, nullptr, &value);
        EXPECT_EQ(value, -c.high);
        int32_t sum = 0;
        EXPECT_EQ(block->Checksum(&sum, VARIANT_FALSE), S_OK);
        int32_t size = 0;
        SampleBlob* blob = nullptr;
        block->GetBlob(&size, &blob);
        // The size is the header and the samples alone, without the spare slot that NewBlob
        // allocates.
        EXPECT_EQ(static_cast<uint32_t>(size), kBlobHeaderBytes + kMaxBlobSamples * SampleSizeOf(c.kind));
        EXPECT_EQ(blob->check, -static_cast<int32_t>(blob->used));
        // The shared samples take no appends and no commits.
        const float one[2] = {1, 1};
        EXPECT_EQ(block->AppendSamples(1, static_cast<int32_t>(SampleSizeOf(c.kind)), one, VARIANT_FALSE, nullptr),
                  E_FAIL);
        EXPECT_EQ(block->CommitBlob(VARIANT_TRUE), S_FALSE);
    }
}

} // namespace
