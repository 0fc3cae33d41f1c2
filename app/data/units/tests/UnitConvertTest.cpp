/*
 * Tests the arithmetic, texts, errors and object identity of units conversions. Some tests work on
 * a plain UnitConvertInfo, others go through the class object and the IUnitsConversion face, and a
 * few compare the two ways. Conversions are shared: equal settings give the same object, so
 * several tests check pointers and reference counts and must release what they were given. With
 * the default base part one count is 0.0003125 V, from which many expected texts follow.
 */
#include "app/data/units/UnitConvertInfo.h"

#include <cmath>
#include <cstring>

#include "app/data/units/UnitConvertClass.h"
#include "app/data/units/UnitNames.h"
#include "app/data/units/UnitsTexts.h"
#include "app/data/units/tests/UnitsFixture.h"
#include "base/text/MemStreamBuf.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Bstr.h"

namespace units_test {
namespace {

using UnitConvert::Conversion;
using Texts = UnitConvertInfo::Texts;

constexpr ULONG kPrefixed = UnitsFlags::kPrefixed;
constexpr ULONG kBaseOnly = UnitsFlags::kBaseUnitsOnly;
constexpr ULONG kNoOffset = UnitsFlags::kNoOffset;

// Base point 1, base point 2, user point 1, user point 2: the order FromPoints,
// CheckCalibrationTexts and the calibration getters share.
Texts Points(const char16_t* base1, const char16_t* base2, const char16_t* user1, const char16_t* user2)
{
    return {Kel::String(base1), Kel::String(base2), Kel::String(user1), Kel::String(user2)};
}

// "0" -> "0" and "2" -> "100" in mmHg with one decimal, over the default base part.
UnitConvertInfo Pressure(ULONG flags = 0)
{
    // Gives a user scale of 100 / 2 = 50 mmHg per volt with an offset of 0. The last two arguments
    // are the decimals and prefix index 1, no prefix.
    return UnitConvertInfo::FromPoints(flags, BaseUnitsScaleInfo(), Kel::String(u"V"),
                                       Points(u"0", u"2", u"0", u"100"), Kel::String(u"mmHg"), 1, 1);
}

std::string Written(const UnitConvertInfo& info, ULONG flags, double raw, UnitConvert::OutOfRange mode)
{
    Kel::OStringStream stream;
    info.WriteValue(stream, flags, raw, mode);
    return Text(stream.str());
}

class UnitConvertTest : public UnitsTest {
protected:
    IUnitsConversionClass* Class()
    {
        // Stays null if the class object is not found; ClassObjectIsRegisteredAsUnits asserts that
        // this does not happen.
        IUnitsConversionClass* face = nullptr;
        fw.objects.GetClassObject(UnitConvert::UnitConvertClassId(), IUnitsConversionClass::iid,
                                  reinterpret_cast<void**>(&face));
        return face;
    }
    Kel::COMPtr<IUnitsConversion> Create(const BaseUnitsScaleInfo& base, const UnitConvertUserScaling* user,
                                         const char16_t* userName = u"mmHg")
    {
        Kel::COMPtr<IUnitsConversion> made;
        // The expectation only records a failure and goes on, so the caller may get an empty
        // pointer back. A null user means no user part.
        EXPECT_EQ(Class()->CreateConversion(&base, Kel::String(u"V").Interface(), user,
                                            Kel::String(userName).Interface(), made.ClearForOutput()),
                  S_OK);
        return made;
    }
};

TEST_F(UnitConvertTest, DefaultConversionShowsVoltsWithThreeDecimals)
{
    Conversion* fallback = Conversion::Default();
    IAutoKelString* text = nullptr;
    // 16000 counts x 0.0003125 V = 5 V.
    ASSERT_EQ(fallback->FormatValueWithUnits(0, 16000, &text), S_OK);
    EXPECT_EQ(Text(text), "5.000 V");
    // Without a user part the answer is S_FALSE, and the output may be null.
    EXPECT_EQ(fallback->IsActive(nullptr), S_FALSE);

    Conversion* same = Conversion::Intern(UnitConvertInfo());
    EXPECT_EQ(same, fallback);
    // Intern returned a reference of its own even though the object already existed.
    same->Release();
}

TEST_F(UnitConvertTest, RangesAndTheirLabels)
{
    struct Value {
        int32_t range;
        double counts;
        const char* text;
    };
    // A range's full scale lies at 32000 counts: range 0 is 500 V, so 8000 counts give 125 V, and
    // range 8 is 1 V, so 16000 counts give 500 mV. The escapes are the UTF-8 bytes of the micro
    // sign.
    const Value values[] = {
        {0, 8000, "125.0 V"}, {8, 16000, "500.0 mV"}, {17, 16000, "500.0 \xC2\xB5V"}, {41, 32000, "10.000 pV"}};
    for (const Value& v : values) {
        UnitConvertInfo info;
        ASSERT_TRUE(info.base.SetRange(v.range));
        EXPECT_EQ(Text(info.FormatValueWithUnits(kPrefixed, v.counts)), v.text) << v.range;
    }

    struct Label {
        int32_t range;
        bool made;
        const char* text;
    };
    // Ranges 0 and 41 are the ends of the table. For 42 and -1 the call returns false and the
    // buffer reads as an empty text.
    const Label labels[] = {{0, true, "500 V"},       {7, true, "2 V"},          {8, true, "1 V"},
                            {16, true, "2 mV"},       {17, true, "1 mV"},        {26, true, "1 \xC2\xB5V"},
                            {41, true, "10 pV"},      {42, false, ""},           {-1, false, ""}};
    for (const Label& l : labels) {
        UnitConvertInfo info;
        UnitConvertInfo::TextBuffer text;
        EXPECT_EQ(info.FormatRangeLabel(l.range, text), l.made) << l.range;
        EXPECT_EQ(Text(Kel::String(text)), l.text) << l.range;
    }
}

TEST_F(UnitConvertTest, CountsAtTheLimitsAreOutOfRange)
{
    const UnitConvertInfo info;
    using UnitConvert::OutOfRange;
    // The limit itself is already out of range; 32000 counts are still a value, 32000 x 0.0003125
    // = 10 V.
    EXPECT_EQ(Text(info.FormatValue(0, 32767)), "Out of range");
    EXPECT_EQ(Text(info.FormatValueWithUnits(0, -32767)), "Out of range");
    EXPECT_EQ(Text(info.FormatValueWithUnits(0, 32000)), "10.000 V");

    float noData = 0;
    const uint32_t noDataBits = 0x7F886000;
    // Copies the bits so that exactly this pattern is tested. The exponent is all ones and the
    // mantissa is not zero, which makes it a NaN.
    std::memcpy(&noData, &noDataBits, sizeof noData);
    struct Case {
        double raw;
        OutOfRange mode;
        const char* text;
    };
    // The nearest limit is 32767 x 0.0003125 = 10.2397 V, shown as 10.240. Infinities keep their
    // own text in the first two modes and become "Out of range" only with kText, while a NaN stays
    // "NaN" even there. The mode has no effect on a value in range.
    const Case cases[] = {
        {40000, OutOfRange::kNaN, "NaN"},           {40000, OutOfRange::kNearestLimit, "10.240"},
        {-40000, OutOfRange::kNearestLimit, "-10.240"}, {INFINITY, OutOfRange::kNearestLimit, "Inf"},
        {-INFINITY, OutOfRange::kNaN, "-Inf"},      {noData, OutOfRange::kNaN, "NaN"},
        {noData, OutOfRange::kText, "NaN"},         {INFINITY, OutOfRange::kText, "Out of range"},
        {16000, OutOfRange::kNaN, "5.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(info, 0, c.raw, c.mode), c.text) << c.raw;
}

TEST_F(UnitConvertTest, UserLineFromTwoPoints)
{
    const UnitConvertInfo info = Pressure();
    EXPECT_TRUE(info.IsActive());
    // 8000 counts are 2.5 V, and 2.5 x 50 = 125 mmHg with the user part's one decimal.
    EXPECT_EQ(Text(info.FormatValueWithUnits(0, 8000)), "125.0 mmHg");
    EXPECT_EQ(Text(info.FormatValueWithUnits(kBaseOnly, 8000)), "2.500 V");
    double scaling[2];
    info.GetScaling(0, scaling);
    // The two steps are folded into one factor from counts to user units.
    EXPECT_DOUBLE_EQ(scaling[0], 0.0003125 * 50);
    EXPECT_DOUBLE_EQ(scaling[1], 0);
    EXPECT_EQ(info.Decimals(0), 1);
    EXPECT_EQ(info.Decimals(kBaseOnly), 3);
    UnitConvertInfo::Values values{};
    EXPECT_EQ(info.GetCalibrationValues(0, values), S_OK);
    EXPECT_EQ(values, (UnitConvertInfo::Values{0, 2, 0, 100}));

    // One point: the line through the origin ratio of point 2.
    const UnitConvertInfo one = UnitConvertInfo::FromPoints(
        UnitConvert::PointFlags::kOnePoint, BaseUnitsScaleInfo(), Kel::String(u"V"),
        Points(u"1", u"4", u"0", u"100"), Kel::String(u"mmHg"), 1, 1);
    EXPECT_TRUE(one.onePoint);
    // Point 2 counts as a difference: 100 / 4 = 25, where two ordinary points would give 100 / 3.
    // Point 1 then fixes the offset, 0 - 1 x 25 = -25.
    EXPECT_DOUBLE_EQ(one.user.scale, 25);
    EXPECT_DOUBLE_EQ(one.user.offset, -25);
}

TEST_F(UnitConvertTest, FlagsChooseTheSideThePrefixAndTheOffset)
{
    // Base: mV with an offset; user part in kPa.
    UnitConvertInfo info = UnitConvertInfo::FromPoints(0, BaseUnitsScaleInfo(0.001, 20, 32767, -32767, 2, 7, -1, u"V"),
                                                       Kel::String(u"V"), Points(u"0", u"1000", u"0.005", u"0.025"),
                                                       Kel::String(u"Pa"), 3, 9);
    // The points are read with the prefixes of their sides: 0 to 1000 mV is 0 to 1 V, and 0.005 to
    // 0.025 kPa is 5 to 25 Pa. So the scale is 20 / 1 and the offset 5.
    ASSERT_DOUBLE_EQ(info.user.scale, 20);
    ASSERT_DOUBLE_EQ(info.user.offset, 5);
    struct Case {
        ULONG flags;
        double value; // of 80 counts
        const char* units;
    };
    // 80 counts are (80 + 20) x 0.001 = 0.1 V and 0.1 x 20 + 5 = 7 Pa. kNoOffset drops both
    // offsets, the 20 counts and the 5 Pa, which leaves 1.6 Pa. 0x1000 lies in kUnitsMask but is
    // not kPrefixed, so it gives the same as 0.
    const Case cases[] = {
        {0, 0.1 * 20 + 5, "Pa"},
        {0x1000, 0.1 * 20 + 5, "Pa"},
        {kPrefixed, (0.1 * 20 + 5) * 1e-3, "kPa"},
        {kBaseOnly, 0.1, "V"},
        {kBaseOnly | kPrefixed, 100, "mV"},
        {kNoOffset, 0.08 * 20, "Pa"},
        {kNoOffset | kPrefixed, 0.08 * 20 * 1e-3, "kPa"},
        {kNoOffset | kBaseOnly, 0.08, "V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_NEAR(info.Convert(c.flags, 80), c.value, 1e-12);
        double scaling[2];
        info.GetScaling(c.flags, scaling);
        // The offset is in counts and is added before scaling. For flags 0 the scale is 0.02 and
        // the offset 20 + 5 / 0.02 = 270, and (80 + 270) x 0.02 = 7.
        EXPECT_NEAR((80 + scaling[1]) * scaling[0], c.value, 1e-12);
        EXPECT_EQ(Text(info.UnitsName(c.flags)), c.units);
        // Inverse is told only whether the value is prefixed, so the base-only and offset-free
        // cases have no counterpart to check.
        if (!(c.flags & (kNoOffset | kBaseOnly))) {
            EXPECT_NEAR(info.Inverse(c.value, (c.flags & kPrefixed) != 0), 80, 1e-9);
        }
    }
    float upper = 0, lower = 0;
    info.GetLimits(0, &upper, &lower);
    // With flags 0 the limit comes back in counts, even though the user part is active.
    EXPECT_EQ(upper, 32767.0f);
    info.GetLimits(kBaseOnly | kPrefixed, &upper, &lower);
    // In prefixed base units it is converted: (32767 + 20) x 0.001 V = 32787 mV.
    EXPECT_FLOAT_EQ(upper, (32767 + 20) * 1.0f);
    EXPECT_DOUBLE_EQ(info.PrefixFactor(), 1e-3);
}

TEST_F(UnitConvertTest, DifferencesLeaveTheOffsetOut)
{
    const UnitConvertInfo info = UnitConvertInfo::FromPoints(
        0, BaseUnitsScaleInfo(0.0003125, 100, 32767, -32767, 3, 1, -1, u"V"), Kel::String(u"V"),
        Points(u"0", u"2", u"10", u"110"), Kel::String(u"mmHg"), 1, 1);
    // 8000 counts of difference are 2.5 V or 125 mmHg; neither the 100 counts nor the 10 mmHg of
    // offset come in. The literal is split because the digits after \x94 would otherwise be read
    // as part of the escape.
    EXPECT_EQ(Text(info.FormatDifferenceWithUnits(0, 16000, 8000)), "\xCE\x94" "125.0 mmHg");
    EXPECT_EQ(Text(info.FormatDifference(kBaseOnly, 8000, 16000)), "\xCE\x94-2.500");
    // One value at the limit is enough to refuse the difference, and the units are left off.
    EXPECT_EQ(Text(info.FormatDifferenceWithUnits(0, 32767, 0)), "\xCE\x94Out of range");
    UnitConvertInfo::TextBuffer text;
    info.FormatDifference(16000, 8000, text);
    EXPECT_EQ(Text(Kel::String(text)), "\xCE\x94" "125.0 mmHg");
    // A single value does use both offsets: -100 + 100 counts are 0 V, which is 10 mmHg.
    info.FormatValue(-100, text);
    EXPECT_EQ(Text(Kel::String(text)), "10.0 mmHg");
}

TEST_F(UnitConvertTest, RefusedPointsGiveTheirCodesAndTexts)
{
    using namespace UnitConvert;
    namespace ids = UnitsTextIds;
    struct Case {
        ULONG flags;
        Texts texts;
        HRESULT code;
        UINT message;
        UINT caption;
    };
    // One case for each refusal. 1e999 is too large for a double; in the last case both points are
    // valid numbers, but the slope of 1e300 / 1e-300 overflows. A base difference of 0 has its own
    // code when kOnePoint is set.
    const Case cases[] = {
        {0, Points(u"V", u"2", u"0", u"100"), kBasePoint1NotANumber, ids::kBasePoint1Invalid, ids::kConversionCaption},
        {0, Points(u"0", u"x2", u"0", u"100"), kBasePoint2NotANumber, ids::kBasePoint2Invalid, ids::kConversionCaption},
        {0, Points(u"0", u"2", u"", u"100"), kUserPoint1NotANumber, ids::kUserPoint1Invalid, ids::kConversionCaption},
        {0, Points(u"0", u"2", u"0", u"mmHg"), kUserPoint2NotANumber, ids::kUserPoint2Invalid, ids::kConversionCaption},
        {0, Points(u"1e999", u"2", u"0", u"100"), kBasePoint1OutOfRange, ids::kBasePoint1OutOfRange,
         ids::kInvalidSettingCaption},
        {0, Points(u"0", u"2", u"0", u"-1e999"), kUserPoint2OutOfRange, ids::kUserPoint2OutOfRange,
         ids::kInvalidSettingCaption},
        {0, Points(u"0", u"0", u"0", u"100"), kBasePointsEqual, ids::kBasePointsEqual,
         ids::kInvalidSettingCaption},
        {0, Points(u"0", u"1", u"0", u"0"), kUserPointsEqual, ids::kUserPointsEqual, ids::kInvalidSettingCaption},
        {PointFlags::kOnePoint, Points(u"0", u"0", u"0", u"100"), kZeroBasePoint, ids::kZeroBasePoint,
         ids::kInvalidSettingCaption},
        {0, Points(u"0", u"1e-300", u"0", u"1e300"), kScalingOutOfRange, ids::kScalingOutOfRange,
         ids::kInvalidSettingCaption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            UnitConvertInfo::FromPoints(c.flags, BaseUnitsScaleInfo(), Kel::String(u"V"), c.texts,
                                        Kel::String(u"mmHg"), 1, 1);
            ADD_FAILURE() << "accepted";
        } catch (const XUnitsErr& error) {
            EXPECT_EQ(error.ConversionCode(), c.code);
            // The exception has one general result code for all refusals; ConversionCode tells
            // them apart.
            EXPECT_EQ(error.Code(), ToHResult(0x80048210));
            EXPECT_EQ(Text(error.Message()), Text(UnitsText(c.message)));
            EXPECT_EQ(Text(error.Caption()), Text(UnitsText(c.caption)));
        }

        IAutoKelString* texts[4];
        for (size_t i = 0; i < 4; ++i)
            texts[i] = c.texts[i].Interface();
        const BaseUnitsScaleInfo base;
        // Starts as a pointer that is not null and is never used, so the check below proves that a
        // refusal clears the output.
        IUnitsConversion* made = reinterpret_cast<IUnitsConversion*>(&texts);
        IAutoKelString* message = nullptr;
        IAutoKelString* caption = nullptr;
        // The COM face returns the specific code directly and hands the texts out, where
        // FromPoints throws.
        EXPECT_EQ(Class()->CreateConversionFromPoints(c.flags, &base, Kel::String(u"V").Interface(), texts,
                                                      Kel::String(u"mmHg").Interface(), 1, 1, &made, &message,
                                                      &caption),
                  c.code);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(Text(message), Text(UnitsText(c.message)));
        EXPECT_EQ(Text(caption), Text(UnitsText(c.caption)));
    }

    // Not active and accepting invalid points: made as given.
    const UnitConvertInfo kept = UnitConvertInfo::FromPoints(
        PointFlags::kNotActive | PointFlags::kAcceptInvalidWhileInactive, BaseUnitsScaleInfo(), Kel::String(u"V"),
        Points(u"V", u"2", u"0", u"100"), Kel::String(u"mmHg"), 1, 1);
    EXPECT_FALSE(kept.IsActive());
    EXPECT_EQ(Text(kept.calibrationTexts[0]), "V");
    // kNotActive alone is not enough: the texts are still checked unless the second flag is there.
    EXPECT_THROW(UnitConvertInfo::FromPoints(PointFlags::kNotActive, BaseUnitsScaleInfo(), Kel::String(u"V"),
                                             Points(u"V", u"2", u"0", u"100"), Kel::String(u"mmHg"), 1, 1),
                 XUnitsErr);
}

TEST_F(UnitConvertTest, PointsReadInTheUnitsOfTheirSides)
{
    UnitConvertInfo info;
    info.base.SetPrefixIndex(7);
    // Base side in mV, user side with prefix index 9, so a bare 1 there means 1000 mmHg.
    info.SetUserUnits(9, Kel::String(u"mmHg"), false);
    struct Case {
        Texts texts;
        UnitConvertInfo::Values values;
    };
    // 500 on the base side is 500 mV = 0.5 V. In the second case what is written replaces the
    // side's prefix: "3m" is 0.003, and "100 mmHg" is plain 100, its first m belonging to the
    // name.
    const Case cases[] = {
        // Bare numbers take the side's prefix; a marked difference is a base point too.
        {Points(u"0", u" \u0394500", u"1", u"2"), {0, 0.5, 1000, 2000}},
        // A prefix letter, or the units, written with the number.
        {Points(u"1 V", u"2 kV", u"3m", u"100 mmHg"), {1, 2000, 0.003, 100}},
    };
    for (const Case& c : cases) {
        UnitConvertInfo::Values values{};
        Kel::String message, caption;
        ASSERT_EQ(info.CheckCalibrationTexts(0, c.texts, values, message, caption), S_OK);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ(values[i], c.values[i]) << i;
    }
}

TEST_F(UnitConvertTest, IsUnitsText)
{
    struct Case {
        const char16_t* text;
        bool units;
    };
    // A text counts as units unless a number starts after leading blanks, the no-break space
    // included. A digit may follow a sign, but a separator may not: ".5" is a number and "+.5" is
    // units. Empty and blank texts count as units.
    const Case classic[] = {{u"", true},    {u"  ", true},  {u"12", false},     {u" 1 2", false}, {u"-1", false},
                            {u"+.5", true}, {u".5", false}, {u"\u00A05", false}, {u"-x", true},   {u"V", true},
                            {u"-", true}};
    for (const Case& c : classic)
        EXPECT_EQ(UnitConvert::IsUnitsText(Kel::String(c.text)), c.units) << Text(Kel::String(c.text));
    PinnedLocale comma(u",", u";");
    // The separator is that of the locale, so with a comma set ".5" no longer starts a number.
    EXPECT_FALSE(UnitConvert::IsUnitsText(Kel::String(u",5")));
    EXPECT_TRUE(UnitConvert::IsUnitsText(Kel::String(u".5")));
}

TEST_F(UnitConvertTest, IdenticalConversionsAreOneObject)
{
    UnitConvertUserScaling user;
    user.scale = 50;
    user.active = -1;
    Kel::COMPtr<IUnitsConversion> a = Create(BaseUnitsScaleInfo(), &user);
    Kel::COMPtr<IUnitsConversion> b = Create(BaseUnitsScaleInfo(), &user);
    EXPECT_EQ(a.get(), b.get());
    // One reference for each of the two holders of the shared object.
    EXPECT_EQ(RefCount(a), 2u);
    user.offset = 1;
    Kel::COMPtr<IUnitsConversion> c = Create(BaseUnitsScaleInfo(), &user);
    EXPECT_NE(c.get(), a.get());
    EXPECT_FALSE(UnitConvert::FromInterface(a)->Info().Equals(UnitConvert::FromInterface(c)->Info()));

    // The last release forgets the conversion: a new one starts with one reference.
    c.Reset();
    Kel::COMPtr<IUnitsConversion> again = Create(BaseUnitsScaleInfo(), &user);
    EXPECT_EQ(RefCount(again), 1u);
    // The hash kept by the object must match one computed anew from its values, as finding equal
    // conversions depends on it.
    EXPECT_EQ(UnitConvert::FromInterface(again)->Info().Hash(), UnitConvert::FromInterface(again)->HashValue());
}

TEST_F(UnitConvertTest, AConversionWhoseUserScalingAppliesOverridesTheInputsUnits)
{
    EXPECT_FALSE(Conversion::Default()->OverridesInputUnits());
    UnitConvertUserScaling user;
    user.scale = 20;
    // The scale of 20 alone changes nothing: active is still 0, so the user part does not apply.
    Kel::COMPtr<IUnitsConversion> inactive = Create(BaseUnitsScaleInfo(), &user);
    EXPECT_FALSE(UnitConvert::FromInterface(inactive)->OverridesInputUnits());
    user.active = -1;
    Kel::COMPtr<IUnitsConversion> active = Create(BaseUnitsScaleInfo(), &user);
    EXPECT_TRUE(UnitConvert::FromInterface(active)->OverridesInputUnits());
}

TEST_F(UnitConvertTest, CreateConversionFromAUserRecord)
{
    UnitConvertUserScaling user;
    user.scale = 50;
    user.offset = 10;
    user.decimals = 1;
    user.prefixIndex = 8;
    user.unitFlag = -1;
    user.active = -1;
    Kel::COMPtr<IUnitsConversion> made = Create(BaseUnitsScaleInfo(), &user);
    IAutoKelString* text = nullptr;
    made->FormatValueWithUnits(0, 8000, &text);
    // 2.5 V x 50 + 10 = 135 mmHg.
    EXPECT_EQ(Text(text), "135.0 mmHg");

    IAutoKelString* texts[4] = {};
    // Starts nonzero so that the 0 checked below must have been written by the call.
    VARIANT_BOOL onePoint = -1;
    ASSERT_EQ(made->GetCalibrationTexts(texts, &onePoint), S_OK);
    std::vector<std::string> read;
    for (IAutoKelString* t : texts)
        read.push_back(Text(t));
    // The record has no calibration texts, so they are made from the line: 0 V gives 10 and 1 V
    // gives 50 + 10 = 60. Only the base texts have units.
    EXPECT_EQ(read, (std::vector<std::string>{"0 V", "1 V", "10", "60"}));
    EXPECT_EQ(onePoint, 0);
    double values[4] = {};
    ASSERT_EQ(made->GetCalibrationValues(0, values, nullptr), S_OK);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{0, 1, 10, 60}));

    user.scale = 1e300;
    Kel::COMPtr<IUnitsConversion> clamped = Create(BaseUnitsScaleInfo(), &user);
    UnitConvertUserScaling got;
    clamped->GetInfo(nullptr, nullptr, &got, nullptr);
    // 1e300 does not fit a float, so the user scale is cut to the largest float value.
    EXPECT_EQ(got.scale, FLT_MAX);

    Kel::COMPtr<IUnitsConversion> plain = Create(BaseUnitsScaleInfo(), nullptr);
    // Without a user part the user name passed by Create has no effect either, and the shared
    // default object comes back.
    EXPECT_EQ(plain.get(), static_cast<IUnitsConversion*>(Conversion::Default()));
}

TEST_F(UnitConvertTest, ReplaceBaseLeavesOtherHoldersTheOldConversion)
{
    UnitConvertUserScaling user;
    user.active = -1;
    Kel::COMPtr<IUnitsConversion> kept = Create(BaseUnitsScaleInfo(), &user);
    IUnitsConversion* changed = kept.get();
    // ReplaceBase gives up the reference in changed and puts another conversion there; kept needs
    // a reference that this does not touch.
    changed->AddRef();
    BaseUnitsScaleInfo range;
    range.SetRange(8);
    ASSERT_EQ(Class()->ReplaceBase(&changed, &range, Kel::String(u"A").Interface()), S_OK);
    Kel::COMPtr<IUnitsConversion> held = Adopt(changed);
    EXPECT_NE(held.get(), kept.get());
    BaseUnitsScaleInfo base;
    IAutoKelString* name = nullptr;
    held->GetInfo(&base, &name, nullptr, nullptr);
    EXPECT_EQ(Text(name), "A");
    EXPECT_EQ(base.prefixIndex, 7);
    kept->GetInfo(&base, nullptr, nullptr, nullptr);
    // The shared object itself was not edited: the old holder still sees prefix index 1, while
    // range 8 gave the new conversion index 7.
    EXPECT_EQ(base.prefixIndex, 1);
    // Shows that the extra reference on the old conversion was released.
    EXPECT_EQ(RefCount(kept), 1u);
}

TEST_F(UnitConvertTest, RenameCopyAndUnitsOfTheSides)
{
    UnitConvertInfo info;
    info.base.SetRange(8);
    info.RenameUnits(Kel::String(u"mmHg"), 5);
    EXPECT_TRUE(info.IsActive());
    EXPECT_EQ(info.creationFlags, 5);
    // Range 8 has the prefix "m", and the renamed unit takes it over: "m" followed by "mmHg".
    EXPECT_EQ(Text(info.userUnits.displayed), "mmmHg");
    EXPECT_EQ(info.user.decimals, 1);
    EXPECT_EQ(Text(info.calibrationTexts[3]), "1 mmHg");
    UnitConvertInfo::Values values{};
    ASSERT_EQ(info.GetCalibrationValues(0, values), S_OK);
    // Renaming gives a one-to-one line, 0 to 0 and 1 to 1; with kPrefixed the same points are in
    // thousandths, so 1 becomes 1000.
    EXPECT_EQ(values, (UnitConvertInfo::Values{0, 1, 0, 1}));
    ASSERT_EQ(info.GetCalibrationValues(kPrefixed, values), S_OK);
    EXPECT_EQ(values, (UnitConvertInfo::Values{0, 1000, 0, 1000}));

    const UnitInfo user = info.GetUnit(0);
    EXPECT_EQ(Text(user.name), "mmHg");
    EXPECT_EQ(user.prefixIndex, 7);
    EXPECT_EQ(user.flags, 1u);
    EXPECT_EQ(Text(info.GetUnit(kBaseOnly).name), "V");
    info.SetUserUnits(UnitInfo{0, 9, Kel::String(u"Pa")});
    EXPECT_EQ(Text(info.UnitsName(kPrefixed)), "kPa");
    EXPECT_EQ(info.GetUserUnit().flags, 0u);

    UnitConvertInfo other = Pressure();
    UnitConvertInfo target;
    // Both have the default base part, so the user part is taken over and the two become equal.
    EXPECT_TRUE(target.CopyUserPartIfSameBase(other));
    EXPECT_TRUE(target.Equals(other));
    target.base.SetUnits(Kel::String(u"A"));
    UnitConvertInfo untouched = target;
    // The base parts now differ in units and range. A refused copy must leave the target as it
    // was.
    EXPECT_FALSE(target.CopyUserPartIfSameBase(info));
    EXPECT_TRUE(target.Equals(untouched));
}

// A units conversion of someone else.
class ForeignConversion final : public IUnitsConversion {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the counts are fixed and Release never deletes.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetScaling(ULONG, double*) override { return E_NOTIMPL; }
    HRESULT GetUnitsName(ULONG, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT Convert(ULONG, double, double*) override { return E_NOTIMPL; }
    HRESULT FormatValue(ULONG, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatDifference(ULONG, double, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatValueWithUnits(ULONG, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT FormatDifferenceWithUnits(ULONG, double, double, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetDecimals(LONG*) override { return E_NOTIMPL; }
    HRESULT GetInfo(BaseUnitsScaleInfo*, IAutoKelString**, UnitConvertUserScaling*, IAutoKelString**) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetLimits(ULONG, float*, float*) override { return E_NOTIMPL; }
    HRESULT GetPrefixFactor(double*) override { return E_NOTIMPL; }
    HRESULT GetCalibrationTexts(IAutoKelString**, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsActive(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetUnitName(ULONG, IUnitName**) override { return E_NOTIMPL; }
    HRESULT GetCalibrationValues(ULONG, double*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

TEST_F(UnitConvertTest, HandlesHoldOurConversionsOrTheDefault)
{
    Conversion* pressure = Conversion::Intern(Pressure());
    UnitConvHandle handle;
    EXPECT_EQ(handle.Get(), Conversion::Default());
    UnitConvert::Assign(handle, pressure);
    EXPECT_EQ(handle.Get(), pressure);
    // One reference from Intern and one held by the handle.
    EXPECT_EQ(RefCount(pressure), 2u);
    EXPECT_EQ(&UnitConvert::Of(handle), pressure);

    ForeignConversion foreign;
    UnitConvert::Assign(handle, &foreign);
    // A conversion of another class is not kept: the handle falls back to the default and lets go
    // of the one it held.
    EXPECT_EQ(handle.Get(), Conversion::Default());
    EXPECT_EQ(RefCount(pressure), 1u);
    UnitConvert::Assign(handle, pressure);
    UnitConvert::Assign(handle, nullptr);
    EXPECT_EQ(&UnitConvert::Of(handle), Conversion::Default());

    EXPECT_TRUE(UnitConvert::AssignInfo(handle, Pressure()));
    // AssignInfo finds the existing object because the test's own reference kept it alive. It
    // returns true only when the handle changes, so the second call gives false and adds no
    // reference.
    EXPECT_EQ(handle.Get(), pressure);
    EXPECT_FALSE(UnitConvert::AssignInfo(handle, Pressure()));
    EXPECT_EQ(RefCount(pressure), 2u);
    handle.Assign(nullptr);
    pressure->Release();
}

TEST_F(UnitConvertTest, FacesOfAConversion)
{
    Kel::COMPtr<IUnitsConversion> held = Adopt<IUnitsConversion>(Conversion::Intern(Pressure()));
    Kel::COMPtr<IUnitName> unit;
    ASSERT_EQ(held->GetUnitName(0, unit.ClearForOutput()), S_OK);
    EXPECT_EQ(Text(UnitInfoOf(unit).name), "mmHg");
    // ClearForOutput releases the unit from the call before, so the same pointer can be filled
    // again.
    ASSERT_EQ(held->GetUnitName(kBaseOnly, unit.ClearForOutput()), S_OK);
    EXPECT_EQ(Text(UnitInfoOf(unit).name), "V");
    EXPECT_EQ(UnitInfoOf(unit).flags, 1u);

    EXPECT_EQ(held->GetInfo(nullptr, nullptr, nullptr, nullptr), S_OK);
    VARIANT_BOOL active = 0;
    EXPECT_EQ(held->IsActive(&active), S_OK);
    // COM's true is -1, so a comparison with 1 would fail.
    EXPECT_EQ(active, VARIANT_TRUE);
    LONG decimals = 0;
    held->GetDecimals(&decimals);
    EXPECT_EQ(decimals, 1);
    IAutoKelString* name = nullptr;
    held->GetUnitsName(kBaseOnly | kPrefixed, &name);
    // The default base has prefix index 1, so kPrefixed adds no letter.
    EXPECT_EQ(Text(name), "V");
    double value = 0;
    held->Convert(0, 8000, &value);
    EXPECT_DOUBLE_EQ(value, 125);
    // Here a null output is refused, unlike in GetInfo, where each output is optional.
    EXPECT_EQ(held->Convert(0, 8000, nullptr), E_INVALIDARG);
    EXPECT_EQ(held->FormatValue(0, 1, nullptr), E_INVALIDARG);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(held->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM identity: asking for IUnknown must give the same address as the face in use.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(held.get()));
    unknown->Release();
}

TEST_F(UnitConvertTest, ClassObjectIsRegisteredAsUnits)
{
    const TQuonId id = UnitConvert::UnitConvertClassId();
    EXPECT_EQ(Quon::NumberOf(id), 0);
    // The family number is looked up by GUID at run time, so the test compares with the lookup and
    // not with a constant.
    EXPECT_EQ(Quon::FamilyOf(id), QueryDynamicId(UnitConvert::kUnitConvertFamily_GUID));
    EXPECT_NE(Quon::FamilyOf(id), 0);
    IQuonClassObject* object = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(id, IQuonClassObject::iid, reinterpret_cast<void**>(&object)), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(object->GetClassName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Units");
    // The name is a BSTR that now belongs to the caller.
    SysFreeString(name);
    ASSERT_NE(Class(), nullptr);

    Kel::COMPtr<IUnitName> unit;
    ASSERT_EQ(Class()->CreateUnitName(7, Kel::String(u"V").Interface(), 5, unit.ClearForOutput()), S_OK);
    // Flags of 5 are reduced to 1, as UnitEntry::SetFlags does.
    EXPECT_EQ(UnitInfoOf(unit).flags, 1u);
    EXPECT_EQ(Text(UnitInfoName(UnitInfoOf(unit), true)), "mV");
    IUnitName* none = nullptr;
    // A missing name is refused and leaves the output null.
    EXPECT_EQ(Class()->CreateUnitName(7, nullptr, 0, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Class()->CreateUnitName(7, Kel::String(u"V").Interface(), 0, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace units_test
