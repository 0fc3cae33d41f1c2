#pragma once
// Number text: the user's separators, SI prefixes, rounding writers and readers of typed
// values, engineering values and the small numeric tables of the acquisition settings.
#include <cstdint>
#include <set>

#include "base/errors/Errors.h"
#include "base/text/WideStream.h"
#include "platform/locale/UserLocale.h"

// The process-wide record of the user's regional settings.
class LocaleInfo {
public:
    // The one record, read on first use; every user asks for it before reading a field.
    static const LocaleInfo& EnsureInstance();
    // Reads the settings again (after tests pinned the platform's user locale).
    static const LocaleInfo& Rebuild();

    std::string ansiDecimalSeparator;
    Kel::String decimalSeparator;
    Kel::String thousandsSeparator;
    Kel::String timeSeparator;
    Kel::String dateSeparator;
    Kel::String listSeparator;
    Kel::String amDesignator;
    Kel::String pmDesignator;
    UINT oemCodePage = 0;
    bool clock24 = true;
    // The warning the settings gave (empty when they are sound); shown once.
    Kel::String warning;

    char16_t DecimalChar() const { return decimalSeparator.IsEmpty() ? u'.' : decimalSeparator[0]; }
    char16_t ListChar() const { return listSeparator.IsEmpty() ? u',' : listSeparator[0]; }

    // An expression between the stored notation ('.' decimal point, ',' between arguments)
    // and the user's separators, one character for another; double-quoted texts are left
    // as they are, so that a quoted argument comes back unchanged.
    static Kel::String ToUserNotation(const Kel::String& stored);
    static Kel::String ToStoredNotation(const Kel::String& typed);

private:
    void Read();
};

// A copy of the classic locale's settings, saved at start-up, for code that reads or
// writes numbers independently of the user (files).
const locale::UserLocale& ClassicLocaleCopy();

// Copies with the user's decimal and list separators turned into '.' and ',' and back.
Kel::String LocaleToCText(const Kel::String& text);
Kel::String CToLocaleText(const Kel::String& text, bool decimalForBoth);

inline constexpr char16_t kMicroSign = u'\u00B5';

// Prefixes. Characters are 0 for "no prefix".
char16_t SIPrefixForExponent(int exponent);
int ExponentForSIPrefix(char16_t prefix);
// Without the extended Z, Y, z and y: the readers' set.
int ReaderExponentForSIPrefix(char16_t prefix);
double PrefixScale(char16_t prefix);
double PrefixPower(char16_t prefix);
int PrefixIndexOf(char16_t prefix);
char16_t PrefixAtIndex(int index);
bool IsAcceptedPrefix(char16_t ch);
char16_t ChoosePrefix(double value, int lowestExponent, int highestExponent, double* scale);

// The units that take SI prefixes.
const std::set<Kel::String>& PrefixedUnits();

// Writers. Non-finite values throw BadArithmetic.
void WriteFixed(double x, int decimals, Kel::WOStream& stream);
void WriteFixedWithPrefix(double x, int decimals, int lowest, int highest, Kel::WOStream& stream);
void WriteRounded(double x, double resolution, Kel::WOStream& stream);
void WriteRoundedWithPrefix(double x, double resolution, int lowest, int highest, Kel::WOStream& stream);
// _gcvt with the given significant digits, without a trailing decimal separator; a buffer
// smaller than digits + 4 gives the empty text.
void NarrowGeneral(char* buffer, size_t size, double x, int digits);
Kel::String GeneralText(double x, int digits);
Kel::String FormatNumberWithSuffix(double x, int digits, char16_t suffix);
Kel::String FormatByteSize(double bytes);
Kel::String FormatSIPrefixed(double x);

struct EngineeringValue {
    EngineeringValue() = default;
    EngineeringValue(double x, int powerOfTen, const std::u16string& unit);
    void Set(double x, const std::u16string& unit);

    double mantissa = 0;
    int32_t exponent = 0;
    std::u16string unit;
};

// Readers: what the number text gives (0 for text without a number).
double ParseNumberWithSIPrefix(const Kel::String& text, char16_t defaultPrefix, bool takePrefix,
                               char16_t* prefixOut);
double ParseValueWithUnits(const Kel::String& text, const Kel::String& units, char16_t* prefixOut,
                           Kel::String* restOut);

// Numeric operations and tables.
bool AlmostEqual(double a, double b);
double RangeStepValue(int index);
int FindRangeStep(double x);
double RangeTableValue19(int index);
double RateTableValue(int index);
int32_t RatePeriodMicroseconds(int index);
int FindRateIndex(double rate);
double RangeCodeValue(int code);
int32_t SnapToGrid(double lower, double upper, double step, double& value);
int LastDigitExponent(double x);
int SignificantBits(uint32_t n);
