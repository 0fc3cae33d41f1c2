/*
 * Fixes the text Kel::WOStream produces for numbers, characters and narrow text, and what
 * Kel::WIStream accepts. A table pairs a writing callback with its expected text. Two further
 * tests cover a custom decimal separator and reading, where a failed read must show in the stream
 * state.
 */
#include "base/text/MemStreamBuf.h"

#include <gtest/gtest.h>

namespace {

std::u16string Text(Kel::OStringStream& s)
{
    return std::u16string(s.str().View());
}

TEST(WOStream, NumbersFollowFlagsPrecisionAndWidth)
{
    struct Case {
        std::function<void(Kel::WOStream&)> write;
        std::u16string expected;
    } cases[] = {
        {[](Kel::WOStream& s) { s << 42 << u' ' << -7 << u' ' << 4000000000u; }, u"42 -7 4000000000"},
        {[](Kel::WOStream& s) { s << 1234.5; }, u"1234.5"},
        {[](Kel::WOStream& s) { s << 0.1 + 0.2; }, u"0.3"},
        {[](Kel::WOStream& s) { s << 1e-5 << u' ' << 1234567.0; }, u"1e-05 1.23457e+06"},
        {[](Kel::WOStream& s) { s << std::fixed << std::setprecision(2) << 2.005 << u' ' << -0.5; }, u"2.00 -0.50"},
        {[](Kel::WOStream& s) { s << std::fixed << std::setprecision(0) << std::showpoint << 3.0; }, u"3."},
        {[](Kel::WOStream& s) { s << std::showpoint << 2.5; }, u"2.50000"},
        {[](Kel::WOStream& s) { s << std::scientific << std::setprecision(3) << 1500.0; }, u"1.500e+03"},
        {[](Kel::WOStream& s) { s << std::setw(5) << std::setfill(u'0') << 42 << u'|' << 7; }, u"00042|7"},
        {[](Kel::WOStream& s) { s << std::setw(6) << std::left << u"ab" << u'|'; }, u"ab    |"},
        {[](Kel::WOStream& s) { s << std::setw(6) << std::internal << -12; }, u"-   12"},
        {[](Kel::WOStream& s) { s << std::hex << std::uppercase << 255 << u' ' << std::dec << 255; }, u"FF 255"},
        {[](Kel::WOStream& s) { s << std::showpos << 3 << u' ' << 0.5; }, u"+3 +0.5"},
        {[](Kel::WOStream& s) { s << 1.0 / 0.0 << u' ' << -1.0 / 0.0; }, u"inf -inf"},
        {[](Kel::WOStream& s) { s << "narrow \xC2\xB5" << Kel::String(u" kel"); }, u"narrow \u00B5 kel"},
    };
    for (const auto& c : cases) {
        // A new stream for each case keeps the flags, precision and fill of one case out of the
        // next.
        Kel::OStringStream s;
        s.ImbueClassic();
        c.write(s);
        EXPECT_TRUE(s.good());
        EXPECT_EQ(Text(s), c.expected);
    }
}

TEST(WOStream, DecimalSeparatorIsTheStreams)
{
    Kel::OStringStream s;
    s.SetDecimalSeparator(u",");
    s << std::fixed << std::setprecision(1) << 1234.5 << u' ' << 12345678; // no grouping
    EXPECT_EQ(Text(s), u"1234,5 12345678");
}

TEST(WIStream, ReadsNumbersWordsAndRefusesGarbage)
{
    Kel::StringStreamBuf buffer;
    buffer.SetText(u"  12 -3.5e2 word x");
    Kel::WIStream in(&buffer);
    in.ImbueClassic();
    int i = 0;
    double d = 0;
    std::u16string w;
    in >> i >> d >> w;
    EXPECT_EQ(i, 12);
    EXPECT_EQ(d, -350.0);
    EXPECT_EQ(w, u"word");
    // The blank after the word ended the read before the end of the text, so eofbit is not set.
    EXPECT_TRUE(in.good());
    in >> i;
    EXPECT_TRUE(in.fail());
}

} // namespace
