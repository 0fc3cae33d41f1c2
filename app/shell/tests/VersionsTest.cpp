/*
 * Checks the parsing of version texts into numbers and the writing of packed version numbers as
 * text. All three tests run tables of cases through the functions. They share one coding of the
 * build number: the high byte of its low 16 bits gives the stage, the low byte the stage's number,
 * and 1024 means no stage.
 */
#include "app/shell/Versions.h"

#include <gtest/gtest.h>

#include "base/text/MemStreamBuf.h"
#include "platform/com/CodePage.h"

namespace {

TEST(Versions, InternalVersionTexts)
{
    struct Case {
        const char16_t* text;
        uint32_t major, minor, build;
    };
    // With three numbers the third becomes the minor and the second is dropped: "5.5.1 Beta 3"
    // gives 5 and 1, and build 512 + 3 = 515. Alpha starts at 256 and Final candidate at 768; an
    // unknown stage word gives 0. A major too large for 16 bits becomes 65535 and the minor 0.
    const Case cases[] = {
        {u"13.63", 13, 63, 1024},
        {u"13.09", 13, 9, 1024},
        {u"13.0", 13, 0, 1024},
        {u"5.5.1 Beta 3", 5, 1, 515},
        {u"5.5.2 Dev 7", 5, 2, 7},
        {u"5.5.2 dev 7", 5, 2, 7},
        {u"5.5.2 Alpha 2", 5, 2, 258},
        {u"5.5.2 Final candidate 3", 5, 2, 771},
        {u"5.5.2 Xyz 4", 5, 2, 0},
        {u"5.5.2 Beta", 5, 2, 512},
        {u"5.5 Beta 3", 5, 5, 1024}, // without a third number no stage is read
        {u"", 0, 0, 1024},
        {u"abc", 0, 0, 1024},
        {u"70000.1", 65535, 0, 1024},
    };
    for (const Case& c : cases) {
        const InternalVersion version = ParseInternalVersion(c.text);
        EXPECT_EQ(version.majorMinor >> 16, c.major) << Utf16ToUtf8(c.text);
        EXPECT_EQ(version.majorMinor & 0xFFFF, c.minor) << Utf16ToUtf8(c.text);
        EXPECT_EQ(version.build, c.build) << Utf16ToUtf8(c.text);
    }
}

TEST(Versions, StageTexts)
{
    // Above 1024 the excess picks a letter: 1026 is B and 1050 is Z. Beyond that the rest follows
    // the Z, so 1055 is Z5. Only the low 16 bits count, read as signed: 0xFFFF is -1 and 0x10005
    // is 5.
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {5, u" Dev 5"},     {520, u" Beta 8"},  {771, u" Final candidate 3"}, {300, u" Alpha 44"},
        {1024, u""},        {1026, u"B"},       {1030, u"F"},                 {1050, u"Z"},
        {1055, u"Z5"},      {1060, u"Z10"},     {0xFFFF, u" Dev -1"},         {0x10005, u" Dev 5"},
    };
    for (auto [value, expected] : cases) {
        Kel::OStringStream text;
        WriteVersionStage(text, value);
        EXPECT_EQ(text.str(), Kel::String(expected)) << value;
    }
}

TEST(Versions, FixedAndExtensionVersionTexts)
{
    struct Case {
        uint32_t ms, ls;
        const char16_t* fixed;
        const char16_t* extension;
    };
    // In the first case 0x0003 is the third number and 0x0208 = 520 is Beta 8. A third number of 0
    // is left out. The extension text differs in keeping a space when there is no stage and in
    // dropping a stage number of 0.
    const Case cases[] = {
        {0x00060001, 0x00030208, u"6.1.3 Beta 8", u"v6.1.3 Beta 8"},
        {0x00050005, 0x00060400, u"5.5.6", u"v5.5.6 "},
        {0x00050005, 0x00000400, u"5.5", u"v5.5 "},
        {0x00020003, 0x00000205, u"2.3 Beta 5", u"v2.3 Beta 5"},
        {0x00010000, 0x00010000, u"1.0.1 Dev 0", u"v1.0.1 Dev"},
        {0x00010000, 0x00010301, u"1.0.1 Final candidate 1", u"v1.0.1 Final Candidate 1"},
    };
    for (const Case& c : cases) {
        Kel::OStringStream fixed;
        WriteFixedVersion(fixed, c.ms, c.ls);
        EXPECT_EQ(fixed.str(), Kel::String(c.fixed));
        EXPECT_EQ(ExtensionVersionText(c.ms, c.ls), Kel::String(c.extension));
    }
}

} // namespace
