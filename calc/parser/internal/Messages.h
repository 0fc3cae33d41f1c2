#pragma once
// Composing the parser's error texts.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/string/KelString.h"
#include "calc/parser/ParserTexts.h"
#include "calc/parser/XArith.h"

namespace CalcParser {

// The format with %1..%9 replaced by the arguments.
Kel::String FillText(const Kel::String& format, std::initializer_list<Kel::String> arguments);
inline Kel::String FormatText(UINT id, std::initializer_list<Kel::String> arguments)
{
    return FillText(ParserText(id), arguments);
}

inline Kel::String Concat(Kel::String text, const Kel::String& more)
{
    text += more;
    return text;
}

[[noreturn]] inline void ThrowArith(const Kel::String& message, int32_t position)
{
    throw XArith(message, position);
}

// A limit or value in a message: as exact as a double prints, with the user's decimal
// separator.
Kel::String MessageNumberText(double value);
Kel::String DecimalText(int64_t value);
// The user's list separator character.
char16_t ListSeparator();
// The usage error of a function of numeric parameters: its name, its counts, and the names of
// its first `named` arguments (argumentName of each index) in the user's list.
[[noreturn]] void ThrowParamsUsage(const Kel::String& name, int32_t sourceCount, int32_t maxArgs, int32_t named,
                                   const std::function<Kel::String(int32_t)>& argumentName, int32_t position);

// White space of the classic C classification.
inline bool IsClassicBlank(char16_t ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\v' || ch == u'\f' || ch == u'\r';
}
inline char16_t AsciiLower(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch - u'A' + u'a') : ch; }
inline std::u16string AsciiLower(std::u16string_view text)
{
    std::u16string lower(text);
    for (char16_t& ch : lower)
        ch = AsciiLower(ch);
    return lower;
}
Kel::String ListSeparatorText();

} // namespace CalcParser
