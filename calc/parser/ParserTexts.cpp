/*
 * Holds the messages the expression parser shows and puts them into the string table of the module
 * named Arithmetic. ParserText is the way in for readers: it makes sure the table is registered,
 * then loads the text by id from that same module. The module handle and the registration are each
 * kept in a function's static, so the work behind them is done once.
 */
#include "calc/parser/ParserTexts.h"

namespace CalcParser {
namespace {

// The marks %1 to %5 stand for the caller's arguments by number, the form that FillText replaces.
// A text and its callers must agree on the order: the out-of-range texts want name, argument,
// maximum, minimum, and the texts for functions without parameters want the name twice.
constexpr resource::StringResource kParserTexts[] = {
    {TextIds::kSetupErrorCaption, u"Calculation Setup Error"},
    {TextIds::kParamOutOfRange, u"%1: %2 parameter error: max value is %3, min value is %4."},
    {TextIds::kParamExpected, u"%1: %2 parameter error: expected %3."},
    {TextIds::kParamExpectedSource, u"%1: %2 parameter error: expected a data source."},
    {TextIds::kUsageOneSource,
     u"%1 requires %2 source followed by up to %3 optional numeric parameters\r\n Usage:\r\n%4(%5)."},
    {TextIds::kUsageSources,
     u"%1 requires %2 sources followed by up to %3 optional numeric parameters\r\n Usage:\r\n%4(%5)."},
    {TextIds::kUsageNoParams, u"%1 takes no parameters.\r\n Usage:\r\n%2."},
    {TextIds::kArgOutOfRange, u"%1: %2 parameter error: max value is %3, min value is %4."},
    {TextIds::kArgExpected, u"%1: %2 parameter error: expected %3."},
    {TextIds::kArgExpectedSource, u"%1: %2 parameter error: expected a data source."},
    {TextIds::kUsageOneRequiredOneOptional,
     u"%1 requires at least %2 parameter followed by %3 optional parameter.\r\n Usage:\r\n%4."},
    {TextIds::kUsageOneRequiredSomeOptional,
     u"%1 requires at least %2 parameter followed by up to %3 optional parameters.\r\n Usage:\r\n%4."},
    {TextIds::kUsageSomeRequiredOneOptional,
     u"%1 requires at least %2 parameters  followed by %3 optional parameter.\r\n Usage:\r\n%4."},
    {TextIds::kUsageSomeRequiredSomeOptional,
     u"%1 requires at least %2 parameters followed by up to %3 optional parameters.\r\n Usage:\r\n%4."},
    {TextIds::kUsageArgsNoParams, u"%1 takes no parameters.\r\n Usage:\r\n%2."},
    {TextIds::kStdFuncExpected, u"%1: parameter error: expected a data source or number."},
    {TextIds::kBadFunctionType, u"bad function type"},
    {TextIds::kExpectingOperator, u"Expecting operator"},
    {TextIds::kBadSymbolType, u"bad symbol type"},
    {TextIds::kNotUnderstood, u"'%1' not understood."},
    {TextIds::kClosingBracketExpected, u"Closing bracket ')' expected."},
    {TextIds::kSeparatorExpected, u"Parameter list separator '%1' or closing bracket ')' expected."},
    {TextIds::kOperandExpected, u"Expected a number, data source, function, or opening bracket '('."},
    {TextIds::kInsufficientParams, u"insufficient params"},
    {TextIds::kModUsage, u"Mod requires 2 parameters which can be either data sources or numbers.\r\n Usage: "
                         u"Mod%1 returns remainder of x/y."},
    {TextIds::kThresholdUsage, u"Threshold requires 2 parameters which can be either data sources or "
                               u"numbers.\r\n Usage: Threshold%1 if x >= y then returns 1 else returns 0."},
    {TextIds::kWindowOrder,
     u"The 2nd parameter (Window bottom) should be less than the 3rd parameter (Window top)."},
    {TextIds::kIntegralVariants, u"The same parameters are also usable with the IntegrateAbs, IntegratePos and "
                                 u"IntegrateNeg variants of the Integrate function"},
    {TextIds::kNestedTooDeeply, u"Expression is nested too deeply."},
};

} // namespace

// The span refers to the constant array, so it stays valid for as long as the module is loaded.
std::span<const resource::StringResource> ParserTexts() { return kParserTexts; }

HMODULE ParserTextModule()
{
    // Looked up on the first call and kept; registering and reading must use the same handle or
    // the ids would not be found.
    static const HMODULE module = resource::ModuleNamed(u"Arithmetic");
    return module;
}

void RegisterParserTexts()
{
    // The initialiser of a local static runs once, even when threads arrive together, so the table
    // is added a single time however often ParserText calls this. Should it throw, the next call
    // tries again.
    static const bool registered = [] {
        resource::AddStringTable(ParserTextModule(), LANG_NEUTRAL, kParserTexts);
        return true;
    }();
    (void)registered;
}

Kel::String ParserText(UINT id)
{
    // A parse in a program whose deliverable did not register the table still explains itself.
    RegisterParserTexts();
    // Loads from the module that RegisterParserTexts has just served, not from the one that
    // happens to be running.
    return Kel::String(ParserTextModule(), id, false);
}

} // namespace CalcParser
