#pragma once
// The expression parser's texts in the string table of the deliverable that parses (the
// Arithmetic module), by id.
#include <span>

#include "base/string/KelString.h"
#include "platform/resource/Resource.h"

namespace CalcParser {

namespace TextIds {
inline constexpr UINT kSetupErrorCaption = 1001;
inline constexpr UINT kParamOutOfRange = 1015;
inline constexpr UINT kParamExpected = 1016;
inline constexpr UINT kParamExpectedSource = 1017;
inline constexpr UINT kUsageOneSource = 1018;
inline constexpr UINT kUsageSources = 1019;
inline constexpr UINT kUsageNoParams = 1020;
inline constexpr UINT kArgOutOfRange = 1021;
inline constexpr UINT kArgExpected = 1022;
inline constexpr UINT kArgExpectedSource = 1023;
inline constexpr UINT kUsageOneRequiredOneOptional = 1024;
inline constexpr UINT kUsageOneRequiredSomeOptional = 1025;
inline constexpr UINT kUsageSomeRequiredOneOptional = 1026;
inline constexpr UINT kUsageSomeRequiredSomeOptional = 1027;
inline constexpr UINT kUsageArgsNoParams = 1028;
inline constexpr UINT kStdFuncExpected = 1029;
inline constexpr UINT kBadFunctionType = 1030;
inline constexpr UINT kExpectingOperator = 1031;
inline constexpr UINT kBadSymbolType = 1032;
inline constexpr UINT kNotUnderstood = 1033;
inline constexpr UINT kClosingBracketExpected = 1034;
inline constexpr UINT kSeparatorExpected = 1035;
inline constexpr UINT kOperandExpected = 1036;
inline constexpr UINT kInsufficientParams = 1037;
inline constexpr UINT kModUsage = 1038;
inline constexpr UINT kThresholdUsage = 1039;
inline constexpr UINT kWindowOrder = 1040;
inline constexpr UINT kIntegralVariants = 1042;
inline constexpr UINT kNestedTooDeeply = 1044;
} // namespace TextIds

// The table, for the deliverable to register on its module.
std::span<const resource::StringResource> ParserTexts();

// The module whose table the parser reads: the Arithmetic module's.
HMODULE ParserTextModule();

// Adds the table to the parser's module; the deliverable that parses calls it once at
// start-up (a later call changes nothing).
void RegisterParserTexts();

// A text of the parser's table (registered first when it is not yet).
Kel::String ParserText(UINT id);

} // namespace CalcParser
