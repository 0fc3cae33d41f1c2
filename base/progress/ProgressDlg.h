/*
 * Declares the window side of a progress display: ShowProgress owns the dialog and feeds its
 * gauge, and the dialog writes a cancel back into that owner, which must therefore outlive it.
 */
#pragma once
// The progress dialog of ShowProgress, made from the "ProgressDialog" template.
#include "base/progress/Progress.h"
#include "base/winops/WindowPlacement.h"
#include "platform/ui/Dialog.h"

namespace Kel {

inline constexpr int kProgressGaugeId = 101;
inline constexpr int kProgressTextId = 102;
inline constexpr char16_t kProgressDialogName[] = u"ProgressDialog";

class ProgressDlg : public TDialog, public WindowLocation {
public:
    ProgressDlg(TWindow* parent, ShowProgress& progress, TModule* module);
    ~ProgressDlg() override;

    void SetGauge(int percent);

protected:
    void SetupWindow() override;
    void CleanupWindow() override;
    void CmCancel() override;

private:
    void EndModal();

    ShowProgress& m_progress;
    TGauge m_gauge;
    // True from BeginModalState until the matching EndModalState.
    bool m_modal = false;
};

}  // namespace Kel
