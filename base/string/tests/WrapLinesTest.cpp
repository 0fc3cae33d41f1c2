// Line wrapping of long texts.
#include <gtest/gtest.h>

#include "base/string/KelString.h"

using Kel::String;

namespace {

const String kBreakChars(u" \t,.\\;:?]})!/|");

std::u16string Wrapped(const char16_t* text, int width)
{
    String s(text);
    s.WrapLines(width, String(u"\n"), kBreakChars);
    return s.ToU16String();
}

TEST(KelStringWrapLines, BreaksAtBlanksAndPunctuation)
{
    struct Case {
        const char16_t* text;
        int width;
        std::u16string expected;
    };
    const Case cases[] = {
        // Each blank becomes the line break.
        {u"aaaa bbbb cccc", 6, u"aaaa\nbbbb\ncccc"},
        // No break character: unchanged, a long word is never cut.
        {u"abcdefghijklmnopqrstuvwxyz", 6, u"abcdefghijklmnopqrstuvwxyz"},
        // Short enough: unchanged.
        {u"short", 70, u"short"},
        // Existing line breaks are kept and start a new measure.
        {u"aaaa\nbbbb cccc", 6, u"aaaa\nbbbb\ncccc"},
        // A run of blanks is removed whole.
        {u"aaaa   bbbb", 6, u"aaaa\nbbbb"},
        // A punctuation break stays at the end of its line.
        {u"aaaa,bbbb", 6, u"aaaa,\nbbbb"},
        // A break character at the very start is kept.
        {u",aaaaaaaaaa", 6, u",\naaaaaaaaaa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wrapped(c.text, c.width), c.expected) << std::string(Utf16ToUtf8(c.text));
}

TEST(KelStringWrapLines, LongTextKeepsEveryWord)
{
    std::u16string text;
    for (int i = 0; i < 50; ++i)
        text += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" ";
    String s(text.c_str());
    s.WrapLines(70, String(u"\n"), kBreakChars);
    std::u16string out = s.ToU16String();
    size_t start = 0;
    for (size_t end; (end = out.find(u'\n', start)) != std::u16string::npos; start = end + 1)
        EXPECT_LE(end - start, 70u);
    // Only blanks became line breaks: the words stand as they did.
    auto words = [](std::u16string t) {
        std::erase_if(t, [](char16_t c) { return c == u' ' || c == u'\n'; });
        return t;
    };
    EXPECT_EQ(words(out), words(text));
}

TEST(KelStringWrapLines, DegenerateArgumentsLeaveTheText)
{
    String s(u"aaaa bbbb cccc");
    s.WrapLines(0, String(u"\n"), kBreakChars);
    s.WrapLines(-5, String(u"\n"), kBreakChars);
    s.WrapLines(3, String(), kBreakChars);
    EXPECT_EQ(s.ToU16String(), u"aaaa bbbb cccc");
    // A line break that is itself a break character still ends.
    s.WrapLines(3, String(u" "), kBreakChars);
    EXPECT_FALSE(s.IsEmpty());
}

} // namespace
