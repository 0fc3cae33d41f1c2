/*
 * Shows configuration sections in a tabbed window and copies them as one report.
 * OpenConfigurationReport makes the dialog, lets the application's section source fill it through
 * AddConfigInfo, and only then creates the window, because SetupWindow builds the tabs from the
 * sections it finds. From there a tab's index is also its section's index, and a tab change
 * fetches that section's text anew. The caller's holder pointer is shared with the dialog, whose
 * destructor clears it.
 */
#include "app/shell/ShowConfigDlg.h"

#include "app/shell/AppObjectTexts.h"
#include "app/shell/ConfigReport.h"
#include "base/errors/Errors.h"
#include "base/time/TimeDate.h"
#include "base/winops/AppShell.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/VersionTable.h"
#include "platform/ole/ClipboardFormats.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ui/clipboard/WinClipboard.h"

using namespace Shell;

namespace {

constexpr int kDialogUnitsOfTabStopWidth = 16;
// Pixels left free between the end of the last tab and the edge of the tab control.
constexpr int kTabFitSlack = 2;

// The program carries no resource file: the template is made here.
const DialogTemplate& ShowConfigTemplate()
{
    // Built on first use and kept for the life of the process, so the pointer handed to the
    // TDialog base stays valid.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Configuration Information";
        dialog.cx = 330;
        dialog.cy = 230;
        dialog.items = {
            DialogItem(kStaticClass, kConfigHeading, u"", 7, 7, 316, 10, SS_LEFT),
            DialogItem(kTabControlClass, kConfigTabs, u"", 7, 20, 316, 186, WS_TABSTOP),
            DialogItem(kEditClass, kConfigText, u"", 12, 36, 306, 164, WS_TABSTOP | WS_BORDER | ES_MULTILINE |
                                                                   ES_READONLY | ES_AUTOVSCROLL),
            DialogItem(kButtonClass, kConfigCopy, u"Copy to Clipboard", 7, 210, 80, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, IDOK, u"Close", 273, 210, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

// A control's rectangle in its dialog's client coordinates.
TRect ControlRect(HWND dialog, HWND control)
{
    RECT rect{};
    ::GetWindowRect(control, &rect);
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's client coordinates. Both corners therefore go through the mapping.
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ::MapWindowPoints(nullptr, dialog, corners, 2);
    return TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
}

// A negative amount narrows the control; its top left corner stays where it is.
void Widen(HWND dialog, HWND control, int by)
{
    TRect r = ControlRect(dialog, control);
    ::SetWindowPos(control, nullptr, r.left, r.top, r.Width() + by, r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void MoveRight(HWND dialog, HWND control, int by)
{
    TRect r = ControlRect(dialog, control);
    ::SetWindowPos(control, nullptr, r.left + by, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

DEFINE_RESPONSE_TABLE1(ShowConfigDlg, TDialog)
    EV_NOTIFY(kConfigTabs, TCN_SELCHANGE, TabChanged),
    EV_COMMAND(kConfigCopy, CmCopy),
END_RESPONSE_TABLE;

ShowConfigDlg::ShowConfigDlg(TWindow* parent, IQuonApplication* application, ShowConfigDlg** holder)
    : TWindow(parent, nullptr, nullptr),
      TDialog(parent, TResId(kShowConfigDialogName), &ShowConfigTemplate(), NoAutoDelete),
      Kel::WindowLocation(this), m_application(application), m_holder(holder)
{
}

ShowConfigDlg::~ShowConfigDlg()
{
    // The window goes first, while the control members and the sections it uses still exist.
    Destroy(IDCANCEL);
    // The pointer is cleared only while it still names this dialog, so a successor stored there is
    // left alone.
    if (m_holder && *m_holder == this)
        *m_holder = nullptr;
}

HRESULT ShowConfigDlg::QueryInterface(REFIID riid, void** object)
{
    // Follows the COM rules: an unknown interface leaves null in the output, and a reference is
    // counted only on success.
    if (!object)
        return E_POINTER;
    *object = riid == IUnknown::iid || riid == IQuonConfigDialog::iid ? static_cast<IQuonConfigDialog*>(this) : nullptr;
    if (!*object)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Keeps a counted reference to the section. Sections must arrive before the window is created: a
// later one would be part of the copied report but would have no tab.
HRESULT ShowConfigDlg::AddConfigInfo(IQuonConfigInfo* section)
{
    if (!section)
        return E_FAIL;
    m_sections.emplace_back(section);
    return S_OK;
}

void ShowConfigDlg::SetupWindow()
{
    // The base call comes first because the steps below talk to the controls' windows. FitToTabs
    // comes last, since it measures the tabs added here.
    TDialog::SetupWindow();
    Apply();
    HINSTANCE instance = nullptr;
    // The heading is replaced only when the module, its version table and both strings are found;
    // otherwise it stays empty as in the template.
    kernel::VersionTable versions;
    std::u16string product, version;
    if (m_application && SUCCEEDED(m_application->GetInstance(&instance)) && kernel::GetVersionTable(instance, versions) &&
        versions.Query(kernel::kVersionProductName, product) && versions.Query(kernel::kVersionProductVersion, version))
        m_heading.SetText((product + u" v" + version).c_str());
    // One tab is added for each section in the same order, which is what lets ShowSection use the
    // tab index directly.
    for (const Kel::COMPtr<IQuonConfigInfo>& section : m_sections) {
        Kel::String name;
        section->GetName(name.OutArg());
        m_tabs.Add(name.c_str());
    }
    if (!m_sections.empty()) {
        m_tabs.SetSel(0);
        ShowSection(0);
    }
    SetTabStops();
    FitToTabs();
}

void ShowConfigDlg::ShowSection(int index)
{
    // Also covers a negative index, such as a tab control gives when nothing is selected.
    if (index < 0 || size_t(index) >= m_sections.size())
        return;
    Kel::String text;
    m_sections[size_t(index)]->GetText(text.OutArg(), 0);
    m_text.SetText(text.c_str());
}

LRESULT ShowConfigDlg::TabChanged(NMHDR&)
{
    ShowSection(m_tabs.GetSel());
    return 0;
}

// Spreads the stops evenly over the edit control, converting pixels with the measured width of 16
// dialog units. With a width of 400 and 28 pixels for those units, the column is 100 pixels and
// the stops are 0, 28, 57 and 85, each division rounding down.
void ShowConfigDlg::SetTabStops()
{
    const int width = m_text.GetClientRect().Width();
    // The lower bound of 1 keeps the division below from failing if the conversion gives 0.
    const int unitsWidth = std::max(1, DialogUnitsToPixels(0, 0, kDialogUnitsOfTabStopWidth, 0).Width());
    m_tabStops.clear();
    for (int i = 0; i < kConfigTabStopCount; ++i)
        m_tabStops.push_back(i * (width / kConfigTabStopCount) * 8 / unitsWidth);
    m_text.SendMessage(EM_SETTABSTOPS, WPARAM(m_tabStops.size()), reinterpret_cast<LPARAM>(m_tabStops.data()));
}

// Makes the dialog as wide as its row of tabs. If the last tab ends at 340 and the client area at
// 460, the change is -118: the tab control, the text and the window lose 118 pixels, and the
// window moves 59 to the right, so its centre stays in place.
void ShowConfigDlg::FitToTabs()
{
    TRect last;
    if (m_tabs.GetCount() == 0 || !m_tabs.GetItemRect(m_tabs.GetCount() - 1, last))
        return;
    const int change = last.right - m_tabs.GetClientRect().right + kTabFitSlack;
    HWND self = GetHandle();
    Widen(self, m_tabs.GetHandle(), change);
    Widen(self, m_text.GetHandle(), change);
    // The close button follows the right edge; the copy button keeps its place at the left,
    // which a narrowing would otherwise push out of the dialog.
    if (HWND button = GetDlgItem(IDOK))
        MoveRight(self, button, change);
    TRect frame = GetWindowRect();
    SetWindowPos(nullptr, frame.left - change / 2, frame.top, frame.Width() + change, frame.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ShowConfigDlg::CopyReport()
{
    // OLE opens the clipboard itself for this call, so it has to come before our own
    // OpenClipboard.
    OleSetClipboard(nullptr);
    if (!::OpenClipboard(GetHandle())) {
        Kel::GetAppShell().ShowMessageBox(GetHandle(), AppObjectText(kIdsClipboardBusy), AppObjectText(kIdsClipboardCaption),
                                          MB_OK);
        return false;
    }
    TimeDate today;
    today.SetToNow();
    const Kel::String text = CopiedReportText(m_sections, today.FormatDate(false, false));
    // Room for the terminating zero is included, as CF_UNICODETEXT requires: 10 characters take 22
    // bytes.
    const size_t bytes = (size_t(text.Length()) + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes);
    if (auto* chars = static_cast<char16_t*>(GlobalLock(block))) {
        std::copy_n(text.c_str(), text.Length() + 1, chars);
        // The block is unlocked before it is handed over. Once SetClipboardData accepts it the
        // system owns it, so it must not be freed here.
        GlobalUnlock(block);
        ::EmptyClipboard();
        ::SetClipboardData(CF_UNICODETEXT, block);
    } else if (block) {
        // A block that could not be locked never reached the clipboard and is still ours to free.
        GlobalFree(block);
    }
    ::CloseClipboard();
    return true;
}

void OpenConfigurationReport(IQuonApplication& application, TWindow* parent, ShowConfigDlg*& holder)
{
    // A report that is already open is brought forward as it is; its sections are not collected
    // again.
    if (holder && holder->GetHandle()) {
        holder->Show(SW_SHOW);
        ::SetActiveWindow(holder->GetHandle());
        return;
    }
    auto* dialog = new ShowConfigDlg(parent, &application, &holder);
    // The dialog keeps the address of the holder, so the caller's variable must outlive the
    // window.
    holder = dialog;
    // The constructor asked for no automatic deletion; this flag makes closing the window delete
    // the object, which in turn clears the holder.
    dialog->SetFlag(TWindow::wfDeleteOnClose);
    Kel::COMPtr<IConfigInfoSource> source;
    if (SUCCEEDED(application.QueryInterface(IConfigInfoSource::iid, source.ClearForOutputVoid())) && source)
        source->EnumConfigInfos(dialog);
    if (!dialog->Create()) {
        // Deleting runs the destructor, so the holder is null again after a failed creation.
        delete dialog;
        return;
    }
    dialog->Show(SW_SHOW);
}
