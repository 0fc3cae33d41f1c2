/*
 * Checks the number writers, readers, prefix helpers and tables against fixed results. The
 * separators live in one process-wide record, so a test that depends on them first creates a pin,
 * which overrides the user locale and rebuilds the record, then goes back to the classic locale
 * when it is destroyed. Writer output is collected through a stream that takes its decimal
 * separator from that record, so the pin has to exist before anything is written.
 */
#include "base/number/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/text/MemStreamBuf.h"
#include "platform/locale/UserLocale.h"

namespace {

// Pins the user's separators for a test.
class PinnedLocale {
public:
    explicit PinnedLocale(const char16_t* decimal, const char16_t* list = u",")
    {
        locale::UserLocale settings;
        settings.decimalSeparator = decimal;
        settings.listSeparator = list;
        locale::SetUserLocaleOverride(settings);
        // Must be replaced before Rebuild, which reports unsound settings in a message box: a pin
        // of "," alone makes the decimal and list separators equal, and the test would wait for an
        // answer.
        previous = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 1; });
        LocaleInfo::Rebuild();
    }
    ~PinnedLocale()
    {
        locale::ClearUserLocaleOverride();
        // Later tests get the classic locale, not the machine's own settings, so their results
        // don't depend on where they run.
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        Kel::SetAppMessageBox(previous);
    }
    Kel::AppMessageBoxFunction previous;
};

template <typename Fn>
std::u16string Written(Fn&& write)
{
    Kel::OStringStream s;
    // The separator is copied into the stream here, so a pin made after this line would not affect
    // the text.
    s.SetDecimalSeparator(std::u16string(LocaleInfo::EnsureInstance().decimalSeparator.View()));
    write(s);
    return std::u16string(s.str().View());
}

TEST(LocaleInfo, CommaSeparatorWritesWithoutGrouping)
{
    PinnedLocale pin(u",", u";");
    EXPECT_EQ(Written([](auto& s) { WriteFixed(1234.5, 1, s); }), u"1234,5");
    EXPECT_EQ(LocaleToCText(Kel::String(u"1,5;2,5")), Kel::String(u"1.5,2.5"));
    EXPECT_EQ(CToLocaleText(Kel::String(u"1.5,2.5"), false), Kel::String(u"1,5;2,5"));
    // With the flag set the list comma also comes out as the decimal character, so this text can
    // no longer be split into its two numbers.
    EXPECT_EQ(CToLocaleText(Kel::String(u"1.5,2.5"), true), Kel::String(u"1,5,2,5"));
}

TEST(LocaleInfo, ExpressionsChangeNotationOutsideQuotedTexts)
{
    struct Case {
        const char16_t* stored;
        const char16_t* shown;
    };
    {
        PinnedLocale pin(u",", u";");
        // Each pair is checked in both directions. The last one has a quote that is never closed
        // and must come through whole.
        for (const Case& c : {Case{u"Shift(Ch2,0.25)", u"Shift(Ch2;0,25)"},
                              Case{u"Window(Ch1,0.5,1.5)", u"Window(Ch1;0,5;1,5)"},
                              Case{u"Integrate(Ch1,\"a,b.c\",0.5)", u"Integrate(Ch1;\"a,b.c\";0,5)"},
                              Case{u"Sin(\"open", u"Sin(\"open"}}) {
            EXPECT_EQ(LocaleInfo::ToUserNotation(Kel::String(c.stored)), Kel::String(c.shown));
            EXPECT_EQ(LocaleInfo::ToStoredNotation(Kel::String(c.shown)), Kel::String(c.stored));
        }
        // A quoted list separator is the user's text, kept as typed.
        EXPECT_EQ(LocaleInfo::ToStoredNotation(Kel::String(u"F(Ch1;\"x;y\")")), Kel::String(u"F(Ch1,\"x;y\")"));
    }
    // The comma pin ended with the block above. Were it still alive, two pins would be changing
    // the same record.
    PinnedLocale classic(u".", u",");
    EXPECT_EQ(LocaleInfo::ToUserNotation(Kel::String(u"Shift(Ch2,0.25)")), Kel::String(u"Shift(Ch2,0.25)"));
    EXPECT_EQ(LocaleInfo::ToStoredNotation(Kel::String(u"Shift(Ch2,0.25)")), Kel::String(u"Shift(Ch2,0.25)"));
}

TEST(LocaleInfo, WarnsAboutAListSeparatorEqualToTheDecimal)
{
    std::vector<Kel::String> shown;
    // Declared after the vector, so it is destroyed first: its destructor still rebuilds with the
    // capturing handler installed, which refers to the vector, and only then restores the earlier
    // handler.
    PinnedLocale pin(u".");
    Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
        shown.push_back(call.text);
        return 1;
    });
    locale::UserLocale bad;
    bad.listSeparator = u".";
    locale::SetUserLocaleOverride(bad);
    LocaleInfo::Rebuild();
    // Stops the test on failure, because the next check reads the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].View().find(u"list separator"), std::u16string_view::npos);
}

TEST(LocaleToCText, ReplacesWholeCharactersBeyondAscii)
{
    PinnedLocale pin(u"\u066B"); // Arabic decimal separator
    EXPECT_EQ(LocaleToCText(Kel::String(u"3\u066B25")), Kel::String(u"3.25"));
}

TEST(ChoosePrefix, PicksWithinTheRange)
{
    // The bounds limit the choice: 12000 with a top exponent of 0 gets no prefix, 5e-7 with a
    // lowest of -3 stays at milli, and 3e20 stops at exa. Without such a limit the mantissa is at
    // least 1, so 5e-7 becomes 500 n. Bounds given in reverse order work too, and zero takes no
    // prefix.
    struct Case {
        double x;
        int lo, hi;
        char16_t prefix;
        double scale;
    } cases[] = {
        {0.005, -9, 9, u'm', 0.001}, {12000, -9, 9, u'k', 1000}, {12000, -9, 0, 0, 1},
        {5e-7, -9, 9, u'n', 1e-9}, {5e-6, -9, 9, kMicroSign, 1e-6}, {5e-7, -3, 9, u'm', 1e-3}, {3e20, -18, 18, u'E', 1e18},
        {0, -9, 9, 0, 1}, {-0.005, 9, -9, u'm', 0.001}, {1, -9, 9, 0, 1},
    };
    for (const auto& c : cases) {
        double scale = 0;
        EXPECT_EQ(ChoosePrefix(c.x, c.lo, c.hi, &scale), c.prefix) << c.x;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.x;
    }
}

TEST(Writers, RoundedAndPrefixed)
{
    PinnedLocale pin(u".");
    EXPECT_EQ(Written([](auto& s) { WriteRounded(1.23456, 0.01, s); }), u"1.23");
    // Halves round away from zero.
    EXPECT_EQ(Written([](auto& s) { WriteRounded(-2.5, 1, s); }), u"-3");
    // 1234 / 50 is 24.68, which rounds to 25 steps, or 1250.
    EXPECT_EQ(Written([](auto& s) { WriteRounded(1234, 50, s); }), u"1250");
    EXPECT_EQ(Written([](auto& s) { WriteRoundedWithPrefix(0.005, 0.001, -9, 9, s); }), u"5 m");
    // The resolution is scaled with the value: 0.0001 is 0.1 m, hence one decimal, while 0.001
    // above is 1 m and gives none.
    EXPECT_EQ(Written([](auto& s) { WriteRoundedWithPrefix(0.0052, 0.0001, -9, 9, s); }), u"5.2 m");
    // The space is written even without a prefix, so a unit can follow directly.
    EXPECT_EQ(Written([](auto& s) { WriteRoundedWithPrefix(3, 0.1, -9, 9, s); }), u"3.0 ");
    EXPECT_EQ(Written([](auto& s) { WriteFixedWithPrefix(12000, 2, -9, 9, s); }), u"12.00 k");
    EXPECT_THROW(Written([](auto& s) { WriteFixed(std::nan(""), 1, s); }), BadArithmetic);
    EXPECT_THROW(Written([](auto& s) { WriteRounded(1.0 / 0.0, 1, s); }), BadArithmetic);
}

TEST(Writers, GeneralByteSizeAndSIPrefixed)
{
    PinnedLocale pin(u".");
    EXPECT_EQ(GeneralText(5.0, 4), Kel::String(u"5"));
    EXPECT_EQ(GeneralText(2.0 / 3, 4), Kel::String(u"0.6667"));
    // Four digits need a buffer of at least 8, so these 5 bytes give the empty text.
    char tiny[5];
    NarrowGeneral(tiny, sizeof tiny, 1.5, 4);
    EXPECT_STREQ(tiny, "");
    // KB is used even below 1024 bytes: 512 / 1024 is 0.5.
    EXPECT_EQ(FormatByteSize(512), Kel::String(u"0.5 KB"));
    EXPECT_EQ(FormatByteSize(3.0 * 1024 * 1024 * 1024), Kel::String(u"3 GB"));
    EXPECT_EQ(FormatByteSize(1536.0 * 1024), Kel::String(u"1.5 MB"));
    // This writer uses a plain "u", whereas SIPrefixForExponent gives the micro sign.
    EXPECT_EQ(FormatSIPrefixed(0.0000025), Kel::String(u"2.5 u"));
    EXPECT_EQ(FormatSIPrefixed(4.7e9), Kel::String(u"4.7 G"));
    EXPECT_EQ(FormatSIPrefixed(12), Kel::String(u"12"));
    EXPECT_EQ(FormatNumberWithSuffix(3, 4, u' '), Kel::String(u"3 "));
}

TEST(EngineeringValue, MantissaBetweenOneAndAThousand)
{
    // Exponents are multiples of three: 0.0005 is 500e-6 and -0.02 is -20e-3, the sign staying on
    // the mantissa. Zero has exponent 0.
    struct Case {
        double x;
        double mantissa;
        int exponent;
    } cases[] = {{0.0005, 500, -6}, {1500, 1.5, 3}, {0, 0, 0}, {-0.02, -20, -3}, {999, 999, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        EngineeringValue v;
        v.Set(c.x, u"V");
        EXPECT_NEAR(v.mantissa, c.mantissa, 1e-9) << c.x;
        EXPECT_EQ(v.exponent, c.exponent) << c.x;
    }
    // The constructor's first argument is already in units of the given power of ten, so 1.5 with
    // -3 means 0.0015.
    EngineeringValue scaled(1.5, -3, u"s");
    EXPECT_EQ(scaled.exponent, -3);
    EXPECT_NEAR(scaled.mantissa, 1.5, 1e-12);
}

TEST(Readers, NumbersWithPrefixes)
{
    PinnedLocale pin(u",");
    char16_t prefix = 0;
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"5m"), 0, true, &prefix), 0.005);
    EXPECT_EQ(prefix, u'm');
    prefix = 0;
    // With takePrefix false the prefix is reported but not applied, so the value stays 5.
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"5 m"), 0, false, &prefix), 5);
    EXPECT_EQ(prefix, u'm');
    // The default prefix applies because the text has none, and the point is accepted although the
    // pinned decimal separator is a comma.
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"2.5"), u'k', true, &prefix), 2500);
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"2,5"), 0, true, nullptr), 2.5);
    // An E without digits after it is the exa prefix; followed by digits, as in the next check, it
    // starts an exponent.
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"1E"), 0, true, nullptr), 1e18);
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"1e3"), 0, true, nullptr), 1000);
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(u"-3\u00B5"), 0, true, nullptr), -3e-6);
    // Malformed text gives 0, never an exception.
    for (const char16_t* bad : {u"", u"abc", u"inf", u"nan", u"--5", u".", u"\uFFFF"})
        EXPECT_EQ(ParseNumberWithSIPrefix(Kel::String(bad), 0, true, nullptr), 0.0);
    // Both numbers exceed the range of a double, so both sides are infinity: overlong digits give
    // neither an exception nor 0.
    EXPECT_DOUBLE_EQ(ParseNumberWithSIPrefix(Kel::String(std::u16string(2000, u'9')), 0, true, nullptr),
                     std::strtod(std::string(511, '9').c_str(), nullptr));
}

TEST(Readers, ValueWithUnits)
{
    PinnedLocale pin(u".");
    // Starts at a value that is no prefix, so the checks show that the reader writes it, including
    // 0 for "none".
    char16_t prefix = 1;
    Kel::String rest;
    EXPECT_DOUBLE_EQ(ParseValueWithUnits(Kel::String(u" 5 m V "), Kel::String(u"V"), &prefix, &rest), 0.005);
    EXPECT_EQ(prefix, u'm');
    EXPECT_EQ(rest, Kel::String(u"V"));
    rest = Kel::String();
    // The k is taken as a prefix although the remaining "g" is not among the expected units; the
    // caller has to check the rest.
    EXPECT_DOUBLE_EQ(ParseValueWithUnits(Kel::String(u"12 kg"), Kel::String(u"V"), &prefix, &rest), 12000);
    EXPECT_EQ(rest, Kel::String(u"g"));
    EXPECT_DOUBLE_EQ(ParseValueWithUnits(Kel::String(u"7"), Kel::String(), &prefix, nullptr), 7);
    EXPECT_EQ(prefix, 0);
}

TEST(Tables, StepsRatesAndCodes)
{
    EXPECT_EQ(RangeStepValue(0), 500);
    EXPECT_EQ(RangeStepValue(41), 1e-11);
    // One past the last step gives 0, while a failed search gives -1, since 0 is a valid index.
    EXPECT_EQ(RangeStepValue(42), 0);
    EXPECT_EQ(FindRangeStep(0.2), 10);
    EXPECT_EQ(FindRangeStep(0.3), -1);
    EXPECT_EQ(FindRangeStep(1e-11), 41);
    EXPECT_EQ(FindRangeStep(1000), -1);
    EXPECT_EQ(RangeTableValue19(12), 0.03);
    EXPECT_EQ(RateTableValue(0), 0.1);
    EXPECT_EQ(RateTableValue(27), 1e8);
    // Negative indices continue the table below 0.1 with slower rates, down to -11, whose period
    // is 1800 s; -12 is outside and gives 0.
    EXPECT_EQ(RateTableValue(-4), 1.0 / 15);
    EXPECT_EQ(RateTableValue(-12), 0);
    EXPECT_EQ(RatePeriodMicroseconds(-11), 1800000000);
    EXPECT_EQ(RatePeriodMicroseconds(27), 0); // 0.01 us rounds to 0
    EXPECT_EQ(FindRateIndex(1000), 12);
    // The search tolerates a small deviation: 1005 is 0.5 % off 1000 and still matches, 1500 does
    // not.
    EXPECT_EQ(FindRateIndex(1005), 12);
    EXPECT_EQ(FindRateIndex(1500), -1);
    EXPECT_EQ(FindRateIndex(0.5), -1);
    EXPECT_EQ(FindRateIndex(1.0 / 60), -6);
    EXPECT_EQ(RangeCodeValue(10005), 50);
    EXPECT_EQ(RangeCodeValue(10100), 5e6);
    EXPECT_EQ(RangeCodeValue(10125), 50);
    EXPECT_EQ(RangeCodeValue(10116), 1e12);
    EXPECT_EQ(RangeCodeValue(10139), 2e6);
    // An unknown code gives 1, not 0.
    EXPECT_EQ(RangeCodeValue(42), 1.0);
}

TEST(NumericOperations, SnapDigitsAndBits)
{
    double v = 3.14159;
    // The value is changed in place: the call returns 31 steps and leaves 31 * 0.1 = 3.1 in v.
    EXPECT_EQ(SnapToGrid(0, 10, 0.1, v), 31);
    EXPECT_DOUBLE_EQ(v, 3.1);
    // Beyond the upper bound, the value is held at 10.
    v = 12;
    SnapToGrid(0, 10, 0.1, v);
    EXPECT_DOUBLE_EQ(v, 10);
    v = -0.26;
    EXPECT_EQ(SnapToGrid(-1, 1, 0.1, v), 8); // (-0.26 + 1) / 0.1 = 7.4 rounded down after the nudge
    EXPECT_EQ(LastDigitExponent(0.01), -2);
    // The last nonzero digit counts, so the 5 in 1500 gives 2 for the hundreds.
    EXPECT_EQ(LastDigitExponent(1500), 2);
    EXPECT_EQ(LastDigitExponent(0.25), -2);
    EXPECT_EQ(LastDigitExponent(0), 0);
    EXPECT_EQ(SignificantBits(0), 0);
    EXPECT_EQ(SignificantBits(1), 1);
    EXPECT_EQ(SignificantBits(0x80000000u), 32);
    EXPECT_TRUE(AlmostEqual(1.0, 1.0 + 1e-7));
    EXPECT_FALSE(AlmostEqual(1.0, 1.0001));
}

TEST(Prefixes, TablesAndIndices)
{
    EXPECT_EQ(ExponentForSIPrefix(u'Y'), 24);
    // The readers don't know the extended prefixes, and 0 is also their exponent for no prefix.
    EXPECT_EQ(ReaderExponentForSIPrefix(u'Y'), 0);
    EXPECT_EQ(ExponentForSIPrefix(u'u'), -6);
    EXPECT_EQ(SIPrefixForExponent(-6), kMicroSign);
    // The scale is the factor into the prefixed unit (1000 * 0.001 = 1 k), the inverse of the
    // power. An unknown character gives 0, while a no-break space counts as no prefix and gives 1.
    EXPECT_EQ(PrefixScale(u'k'), 0.001);
    EXPECT_EQ(PrefixScale(u'\u00A0'), 1.0);
    EXPECT_EQ(PrefixScale(u'x'), 0.0);
    EXPECT_EQ(PrefixPower(u'n'), 1e-9);
    EXPECT_EQ(PrefixIndexOf(u'u'), 6);
    EXPECT_EQ(PrefixIndexOf(u'E'), 14);
    EXPECT_EQ(PrefixIndexOf(0), 1);
    EXPECT_EQ(PrefixIndexOf(u'q'), 1);
    EXPECT_EQ(PrefixedUnits().count(Kel::String(u"L/s")), 1u);
}

} // namespace
