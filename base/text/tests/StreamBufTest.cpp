/*
 * Pins down the stream buffers that keep text in memory: growing, sharing and seeking in the
 * string buffer, and strstream-like classes over constant, fixed or growing memory. The string
 * tests write through Kel::OStringStream, take the result with str() and then go on using the
 * buffer, because a text already handed out must not change. The reading tests go through rdbuf(),
 * where characters and end of input show as plain return values.
 */
#include "base/text/MemStreamBuf.h"
#include "base/text/StrStream.h"

#include <gtest/gtest.h>

namespace {

TEST(StringStreamBuf, StrTwiceGivesTheSameTextAndClearStartsAgain)
{
    Kel::OStringStream s;
    s << u"hello";
    const Kel::String first = s.str();
    const Kel::String second = s.str();
    EXPECT_EQ(first, Kel::String(u"hello"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first.Length(), 5);

    s.Buffer().Clear();
    s << u"new";
    EXPECT_EQ(s.str(), Kel::String(u"new"));
    EXPECT_EQ(first, Kel::String(u"hello")); // the shared text was not written into
}

TEST(StringStreamBuf, GrowsByDoublingAndKeepsAllText)
{
    Kel::OStringStream s;
    std::u16string expected;
    // Single characters force the buffer to grow repeatedly, and the changing letters reveal one
    // lost or moved on the way.
    for (int i = 0; i < 500; ++i) {
        s << static_cast<char16_t>(u'a' + i % 26);
        expected += static_cast<char16_t>(u'a' + i % 26);
    }
    const Kel::String text = s.str();
    EXPECT_EQ(std::u16string(text.View()), expected);
    EXPECT_GE(text.Capacity(), 500);
}

TEST(StringStreamBuf, WritingAfterStrContinuesAfterTheTerminator)
{
    Kel::OStringStream s;
    s << u"ab";
    const Kel::String kept = s.str();
    // str() has closed the text with a 0 inside the buffer, and writing goes on behind it. Call
    // Clear() first when a new text is wanted.
    s << u"c";
    const Kel::String after = s.str();
    EXPECT_EQ(after.Length(), 4); // "ab", its 0, "c"
    EXPECT_EQ(after[3], u'c');
    EXPECT_EQ(kept, Kel::String(u"ab"));
}

TEST(StringStreamBuf, SetStringContinuesAtTheEndWithoutChangingTheSource)
{
    const Kel::String source(u"start");
    Kel::OStringStream s;
    s.Buffer().SetString(source);
    s << u"+more";
    EXPECT_EQ(s.str(), Kel::String(u"start+more"));
    EXPECT_EQ(source, Kel::String(u"start"));
}

TEST(MemStreamBufBase, SeeksWithinTheAreasAndRefusesEndRelativeInput)
{
    Kel::OStringStream s;
    s << u"0123456789";
    auto* buffer = s.rdbuf();
    EXPECT_EQ(buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in), std::streampos(-1));
    // With the write position at 4, the next x replaces the character there; the read position is
    // separate and still finds the 2 at index 2.
    EXPECT_EQ(buffer->pubseekoff(4, std::ios_base::beg, std::ios_base::out), std::streampos(4));
    s << u"x";
    EXPECT_EQ(buffer->pubseekoff(-1, std::ios_base::beg, std::ios_base::out), std::streampos(-1));
    EXPECT_EQ(buffer->pubseekoff(2, std::ios_base::beg, std::ios_base::in), std::streampos(2));
    EXPECT_EQ(buffer->sgetc(), u'2');

    Kel::StringStreamBuf fresh;
    EXPECT_EQ(fresh.pubseekoff(0, std::ios_base::beg, std::ios_base::out), std::streampos(0));
}

TEST(StrStream, IStrStreamReturnsWholeWideCharacters)
{
    const char16_t text[] = u"a\u00E9\u4E2D\U0001F600";
    Kel::basic_istrstream<char16_t> in(text);
    std::u16string read;
    // U+1F600 does not fit in 16 bits and arrives as two surrogate units, so the loop collects
    // five characters.
    for (auto c = in.rdbuf()->sbumpc(); c != std::char_traits<char16_t>::eof(); c = in.rdbuf()->sbumpc())
        read += static_cast<char16_t>(c);
    EXPECT_EQ(read, std::u16string(text));

    Kel::basic_istrstream<char16_t> empty(nullptr);
    EXPECT_EQ(empty.rdbuf()->sgetc(), std::char_traits<char16_t>::eof());
}

TEST(StrStream, ConstantBufferRefusesChangedPutBack)
{
    const char16_t text[] = u"xy";
    Kel::basic_istrstream<char16_t> in(text);
    EXPECT_EQ(in.rdbuf()->sbumpc(), u'x');
    // Putting back a different character would mean writing into the constant text. The x matches
    // what is there, so only the position moves.
    EXPECT_EQ(in.rdbuf()->sputbackc(u'q'), std::char_traits<char16_t>::eof());
    EXPECT_EQ(in.rdbuf()->sputbackc(u'x'), u'x');
}

TEST(StrStream, DynamicBufferGrowsByHalfAndFixedBufferStops)
{
    Kel::basic_ostrstream<char16_t> grow;
    for (int i = 0; i < 100; ++i)
        grow << u'z';
    EXPECT_EQ(grow.pcount(), 100);
    EXPECT_EQ(grow.str()[99], u'z');
    grow.freeze(false);

    char16_t fixed[4] = {};
    Kel::basic_ostrstream<char16_t> small(fixed, 4);
    // Four characters fit and the fifth sets badbit. No terminator is added, which is why the
    // check passes the length 4.
    small << u"abcdef";
    EXPECT_TRUE(small.bad());
    EXPECT_EQ(std::u16string(fixed, 4), u"abcd");

    char16_t appended[8] = u"ab";
    // Writing starts at the 0 that ends the existing text, so cd lands at index 2.
    Kel::basic_ostrstream<char16_t> append(appended, 8, 2 | 8);
    append << u"cd";
    EXPECT_EQ(std::u16string(appended, 4), u"abcd");
}

} // namespace
