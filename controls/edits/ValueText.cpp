/*
 * Turns a value into text rounded to a 1-2-5 display step, and reads typed text back into a value.
 * The step comes from a range, or a count of decimals is set instead, and Format() goes by
 * whichever was chosen last. Parse() replaces the value and, unless told to keep them, the units,
 * so it changes what the next Format() writes.
 */
#include "controls/edits/ValueText.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "controls/edits/NumberSteps.h"

namespace Kel {
namespace {

constexpr int kLowestScale = -6;  // a (10^-18)
constexpr int kHighestScale = 6;  // E (10^18)

}  // namespace

void ValueText::SetStepFromRange(double x)
{
    double scale = 1;
    if (x != 0 && std::isfinite(x)) {
        const int exponent = int(std::floor(std::log10(std::fabs(x))));
        // Rounds down to a multiple of three for negative exponents too: 0.7 has exponent -1, so k
        // is -1, the scale 0.001 and the step 0.005.
        int k = exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
        k = std::clamp(k, kLowestScale, kHighestScale);
        scale = std::pow(10.0, 3 * k);
    }
    // A falling range keeps its sign in the step.
    const double c = std::fabs(std::round(x / scale));
    m_step = (c < 1.5 ? 1 : c < 3.5 ? 2 : 5) * scale * (x < 0 ? -1 : 1);
    m_mode = kStepFromRange;
}

void ValueText::SetDefaultStep(double x)
{
    if (m_mode != kStepNotDerived)
        return;
    SetStepFromRange(x);
    // SetStepFromRange() has just marked the step as derived; undoing that lets a later default
    // replace it.
    m_mode = kStepNotDerived;
}

char16_t ValueText::ChosenPrefix(double value, double* scale) const
{
    if (m_automaticPrefixes)
        return ChoosePrefix(value, -18, 18, scale);
    *scale = m_fixedPrefix ? PrefixPower(m_fixedPrefix) : 1.0;
    return m_fixedPrefix;
}

String ValueText::Format() const
{
    if (!std::isfinite(m_value))
        throw BadArithmetic();
    OStringStream stream;
    double scale = 1;
    const char16_t prefix = ChosenPrefix(m_value, &scale);
    if (m_mode == kFixedDecimals) {
        WriteFixed(m_value / scale, m_decimals, stream);
    } else {
        // A zero step leaves the value unrounded instead of dividing by it.
        const double rounded = m_step != 0 ? m_step * double(RoundHalfAwayFromZero(m_value / m_step)) : m_value;
        const int prefixExponent = prefix ? ExponentForSIPrefix(prefix) : 0;
        WriteFixed(rounded / scale, std::max(0, prefixExponent - LastDigitExponent(m_step)), stream);
    }
    stream << u' ';
    if (prefix)
        stream << prefix;
    String text = stream.str();
    if (!m_units.IsEmpty())
        text += m_units;
    return text;
}

bool ValueText::Parse(const String& typed, bool keepUnits)
{
    // Blanks dropped, both decimal marks read as one.
    std::u16string text;
    for (char16_t c : typed.View()) {
        if (c == u' ' || c == u'\t')
            continue;
        text += (c == u',' || c == u'.') ? u'.' : c;
    }
    // Cut before the prefix is looked for, so that with units "m" the text "5 m" does not read as
    // 5 milli.
    if (!m_units.IsEmpty()) {
        const size_t at = text.find(m_units.View());
        if (at != std::u16string::npos)
            text.erase(at);
    }
    // One char for each UTF-16 unit keeps strtod's end offset usable as an index into text.
    std::string narrow;
    for (char16_t c : text)
        narrow += c < 0x80 ? char(c) : '?';
    char* end = nullptr;
    double value = std::strtod(narrow.c_str(), &end);
    // Overflow, and the words inf and nan that strtod accepts, count as 0.
    if (!std::isfinite(value))
        value = 0;
    size_t rest = size_t(end - narrow.c_str());
    bool prefixTyped = false;
    // A prefix counts only after a number, so "abc" stays units as a whole.
    if (rest > 0 && rest < text.size()) {
        const char16_t letter = text[rest] == u'u' ? kMicroSign : text[rest];
        if (letter != 0 && IsAcceptedPrefix(letter)) {
            value *= PrefixPower(letter);
            prefixTyped = true;
            ++rest;
        }
    }
    const String units(std::u16string_view(text).substr(rest));
    if (!keepUnits)
        m_units = units;
    if (m_fixedPrefix && !prefixTyped && units.IsEmpty())
        value *= PrefixPower(m_fixedPrefix);
    m_value = value;
    return true;
}

}  // namespace Kel
