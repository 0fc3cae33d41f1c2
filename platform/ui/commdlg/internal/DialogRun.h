#pragma once
// Running a common dialog's toolkit dialog modally, with the answerer.
#include <QDialog>

#include "platform/ui/commdlg/CommonDialog.h"

namespace ui_detail {

// The parent's widget, or null.
QWidget* ParentWidget(TWindow* parent);
// exec() of the dialog; the answerer, when set, is called once the dialog is up.
// Returns IDOK or IDCANCEL.
int RunCommonDialog(TCommonDialog& dialog, QDialog& widget);
// The handle of a toolkit dialog while it runs (registered for grabbing), null after.
HWND RegisterRunningDialog(QDialog& widget);
void UnregisterRunningDialog(HWND handle);

}  // namespace ui_detail
