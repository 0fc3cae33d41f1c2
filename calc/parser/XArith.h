#pragma once
// The parse error: thrown by the lexer, the parser and the nodes, caught only by the parse
// entry points.
#include <cstdint>
#include <utility>

#include "base/string/KelString.h"

namespace CalcParser {

class XArith {
public:
    XArith(Kel::String message, int32_t position) : message(std::move(message)), position(position) {}

    // The whole text shown to the user.
    Kel::String message;
    // 0-based index in the parsed text of the character the error is reported at.
    int32_t position = 0;
};

} // namespace CalcParser
