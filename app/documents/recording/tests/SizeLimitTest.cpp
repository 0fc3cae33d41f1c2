// A save whose block stream would pass the format's size limit (made small here) is refused
// with the limit's own words, and the file on disk stays as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/documents/compound/StorageAdapters.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"

namespace {

using namespace recording_test;

constexpr char kTooLarge[] =
    "Document write error.\nFile size limit exceeded. Please use Save Selection to save this file in 2 pieces.";

// Samples that do not pack: the stream grows by their full size.
AllChanRef NoisySegment(uint32_t length, size_t channels)
{
    AllChanRef segment = SegmentOf(length, channels, 0, 0, 2000);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(-30000, 30000);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<int16_t> samples(length);
        for (int16_t& sample : samples)
            sample = static_cast<int16_t>(value(random));
        segment->Slot(c)->m_rawBlock = BlockOf(samples);
    }
    return segment;
}

class SizeLimitTest : public RecordingDocumentTest {
protected:
    void TearDown() override
    {
        Kel::SetBlockStreamLimit(0);
        RecordingDocumentTest::TearDown();
    }
};

TEST_F(SizeLimitTest, ASavePastTheBlockStreamsLimitSaysSoAndLeavesTheFileAsItWas)
{
    const fs::path path = PathOf("limit.kelkym");
    SaveRecording(path, {SegmentOf(1000, 2, 0, kRecordStart)});
    const auto bytes = fs::file_size(path);
    Kel::SetBlockStreamLimit(bytes + 16 * 1024);
    auto document = OpenDocument(path);
    document->GetMemData()->AppendSegment(NoisySegment(16000, 2));
    document->GetMemData()->RebuildSegmentInfo();
    document->SetDirty(true);

    EXPECT_THROW(document->Commit(true), XKel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::string(boxes[0].text.NarrowText()), kTooLarge);
    EXPECT_TRUE(document->IsDirty());
    EXPECT_EQ(fs::file_size(path), bytes);
    // Save As to a new name: refused the same way, and no file is left.
    const fs::path other = PathOf("other.kelkym");
    bool saved = true;
    try {
        saved = document->SaveAsFile(PathText(other), false, 0, 0);
    } catch (const XKel&) {
        saved = false;
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(std::string(boxes[1].text.NarrowText()), kTooLarge);
    EXPECT_FALSE(fs::exists(other));
    boxes.clear();

    // The old file still reads whole; within the limit the same save goes through.
    auto reopened = OpenDocument(path);
    ASSERT_EQ(reopened->GetMemData()->Segments().size(), 1u);
    float value = 0;
    reopened->GetMemData()->GetValueFloat(1, PackPosition(0, 999), 1, nullptr, &value);
    EXPECT_EQ(value, float(SampleAt(0, 999, 1)));
    reopened.reset();
    Kel::SetBlockStreamLimit(0);
    EXPECT_NO_THROW(document->Commit(true));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(document->IsDirty());
}

} // namespace
