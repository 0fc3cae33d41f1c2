/*
 * Checks the document selection against a real recording: when changes are announced, how
 * positions turn into ticks and records, and where the extremes lie. Most tests share a fixture
 * with two records and an event log attached as observer. The last test builds its own document of
 * mixed block kinds with KindSegment and compares GetChannelExtreme with ExtremeByEnumerator, a
 * plain search one value at a time. Selections hold an uncounted pointer to the recording, so each
 * has to be released before its document.
 */
#include "app/editing/selection/DocumentSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"

namespace {

using namespace datainfo_test;

// The selection under test is created separately on the document's data and observed by the log,
// so the log hears what this object announces.
class DocumentSelectionTest : public DataInfoTest {
protected:
    // Two records on two channels: segment 0 holds 500 ticks from value 0 up, segment 1 300
    // ticks from 700 up (block 2).
    void SetUp() override
    {
        DataInfoTest::SetUp();
        document = DocumentWith(TwoRecords());
        // Create hands over one reference, and Attach takes it without adding another.
        selection.Attach(COMKymarDocumentSelection::Create(static_cast<IKymarData2*>(document->GetMemData())));
        log.Attach(new EventLog);
        // The event that Changed sends; the log is told to listen for it.
        log->ids = {KymarDocEventId(0)};
        static_cast<ISubject*>(selection.get())->AttachObserver(log.get());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the observer leaves first, then the selection goes, and the
        // recording it points to goes last.
        static_cast<ISubject*>(selection.get())->DetachObserver(log.get());
        selection.Reset();
        document.reset();
        DataInfoTest::TearDown();
    }
    // This and Records lend a face without taking a reference, so the result is good only as long
    // as selection holds the same object.
    IKymarDataSelection* Data() { return static_cast<IKymarDataSelection*>(selection.get()); }
    Kel::IRecordDataSelection* Records() { return static_cast<Kel::IRecordDataSelection*>(selection.get()); }

    // Declared before the selection, so that even without TearDown the members would be destroyed
    // with the document last.
    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<COMKymarDocumentSelection> selection;
    Kel::COMPtr<EventLog> log;
};

TEST_F(DocumentSelectionTest, ABatchOfChangesIsAnnouncedOnceAtTheOutermostEnd)
{
    selection->BeginUpdate();
    selection->BeginUpdate();
    selection->SelectChannel(1, nullptr);
    // The inner end brings the depth from 2 to 1 and must stay silent, though a change is pending
    // and notify is true.
    selection->EndUpdate(VARIANT_TRUE);
    EXPECT_TRUE(log->heard.empty());
    selection->EndUpdate(VARIANT_TRUE);
    EXPECT_EQ(log->heard.size(), 1u);
    // Outside an update each change tells at once.
    selection->SetRange(PackPosition(0, 20), PackPosition(0, 10));
    EXPECT_EQ(log->heard.size(), 2u);
    ULONG start = 0, end = 0;
    selection->GetRange(&start, &end);
    // The ends were given as 20 and 10 and come back in order.
    EXPECT_EQ(start, PackPosition(0, 10));
    EXPECT_EQ(end, PackPosition(0, 20));
    // A range the recording does not hold fails and changes nothing.
    EXPECT_EQ(selection->SetRange(PackPosition(0, 10), PackPosition(7, 3)), E_FAIL);
    selection->GetRange(&start, &end);
    EXPECT_EQ(end, PackPosition(0, 20));
    // Still two: the refused range was not announced either.
    EXPECT_EQ(log->heard.size(), 2u);
}

TEST_F(DocumentSelectionTest, TicksMiddleAndLengthOfTheRange)
{
    LONG length = -1;
    // The range alone is not enough: without a selected channel the length is refused.
    EXPECT_EQ(Data()->GetLengthInTicks(&length), E_FAIL) << "no channel";
    LONG first = -1, end = -1;
    EXPECT_EQ(Records()->GetSelectedChannelSpan(&first, &end), S_FALSE);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
    selection->SelectChannel(0, nullptr);
    selection->SetRange(PackPosition(0, 30), PackPosition(0, 30));
    EXPECT_EQ(Data()->GetLengthInTicks(&length), S_OK);
    EXPECT_EQ(length, 0);
    // Across the segment boundary: global ticks 400 and 600, middle 500 = segment 1, tick 0.
    selection->SetRange(PackPosition(0, 400), PackPosition(1, 100));
    ULONG middle = 0;
    ASSERT_EQ(Data()->GetMiddlePosition(&middle), S_OK);
    // Segment 0 holds ticks 0 to 499, so global tick 500 is given as the start of segment 1 and
    // not as 0:500.
    EXPECT_EQ(middle, PackPosition(1, 0));
    selection->SetRange(PackPosition(0, 401), PackPosition(1, 100));
    ASSERT_EQ(Data()->GetMiddlePosition(&middle), S_OK);
    // 401 + 600 is 1001, and half of it is cut to 500, the same position as before.
    EXPECT_EQ(middle, PackPosition(1, 0)) << "integer division";
    EXPECT_EQ(Data()->GetLengthInTicks(&length), S_OK);
    EXPECT_EQ(length, 199);
    VARIANT_BOOL within = VARIANT_TRUE;
    // The question is answered with no, which is S_FALSE and not a failure.
    EXPECT_EQ(Data()->IsWithinOneRecord(&within), S_FALSE);
    selection->SelectChannel(1, nullptr);
    EXPECT_EQ(Records()->GetSelectedChannelSpan(&first, &end), S_OK);
    EXPECT_EQ(first, 0);
    // One past the last selected channel, here channel 1.
    EXPECT_EQ(end, 2);
    RecordTick a, b;
    ASSERT_EQ(Records()->GetRangeRecordTicks(&a, &b), S_OK);
    EXPECT_EQ(a.record, 0);
    // Ticks count from the start of the record, so the second end is tick 100 of record 1 and not
    // global tick 600.
    EXPECT_EQ(a.tick, 401);
    EXPECT_EQ(b.record, 1);
    EXPECT_EQ(b.tick, 100);
}

TEST_F(DocumentSelectionTest, ExtremesTakeTheFirstOccurrenceAndNoChannelAnswersNone)
{
    ULONG position = 0;
    double value = 1;
    // With no channel selected both outputs are still overwritten, the position with kNoPosition
    // and the value, preset to 1, with 0.
    EXPECT_EQ(Data()->GetChannelExtreme(0, 0, &position, &value), S_FALSE);
    EXPECT_EQ(position, COMKymarSelectionBase::kNoPosition);
    EXPECT_EQ(value, 0);
    // Values rise through each segment: the smallest is at the start of the range, the
    // largest at its last sample.
    selection->SelectChannel(0, nullptr);
    selection->SetRange(PackPosition(0, 490), PackPosition(1, 20));
    ASSERT_EQ(Data()->GetChannelExtreme(0, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(0, 490));
    ASSERT_EQ(Data()->GetChannelExtreme(1, 0, &position, &value), S_OK);
    // The end at tick 20 is exclusive, so the last value looked at is at 19. Segment 1 starts at
    // 700, above everything in segment 0.
    EXPECT_EQ(position, PackPosition(1, 19));
    double expected = 0;
    document->GetMemData()->GetValueDouble(kAutomaticDataFlags, PackPosition(1, 19), 0, nullptr, &expected);
    EXPECT_EQ(value, expected);
    ASSERT_EQ(Data()->GetChannelExtreme(3, 0, &position, &value), S_OK);
    // Kind 3 answers the end itself, one tick beyond the last value that the search for extremes
    // covers.
    EXPECT_EQ(position, PackPosition(1, 20));
    // Equal values: the first wins.
    selection->SetRange(PackPosition(0, 5), PackPosition(0, 5));
    ASSERT_EQ(Data()->GetChannelExtreme(1, 0, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(0, 5)) << "a point is its own extreme";
}

TEST_F(DocumentSelectionTest, FindChannelWithDataAnswersTheLastSelectedWhenNoneHasData)
{
    LONG channel = 0;
    EXPECT_EQ(Data()->FindChannelWithData(&channel), E_FAIL);
    // The recording has two channels, yet channels 5 and 7 can be selected: the selection doesn't
    // compare channel numbers with the data.
    selection->SelectChannel(5, nullptr);
    selection->SelectChannel(7, nullptr);
    selection->SetRange(PackPosition(0, 1), PackPosition(0, 9));
    EXPECT_EQ(Data()->FindChannelWithData(&channel), S_FALSE);
    EXPECT_EQ(channel, 7);
    selection->SelectChannel(1, nullptr);
    EXPECT_EQ(Data()->FindChannelWithData(&channel), S_OK);
    // Channels are tried in rising order, so channel 1 answers before 5 and 7 are reached.
    EXPECT_EQ(channel, 1);
}

TEST_F(DocumentSelectionTest, AnEnumeratorOutlivesChangesAndTheSelection)
{
    selection->SelectChannel(2, nullptr);
    IEnumSelectedChannels* elements = nullptr;
    ASSERT_EQ(selection->EnumSelectedChannels(&elements), S_OK);
    selection->Clear();
    // Detached by hand, since the selection it is attached to is gone by the time TearDown runs.
    static_cast<ISubject*>(selection.get())->DetachObserver(log.get());
    selection.Reset();
    std::vector<ChannelSelectionInfo> seen(4);
    ULONG fetched = 0;
    // Selecting channel 2 made a list of three elements, 0 to 2. Asked for four, the enumerator
    // gives those three and S_FALSE, from a state that neither Clear nor the release has changed.
    EXPECT_EQ(elements->Next(4, seen.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_NE(seen[2].selected, VARIANT_FALSE);
    elements->Release();
    // Gives TearDown an object to detach from. It needs no recording, as nothing more is asked of
    // it.
    selection.Attach(COMKymarDocumentSelection::Create(nullptr));
}

// A one-channel segment whose block, of the kind, holds the stored samples; none without.
template <typename Sample>
AllChanRef KindSegment(uint32_t kind, const std::vector<Sample>& samples, uint32_t ticks, uint32_t flags,
                       double samplesPerTick = 1)
{
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = ticks;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    segment->m_info.startTime = TimeDate(1000, 0);
    BlockHeader header;
    header.samplesPerTick = samplesPerTick;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kind, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    // Room for the header, the samples and one sample more.
    const auto bytes = static_cast<uint32_t>(kBlobHeaderBytes + (samples.size() + 1) * sizeof(Sample));
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    uint32_t appended = 0;
    // The length is given in ticks, not samples: at two samples per tick, 140 samples are appended
    // as 70 ticks.
    EXPECT_EQ(block->AppendSamples(ticks, sizeof(Sample), samples.data(), VARIANT_FALSE, &appended), S_OK);
    auto* rep = new BlockRep();
    rep->m_rawBlock = block;
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

// The extreme the way the recording's float enumerator gives the values, one at a time:
// the first value strictly beyond every earlier one, segment after segment.
HRESULT ExtremeByEnumerator(IKymarData2* data, bool largest, ULONG start, ULONG end, ULONG& position)
{
    // The same fallback as in the selection: with no value found the start is the answer, with
    // S_FALSE.
    position = start;
    bool found = false;
    float best = largest ? -INFINITY : INFINITY;
    for (uint32_t segment = SegmentOf(start); segment <= SegmentOf(end); ++segment) {
        const int32_t from = segment == SegmentOf(start) ? static_cast<int32_t>(TickOf(start)) : 0;
        // Inner segments use the highest tick that fits a position, so they are read to their end.
        const int32_t to = segment == SegmentOf(end) ? static_cast<int32_t>(TickOf(end)) : 0xFFFF;
        if (segment == SegmentOf(end) && to <= from)
            break;
        Kel::COMPtr<IEnumFloatEx> values;
        if (data->EnumFloatValues(kAutomaticDataFlags, PackPosition(segment, static_cast<uint32_t>(from)), to, 0,
                                  nullptr, values.ClearForOutput()) != S_OK)
            continue;
        float value = 0;
        int32_t fetched = 0;
        // Each call fetches one value, and the loop ends when none is delivered. tick moves along
        // with it and names the value's position.
        for (int32_t tick = from; values->Next(1, &value, &fetched), fetched == 1; ++tick) {
            if (largest ? value > best : value < best) {
                best = value;
                found = true;
                position = PackPosition(segment, static_cast<uint32_t>(tick));
            }
        }
    }
    return found ? S_OK : S_FALSE;
}

// The extremes come from the blocks' samples where a block holds one per tick: they must be
// the enumerator's, for 16-bit, 12-bit (values x 16) and float blocks (missing values and
// signed zeros among them), a block at two samples per tick, one holding only missing
// values, and ranges starting and ending anywhere, with equal extremes in many segments.
TEST_F(DocumentSelectionTest, ExtremesAreTheEnumeratorsOverEveryKindOfBlock)
{
    const float noValue = std::bit_cast<float>(kNoValueFloatBits);
    // Fixed seeds make each run the same, and the trace names the seed of a failure.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // Just eleven different numbers, so equal extremes turn up often, within a segment and
        // across segments. That puts the rule that the first one wins to the test.
        std::uniform_int_distribution<int> step(-5, 5);
        // Samples for 12-bit blocks are stored with factor 1 because they are read as x 16; the
        // others use 16. All then lie between -80 and 80 and can tie with each other.
        auto stored = [&](size_t n, int factor) {
            std::vector<int16_t> samples(n);
            for (int16_t& v : samples)
                v = static_cast<int16_t>(step(random) * factor);
            return samples;
        };
        std::vector<float> floats(120);
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i] = i % 7 == 3 ? noValue : i % 11 == 5 ? std::nanf("") : static_cast<float>(step(random) * 16);
        // Negative zero equals zero in a comparison, so neither may displace the other.
        floats[0] = -0.0f;
        // The fourth segment holds nothing but missing values, so a range inside it must answer
        // S_FALSE. The fifth, at two samples per tick, can't be scanned directly and goes through
        // the reader.
        const std::vector<AllChanRef> segments = {
            KindSegment(kBlockKind16Bit, stored(150, 16), 150, kRecordStart),
            KindSegment(kBlockKind12Bit, stored(100, 1), 100, 0),
            KindSegment(kBlockKindFloat, floats, 120, 0),
            KindSegment(kBlockKindFloat, std::vector<float>(40, noValue), 40, kRecordStart),
            KindSegment(kBlockKind16Bit, stored(140, 16), 70, 0, 2.0),
            KindSegment(kBlockKind16Bit, stored(200, 16), 200, kRecordStart),
        };
        auto recordingDocument = DocumentWith(segments);
        auto* data = static_cast<IKymarData2*>(recordingDocument->GetMemData());
        Kel::COMPtr<COMKymarDocumentSelection> scanned;
        scanned.Attach(COMKymarDocumentSelection::Create(data));
        scanned->SelectChannel(0, nullptr);
        // Four places in each segment: the first two ticks, one at 40 and the last. In the 40-tick
        // segment 40 is the end position, just past its last tick.
        std::vector<ULONG> places;
        for (uint32_t segment = 0; segment < segments.size(); ++segment)
            for (const uint32_t tick : {0u, 1u, 40u, segments[segment]->m_info.length - 1})
                places.push_back(PackPosition(segment, tick));
        // The end of the last segment, which lets a range take in its final sample at 199.
        places.push_back(PackPosition(static_cast<uint32_t>(segments.size() - 1), 200));
        for (size_t a = 0; a < places.size(); ++a) {
            for (size_t b = a + 1; b < places.size(); ++b) {
                ASSERT_EQ(scanned->SetRange(places[a], places[b]), S_OK);
                ULONG start = 0, end = 0;
                // Read back because SetRange puts the ends in order: in the 40-tick segment place
                // 40 comes before 39 in the list. The plain search needs them sorted.
                scanned->GetRange(&start, &end);
                if (start == end)
                    continue;  // a point is its own extreme
                for (const LONG kind : {0, 1}) {
                    ULONG expected = 0;
                    const HRESULT expectedResult = ExtremeByEnumerator(data, kind == 1, start, end, expected);
                    ULONG position = 0;
                    double value = 0;
                    ASSERT_EQ(static_cast<IKymarDataSelection*>(scanned.get())->GetChannelExtreme(kind, 0, &position, &value),
                              expectedResult)
                        << std::hex << start << " to " << end << " kind " << kind;
                    // Positions are compared, not just results, so picking a later one of two
                    // equal extremes fails here.
                    ASSERT_EQ(position, expected) << std::hex << start << " to " << end << " kind " << kind;
                }
            }
        }
        // Released while its recording still exists, before the next seed builds another document.
        scanned.Reset();
    }
}

} // namespace
