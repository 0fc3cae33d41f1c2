#pragma once
// The common dialogs (open, save, choose folder, print, print set-up) run modally over
// a parent window and answer IDOK or IDCANCEL. They are the toolkit's own dialogs, so
// that a test can drive them: an answerer, when set, is called once the dialog is up
// and works it through the dialog's operations; a dialog still open when the answerer
// returns is cancelled.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Win.h"

class TWindow;

enum class TCommonDialogKind { Open, Save, Folder, Print, PrintSetup };

class TCommonDialog {
public:
    TCommonDialog(TWindow* parent, const char16_t* title, TCommonDialogKind kind);
    virtual ~TCommonDialog();
    TCommonDialog(const TCommonDialog&) = delete;
    TCommonDialog& operator=(const TCommonDialog&) = delete;

    // Runs the dialog; IDOK when the user confirmed, else IDCANCEL.
    virtual int Execute() = 0;

    TCommonDialogKind GetKind() const { return m_kind; }
    const std::u16string& GetTitle() const { return m_title; }
    TWindow* GetParentO() const { return m_parent; }

    // While the dialog runs, as the user would: press OK (true when the dialog closed
    // with it) or Cancel.
    virtual bool ClickOk() = 0;
    virtual void ClickCancel() = 0;
    virtual bool IsRunning() const = 0;
    // The dialog's window while it runs (for grabbing), else null.
    virtual HWND GetRunningHandle() const { return nullptr; }

private:
    TWindow* m_parent;
    std::u16string m_title;
    TCommonDialogKind m_kind;
};

using CommonDialogAnswerer = std::function<void(TCommonDialog&)>;
// Sets the answerer (an empty one shows the dialogs to the user); returns the previous.
CommonDialogAnswerer SetCommonDialogAnswerer(CommonDialogAnswerer answerer);
