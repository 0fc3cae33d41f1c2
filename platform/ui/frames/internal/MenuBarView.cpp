/*
 * Mirrors a menu model, reached through HMENU handles, in the toolkit's menu bar. Each action
 * carries a key, and a sync compares those keys with the model level by level, rebuilds a level
 * only where they differ, and then refreshes texts and states. In the other direction, opening,
 * hovering, closing and choosing become the Win32 menu messages for the frame. The lookups search
 * the actions built so far, so they see the model as of the last sync.
 */
#include "platform/ui/frames/internal/MenuBarView.h"

#include <QAction>
#include <QMenu>

#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

enum ItemKind { kSeparator, kCommand, kPopup };

// What an action stands for: its kind and its command id or popup handle.
QVariant KeyOf(int kind, quintptr value) { return QVariantList{kind, QVariant::fromValue<quintptr>(value)}; }

// The popup test comes before the separator test because Win32's GetMenuState puts a popup's item
// count in the high byte: eight items give 0x0800, the same bit as MF_SEPARATOR.
QVariant ItemKey(HMENU menu, int position)
{
    UINT state = GetMenuState(menu, UINT(position), MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(menu, position))
        return KeyOf(kPopup, reinterpret_cast<quintptr>(sub));
    if (state & MF_SEPARATOR)
        return KeyOf(kSeparator, 0);
    return KeyOf(kCommand, GetMenuItemID(menu, position));
}

int KindOf(const QAction* action) { return action->data().toList().value(0).toInt(); }
quintptr ValueOf(const QAction* action) { return action->data().toList().value(1).value<quintptr>(); }

// Sets only what differs, so that an unchanged item does not make the toolkit signal a change and
// redraw.
void ApplyState(QAction* action, HMENU menu, int position)
{
    UINT state = GetMenuState(menu, UINT(position), MF_BYPOSITION);
    QString text = ToQString(GetMenuString(menu, UINT(position), MF_BYPOSITION));
    if (action->text() != text)
        action->setText(text);
    bool enabled = !(state & (MF_GRAYED | MF_DISABLED));
    if (action->isEnabled() != enabled)
        action->setEnabled(enabled);
    bool checked = (state & MF_CHECKED) != 0;
    // Checkability goes first: a QAction cannot show as checked while it is not checkable.
    if (action->isCheckable() != checked)
        action->setCheckable(checked);
    if (action->isChecked() != checked)
        action->setChecked(checked);
}

void AddAction(QWidget* container, QAction* action)
{
    container->addAction(action);
}

}  // namespace

void MenuBarView::Show(HMENU menu)
{
    m_menu = menu;
    // Forced, because another menu may be shown without any menu having changed, which leaves the
    // revision as it was.
    Sync(true);
}

void MenuBarView::Sync(bool force)
{
    if (!m_bar)
        return;
    uint64_t revision = MenuRevision();
    if (!force && revision == m_revision)
        return;
    m_revision = revision;
    m_bar->setVisible(IsMenu(m_menu) != FALSE);
    // With no valid menu the bar is hidden and emptied, so FindAction finds nothing from the
    // earlier one.
    if (!IsMenu(m_menu)) {
        Rebuild(m_bar, nullptr);
        return;
    }
    SyncLevel(m_bar, m_menu);
}

void MenuBarView::SyncPopup(HMENU popup)
{
    // A popup that the bar has not built yet is passed over. The stored revision stays as it is,
    // so the next Sync still looks at the whole bar.
    if (QMenu* menu = FindMenu(popup))
        SyncLevel(menu, popup);
}

// Two levels match when they have the same number of items with the same kinds and the same ids or
// handles, in the same order. A changed text, check mark or enabled state therefore keeps the
// existing actions.
void MenuBarView::SyncLevel(QWidget* container, HMENU menu)
{
    QList<QAction*> actions = container->actions();
    int count = IsMenu(menu) ? GetMenuItemCount(menu) : 0;
    bool same = actions.size() == count;
    for (int i = 0; same && i < count; ++i)
        same = actions[i]->data() == ItemKey(menu, i);
    if (!same) {
        Rebuild(container, menu);
        actions = container->actions();
    }
    for (int i = 0; i < count && i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (KindOf(action) == kSeparator)
            continue;
        ApplyState(action, menu, i);
        // The recursion also fills the popups that Rebuild has just made, as it leaves them empty.
        if (KindOf(action) == kPopup && action->menu())
            SyncLevel(action->menu(), reinterpret_cast<HMENU>(ValueOf(action)));
    }
}

void MenuBarView::Rebuild(QWidget* container, HMENU menu)
{
    // The list is a copy, so removing actions does not upset the loop. Deletion waits for the
    // event loop, since a signal from one of these objects may still be running.
    for (QAction* action : container->actions()) {
        container->removeAction(action);
        if (QMenu* sub = action->menu())
            sub->deleteLater();
        // A popup's action belongs to its QMenu and goes with it; only plain items and separators
        // have the container as parent.
        if (action->parent() == container)
            action->deleteLater();
    }
    int count = IsMenu(menu) ? GetMenuItemCount(menu) : 0;
    // The handlers keep this copy of the handle, so a later SetFrame reaches only the items built
    // after it.
    HWND frame = m_frame;
    for (int i = 0; i < count; ++i) {
        QVariant key = ItemKey(menu, i);
        QAction* action = nullptr;
        int kind = key.toList().value(0).toInt();
        if (kind == kPopup) {
            HMENU sub = GetSubMenu(menu, i);
            auto* popup = new QMenu(container);
            action = popup->menuAction();
            UINT index = UINT(i);
            // The frame runs the popup's enablers and brings the popup up to date.
            QObject::connect(popup, &QMenu::aboutToShow, popup, [frame, sub, index] {
                GuardedSend(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(WORD(index), 0));
            });
            // The item under the pointer (for menu hints), and the menu's closing.
            QObject::connect(popup, &QMenu::hovered, popup, [frame, sub](QAction* hovered) {
                // Only a command's key holds an id that can be looked up with MF_BYCOMMAND.
                if (KindOf(hovered) != kCommand)
                    return;
                UINT state = GetMenuState(sub, UINT(ValueOf(hovered)), MF_BYCOMMAND);
                GuardedSend(frame, WM_MENUSELECT, MAKEWPARAM(WORD(ValueOf(hovered)), WORD(state & 0xFFFF)),
                            reinterpret_cast<LPARAM>(sub));
            });
            QObject::connect(popup, &QMenu::aboutToHide, popup, [frame] {
                // Flags of 0xFFFF with a null menu are the Win32 sign that the menu has closed.
                GuardedSend(frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
            });
        } else {
            action = new QAction(container);
            if (kind == kSeparator) {
                action->setSeparator(true);
            } else {
                UINT id = GetMenuItemID(menu, i);
                QObject::connect(action, &QAction::triggered, action, [frame, id] {
                    // Posted rather than sent, so the command runs from the message loop and not
                    // inside the toolkit's signal, where its handler could rebuild this very menu.
                    PostMessage(frame, WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
                });
            }
        }
        action->setData(key);
        AddAction(container, action);
    }
}

namespace {

// Searches depth first, so of two items with the same id the earlier one wins. The kind is checked
// too, because a separator's value is 0 and a popup's is a handle.
QAction* FindIn(const QWidget* container, UINT id)
{
    if (!container)
        return nullptr;
    for (QAction* action : container->actions()) {
        if (KindOf(action) == kCommand && ValueOf(action) == id)
            return action;
        if (KindOf(action) == kPopup)
            if (QAction* found = FindIn(action->menu(), id))
                return found;
    }
    return nullptr;
}

QMenu* FindMenuIn(const QWidget* container, HMENU menu)
{
    if (!container)
        return nullptr;
    for (QAction* action : container->actions()) {
        if (KindOf(action) != kPopup || !action->menu())
            continue;
        if (ValueOf(action) == reinterpret_cast<quintptr>(menu))
            return action->menu();
        if (QMenu* found = FindMenuIn(action->menu(), menu))
            return found;
    }
    return nullptr;
}

}  // namespace

QAction* MenuBarView::FindAction(UINT id) const { return FindIn(m_bar, id); }

QMenu* MenuBarView::FindMenu(HMENU menu) const { return FindMenuIn(m_bar, menu); }

}  // namespace ui_detail
