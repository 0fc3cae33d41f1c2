// The date read-out of the recording window: the date of the position shown, in local or
// universal time, nothing for records of 1970 and earlier, and nothing while it is off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "app/recording_window/panes/DateDisplayPane.h"
#include "platform/ui/Window.h"

namespace {

using namespace Kymar;

// A recording of one record per start time, 100 ticks each.
class DatedRecording {
public:
    // Goes through the sampling calls by hand: channels first, then BeginSampling, AddSampledData
    // and EndSampling once per start time, and FinishSampling last. With 100 ticks each, the third
    // record starts at tick 200.
    explicit DatedRecording(const std::vector<double>& starts)
    {
        UnitConvert::InstallUnitsLibrary();
        data = new KymarMemData(0, 16, 0);
        // This reference is given back in the destructor. The panes are handed the bare pointer,
        // so a test declares its recording before the pane and the pane is destroyed first.
        data->AddRef();
        Kel::COMPtr<Kymar::testing::SimulatedDataSource> source;
        source.Attach(new Kymar::testing::SimulatedDataSource({kBlockKind16Bit}, 0.001));
        Kel::COMPtr<ISamplingSetupSource> setup;
        setup.Attach(source->NewChannelSetup());
        EXPECT_EQ(data->PrepareChannels(setup.get()), S_OK);
        EXPECT_EQ(data->SamplingStarted(), S_OK);
        for (const double start : starts) {
            const TimeDate when(start, 0);
            EXPECT_EQ(data->BeginSampling(source.get(), &when, static_cast<uint32_t>(source->produced), 0, 0,
                                          VARIANT_TRUE),
                      S_OK);
            // Raised before AddSampledData reports the ticks. The running total is also the start
            // tick passed to the next BeginSampling.
            source->produced += 100;
            EXPECT_EQ(data->AddSampledData(100), S_OK);
            EXPECT_EQ(data->EndSampling(), S_OK);
        }
        EXPECT_EQ(data->FinishSampling(), S_OK);
    }
    ~DatedRecording() { data->Release(); }

    KymarMemData* data;
};

std::u16string Text(DateDisplayPane& pane) { return std::u16string(pane.Text().View()); }
// The local date depends on the time zone of the machine, so the expected text is computed instead
// of being spelled out.
std::u16string DateOf(double seconds, bool utc) { return std::u16string(TimeDate(seconds, 0).FormatDate(utc, false).View()); }

// Start times in seconds. As 1709640000 / 86400 = 19787.5, the second one falls at noon in
// universal time.
constexpr double kIn1970 = 1000.0;
constexpr double kMarch2024 = 1709640000.0;
constexpr double kJuly2025 = 1752000000.0;

class DateDisplayPaneTest : public ::testing::Test {
protected:
    DateDisplayPaneTest() : frame(nullptr, u"dates") {}

    // The frame is a member of the fixture and so outlives the pane, which a test holds as a
    // local.
    std::unique_ptr<DateDisplayPane> Pane(KymarMemData* data, uint32_t flags)
    {
        return std::make_unique<DateDisplayPane>(&frame, 10, 0, 0, 120, 20, nullptr, 0, 0, 0, data, flags);
    }

    TWindow frame;
};

TEST_F(DateDisplayPaneTest, ShowsTheDateOfThePositionInLocalOrUniversalTime)
{
    DatedRecording recording({kIn1970, kMarch2024, kJuly2025});
    auto pane = Pane(recording.data, 0);
    EXPECT_EQ(Text(*pane), u"") << "no position yet";

    struct Case {
        uint32_t segment;
        uint32_t flags;
        std::u16string expected;
    };
    const std::u16string march = DateOf(kMarch2024, false);
    // If this text were empty, a pane that shows nothing would pass the first case.
    ASSERT_FALSE(march.empty());
    // The two cases without a date come last, after dates have been shown, so they also prove that
    // an old text is cleared.
    for (const Case& c : {Case{1, 0, march}, Case{1, DateDisplayPane::kUniversalTime, DateOf(kMarch2024, true) + u" UT"},
                          Case{2, 0, DateOf(kJuly2025, false)},
                          // A record of 1970 or earlier has no date to show, in either time.
                          Case{0, 0, u""}, Case{0, DateDisplayPane::kUniversalTime, u""}}) {
        pane->SetTimeFlags(c.flags);
        pane->SetPosition(PackPosition(c.segment, 50), false);
        EXPECT_EQ(Text(*pane), c.expected) << c.segment << " " << c.flags;
    }
}

TEST_F(DateDisplayPaneTest, TurnedOffItShowsNothingAndTurnedOnTheDateAgain)
{
    DatedRecording recording({kMarch2024});
    auto pane = Pane(recording.data, DateDisplayPane::kUniversalTime);
    pane->SetPosition(PackPosition(0, 10), true);
    const std::u16string shown = Text(*pane);
    EXPECT_EQ(shown, DateOf(kMarch2024, true) + u" UT");
    pane->SetShowDate(false);
    EXPECT_FALSE(pane->ShowsDate());
    EXPECT_EQ(Text(*pane), u"");
    pane->SetShowDate(true);
    // No SetPosition comes in between, so the pane has to keep its position while the date is off.
    EXPECT_EQ(Text(*pane), shown);
    // A position past the recording's end has no date.
    pane->SetPosition(PackPosition(5, 0), false);
    EXPECT_EQ(Text(*pane), u"");
}

} // namespace
