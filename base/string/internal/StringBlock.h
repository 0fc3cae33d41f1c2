#pragma once
// Reading one text of a string-table block (16 counted UTF-16 entries).
#include <cstddef>

#include "base/string/KelString.h"

namespace Kel::internal {

// Entry index (0..15) of the block; a damaged block, or an absent or empty entry, gives "".
String TextOfStringBlock(const unsigned char* bytes, size_t size, UINT index);

} // namespace Kel::internal
