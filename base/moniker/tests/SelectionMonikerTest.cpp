/*
 * Fixes the written form of selection texts and checks that reading them restores times, channels,
 * options and bs. The fixture parses two times for each test; the round trips format them, compare
 * the text literally, parse it and compare the times again. The later tests without the fixture
 * feed hand-written texts, to pin the result codes, the outputs that stay untouched on failure,
 * and the fallbacks of ParseItemMonikerString. Several outputs start with odd values, so that a
 * missing write is noticed.
 */
#include "base/moniker/SelectionMoniker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/CodePage.h"

namespace {

std::string NarrowText(const Kel::String& text) { return Utf16ToUtf8(text.View()); }
Kel::String Wide(const std::string& text) { return Kel::String(std::u16string_view(Utf8ToUtf16(text))); }

// The start carries a fraction and an offset with minutes, the end whole seconds and an offset of
// hours only, so both forms pass through the round trips.
constexpr const char* kStartText = "20040307T093005.25+1030";
constexpr const char* kEndText = "20040307T093010-02";

class SelectionMoniker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_start.ParseISO8601(Wide(kStartText)), S_OK);
        ASSERT_EQ(m_end.ParseISO8601(Wide(kEndText)), S_OK);
    }
    static void ExpectSameTime(const TimeDate& a, const TimeDate& b)
    {
        EXPECT_DOUBLE_EQ(a.GetSeconds(), b.GetSeconds());
        EXPECT_EQ(a.HasZone(), b.HasZone());
        EXPECT_DOUBLE_EQ(a.GetUTC(), b.GetUTC());
    }

    TimeDate m_start;
    TimeDate m_end;
};

TEST_F(SelectionMoniker, ChannelListsAreRunsOfConsecutiveChannels)
{
    struct Case {
        uint32_t mask;
        const char* list;
    };
    // Bit k stands for channel k + 1: 0x17 is binary 10111, bits 0, 1, 2 and 4, hence "1-3,5". Two
    // neighbours are joined as well, as 31-32 shows. Mask 0 leaves a bare "C".
    const Case cases[] = {
        {0x17, "1-3,5"}, {0x80000000u, "32"}, {0xFFFFFFFFu, "1-32"}, {0, ""}, {0x1, "1"},
        {0xC0000005u, "1,3,31-32"},
    };
    const std::string times = std::string(kStartText) + "/" + kEndText + "C";
    for (const Case& c : cases) {
        Kel::String text;
        ASSERT_EQ(FormatSelectionText(m_start, m_end, c.mask, false, text), S_OK);
        EXPECT_EQ(NarrowText(text), times + c.list);
        TimeDate start;
        TimeDate end;
        // Starts at a value that no case uses, so the case of mask 0 proves that a bare "C" writes
        // 0, unlike a text without "C", which leaves the mask alone.
        uint32_t mask = 0xABCD;
        EXPECT_EQ(ParseSelectionText(text, start, end, mask), S_OK);
        EXPECT_EQ(mask, c.mask) << c.list;
        ExpectSameTime(start, m_start);
        ExpectSameTime(end, m_end);
    }
}

TEST_F(SelectionMoniker, ItemTextRoundTripsOptionsAndBS)
{
    SelectionRecord options;
    options.reduction = 4;
    options.includeTime = false;
    options.includeComments = false;
    options.ignoreRegional = true;
    const char16_t bs = u'1';

    for (uint32_t mask : {0x17u, 0u}) {
        Kel::String text;
        ASSERT_EQ(MakeItemMonikerString(m_start, m_end, mask, false, &options, &bs, text), S_OK);
        // With no channels "C" is followed by "R": that must not read as the key "CR".
        const std::string list = mask ? "1-3,5" : "";
        EXPECT_EQ(NarrowText(text), std::string(kStartText) + "/" + kEndText + "C" + list + "R4ST0AS1SC0SS1CR0US1BS1");

        TimeDate start;
        TimeDate end;
        SelectionRecord read;
        // 99 and 'x' differ from both the defaults and the written options, so a field that the
        // parser leaves out cannot pass by chance.
        read.reduction = 99;
        char16_t readBs = u'x';
        ASSERT_EQ(ParseSelectionItem(text, start, end, read, readBs), S_OK) << NarrowText(text);
        EXPECT_EQ(read.channelMask, mask);
        EXPECT_EQ(read.reduction, 4);
        EXPECT_FALSE(read.includeTime);
        EXPECT_TRUE(read.alwaysSeconds);
        EXPECT_FALSE(read.includeComments);
        EXPECT_TRUE(read.includeSettings);
        EXPECT_FALSE(read.clipOutOfRange) << NarrowText(text);
        EXPECT_TRUE(read.ignoreRegional);
        EXPECT_EQ(readBs, u'1');
        ExpectSameTime(start, m_start);
        ExpectSameTime(end, m_end);
    }

    // Without options the record gets the defaults and BS stays as it was.
    Kel::String plain;
    ASSERT_EQ(FormatSelectionText(m_start, m_end, 0x2, false, plain), S_OK);
    TimeDate start;
    TimeDate end;
    SelectionRecord read;
    // Reduction and clipping start away from their defaults, since the parser must reset them even
    // if the text has no options.
    read.reduction = 99;
    read.clipOutOfRange = true;
    char16_t readBs = u'x';
    ASSERT_EQ(ParseSelectionItem(plain, start, end, read, readBs), S_OK);
    EXPECT_EQ(read.channelMask, 0x2u);
    EXPECT_EQ(read.reduction, 1);
    EXPECT_FALSE(read.clipOutOfRange);
    EXPECT_TRUE(read.includeTime);
    EXPECT_EQ(readBs, u'x');
}

TEST_F(SelectionMoniker, UtcTimesEndInZ)
{
    Kel::String text;
    ASSERT_EQ(FormatSelectionText(m_start, m_end, 0x1, true, text), S_OK);
    const std::string narrow = NarrowText(text);
    const size_t slash = narrow.find('/');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(narrow[slash - 1], 'Z');
    EXPECT_EQ(narrow.substr(narrow.size() - 3), "ZC1");
}

TEST(SelectionMonikerText, TwoTimesAloneLeaveTheMaskUnchanged)
{
    TimeDate start;
    TimeDate end;
    uint32_t mask = 0xAB;
    // Times without a zone read with S_FALSE, those with offsets with S_OK. Both pass SUCCEEDED,
    // so a caller that needs the difference must compare the code itself.
    EXPECT_EQ(ParseSelectionText(Wide("20040307T093005/20040307T093010"), start, end, mask), S_FALSE);
    EXPECT_EQ(mask, 0xABu);
    EXPECT_EQ(ParseSelectionText(Wide("20040307T093005+01/20040307T093010+01"), start, end, mask), S_OK);
    EXPECT_EQ(mask, 0xABu);
}

TEST(SelectionMonikerText, RefusesMalformedTexts)
{
    struct Case {
        const char* text;
        HRESULT result;
    };
    // A bad time part gives E_INVALIDARG, except for the empty text, and a bad channel list gives
    // E_FAIL.
    const Case cases[] = {
        {"", E_FAIL},
        {"garbage", E_INVALIDARG},
        {"20040307T093005", E_INVALIDARG},               // no end
        {"20040307T093005/nonsense", E_INVALIDARG},
        {"20040307T093005/20040307T093010C0", E_FAIL},   // channel 0
        {"20040307T093005/20040307T093010C33", E_FAIL},  // beyond 32
        {"20040307T093005/20040307T093010C3-1", E_FAIL}, // reversed run
        {"20040307T093005/20040307T093010C1,", E_FAIL},
        {"20040307T093005/20040307T093010C1-", E_FAIL},
        {"20040307T093005/20040307T093010C99999999999", E_FAIL},
    };
    for (const Case& c : cases) {
        TimeDate start;
        TimeDate end;
        uint32_t mask = 0x5;
        EXPECT_EQ(ParseSelectionText(Wide(c.text), start, end, mask), c.result) << c.text;
        EXPECT_EQ(mask, 0x5u) << c.text;
    }
}

TEST(SelectionMonikerText, ItemMonikerStringTellsTheKind)
{
    ItemMonikerContents contents;
    ASSERT_EQ(ParseItemMonikerString(Wide("20040307T093005/20040307T093010C2R3ST1AS1SC1SS1CR0US0BS1"), contents), S_OK);
    EXPECT_EQ(contents.kind, ItemMonikerContents::Kind::Selection);
    EXPECT_EQ(contents.record.channelMask, 0x2u);
    EXPECT_EQ(contents.record.reduction, 3);
    EXPECT_EQ(contents.bs, u'1');

    // Options that do not read fall back to the text without options.
    ASSERT_EQ(ParseItemMonikerString(Wide("20040307T093005/20040307T093010C1-2RST1"), contents), S_OK);
    EXPECT_EQ(contents.kind, ItemMonikerContents::Kind::Selection);
    EXPECT_EQ(contents.record.channelMask, 0x3u);
    // The first text left reduction 3 in the record, so 1 shows that the fallback resets it.
    EXPECT_EQ(contents.record.reduction, 1);

    ASSERT_EQ(ParseItemMonikerString(Wide("DatapadC4-D9"), contents), S_OK);
    EXPECT_EQ(contents.kind, ItemMonikerContents::Kind::DataPad);
    EXPECT_EQ(contents.range.firstColumn, 3);
    EXPECT_EQ(contents.range.lastRow, 9);

    // The range lacks its "-" part, so all three readings fail; kind must drop from DataPad to
    // None rather than keep the last success.
    EXPECT_EQ(ParseItemMonikerString(Wide("DatapadC4"), contents), E_FAIL);
    EXPECT_EQ(contents.kind, ItemMonikerContents::Kind::None);
}

} // namespace
