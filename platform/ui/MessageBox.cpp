/*
 * Shows a modal message box through Qt and translates between MB_ styles, Qt buttons and ID
 * answers. MessageBox first packs its arguments into a request; an installed answerer gets that
 * request and its result is returned without any box being shown. Otherwise the style picks the
 * buttons, icon, default button and modality, and the call blocks until the box closes.
 */
#include "platform/ui/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

namespace {

// An empty function by default, which MessageBox tests to decide whether to show a real box.
MessageBoxAnswerer& Answerer()
{
    static MessageBoxAnswerer answerer;
    return answerer;
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape;
};

ButtonSet ButtonsFor(UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        // NoButton means that MessageBox sets no escape button and leaves that to Qt's own rules.
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::NoButton};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

QMessageBox::Icon IconFor(UINT style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerFor(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

// Ctrl+C copies the box as the system's boxes do, so its words can be pasted into a report.
void CopyWithCtrlC(QMessageBox& box)
{
    // The shortcut is a child of the box and goes away with it, so the captured reference does not
    // outlive the box.
    auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box, [&box] {
        const QString rule = QStringLiteral("---------------------------\n");
        QString buttons;
        for (QAbstractButton* button : box.buttons())
            buttons += button->text().remove(u'&') + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(rule + box.windowTitle() + u'\n' + rule + box.text() + u'\n' + rule +
                                              buttons + u'\n' + rule);
    });
}

}  // namespace

MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    MessageBoxAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT style)
{
    MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"Error", style};
    // This comes before EnsureToolkit, so an answered request does not set up the toolkit here.
    if (Answerer())
        return Answerer()(request);

    EnsureToolkit();
    ui_detail::WindowRec* rec = ui_detail::Find(owner);
    ButtonSet set = ButtonsFor(style);
    // On the heap and watched: the owner may be destroyed while the box runs (the program
    // closed under it), and a parent deletes its children.
    QPointer<QMessageBox> box = new QMessageBox(IconFor(style), ui_detail::ToQString(request.caption),
                                                ui_detail::ToQString(request.text), set.buttons,
                                                rec ? rec->widget.data() : nullptr);
    if (set.escape != QMessageBox::NoButton)
        box->setEscapeButton(set.escape);
    auto buttons = box->buttons();
    // Zero-based index of the default button. If the style asks for the second button of a box
    // that has one, index 1 is out of range and no default is set here.
    int defaultIndex = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex < buttons.size())
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons[defaultIndex]));
    CopyWithCtrlC(*box);
    // An owner without a window record gives the box no parent to be modal to, so it blocks the
    // whole application instead.
    box->setWindowModality((style & (MB_TASKMODAL | MB_SYSTEMMODAL)) || !rec ? Qt::ApplicationModal : Qt::WindowModal);
    const int result = box->exec();
    // The pointer turns null if the box was deleted during exec, and touching or deleting it again
    // would be an error; the caller sees a cancel.
    if (!box)
        return IDCANCEL;
    const int answer = AnswerFor(result);
    // A parented box would otherwise live on, hidden, until its owner is destroyed.
    delete box.data();
    return answer;
}

// The last argument is accepted and ignored.
int MessageBoxEx(HWND owner, const char16_t* text, const char16_t* caption, UINT style, WORD)
{
    return MessageBox(owner, text, caption, style);
}
