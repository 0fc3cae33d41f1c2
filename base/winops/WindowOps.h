#pragma once
// Small window operations of the base library; they run on the user-interface thread.
#include <memory>

#include "base/string/KelString.h"
#include "platform/ui/Win.h"

class TWaitCursor;

// Shows the wait cursor from Show until Restore (or the end of its life).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void Show();
    // Sets back the cursor saved when the wait cursor was shown (when there is one) and
    // moves the mouse cursor to where it already is, so that the window under it
    // refreshes its cursor.
    void Restore();

private:
    std::unique_ptr<TWaitCursor> shown_;
};

// The application message box (Kel::ShowAppMessageBox).
int KelMessageBox(HWND owner, const Kel::String& text, const Kel::String& caption, UINT style);

// Whether the cached system information names the Windows NT platform (platform id 2),
// as it always does here.
bool IsWindowsNT();
