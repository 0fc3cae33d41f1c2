// The names written for a recording's time origins and for channels without names.
#include "app/shell/ChannelNames.h"

#include <gtest/gtest.h>

#include "base/text/MemStreamBuf.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace {

// Collects what WriteTimeOriginName puts on a stream, so that whole names can be compared.
Kel::String OriginName(uint32_t code)
{
    Kel::OStringStream out;
    WriteTimeOriginName(out, code);
    return out.str();
}

TEST(ChannelNamesTest, TimeOriginNamesGoByTheLowByteWithUniversalTimeMarked)
{
    struct Case {
        uint32_t code;
        const char16_t* name;
    };
    const Case cases[] = {
        {0, u"UnknownOrigin"},       {1, u"StartOfFile"},         {2, u"StartOfBlock"},
        {3, u"TimeOfDay"},           {4, u"UnknownOrigin"},       {7, u"UnknownOrigin"},
        {0x40000003, u"TimeOfDay(UT)"}, {0x40000001, u"StartOfFile(UT)"},
        // Only the low byte names the origin: higher bits other than 30 change nothing.
        {0x0103, u"TimeOfDay"},  {0x80000002, u"StartOfBlock"},
    };
    // For example, 0x40000003 has low byte 3 for TimeOfDay and bit 30 for the (UT) mark, while
    // 0x0103 has the same low byte without the mark.
    for (const Case& c : cases)
        EXPECT_EQ(OriginName(c.code), Kel::String(c.name)) << std::hex << c.code;
}

TEST(ChannelNamesTest, DefaultNameIsTheChannelTextWithTheNumberFromOne)
{
    std::u16string expected = resource::LoadText(resource::ProgramModule(), ChannelNames::kIdsDefaultChannelName);
    ASSERT_NE(expected.find(u"%1"), std::u16string::npos);
    // Index 2 shows as number 3. The two characters of %1 are replaced in the loaded text, so this
    // check follows the resource's wording.
    expected.replace(expected.find(u"%1"), 2, u"3");
    EXPECT_EQ(FormatDefaultChannelName(2), Kel::String(expected.c_str()));
    EXPECT_EQ(FormatDefaultChannelName(0), Kel::String(u"Channel 1"));
}

TEST(ChannelNamesTest, NamesArrayHoldsTheDefaultNamesAndLeavesASharedBlockToItsOtherHolders)
{
    ChannelNamesArray names(3);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Step(), 8);
    EXPECT_EQ(names[0], Kel::String(u"Channel 1"));
    EXPECT_EQ(names[2], Kel::String(u"Channel 3"));

    ChannelNamesArray other(1);
    other = names;
    // Assignment shares the block instead of copying the names, which makes the next writes the
    // test of separation.
    ASSERT_TRUE(other.SharesBlockWith(names));
    other.Set(0, Kel::String(u"Left ventricle"));
    // Every name is set anew, so the "Left ventricle" just stored at index 0 is gone as well.
    other.SetDefaultNames(12);
    EXPECT_FALSE(other.SharesBlockWith(names));
    EXPECT_EQ(other.Count(), 12);
    EXPECT_EQ(other[0], Kel::String(u"Channel 1"));
    EXPECT_EQ(other[11], Kel::String(u"Channel 12"));
    EXPECT_EQ(names.Count(), 3);

    // Going from 12 names to 2 must lower the count too, not only refill the front.
    other.SetDefaultNames(2);
    EXPECT_EQ(other.Count(), 2);
    // A negative count gives an empty array.
    EXPECT_EQ(ChannelNamesArray(-1).Count(), 0);
}

} // namespace
