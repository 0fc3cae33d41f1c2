/*
 * Carries out the application-wide commands, reaching the main window, the framework and the
 * dialogs through the site given to the constructor. Two tables lead to the handlers: the event
 * table matches framework command ids worked out at run time, the response table matches menu and
 * key ids and window-layer events. The enabler methods work out their answer afresh on each call
 * from the disk, the MDI client or the site. Requests to the desktop pass through one replaceable
 * runner, and the paths of the manuals start from ProgramFolder. The clipboard service at the end
 * has process-wide state of its own.
 */
#include "app/shell/AppCommands.h"

#include "app/documents/manager/DocManFace.h"
#include "app/shell/AppObjectTexts.h"
#include "app/shell/KymarView.h"
#include "app/shell/MDIChild.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "framework/client/QuonAccess.h"
#include "platform/kernel/FileSystem.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/frames/Mdi.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/print/Printer.h"
#include "platform/ui/shell/ShellExecute.h"

namespace {

// The macro entries sit at the base id plus the mode, so mode 1 finds 10417 and mode 2 finds
// 10418. Mode 0 has no entry because SetMacroStatus blanks the pane without a lookup. The %1 in
// the last text is filled in by CmWebSite.
constexpr resource::StringResource kCommandTexts[] = {
    {AppCommand::kIdsMacroStatus + 1, u"Recording a macro"},
    {AppCommand::kIdsMacroStatus + 2, u"Playing a macro - press Esc to end it"},
    {AppCommand::kIdsNeedPdfReader,
     u"Viewing the user guide needs a PDF reader, and none is installed.\nDo you want to download one now?"},
    {AppCommand::kIdsGuideNotFound,
     u"The user guide was not found.\nPlease check the installation, or install the program again to repair it."},
    {AppCommand::kIdsGuideAccessDenied, u"Access to the user guide was refused."},
    {AppCommand::kIdsGuideOpenFailed, u"An error occurred while opening the user guide."},
    {AppCommand::kIdsWebSite, u"https://www.kelvane.example/"},
    {AppCommand::kIdsNoOpener, u"No program to open web pages was found on this computer.\nPlease visit %1 in a web browser."},
};
const resource::StringTableRegistration kCommandTextRegistration(resource::ProgramModule(),
                                                                 MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                 kCommandTexts);

const resource::PlainPicture kDocumentIcons[] = {
    {AppCommand::kDocumentIcon, 32, 32, RGB(255, 255, 255), RGB(0, 0, 128), {}},
};
const resource::PictureRegistration kIconRegistration(resource::ProgramModule(), RT_GROUP_ICON_ID, kDocumentIcons);

// ShellExecuteW reports success with a value above 32, so callers test for greater than this, not
// for zero.
constexpr int kLastShellError = 32;
constexpr int kShellSharingViolation = 26;

std::u16string CommandText(UINT id) { return resource::LoadText(resource::ProgramModule(), id); }

// Gives each command number an argument-free function of its own, whose address the event table
// below stores. The id cannot be a compile-time constant, because its family part is obtained at
// run time.
template <uint16_t Number>
TQuonId CommandId()
{
    return KymarIds::AppCommandId(Number);
}

bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The quotes keep a path with spaces, such as the guide's own file name, in one piece.
std::u16string QuotedPath(const std::u16string& text) { return u"\"" + text + u"\""; }

int DesktopShell(HWND owner, const char16_t* operation, const std::u16string& file)
{
    // The returned HINSTANCE is no module handle but a status number in pointer form; going
    // through intptr_t makes the narrowing to int valid on 64-bit builds too.
    const HINSTANCE result = ShellExecuteW(owner, operation, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return static_cast<int>(reinterpret_cast<intptr_t>(result));
}

// Returns the slot itself by reference, so that GetClipboardService and ReleaseClipboardService
// work on the same pointer.
IQuonDataObjectClass*& ClipboardService()
{
    static IQuonDataObjectClass* service = nullptr;
    return service;
}

} // namespace

namespace KymarIds {

DynId GetAppCommandFamilyId()
{
    // This static is the cache handed to CachedFamilyId, so each family needs one of its own;
    // sharing it would mix up the two ids.
    static DynId id = 0;
    return CachedFamilyId(id, AppCommandFamily_GUID);
}

DynId GetSelectionFamilyId()
{
    static DynId id = 0;
    return CachedFamilyId(id, SelectionFamily_GUID);
}

TQuonId AppCommandId(uint16_t number) { return Quon::MakeQuonId(GetAppCommandFamilyId(), number); }

} // namespace KymarIds

using namespace AppCommand;

// The four MDI commands share one enabler and the two help commands another. A new command that
// must be greyed at times needs two entries here, one of each kind, with the same CommandId.
QUON_BEGIN_EVENT_TABLE(AppCommands, AppMessageHandler)
Quon::CommandEntry<&AppCommands::ShowOnlineHelp>(&CommandId<kHelpContents>),
Quon::CommandEntry<&AppCommands::CmAbout>(&CommandId<kAbout>),
Quon::CommandEntry<&AppCommands::CmHelpTopic>(&CommandId<kHelpTopic>),
Quon::CommandEntry<&AppCommands::CmConfigReport>(&CommandId<kConfigReport>),
Quon::CommandEntry<&AppCommands::CmWebSite>(&CommandId<kWebSite>),
Quon::CommandEntry<&AppCommands::CmUserGuide>(&CommandId<kUserGuide>),
Quon::CommandEntry<&AppCommands::CmOtherManuals>(&CommandId<kOtherManuals>),
Quon::CommandEntry<&AppCommands::CmExit>(&CommandId<kExit>),
Quon::CommandEntry<&AppCommands::CmStartupPreferences>(&CommandId<kStartupPreferences>),
Quon::CommandEntry<&AppCommands::CmDataBuffering>(&CommandId<kDataBuffering>),
Quon::CommandEntry<&AppCommands::CmTile>(&CommandId<kTile>),
Quon::CommandEntry<&AppCommands::CmCascade>(&CommandId<kCascade>),
Quon::CommandEntry<&AppCommands::CmArrangeIcons>(&CommandId<kArrangeIcons>),
Quon::CommandEntry<&AppCommands::CmCloseAll>(&CommandId<kCloseAll>),
Quon::EnablerEntry<&AppCommands::CeMdiCommand>(&CommandId<kTile>),
Quon::EnablerEntry<&AppCommands::CeMdiCommand>(&CommandId<kCascade>),
Quon::EnablerEntry<&AppCommands::CeMdiCommand>(&CommandId<kArrangeIcons>),
Quon::EnablerEntry<&AppCommands::CeMdiCommand>(&CommandId<kCloseAll>),
Quon::EnablerEntry<&AppCommands::CeHelp>(&CommandId<kHelpTopic>),
Quon::EnablerEntry<&AppCommands::CeHelp>(&CommandId<kHelpContents>),
Quon::EnablerEntry<&AppCommands::CeOtherManuals>(&CommandId<kOtherManuals>),
Quon::EnablerEntry<&AppCommands::CeStartupPreferences>(&CommandId<kStartupPreferences>),
QUON_END_EVENT_TABLE(AppCommands, AppMessageHandler)

DEFINE_RESPONSE_TABLE(AppCommands)
    EV_OWLVIEW(dnCreate, EvNewView),
    EV_OWLVIEW(dnClose, EvViewNothing),
    EV_OWLDOCUMENT(dnCreate, EvDocumentNothing),
    EV_OWLDOCUMENT(dnClose, EvDocumentNothing),
    EV_COMMAND(kCmHelpContents, ShowOnlineHelp),
    EV_COMMAND(kCmAbout, CmAbout),
    EV_COMMAND(kCmConfigReport, CmConfigReport),
    EV_COMMAND(kCmHelpLanguages, CmHelpLanguages),
    EV_WM_DROPFILES,
    EV_COMMAND(kCmDataBuffering, CmDataBuffering),
END_RESPONSE_TABLE;

AppCommands::AppCommands(AppCommandSite& site, IMessageHandler* parentHandler)
    : AppMessageHandler(parentHandler), m_site(site), m_shell(DesktopShell)
{
}

// Defined here, not in the header, because deleting the TPrinter held by unique_ptr needs the
// complete type, which the header only declares.
AppCommands::~AppCommands() = default;

// An empty runner is replaced by DesktopShell, so m_shell always holds something to call; calling
// an empty std::function would throw.
void AppCommands::SetShellRunner(ShellRunner runner) { m_shell = runner ? std::move(runner) : DesktopShell; }

HWND AppCommands::MainHandle() const
{
    TWindow* main = m_site.MainWindow();
    return main ? main->GetHandle() : nullptr;
}

int AppCommands::Shell(const char16_t* operation, const std::u16string& file)
{
    return m_shell(MainHandle(), operation, file);
}

TMDIClient* AppCommands::MdiClient() const
{
    // The cast gives null both when there is no main window and when it is not an MDI frame, so
    // callers have one null test to make.
    auto* frame = dynamic_cast<TMDIFrame*>(m_site.MainWindow());
    return frame ? frame->GetMDIClient() : nullptr;
}

// ---- commands -----------------------------------------------------------------------------

void AppCommands::CmExit()
{
    // Sending WM_CLOSE takes the same way out as closing the window by hand, so the main window's
    // own close handling still applies. The call returns only when that handling is done.
    if (HWND main = MainHandle())
        ::SendMessage(main, WM_CLOSE, 0, 0);
}

void AppCommands::CmAbout() { m_site.RunAboutBox(m_site.MainWindow()); }

void AppCommands::ShowOnlineHelp()
{
    if (IQuonApplication* application = m_site.QuonApplication())
        application->ShowHelp(nullptr);
}

void AppCommands::CmHelpTopic()
{
    // The temporary string lives until the end of the full expression, so its interface stays
    // valid throughout the ShowHelp call.
    if (IQuonApplication* application = m_site.QuonApplication())
        application->ShowHelp(Kel::String(kHelpTopicFile).Interface());
}

// Reached through kCmHelpLanguages in the response table; the event table has no entry for it.
void AppCommands::CmHelpLanguages()
{
    if (IQuonApplication* application = m_site.QuonApplication())
        application->SelectHelpLanguages();
}

void AppCommands::CmConfigReport()
{
    // A report that still has its window is brought forward instead of being made again. An empty
    // holder, or a report whose window is gone, falls through to a new one.
    if (auto* open = dynamic_cast<TWindow*>(m_configReport.Get()); open && open->GetHandle()) {
        // The two flags make the zero position and size ignored, so only the stacking order
        // changes.
        open->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetForegroundWindow(open->GetHandle());
        return;
    }
    IQuonApplication* application = m_site.QuonApplication();
    OwnedBase* report = m_site.MakeConfigReport(application, m_site.MainWindow());
    if (!report)
        return;
    // One report at a time: an old object without a window goes.
    m_configReport.Reset(report);
    // The controlling object knows every section, the hardware's and the documents' too.
    Kel::COMPtr<IConfigInfoSource> source;
    // The report is used in two roles, each found by a cast: IQuonConfigDialog collects the
    // sections, TWindow is created and shown. The sections are gathered before Create. If the
    // application or its section source is missing, this step is skipped and the window still
    // opens.
    if (auto* collector = dynamic_cast<IQuonConfigDialog*>(report);
        collector && application &&
        SUCCEEDED(application->QueryInterface(IConfigInfoSource::iid, source.ClearForOutputVoid())) && source)
        source->EnumConfigInfos(collector);
    if (auto* window = dynamic_cast<TWindow*>(report); window && window->Create())
        window->Show(SW_SHOW);
}

void AppCommands::CmWebSite()
{
    const std::u16string address = CommandText(kIdsWebSite);
    if (Shell(u"open", address) > kLastShellError)
        return;
    std::u16string text = CommandText(kIdsNoOpener);
    // Replaces the first %1 only; a text without the marker is shown as it stands.
    if (const size_t at = text.find(u"%1"); at != std::u16string::npos)
        text.replace(at, 2, address);
    MessageBox(MainHandle(), text.c_str(), GetAppName().ToU16String().c_str(), MB_OK | MB_ICONINFORMATION);
}

std::u16string AppCommands::ProgramFolder()
{
    IQuonApplication* application = m_site.QuonApplication();
    BSTR folder = nullptr;
    // An empty result means that the folder is unknown; DocumentationFolder turns it into the
    // relative path of the manuals' folder.
    if (!application || FAILED(application->GetAppFolder(&folder)) || !folder)
        return {};
    std::u16string text(folder);
    // The BSTR is the caller's to free, which must wait until its text has been copied.
    SysFreeString(folder);
    return text;
}

std::u16string AppCommands::DocumentationFolder(const std::u16string& programFolder)
{
    // Replaces the last part of the path by the manuals' folder and keeps the style of separator
    // found. For example, D:/Apps/Kymar/ loses its trailing slash, is cut after D:/Apps/ and
    // becomes D:/Apps/Documentation/. Trailing separators must go first, or the search below would
    // find the final one and stay inside the program folder. A name without a separator is
    // dropped, leaving a relative path. The result ends in a separator, so callers append a file
    // name directly.
    std::u16string folder = programFolder;
    char16_t separator = u'\\';
    while (!folder.empty() && IsPathSeparator(folder.back())) {
        separator = folder.back();
        folder.pop_back();
    }
    // One level up, then down into the manuals' folder.
    const size_t last = folder.find_last_of(u"/\\");
    if (last != std::u16string::npos) {
        separator = folder[last];
        folder.erase(last + 1);
    } else {
        folder.clear();
    }
    return folder + kDocumentationFolder + separator;
}

void AppCommands::CmUserGuide()
{
    const std::u16string guide = DocumentationFolder(ProgramFolder()) + kUserGuideFile;
    const int result = Shell(u"open", QuotedPath(guide));
    if (result > kLastShellError)
        return;
    const std::u16string caption = GetAppName().ToU16String();
    if (result == SE_ERR_NOASSOC) {
        const std::u16string question = CommandText(kIdsNeedPdfReader);
        if (MessageBox(MainHandle(), question.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
            Shell(u"open", kPdfReaderPage);
        // Returns on either answer, so that the general error box does not follow the question.
        return;
    }
    // Starts from the general text and narrows it for known codes: 2 or 3 (file or path not found)
    // gives the not-found text, 5 or 26 (access denied or sharing violation) the refusal. Another
    // code, such as 8 for lack of memory, keeps the general one.
    UINT text = kIdsGuideOpenFailed;
    if (result == SE_ERR_FNF || result == SE_ERR_PNF)
        text = kIdsGuideNotFound;
    else if (result == SE_ERR_ACCESSDENIED || result == kShellSharingViolation)
        text = kIdsGuideAccessDenied;
    MessageBox(MainHandle(), CommandText(text).c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void AppCommands::CmOtherManuals() { Shell(u"explore", QuotedPath(DocumentationFolder(ProgramFolder()))); }

void AppCommands::CmStartupPreferences() { m_site.RunScanSkipDialog(m_site.MainWindow()); }

void AppCommands::CmDataBuffering()
{
    if (KymarDocManFace* manager = KymarDocManFace::Instance())
        manager->DataBufferingCommand();
}

void AppCommands::CmCascade()
{
    if (TMDIClient* client = MdiClient())
        client->CascadeChildren();
}

void AppCommands::CmTile()
{
    if (TMDIClient* client = MdiClient())
        client->TileChildren();
}

void AppCommands::CmArrangeIcons()
{
    if (TMDIClient* client = MdiClient())
        client->ArrangeIcons();
}

void AppCommands::CmCloseAll()
{
    if (TMDIClient* client = MdiClient())
        client->CloseChildren();
}

namespace {

// True when at least one entry matching the pattern is not a directory. The folder and pattern are
// joined as they are, so the folder must end in a separator. A missing folder and a pattern
// without matches both give false.
bool FolderHoldsFile(const std::u16string& folder, const char16_t* pattern)
{
    WIN32_FIND_DATAW found{};
    const std::u16string wanted = folder + pattern;
    HANDLE find = FindFirstFileW(wanted.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool any = false;
    do {
        const std::u16string_view name(found.cFileName);
        // The loop ends at the first real file, so a large folder is not read to its end.
        any = name != u"." && name != u".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    } while (!any && FindNextFileW(find, &found));
    // Each successful FindFirstFileW needs this FindClose; the early return above has no handle to
    // close.
    FindClose(find);
    return any;
}

} // namespace

// Help books lie in the essential files; without one the help has nothing to show.
void AppCommands::CeHelp(IQuonCommandEnabler* enabler)
{
    // The folder name is appended directly, so this relies on the program folder ending in a
    // separator.
    if (enabler)
        enabler->Enable(FolderHoldsFile(ProgramFolder() + u"Essential Files\\", u"*.chm"));
}

void AppCommands::CeOtherManuals(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(FolderHoldsFile(DocumentationFolder(ProgramFolder()), u"*"));
}

void AppCommands::CeStartupPreferences(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(m_site.HasScanSkipDialog());
}

void AppCommands::CeMdiCommand(IQuonCommandEnabler* enabler)
{
    if (!enabler)
        return;
    // Enabled only while at least one child window exists, since these commands have nothing to
    // act on otherwise.
    TMDIClient* client = MdiClient();
    enabler->Enable(client && !client->GetMDIChildren().empty());
}

// ---- status, name, printer ----------------------------------------------------------------

void AppCommands::SetMacroStatus(int mode)
{
    // Stored before the pane is looked for, so MacroStatus answers correctly even without a status
    // bar.
    m_macroMode = mode;
    TTextGadget* pane = m_site.MacroStatusPane();
    if (!pane)
        return;
    // Modes other than 1 and 2 give an empty text, which clears what the pane showed before.
    const std::u16string text = mode == 1 || mode == 2 ? CommandText(kIdsMacroStatus + static_cast<UINT>(mode)) : u"";
    pane->SetText(text.c_str());
    // Repaints at once instead of waiting for the message loop to come round; a bar without a
    // window yet is left alone.
    if (TGadgetWindow* bar = pane->GetGadgetWindow(); bar && bar->GetHandle())
        bar->UpdateWindow();
}

Kel::String AppCommands::GetAppName()
{
    TApplication* application = GetApplicationObject();
    return application ? Kel::String(std::u16string_view(application->GetName())) : Kel::String();
}

TPrinter* AppCommands::GetPrinter()
{
    if (!m_printer)
        m_printer = std::make_unique<TPrinter>(GetApplicationObject());
    return m_printer.get();
}

// Asking makes the printer if there is none yet, through GetPrinter, and then reads its error
// state.
bool AppCommands::HasPrinter() { return GetPrinter()->GetError() == 0; }

// The pointer must come from new and have no other owner. After null, the next GetPrinter makes a
// fresh printer.
void AppCommands::SetPrinter(TPrinter* printer) { m_printer.reset(printer); }

bool AppCommands::PrintWithSharedPrinter(TPrintout& printout, bool prompt)
{
    return m_site.PrintWithPrinterObject(printout, prompt);
}

void AppCommands::PreviewWithSharedPrinter(TPrintout& printout) { m_site.PreviewWithPrinterObject(printout); }

// ---- new views and dropped files ----------------------------------------------------------

void AppCommands::EvNewView(TView& view)
{
    // Without an MDI client nothing happens, not even the notification. Otherwise the observers
    // hear of a recording document's view before its window is wrapped, and also when the view has
    // no window at all.
    TMDIClient* client = MdiClient();
    if (!client)
        return;
    // Held while the window is made: the observers may look at it.
    const Kel::COMPtr<IDocument> document = m_site.RecordingDocumentOf(view.GetDocument());
    if (document)
        m_site.NotifyObservers(kViewCreatedEvent, document.get());
    TWindow* window = view.GetWindow();
    if (!window)
        return;
    auto* kymarView = dynamic_cast<KymarView*>(&view);
    // Only a KymarView can ask to start hidden; other views get a visible child.
    const bool hidden = kymarView && kymarView->IsHidden();
    // The child deletes itself when its window goes.
    auto* child = new KymarMDIChild(*client, m_site.ApplicationSubject(), window, false, nullptr, false, hidden);
    child->SetIcon(nullptr, TResId(kDocumentIcon));
    child->SetIconSm(nullptr, TResId(kDocumentIcon));
    child->Create();
}

void AppCommands::OpenDroppedFile(const std::u16string& path)
{
    TApplication* application = GetApplicationObject();
    TDocManager* manager = application ? application->GetDocManager() : nullptr;
    if (!manager)
        return;
    TDocTemplate* tpl = manager->MatchTemplate(path.c_str());
    // A file that no template matches, or whose template refuses drops, is passed over without a
    // message, and the remaining dropped files are still tried.
    if (!tpl || (tpl->GetFlags() & kTemplateTakesNoDrops))
        return;
    manager->CreateDoc(tpl, path.c_str());
}

void AppCommands::EvDropFiles(TDropInfo drop)
{
    // All names are copied out before the first file is opened. DragFinish frees the memory behind
    // the drop, so it has to come after the last read.
    std::vector<std::u16string> names;
    const UINT count = drop.DragQueryFileCount();
    for (UINT i = 0; i < count; ++i)
        names.push_back(drop.FileName(i));
    for (const std::u16string& name : names)
        OpenDroppedFile(name);
    drop.DragFinish();
}

// ---- the clipboard service ----------------------------------------------------------------

IQuonDataObjectClass* GetClipboardService()
{
    IQuonDataObjectClass*& service = ClipboardService();
    if (service)
        return service;
    IObjectFactory* objects = GetObjectFactory();
    IQuonDataObjectClass* found = nullptr;
    // The reference gained here is the one kept in the slot and given back by
    // ReleaseClipboardService. On failure the slot stays null, so the next call asks again.
    if (objects && SUCCEEDED(objects->GetClassObject(Quon::kClassClipboardDataObject, IQuonDataObjectClass::iid,
                                                     reinterpret_cast<void**>(&found))))
        service = found;
    return service;
}

void ReleaseClipboardService()
{
    IQuonDataObjectClass*& service = ClipboardService();
    if (service)
        service->Release();
    // Clearing the slot keeps a second release harmless and makes a later GetClipboardService
    // fetch the service anew.
    service = nullptr;
}
