#pragma once
// The clipboard as the system's plain calls reach it: open it for a window, empty it, hand
// it blocks of data by format, close it. What was set goes on the clipboard when it is
// closed, as data the clipboard keeps (no object of the caller stays behind it).
#include "platform/ole/DataObject.h"
#include "platform/ui/Win.h"

// FALSE while the clipboard is open already.
BOOL OpenClipboard(HWND owner);
// Forgets what was set since it was opened; FALSE when it is not open.
BOOL EmptyClipboard();
// The clipboard takes the block (a global memory handle) and frees it; null when the
// clipboard is not open or the block cannot be read.
HGLOBAL SetClipboardData(UINT format, HGLOBAL memory);
BOOL CloseClipboard();
