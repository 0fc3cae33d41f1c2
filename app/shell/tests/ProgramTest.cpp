// The program as a user starts it: each run is OwlMain in a forked copy of the test process
// with a run tree, home and runtime folder of its own, fakes for the subsystems built apart
// from the shell (document manager and templates, units) or the program's own parts of them,
// every message box answered and written down, and the application's observer telling what it
// hears. The hand-off tests start the real program as the second instance.
#include <gtest/gtest.h>

// Before the system headers, whose file-lock macros share its storage names.
#include "app/acquisition_ui/controller/startup/MutexHolder.h"
#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/documents/settings/DocumentClass.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/KymarApp.h"
#include "app/documents/manager/DocManFace.h"
#include "app/data/heaps/DiscardHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/Reservers.h"
#include "platform/kernel/MemoryStatus.h"
#include "app/data/segments/Marker.h"
#include "app/data/units/UnitNames.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelParametersPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/TimeAxisPane.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarViews.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/AccessDlg.h"
#include "app/shell/DiskBufferDlgs.h"
#include "app/shell/MDIChild.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/OwlMain.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/ProgramVersion.h"
#include "app/shell/ShowConfigDlg.h"
#include "app/shell/UserRegPrefs.h"
#include "app/shell/XMLSettings.h"
#include "app/shell/program/DocumentParts.h"
#include "base/errors/Errors.h"
#include "controls/bars/ProgressGadget.h"
#include "controls/units/UnitsControl.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/ModulePath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/XServer.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Dib.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/frames/Mdi.h"
#include "platform/ui/gadgets/Gadgets.h"

// Stand-ins from ProgramFakes.cpp. Data of the program goes on the clipboard through its
// service, and tells when it is asked whether to stay.
bool PutFakeDataOnClipboard(std::function<void(const std::string&)> report);
// Of the open recording with the title: whether its selection is the document's own, its
// Undo text and comment count, and the counts after an Undo and a Redo.
void ReportTakingTheCommentBack(const std::u16string& title, std::function<void(const std::string&)> report);
// Plays a macro of a typed comment and a dragged selection into the open recording with the
// title through the program's own macro player, and tells what came of it.
void PlayAMacroIntoTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// Sets channel 2 of the open recording with the title computed from the expression through
// its automation object, and tells the result, the calculation's text and how many of the
// first values are half of channel 1's.
void ReportAnArithmeticChannel(const std::u16string& title, const std::u16string& expression,
                               std::function<void(const std::string&)> report);
// Tells each enumerator class of the program's object factory: its name and call names.
void ReportEnumeratorClasses(std::function<void(const std::string&)> report);
// Records the user's commands (two comments, a selection) on the first recording, then plays
// the macro into the second and tells both recordings' comments and selections.
void RecordInOneRecordingAndReplayInTheOther(const std::u16string& recorded, const std::u16string& replayed,
                                             std::function<void(const std::string&)> report);
// Plays a repeat of 3 around an add-comment step, then a wait of 2 s and a comment, into the
// open recording through the program's player, and tells what each did (ProgramMacroBlocks.cpp).
void PlayBlocksAndWaitsIntoTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// Sends a find for data above a level on channel 1 and then Find Next to the open recording, telling where the selection went and where the file says it should (ProgramFind.cpp).
void FindDataAboveInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// The find command's dialog answered with data above a level on channel 1, then the wait
// step's dialog while a macro records.
void FindThroughTheDialogInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
void RecordAWaitStepInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// The display settings dialog answered while a macro records (ProgramSettingsDialogs.cpp).
void RecordTheDisplaySettingsInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// The menu editor opened by its command: Add Comment gets Ctrl+Shift+K, Find Next is hidden.
void EditTheMenusOfTheRecording(const std::u16string& title, std::function<void(const std::string&)> report);
// A macro that adds a comment, plays itself by name and adds another (ProgramMacroByName.cpp).
void PlayAMacroThatPlaysItselfByName(const std::u16string& title, std::function<void(const std::string&)> report);
// A simulated unit on the USB transport for the start-up scan, and the units the running
// program then has, with their report lines (ProgramUnitScan.cpp).
void PrepareSimulatedUsbUnit();
void ReportTheUnitProxies(const std::function<void(const std::string&)>& report);
void ReportTheUnits(const std::function<void(const std::string&)>& report);
// The connection dialog answered as given, a start-up without the "EnableSampling" value, and
// the hardware claim and state the running program has.
void AnswerTheConnectionDialog(int answer, const std::function<void(const std::string&)>& report);
void TakeAwayEnableSampling();
void ReportTheHardwareState(const std::function<void(const std::string&)>& report);
// A second simulated unit behind SCSI adapter 1, target 3, and the configuration report's
// sections as the main window shows them (ProgramUnitShown.cpp).
void PrepareSimulatedUsbAndScsiUnits();
void ReportTheConfigurationSections(const std::function<void(const std::string&)>& report);
// A newer unit whose firmware needs the enabler that lies in the program's folder, and what
// its boot firmware then took.
void PrepareSimulatedUnitNeedingItsEnabler(bool enablerPresent);
void ReportTheFirmwareUpdate(const std::function<void(const std::string&)>& report);
// A new document's unit settings on the found unit: set-up, a change, saved and read back,
// its settings tree and the first input's gain choices.
void ReportTheDocumentsUnitSetUp(const std::function<void(const std::string&)>& report);
// The first document, made for the found unit, saved to a file with the unit's streams told;
// and the document opened from that file (ProgramUnitDocument.cpp).
void SaveTheFirstDocumentOnTheUnit(int32_t unit, const std::u16string& file,
                                   const std::function<void(const std::string&)>& report);
void ReportTheReopenedDocumentsUnit(const std::u16string& title, const std::function<void(const std::string&)>& report);
// A unit whose sampler streams in real time, and a run of a new document's settings on it
// through the program's own unit object.
void PrepareSimulatedUsbUnitToRecord();
void ReportARunOfTheDocumentsSettings(const std::function<void(const std::string&)>& report);
void ReportTheUnitModel(const std::function<void(const std::string&)>& report);
// The scan's simulated unit streaming in real time, and a run started and stopped with the first
// document's sampling control, with what the recording then holds (ProgramSampling.cpp).
void PrepareStreamingUsbUnit();
void SampleThroughTheFirstRecordingWindow(const std::function<void(const std::string&)>& report);
// The same unit, and a run of the first document with its stimulator set to pulses, with what
// the unit's output and pulse source were sent (ProgramStimulus.cpp).
void StimulateThroughTheFirstRecordingWindow(const std::function<void(const std::string&)>& report);
// While a macro records, the first recording window's Start answered in the start-sampling
// dialog with a fixed time; the recorded step, and the macro played (ProgramSamplingStep.cpp).
void RecordAndPlayASamplingStep(const std::function<void(const std::string&)>& report);
// The disk-buffering dialog sees these folders as the fixed drives, with their free space
// in kilobytes.
void UseFakeFixedDrives(std::vector<std::pair<std::u16string, uint32_t>> drives);
// The disk buffer file of the program's document manager; empty without one.
std::u16string ProgramBufferFile();

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDemoMark[] = "KYMARDEMO";

std::string NarrowProgram(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// ---- the child's side: what a run does and tells ----------------------------------------

// What one run of the program is given and how it behaves.
struct Plan {
    std::vector<std::string> args{};
    int units = 0;
    int recovered = 0;
    int refusedCloses = 0;
    bool refuseAcquisition = false;
    bool breakTemplates = false;
    bool throwWhenIdle = false;
    bool faultWhenIdle = false;
    bool quitAfterStart = true;
    bool minimiseAndWait = false;  // at the end of the start-up: minimise, say "ready", wait
    bool automation = false;
    // The program's own document manager, templates, recording window and automation objects
    // instead of fakes.
    bool programParts = false;
    std::function<void()> atStartupDone{};
    // Before the program starts, once its parts are installed.
    std::function<void()> beforeStart{};
    // When the application closes, its documents still open.
    std::function<void()> atClosing{};
};

int g_report = -1;
const Plan* g_plan = nullptr;
int g_refusedCloses = 0;
bool g_thrown = false;

void Report(const std::string& line)
{
    const std::string text = line + "\n";
    child_process_detail::WriteAll(g_report, text);
}

// Stands in for the document manager's part of the fault filter: only a plain write, as in
// a signal handler.
LONG ReportDiskBufferFault(CrashContext&)
{
    static constexpr char kLine[] = "disk buffer cut after fault\n";
    [[maybe_unused]] const ssize_t written = ::write(g_report, kLine, sizeof kLine - 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull(volatile int* p) { *p = 1; }

HWND FrameWindow()
{
    KymarMDIFrame* frame = GetKymarMDIFrame();
    return frame ? frame->GetHandle() : nullptr;
}

std::string FileName(const std::u16string& path) { return fs::path(NarrowProgram(path)).filename().string(); }

// A document window of the main window and the recording window it hosts, if any.
struct DocumentWindow {
    KymarMDIChild* child = nullptr;
    Kymar::KymarMainView* view = nullptr;
    Kymar::KymarWindowView* recording = nullptr;
};

std::vector<DocumentWindow> DocumentWindows()
{
    KymarMDIFrame* frame = GetKymarMDIFrame();
    TMDIClient* client = frame ? frame->GetMDIClient() : nullptr;
    std::vector<DocumentWindow> windows;
    for (TWindow* window : client ? client->GetChildren() : std::vector<TWindow*>{}) {
        auto* child = dynamic_cast<KymarMDIChild*>(window);
        if (!child || !child->GetHandle())
            continue;
        auto* view = dynamic_cast<Kymar::KymarMainView*>(child->GetKymarView());
        windows.push_back({child, view, view ? dynamic_cast<Kymar::KymarWindowView*>(view->HostedWindow()) : nullptr});
    }
    return windows;
}

void PumpSome()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

class FakeRecording final : public TDocument {
public:
    using TDocument::TDocument;
    bool InitDoc() override
    {
        if (GetDocPath().empty())
            Report("new document");
        return true;
    }
    bool Open(int, const char16_t* path) override
    {
        const std::u16string name = path ? std::u16string(path) : GetDocPath();
        std::ifstream file(NarrowProgram(name), std::ios::binary);
        std::string start(sizeof kDemoMark - 1, '\0');
        if (!file.read(start.data(), std::streamsize(start.size())) || start != kDemoMark)
            return false;
        const HWND frame = FrameWindow();
        Report("opened " + FileName(name) + " iconic=" + std::to_string(frame && IsIconic(frame) ? 1 : 0));
        if (g_plan->minimiseAndWait)
            PostMessage(frame, WM_CLOSE, 0, 0);
        return true;
    }
    bool CanClose() override
    {
        if (g_refusedCloses > 0) {
            --g_refusedCloses;
            Report("document refuses to close");
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
            return false;
        }
        return true;
    }
};

class FakeTemplate final : public TDocTemplate {
public:
    FakeTemplate() : TDocTemplate(u"Kymar data", u"*.kelkym", nullptr, u"kelkym", dtAutoOpen | dtNoAutoView, nullptr, false)
    {
    }
    TDocument* ConstructDoc(TDocument* parent) override { return new FakeRecording(parent); }
    TView* ConstructView(TDocument&) override { return nullptr; }
    TDocument* IsMyKindOfDoc(TDocument& document) override { return dynamic_cast<FakeRecording*>(&document); }
    TView* IsMyKindOfView(TView&) override { return nullptr; }
    const char16_t* GetViewName() override { return u"none"; }
};

class FakeDocManager final : public TDocManager, public KymarDocManFace {
public:
    FakeDocManager(TApplication& application, int recovered)
        : TDocManager(dmMDI | dmMenu, &application), m_recovered(recovered)
    {
    }
    IMessageHandler* GetMessageHandler() override { return nullptr; }
    DocumentMessageHandler* GetDocumentHandler(TDocument&) override { return nullptr; }
    void DataBufferingCommand() override {}
    int32_t RecoverDiskBuffers() override
    {
        Report("docman recover");
        return m_recovered;
    }
    void CloseDiskBuffer() override { Report("docman close buffer"); }
    void SetNormalEnd() override { Report("docman normal end"); }
    void SetEndedByException() override { Report("docman ended by exception"); }

private:
    int m_recovered;
};

constexpr TQuonId kWatched[] = {Quon::kEventRunStarting, Quon::kEventStartupDone, Quon::kEventNoDocument,
                                Quon::kEventMainWindowMade, Quon::kEventDocumentsOpened, Quon::kEventClosing};

void ReportStartedApplication()
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    if (!application)
        return;
    Report("menu commands " + std::to_string(application->MenuCommands().size()));
    for (const auto& command : application->MenuCommands()) {
        TQuonId id = 0;
        command->GetId(&id);
        if (id == 0)
            continue;
        Kel::String path;
        command->GetMenuPath(Kel::StringOutArg(path));
        Report("command " + NarrowProgram(path.View()) + " " + std::to_string(id & 0xFFFF) +
               (Quon::FamilyOf(id) == QueryDynamicId(Quon::kAppCommandFamily) ? " app" : ""));
    }
    if (HMENU bar = application->Frame() ? application->Frame()->GetMenu() : nullptr)
        for (int i = 0; i < GetMenuItemCount(bar); ++i)
            Report("menu bar " + NarrowProgram(GetMenuString(bar, UINT(i), MF_BYPOSITION)));
    if (TStatusBar* status = application->StatusBar()) {
        for (int id : {kMacroStatusGadgetId, kDiskBufferTextGadgetId, kDiskBufferGaugeId})
            if (status->GadgetWithId(id))
                Report("status gadget " + std::to_string(id));
    }
}

class EventWatcher final : public IObserver {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IObserver::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (TQuonId id : kWatched)
            subject->RegisterEvent(this, id, 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void* data) override
    {
        Report("event " + Hex(id));
        if (id == Quon::kEventClosing && g_plan->atClosing)
            g_plan->atClosing();
        if (id == Quon::kEventDocumentsOpened)
            Report("started with " + std::to_string(*static_cast<LONG*>(data)));
        if (id != Quon::kEventStartupDone)
            return S_OK;
        const auto* done = static_cast<StartupDoneData*>(data);
        Report("documents " + std::to_string(done->documentCount) + " flags " + Hex(*done->flags));
        ReportStartedApplication();
        if (g_plan->atStartupDone)
            g_plan->atStartupDone();
        if (g_plan->minimiseAndWait) {
            ShowWindow(FrameWindow(), SW_MINIMIZE);
            Report("ready");
        }
        if (g_plan->quitAfterStart)
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
        return S_OK;
    }
};

// The watcher hears the application's events from the document manager's making on.
void WatchTheApplication()
{
    static EventWatcher watcher;
    Kel::COMPtr<ISubject> subject;
    CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, ISubject::iid,
                     subject.ClearForOutputVoid());
    if (subject)
        subject->AttachObserver(&watcher);
}

void InstallParts(const Plan& plan)
{
    ProgramParts& parts = GetProgramParts();
    parts.startUpAcquisition = [&plan](int files, TSplashWindow*) {
        Report("acquisition start-up with " + std::to_string(files) + " files");
        return !plan.refuseAcquisition;
    };
    parts.unitCount = [&plan] { return plan.units; };
    parts.runScanSkipDialog = [](TWindow* owner) {
        const bool overFrame = owner && owner->GetHandle() == FrameWindow();
        Report(std::string("scan-skip dialog over ") + (overFrame ? "the main window" : "another window"));
    };
    parts.recordingDocumentOf = [](TDocument& document) {
        const bool recording = dynamic_cast<FakeRecording*>(&document) != nullptr;
        Report(std::string("framework face asked of ") + (recording ? "a recording" : "another document"));
        return Kel::COMPtr<IDocument>();
    };
    if (plan.programParts) {
        Kymar::InstallProgramParts();
        parts.makeDocManager = [real = parts.makeDocManager](TApplication& application) {
            WatchTheApplication();
            return real(application);
        };
        return;
    }
    parts.makeDocManager = [&plan](TApplication& application) -> TDocManager* {
        WatchTheApplication();
        return new FakeDocManager(application, plan.recovered);
    };
    parts.buildDocTemplates = [&plan](IQuonApplication*, TApplication& application) {
        if (plan.breakTemplates)
            throw XKel(Kel::String(u"The templates could not be made."), E_FAIL);
        static FakeTemplate* docTemplate = new FakeTemplate;
        if (TDocManager* manager = application.GetDocManager())
            manager->AttachTemplate(*docTemplate);
    };
    parts.diskBufferFaultFilter = &ReportDiskBufferFault;
    parts.documentIdle = [&plan](TDocument&, long) {
        if (plan.faultWhenIdle)
            WriteThroughNull(nullptr);
        if (plan.throwWhenIdle && !g_thrown) {
            g_thrown = true;
            throw std::runtime_error("idle work failed");
        }
    };
}

// The child: the program runs with the plan; its exit code is the last line.
[[noreturn]] void RunProgram(const Plan& plan, int report, const std::u16string& programFolder)
{
    g_report = report;
    g_plan = &plan;
    g_refusedCloses = plan.refusedCloses;
    kernel::SetProgramFolderOverride(programFolder);
    Kymar::RegisterProgramVersionTable();
    SetMessageBoxAnswerer([](const MessageBoxRequest& box) {
        std::string text = NarrowProgram(box.text);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\\n");
        Report("box " + NarrowProgram(box.caption) + "|" + text);
        return IDOK;
    });
    InstallParts(plan);
    if (plan.beforeStart)
        plan.beforeStart();
    std::vector<std::u16string> words{kernel::ProgramFilePath()};
    for (const std::string& arg : plan.args)
        words.push_back(Utf8ToUtf16(arg));
    std::vector<const char16_t*> argv;
    for (const std::u16string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const int code = OwlMain(int(words.size()), argv.data());
    Report("exit " + std::to_string(code));
    ::_exit(0);
}

// ---- the test's side ---------------------------------------------------------------------

// A forked run of the program and the lines it tells, as they come.
class ProgramRun {
public:
    ProgramRun(const Plan& plan, const std::u16string& programFolder)
    {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(channel[0]);
            RunProgram(plan, channel[1], programFolder);
        }
        ::close(channel[1]);
        m_fd = channel[0];
    }
    ~ProgramRun()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The next line; false at the end of the run.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            if (size_t end = m_pending.find('\n'); end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                m_lines.push_back(line);
                return true;
            }
            char buffer[4096];
            const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_pending.append(buffer, size_t(n));
        }
    }
    bool WaitFor(const std::string& wanted)
    {
        std::string line;
        while (ReadLine(line))
            if (line == wanted)
                return true;
        return false;
    }
    // Every line up to the end of the run.
    const std::vector<std::string>& Finish()
    {
        std::string line;
        while (ReadLine(line)) {
        }
        if (m_pid > 0 && !m_reaped) {
            ::waitpid(m_pid, nullptr, 0);
            m_reaped = true;
        }
        return m_lines;
    }
    // OwlMain's result; -1000 when the run ended without one (a crash).
    int ExitCode()
    {
        Finish();
        for (const std::string& line : m_lines)
            if (line.rfind("exit ", 0) == 0)
                return std::stoi(line.substr(5));
        return -1000;
    }
    std::vector<std::string> Events()
    {
        return WithPrefix(Finish(), "event ");
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_reaped = false;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

// A run tree, home and runtime folder of the test's own; the children inherit them.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.Made());
        for (const char* folder : {"home", "config", "data", "cache", "documents", "program/Essential Files",
                                   "program/Essential Files/Standard Extensions", "program/Extensions",
                                   "program/Modules"})
            fs::create_directories(m_root.Path() / folder);
        fs::create_directories(m_root.Path() / "runtime");
        ::chmod((m_root.Path() / "runtime").c_str(), 0700);
        fs::create_symlink(fs::path(KYMAR_DIST_DIR) / "libquon.so", m_root.Path() / "program" / "libquon.so");
        const std::pair<const char*, const char*> env[] = {{"HOME", "home"},          {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [name, folder] : env)
            m_env.push_back(std::make_unique<ScopedEnv>(name, (m_root.Path() / folder).string()));
    }

    std::u16string ProgramFolder() const { return Utf8ToUtf16((m_root.Path() / "program").string() + "/"); }
    fs::path Document(const std::string& name) const { return m_root.Path() / "documents" / name; }
    fs::path Recording(const std::string& name) const
    {
        std::ofstream(Document(name), std::ios::binary) << kDemoMark << " samples";
        return Document(name);
    }

    std::unique_ptr<ProgramRun> Start(const Plan& plan) { return std::make_unique<ProgramRun>(plan, ProgramFolder()); }

    // A copy of the demo recording opened in analysis mode: at the program's first idle moment
    // with it open, step runs, then the program is closed answering No to saving. The run must
    // end with exit code 0; told is its report without the command and event lines.
    struct DemoRun {
        std::vector<std::string> lines;
        std::string told;
    };
    DemoRun RunOnTheDemoRecording(std::function<void()> step)
    {
        const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
        fs::copy_file(KYMAR_DEMO_RECORDING, demo);
        Plan plan{.args = {"/analysis", demo.string()}, .quitAfterStart = false, .programParts = true};
        plan.atStartupDone = [step] {
            ProgramParts& parts = GetProgramParts();
            parts.documentIdle = [real = parts.documentIdle, step, done = false](TDocument& document,
                                                                                long count) mutable {
                if (real)
                    real(document, count);
                if (std::exchange(done, true))
                    return;
                step();
                SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
                PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
            };
        };
        auto run = Start(plan);
        EXPECT_EQ(run->ExitCode(), 0);
        DemoRun result{run->Finish(), {}};
        for (const std::string& line : result.lines)
            if (line.rfind("command ", 0) != 0 && line.rfind("event ", 0) != 0)
                result.told += line + "\n";
        return result;
    }

    // The boot log of the last run, line by line without the times.
    std::vector<std::string> BootLog() const
    {
        std::ifstream file(m_root.Path() / "data" / "Kelvane" / "Kymar5" / "KelKymarBootLog.txt");
        std::vector<std::string> lines;
        std::string line;
        static const std::regex kTime(R"(^ *[0-9.e+]+: )");
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::regex_replace(line, kTime, "", std::regex_constants::format_first_only));
        }
        return lines;
    }
    static std::vector<std::string> InOrder(const std::vector<std::string>& lines,
                                            const std::vector<std::string>& wanted)
    {
        std::vector<std::string> found;
        size_t next = 0;
        for (const std::string& line : lines)
            if (next < wanted.size() && line == wanted[next]) {
                found.push_back(line);
                ++next;
            }
        return found;
    }

    TempFolder m_root{"kymar-program"};
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

std::string Python()
{
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

// ---- start-up and shut-down --------------------------------------------------------------

TEST_F(ProgramTest, ANormalRunBuildsTheApplicationInOrderAndEndsCleanly)
{
    auto run = Start(Plan{.args = {"/ANALYSIS", "/\"UnitA\"", "/\"Unit A\""}});
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_EQ(run->Events(), (std::vector<std::string>{"event 0x80010003", "event 0x80010004", "event 0x80010002",
                                                       "event 0x80010001", "event 0x80010000", "event 0x80010007"}));
    EXPECT_TRUE(Has(lines, "acquisition start-up with 0 files"));
    EXPECT_TRUE(Has(lines, "documents 0 flags 0x00000000")) << "no unit: no first document";
    EXPECT_FALSE(Has(lines, "new document"));
    // Command paths come back normalised: no '&', lower case.
    EXPECT_TRUE(Has(lines, "menu commands 73")) << ::testing::PrintToString(lines);
    for (const char* command : {"command file^file| 11", "command file|exit^exit 15 app",
                                "command edit|preferences^preferences_20| 575",
                                "command edit|preferences|databuffering 8 app", "command window|tile^mdi 2 app",
                                "command help|configuration^config 7 app", "command help|about kymar^about 5 app"})
        EXPECT_TRUE(Has(lines, command)) << command;
    for (const char* menu : {"menu bar File", "menu bar Edit", "menu bar Setup", "menu bar Window", "menu bar Help"})
        EXPECT_TRUE(Has(lines, menu)) << menu;
    for (const char* gadget : {"status gadget 1", "status gadget 4", "status gadget 10"})
        EXPECT_TRUE(Has(lines, gadget)) << gadget;
    const std::vector<std::string> order = {"docman recover", "docman normal end", "docman close buffer"};
    EXPECT_EQ(InOrder(lines, order), order) << "a normal end lets the disk buffer go entirely";
    EXPECT_FALSE(Has(lines, "docman ended by exception"));

    const std::vector<std::string> log = BootLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log.front(), std::regex(R"(\d+/\d+/\d+ \d+:\d+:\d+.*)"))) << log.front();
    EXPECT_TRUE(HasPrefix(log, "Command line: ")) << "the command line is logged";
    const std::vector<std::string> construction = {
        "Member construction complete", "Extension manager created", "Class objects registered",
        "Added Menu entries", "Document manager created", "SplashText: Loading KYMAR for Windows Extensions",
        "Installing System Extensions", "Finished Installing System Extensions", "Installing Extensions",
        "Finished Adding Extensions", "Finished Installing Extensions", "  Analysis mode set",
        "  Matching specific Dravex \"UnitA\"", "SplashText: Configuring KYMAR"};
    EXPECT_EQ(InOrder(log, construction), construction);
    EXPECT_EQ(WithPrefix(log, "  Matching specific").size(), 1u) << "/\"Unit A\" is cut at the blank and ignored";
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Unloading extensions");
    EXPECT_EQ(log.back(), "Exiting Kymar normally");

    // The type library's key names this program, so the next start leaves the server alone.
    std::u16string registered;
    EXPECT_TRUE(registry::QueryString(HKEY_LOCAL_MACHINE,
                                      u"SOFTWARE\\Classes\\TypeLib\\{FC155B23-0BC4-11D2-B325-008048C36FE8}\\1.0\\0\\win32",
                                      nullptr, registered));
    EXPECT_EQ(registered, kernel::ProgramFilePath());
}

TEST_F(ProgramTest, AFirstDocumentIsMadeWhenAUnitIsPresentUnlessStartedForEmbedding)
{
    const bool bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    struct Case {
        int units;
        std::vector<std::string> args;
        bool newDocument;
    };
    const Case cases[] = {{1, {}, true}, {1, {"-Embedding"}, false}, {0, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("units " + std::to_string(c.units) + (c.args.empty() ? "" : " " + c.args[0]));
        std::unique_ptr<ChildProcess> logind;
        if (bus && c.units > 0) {
            logind = std::make_unique<ChildProcess>(KYMAR_FAKE_LOGIND, std::vector<std::string>{});
            std::string ready;
            ASSERT_TRUE(logind->ReadLine(ready) && ready == "ready");
        }
        auto run = Start(Plan{.args = c.args, .units = c.units});
        EXPECT_EQ(run->ExitCode(), 0);
        const std::vector<std::string>& lines = run->Finish();
        EXPECT_TRUE(Has(lines, c.units ? "documents 0 flags 0x80000000" : "documents 0 flags 0x00000000"));
        EXPECT_EQ(Has(lines, "new document"), c.newDocument);
        if (logind) {
            std::string line;
            ASSERT_TRUE(logind->ReadLine(line));
            EXPECT_EQ(line.rfind("inhibit sleep|", 0), 0u) << line << ": a unit keeps the system awake";
            EXPECT_TRUE(logind->ReadLine(line) && line == "released") << "the lock goes with the program";
        }
    }
}

TEST_F(ProgramTest, TheStartUpScanFindsTheSimulatedUnitUnlessInAnalysisMode)
{
    for (const bool analysis : {false, true}) {
        SCOPED_TRACE(analysis ? "/analysis" : "no switch");
        Plan plan{.programParts = true};
        if (analysis)
            plan.args = {"/analysis"};
        plan.beforeStart = [] { PrepareSimulatedUsbUnit(); };
        plan.atStartupDone = [] {
            ReportTheUnits(Report);
            ReportTheUnitProxies(Report);
            ReportTheHardwareState(Report);
            ReportTheUnitModel(Report);
        };
        auto run = Start(plan);
        EXPECT_EQ(run->ExitCode(), 0);
        const std::vector<std::string>& lines = run->Finish();
        if (analysis) {
            EXPECT_TRUE(Has(lines, "units 0")) << ::testing::PrintToString(lines);
            EXPECT_TRUE(Has(lines, "units report empty"));
            EXPECT_TRUE(Has(lines, "documents 0 flags 0x00000000"));
            EXPECT_TRUE(Has(lines, "unit class units 0")) << ::testing::PrintToString(lines);
            EXPECT_TRUE(Has(lines, "document proxy drives no"));
            EXPECT_TRUE(Has(lines, "holds hardware no")) << "analysis mode takes no claim";
            continue;
        }
        EXPECT_TRUE(Has(lines, "holds hardware yes")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "hardware state 0x00000000 owner "));
        EXPECT_TRUE(Has(lines, "units 1")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "documents 0 flags 0x80000000")) << "a first document is made, as with a unit";
        EXPECT_TRUE(Has(lines, "unit line USB:\\\\?\\usb#vid_0eb8&pid_0002#SIM001#{5d1e}"))
            << ::testing::PrintToString(WithPrefix(lines, "unit line"));
        EXPECT_TRUE(Has(lines, "unit line 4 inputs, 2 outputs"));
        // The simulated unit's four inputs and two outputs, as its host model has them.
        EXPECT_TRUE(Has(lines, "model channels 8 inputs 4 outputs 2 input channels 16 output channels 2"))
            << ::testing::PrintToString(WithPrefix(lines, "model"));
        EXPECT_TRUE(Has(lines, "model beyond the counts null"));
        EXPECT_TRUE(Has(lines, "model input 0 Input 1"));
        // An "MC68340" unit: its low-pass corners end at 2 kHz.
        EXPECT_TRUE(Has(lines, "model input 0 ac yes single-ended yes low pass at most 2000 conditioner none zero no "
                               "baseline no pending no"))
            << ::testing::PrintToString(WithPrefix(lines, "model input 0"));
        EXPECT_TRUE(Has(lines, "model sources 0123000000000000"));
        // The configuration report command shows the same in its unit section.
        EXPECT_TRUE(Has(lines, "report line 4 inputs, 2 outputs"))
            << ::testing::PrintToString(WithPrefix(lines, "report"));
        // The front end on the unit's chain is found, told as unsupported once, and listed.
        const std::vector<std::string> boxes = WithPrefix(lines, "box ");
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_NE(boxes.front().find("The Impedance amplifier front-end is not supported"), std::string::npos)
            << boxes.front();
        bool listed = false;
        for (const std::string& line : WithPrefix(lines, "front-end line "))
            listed = listed || line.find("Impedance amplifier") != std::string::npos;
        EXPECT_TRUE(listed) << ::testing::PrintToString(WithPrefix(lines, "front-end line "));
        // The unit class object takes the unit; a new document's settings sit on it, and saved
        // settings find it again.
        EXPECT_TRUE(Has(lines, "unit class units 1")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "document proxy drives yes"));
        EXPECT_TRUE(Has(lines, "document proxy on unit 0 yes"));
        EXPECT_TRUE(Has(lines, "saved 0"));
        EXPECT_TRUE(Has(lines, "stream DXSettings held"));
        EXPECT_TRUE(Has(lines, "stream DXDescr held"));
        EXPECT_TRUE(Has(lines, "reopened drives no"));
        EXPECT_TRUE(Has(lines, "read 0 on unit 0 yes"));
    }
}

TEST_F(ProgramTest, AUnitOnScsiJoinsTheUnitOnUsbAndTheReportDescribesBothAndTheirFrontEnds)
{
    Plan plan{.programParts = true};
    plan.beforeStart = [] { PrepareSimulatedUsbAndScsiUnits(); };
    plan.atStartupDone = [] {
        ReportTheUnits(Report);
        ReportTheConfigurationSections(Report);
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "units 2")) << ::testing::PrintToString(WithPrefix(lines, "box"));
    EXPECT_TRUE(Has(lines, "Dravex| SCSI ID 3 on host adapter 1 (SCSI Host) SCSI"))
        << ::testing::PrintToString(WithPrefix(lines, "Dravex|"));
    // Each unit's front-end chain is described: the impedance amplifier at slot 4 of the
    // first unit's chain by its position and name, and that it drives no input; the second
    // unit has none.
    const std::vector<std::string> frontEnds = WithPrefix(lines, "Front-ends| ");
    EXPECT_TRUE(Has(frontEnds, "Front-ends|   5 Impedance amplifier 0 not connected"))
        << ::testing::PrintToString(frontEnds);
}

TEST_F(ProgramTest, TheStartUpBringsAUnitsFirmwareUpWithTheEnablerOfTheProgramsFolder)
{
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "enabler present" : "no enabler");
        Plan plan{.programParts = true};
        plan.beforeStart = [present] { PrepareSimulatedUnitNeedingItsEnabler(present); };
        plan.atStartupDone = [] {
            ReportTheFirmwareUpdate(Report);
            ReportTheUnits(Report);
        };
        auto run = Start(plan);
        EXPECT_EQ(run->ExitCode(), 0);
        const std::vector<std::string>& lines = run->Finish();
        if (!present) {
            // The unit cannot start without it: the user is told, and no unit is kept.
            EXPECT_TRUE(Has(lines, "update records")) << ::testing::PrintToString(WithPrefix(lines, "update"));
            EXPECT_TRUE(Has(lines, "units 0"));
            const std::vector<std::string> boxes = WithPrefix(lines, "box ");
            ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
            EXPECT_NE(boxes.front().find("Unable to find an appropriate Dravex Enabler file"), std::string::npos)
                << boxes.front();
            continue;
        }
        // The enabler patches and restarts the unit, the link is reconnected, and the same
        // enabler then finds the unit running the update; the unit is set up and kept.
        EXPECT_TRUE(Has(lines, "unit restarts 1")) << ::testing::PrintToString(WithPrefix(lines, "box"));
        EXPECT_TRUE(Has(lines, "update records 2901 2266")) << ::testing::PrintToString(WithPrefix(lines, "update"));
        EXPECT_TRUE(Has(lines, "link reconnects 1")) << ::testing::PrintToString(WithPrefix(lines, "link"));
        EXPECT_TRUE(Has(lines, "units 1")) << ::testing::PrintToString(WithPrefix(lines, "box"));
        EXPECT_FALSE(HasPrefix(lines, "box ")) << ::testing::PrintToString(WithPrefix(lines, "box"));
        EXPECT_TRUE(Has(lines, "unit line 4 inputs, 2 outputs")) << ::testing::PrintToString(WithPrefix(lines, "unit line"));
    }
}

TEST_F(ProgramTest, ADocumentOnTheFoundUnitKeepsItsSetUpThroughSavingAndDescribesIt)
{
    Plan plan{.programParts = true};
    plan.beforeStart = [] { PrepareSimulatedUsbUnit(); };
    plan.atStartupDone = [] { ReportTheDocumentsUnitSetUp(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "new inputs 4 channels 16 outputs 2")) << ::testing::PrintToString(WithPrefix(lines, "new"));
    EXPECT_TRUE(Has(lines, "new on 0 1 2 3"));
    EXPECT_TRUE(Has(lines, "new trigger source 1 cycles 1"));
    EXPECT_TRUE(HasPrefix(lines, "new stimulator pulses"));
    EXPECT_TRUE(Has(lines, "saved 0"));
    EXPECT_TRUE(Has(lines, "read 0"));
    EXPECT_TRUE(Has(lines, "reopened inputs 4 channels 16 outputs 2")) << ::testing::PrintToString(WithPrefix(lines, "reopened"));
    EXPECT_TRUE(Has(lines, "reopened channel 2 Heart rate mode 13 input 1"));
    EXPECT_TRUE(Has(lines, "reopened trigger source 4 cycles 2"));
    EXPECT_TRUE(Has(lines, "reopened stimulator pulses 5"));
    // The change is one step of two channel messages: the name and the mode.
    EXPECT_TRUE(Has(lines, "change messages 2"));
    // The settings tree: the found unit's own options describe each input's set-up, the
    // channels that are on list theirs, and the stimulator and trigger add their phrases.
    const std::vector<std::string> tree = WithPrefix(lines, "tree ");
    for (const char* line : {"tree Settings/InputSettings/Input: 4",
                             "tree Settings/InputSettings/Input/PhysicalGainIndex [6]: 5V",
                             "tree Settings/ChannelSettings/Channel [2]: 2",
                             "tree Settings/ChannelSettings/Channel/InputMode [13]: Integral",
                             "tree Settings/ChannelSettings/Channel/SpeedIndex [12]: 1000/s",
                             "tree Settings/OutputSettings/Output/PulseWidth: Pulse width 1.00 ms",
                             "tree Settings/TriggerSettings/TriggerMode: Triggering from channel 3"})
        EXPECT_TRUE(Has(tree, line)) << line << "\n" << ::testing::PrintToString(tree);
    EXPECT_FALSE(Has(tree, "tree Settings/ChannelSettings/Channel [5]: 5")) << "channel 5 is off";
}

// Each run does its part when the first document idles, then closes the program.
void AtTheFirstIdle(Plan& plan, std::function<void()> work)
{
    plan.atStartupDone = [work] {
        ProgramParts& parts = GetProgramParts();
        parts.documentIdle = [real = parts.documentIdle, work, done = false](TDocument& document, long count) mutable {
            if (real)
                real(document, count);
            if (std::exchange(done, true))
                return;
            work();
            SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
        };
    };
}

TEST_F(ProgramTest, ADocumentSavedOnTheSecondUnitFindsThatUnitAgainWhenItsFileIsOpened)
{
    // Two units, on USB and on SCSI: the document made for the first is moved to the second.
    const fs::path file = m_root.Path() / "on the unit.kelkym";
    Plan saving{.quitAfterStart = false, .programParts = true};
    saving.beforeStart = [] { PrepareSimulatedUsbAndScsiUnits(); };
    AtTheFirstIdle(saving, [path = Utf8ToUtf16(file.string())] { SaveTheFirstDocumentOnTheUnit(1, path, Report); });
    auto first = Start(saving);
    EXPECT_EQ(first->ExitCode(), 0);
    const std::vector<std::string>& saved = first->Finish();
    ASSERT_TRUE(Has(saved, "first document drives yes")) << ::testing::PrintToString(saved);
    EXPECT_TRUE(Has(saved, "first document on unit 1"));
    EXPECT_TRUE(Has(saved, "saved 0")) << ::testing::PrintToString(WithPrefix(saved, "saved"));
    const std::vector<std::string> streams = WithPrefix(saved, "file stream ");
    EXPECT_EQ(streams.size(), 2u) << ::testing::PrintToString(streams);
    for (const char* name : {"/DXSettings", "/DXDescr"})
        EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [name](const std::string& line) { return line.ends_with(name); }))
            << name << "\n" << ::testing::PrintToString(streams);

    // Another run of the program with the same units opens the file from its command line:
    // the document is on the unit it was saved on, not the first one found.
    Plan opening{.args = {file.string()}, .quitAfterStart = false, .programParts = true};
    opening.beforeStart = [] { PrepareSimulatedUsbAndScsiUnits(); };
    AtTheFirstIdle(opening, [] { ReportTheReopenedDocumentsUnit(u"on the unit.kelkym", Report); });
    auto second = Start(opening);
    EXPECT_EQ(second->ExitCode(), 0);
    const std::vector<std::string>& reopened = second->Finish();
    EXPECT_TRUE(Has(reopened, "reopened document drives yes")) << ::testing::PrintToString(reopened);
    EXPECT_TRUE(Has(reopened, "reopened document on unit 1")) << ::testing::PrintToString(WithPrefix(reopened, "reopened"));
    EXPECT_TRUE(Has(reopened, "reopened document channel 2 Heart rate"));
}

TEST_F(ProgramTest, TheProgramsUnitRunsADocumentsSettingsAndItsSamplesReachTheLiveFace)
{
    Plan plan{.programParts = true};
    plan.beforeStart = [] { PrepareSimulatedUsbUnitToRecord(); };
    plan.atStartupDone = [] { ReportARunOfTheDocumentsSettings(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    // The document's channels 1 to 4 record at 1000 samples/s from the unit's inputs, and
    // channel 5 input 1 again at 100 samples/s.
    EXPECT_TRUE(Has(lines, "recording channels 0 every 1000 us 1 every 1000 us 2 every 1000 us 3 every 1000 us 4 every 10000 us"))
        << ::testing::PrintToString(WithPrefix(lines, "recording"));
    // The set-up makes input 1's second channel a decimator behind a splitter and puts input
    // 2 through the mains notch, which samples it and the digital lines, its reference, at
    // 10,000 samples/s and decimates for the channel; it passes the unit's checks and gives
    // the sampler each input's target, block size and interval.
    EXPECT_TRUE(Has(lines, "prepared 1 ")) << ::testing::PrintToString(WithPrefix(lines, "prepared"));
    const std::vector<std::string> prepare = WithPrefix(lines, "prepare requests");
    ASSERT_EQ(prepare.size(), 1u);
    for (const char* part : {" TAvi:4000 TAvi:2710 TAvi:2726 TAvi:2725 TAvi:2000 TSpN:2700 ", " TMCF:4000 ",
                             " TMCF:2000 TAvi:2000 TInS:2300 TInS:2301 TInS:2302 TInS:2303 "})
        EXPECT_NE(prepare.front().find(part), std::string::npos) << part << "\n" << prepare.front();
    for (const char* line : {"unit channel -1 every 100 us in blocks of 1044", "unit channel 1 every 1000 us in blocks of 86",
                             "unit channel 2 every 100 us in blocks of 1044", "unit channel 3 every 1000 us in blocks of 86",
                             "unit channel 4 every 1000 us in blocks of 86"})
        EXPECT_TRUE(Has(lines, line)) << line << "\n" << ::testing::PrintToString(WithPrefix(lines, "unit channel"));
    EXPECT_TRUE(Has(lines, "started 1 ")) << ::testing::PrintToString(WithPrefix(lines, "started"));
    const std::vector<std::string> start = WithPrefix(lines, "start requests");
    ASSERT_EQ(start.size(), 1u);
    // A new document's stimulator is on (pulses of no height) on the unit's first output: the
    // inputs and the outputs start together.
    EXPECT_NE(start.front().find("TOwS:2501 TInS:2350"), std::string::npos) << start.front();
    // The unit's samples reach the live face in order, and the stop ends the unit's sampling.
    const std::vector<std::string> live = WithPrefix(lines, "live samples ");
    ASSERT_EQ(live.size(), 1u);
    unsigned taken = 0, ordered = 0;
    ASSERT_EQ(std::sscanf(live.front().c_str(), "live samples %u in order %u", &taken, &ordered), 2) << live.front();
    EXPECT_GE(taken, 200u);
    EXPECT_EQ(ordered, taken);
    EXPECT_TRUE(Has(lines, "stopped yes ")) << ::testing::PrintToString(WithPrefix(lines, "stopped"));
    EXPECT_TRUE(Has(lines, "sampling after stop no"));
    // The host trigger of the document's settings (a user start) has the recording running
    // (state 5), and the live face counts its ticks.
    EXPECT_TRUE(Has(lines, "live ticks counted trigger state 5")) << ::testing::PrintToString(WithPrefix(lines, "live"));
}


TEST_F(ProgramTest, AnotherProgramHoldingTheUnitLeavesThisOneInAnalysisMode)
{
    // Another program of the user holds the claim: this one is told who, twice, and goes on.
    auto other = std::make_unique<Kel::MutexHolder>(Kel::String(Kymar::kHardwareMutexName), Kel::String(u"Kymar"));
    ASSERT_FALSE(other->IsShared());
    Plan plan{.programParts = true};
    plan.beforeStart = [] {
        PrepareSimulatedUsbUnit();
        AnswerTheConnectionDialog(Kymar::kAnswerContinue, Report);
    };
    plan.atStartupDone = [] {
        ReportTheUnits(Report);
        ReportTheHardwareState(Report);
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "connection dialog: Kymar is using the Dravex. Close Kymar before scanning for the Dravex "
                           "again. [flag]"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "units 0"));
    EXPECT_TRUE(Has(lines, "holds hardware no"));
    EXPECT_TRUE(Has(lines, "hardware state 0x80000000 owner Kymar"));
    EXPECT_TRUE(Has(BootLog(), "Starting kymar in analysis mode."));

    // Once the other program is gone, nothing of its claim is left.
    other.reset();
    Plan again{.programParts = true};
    again.beforeStart = [] { PrepareSimulatedUsbUnit(); };
    again.atStartupDone = [] {
        ReportTheUnits(Report);
        ReportTheHardwareState(Report);
    };
    auto second = Start(again);
    EXPECT_EQ(second->ExitCode(), 0);
    const std::vector<std::string>& found = second->Finish();
    EXPECT_TRUE(Has(found, "units 1")) << ::testing::PrintToString(found);
    EXPECT_TRUE(Has(found, "holds hardware yes"));
}

TEST_F(ProgramTest, QuittingAtTheConnectionDialogEndsTheProgramWithCode1)
{
    Kel::MutexHolder other(Kel::String(Kymar::kHardwareMutexName), Kel::String(u"Kymar"));
    Plan plan{.programParts = true};
    plan.beforeStart = [] { AnswerTheConnectionDialog(Kymar::kAnswerQuit, Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 1);
    EXPECT_TRUE(Has(BootLog(), "SplashText: Exiting KYMAR for Windows"));
}

TEST_F(ProgramTest, TwoFilesAndNoUnitOpenInAnalysisModeWithoutAsking)
{
    const fs::path a = m_root.Path() / "a.kelkym";
    const fs::path b = m_root.Path() / "b.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, a);
    fs::copy_file(KYMAR_DEMO_RECORDING, b);
    Plan plan{.args = {a.string(), b.string()}, .programParts = true};
    // Asked at all, the user would quit.
    plan.beforeStart = [] { AnswerTheConnectionDialog(Kymar::kAnswerQuit, Report); };
    plan.atStartupDone = [] { ReportTheHardwareState(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_FALSE(HasPrefix(lines, "connection dialog")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "holds hardware no"));
    EXPECT_TRUE(HasPrefix(lines, "documents 2 ")) << ::testing::PrintToString(lines);
}

TEST_F(ProgramTest, WithoutEnableSamplingTheProgramNeitherScansNorClaims)
{
    Plan plan{.programParts = true};
    plan.beforeStart = [] {
        PrepareSimulatedUsbUnit();
        TakeAwayEnableSampling();
    };
    plan.atStartupDone = [] {
        ReportTheUnits(Report);
        ReportTheHardwareState(Report);
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "units 0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "holds hardware no"));
    EXPECT_FALSE(Has(BootLog(), "SplashText: Scanning for Dravexs"));
}
TEST_F(ProgramTest, TheDiskBufferDecidesWhetherTheNamedFilesOpen)
{
    const fs::path a = Recording("a.kelkym");
    auto recovered = Start(Plan{.args = {a.string()}, .recovered = 2});
    const std::vector<std::string>& lines = recovered->Finish();
    EXPECT_FALSE(HasPrefix(lines, "opened a.kelkym")) << "recovered documents replace the command line's";
    EXPECT_TRUE(Has(lines, "started with 2"));

    auto fresh = Start(Plan{.args = {a.string()}});
    EXPECT_TRUE(Has(fresh->Finish(), "opened a.kelkym iconic=0"));
    EXPECT_TRUE(Has(fresh->Finish(), "started with 1"));
    EXPECT_TRUE(Has(BootLog(), "Loading file >" + a.string() + "<"));
}

TEST_F(ProgramTest, ARegistrationOptionRegistersAndEndsWithoutAWindow)
{
    const char16_t kServerKey[] = u"CLSID\\{B87512A3-5FA9-4B69-9833-F2F57CE9F799}\\LocalServer32";
    for (const char* option : {"/RegServer", "-UnregServer"}) {
        SCOPED_TRACE(option);
        auto run = Start(Plan{.args = {option}});
        EXPECT_EQ(run->ExitCode(), 0);
        EXPECT_TRUE(run->Events().empty()) << "no application, no window";
        const std::vector<std::string> log = BootLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Unloading extensions");
        EXPECT_EQ(log.back(), "Exiting Kymar normally");
        std::u16string server;
        const bool registered = registry::QueryString(HKEY_CLASSES_ROOT, kServerKey, nullptr, server);
        EXPECT_EQ(registered, option[1] == 'R');
        if (registered) {
            EXPECT_EQ(server, kernel::ProgramFilePath());
        }
    }
}

TEST_F(ProgramTest, FailuresEndTheProgramWithTheirExitCodes)
{
    auto refused = Start(Plan{.refuseAcquisition = true});
    EXPECT_EQ(refused->ExitCode(), 1) << "the hardware start-up gave up";
    EXPECT_FALSE(Has(refused->Finish(), "event 0x80010003")) << "no main window";

    auto broken = Start(Plan{.breakTemplates = true});
    EXPECT_EQ(broken->ExitCode(), -1);
    const std::vector<std::string> boxes = WithPrefix(broken->Finish(), "box ");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("box Kelvane Kymar - Serious error|Unhandled XKel exception.\\nThe templates could not be made.", 0), 0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("ErrorCode = 0x80004005"), std::string::npos) << boxes[0];
    EXPECT_TRUE(HasPrefix(BootLog(), "Unhandled XKel exception."));
}

TEST_F(ProgramTest, QuittingWaitsForTheDocumentsAndAnExceptionKeepsTheDiskBuffer)
{
    const fs::path a = Recording("a.kelkym");
    auto refusing = Start(Plan{.args = {a.string()}, .refusedCloses = 1});
    EXPECT_EQ(refusing->ExitCode(), 0);
    const std::vector<std::string>& lines = refusing->Finish();
    const std::vector<std::string> order = {"document refuses to close", "docman normal end", "event 0x80010007"};
    EXPECT_EQ(InOrder(lines, order), order) << "the refused quit sent nothing; the second one ended the program";
    EXPECT_EQ(WithPrefix(lines, "event 0x80010007").size(), 1u);

    auto failing = Start(Plan{.args = {a.string()}, .throwWhenIdle = true, .quitAfterStart = false});
    EXPECT_EQ(failing->ExitCode(), -1);
    const std::vector<std::string>& failed = failing->Finish();
    const std::vector<std::string> kept = {"docman ended by exception", "docman close buffer"};
    EXPECT_EQ(InOrder(failed, kept), kept) << "the buffer file is cut and kept for the next start";
    EXPECT_FALSE(Has(failed, "docman normal end"));
    EXPECT_FALSE(Has(failed, "event 0x80010007"));

    // A fault ends the program at once; the disk buffer is cut once on the way out.
    auto faulting = Start(Plan{.args = {a.string()}, .faultWhenIdle = true, .quitAfterStart = false});
    EXPECT_EQ(faulting->ExitCode(), -1000) << "the program ended with the fault";
    const std::vector<std::string>& faulted = faulting->Finish();
    EXPECT_EQ(WithPrefix(faulted, "disk buffer cut after fault").size(), 1u);
    EXPECT_FALSE(Has(faulted, "docman normal end"));
}

TEST_F(ProgramTest, BadInputIsReportedAndTheRestStillOpens)
{
    const fs::path a = Recording("a.kelkym");
    std::ofstream(Document("notes.kelkym")) << "just some text\n";
    std::ofstream(Document("notes.txt")) << "just some text\n";
    // Settings that do not parse, a module cut short and one without a version table.
    const fs::path settings(NarrowProgram(UserSettingsPath().View()));
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "<settings><unclosed";
    const fs::path fixtures = SHELL_FIXTURE_DIR;
    fs::copy_file(fixtures / "NoTable.kyxmod", m_root.Path() / "program" / "Modules" / "NoTable.kyxmod");
    std::ifstream whole(fixtures / "Accepted.kyxmod", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(m_root.Path() / "program" / "Modules" / "Damaged.kyxmod", std::ios::binary)
        << bytes.substr(0, bytes.size() / 3);

    auto run = Start(Plan{.args = {Document("gone.kelkym").string(), Document("notes.kelkym").string(), a.string(),
                                   Document("notes.txt").string()}});
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "opened a.kelkym iconic=0"));
    EXPECT_TRUE(Has(lines, "event 0x80010001")) << "the program keeps running";
    const std::vector<std::string> boxes = WithPrefix(lines, "box ");
    const std::vector<std::string> wanted = {
        "A settings file could not be read", "Damaged", "NoTable", "gone.kelkym\" named on the command line does not exist",
        "could not be opened", "notes.txt\": it is no kind of file that Kymar opens"};
    for (const std::string& part : wanted) {
        bool found = false;
        for (const std::string& box : boxes)
            found = found || box.find(part) != std::string::npos;
        EXPECT_TRUE(found) << "no box tells of " << part << ::testing::PrintToString(boxes);
    }
    const std::vector<std::string> log = BootLog();
    EXPECT_TRUE(HasPrefix(log, "A settings file could not be read"));
    EXPECT_TRUE(HasPrefix(log, "The file \"" + Document("gone.kelkym").string() + "\" named on the command line"));
    EXPECT_TRUE(Has(log, "The file was not opened: >" + Document("notes.kelkym").string() + "<"));
    EXPECT_TRUE(HasPrefix(log, "Kymar cannot open \"" + Document("notes.txt").string()));
    size_t keptAside = 0;
    for (const auto& entry : fs::directory_iterator(settings.parent_path()))
        keptAside += entry.path().filename() != settings.filename();
    EXPECT_GE(keptAside, 1u) << "the unreadable settings file is kept aside";
}

// ---- the application's commands ---------------------------------------------------------

// The menu id of the application's command with this number, as the main window knows it.
UINT AppMenuId(KymarApp& application, uint16_t number)
{
    const TQuonId wanted = Quon::MakeQuonId(QueryDynamicId(Quon::kAppCommandFamily), number);
    for (const auto& command : application.MenuCommands()) {
        TQuonId id = 0;
        ULONG menuId = 0;
        if (SUCCEEDED(command->GetId(&id)) && id == wanted && SUCCEEDED(command->GetMenuCommandId(&menuId)))
            return UINT(menuId);
    }
    return 0;
}

// What a menu item of the main window shows of a command.
class ItemState final : public TCommandEnabler {
public:
    using TCommandEnabler::TCommandEnabler;
    void SetText(const char16_t*) override {}
    void SetCheck(int) override {}
};

class SectionCounter final : public IQuonConfigDialog {
public:
    int count = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonConfigDialog::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT AddConfigInfo(IQuonConfigInfo*) override
    {
        ++count;
        return S_OK;
    }
};

class PlainView final : public TWindow, public TView {
public:
    explicit PlainView(TDocument& document) : TWindow(nullptr, u"view"), TView(document) {}
    const char16_t* GetViewName() override { return u"Plain"; }
    TWindow* GetWindow() override { return this; }
};

// A user at the main window: the window commands, a view, the configuration report by
// both routes, the start-up preferences and files dropped on the frame.
void UseTheMainWindow(const std::vector<std::u16string>& dropped)
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    KymarMDIFrame* frame = application ? application->Frame() : nullptr;
    TMDIClient* client = frame ? frame->GetMDIClient() : nullptr;
    TDocManager* manager = application ? application->GetDocManager() : nullptr;
    if (!client || !manager || manager->GetDocuments().empty() || !application->Commands()) {
        Report("no main window with a document");
        return;
    }
    const auto command = [&](UINT id) {
        frame->SendMessage(WM_COMMAND, id);
        application->PumpWaitingMessages();
        application->DeleteCondemned();
    };
    const auto state = [&](uint16_t number) {
        ItemState item(AppMenuId(*application, number), frame->GetHandle());
        frame->SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&item));
        const size_t windows = client->GetMDIChildren().size();
        return std::string(item.IsEnabled() ? "on" : "off") + " with " + std::to_string(windows) + " windows";
    };

    Report("tile " + state(AppCommand::kTile));
    TDocument* document = manager->GetDocuments().front();
    document->InitView(new PlainView(*document));
    Report("tile " + state(AppCommand::kTile));
    command(AppMenuId(*application, AppCommand::kCloseAll));
    Report("after close all: tile " + state(AppCommand::kTile));

    command(AppMenuId(*application, AppCommand::kConfigReport));
    auto* report = dynamic_cast<ShowConfigDlg*>(application->Commands()->ConfigReport());
    SectionCounter own;
    application->Application()->EnumConfigInfos(&own);
    if (report)
        Report("report with " + std::to_string(report->Tabs().GetCount()) + " tabs, the application object's own " +
               std::to_string(own.count) + (report->IsWindowVisible() ? ", shown" : ", hidden"));
    command(AppCommand::kCmConfigReport);
    auto* again = dynamic_cast<ShowConfigDlg*>(application->Commands()->ConfigReport());
    Report(std::string(again && again == report ? "the same report" : "another report") + " with " +
           std::to_string(again ? again->Tabs().GetCount() : 0) + " tabs");

    command(AppMenuId(*application, AppCommand::kStartupPreferences));

    const size_t before = manager->GetDocuments().size();
    SimulateFileDrop(frame->GetHandle(), dropped, TPoint(20, 20));
    application->PumpWaitingMessages();
    Report("the drop added " + std::to_string(manager->GetDocuments().size() - before) + " documents");
}

TEST_F(ProgramTest, CommandsOfTheMainWindowReachTheApplication)
{
    const fs::path a = Recording("a.kelkym");
    const fs::path b = Recording("b.kelkym");
    std::ofstream(Document("notes.txt")) << "just some text\n";
    const std::vector<std::u16string> dropped = {Utf8ToUtf16(b.string()), Utf8ToUtf16(Document("notes.txt").string())};
    auto run = Start(Plan{.args = {a.string()}, .atStartupDone = [dropped] { UseTheMainWindow(dropped); }});
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();

    const std::vector<std::string> windows = {"tile off with 0 windows", "framework face asked of a recording",
                                              "tile on with 1 windows", "after close all: tile off with 0 windows"};
    EXPECT_EQ(InOrder(lines, windows), windows) << "a view gets a document window; the window commands follow";
    const std::vector<std::string> reports = WithPrefix(lines, "report with ");
    ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(lines);
    std::smatch counts;
    const std::regex kReport(R"(report with (\d+) tabs, the application object's own (\d+), shown)");
    ASSERT_TRUE(std::regex_match(reports[0], counts, kReport)) << reports[0];
    EXPECT_GT(std::stoi(counts[1]), std::stoi(counts[2])) << "the hardware's and the documents' sections are there too";
    EXPECT_TRUE(Has(lines, "the same report with " + counts[1].str() + " tabs")) << "brought forward, not made again";
    EXPECT_TRUE(Has(lines, "scan-skip dialog over the main window"));

    EXPECT_TRUE(Has(lines, "opened b.kelkym iconic=0"));
    EXPECT_TRUE(Has(lines, "the drop added 1 documents"));
    EXPECT_TRUE(WithPrefix(lines, "box ").empty()) << "a dropped file that nothing opens is left alone";
}

// Every item of a menu as its path of texts ("Setup|Channel Settings\tCtrl+Y"), separators as "-".
void ReportMenu(HMENU menu, const std::string& path)
{
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        HMENU popup = GetSubMenu(menu, i);
        const bool separator = !popup && (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR);
        const std::string item = path + (separator ? "-" : NarrowProgram(GetMenuString(menu, UINT(i), MF_BYPOSITION)));
        Report("menu " + item);
        if (popup)
            ReportMenu(popup, item + "|");
    }
}

// The main window's menus and toolbar buttons with the commands behind them.
void ReportMenusAndToolbars()
{
    KymarMDIFrame* frame = GetKymarMDIFrame();
    if (!frame)
        return;
    ReportMenu(frame->GetMenu(), "");
    for (const auto& toolBar : frame->ToolBars().ToolBars())
        for (const TBBUTTON& button : toolBar->Records()) {
            Kel::COMPtr<IQuonCommand> command;
            TQuonId id = 0;
            if (button.idCommand && SUCCEEDED(GetCommandRegistry()->GetCommandByMenuId(UINT(button.idCommand),
                                                                                        command.ClearForOutput())))
                command->GetId(&id);
            if (id)
                Report("button " + Hex(id) + " on [" + NarrowProgram(toolBar->Name().View()) + "]");
        }
}

TEST_F(ProgramTest, TheRecordingsCommandsJoinTheMenusAndToolbarsWhileARecordingIsOpen)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
    plan.atStartupDone = [] {
        GetApplicationObject()->PumpWaitingMessages();
        ReportMenusAndToolbars();
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    ASSERT_TRUE(Has(lines, "documents 1 flags 0x00000000")) << ::testing::PrintToString(lines);

    EXPECT_EQ(WithPrefix(lines, "menu bar "),
              (std::vector<std::string>{"menu bar File", "menu bar Edit", "menu bar Setup", "menu bar Commands",
                                        "menu bar Macro", "menu bar Window", "menu bar Help"}));
    for (const char* item : {"menu Setup|Channel Settings\tCtrl+Y", "menu Setup|Trigger",
                             "menu Commands|Set Marker|Minimum Point",
                             "menu Commands|Add Comment\tCtrl+K", "menu Macro|Macro Commands|Stop Sampling",
                             "menu Window|Data Pad", "menu Window|DVM|Channel 16", "menu Window|Tile",
                             "menu Help|About Kymar"})
        EXPECT_TRUE(Has(lines, item)) << item;
    // The skeleton's placeholders order the groups and its separators part them.
    std::vector<std::string> file;
    for (const std::string& line : WithPrefix(lines, "menu File|"))
        file.push_back(line.substr(10));
    EXPECT_EQ(file, (std::vector<std::string>{"&New\tCtrl+N", "&Open...\tCtrl+O", "Append", "-", "&Close", "-",
                                              "&Save\tCtrl+S", "Save &As...", "Save Selection", "-", "Page Setup",
                                              "Print Preview", "Print...\tCtrl+P", "-", "Exit"}));
    std::vector<std::string> edit;
    for (const std::string& line : WithPrefix(lines, "menu Edit|"))
        edit.push_back(line.substr(10));
    EXPECT_EQ(edit, (std::vector<std::string>{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "-", "Cut Kymar Data\tCtrl+X",
                                              "Copy Kymar Data\tCtrl+C", "Paste\tCtrl+V", "Paste at End\tCtrl+Shift+V",
                                              "Clear\tDel", "Select All\tCtrl+A", "-", "Clear Channel", "-",
                                              "Default Settings", "Preferences", "Preferences|Dravex start-up...",
                                              "Preferences|Data buffering...", "Preferences|Menus",
                                              "Preferences|Controls", "Preferences|Cursor",
                                              "Preferences|External Trigger Options"}));
    // Toolbar-only and hidden commands stay out of the menus.
    EXPECT_FALSE(HasPrefix(lines, "menu Window|New Data Pad Miniwindow"));
    EXPECT_FALSE(HasPrefix(lines, "menu Start"));

    // Commands with a picture get a button on the main toolbar; start/stop has its own.
    for (const char* button : {"button 0x80170000 on []", "button 0x80150020 on []", "button 0x80150021 on []",
                               "button 0x80170009 on []", "button 0x80150024 on []", "button 0x80150028 on []",
                               "button 0x8015022E on []", "button 0x80150247 on [StartStopToolbar]"})
        EXPECT_TRUE(Has(lines, button)) << button << " " << ::testing::PrintToString(WithPrefix(lines, "button "));
}

// What the document keeps of its selection, read through its data object.
std::string SelectionOf(const DocumentWindow& window)
{
    Kel::COMPtr<IAutoKymarDoc> document;
    if (IUnknown* data = window.view ? window.view->Faces().GetDocDataInfo() : nullptr)
        data->QueryInterface(IAutoKymarDoc::iid, document.ClearForOutputVoid());
    Kel::COMPtr<IAutoKymarSelection> selection;
    if (!document || FAILED(document->GetSelection(selection.ClearForOutput())) || !selection)
        return "none";
    ULONG start = 0, end = 0, mask = 0;
    selection->GetRange(&start, &end);
    selection->GetChannelMask(&mask);
    return std::to_string(start) + " " + std::to_string(end) + " channels " + Hex(mask);
}

TEST_F(ProgramTest, TheDemoRecordingScrollsZoomsAndSelectsAsTheUserWorksItsWindow)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
    plan.atStartupDone = [] {
        PumpSome();
        const std::vector<DocumentWindow> windows = DocumentWindows();
        if (windows.size() != 1 || !windows[0].recording || !windows[0].recording->Row(0)) {
            Report("no recording window");
            return;
        }
        Kymar::KymarWindowView& recording = *windows[0].recording;
        const TDocument& document = windows[0].view->OwlDocument();
        const TDocTemplate* docTemplate = document.GetTemplate();
        Report("document " + FileName(document.GetDocPath()) + " of " +
               (docTemplate ? NarrowProgram(docTemplate->GetDescription()) + " " + NarrowProgram(docTemplate->GetFileFilter()) : "none"));
        Kymar::TimeScalePane& section = *recording.Section(0);
        Kymar::TKymarChannelDataPane& pane = *recording.Row(0)->MainPane();
        const HWND handle = pane.GetHandle();
        const TRect area = pane.GetClientRect();
        // The wheel turns with the pointer over the channel's data.
        auto wheel = [&](WPARAM keys, int delta) {
            SimulateWheel(handle, TPoint(area.Width() / 2, area.Height() / 2), delta, keys);
            PumpSome();
        };

        const int32_t start = section.RightEdge();
        wheel(0, -120);
        const int32_t right = section.RightEdge();
        wheel(0, 120);
        Report("scroll " + std::to_string(right - start) + " " + std::to_string(section.RightEdge() - right) +
               " step " + std::to_string(section.LineStep()));

        const std::string text = NarrowProgram(section.CompressionText().View());
        wheel(MK_CONTROL, -120);
        Report("compression " + text + " " + NarrowProgram(section.CompressionText().View()));

        Report("selection before " + SelectionOf(windows[0]));
        const TPoint from(area.Width() / 4, area.Height() / 4);
        const TPoint to(area.Width() / 2, area.Height() / 2);
        auto positionAt = [&](int x) {
            uint32_t position = 0;
            section.PixelToPositionAndTick(section.RightEdge() + x - section.Width(), position);
            return position;
        };
        Report("dragged " + std::to_string(positionAt(from.x)) + " " + std::to_string(positionAt(to.x)));
        SimulateMouse(handle, WM_LBUTTONDOWN, from, MK_LBUTTON);
        SimulateMouse(handle, WM_MOUSEMOVE, TPoint((from.x + to.x) / 2, (from.y + to.y) / 2), MK_LBUTTON);
        SimulateMouse(handle, WM_MOUSEMOVE, to, MK_LBUTTON);
        SimulateMouse(handle, WM_LBUTTONUP, to);
        PumpSome();
        Report("selection after " + SelectionOf(windows[0]));
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    ASSERT_FALSE(Has(lines, "no recording window")) << ::testing::PrintToString(lines);
    // The first template whose filter takes the name: the one of all the program's files.
    EXPECT_TRUE(Has(lines, "document kymar-demo.kelkym of Kymar files *.kelkym;*.kelset"))
        << ::testing::PrintToString(WithPrefix(lines, "document "));

    // A notch towards the user scrolls a line to the right, one away scrolls back.
    const std::vector<std::string> scroll = WithPrefix(lines, "scroll ");
    ASSERT_EQ(scroll.size(), 1u);
    int right = 0, back = 0, step = 0;
    std::string word;
    std::istringstream(scroll[0].substr(7)) >> right >> back >> word >> step;
    EXPECT_GT(step, 0) << scroll[0];
    EXPECT_EQ(right, step) << scroll[0];
    EXPECT_EQ(back, -step) << scroll[0];
    // With Ctrl the notch compresses one step instead.
    EXPECT_TRUE(Has(lines, "compression 1:1 2:1")) << ::testing::PrintToString(WithPrefix(lines, "compression "));

    // The drag selects its span of channel 0 in the document, which had no selection.
    EXPECT_TRUE(Has(lines, "selection before 0 0 channels 0x00000000"))
        << ::testing::PrintToString(WithPrefix(lines, "selection "));
    const std::vector<std::string> dragged = WithPrefix(lines, "dragged ");
    ASSERT_EQ(dragged.size(), 1u);
    ULONG from = 0, to = 0;
    std::istringstream(dragged[0].substr(8)) >> from >> to;
    EXPECT_LT(from, to) << dragged[0];
    EXPECT_TRUE(Has(lines, "selection after " + dragged[0].substr(8) + " channels 0x00000001"))
        << dragged[0] << " " << ::testing::PrintToString(WithPrefix(lines, "selection "));
    EXPECT_TRUE(WithPrefix(lines, "box ").empty()) << "nothing asked the user";
}

TEST_F(ProgramTest, AMacroPlaysIntoTheDemoRecordingThroughTheProgramsPlayer)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    Plan plan{.args = {"/analysis", demo.string()}, .quitAfterStart = false, .programParts = true};
    plan.atStartupDone = [] {
        // Played at the first idle time, outside the start-up's event: observers attached
        // inside an event hear only later ones.
        ProgramParts& parts = GetProgramParts();
        parts.documentIdle = [real = parts.documentIdle, played = false](TDocument& document, long count) mutable {
            if (real)
                real(document, count);
            if (std::exchange(played, true))
                return;
            PlayAMacroIntoTheRecording(u"kymar-demo.kelkym", Report);
            // The played comment changed the recording: it is not saved.
            SetMessageBoxAnswerer([](const MessageBoxRequest& box) {
                Report("box " + NarrowProgram(box.caption));
                return IDNO;
            });
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
        };
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    std::string told;
    for (const std::string& line : lines)
        if (line.rfind("command ", 0) != 0 && line.rfind("event ", 0) != 0)
            told += line + "\n";
    ASSERT_TRUE(Has(lines, "macro events 28 29")) << told;
    const std::vector<std::string> before = WithPrefix(lines, "comments before ");
    ASSERT_EQ(before.size(), 1u);
    const int count = std::stoi(before[0].substr(16));
    EXPECT_TRUE(Has(lines, "comments after " + std::to_string(count + 1))) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "selection 100 300 mask 1")) << ::testing::PrintToString(WithPrefix(lines, "selection "));
    EXPECT_TRUE(Has(lines, "playing after no"));
}

TEST_F(ProgramTest, AutomationMakesAChannelComputedByTheArithmeticModuleOfTheRunTree)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    const fs::path extensions = fs::path("Essential Files") / "Standard Extensions";
    fs::copy_file(fs::path(KYMAR_DIST_DIR) / extensions / "Arithmetic.kyxmod",
                  m_root.Path() / "program" / extensions / "Arithmetic.kyxmod");
    Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
    plan.atStartupDone = [] {
        ReportAnArithmeticChannel(u"kymar-demo.kelkym", u"Ch1*0.5", Report);
        // The calculation changed the document: it is not saved.
        SetMessageBoxAnswerer([](const MessageBoxRequest& box) {
            Report("box " + NarrowProgram(box.caption));
            return IDNO;
        });
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    ASSERT_TRUE(Has(lines, "set 0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "calc text =Ch1*0.5")) << ::testing::PrintToString(WithPrefix(lines, "calc text"));
    EXPECT_TRUE(Has(lines, "values 200 200 halves 200")) << ::testing::PrintToString(WithPrefix(lines, "differs"));
}

TEST_F(ProgramTest, TheArithmeticModuleOfTheRunTreeOffersTheEventFunctions)
{
    const fs::path extensions = fs::path("Essential Files") / "Standard Extensions";
    fs::copy_file(fs::path(KYMAR_DIST_DIR) / extensions / "Arithmetic.kyxmod",
                  m_root.Path() / "program" / extensions / "Arithmetic.kyxmod");
    Plan plan{.args = {"/analysis"}, .programParts = true};
    plan.atStartupDone = [] { ReportEnumeratorClasses(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    for (const char* expected :
         {"enum class EventInterpolator: EventInterp EvInterp",
          "enum class EventPeriod: ePeriod EventFrequency eFreq EventRate eRate",
          "enum class EventMax: eMax EventMin eMin EventHeight eHeight EventOTMPTTM eOTMPTTM EventMean eMean "
          "EventVariance eVariance EventIntegral eIntegral EventMaxDerivative eMaxDeriv EventMinDerivative eMinDeriv",
          "enum class EventCount: eCount", "enum class NaNEventSkip: nanskip skipnan"})
        EXPECT_TRUE(Has(lines, expected)) << expected << "\n" << ::testing::PrintToString(WithPrefix(lines, "enum class"));
}

TEST_F(ProgramTest, AChannelComputedFromThePeriodOfAnothersPeaksHoldsWhatTheModuleGivesInProcess)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    const fs::path extensions = fs::path("Essential Files") / "Standard Extensions";
    fs::copy_file(fs::path(KYMAR_DIST_DIR) / extensions / "Arithmetic.kyxmod",
                  m_root.Path() / "program" / extensions / "Arithmetic.kyxmod");
    Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
    plan.atStartupDone = [] {
        ReportAnArithmeticChannel(u"kymar-demo.kelkym", u"EvInterp(EventPeriod(peakcyc(Ch1,0.5)))", Report);
        SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    ASSERT_TRUE(Has(lines, "set 0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "calc text =EvInterp(EventPeriod(peakcyc(Ch1,0.5)))"))
        << ::testing::PrintToString(WithPrefix(lines, "calc text"));
    // The demo's pulses come 1.2 times a second: after the first, 0.833 s periods.
    const auto compared = WithPrefix(lines, "in process");
    ASSERT_EQ(compared.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(compared.front().starts_with("in process 3000 of 3000 of 3000 finite ")) << compared.front();
    EXPECT_GT(std::stoi(compared.front().substr(compared.front().rfind(' ') + 1)), 2000) << compared.front();
}

TEST_F(ProgramTest, CommandsRecordedOnOneRecordingReplayOnAnotherOfTheSameFile)
{
    const fs::path first = m_root.Path() / "recorded.kelkym";
    const fs::path second = m_root.Path() / "replayed.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, first);
    fs::copy_file(KYMAR_DEMO_RECORDING, second);
    Plan plan{.args = {"/analysis", first.string(), second.string()}, .quitAfterStart = false, .programParts = true};
    plan.atStartupDone = [] {
        ProgramParts& parts = GetProgramParts();
        parts.documentIdle = [real = parts.documentIdle, played = false](TDocument& document, long count) mutable {
            if (real)
                real(document, count);
            if (std::exchange(played, true))
                return;
            RecordInOneRecordingAndReplayInTheOther(u"recorded.kelkym", u"replayed.kelkym", Report);
            SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
        };
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    std::string told;
    for (const std::string& line : lines)
        if (line.rfind("command ", 0) != 0 && line.rfind("event ", 0) != 0)
            told += line + "\n";
    ASSERT_TRUE(Has(lines, "recording yes")) << told;
    EXPECT_TRUE(Has(lines, "comment edited yes")) << told;
    EXPECT_TRUE(Has(lines, "comment deleted yes")) << told;
    EXPECT_TRUE(Has(lines, "recorded steps 13")) << told;
    EXPECT_TRUE(Has(lines, "replayed yes")) << told;
    const std::vector<std::string> before = WithPrefix(lines, "before state ");
    const std::vector<std::string> recorded = WithPrefix(lines, "recorded state ");
    const std::vector<std::string> replayed = WithPrefix(lines, "replayed state ");
    ASSERT_EQ(before.size(), 1u) << told;
    ASSERT_EQ(recorded.size(), 1u) << told;
    ASSERT_EQ(replayed.size(), 1u) << told;
    // Every command changed the recording it was given to.
    for (const char* change : {"[First, edited at", "[Third at", "[At the selection at", "'Renamed'", "channels 1 of", "segments 3", "selection 132072 133072 mask 1"})
        EXPECT_NE(recorded[0].find(change), std::string::npos) << change << " in " << recorded[0];
    EXPECT_EQ(recorded[0].find("[Second at"), std::string::npos) << recorded[0];
    EXPECT_NE(before[0].substr(13), recorded[0].substr(15));
    EXPECT_EQ(recorded[0].substr(15), replayed[0].substr(15)) << "the same comments, channels and selection";
    EXPECT_TRUE(HasPrefix(lines, "written bytes ") && WithPrefix(lines, "written bytes ").front().ends_with(" equal"))
        << told;
}

TEST_F(ProgramTest, RepeatBlocksAndWaitsOfAMacroRunInTheProgram)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    Plan plan{.args = {"/analysis", demo.string()}, .quitAfterStart = false, .programParts = true};
    plan.atStartupDone = [] {
        ProgramParts& parts = GetProgramParts();
        parts.documentIdle = [real = parts.documentIdle, played = false](TDocument& document, long count) mutable {
            if (real)
                real(document, count);
            if (std::exchange(played, true))
                return;
            PlayBlocksAndWaitsIntoTheRecording(u"kymar-demo.kelkym", Report);
            SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDNO; });
            PostMessage(FrameWindow(), WM_CLOSE, 0, 0);
        };
    };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    std::string told;
    for (const std::string& line : lines)
        if (line.rfind("command ", 0) != 0 && line.rfind("event ", 0) != 0)
            told += line + "\n";
    EXPECT_TRUE(Has(lines, "repeat added 3")) << told;
    EXPECT_TRUE(Has(lines, "wait text Macro waiting for 0:00:02")) << told;
    EXPECT_TRUE(Has(lines, "wait added 1")) << told;
    const std::vector<std::string> took = WithPrefix(lines, "wait took ");
    ASSERT_EQ(took.size(), 1u) << told;
    const int tenths = std::stoi(took[0].substr(10));
    // The window layer's timers may fire a few milliseconds early.
    EXPECT_GE(tenths, 19) << "the wait lasts its 2 s";
    EXPECT_LT(tenths, 100);
    EXPECT_TRUE(Has(lines, "playing after no")) << told;
}

TEST_F(ProgramTest, AFindRequestAndFindNextMoveTheSelectionToEachRiseAboveALevel)
{
    const DemoRun run = RunOnTheDemoRecording([] {
        FindDataAboveInTheRecording(u"kymar-demo.kelkym", Report);
    });
    const std::vector<std::string>& lines = run.lines;
    const std::string& told = run.told;
    EXPECT_TRUE(Has(lines, "request kept yes")) << told;
    const std::vector<std::string> expected = WithPrefix(lines, "expected ");
    ASSERT_EQ(expected.size(), 1u) << told;
    std::istringstream ticks(expected[0].substr(9));
    long first = -1, second = -1;
    ticks >> first >> second;
    ASSERT_GE(first, 0) << told;
    ASSERT_GE(second, 0) << told;
    EXPECT_TRUE(Has(lines, "after the request " + std::to_string(first) + " mask 2")) << told;
    EXPECT_TRUE(Has(lines, "after find next " + std::to_string(second) + " mask 2")) << told;
    // The request asks for the found point at the window's left edge.
    const std::vector<std::string> shown = WithPrefix(lines, "window shows ");
    ASSERT_FALSE(shown.empty()) << told;
    EXPECT_NEAR(std::stol(shown[0].substr(13)), second, 2) << told;
}

TEST_F(ProgramTest, TheFindCommandsDialogAndTheWaitStepsDialogAnswerInTheProgram)
{
    const DemoRun run = RunOnTheDemoRecording([] {
        FindThroughTheDialogInTheRecording(u"kymar-demo.kelkym", Report);
        RecordAWaitStepInTheRecording(u"kymar-demo.kelkym", Report);
    });
    const std::vector<std::string>& lines = run.lines;
    const std::string& told = run.told;
    EXPECT_TRUE(Has(lines, "request before no")) << told;
    EXPECT_TRUE(Has(lines, "dialog channel Current channel")) << told;
    EXPECT_TRUE(Has(lines, "dialog criterion 0 0")) << told;
    EXPECT_TRUE(Has(lines, "request after yes")) << told;
    EXPECT_TRUE(Has(lines, "stored channel 1")) << told;
    const std::vector<std::string> expected = WithPrefix(lines, "expected ");
    ASSERT_EQ(expected.size(), 1u) << told;
    const long first = std::stol(expected[0].substr(9));
    ASSERT_GE(first, 0) << told;
    EXPECT_TRUE(Has(lines, "selection at " + std::to_string(first))) << told;
    // The wait step: one step of 3 s recorded.
    EXPECT_TRUE(Has(lines, "recording yes")) << told;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "answered yes"), 2) << told;
    EXPECT_TRUE(Has(lines, "steps 1")) << told;
    EXPECT_TRUE(Has(lines, "wait mode 0 seconds 3")) << told;
    // The repeat-select-every block: the dialog does not add, and its block is recorded.
    EXPECT_TRUE(Has(lines, "repeat dialog ok OK")) << told;
    EXPECT_TRUE(Has(lines, "repeat answered yes")) << told;
    EXPECT_TRUE(Has(lines, "block search kind 1")) << told;
}

TEST_F(ProgramTest, ASettingsDialogAnsweredWhileAMacroRecordsIsOneStep)
{
    const DemoRun run = RunOnTheDemoRecording([] {
        RecordTheDisplaySettingsInTheRecording(u"kymar-demo.kelkym", Report);
    });
    const std::vector<std::string>& lines = run.lines;
    const std::string& told = run.told;
    EXPECT_TRUE(Has(lines, "recording yes")) << told;
    EXPECT_TRUE(Has(lines, "display answered yes")) << told;
    EXPECT_TRUE(Has(lines, "comments shown changed yes")) << told;
    // One composite holding the one change; its parts are not recorded again.
    EXPECT_TRUE(Has(lines, "display steps 80010014(1)")) << told;
}

TEST_F(ProgramTest, TheMenuEditorOpensFromItsCommandAndTheMenuBarShowsItsChanges)
{
    const DemoRun run = RunOnTheDemoRecording([] {
        EditTheMenusOfTheRecording(u"kymar-demo.kelkym", Report);
        GetApplicationObject()->PumpWaitingMessages();
        ReportMenusAndToolbars();
    });
    const std::vector<std::string>& lines = run.lines;
    const std::string& told = run.told;
    EXPECT_TRUE(Has(lines, "editor found the item yes")) << told;
    EXPECT_TRUE(Has(lines, "editor answered yes")) << told;
    EXPECT_TRUE(Has(lines, "menu Commands|Add Comment\tCtrl+Shift+K")) << told;
    EXPECT_FALSE(Has(lines, "menu Commands|Add Comment\tCtrl+K")) << told;
    EXPECT_TRUE(Has(lines, "menu Commands|Find\tCtrl+F")) << told;
    EXPECT_FALSE(HasPrefix(lines, "menu Commands|Find Next")) << told;
}

TEST_F(ProgramTest, AMacroThatPlaysItselfByNameIsRefusedOnceAndPlaysTheRest)
{
    const DemoRun run = RunOnTheDemoRecording([] {
        PlayAMacroThatPlaysItselfByName(u"kymar-demo.kelkym", Report);
    });
    const std::vector<std::string>& lines = run.lines;
    const std::string& told = run.told;
    EXPECT_TRUE(Has(lines, "played yes")) << told;
    EXPECT_TRUE(Has(lines, "by name added 2")) << told;
    EXPECT_TRUE(Has(lines, "refusals 1")) << told;
    EXPECT_TRUE(Has(lines, "still playing no")) << told;
}

// The user's preferences as the program reads them; "RestoreSettings" counts only beside
// the other three.
void WriteUserPreferences(bool restoreSettings)
{
    constexpr char16_t kKey[] = u"SOFTWARE\\Kelvane\\Kymar";
    registry::SetString(HKEY_CURRENT_USER, kKey, u"Version", u"v0");
    registry::SetString(HKEY_CURRENT_USER, kKey, u"DiskBufDrive", u"");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LSTATUS(ERROR_SUCCESS));
    for (const auto& [name, value] : {std::pair<const char16_t*, DWORD>{u"DiskBufUpdate", 1},
                                      std::pair<const char16_t*, DWORD>{u"RestoreSettings", restoreSettings ? 1u : 0u}})
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

TEST_F(ProgramTest, DefaultsTakenFromARecordingAreSavedAsTheMainWindowEndsWhenTheUserAsks)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore settings" : "keep no settings");
        WriteUserPreferences(restore);
        Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
        plan.atStartupDone = [] {
            TDocManager* manager = GetApplicationObject()->GetDocManager();
            Kymar::KymarDocumentClass* documents = Kymar::GetKymarDocumentClass();
            if (!manager || manager->GetDocuments().empty())
                return;
            // The document's own storage face, as its Default Settings command gives it.
            if (auto* recording = dynamic_cast<Kymar::DKymarDocument*>(manager->GetDocuments().front())) {
                const HRESULT taken =
                    documents->SetDefaultSettingsFromDocument(static_cast<IPersistStorageDocument*>(recording));
                if (FAILED(taken))
                    Report("defaults not taken " + Hex(unsigned(taken)));
            }
            // Only the save at the end may leave the file.
            const Kel::String path = Kymar::KymarDocumentClass::UserDefaultSettingsPath();
            fs::remove(NarrowProgram(path.View()));
            Report(std::string("defaults from the recording ") + (documents->DefaultsFromDocument() ? "yes" : "no") +
                   " at " + NarrowProgram(path.View()));
        };
        auto run = Start(plan);
        EXPECT_EQ(run->ExitCode(), 0);
        const std::vector<std::string> taken = WithPrefix(run->Finish(), "defaults from the recording ");
        ASSERT_EQ(taken.size(), 1u);
        ASSERT_EQ(taken[0].rfind("defaults from the recording yes at ", 0), 0u) << taken[0];
        const fs::path saved = taken[0].substr(std::string("defaults from the recording yes at ").size());
        EXPECT_EQ(fs::exists(saved), restore) << saved;
        const std::vector<std::string> boxes = WithPrefix(run->Finish(), "box ");
        EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
    }
}

// The memory kept for decoded blocks: the machine's default, or the user's "BlockMemoryMB".
TEST_F(ProgramTest, TheDiscardHeapTakesItsBudgetFromTheUsersSettingAtStartUp)
{
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    const uint64_t defaultMiB = KelUtil::DefaultDiscardBudget(memory) >> 20;
    for (const DWORD mib : {0u, 96u}) {
        SCOPED_TRACE(mib);
        WriteUserPreferences(false);
        if (mib != 0) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Kelvane\\Kymar", 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr),
                      LSTATUS(ERROR_SUCCESS));
            RegSetValueExW(key, u"BlockMemoryMB", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mib), sizeof mib);
            RegCloseKey(key);
        }
        Plan plan{.args = {"/analysis"}, .programParts = true};
        plan.atStartupDone = [] {
            Report("block memory " + std::to_string(KelUtil::TheDiscardHeap().Budget() >> 20) + " MiB");
        };
        auto run = Start(plan);
        EXPECT_EQ(run->ExitCode(), 0);
        EXPECT_EQ(WithPrefix(run->Finish(), "block memory "),
                  std::vector<std::string>{"block memory " + std::to_string(mib ? mib : defaultMiB) + " MiB"});
    }
}

// ---- the disk buffer ---------------------------------------------------------------------

// A user's click on a control of a dialog, near its left edge where a check box has its box.
void Press(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    RECT client{};
    GetClientRect(control, &client);
    const TPoint at(std::min<int>(6, client.right / 2), client.bottom / 2);
    SimulateMouse(control, WM_LBUTTONDOWN, at, MK_LBUTTON);
    SimulateMouse(control, WM_LBUTTONUP, at);
}

// Answers the dialogs with these captions in turn, each once it is up, as a user would.
class DialogAnswers final : public TWindow {
public:
    using Answer = std::pair<std::u16string, std::function<void(HWND)>>;
    explicit DialogAnswers(std::vector<Answer> answers)
        : TWindow(static_cast<TWindow*>(nullptr)), m_answers(std::move(answers))
    {
        if (Create())
            SetTimer(1, 5);
    }

protected:
    void EvTimer(UINT) override
    {
        if (m_next >= m_answers.size())
            return;
        HWND dialog = FindWindow(nullptr, m_answers[m_next].first.c_str());
        if (dialog && ::IsWindowVisible(dialog))
            m_answers[m_next++].second(dialog);
    }

private:
    std::vector<Answer> m_answers;
    size_t m_next = 0;
};

// Where the disk buffer is and the preferences its dialog keeps.
void ReportDiskBuffer(const std::string& when)
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    const UserRegPrefs* prefs = application ? application->UserPrefs() : nullptr;
    if (!prefs)
        return;
    Report(when + ": buffer " + NarrowProgram(ProgramBufferFile()) + " | drive " + NarrowProgram(prefs->DiskBufferDrive().View()) +
           " | update " + (prefs->DiskBufferUpdate() ? "on" : "off"));
}

// What the disk-buffering dialog shows: the buffer's place, the drive chosen, its free
// space and the update check box.
void ReportDiskBufferingDialog(HWND dialog)
{
    const bool update = SendMessage(GetDlgItem(dialog, DiskBufferingDialog::kUpdate), BM_GETCHECK, 0, 0) == BST_CHECKED;
    Report("dialog shows " + NarrowProgram(GetWindowText(GetDlgItem(dialog, DiskBufferingDialog::kCurrentDrive))) + " | " +
           NarrowProgram(GetWindowText(GetDlgItem(dialog, DiskBufferingDialog::kDrive))) + " | " +
           NarrowProgram(GetWindowText(GetDlgItem(dialog, DiskBufferingDialog::kFreeSpace))) + " | update " +
           (update ? "on" : "off"));
}

// The data-buffering command by its three routes: the special access dialog, the
// application's command and the menu command.
void ChooseTheDiskBufferDrive()
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    KymarMDIFrame* frame = application ? application->Frame() : nullptr;
    if (!frame)
        return;
    ReportDiskBuffer("at the start");
    {
        // The automatic choice moves the buffer to the drive with the most free space.
        DialogAnswers answers({{u"Special access", [](HWND dialog) { Press(dialog, Quon::kAccessDataBuffering); }},
                               {u"Disk Buffering", [](HWND dialog) {
                                    ReportDiskBufferingDialog(dialog);
                                    Press(dialog, IDOK);
                                }}});
        frame->SendMessage(WM_COMMAND, Quon::kAccessDialogCommand);
    }
    ReportDiskBuffer("after the access dialog");
    {
        DialogAnswers answers({{u"Disk Buffering", [](HWND dialog) {
                                    ReportDiskBufferingDialog(dialog);
                                    Press(dialog, IDCANCEL);
                                }}});
        frame->SendMessage(WM_COMMAND, AppMenuId(*application, AppCommand::kDataBuffering));
    }
    ReportDiskBuffer("after the cancelled command");
    {
        // The second drive, without the regular updates.
        DialogAnswers answers({{u"Disk Buffering", [](HWND dialog) {
                                    SimulateKey(GetDlgItem(dialog, DiskBufferingDialog::kDrive), VK_DOWN);
                                    SimulateKey(GetDlgItem(dialog, DiskBufferingDialog::kDrive), VK_DOWN);
                                    Press(dialog, DiskBufferingDialog::kUpdate);
                                    ReportDiskBufferingDialog(dialog);
                                    Press(dialog, IDOK);
                                }}});
        frame->SendMessage(WM_COMMAND, AppCommand::kCmDataBuffering);
    }
    ReportDiskBuffer("after the menu command");
}

TEST_F(ProgramTest, TheDataBufferingCommandMovesTheDiskBufferToTheDriveChosenAndKeepsTheChoice)
{
    const std::string roomy = (m_root.Path() / "roomy").string() + "/";
    const std::string small = (m_root.Path() / "small").string() + "/";
    fs::create_directories(roomy);
    fs::create_directories(small);
    auto run = Start(Plan{.programParts = true, .atStartupDone = [roomy, small] {
                              UseFakeFixedDrives({{Utf8ToUtf16(roomy), 4096 * 1024}, {Utf8ToUtf16(small), 1024 * 1024}});
                              ChooseTheDiskBufferDrive();
                          }});
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(WithPrefix(lines, "box ").empty()) << ::testing::PrintToString(WithPrefix(lines, "box "));

    // Each line's buffer file, drive and update flag.
    std::map<std::string, std::array<std::string, 3>> buffer;
    const std::regex kBuffer(R"((.*): buffer (.*) \| drive (.*) \| update (on|off))");
    for (const std::string& line : lines)
        if (std::smatch m; std::regex_match(line, m, kBuffer))
            buffer[m[1]] = {m[2], m[3], m[4]};
    ASSERT_EQ(buffer.size(), 4u) << ::testing::PrintToString(lines);
    const std::string first = buffer["at the start"][0];
    // Until the user chooses, the buffer is in the user's cache folder.
    const std::string cache = (m_root.Path() / "cache").string() + "/";
    EXPECT_EQ(first.rfind(cache, 0), 0u) << first;

    EXPECT_EQ(WithPrefix(lines, "dialog shows "),
              (std::vector<std::string>{
                  "dialog shows " + cache + " | The drive with the most free space | " + roomy +
                      " has 4096 MB free | update on",
                  "dialog shows " + roomy + " | The drive with the most free space | " + roomy +
                      " has 4096 MB free | update on",
                  "dialog shows " + roomy + " | " + small + " | " + small + " has 1024 MB free | update off"}))
        << "the buffer's place, then the answers of each run";

    const std::array<std::string, 3>& automatic = buffer["after the access dialog"];
    EXPECT_EQ(automatic[0].rfind(roomy, 0), 0u) << automatic[0];
    EXPECT_EQ(automatic[1], "") << "no drive chosen";
    EXPECT_EQ(automatic[2], "on");
    EXPECT_EQ(buffer["after the cancelled command"], automatic) << "a cancelled dialog changes nothing";
    const std::array<std::string, 3>& chosen = buffer["after the menu command"];
    EXPECT_EQ(chosen[0].rfind(small, 0), 0u) << chosen[0];
    EXPECT_EQ(chosen[1], small);
    EXPECT_EQ(chosen[2], "off");
    for (const std::string& file : {first, automatic[0], chosen[0]})
        EXPECT_FALSE(fs::exists(file)) << file << ": a buffer file left behind";

    // The next start opens its buffer where the user chose.
    auto next = Start(Plan{.programParts = true, .atStartupDone = [] { ReportDiskBuffer("next start"); }});
    EXPECT_EQ(next->ExitCode(), 0);
    std::smatch m;
    const std::vector<std::string> again = WithPrefix(next->Finish(), "next start: ");
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(std::regex_match(again[0], m, kBuffer)) << again[0];
    EXPECT_EQ(m[2].str().rfind(small, 0), 0u) << again[0];
    EXPECT_EQ(m[3].str(), small);
    EXPECT_EQ(m[4].str(), "off");
}

// ---- a second start ----------------------------------------------------------------------

TEST_F(ProgramTest, ASecondStartHandsItsFilesToTheFirstAndEnds)
{
    const fs::path a = Recording("a.kelkym");
    // A path longer than the old 260-character limit of the hand-over, however short the
    // temporary folder is.
    std::string deep = std::string(120, 'd');
    while (Document(deep + "/far.kelkym").string().size() <= 300)
        deep += "/" + std::string(120, 'e');
    fs::create_directories(Document(deep));
    const fs::path far = Recording(deep + "/far.kelkym");
    ASSERT_GT(far.string().size(), 300u);
    auto first = Start(Plan{.quitAfterStart = false, .minimiseAndWait = true});
    ASSERT_TRUE(first->WaitFor("ready"));

    ChildProcess second("/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" a.kelkym gone.kelkym \"$2\" 2>&1", KYMAR_PROGRAM,
                                    Document("").string(), far.string()});
    std::string output, line;
    while (second.ReadLine(line))
        output += line + "\n";
    EXPECT_EQ(second.Wait(), 0) << output;
    EXPECT_NE(output.find("gone.kelkym"), std::string::npos) << "the missing file is named: " << output;

    EXPECT_EQ(first->ExitCode(), 0);
    const std::vector<std::string> opened = WithPrefix(first->Finish(), "opened ");
    EXPECT_EQ(opened, (std::vector<std::string>{"opened a.kelkym iconic=0", "opened far.kelkym iconic=0"}))
        << "restored, and only the existing files";
    EXPECT_TRUE(Has(BootLog(), "Loading file >" + a.string() + "<")) << "the path arrives absolute";
    EXPECT_TRUE(Has(BootLog(), "Loading file >" + far.string() + "<")) << "the long path arrives whole";
}

TEST_F(ProgramTest, ASecondStartThatNobodyAnswersSaysSoAndFails)
{
    Recording("a.kelkym");
    // A first instance that takes the connection and never answers.
    const std::string socketPath =
        (m_root.Path() / "runtime" / (std::string(Kymar::kInstanceName) + ".socket")).string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::chmod(socketPath.c_str(), 0600);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread silent([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer >= 0) {
            char buffer[4096];
            if (::read(peer, buffer, sizeof buffer) < 0) {
            }
            ::close(peer);
        }
    });

    ChildProcess second("/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" a.kelkym 2>&1", KYMAR_PROGRAM,
                                    Document("").string()});
    std::string output, line;
    while (second.ReadLine(line))
        output += line + "\n";
    EXPECT_EQ(second.Wait(), Kymar::kHandOffRefusedExitCode) << output;
    EXPECT_NE(output.find("did not take the hand-off"), std::string::npos) << output;
    silent.join();
    ::close(listener);
}

// ---- automation --------------------------------------------------------------------------

// A program of the user that drives the running program over the session bus; its replies.
std::vector<std::string> BusClient(const std::string& steps)
{
    ChildProcess client(Python(), {KYMAR_SOURCE_DIR "/platform/dbus/tests/bus_client.py", "com.kelvane.Kymar", steps});
    std::vector<std::string> replies;
    std::string line;
    while (client.ReadLine(line))
        replies.push_back(line);
    client.Wait();
    return replies;
}

TEST_F(ProgramTest, AnotherProgramDrivesTheRunningApplicationOverTheSessionBus)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-daemon)";
    const fs::path demo = Document("demo.kelkym");
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    auto run = Start(Plan{.args = {"/analysis", demo.string()},
                          .quitAfterStart = false,
                          .programParts = true,
                          .atStartupDone =
                              [] {
                                  if (PutFakeDataOnClipboard(&Report))
                                      Report("ready");
                              },
                          .atClosing = [] { ReportTakingTheCommentBack(u"demo.kelkym", &Report); }});
    ASSERT_TRUE(run->WaitFor("ready"));

    const std::vector<std::string> replies = BusClient(R"([
        {"path": "/Application", "member": "Name"},
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "$1", "member": "Name"},
        {"path": "$1", "member": "NumberOfChannels"},
        {"path": "$1", "member": "NumberOfRecords"},
        {"path": "$1", "member": "Application"},
        {"path": "$1", "member": "StartSampling"},
        {"path": "$1", "member": "StopSampling"},
        {"path": "$1", "member": "SetSelectionRange", "args": [0, 25, 0, 40]},
        {"path": "$1", "member": "SelectionStartRecord"},
        {"path": "$1", "member": "SelectionStartOffset"},
        {"path": "$1", "member": "SelectionEndRecord"},
        {"path": "$1", "member": "SelectionEndOffset"},
        {"path": "$1", "member": "Saved"},
        {"path": "$1", "member": "AppendComment", "args": ["Drug A, 5 mg"], "signature": "s"},
        {"path": "$1", "member": "Saved"},
        {"path": "/Document", "member": "CreateInstance"},
        {"path": "$16", "member": "Name"},
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "/Application", "member": "Quit", "args": [true]},
        {"do": "wait-gone"}
    ])");
    const std::vector<std::string> expected = {
        R"({"ok": "Kelvane Kymar Application"})",
        R"({"ok": "/objects/1"})",
        R"({"ok": "demo.kelkym"})",
        R"({"ok": 2})",
        R"({"ok": 1})",
        R"({"ok": "/Application"})",
        // The sampling run is an action of the history, which no unit may start yet; the
        // document says nothing samples.
        R"({"error": "com.kelvane.Kymar.Error.HResult", "message": "0x80004005: Sampling cannot start because the recording unit is not available.\nUnspecified error."})",
        R"({"error": "com.kelvane.Kymar.Error.HResult", "message": "0x80004005: Nothing is being sampled: no recording unit is in use."})",
        R"({"ok": null})",
        R"({"ok": 0})",
        R"({"ok": 25})",
        R"({"ok": 0})",
        R"({"ok": 40})",
        R"({"ok": true})",
        R"({"ok": null})",
        R"({"ok": false})", // the comment changed the document
        // The class object makes a new document, which becomes the active one.
        R"({"ok": "/objects/2"})",
        R"({"ok": "Untitled1"})",
        R"({"ok": "/objects/2"})",
        R"({"ok": null})",
        R"({"ok": true})",
    };
    EXPECT_EQ(replies, expected);
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies.back(), R"({"ok": true})") << "the program is still on the bus";
    EXPECT_EQ(run->ExitCode(), 0) << "Quit ended the program";
    EXPECT_TRUE(WithPrefix(run->Finish(), "box ").empty()) << "nothing asked the user";
    // The comment went in through the undo history: the Edit menu offers to take it back,
    // and Undo and Redo do.
    const std::vector<std::string> undone = {"the selection is the document's own", "undo offers the comment",
                                             "comments 1", "after undo comments 0, can redo yes",
                                             "after redo comments 1, last number 1"};
    EXPECT_EQ(InOrder(run->Finish(), undone), undone);
    EXPECT_FALSE(Has(run->Finish(), "clipboard data asked to stay")) << "Quit with true emptied the clipboard";
}

TEST_F(ProgramTest, ClosingAsksTheProgramsDataOnTheClipboardWhetherItStays)
{
    auto run = Start(Plan{.programParts = true, .atStartupDone = [] {
                              if (PutFakeDataOnClipboard(&Report))
                                  Report("data on the clipboard");
                          }});
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string> order = {"data on the clipboard", "clipboard data asked to stay", "event 0x80010007"};
    EXPECT_EQ(InOrder(run->Finish(), order), order);
}

// ---- on a real X server ------------------------------------------------------------------

// A run tree, home and runtime folder of the test's own on the test's X server.
class ProgramScreenTest : public XServerTest {
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_root.Made());
        for (const std::string& entry : Environment())
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
                const size_t equals = entry.find('=');
                m_env.push_back(std::make_unique<ScopedEnv>(entry.substr(0, equals).c_str(), entry.substr(equals + 1)));
            }
        for (const char* folder : {"home", "data", "config", "cache", "runtime", "program/Modules"})
            fs::create_directories(m_root.Path() / folder);
        ::chmod((m_root.Path() / "runtime").c_str(), 0700);
        fs::create_symlink(fs::path(KYMAR_DIST_DIR) / "libquon.so", m_root.Path() / "program" / "libquon.so");
        for (const auto& [name, folder] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}})
            m_env.push_back(std::make_unique<ScopedEnv>(name, (m_root.Path() / folder).string()));
    }

    std::u16string ProgramFolder() const { return Utf8ToUtf16((m_root.Path() / "program").string() + "/"); }
    fs::path Picture() const { return m_root.Path() / "kymar.png"; }

    // Lets the windows come up and paint, as a user would see them.
    static void LetTheWindowsPaint()
    {
        for (int i = 0; i < 150; ++i) {
            GetApplicationObject()->PumpWaitingMessages();
            std::this_thread::sleep_for(10ms);
        }
    }
    static void Grab(const fs::path& picture)
    {
        ChildProcess grab(KYMAR_SCREEN_PICTURE, {picture.string()});
        Report("grab " + std::to_string(grab.Wait()));
    }
    static std::string Rect(const char* name, HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return std::string(name) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
               std::to_string(r.right) + " " + std::to_string(r.bottom);
    }

    TempFolder m_root{"kymar-screen"};
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(ProgramScreenTest, TheMainWindowShowsItsFrameMenuBarAndStatusBar)
{
    const fs::path picture = Picture();
    Plan plan;
    plan.atStartupDone = [picture] {
        LetTheWindowsPaint();
        KymarMDIFrame* frame = GetKymarMDIFrame();
        auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
        RECT window{}, status{};
        GetWindowRect(frame->GetHandle(), &window);
        POINT client{0, 0};
        ClientToScreen(frame->GetHandle(), &client);
        GetWindowRect(application->StatusBar()->GetHandle(), &status);
        Grab(picture);
        std::ostringstream rects;
        rects << "rects " << window.left << " " << window.top << " " << window.right << " " << window.bottom << " "
              << client.y << " " << status.left << " " << status.top << " " << status.right << " " << status.bottom;
        Report(rects.str());
    };
    ProgramRun run(plan, ProgramFolder());
    EXPECT_EQ(run.ExitCode(), 0);
    const std::vector<std::string>& lines = run.Finish();
    ASSERT_TRUE(Has(lines, "grab 0")) << "the screen picture was not taken";
    const std::vector<std::string> rects = WithPrefix(lines, "rects ");
    ASSERT_EQ(rects.size(), 1u);
    std::istringstream in(rects[0].substr(6));
    int left, top, right, bottom, clientTop, statusLeft, statusTop, statusRight, statusBottom;
    in >> left >> top >> right >> bottom >> clientTop >> statusLeft >> statusTop >> statusRight >> statusBottom;

    TDib shot(Utf8ToUtf16(picture.string()).c_str());
    ASSERT_TRUE(shot.IsOK());
    // A strip of the screen shows something drawn: more than one colour, not the empty screen.
    auto drawn = [&](int x0, int y0, int x1, int y1) {
        std::set<COLORREF> colours;
        bool lit = false;
        for (int y = std::max(y0, 0); y < std::min(y1, shot.Height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, shot.Width()); ++x) {
                const COLORREF c = shot.GetPixel(x, y);
                colours.insert(c);
                lit = lit || c != 0;
            }
        return lit && colours.size() > 1;
    };
    EXPECT_GT(right - left, 300);
    EXPECT_TRUE(drawn(left, top, right, bottom)) << "the frame";
    EXPECT_GT(clientTop, top) << "the menu bar lies above the client area";
    EXPECT_TRUE(drawn(left, top, right, clientTop)) << "the menu bar";
    EXPECT_GT(statusBottom, statusTop);
    EXPECT_TRUE(drawn(statusLeft, statusTop, statusRight, statusBottom)) << "the status bar";
}

TEST_F(ProgramScreenTest, TheDemoRecordingOpensInItsRecordingWindowWithItsTracesDrawn)
{
    const fs::path demo = m_root.Path() / "kymar-demo.kelkym";
    fs::copy_file(KYMAR_DEMO_RECORDING, demo);
    const fs::path picture = Picture();
    Plan plan{.args = {"/analysis", demo.string()}, .programParts = true};
    plan.atStartupDone = [picture] {
        LetTheWindowsPaint();
        const std::vector<DocumentWindow> windows = DocumentWindows();
        for (const auto& [child, view, recording] : windows) {
            Report("document window " + NarrowProgram(child->GetCaption()) +
                   (recording ? " | recording window of " + std::to_string(recording->ChannelCount()) + " channels"
                              : ""));
            // The document's data object hands out the document's marker.
            Kel::COMPtr<Kymar::IDataMarker> marker;
            if (IUnknown* data = view ? view->Faces().GetDocDataInfo() : nullptr)
                data->QueryInterface(Kymar::IDataMarker::iid, marker.ClearForOutputVoid());
            if (recording && marker)
                Report(std::string("the window shows the document's marker ") +
                       (static_cast<Kymar::IDataMarker*>(recording->WindowDocument().GetMarker()) == marker.get() ? "yes"
                                                                                                           : "no"));
            for (int i = 0; recording && i < recording->ChannelCount(); ++i)
                if (Kymar::TKymarChannel* row = recording->Row(i); row && row->MainPane()) {
                    Report(Rect("row", row->MainPane()->GetHandle()));
                    double range[2] = {0, 0};
                    row->ScalePane()->GetDataRange(range);
                    std::ostringstream scale;
                    scale << "scale " << i << " " << range[0] << " " << range[1];
                    Report(scale.str());
                    Report("channel " + std::to_string(i) + " " + NarrowProgram(row->ParametersPane()->Title().View()));
                }
            if (recording && recording->Section(0) && recording->Section(0)->Axis())
                Report(Rect("axis", recording->Section(0)->Axis()->GetHandle()));
        }
        Report("document windows " + std::to_string(windows.size()));
        // The unit lists find a dialog's unit among the library's by the units' own names.
        if (const auto& make = KelControls::GetUnitsControlServices().makeUnitName) {
            IUnitName* name = make(VoltUnit());
            Report("the unit lists name " + NarrowProgram(KelControls::ReadUnitInfo(name).name.View()));
            if (name)
                name->Release();
        }
        // On a loaded machine the rows may not have painted yet: paint them now, then let the
        // pictures reach the screen.
        if (KymarMDIFrame* frame = GetKymarMDIFrame())
            frame->UpdateWindow();
        LetTheWindowsPaint();
        Grab(picture);
    };
    ProgramRun run(plan, ProgramFolder());
    EXPECT_EQ(run.ExitCode(), 0);
    const std::vector<std::string>& lines = run.Finish();
    EXPECT_TRUE(Has(lines, "document windows 1")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "document window kymar-demo.kelkym: " + NarrowProgram(Kymar::KymarWindowView::ViewName().View()) +
                               " | recording window of 2 channels"))
        << ::testing::PrintToString(WithPrefix(lines, "document window "));
    EXPECT_TRUE(Has(lines, "the window shows the document's marker yes"));
    EXPECT_TRUE(Has(lines, "the unit lists name V")) << ::testing::PrintToString(WithPrefix(lines, "the unit"));
    // A recording without a unit keeps no scale ranges: each channel opens on the full range.
    EXPECT_TRUE(Has(lines, "scale 0 32000 -32000")) << ::testing::PrintToString(WithPrefix(lines, "scale "));
    EXPECT_TRUE(Has(lines, "scale 1 32000 -32000"));
    EXPECT_TRUE(Has(lines, "channel 0 Pulse")) << ::testing::PrintToString(WithPrefix(lines, "channel "));
    EXPECT_TRUE(Has(lines, "channel 1 Breathing"));
    ASSERT_TRUE(Has(lines, "grab 0")) << "the screen picture was not taken";
    const std::vector<std::string> rows = WithPrefix(lines, "row ");
    ASSERT_EQ(rows.size(), 2u);

    TDib shot(Utf8ToUtf16(picture.string()).c_str());
    ASSERT_TRUE(shot.IsOK());
    // Both rows draw the same grid in the trace's colour: where the two rows differ, a trace
    // is drawn. The waves of about 12000 counts either side of zero stay in the middle half
    // of a row on the full range, so a trace shows in every column and never near the edges.
    std::vector<std::array<int, 4>> areas;
    for (const std::string& row : rows) {
        std::istringstream in(row.substr(4));
        std::array<int, 4> area{};
        in >> area[0] >> area[1] >> area[2] >> area[3];
        areas.push_back(area);
    }
    const int width = std::min(areas[0][2] - areas[0][0], areas[1][2] - areas[1][0]);
    const int height = std::min(areas[0][3] - areas[0][1], areas[1][3] - areas[1][1]);
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 40);
    auto dark = [&](const std::array<int, 4>& area, int x, int y) {
        const COLORREF c = shot.GetPixel(area[0] + x, area[1] + y);
        return GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
    };
    int differing = 0, darkPixels = 0, nearEdges = 0;
    for (int x = 2; x < width - 2; ++x) {
        bool differs = false;
        for (int y = 1; y < height - 1; ++y) {
            darkPixels += dark(areas[0], x, y) + dark(areas[1], x, y);
            const bool traced = dark(areas[0], x, y) != dark(areas[1], x, y);
            differs = differs || traced;
            nearEdges += traced && (y < height / 5 || y >= height - height / 5);
        }
        differing += differs;
    }
    EXPECT_GT(darkPixels, 0) << "the data areas are drawn";
    EXPECT_GT(differing, (width - 4) * 9 / 10) << "columns where the channels' traces differ";
    EXPECT_EQ(nearEdges, 0) << "trace pixels in the outer fifths of the rows";

    // The main section's time axis: black ticks down from its top edge on white, the long
    // ones reaching below the short.
    const std::vector<std::string> axes = WithPrefix(lines, "axis ");
    ASSERT_EQ(axes.size(), 1u);
    std::array<int, 4> axis{};
    std::istringstream in(axes[0].substr(5));
    in >> axis[0] >> axis[1] >> axis[2] >> axis[3];
    ASSERT_GT(axis[2] - axis[0], 100);
    ASSERT_GT(axis[3] - axis[1], 8);
    std::vector<int> ticks;
    int longTicks = 0;
    for (int x = 0; x < axis[2] - axis[0]; ++x) {
        if (!(dark(axis, x, 0) && dark(axis, x, 1) && dark(axis, x, 2) && dark(axis, x, 3)))
            continue;
        ticks.push_back(x);
        longTicks += dark(axis, x, 5) && dark(axis, x, 6);
    }
    ASSERT_GE(ticks.size(), 5u) << "tick columns along the axis";
    EXPECT_GE(longTicks, 1);
    EXPECT_LT(size_t(longTicks), ticks.size()) << "short ticks between the long";
    // One record in view: the ticks are single lines at one even spacing.
    std::set<int> spacings;
    for (size_t i = 1; i < ticks.size(); ++i)
        spacings.insert(ticks[i] - ticks[i - 1]);
    ASSERT_EQ(spacings.size(), 1u) << ::testing::PrintToString(ticks);
    EXPECT_GE(*spacings.begin(), 5);
}

// The whole acquisition chain in the running program: the first document the program makes
// sits on the scanned unit, and its recording window's sampling control starts a run of two
// channels at 1 kHz through the unit's controller. Within 2 s the live window has moved on
// with the sampling indicator on; the second click stops the run, the recording holds the
// unit's samples of both channels in order, and the program closes cleanly.
TEST_F(ProgramTest, TheRecordingWindowsSamplingControlDrivesTheUnitOfTheFirstDocument)
{
    Plan plan{.quitAfterStart = false, .programParts = true};
    plan.beforeStart = [] { PrepareStreamingUsbUnit(); };
    plan.atStartupDone = [] { SampleThroughTheFirstRecordingWindow(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    EXPECT_TRUE(Has(lines, "documents 0 flags 0x80000000")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "document on the unit yes proxy yes units 1 controller yes drives yes"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "can sample yes"));
    EXPECT_TRUE(Has(lines, "settings channels 8 on 2 owner no"));
    // The click made the document's proxy current: its two channels are on the unit.
    const std::vector<std::string> unitChannels = WithPrefix(lines, "unit channels ");
    ASSERT_EQ(unitChannels.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(unitChannels[0].rfind("unit channels r0.001000 r0.001000 -", 0), 0u) << unitChannels[0];
    EXPECT_NE(unitChannels[0].find("owner yes"), std::string::npos);
    EXPECT_TRUE(WithPrefix(lines, "box Sampling|").empty()) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "sampling on"));
    EXPECT_TRUE(Has(lines, "unit runs 2 channels"));
    EXPECT_TRUE(Has(lines, "live window advanced yes"));
    EXPECT_TRUE(Has(lines, "indicator on"));
    EXPECT_TRUE(Has(lines, "stopped yes"));
    EXPECT_TRUE(Has(lines, "indicator after stop off"));
    EXPECT_TRUE(Has(lines, "recorded ticks many"));
    // Both channels hold the unit's samples from its first on, as many as the recording's ticks.
    for (const char* channel : {"channel 1 ", "channel 2 "}) {
        const std::vector<std::string> held = WithPrefix(lines, channel);
        ASSERT_EQ(held.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(held[0].rfind(std::string(channel) + "holds the unit's samples yes from 0 count ", 0), 0u) << held[0];
    }
    EXPECT_TRUE(Has(lines, "closing box Untitled1"));
}

// A stimulus in the running program: the first document's stimulator, set to 20 Hz pulses of
// 1 ms through its settings object and its panel's parameter messages, is on the unit's first
// output when the recording window's sampling control starts a run. The unit is sent the
// pulse source's programme (off and on samples at 20,000 samples/s, height, base, start),
// the source's stream, then one start of inputs and outputs; during the run a new amplitude
// goes to the source at once and a burst plays the outputs again; the stop puts the output
// back to its base level, the second output to the opposite.
TEST_F(ProgramTest, ARunOfADocumentWithItsStimulatorOnPlaysPulsesAndPutsTheOutputBackToRest)
{
    Plan plan{.quitAfterStart = false, .programParts = true};
    plan.beforeStart = [] { PrepareStreamingUsbUnit(); };
    plan.atStartupDone = [] { StimulateThroughTheFirstRecordingWindow(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    ASSERT_TRUE(Has(lines, "stimulator yes")) << ::testing::PrintToString(lines);
    const std::vector<std::string> counts = WithPrefix(lines, "stimulator pulses on yes base counts ");
    ASSERT_EQ(counts.size(), 1u) << ::testing::PrintToString(lines);
    int base = 0;
    int amplitude = 0;
    ASSERT_EQ(std::sscanf(counts[0].c_str(), "stimulator pulses on yes base counts %d amplitude counts %d", &base,
                          &amplitude),
              2);
    EXPECT_GT(amplitude, base);
    EXPECT_GT(base, 0);
    EXPECT_TRUE(Has(lines, "sampling on")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "stopped yes"));

    std::vector<std::string> sent = WithPrefix(lines, "unit got ");
    const std::string b = std::to_string(base);
    const std::vector<std::string> programme = {
        "unit got TPul 2903 980", "unit got TPul 2901 20", "unit got TPul 2904 " + std::to_string(amplitude),
        "unit got TPul 2902 " + b, "unit got TPul 2905 0",
    };
    // The base level is set on the output as it is sent; after that the run's own requests.
    const auto first = std::find(sent.begin(), sent.end(), programme[0]);
    ASSERT_NE(first, sent.end()) << ::testing::PrintToString(sent);
    ASSERT_GE(sent.end() - first, 8) << ::testing::PrintToString(sent);
    EXPECT_EQ(std::vector<std::string>(first, first + 5), programme) << ::testing::PrintToString(sent);
    EXPECT_EQ(first[5].rfind("unit got TOwS 2502 1 256 ", 0), 0u) << first[5];
    EXPECT_EQ(first[6], "unit got TOwS 2502 2 512 1 256");
    EXPECT_EQ(first[7], "unit got TInS 2350 0 2 1 2");
    // During the run the new amplitude goes to the source at once, and the burst plays the
    // outputs again.
    const std::vector<std::string> during = WithPrefix(lines, "stimulator during the run amplitude counts ");
    ASSERT_EQ(during.size(), 1u) << ::testing::PrintToString(lines);
    const std::string lower = during[0].substr(std::string("stimulator during the run amplitude counts ").size());
    ASSERT_GE(sent.end() - first, 12) << ::testing::PrintToString(sent);
    EXPECT_EQ(first[8], "unit got TPul 2904 " + lower) << ::testing::PrintToString(sent);
    EXPECT_EQ(first[9], "unit got TOwS 2503 0 2 1 2");
    // The stop: output 1 to its base, output 2 to the opposite, before anything else.
    EXPECT_EQ(first[10], "unit got TStO 2500 " + b + " 1 1") << ::testing::PrintToString(sent);
    EXPECT_EQ(first[11], "unit got TStO 2500 -" + b + " 1 2");
    for (auto later = first + 12; later != sent.end(); ++later)
        EXPECT_TRUE(*later == first[10] || *later == first[11]) << *later;
    EXPECT_TRUE(Has(lines, "closing box Untitled1"));
}

// A macro's start-sampling step on the scanned unit: recorded from the recording window's Start
// through the step's dialog without sampling, then played: the unit samples for the step's
// fixed time and the macro waits for the end.
TEST_F(ProgramTest, AStartSamplingStepIsRecordedThroughItsDialogAndPlayedOnTheUnit)
{
    Plan plan{.quitAfterStart = false, .programParts = true};
    plan.beforeStart = [] { PrepareStreamingUsbUnit(); };
    plan.atStartupDone = [] { RecordAndPlayASamplingStep(Report); };
    auto run = Start(plan);
    EXPECT_EQ(run->ExitCode(), 0);
    const std::vector<std::string>& lines = run->Finish();
    const std::string told = ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "recording yes")) << told;
    EXPECT_TRUE(Has(lines, "answered yes")) << told;
    EXPECT_TRUE(Has(lines, "preset After a fixed time 0 h 0 min 10.000 s")) << told;
    EXPECT_TRUE(Has(lines, "sampling while recording no")) << told;
    EXPECT_TRUE(Has(lines, "steps 1")) << told;
    EXPECT_TRUE(Has(lines, "step mode 0 seconds 1.500000 wait yes")) << told;
    EXPECT_TRUE(Has(lines, "played sampling on")) << told;
    EXPECT_TRUE(Has(lines, "playing while sampling yes")) << told;
    EXPECT_TRUE(Has(lines, "stopped by itself yes")) << told;
    EXPECT_TRUE(Has(lines, "took the fixed time yes")) << told;
    EXPECT_TRUE(Has(lines, "sampled about the time yes")) << told;
}

} // namespace
