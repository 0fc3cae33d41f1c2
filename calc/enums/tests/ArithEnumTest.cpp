// The arithmetic and comparison enumerators through their class objects: operation tables,
// output units, constants and parameter texts, and reading in any steps.
#include <bit>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "calc/enums/tests/EnumTestSupport.h"

namespace calc_enums_test {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives each test a fresh recording with one record of three segments, 1000 samples each, and
// helpers that run a single sample through an enumerator.
class ArithEnumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = calc_test::MakeRecording();
        recording->AddRecord({1000, 1000, 1000});
    }
    Made Make(CalcEnumRow row, const char16_t* params) { return MakeEnum(row, params, recording.get()); }

    // One output of a one-source enumerator for x.
    float One(CalcEnumRow row, const char16_t* params, float x)
    {
        Made made = Make(row, params);
        auto source = calc_test::MakeArraySource({x});
        EXPECT_EQ(StartOn(made.calc, {source.source}), S_OK);
        // A value no case expects, so an output that was never written shows up as a failure.
        float out = -12345;
        int32_t fetched = 0;
        EXPECT_EQ(made.values->Next(1, &out, &fetched), S_OK);
        return out;
    }
    float Two(int code, float a, float b)
    {
        // Writes the code as two digits, so 24 becomes the text "24"; it holds for codes from 0 to
        // 99.
        const std::u16string text = std::u16string(u"") + static_cast<char16_t>(u'0' + code / 10) +
                                    static_cast<char16_t>(u'0' + code % 10);
        Made made = Make(CalcEnumRow::BinaryOpArith, text.c_str());
        auto sa = calc_test::MakeArraySource({a});
        auto sb = calc_test::MakeArraySource({b});
        EXPECT_EQ(StartOn(made.calc, {sa.source, sb.source}), S_OK);
        float out = -12345;
        int32_t fetched = 0;
        EXPECT_EQ(made.values->Next(1, &out, &fetched), S_OK);
        return out;
    }

    // Make hands out the bare pointer, so the fixture keeps the recording alive until the test is
    // over.
    Kel::COMPtr<calc_test::FakeRecording> recording;
};

// One row of the binary table: the operation code, both inputs and the sample they must give.
struct Case {
    int code;
    float a;
    float b;
    float expected;
};

// Compares one sample with its expected value. NaN equals nothing, itself included, so it is
// tested by kind; 0 and -0 compare equal, so the sign bit is checked separately.
void ExpectSample(float got, float expected, const char* what, int code)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << what << " code " << code << " gave " << got;
    else {
        EXPECT_EQ(got, expected) << what << " code " << code;
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << what << " code " << code << " sign";
    }
}

TEST_F(ArithEnumTest, BinaryOperationsGiveTheIeeeResults)
{
    // The rows show what the codes do: 21 adds, 22 subtracts, 23 multiplies, 24 divides, 25 raises
    // a to the power b, and 26 takes the remainder with the sign of a, so -7 and 3 give -1. 27
    // gives 1 unless a is less than b, which is why a NaN on either side gives 1.
    const Case cases[] = {
        {21, 1, 2, 3},         {21, kInf, -kInf, kNaN}, {21, -0.0f, -0.0f, -0.0f}, {21, kNaN, 1, kNaN},
        {22, 0.0f, 0.0f, 0.0f}, {22, 5, 7, -2},         {22, kInf, kInf, kNaN},
        {23, -0.0f, 5, -0.0f}, {23, kInf, 0, kNaN},     {23, 3, -2, -6},
        {24, 1, 0, kInf},      {24, -1, 0, -kInf},      {24, 1, -0.0f, -kInf},     {24, 0, 0, kNaN},
        {24, 1, 3, 1.0f / 3},  {25, 2, 10, 1024},       {25, 0, 0, 1},             {25, -8, 1.0f / 3, kNaN},
        {25, kNaN, 0, 1},      {26, 5.5f, 2, 1.5f},     {26, 5, 0, kNaN},          {26, -7, 3, -1},
        {26, kInf, 2, kNaN},   {27, 1, 2, 0},           {27, 2, 2, 1},             {27, 3, 2, 1},
        {27, kNaN, 1, 1},      {27, 1, kNaN, 1},        {27, -0.0f, 0.0f, 1},      {27, -kInf, kInf, 0},
    };
    for (const Case& c : cases)
        ExpectSample(Two(c.code, c.a, c.b), c.expected, "binary", c.code);
}

TEST_F(ArithEnumTest, OneSourceOperationsTakeTheConstantOnEitherSide)
{
    // 7 negates and needs no constant. The others use x and the constant c: 8 is x + c, 9 x * c,
    // 10 c - x, 11 x - c, 12 c / x, 13 x / c, 14 c to the power x, 15 x to the power c, 16 the
    // remainder of x by c and 17 that of c by x. 18 gives 0 only when x is less than c, 19 only
    // when x is greater, so NaN gives 1 in both.
    const struct {
        const char16_t* params;
        float x;
        float expected;
    } cases[] = {
        {u"7", 3, -3},         {u"7", -0.0f, 0.0f},    {u"8 2", 3, 5},        {u"9 2", 3, 6},
        {u"10 10", 3, 7},      {u"11 10", 3, -7},      {u"12 10", 4, 2.5f},   {u"12 1", 0, kInf},
        {u"13 10", 4, 0.4f},   {u"13 0", -1, -kInf},   {u"14 2", 3, 8},       {u"15 2", 3, 9},
        {u"16 3", 7, 1},       {u"16 0", 7, kNaN},     {u"17 3", 7, 3},       {u"17 7", 3, 1},
        {u"17 7", 0, kNaN},    {u"18 2", 1, 0},        {u"18 2", 2, 1},       {u"18 2", kNaN, 1},
        {u"19 2", 3, 0},       {u"19 2", 2, 1},        {u"19 2", kNaN, 1},    {u"19 nan", 1, 1},
        {u"8 -inf", 1, -kInf}, {u"9 inf", 0, kNaN},
    };
    for (const auto& c : cases)
        ExpectSample(One(CalcEnumRow::UnaryOpArith, c.params, c.x), c.expected, Kel::String(c.params).NarrowText(), 0);
}

TEST_F(ArithEnumTest, StandardFunctionsAsTheTableWritesThem)
{
    // 2.5 and -2.5 lie outside the domain of asin and acos, and the negative inputs outside that
    // of the logarithms, so the NaN results are covered along with the ordinary ones. Zero gives
    // the logarithms minus infinity.
    const float inputs[] = {0.0f, 0.5f, -0.5f, 2.5f, -2.5f, kNaN};
    // The library functions themselves, at every input.
    double (*const library[])(double) = {std::sin,  std::cos, std::tan, std::asin, std::acos,
                                          std::atan, std::log, std::log10, std::exp};
    // The library array is in code order, so code 1 is sin at index 0 and code 9 is exp at index
    // 8.
    for (int code = 1; code <= 9; ++code)
        for (float x : inputs) {
            const std::u16string text(1, static_cast<char16_t>(u'0' + code));
            ExpectSample(One(CalcEnumRow::StdUnaryFuncEnum, text.c_str(), x),
                         static_cast<float>(library[code - 1](x)), "function", code);
        }
    // Codes 10 to 16 have no entry in the array above. 10 is a sign that gives 1 for zero and NaN,
    // 11 the square root, 12 the magnitude, which leaves -0 as it is, 13 degrees to radians and 14
    // radians to degrees. 15 rounds halves upwards, so -2.5 gives -2 and -0.5 gives 0, while 16
    // takes 2.5 to 2 and -0.5 to -0.
    const struct {
        const char16_t* code;
        float x;
        float expected;
    } cases[] = {
        {u"10", 0, 1},          {u"10", -0.0f, 1},     {u"10", kNaN, 1},        {u"10", -0.5f, -1},
        {u"10", 2.5f, 1},       {u"11", -1, kNaN},     {u"11", 2.5f, std::sqrt(2.5f)},
        {u"11", -0.0f, -0.0f},  {u"12", -0.0f, -0.0f}, {u"12", -2.5f, 2.5f},    {u"12", kNaN, kNaN},
        {u"13", 90, 1.5707964f}, {u"13", 180, 3.1415927f}, {u"14", 0.5f, static_cast<float>(0.5 / 0.017453292519943295)},
        {u"15", 2.5f, 3},       {u"15", -2.5f, -2},    {u"15", 0.5f, 1},        {u"15", -0.5f, 0},
        {u"15", kNaN, kNaN},    {u"16", 2.5f, 2},      {u"16", -2.5f, -2},      {u"16", -0.5f, -0.0f},
        {u"16", 0.5f, 0},       {u"16", kNaN, kNaN},   {u"7", -1, kNaN},        {u"8", 0, -kInf},
        {u"4", 2.5f, kNaN},
    };
    for (const auto& c : cases)
        ExpectSample(One(CalcEnumRow::StdUnaryFuncEnum, c.code, c.x), c.expected, Kel::String(c.code).NarrowText(), 0);
}

// A block goes through the vectorised functions where the build has them: every sample must
// still be the double-precision library result rounded to float, special values included.
TEST_F(ArithEnumTest, StandardFunctionsOverABlockGiveTheLibraryResultForEverySample)
{
    // The list opens with special and edge values: 1e-40 is subnormal in float, exp of 88.8 is too
    // large for a float and becomes infinity, and exp of -104 is so small that it rounds to 0.
    std::vector<float> inputs = {0.0f, -0.0f, kInf, -kInf, kNaN, 1e-40f, -1e-40f, 1, -1, 88.8f, -104, 1e30f};
    uint32_t state = 12345;
    while (inputs.size() < 20000) {
        // A fixed seed and a generator that wraps at 32 bits give the same inputs on every run, so
        // a failure can be repeated.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, and dividing by 2 to the 24th gives a value from
        // 0 up to but not including 1.
        const float unit = static_cast<float>(state >> 8) / 16777216.0f;
        // Odd places get values within 1.25 of zero, which cover the domain of asin and acos and a
        // little beyond it; even places get values within 30 of zero for the other functions.
        inputs.push_back(inputs.size() % 2 ? (unit - 0.5f) * 2.5f : (unit - 0.5f) * 60);
    }
    double (*const library[])(double) = {std::sin,  std::cos, std::tan, std::asin, std::acos,
                                          std::atan, std::log, std::log10, std::exp};
    for (int code = 1; code <= 9; ++code) {
        Made made = Make(CalcEnumRow::StdUnaryFuncEnum, std::u16string(1, static_cast<char16_t>(u'0' + code)).c_str());
        auto source = calc_test::MakeArraySource(inputs);
        ASSERT_EQ(StartOn(made.calc, {source.source}), S_OK);
        std::vector<float> out(inputs.size());
        int32_t fetched = 0;
        // One call takes the whole input, so the samples go through as a block and not one by one.
        ASSERT_EQ(made.values->Next(static_cast<int32_t>(out.size()), out.data(), &fetched), S_OK);
        int wrong = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const float expected = static_cast<float>(library[code - 1](inputs[i]));
            // Comparing bits tells -0 from 0, which == would not; where NaN is expected, any NaN
            // will do. Misses are counted so that a broken function gives one message instead of
            // thousands.
            if (std::isnan(expected) ? !std::isnan(out[i]) : std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(expected))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "function " << code;
    }
}

// The operations run in float over a block: every sample must be the double result rounded to
// float, bit for bit, over inputs of every magnitude (tiny, huge, subnormal) and special values.
TEST_F(ArithEnumTest, OperationsOverABlockGiveTheDoubleResultRoundedForEverySample)
{
    // a and b are paired by index, so the first rows set special values against each other:
    // infinity with 0 gives NaN as a product, and 3e38 + 3e38 is finite as a double but infinity
    // once rounded to float.
    std::vector<float> a = {0.0f, -0.0f, kInf, -kInf, kNaN, 1e-40f, -1e-45f, 3e38f, -3e38f, 1, 3, 1e-30f};
    std::vector<float> b = {-0.0f, kInf, 0.0f, -kInf, 2, 1e-40f, 3e38f, 3e38f, 1e-10f, kNaN, 1e-20f, 1e30f};
    uint32_t state = 777;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Any finite float: a random mantissa and sign under a random exponent.
        const uint32_t bits = state & 0xFFFFFFFFu;
        const float value = std::bit_cast<float>(bits);
        // An exponent with all bits set means infinity or NaN; such a pattern is replaced by a
        // plain value from -500.5 to 498.5, so the special values come only from the lists above.
        return std::isfinite(value) ? value : static_cast<float>(bits % 1000) - 500.5f;
    };
    while (a.size() < 5000) {
        a.push_back(next());
        // Each third b is three quarters of its a. Two random exponents are usually far apart, and
        // then the smaller number hardly affects a sum; the close pairs make both operands count.
        b.push_back(a.size() % 3 ? next() : a.back() * 0.75f);
    }
    auto check = [](const std::vector<float>& out, const std::vector<float>& expected, const std::string& what) {
        int wrong = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::isnan(expected[i]) ? !std::isnan(out[i]) : std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(expected[i]))
                ++wrong;
        EXPECT_EQ(wrong, 0) << what;
    };
    // Reads everything in one call; S_OK stands for a full read, so a short one fails here before
    // the samples are compared.
    auto pull = [&](Made& made, size_t count) {
        std::vector<float> out(count);
        int32_t fetched = 0;
        EXPECT_EQ(made.values->Next(static_cast<int32_t>(count), out.data(), &fetched), S_OK);
        return out;
    };
    // In the order of codes 21 to 24. The operands are widened to double, and the result is
    // rounded to float once, when it is stored in expected.
    double (*const pairs[])(double, double) = {[](double x, double y) { return x + y; },
                                               [](double x, double y) { return x - y; },
                                               [](double x, double y) { return x * y; },
                                               [](double x, double y) { return x / y; }};
    for (int code = 21; code <= 24; ++code) {
        const std::u16string text{static_cast<char16_t>(u'2'), static_cast<char16_t>(u'0' + code % 10)};
        Made made = Make(CalcEnumRow::BinaryOpArith, text.c_str());
        auto sa = calc_test::MakeArraySource(a);
        auto sb = calc_test::MakeArraySource(b);
        ASSERT_EQ(StartOn(made.calc, {sa.source, sb.source}), S_OK);
        std::vector<float> expected;
        for (size_t i = 0; i < a.size(); ++i)
            expected.push_back(static_cast<float>(pairs[code - 21](a[i], b[i])));
        check(pull(made, a.size()), expected, Kel::String(text.c_str()).NarrowText());
    }
    // Constants a float holds exactly and one it does not (0.1).
    for (const char16_t* constant : {u"3", u"0.5", u"1e-40", u"0.1", u"inf"})
        for (int code = 8; code <= 13; ++code) {
            // Codes below 10 take one digit and the others a leading 1, so with the constant added
            // the texts run from "8 3" to "13 inf".
            std::u16string text = code < 10 ? std::u16string{static_cast<char16_t>(u'0' + code)}
                                            : std::u16string{u'1', static_cast<char16_t>(u'0' + code % 10)};
            text += u" ";
            text += constant;
            Made made = Make(CalcEnumRow::UnaryOpArith, text.c_str());
            auto sa = calc_test::MakeArraySource(a);
            ASSERT_EQ(StartOn(made.calc, {sa.source}), S_OK);
            // The expected values use the constant as the enumerators' own reader gives it, in
            // double: 0.1 as a double is not 0.1 as a float, and rounding it first could change
            // the last bit of a result.
            const double c = ArithEnums::ReadCalcConstant(Kel::String(constant));
            std::vector<float> expected;
            for (float x : a) {
                const double v = x;
                // The same operations as in the one-source table: 10 and 12 have the constant on
                // the left, 11 and 13 on the right.
                const double r = code == 8 ? v + c : code == 9 ? v * c : code == 10 ? c - v : code == 11 ? v - c
                               : code == 12 ? c / v : v / c;
                expected.push_back(static_cast<float>(r));
            }
            check(pull(made, a.size()), expected, Kel::String(text.c_str()).NarrowText());
        }
    for (const char16_t* code : {u"11", u"12"}) {
        Made made = Make(CalcEnumRow::StdUnaryFuncEnum, code);
        auto sa = calc_test::MakeArraySource(a);
        ASSERT_EQ(StartOn(made.calc, {sa.source}), S_OK);
        std::vector<float> expected;
        // The second character tells the codes apart: "11" is the square root and "12" the
        // magnitude. Testing x < 0 leaves -0 and NaN unchanged, where a plain absolute value would
        // clear the sign of -0.
        for (float x : a)
            expected.push_back(static_cast<float>(code[1] == u'1' ? std::sqrt(double{x}) : double{x} < 0 ? -double{x} : double{x}));
        check(pull(made, a.size()), expected, Kel::String(code).NarrowText());
    }
}

TEST_F(ArithEnumTest, OutputUnitsFollowTheOperation)
{
    // A sum or difference keeps the unit only if both sources have the same one, and case matters,
    // so mV with mv gives none. A product joins the units with a dot and a quotient with a slash,
    // powers and comparisons have none, and the remainder keeps the first source's unit.
    const struct {
        const char16_t* code;
        const char16_t* u1;
        const char16_t* u2;
        const char16_t* expected;
    } cases[] = {
        {u"22", u"mV", u"mV", u"mV"}, {u"23", u"mV", u"mV", u"mV.mV"}, {u"21", u"V", u"A", u""},
        {u"24", u"V", u"A", u"V/A"},  {u"25", u"V", u"V", u""},        {u"27", u"V", u"V", u""},
        {u"21", u"V", u"mV", u""},    {u"26", u"V", u"A", u"V"},       {u"21", u"mV", u"mv", u""},
    };
    for (const auto& c : cases) {
        Made made = Make(CalcEnumRow::BinaryOpArith, c.code);
        auto a = calc_test::MakeArraySource({1});
        auto b = calc_test::MakeArraySource({1});
        ASSERT_EQ(StartOn(made.calc, {a.source, b.source}, {Kel::String(c.u1), Kel::String(c.u2)}), S_OK);
        EXPECT_EQ(Units(made.calc), Kel::String(c.expected)) << Kel::String(c.code).NarrowText();
    }
    // One source: the functions keep the source's units, the window has none.
    for (const auto& [row, params, expected] :
         {std::tuple{CalcEnumRow::UnaryOpArith, u"9 2", u"mV"}, std::tuple{CalcEnumRow::StdUnaryFuncEnum, u"1", u"mV"},
          std::tuple{CalcEnumRow::WindowUnaryEnum, u"0 1", u""}}) {
        Made made = Make(row, params);
        auto a = calc_test::MakeArraySource({1});
        ASSERT_EQ(StartOn(made.calc, {a.source}, {Kel::String(u"mV")}), S_OK);
        EXPECT_EQ(Units(made.calc), Kel::String(expected));
    }
}

// A decimal comma for the program's user.
class CommaPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

TEST_F(ArithEnumTest, ConstantsReadTheSameInAnyLocale)
{
    // The new locale owns the facet and deletes it. The former global locale is kept so that the
    // end of the test can put it back.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    // "2,5" must read as 2: parsing stops at the comma even though the global locale now uses it
    // as the decimal point. Text without a number gives NaN, and -0 keeps its sign.
    const struct {
        const char16_t* text;
        float expected;
    } cases[] = {{u"-INF", -kInf}, {u"inf", kInf}, {u"1#QNAN", kNaN}, {u"NaN", kNaN}, {u"2.5e3", 2500},
                 {u"2,5", 2},      {u"", kNaN},    {u"abc", kNaN},    {u"-0", -0.0f}, {u" 17 ", 17}};
    for (const auto& c : cases) {
        Made made = Make(CalcEnumRow::ConstEnum, c.text);
        // Any text is accepted as a constant; an unreadable one shows only in the samples, as NaN.
        EXPECT_EQ(made.params, S_OK);
        ASSERT_EQ(StartOn(made.calc, {}), S_OK);
        float out[3] = {};
        int32_t fetched = 0;
        EXPECT_EQ(made.values->Next(3, out, &fetched), S_OK);
        for (float value : out)
            ExpectSample(value, c.expected, Kel::String(c.text).NarrowText(), 0);
    }
    // A missing constant: x plus nothing is no value everywhere.
    Made made = Make(CalcEnumRow::UnaryOpArith, u"8");
    EXPECT_EQ(made.params, S_OK);
    auto source = calc_test::MakeArraySource({1, 2, 3});
    ASSERT_EQ(StartOn(made.calc, {source.source}), S_OK);
    for (float value : Pull(made.values, 3, 3))
        EXPECT_TRUE(std::isnan(value));
    // Window bounds are plain numbers in the classic locale too.
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"0.5 2.5", 1), 1);
    std::locale::global(before);
}

TEST_F(ArithEnumTest, CodesOutOfRangeAreRefusedAndTheTextKept)
{
    // The rows sit at the edges of the ranges: 21 to 27 for two sources, 7 to 19 for one source
    // and 1 to 16 for the functions. A text with no number is refused where a code is needed,
    // while "19" without its constant is accepted.
    const struct {
        CalcEnumRow row;
        const char16_t* text;
        HRESULT expected;
    } cases[] = {
        {CalcEnumRow::BinaryOpArith, u"20", E_FAIL}, {CalcEnumRow::BinaryOpArith, u"28", E_FAIL},
        {CalcEnumRow::BinaryOpArith, u"", E_FAIL},   {CalcEnumRow::BinaryOpArith, u"27", S_OK},
        {CalcEnumRow::UnaryOpArith, u"6 1", E_FAIL}, {CalcEnumRow::UnaryOpArith, u"20 1", E_FAIL},
        {CalcEnumRow::UnaryOpArith, u"19", S_OK},    {CalcEnumRow::StdUnaryFuncEnum, u"0", E_FAIL},
        {CalcEnumRow::StdUnaryFuncEnum, u"17", E_FAIL}, {CalcEnumRow::StdUnaryFuncEnum, u"x", E_FAIL},
        {CalcEnumRow::Random, u"seed", S_OK},        {CalcEnumRow::WindowEnum, u"anything", S_OK},
        {CalcEnumRow::SampleTimeEnum, u"", S_OK},
    };
    for (const auto& c : cases) {
        Made made = Make(c.row, c.text);
        EXPECT_EQ(made.params, c.expected) << Kel::String(c.text).NarrowText();
        // The text must come back unchanged whether or not it was accepted.
        Kel::String stored;
        EXPECT_EQ(made.calc->GetParams(stored.OutArg()), S_OK);
        EXPECT_EQ(stored, Kel::String(c.text));
    }
    // A refused code computes the no-value sample.
    const float refused = One(CalcEnumRow::StdUnaryFuncEnum, u"99", 1);
    uint32_t bits = 0;
    // The exact bit pattern matters here, and a comparison by value could not tell one NaN from
    // another.
    std::memcpy(&bits, &refused, 4);
    EXPECT_EQ(bits, kCalcNoValueBits);
}

TEST_F(ArithEnumTest, WindowsCompareAgainstBothBounds)
{
    Made made = Make(CalcEnumRow::WindowEnum, u"");
    // a is tested against the lower bound b, which is included, and the upper bound c, which is
    // not: with bounds 1 and 3, the values 1 and 2 give 1 and 3 gives 0. A NaN in any of the three
    // gives 0.
    auto a = calc_test::MakeArraySource({1, 2, 3, kNaN, 2, 2});
    auto b = calc_test::MakeArraySource({1, 1, 1, 1, kNaN, 1});
    auto c = calc_test::MakeArraySource({3, 3, 3, 3, 3, kNaN});
    ASSERT_EQ(StartOn(made.calc, {a.source, b.source, c.source}), S_OK);
    EXPECT_EQ(Pull(made.values, 6, 6), (std::vector<float>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Units(made.calc), Kel::String(u""));
    // Too few sources cannot be compared.
    Made few = Make(CalcEnumRow::WindowEnum, u"");
    // Two sources leave the upper bound out. The start fails, and a read after the failed start
    // must fail as well.
    EXPECT_EQ(StartOn(few.calc, {a.source, b.source}), E_FAIL);
    float out = 0;
    int32_t fetched = 0;
    EXPECT_EQ(few.values->Next(1, &out, &fetched), E_FAIL);

    // The same window with its bounds in the text: 1 is inside and 3 is outside. If one or both
    // bounds are missing, the result is 0.
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"1 3", 1), 1);
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"1 3", 3), 0);
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"1 3", kNaN), 0);
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"1", 2), 0);
    EXPECT_EQ(One(CalcEnumRow::WindowUnaryEnum, u"", 2), 0);
}

TEST_F(ArithEnumTest, SampleTimeCountsSecondsFromTheRecordsStart)
{
    Made made = Make(CalcEnumRow::SampleTimeEnum, u"");
    // Segment 2 follows two segments of 1000 samples, so its first sample is number 2000, and at
    // 0.001 seconds a sample its time is 2.0.
    ASSERT_EQ(StartOn(made.calc, {}, {}, 2, 0.001), S_OK);
    const std::vector<float> times = Pull(made.values, 3, 3);
    // The expected times are multiplied in double and then rounded, since adding up a float step
    // would drift away from these values.
    EXPECT_EQ(times, (std::vector<float>{2.0f, static_cast<float>(2001 * 0.001), static_cast<float>(2002 * 0.001)}));
}

TEST_F(ArithEnumTest, ASourcelessSkipStopsAtTheRecordsStart)
{
    Made made = Make(CalcEnumRow::ConstEnum, u"1");
    ASSERT_EQ(StartOn(made.calc, {}), S_OK);
    Pull(made.values, 4, 4);
    int32_t skipped = 0;
    // Four samples were read, so only four of the nine steps back are possible: the skip reports
    // -4 with S_FALSE and the position ends at 0.
    EXPECT_EQ(made.values->Skip(-9, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -4);
    int32_t position = -1;
    made.values->GetPosition(&position);
    EXPECT_EQ(position, 0);
    VARIANT_BOOL complete = VARIANT_FALSE;
    // With no source that could still grow, the output is reported as complete.
    EXPECT_EQ(made.values->MayGrow(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
}

// Every enumerator read whole, one by one and in blocks gives the same output; so does a
// clone taken part way.
TEST_F(ArithEnumTest, EveryEnumeratorGivesTheSameOutputInAnySteps)
{
    std::vector<float> a(3000);
    std::vector<float> b(3000);
    std::vector<float> c(3000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::sin(static_cast<float>(i) * 0.01f) * 3;
        // b runs from -8 to 8 and passes through 0, so the division also gives infinities, and as
        // the lower window bound it lies on both sides of a.
        b[i] = static_cast<float>(i % 17) - 8;
        c[i] = 2;
    }
    const struct {
        CalcEnumRow row;
        const char16_t* params;
        int sources;
    } cases[] = {{CalcEnumRow::BinaryOpArith, u"24", 2}, {CalcEnumRow::UnaryOpArith, u"15 2", 1},
                 {CalcEnumRow::StdUnaryFuncEnum, u"1", 1}, {CalcEnumRow::ConstEnum, u"3.5", 0},
                 {CalcEnumRow::SampleTimeEnum, u"", 0},   {CalcEnumRow::Random, u"7", 0},
                 {CalcEnumRow::GaussianNoise, u"7", 0},   {CalcEnumRow::WindowEnum, u"", 3},
                 {CalcEnumRow::WindowUnaryEnum, u"-1 1", 1}};
    for (const auto& one : cases) {
        std::vector<float> first;
        // The first step reads in the largest blocks and sets the reference for the rest. 13 and
        // 813 do not divide 1000 evenly, so their last read is a shorter one: 813 leaves 187.
        for (int32_t step : {3000, 1, 2, 13, 813}) {
            Made made = Make(one.row, one.params);
            std::vector<calc_test::ArraySourceMade> sources;
            // These are bare pointers; the sources vector holds the references that keep the
            // objects alive while they are read.
            std::vector<IEnumFloatEx*> faces;
            for (int i = 0; i < one.sources; ++i) {
                sources.push_back(calc_test::MakeArraySource(i == 0 ? a : i == 1 ? b : c));
                faces.push_back(sources.back().source);
            }
            ASSERT_EQ(StartOn(made.calc, faces, {}, 1), S_OK);
            std::vector<float> got = Pull(made.values, 1000, step);
            Kel::COMPtr<ICalcEnum> copy;
            // The clone is taken after 1000 samples and before the original reads on, so both have
            // the same 2000 samples ahead of them. For Random and GaussianNoise it must therefore
            // continue the same sequence.
            ASSERT_EQ(made.calc->Clone(copy.ClearForOutput()), S_OK);
            const std::vector<float> rest = Pull(made.values, 2000, step);
            got.insert(got.end(), rest.begin(), rest.end());
            ASSERT_EQ(got.size(), 3000u) << static_cast<int>(one.row) << " step " << step;
            if (first.empty())
                first = got;
            else
                EXPECT_TRUE(SameSamples(got, first)) << static_cast<int>(one.row) << " step " << step;
            // A clone of a one-source or sourceless enumerator goes on from the same place.
            if (one.sources <= 1) {
                // The clone is read in blocks of 500 whatever the step was, so its output must not
                // depend on how the original had been read.
                EXPECT_TRUE(SameSamples(Pull(Kel::Query<IEnumFloatEx>(copy.get()), 2000, 500), rest))
                    << static_cast<int>(one.row);
            }
        }
    }
}

} // namespace

} // namespace calc_enums_test
