// A simulated unit sampling into a new recording through the recording's sink, as the
// acquisition drives it: the channels come from the unit's set-up, the data in batches of
// one sampling period.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/LiveRecording.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"

namespace {

using namespace Kymar;
using namespace Kymar::testing;

// Owns a counted recording, a simulated source and the acquisition that joins them. The
// constructor takes a reference and the destructor gives it back, because the recording is held by
// plain pointer. A test calls Unit first: until then source and run are empty.
class SimulatedRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    SimulatedRun() { recording->AddRef(); }
    ~SimulatedRun() override { recording->Release(); }

    // A unit of these channels at 1 kHz, driven into the new recording.
    SimulatedAcquisition& Unit(std::vector<uint32_t> kinds)
    {
        // An interval of 0.001 s per tick is the 1 kHz rate. The source has to be in place before
        // the next line, which hands its plain pointer to the acquisition.
        source.Attach(new SimulatedDataSource(std::move(kinds), 0.001));
        run = std::make_unique<SimulatedAcquisition>(recording, source.get());
        return *run;
    }

    // Joins the channel's raw samples over the segments in recording order. The span comes back as
    // untyped pointers, so Sample must match the channel's block kind: int16_t for 16-bit, float
    // for float blocks.
    template <typename Sample>
    std::vector<Sample> ChannelSamples(size_t channel) const
    {
        std::vector<Sample> samples;
        for (const AllChanRef& segment : recording->Segments()) {
            void* first = nullptr;
            void* end = nullptr;
            segment->At(channel)->m_rawBlock->GetSampleSpan(&first, &end);
            // A block that reports no span adds nothing, so a channel without samples gives an
            // empty vector.
            if (first)
                samples.insert(samples.end(), static_cast<Sample*>(first), static_cast<Sample*>(end));
        }
        return samples;
    }

    int32_t TotalTicks() const
    {
        // Starts at -1 so that a call that leaves it unset can't pass for a recording of zero
        // ticks.
        int32_t total = -1;
        recording->GetTotalTicks(&total);
        return total;
    }

    // Starts with no channels; PrepareChannels has to bring them from the unit's set-up.
    KymarMemData* recording = new KymarMemData(0, 16, 0);
    Kel::COMPtr<SimulatedDataSource> source;
    std::unique_ptr<SimulatedAcquisition> run;
};

TEST_F(SimulatedRun, FourChannelsAtOneKilohertzGiveTheKnownSamples)
{
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKind16Bit, kBlockKind16Bit, kBlockKind16Bit});
    EXPECT_EQ(unit.BatchTicks(), 50) << "50 ms at 1 kHz";
    ASSERT_EQ(unit.PrepareChannels(), S_OK);
    ASSERT_EQ(unit.Start(), S_OK);
    ASSERT_EQ(unit.RunFor(2.0), S_OK);
    ASSERT_EQ(unit.Stop(), S_OK);

    EXPECT_EQ(TotalTicks(), 2000);
    // The list has one entry, so the 40 batches of 50 ticks must all have extended the same
    // segment.
    EXPECT_EQ(FactsOf(*recording), (std::vector<SegmentFacts>{{2000, 0, 0}}));
    for (int32_t c = 0; c < 4; ++c) {
        const auto samples = ChannelSamples<int16_t>(static_cast<size_t>(c));
        ASSERT_EQ(samples.size(), 2000u) << "channel " << c;
        for (int32_t i = 0; i < 2000; ++i)
            ASSERT_EQ(samples[static_cast<size_t>(i)], KnownSample(c, i)) << "channel " << c << " tick " << i;
    }
}

TEST_F(SimulatedRun, TheFloatChannelsNanStretchIsAGapLiveAndAfterTheStop)
{
    SimulatedAcquisition& unit = Unit({kBlockKind16Bit, kBlockKindFloat});
    // Set before the run, and placed so that the first leg of 400 ticks stops inside the stretch
    // and the second leg runs over its end.
    source->nanStretch = {300, 420};
    ASSERT_EQ(unit.PrepareChannels(), S_OK);
    ASSERT_EQ(unit.Start(), S_OK);
    // Checks length first, then each tick. NaN compares unequal even to itself, so the gap needs
    // isnan while the other ticks are compared exactly. An ASSERT here leaves only the lambda, and
    // the test goes on.
    auto expectGap = [&](size_t through, const char* when) {
        const auto floats = ChannelSamples<float>(1);
        ASSERT_EQ(floats.size(), through) << when;
        for (size_t i = 0; i < through; ++i) {
            if (source->nanStretch.Holds(static_cast<int64_t>(i)))
                ASSERT_TRUE(std::isnan(floats[i])) << when << " tick " << i;
            else
                ASSERT_EQ(floats[i], KnownFloat(1, static_cast<int64_t>(i))) << when << " tick " << i;
        }
        EXPECT_EQ(ChannelSamples<int16_t>(0).size(), through) << "the 16-bit channel keeps pace";
    };
    ASSERT_EQ(unit.RunFor(0.4), S_OK);
    expectGap(400, "inside the stretch");
    ASSERT_EQ(unit.RunFor(0.6), S_OK);
    ASSERT_EQ(unit.Stop(), S_OK);
    expectGap(1000, "after the stop");
}

// What a unit can do wrong at the edges: no channels at all, or a stop before any tick.
TEST_F(SimulatedRun, EdgeRunsEndCleanly)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> kinds;
        double seconds;
        int32_t ticks;
    };
    // Ticks count time and not samples: 0.5 s at 1 kHz is 500 ticks even when no channel holds
    // data.
    const Case cases[] = {
        {"a unit of no channels", {}, 0.5, 500},
        {"a stop before the first tick", {kBlockKind16Bit, kBlockKindFloat}, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh recording, so ticks and channels don't add up across cases. The
        // fixture's destructor releases the last one.
        recording->Release();
        recording = new KymarMemData(0, 16, 0);
        recording->AddRef();
        SimulatedAcquisition& unit = Unit(c.kinds);
        source->nanStretch = {0, 1000};
        EXPECT_EQ(unit.PrepareChannels(), S_OK) << c.name;
        EXPECT_EQ(unit.Start(), S_OK) << c.name;
        EXPECT_EQ(unit.RunFor(c.seconds), S_OK) << c.name;
        EXPECT_EQ(unit.Stop(), S_OK) << c.name;
        EXPECT_EQ(TotalTicks(), c.ticks) << c.name;
        int32_t channels = -1;
        recording->GetNumChannels(&channels);
        EXPECT_EQ(channels, static_cast<int32_t>(c.kinds.size())) << c.name;
        EXPECT_FALSE(unit.Running()) << c.name;
    }
}

} // namespace
