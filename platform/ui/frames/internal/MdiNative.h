#pragma once
// What the MDI windows share of the toolkit; private to platform/ui/frames.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/ui/frames/Mdi.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {

inline TMDIChild* ChildFromHandle(HWND hwnd) { return dynamic_cast<TMDIChild*>(TWindow::FromHandle(hwnd)); }

inline QMdiArea* AreaOf(const TMDIClient& client)
{
    WindowRec* rec = Find(client.GetHandle());
    return rec ? qobject_cast<QMdiArea*>(rec->widget.data()) : nullptr;
}

inline QMdiSubWindow* SubWindowOf(const TWindow& child)
{
    WindowRec* rec = Find(child.GetHandle());
    return rec ? qobject_cast<QMdiSubWindow*>(rec->widget.data()) : nullptr;
}

}  // namespace ui_detail
