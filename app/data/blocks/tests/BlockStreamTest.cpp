/*
 * Checks that a block written to a stream reads back with its header and value range, and how
 * records of older stream versions are taken. StreamImage and Record build the bytes by hand, Read
 * runs them through ReadBlock, and the tests look at the resulting block. A stream carries no
 * samples, so a block just read has no buffer and its range can come from the record alone. The
 * version and mode word decide the record's layout and whether its range is kept.
 */
#include <gtest/gtest.h>

#include <bit>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "base/errors/ResultCodes.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/testing/ByteBuilder.h"

namespace {

using namespace block_test;

// The mode word under which a stored range is kept; a version 14 stream with mode 0 loses it.
constexpr uint32_t kMode = 2;

// A persisted-object stream of the version and mode word holding the bytes.
std::vector<uint8_t> StreamImage(uint32_t version, uint32_t mode, const std::vector<uint8_t>& data)
{
    // The version sits in bits 16 to 23, so 14 gives 0x550EAAAA; a version above 255 would run
    // into the 0x55. From version 6 on three more words stand before the data.
    ByteBuilder image;
    image.U32(0x5500AAAA | (version << 16));
    if (version >= 6)
        image.U32(mode).U32(0).U32(0);
    image.Raw(data);
    return image.Bytes();
}

struct ReadResult {
    HRESULT hr = E_FAIL;
    Kel::COMPtr<IBlockData> block;
};

ReadResult Read(const std::vector<uint8_t>& image)
{
    // Buffer and stream end with this call, while the block goes out in the result: it must not
    // need the stream after reading.
    Kel::ByteInBuf buffer(image.data(), image.size());
    Kel::BinInStreamImpl in(&buffer, false);
    ReadResult result;
    result.hr = ReadBlock(&in, result.block.ClearForOutput());
    return result;
}

ByteBuilder Record(uint32_t kind, uint32_t flags, float low, float high)
{
    // The record is 40 bytes: kind, samples per tick, sample offset, sample count, tick count,
    // flags, minimum and maximum.
    ByteBuilder record;
    record.U32(kind).F64(0.5).F64(0.25).U32(40).U32(80).U32(flags).F32(low).F32(high);
    return record;
}

BlockHeader HeaderNowBlockStream(IBlockData* block)
{
    BlockHeader header;
    block->GetHeader(&header);
    return header;
}

FloatRange CachedRange(IBlockData* block)
{
    // Without a blob GetRange can only answer the cache.
    FloatRange range;
    block->GetRange(&range);
    return range;
}

TEST(BlockStream, WrittenBlocksReadBackWithoutTheLiveBit)
{
    Kel::COMPtr<IBlockData> block = BlockWith<int16_t>(kBlockKind12Bit, {3, -4, 5});
    // 0x10 is there to show that reading drops just the live bit and not the whole flag word.
    block->SetFlags(kBlockLiveBit | 0x10);
    Kel::MemoryOutBuf buffer(64);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false);
        ASSERT_EQ(block->Write(&out), S_OK);
        // The bytes must be flushed out of the stream before the image is taken from the buffer.
        out.Flush();
    }
    const std::vector<uint8_t> image(buffer.Data(), buffer.Data() + buffer.Size());
    ReadResult read = Read(image);
    ASSERT_EQ(read.hr, S_OK);
    uint32_t kind = 0;
    read.block->GetKind(&kind);
    EXPECT_EQ(kind, kBlockKind12Bit);
    const BlockHeader header = HeaderNowBlockStream(read.block);
    EXPECT_EQ(header.samplesPerTick, 1.0);
    EXPECT_EQ(header.sampleCount, 3u);
    EXPECT_EQ(header.flags, 0x10u);
    // The range is stored in value units: -4 * 16 = -64 and 5 * 16 = 80.
    EXPECT_EQ(CachedRange(read.block).minimum, -64);
    EXPECT_EQ(CachedRange(read.block).maximum, 80);
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(read.block->HasBuffer(&has), S_FALSE);
    EXPECT_EQ(read.block->GetRefCount(), 1);
}

TEST(BlockStream, RangesOfOlderStreamsAreDropped)
{
    struct Case {
        uint32_t version;
        uint32_t mode;
        uint32_t kind;
        bool rangeKept;
    };
    // Version 13 loses the range for 12-bit blocks only, and version 5 has no mode word at all.
    // The header fields are read alike in all six cases, and the live bit is dropped.
    for (const Case& c : {Case{14, kMode, kBlockKind12Bit, true}, Case{13, kMode, kBlockKind12Bit, false},
                          Case{13, kMode, kBlockKind16Bit, true}, Case{13, kMode, kBlockKindFloat, true},
                          Case{14, 0, kBlockKind16Bit, false}, Case{5, 0, kBlockKindFloat, false}}) {
        ReadResult read = Read(StreamImage(c.version, c.mode, Record(c.kind, kBlockLiveBit, -2, 9).Bytes()));
        ASSERT_EQ(read.hr, S_OK) << c.version;
        const BlockHeader header = HeaderNowBlockStream(read.block);
        EXPECT_EQ(header.sampleOffset, 0.25);
        EXPECT_EQ(header.sampleCount, 40u);
        EXPECT_EQ(header.tickCount, 80u);
        EXPECT_EQ(header.flags, 0u);
        const FloatRange range = CachedRange(read.block);
        EXPECT_EQ(BlockDataBase::IsEmptyRange(range), !c.rangeKept) << c.version << " " << c.kind;
        if (c.rangeKept) {
            EXPECT_EQ(range.maximum, 9);
        }
    }
}

TEST(BlockStream, OldestStreamsHoldTheShortTwelveBitRecord)
{
    ByteBuilder record;
    // The short record is 22 bytes with the sample count in the last two. The 0xEE filler would
    // show in the header if any of the first 20 bytes were used; the tick count is set equal to
    // the sample count.
    record.Fill(0xEE, 20).U16(1234);
    ReadResult read = Read(StreamImage(3, 0, record.Bytes()));
    ASSERT_EQ(read.hr, S_OK);
    uint32_t kind = 0;
    read.block->GetKind(&kind);
    EXPECT_EQ(kind, kBlockKind12Bit);
    const BlockHeader header = HeaderNowBlockStream(read.block);
    EXPECT_EQ(header.samplesPerTick, 1.0);
    EXPECT_EQ(header.sampleOffset, 0.0);
    EXPECT_EQ(header.sampleCount, 1234u);
    EXPECT_EQ(header.tickCount, 1234u);
    EXPECT_EQ(header.flags, 0u);
    EXPECT_TRUE(BlockDataBase::IsEmptyRange(CachedRange(read.block)));
}

TEST(BlockStream, UnknownKindsAndShortRecordsGiveNoBlock)
{
    // An unknown kind is no stream error: the result is S_FALSE, as from CreateBlock, with no
    // block.
    ReadResult unknown = Read(StreamImage(14, kMode, Record(0x80020002, 0, 0, 0).Bytes()));
    EXPECT_EQ(unknown.hr, S_FALSE);
    EXPECT_EQ(unknown.block.get(), nullptr);
    std::vector<uint8_t> cut = Record(kBlockKindFloat, 0, 0, 0).Bytes();
    // Thirty bytes end in the middle of the flags, which stand at 28 to 31.
    cut.resize(30);
    ReadResult shortRead = Read(StreamImage(14, kMode, cut));
    EXPECT_EQ(shortRead.hr, Kel::KEL_E_MAPSTREAMREAD);
    EXPECT_EQ(shortRead.block.get(), nullptr);
    // One byte less than the 22 of the short record.
    ReadResult shortOld = Read(StreamImage(2, 0, std::vector<uint8_t>(21, 0)));
    EXPECT_EQ(shortOld.hr, Kel::KEL_E_MAPSTREAMREAD);
}

} // namespace
