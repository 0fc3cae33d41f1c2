/*
 * Takes the program from its arguments to its exit code. OwlMain first claims the instance name: a
 * second start passes its file paths to the running one and ends, while the others bring up COM,
 * the boot log and the framework and enter RunFirstInstance. There the registrar's options decide
 * between a registration run and running the application. Lifetimes carry the order of the end:
 * scope objects undo their step in their destructors, while the registrar, a global, and the
 * extension manager, held by OwlMain, are let go by hand on both the normal and the failing path.
 */
#include "app/shell/OwlMain.h"

#include <fenv.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/shell/CommandLine.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/Registration.h"
#include "base/bootlog/BootLog.h"
#include "base/bootlog/QuonBootLog.h"
#include "base/errors/Errors.h"
#include "base/time/TimeDate.h"
#include "controls/grid/Grid.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/messages/HostMessageClasses.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/kernel/Atom.h"
#include "platform/kernel/ModulePath.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/SpecialFolders.h"
#include "platform/kernel/TemporaryFiles.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"

namespace {

using Kel::COMPtr;
using Kel::String;

constexpr size_t kReserveSize = 4000;
constexpr size_t kSeriousErrorLength = 512;
constexpr int kFpuFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

void* g_reserve = nullptr;
int g_argc = 0;
const char16_t* const* g_argv = nullptr;
std::unique_ptr<Kymar::TRegistrar> g_registrar;

// Derives from std::bad_alloc because operator new lets a new handler throw only that type or one
// derived from it; the std::exception handlers in OwlMain catch it too.
class BadAllocation final : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// The first shortage frees the reserve, so that the line and what follows can still be made.
void NewHandler()
{
    // The pointer is cleared before the log line is made. If that line itself runs short, the
    // handler is entered again, finds no reserve and goes straight to the throw instead of freeing
    // the block twice.
    if (g_reserve) {
        std::free(g_reserve);
        g_reserve = nullptr;
        BootLogLine(u"Out of memory - NewHandlerSetter::NewHandler()");
    }
    throw BadAllocation();
}

// Installs the handler and the reserve for its own lifetime. OwlMain declares it before its other
// locals, so it is destroyed last and covers their clean-up.
class NewHandlerSetter {
public:
    NewHandlerSetter()
    {
        m_previous = std::set_new_handler(&NewHandler);
        if (!g_reserve)
            g_reserve = std::malloc(kReserveSize);
    }
    ~NewHandlerSetter()
    {
        std::free(g_reserve);
        g_reserve = nullptr;
        std::set_new_handler(m_previous);
    }
    NewHandlerSetter(const NewHandlerSetter&) = delete;
    NewHandlerSetter& operator=(const NewHandlerSetter&) = delete;

private:
    std::new_handler m_previous = nullptr;
};

// COM and the boot-log object, which the framework and the modules reach through COM.
class InitOleAndBootLog {
public:
    // COM must be up before a class object can be registered with it, and the log object is
    // registered before the framework, which reaches it through COM, is initialised.
    InitOleAndBootLog()
    {
        if (FAILED(OleInitialize(nullptr)))
            throw XKel(String(u"COM could not be initialised."), E_FAIL);
        // S_FALSE, COM already initialised on this thread, is not a failure and also needs its
        // matching OleUninitialize.
        m_oleInitialised = true;
        m_bootLog = new QuonBootLog(String(std::u16string_view(Utf8ToUtf16(BootLogFilePath()))));
        // This object's own reference, given back in the destructor after the registration is
        // revoked.
        m_bootLog->AddRef();
        CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_bootLog, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                              &m_cookie);
        TimeDate now;
        now.SetToNow();
        BootLogLine(now.FormatDateTime(false, 0, false).View());
        COMPtr<IQuonFrameWork> framework;
        const HRESULT hr =
            QuonGetClassObject(Quon::CLSID_QuonFrameWork, IQuonFrameWork::iid, framework.ClearForOutputVoid());
        // A success code with a null pointer counts as a failure too; E_FAIL then replaces it, so
        // that the exception does not carry a success code.
        if (FAILED(hr) || !framework)
            throw XKel(String(u"The framework could not be reached."), FAILED(hr) ? hr : E_FAIL);
        framework->Initialize();
    }
    // Undoes the constructor backwards: the registration is revoked first, then the log object's
    // reference goes, and COM closes last. A cookie of 0 means there is nothing to revoke.
    ~InitOleAndBootLog()
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
        if (m_bootLog)
            m_bootLog->Release();
        if (m_oleInitialised)
            OleUninitialize();
    }
    InitOleAndBootLog(const InitOleAndBootLog&) = delete;
    InitOleAndBootLog& operator=(const InitOleAndBootLog&) = delete;

private:
    bool m_oleInitialised = false;
    QuonBootLog* m_bootLog = nullptr;
    DWORD m_cookie = 0;
};

void PrintError(const std::string& text) { std::fprintf(stderr, "kymar: %s\n", text.c_str()); }

// A second start: the files that exist go to the running instance, which comes forward.
int HandOffToRunningInstance(ipc::SingleInstance& instance, const CommandLine& line)
{
    std::vector<std::u16string> paths;
    // A missing file is reported on this start's stderr and left out; the others still go.
    ForEachCommandLineFile(
        line,
        [&](const std::u16string& path) {
            paths.push_back(path);
            return true;
        },
        [](const std::u16string& path) {
            PrintError(Utf16ToUtf8(path) + ": no such file; it is not handed to the running Kymar");
        });
    if (instance.HandOff(paths))
        return 0;
    PrintError("the running Kymar did not take the hand-off (" + instance.Error() + ")");
    return Kymar::kHandOffRefusedExitCode;
}

// The first instance takes later starts' files as its main window would take them from
// another program: the window comes forward, and each file goes through its hand-off.
bool TakeHandedFiles(const std::vector<std::u16string>& paths)
{
    KymarMDIFrame* frame = GetKymarMDIFrame();
    if (!frame || !frame->GetHandle())
        return false;
    const HWND window = frame->GetHandle();
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    // While a modal window is open, it gets the foreground instead of the frame.
    const HWND popup = frame->GetModalWindow();
    SetForegroundWindow(popup ? popup : window);
    for (const std::u16string& path : paths) {
        // The message carries the path as a global atom. SendMessage returns only when the window
        // has handled it, so the atom can be deleted straight afterwards.
        const ATOM atom = GlobalAddAtomW(path.c_str());
        if (!atom)
            continue;
        SendMessage(window, Quon::kFileHandOffMessage, WPARAM(atom), 0);
        GlobalDeleteAtom(atom);
    }
    return true;
}

std::u16string HexText(HRESULT code)
{
    // An HRESULT is signed; the cast prints E_FAIL as 0x80004005. That is ten characters and the
    // terminator, within the 16.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
    return Utf8ToUtf16(text);
}

void ShowSeriousError(std::u16string text)
{
    // Leaves room for a terminator within 512: a text of 600 characters is cut to 511.
    if (text.size() > kSeriousErrorLength - 1)
        text.resize(kSeriousErrorLength - 1);
    BootLogLine(text);
    MessageBox(nullptr, text.c_str(), Kymar::kSeriousErrorCaption, MB_TASKMODAL);
}

// Stops the hand-off before the application (and the toolkit with it) goes.
class ServingScope {
public:
    explicit ServingScope(ipc::SingleInstance& instance) : m_instance(instance) {}
    ~ServingScope() { m_instance.StopServing(); }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

private:
    ipc::SingleInstance& m_instance;
};

// Temporary files of saves are listed in the user's cache folder while they exist; those a
// killed run left are removed here, before this run writes any of its own.
void TakeOverTemporaryFiles()
{
    std::u16string folder;
    const std::u16string cache = kernel::UserCacheFolder();
    if (!kernel::CreateFolderPath(cache) || !kernel::PrivateFolderIn(cache, u"kymar-temporary-files", folder)) {
        BootLogLine(u"Temporary files are not listed: no folder of the user's own for their lists");
        return;
    }
    if (const int removed = kernel::RemoveStaleTemporaryFiles(folder); removed > 0)
        BootLogLine(u"Removed " + Utf8ToUtf16(std::to_string(removed)) + u" temporary files an earlier run left");
    kernel::ListTemporaryFilesIn(folder);
}

// The start from the registration to the run, and the first half of the end; the exit code.
int RunFirstInstance(const CommandLine& line, ipc::SingleInstance& instance, COMPtr<IExtensionManager>& extensions)
{
    Kymar::TRegLink* head = nullptr;
    Kymar::TRegLink applicationLink(Kymar::ApplicationRegistration(), head);
    Kymar::TRegLink recordingLink(Kymar::RecordingDocumentRegistration(), head);
    Kymar::TRegLink dataLink(Kymar::DocumentDataRegistration(), head);
    Kymar::TRegLink settingsLink(Kymar::SettingsDocumentRegistration(), head);
    Kymar::ComModule module(Kymar::kTypeLibraryId, head);

    BootLogLine(u"Command line: " + line.Text());
    TakeOverTemporaryFiles();
    g_registrar = std::make_unique<Kymar::TRegistrar>(Kymar::ApplicationRegistration(), line, head);
    const std::u16string programPath = kernel::ProgramFilePath();
    int exitCode = 0;
    using Option = Kymar::TRegistrar::Option;
    if (g_registrar->IsOptionSet(Option::RegServer | Option::UnregServer | Option::TypeLib)) {
        if (g_registrar->IsOptionSet(Option::RegServer))
            module.RegisterServer(programPath);
        else if (g_registrar->IsOptionSet(Option::UnregServer))
            module.UnregisterServer();
    } else {
        if (!Kymar::TypeLibraryRegisteredFor(programPath))
            module.RegisterServer(programPath);
        const auto& parts = GetProgramParts();
        if (parts.initDialogAppearance)
            parts.initDialogAppearance();
        else
            InitGridLibrary();
        // Held outside the application's block so that it outlives the application; without a
        // maker the pointer stays null and the reset below does nothing.
        std::shared_ptr<void> spreadsheet = parts.makeSpreadsheetFactory ? parts.makeSpreadsheetFactory() : nullptr;
        UseHostMessageClasses();
        RegisterModuleClassObjects();
        if (IObjectFactory* factory = GetObjectFactory())
            Quon::RegisterCommandClassObjects(factory);
        {
            // The block ends the application before the spreadsheet factory and the registrar go.
            // Inside it, serving is declared after application and is therefore destroyed first,
            // so no handed-over file arrives while the application is being taken down.
            KymarApp application(line, g_registrar->IsOptionSet(Option::Embedding));
            // The reference goes into OwlMain's variable, so it survives both this block and an
            // exception.
            application.Application()->GetExtensionManager(extensions.ClearForOutput());
            ApplyCommandLineSwitches(line);
            ServingScope serving(instance);
            // An instance whose claim failed runs without serving. A failure to serve is only
            // logged, and the run goes on.
            if (instance.GetRole() == ipc::SingleInstance::Role::First && !instance.Serve(&TakeHandedFiles))
                BootLogLine(u"Later starts cannot hand over their files: " + Utf8ToUtf16(instance.Error()));
            exitCode = application.Run();
        }
        spreadsheet.reset();
    }
    g_registrar.reset();
    BootLogLine(u"Unloading extensions");
    extensions.Reset();
    BootLogLine(u"Exiting Kymar normally");
    module.Term();
    return exitCode;
}

} // namespace

int OwlMain(int argc, const char16_t* const* argv)
{
    NewHandlerSetter newHandler;
    // Under a file-size limit a save past it fails with its error; the program goes on.
    kernel::FailWritesPastTheFileSizeLimit();
    feclearexcept(FE_ALL_EXCEPT);
    // Numerical code expects faults as quiet NaNs and infinities.
    fedisableexcept(kFpuFaults);
    g_argc = argc;
    g_argv = argv;
    const CommandLine line = CommandLine::FromArguments(g_argc, g_argv);

    // Claimed before COM and the boot log are touched, so a second start ends without setting up
    // either. Declared outside the try block, it also outlives them.
    ipc::SingleInstance instance(Kymar::kInstanceName);
    switch (instance.Claim()) {
    case ipc::SingleInstance::Role::Second:
        return HandOffToRunningInstance(instance, line);
    case ipc::SingleInstance::Role::Failed:
        PrintError("later starts cannot reach this one (" + instance.Error() + ")");
        break;
    case ipc::SingleInstance::Role::First:
        break;
    }

    try {
        // Declared before extensions, hence destroyed after it: the extension manager has to be
        // released while COM is still up.
        InitOleAndBootLog ole;
        COMPtr<IExtensionManager> extensions;
        // The handlers only compose the text. The box comes after them, when the locals of
        // RunFirstInstance are already unwound but COM and the boot log still exist.
        std::u16string failure;
        try {
            return RunFirstInstance(line, instance, extensions);
        } catch (const XKel& error) {
            failure = u"Unhandled XKel exception.\n" + std::u16string(error.Message().View()) + u"\nErrorCode = " +
                      HexText(error.Code());
        } catch (const std::exception& error) {
            failure = u"Unhandled standard C++ exception.\n" + Utf8ToUtf16(error.what());
        }
        // The exception skipped the resets at the end of RunFirstInstance, so they are made up for
        // here, the extension manager's after the box.
        g_registrar.reset();
        ShowSeriousError(failure);
        extensions.Reset();
        return -1;
    } catch (const std::exception& error) {
        // COM or the framework could not start: nothing can show a box yet.
        PrintError(std::string("Unhandled standard C++ exception during initialisation or shutdown.\n") +
                   error.what());
        return -1;
    }
}
