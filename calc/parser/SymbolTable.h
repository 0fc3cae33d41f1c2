#pragma once
// The process-wide table of every name the expression language knows: the built-in
// entries, then the functions of every registered enumerator class that takes numeric
// parameters. Keys are lower case; the first registration of a name wins. Built on the
// first parse, emptied when the module is unloaded; used from the user-interface thread.
#include "base/string/KelString.h"
#include "calc/parser/Symbols.h"

namespace CalcParser {

// Fills the table when it is empty.
void BuildSymbolTable();
// Releases every entry.
void ClearSymbolTable();
bool IsSymbolTableEmpty();
// The entry of a lower-case name, or null.
SymbolRep* FindSymbol(std::u16string_view lowerName);

} // namespace CalcParser
