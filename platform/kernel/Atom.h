#pragma once
// Global atoms: short texts (file paths of a hand-off) kept in a table under 16-bit
// numbers from 0xC000 on; an atom lives until each add is matched by a delete.
#include <cstdint>

using ATOM = uint16_t;

ATOM GlobalAddAtomW(const char16_t* text);
// Copies the text (at most size - 1 characters and a null); the copied length, 0 for an
// unknown atom.
unsigned GlobalGetAtomNameW(ATOM atom, char16_t* buffer, int size);
ATOM GlobalDeleteAtom(ATOM atom);
