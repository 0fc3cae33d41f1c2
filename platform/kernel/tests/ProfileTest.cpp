// The user's profile, read from a profile file in a scratch configuration folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/Profile.h"
#include "platform/testing/ScratchProfile.h"

namespace {

// Gives these tests a suite name of their own; the scratch folder comes from the base.
class ProfileTest : public ScratchProfileTest {};

TEST_F(ProfileTest, IntegersAndMissingKeys)
{
    WriteProfile("[Windows]\nKeyboardDelay=3\nNegative=-12 ms\nWord=fast\nEmpty=\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        int expected;
    } cases[] = {
        {u"windows", u"keyboarddelay", 3},  // case does not matter
        {u"Windows", u"Negative", -12},      // digits up to the first non-digit
        {u"Windows", u"Word", 0},            // present but not a number
        {u"Windows", u"Empty", 0},
        {u"Windows", u"Missing", 77},        // the caller's default
        {u"Other", u"KeyboardDelay", 77},
    };
    // The call returns an unsigned number, and the cast brings -12 back. The label takes the key's
    // first four characters, so a new case needs a key at least that long.
    for (const Case& c : cases)
        EXPECT_EQ(int(GetProfileIntW(c.section, c.key, 77)), c.expected) << std::string(c.key, c.key + 4);
}

TEST_F(ProfileTest, StringsAreCutToTheBuffer)
{
    WriteProfile("[windows]\ndevice=PDF file,PDF,FILE:\n");
    char16_t buffer[256];
    // The count leaves out the terminator: 8 + 1 + 3 + 1 + 5 = 18.
    EXPECT_EQ(GetProfileStringW(u"windows", u"device", u"", buffer, 256), 18u);
    EXPECT_EQ(std::u16string(buffer), u"PDF file,PDF,FILE:");
    char16_t small[4] = {u'#', u'#', u'#', u'#'};
    // Four units hold three characters and the terminator, so the value is cut to PDF and the
    // count is what was stored, not the full 18.
    EXPECT_EQ(GetProfileStringW(u"windows", u"device", u"", small, 4), 3u);
    EXPECT_EQ(std::u16string(small), u"PDF");
    EXPECT_EQ(GetProfileStringW(u"windows", u"nothing", u"fallback", buffer, 256), 8u);
    EXPECT_EQ(std::u16string(buffer), u"fallback");
}

TEST_F(ProfileTest, NoProfileFileGivesTheDefaults)
{
    // No profile is written in this test. The buffer is left unset, so the zero checked below must
    // come from the call, which stores a terminator even for an empty default.
    char16_t buffer[16];
    EXPECT_EQ(GetProfileIntW(u"windows", u"KeyboardDelay", 2), 2u);
    EXPECT_EQ(GetProfileStringW(u"windows", u"device", u"", buffer, 16), 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
