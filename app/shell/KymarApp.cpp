/*
 * Builds the application object, starts it, runs its message loop and takes it down again. The
 * constructor makes the COM application, commands, menu skeleton, class objects and document
 * manager, shows the splash window and loads the extensions; Run then calls Start, which opens the
 * main window, recovers or opens documents and tells observers of each stage. Optional features
 * come through GetProgramParts, whose entries are tested before they are called. The destructor
 * undoes the work in an order that matters, since documents, windows and commands refer to each
 * other and to the application.
 */
#include "app/shell/KymarApp.h"

#include <fenv.h>

#include <cstdio>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppObjectTexts.h"
#include "app/shell/ConfigReport.h"
#include "app/shell/ExtensionManager.h"
#include "app/documents/manager/DocManFace.h"
#include "app/shell/MDIChild.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/OwlMain.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/ProgramTexts.h"
#include "app/shell/QuonApplication.h"
#include "app/shell/Registration.h"
#include "app/shell/ShowConfigDlg.h"
#include "app/shell/SplashWindows.h"
#include "app/shell/UserRegPrefs.h"
#include "app/shell/ViewClasses.h"
#include "app/shell/XMLSettings.h"
#include "base/bootlog/BootLog.h"
#include "base/crash/CrashReport.h"
#include "base/number/NumberText.h"
#include "base/oem/OemNames.h"
#include "base/winops/AppShell.h"
#include "base/winops/MainWindow.h"
#include "controls/bars/ProgressGadget.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/docagg/ContextClass.h"
#include "framework/client/docagg/DocumentAggregates.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/dbus/AutomationBus.h"
#include "platform/dbus/SleepInhibitor.h"
#include "platform/kernel/MachineInfo.h"
#include "platform/kernel/ModulePath.h"
#include "platform/kernel/TickCount.h"
#include "platform/resource/Module.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/print/Printer.h"

namespace {

// The answer that declines a box: what the user answers who does not want it to go on.
int DeclinedAnswer(UINT style)
{
    // Masks out icon and default-button bits so that only the button set decides. Sets with a
    // Cancel button answer IDCANCEL; a plain OK box has no other answer than IDOK.
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

// A call over the bus never waits on the screen: what it would tell or ask the user is
// declined at once and handed to the caller instead.
std::u16string WithoutBoxes(const std::function<void()>& call)
{
    std::u16string told;
    // The answerer is process-wide state, so the previous one is kept and put back on both ways
    // out, after a normal return and before an exception is passed on.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&told](const MessageBoxRequest& request) {
        if (!told.empty())
            told += u"\n";
        told += request.text;
        return DeclinedAnswer(request.style);
    });
    try {
        call();
    } catch (...) {
        SetMessageBoxAnswerer(std::move(previous));
        throw;
    }
    SetMessageBoxAnswerer(std::move(previous));
    // A call comes in beside the message queue: an empty message lets the loop see that
    // something happened, so its idle work (command enablers among it) runs again.
    if (TApplication* application = GetApplicationObject())
        if (TWindow* main = application->GetMainWindow(); main && main->GetHandle())
            ::PostMessage(main->GetHandle(), WM_NULL, 0, 0);
    // A call that succeeds drops what it would have said; the boot log keeps it.
    if (!told.empty())
        BootLogLine(u"A call over the bus would have shown: " + told);
    // The texts of all the boxes, one per line, in the order they would have appeared; empty when
    // there were none.
    return told;
}


using Kel::COMPtr;
using Kel::String;

constexpr char16_t kAutomationService[] = u"com.kelvane.Kymar";
constexpr char16_t kApplicationObjectPath[] = u"/Application";
constexpr char16_t kRecordingDocumentClassPath[] = u"/Document";
constexpr char16_t kDocumentDataClassPath[] = u"/KymarData";
constexpr char16_t kHelpFile[] = u"KymarOnLineHelp.chm";
constexpr char16_t kWrapBreaks[] = u" \t,.\\;:?]})!/|";
constexpr int kWrapWidth = 70;
constexpr ULONG kResourceCommandFlags = 2;
constexpr ULONG kConfigurationCommandFlags = 0x2002;
// The faults that ProcessMsg masks again when it finds them enabled; underflow and inexact results
// are left out.
constexpr UINT kFpuFaultMask = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// One entry of the menu skeleton: an anchor (no number) or an application command.
struct MenuEntry {
    const char16_t* path;
    TQuonId number = 0;
    UINT text = 0;
    ULONG flags = kResourceCommandFlags;
};

// BuildMenuSkeleton adds the entries in this order. Anchors such as "File|^EXIT" stand before the
// commands that repeat their name after the caret, such as "File|E&xit^EXIT", so keep new anchors
// ahead of their commands.
const MenuEntry kMenuSkeleton[] = {
    {u"&File^FILE|", 0x800E000B, Shell::kIdsMenuFile},
    {u"File|^FILEFIRST"}, {u"File|-"}, {u"File|^CREATE"}, {u"File|-"}, {u"File|^CLOSE"}, {u"File|-"},
    {u"File|^SAVE"}, {u"File|-"}, {u"File|^PRINT"}, {u"File|^PRINTSETUP"}, {u"File|-"}, {u"File|^DEBUG"},
    {u"File|-"}, {u"File|^MRU"}, {u"File|-"}, {u"File|^EXIT"},
    {u"Edit^EDIT|", 0x800E000C, Shell::kIdsMenuEdit},
    {u"Edit|^UNDO"}, {u"Edit|-"}, {u"Edit|^DATA"}, {u"Edit|-"}, {u"Edit|^CLEAR"}, {u"Edit|-"}, {u"Edit|^CHANNEL"},
    {u"Edit|-"}, {u"Edit|^PREFERENCES"},
    {u"^VIEW"},
    {u"Setup^CONTAINER_10|", 0x800E000D, Shell::kIdsMenuSetup},
    {u"Setup|^SETTINGS"}, {u"Setup|-"}, {u"Setup|^TRIGGER"}, {u"Setup|-"}, {u"Setup|^STIMULATOR"}, {u"Setup|-"},
    {u"Setup|^OUTPUTEXTS"}, {u"Setup|-"}, {u"Setup|^DRAVEX"}, {u"Setup|-"}, {u"Setup|^EXTENSIONS"},
    {u"^CONTAINER"}, {u"^OBJECT"}, {u"^EXTENSION"},
    {u"Window^WINDOW|", 0x800E000E, Shell::kIdsMenuWindow},
    {u"Window|^VIEWS"}, {u"Window|-"}, {u"Window|^DVM"}, {u"Window|-"}, {u"Window|^MDI"}, {u"Window|-"},
    {u"Window|^DOCUMENTS"},
    {u"Help^HELP|", 0x800E000F, Shell::kIdsMenuHelp},
    {u"Help|^HELPDOC"}, {u"Help|-"}, {u"Help|^INFO"}, {u"Help|-"}, {u"Help|^CONFIG"}, {u"Help|-"}, {u"Help|^ABOUT"},
    {u"File|E&xit^EXIT", 15, Shell::kIdsMenuExit},
    {u"Edit|Preferences^PREFERENCES_20|", 0x8015023F, Shell::kIdsMenuPreferences},
    {u"Edit|Preferences|DravexStartup", 19, Shell::kIdsMenuDravexStartup},
    {u"Edit|Preferences|DataBuffering", 8, Shell::kIdsMenuDataBuffering},
    {u"&Window|&Cascade^MDI", 1, Shell::kIdsMenuCascade},
    {u"&Window|&Tile^MDI", 2, Shell::kIdsMenuTile},
    {u"&Window|&Arrange Icons^MDI", 3, Shell::kIdsMenuArrangeIcons},
    {u"&Window|C&lose All^MDI", 4, Shell::kIdsMenuCloseAll},
    {u"Help|Kymar Help^HELPDOC", 16, Shell::kIdsMenuHelpContents},
    {u"Help|Kelvane Website^INFO", 21, Shell::kIdsMenuWebsite},
    {u"Help|Kymar User Guide^INFO", 22, Shell::kIdsMenuUserGuide},
    {u"Help|Other Manuals^INFO", 23, Shell::kIdsMenuOtherManuals},
    {u"Help|Configuration^CONFIG", 7, Shell::kIdsMenuConfiguration, kConfigurationCommandFlags},
    {u"Help|About Kymar^ABOUT", 5, Shell::kIdsMenuAbout},
};

void LogLine(const String& text) { BootLogLine(text.View()); }

// An empty record for the events that carry none.
struct EmptyEventData {
    ULONG reserved = 0;
};

// Can be null, so callers test the result before they use it.
KymarDocManFace* DocMan() { return KymarDocManFace::Instance(); }

// A global because the fault filter is a plain function without an object to reach; Run sets it
// before it installs the filter.
CrashFilter g_diskBufferFaultFilter = nullptr;

// The process's fault filter: the crash report first, which masks the floating-point faults
// of numerical code and lets the program go on; a fault that ends the program leaves the
// disk buffer cut for the recovery.
LONG ProcessFaultFilter(CrashContext& context)
{
    const LONG verdict = Kel::sFLTExceptionFilter(context);
    // The second filter runs only when the crash report does not let the program continue, and its
    // own result does not change the verdict.
    if (verdict == EXCEPTION_CONTINUE_SEARCH && g_diskBufferFaultFilter)
        g_diskBufferFaultFilter(context);
    return verdict;
}

// The configuration report as the application keeps it: one at a time, gone once closed.
class HeldConfigReport final : public ShowConfigDlg, public OwnedBase {
public:
    // TWindow is a virtual base, so this most derived class has to construct it itself; the
    // arguments ShowConfigDlg would give it are not used.
    HeldConfigReport(TWindow* owner, IQuonApplication* application)
        : TWindow(owner, nullptr, nullptr), ShowConfigDlg(owner, application)
    {
        // The window deletes its object when it closes, so it must be made with new, as
        // MakeConfigReport does.
        SetFlag(TWindow::wfDeleteOnClose);
    }
};

} // namespace

// What the application's commands reach of the application and of the program's parts.
class KymarApp::CommandSite final : public AppCommandSite {
public:
    explicit CommandSite(KymarApp& application) : m_app(application) {}

    TWindow* MainWindow() override { return m_app.GetMainWindow(); }
    IQuonApplication* QuonApplication() override { return m_app.m_application.get(); }
    ISubject* ApplicationSubject() override
    {
        // The subject is asked for on first use and then kept. That reference goes with the
        // command site, which the destructor drops before m_application.
        if (!m_subject && m_app.m_application)
            m_app.m_application->QueryInterface(ISubject::iid, m_subject.ClearForOutputVoid());
        return m_subject.get();
    }
    void NotifyObservers(TQuonId eventId, IUnknown* data) override { m_app.NotifyObservers(eventId, data); }

    void RunAboutBox(TWindow* owner) override
    {
        KymarAboutDlg(m_app.m_splashState.picturePath, owner, m_app.m_splashState).Execute();
    }
    OwnedBase* MakeConfigReport(IQuonApplication* application, TWindow* owner) override
    {
        return new HeldConfigReport(owner, application);
    }
    void RunScanSkipDialog(TWindow* owner) override
    {
        if (const auto& run = GetProgramParts().runScanSkipDialog)
            run(owner);
    }
    bool HasScanSkipDialog() override { return bool(GetProgramParts().runScanSkipDialog); }
    COMPtr<IDocument> RecordingDocumentOf(TDocument& document) override
    {
        const auto& recordingOf = GetProgramParts().recordingDocumentOf;
        return recordingOf ? recordingOf(document) : COMPtr<IDocument>();
    }
    TTextGadget* MacroStatusPane() override { return m_app.m_macroStatus; }

    bool PrintWithPrinterObject(TPrintout& printout, bool prompt) override
    {
        // The printer belongs to the commands; without commands or printer the result is false and
        // nothing is printed.
        TPrinter* printer = m_app.m_commands ? m_app.m_commands->GetPrinter() : nullptr;
        return printer && printer->Print(MainWindow(), printout, prompt);
    }
    void PreviewWithPrinterObject(TPrintout& printout) override
    {
        TPrinter* printer = m_app.m_commands ? m_app.m_commands->GetPrinter() : nullptr;
        if (!printer)
            return;
        TWindow* main = MainWindow();
        KymarPreviewWin preview(main, *printer, printout, nullptr, Shell::ProgramText(Shell::kIdsProductName).c_str());
        if (!preview.Create())
            return;
        preview.Show(SW_SHOW);
        // The preview lives on the stack, so the call has to stay here until the preview is
        // closed. The main window is repainted afterwards if it still has a handle.
        m_app.BeginModal(&preview, MB_TASKMODAL);
        if (main && main->GetHandle())
            main->Invalidate();
    }

private:
    KymarApp& m_app;
    COMPtr<ISubject> m_subject;
};

// The application's class-object registration, revoked when it goes (also when the
// construction fails on the way).
class KymarApp::Registration {
public:
    Registration(REFCLSID clsid, IUnknown* object)
    {
        // A failed registration leaves the cookie at 0, which tells the destructor that there is
        // nothing to revoke; the program goes on without it.
        if (FAILED(CoRegisterClassObject(clsid, object, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)))
            m_cookie = 0;
    }
    ~Registration()
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
    }
    // A copy would hold the same cookie and revoke it a second time.
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    DWORD m_cookie = 0;
};

// The steps depend on each other: the COM application comes before all that is handed
// m_application, the menu groups before the skeleton, and the splash window before the extensions
// whose loading it announces.
KymarApp::KymarApp(const CommandLine& commandLine, bool embedding)
    : TApplication(Shell::ProgramText(Shell::kIdsProductName).ToU16String()), m_commandLine(commandLine),
      m_embedding(embedding)
{
    Shell::RegisterProgramTexts();
    m_nextRefresh = GetTickCount();
    if (const std::u16string* clsid = Kymar::ApplicationRegistration().Lookup(u"clsid"))
        ParseGuid(*clsid, m_classId);

    // The reference from new stays in m_comApp until the end of the destructor; m_application
    // holds a second one for the interface.
    m_comApp = new KymarCOMApp(this);
    m_comApp->QueryInterface(IQuonApplication::iid, m_application.ClearForOutputVoid());
    if (!m_application)
        throw XKel(String(u"The application object could not be made."), E_NOINTERFACE);
    m_applicationRegistration = std::make_unique<Registration>(Quon::CLSID_QuonApplication, m_application.get());

    m_commandGroups.reserve(8);
    // AppCommands keeps working through the site it is given by reference, so the site is made
    // first and destroyed after it.
    m_commandSite = std::make_unique<CommandSite>(*this);
    m_commands = std::make_unique<AppCommands>(*m_commandSite);
    kernel::GetVersionTable(resource::ProgramModule(), m_versions);
    IQuonCommandHandler* handler = static_cast<IQuonCommandHandler*>(this);
    m_anchorGroup = MakeCommandGroup(nullptr, handler, m_application.get());
    m_appGroup = MakeCommandGroup(&Quon::kAppCommandFamily, handler, m_application.get());
    for (const auto& group : {m_anchorGroup, m_appGroup})
        if (group)
            m_commandGroups.push_back(group);
    BootLogLine(u"Member construction complete\r\n");

    // Relies on m_application being set, which the check above has ensured by throwing otherwise.
    ResetApplicationSettings();

    // Both open the access dialog, which the main window answers.
    const ACCEL accelerators[] = {
        {FVIRTKEY | FCONTROL | FNOINVERT, 0xDC, Quon::kAppAccessCommand},
        {FVIRTKEY | FCONTROL | FSHIFT, 0x31, Quon::kAppAccessCommand},
    };
    m_accelerators = CreateAcceleratorTable(accelerators, 2);

    m_application->GetExtensionManager(m_extensionManager.ClearForOutput());
    BootLogLine(u"Extension manager created");

    m_programFolder = String(std::u16string_view(kernel::ProgramFolder()));

    RegisterClassObjects();
    BootLogLine(u"Class objects registered");

    BuildMenuSkeleton();
    BootLogLine(u"Added Menu entries");

    const auto& parts = GetProgramParts();
    // The program part may supply its own document manager; when it is absent or returns null, a
    // plain MDI manager takes its place.
    TDocManager* manager = parts.makeDocManager ? parts.makeDocManager(*this) : nullptr;
    SetDocManager(manager ? manager : new TDocManager(dmMDI | dmMenu, this));
    BootLogLine(u"Document manager created");

    m_application->AddHelpFile(String(kHelpFile).Interface(), Shell::AppObjectText(Shell::kIdsHelpTitle).Interface());

    // Both picture calls receive m_splashState, which is used again below for the version text and
    // later by the about box.
    TDib picture = LoadSplashPicture(m_programFolder, m_splashState);
    ComposeSplashPicture(picture, m_splashState);
    m_splash = std::make_unique<KymarSplashWin>(picture, 0, 0, TSplashWindow::ShrinkToFit | TSplashWindow::MakeStatic,
                                                0, Shell::AppObjectText(Shell::kIdsSplashTitle).c_str(), this);
    if (m_splash->Create())
        m_splash->Show(SW_SHOWNORMAL);
    BootLogLine(u"SplashText: Loading KYMAR for Windows Extensions");
    m_splash->SetText(Shell::AppObjectText(Shell::kIdsLoadingExtensions).c_str());

    // Runs before the document templates are built and before the error report, which lists what
    // went wrong here.
    InstallExtensions();

    if (parts.buildDocTemplates)
        parts.buildDocTemplates(m_application.get(), *this);

    ReportExtensionErrors();
    ReportSettingsKeptAside();

    m_userPrefs = std::make_unique<UserRegPrefs>(GetRegistryRoot(), m_splashState.versionText);
    // The cast comes before the multiplication because 4096 MiB is already 4294967296 bytes, one
    // more than 32 bits can hold.
    KelUtil::SetDiscardBudget(uint64_t{m_userPrefs->BlockMemoryMiB()} * 1024 * 1024);
    // The manager is needed only during construction. From here on InstallExtensions and
    // ReportExtensionErrors find a null pointer and do nothing.
    m_extensionManager.Reset();
}

// Takes the program down from the outside in: stored data and registrations first, then the
// commands, documents and windows, and the application object last because the others may still
// call it.
KymarApp::~KymarApp()
{
    const auto& parts = GetProgramParts();
    DeleteCondemned();
    if (KymarDocManFace* manager = DocMan())
        manager->CloseDiskBuffer();

    // The factory is given the same pointers as at registration, so they are unregistered while
    // m_classObjects still holds them.
    if (IObjectFactory* factory = GetObjectFactory())
        for (const auto& classObject : m_classObjects)
            factory->UnregisterClassObject(classObject.get());
    m_classObjects.clear();
    RevokeDocumentAggregateClasses();
    ReleaseClipboardService();
    COMPtr<IQuonFrameWork> framework;
    if (SUCCEEDED(QuonGetClassObject(Quon::CLSID_QuonFrameWork, IQuonFrameWork::iid, framework.ClearForOutputVoid())) &&
        framework)
        framework->Cleanup();

    if (parts.releaseDocTemplates)
        parts.releaseDocTemplates();
    if (parts.releaseUnits)
        parts.releaseUnits();
    if (parts.destroyMacroTimer)
        parts.destroyMacroTimer();
    // Takes the printer away while the commands still exist; they are destroyed a few steps below.
    if (m_commands)
        m_commands->SetPrinter(nullptr);
    RevokeAutomation();
    m_appGroup.Reset();
    m_anchorGroup.Reset();
    m_menuCommands.clear();
    // An open configuration report goes with the commands, while its owner still exists.
    m_commands.reset();
    m_commandSite.reset();
    m_commandGroups.clear();
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);

    // The documents go first: they tell the main window of their end. Then the windows,
    // while the application they report to still exists.
    SetDocManager(nullptr);
    // The application forgets the main window before m_frame is destroyed. The status bar goes
    // before the frame it was built in, and the client after the frame that was given a reference
    // to it.
    SetMainWindow(nullptr);
    m_statusBar.reset();
    m_frame.reset();
    m_client.reset();
    // The main window reads the preferences as it ends.
    m_userPrefs.reset();
    m_applicationRegistration.reset();
    m_application.Reset();
    if (parts.releaseMacroPlayer)
        parts.releaseMacroPlayer();
    m_splash.reset();
    // Gives back the reference from the constructor's new, after the class-object registration and
    // the interface pointer are gone.
    if (m_comApp)
        m_comApp->Release();
}

const Kel::String& KymarApp::GetRegistryRoot()
{
    // Asked for once and then kept; an empty answer is not kept, so the next call asks again.
    if (m_registryRoot.IsEmpty() && m_application)
        m_application->GetRegistryRoot(m_registryRoot.BStrOutArg());
    return m_registryRoot;
}

Kymar::KymarDocumentClass* KymarApp::GetDocumentClass() { return Kymar::GetKymarDocumentClass(); }

// What data points to depends on the event: a LONG, a record or null. Callers here pass addresses
// of local variables, so an observer may use the pointer only during the call.
void KymarApp::NotifyObservers(TQuonId eventId, void* data)
{
    COMPtr<ISubject> subject;
    if (m_application && SUCCEEDED(m_application->QueryInterface(ISubject::iid, subject.ClearForOutputVoid())) && subject)
        subject->NotifyObservers(eventId, data);
}

// The commands get the first look and the base class sees only what they do not handle. The null
// test matters because events may be looked up before the commands exist or after they are gone.
bool KymarApp::Find(TEventInfo& info) { return (m_commands && m_commands->Find(info)) || TApplication::Find(info); }

const Quon::EventEntry* KymarApp::FindEventEntry(const Quon::EventTrigger& trigger, void** owner)
{
    // Keeps the same order as Find, so both kinds of lookup agree on who handles an event.
    if (m_commands)
        if (const Quon::EventEntry* entry = m_commands->FindEventEntry(trigger, owner))
            return entry;
    return AppMessageHandler::FindEventEntry(trigger, owner);
}

void KymarApp::ForEachEventEntry(const Quon::EventVisitor& visitor)
{
    if (m_commands)
        m_commands->ForEachEventEntry(visitor);
    AppMessageHandler::ForEachEventEntry(visitor);
}

void KymarApp::ResetApplicationSettings()
{
    COMPtr<IXMLSettings> settings;
    if (FAILED(m_application->GetAppSettings(settings.ClearForOutput())) || !settings)
        return;
    // These flags are written at every start, so values left by an earlier run do not carry over.
    settings->SetBoolean(String(Kel::kAppSettingVisible).Interface(), VARIANT_TRUE);
    settings->SetBoolean(String(Kel::kAppSettingNotifyIcon).Interface(), VARIANT_FALSE);
    settings->SetBoolean(String(Kel::kAppSettingNoMonitorMode).Interface(), VARIANT_FALSE);
    settings->Flush();
}

void KymarApp::RegisterClassObjects()
{
    // Without an object factory nothing is registered and m_classObjects stays empty, which the
    // destructor copes with.
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return;
    RegisterDocumentAggregateClasses(m_application.get());
    const auto& parts = GetProgramParts();
    if (parts.registerClassObjects)
        parts.registerClassObjects(factory, m_application.get());
    COMPtr<IQuonClassObject> contexts;
    contexts.Attach(new QuonContextClass(m_application.get()));
    m_classObjects.push_back(contexts);
    for (const ViewClassPart& view : parts.views) {
        COMPtr<IQuonClassObject> viewClass(static_cast<IDocViewClass*>(new HostViewClass(view)));
        m_classObjects.push_back(viewClass);
    }
    // The list keeps its own reference to each class object until the destructor has unregistered
    // it.
    for (const auto& classObject : m_classObjects)
        factory->RegisterClassObject(classObject.get());
}

void KymarApp::BuildMenuSkeleton()
{
    HINSTANCE module = GetHandle();
    for (const MenuEntry& entry : kMenuSkeleton) {
        const String path(entry.path);
        COMPtr<IQuonCommand> command;
        IQuonCommandGroup* group = nullptr;
        // An entry without a number becomes an anchor in m_anchorGroup. The others become
        // application commands with a resource text in m_appGroup, the group made with
        // kAppCommandFamily.
        if (entry.number == 0) {
            command = MakeMenuCommand(path);
            group = m_anchorGroup.get();
        } else {
            command = MakeResourceCommandBasic(entry.number, module, entry.text, path, entry.flags, nullptr, nullptr);
            group = m_appGroup.get();
        }
        // A command that could not be made is left out; the rest of the menu is still built.
        if (!command)
            continue;
        if (group)
            group->AddCommand(command.get());
        m_menuCommands.push_back(command);
    }
}

void KymarApp::InstallExtensions()
{
    if (m_extensionManager)
        InstallStartupExtensions(*m_extensionManager, *m_application);
}

void KymarApp::ReportExtensionErrors()
{
    if (!m_extensionManager)
        return;
    COMPtr<IEnumExtensionInfo> entries;
    if (FAILED(m_extensionManager->EnumExtensions(entries.ClearForOutput())) || !entries)
        return;
    IExtensionInfo* info = nullptr;
    ULONG fetched = 0;
    while (entries->Next(1, &info, &fetched) == S_OK && fetched == 1) {
        COMPtr<IExtensionInfo> entry;
        // Takes over the reference before the first test, so that an entry skipped by continue is
        // released too.
        entry.Attach(info);
        ULONG flags = 0;
        // Only disabled extensions are reported; one whose flags cannot be read is passed over.
        if (FAILED(entry->GetFlags(&flags)) || !(flags & kExtensionDisabled))
            continue;
        String text;
        entry->GetErrorText(Kel::StringOutArg(text));
        // An extension that gives no reason gets a standard text, so the box is not empty.
        if (text.IsEmpty())
            text = Shell::ProgramText(Shell::kIdsUnknownExtensionError);
        text.WrapLines(kWrapWidth, String(u"\n"), String(kWrapBreaks));
        Kel::ShowAppMessageBox(Kel::GetAppMainWindow(), text, Shell::ProgramText(Shell::kIdsExtensionErrorCaption),
                               MB_OK | MB_ICONEXCLAMATION);
    }
}

void KymarApp::ReportSettingsKeptAside()
{
    COMPtr<IXMLSettings> settings[2];
    m_application->GetAppSettings(settings[0].ClearForOutput());
    m_application->GetUserSettings(settings[1].ClearForOutput());
    for (const auto& held : settings) {
        // Only settings of the program's own XMLSettings class know how they were loaded; a null
        // pointer or another implementation gives null here and is skipped.
        auto* file = dynamic_cast<XMLSettings*>(held.get());
        if (!file || !file->StartedFromUnreadableFile())
            continue;
        String text(u"A settings file could not be read, so KYMAR starts with its default settings.");
        if (!file->KeptAsidePath().IsEmpty()) {
            text += u"\nThe file was kept as ";
            text += file->KeptAsidePath();
            text += u".";
        }
        Kel::ReplaceOemTokens(text, GetHandle());
        ReportFileProblem(text);
    }
}

void KymarApp::ReportFileProblem(const Kel::String& text)
{
    // Logged before the box is shown, so the log has the text while the box still waits for the
    // user.
    LogLine(text);
    // The frame may not exist yet, as during construction; the box then has no owner window.
    HWND owner = m_frame && m_frame->GetHandle() ? m_frame->GetHandle() : nullptr;
    Kel::ShowAppMessageBox(owner, text, Shell::ProgramText(Shell::kIdsProductName), MB_OK | MB_ICONEXCLAMATION);
}

int KymarApp::Run()
{
    // Has to be set before the filter is installed, since a fault may call the filter from then
    // on.
    g_diskBufferFaultFilter = GetProgramParts().diskBufferFaultFilter;
    InstallCrashFilter(&ProcessFaultFilter);
    const int status = Start();
    // A status other than 0 ends the run here, without the message loop and without the event that
    // announces it.
    if (status != 0)
        return status;
    EmptyEventData empty;
    NotifyObservers(Quon::kEventRunStarting, &empty);
    return TApplication::Run();
}

int KymarApp::Start()
{
    const auto& parts = GetProgramParts();
    // The part receives the splash window as a bare pointer, valid only until InitInstance
    // destroys it. When it returns false the start ends with status 1.
    if (parts.startUpAcquisition && !parts.startUpAcquisition(m_commandLine.CountFileArguments(), m_splash.get()))
        return 1;

    BootLogLine(u"SplashText: Configuring KYMAR");
    if (m_splash)
        m_splash->SetText(Shell::ProgramText(Shell::kIdsConfiguring).c_str());

    Kel::COMPtr<ConfigInfo> hardware[3];
    hardware[0].Attach(new DravexConfig);
    hardware[1].Attach(new FrontEndConfig);
    hardware[2].Attach(new PodsConfig);
    // Every section is written to the boot log before the first one is handed to the application.
    for (const auto& section : hardware)
        section->LogToBootLog();
    for (const auto& section : hardware)
        m_application->AddConfigInfo(section.get());
    m_application->AddConfigInfo(AdoptSection(new KymarDocuments).get());

    // The default settings are loaded before the base class starts, which makes the main window,
    // and before a file is opened.
    GetDocumentClass()->LoadDefaultSettings();
    GetDocumentClass()->BuildMenuTable();

    if (const int status = TApplication::Start(); status != 0)
        return status;

    // The window is disabled while the waiting messages are worked off, so clicks and keys
    // collected during the start cannot set off commands before it is ready.
    if (TWindow* main = GetMainWindow(); main && main->GetHandle()) {
        ::EnableWindow(main->GetHandle(), FALSE);
        PumpWaitingMessages();
        ::EnableWindow(main->GetHandle(), TRUE);
    }

    RegisterAutomation();

    // Recovery goes first. If it brings back two documents, count is 2 and the files on the
    // command line are not opened; they are read only when count is 0.
    int count = DocMan() ? DocMan()->RecoverDiskBuffers() : 0;
    // Another run of this user holds the disk buffer; the user was told why this one ends.
    if (count == kDiskBufferHeldElsewhere)
        return Kymar::kSecondRunExitCode;
    if (count == 0)
        count = ForEachCommandLineFile(
            m_commandLine, [this](const std::u16string& path) { return OpenFile(path.c_str()); },
            [this](const std::u16string& path) {
                String text(u"The file \"");
                text += String(std::u16string_view(path));
                text += u"\" named on the command line does not exist.";
                ReportFileProblem(text);
            });
    LONG started = count;
    NotifyObservers(Quon::kEventDocumentsOpened, &started);

    TDocManager* manager = GetDocManager();
    const LONG firstCount = manager ? LONG(manager->GetDocuments().size()) : 0;
    // Observers may open a document in answer to this event, so the documents are counted afresh
    // for the next one.
    if (firstCount == 0)
        NotifyObservers(Quon::kEventNoDocument, nullptr);

    const int units = parts.unitCount ? parts.unitCount() : 0;
    StartupDoneData done;
    ULONG flags = 0;
    done.documentCount = manager ? LONG(manager->GetDocuments().size()) : 0;
    // Observers get the address of the flags and may change them. That is why the decision below
    // reads flags after the call and not the value computed here.
    done.flags = &flags;
    // A new document is proposed only if there was none before or after the last event and at
    // least one unit is present.
    if (firstCount == 0 && units > 0 && done.documentCount == 0)
        flags |= Quon::kStartupNewDocument;
    NotifyObservers(Quon::kEventStartupDone, &done);

    // When started for embedding, no new document is made, whatever the flags say.
    if (!m_embedding && (flags & Quon::kStartupNewDocument) && manager) {
        manager->FileNew();
        if (GetDocumentClass()->NoDefaultsFile() && m_client)
            m_client->TileChildren();
    }

    // A result of 0 means that the request failed; this is only logged and the start goes on.
    // Without units the system may sleep as usual.
    if (units > 0 && SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        std::u16string line(u"The system could not be kept awake: ");
        line += Utf8ToUtf16(SleepInhibitorError());
        BootLogLine(line);
    }
    return 0;
}

void KymarApp::InitMainWindow()
{
    // Every start mode but minimized without activation becomes the normal one, so a request for a
    // maximized window also gives SW_SHOWNORMAL.
    nCmdShow = nCmdShow == SW_SHOWMINNOACTIVE ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
    m_client = std::make_unique<KymarMDIClient>(this);
    // Overrides the mode chosen above when the application is to stay invisible; the frame's style
    // then loses WS_VISIBLE as well, before the window is created.
    if (!Kel::IsApplicationVisible())
        nCmdShow = SW_HIDE;
    m_frame = std::make_unique<KymarMDIFrame>(Shell::ProgramText(Shell::kIdsProductName).c_str(), *m_client, true, this,
                                              GetRegistryRoot());
    if (nCmdShow == SW_HIDE)
        m_frame->Attr.Style &= ~WS_VISIBLE;

    const auto& parts = GetProgramParts();
    if (parts.createMacroPlayer)
        parts.createMacroPlayer(*m_frame, *this);

    m_statusBar = std::make_unique<TStatusBar>(m_frame.get(), TGadget::Recessed, TStatusBar::SizeGrip);
    m_statusBar->Attr.Style &= ~WS_CLIPCHILDREN;
    m_frame->Insert(*m_statusBar, TDecoratedFrame::Bottom);
    SetMainWindow(m_frame.get());

    // The bare gadget pointers are kept to update the texts later: m_macroStatus is handed out by
    // the command site, and the two disk buffer gadgets are filled by RefreshStatus.
    m_macroStatus = new TTextGadget(kMacroStatusGadgetId, TGadget::Recessed, TTextGadget::Center, 5);
    m_macroStatus->WideAsPossible = true;
    m_statusBar->Insert(*m_macroStatus);
    m_diskBufferText = new TTextGadget(kDiskBufferTextGadgetId, TGadget::Recessed, TTextGadget::Center, 3);
    m_statusBar->Insert(*m_diskBufferText);
    m_diskBufferGauge = new Kel::ProgressGadget(*m_statusBar, kDiskBufferGaugeId, 10);
    m_diskBufferGauge->SetFraction(0.1);
    m_diskBufferGauge->SetValue(0);
    // The gauge counts in thousandths, the scale on which RefreshStatus computes its value.
    m_diskBufferGauge->SetRange(1000);
    m_statusBar->Insert(*m_diskBufferGauge);

    EmptyEventData empty;
    NotifyObservers(Quon::kEventMainWindowMade, &empty);
}

void KymarApp::InitInstance()
{
    // The base class makes the main window, so the splash window is taken away and file dropping
    // enabled only afterwards.
    TApplication::InitInstance();
    if (m_splash) {
        m_splash->Destroy();
        m_splash.reset();
    }
    if (TWindow* main = GetMainWindow(); main && main->GetHandle())
        DragAcceptFiles(main->GetHandle(), TRUE);
}

int KymarApp::TermInstance(int status)
{
    // The flag was set by Error. The manager is told of the exception before the disk buffer is
    // closed, so it knows the cause while closing.
    if (m_endedByException) {
        if (KymarDocManFace* manager = DocMan()) {
            manager->SetEndedByException();
            manager->CloseDiskBuffer();
        }
    }
    return TApplication::TermInstance(status);
}

int KymarApp::Error(const std::exception& error)
{
    const int status = TApplication::Error(error);
    // Only a status other than 0 ends the program; after 0 it goes on, and its later end counts as
    // a normal one.
    if (status != 0)
        m_endedByException = true;
    return status;
}

bool KymarApp::IdleAction(long idleCount)
{
    // While the base class still has idle work, the steps below wait for a later round.
    if (TApplication::IdleAction(idleCount))
        return true;
    const auto& parts = GetProgramParts();
    // Goes through a copy of the document list, because the idle work of a document may close it
    // or open another and so change the manager's own list.
    if (parts.documentIdle)
        if (TDocManager* manager = GetDocManager())
            for (TDocument* document : std::vector<TDocument*>(manager->GetDocuments()))
                parts.documentIdle(*document, idleCount);
    const DWORD now = GetTickCount();
    // The signed difference stays right when the tick count wraps. With the next refresh at 5 and
    // the count at 0xFFFFFFF0 it is -21, so the refresh waits, though the plain numbers would say
    // it is due.
    if (int32_t(now - m_nextRefresh) < 0)
        return false;
    m_nextRefresh = now + kStatusRefreshPeriod;
    RefreshStatus();
    return false;
}

void KymarApp::RefreshStatus()
{
    if (!m_diskBufferText)
        return;
    HeapStatus status;
    IHeap* heap = KelUtil::ThePersistentHeap();
    // Without a heap or a status the figures are all set to zero, and the total of 0 leads to a
    // gauge value of 0 below.
    if (!heap || FAILED(heap->GetStatus(&status)))
        status = HeapStatus();
    const String text = FormatByteSize(double(status.available));
    // An unchanged text ends the refresh, which spares the status bar needless repainting; the
    // gauge therefore moves only together with the text.
    if (std::u16string_view(m_diskBufferText->GetText()) == text.View())
        return;
    m_diskBufferText->SetText(text.c_str());
    // With 300 available of 400 in total the value is 750. Multiplying in 64 bits before dividing
    // keeps the thousandths and avoids an overflow.
    if (m_diskBufferGauge)
        m_diskBufferGauge->SetValue(status.total ? int(uint64_t(status.available) * 1000 / status.total) : 0);
}

bool KymarApp::ProcessMsg(MSG& msg)
{
    const int enabled = fegetexcept();
    // Checked before each message, since any code run in between may have enabled the traps. The
    // first call stands on the left so that it is made whatever the mask says.
    if (Kel::TakeFPUExceptionsUnmasked() || (enabled & kFpuFaultMask)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", unsigned(kernel::FpuControlWord()));
        BootLogLine(u"FPU exceptions unmasked: " + Utf8ToUtf16(hex));
        // The traps are masked first and the recorded faults cleared after that, so an old fault
        // cannot raise a trap when some code enables them again.
        fedisableexcept(int(kFpuFaultMask));
        feclearexcept(FE_ALL_EXCEPT);
    }
    // Only key presses are offered to the accelerator table. A translated key has become a command
    // to the main window, so true keeps the message from being handled twice.
    if (m_accelerators && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN))
        if (TWindow* main = GetMainWindow(); main && main->GetHandle() &&
                                             TranslateAccelerator(main->GetHandle(), m_accelerators, &msg))
            return true;
    return TApplication::ProcessMsg(msg);
}

// Returns true only when a document was made; Start hands this result to ForEachCommandLineFile.
bool KymarApp::OpenFile(const char16_t* path)
{
    if (!path || !*path)
        return false;
    TDocManager* manager = GetDocManager();
    if (!manager)
        return false;
    TDocTemplate* docTemplate = manager->MatchTemplate(path);
    // A template may match a path and still refuse files through its flags; both cases give the
    // user the same message.
    if (!docTemplate || (docTemplate->GetFlags() & kTemplateRefusesFiles)) {
        String text(u"KYMAR cannot open \"");
        text += String(path);
        text += u"\": it is no kind of file that KYMAR opens.";
        Kel::ReplaceOemTokens(text, GetHandle());
        ReportFileProblem(text);
        return false;
    }
    BootLogLine(u"Loading file >" + std::u16string(path) + u"<");
    // A failure at this point is only written to the log; unlike a path of the wrong kind it
    // brings up no box here.
    if (manager->CreateDoc(docTemplate, path, nullptr, 0))
        return true;
    BootLogLine(u"The file was not opened: >" + std::u16string(path) + u"<");
    return false;
}

void KymarApp::SaveKeptDefaultSettings()
{
    Kymar::KymarDocumentClass* documents = GetDocumentClass();
    // Saves only if the preferences exist and ask for settings to be restored, and only if the
    // present defaults were taken from a document.
    if (m_userPrefs && m_userPrefs->RestoreSettings() && documents && documents->DefaultsFromDocument())
        documents->SaveDefaultSettings();
}

bool KymarApp::CanClose()
{
    // Nothing below may happen before the base class agrees, since a refusal means that the
    // program goes on running.
    if (!TApplication::CanClose())
        return false;
    if (IQuonDataObjectClass* clipboard = GetClipboardService())
        clipboard->FlushAtExit();
    // Marks the end as a normal one, the counterpart of SetEndedByException in TermInstance.
    if (KymarDocManFace* manager = DocMan())
        manager->SetNormalEnd();
    NotifyObservers(Quon::kEventClosing, nullptr);
    return true;
}

void KymarApp::RegisterAutomation()
{
    const auto& parts = GetProgramParts();
    if (!parts.makeAutomationObject)
        return;
    COMPtr<IUnknown> object;
    object.Attach(parts.makeAutomationObject(*this, GetDocManager()));
    COMPtr<IDispatch> dispatch;
    COMPtr<IClassFactory> factory;
    // The object has to offer both interfaces: the dispatch is published as the application, and
    // the class factory serves the two class paths.
    if (!object || FAILED(object->QueryInterface(IDispatch::iid, dispatch.ClearForOutputVoid())) ||
        FAILED(object->QueryInterface(IClassFactory::iid, factory.ClearForOutputVoid())))
        return;
    auto bus = std::make_unique<dbus::AutomationBus>(kAutomationService, parts.automationTypes);
    // Automation is optional: if the bus does not start, the reason is logged and the program runs
    // without it.
    if (!bus->Start()) {
        BootLogLine(u"Automation is not offered: " + Utf8ToUtf16(bus->Error()));
        return;
    }
    // Call scope and handler are set before the first object is published, so the first call from
    // outside already runs without boxes.
    bus->SetCallScope(&WithoutBoxes);
    bus->SetAbandonedHandler(parts.automationObjectAbandoned);
    bus->PublishClass(kRecordingDocumentClassPath, factory.get());
    if (!bus->Publish(kApplicationObjectPath, dispatch.get()))
        BootLogLine(u"The application object is not offered for automation");
    bus->PublishClass(kDocumentDataClassPath, factory.get());
    m_automation = std::move(bus);
}

void KymarApp::RevokeAutomation()
{
    if (m_automation) {
        // Withdraws the paths in the reverse order of their publication, before the bus itself
        // goes.
        m_automation->Withdraw(kDocumentDataClassPath);
        m_automation->Withdraw(kApplicationObjectPath);
        m_automation->Withdraw(kRecordingDocumentClassPath);
        m_automation.reset();
    }
    // Runs even without a bus, because RegisterAutomation may have made the object and then
    // returned early.
    if (const auto& release = GetProgramParts().releaseAutomationObject)
        release();
}
