#pragma once
// The calculation expression language: the lexer and the recursive-descent parser that
// turn a text such as Ch1*2+Smooth(Ch2,11) into the symbol list, the nodes in postfix order.
// Stored expressions always use '.' as the decimal point and ',' between arguments.
//
//   CalcParser::SymbolList list;
//   Kel::String error;
//   int32_t at = 0;
//   if (FAILED(CalcParser::ParseText(u"Ch1*2", list, error, &at))) ...
#include <cstdint>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "calc/parser/Symbols.h"
#include "calc/parser/XArith.h"

namespace CalcParser {

// The largest channel number a channel name may carry.
inline constexpr int32_t kHighestChannel = 32;
// Brackets, calls and powers nested deeper than this are refused: the descent would
// exhaust the stack.
inline constexpr int32_t kMaxNesting = 256;

// S_OK, or E_FAIL with the error's text and position; the list keeps what was pushed
// before the error.
HRESULT ParseText(const Kel::String& text, SymbolList& list, Kel::String& errorText, int32_t* errorPosition = nullptr);
// The same over a stream (read from its current position, which counts as position 0); a
// stream that cannot seek gives E_INVALIDARG.
HRESULT ParseStream(Kel::WIStream& stream, SymbolList& list, Kel::String& errorText,
                    int32_t* errorPosition = nullptr);
// ParseText, with a failure shown in a message box owned by the active window.
HRESULT ParseTextOrReport(const Kel::String& text, SymbolList& list);

// The text messages use for a token type.
const char16_t* TokenTypeName(int32_t type);

// A record of the source-numbering pass.
struct CCalcEnumSourceInfoWithIndex {
    int32_t channel = 0;
    int32_t requestFlags = 0;
    // The node's place in the symbol list.
    int32_t index = 0;
};

class Parser {
public:
    Parser(SymbolList* output, Kel::WIStream* input, int32_t highestChannel);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Throws XArith.
    void Parse();

private:
    class NestingGuard;

    void Expression(bool read);
    void Term(bool read);
    void Power(bool read);
    void Primary(bool read);
    void Argument(bool read);
    void FunctionCall();
    void NextToken();
    Symbol Lookup(const Kel::String& name) const;
    void Emit(int32_t type, int32_t position);
    void NumberSources();

    int32_t Position() const;
    // The characters [from, to) of the text, the read position kept.
    Kel::String ReadBack(int32_t from, int32_t to);
    [[noreturn]] void NotUnderstood(const Kel::String& text, int32_t position) const;
    [[noreturn]] void NotUnderstoodFrom(int32_t position);
    int32_t CurrentType() const { return m_current->type; }

    Symbol m_current;
    SymbolList* m_output;
    Kel::WIStream* m_input;
    int32_t m_highestChannel;
    std::streamoff m_start = 0;
    int32_t m_nesting = 0;
};

} // namespace CalcParser
