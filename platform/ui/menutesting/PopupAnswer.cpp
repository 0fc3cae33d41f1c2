#include "platform/ui/menutesting/PopupAnswer.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

void AnswerNextPopupMenu(const std::u16string& itemText, int delayMs)
{
    QString text = QString::fromUtf16(itemText.data(), qsizetype(itemText.size()));
    QTimer::singleShot(delayMs, [text] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!shown)
            return;
        if (text.isEmpty()) {
            shown->close();
            return;
        }
        for (QAction* action : shown->actions())
            if (action->text() == text)
                shown->setActiveAction(action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(shown, &enter);
    });
}
