// Browsing a recording larger than the memory kept for decoded blocks: the blocks read in
// stay within the budget (the least recently used go first), come in again when they are
// needed, and blocks that hold samples not yet saved are never let go. In a binary of its
// own, so that the process's discard heap starts empty.
#include <gtest/gtest.h>

#include "app/data/heaps/DiscardHeap.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "platform/testing/ResidentMemory.h"

namespace {

using namespace recording_test;

constexpr size_t kChannels = 16;
constexpr uint32_t kSegmentTicks = 16000;
constexpr uint32_t kSegments = 96;      // 48 MiB of decoded blocks
constexpr uint32_t kPageSegments = 8;   // 4 MiB a page
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBudget = 16 * kMiB;
// What the process may add beside the budget: the readers' buffers and the allocator's slack.
constexpr uint64_t kAllowance = 8 * kMiB;

int16_t FirstOf(uint32_t segment) { return static_cast<int16_t>(segment * 37); }

// Reads every block of the pages' segments, channel by channel as the window draws them,
// and checks its first and last samples; the most resident memory seen on the way.
class PageReader final : public IBlockBufferVisitor {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Visit(const void* samples, const BlockHeader* header) override
    {
        const auto* first = static_cast<const int16_t*>(samples);
        EXPECT_EQ(header->sampleCount, kSegmentTicks);
        EXPECT_EQ(first[0], SampleAt(FirstOf(segment), 0, channel));
        EXPECT_EQ(first[kSegmentTicks - 1], SampleAt(FirstOf(segment), kSegmentTicks - 1, channel));
        return S_OK;
    }

    uint64_t Browse(KymarMemData& data, uint32_t segments)
    {
        uint64_t most = 0;
        for (uint32_t page = 0; page < segments; page += kPageSegments) {
            for (channel = 0; channel < kChannels; ++channel)
                for (segment = page; segment < std::min(segments, page + kPageSegments); ++segment)
                    EXPECT_EQ(data.VisitBlockBuffer(1, static_cast<int32_t>(segment), static_cast<int32_t>(channel), this),
                              S_OK);
            most = std::max(most, ResidentBytes());
        }
        return most;
    }

    uint32_t segment = 0;
    size_t channel = 0;
};

class BlockMemoryTest : public RecordingDocumentTest {
protected:
    void TearDown() override
    {
        KelUtil::SetDiscardBudget(0);
        RecordingDocumentTest::TearDown();
    }
};

TEST_F(BlockMemoryTest, BrowsingMoreThanTheBudgetKeepsResidentMemoryWithinItAndReadsBlocksAgain)
{
    const fs::path path = PathOf("long.kelkym");
    {
        std::vector<AllChanRef> segments;
        for (uint32_t s = 0; s < kSegments; ++s)
            segments.push_back(SegmentOf(kSegmentTicks, kChannels, FirstOf(s), s == 0 ? kRecordStart : 0, 1000 + 16.0 * s));
        SaveRecording(path, segments);
    }
    KelUtil::SetDiscardBudget(kBudget);
    EXPECT_EQ(KelUtil::TheDiscardHeap().Budget(), kBudget);
    auto document = OpenDocument(path);
    KymarMemData& data = *document->GetMemData();
    ASSERT_EQ(data.Segments().size(), kSegments);
    const uint64_t evictions = DiscardHeap::Evictions();
    const uint64_t before = ResidentBytes();

    PageReader reader;
    const uint64_t first = reader.Browse(data, kSegments);
    EXPECT_LE(first, before + kBudget + kAllowance) << (first - before) / kMiB << " MiB added";
    EXPECT_GT(DiscardHeap::Evictions(), evictions);
    EXPECT_LE(KelUtil::TheDiscardHeap().CommittedBytes(), kBudget);

    // The first pages were let go for the last ones: they come in again, right.
    const uint64_t again = reader.Browse(data, kSegments);
    EXPECT_LE(again, before + kBudget + kAllowance) << (again - before) / kMiB << " MiB added";
}

TEST_F(BlockMemoryTest, BlocksWithSamplesNotYetSavedStayThroughABrowse)
{
    const fs::path path = PathOf("short.kelkym");
    {
        std::vector<AllChanRef> segments;
        for (uint32_t s = 0; s < kSegments; ++s)
            segments.push_back(SegmentOf(kSegmentTicks, kChannels, FirstOf(s), s == 0 ? kRecordStart : 0, 1000 + 16.0 * s));
        SaveRecording(path, segments);
    }
    KelUtil::SetDiscardBudget(kBudget);
    auto document = OpenDocument(path);
    KymarMemData& data = *document->GetMemData();
    // A segment of new samples, in memory only.
    data.AppendSegment(SegmentOf(kSegmentTicks, kChannels, FirstOf(kSegments), 0, 1000 + 16.0 * kSegments));
    data.RebuildSegmentInfo();
    ASSERT_EQ(data.Segments().size(), kSegments + 1);

    PageReader reader;
    reader.Browse(data, kSegments);
    reader.Browse(data, kSegments);
    const AllChanRef& unsaved = data.Segments().back();
    for (size_t c = 0; c < kChannels; ++c) {
        IBlockData* block = unsaved->At(c)->m_rawBlock.get();
        EXPECT_EQ(block->HasBuffer(nullptr), S_OK) << "channel " << c;
        float value = 0;
        data.GetValueFloat(1, PackPosition(kSegments, 5), static_cast<int32_t>(c), nullptr, &value);
        EXPECT_EQ(value, SampleAt(FirstOf(kSegments), 5, c));
    }
}

} // namespace
