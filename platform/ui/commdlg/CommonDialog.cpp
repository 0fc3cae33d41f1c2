/*
 * Runs a toolkit dialog modally and turns its result into IDOK or IDCANCEL, with one process-wide
 * answerer that can act in the user's place. The file dialogs register their widget to get a
 * handle, call RunCommonDialog, and unregister the handle once it returns.
 */
#include "platform/ui/commdlg/CommonDialog.h"

#include <QTimer>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/commdlg/internal/DialogRun.h"
#include "platform/ui/internal/Native.h"

namespace {

// A function-local static is built on first use, whatever the order of static initialization
// elsewhere.
CommonDialogAnswerer& Answerer()
{
    static CommonDialogAnswerer answerer;
    return answerer;
}

}  // namespace

TCommonDialog::TCommonDialog(TWindow* parent, const char16_t* title, TCommonDialogKind kind)
    : m_parent(parent), m_title(title ? title : u""), m_kind(kind)
{
}

TCommonDialog::~TCommonDialog() = default;

CommonDialogAnswerer SetCommonDialogAnswerer(CommonDialogAnswerer answerer)
{
    CommonDialogAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

namespace ui_detail {

QWidget* ParentWidget(TWindow* parent)
{
    WindowRec* rec = parent ? Find(parent->GetHandle()) : nullptr;
    return rec ? rec->widget.data() : nullptr;
}

HWND RegisterRunningDialog(QDialog& widget)
{
    auto rec = std::make_unique<WindowRec>();
    rec->widget = &widget;
    rec->className = u"#32770";
    rec->style = WS_POPUP | WS_CAPTION;
    return Register(std::move(rec));
}

void UnregisterRunningDialog(HWND handle) { Unregister(handle); }

int RunCommonDialog(TCommonDialog& dialog, QDialog& widget)
{
    widget.setWindowModality(Qt::ApplicationModal);
    if (Answerer()) {
        // The timer fires in the event loop of exec, after the dialog is shown. The copy keeps
        // this answerer alive even if it is replaced meanwhile.
        CommonDialogAnswerer answerer = Answerer();
        QTimer::singleShot(0, &widget, [&dialog, &widget, answerer]() {
            answerer(dialog);
            if (widget.isVisible())
                widget.reject();
        });
    }
    return widget.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace ui_detail
