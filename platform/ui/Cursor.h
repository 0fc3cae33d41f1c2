#pragma once
// The mouse cursor: the wait cursor while a long step runs, and the cursor position.
#include "platform/ui/Win.h"

// Shows the wait cursor for its lifetime; nests.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

bool IsWaitCursorShown();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
