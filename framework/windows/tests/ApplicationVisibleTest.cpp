/*
 * Checks how the visible setting is read through a registered application object, where a missing
 * value, missing settings or no object at all count as visible. The library keeps the settings
 * object between calls, so the fixture makes it forget that object before and after each test.
 */
#include "framework/windows/ApplicationVisible.h"

#include <gtest/gtest.h>

#include <optional>

#include "framework/windows/tests/FakeApplication.h"

namespace {

using windows_test::RegisteredApplication;

constexpr char16_t kVisibleKey[] = u"kel\\application\\visible";

class ApplicationVisible : public testing::Test {
protected:
    void SetUp() override { Kel::ForgetApplicationVisibleSettings(); }
    void TearDown() override { Kel::ForgetApplicationVisibleSettings(); }
};

TEST_F(ApplicationVisible, FollowsTheSettingAndIsTrueWhenItIsAbsent)
{
    struct Case {
        std::optional<bool> stored;
        bool hasSettings;
        bool expected;
    };
    const Case cases[] = {
        {true, true, true},
        {false, true, false},
        {std::nullopt, true, true},
        {false, false, true}, // the application has no settings to ask
    };
    // Each case gets a fresh application, whose destructor makes the library forget the kept
    // settings; otherwise a later case would still read those of the first.
    for (const Case& c : cases) {
        RegisteredApplication registered;
        registered.application.hasSettings = c.hasSettings;
        if (c.stored)
            registered.application.settings.booleans[kVisibleKey] = *c.stored;
        EXPECT_EQ(Kel::IsApplicationVisible(), c.expected)
            << "stored " << (c.stored ? int(*c.stored) : -1) << " settings " << c.hasSettings;
    }
}

TEST_F(ApplicationVisible, IsTrueWithoutAnApplicationObject) { EXPECT_TRUE(Kel::IsApplicationVisible()); }

TEST_F(ApplicationVisible, KeepsTheSettingsButReadsTheValueEachTime)
{
    RegisteredApplication registered;
    registered.application.settings.booleans[kVisibleKey] = false;
    EXPECT_FALSE(Kel::IsApplicationVisible());
    registered.application.settings.booleans[kVisibleKey] = true;
    EXPECT_TRUE(Kel::IsApplicationVisible());
    // One request for the settings against two reads of the value: the object is kept, the Boolean
    // is not.
    EXPECT_EQ(registered.application.settingsAsked, 1);
    EXPECT_EQ(registered.application.settings.booleanReads, 2);
}

TEST_F(ApplicationVisible, AnApplicationRegisteredLaterIsStillFound)
{
    // Finds no application. Were that outcome kept, the second call would still answer true.
    EXPECT_TRUE(Kel::IsApplicationVisible());
    RegisteredApplication registered;
    registered.application.settings.booleans[kVisibleKey] = false;
    EXPECT_FALSE(Kel::IsApplicationVisible());
}

} // namespace
