/*
 * Checks that segments sampled into a mapped buffer file by a process that died can be read back
 * by the next run. SetUp has a child process write three two-channel segments and kill itself,
 * leaving the heap file and a note with its path and blob offsets. Replay then builds a recording
 * with just the first segment, streamed from that file, and RecoverBufferedSegments has to find
 * the rest. One test expects a full recovery, the other damages copies of the file. Offsets are
 * indexed as segment * kRecoveryChannels + channel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/PersistentHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/data/units/UnitConversion.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace Kymar;

constexpr uint32_t kSegments = 3;
constexpr uint32_t kRecoveryChannels = 2;
constexpr uint32_t kLength = 50;
constexpr uint32_t kMapBytes = 4 * 1024 * 1024;

int16_t SampleOf(uint32_t segment, uint32_t channel, uint32_t tick)
{
    // The value names its own origin: segment 2, channel 1, tick 49 gives 2149. No two samples
    // share a value, so a block recovered into the wrong place shows up in the comparison.
    return static_cast<int16_t>(1000 * segment + 100 * channel + tick);
}

Kel::COMPtr<IBlockData> NewBlock()
{
    BlockHeader header;
    header.samplesPerTick = 1;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    return block;
}

class RecoveryTest : public TempFolderTest {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The lambda holds this fixture's address, so TearDown has to put the former announcer
        // back before the fixture goes away.
        m_previous = SetBlockStreamAnnouncer([this](const Kel::String& text) { m_announced.push_back(text); });
        ResetDamageAnnouncements();
        Sample();
    }
    void TearDown() override { SetBlockStreamAnnouncer(m_previous); }

    // A run that samples three segments of two channels into the buffer heap and dies with
    // the file mapped; the path and the first segment's blob offsets are noted.
    void Sample()
    {
        const std::filesystem::path note = FileIn("note.txt");
        const std::u16string folder = PathOf("");
        ChildOutcome outcome = RunInChild([&] {
            KelUtil::PersistentHeap heap;
            if (!heap.Open(folder.c_str(), nullptr, 32020, 64, 3, kMapBytes, true, false))
                return std::string("no open");
            std::ofstream out(note);
            out << std::filesystem::path(std::u16string(heap.FilePath().View())).string() << "\n";
            std::vector<Kel::COMPtr<IBlockData>> blocks;
            for (uint32_t s = 0; s < kSegments; ++s)
                for (uint32_t c = 0; c < kRecoveryChannels; ++c) {
                    Kel::COMPtr<IBlockData> block = NewBlock();
                    const uint32_t bytes = kBlobHeaderBytes + (kLength + 1) * 2;
                    auto* blob = static_cast<SampleBlob*>(heap.Alloc(bytes));
                    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
                    block->AttachBlob(&heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
                    std::vector<int16_t> samples(kLength);
                    for (uint32_t i = 0; i < kLength; ++i)
                        samples[i] = SampleOf(s, c, i);
                    uint32_t appended = 0;
                    block->AppendSamples(kLength, 2, samples.data(), VARIANT_FALSE, &appended);
                    block->CommitBlob(VARIANT_FALSE);
                    int32_t offset = 0;
                    heap.GetOffset(blob, &offset);
                    out << offset << "\n";
                    // The references keep the blocks alive up to the kill, so none is released
                    // while later ones are being sampled.
                    blocks.push_back(block);
                }
            // SIGKILL runs no destructors, so the note must be closed first or its buffered text
            // would be lost with the process.
            out.close();
            ::kill(::getpid(), SIGKILL);
            return std::string("not killed");
        });
        // Death by signal is reported as 128 plus the signal number, 137 for SIGKILL. Another code
        // means the child did not die as planned, and the message helps to tell why.
        ASSERT_EQ(outcome.code, 128 + SIGKILL) << outcome.message;
        std::ifstream in(note);
        std::getline(in, m_crashed);
        for (uint64_t offset = 0; in >> offset;)
            m_offsets.push_back(offset);
        ASSERT_EQ(m_offsets.size(), kSegments * kRecoveryChannels);
    }

    // The recording as the journal left it: the first segment, its blobs in the old file.
    void Replay(KymarMemData& data, Kel::BlkIStream* old)
    {
        AllChanRef segment = NewSegment(kRecoveryChannels);
        segment->m_info.length = kLength;
        segment->m_info.flags = kRecordStart;
        segment->m_info.secsPerTick = 0.001;
        for (uint32_t c = 0; c < kRecoveryChannels; ++c) {
            // The block starts empty and the streamer points at its blob in the old file;
            // LoadAllBlocks below brings the samples in.
            auto* rep = new BlockRep();
            rep->m_rawBlock = NewBlock();
            rep->m_streamer = BlockStreamerRef(new BlockStreamer(old, m_offsets[c]));
            segment->Slot(c) = BlockRepRef(rep);
        }
        data.AppendSegment(segment);
        data.RebuildSegmentInfo();
        ASSERT_TRUE(segment->LoadAllBlocks());
    }

    static Kel::BlkIStreamRef OpenOld(const std::string& path)
    {
        return Kel::BlkIStreamRef(
            (new Kel::FileBlkIStream(Kel::String(std::u16string_view(std::filesystem::path(path).u16string())), nullptr))
                ->Intern());
    }

    std::string m_crashed;
    std::vector<uint64_t> m_offsets;
    std::vector<Kel::String> m_announced;
    BlockStreamAnnouncer m_previous;
};

struct RecoveryRecording {
    RecoveryRecording() : data(new KymarMemData(kRecoveryChannels, 128, 0)) { data->AddRef(); }
    ~RecoveryRecording() { data->Release(); }
    KymarMemData* data;
};

TEST_F(RecoveryTest, TheNextRunRecoversTheSegmentsLeftInTheBufferFile)
{
    Kel::BlkIStreamRef old = OpenOld(m_crashed);
    RecoveryRecording r;
    ASSERT_NO_FATAL_FAILURE(Replay(*r.data, old.get()));
    // Segment 0 came in through Replay, so two of the three count as recovered.
    EXPECT_EQ(r.data->RecoverBufferedSegments(), static_cast<int32_t>(kSegments - 1));

    int32_t segments = 0, records = 0, ticks = 0;
    r.data->GetNumSegments(&segments);
    r.data->GetNumRecords(&records);
    r.data->GetTotalTicks(&ticks);
    EXPECT_EQ(segments, static_cast<int32_t>(kSegments));
    // The recovered segments carry no record start, so they extend the replayed record: one record
    // of 3 * 50 = 150 ticks.
    EXPECT_EQ(records, 1);
    EXPECT_EQ(ticks, static_cast<int32_t>(kSegments * kLength));
    for (uint32_t s = 1; s < kSegments; ++s) {
        const AllChan& segment = *r.data->Segments()[s];
        EXPECT_EQ(segment.m_info.flags & kFirstWrittenFlags, 0u);
        EXPECT_EQ(segment.m_info.timeZeroTick, 0);
        EXPECT_EQ(segment.m_info.length, kLength);
        for (uint32_t c = 0; c < kRecoveryChannels; ++c)
            for (uint32_t tick : {0u, kLength - 1}) {
                float value = 0;
                // A position has the segment in its upper 16 bits and the tick in the lower:
                // segment 2, tick 49 is 0x20031.
                ASSERT_EQ(r.data->GetValueFloat(0, s << 16 | tick, static_cast<int32_t>(c), nullptr, &value), S_OK);
                EXPECT_EQ(value, SampleOf(s, c, tick)) << s << " " << c << " " << tick;
            }
    }
    EXPECT_TRUE(m_announced.empty());
    // Nothing more to recover.
    EXPECT_EQ(r.data->RecoverBufferedSegments(), 0);

    // The highest blob of the old file is the last one sampled; a larger first word stays.
    std::pair<uint64_t, uint32_t> extent{0, 0};
    // The expected offset belongs to a recovered block, not a replayed one, so recovered blocks
    // must be tied to the old stream as well.
    r.data->GetHighestBlockEnd(old.get(), extent);
    EXPECT_EQ(extent.first, m_offsets.back());
    EXPECT_NE(extent.second, 0u);
    std::pair<uint64_t, uint32_t> above{m_offsets.back() + 1, 7};
    r.data->GetHighestBlockEnd(old.get(), above);
    EXPECT_EQ(above, std::make_pair(m_offsets.back() + 1, 7u));
    std::pair<uint64_t, uint32_t> other{0, 0};
    r.data->GetHighestBlockEnd(Kel::BlkIStream::Empty(), other);
    EXPECT_EQ(other.first, 0u);
}

TEST_F(RecoveryTest, ADamagedOrShortBufferEndsTheRecoveryWithoutACrash)
{
    struct Case {
        const char* name;
        // Cut the file to this length (0: keep), or overwrite the serial of this blob's record.
        uint64_t cutTo;
        int overwriteSerialOf;
        int32_t recovered;
        bool announced;
    };
    // The cut lengths stay 0 here because they depend on offsets known once the child has run; the
    // loop fills them into its own copy of the case.
    const Case cases[] = {
        {"cut after the first segment", 0, -1, 0, false},
        {"cut inside the last segment's first blob", 0, -1, 1, true},
        {"broken serial chain in the second segment", 0, 3, 0, false},
    };
    int index = 0;
    for (Case test : cases) {
        SCOPED_TRACE(test.name);
        // Ending 16 bytes ahead of segment 1's first blob removes its record from the serial on.
        // This counts as a normal end: nothing recovered, nothing announced.
        if (index == 0)
            test.cutTo = m_offsets[kRecoveryChannels] - 16;
        // Segment 1 is whole and is recovered; the file stops 20 bytes into segment 2's first
        // blob, which is announced.
        if (index == 1)
            test.cutTo = m_offsets[2 * kRecoveryChannels] + 20;
        const std::string copy = std::filesystem::path(FileIn("copy" + std::to_string(index++))).string();
        std::filesystem::copy_file(m_crashed, copy);
        if (test.cutTo)
            std::filesystem::resize_file(copy, test.cutTo);
        if (test.overwriteSerialOf >= 0) {
            // Opening for both reading and writing keeps the contents, where output alone would
            // truncate the file. The stream closes at the end of this block, so the zeros are
            // written before the copy is opened below.
            std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
            // Blob 3 is segment 1, channel 1. Channel 0's blob is untouched, yet the segment is
            // not taken in part, and the intact segment 2 behind it is not recovered either.
            file.seekp(static_cast<std::streamoff>(m_offsets[test.overwriteSerialOf] - 16));
            const char zero[4] = {};
            file.write(zero, 4);
        }
        m_announced.clear();
        ResetDamageAnnouncements();
        Kel::BlkIStreamRef old = OpenOld(copy);
        RecoveryRecording r;
        ASSERT_NO_FATAL_FAILURE(Replay(*r.data, old.get()));
        EXPECT_EQ(r.data->RecoverBufferedSegments(), test.recovered);
        int32_t segments = 0, ticks = 0;
        r.data->GetNumSegments(&segments);
        r.data->GetTotalTicks(&ticks);
        EXPECT_EQ(segments, 1 + test.recovered);
        EXPECT_EQ(ticks, static_cast<int32_t>((1 + test.recovered) * kLength));
        EXPECT_EQ(!m_announced.empty(), test.announced);
    }
}

} // namespace
