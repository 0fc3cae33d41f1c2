#include "base/winops/WindowOps.h"

#include "platform/ui/Cursor.h"
#include "platform/ui/MessageBox.h"

WaitCursor::WaitCursor() = default;

WaitCursor::~WaitCursor() = default;

void WaitCursor::Show()
{
    if (!shown_)
        shown_ = std::make_unique<TWaitCursor>();
}

void WaitCursor::Restore()
{
    shown_.reset();
    POINT where;
    if (GetCursorPos(&where))
        SetCursorPos(where.x, where.y);
}

int KelMessageBox(HWND owner, const Kel::String& text, const Kel::String& caption, UINT style)
{
    return MessageBoxEx(owner, text.c_str(), caption.c_str(), style, 0);
}
