/*
 * Turns the parameter text into an IntegralParams record by pulling fields off one stream from
 * left to right. The first word picks the mode, the second the reset type, and the reset type
 * decides which fields precede the two window times. Fields carry no names, so their order is the
 * format, and a number that does not parse ends the reading for everything after it.
 */
#include "calc/integral/IntegralParams.h"

#include <cctype>
#include <locale>
#include <sstream>
#include <string>

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

Kel::String Narrowed(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
        out.push_back(static_cast<char16_t>(c));
    return Kel::String(std::u16string_view(out));
}

// The first three letters of a word, lower-cased.
std::wstring Stem(const std::wstring& word)
{
    std::wstring stem = word.substr(0, 3);
    for (wchar_t& c : stem)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return stem;
}

int32_t ModeOf(const std::wstring& stem)
{
    if (stem == L"abs")
        return IntegralParams::kAbsolute;
    if (stem == L"pos")
        return IntegralParams::kPositive;
    if (stem == L"neg")
        return IntegralParams::kNegative;
    return IntegralParams::kStandard;
}

int32_t ResetOf(const std::wstring& stem)
{
    if (stem == L"tim")
        return IntegralParams::kResetTimed;
    if (stem == L"cyc")
        return IntegralParams::kResetCycle;
    if (stem == L"dec")
        return IntegralParams::kResetDecay;
    if (stem == L"eve")
        return IntegralParams::kResetEvent;
    return IntegralParams::kResetOff;
}

// Reads into a local because a failed parse can store 0 in its target. The stream then stays
// failed, so later numbers keep their defaults too.
void ReadNumber(std::wistringstream& in, double& value)
{
    double read = 0;
    if (in >> read)
        value = read;
}

} // namespace

IntegralParams ReadIntegralParams(const Kel::String& text)
{
    IntegralParams params;
    std::wistringstream in(Wide(text.View()));
    in.imbue(std::locale::classic());
    std::wstring word;
    if (!(in >> word))
        return params;
    params.mode = ModeOf(Stem(word));
    if (!(in >> word))
        return params;
    params.resetType = ResetOf(Stem(word));
    switch (params.resetType) {
    case IntegralParams::kResetEvent: {
        if (!(in >> word) || word.empty())
            return params;
        params.risingLogic = word[0] == L'+';
        ReadNumber(in, params.threshold);
        // The TAB after the threshold; the units are whatever follows up to the next TAB.
        in.get();
        // When the text ends at the threshold, the get above fails and the units become empty,
        // replacing the default.
        std::wstring units;
        if (in)
            std::getline(in, units, L'\t');
        params.thresholdUnits = Narrowed(units);
        ReadNumber(in, params.retriggerDeadTime);
        break;
    }
    case IntegralParams::kResetTimed:
    case IntegralParams::kResetDecay:
        ReadNumber(in, params.timeConstant);
        break;
    default:
        break;
    }
    ReadNumber(in, params.beginTime);
    ReadNumber(in, params.endTime);
    // Strictly less, so equal times such as 0 and 0 leave the window off.
    params.windowActive = params.beginTime < params.endTime;
    return params;
}
