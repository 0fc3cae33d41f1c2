/*
 * Holds the constant data behind the enumerator class objects and the three functions that read
 * it. The data is layered: call names and parameter ranges feed a CalcNumericParams, a numeric row
 * points to that, and kRows collects the rows. Lookups index an array directly by CalcFamily or
 * CalcEnumRow, so kFamilies and kRows must follow the order of those enums exactly. Class objects
 * keep references and addresses taken from here, which works because the arrays have static
 * storage and are constant.
 */
#include "calc/framework/CalcEnumClassTable.h"

#include <array>
#include <cfloat>

namespace {

// Indexed by CalcFamily, with A at 0 and O at 14. Family G is 6, so it picks the seventh GUID, the
// one beginning 55AD5C10. Too many entries would not compile, but too few would leave the tail
// zeroed.
constexpr std::array<GUID, kCalcFamilyCount> kFamilies = {
    MakeGuid("43DDBA37-CD2F-4FC8-9AB6-3C825D6CDEB6"), MakeGuid("BC1CA9E0-E21E-4BC5-AFC3-F0BC7A500E7F"),
    MakeGuid("8FC37F02-9357-11D4-8112-00A0C9E26433"), MakeGuid("5CDEDC6C-4AB8-4C2B-BB3F-6C36C4B76045"),
    MakeGuid("22ADF73B-F57D-4054-8617-F067D56C5E47"), MakeGuid("E4283F99-CEE8-4B1A-9CD7-698B35212206"),
    MakeGuid("55AD5C10-ABC7-11D4-8117-00A0C9E26433"), MakeGuid("F73ED09F-BEBC-4380-B899-2055D406D927"),
    MakeGuid("88736FEF-F85F-4B09-862A-B4E59B348DE4"), MakeGuid("AA0FC2B5-4A18-41FC-A976-816384A1D242"),
    MakeGuid("4CEEC513-DCDF-45BD-935F-8045F840AFDE"), MakeGuid("F48BC881-1CD1-47F3-B68E-D121D903C4FE"),
    MakeGuid("2385DF3E-D102-4DF6-AF33-387710F6A33D"), MakeGuid("F2D7BD35-0F7F-47CD-A684-5A650C79A45D"),
    MakeGuid("DC498B59-DBB8-428B-AEBB-D9AC58223D4D"),
};

// Shared by the classes that take a single source, so each of them reports it with the same name
// and range.
constexpr CalcParamInfo kSource{u"Source", 0, 0};

// ---- the numeric-parameter classes ----

constexpr const char16_t* kSimpleIntegralNames[] = {u"SimpleIntegral"};
constexpr CalcParamInfo kSimpleIntegralParams[] = {kSource};
constexpr CalcNumericParams kSimpleIntegral{kSimpleIntegralNames, kSimpleIntegralParams, 1, 1, 0};

constexpr const char16_t* kSmoothSecNames[] = {u"SmoothSec"};
constexpr CalcParamInfo kSmoothSecParams[] = {kSource, {u"Length [s]", 0, 60}};
// The numbers are minArgs, maxArgs and flags. One source and one optional number means that
// SmoothSec(x) and SmoothSec(x, 5) both fit; the table holds no default for a length that is left
// out.
constexpr CalcNumericParams kCombFilter2Secs{kSmoothSecNames, kSmoothSecParams, 1, 2, 0};

constexpr const char16_t* kAverageNames[] = {u"Average"};
constexpr CalcParamInfo kAverageParams[] = {kSource, {u"Length [s]", 0, 2000001}};
constexpr CalcNumericParams kCombFilter1{kAverageNames, kAverageParams, 1, 2, 0};

constexpr const char16_t* kAverageSecNames[] = {u"AverageSec"};
constexpr CalcParamInfo kAverageSecParams[] = {kSource, {u"Length [s]", 0, 60}};
constexpr CalcNumericParams kCombFilter1Secs{kAverageSecNames, kAverageSecParams, 1, 2, 0};

// Two spellings of one function: flags is 0 below, so the index of the name used selects no mode.
constexpr const char16_t* kNormaliseNames[] = {u"Normalise", u"Normalize"};
// An entry's place is its argument index: Length is 1, Delay 2 and Suppression 3, so
// GetParamInfo(1) reports the range 3 to 2000001.
constexpr CalcParamInfo kNormaliseParams[] = {
    kSource, {u"Length", 3, 2000001}, {u"Delay", 0, 2000000}, {u"Suppression", 0, 1e30}};
constexpr CalcNumericParams kNormaliser{kNormaliseNames, kNormaliseParams, 1, 4, 0};

constexpr const char16_t* kNormaliseSecNames[] = {u"NormaliseSec", u"NormalizeSec"};
constexpr CalcParamInfo kNormaliseSecParams[] = {
    kSource, {u"Length [s]", 0, 1000000}, {u"Delay [s]", 0, 1000000}, {u"Suppression", 0, 1e30}};
constexpr CalcNumericParams kNormaliserSec{kNormaliseSecNames, kNormaliseSecParams, 1, 4, 0};

constexpr const char16_t* kEventInterpNames[] = {u"EventInterp", u"EvInterp"};
constexpr CalcParamInfo kEventInterpParams[] = {kSource, {u"OutputMode", 0, 1}};
constexpr CalcNumericParams kEventInterpolator{kEventInterpNames, kEventInterpParams, 1, 2, 0};

// The flag below is kCallNameSelectsMode, so a name's place is its mode: ePeriod passes 0 and
// eRate 4. Moving or inserting a name changes what existing calls mean.
constexpr const char16_t* kEventPeriodNames[] = {u"ePeriod", u"EventFrequency", u"eFreq", u"EventRate", u"eRate"};
constexpr CalcParamInfo kEventPeriodParams[] = {kSource};
constexpr CalcNumericParams kEventPeriod{kEventPeriodNames, kEventPeriodParams, 1, 1, 0x80000000u};

// The index selects the mode here too: eMax is 0, eMean 8 and eMinDeriv 16. A new name belongs at
// the end, where it leaves the other indexes alone.
constexpr const char16_t* kEventMaxNames[] = {
    u"eMax",          u"EventMin",   u"eMin",      u"EventHeight",   u"eHeight",           u"EventOTMPTTM",
    u"eOTMPTTM",      u"EventMean",  u"eMean",     u"EventVariance", u"eVariance",         u"EventIntegral",
    u"eIntegral",     u"EventMaxDerivative",       u"eMaxDeriv",     u"EventMinDerivative", u"eMinDeriv"};
// Both arguments are sources, hence minArgs and maxArgs are both 2 and no optional number follows.
// The data comes first, the events second.
constexpr CalcParamInfo kEventMaxParams[] = {{u"DataSource", 0, 0}, {u"EventSource", 0, 0}};
constexpr CalcNumericParams kEventMax{kEventMaxNames, kEventMaxParams, 2, 2, 0x80000000u};

constexpr const char16_t* kEventCountNames[] = {u"eCount"};
constexpr CalcParamInfo kEventCountParams[] = {kSource};
constexpr CalcNumericParams kEventCount{kEventCountNames, kEventCountParams, 1, 1, 0};

constexpr const char16_t* kNaNSkipNames[] = {u"nanskip", u"skipnan"};
constexpr CalcParamInfo kNaNSkipParams[] = {kSource};
constexpr CalcNumericParams kNaNEventSkip{kNaNSkipNames, kNaNSkipParams, 1, 1, 0};

constexpr const char16_t* kNaNRemoverNames[] = {u"nanremover"};
constexpr CalcParamInfo kNaNRemoverParams[] = {kSource};
constexpr CalcNumericParams kNaNStartRemover{kNaNRemoverNames, kNaNRemoverParams, 1, 1, 0};

constexpr const char16_t* kMedianNames[] = {u"MedianFilter"};
constexpr CalcParamInfo kMedianParams[] = {kSource, {u"Length [samples]", 3, 255}};
constexpr CalcNumericParams kMedianFilter{kMedianNames, kMedianParams, 1, 2, 0};

constexpr const char16_t* kPeakCycNames[] = {u"peakcyc"};
// -DBL_MAX is the lowest finite double; DBL_MIN would be a tiny positive number and shut out
// negative heights. Reset Time starts at -1, so a negative value is within its range.
constexpr CalcParamInfo kPeakCycParams[] = {kSource,
                                            {u"MinHeight (physical units)", -DBL_MAX, DBL_MAX},
                                            {u"MinPeriod (seconds)", 0, DBL_MAX},
                                            {u"Reset Time (seconds)", -1, DBL_MAX}};
// 0xC0000000 joins kCallNameSelectsMode and kPassesSourceText: the name's index, 0 as there is a
// single name, and the source's text both go into the parameter text.
constexpr CalcNumericParams kPeakCyc{kPeakCycNames, kPeakCycParams, 1, 4, 0xC0000000u};

// ---- the class table ----

using enum CalcFamily;
// P is free as a name because the families stop at O. N is already a family through the using enum
// above, hence N_ for the numeric kind.
constexpr CalcEnumKind P = CalcEnumKind::Plain;
constexpr CalcEnumKind N_ = CalcEnumKind::Numeric;

constexpr const char16_t* kNormaliseDescription = u"Scales a function to have 0 mean and S.D. unity using averaging "
                                               u"over a rectangular window";
constexpr const char16_t* kCompositeDescription = u"Does composite calculations, including ones with delays";

// Entry i must describe CalcEnumRow value i: CombFilter1 is 18 and lands on the nineteenth row,
// family G number 2. Swapped rows would still compile and give two classes each other's identity.
// The number is not a position, as family M uses 1, 4, 5, 6, 12 and 13; it feeds the class id
// together with the family, so existing pairs have to stay as they are. N_ rows need a
// CalcNumericParams pointer, the others hold nullptr.
constexpr CalcEnumClassRow kRows[kCalcEnumRowCount] = {
    {u"ArithEnums::BinaryOpArith", u"BinaryOpArith", u"Performs +, -, *, / or ^ operations on two source enums", A, 0,
     P, nullptr},
    {u"ArithEnums::UnaryOpArith", u"UnaryOpArith",
     u"Performs +, -, *, / or ^ operations with one source enum and a constant", A, 1, P, nullptr},
    {u"ArithEnums::ConstEnum", u"ConstEnum", u"Generates constant data", A, 2, P, nullptr},
    {u"ArithEnums::SampleTimeEnum", u"SampleTime",
     u"Generates data representing time (in secs from start of record) of current data position", A, 3, P, nullptr},
    {u"ArithEnums::StdUnaryFuncEnum", u"StdUnaryFuncEnum",
     u"Performs standard mathematical functions taking one parameter such as sin,cos,log etc", A, 4, P, nullptr},
    {u"ArithEnums::Random", u"Random", u"Generates random data uniformly distributed from -1 to 1", A, 5, P, nullptr},
    {u"ArithEnums::GaussianNoise", u"GaussianNoise",
     u"Generates random data normally distributed with zero mean and unit variance", A, 6, P, nullptr},
    {u"ComparisonEnums::WindowEnum", u"WindowEnum", u"Returns A>=B && A<C for three source enums A,B,C", A, 7, P,
     nullptr},
    {u"ComparisonEnums::WindowUnaryEnum", u"WindowUnaryEnum",
     u"Returns A>=B && A<C for one source enum A, where B and C are constant settings", A, 8, P, nullptr},
    {u"CalcEnumFilter::DifferentialEnum", u"DifferentialCalcEnum",
     u"Differentiates using a Savitzgy-Golay smoothing filter", B, 0, P, nullptr},
    {u"CalcEnumIntegral::IntegralBase", u"IntegralCalcEnum", u"Integrates", C, 0, P, nullptr},
    {u"RateEnums::BoxCarDecimator", u"BoxCarDecimator", u"Decimates using integrate and dump", D, 0, P, nullptr},
    {u"RateEnums::StepInterpolator", u"StepInterpolator", u"Interpolates using a constant value", D, 1, P, nullptr},
    {u"RateEnums::Resampler", u"Resampler", u"Changes rate using Polyphase FIR filter", D, 2, P, nullptr},
    {u"CalcEnums::FilterEnum", u"FilterEnum", u"Performs digital filtering", E, 0, P, nullptr},
    {u"CalcEnums::EnergyEnum", u"EnergyEnum", u"Measures signal energy over a specified bandwidth", F, 0, P, nullptr},
    {u"CalcEnumFilter::CombFilter2", u"CombFilter2CalcEnum", u"Smooths using FIR filter with triangular window", G, 0,
     P, nullptr},
    {u"CalcEnumFilter::CombFilter2Secs", u"CombFilter2SecsCalcEnum",
     u"Smooths using FIR filter with triangular window with length specified in seconds", G, 1, N_,
     &kCombFilter2Secs},
    {u"CalcEnumFilter::CombFilter1", u"CombFilter1CalcEnum", u"Smooths using FIR filter with rectangular window", G, 2,
     N_, &kCombFilter1},
    {u"CalcEnumFilter::CombFilter1Secs", u"CombFilter1SecsCalcEnum",
     u"Smooths using FIR filter with rectangular window with length specified in seconds", G, 3, N_,
     &kCombFilter1Secs},
    {u"CalcEnumShift::ShiftBase", u"ShiftCalcEnum", u"Shifts", H, 0, P, nullptr},
    {u"CalcEnums::CompositeCalcEnum", u"CompositeCalcEnum", kCompositeDescription, I, 0, P, nullptr},
    {u"CalcEnums::CompositeCalcEnum", u"CompositeCalcEnum", kCompositeDescription, J, 0, CalcEnumKind::Older,
     nullptr},
    {u"SimpleIntegral::Enum", u"SimpleIntegral", u"Simple Integration", K, 0, N_, &kSimpleIntegral},
    {u"CalcEnumFilter::Normaliser", u"NormaliserCalcEnum", kNormaliseDescription, L, 0, N_, &kNormaliser},
    {u"CalcEnumFilter::NormaliserSec", u"NormaliserSecCalcEnum", kNormaliseDescription, L, 1, N_, &kNormaliserSec},
    {u"EventEnums::EventInterpolator", u"EventInterpolator", u"Interpolates using a constant value", M, 1, N_,
     &kEventInterpolator},
    {u"EventEnums::EventPeriod", u"EventPeriod",
     u"Calculates cyclic measurements between successive events. Modes: EventPeriod, EventFrequency, EventRate.", M,
     4, N_, &kEventPeriod},
    {u"PeakCycEnum", u"PeakCycEnum", u"Finds Peaks for Cyclic Measurements", M, 5, N_, &kPeakCyc},
    {u"EventEnums::EventMax", u"EventMax",
     u"Calculates cyclic measurements between successive events. Modes: EventMax, EventMin, EventHeight, "
     u"EventOTMPTTM, EventMean, EventVariance, EventIntegral.",
     M, 6, N_, &kEventMax},
    {u"EventEnums::EventCount", u"EventCount", u"Counts events from the start of the record.", M, 12, N_,
     &kEventCount},
    {u"EventEnums::NaNEventSkip", u"NaNEventSkip", u"Skips NaN events.", M, 13, N_, &kNaNEventSkip},
    {u"CalcEnums::NaNStartRemover", u"NaNStartRemover",
     u"Removes NaNs at the start of a record, replaceing with the first valid value.", N, 0, N_, &kNaNStartRemover},
    {u"MedianFilter::Enum", u"MedianFilterCalcEnum", u"Smooths using median of data points in window", O, 0, N_,
     &kMedianFilter},
};

} // namespace

// Has to return a reference into the array, not a copy, because DescriptorOf stores the address of
// the result.
const GUID& CalcFamilyGuid(CalcFamily family) { return kFamilies[static_cast<size_t>(family)]; }

std::span<const CalcEnumClassRow> CalcEnumClassTable() { return kRows; }

// There is no bounds check, so row must be a declared enumerator, 0 to 33. Class objects keep the
// returned reference for their whole life.
const CalcEnumClassRow& CalcEnumClassRowOf(CalcEnumRow row) { return kRows[static_cast<size_t>(row)]; }
