/*
 * Checks the 16-bit string functions for unsigned ordering, case folding beyond ASCII, and the
 * positions and character classes they report.
 */
#include "platform/crt/WideChar.h"

#include <gtest/gtest.h>

namespace {

TEST(WideChar, ComparesAsUnsignedSixteenBitUnits)
{
    // Read as a signed 16-bit number, U+FFFF would be -1 and sort first.
    EXPECT_LT(crt::wcscmp(u"a", u"\uFFFF"), 0);
    EXPECT_EQ(crt::wcscmp(u"abc", u"abc"), 0);
    EXPECT_GT(crt::wcscmp(u"abd", u"abc"), 0);
    EXPECT_LT(crt::wcscmp(u"ab", u"abc"), 0);
}

TEST(WideChar, CaseInsensitiveBeyondAscii)
{
    // The limit of 2 stops before the last units, C and d, which differ; the full comparison below
    // reaches them.
    EXPECT_EQ(crt::wcsnicmp(u"\u00c4BC", u"\u00e4bd", 2), 0);
    EXPECT_NE(crt::wcsicmp(u"\u00c4BC", u"\u00e4bd"), 0);
    EXPECT_EQ(crt::wcsicmp(u"Data", u"dATA"), 0);

    EXPECT_TRUE(crt::EqualNoCase(u"\u00c4Data", u"\u00e4dATA"));
    EXPECT_FALSE(crt::EqualNoCase(u"Data", u"Dat"));
    // Views may hold nulls: the lengths decide, not the first null.
    EXPECT_FALSE(crt::EqualNoCase(std::u16string_view(u"ab\0c", 4), std::u16string_view(u"ab\0d", 4)));
    EXPECT_TRUE(crt::EqualNoCase(std::u16string_view(u"ab\0c", 4), std::u16string_view(u"AB\0C", 4)));
}

TEST(WideChar, SearchesAndClassifies)
{
    const char16_t* text = u"one two two";
    // The first "two" starts at index 4, the last t is at 8, and the first w at 5.
    EXPECT_EQ(crt::wcsstr(text, u"two") - text, 4);
    EXPECT_EQ(crt::wcsstr(text, u"three"), nullptr);
    EXPECT_EQ(crt::wcsrchr(text, u't') - text, 8);
    EXPECT_EQ(crt::wcspbrk(text, u"wx") - text, 5);
    EXPECT_TRUE(crt::iswspace(u'\t'));
    EXPECT_TRUE(crt::iswspace(u'\u3000'));
    EXPECT_FALSE(crt::iswspace(u'x'));
}

} // namespace
