/*
 * Checks segments, their block reps and the streamers that load blocks from a stored stream. Some
 * tests build blocks in memory with BlockOf and AddRep; others lay out bytes with ByteBuilder and
 * PutBlob, put them into a temporary storage with SourceOf and let a streamer or a segment read
 * them back. Stream positions count from the start of the stream, whose first 4 bytes are a header
 * word, so the first blob or record sits at 4. The damage announcer is shared state: tests that
 * set it reset the announcements first and remove it at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/SegmentStreams.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "base/errors/Errors.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/testing/ByteBuilder.h"

namespace {

using namespace Kymar;

// Streams inside a compound storage have to be opened share-exclusive, so the same mode serves for
// the storage and its streams.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// A storage of its own in the temporary folder, gone with its last release.
constexpr DWORD kTemporaryMode = kCreateMode | STGM_DELETEONRELEASE;

// Builds a 16-bit block in three steps: create it, attach a buffer with an empty but consistent
// head, then append. Without samples it stops after the first step, and the block has no buffer;
// the loading tests use such blocks as targets.
Kel::COMPtr<IBlockData> BlockOf(const std::vector<int16_t>& samples, double samplesPerTick = 1)
{
    BlockHeader header;
    header.samplesPerTick = samplesPerTick;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    if (samples.empty())
        return block;
    IHeap* heap = &KelUtil::TheStdHeap();
    // Room for the head and one sample more than is appended: four samples get space for five.
    const uint32_t bytes = kBlobHeaderBytes + static_cast<uint32_t>(samples.size() + 1) * 2;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    // The first argument is in ticks, not samples: 24 samples at 2 per tick would be 12 ticks.
    block->AppendSamples(static_cast<uint32_t>(samples.size() / samplesPerTick), 2, samples.data(), VARIANT_FALSE,
                         &appended);
    return block;
}

// Consecutive values make positions and sums easy to check: Ramp(10, 1) is 1 to 10, with the sum
// 55.
std::vector<int16_t> Ramp(size_t count, int16_t first)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(first + i);
    return samples;
}

// The slot owns the new rep and drops the one it held before. The returned pointer is borrowed and
// good while a reference to the rep remains. The segment's length is not touched, so tests that
// need one set m_info.length themselves.
BlockRep* AddRep(AllChan& segment, size_t channel, Kel::COMPtr<IBlockData> raw)
{
    auto* rep = new BlockRep();
    rep->m_rawBlock = std::move(raw);
    segment.Slot(channel) = BlockRepRef(rep);
    return rep;
}

// A block stream in a storage holding the bytes.
Kel::BlkIStreamRef SourceOf(const std::vector<uint8_t>& bytes, Kel::COMPtr<IStorage>& storage)
{
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(KelStgCreateDocfile(nullptr, kTemporaryMode, 0, storage.ClearForOutput()), S_OK);
    Kel::COMPtr<IStream> stream;
    storage->CreateStream(u"Blocks_0", kCreateMode, 0, 0, stream.ClearForOutput());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // The stream was opened share-exclusive, so it is let go before the block stream opens the
    // same name.
    stream.Reset();
    Kel::BlkIStream* source = (new Kel::KelBlkIStream(storage.get(), Kel::String(u"Blocks_0")))->Intern();
    source->Open(0);
    return Kel::BlkIStreamRef(source);
}

class SegmentTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test.
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
};

TEST_F(SegmentTest, BlockArrayHoldsAtMost32Channels)
{
    AllChanRef segment = NewSegment(0);
    segment->SetCount(32);
    EXPECT_EQ(segment->Count(), 32u);
    try {
        segment->SetCount(33);
        FAIL() << "33 channels were accepted";
    } catch (const XOutOfRange& error) {
        // The refused call must leave the segment usable, as the SetCount(1) below shows.
        EXPECT_EQ(error.Code(), Kel::KEL_E_OUTOFRANGE);
    }
    segment->SetCount(1);
    EXPECT_EQ(segment->Count(), 1u);
}

TEST_F(SegmentTest, ShownBlockFollowsTheComputedMask)
{
    AllChanRef segment = NewSegment(1);
    BlockRep* rep = AddRep(*segment, 0, BlockOf(Ramp(4, 0)));
    rep->m_computedBlock = BlockOf(Ramp(4, 50));
    Kel::COMPtr<IBlockData> chosen;
    segment->GetBlock(kFlagChooseBlock, 0, chosen.ClearForOutput());
    EXPECT_EQ(chosen.get(), rep->m_rawBlock.get());
    // Bit 0 stands for channel 0. While it was clear the raw block was chosen, although a computed
    // one already existed.
    segment->m_computedMask = 1;
    segment->GetBlock(kFlagChooseBlock, 0, chosen.ClearForOutput());
    EXPECT_EQ(chosen.get(), rep->m_computedBlock.get());
    short has = 0;
    // Asking a one-channel segment about a channel it does not have gives S_FALSE, not an
    // exception.
    EXPECT_EQ(segment->HasBlock(1, 5, &has), S_FALSE);
}

TEST_F(SegmentTest, AWriterOfASharedSegmentGetsItsOwnBlock)
{
    AllChanRef segment = NewSegment(1);
    BlockRep* rep = AddRep(*segment, 0, BlockOf(Ramp(4, 0)));
    rep->m_computedBlock = BlockOf(Ramp(4, 50));
    // Another segment shares the rep and so the blocks.
    AllChanRef other = NewSegment(1);
    // Copying the slot shares the rep itself, not just its blocks; this is the state in which a
    // write must first separate the two segments.
    other->Slot(0) = segment->Slot(0);
    Kel::COMPtr<IBlockData> written;
    ASSERT_EQ(segment->GetBlockForWrite(kFlagComputedBlock, 0, written.ClearForOutput()), S_OK);
    // Borrowed without a reference, so that the count of 1 expected below is the other segment's
    // alone.
    IBlockData* kept = other->RepOf(0)->m_computedBlock.get();
    EXPECT_NE(written.get(), kept);
    EXPECT_NE(segment->RepOf(0), other->RepOf(0));
    // The other segment's block keeps its reference and its samples.
    EXPECT_EQ(kept->GetRefCount(), 1);
    BlockHeader header;
    kept->GetHeader(&header);
    EXPECT_EQ(header.sampleCount, 4u);
}

TEST_F(SegmentTest, SubRangesCopyTheirTicks)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = 10;
    AddRep(*segment, 0, BlockOf(Ramp(10, 100)));
    IHeap* heap = &KelUtil::TheStdHeap();
    // An end of 0xFFFF means up to the end of the segment, here 10 ticks. Any other end past the
    // length is refused, as 11 is below.
    AllChanRef whole = Adopt(segment->MakeSubRange(0, 0xFFFF, heap, 0));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->m_info.length, 10u);
    // An empty range yields null, not a segment of length 0.
    EXPECT_EQ(segment->MakeSubRange(4, 4, heap, 0), nullptr);
    EXPECT_EQ(segment->MakeSubRange(2, 11, heap, 0), nullptr);
    // The end is exclusive: ticks 3 to 6 are copied, four in all, with the values 103 to 106. In
    // the copy they are counted from 0 again.
    AllChanRef part = Adopt(segment->MakeSubRange(3, 7, heap, 0));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->m_info.length, 4u);
    float value = 0;
    part->At(0)->m_rawBlock->GetValueFloat(kIndexIsTick, 0, nullptr, &value);
    EXPECT_EQ(value, 103.0f);
    part->At(0)->m_rawBlock->GetValueFloat(kIndexIsTick, 3, nullptr, &value);
    EXPECT_EQ(value, 106.0f);
}

TEST_F(SegmentTest, SegmentWithoutRawBlocksWritesLengthZero)
{
    AllChanRef segment = NewSegment(2);
    segment->m_info.length = 10;
    // Cleared so that the flag found at the end must have been set by WriteBlocks.
    segment->m_info.flags = 0;
    // Covers both ways of having no raw block: channel 0 has no rep at all, channel 1 has a rep
    // that holds none.
    segment->Slot(1) = BlockRepRef(new BlockRep());
    Kel::COMPtr<IStorage> storage;
    // Called for the storage it creates; the block stream itself is not read.
    Kel::BlkIStreamRef source = SourceOf({}, storage);
    Kel::COMPtr<IStream> stream;
    storage->CreateStream(u"Out", kCreateMode, 0, 0, stream.ClearForOutput());
    Kel::BlockStreamWriter writer(stream.get());
    segment->WriteBlocks(writer);
    EXPECT_EQ(segment->m_info.length, 0u);
    EXPECT_EQ(segment->m_info.flags & kRecordStart, kRecordStart);
}

TEST_F(SegmentTest, SharedObjectsDrawFromOneNumbering)
{
    Kel::MemoryOutBuf buffer(256);
    Kel::BinOutStreamImpl stream(&buffer, false, false);
    UnitConvHandle units;
    ULONG before = 0;
    ULONG after = 0;
    stream.TellPos(&before);
    ASSERT_EQ(units.Write(&stream), S_OK);
    // A null settings pointer is written too and takes a number of its own, the 2 checked at the
    // end.
    WriteSettingsHandle(&stream, nullptr);
    stream.TellPos(&after);
    const ULONG firstUses = after - before;
    // Again: each one only its 4-byte number.
    stream.TellPos(&before);
    ASSERT_EQ(units.Write(&stream), S_OK);
    WriteSettingsHandle(&stream, nullptr);
    stream.TellPos(&after);
    EXPECT_EQ(after - before, 8u);
    EXPECT_GT(firstUses, 8u);
    // Brings bytes still held by the stream into the buffer before its data and size are read.
    stream.Flush();
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.Data());
    const size_t end = buffer.Size();
    // Puts four bytes together with the lowest first, as the stream writes them.
    auto wordAt = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    // The last 8 bytes are the second round: number 1 for the units, then 2 for the settings,
    // counted in one common sequence.
    EXPECT_EQ(wordAt(end - 8), 1u);
    EXPECT_EQ(wordAt(end - 4), 2u);
}

TEST_F(SegmentTest, OldSegmentInformationAndRateCodes)
{
    // Codes run from -11 to 27; the neighbours -12 and 28 give 0 instead of failing.
    const std::vector<std::pair<int16_t, double>> codes = {
        {0, 10}, {2, 2.5}, {3, 1}, {4, 0.5}, {27, 1e-8}, {-1, 2}, {-4, 15}, {-11, 1800}, {28, 0}, {-12, 0}};
    for (const auto& [code, seconds] : codes)
        EXPECT_DOUBLE_EQ(SecsPerTickOfRateCode(code), seconds) << code;
    ByteBuilder old;
    // Lays down 56 bytes in the order of the old record. The copy below takes kOldInfoBytes of
    // them, so the fields must add up to at least that many.
    old.Zeros(16).U32(0xC0000000).U32(3).Zeros(4).U32(11).F64(500).F64(0).U16(1234).U16(7).I16(6).I16(2);
    uint8_t image[kOldInfoBytes];
    std::memcpy(image, old.Bytes().data(), kOldInfoBytes);
    AllChanInfo info;
    info.ReadOld(image);
    EXPECT_EQ(info.flags, 0xC0000000u);
    EXPECT_EQ(info.changedChannels, 3u);
    // Stored as 11, read as 10: the old value is one higher.
    EXPECT_EQ(info.timeZeroTick, 10);
    EXPECT_EQ(info.length, 1234u);
    EXPECT_EQ(info.recordNumber, 7);
    EXPECT_EQ(info.indexInRecord, 2);
    EXPECT_DOUBLE_EQ(info.secsPerTick, 0.1);
    // The stored 500 plus 10 ticks of 0.1 s gives 501.
    EXPECT_DOUBLE_EQ(info.startTime.GetSeconds(), 501);
}

// The segment's full map record, naming its block sources, read back as a map is read.
AllChanRef ReadBackFullRecord(const AllChan& segment)
{
    Kel::MemoryOutBuf out(1024);
    {
        // The scope ends the writing stream before its buffer is read.
        Kel::BinOutStreamImpl stream(&out, false, false);
        segment.WriteMapRecord(&stream, true);
        stream.Flush();
    }
    Kel::ByteInBuf in(out.Data(), out.Size());
    Kel::MapIStream stream(&in, false, nullptr);
    return Adopt(new AllChan(&stream, nullptr));
}

TEST_F(SegmentTest, FullMapRecordsNameTheirBlockSources)
{
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf({}, storage);
    AllChanRef segment = NewSegment(3);
    segment->m_info.length = 4;
    // The source stream is empty, so nothing can be loaded from 40 or 80; these positions are
    // merely carried through the record.
    AddRep(*segment, 0, BlockOf(Ramp(4, 1)))->m_streamer = BlockStreamerRef(new BlockStreamer(source.get(), 40));
    AddRep(*segment, 2, BlockOf(Ramp(4, 1)))->m_streamer = BlockStreamerRef(new BlockStreamer(source.get(), 80));
    AllChanRef read = ReadBackFullRecord(*segment);
    ASSERT_EQ(read->Count(), 3u);
    EXPECT_EQ(read->At(1), nullptr);
    ASSERT_TRUE(read->At(2));
    // The same stream object comes back, not a second one opened on the same data.
    EXPECT_EQ(read->At(0)->m_streamer->Source(), source.get());
    EXPECT_EQ(read->At(2)->m_streamer->Source(), source.get());
    EXPECT_EQ(read->At(2)->m_streamer->OldPosition(), 80u);
    EXPECT_EQ(read->m_info.length, 4u);
}

TEST_F(SegmentTest, RepsAndStreamersOfARecordOutliveTheSegmentTheyWereReadWith)
{
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf({}, storage);
    AllChanRef segment = NewSegment(3);
    segment->m_info.length = 4;
    for (size_t channel = 0; channel < 3; ++channel)
        AddRep(*segment, channel, BlockOf(Ramp(4, 1)))->m_streamer =
            BlockStreamerRef(new BlockStreamer(source.get(), 40 * (channel + 1)));
    AllChanRef read = ReadBackFullRecord(*segment);
    ASSERT_EQ(read->Count(), 3u);
    // A rep kept by an undo record, a copy sharing another's streamer, a streamer alone.
    BlockRep* first = read->At(0);
    // A BlockRepRef made from a pointer takes over a reference and adds none. Without this
    // increment kept and the segment's slot would both release the same one.
    ++first->refCount;
    BlockRepRef kept(first);
    // The clone is a rep of its own but shares the streamer of the original, at position 80.
    BlockRepRef copy(read->At(1)->CloneWithFlag(false));
    BlockStreamerRef streamer = read->At(2)->m_streamer;
    read.Reset();
    EXPECT_EQ(kept->m_streamer->OldPosition(), 40u);
    EXPECT_EQ(copy->m_streamer->OldPosition(), 80u);
    EXPECT_EQ(streamer->OldPosition(), 120u);
    EXPECT_EQ(streamer->Source(), source.get());
    // The holders are dropped one after another, and what remains is checked after each, so that
    // no streamer depends on a neighbour from the same record.
    kept = BlockRepRef();
    EXPECT_EQ(copy->m_streamer->Source(), source.get());
    copy = BlockRepRef();
    EXPECT_EQ(streamer->OldPosition(), 120u);
}

struct HeadCase {
    uint32_t used;
    bool valid;
};

// Both limits are tried from each side: 12 is a head without samples, 128012 the largest size
// accepted.
TEST_F(SegmentTest, BlobHeadsAreValidFrom12To128012)
{
    for (const HeadCase& c : {HeadCase{12, true}, HeadCase{11, false}, HeadCase{128012, true}, HeadCase{128013, false}}) {
        ByteBuilder bytes;
        // The third word is the negated size, so the two agree in every case and the range alone
        // decides.
        bytes.U32(Kel::BlockStreamHeaderWord(3)).U32(c.used).U32(0).U32(0u - c.used).U32(0);
        Kel::COMPtr<IStorage> storage;
        Kel::BlkIStreamRef source = SourceOf(bytes.Bytes(), storage);
        ASSERT_EQ(source->FormatVersion(), 3u);
        // Steps over the header word to the blob head.
        ASSERT_TRUE(source->MoveTo(4));
        SampleBlob head;
        EXPECT_EQ(ReadBlobHead(*source, 3, head), c.valid) << c.used;
    }
}

// A blob of the samples with a valid checksum, as the buffer file keeps it.
void PutBlob(ByteBuilder& bytes, const std::vector<int16_t>& samples)
{
    // Ten samples give 12 + 20 = 32, although 16 + 20 = 36 bytes are written: the size leaves out
    // 4 bytes of the head. Positions in the tests below are worked out from the 36.
    const auto used = static_cast<uint32_t>(12 + samples.size() * 2);
    uint32_t sum = 0;
    for (int16_t s : samples)
        sum += static_cast<uint32_t>(static_cast<int32_t>(s));
    bytes.U32(used).U32(sum).U32(0u - used).U32(kBlobChecksumValid);
    for (int16_t s : samples)
        bytes.U16(static_cast<uint16_t>(s));
}

TEST_F(SegmentTest, RecoveredSegmentTakesItsLengthFromOneSamplePerTick)
{
    // Header word, then {record, blob} for channel 0 (1 per tick, 10) and 1 (2 per tick, 24).
    ByteBuilder bytes;
    bytes.U32(Kel::BlockStreamHeaderWord(3));
    // Links point at a blob, not at the 16-byte record before it. The first blob is at 4 + 16 =
    // 20, the second at 20 + 16 + 20 + 16 = 72.
    const uint32_t first = 4 + 16;
    const uint32_t second = first + 16 + 20 + 16;
    bytes.U32(8).U32(second).U32(0).U32(0);
    PutBlob(bytes, Ramp(10, 1));
    // A next position of 0 ends the chain.
    bytes.U32(9).U32(0).U32(0).U32(0);
    PutBlob(bytes, Ramp(24, 1));
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf(bytes.Bytes(), storage);

    AllChanRef model = NewSegment(2);
    // The model supplies the sample rates, 1 and 2 per tick; its blocks hold no samples.
    AddRep(*model, 0, BlockOf({}, 1));
    AddRep(*model, 1, BlockOf({}, 2));
    AllChanRef recovered = NewSegment(0);
    // Describes the last record before the gap: sequence 7, followed by the blob at first. The
    // call moves it along the chain, so it ends at sequence 9.
    AllChan::LinkRecord last{7, first, {0, 0}};
    ASSERT_TRUE(recovered->RecoverFromBlockChain(*model, source.get(), last));
    // Channel 1 has 24 samples at 2 per tick, which would be 12 ticks; channel 0, with one sample
    // per tick, sets the length at 10.
    EXPECT_EQ(recovered->m_info.length, 10u);
    EXPECT_EQ(last.sequence, 9u);
    // The chain ends: a further segment cannot be made.
    AllChanRef none = NewSegment(0);
    EXPECT_FALSE(none->RecoverFromBlockChain(*model, source.get(), last));
}

TEST_F(SegmentTest, LoadAllBlocksTakesTheSmallestCount)
{
    ByteBuilder bytes;
    bytes.U32(Kel::BlockStreamHeaderWord(3));
    PutBlob(bytes, Ramp(10, 1));
    PutBlob(bytes, Ramp(8, 1));
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf(bytes.Bytes(), storage);
    AllChanRef segment = NewSegment(2);
    segment->m_info.length = 10;
    AddRep(*segment, 0, BlockOf({}))->m_streamer = BlockStreamerRef(new BlockStreamer(source.get(), 4));
    // The second blob follows the header word and the 36 bytes of the first, at 40.
    AddRep(*segment, 1, BlockOf({}))->m_streamer = BlockStreamerRef(new BlockStreamer(source.get(), 4 + 16 + 20));
    EXPECT_TRUE(segment->LoadAllBlocks());
    // The length was given as 10, but channel 1 has just 8 samples, so the segment is cut to what
    // both channels can supply.
    EXPECT_EQ(segment->m_info.length, 8u);
}

TEST_F(SegmentTest, UnreadableBlobGivesPlaceholdersAndOneAnnouncement)
{
    int announced = 0;
    ResetDamageAnnouncements();
    SetBlockStreamAnnouncer([&](const Kel::String&) { ++announced; });
    ByteBuilder bytes;
    // A size of 5 is below the smallest valid 12, and the stream ends before the head is complete.
    bytes.U32(Kel::BlockStreamHeaderWord(3)).U32(5).U32(0);
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf(bytes.Bytes(), storage);
    // Two rounds with two failing loads each, one at a bad head and one far past the end, must
    // lead to a single announcement.
    for (int i = 0; i < 2; ++i) {
        Kel::COMPtr<IBlockData> block = BlockOf({});
        BlockStreamer streamer(source.get(), 4);
        EXPECT_EQ(streamer.LoadAndMeasure(block.get()), -1);
        VARIANT_BOOL has = VARIANT_FALSE;
        // Even after a failed load the block has a buffer, so its readers find something to work
        // on.
        EXPECT_EQ(block->HasBuffer(&has), S_OK);
        BlockStreamer past(source.get(), 400);
        Kel::COMPtr<IBlockData> other = BlockOf({});
        EXPECT_TRUE(FAILED(past.LoadOnDemand(other.get())));
        EXPECT_EQ(other->HasBuffer(&has), S_OK);
    }
    EXPECT_EQ(announced, 1);
    // The announcer captures a local by reference, so it must be gone before the test returns.
    SetBlockStreamAnnouncer(nullptr);
}

TEST_F(SegmentTest, ABlobFailingItsCheckWordReadsAsMissingAndSaysWhere)
{
    std::vector<Kel::String> told;
    ResetDamageAnnouncements();
    SetBlockStreamAnnouncer([&](const Kel::String& text) { told.push_back(text); });
    ByteBuilder bytes;
    bytes.U32(Kel::BlockStreamHeaderWord(3));
    PutBlob(bytes, Ramp(10, 1)); // sound, at 4
    PutBlob(bytes, Ramp(10, 1)); // its last sample changed below, at 4 + 36
    // No check word: what it holds is taken as it is.
    bytes.U32(12 + 20).U32(0).U32(0u - (12 + 20)).U32(0);
    for (int16_t v : Ramp(10, 7))
        bytes.U16(static_cast<uint16_t>(v));
    std::vector<uint8_t> raw = bytes.Bytes();
    // Skips the header word, the first blob, the head of the second and nine samples to reach the
    // low byte of the tenth. The sample changes from 10 to 74, while the stored sum stays 55.
    raw[4 + 36 + 16 + 18] ^= 0x40;
    Kel::COMPtr<IStorage> storage;
    Kel::BlkIStreamRef source = SourceOf(raw, storage);
    // Loads into a fresh block and returns the result together with the sum of the samples the
    // block then holds.
    auto load = [&](uint64_t at, const Kel::String& where) {
        Kel::COMPtr<IBlockData> block = BlockOf({});
        BlockStreamer streamer(source.get(), at);
        const HRESULT hr = streamer.LoadOnDemand(block.get(), where);
        int32_t sum = 0;
        block->Checksum(&sum, VARIANT_FALSE);
        return std::pair{hr, sum};
    };
    EXPECT_EQ(load(4, Kel::String(u"first")), (std::pair{S_OK, 55}));
    // The samples 7 to 16 add up to 115. Their stored sum is 0, yet they load, because the blob is
    // not marked as having a valid checksum.
    EXPECT_EQ(load(4 + 72, Kel::String(u"third")), (std::pair{S_OK, 115}));
    EXPECT_TRUE(told.empty());
    const auto [hr, sum] = load(4 + 36, Kel::String(u"It is in channel 2 of block 1, from 16.000 s."));
    EXPECT_TRUE(FAILED(hr));
    // With the changed sample the sum would be 55 - 10 + 74 = 119; any other sum shows that those
    // samples were held back.
    EXPECT_NE(sum, 55 - 10 + (10 ^ 0x40)) << "the damaged samples are handed out";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].View().find(u"channel 2 of block 1, from 16.000 s"), std::u16string_view::npos);
    // Told once for the file.
    load(4 + 36, Kel::String(u"again"));
    EXPECT_EQ(told.size(), 1u);
    SetBlockStreamAnnouncer(nullptr);
}

} // namespace
