/*
 * Shows the wait cursor through Qt's stack of override cursors and reads or moves the pointer. A
 * depth count beside that stack tells whether a TWaitCursor is alive.
 */
#include "platform/ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/ui/Application.h"

namespace {

int g_waitDepth = 0;
POINT g_lastSetPosition;
bool g_positionSet = false;

}  // namespace

TWaitCursor::TWaitCursor()
{
    EnsureToolkit();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++g_waitDepth;
}

TWaitCursor::~TWaitCursor()
{
    --g_waitDepth;
    // Takes one cursor off Qt's stack, so an outer TWaitCursor keeps its own shown.
    QGuiApplication::restoreOverrideCursor();
}

bool IsWaitCursorShown() { return g_waitDepth > 0; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    EnsureToolkit();
    // A null point is (0, 0); it is taken for "no pointer" only once SetCursorPos has stored a
    // position.
    QPoint p = QCursor::pos();
    // Platforms without a pointer (headless) keep the position last set.
    if (g_positionSet && p.isNull())
        *point = g_lastSetPosition;
    else
        *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    EnsureToolkit();
    QCursor::setPos(x, y);
    g_lastSetPosition = POINT{x, y};
    g_positionSet = true;
    return TRUE;
}
