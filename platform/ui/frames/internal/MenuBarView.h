#pragma once
// The toolkit's menu bar that shows a frame's menu; private to platform/ui/frames.
#include <QMenuBar>
#include <QPointer>

#include "platform/ui/Menu.h"

class QAction;
class QMenu;

namespace ui_detail {

class MenuBarView {
public:
    MenuBarView(QMenuBar* bar, HWND frame) : m_bar(bar), m_frame(frame) {}

    void SetFrame(HWND frame) { m_frame = frame; }
    void Show(HMENU menu);
    // Follows the model when any menu changed since the last look.
    void Sync(bool force = false);
    // A popup's items (before it opens).
    void SyncPopup(HMENU popup);
    QAction* FindAction(UINT id) const;

private:
    void SyncLevel(QWidget* container, HMENU menu);
    void Rebuild(QWidget* container, HMENU menu);
    QMenu* FindMenu(HMENU menu) const;

    QPointer<QMenuBar> m_bar;
    HWND m_frame;
    HMENU m_menu = nullptr;
    uint64_t m_revision = ~uint64_t(0);
};

}  // namespace ui_detail
