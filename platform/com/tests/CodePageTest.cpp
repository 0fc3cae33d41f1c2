/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including malformed input, size
 * queries and failure results.
 */
#include "platform/com/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, AnsiIsUtf8AndRoundTripsBeyondTheBasicPlane)
{
    EXPECT_EQ(GetACP(), CP_UTF8);
    std::u16string wide = u"\u00b5V \u6e29\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide);
    EXPECT_EQ(Utf16ToUtf8(u"\u00b5"), "\xC2\xB5");
}

TEST(CodePage, MalformedInputBecomesReplacement)
{
    // The literal is split because the b would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    // A three-byte sequence cut short after two bytes gives one replacement, not one per byte.
    EXPECT_EQ(Utf8ToUtf16("\xE6\xB8"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");
    const char16_t lone[] = {0xD800, u'x', 0};
    EXPECT_EQ(Utf16ToUtf8(lone), "\xEF\xBF\xBDx");
}

TEST(CodePage, SizeQueryThenConvertIncludingTerminator)
{
    int n = MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0);
    // A length of -1 means zero-terminated input, and the terminator is counted: 3 + 1 = 4. With
    // room for only 3 the call fails with 0.
    ASSERT_EQ(n, 4);
    char16_t buffer[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buffer, n), 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buffer, 3), 0);

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00b5", -1, nullptr, 0, nullptr, nullptr), 3);
    BOOL defaulted = FALSE;
    char ascii[4];
    EXPECT_EQ(WideCharToMultiByte(CP_US_ASCII, 0, u"a\u00b5", 2, ascii, 4, nullptr, &defaulted), 2);
    EXPECT_EQ(ascii[1], '?');
    EXPECT_TRUE(defaulted);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, buffer, 4), 0);
}

} // namespace
