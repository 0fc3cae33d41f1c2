#pragma once
#include "platform/resource/Module.h"

namespace Tabulon {
// The library's own module, which holds its string table.
HINSTANCE Module();
} // namespace Tabulon
