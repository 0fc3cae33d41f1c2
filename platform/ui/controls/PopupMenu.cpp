/*
 * Shows a program's menu at a screen point and reports the chosen command; it also copies menus.
 * TrackPopupMenu lets the owner update the menu, mirrors it into a QMenu with Fill, places that
 * and blocks until it closes. The answer comes from the chosen action's data or, for a level shown
 * in columns, from the MenuChoice its widget fills in. Submenus are filled at once and again
 * whenever they open, so the owner's late changes show. CopyMenuItems works on menu handles alone
 * and gives TPopupMenu its independent copy.
 */
#include "platform/ui/controls/PopupMenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

#include <algorithm>

#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/Application.h"
#include "platform/ui/controls/internal/MenuColumns.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

constexpr UINT kBreaks = MF_MENUBREAK | MF_MENUBARBREAK;

// Home and End go to a menu's first and last item that can be chosen, as on the desktop; the
// toolkit's menus use them only to scroll a menu too long for the screen.
class MenuEnds : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Home && key != Qt::Key_End)
            return false;
        QList<QAction*> actions = menu->actions();
        // Reversing this local list lets the same forward search serve both keys; the menu's own
        // order is unchanged.
        if (key == Qt::Key_End)
            std::reverse(actions.begin(), actions.end());
        for (QAction* action : actions) {
            if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        }
        // The key is swallowed even when no item can be chosen, so the menu's own scrolling does
        // not run as well.
        return true;
    }
};

// The filter is a child of the menu it watches, so Qt deletes it with the menu.
void AnswerEnds(QMenu* menu) { menu->installEventFilter(new MenuEnds(menu)); }

// Mirrors one level and, by recursion, the levels below it. The choice pointer is kept by the
// column widgets and the submenu handlers, so it must stay valid until the menu has closed.
void Fill(QMenu* menu, HMENU source, HWND owner, MenuChoice* choice)
{
    if (MenuColumnsWidget::Wanted(source)) {
        auto* columns = new QWidgetAction(menu);
        // The whole level becomes a single action, which takes ownership of the widget.
        columns->setDefaultWidget(new MenuColumnsWidget(source, owner, choice));
        menu->addAction(columns);
        return;
    }
    int count = GetMenuItemCount(source);
    for (int i = 0; i < count; ++i) {
        UINT state = GetMenuState(source, UINT(i), MF_BYPOSITION);
        if ((state & kBreaks) && i > 0)
            menu->addSeparator();
        if (HMENU sub = GetSubMenu(source, i)) {
            QMenu* child = menu->addMenu(ToQString(GetMenuString(source, UINT(i), MF_BYPOSITION)));
            AnswerEnds(child);
            child->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
            // The owner sets the submenu's items up just before it opens.
            QObject::connect(child, &QMenu::aboutToShow, child, [child, sub, owner, i, choice] {
                // Sent before the refill, so what the handler adds or disables already appears in
                // this opening.
                if (owner)
                    GuardedSend(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(WORD(i), FALSE));
                // Without this, each opening would append the items once more.
                child->clear();
                Fill(child, sub, owner, choice);
            });
            Fill(child, sub, owner, choice);
            continue;
        }
        if (state & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToQString(GetMenuString(source, UINT(i), MF_BYPOSITION)));
        // TrackPopupMenu reads the command id back from here after the menu closes.
        action->setData(QVariant::fromValue<uint>(GetMenuItemID(source, i)));
        action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
        action->setCheckable((state & MF_CHECKED) != 0);
        action->setChecked((state & MF_CHECKED) != 0);
        if (state & MF_DEFAULT) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
    }
}

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu))
        return FALSE;
    EnsureToolkit();
    if (owner && IsWindow(owner))
        GuardedSend(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    // The WM_INITMENUPOPUP handler is program code and may have destroyed the menu, so the handle
    // is checked again.
    if (!IsMenu(menu))
        return FALSE;
    QMenu popup;
    AnswerEnds(&popup);
    MenuChoice columnChoice;
    Fill(&popup, menu, owner, &columnChoice);
    // The size is known only after filling. For x = 500 and a width of 120, right alignment puts
    // the left edge at 380 and centring at 440.
    QSize size = popup.sizeHint();
    int left = x;
    int top = y;
    if (flags & TPM_RIGHTALIGN)
        left = x - size.width();
    else if (flags & TPM_CENTERALIGN)
        left = x - size.width() / 2;
    if (flags & TPM_BOTTOMALIGN)
        top = y - size.height();
    else if (flags & TPM_VCENTERALIGN)
        top = y - size.height() / 2;
    QAction* action = popup.exec(QPoint(left, top));
    // A widget action stands for a whole level of columns and carries no id, so by itself it is no
    // choice; columnChoice tells whether a cell was picked.
    bool chosen = columnChoice.chosen || (action && !qobject_cast<QWidgetAction*>(action));
    UINT id = columnChoice.chosen ? columnChoice.id : (chosen ? action->data().toUInt() : 0);
    // With TPM_RETURNCMD nothing is posted; the caller acts on the id itself.
    if (flags & TPM_RETURNCMD)
        return BOOL(id);
    if (!chosen)
        return FALSE;
    // Posted, not sent, so this call does not wait for the command to run.
    if (owner && !(flags & TPM_NONOTIFY))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
    return TRUE;
}

void CopyMenuItems(HMENU from, HMENU to)
{
    int count = GetMenuItemCount(from);
    for (int i = 0; i < count; ++i) {
        UINT state = GetMenuState(from, UINT(i), MF_BYPOSITION);
        std::u16string text = GetMenuString(from, UINT(i), MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(from, i)) {
            // The submenu gets a new menu of its own, so source and copy share no submenu handle.
            HMENU copy = CreatePopupMenu();
            CopyMenuItems(sub, copy);
            AppendMenu(to, MF_POPUP | (state & (MF_GRAYED | MF_DISABLED | kBreaks)), reinterpret_cast<UINT_PTR>(copy), text.c_str());
            continue;
        }
        if (state & MF_SEPARATOR) {
            AppendMenu(to, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT keep = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | kBreaks);
        if (state & MF_OWNERDRAW) {
            // For an owner-drawn item AppendMenu takes the item data in place of the text. Only
            // the value is copied: if it is a pointer, both menus refer to the same object.
            MENUITEMINFOW info;
            info.fMask = MIIM_DATA;
            GetMenuItemInfo(from, UINT(i), TRUE, &info);
            AppendMenu(to, MF_OWNERDRAW | keep, GetMenuItemID(from, i), reinterpret_cast<const char16_t*>(info.dwItemData));
            continue;
        }
        AppendMenu(to, MF_STRING | keep, GetMenuItemID(from, i), text.c_str());
    }
}

TPopupMenu::TPopupMenu() : TMenu(CreatePopupMenu()) {}

TPopupMenu::TPopupMenu(HMENU copyOf) : TMenu(CreatePopupMenu())
{
    // An invalid handle leaves the new menu empty.
    if (IsMenu(copyOf))
        CopyMenuItems(copyOf, GetHandle());
}

TPopupMenu::~TPopupMenu() { DestroyMenu(GetHandle()); }
