/*
 * Recordings are built in memory from segments with computable samples, saved to the test folder
 * and checked from two sides: from outside through the root elements and cluster shift of the
 * file, and from inside by opening it in a second document. Expected samples are recomputed with
 * SampleAt from the start value given to the segment, so no reference data is stored. In the round
 * trip the saving document is destroyed before the file is inspected, so what is read back cannot
 * come from its memory.
 */
#include <gtest/gtest.h>

#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/persist/StorageStreams.h"

namespace {

using namespace recording_test;

constexpr size_t kChannels = 16;

// Three records: 300 + 200 ticks, 400, 250; sample values by SampleAt.
std::vector<AllChanRef> ThreeRecords(size_t channels = kChannels)
{
    // Four segments make three records because the second has 0 in place of kRecordStart and so
    // continues the first. The third argument is the start value that SampleAt needs to recompute
    // a sample of that segment.
    return {SegmentOf(300, channels, 0, kRecordStart), SegmentOf(200, channels, 300, 0),
            SegmentOf(400, channels, 1000, kRecordStart, 2000), SegmentOf(250, channels, 2000, kRecordStart, 3000)};
}

std::vector<std::u16string> ChannelNames()
{
    std::vector<std::u16string> names;
    for (size_t c = 0; c < kChannels; ++c)
        names.push_back(u"Channel " + Wide(std::to_string(c + 1)));
    return names;
}

// A function that returns a value cannot use ASSERT, so a failed read is recorded and the test
// goes on; -1 comes back if the call left the value untouched.
float ValueAt(KymarMemData* data, uint32_t segment, uint32_t tick, int32_t channel)
{
    float value = -1;
    EXPECT_EQ(data->GetValueFloat(1, PackPosition(segment, tick), channel, nullptr, &value), S_OK);
    return value;
}

TEST_F(RecordingDocumentTest, SavedRecordingOpensWithTheSameSamplesCommentsAndNames)
{
    const fs::path path = PathOf("three.kelkym");
    {
        auto document = NewDocument();
        ASSERT_TRUE(document->InitDoc());
        KymarMemData* data = document->GetMemData();
        for (const AllChanRef& segment : ThreeRecords())
            data->AppendSegment(segment);
        data->RebuildSegmentInfo();
        for (size_t c = 0; c < kChannels; ++c)
            data->SetChannelNameText(static_cast<int32_t>(c), Kel::String(std::u16string_view(ChannelNames()[c])));
        data->AddComment(Kel::String(u"start"), -1, PackPosition(0, 10), 0, kPersistentNumbered);
        // Tick 399 is the last of the 400 ticks in segment 2, so this comment sits on the very end
        // of a segment.
        data->AddComment(Kel::String(u"drug"), 3, PackPosition(2, 399), 0, kPersistentNumbered);
        ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
        EXPECT_EQ(manager.renames, 1);
        EXPECT_FALSE(document->IsDirty());
        // Segments are counted here, not records: 4 are written, while the opened file reports 3
        // records.
        EXPECT_EQ(document->SegmentsWritten(), 4);
    }
    EXPECT_EQ(RootElements(path), (std::vector<std::u16string>{u"Settings", u"Version", u"Map", u"Blocks_0"}));
    EXPECT_EQ(ClusterShiftOf(path), 10);

    auto opened = OpenDocument(path);
    KymarMemData* data = opened->GetMemData();
    ASSERT_EQ(data->Segments().size(), 4u);
    int32_t records = 0;
    data->GetNumRecords(&records);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(opened->DisplayChannels(), 16);
    EXPECT_FALSE(opened->IsDirty());
    ASSERT_EQ(data->ChannelNames().size(), kChannels);
    EXPECT_EQ(std::u16string(data->ChannelNames()[15].View()), u"Channel 16");
    EXPECT_EQ(ValueAt(data, 0, 0, 0), 0.0f);
    // Segment 1 has 200 ticks and 16 channels, so tick 199 in channel 15 is its last sample. The
    // comparison is exact, with no tolerance for rounding.
    EXPECT_EQ(ValueAt(data, 1, 199, 15), float(SampleAt(300, 199, 15)));
    EXPECT_EQ(ValueAt(data, 2, 17, 7), float(SampleAt(1000, 17, 7)));
    EXPECT_EQ(ValueAt(data, 3, 249, 9), float(SampleAt(2000, 249, 9)));
    EXPECT_EQ(CommentTexts(data, 0), std::vector<std::u16string>{u"start@10"});
    EXPECT_EQ(CommentTexts(data, 2), std::vector<std::u16string>{u"drug@399"});
    // The blocks are read from the opened file.
    ASSERT_NE(opened->GetBlockStream(), nullptr);
    EXPECT_TRUE(opened->StorageIsDocumentFile());
    EXPECT_FALSE(opened->GetVersionInfo().lastWriter.IsEmpty());
    EXPECT_EQ(opened->GetVersionInfo().creator, opened->GetVersionInfo().lastWriter);
}

TEST_F(RecordingDocumentTest, ClusterSizeFollowsTheRecordingLength)
{
    // The middle cases pin the limit: 99999 ticks still give shift 10, a cluster of 1024 bytes,
    // and 100000 give shift 14, which is 16384 bytes.
    struct Case {
        uint32_t ticks;
        int shift;
    } const cases[] = {{20000, 10}, {99999, 10}, {100000, 14}, {250000, 14}};
    for (const Case& c : cases) {
        const fs::path path = PathOf("long" + std::to_string(c.ticks) + ".kelkym");
        std::vector<AllChanRef> segments;
        // Only the first piece starts a record, so the total length counts and not that of one
        // segment: 99999 ticks become nine pieces of 10000 and one of 9999.
        for (uint32_t done = 0; done < c.ticks; done += 10000)
            segments.push_back(SegmentOf(std::min(10000u, c.ticks - done), 1, 0, done == 0 ? kRecordStart : 0));
        SaveRecording(path, segments);
        EXPECT_EQ(ClusterShiftOf(path), c.shift) << c.ticks;
    }
}

TEST_F(RecordingDocumentTest, SettingsFileHoldsOnlySettingsAndVersionWithSmallClusters)
{
    const fs::path path = PathOf("mine.kelset");
    auto document = NewDocument();
    ASSERT_TRUE(document->InitDoc());
    // These segments are here to be left out: the element list below has neither a map nor blocks.
    for (const AllChanRef& segment : ThreeRecords(2))
        document->GetMemData()->AppendSegment(segment);
    ASSERT_TRUE(document->SaveSettingsFile(PathText(path)));
    EXPECT_EQ(RootElements(path), (std::vector<std::u16string>{u"Settings", u"Version"}));
    EXPECT_EQ(ClusterShiftOf(path), 9);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1);
}

} // namespace
