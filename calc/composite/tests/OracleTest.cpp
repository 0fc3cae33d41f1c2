// The composite against an independent evaluator: random bracketed expressions over three
// channels with random inputs, computed through the graph and by muparser, agree.
#include <gtest/gtest.h>

#include <muParser.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

// Every stored intermediate of the graph is a float: the oracle rounds its sub-results alike.
double AsFloat(double x) { return static_cast<double>(static_cast<float>(x)); }
// A plain function of one double, because both the table below and DefineFun take function
// pointers, for which the overloaded std::log would need a cast.
double NaturalLog(double x) { return std::log(x); }
// Zero and NaN give 1, since neither is less than zero.
double Sign(double x) { return x < 0 ? -1 : 1; }
double DegToRad(double x) { return x * M_PI / 180; }
double RadToDeg(double x) { return x * 180 / M_PI; }
// Halves go up, so -2.5 gives -2, where std::round would give -3.
double Round(double x) { return std::floor(x + 0.5); }
// Cuts toward zero: -2.7 gives -2.
double Int(double x) { return std::trunc(x); }
// The result takes the sign of x: -7 and 3 give -1.
double Mod(double x, double y) { return std::fmod(x, y); }
// "Not less than": a NaN on either side gives 1, as the comparison enumerator defines it.
double Threshold(double x, double y) { return x < y ? 0 : 1; }

// One function under its two names, with the reference computation that the generator uses to
// follow the values through an expression.
struct Func {
    const char* kymar;
    const char* oracle;
    double (*f)(double);
    // Inputs within 1e-3 of where f jumps or ends make a case too fragile to compare.
    bool (*fragile)(double);
};

bool Never(double) { return false; }
// The rounding above jumps at halves: 2.4995 is 0.0005 away from one, so a tiny difference in the
// input could turn 2 into 3.
bool NearHalf(double x) { return std::fabs(x - std::floor(x) - 0.5) < 1e-3; }
bool NearInteger(double x) { return std::fabs(x - std::round(x)) < 1e-3; }
// Negative inputs further from zero stay in play: for a root both sides then have to give NaN.
bool NearZero(double x) { return std::fabs(x) < 1e-3; }
// Covers both ends of the arcsine's domain. Beyond them, as at 1.5, NaN is expected on both sides.
bool NearUnitEdge(double x) { return std::fabs(std::fabs(x) - 1) < 1e-3; }
bool NearTanPole(double x) { return std::fabs(std::cos(x)) < 1e-3; }
// One-sided, unlike the others: zero and negative inputs count as fragile too, so the logarithms
// are compared for arguments from 1e-3 upward.
bool LogEdge(double x) { return x < 1e-3; }

// Oracle names beginning with k are functions the test registers with the parser; the rest are
// muparser's own. A new row with a k name needs its DefineFun call in the test below.
const Func kFuncs[] = {
    {"Sin", "sin", [](double x) { return std::sin(x); }, Never},
    {"Cos", "cos", [](double x) { return std::cos(x); }, Never},
    {"Tan", "tan", [](double x) { return std::tan(x); }, NearTanPole},
    {"Asin", "asin", [](double x) { return std::asin(x); }, NearUnitEdge},
    {"Acos", "acos", [](double x) { return std::acos(x); }, NearUnitEdge},
    {"Atan", "atan", [](double x) { return std::atan(x); }, Never},
    {"log", "klog", NaturalLog, LogEdge},
    {"Log10", "log10", [](double x) { return std::log10(x); }, LogEdge},
    {"Exp", "exp", [](double x) { return std::exp(x); }, Never},
    {"Sign", "ksign", Sign, NearZero},
    {"Sqrt", "sqrt", [](double x) { return std::sqrt(x); }, NearZero},
    {"Abs", "abs", [](double x) { return std::fabs(x); }, Never},
    {"DegToRad", "kdegtorad", DegToRad, Never},
    {"RadToDeg", "kradtodeg", RadToDeg, Never},
    {"Round", "kround", Round, NearHalf},
    {"Int", "kint", Int, NearInteger},
};

// The same expression in both notations, with its value at each sample. The values let the
// generator notice a fragile operand while building; the flag passes from an operand to everything
// built on it.
struct Expr {
    std::string kymar;
    std::string oracle;
    std::vector<double> values;
    bool fragile = false;
};

class Generator {
public:
    // Keeps a reference, so the inputs must outlive the generator, and all channels must have as
    // many samples as the first.
    explicit Generator(const std::vector<std::vector<double>>& inputs) : m_inputs(inputs) {}

    // Builds the expression from its outermost operation inward. At depth 0 a channel or a number
    // ends the branch; above it, ten equally likely picks give a channel for 0, a number for 1, a
    // function for 2 to 4 and a two-operand operation for 5 to 9. Depth 3 thus gives at most eight
    // leaves.
    Expr Make(int depth)
    {
        const size_t n = m_inputs[0].size();
        const int pick = depth <= 0 ? Uniform(0, 1) : Uniform(0, 9);
        if (pick == 0) {
            const int channel = Uniform(0, 2);
            const std::string name = "Ch" + std::to_string(channel + 1);
            return {name, name, m_inputs[static_cast<size_t>(channel)], false};
        }
        if (pick == 1) {
            // Rounded to hundredths so that the two-decimal text names the same value that is
            // followed here: 3.14159 becomes 314 / 100 = 3.14.
            const double value = std::round(std::uniform_real_distribution<double>(-20, 20)(m_random) * 100) / 100;
            const std::string text = Number(value);
            return {text, text, std::vector<double>(n, value), false};
        }
        if (pick <= 4) {
            const Func& f = kFuncs[Uniform(0, std::size(kFuncs) - 1)];
            Expr a = Make(depth - 1);
            // The kf wrapper makes the oracle round this sub-result to float, as AsFloat does for
            // the values below.
            Expr e{std::string(f.kymar) + "(" + a.kymar + ")", "kf(" + std::string(f.oracle) + "(" + a.oracle + "))",
                   {}, a.fragile};
            for (double x : a.values) {
                // A single sample near a jump rules out the whole expression, since all samples
                // are compared together.
                e.fragile = e.fragile || f.fragile(x);
                e.values.push_back(AsFloat(f.f(x)));
            }
            return e;
        }
        // Two statements rather than two arguments of one call: the order of the random draws is
        // then fixed, and with it the sequence of expressions.
        Expr a = Make(depth - 1);
        Expr b = Make(depth - 1);
        static const char* const kOps[] = {"+", "-", "*", "/", "Mod", "Threshold"};
        const int op = Uniform(0, 5);
        Expr e;
        e.fragile = a.fragile || b.fragile;
        if (op < 4) {
            // Each operand is bracketed, so precedence plays no part and a negative number can
            // follow an operator, as in (2.00)-(-3.50).
            e.kymar = "(" + a.kymar + ")" + kOps[op] + "(" + b.kymar + ")";
            e.oracle = "kf((" + a.oracle + ")" + kOps[op] + "(" + b.oracle + "))";
        } else {
            e.kymar = std::string(kOps[op]) + "(" + a.kymar + "," + b.kymar + ")";
            e.oracle = std::string(op == 4 ? "kmod" : "kthreshold") + "(" + a.oracle + "," + b.oracle + ")";
        }
        for (size_t i = 0; i < n; ++i) {
            const double x = a.values[i], y = b.values[i];
            double v = 0;
            switch (op) {
            case 0: v = x + y; break;
            case 1: v = x - y; break;
            case 2: v = x * y; break;
            case 3:
                e.fragile = e.fragile || std::fabs(y) < 1e-3;
                v = x / y;
                break;
            case 4:
                // A remainder jumps where the quotient passes an integer: 5.9999 mod 3 is 2.9999,
                // but 6.0001 mod 3 is 0.0001.
                e.fragile = e.fragile || std::fabs(y) < 1e-3 || NearInteger(x / y);
                v = Mod(x, y);
                break;
            default:
                // Nearly equal operands could fall on either side of the comparison.
                e.fragile = e.fragile || std::fabs(x - y) < 1e-3;
                v = Threshold(x, y);
                break;
            }
            // Stored as float, so the fragility checks of an enclosing operation see the rounded
            // operand.
            e.values.push_back(AsFloat(v));
        }
        return e;
    }

private:
    // Both ends are included, which is why the table index above ends at size - 1.
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    static std::string Number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    const std::vector<std::vector<double>>& m_inputs;
    // The fixed seed makes a failing expression come back on the next run.
    std::mt19937 m_random{20261218};
};

// Infinities and NaN are let through, as the comparison has branches of its own for them. Finite
// results above 1e6 are left out.
bool TooLarge(const std::vector<double>& values)
{
    for (double v : values)
        if (std::isfinite(v) && std::fabs(v) > 1e6)
            return true;
    return false;
}

TEST(CompositeOracle, RandomExpressionsAgreeWithMuparser)
{
    ArithEnums::ArithEnumClasses();
    calc_test::CalcTestFramework::Get();
    auto recording = calc_test::MakeRecording(3);
    recording->AddRecord({64});
    constexpr int kSamples = 16;
    std::mt19937 random(7);
    std::vector<std::vector<double>> inputs(3);
    // Inputs are rounded to float here, so the array sources, which hold floats, and the oracle's
    // double variables start from equal numbers.
    for (auto& channel : inputs)
        for (int i = 0; i < kSamples; ++i)
            channel.push_back(AsFloat(std::uniform_real_distribution<double>(-10, 10)(random)));
    Generator generator(inputs);
    double ch[3] = {};
    mu::Parser oracle;
    // The parser keeps the addresses, so writing to ch changes what the next Eval sees. The array
    // is declared before the parser and so outlives it.
    oracle.DefineVar("Ch1", &ch[0]);
    oracle.DefineVar("Ch2", &ch[1]);
    oracle.DefineVar("Ch3", &ch[2]);
    oracle.DefineFun("kf", AsFloat);
    oracle.DefineFun("klog", NaturalLog);
    oracle.DefineFun("ksign", Sign);
    oracle.DefineFun("kdegtorad", DegToRad);
    oracle.DefineFun("kradtodeg", RadToDeg);
    oracle.DefineFun("kround", Round);
    oracle.DefineFun("kint", Int);
    oracle.DefineFun("kmod", Mod);
    oracle.DefineFun("kthreshold", Threshold);

    int compared = 0;
    // Skipped expressions use up an attempt but do not count as compared. If 4000 attempts yield
    // fewer than 300 comparisons, the last check of the test fails.
    for (int attempt = 0; attempt < 4000 && compared < 300; ++attempt) {
        const Expr e = generator.Make(3);
        if (e.fragile || TooLarge(e.values))
            continue;
        ++compared;
        Kel::COMPtr<ICalcEnum> made;
        ASSERT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
        int32_t flags = 0;
        ASSERT_EQ(made->SetParams(Kel::String(e.kymar.c_str()).Interface(), &flags), S_OK) << e.kymar;
        // The sources come in the order the expression first names them, as a host gives them.
        std::vector<calc_test::ArraySourceMade> sources;
        std::vector<IUnknown*> faces;
        // Repeated uses of a channel are passed over, so each channel gets one source. For
        // "Ch2-Ch1*Ch2" the faces are Ch2 and then Ch1.
        for (const CalcParser::Symbol& symbol : static_cast<CalcEnums::CompositeCalcEnum*>(made.get())->Symbols()) {
            CalcParser::SourceInfo info;
            if (symbol->type != CalcParser::kChannel || symbol->useMark == CalcParser::kRepeatedUse ||
                FAILED(symbol->GetSourceInfo(&info)))
                continue;
            const auto& channel = inputs.at(static_cast<size_t>(info.channel));
            sources.push_back(calc_test::MakeArraySource(std::vector<float>(channel.begin(), channel.end())));
            // The faces are bare pointers, valid as long as sources holds the owners. Growth of
            // that vector moves the owners, not the objects they point to.
            faces.push_back(sources.back().source.get());
        }
        // An expression of numbers alone has no faces and starts with a count of zero.
        std::vector<IAutoKelString*> units(faces.size(), nullptr);
        ASSERT_EQ(made->Start(0, static_cast<int32_t>(faces.size()), faces.data(), units.data(), 0.001, 0), S_OK)
            << e.kymar;
        std::vector<float> out(kSamples);
        int32_t fetched = 0;
        Kel::Query<IEnumFloatEx>(made.get())->Next(kSamples, out.data(), &fetched);
        ASSERT_EQ(fetched, kSamples) << e.kymar;
        // The text is set once for each expression; the loop below just changes the variables and
        // evaluates again.
        oracle.SetExpr(e.oracle);
        for (int i = 0; i < kSamples; ++i) {
            for (int c = 0; c < 3; ++c)
                ch[c] = inputs[static_cast<size_t>(c)][static_cast<size_t>(i)];
            const double reference = oracle.Eval();
            const double got = out[static_cast<size_t>(i)];
            // A NaN must appear on both sides or on neither. Its payload is not compared.
            if (std::isnan(reference) || std::isnan(got)) {
                EXPECT_TRUE(std::isnan(reference) && std::isnan(got))
                    << e.kymar << " at " << i << ": " << got << " vs " << reference;
                continue;
            }
            // Infinities are compared exactly, sign included, because the difference of two equal
            // infinities is NaN and would fail a tolerance test.
            if (std::isinf(reference)) {
                EXPECT_EQ(got, reference) << e.kymar;
                continue;
            }
            // The tolerance is absolute near zero and relative for large values: 1e-4 at 0 and
            // about 0.1 at 1000.
            EXPECT_NEAR(got, reference, 1e-4 * (1 + std::fabs(reference))) << e.kymar << " at sample " << i;
        }
    }
    EXPECT_GE(compared, 300);
}

} // namespace
