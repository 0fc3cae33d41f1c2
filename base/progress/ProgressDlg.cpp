/*
 * Runs the progress window and keeps the main window disabled while it is up. SetupWindow begins
 * the modal state, and EndModal ends it on cancel, cleanup or destruction, whichever comes first.
 * Cancelling only sets a flag in the owning ShowProgress, which passes it to the operation as a
 * return value.
 */
#include "base/progress/ProgressDlg.h"

#include "base/winops/AppShell.h"

namespace Kel {
namespace {

DialogTemplate ProgressTemplate()
{
    DialogTemplate t;
    t.caption = u"Progress";
    t.cx = 220;
    t.cy = 62;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    t.items = {
        {kStaticClass, kProgressTextId, u"", 8, 6, 204, 18},
        {kGaugeClass, kProgressGaugeId, u"", 8, 26, 204, 10},
        {kButtonClass, IDCANCEL, u"Cancel", 85, 42, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    };
    return t;
}

// Every deliverable links this library, so the template is there for every module.
const bool g_registered = [] {
    TModule::AddSharedDialog(kProgressDialogName, ProgressTemplate());
    return true;
}();

}  // namespace

ProgressDlg::ProgressDlg(TWindow* parent, ShowProgress& progress, TModule* module)
    : TDialog(parent, kProgressDialogName, module), m_progress(progress), m_gauge(this, kProgressGaugeId)
{
    (void)g_registered;
}

ProgressDlg::~ProgressDlg()
{
    // Called here, while this class's CleanupWindow override can still be reached; from the base
    // destructor it could not.
    Destroy();
    EndModal();
}

void ProgressDlg::SetGauge(int percent)
{
    if (m_gauge.GetHandle())
        m_gauge.SetValue(percent);
}

void ProgressDlg::SetupWindow()
{
    TDialog::SetupWindow();
    DialogPositioner::Apply(*this, *this);
    GetAppShell().BeginModalState(GetHandle());
    m_modal = true;
    if (m_progress.m_noCancel)
        ShowWindow(GetDlgItem(IDCANCEL), SW_HIDE);
}

void ProgressDlg::CleanupWindow()
{
    EndModal();
    TDialog::CleanupWindow();
}

void ProgressDlg::EndModal()
{
    // Several paths lead here for one window; the flag keeps one EndModalState for each
    // BeginModalState.
    if (!m_modal)
        return;
    m_modal = false;
    GetAppShell().EndModalState();
}

void ProgressDlg::CmCancel()
{
    if (!m_progress.m_confirmText.IsEmpty() &&
        GetAppShell().ShowMessageBox(GetHandle(), m_progress.m_confirmText, m_progress.m_confirmCaption, MB_YESNO) != IDYES)
        return;
    if (m_progress.m_noCancel)
        return;
    m_progress.m_cancelled = 1;
    // The main window is enabled again before this one goes, so that activation can return to it.
    EndModal();
    Destroy(IDCANCEL);
}

}  // namespace Kel
