/*
 * Drives sampling runs over simulated data and checks what the recording keeps. Some tests use
 * LiveRecording's Run for a complete run; others step through BeginSampling, AddSampledData,
 * EndSampling and FinishSampling in that order, raising the source's produced count before
 * reporting the data. Two tests fill write buffers instead, between SetNextRecordInfo and
 * EndRecordWriting. The template segment links the tests: its record number must be unchanged
 * after a monitoring or refused run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/data/interfaces/ISamplingSetup.h"
#include "app/data/recording/tests/LiveRecording.h"
#include "app/data/units/UnitConversion.h"

namespace {

using namespace Kymar;
using namespace Kymar::testing;

class SamplingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
};

TEST_F(SamplingTest, RecordsMatchTheSignalWhateverTheSteps)
{
    // Length, record and index in the record: a segment takes at most 16000 ticks, so 40000 become
    // 16000 + 16000 + 8000, and the second run opens record 1.
    const std::vector<SegmentFacts> expected{{16000, 0, 0}, {16000, 0, 1}, {8000, 0, 2}, {5000, 1, 0}};
    // Apart from 1, no step divides 16000, so data has to be split at a segment's end: at 5000,
    // the fourth step puts 1000 ticks in the first segment and 4000 in the second.
    for (const int32_t step : {1, 13, 813, 5000}) {
        LiveRecording r(3);
        ASSERT_EQ(r.Run(40000, step), S_OK) << "step " << step;
        ASSERT_EQ(r.Run(5000, step), S_OK) << "step " << step;
        EXPECT_EQ(FactsOf(*r.data), expected) << "step " << step;
        int32_t total = 0;
        r->GetTotalTicks(&total);
        EXPECT_EQ(total, 45000);
        for (size_t c = 0; c < 3; ++c) {
            for (const auto& [record, length] : {std::pair{0, 40000}, std::pair{1, 5000}}) {
                const auto samples = RecordSamples(*r.data, record, c);
                ASSERT_EQ(samples.size(), static_cast<size_t>(length)) << "record " << record << " channel " << c;
                // The known signal starts again at 0 in each record, so the index is not carried
                // over from the first run.
                for (int32_t i = 0; i < length; ++i)
                    ASSERT_EQ(samples[static_cast<size_t>(i)], KnownSample(static_cast<int32_t>(c), i))
                        << "step " << step << " record " << record << " channel " << c << " sample " << i;
            }
        }
        // No block of the recording stays live once the run has ended.
        for (const AllChanRef& segment : r->Segments()) {
            BlockHeader header;
            segment->At(0)->m_rawBlock->GetHeader(&header);
            EXPECT_EQ(header.flags & kBlockLiveBit, 0u);
        }
    }
}

TEST_F(SamplingTest, FirstDataOfARecordingRunMapsTheNewRecord)
{
    LiveRecording r(1);
    ASSERT_EQ(r.Run(100, 100), S_OK);
    ASSERT_EQ(r.Run(100, 100), S_OK);
    int32_t mapSize = 0;
    r->GetRecordMapSize(&mapSize);
    ASSERT_EQ(mapSize, 2);
    int32_t segment = -1;
    // Both runs are short enough for one segment, so record 1 maps to segment 1.
    r->RecordToSegment(1, &segment);
    EXPECT_EQ(segment, 1);
}

TEST_F(SamplingTest, MonitoringRunKeepsNothing)
{
    LiveRecording r(2);
    ASSERT_EQ(r.Run(500, 500), S_OK);
    const auto before = FactsOf(*r.data);
    const AllChanInfo templateBefore = r->Template().m_info;
    // False makes this a monitoring run. Its 30000 ticks are more than one segment holds, so it
    // also passes a segment's end.
    ASSERT_EQ(r.Run(30000, 813, false), S_OK);
    EXPECT_EQ(FactsOf(*r.data), before);
    int32_t total = 0;
    r->GetTotalTicks(&total);
    EXPECT_EQ(total, 500);
    EXPECT_EQ(r->Template().m_info.recordNumber, templateBefore.recordNumber);
    EXPECT_EQ(r->Template().m_info.indexInRecord, templateBefore.indexInRecord);
    EXPECT_EQ(r->Template().m_info.flags, templateBefore.flags);
}

TEST_F(SamplingTest, SegmentLimitRefusesDataAndUndoesTheTemplate)
{
    LiveRecording r(1);
    // Fills the recording to its limit of 65528 segments, in a single record because the first one
    // alone has the start flag.
    for (uint32_t s = 0; s < 0xFFF8; ++s) {
        AllChanRef segment = NewSegment(1);
        segment->m_info.length = 1;
        segment->m_info.flags = s == 0 ? kRecordStart : 0;
        r->AppendSegment(segment);
    }
    r->RebuildSegmentInfo();
    const int32_t record = r->Template().m_info.recordNumber;
    EXPECT_EQ(r.Run(10, 10), E_FAIL);
    EXPECT_EQ(r->Segments().size(), 0xFFF8u);
    EXPECT_EQ(r->Template().m_info.recordNumber, record);
}

TEST_F(SamplingTest, LiveTicksFollowTheRun)
{
    LiveRecording r(1);
    int32_t ticks = -1;
    EXPECT_EQ(r->GetLiveChannelTicks(0, 0, &ticks), S_FALSE);
    EXPECT_EQ(ticks, 0);
    // The test keeps its own reference to the source until after FinishSampling.
    auto* source = new SimulatedDataSource();
    const TimeDate start(0.0, 0.0);
    ASSERT_EQ(r->BeginSampling(source, &start, 0, 0, 0, VARIANT_TRUE), S_OK);
    source->produced = 700;
    ASSERT_EQ(r->AddSampledData(700), S_OK);
    EXPECT_EQ(r->GetLiveChannelTicks(0, 0, &ticks), S_OK);
    EXPECT_EQ(ticks, 700);
    EXPECT_EQ(r->GetLiveTicksAvailable(0, &ticks), S_OK);
    EXPECT_EQ(ticks, 700);
    // Kind 3 asks the data source for its digital stream; other kinds have none.
    Kel::COMPtr<IUnknown> stream;
    EXPECT_EQ(r->EnumLiveSamples(3, 0, 0, 0, 0x7FFFFFFF, 0, stream.ClearForOutput()), S_OK);
    EXPECT_TRUE(stream);
    EXPECT_EQ(r->EnumLiveSamples(2, 0, 0, 0, 0x7FFFFFFF, 0, stream.ClearForOutput()), E_FAIL);
    r->EndSampling();
    r->FinishSampling();
    EXPECT_EQ(r->EnumLiveSamples(3, 0, 0, 0, 0x7FFFFFFF, 0, stream.ClearForOutput()), E_FAIL);
    source->Release();
}

TEST_F(SamplingTest, WriteBuffersNeedTheirOwnSampleKind)
{
    LiveRecording r(1);
    const TimeDate start(0.0, 0.0);
    ASSERT_EQ(r->SetNextRecordInfo(0.01, &start, 2.6), S_OK);
    // 2.6 ticks are rounded to the nearest whole tick, 3.
    EXPECT_EQ(r->Template().m_info.timeZeroTick, 3);
    // A pointer that is neither null nor usable proves that the failed call clears its output.
    float* floats = reinterpret_cast<float*>(1);
    int32_t got = -1;
    EXPECT_EQ(r->GetFloatWriteBuffer(0, 0, 100, &floats, &got), E_FAIL);
    EXPECT_EQ(floats, nullptr);
    EXPECT_EQ(got, 0);
    int16_t* shorts = nullptr;
    // 20000 are asked for and 16000 granted, a segment's most, so a caller must go by the returned
    // count.
    ASSERT_EQ(r->GetInt16WriteBuffer(0, 0, 20000, &shorts, &got), S_OK);
    ASSERT_NE(shorts, nullptr);
    EXPECT_EQ(got, 16000);
    shorts[0] = 7;
    shorts[15999] = -7;
    EXPECT_EQ(r->EndRecordWriting(), S_OK);
    EXPECT_EQ(r->EndRecordWriting(), E_FAIL);
}

TEST_F(SamplingTest, AnImportedRecordCanGiveAChannelFloatSamples)
{
    LiveRecording r(1);
    const TimeDate start(0.0, 0.0);
    ASSERT_EQ(r->SetNextRecordInfo(0.01, &start, 0), S_OK);
    LiveChannelDescription floats;
    // The float kind replaces the channel's 16-bit one for this record, so the buffer calls swap
    // roles: float works and int16 fails.
    floats.kind = kBlockKindFloat;
    floats.header.samplesPerTick = 1;
    ASSERT_EQ(r->SetNextRecordChannel(1, &floats, 0, 0.01), S_OK);
    float* buffer = nullptr;
    int32_t got = 0;
    ASSERT_EQ(r->GetFloatWriteBuffer(0, 0, 10, &buffer, &got), S_OK);
    EXPECT_EQ(got, 10);
    int16_t* shorts = nullptr;
    EXPECT_EQ(r->GetInt16WriteBuffer(0, 0, 10, &shorts, &got), E_FAIL);
    // Writing ends with the template as it was before the record.
    EXPECT_EQ(r->EndRecordWriting(), S_OK);
    EXPECT_EQ(r->GetFloatWriteBuffer(0, 0, 10, &buffer, &got), E_FAIL);
}

TEST_F(SamplingTest, AMonitoringRunsLiveQueueHoldsTheSegmentBeingFilled)
{
    LiveRecording r(1);
    auto* source = new SimulatedDataSource();
    const TimeDate start(1000.0, 0.0);
    ASSERT_EQ(r->BeginSampling(source, &start, 0, 0, 0, VARIANT_FALSE), S_OK);
    source->produced += 100;
    ASSERT_EQ(r->AddSampledData(100), S_OK);
    Kel::COMPtr<IEnumFloatEx> live;
    // S_FALSE still comes with a usable enumerator, so it must not be taken as a failure.
    EXPECT_EQ(r->CreateLiveQueueEnum(0x01, 0, kLivePosition, 0, nullptr, live.ClearForOutput()), S_FALSE);
    ASSERT_TRUE(live);
    std::vector<float> values(200);
    int32_t fetched = 0;
    // 200 are asked for, but the segment being filled has 100 so far.
    live->Next(200, values.data(), &fetched);
    EXPECT_EQ(fetched, 100);
    live.Reset();
    r->EndSampling();
    r->FinishSampling();
    source->Release();
}

} // namespace
