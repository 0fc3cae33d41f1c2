// The application's own commands as a user meets them, by both routes: a command of the
// application's command family, and a menu or key command that no window answers.
#include "app/shell/AppCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/documents/manager/DocManFace.h"
#include "app/shell/MDIChild.h"
#include "app/shell/tests/ReadoutTestSupport.h"
#include "framework/interfaces/testing/NullDocument.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/com/CodePage.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/frames/Mdi.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/shell/ShellExecute.h"

namespace {

using shell_test::Pump;

// Runs application commands against a fixture in which the services behind them are recording
// fakes. Do hands a command number straight to AppCommands, while Menu sends WM_COMMAND to the
// frame and relies on the command table set in SetUp to bring it to the same object. The commands
// then call Site and HelpApplication, whose counters and lists the tests compare.
// DocumentCommandsTest adds a document manager with two templates, for dropped files and new
// views. The clipboard test at the end uses no fixture and checks reference counts. Expected
// message texts are loaded from the program's resources, so rewording a string needs no change
// here.
std::u16string Text(UINT id) { return resource::LoadText(resource::ProgramModule(), id); }

// The controlling object, which knows every section of the report.
class ReportSections final : public IConfigInfoSource {
public:
    std::vector<IQuonConfigDialog*> collectors;
    // Hands out the pointer without taking a reference, which fits the constant counts below. An
    // unknown interface gives null and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IConfigInfoSource::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because the object is a member of HelpApplication and lives exactly
    // as long as it does. A Release by a caller must not delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Reserved3(IUnknown*) override { return E_NOTIMPL; }
    HRESULT EnumConfigInfos(IQuonConfigDialog* collector) override
    {
        // Kept without a reference. Once the report has closed, the entry may be counted or
        // compared but not called.
        collectors.push_back(collector);
        return S_OK;
    }
};

// The application object as the commands reach it. Its own EnumConfigInfos leaves out the
// hardware's and the documents' sections, so the report does not ask it.
class HelpApplication final : public app_test::FakeQuonApplication {
public:
    std::vector<std::u16string> help;
    int languageChoices = 0;
    ReportSections sections;
    // An alias into sections, so it must stay declared below that member, which has to be
    // constructed first.
    std::vector<IQuonConfigDialog*>& collectors = sections.collectors;
    // The documentation paths the tests expect are derived from this value: the last folder is
    // dropped, so "/opt/kymar/bin/" leads to "/opt/kymar/Documentation/".
    std::u16string folder = u"/opt/kymar/bin/";
    // ShowHelp returns this after it has recorded the call, so a test can make help fail and still
    // see that it was asked for.
    HRESULT helpAnswer = S_OK;

    HRESULT ShowHelp(IAutoKelString* topic) override
    {
        // A null topic is a request for the contents. The marker keeps it apart from a named topic
        // in the same list.
        help.push_back(topic ? Kel::String(topic).ToU16String() : u"(contents)");
        return helpAnswer;
    }
    HRESULT SelectHelpLanguages() override
    {
        ++languageChoices;
        return S_OK;
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The report's sections come from a separate object, so asking the application for this
        // interface leads to ReportSections and not to the application's own enumeration.
        if (riid == IConfigInfoSource::iid)
            return sections.QueryInterface(riid, object);
        return FakeQuonApplication::QueryInterface(riid, object);
    }
    // The string is newly allocated for each call, and by the COM rule for output strings the
    // caller frees it.
    HRESULT GetAppFolder(BSTR* out) override
    {
        *out = SysAllocString(folder.c_str());
        return S_OK;
    }
};

// The configuration report: a floating window that collects sections.
class FakeReport final : public TWindow, public OwnedBase, public IQuonConfigDialog {
public:
    explicit FakeReport(TWindow* owner) : TWindow(owner, u"Configuration")
    {
        // The style carries no WS_VISIBLE, so the visibility check in the report test depends on
        // the window being shown, not on its style.
        Attr.Style = WS_POPUP | WS_CAPTION;
        // Closing the window is what ends the object's life. The reference counts below are
        // constants and play no part in it.
        SetFlag(wfDeleteOnClose);
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonConfigDialog::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT AddConfigInfo(IQuonConfigInfo*) override { return S_OK; }
};

// The framework face of a recording document.
class FakeDocument final : public doc_test::NullDocument {
public:
    // Really counted, unlike the constant counts of the other faces above, so a test can check
    // that the references taken were all given back. Reaching 0 deletes nothing, because the
    // object is a member of Site.
    int references = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDocument::iid ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }
};

// Adds nothing to TDocument but a type of its own. Site::RecordingDocumentOf tells recordings from
// other documents by a dynamic_cast to it.
class Recording : public TDocument {
public:
    using TDocument::TDocument;
};
class OtherDocument : public TDocument {
public:
    using TDocument::TDocument;
};
// The view is its own window: GetWindow returns the object itself, which lets the drop test
// compare a document window's client with the view's window. It starts without a parent, as the
// document window does not exist when the view is constructed.
template <typename Document>
class PlainView : public TWindow, public TView {
public:
    explicit PlainView(Document& document) : TWindow(nullptr, u"view"), TView(document) {}
    static const char16_t* StaticName() { return u"Plain"; }
    const char16_t* GetViewName() override { return StaticName(); }
    TWindow* GetWindow() override { return this; }
};

// Answers what the commands ask of their surroundings and notes each request it counts. The
// members are public so that tests can change the answers between commands.
class Site final : public AppCommandSite {
public:
    // Null until SetUp points it at the frame. Tests that need another main window replace it with
    // a local one, and the owner checks below follow the current value.
    TWindow* main = nullptr;
    HelpApplication application;
    FakeDocument recordingFace;
    int aboutBoxes = 0;
    int scanSkipDialogs = 0;
    int reportsMade = 0;
    // Plain pointers without references, meant for comparing with the address of recordingFace.
    std::vector<std::pair<TQuonId, IUnknown*>> notified;
    TTextGadget macroPane;

    TWindow* MainWindow() override { return main; }
    IQuonApplication* QuonApplication() override { return &application; }
    ISubject* ApplicationSubject() override { return nullptr; }
    void NotifyObservers(TQuonId eventId, IUnknown* data) override { notified.emplace_back(eventId, data); }
    void RunAboutBox(TWindow* owner) override
    {
        EXPECT_EQ(owner, main);
        ++aboutBoxes;
    }
    OwnedBase* MakeConfigReport(IQuonApplication* quon, TWindow* owner) override
    {
        EXPECT_EQ(quon, &application);
        ++reportsMade;
        // Nothing in Site keeps the pointer. The window deletes itself on closing, through the
        // flag set in its constructor.
        return new FakeReport(owner);
    }
    void RunScanSkipDialog(TWindow* owner) override
    {
        EXPECT_EQ(owner, main);
        ++scanSkipDialogs;
    }
    Kel::COMPtr<IDocument> RecordingDocumentOf(TDocument& document) override
    {
        // The null for other documents is what the commands use to stay silent: a new settings
        // view gets a window but sends no notice.
        return Kel::COMPtr<IDocument>(dynamic_cast<Recording*>(&document) ? &recordingFace : nullptr);
    }
    TTextGadget* MacroStatusPane() override { return &macroPane; }
    bool PrintWithPrinterObject(TPrintout&, bool) override { return false; }
    void PreviewWithPrinterObject(TPrintout&) override {}
};

class FakeDocMan final : public KymarDocManFace {
public:
    int buffering = 0;
    IMessageHandler* GetMessageHandler() override { return nullptr; }
    DocumentMessageHandler* GetDocumentHandler(TDocument&) override { return nullptr; }
    void DataBufferingCommand() override { ++buffering; }
};

// An enabler that keeps the last answer.
class Enabler final : public IQuonCommandEnabler {
public:
    // Starts at -1, a value Enable cannot store, so a command that was never answered differs from
    // one that was greyed (0) or enabled (1).
    int enabled = -1;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonCommandEnabler::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString*) override { return S_OK; }
    HRESULT Enable(BOOL enable) override
    {
        // A BOOL may be any non-zero value, so it is brought to 1 for the exact comparisons in the
        // tests.
        enabled = enable ? 1 : 0;
        return S_OK;
    }
    HRESULT ModifyFlags(ULONG, ULONG) override { return S_OK; }
};

// The base of both command fixtures. A derived SetUp has to run this one first, since it creates
// the frame that drops and document windows need.
class AppCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell_test::Framework();
        registered.application.settings.booleans[u"kel\\application\\visible"] = true;
        // Must come before Create, which makes the window from these attributes.
        frame.Attr.Style |= WS_VISIBLE;
        ASSERT_TRUE(frame.Create());
        site.main = &frame;
        GetApplicationObject()->SetMainWindow(&frame);
        // From here on a WM_COMMAND that no window answers goes to commands. Without this line
        // Menu would have no effect and only Do would work.
        shell_test::CommandTableApplication::SetCommandTable(&commands);
        Pump();
    }
    void TearDown() override
    {
        // The table points at a member of this fixture, so it is taken out before the fixture is
        // destroyed.
        shell_test::CommandTableApplication::SetCommandTable(nullptr);
        GetApplicationObject()->SetDocManager(nullptr);
        // TearDown also runs when SetUp stopped at its assertion, and then the frame may have no
        // handle to destroy.
        if (frame.GetHandle())
            frame.Destroy();
        // Closed windows are deleted here and not at the moment of closing, so this follows the
        // destruction of the frame.
        GetApplicationObject()->DeleteCondemned();
        GetApplicationObject()->SetMainWindow(nullptr);
        // The answerers set by the tests capture local variables by reference, which are gone
        // after the test body.
        SetMessageBoxAnswerer({});
    }

    // Builds the full id from the application's family and the number, then calls the command
    // object directly with no window or message involved.
    HRESULT Do(uint16_t number) { return commands.DoCommand(KymarIds::AppCommandId(number)); }
    // A menu command that no window answers.
    void Menu(UINT id)
    {
        // With zero in the high word and no control handle, the message is that of a menu choice.
        frame.SendMessage(WM_COMMAND, id, 0);
        Pump();
    }
    int EnabledState(uint16_t number)
    {
        // A fresh enabler for each question, so -1 comes back if the command left it untouched and
        // no earlier answer can leak in.
        Enabler enabler;
        commands.EnableCommand(KymarIds::AppCommandId(number), &enabler);
        return enabler.enabled;
    }

    windows_test::RegisteredApplication registered;
    Site site;
    AppCommands commands{site};
    KymarMDIClient client;
    TMDIFrame frame{u"Kymar", client};
};

TEST_F(AppCommandsTest, EachCommandReachesItsServiceByEitherRoute)
{
    // It is never handed to anything here, yet the buffering commands below reach it. Being
    // constructed is enough for KymarDocManFace to be found.
    FakeDocMan manager;
    ASSERT_NE(KymarIds::GetAppCommandFamilyId(), 0);
    EXPECT_NE(KymarIds::GetSelectionFamilyId(), KymarIds::GetAppCommandFamilyId());
    EXPECT_NE(KymarIds::GetDravexMsgFamilyId(), 0);

    EXPECT_EQ(Do(AppCommand::kHelpTopic), S_OK);
    Do(AppCommand::kHelpContents);
    Menu(AppCommand::kCmHelpContents);
    // Three requests in order: the topic and the contents by command, then the contents by menu.
    // The topic command names a page, while the other two pass null.
    EXPECT_EQ(site.application.help, (std::vector<std::u16string>{u"CustIntro1.htm", u"(contents)", u"(contents)"}));
    Menu(AppCommand::kCmHelpLanguages);
    EXPECT_EQ(site.application.languageChoices, 1);

    Do(AppCommand::kAbout);
    Menu(AppCommand::kCmAbout);
    EXPECT_EQ(site.aboutBoxes, 2);
    Do(AppCommand::kStartupPreferences);
    EXPECT_EQ(site.scanSkipDialogs, 1);
    Do(AppCommand::kDataBuffering);
    Menu(AppCommand::kCmDataBuffering);
    // One call by each route makes 2.
    EXPECT_EQ(manager.buffering, 2);

    // Exit closes the main window as its close button does.
    TWindow main(static_cast<TWindow*>(nullptr), u"main");
    ASSERT_TRUE(main.Create());
    // A window of the test's own takes the closing, so the fixture's frame survives for TearDown.
    site.main = &main;
    // No messages are pumped afterwards, so the window must already be gone when the command
    // returns.
    Do(AppCommand::kExit);
    EXPECT_FALSE(IsWindow(main.GetHandle()));
}

TEST_F(AppCommandsTest, OnlineHelpOpensAtItsStartPageByBothRoutesWithNoDocumentOpen)
{
    auto* manager = new TDocManager(dmMDI, GetApplicationObject());
    GetApplicationObject()->SetDocManager(manager);
    // Guards the premise: a manager exists but holds no document, and help must still work.
    ASSERT_TRUE(manager->GetDocuments().empty());
    // A help that cannot open changes nothing for the command's sender.
    site.application.helpAnswer = E_FAIL;
    // The command reports S_OK although ShowHelp returned E_FAIL. The list below shows that help
    // was asked for both times.
    EXPECT_EQ(Do(AppCommand::kHelpContents), S_OK);
    Menu(AppCommand::kCmHelpContents);
    EXPECT_EQ(site.application.help, (std::vector<std::u16string>{u"(contents)", u"(contents)"}));
}

TEST_F(AppCommandsTest, SecondConfigurationCommandBringsTheOpenReportForward)
{
    Do(AppCommand::kConfigReport);
    auto* report = dynamic_cast<FakeReport*>(commands.ConfigReport());
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->IsWindowVisible());
    // Making the report includes asking the application's source for its sections, with the report
    // itself as the collector.
    ASSERT_EQ(site.application.collectors.size(), 1u);
    EXPECT_EQ(site.application.collectors[0], static_cast<IQuonConfigDialog*>(report));

    Menu(AppCommand::kCmConfigReport);
    Do(AppCommand::kConfigReport);
    // Three commands so far, one report. The later two neither make a window nor collect the
    // sections again, which would have listed each section twice.
    EXPECT_EQ(site.reportsMade, 1);
    EXPECT_EQ(commands.ConfigReport(), report);
    EXPECT_EQ(site.application.collectors.size(), 1u);

    // Once the user closed it, the next command opens a new one.
    report->CloseWindow();
    Pump();
    // The close only marks the window for deletion. After this call the object is gone, and the
    // commands must have dropped their pointer to it.
    GetApplicationObject()->DeleteCondemned();
    EXPECT_EQ(commands.ConfigReport(), nullptr);
    Do(AppCommand::kConfigReport);
    EXPECT_EQ(site.reportsMade, 2);
    EXPECT_NE(commands.ConfigReport(), nullptr);
}

TEST_F(AppCommandsTest, UserGuideFailuresEachGiveTheirMessage)
{
    struct Call {
        std::u16string operation;
        std::u16string file;
    };
    std::vector<Call> calls;
    int result = 0;
    // Replaces the real shell for the rest of the test. It captures locals by reference, so the
    // values set in the loop take effect at the next call.
    commands.SetShellRunner([&](HWND owner, const char16_t* operation, const std::u16string& file) {
        EXPECT_EQ(owner, frame.GetHandle());
        calls.push_back({operation, file});
        // The call is stored first, so a size of 1 means the first call since the last clear. That
        // one gets the case's result and later ones succeed, which lets the reader page open after
        // the guide has failed.
        return calls.size() == 1 ? result : kShellExecuteSucceeded;
    });
    std::vector<MessageBoxRequest> boxes;
    int answer = IDNO;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return answer;
    });
    // Each row gives the shell's result, the user's answer, the message expected and the number of
    // shell calls. A second call is expected in one row: no program for the file, and Yes to the
    // offer.
    struct Case {
        int result;
        int answer;
        UINT text; // 0: no message
        size_t shellCalls;
    } cases[] = {
        {kShellExecuteSucceeded, IDNO, 0, 1},
        {SE_ERR_NOASSOC, IDNO, AppCommand::kIdsNeedPdfReader, 1},
        {SE_ERR_NOASSOC, IDYES, AppCommand::kIdsNeedPdfReader, 2},
        {SE_ERR_FNF, IDNO, AppCommand::kIdsGuideNotFound, 1},
        {SE_ERR_PNF, IDNO, AppCommand::kIdsGuideNotFound, 1},
        {SE_ERR_ACCESSDENIED, IDNO, AppCommand::kIdsGuideAccessDenied, 1},
        {26, IDNO, AppCommand::kIdsGuideAccessDenied, 1},
        {8, IDNO, AppCommand::kIdsGuideOpenFailed, 1},
    };
    for (const Case& c : cases) {
        calls.clear();
        boxes.clear();
        result = c.result;
        answer = c.answer;
        Do(AppCommand::kUserGuide);
        ASSERT_EQ(calls.size(), c.shellCalls) << c.result;
        EXPECT_EQ(calls[0].operation, u"open");
        // The quotes belong to the expected value, as the guide's name contains spaces.
        EXPECT_EQ(calls[0].file, u"\"/opt/kymar/Documentation/Kymar v5.5 Guide.pdf\"");
        if (c.shellCalls == 2) {
            EXPECT_EQ(calls[1].operation, u"open");
            EXPECT_EQ(calls[1].file, AppCommand::kPdfReaderPage);
        }
        if (c.text == 0) {
            EXPECT_TRUE(boxes.empty());
            // A successful opening shows no box, so there is no boxes[0] to look at below.
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.result;
        EXPECT_EQ(boxes[0].text, Text(c.text)) << c.result;
        // Two missing texts would compare as equal, so the message must also have content.
        EXPECT_FALSE(boxes[0].text.empty());
        EXPECT_EQ(boxes[0].caption, u"Kymar");
        EXPECT_TRUE(boxes[0].style & MB_ICONEXCLAMATION);
        // Yes and No appear just for the missing reader, where the user has something to decide.
        // The other failures are mere notices.
        EXPECT_EQ((boxes[0].style & MB_YESNO) != 0, c.result == SE_ERR_NOASSOC) << c.result;
    }

    // The other manuals' folder is explored; the web site is the address of its text.
    calls.clear();
    // The last row left 8 here, and the next call is again the first after a clear, so it would
    // fail with that code.
    result = kShellExecuteSucceeded;
    Do(AppCommand::kOtherManuals);
    Do(AppCommand::kWebSite);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, u"explore");
    EXPECT_EQ(calls[0].file, u"\"/opt/kymar/Documentation/\"");
    EXPECT_EQ(calls[1].file, Text(AppCommand::kIdsWebSite));
}

TEST_F(AppCommandsTest, WithoutAnOpenerTheWebSiteSaysWhereToGo)
{
    commands.SetShellRunner([](HWND, const char16_t*, const std::u16string&) { return SE_ERR_NOASSOC; });
    std::vector<MessageBoxRequest> boxes;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return IDOK;
    });
    Do(AppCommand::kWebSite);
    ASSERT_EQ(boxes.size(), 1u);
    // The message must contain the address as the resource gives it, and the check after this one
    // makes sure the placeholder was filled in.
    EXPECT_NE(boxes[0].text.find(Text(AppCommand::kIdsWebSite)), std::u16string::npos);
    EXPECT_EQ(boxes[0].text.find(u"%1"), std::u16string::npos);
    EXPECT_EQ(boxes[0].caption, u"Kymar");

    boxes.clear();
    // The same command with a working shell must stay silent, so the box above came from the
    // failure.
    commands.SetShellRunner([](HWND, const char16_t*, const std::u16string&) { return kShellExecuteSucceeded; });
    Do(AppCommand::kWebSite);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AppCommandsTest, HelpManualsAndStartUpPreferencesAreGreyedWithoutWhatTheyShow)
{
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "kymar-help-test";
    // A run that was cut short may have left its files, and they would enable the commands too
    // early.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin" / "Essential Files");
    std::filesystem::create_directories(root / "Documentation");
    // The program folder is given with its closing separator. The documentation is then looked for
    // in "Documentation" under root, beside "bin".
    site.application.folder = Utf8ToUtf16((root / "bin").string() + "/");
    // Both folders exist at this point but are empty, so a folder alone does not enable anything.
    EXPECT_EQ(EnabledState(AppCommand::kHelpTopic), 0);
    EXPECT_EQ(EnabledState(AppCommand::kOtherManuals), 0);
    EXPECT_EQ(EnabledState(AppCommand::kStartupPreferences), 0);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next question.
    std::ofstream(root / "bin" / "Essential Files" / "KymarOnlineHelp.chm") << "book";
    std::ofstream(root / "Documentation" / "Stimulator Guide.pdf") << "guide";
    EXPECT_EQ(EnabledState(AppCommand::kHelpTopic), 1);
    EXPECT_EQ(EnabledState(AppCommand::kHelpContents), 1);
    EXPECT_EQ(EnabledState(AppCommand::kOtherManuals), 1);
    std::filesystem::remove_all(root);
}

TEST_F(AppCommandsTest, DocumentationFolderIsBesideTheProgramFolder)
{
    // The last folder is replaced by "Documentation" and the path keeps its own kind of separator.
    // A closing separator on the input is optional, as the second case shows, and an empty path
    // gives a relative folder with a backslash.
    EXPECT_EQ(AppCommands::DocumentationFolder(u"C:\\Program Files\\Kymar\\Bin\\"),
              u"C:\\Program Files\\Kymar\\Documentation\\");
    EXPECT_EQ(AppCommands::DocumentationFolder(u"/opt/kymar/bin"), u"/opt/kymar/Documentation/");
    EXPECT_EQ(AppCommands::DocumentationFolder(u""), u"Documentation\\");
}

TEST_F(AppCommandsTest, MacroModesShowTheirTextsAndModeZeroEmptiesThePane)
{
    commands.SetMacroStatus(1);
    // Mode 1 shows text 10417 and mode 2 shows text 10418, so a new mode needs a text of its own.
    EXPECT_EQ(site.macroPane.GetText(), Text(10417));
    commands.SetMacroStatus(2);
    EXPECT_EQ(site.macroPane.GetText(), Text(10418));
    EXPECT_FALSE(site.macroPane.GetText().empty());
    // Set after mode 2 on purpose: the pane holds text that has to disappear.
    commands.SetMacroStatus(0);
    EXPECT_TRUE(site.macroPane.GetText().empty());
    EXPECT_EQ(commands.MacroStatus(), 0);
}

class DocumentCommandsTest : public AppCommandsTest {
protected:
    void SetUp() override
    {
        AppCommandsTest::SetUp();
        GetApplicationObject()->SetDocManager(new TDocManager(dmMDI));
        TDocManager* manager = GetApplicationObject()->GetDocManager();
        // The manager refers to templates that are members of this fixture. The base TearDown
        // drops the manager before those members are destroyed.
        manager->AttachTemplate(recordings);
        manager->AttachTemplate(settingsFiles);
        DragAcceptFiles(frame.GetHandle(), TRUE);
    }

    TDocTemplateT<Recording, PlainView<Recording>> recordings{u"Recordings", u"*.kym", nullptr, u"kym",
                                                              dtAutoDelete, nullptr, false};
    // Differs from the recordings in its no-drops flag. The template matches *.kst and can create
    // documents, yet a dropped file of that kind must be passed over.
    TDocTemplateT<OtherDocument, PlainView<OtherDocument>> settingsFiles{
        u"Settings", u"*.kst", nullptr, u"kst", dtAutoDelete | AppCommand::kTemplateTakesNoDrops, nullptr, false};
};

TEST_F(DocumentCommandsTest, DroppedRecordingOpensInADocumentWindowAndOtherFilesAreIgnored)
{
    // With no document window there is nothing to arrange or close, so all four are greyed.
    EXPECT_EQ(EnabledState(AppCommand::kTile), 0);
    EXPECT_EQ(EnabledState(AppCommand::kCascade), 0);
    EXPECT_EQ(EnabledState(AppCommand::kArrangeIcons), 0);
    EXPECT_EQ(EnabledState(AppCommand::kCloseAll), 0);

    // One file for each outcome: the first matches a template that takes drops, the second matches
    // none, and the third matches the template that refuses them. One document is left.
    ASSERT_TRUE(SimulateFileDrop(frame.GetHandle(), {u"/data/rat 4.kym", u"/data/notes.txt", u"/data/setup.kst"},
                                 TPoint(20, 20)));
    Pump();
    TDocManager* manager = GetApplicationObject()->GetDocManager();
    ASSERT_EQ(manager->GetDocuments().size(), 1u);
    TDocument* opened = manager->GetDocuments().front();
    EXPECT_NE(dynamic_cast<Recording*>(opened), nullptr);

    // Its view shows in a document window with the document icon; the observers heard of it.
    ASSERT_EQ(client.GetMDIChildren().size(), 1u);
    auto* child = dynamic_cast<KymarMDIChild*>(client.GetMDIChildren().front());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetClientWindow(), opened->GetViews().front()->GetWindow());
    // Checked first because two failed icon loads would compare as equal in the next line.
    EXPECT_NE(child->GetIcon(), nullptr);
    EXPECT_EQ(child->GetIcon(), LoadIcon(resource::ProgramModule(), MAKEINTRESOURCEW(AppCommand::kDocumentIcon)));
    ASSERT_EQ(site.notified.size(), 1u);
    EXPECT_EQ(site.notified[0].first, AppCommand::kViewCreatedEvent);
    EXPECT_EQ(site.notified[0].second, static_cast<IUnknown*>(&site.recordingFace));
    // The notice lent the document's face to the observers. A count other than 0 would mean a
    // reference was kept or released once too often.
    EXPECT_EQ(site.recordingFace.references, 0);

    // With a document window the MDI commands are on, and close all closes it.
    EXPECT_EQ(EnabledState(AppCommand::kTile), 1);
    EXPECT_EQ(EnabledState(AppCommand::kCloseAll), 1);
    Do(AppCommand::kCloseAll);
    Pump();
    // Clears away the closed document window, so the client's list and the greyed state below
    // reflect its end.
    GetApplicationObject()->DeleteCondemned();
    EXPECT_TRUE(client.GetMDIChildren().empty());
    EXPECT_EQ(EnabledState(AppCommand::kCascade), 0);
}

TEST_F(DocumentCommandsTest, NewViewOfAnotherDocumentGetsAWindowWithoutNotice)
{
    TDocument* made = GetApplicationObject()->GetDocManager()->CreateDoc(&settingsFiles, nullptr, nullptr, dtNewDoc);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(client.GetMDIChildren().size(), 1u);
    // RecordingDocumentOf gives null for this type of document, and the notice is for recordings.
    EXPECT_TRUE(site.notified.empty());

    // Without an MDI client nothing is made.
    TWindow plain(static_cast<TWindow*>(nullptr), u"plain main");
    // A plain window has no MDI client to hold a document window, so the second document leaves
    // the count of children at 1.
    site.main = &plain;
    GetApplicationObject()->GetDocManager()->CreateDoc(&settingsFiles, nullptr, nullptr, dtNewDoc);
    EXPECT_EQ(client.GetMDIChildren().size(), 1u);
}

// ---- the clipboard service ----------------------------------------------------------------

class FakeClipboardClass final : public IQuonDataObjectClass {
public:
    int references = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IQuonDataObjectClass::iid
                      ? this
                      : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = Quon::kClassClipboardDataObject;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        *category = nullptr;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        *name = SysAllocString(u"DataObjectBase");
        return S_OK;
    }
    // The service is the class object itself, as the pointer comparison in the test shows, so no
    // instance has to be made.
    HRESULT CreateInstance(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetClipboard(IDataObject*) override { return S_OK; }
    HRESULT FlushAtExit() override { return S_OK; }
};

TEST(ClipboardServiceTest, FetchedOnceAndHeldUntilReleased)
{
    FakeClipboardClass service;
    ASSERT_EQ(shell_test::Framework().objects.RegisterClassObject(&service), S_OK);
    // Registering may take references of its own, so the test measures from this count and not
    // from 0.
    const int registeredReferences = service.references;
    EXPECT_EQ(GetClipboardService(), &service);
    EXPECT_EQ(GetClipboardService(), &service);
    // Two fetches add a single reference: the first is held and the second returns the held
    // pointer.
    EXPECT_EQ(service.references, registeredReferences + 1);
    ReleaseClipboardService();
    EXPECT_EQ(service.references, registeredReferences);
    // The service is a local variable while the framework outlives the test, so the registration
    // must not remain.
    shell_test::Framework().objects.UnregisterClassObject(&service);
}

} // namespace
