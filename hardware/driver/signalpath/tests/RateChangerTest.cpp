// Rate changers against the simulated unit: how a ratio is split into stages, what each stage
// is sent, how the stages target one another, and what a ratio without an exact split does.
#include "hardware/driver/signalpath/RateChangers.h"

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/tests/SignalPathFixture.h"

namespace {

using RateChangers = SignalPath;

// A ratio within the limit is its own first stage, and 0 becomes 1. Above the limit the largest
// divisor that fits is taken: 100000 / 4 = 25000, since 100000 / 2 is still too large. Without
// such a divisor the result is one less than the whole square root: 40009 has root 200.02, giving
// 199, and 32771 has 181.03, giving 180.
TEST(StageSplit, FirstStageFollowsTheSearchForADivisorOrTheSquareRoot)
{
    struct Case {
        int32_t ratio;
        int32_t limit;
        int32_t first;
    };
    for (const Case& c : {Case{20, 32768, 20}, Case{32768, 32768, 32768}, Case{65536, 32768, 32768},
                          Case{100000, 32768, 25000}, Case{40009, 32768, 199}, Case{32771, 32768, 180},
                          Case{1000000, 600000, 500000}, Case{0, 32768, 1}}) {
        EXPECT_EQ(FirstStageRatio(c.ratio, c.limit), c.first) << c.ratio;
    }
}

TEST_F(RateChangers, AnAveragingRatioAboveTheLimitTakesTwoStagesWith16BitRatios)
{
    // Requests logged while the fixture was set up are dropped, so that what follows shows the
    // decimator alone.
    m_nodes.ClearLog();
    Decimator decimator(*m_control, 65536, QuickSetCode::RawData, false, false);
    EXPECT_EQ(m_nodes.Made(), (std::vector<std::string>{"TAvi", "TAvi"}));
    ASSERT_NE(decimator.NextStage(), nullptr);
    EXPECT_EQ(decimator.StageRatio(), 32768);
    EXPECT_EQ(decimator.NextStage()->StageRatio(), 2);
    // The second stage is made, and given its mode, while the first is programmed.
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TAvi", 2710, {32768}},
                                          {"TAvi", 2710, {2}},
                                          {"TAvi", 2726, {0}},
                                          {"TAvi", 2725, {2}},
                                          {"TAvi", 2726, {0}},
                                          {"TAvi", 2725, {32768}}}));
    // Two bytes hold 32768 only as an unsigned number, so the largest stage ratio depends on the
    // field being read that way.
    for (const auto& request : m_nodes.Log(2710))
        EXPECT_EQ(request.payload.size(), 2u);
}

// Anti-alias stages have a higher limit, so 1000000 splits into 500000 and 2 where averaging
// stages would have to stop at 32768. Ratios of that size need four bytes, and no mode request
// follows them.
TEST_F(RateChangers, AntiAliasStagesTake32BitRatiosAndNoAveragingMode)
{
    m_nodes.ClearLog();
    Decimator decimator(*m_control, 1000000, QuickSetCode::RawData, false, true);
    EXPECT_EQ(m_nodes.Made(), (std::vector<std::string>{"TMFD", "TMFD"}));
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TMFD", 2710, {500000}}, {"TMFD", 2710, {2}}}));
    for (const auto& request : m_nodes.Log(2710))
        EXPECT_EQ(request.payload.size(), 4u);
    EXPECT_EQ(decimator.ProgrammedRatio(), 1000000);
}

// A ratio of 20 fits one stage, which keeps the sequences short. Maximum and minimum use the same
// class and differ only in the value sent with 3000; the digital form of averaging sends 2727 with
// 1 where the plain form sends 2726 with 0.
TEST_F(RateChangers, EnvelopeAndDigitalDecimatorsSendTheirModes)
{
    struct Case {
        int mode;
        bool digital;
        std::vector<Step> steps;
    };
    for (const Case& c :
         {Case{QuickSetCode::EnvelopeMaximum, false, {{"TMnx", 2710, {20}}, {"TMnx", 3000, {1}}}},
          Case{QuickSetCode::EnvelopeMinimum, false, {{"TMnx", 2710, {20}}, {"TMnx", 3000, {0}}}},
          Case{QuickSetCode::RawData, true, {{"TAvi", 2710, {20}}, {"TAvi", 2727, {1}}, {"TAvi", 2725, {20}}}}}) {
        m_nodes.ClearLog();
        Decimator decimator(*m_control, 20, c.mode, c.digital, false);
        EXPECT_EQ(Steps(), c.steps) << c.mode;
    }
}

// 100000 splits into 25000 and 4. Data enters at the second stage, goes on to the first and leaves
// from there to the outer target. SetTarget therefore sends two requests: the second stage is
// given the first one's id, and the first is given 0x77.
TEST_F(RateChangers, StagesTargetEachOtherAndTheLastStageReceivesFirst)
{
    Decimator decimator(*m_control, 100000, QuickSetCode::RawData, false, false);
    Decimator* second = decimator.NextStage();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(decimator.EntryId(), second->InstanceId());
    m_nodes.ClearLog();
    decimator.SetTarget(0x77);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TAvi", 2000, {int64_t(decimator.InstanceId())}},
                                          {"TAvi", 2000, {0x77}}}));
    EXPECT_EQ(m_nodes.Log()[0].instance, second->InstanceId());

    // A ratio that fits one stage drops the second, which frees its unit object.
    const uint16_t secondId = second->InstanceId();
    // The second stage is destroyed by this call, so its pointer must not be used afterwards; its
    // id was read beforehand for the check below.
    decimator.SetRatio(300);
    EXPECT_EQ(decimator.NextStage(), nullptr);
    EXPECT_EQ(m_objects.FreedInstances(), std::vector<uint16_t>{secondId});
}

// The first stage is 199 and the second is 40009 / 199 = 201.05 cut to 201. Together they make 199
// * 201 = 39999, which the decimator reports as its programmed ratio and writes to the boot log.
TEST_F(RateChangers, ARatioWithoutAnExactSplitIsProgrammedAsSearchedAndLogged)
{
    m_bootLog.Clear();
    Decimator decimator(*m_control, 40009, QuickSetCode::RawData, false, false);
    EXPECT_EQ(decimator.StageRatio(), 199);
    ASSERT_NE(decimator.NextStage(), nullptr);
    EXPECT_EQ(decimator.NextStage()->StageRatio(), 201);
    EXPECT_EQ(decimator.ProgrammedRatio(), 39999);
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"Decimator ratio 40009 programmed as 39999"});
}

TEST_F(RateChangers, InterpolatorStagesAre16BitWithoutMode)
{
    m_nodes.ClearLog();
    Interpolator interpolator(*m_control, 40009, 50);
    EXPECT_EQ(Steps(), (std::vector<Step>{{"TPol", 2710, {199}}, {"TPol", 2710, {201}}}));
    Kel::OStringStream text;
    interpolator.Describe(text);
    // Only the beginning is compared, because the instance id that follows is assigned at run
    // time.
    EXPECT_TRUE(text.str().ToU16String().starts_with(u"Interpolator, output interval is 50, Type is TPol Instance ID is "));
    // Made without an interval, a decimator describes it as -1.
    Decimator decimator(*m_control, 2, QuickSetCode::RawData, false, false);
    Kel::OStringStream decimatorText;
    decimator.Describe(decimatorText);
    EXPECT_TRUE(decimatorText.str().ToU16String().starts_with(u"Decimator, output interval is -1, Type is TAvi"));
}

// The simulated unit fails the ratio request, so the exception leaves the constructor. SErrorOf
// catches it and passes on the extra value, whose upper 16 bits carry the refused selector.
TEST_F(RateChangers, ARefusedRatioRaisesTheSelectorsError)
{
    m_nodes.Refuse("TAvi", 2710, -2023);
    int32_t extra = 0;
    EXPECT_EQ(SErrorOf([&] { Decimator decimator(*m_control, 20, QuickSetCode::RawData, false, false); }, &extra),
              SError::SSetupError);
    EXPECT_EQ(extra >> 16, 2710);
}

} // namespace
