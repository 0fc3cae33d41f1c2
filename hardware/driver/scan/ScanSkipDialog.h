#pragma once
// The unit scan's preferences: analysis mode or the links to search, and the USB mode of the
// units that can run USB 2.0. Confirmed, the choice is stored in the per-user settings for
// the next start; the running program's scan options stay as they are.
#include "base/containers/SmartPtr.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"

struct IXMLSettings;

inline constexpr char16_t kScanSkipDialogName[] = u"DravexStartup";
inline constexpr char16_t kScanSkipHelpPage[] = u"def-dvexstartupdlg1.htm";

class ScanSkipDialog : public TDialog {
public:
    static constexpr int kAnalysisMode = 1001;
    static constexpr int kSearch = 1002;
    static constexpr int kScsi = 1003;
    static constexpr int kUsb = 1004;
    static constexpr int kCompatibleUsb = 1005;
    static constexpr int kFastestUsb = 1006;
    static constexpr int kUsbGroup = 1007;
    static constexpr int kUsbNote = 1008;
    static constexpr int kHelp = 9;

    // The settings are the scan options' (the application's per-user settings).
    explicit ScanSkipDialog(TWindow* parent);

    bool Cancelled() const { return m_cancelled; }

protected:
    void SetupWindow() override;
    void CleanupWindow() override;
    void CmCancel() override;
    void CmAnalysisMode();
    void CmSearch();
    void CmHelp();

    DECLARE_RESPONSE_TABLE(ScanSkipDialog);

private:
    bool m_cancelled = false;
    Kel::COMPtr<IXMLSettings> m_settings;
    TRadioButton m_analysis{this, kAnalysisMode};
    TRadioButton m_search{this, kSearch};
    TCheckBox m_scsi{this, kScsi};
    TCheckBox m_usb{this, kUsb};
    TRadioButton m_compatible{this, kCompatibleUsb};
    TRadioButton m_fastest{this, kFastestUsb};
};
