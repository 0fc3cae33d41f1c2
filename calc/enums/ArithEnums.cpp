/*
 * Computes the samples for operators, standard functions, constants, sample times, noise and
 * window tests in calculated expressions. SetParams turns the parameter text into an operation
 * code, constant, seed or pair of bounds, and the block methods then depend on those fields, so it
 * has to run before values are read. Compute combines aligned blocks of several sources, Transform
 * rewrites one block in place, and Fill makes values from a position or counter. Arithmetic
 * follows double results rounded to float, with float loops where they give the same answer. A
 * code outside an enumerator's range yields no-value samples.
 */
#include "calc/enums/ArithEnums.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "calc/enums/VectorMath.h"
#include "calc/framework/CalcEnumClass.h"

namespace ArithEnums {

namespace {

using CalcEnums::CalcEnumClass2;

// Pi / 180. The conversion to degrees multiplies by its reciprocal, so both directions rest on
// this one number.
constexpr double kDegToRad = 0.017453292519943295;

// The parameter text as the classic locale reads it, whatever the user's locale.
std::istringstream ClassicStream(const Kel::String& text)
{
    std::istringstream in(text.NarrowText());
    in.imbue(std::locale::classic());
    return in;
}

// Makes the copy with the class's copy constructor, so parameters and reading state go along, and
// returns it through whichever face the caller asked for. The output is null from the start and is
// set once the new object exists, so a failed allocation does not leave a stale pointer.
template <typename Self, typename Face>
HRESULT CloneOf(const Self& self, Face** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new Self(self);
        return S_OK;
    });
}

// The text is kept before anyone judges it, so an enumerator that then refuses its code still has
// the text it was given. Every call reports a full change, even if the text is the same as before.
HRESULT Stored(Kel::String& params, IAutoKelString* text, int32_t* changeFlags)
{
    params = Kel::String(text);
    if (changeFlags)
        *changeFlags = kCalcChangeAll;
    return S_OK;
}

// Reads the seed (1 when the text holds none).
uint32_t ReadSeed(const Kel::String& text)
{
    auto in = ClassicStream(text);
    int64_t seed = 0;
    // Read as a signed 64-bit number so that values outside the 32-bit range can be seen and
    // replaced: "-5" and "4294967296" both give 1, while "0" is kept as 0.
    if (in >> seed && seed >= 0 && seed <= UINT32_MAX)
        return static_cast<uint32_t>(seed);
    return 1;
}

// One class object for each enumerator, tied to its row. They are objects of static storage, so
// the pointers handed out below stay valid while the program runs.
CalcEnumClass2<BinaryOpArith> gBinaryOpArithClass(CalcEnumRow::BinaryOpArith);
CalcEnumClass2<UnaryOpArith> gUnaryOpArithClass(CalcEnumRow::UnaryOpArith);
CalcEnumClass2<ConstEnum> gConstEnumClass(CalcEnumRow::ConstEnum);
CalcEnumClass2<SampleTimeEnum> gSampleTimeClass(CalcEnumRow::SampleTimeEnum);
CalcEnumClass2<StdUnaryFuncEnum> gStdUnaryFuncClass(CalcEnumRow::StdUnaryFuncEnum);
CalcEnumClass2<Random> gRandomClass(CalcEnumRow::Random);
CalcEnumClass2<GaussianNoise> gGaussianNoiseClass(CalcEnumRow::GaussianNoise);
CalcEnumClass2<ComparisonEnums::WindowEnum> gWindowClass(CalcEnumRow::WindowEnum);
CalcEnumClass2<ComparisonEnums::WindowUnaryEnum> gWindowUnaryClass(CalcEnumRow::WindowUnaryEnum);

} // namespace

const std::vector<ICalcEnumClass2*>& ArithEnumClasses()
{
    // Built on the first call and shared by later ones. A new class object has to be added here as
    // well as above to appear in the list.
    static const std::vector<ICalcEnumClass2*> classes = {
        &gBinaryOpArithClass, &gUnaryOpArithClass, &gConstEnumClass, &gSampleTimeClass,   &gStdUnaryFuncClass,
        &gRandomClass,        &gGaussianNoiseClass, &gWindowClass,   &gWindowUnaryClass};
    return classes;
}

double CalcNoValue() { return std::bit_cast<double>(kCalcNoValueDoubleBits); }

// Reads a number or one of the spellings of special values. The order of the tests matters:
// "-1.#INF" contains both "inf" and "#", and must be caught as minus infinity before the "#" test
// would make it a no-value.
double ReadCalcConstant(const Kel::String& token)
{
    std::string text = token.NarrowText();
    // The cast to unsigned char is required, as tolower is undefined for negative char values.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (text.find("inf") != std::string::npos)
        return text.find('-') != std::string::npos ? -INFINITY : INFINITY;
    if (text.find("nan") != std::string::npos || text.find('#') != std::string::npos)
        return CalcNoValue();
    auto in = ClassicStream(Kel::String(text.c_str()));
    double value = 0;
    // Empty text, text that is no number and a number too large for a double all fail the read and
    // give the no-value.
    return in >> value ? value : CalcNoValue();
}

// Mixes two words into one in four rounds, without any state: the same pair gives the same result
// on every call. The unsigned arithmetic is meant to wrap at 32 bits.
uint32_t Psdes(uint32_t left, uint32_t right)
{
    static constexpr uint32_t c1[4] = {0xBAA96887u, 0x1E17D32Cu, 0x03BCDC3Cu, 0x0F33D1B2u};
    static constexpr uint32_t c2[4] = {0x4B0F3B58u, 0xE874F0C3u, 0x6955C5A6u, 0x55A7CA46u};
    for (int i = 0; i < 4; ++i) {
        // In each round the old right word becomes the left one, and the new right word is the old
        // left one combined with a scrambled form of the right.
        const uint32_t swap = right;
        uint32_t a = right ^ c1[i];
        const uint32_t low = a & 0xFFFF;
        const uint32_t high = a >> 16;
        const uint32_t b = low * low + ~(high * high);
        // Swaps the two 16-bit halves.
        a = (b >> 16) | ((b & 0xFFFF) << 16);
        right = left ^ ((a ^ c2[i]) + low * high);
        left = swap;
    }
    return right;
}

float Ran4Uniform(uint32_t seed, uint32_t k)
{
    // The low 23 random bits become the fraction of a float between 1 and 2, and subtracting 1
    // gives a value from 0 up to but not including 1. Fraction bits 0x400000, for example, make
    // 1.5 and so 0.5. Because k selects the number directly, a stream can begin at any position.
    return std::bit_cast<float>(0x3F800000u | (Psdes(seed, k) & 0x007FFFFFu)) - 1.0f;
}

namespace {

// Where the processor has them, the loops of plain float arithmetic run in its wider vectors:
// a float operation gives the same result in any width.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KYMAR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KYMAR_WIDE_VECTORS
#endif

// The four operations (codes 21 to 24) computed in float give the float that the double result
// rounds to: a double holds more than twice a float's digits plus two, so rounding twice changes
// nothing, and special values give the same results. In float a block takes half the vectors.
KYMAR_WIDE_VECTORS void FloatPairOp(int32_t code, int32_t count, const float* a, const float* b, float* out)
{
    // The last branch takes every code that is not 21 to 23, so callers must pass just the four
    // codes named above.
    switch (code) {
    case 21:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] + b[i];
        break;
    case 22:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] - b[i];
        break;
    case 23:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] * b[i];
        break;
    default:
        for (int32_t i = 0; i < count; ++i)
            out[i] = a[i] / b[i];
        break;
    }
}

// The operations with a constant (codes 8 to 13) that a float holds exactly, in float as above.
KYMAR_WIDE_VECTORS void FloatConstantOp(int32_t code, int32_t count, float c, float* values)
{
    // The order of the operands is what tells 10 from 11 and 12 from 13. With c = 5 and a sample
    // of 2 they give 3, -3, 2.5 and 0.4.
    switch (code) {
    case 8:
        for (int32_t i = 0; i < count; ++i)
            values[i] = values[i] + c;
        break;
    case 9:
        for (int32_t i = 0; i < count; ++i)
            values[i] = values[i] * c;
        break;
    case 10:
        for (int32_t i = 0; i < count; ++i)
            values[i] = c - values[i];
        break;
    case 11:
        for (int32_t i = 0; i < count; ++i)
            values[i] = values[i] - c;
        break;
    case 12:
        for (int32_t i = 0; i < count; ++i)
            values[i] = c / values[i];
        break;
    default:
        for (int32_t i = 0; i < count; ++i)
            values[i] = values[i] / c;
        break;
    }
}

// The float root is the double root rounded, as for the four operations.
KYMAR_WIDE_VECTORS void FloatRoot(int32_t count, float* values)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = std::sqrt(values[i]);
}

// Sine and cosine in the wider vectors take the vector math library's wider variants, which give
// the same float for every float input as the narrower ones (checked over all 2^32 inputs).
KYMAR_WIDE_VECTORS void FloatSine(int32_t count, float* values)
{
    // The sample is widened first, so the double sine is taken and rounded once. A float sine
    // could differ in the last digit.
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(std::sin(double{values[i]}));
}

KYMAR_WIDE_VECTORS void FloatCosine(int32_t count, float* values)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(std::cos(double{values[i]}));
}

} // namespace

// ---- BinaryOpArith ----

HRESULT BinaryOpArith::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // The text has to be stored first, as the code is read from m_params. Text without a number
    // gives code 0, which is refused here and makes Compute deliver no-values if it is called all
    // the same.
    Stored(m_params, text, changeFlags);
    m_code = CalcEnums::ReadCalcInt(m_params, 0);
    return m_code >= 21 && m_code <= 27 ? S_OK : E_FAIL;
}

HRESULT BinaryOpArith::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT BinaryOpArith::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

Kel::String BinaryOpArith::OutputUnits() const
{
    // A source without an entry counts as having empty units, so the list may be shorter than the
    // number of sources.
    const Kel::String u1 = m_sourceUnits.size() > 0 ? m_sourceUnits[0] : Kel::String();
    const Kel::String u2 = m_sourceUnits.size() > 1 ? m_sourceUnits[1] : Kel::String();
    Kel::String joined = u1;
    switch (m_code) {
    case 21:
    case 22:
        // Sums and differences keep their units when both sides agree: V and V give V, V and A
        // give none.
        return u1 == u2 ? u1 : Kel::String();
    case 23:
        // Products and quotients join the two names: V and A become "V.A" for code 23 and "V/A"
        // for code 24.
        joined += u".";
        joined += u2;
        return joined;
    case 24:
        joined += u"/";
        joined += u2;
        return joined;
    case 26:
        // A remainder is measured in the units of the dividend.
        return u1;
    default:
        return {};
    }
}

void BinaryOpArith::Compute(int32_t count, float* values) const
{
    // Both pointers come from the synchronizer, where index i stands for the same sample in each
    // source. They must hold at least count values.
    const float* a = m_sync.Values(0);
    const float* b = m_sync.Values(1);
    switch (m_code) {
    case 21:
    case 22:
    case 23:
    case 24:
        FloatPairOp(m_code, count, a, b, values);
        break;
    case 25:
        // Powers are taken in double and rounded once on storing, as are the remainders below.
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::pow(double{a[i]}, double{b[i]}));
        break;
    case 26:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::fmod(double{a[i]}, double{b[i]}));
        break;
    case 27:
        // Written as "less than gives 0", not as "at least gives 1": with a NaN on either side the
        // comparison is false and the result is 1.
        for (int32_t i = 0; i < count; ++i)
            values[i] = a[i] < b[i] ? 0.0f : 1.0f;
        break;
    default:
        std::fill_n(values, count, std::bit_cast<float>(kCalcNoValueBits));
        break;
    }
}

// ---- UnaryOpArith ----

HRESULT UnaryOpArith::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // The text holds the code and then the constant: "11 2.5" subtracts 2.5 from each sample.
    Stored(m_params, text, changeFlags);
    auto in = ClassicStream(m_params);
    int64_t code = 0;
    // Read in 64 bits and then checked, so a code too large for 32 bits becomes 0 and is refused
    // instead of being cut to some other code.
    m_code = in >> code && code >= INT32_MIN && code <= INT32_MAX ? static_cast<int32_t>(code) : 0;
    std::string token;
    // Taken as a word, not as a number, because stream input does not accept spellings such as
    // "inf", which ReadCalcConstant understands. A missing constant becomes the no-value;
    // negation, code 7, does without one.
    m_constant = in >> token ? ReadCalcConstant(Kel::String(token.c_str())) : CalcNoValue();
    // True for 0.5, which a float holds exactly, and false for 0.1, which it does not. A NaN
    // constant is unequal to itself and so takes the double path.
    m_floatConstant = static_cast<double>(static_cast<float>(m_constant)) == m_constant;
    return m_code >= 7 && m_code <= 19 ? S_OK : E_FAIL;
}

HRESULT UnaryOpArith::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT UnaryOpArith::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

void UnaryOpArith::Transform(int32_t count, float* values) const
{
    const double c = m_constant;
    // Handled before the constant is looked at. Changing the sign is exact in float.
    if (m_code == 7) {
        for (int32_t i = 0; i < count; ++i)
            values[i] = -values[i];
        return;
    }
    // Codes 14 to 19 stay out of this shortcut even with an exact constant: they need double
    // functions or compare in double.
    if (m_floatConstant && m_code >= 8 && m_code <= 13) {
        FloatConstantOp(m_code, count, static_cast<float>(c), values);
        return;
    }
    // For codes 8 to 13 this point is reached when the constant has no exact float. Narrowing 0.1
    // first would carry its rounding error into every result, so the sum or product is formed in
    // double and rounded at the end.
    switch (m_code) {
    case 8:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(double{values[i]} + c);
        break;
    case 9:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(double{values[i]} * c);
        break;
    case 10:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(c - double{values[i]});
        break;
    case 11:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(double{values[i]} - c);
        break;
    case 12:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(c / double{values[i]});
        break;
    case 13:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(double{values[i]} / c);
        break;
    case 14:
        // The constant is the base here and the exponent in the next case: with c = 2 and a sample
        // of 3 the results are 8 and 9.
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::pow(c, double{values[i]}));
        break;
    case 15:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::pow(double{values[i]}, c));
        break;
    case 16:
        // The sample is divided by the constant here, and the other way round in the next case:
        // with c = 3 and a sample of 7 they give 1 and 3.
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::fmod(double{values[i]}, c));
        break;
    case 17:
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(std::fmod(c, double{values[i]}));
        break;
    case 18:
        // Compared in double, so the constant keeps its full precision. Equality gives 1 here and
        // in the next case too, and so does a NaN in the sample or the constant.
        for (int32_t i = 0; i < count; ++i)
            values[i] = double{values[i]} < c ? 0.0f : 1.0f;
        break;
    case 19:
        for (int32_t i = 0; i < count; ++i)
            values[i] = double{values[i]} > c ? 0.0f : 1.0f;
        break;
    default:
        std::fill_n(values, count, std::bit_cast<float>(kCalcNoValueBits));
        break;
    }
}

// ---- StdUnaryFuncEnum ----

HRESULT StdUnaryFuncEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // Stores the text and then reads the function's number from it. Anything outside 1 to 16 is
    // refused, but the number is kept, and Transform answers it with no-values.
    Stored(m_params, text, changeFlags);
    m_code = CalcEnums::ReadCalcInt(m_params, 0);
    return m_code >= 1 && m_code <= 16 ? S_OK : E_FAIL;
}

HRESULT StdUnaryFuncEnum::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT StdUnaryFuncEnum::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

namespace {

// Widens each sample, calls the function in double and rounds the result once. The function is a
// template parameter, so the compiler can inline the lambda into the loop.
template <typename Function>
void Apply(int32_t count, float* values, Function function)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(function(double{values[i]}));
}

} // namespace

// Each code replaces the block in place. Sine, cosine and root go to the loops with wider vectors,
// and the absolute value needs no double; the others pass through Apply.
void StdUnaryFuncEnum::Transform(int32_t count, float* values) const
{
    switch (m_code) {
    case 1:
        return FloatSine(count, values);
    case 2:
        return FloatCosine(count, values);
    case 3:
        return Apply(count, values, [](double x) { return std::tan(x); });
    case 4:
        return Apply(count, values, [](double x) { return std::asin(x); });
    case 5:
        return Apply(count, values, [](double x) { return std::acos(x); });
    case 6:
        return Apply(count, values, [](double x) { return std::atan(x); });
    case 7:
        return Apply(count, values, [](double x) { return std::log(x); });
    case 8:
        return Apply(count, values, [](double x) { return std::log10(x); });
    case 9:
        return Apply(count, values, [](double x) { return std::exp(x); });
    case 10:
        // Zero counts as positive, and NaN gives 1 because it is not less than zero.
        return Apply(count, values, [](double x) { return x < 0 ? -1.0 : 1.0; });
    case 11:
        return FloatRoot(count, values);
    case 12:
        // A NaN fails the comparison and passes through unchanged.
        for (int32_t i = 0; i < count; ++i)
            values[i] = values[i] < 0 ? -values[i] : values[i];
        return;
    case 13:
        return Apply(count, values, [](double x) { return x * kDegToRad; });
    case 14:
        return Apply(count, values, [](double x) { return x * (1 / kDegToRad); });
    case 15:
        // Halves go up: 2.5 gives 3 and -2.5 gives -2.
        return Apply(count, values, [](double x) { return std::floor(x + 0.5); });
    case 16:
        // Cuts toward zero, so -2.7 gives -2 and 2.7 gives 2.
        return Apply(count, values, [](double x) { return x < 0 ? std::ceil(x) : std::floor(x); });
    default:
        std::fill_n(values, count, std::bit_cast<float>(kCalcNoValueBits));
    }
}

// ---- ConstEnum and SampleTimeEnum ----

HRESULT ConstEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // Does not fail on bad text: what cannot be read as a constant becomes a stream of no-values.
    Stored(m_params, text, changeFlags);
    m_constant = ReadCalcConstant(m_params);
    return S_OK;
}

HRESULT ConstEnum::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT ConstEnum::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

void ConstEnum::Fill(int32_t count, float* values)
{
    // A double NaN narrowed keeps only its top payload bits: the no-value sample is written as such.
    const float value = std::isnan(m_constant) ? std::bit_cast<float>(kCalcNoValueBits) : static_cast<float>(m_constant);
    // One value for the whole block, whatever the position, so a constant has no state to keep
    // between calls.
    std::fill_n(values, count, value);
}

HRESULT SampleTimeEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // The text is stored for later reading, but the times in Fill do not depend on it.
    return Stored(m_params, text, changeFlags);
}

HRESULT SampleTimeEnum::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT SampleTimeEnum::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

void SampleTimeEnum::Fill(int32_t count, float* values)
{
    // Each time is computed from its sample number, not by adding up intervals, so rounding errors
    // do not grow along a recording. Position 1000 with i = 5 and 0.001 s per tick gives 1.005.
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>((static_cast<double>(m_position) + i) * m_secsPerTick);
}

// ---- Random and GaussianNoise ----

HRESULT Random::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    Stored(m_params, text, changeFlags);
    m_seed = ReadSeed(m_params);
    return S_OK;
}

HRESULT Random::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT Random::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

// Stretches the uniform numbers from 0..1 to -1..1, the upper end excluded. The counter plus one
// picks the number, so the first sample at counter 0 uses number 1, and the same seed and counter
// give the same sample again.
void Random::Fill(int32_t count, float* values)
{
    for (int32_t i = 0; i < count; ++i) {
        values[i] = 2.0f * Ran4Uniform(m_seed, m_counter + 1) - 1.0f;
        ++m_counter;
    }
}

HRESULT GaussianNoise::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    Stored(m_params, text, changeFlags);
    m_seed = ReadSeed(m_params);
    // Must follow the new seed: the stored pair was made from the old one and would otherwise
    // still be handed out.
    Moved();
    return S_OK;
}

HRESULT GaussianNoise::Clone(ICalcEnum** copy) { return CloneOf(*this, copy); }
HRESULT GaussianNoise::Clone(IEnumFloatEx** copy) { return CloneOf(*this, copy); }

// Takes the counter from the position, so noise at a given sample does not depend on how the
// reader got there. The position is cut to 32 bits.
void GaussianNoise::Moved()
{
    m_counter = static_cast<uint32_t>(m_position);
    MakePair(m_counter);
}

// Makes two normally distributed values from two uniform ones by the polar method. Samples share a
// pair by twos: counters 4 and 5 both belong to pair 4.
void GaussianNoise::MakePair(uint32_t counter)
{
    uint32_t h = counter & ~1u;
    // Remembered before the loop, since h may change in a retry while the pair still belongs to
    // the counter that asked for it.
    m_pairOf = h;
    for (;;) {
        const float x1 = 2.0f * Ran4Uniform(m_seed, h + 1) - 1.0f;
        const float x2 = 2.0f * Ran4Uniform(m_seed, h + 2) - 1.0f;
        const float r = x1 * x1 + x2 * x2;
        // The point has to lie inside the unit circle and off its centre. With r above 1 the root
        // below would be of a negative number, and r = 0 would divide by zero.
        if (r < 1.0f && r != 0.0f) {
            const float f = std::sqrt(-2.0f * std::log(r) / r);
            m_first = f * x1;
            m_second = f * x2;
            return;
        }
        // A rejected point picks the next h from its own x1, so the search depends just on seed
        // and counter and can be repeated. With h = 4 and x1 = 0.5 it goes on at 18.5 + 5 + 41,
        // cut to 64. The step through 64 bits lets a sum beyond the 32-bit range wrap, where a
        // direct conversion from double would be undefined.
        h = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(37.0 * x1 + static_cast<double>(h + 1u) + 41.0)));
    }
}

void GaussianNoise::Fill(int32_t count, float* values)
{
    for (int32_t i = 0; i < count; ++i) {
        // A new pair is made when the counter enters the next even number. A block may begin or
        // end in the middle of a pair, because both halves are kept between calls.
        if ((m_counter & ~1u) != m_pairOf)
            MakePair(m_counter);
        // Even counters take the first value of the pair and odd ones the second.
        values[i] = (m_counter & 1u) ? m_second : m_first;
        ++m_counter;
    }
}

} // namespace ArithEnums

namespace ComparisonEnums {

using ArithEnums::CalcNoValue;

// The text is kept for the caller but not interpreted: the bounds of this window come from the
// sources.
HRESULT WindowEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    m_params = Kel::String(text);
    if (changeFlags)
        *changeFlags = kCalcChangeAll;
    return S_OK;
}

HRESULT WindowEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new WindowEnum(*this);
    return S_OK;
}

HRESULT WindowEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new WindowEnum(*this);
    return S_OK;
}

void WindowEnum::Compute(int32_t count, float* values) const
{
    // Source 0 is the tested signal, source 1 the lower bound and source 2 the upper bound, each
    // taken sample by sample. The lower bound belongs to the window and the upper does not: with 2
    // and 5, a sample of 2 gives 1 and a sample of 5 gives 0. A NaN in any of the three gives 0.
    const float* a = m_sync.Values(0);
    const float* b = m_sync.Values(1);
    const float* c = m_sync.Values(2);
    for (int32_t i = 0; i < count; ++i)
        values[i] = b[i] <= a[i] && a[i] < c[i] ? 1.0f : 0.0f;
}

// Reads the lower and then the upper bound, as in "2 5". A bound that is missing or unreadable
// stays a no-value; no comparison with it holds, so the window gives 0 for every sample.
HRESULT WindowUnaryEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    m_params = Kel::String(text);
    if (changeFlags)
        *changeFlags = kCalcChangeAll;
    std::istringstream in(m_params.NarrowText());
    in.imbue(std::locale::classic());
    // Both bounds are reset first, so a shorter text does not keep a bound from an earlier call.
    m_lower = CalcNoValue();
    m_upper = CalcNoValue();
    double value = 0;
    if (in >> value) {
        m_lower = value;
        // The bound is assigned only after a successful read, because a failed one may overwrite
        // value with zero.
        if (in >> value)
            m_upper = value;
    }
    return S_OK;
}

HRESULT WindowUnaryEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new WindowUnaryEnum(*this);
    return S_OK;
}

HRESULT WindowUnaryEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new WindowUnaryEnum(*this);
    return S_OK;
}

// The same half-open window with fixed bounds. Samples are widened to double so that a bound such
// as 0.1 is not rounded: the float nearest to 0.1 lies slightly above it, and so passes 0.1 as a
// lower bound and fails it as an upper one.
void WindowUnaryEnum::Transform(int32_t count, float* values) const
{
    const double lower = m_lower;
    const double upper = m_upper;
    for (int32_t i = 0; i < count; ++i)
        values[i] = double{values[i]} >= lower && double{values[i]} < upper ? 1.0f : 0.0f;
}

} // namespace ComparisonEnums
