/*
 * Finds a window by its handle and gives its class name as a string or cut to a caller's buffer.
 */
#include "platform/ui/ClassName.h"

#include <algorithm>

#include "platform/ui/Window.h"

std::u16string GetWindowClassName(HWND hwnd)
{
    const TWindow* window = TWindow::FromHandle(hwnd);
    return window ? window->GetClassName() : std::u16string();
}

int GetClassName(HWND hwnd, char16_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::u16string name = GetWindowClassName(hwnd);
    // One place is kept for the null: size 4 takes 3 characters.
    size_t n = std::min(name.size(), size_t(size - 1));
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return int(n);
}
