/*
 * Checks the trigger settings record: what Reset restores, and how the effective source and the
 * sweep limit follow from the stored fields.
 */
#include "hardware/unit/TriggerSetup.h"

#include <gtest/gtest.h>

TEST(TriggerSetup, ResetGivesANewRecord)
{
    TriggerSetup setup(false);
    // Each field checked below starts away from its reset value, so one that Reset missed would
    // show up.
    setup.source = 5;
    setup.startMode = 2;
    setup.stopMode = 1;
    setup.sense = 1;
    setup.level = -300;
    setup.markerChannel = 3;
    setup.startTime = TriggerSetup::Duration(1.5);
    setup.stopTime = TriggerSetup::Duration(2);
    setup.timerPeriod = TriggerSetup::Duration(3);
    setup.cycleCount = 9;
    setup.LimitCycles = setup.UserTriggerOnly = true;
    setup.Reset(true);
    EXPECT_EQ(setup.source, 1);
    EXPECT_EQ(setup.startMode, 0);
    EXPECT_EQ(setup.stopMode, 0);
    EXPECT_EQ(setup.sense, 0);
    EXPECT_EQ(setup.level, 0);
    EXPECT_EQ(setup.markerChannel, -1);
    EXPECT_EQ(setup.StartSeconds(), 0);
    EXPECT_EQ(setup.StopSeconds(), 0);
    EXPECT_EQ(setup.TimerPeriodSeconds(), 0);
    EXPECT_EQ(setup.cycleCount, 1);
    EXPECT_FALSE(setup.LimitCycles);
    EXPECT_FALSE(setup.UserTriggerOnly);
    EXPECT_TRUE(setup.HasExternalTrigger);
    EXPECT_FALSE(TriggerSetup(false).HasExternalTrigger);
}

TEST(TriggerSetup, EffectiveSourceAndSweepLimit)
{
    struct Case {
        int32_t source;
        bool userOnly;
        bool external;
        int32_t stopMode;
        int32_t effective;
        bool limited; // with LimitCycles set
    } const cases[] = {
        {-1, false, true, 1, -1, true},
        {-1, false, false, 1, 1, false}, // no trigger input: the user starts
        {4, true, true, 1, 1, false},    // forced user triggering
        {0, false, false, 2, 0, true},
        {1, false, true, 1, 1, false},
        {3, false, true, 0, 3, false},   // stopped by hand: nothing to count
        {-3, false, false, 2, -3, true},
    };
    for (const Case& c : cases) {
        TriggerSetup setup(c.external);
        setup.source = c.source;
        setup.UserTriggerOnly = c.userOnly;
        setup.stopMode = c.stopMode;
        // Forced user triggering turns any source here into 1. Without an external trigger only -1
        // becomes 1, while 0 and -3 stay as they are.
        EXPECT_EQ(setup.GetSource(), c.effective) << c.source;
        EXPECT_FALSE(setup.HasSweepLimit());
        setup.LimitCycles = true;
        // A limit needs LimitCycles, a non-zero stop mode and an effective source other than 1.
        // Source -1 with stop mode 1 is therefore limited with a trigger input and unlimited
        // without one, where it falls back to 1. The trigger marker follows the same rule.
        EXPECT_EQ(setup.HasSweepLimit(), c.limited) << c.source;
        EXPECT_EQ(setup.IsTriggerMarkerActive(), c.limited) << c.source;
    }
}
