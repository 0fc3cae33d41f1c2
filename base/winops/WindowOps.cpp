/*
 * Wraps the wait cursor, the message box and the platform query in small calls that forward to the
 * shell and system layers.
 */
#include "base/winops/WindowOps.h"

#include "base/system/System.h"
#include "base/winops/AppShell.h"
#include "platform/ui/Cursor.h"

// Defaulted here because unique_ptr needs the complete TWaitCursor to destroy it.
WaitCursor::WaitCursor() = default;

WaitCursor::~WaitCursor() = default;

void WaitCursor::Show()
{
    if (!shown_)
        shown_ = std::make_unique<TWaitCursor>();
}

void WaitCursor::Restore()
{
    // The wait cursor goes first, so that the pointer move below refreshes to the restored cursor.
    shown_.reset();
    POINT where;
    if (GetCursorPos(&where))
        SetCursorPos(where.x, where.y);
}

int KelMessageBox(HWND owner, const Kel::String& text, const Kel::String& caption, UINT style)
{
    return Kel::ShowAppMessageBox(owner, text, caption, style);
}

bool IsWindowsNT()
{
    return Kel::GetSystemInfoCached().version.platform == Kel::VER_PLATFORM_WIN32_NT;
}
