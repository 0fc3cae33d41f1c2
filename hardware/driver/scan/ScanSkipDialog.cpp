/*
 * Lets the user choose between starting in analysis mode and searching for units, and set the
 * links to search and the USB mode. SetupWindow fills the controls from the shared scan options,
 * the stored settings and the units found. CleanupWindow writes the choice back to the options and
 * settings unless CmCancel has marked the dialog as cancelled. ShowScanOptionsDialog runs the
 * dialog and then passes the USB choice in the options to the units.
 */
#include "hardware/driver/scan/ScanSkipDialog.h"

#include "framework/appinterfaces/Application.h"
#include "hardware/driver/links/ScanOptions.h"
#include "hardware/driver/scan/UnitScan.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ui/controls/ControlMessages.h"

namespace {

// The program carries no resource file: the template is made here.
const DialogTemplate& ScanSkipTemplate()
{
    // Built on first use and kept until the program ends, so the pointer given to TDialog stays
    // valid.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"DRAVEX Start-up";
        dialog.cx = 230;
        dialog.cy = 200;
        const DWORD group = BS_GROUPBOX;
        // WS_GROUP starts a new group of radio buttons. The one on the SCSI box closes the first
        // pair and the one on the fastest mode opens the second, so the two pairs switch
        // independently.
        const DWORD firstRadio = WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON;
        const DWORD radio = BS_AUTORADIOBUTTON;
        const DWORD check = WS_TABSTOP | BS_AUTOCHECKBOX;
        dialog.items = {
            DialogItem(kButtonClass, -1, u"KYMAR settings", 7, 7, 216, 66, group),
            DialogItem(kButtonClass, ScanSkipDialog::kAnalysisMode, u"Always start in analysis mode", 14, 19, 200, 10,
                       firstRadio),
            DialogItem(kButtonClass, ScanSkipDialog::kSearch, u"Search for DRAVEX units on:", 14, 32, 200, 10, radio),
            DialogItem(kButtonClass, ScanSkipDialog::kScsi, u"SCSI", 28, 45, 80, 10, check | WS_GROUP),
            DialogItem(kButtonClass, ScanSkipDialog::kUsb, u"USB", 28, 58, 80, 10, check),
            DialogItem(kButtonClass, ScanSkipDialog::kUsbGroup, u"DRAVEX USB settings", 7, 79, 216, 90, group),
            DialogItem(kButtonClass, ScanSkipDialog::kFastestUsb, u"Fastest (use USB 2.0 when possible)", 14, 91, 200,
                       10, firstRadio),
            DialogItem(kButtonClass, ScanSkipDialog::kCompatibleUsb, u"Compatibility mode (always use USB 1.1)", 14,
                       104, 200, 10, radio),
            DialogItem(kStaticClass, ScanSkipDialog::kUsbNote,
                       u"To change the USB mode, close KYMAR and switch the DRAVEX off and on again.", 14, 119, 200,
                       40, 0),
            DialogItem(kButtonClass, IDOK, u"OK", 7, 178, 50, 14, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 90, 178, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, ScanSkipDialog::kHelp, u"Help", 173, 178, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

bool ListNames(const Kel::String& text, std::u16string_view part) { return text.View().find(part) != text.View().npos; }

} // namespace

DEFINE_RESPONSE_TABLE1(ScanSkipDialog, TDialog)
    EV_CHILD_NOTIFY(ScanSkipDialog::kAnalysisMode, BN_CLICKED, CmAnalysisMode),
    EV_CHILD_NOTIFY(ScanSkipDialog::kSearch, BN_CLICKED, CmSearch),
    EV_COMMAND(ScanSkipDialog::kHelp, CmHelp),
END_RESPONSE_TABLE;

// TWindow is a virtual base, so this most derived class must construct it itself. NoAutoDelete
// lets the dialog live on the caller's stack.
ScanSkipDialog::ScanSkipDialog(TWindow* parent)
    : TWindow(parent, nullptr, nullptr),
      TDialog(parent, TResId(kScanSkipDialogName), &ScanSkipTemplate(), NoAutoDelete),
      m_settings(ScanSettings())
{
}

void ScanSkipDialog::SetupWindow()
{
    TDialog::SetupWindow();
    ReadScanOptions(); // the skip list of the run
    ScanOptions& options = GetScanOptions();
    // Starts from the options' value, which stays in force when there are no settings or the read
    // fails.
    LONG analysis = options.analysisSetting;
    if (m_settings && SUCCEEDED(m_settings->GetInt32(Kel::String(kSkipScanPath).Interface(), &analysis)))
        options.analysisSetting = analysis;
    const bool analysisMode = options.analysisSetting != 0;
    m_analysis.SetCheck(analysisMode ? BST_CHECKED : BST_UNCHECKED);
    m_search.SetCheck(analysisMode ? BST_UNCHECKED : BST_CHECKED);
    m_scsi.EnableWindow(!analysisMode);
    m_usb.EnableWindow(!analysisMode);
    // The list names the links to skip, so the boxes show its opposite: "USB," clears USB and
    // leaves SCSI checked.
    m_scsi.SetCheck(ListNames(options.skipList, u"SCSI") ? BST_UNCHECKED : BST_CHECKED);
    m_usb.SetCheck(ListNames(options.skipList, u"USB") ? BST_UNCHECKED : BST_CHECKED);

    // One unit is enough for either answer: the USB controls open if any unit can run USB 2.0, and
    // compatibility mode shows if any unit is set to it.
    bool usb2 = false;
    bool mostCompatible = false;
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i) {
        usb2 = usb2 || units[i]->IsUSB2Capable();
        mostCompatible = mostCompatible || units[i]->IsMostCompatibleUSB();
    }
    // Looked up by identifier, since the note and the group frame have no control object in this
    // class.
    for (const int id : {kCompatibleUsb, kFastestUsb, kUsbNote, kUsbGroup})
        if (HWND item = ::GetDlgItem(GetHandle(), id))
            ::EnableWindow(item, usb2 ? TRUE : FALSE);
    if (usb2) {
        m_compatible.SetCheck(mostCompatible ? BST_CHECKED : BST_UNCHECKED);
        m_fastest.SetCheck(mostCompatible ? BST_UNCHECKED : BST_CHECKED);
        // Set before the user chooses anything, so after a cancel ShowScanOptionsDialog still
        // finds the mode the units had.
        options.usbCompatibility = mostCompatible ? 1 : 0;
    }
}

// Any way of closing that does not pass through CmCancel counts as confirmed. The check boxes are
// read before the base class cleans up the window.
void ScanSkipDialog::CleanupWindow()
{
    if (!m_cancelled) {
        ScanOptions& options = GetScanOptions();
        // Emptied first because the names are appended: with both boxes cleared the list becomes
        // "SCSI,USB,".
        options.skipList = Kel::String();
        options.analysisSetting = m_search.GetCheck() == BST_CHECKED ? 0 : 1;
        options.usbCompatibility = m_compatible.GetCheck() == BST_CHECKED ? 1 : 0;
        if (m_scsi.GetCheck() != BST_CHECKED)
            options.skipList += u"SCSI,";
        if (m_usb.GetCheck() != BST_CHECKED)
            options.skipList += u"USB,";
        // Only the skip list and the analysis setting are stored; the USB mode stays in the
        // options.
        if (m_settings) {
            m_settings->SetString(Kel::String(kSkipListPath).Interface(), options.skipList.Interface());
            m_settings->SetInt32(Kel::String(kSkipScanPath).Interface(), options.analysisSetting);
            m_settings->Flush();
        }
    }
    TDialog::CleanupWindow();
}

void ScanSkipDialog::CmCancel()
{
    // Must come before Destroy, because CleanupWindow reads it while the window is being taken
    // down.
    m_cancelled = true;
    Destroy(IDCANCEL);
}

// The boxes are only disabled and keep their marks, so CleanupWindow still builds the skip list
// from them in analysis mode.
void ScanSkipDialog::CmAnalysisMode()
{
    m_scsi.EnableWindow(false);
    m_usb.EnableWindow(false);
}

void ScanSkipDialog::CmSearch()
{
    m_scsi.EnableWindow(true);
    m_usb.EnableWindow(true);
}

void ScanSkipDialog::CmHelp()
{
    Kel::COMPtr<IQuonApplication> application;
    // The class object itself is asked for the application interface, without creating an
    // instance. If it can't be had, the help button does nothing.
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                application.ClearForOutputVoid())) ||
        !application)
        return;
    application->ShowHelp(Kel::String(kScanSkipHelpPage).Interface());
}

void ShowScanOptionsDialog(TWindow* parent)
{
    ScanSkipDialog dialog(parent);
    ShowScanOptionsDialog(dialog);
}

// Takes a dialog of the caller's, who can still ask it afterwards whether it was cancelled.
void ShowScanOptionsDialog(ScanSkipDialog& dialog)
{
    dialog.Execute();
    // Read from the options and not from the dialog, whose window is gone by now. Every unit gets
    // the flag, after a cancel too.
    const bool choice = GetScanOptions().usbCompatibility != 0;
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i)
        units[i]->SetUnitFlag(choice);
}
