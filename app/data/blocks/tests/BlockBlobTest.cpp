/*
 * Checks how a block takes over sample blobs, gives them back and packs them. A blob starts with
 * four words, used, checksum, check and flags, where used leaves out the first word and check is
 * its negation; the tests break these by hand and see what the block accepts. AttachBlob takes or
 * refuses a blob as it stands, while AdoptBlob may also mend one and correct the header to match.
 * CountingHeap shows from the outside when the block attaches, pins or frees.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "app/data/heaps/DiscardHeap.h"
#include "base/startup/StartupTables.h"
#include "base/string/KelString.h"

namespace {

using namespace block_test;

// A blob of the heap holding count 16-bit samples 0, 1, 2, ... with room for room samples.
SampleBlob* FilledBlob(IHeap* heap, uint32_t count, uint32_t room)
{
    // The caller keeps count at or below room. Five samples give used 12 + 10 = 22, check -22 and
    // a checksum of 0 + 1 + 2 + 3 + 4 = 10; counts up to 32768 keep the sum equal to that of the
    // stored 16-bit values.
    SampleBlob* blob = NewBlob(heap, room, 2);
    auto* samples = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes);
    int32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(i);
        sum += static_cast<int32_t>(i);
    }
    blob->used = kBlobUsedOverhead + count * 2;
    blob->checksum = sum;
    blob->check = -static_cast<int32_t>(blob->used);
    return blob;
}

BlockHeader HeaderNowBlockBlob(IBlockData* block)
{
    BlockHeader header;
    block->GetHeader(&header);
    return header;
}

TEST(AttachBlob, TakesOnlyConsistentBlobs)
{
    CountingHeap heap;
    BlockHeader header = HeaderOf(1.0);
    header.sampleCount = 6;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());

    // A refused blob stays with the caller, so the same one is broken, mended and offered again.
    // Only the accepted attach counts as an owner, and the single free at the end comes from the
    // block.
    SampleBlob* blob = FilledBlob(&heap, 5, 10);
    // VARIANT_TRUE asks for the sample counts to agree. The last attach passes VARIANT_FALSE and
    // is accepted with the same mismatch of 5 against 6.
    EXPECT_EQ(block->AttachBlob(&heap, 40, blob, VARIANT_TRUE), S_FALSE);  // 5 samples, the header says 6
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(block->HasBuffer(&has), S_FALSE);
    blob->check = 0;
    EXPECT_EQ(block->AttachBlob(&heap, 40, blob, VARIANT_FALSE), S_FALSE);
    blob->check = -static_cast<int32_t>(blob->used);
    // The check word agrees with used here, so the refusal must come from the size.
    blob->used = 1000;  // beyond its allocation
    blob->check = -1000;
    EXPECT_EQ(block->AttachBlob(&heap, 40, blob, VARIANT_FALSE), S_FALSE);
    blob->used = kBlobUsedOverhead + 10;
    blob->check = -static_cast<int32_t>(blob->used);
    EXPECT_EQ(block->AttachBlob(&heap, 40, blob, VARIANT_FALSE), S_OK);
    EXPECT_EQ(heap.owners, 1);
    int32_t size = 0;
    SampleBlob* held = nullptr;
    block->GetBlob(&size, &held);
    EXPECT_EQ(held, blob);
    // used leaves out the word it stands in, so the whole blob is 22 + 4 = 26 bytes: 16 of header
    // and 10 of samples.
    EXPECT_EQ(size, static_cast<int32_t>(blob->used + 4));
    block.Reset();
    EXPECT_EQ(heap.frees, 1);
}

TEST(AttachBlob, ABlockLockedBeforeItsBufferKeepsItsPin)
{
    CountingHeap heap;
    Kel::COMPtr<IBlockData> block;
    const BlockHeader header = HeaderOf(1.0);
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    // S_FALSE says there was nothing to pin, but the lock counts. Attaching a buffer later has to
    // pin it for that earlier lock, or the heap could take it from under the holder.
    EXPECT_EQ(block->Lock(), S_FALSE);
    ASSERT_EQ(block->AttachBlob(&heap, 40, FilledBlob(&heap, 5, 10), VARIANT_FALSE), S_OK);
    EXPECT_EQ(block->GetLockCount(), 1);
    EXPECT_EQ(heap.pins, 1);
    EXPECT_EQ(block->DiscardBuffer(), S_FALSE);
    // The last unlock lifts the pin but leaves the buffer, which goes only with the DiscardBuffer
    // after it.
    block->Unlock();
    EXPECT_EQ(heap.pins, 0);
    EXPECT_EQ(block->DiscardBuffer(), S_OK);
    EXPECT_EQ(heap.frees, 1);
}

TEST(AdoptBlob, TrustsRepairsOrRefusesARecoveredBlob)
{
    struct Case {
        const char* name;
        uint32_t used;
        int32_t check;
        bool checksumValid;
        bool checksumRight;
        HRESULT result;
        uint32_t usedAfter;
        bool repaired;
    };
    // Without a valid checksum just the check word decides. With a right checksum used is believed
    // and check rewritten. With a wrong one the length in check is tried, if it is shorter than
    // used and at least a head: -1000 cuts 1012 to 1000, which is (1000 - 12) / 2 = 494 samples.
    const Case cases[] = {
        {"consistent, no checksum", 1012, -1012, false, false, S_OK, 1012, false},
        {"inconsistent, no checksum", 1012, -1000, false, false, S_FALSE, 1012, false},
        {"checksum right, check stale", 1012, -600, true, true, S_OK, 1012, true},
        {"checksum wrong, check consistent", 1012, -1012, true, false, S_FALSE, 1012, false},
        {"checksum wrong, check shorter", 1012, -1000, true, false, S_OK, 1000, true},
        {"shorter than a head", 1012, -8, true, false, S_FALSE, 1012, false},
        // A full blob is kept: only sizes above the largest are refused.
        {"cut to a full blob", 32100, -32012, true, false, S_OK, 32012, true},
        {"cut above a full blob", 32200, -32014, true, false, S_FALSE, 32200, false},
        {"beyond its allocation", 40000, -40000, false, false, S_FALSE, 40000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHeap heap;
        // The allocation holds at most 16000 samples, (32012 - 12) / 2, whatever length the case
        // then writes into used.
        const uint32_t samples = (std::min<uint32_t>(c.used, 32012) - kBlobUsedOverhead) / 2;
        SampleBlob* blob = FilledBlob(&heap, samples, samples);
        blob->used = c.used;
        blob->check = c.check;
        if (c.checksumValid)
            blob->flags |= kBlobChecksumValid;
        // Off by one is wrong for any sum. The first case shows that a wrong sum does no harm
        // while its flag is clear.
        if (!c.checksumRight)
            blob->checksum += 1;
        BlockHeader header = HeaderOf(0.5);
        header.tickCount = 77;
        header.flags = kBlockLiveBit;
        Kel::COMPtr<IBlockData> block;
        CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());

        // The outputs start with values no case expects together, so an output left unwritten
        // shows.
        uint32_t ticks = 1;
        VARIANT_BOOL repaired = VARIANT_TRUE;
        Kel::String error(u"old");
        EXPECT_EQ(block->AdoptBlob(0, blob, &heap, &ticks, &repaired, &error), c.result);
        EXPECT_EQ(blob->used, c.usedAfter);
        EXPECT_EQ(repaired, ToVariantBool(c.repaired));
        if (c.result == S_FALSE) {
            EXPECT_EQ(error, Kel::ChecksumBlockLengthMessage());
            EXPECT_EQ(ticks, 0u);
            continue;
        }
        EXPECT_TRUE(error.IsEmpty());
        EXPECT_EQ(blob->check, -static_cast<int32_t>(blob->used));
        int32_t sum = 0;
        if (c.checksumValid) {
            // Holds for a cut blob too, although its stored checksum was wrong going in.
            EXPECT_EQ(block->Checksum(&sum, VARIANT_FALSE), S_OK);
        }
        if (!c.checksumValid) {
            EXPECT_EQ(ticks, 77u);  // the header's tick count, unchanged
            continue;
        }
        // With a valid checksum the count comes from the blob and the header follows it: 1012
        // gives 500 samples and, at half a sample per tick, 1000 ticks in place of 77. The block
        // also stops being live.
        const uint32_t count = (c.usedAfter - kBlobUsedOverhead) / 2;
        EXPECT_EQ(HeaderNowBlockBlob(block).sampleCount, count);
        EXPECT_EQ(ticks, count * 2);
        EXPECT_EQ(HeaderNowBlockBlob(block).flags & kBlockLiveBit, 0u);
    }
}

TEST(ReleaseBufferIfKept, GivesBackBuffersThatCannotVanish)
{
    for (bool discardable : {false, true}) {
        CountingHeap heap;
        // This is what the heap answers when asked whether it may take buffers back by itself.
        heap.discardableAnswer = discardable;
        Kel::COMPtr<IBlockData> block = EmptyBlock(kBlockKind16Bit, HeaderOf(1.0), 4, &heap);
        block->SetFlags(kBlockLiveBit);
        // A live block keeps its buffer in either heap and says so with 1. Once the bit is cleared
        // the answer is 0 for both, but the buffer is freed only where the heap could not reclaim
        // it.
        EXPECT_EQ(block->ReleaseBufferIfKept(VARIANT_FALSE), 1);
        EXPECT_EQ(heap.frees, 0);
        block->ClearFlags(kBlockLiveBit);
        EXPECT_EQ(block->ReleaseBufferIfKept(VARIANT_TRUE), 0);
        EXPECT_EQ(heap.frees, discardable ? 0 : 1);
        block.Reset();
    }
}

TEST(BlockPacking, PacksAndUnpacksThroughTheBlock)
{
    std::vector<int16_t> samples(1000);
    std::iota(samples.begin(), samples.end(), int16_t{-500});
    Kel::COMPtr<IBlockData> block = BlockWith(kBlockKind16Bit, samples);
    SampleBlob* blob = nullptr;
    block->GetBlob(nullptr, &blob);
    int32_t bound = 0;
    block->GetPackedBound(&bound);
    // The bound is for a full blob of 16000 samples, not for the 1000 held here.
    EXPECT_EQ(bound, 34284);

    std::vector<uint32_t> packed(bound / 4 + 1);
    auto* destination = reinterpret_cast<SampleBlob*>(packed.data());
    // used carries the capacity in and the packed size out, so it has to be set before each call
    // of PackBlob or UnpackBlob.
    destination->used = 100;
    EXPECT_EQ(block->PackBlob(blob, destination), E_FAIL);  // below the bound
    destination->used = static_cast<uint32_t>(bound);
    ASSERT_EQ(block->PackBlob(blob, destination), S_OK);
    // The second byte is the packing version, 1, and the lowest the packing kind, 4.
    EXPECT_EQ(destination->flags & 0xFFFF, 0x0104u);
    EXPECT_LT(destination->used, blob->used / 4);
    // The checksum is of stored samples: a packed blob has none.
    EXPECT_EQ(destination->checksum, 0);
    EXPECT_EQ(destination->flags & kBlobChecksumValid, 0u);

    std::vector<uint32_t> unpacked(blob->used / 4 + 2);
    auto* back = reinterpret_cast<SampleBlob*>(unpacked.data());
    // The capacity is counted like used: 2012 fits exactly and 2011 is refused.
    back->used = blob->used - 1;
    EXPECT_EQ(block->UnpackBlob(destination, back), E_FAIL);
    back->used = blob->used;
    ASSERT_EQ(block->UnpackBlob(destination, back), S_OK);
    EXPECT_EQ(back->used, blob->used);
    // Adding 1 steps over the 16 byte header, and used - 12 is the 2000 bytes of samples.
    EXPECT_EQ(std::memcmp(back + 1, blob + 1, blob->used - 12), 0);
    // A packed blob too short to hold the word of its unpacked size is damaged: refused,
    // never read past its 16 bytes.
    std::vector<uint32_t> stub = {12, 0, static_cast<uint32_t>(-12), 0x0104};
    EXPECT_EQ(block->UnpackBlob(reinterpret_cast<const SampleBlob*>(stub.data()), back), E_FAIL);

    Kel::COMPtr<IBlockData> floats = BlockWith<float>(kBlockKindFloat, {1, 2});
    // The blob was packed as 16-bit samples, and a float block refuses that kind.
    EXPECT_EQ(floats->UnpackBlob(destination, back), ToHResult(0x8004820E));
    int32_t used = 0;
    floats->GetMaxBlobUsed(&used);
    EXPECT_EQ(used, 64012);
    floats->GetPackedBound(&bound);
    EXPECT_EQ(bound, 64520);
}

} // namespace
