/*
 * Translates filter and band-energy settings into expression text and runs that text as a
 * composite. SetParams only stores the settings, because the text depends on the sampling
 * interval, which arrives with Start. Start builds the expression when the interval differs from
 * m_builtFor, passes it to the base class and then starts the base. FilterExpression scales
 * frequencies to fractions of Nyquist, and FilterStageText lays out the chain of Resample calls:
 * down in stages, the core filter at the low rate, and back up.
 */
#include "calc/filters/FilterEnum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <locale>
#include <sstream>

#include "calc/framework/CalcEnumClass.h"

namespace CalcEnums {

namespace {

constexpr std::array<const char16_t*, 6> kTypeNames = {u"Lowpass",        u"Highpass", u"Notch",
                                                       u"NarrowBandpass", u"Bandpass", u"Bandstop"};
// Taps per unit of transition width over Nyquist for the Kaiser window of beta 6.
constexpr double kTapsPerWidth = 7.6756563364231445;
constexpr int32_t kMaxDefaultTaps = 500;
// The width giving at most 500 taps: the factor is 1/499.
constexpr double kWidestDefaultFactor = 0.002004008016032064;
constexpr double kLowestCutOff = 0.0001;
constexpr double kDefaultWidthFactor = 0.2;
constexpr double kNarrowestWidthFactor = 0.04;
constexpr int32_t kStageFactor = 9;
constexpr int32_t kMinStageTaps = 13;
constexpr double kStageCutOff = 0.93;
constexpr int32_t kStageTapsPerFactor = 9;
constexpr double kDefaultCutOffPerTick = 0.1;
constexpr double kDefaultLowCutOffPerTick = 0.05;

CalcEnumClass2<FilterEnum> gFilterEnumClass(CalcEnumRow::FilterEnum);
CalcEnumClass2<EnergyEnum> gEnergyEnumClass(CalcEnumRow::EnergyEnum);

constexpr double kDefaultBandLow = 8;
constexpr double kDefaultBandHigh = 16;
constexpr double kDefaultSmoothing = 0.08;


char16_t Lower(char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch; }

bool SameWord(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return Lower(x) == Lower(y);
           });
}

// The classic locale keeps the decimal mark a point, since a comma would split the arguments of
// the expression. Values carry the stream's default six significant digits, so 0.93 / 9 becomes
// 0.103333.
std::string Number(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Truncation of a tap count, kept inside int for any width.
int32_t Taps(double width)
{
    const double taps = kTapsPerWidth / width + 1;
    return taps < 2147483647.0 ? static_cast<int32_t>(taps) : 2147483647;
}

} // namespace

ICalcEnumClass2* FilterEnumClass() { return &gFilterEnumClass; }
ICalcEnumClass2* EnergyEnumClass() { return &gEnergyEnumClass; }

int32_t FilterTypeOf(std::u16string_view word)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (SameWord(word, kTypeNames[i]))
            return static_cast<int32_t>(i);
    return kLowpass;
}

const char16_t* FilterTypeName(int32_t type)
{
    return type >= 1 && type <= 5 ? kTypeNames[static_cast<size_t>(type)] : kTypeNames[0];
}

std::string FilterStageText(const std::string& x, double a, double w, int32_t type)
{
    // Tested before a is raised to its lower limit; a cut-off at or above Nyquist gives back x
    // unchanged.
    bool pass = a < 1;
    if (a < kLowestCutOff)
        a = kLowestCutOff;
    if (w <= 0) {
        w = kDefaultWidthFactor * a;
        // A default width needing more than 500 taps is widened. For a 0.05 it starts at 0.01, or
        // 768 taps, and grows to about 0.0154; for a very low a the limit 2 * a applies instead.
        if ((type == kLowpass || type == kHighpass) && a > 0 && Taps(w) > kMaxDefaultTaps)
            w = std::min(kTapsPerWidth * kWidestDefaultFactor, 2 * a);
    }
    w = std::clamp(w, kLowestCutOff, 1.0);
    // Bounds the tap count by the cut-off: a 0.5 gives a width of at least 0.02, so at most 384
    // taps.
    w = std::max(w, kNarrowestWidthFactor * a);
    const bool narrow = type == kNotch || type == kNarrowBandpass;
    double lo = 0;
    if (narrow) {
        // Here a is the centre of the band. With a 0.5 and w 0.1, w becomes 0.05, the band runs
        // from 0.475 to 0.525, and the taps are computed from the halved width.
        w /= 2;
        lo = std::max(a - w / 2, 0.0);
        a += w / 2;
        if (a >= 1 || lo >= 1)
            pass = false;
    }
    if (!pass)
        return x;
    int32_t taps = Taps(w);
    // The factor n may lower the rate until the cut-off reaches half of Nyquist. Each stage
    // divides the taps too, because the transition is that much wider at the lower rate. For a
    // 0.01 and w 0.002, taps is 3838 and n is 50: a stage of 9 leaves 426 and 5, a stage of 5
    // leaves 85 taps, q is 45 and the core cut-off is 0.45.
    int32_t n = static_cast<int32_t>(std::min(0.5 / a, 2147483647.0));
    std::vector<int32_t> stages;
    int32_t q = 1;
    while (n > kStageFactor && taps / kStageFactor >= kMinStageTaps) {
        stages.push_back(kStageFactor);
        taps /= kStageFactor;
        n /= kStageFactor;
        q *= kStageFactor;
    }
    if (n > 3) {
        // An odd factor keeps the stage's tap count, 9 * n, odd as well.
        if (n % 2 == 0)
            --n;
        while (n > 3 && taps / n < kMinStageTaps)
            n -= 2;
    }
    if (n >= 3 && taps / n >= kMinStageTaps) {
        stages.push_back(n);
        taps /= n;
        q *= n;
    }
    const double core = a * q;
    const double coreLow = lo * q;
    taps += taps % 2 == 0 ? 1 : 0;

    std::string text;
    // High-pass and notch are the source minus the low-pass or narrow band-pass built below.
    if (type == kHighpass || type == kNotch)
        text = x + "-";
    // One opening for each stage down, one for each stage up and one for the core. Stages 9 and 5
    // give five, closed in the order 9, 5, core, 5, 9, so the rate returns to that of the source.
    for (size_t i = 0; i < 2 * stages.size() + 1; ++i)
        text += "Resample(";
    text += x;
    for (const int32_t t : stages)
        text += "," + std::to_string(t) + ",1," + Number(kStageCutOff / t) + "," +
                std::to_string(kStageTapsPerFactor * t) + ")";
    text += ",1,1," + Number(core) + "," + std::to_string(taps);
    if (narrow)
        text += "," + Number(coreLow);
    text += ")";
    for (auto t = stages.rbegin(); t != stages.rend(); ++t)
        text += ",1," + std::to_string(*t) + "," + Number(kStageCutOff / *t) + "," +
                std::to_string(kStageTapsPerFactor * *t) + ")";
    return text;
}

std::string FilterExpression(const Kel::String& params, double dt)
{
    std::istringstream in(params.NarrowText());
    in.imbue(std::locale::classic());
    std::string word = "lowpass";
    in >> word;
    const int32_t type = FilterTypeOf(Kel::String(word.c_str()).View());
    // Multiplying a frequency by this gives its fraction of Nyquist: at 0.001 s, 100 Hz becomes
    // 0.2. The default cut-offs are per tick, so their fractions are the same at every rate.
    const double nyquist = 2 * dt;
    const std::string source = "$src1";
    if (type == kBandpass || type == kBandstop) {
        double fcLow = kDefaultLowCutOffPerTick / dt;
        double fcHigh = kDefaultCutOffPerTick / dt;
        double dfLow = 0;
        // Reading stops at the first failure, and settings after the end of the text keep their
        // defaults.
        double dfHigh = 0;
        (in >> fcLow) && (in >> fcHigh) && (in >> dfLow) && (in >> dfHigh);
        // The high-pass text becomes the source argument of the low-pass, so the two run in
        // series.
        const std::string highpassed = FilterStageText(source, fcLow * nyquist, dfLow * nyquist, kHighpass);
        const std::string band = FilterStageText(highpassed, fcHigh * nyquist, dfHigh * nyquist, kLowpass);
        return type == kBandpass ? band : source + "-" + band;
    }
    double fc = kDefaultCutOffPerTick / dt;
    double df = 0;
    (in >> fc) && (in >> df);
    return FilterStageText(source, fc * nyquist, df * nyquist, type);
}

HRESULT FilterEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        // No positive interval equals -1, so the next Start at one rebuilds the expression.
        m_builtFor = -1.0;
        m_filterParams = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeAll;
        CompositeCalcEnum::Stop();
        return S_OK;
    });
}

HRESULT FilterEnum::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    // Returns the settings as given; the base class was handed the generated expression instead.
    return ShareCalcText(m_filterParams, text);
}

HRESULT FilterEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    // The copy takes m_builtFor along, so starting it at the same interval skips the build.
    return Kel::GuardedCall([&] {
        *copy = static_cast<ICalcEnum*>(new FilterEnum(*this));
        return S_OK;
    });
}

HRESULT FilterEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumFloatEx*>(new FilterEnum(*this));
        return S_OK;
    });
}

HRESULT FilterEnum::Clone(IEnumEventEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumEventEx*>(new FilterEnum(*this));
        return S_OK;
    });
}

HRESULT FilterEnum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                          double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        if (secsPerTick != m_builtFor) {
            // The negated comparison also catches NaN, which a test for <= 0 would let through.
            if (!(secsPerTick > 0) || !std::isfinite(secsPerTick))
                return E_INVALIDARG;
            m_expression = FilterExpression(m_filterParams, secsPerTick);
            int32_t changes = 0;
            // The call is qualified because this class's own SetParams would store the expression
            // as filter settings and reset m_builtFor.
            const HRESULT built =
                CompositeCalcEnum::SetParams(Kel::String(m_expression.c_str()).Interface(), &changes);
            ++m_builds;
            if (FAILED(built))
                return built;
            // Set after success only, so repeating a failed Start at the same interval tries the
            // build again.
            m_builtFor = secsPerTick;
        }
        return CompositeCalcEnum::Start(segment, count, sources, units, secsPerTick, dataFlags);
    });
}

std::string EnergyExpression(const Kel::String& params, double dt)
{
    std::istringstream in(params.NarrowText());
    in.imbue(std::locale::classic());
    double fields[3] = {kDefaultBandLow, kDefaultBandHigh, kDefaultSmoothing};
    for (double& field : fields) {
        double value = 0;
        if (!(in >> value))
            break;
        field = value;
    }
    // The smoothing time becomes whole samples, rounded down: 0.08 s at 0.03 s per tick gives 2.
    // Negative or non-finite results become 0, and the upper limit keeps the count within 32 bits.
    const double samples = std::floor(fields[2] / dt);
    const auto n = static_cast<int64_t>(std::clamp(std::isfinite(samples) ? samples : 0.0, 0.0, 2147483647.0));
    return "Smooth(Abs(Differentiate(Bandpass(Ch1," + Number(fields[0]) + "," + Number(fields[1]) + "))),"
           + std::to_string(n) + ")";
}

HRESULT EnergyEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_builtFor = -1.0;
        m_energyParams = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeAll;
        CompositeCalcEnum::Stop();
        return S_OK;
    });
}

HRESULT EnergyEnum::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(m_energyParams, text);
}

HRESULT EnergyEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<ICalcEnum*>(new EnergyEnum(*this));
        return S_OK;
    });
}

HRESULT EnergyEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumFloatEx*>(new EnergyEnum(*this));
        return S_OK;
    });
}

HRESULT EnergyEnum::Clone(IEnumEventEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumEventEx*>(new EnergyEnum(*this));
        return S_OK;
    });
}

HRESULT EnergyEnum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                          double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        // The band edges stay in Hz, but the smoothing count depends on the interval, so a new
        // interval needs new text.
        if (secsPerTick != m_builtFor) {
            if (!(secsPerTick > 0) || !std::isfinite(secsPerTick))
                return E_INVALIDARG;
            m_expression = EnergyExpression(m_energyParams, secsPerTick);
            int32_t changes = 0;
            const HRESULT built =
                CompositeCalcEnum::SetParams(Kel::String(m_expression.c_str()).Interface(), &changes);
            if (FAILED(built))
                return built;
            m_builtFor = secsPerTick;
        }
        return CompositeCalcEnum::Start(segment, count, sources, units, secsPerTick, dataFlags);
    });
}

} // namespace CalcEnums
