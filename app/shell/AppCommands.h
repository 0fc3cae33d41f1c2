#pragma once
// The commands that belong to no document or view: exit, about, help and the manuals, the
// web site, the configuration report, the hardware start-up and data-buffering
// preferences and the MDI window commands, by both routes the program keeps: a command
// number of the application's command family (the framework event table) and a menu or
// key command id (the window layer's response table). The table also makes the MDI
// windows of new views, opens dropped files, keeps the macro-status pane and the shared
// printer. The application object owns one AppCommands and answers its table first.
#include <functional>
#include <memory>
#include <string>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/interfaces/ClipboardService.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "framework/windows/MessageHandlers.h"
#include "framework/windows/OwnedWindow.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/EventHandler.h"

class TDocument;
class TMDIClient;
class TPrinter;
class TPrintout;
class TTextGadget;
class TView;
class TWindow;

namespace KymarIds {
inline constexpr GUID AppCommandFamily_GUID = MakeGuid("303CBB08-0D9D-410A-89DF-306B21F1D9AE");
inline constexpr GUID SelectionFamily_GUID = MakeGuid("CC67F537-D32A-40C4-81B6-0BA26908ABED");

// Asked of the framework once and kept (0 while the framework cannot be reached).
DynId GetAppCommandFamilyId();
DynId GetSelectionFamilyId();
// A command of the application's command family.
TQuonId AppCommandId(uint16_t number);
} // namespace KymarIds

namespace AppCommand {
// Numbers in the application's command family.
enum : uint16_t {
    kCascade = 1,
    kTile = 2,
    kArrangeIcons = 3,
    kCloseAll = 4,
    kAbout = 5,
    kHelpContents = 6,
    kConfigReport = 7,
    kDataBuffering = 8,
    kExit = 15,
    kHelpTopic = 16,
    kStartupPreferences = 19,
    kWebSite = 21,
    kUserGuide = 22,
    kOtherManuals = 23,
};
// Menu and key command ids.
inline constexpr UINT kCmConfigReport = 14000;
inline constexpr UINT kCmAbout = 14001;
inline constexpr UINT kCmHelpContents = 14003;
inline constexpr UINT kCmHelpLanguages = 14004;
inline constexpr UINT kCmDataBuffering = 11221;

// Texts: the macro status is kIdsMacroStatus + mode.
inline constexpr UINT kIdsMacroStatus = 10416;
inline constexpr UINT kIdsNeedPdfReader = 18862;
inline constexpr UINT kIdsGuideNotFound = 18863;
inline constexpr UINT kIdsGuideAccessDenied = 18864;
inline constexpr UINT kIdsGuideOpenFailed = 18865;
inline constexpr UINT kIdsWebSite = 18866;
inline constexpr UINT kIdsNoOpener = 18867;

// The icon of a document window.
inline constexpr UINT kDocumentIcon = 1003;
// The observer event of a new view, with its document's framework face.
inline constexpr TQuonId kViewCreatedEvent = 0x80000003;
// A template with this flag takes no dropped file.
inline constexpr DWORD kTemplateTakesNoDrops = 0x80000;

inline constexpr const char16_t* kHelpTopicFile = u"CustIntro1.htm";
inline constexpr const char16_t* kDocumentationFolder = u"Documentation";
inline constexpr const char16_t* kUserGuideFile = u"Kymar v5.5 Guide.pdf";
inline constexpr const char16_t* kPdfReaderPage = u"https://www.example.com/pdf-reader/";
} // namespace AppCommand

// What the commands reach of the application object and of the program's other parts.
class AppCommandSite {
public:
    virtual TWindow* MainWindow() = 0;
    virtual IQuonApplication* QuonApplication() = 0;
    // The application's subject, which document windows observe; may be null.
    virtual ISubject* ApplicationSubject() = 0;
    virtual void NotifyObservers(TQuonId eventId, IUnknown* data) = 0;

    // Modal over the owner.
    virtual void RunAboutBox(TWindow* owner) = 0;
    // A new configuration report window over the owner, not created yet; it collects the
    // sections as IQuonConfigDialog and is a TWindow.
    virtual OwnedBase* MakeConfigReport(IQuonApplication* application, TWindow* owner) = 0;
    // The recording units' start-up scan preferences, modal over the owner.
    virtual void RunScanSkipDialog(TWindow* owner) = 0;
    // Whether the program has that dialog: it comes with the recording units.
    virtual bool HasScanSkipDialog() { return false; }

    // The framework face of a recording document, with a reference; null for any other.
    virtual Kel::COMPtr<IDocument> RecordingDocumentOf(TDocument& document) = 0;
    // The macro-status pane of the status bar, or null.
    virtual TTextGadget* MacroStatusPane() = 0;

    // Printing and preview through the application's printer object, which uses the
    // shared printer.
    virtual bool PrintWithPrinterObject(TPrintout& printout, bool prompt) = 0;
    virtual void PreviewWithPrinterObject(TPrintout& printout) = 0;

protected:
    virtual ~AppCommandSite() = default;
};

class AppCommands : public AppMessageHandler, virtual public TEventHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // Opens a document, folder or address with the desktop: the shell's result code
    // (32 and below are errors).
    using ShellRunner = std::function<int(HWND owner, const char16_t* operation, const std::u16string& file)>;

    explicit AppCommands(AppCommandSite& site, IMessageHandler* parentHandler = nullptr);
    ~AppCommands() override;

    // Framework commands and enabler.
    void CmExit();
    void CmAbout();
    // The help without a topic: the online help at its start page. Needs no document; the
    // help's answer is not looked at.
    void ShowOnlineHelp();
    void CmHelpTopic();
    void CmHelpLanguages();
    void CmConfigReport();
    void CmWebSite();
    void CmUserGuide();
    void CmOtherManuals();
    void CmStartupPreferences();
    void CmDataBuffering();
    void CmCascade();
    void CmTile();
    void CmArrangeIcons();
    void CmCloseAll();
    void CeMdiCommand(IQuonCommandEnabler* enabler);
    void CeHelp(IQuonCommandEnabler* enabler);
    void CeOtherManuals(IQuonCommandEnabler* enabler);
    void CeStartupPreferences(IQuonCommandEnabler* enabler);

    // Mode 0 (none), 1 (recording a macro) or 2 (playing one).
    void SetMacroStatus(int mode);
    int MacroStatus() const { return m_macroMode; }
    // The application's name; empty without an application.
    static Kel::String GetAppName();

    // The shared printer, made on first use.
    TPrinter* GetPrinter();
    bool HasPrinter();
    // Takes the printer (or none), deleting the one held.
    void SetPrinter(TPrinter* printer);
    bool PrintWithSharedPrinter(TPrintout& printout, bool prompt);
    void PreviewWithSharedPrinter(TPrintout& printout);

    // The configuration report while it is open.
    OwnedBase* ConfigReport() const { return m_configReport.Get(); }
    // Tests give a fake desktop; none restores the desktop.
    void SetShellRunner(ShellRunner runner);

    // The user guide and the folder of the manuals, from the program folder.
    static std::u16string DocumentationFolder(const std::u16string& programFolder);

protected:
    // Window-layer handlers.
    void EvNewView(TView& view);
    void EvViewNothing(TView&) {}
    void EvDocumentNothing(TDocument&) {}
    void EvDropFiles(TDropInfo drop);

    DECLARE_RESPONSE_TABLE(AppCommands);

private:
    TMDIClient* MdiClient() const;
    HWND MainHandle() const;
    std::u16string ProgramFolder();
    int Shell(const char16_t* operation, const std::u16string& file);
    void OpenDroppedFile(const std::u16string& path);

    AppCommandSite& m_site;
    ShellRunner m_shell;
    OwnedWindowHolder m_configReport;
    std::unique_ptr<TPrinter> m_printer;
    int m_macroMode = 0;
};

// The clipboard service, asked of the framework once and kept until ReleaseClipboardService
// (the program's end); callers do not release it. Null while there is none.
IQuonDataObjectClass* GetClipboardService();
void ReleaseClipboardService();
