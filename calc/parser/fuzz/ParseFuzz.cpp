// Arbitrary UTF-16 text (little-endian byte pairs) through the parser: every text parses
// or fails with a message and a position inside the text, and the nodes of a parse answer
// their parameter texts; nothing leaks, overruns or throws out of the entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calc/enums/ArithEnums.h"
#include "calc/framework/CalcEnumClass.h"
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"
#include "calc/testing/CalcTestFramework.h"

namespace {

// The registered functions of the module, so that their path is fuzzed too.
CalcEnums::CalcEnumNumericParamsClass<ArithEnums::ConstEnum> gFuzzPeakCycClass(CalcEnumRow::PeakCycEnum);
CalcEnums::CalcEnumNumericParamsClass<ArithEnums::ConstEnum> gFuzzEventMaxClass(CalcEnumRow::EventMax);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calc_test::CalcTestFramework::Get();
    CalcParser::RegisterParserTexts();
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    const Kel::String expression(text);
    CalcParser::SymbolList list;
    Kel::String error;
    int32_t position = -1;
    const HRESULT hr = CalcParser::ParseText(expression, list, error, &position);
    if (hr == E_FAIL) {
        if (error.IsEmpty() || position < 0 || position > expression.Length())
            std::abort();
    } else if (hr != S_OK) {
        std::abort();
    }
    for (const CalcParser::Symbol& node : list) {
        Kel::String params;
        node->GetParamsText(params);
        if (node->GetSourceCount() < 0)
            std::abort();
    }
    return 0;
}
