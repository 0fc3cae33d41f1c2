// What the recording window reads of the channels of a recording without a unit.
#include <gtest/gtest.h>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitConvertInfo.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/view/RecordingChannels.h"

namespace {

using namespace Kymar;

// Queries RecordingChannels for units, ranges, names and colours over a small recording built in
// memory. The object under test reaches the recording, the display settings and the registrar
// through callbacks, so a test can change the fixture's state and ask again without rebuilding it.
// The registrar is null throughout, which leaves the channels without a unit to sample them.
UnitConvHandle Scaled(double scale)
{
    UnitConvertInfo info;
    info.SetUserLine(scale, 0);
    info.user.active = 1;
    UnitConvHandle handle;
    UnitConvert::AssignInfo(handle, info);
    return handle;
}

class RecordingChannelsTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, ahead of any conversion that Scaled assigns.
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }

    RecordingChannelsTest()
    {
        recording = new KymarMemData(2, 16, 0);
        // Held by a raw pointer, so this reference is balanced by the Release in the destructor.
        recording->AddRef();
        // Three segments of 100 ticks on two channels, each beginning a record of its own.
        for (int i = 0; i < 3; ++i)
            recording->AppendSegment(recording_test::SegmentOf(100, 2, 0, kRecordStart));
        recording->RebuildSegmentInfo();
    }
    ~RecordingChannelsTest() override { recording->Release(); }

    AllChan& Segment(int i) { return *recording->Segments()[static_cast<size_t>(i)]; }

    KymarMemData* recording = nullptr;
    KymarDisplayInfo display;
    bool shown = true;
    // The callbacks capture the fixture and read its members when called. That matters because
    // recording is still null here and is set only in the constructor's body.
    RecordingChannels channels{{[this] { return recording; }, [this] { return shown ? &display : nullptr; },
                                [] { return static_cast<ISettingsRegistrar*>(nullptr); }}};
};

TEST_F(RecordingChannelsTest, ChannelUnitsAreThoseOfTheChannelsLatestBlock)
{
    const UnitConvHandle first = Scaled(2.5);
    const UnitConvHandle second = Scaled(4);
    Segment(0).Slot(0)->m_rawUnits = first;
    Segment(1).Slot(0)->m_rawUnits = second;
    // The last segment has no block of channel 0.
    Segment(2).Slot(0) = BlockRepRef();

    // Segment 2 has lost its block, so the search falls back to segment 1 and its units win over
    // those of segment 0. The pointers are compared, so an equal conversion held elsewhere would
    // not pass.
    EXPECT_EQ(channels.Units(0), static_cast<const IUnitsConversion*>(&UnitConvert::Of(second)));
    EXPECT_NE(channels.Units(1), nullptr);
    EXPECT_EQ(channels.Units(2), nullptr) << "past the channels";
    EXPECT_EQ(channels.Units(-1), nullptr);
    Segment(0).Slot(0) = BlockRepRef();
    Segment(1).Slot(0) = BlockRepRef();
    EXPECT_EQ(channels.Units(0), nullptr) << "no block left";
}

TEST_F(RecordingChannelsTest, EveryChannelOpensOnTheFullRangeAndNoneOutsideTheRecording)
{
    struct Case {
        int32_t channel;
        bool saved;
    };
    // With two channels, 2 is the first index past the end and -1 lies below the start.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{-1, false}}) {
        // Neither limit is 7, so the values checked below must have been written by the call.
        double range[2] = {7, 7};
        EXPECT_EQ(channels.SavedRange(c.channel, range), c.saved) << c.channel;
        if (c.saved) {
            // The upper limit comes first, the lower second.
            EXPECT_EQ(range[0], 32000.0);
            EXPECT_EQ(range[1], -32000.0);
        }
    }
}

TEST_F(RecordingChannelsTest, ParametersShowTheRecordingsNamesTheDisplayColoursAndNoUnit)
{
    recording->SetChannelNameText(0, Kel::String(u"Pulse"));
    // Two default entries, so that index 1 exists for the colour set next.
    display.MutableChannels() = {ChannelDisplayInfo(), ChannelDisplayInfo()};
    display.MutableChannels()[1].SetColour(RGB(10, 20, 30));

    EXPECT_EQ(channels.ChannelName(0), Kel::String(u"Pulse"));
    EXPECT_TRUE(channels.ChannelName(2).View().empty());
    EXPECT_EQ(channels.ChannelColour(1), TColor(10, 20, 30));
    // From here the display callback returns null.
    shown = false;
    EXPECT_EQ(channels.ChannelColour(1), TColor(0, 0, 0)) << "without display settings, as the traces";
    const ChannelInputState state = channels.InputState(0);
    EXPECT_FALSE(state.hasSource) << "nothing samples the channel";
    EXPECT_FALSE(channels.UnitAvailable());
    Kel::String text(u"kept");
    EXPECT_FALSE(channels.RangeText(0, &text));
}

} // namespace
