/*
 * Checks how numbered placeholders are replaced by streamed arguments. The Format helper runs one
 * format with a callback that streams the arguments, and a table of cases goes through it. The
 * other tests drive a stream by hand to reach the edges: too many arguments, overlong text,
 * another stream as target and line breaking.
 */
#include "base/text/FormatStream.h"

#include <gtest/gtest.h>

namespace {

std::u16string Format(const char16_t* format, const std::function<void(Kel::OFormatStream&)>& arguments)
{
    Kel::OFormatStringStream s{Kel::String(format)};
    // Set before the callback streams anything, so the expected 2.5 does not depend on the user's
    // decimal separator.
    s.ArgumentStream().ImbueClassic();
    arguments(s);
    return std::u16string(s.str().View());
}

// A format without placeholders comes out unchanged, so its %% stays doubled; beside a %1 it
// becomes a single %. The backslash after a placeholder vanishes: it keeps %1 apart from a
// following 5, which gives a5.
TEST(OFormatStream, PlaceholdersAndEscapes)
{
    const Kel::String a(u"a"), b(u"b");
    struct Case {
        const char16_t* format;
        std::function<void(Kel::OFormatStream&)> arguments;
        std::u16string expected;
    } cases[] = {
        {u"Data compression %1%% (compressed from %2 to %3)", [&](auto& s) { s << 50 << a << b; },
         u"Data compression 50% (compressed from a to b)"},
        {u"%2 before %1", [&](auto& s) { s << a << b; }, u"b before a"},
        {u"no placeholders, 100%% sure", [](auto&) {}, u"no placeholders, 100%% sure"},
        {u"%0 and %x stay, %1 fills", [&](auto& s) { s << a; }, u"%0 and %x stay, a fills"},
        {u"%1\\%2", [&](auto& s) { s << a << b; }, u"ab"},
        {u"%1\\5", [&](auto& s) { s << a; }, u"a5"},
        {u"%1 %1", [&](auto& s) { s << 2.5; }, u"2.5 2.5"},
        {u"x%-1y %1", [&](auto& s) { s << a; }, u"x%-1y a"},
        {u"[%1]", [](auto& s) { s << std::fixed << std::setprecision(3) << 1.5; }, u"[1.500]"},
        {u"%3%2%1", [](auto& s) { s << 1 << u"two" << 3u; }, u"3two1"},
    };
    // The failure message shows the first four characters of the format, so a new case needs at
    // least four; the shortest here, [%1], has exactly four.
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.format, c.arguments), c.expected) << std::string(c.format, c.format + 4);
}

TEST(OFormatStream, Placeholder21StaysLiteralButCountsAsArgument)
{
    Kel::OFormatStringStream s{Kel::String(u"%1 %21")};
    for (int i = 1; i <= 20; ++i)
        s << i;
    EXPECT_EQ(s.str(), Kel::String()); // not assembled before the 21st argument
    s << 21;
    EXPECT_EQ(s.str(), Kel::String(u"1 %21"));
}

TEST(OFormatStream, SurplusArgumentsAreIgnoredAndResetAllowsAnotherPass)
{
    Kel::OFormatStringStream s{Kel::String(u"<%1>")};
    s << 1 << 2;
    EXPECT_EQ(s.str(), Kel::String(u"<1>"));
    s.Reset();
    s << 3;
    EXPECT_EQ(s.str(), Kel::String(u"<3>"));
}

TEST(OFormatStream, ArgumentsBeyondTheBufferAreCutNotOverrun)
{
    Kel::OFormatStringStream s{Kel::String(u"%1|%2")};
    s << Kel::String(std::u16string(1500, u'x')) << Kel::String(u"y");
    const Kel::String out = s.str();
    EXPECT_EQ(out.Length(), 1024 + 1); // what fitted, the bar, and no second argument
    EXPECT_EQ(out[1024], u'|');
}

TEST(OFormatStream, WritesIntoAnotherStream)
{
    Kel::OStringStream target;
    target << u"> ";
    {
        Kel::OFormatStream f(target, Kel::String(u"%1 of %2"));
        f << 3 << 4;
    }
    EXPECT_EQ(target.str(), Kel::String(u"> 3 of 4"));
}

TEST(OFormatStringStream, WrappedStrBreaksAtBlanks)
{
    // Two words and their blank make 9 characters, over the limit of 6, so both blanks turn into
    // line breaks.
    Kel::OFormatStringStream s{Kel::String(u"%1 %2 %3")};
    s << Kel::String(u"abcd") << Kel::String(u"efgh") << Kel::String(u"ijkl");
    EXPECT_EQ(s.WrappedStr(6), Kel::String(u"abcd\nefgh\nijkl"));
}

} // namespace
