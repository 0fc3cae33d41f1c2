/*
 * Answers a popup menu from a single-shot timer. Each public function only starts the timer and
 * returns, so a test calls it before the code that opens the menu. When the timer fires, whichever
 * popup is active then is looked up and answered by AnswerShown; if none is open, nothing happens
 * and there is no second try.
 */
#include "platform/ui/menutesting/PopupAnswer.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

#include "platform/ui/controls/internal/MenuColumns.h"

namespace {

// Chooses in the shown menu the action that matches, or the item of its column level that
// `inColumns` chooses; closes the menu when neither is there.
void AnswerShown(const std::function<bool(QAction*)>& matches,
                 const std::function<bool(ui_detail::MenuColumnsWidget&)>& inColumns)
{
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown)
        return;
    if (auto* columns = shown->findChild<ui_detail::MenuColumnsWidget*>()) {
        if (!inColumns(*columns))
            shown->close();
        return;
    }
    // The loop does not stop at a match, so of several matching actions the last stays
    // highlighted.
    for (QAction* action : shown->actions())
        if (matches(action))
            shown->setActiveAction(action);
    // Highlighting alone chooses nothing; the Return key makes the menu trigger its active action.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(shown, &enter);
}

}  // namespace

void AnswerNextPopupMenu(const std::u16string& itemText, int delayMs)
{
    QString text = QString::fromUtf16(itemText.data(), qsizetype(itemText.size()));
    // Captured by value, since the timer fires after this call has returned.
    QTimer::singleShot(delayMs, [text, itemText] {
        if (text.isEmpty()) {
            if (QWidget* shown = QApplication::activePopupWidget())
                shown->close();
            return;
        }
        AnswerShown([&](QAction* action) { return action->text() == text; },
                    [&](ui_detail::MenuColumnsWidget& columns) { return columns.ChooseText(itemText); });
    });
}

void AnswerNextPopupMenuCommand(UINT id, int delayMs)
{
    QTimer::singleShot(delayMs, [id] {
        AnswerShown([&](QAction* action) { return action->data().toUInt() == id; },
                    [&](ui_detail::MenuColumnsWidget& columns) { return columns.Choose(id); });
    });
}
