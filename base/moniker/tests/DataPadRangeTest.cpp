/*
 * Checks column numbers against their letters in both directions, then a cell range written as
 * text and read back, then texts that must be refused. Results are narrowed to UTF-8 so that a
 * failed comparison prints legibly. The refused ranges start filled with sevens, so a forbidden
 * write shows.
 */
#include "base/moniker/DataPadRange.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/CodePage.h"

namespace {

std::string Narrow(const Kel::String& text) { return Utf16ToUtf8(text.View()); }

TEST(DataPadRange, ColumnLettersAreBijectiveBaseTwentySix)
{
    struct Case {
        int32_t column;
        const char* letters;
    };
    const Case cases[] = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"},
        {2147483647, "FXSHRXW"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(ColumnLetters(c.column)), c.letters);
        // The digits after the letters must end the count: "AA12" gives column 27 with count 2.
        const std::u16string letters = Utf8ToUtf16(c.letters) + u"12";
        int count = 0;
        EXPECT_EQ(ColumnNumber(letters.c_str(), count), c.column) << c.letters;
        EXPECT_EQ(count, static_cast<int>(std::char_traits<char>::length(c.letters)));
    }
    EXPECT_EQ(Narrow(ColumnLetters(0)), "");
    EXPECT_EQ(Narrow(ColumnLetters(-3)), "");
    int count = -1;
    EXPECT_EQ(ColumnNumber(u"a1", count), 0);
    EXPECT_EQ(count, 0);
    // One letter past FXSHRXW, which is column 2147483647, so the 32-bit range is left and -1
    // comes back.
    EXPECT_EQ(ColumnNumber(u"FXSHRXX", count), -1);
}

TEST(DataPadRange, RoundTrips)
{
    Kel::String text;
    // Rows come first in the arguments but columns first in the text: rows 3 to 10 and columns 2
    // to 27 read B3-AA10.
    ASSERT_EQ(FormatDataPadRange(3, 10, 2, 27, text), S_OK);
    EXPECT_EQ(Narrow(text), "DatapadB3-AA10");
    DataPadRange range;
    ASSERT_EQ(ParseDataPadRange(text, range), S_OK);
    EXPECT_EQ(range.firstColumn, 2);
    EXPECT_EQ(range.firstRow, 3);
    EXPECT_EQ(range.lastColumn, 27);
    EXPECT_EQ(range.lastRow, 10);

    // Found anywhere in the text, as after an item delimiter.
    ASSERT_EQ(ParseDataPadRange(Kel::String(u"!DatapadA1-A1"), range), S_OK);
    EXPECT_EQ(range.firstColumn, 1);
    EXPECT_EQ(range.lastRow, 1);
}

TEST(DataPadRange, RefusesMalformedRangesAndKeepsTheOutput)
{
    const char16_t* bad[] = {
        u"DatapadA1B2",          // no "-"
        u"A1-B2",                // no key
        u"Datapad",              // nothing after the key
        u"DatapadA-B2",          // no first row
        u"DatapadA1-B",          // no last row
        u"DatapadA99999999999-B2", // row beyond 32 bits
        u"DatapadZZZZZZZZ1-B2",  // column beyond 32 bits
    };
    for (const char16_t* text : bad) {
        DataPadRange range{7, 7, 7, 7};
        EXPECT_EQ(ParseDataPadRange(Kel::String(text), range), E_FAIL) << Utf16ToUtf8(text);
        EXPECT_EQ(range.firstColumn, 7);
    }
}

} // namespace
