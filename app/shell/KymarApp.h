#pragma once
// The program's one application object. Its construction builds, in the order the boot log
// records, what must exist before the main window: the application COM object and its
// class-object registration, the settings, accelerators, extension manager, class objects,
// menu skeleton, document manager, help, splash window, extensions, document templates and
// per-user preferences. Run starts the program proper (units, sections, main window with
// its status bar, automation, recovered and named documents, the first new document), then
// runs the message loop with idle work; CanClose and the destructor end it in order. The
// application's own commands, by either route, are answered by the AppCommands it owns.
#include <memory>
#include <vector>

#include "app/shell/AppCommands.h"
#include "app/shell/AppFileOpener.h"
#include "app/shell/CommandLine.h"
#include "app/shell/SplashPicture.h"
#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Application.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/kernel/VersionTable.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"

class KymarCOMApp;
class KymarMDIClient;
class KymarMDIFrame;
class KymarSplashWin;
class TStatusBar;
class TTextGadget;
class UserRegPrefs;
struct IExtensionManager;
struct IQuonCommandGroup;
namespace Kel {
class ProgressGadget;
}
namespace Kymar {
class KymarDocumentClass;
}
namespace dbus {
class AutomationBus;
}

namespace Quon {
// What the application's observers hear of the start and the end of the run.
inline constexpr TQuonId kEventRunStarting = 0x80010000;
inline constexpr TQuonId kEventStartupDone = 0x80010001;
inline constexpr TQuonId kEventNoDocument = 0x80010002;
inline constexpr TQuonId kEventMainWindowMade = 0x80010003;
inline constexpr TQuonId kEventDocumentsOpened = 0x80010004;
inline constexpr TQuonId kEventClosing = 0x80010007;
// The flag of the start-up flags word that asks for a new, empty document.
inline constexpr ULONG kStartupNewDocument = 0x80000000;
// The application's command family.
inline constexpr GUID kAppCommandFamily = KymarIds::AppCommandFamily_GUID;
inline constexpr UINT kAppAccessCommand = 16400;
} // namespace Quon

// The data of kEventStartupDone: the open documents and the start-up flags word, which an
// observer may change.
struct StartupDoneData {
    LONG documentCount = 0;
    ULONG* flags = nullptr;
};

// The status bar's gadgets.
inline constexpr int kMacroStatusGadgetId = 1;
inline constexpr int kDiskBufferTextGadgetId = 4;
inline constexpr int kDiskBufferGaugeId = 10;

// A template with this flag opens no files of the command line.
inline constexpr DWORD kTemplateRefusesFiles = 0x80000;

class KymarApp : public TApplication, public AppMessageHandler, public AppFileOpener {
public:
    static constexpr DWORD kStatusRefreshPeriod = 10000;

    // embedding: the program was started for embedding (no first new document).
    KymarApp(const CommandLine& commandLine, bool embedding);
    ~KymarApp() override;

    int Run() override;
    int Start() override;
    void InitMainWindow() override;
    void InitInstance() override;
    int TermInstance(int status) override;
    bool IdleAction(long idleCount) override;
    bool ProcessMsg(MSG& msg) override;
    bool CanClose() override;
    int Error(const std::exception& error) override;
    // The window layer's lookup: the application's commands first, then the application's
    // own table and its document manager's.
    bool Find(TEventInfo& info) override;
    // The framework's lookup: the application's command table.
    const Quon::EventEntry* FindEventEntry(const Quon::EventTrigger& trigger, void** owner) override;
    void ForEachEventEntry(const Quon::EventVisitor& visitor) override;

    // Opens a document file through the document manager; true when a document was made.
    bool OpenFile(const char16_t* path) override;
    void SaveKeptDefaultSettings() override;

    IQuonApplication* Application() const { return m_application.get(); }
    IExtensionManager* ExtensionManager() const { return m_extensionManager.get(); }
    // The application's commands, the macro-status pane and the shared printer; null only
    // while the application is being built or taken down.
    AppCommands* Commands() const { return m_commands.get(); }
    const Kel::String& GetRegistryRoot();
    Kymar::KymarDocumentClass* GetDocumentClass();
    KymarMDIFrame* Frame() const { return m_frame.get(); }
    TStatusBar* StatusBar() const { return m_statusBar.get(); }
    // The user's preferences, read at the end of the construction.
    UserRegPrefs* UserPrefs() const { return m_userPrefs.get(); }
    TTextGadget* DiskBufferText() const { return m_diskBufferText; }
    Kel::ProgressGadget* DiskBufferGauge() const { return m_diskBufferGauge; }
    HACCEL Accelerators() const { return m_accelerators; }
    const SplashState& Splash() const { return m_splashState; }
    const std::vector<Kel::COMPtr<IQuonCommandGroup>>& CommandGroups() const { return m_commandGroups; }
    // The ids of the menu skeleton's commands, in the order they were made.
    const std::vector<Kel::COMPtr<IQuonCommand>>& MenuCommands() const { return m_menuCommands; }

private:
    class Registration;
    class CommandSite;

    void NotifyObservers(TQuonId eventId, void* data);
    void ResetApplicationSettings();
    void RegisterClassObjects();
    void BuildMenuSkeleton();
    void InstallExtensions();
    void ReportExtensionErrors();
    void ReportSettingsKeptAside();
    void RegisterAutomation();
    void RevokeAutomation();
    void RefreshStatus();
    void ReportFileProblem(const Kel::String& text);

    const CommandLine m_commandLine;
    const bool m_embedding;
    // The status bar and its gadgets (owned by the bar), from the main window on.
    std::unique_ptr<TStatusBar> m_statusBar;
    TTextGadget* m_macroStatus = nullptr;
    TTextGadget* m_diskBufferText = nullptr;
    Kel::ProgressGadget* m_diskBufferGauge = nullptr;
    DWORD m_nextRefresh = 0;
    std::unique_ptr<UserRegPrefs> m_userPrefs;
    GUID m_classId{};
    Kel::String m_registryRoot;
    Kel::String m_programFolder;
    SplashState m_splashState;
    std::unique_ptr<KymarSplashWin> m_splash;
    KymarCOMApp* m_comApp = nullptr;
    Kel::COMPtr<IQuonApplication> m_application;
    std::unique_ptr<Registration> m_applicationRegistration;
    std::vector<Kel::COMPtr<IQuonCommandGroup>> m_commandGroups;
    // The application's commands, which keep the configuration report, the shared printer
    // and the macro mode, and what they reach of the application.
    std::unique_ptr<CommandSite> m_commandSite;
    std::unique_ptr<AppCommands> m_commands;
    kernel::VersionTable m_versions;
    Kel::COMPtr<IQuonCommandGroup> m_anchorGroup;
    Kel::COMPtr<IQuonCommandGroup> m_appGroup;
    std::vector<Kel::COMPtr<IQuonCommand>> m_menuCommands;
    std::vector<Kel::COMPtr<IQuonClassObject>> m_classObjects;
    Kel::COMPtr<IExtensionManager> m_extensionManager;
    HACCEL m_accelerators = nullptr;
    std::unique_ptr<dbus::AutomationBus> m_automation;
    std::unique_ptr<KymarMDIClient> m_client;
    std::unique_ptr<KymarMDIFrame> m_frame;
    bool m_endedByException = false;
};
