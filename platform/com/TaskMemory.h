#pragma once
// The COM task allocator: memory that one side of an interface allocates and the other frees.
#include "platform/com/Types.h"

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T bytes);
void CoTaskMemFree(LPVOID memory);
