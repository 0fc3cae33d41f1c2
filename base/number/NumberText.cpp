/*
 * Converts numbers to and from text in the user's notation and holds lookup tables for ranges and
 * rates. The separators come from one LocaleInfo object that is read on first use and can be
 * refreshed in place; the readers and the general-format writers take their decimal separator from
 * it, while the stream writers set only flags and precision. Readers and writers share the
 * mappings between prefixes and exponents, and powers of ten are made by parsing text, to avoid
 * the rounding of computed ones. The step series are built once, on first use, and searches in
 * them allow a small relative tolerance.
 */
#include "base/number/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/text/MemStreamBuf.h"
#include "platform/com/CodePage.h"
#include "platform/locale/UserLocale.h"
#include "platform/resource/Resource.h"

namespace {

constexpr UINT IDS_LOCALE_CAPTION = 20007;
constexpr UINT IDS_LOCALE_UNREADABLE = 20008;
constexpr UINT IDS_LOCALE_DATE_SEPARATOR = 20009;
constexpr UINT IDS_LOCALE_LIST_SEPARATOR = 20010;
constexpr UINT IDS_LOCALE_DECIMAL_SEPARATOR = 20011;

const resource::StringResource kLocaleTexts[] = {
    {IDS_LOCALE_CAPTION, u"Regional settings"},
    {IDS_LOCALE_UNREADABLE,
     u"The regional settings of this computer contain an error. The Data Pad will read times wrongly."},
    {IDS_LOCALE_DATE_SEPARATOR,
     u"The date separator of the regional settings equals the decimal separator. The Data Pad will read times "
     u"wrongly."},
    {IDS_LOCALE_LIST_SEPARATOR,
     u"The list separator of the regional settings equals the decimal separator. This causes problems in the "
     u"Arithmetic extension."},
    {IDS_LOCALE_DECIMAL_SEPARATOR,
     u"The decimal separator \"%1\" of the regional settings is not supported; use '.' or ','. Its characters:%2"},
    {20012, u"The regional settings name an invalid locale."},
    {20013, u"The regional settings name an invalid category."},
    {20014, u"The locale of the regional settings is not installed."},
    {20015, u"The locale of the regional settings is not supported."},
    {20016, u"A category of the regional settings could not be opened."},
    {20017, u"The regional settings name an invalid code page."},
    {20018, u"The regional settings could not be applied: %1"},
};

Kel::String LocaleText(UINT id)
{
    static const bool registered = [] {
        resource::AddStringTable(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 std::span(kLocaleTexts));
        return true;
    }();
    (void)registered;
    return Kel::String(resource::ProgramModule(), id, true);
}

Kel::String Str(const std::u16string& text)
{
    return Kel::String(std::u16string_view(text));
}

} // namespace

// ---- LocaleInfo

const LocaleInfo& LocaleInfo::EnsureInstance()
{
    static LocaleInfo instance = [] {
        LocaleInfo info;
        info.Read();
        return info;
    }();
    return instance;
}

// Refreshes the object that EnsureInstance hands out, so references taken earlier see the new
// separators. The static itself is not const, which is what makes the const_cast legal.
const LocaleInfo& LocaleInfo::Rebuild()
{
    auto& info = const_cast<LocaleInfo&>(EnsureInstance());
    info.Read();
    return info;
}

void LocaleInfo::Read()
{
    const locale::UserLocale& user = locale::User();
    ansiDecimalSeparator = Utf16ToUtf8(user.decimalSeparator);
    decimalSeparator = Str(user.decimalSeparator);
    thousandsSeparator = Str(user.thousandsSeparator);
    timeSeparator = Str(user.timeSeparator);
    dateSeparator = Str(user.dateSeparator);
    listSeparator = Str(user.listSeparator);
    amDesignator = Str(user.amDesignator);
    pmDesignator = Str(user.pmDesignator);
    oemCodePage = user.oemCodePage;
    clock24 = user.clock24;

    // Numbers are written by the library's own code with these separators; the process's
    // C locale is left alone, so files written with the classic rules stay portable.
    warning = Kel::String();
    // Each later check overwrites the warning, so the last one that applies is shown, and an
    // unsupported decimal separator takes precedence over the others.
    if (!user.complete)
        warning = LocaleText(IDS_LOCALE_UNREADABLE);
    if (dateSeparator == decimalSeparator)
        warning = LocaleText(IDS_LOCALE_DATE_SEPARATOR);
    if (listSeparator == decimalSeparator)
        warning = LocaleText(IDS_LOCALE_LIST_SEPARATOR);
    if (decimalSeparator.Length() != 1 || (decimalSeparator[0] != u'.' && decimalSeparator[0] != u',')) {
        Kel::OStringStream codes;
        for (char16_t c : decimalSeparator.View())
            codes << u' ' << std::hex << static_cast<unsigned>(c);
        Kel::String text = LocaleText(IDS_LOCALE_DECIMAL_SEPARATOR);
        const int one = static_cast<int>(text.View().find(u"%1"));
        if (one >= 0)
            text.Replace(one, 2, decimalSeparator);
        const int two = static_cast<int>(text.View().find(u"%2"));
        if (two >= 0)
            text.Replace(two, 2, codes.str());
        warning = text;
    }
    if (!warning.IsEmpty()) {
        Kel::MessageBoxCall call;
        call.text = warning;
        call.caption = LocaleText(IDS_LOCALE_CAPTION);
        call.style = Kel::MB_TASKMODAL;
        call.defaultAnswer = 1;
        Kel::AppMessageBox(call);
    }
}

const locale::UserLocale& ClassicLocaleCopy()
{
    static const locale::UserLocale classic = locale::ClassicLocale();
    return classic;
}

Kel::String LocaleToCText(const Kel::String& text)
{
    const LocaleInfo& info = LocaleInfo::EnsureInstance();
    Kel::String copy = text;
    // Decimals must go first: with ',' and ';' as separators "1,5;2" becomes "1.5;2" and then
    // "1.5,2". In the other order the new list commas would be taken for decimal separators and
    // turned into points.
    copy.ReplaceChar(info.DecimalChar(), u'.');
    copy.ReplaceChar(info.ListChar(), u',');
    return copy;
}

Kel::String CToLocaleText(const Kel::String& text, bool decimalForBoth)
{
    const LocaleInfo& info = LocaleInfo::EnsureInstance();
    std::u16string out(text.View());
    for (char16_t& c : out) {
        if (c == u'.')
            c = info.DecimalChar();
        else if (c == u',')
            c = decimalForBoth ? info.DecimalChar() : info.ListChar();
    }
    return Str(out);
}

namespace {

// Each character equal to `from[i]` outside double quotes becomes `to[i]`; the first match wins.
Kel::String SwapOutsideQuotes(const Kel::String& text, const char16_t (&from)[2], const char16_t (&to)[2])
{
    std::u16string out(text.View());
    bool quoted = false;
    // A single pass, so a replaced character is not replaced again. A doubled quote inside a
    // string switches the state twice and so changes nothing, and after an unclosed quote the rest
    // stays as it is.
    for (char16_t& c : out) {
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == from[0])
            c = to[0];
        else if (c == from[1])
            c = to[1];
    }
    return Str(out);
}

} // namespace

Kel::String LocaleInfo::ToUserNotation(const Kel::String& stored)
{
    const LocaleInfo& info = EnsureInstance();
    return SwapOutsideQuotes(stored, {u'.', u','}, {info.DecimalChar(), info.ListChar()});
}

// Uses the pairs of ToUserNotation turned round. If both separators are the same character, the
// first pair wins and it is stored as '.'.
Kel::String LocaleInfo::ToStoredNotation(const Kel::String& typed)
{
    const LocaleInfo& info = EnsureInstance();
    return SwapOutsideQuotes(typed, {info.DecimalChar(), info.ListChar()}, {u'.', u','});
}

// ---- prefixes

namespace {

// From index 2 on, an entry stands for 10 to the power 3 x (index - 8): 'm' at 7 is -3, none at 8
// is 0, 'E' at 14 is 18. Index 1 is a second entry for none, the one PrefixIndexOf returns for 0
// and for unknown characters.
constexpr std::array<char16_t, 15> kPrefixIndexTable = {u'?', 0,    u'a', u'f', u'p', u'n', kMicroSign, u'm',
                                                        0,    u'k', u'M', u'G', u'T', u'P', u'E'};
constexpr char16_t kPositivePrefixes[] = {0, u'k', u'M', u'G', u'T', u'P', u'E'};
constexpr char16_t kNegativePrefixes[] = {0, u'm', kMicroSign, u'n', u'p', u'f', u'a'};

double PowerOfTen(int exponent)
{
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", exponent);
    return std::strtod(text, nullptr); // exact, unlike pow for negative exponents
}

} // namespace

char16_t SIPrefixForExponent(int exponent)
{
    switch (exponent) {
    case 24: return u'Y';
    case 21: return u'Z';
    case 18: return u'E';
    case 15: return u'P';
    case 12: return u'T';
    case 9: return u'G';
    case 6: return u'M';
    case 3: return u'k';
    case -3: return u'm';
    case -6: return kMicroSign;
    case -9: return u'n';
    case -12: return u'p';
    case -15: return u'f';
    case -18: return u'a';
    case -21: return u'z';
    case -24: return u'y';
    default: return 0;
    }
}

// Covers the prefixes that the readers accept. 0 is the answer for no prefix and for unknown ones,
// including 'Z', 'Y', 'z' and 'y', which ExponentForSIPrefix adds.
int ReaderExponentForSIPrefix(char16_t prefix)
{
    switch (prefix) {
    case u'E': return 18;
    case u'P': return 15;
    case u'T': return 12;
    case u'G': return 9;
    case u'M': return 6;
    case u'k': return 3;
    case u'm': return -3;
    case u'u':
    case kMicroSign: return -6;
    case u'n': return -9;
    case u'p': return -12;
    case u'f': return -15;
    case u'a': return -18;
    default: return 0;
    }
}

int ExponentForSIPrefix(char16_t prefix)
{
    switch (prefix) {
    case u'Z': return 21;
    case u'Y': return 24;
    case u'z': return -21;
    case u'y': return -24;
    default: return ReaderExponentForSIPrefix(prefix);
    }
}

// Factor that turns a plain value into the prefixed unit: 'k' gives 0.001. A character that is no
// reader prefix gives 0, while 0 and a no-break space count as no prefix and give 1.
double PrefixScale(char16_t prefix)
{
    if (prefix == 0 || prefix == u'\u00A0')
        return 1.0;
    const int exponent = ReaderExponentForSIPrefix(prefix);
    return exponent == 0 ? 0.0 : PowerOfTen(-exponent);
}

double PrefixPower(char16_t prefix)
{
    return PowerOfTen(ExponentForSIPrefix(prefix));
}

int PrefixIndexOf(char16_t prefix)
{
    if (prefix == u'u')
        prefix = kMicroSign;
    if (prefix == 0)
        return 1;
    for (size_t i = 0; i < kPrefixIndexTable.size(); ++i)
        if (kPrefixIndexTable[i] == prefix)
            return static_cast<int>(i);
    return 1;
}

char16_t PrefixAtIndex(int index)
{
    return index >= 0 && index < static_cast<int>(kPrefixIndexTable.size()) ? kPrefixIndexTable[index] : 0;
}

// The set matches the characters with a non-zero exponent in ReaderExponentForSIPrefix; keep the
// two in step, or an accepted prefix would scale by 1.
bool IsAcceptedPrefix(char16_t ch)
{
    return ch != 0 && std::u16string_view(u"kMGTPEm\u00B5unpfa").find(ch) != std::u16string_view::npos;
}

// lo and hi are exponents of ten in either order, and scale receives the power that value must be
// divided by. Zero and non-finite values get the prefix in the range that is nearest to none.
char16_t ChoosePrefix(double value, int lo, int hi, double* scale)
{
    if (lo > hi)
        std::swap(lo, hi);
    const bool zero = value == 0 || !std::isfinite(value);
    const double d = zero ? 0.0 : std::log10(std::fabs(value));
    const bool positive = zero ? (lo >= 0 || hi >= 0) : (lo >= 0 || (hi > 0 && d >= 0));
    if (positive) {
        int c = zero ? 0 : static_cast<int>(std::trunc(d)) / 3;
        c = std::max(std::min(c, hi / 3), lo / 3);
        c = std::clamp(c, 0, 6);
        if (scale)
            *scale = PowerOfTen(3 * c);
        return kPositivePrefixes[c];
    }
    // A ceiling of -d / 3 whose summand just under 1 leaves exact powers in place: 0.001 gives 1
    // and 'm', while 0.0005 has 1.1 and so gives 2, the micro sign. The maximum with 0 covers
    // values of 1 or more when the range has no large prefix.
    int e = zero ? 0 : static_cast<int>(std::floor(std::max(0.0, -d / 3 + 0.9999999999999978)));
    e = std::max(std::min(e, -lo / 3), -hi / 3);
    e = std::clamp(e, 0, 6);
    if (scale)
        *scale = PowerOfTen(-3 * e);
    return kNegativePrefixes[e];
}

const std::set<Kel::String>& PrefixedUnits()
{
    static const std::set<Kel::String> units = {
        Kel::String(u"V"), Kel::String(u"g"), Kel::String(u"Hz"), Kel::String(u"m"), Kel::String(u"O"),
        Kel::String(u"L"), Kel::String(u"N"), Kel::String(u"Pa"), Kel::String(u"A"), Kel::String(u"L/s")};
    return units;
}

// ---- writers

void WriteFixed(double x, int decimals, Kel::WOStream& stream)
{
    if (!std::isfinite(x))
        throw BadArithmetic();
    // The flags and the precision stay set on the stream after the call, so showpoint is cleared
    // explicitly in case an earlier call has set it.
    stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
    if (decimals > 0)
        stream.setf(std::ios_base::showpoint);
    else
        stream.unsetf(std::ios_base::showpoint);
    stream.precision(std::max(decimals, 0));
    stream << x;
}

void WriteFixedWithPrefix(double x, int decimals, int lowest, int highest, Kel::WOStream& stream)
{
    double scale = 1;
    const char16_t prefix = ChoosePrefix(x, lowest, highest, &scale);
    WriteFixed(x / scale, decimals, stream);
    if (prefix)
        stream << u' ' << prefix;
}

int LastDigitExponent(double x)
{
    if (x == 0 || !std::isfinite(x))
        return 0;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific, 3);
    const std::string_view text(buffer, static_cast<size_t>(r.ptr - buffer));
    const size_t e = text.find('e');
    int exponent = 0;
    // from_chars accepts a leading '-' but no '+', so a plus sign is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // Digits d.ddd: the last non-zero one.
    int last = 0;
    for (int i = 1; i <= 3; ++i)
        if (text[1 + static_cast<size_t>(i)] != '0')
            last = i;
    return exponent - last;
}

namespace {

double RoundHalfAway(double v)
{
    // Ties go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

} // namespace

void WriteRounded(double x, double resolution, Kel::WOStream& stream)
{
    if (!std::isfinite(x) || !std::isfinite(resolution) || resolution == 0)
        throw BadArithmetic();
    // The resolution sets the decimals: 1.3 at 0.25 needs 2, q is 5.2 rounded to 5, and 1.25 is
    // written. A resolution of 50 would give -1, which is raised to 0.
    const int decimals = std::max(0, -LastDigitExponent(resolution));
    const double q = RoundHalfAway(x / resolution);
    WriteFixed(resolution * q, decimals, stream);
}

void WriteRoundedWithPrefix(double x, double resolution, int lowest, int highest, Kel::WOStream& stream)
{
    if (!std::isfinite(x) || !std::isfinite(resolution) || resolution == 0)
        throw BadArithmetic();
    double scale = 1;
    const char16_t prefix = ChoosePrefix(x, lowest, highest, &scale);
    // Decimals are counted in the prefixed unit: 12345 at resolution 10 with 'k' needs 3 - 1 = 2,
    // q is 1235, and 12.35 k is written. The space follows even when there is no prefix, unlike in
    // WriteFixedWithPrefix.
    const int decimals = std::max(0, ExponentForSIPrefix(prefix) - LastDigitExponent(resolution));
    const double q = RoundHalfAway(x / resolution);
    WriteFixed(resolution * q / scale, decimals, stream);
    stream << u' ';
    if (prefix)
        stream << prefix;
}

namespace {

// %g with the given significant digits, trailing zeros and a trailing point dropped.
std::string GeneralNarrow(double x, int digits)
{
    const std::u16string wide = Kel::FormatDouble(x, std::ios_base::fmtflags(), std::max(digits, 1), u".");
    std::string text(wide.begin(), wide.end());
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

void NarrowGeneral(char* buffer, size_t size, double x, int digits)
{
    if (!buffer || size == 0)
        return;
    // From here on a refusal leaves an empty string, be it for negative digits or for a buffer
    // with less than digits + 4 characters.
    buffer[0] = 0;
    if (digits < 0 || size < static_cast<size_t>(digits) + 4)
        return;
    std::string text = GeneralNarrow(x, digits);
    const std::string& separator = LocaleInfo::EnsureInstance().ansiDecimalSeparator;
    const size_t point = text.find('.');
    if (point != std::string::npos && separator != ".")
        text.replace(point, 1, separator);
    std::strncpy(buffer, text.c_str(), size - 1);
    buffer[size - 1] = 0;
}

Kel::String GeneralText(double x, int digits)
{
    char buffer[256];
    NarrowGeneral(buffer, sizeof buffer, x, digits);
    return Kel::String(Utf8ToUtf16(buffer));
}

Kel::String FormatNumberWithSuffix(double x, int digits, char16_t suffix)
{
    Kel::String text = GeneralText(x, digits);
    text += u' ';
    if (suffix != u' ')
        text += suffix;
    return text;
}

Kel::String FormatByteSize(double bytes)
{
    static constexpr char16_t kSuffixes[] = {u'K', u'M', u'G', u'T'};
    double value = bytes / 1024;
    int index = 0;
    while (std::fabs(value) >= 1024 && index < 3) {
        value /= 1024;
        ++index;
    }
    // Four digits keep 1000 to 1023 K out of exponent form, since three would turn 1023 into
    // 1.02e+03. The units begin at K, so 512 bytes give 0.5 KB, and from 1024 T on the value stays
    // in T.
    const int digits = index == 0 && std::fabs(value) < 1000 ? 3 : 4;
    Kel::String text = FormatNumberWithSuffix(value, digits, kSuffixes[index]);
    text += u'B';
    return text;
}

Kel::String FormatSIPrefixed(double x)
{
    static constexpr char16_t kSmall[] = {u'm', u'u', u'n', u'p'};
    static constexpr char16_t kLarge[] = {u'k', u'M', u'G', u'T'};
    char16_t prefix = 0;
    const double magnitude = std::fabs(x);
    // Values outside these limits, zero and non-finite ones included, are written without a
    // prefix. Inside, 0.0005 passes through 0.5 'm' and ends as 500 'u'; exactly 1000 stays 1000,
    // as only larger values are divided.
    if (magnitude > 1e-15 && magnitude <= 1e15) {
        for (int i = 0; std::fabs(x) < 1 && i < 4; ++i) {
            x *= 1000;
            prefix = kSmall[i];
        }
        for (int i = 0; std::fabs(x) > 1000 && i < 4; ++i) {
            x *= 0.001;
            prefix = kLarge[i];
        }
    }
    Kel::String text = GeneralText(x, 4);
    if (prefix) {
        text += u' ';
        text += prefix;
    }
    return text;
}

EngineeringValue::EngineeringValue(double x, int powerOfTen, const std::u16string& unitText)
{
    Set(x * PowerOfTen(powerOfTen), unitText);
}

void EngineeringValue::Set(double x, const std::u16string& unitText)
{
    unit = unitText;
    if (x == 0 || !std::isfinite(x)) {
        mantissa = x == 0 ? 0 : x;
        exponent = 0;
        return;
    }
    const int b = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    // Integer division truncates toward zero, so negative powers may need the correction below:
    // 0.0005 has b = -4, exponent -3 and mantissa 0.5, which becomes 500 with exponent -6.
    exponent = 3 * (b / 3);
    mantissa = PowerOfTen(b % 3) * (x / PowerOfTen(b));
    if (std::fabs(mantissa) < 1) {
        exponent -= 3;
        mantissa *= 1000;
    }
}

// ---- readers

namespace {

// wcstod over the user's decimal separator: sign, digits, a fraction and an exponent
// that has digits. Non-finite words and hexadecimal forms are not numbers here.
double ReadNumber(std::u16string_view text, const Kel::String& separator, size_t* used)
{
    std::string number;
    size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += static_cast<char>(text[i++]);
    bool digits = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        number += static_cast<char>(text[i++]);
        digits = true;
    }
    const std::u16string_view sep = separator.View();
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        size_t j = i + sep.size();
        bool fraction = false;
        std::string part;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
            part += static_cast<char>(text[j++]);
            fraction = true;
        }
        // Digits on one side of the separator are enough, so "5," and ",5" both read where ',' is
        // the separator; a separator on its own is left unread.
        if (digits || fraction) {
            number += '.';
            number += part;
            i = j;
            digits = true;
        }
    }
    if (!digits) {
        *used = 0;
        return 0;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        std::string part = "e";
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            part += static_cast<char>(text[j++]);
        const size_t first = j;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9')
            part += static_cast<char>(text[j++]);
        // An 'e' without digits is not consumed, which leaves it to the caller: "2E3" is 2000, but
        // "2E" reads as 2 and keeps the 'E' to serve as a prefix.
        if (j > first) {
            number += part;
            i = j;
        }
    }
    *used = i;
    const char* begin = number.c_str() + (number[0] == '+' ? 1 : 0);
    double value = 0;
    const auto r = std::from_chars(begin, number.c_str() + number.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        value = std::strtod(number.c_str(), nullptr); // as wcstod: HUGE_VAL or 0
    return value;
}

std::u16string PrepareTyped(std::u16string_view text, size_t limit, bool dropTabs)
{
    const Kel::String& separator = LocaleInfo::EnsureInstance().decimalSeparator;
    std::u16string copy;
    for (char16_t c : text.substr(0, limit)) {
        if (c == u' ' || (dropTabs && c == u'\t'))
            continue;
        // Both characters count as the decimal separator whatever the locale, so "1,234" means
        // 1.234 and grouped thousands are not understood. The limit counts characters before the
        // spaces are dropped.
        if (c == u'.' || c == u',')
            copy += separator.View();
        else
            copy += c;
    }
    return copy;
}

} // namespace

double ParseNumberWithSIPrefix(const Kel::String& text, char16_t defaultPrefix, bool takePrefix, char16_t* prefixOut)
{
    const std::u16string copy = PrepareTyped(text.View(), 511, false);
    size_t used = 0;
    double value = ReadNumber(copy, LocaleInfo::EnsureInstance().decimalSeparator, &used);
    char16_t prefix = 0;
    // The default prefix applies only if nothing follows the number, an empty text included. A
    // prefix in the text is reported through prefixOut even when takePrefix is false and it does
    // not scale; with no prefix at all *prefixOut keeps its value.
    if (used < copy.size()) {
        if (IsAcceptedPrefix(copy[used])) {
            prefix = copy[used];
            if (prefixOut)
                *prefixOut = prefix;
            if (!takePrefix)
                prefix = 0;
        }
    } else if (defaultPrefix) {
        prefix = defaultPrefix;
        if (prefixOut)
            *prefixOut = prefix;
    }
    if (prefix) {
        const int exponent = ReaderExponentForSIPrefix(prefix);
        // Dividing by the positive power rounds once, since 10 to the powers 3 to 18 is exact as a
        // double while the negative powers are not.
        value = exponent >= 0 ? value * PowerOfTen(exponent) : value / PowerOfTen(-exponent);
    }
    return value;
}

double ParseValueWithUnits(const Kel::String& text, const Kel::String& units, char16_t* prefixOut, Kel::String* restOut)
{
    std::u16string copy = PrepareTyped(text.View(), std::u16string_view::npos, true);
    if (!units.IsEmpty()) {
        const size_t at = copy.find(units.View());
        if (at != std::u16string::npos) {
            // Cuts from the first occurrence of the units to the end. "12 mV" with units "V"
            // becomes "12m", which reads as 0.012 with prefix 'm' and rest "V".
            copy.erase(at);
            if (restOut)
                *restOut = units;
        }
    }
    size_t used = 0;
    const double value = ReadNumber(copy, LocaleInfo::EnsureInstance().decimalSeparator, &used);
    char16_t prefix = 0;
    if (used < copy.size() && IsAcceptedPrefix(copy[used]))
        prefix = copy[used++];
    // A missing prefix is reported as 0, unlike in ParseNumberWithSIPrefix; *restOut is set only
    // if the units or leftover characters were found.
    if (prefixOut)
        *prefixOut = prefix;
    if (used < copy.size() && restOut)
        *restOut = Kel::String(std::u16string_view(copy).substr(used));
    return prefix ? value * PowerOfTen(ReaderExponentForSIPrefix(prefix)) : value;
}

// ---- numeric operations and tables

bool AlmostEqual(double a, double b)
{
    // The tolerance is relative, about 1.2e-6 of the sum of the magnitudes: 1 and 1.000002 are
    // equal, 0 equals nothing but 0, and NaN is not equal even to itself.
    return std::fabs(a - b) <= 10 * 1.1920928955078125e-07 * (std::fabs(a) + std::fabs(b));
}

namespace {

double SeriesValue(int mantissa, int exponent)
{
    char text[24];
    std::snprintf(text, sizeof text, "%de%d", mantissa, exponent);
    return std::strtod(text, nullptr);
}

// Descends 500, 200, 100, 50 and so on, down to 1e-11 at index 41.
const std::array<double, 42>& RangeSteps()
{
    static const auto table = [] {
        std::array<double, 42> t{};
        constexpr int mantissas[] = {5, 2, 1};
        for (int i = 0; i < 42; ++i)
            t[static_cast<size_t>(i)] = SeriesValue(mantissas[i % 3], 2 - i / 3);
        return t;
    }();
    return table;
}

// Ascends 0.1, 0.2, 0.4, 1, 2, 4 and so on, up to 1e8 at index 27; FindRateIndex needs this order
// for its binary search.
const std::array<double, 28>& Rates()
{
    static const auto table = [] {
        std::array<double, 28> t{};
        constexpr int mantissas[] = {1, 2, 4};
        for (int i = 0; i < 28; ++i)
            t[static_cast<size_t>(i)] = SeriesValue(mantissas[i % 3], i / 3 - 1);
        return t;
    }();
    return table;
}

const std::array<double, 37>& RangeCodes()
{
    static const auto table = [] {
        std::array<double, 37> t{};
        constexpr int mantissas[] = {1, 2, 5};
        for (int i = 0; i < 37; ++i)
            t[static_cast<size_t>(i)] = SeriesValue(mantissas[i % 3], i / 3);
        return t;
    }();
    return table;
}

constexpr double kRange19[] = {0,   0.01, 0.001, 0.0001, 20,    10,     5,    2,   1,    0.5,
                               0.2, 0.1,  0.03,  0.004,  0.0004, 0.02, 0.1, 0.01, 0.001};
constexpr double kSlowRates[] = {0.5,       0.2,       0.1,       1.0 / 15,  1.0 / 30,   1.0 / 60,
                                 1.0 / 120, 1.0 / 300, 1.0 / 600, 1.0 / 900, 1.0 / 1800};

} // namespace

double RangeStepValue(int index)
{
    return index >= 0 && index < 42 ? RangeSteps()[static_cast<size_t>(index)] : 0;
}

// Returns the index of the step within 0.1 % of x, or -1. The factor 0.999 lets an entry just
// under x still be found; 0.1 gives 11, while 0.15 stops at 0.2 and is refused.
int FindRangeStep(double x)
{
    const auto& t = RangeSteps();
    // The table descends: the last entry not below 0.999 x is the smallest such one.
    const auto it = std::partition_point(t.begin(), t.end(), [&](double entry) { return entry >= 0.999 * x; });
    if (it == t.begin())
        return -1;
    const auto index = static_cast<int>((it - t.begin()) - 1);
    return std::fabs(x - t[static_cast<size_t>(index)]) <= 0.001 * std::fabs(x) ? index : -1;
}

double RangeTableValue19(int index)
{
    return index >= 0 && index < 19 ? kRange19[index] : 0;
}

double RateTableValue(int index)
{
    if (index >= 0 && index < 28)
        return Rates()[static_cast<size_t>(index)];
    if (index <= -1 && index >= -11)
        return kSlowRates[-index - 1];
    return 0;
}

int32_t RatePeriodMicroseconds(int index)
{
    const double rate = RateTableValue(index);
    // The slowest rate, 1 / 1800, gives 1800000000, which still fits 32 bits. 0 means an unknown
    // index, but table rates from 4e6 up round to 0 as well.
    return rate > 0 ? static_cast<int32_t>(std::llround(1e6 / rate)) : 0;
}

int FindRateIndex(double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return -1;
    // The entries 0.1, 0.2 and 0.4 at the start of Rates are not searched for slower rates: 0.1 is
    // found in kSlowRates and gives -3, not 0.
    if (rate >= 1) {
        const auto& t = Rates();
        const auto it = std::partition_point(t.begin(), t.end(), [&](double e) { return e <= 1.001 * rate; });
        if (it == t.begin())
            return -1;
        const auto index = static_cast<int>((it - t.begin()) - 1);
        return std::fabs(t[static_cast<size_t>(index)] - rate) <= 0.01 * rate ? index : -1;
    }
    // Slow rates descend: the last entry not below 0.999 x rate.
    int found = -1;
    for (int i = 0; i < 11; ++i)
        if (kSlowRates[i] >= 0.999 * rate)
            found = i;
    if (found < 0 || std::fabs(kSlowRates[found] - rate) > 0.01 * rate)
        return -1;
    return -(found + 1);
}

double RangeCodeValue(int code)
{
    // The series repeats every 20 codes here: 10023 has index 3 and gives 10. Below, the remainder
    // by 40 maps 10100 to 10116 onto 20 to 36, the end of the table, and 10120 to 10139 onto 0 to
    // 19.
    if (code >= 10000 && code <= 10099)
        return RangeCodes()[static_cast<size_t>(code % 20)];
    if ((code >= 10100 && code <= 10116) || (code >= 10120 && code <= 10139))
        return RangeCodes()[static_cast<size_t>(code % 40)];
    return 1.0; // also 10117..10119, which lie past the series
}

int32_t SnapToGrid(double lower, double upper, double step, double& value)
{
    value = std::clamp(value, std::min(lower, upper), std::max(lower, upper));
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    const double steps = (value - lower) / step;
    // Rounds toward zero on either side of it, with 1e-6 of a step as slack for values a hair off
    // a grid point. On a grid from -1 to 1 by 0.25, 0.6 gives n = 6 and 0.5, while -0.6 gives n =
    // 2 and -0.5.
    const double n = value >= 0 ? std::floor(steps + 1e-6) : std::ceil(steps - 1e-6);
    value = lower + n * step;
    return static_cast<int32_t>(n);
}

// Position of the highest set bit, counted from 1: 5 gives 3, and 0 gives 0.
int SignificantBits(uint32_t n)
{
    int bits = 0;
    for (; n; n >>= 1)
        ++bits;
    return bits;
}
