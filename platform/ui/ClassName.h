#pragma once
// The class name of a window by its handle (GetClassNameW).
#include <string>

#include "platform/ui/Win.h"

// Copies the class name (at most size - 1 characters and a null); the copied length, 0
// for an invalid handle.
int GetClassName(HWND hwnd, char16_t* buffer, int size);
// The class name, empty for an invalid handle.
std::u16string GetWindowClassName(HWND hwnd);
