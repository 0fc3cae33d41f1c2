#pragma once
// The configuration report window: one tab per section in the order the sections were
// handed to it, the chosen section's text below, and a button that copies the report (all
// sections but the contacts) to the clipboard as Unicode text. Modeless: the host keeps one
// at a time, and the window clears the host's pointer to it when it goes.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/winops/WindowPlacement.h"
#include "framework/appinterfaces/Application.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/TabControl.h"

inline constexpr char16_t kShowConfigDialogName[] = u"SHOWCONFIGDLG";
inline constexpr int kConfigTabs = 101;
inline constexpr int kConfigText = 102;
inline constexpr int kConfigHeading = 103;
inline constexpr int kConfigCopy = 104;
inline constexpr int kConfigTabStopCount = 4;

class ShowConfigDlg : public TDialog, public Kel::WindowLocation, public IQuonConfigDialog {
public:
    // The application is not owned. The holder, when given, is cleared as the dialog goes.
    ShowConfigDlg(TWindow* parent, IQuonApplication* application, ShowConfigDlg** holder = nullptr);
    ~ShowConfigDlg() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    // The dialog belongs to its window; the count only balances.
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override { return m_count > 0 ? --m_count : 0; }
    HRESULT AddConfigInfo(IQuonConfigInfo* section) override;

    TTabControl& Tabs() { return m_tabs; }
    TEdit& Text() { return m_text; }
    const std::vector<int>& TabStops() const { return m_tabStops; }
    // Copies the report; false (after the message) when the clipboard cannot be had.
    bool CopyReport();

protected:
    void SetupWindow() override;
    LRESULT TabChanged(NMHDR& info);
    void CmCopy() { CopyReport(); }

    DECLARE_RESPONSE_TABLE(ShowConfigDlg);

private:
    void ShowSection(int index);
    void SetTabStops();
    void FitToTabs();

    std::vector<Kel::COMPtr<IQuonConfigInfo>> m_sections;
    IQuonApplication* m_application;
    ShowConfigDlg** m_holder;
    ULONG m_count = 0;
    TStatic m_heading{this, kConfigHeading};
    TTabControl m_tabs{this, kConfigTabs};
    TEdit m_text{this, kConfigText};
    std::vector<int> m_tabStops;
};

// The host's configuration command: brings the one report window to the top, or makes it
// over the parent, hands it every section of the application's controlling object and
// shows it.
void OpenConfigurationReport(IQuonApplication& application, TWindow* parent, ShowConfigDlg*& holder);
