// The main frame and its document windows as a user meets them: the menus, keys and
// toolbars made from commands, edit keys in an edit control, the frame's smallest size,
// its stored place, the Window menu, floating windows and closing.
#include "app/shell/MDIChild.h"
#include "app/shell/MDIFrame.h"
#include "base/winops/SysColors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/shell/AccessDlg.h"
#include "app/shell/AppFileOpener.h"
#include "app/documents/manager/DocManFace.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "framework/windows/ApplicationVisible.h"
#include "framework/windows/ContextualWindow.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/Atom.h"
#include "platform/ole/ClipboardFormats.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/ClassName.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/gadgets/Gadgets.h"

namespace {

using Kel::COMPtr;
using Kel::String;

// Handles the messages waiting now and returns. Tests call it after steps whose effect may come
// through posted messages.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// Pumps until the condition holds or three seconds have passed. The condition is asked once more
// at the end, so a result of the last round still counts. The steady clock keeps the limit right
// when the system time is changed.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        Pump();
        // The short sleep lets timers run down without keeping the processor busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class TestFramework final : public quon_test::FrameworkServices {};

// Prepares the framework once per process: the static's initialiser runs at the first call, and
// later calls only check its result. The framework object must be in use before classes are
// registered with it. It is never deleted, so the registrations stay valid from test to test. A
// failed first attempt is remembered and fails each later test too.
void UseFramework()
{
    static bool ready = [] {
        static auto* framework = new TestFramework;
        UseFrameworkObject(framework);
        framework->objects.RegisterClassObject(Quon::SRKeyFactory());
        Quon::RegisterFrameworkMessageClasses(&framework->objects);
        return SUCCEEDED(Quon::RegisterCommandClassObjects(&framework->objects));
    }();
    ASSERT_TRUE(ready);
}

// Serves both as the framework's application and as the opener of files, and only records what it
// is asked: paths in the order of opening and the number of requests to keep the default settings.
// Tests change its settings directly before they make the frame or send it a message.
class TestApplication final : public app_test::FakeQuonApplication, public AppFileOpener {
public:
    windows_test::FakeSettings settings;
    std::vector<std::u16string> opened;

    // Hands out the address of a member, so the settings can be used only while this application
    // lives.
    HRESULT GetAppSettings(IXMLSettings** out) override
    {
        *out = &settings;
        return S_OK;
    }
    bool OpenFile(const char16_t* path) override
    {
        opened.emplace_back(path);
        return true;
    }
    void SaveKeptDefaultSettings() override { ++keptSettingsSaves; }
    int keptSettingsSaves = 0;
};

// Registered as the application object while it lives.
class RegisteredApplication {
public:
    RegisteredApplication()
    {
        // The registration makes this object the one found under CLSID_QuonApplication. The cookie
        // is kept because the destructor needs it to take back just this registration.
        CoRegisterClassObject(Quon::CLSID_QuonApplication, static_cast<IQuonApplication*>(&application),
                              CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        // The visibility settings are remembered outside this class. They are forgotten here and
        // again in the destructor so that no test sees the values of the one before.
        Kel::ForgetApplicationVisibleSettings();
    }
    ~RegisteredApplication()
    {
        Kel::ForgetApplicationVisibleSettings();
        CoRevokeClassObject(m_cookie);
    }
    TestApplication application;

private:
    DWORD m_cookie = 0;
};

// A command handler that records what ran.
class RecordingHandler final : public IQuonCommandHandler {
public:
    // Ids in the order in which the commands ran. An empty list proves that a key or click did not
    // arrive here.
    std::vector<TQuonId> done;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonCommandHandler::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because the fixture owns the handler as a member; references
    // neither keep it alive nor delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DoCommand(TQuonId id) override
    {
        done.push_back(id);
        return S_OK;
    }
    // Enables whatever is asked, so a command with this handler is not held back by its own state.
    HRESULT EnableCommand(TQuonId, IQuonCommandEnabler* enabler) override
    {
        enabler->Enable(TRUE);
        return S_OK;
    }
};

// An object with nothing but an address. Each TestView holds one as its context, so comparing
// pointers tells which view's context the frame uses.
class Identity final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// A document whose consent to closing a test can withdraw through canClose. Its context number
// pairs it with the floating windows made with the same number.
class TestDocument final : public TDocument {
public:
    TestDocument(const char16_t* title, DWORD context) : context(context) { SetTitle(title); }
    bool CanClose() override { return canClose; }
    bool canClose = true;
    DWORD context;
};

constexpr TQuonId kTestViewType = 0x7F200001;
DynId constexpr kViewMessageFamily = 0x7F21;
// An id of the test family 0x7F21 with number 1. It is a function because the event table below
// takes the address of a function that yields the id.
TQuonId ViewMessageId() { return Quon::MakeQuonId(kViewMessageFamily, 1); }

// A window and a document view in one object, as the child window needs them. It counts
// activations and logs the messages that its event table brings to it, which lets a test see where
// a message went.
class TestView final : public TWindow, public KymarView {
    QUON_DECLARE_EVENT_TABLE()
public:
    TestView(TestDocument& document, const char16_t* name, ULONG id, bool primary = false)
        : TWindow(nullptr, name), KymarView(document, kTestViewType), m_name(name), m_id(id), m_primary(primary)
    {
        Attr.W = 200;
        Attr.H = 120;
    }
    const char16_t* GetViewName() override { return m_name.c_str(); }
    TWindow* GetWindow() override { return this; }
    // The first number is the same for each test view; the second is the one given by the test and
    // tells the views apart.
    void GetWindowIds(ULONG& id1, ULONG& id2) const override
    {
        id1 = 0x7F000001;
        id2 = m_id;
    }
    String GetDisplayName() const override { return String(std::u16string_view(m_name)); }
    IUnknown* GetContextObject() override { return &m_identity; }
    void ActivateContext() override { ++activations; }
    bool IsHidden() const override { return m_hidden; }
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    ISettingsRegistrar* GetDocumentRegistrar() override { return nullptr; }
    const Quon::CommandOverrideTable* GetDocumentMenuSettings() const override { return nullptr; }
    // The cast holds because the constructor accepts nothing but a TestDocument.
    DWORD GetDocumentContext() const override { return static_cast<TestDocument&>(GetDocument()).context; }
    bool IsPrimaryView() const override { return m_primary; }
    // Looks for another shown TestView of the same document. With Chart and Zoom both shown the
    // answer for Zoom is false; once Chart is hidden it is true. Views of other classes are passed
    // over and do not count as visible.
    bool IsLastVisibleView() const override
    {
        for (TView* view : GetDocument().GetViews()) {
            auto* other = dynamic_cast<TestView*>(view);
            if (other && other != this && !other->IsHidden())
                return false;
        }
        return true;
    }
    int activations = 0;
    // The messages of the test family that reached the view.
    std::vector<TQuonId> reached;
    long OnViewMessage(IMessage* message)
    {
        TQuonId id = 0;
        message->GetId(&id);
        reached.push_back(id);
        return 1; // seen, passed on
    }

private:
    std::u16string m_name;
    ULONG m_id;
    bool m_primary;
    bool m_hidden = false;
    Identity m_identity;
};

TQuonId EditMenusId() { return Quon::kMsgEditMenus; }

// Two routes lead to OnViewMessage: any message of the test family, and the single message that
// the access dialog's menu editor choice sends. Both end up in the view's list of reached ids.
QUON_BEGIN_EVENT_TABLE(TestView, ViewMessageHandler)
Quon::MessageEntry<&TestView::OnViewMessage>(&ViewMessageId, Quon::kMessageAnyInFamily),
Quon::MessageEntry<&TestView::OnViewMessage>(&EditMenusId),
QUON_END_EVENT_TABLE(TestView, ViewMessageHandler)

// The document manager as the views and the main window reach it: a root handler with a
// handler for each document below it.
class TreeDocManager final : public KymarDocManFace {
public:
    MessageHandler root{nullptr, nullptr};
    std::map<TDocument*, std::unique_ptr<DocumentMessageHandler>> documents;
    IMessageHandler* GetMessageHandler() override { return root.HandlerFace(); }
    // The handler is made when a document is first asked for and kept under the document's
    // address. Later calls return the same object, so a test can compare it with the one a view
    // holds.
    DocumentMessageHandler* GetDocumentHandler(TDocument& document) override
    {
        auto& handler = documents[&document];
        if (!handler)
            handler = std::make_unique<DocumentMessageHandler>(root.HandlerFace());
        return handler.get();
    }
    void DataBufferingCommand() override {}
};

// A floating window of a document, owned by the frame.
class FloatingWindow final : public ContextualWindow {
public:
    // TWindow is a virtual base, so the most derived class has to construct it here;
    // ContextualWindow receives only the context number.
    FloatingWindow(TWindow* frame, DWORD context) : TWindow(frame, u"floating"), ContextualWindow(context)
    {
        Attr.Style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        Attr.W = 80;
        Attr.H = 60;
    }
};

// Counts the fixtures set up in this process, so that two cases run by one process get different
// registry keys.
int g_registryRun = 0;

// Holds a whole small program: an application, a document manager, the menu skeleton, and the
// frame with its client. A test first makes the commands it needs, then calls MakeFrame, which
// builds menus, keys and toolbars from the commands known by then, and last makes documents and
// their child windows. What happened is read from the handler, the registered application and the
// windows themselves.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFramework();
        registry = GetCommandRegistry();
        ASSERT_NE(registry, nullptr);
        // The application must be registered before MakeFrame, since the frame takes settings from
        // it, such as the one for the notify icon.
        registered = std::make_unique<RegisteredApplication>();
        manager = new TDocManager(dmMDI, GetApplicationObject());
        GetApplicationObject()->SetDocManager(manager);
        // A key of this process and run: ctest runs the cases side by side over one registry.
        const std::string run = std::to_string(::getpid()) + "-" + std::to_string(g_registryRun++);
        // The digits and the hyphen are plain ASCII, so copying them character by character widens
        // them rightly. Process 4242 gets a key ending in KymarFrameTest4242-0 for its first test.
        const std::u16string path = u"SOFTWARE\\Kelvane\\KymarFrameTest" + std::u16string(run.begin(), run.end());
        registryPath = String(std::u16string_view(path));
        // The menu skeleton that the application object makes.
        for (const char16_t* menu : {u"&File^FILE|", u"&Edit^EDIT|", u"&Tools^TOOLS|", u"&Window^WINDOW|"}) {
            // The path holds the shown text, "^" and a sorting tag, and ends in "|" for a popup.
            // The text is the part before "^", so "&File^FILE|" gives "&File".
            std::u16string text(menu);
            Command(0, menu, text.substr(0, text.find(u'^')).c_str(), Quon::kCommandInMenu);
        }
    }
    // The order follows who refers to whom: child windows, documents, floating windows, then the
    // frame that owns those, and the client that the frame was built on. The application goes
    // after the frame, because the ending frame still asks it to keep the default settings. The
    // tree of message handlers goes after the documents, whose views use it.
    void TearDown() override
    {
        children.clear();
        // Ends because a deleted document takes itself off the manager's list. Deleting from the
        // back leaves the places of the others unchanged.
        while (!manager->GetDocuments().empty())
            delete manager->GetDocuments().back();
        floating.clear();
        if (frame && frame->GetHandle())
            frame->Destroy();
        frame.reset();
        client.reset();
        commands.clear();
        GetApplicationObject()->SetDocManager(nullptr); // deletes it
        manager = nullptr;
        tree.reset();
        registered.reset();
        // Tests install answerers that refer to their own local variables, so none may be left for
        // the next test.
        SetMessageBoxAnswerer({});
    }

    // With create set to false the frame object exists without a window, so a test can read the
    // stored position or insert a bar first. Commands made before this call are in the first menu;
    // later ones need NotifyCommandsChanged.
    void MakeFrame(bool create = true)
    {
        // Assigning a new client deletes the old one. A test that calls this again must drop its
        // frame first, since the frame refers to its client.
        client = std::make_unique<KymarMDIClient>();
        frame = std::make_unique<KymarMDIFrame>(u"Kymar", *client, true, nullptr, registryPath);
        frame->Attr.Style |= WS_VISIBLE;
        if (create) {
            ASSERT_TRUE(frame->Create());
        }
        Pump();
    }

    // Makes a command that reports to the shared handler. The path gives the place in the menus:
    // "Tools|Start^TOOLS" lies in the Tools popup and sorts by the tag TOOLS. The fixture's list
    // holds a reference, so the returned pointer is good until TearDown clears the list.
    IQuonCommand* Command(TQuonId id, const char16_t* path, const char16_t* text, ULONG flags, ULONG key = 0,
                          const char16_t* toolbar = nullptr, const char16_t* placement = nullptr)
    {
        COMPtr<IQuonCommand> command;
        // The optional strings are passed as null when absent. The temporaries behind Interface()
        // live until the call returns.
        registry->CreateCommand(id, String(path).Interface(), String(text).Interface(), nullptr, key, nullptr,
                                placement ? String(placement).Interface() : nullptr, nullptr,
                                toolbar ? String(toolbar).Interface() : nullptr, flags, &handler, nullptr,
                                command.ClearForOutput());
        commands.push_back(command);
        return command.get();
    }
    // WM_COMMAND, the menus and the toolbars use this id, given by the registry, and not the id
    // under which the command was created.
    static ULONG MenuIdOf(IQuonCommand* command)
    {
        ULONG id = 0;
        command->GetMenuCommandId(&id);
        return id;
    }

    // The document enters the manager's list, from which TearDown deletes it; a test does not
    // delete it itself.
    TestDocument* Document(const char16_t* title, DWORD context) { return new TestDocument(title, context); }
    // Makes the view and its child window together and handles the waiting messages before it
    // returns. The id tells apart views of the same name. EXPECT is used since ASSERT cannot leave
    // a function that returns a value. The returned pointer ends when the entry in children is
    // erased.
    KymarMDIChild* Child(TestDocument& document, const char16_t* viewName, ULONG id, bool hideOnClose = false)
    {
        auto* view = new TestView(document, viewName, id);
        children.push_back(std::make_unique<KymarMDIChild>(*client, nullptr, view, false, nullptr, hideOnClose, false));
        EXPECT_TRUE(children.back()->Create());
        Pump();
        return children.back().get();
    }

    // The menu bar as lines: popups with their items indented, "-" for separators.
    std::vector<std::u16string> MenuLines(HMENU menu, const std::u16string& indent = u"") const
    {
        std::vector<std::u16string> lines;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            // A popup must be ruled out before the flag is read. For a popup the high byte of the
            // state is the item count, and MF_SEPARATOR is 0x800: eight items give 8 << 8 = 0x800
            // and would pass for a separator.
            if (!GetSubMenu(menu, i) && (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR)) {
                lines.push_back(indent + u"-");
                continue;
            }
            lines.push_back(indent + GetMenuString(menu, UINT(i), MF_BYPOSITION));
            // A popup's own items follow its line, two blanks further in; the recursion takes
            // deeper popups in the same way.
            if (HMENU popup = GetSubMenu(menu, i))
                for (std::u16string& line : MenuLines(popup, indent + u"  "))
                    lines.push_back(std::move(line));
        }
        return lines;
    }
    std::vector<std::u16string> WindowEntries() const
    {
        HMENU bar = frame->GetMenu();
        // Finds the Window popup by its text, because its position depends on the other menus.
        // Without such a popup the result is empty, the same as for a popup without items.
        for (int i = 0; i < GetMenuItemCount(bar); ++i)
            if (GetMenuString(bar, UINT(i), MF_BYPOSITION) == u"&Window") {
                std::vector<std::u16string> entries;
                for (std::u16string& line : MenuLines(GetSubMenu(bar, i)))
                    entries.push_back(line);
                return entries;
            }
        return {};
    }

    IQuonCommandClass* registry = nullptr;
    // Declared before the commands, which are given its address, so it outlives them when the
    // members are destroyed in reverse order.
    RecordingHandler handler;
    std::vector<COMPtr<IQuonCommand>> commands;
    std::unique_ptr<RegisteredApplication> registered;
    // Not owned here: the application object holds the manager and deletes it when TearDown sets
    // another.
    TDocManager* manager = nullptr;
    String registryPath;
    // The client stands before the frame so that even without TearDown the frame would be
    // destroyed first.
    std::unique_ptr<KymarMDIClient> client;
    std::unique_ptr<KymarMDIFrame> frame;
    std::vector<std::unique_ptr<TWindow>> plainViews; // views that are no document's
    std::vector<std::unique_ptr<KymarMDIChild>> children;
    std::vector<std::unique_ptr<FloatingWindow>> floating;
    std::unique_ptr<TreeDocManager> tree; // outlives the documents' views
};

// Walks one command list through every place that shows it: menu bar, tray menu, toolbar and
// accelerators. A second notification with unchanged commands must leave these as they are, and a
// new command must lead to a new list and menu bar.
TEST_F(MainWindow, MenusShowTheCommandsInPathOrderWithKeysAndCleanSeparators)
{
    // Packs the key and its modifiers into the one number that CreateCommand takes. The same key
    // later appears as "Ctrl+O" after the tab in the menu text.
    const ULONG ctrlO = KeyCombination(u'O', KeyCombination::kVirtualKey | KeyCombination::kControl).Packed();
    // Has a tag but no text, so it holds a place in the order without showing a line in the
    // expected menu.
    Command(0, u"File|^FILE", u"", Quon::kCommandInMenu);
    // Close is made before Open, yet its tag FILE_3 puts it after FILE_1: the tags order the
    // items, not the creation.
    Command(0x7F100001, u"File|Close^FILE_3", u"Close", Quon::kCommandInMenu);
    Command(0x7F100002, u"File|Open^FILE_1", u"Open", Quon::kCommandInMenu, ctrlO);
    Command(0x7F100005, u"File|Hidden^FILE_2", u"Hidden", Quon::kCommandInMenu | Quon::kCommandHidden);
    // Separators first, doubled and last.
    Command(0x7F1000A1, u"Edit|-^SEP1", u"-", Quon::kCommandInMenu);
    // The Edit menu is made as separator, Copy, separator, separator, Paste, separator. Cleaning
    // drops the first and the last and joins the pair, which leaves Copy, separator, Paste.
    Command(0x7F100003, u"Edit|Copy", u"Copy", Quon::kCommandInMenu);
    Command(0x7F1000A2, u"Edit|-^SEP2", u"-", Quon::kCommandInMenu);
    Command(0x7F1000A3, u"Edit|-^SEP3", u"-", Quon::kCommandInMenu);
    Command(0x7F100004, u"Edit|Paste", u"Paste", Quon::kCommandInMenu);
    Command(0x7F1000A4, u"Edit|-^SEP4", u"-", Quon::kCommandInMenu);
    Command(0x7F100006, u"Tray only^TRAY", u"Tray only", Quon::kCommandInPopupMenu);
    Command(0x7F100007, u"Tools|Start^TOOLS", u"Start",
            Quon::kCommandInMenu | Quon::kCommandOnToolbar | Quon::kButtonShowsText, 0,
            u"Main", u"Run_1");
    // Set before the frame is made, since the tray menu checked below belongs to the notify icon.
    registered->application.settings.booleans[Kel::kAppSettingNotifyIcon] = true;
    MakeFrame();

    EXPECT_EQ(MenuLines(frame->GetMenu()),
              (std::vector<std::u16string>{u"&File", u"  Open\tCtrl+O", u"  Close", u"&Edit", u"  Copy", u"  -",
                                           u"  Paste", u"&Tools", u"  Start", u"&Window"}));
    EXPECT_EQ(MenuLines(frame->TrayMenu()), (std::vector<std::u16string>{u"Tray only"}));
    // Commands without a toolbar name make a toolbar of the empty name, without buttons.
    ASSERT_EQ(frame->ToolBars().ToolBars().size(), 2u);
    ASSERT_NE(frame->ToolBars().FindToolBar(String(u"Main")), nullptr);
    Quon::ToolBar& toolBar = *frame->ToolBars().FindToolBar(String(u"Main"));
    ASSERT_EQ(toolBar.SendMessage(TB_BUTTONCOUNT), 2);
    // The key works from the frame's accelerators.
    ACCEL entries[8];
    const int count = CopyAcceleratorTable(frame->GetAcceleratorTable(), entries, 8);
    ASSERT_GE(count, 1);
    EXPECT_EQ(entries[0].key, u'O');

    // The same commands once more: nothing is rebuilt.
    const HMENU bar = frame->GetMenu();
    const HACCEL keys = frame->GetAcceleratorTable();
    const auto* list = frame->CommandList();
    const HMENU tray = frame->TrayMenu();
    const TBBUTTON* buttons = toolBar.Records().data();
    NotifyCommandsChanged();
    EXPECT_EQ(frame->GetMenu(), bar);
    EXPECT_EQ(frame->GetAcceleratorTable(), keys);
    EXPECT_EQ(frame->CommandList(), list);
    EXPECT_EQ(frame->TrayMenu(), tray);
    EXPECT_EQ(toolBar.Records().data(), buttons);
    // A changed command list is rebuilt.
    Command(0x7F100008, u"Tools|Stop^TOOLS", u"Stop", Quon::kCommandInMenu);
    // The new command reaches the frame only with this notification; creating it does not change
    // the menu by itself.
    NotifyCommandsChanged();
    EXPECT_NE(frame->CommandList(), list);
    EXPECT_NE(frame->GetMenu(), bar);
}

// A popup's menu state holds its item count where a separator's flag lies: eight to fifteen
// items look like a separator there, yet the submenu stays where it is.
TEST_F(MainWindow, SubmenusOfAnySizeKeepTheirPlacesWhenTheSeparatorsAreCleaned)
{
    // Eight items in File and eleven in More both set the separator's bit in the popup's state,
    // 0x800 and 0xB00. The expected lines are collected along with the commands, so they follow
    // the order of creation.
    std::vector<std::u16string> expected{u"&File"};
    for (int i = 1; i <= 8; ++i) {
        const std::u16string text = u"Open " + std::u16string(1, char16_t(u'0' + i));
        Command(0x7F120000 + TQuonId(i), (u"File|" + text).c_str(), text.c_str(), Quon::kCommandInMenu);
        expected.push_back(u"  " + text);
    }
    expected.insert(expected.end(), {u"&Edit", u"  Copy", u"  -", u"  More"});
    Command(0x7F120011, u"Edit|Copy", u"Copy", Quon::kCommandInMenu);
    Command(0x7F1200A1, u"Edit|-^SEP1", u"-", Quon::kCommandInMenu);
    // The ending "|" makes More a popup inside Edit, and the paths that begin with "Edit|More|"
    // below fill it.
    Command(0x7F120012, u"Edit|More^MORE|", u"More", Quon::kCommandInMenu);
    for (int i = 1; i <= 11; ++i) {
        // Two-digit numbers need to_string; adding to the character '0', as above, works only up
        // to 9.
        const std::string number = std::to_string(i);
        const std::u16string text = u"Item " + std::u16string(number.begin(), number.end());
        Command(0x7F120020 + TQuonId(i), (u"Edit|More|" + text).c_str(), text.c_str(), Quon::kCommandInMenu);
        expected.push_back(u"    " + text);
    }
    expected.insert(expected.end(), {u"&Tools", u"&Window"});
    MakeFrame();

    EXPECT_EQ(MenuLines(frame->GetMenu()), expected);
}

// The application's menu skeleton holds its groups' places with commands that have a path
// and nothing else, as MakeMenuCommand makes them.
TEST_F(MainWindow, PlaceholdersAndSeparatorsMadeFromAPathAloneOrderAndPartTheMenus)
{
    // The placeholders fix the order of the groups before any real command exists: OPEN,
    // separator, EXIT in File and UNDO, separator, DATA in Edit.
    for (const char16_t* path : {u"File|^OPEN", u"File|-", u"File|^EXIT", u"Edit|^UNDO", u"Edit|-", u"Edit|^DATA"})
        commands.push_back(MakeMenuCommand(String(path)));
    Command(0x7F130001, u"File|Exit^EXIT", u"Exit", Quon::kCommandInMenu);
    Command(0x7F130002, u"File|Recent^OPEN_2", u"Recent", Quon::kCommandInMenu);
    Command(0x7F130003, u"File|Open^OPEN_1", u"Open", Quon::kCommandInMenu);
    Command(0x7F130004, u"Edit|Copy^DATA", u"Copy", Quon::kCommandInMenu);
    MakeFrame();

    // Exit was made first but stands last, because its tag takes the place of the EXIT holder.
    // OPEN_1 and OPEN_2 sort inside the OPEN group. In Edit nothing fills UNDO, so the separator
    // after it would come first and is dropped.
    EXPECT_EQ(MenuLines(frame->GetMenu()),
              (std::vector<std::u16string>{u"&File", u"  Open", u"  Recent", u"  -", u"  Exit", u"&Edit", u"  Copy",
                                           u"&Tools", u"&Window"}));
}

TEST_F(MainWindow, TheEndingMainWindowAsksTheApplicationToKeepTheDefaultSettings)
{
    MakeFrame();
    // The frame is ended only after its command list is there, so that it ends as a window that
    // has fully started.
    ASSERT_TRUE(PumpUntil([&] { return frame->CommandList() != nullptr; }));
    EXPECT_EQ(registered->application.keptSettingsSaves, 0);
    // Destroying the frame object makes the request, once. TearDown then finds no frame and skips
    // it.
    frame.reset();
    EXPECT_EQ(registered->application.keptSettingsSaves, 1);
}

TEST_F(MainWindow, ALockedCommandShowsItsBoxAndDoesNotRun)
{
    IQuonCommand* locked = Command(0x7F110001, u"Tools|Locked^TOOLS", u"Locked", Quon::kCommandInMenu | Quon::kCommandLocked);
    IQuonCommand* open = Command(0x7F110002, u"Tools|Free^TOOLS", u"Free", Quon::kCommandInMenu);
    MakeFrame();
    std::vector<MessageBoxRequest> boxes;
    // Takes the place of the real message box, which would wait for a user, and keeps each request
    // so that its text and caption can be compared.
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return IDOK;
    });
    // Both commands go the same way, as WM_COMMAND with their menu ids. The free one is the
    // counter-check: it shows that the handler would have recorded the locked one, had it run.
    frame->SendMessage(WM_COMMAND, MenuIdOf(locked));
    frame->SendMessage(WM_COMMAND, MenuIdOf(open));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"This command is currently locked.");
    EXPECT_EQ(boxes[0].caption, u"Command not available");
    EXPECT_EQ(handler.done, (std::vector<TQuonId>{0x7F110002}));
}

// A toolbar sits in its band of the rebar; a click on its button still runs the command.
TEST_F(MainWindow, AToolbarButtonInItsBandRunsItsCommand)
{
    IQuonCommand* start = Command(0x7F100007, u"Tools|Start^TOOLS", u"Start",
                                  Quon::kCommandInMenu | Quon::kCommandOnToolbar | Quon::kButtonShowsText, 0, u"Main",
                                  u"Run_1");
    MakeFrame();
    Quon::ToolBar* toolBar = frame->ToolBars().FindToolBar(String(u"Main"));
    ASSERT_NE(toolBar, nullptr);
    // The toolbar's parent must be something other than the frame; were it the frame itself, the
    // click below would not test the way out of the band.
    ASSERT_NE(GetParent(toolBar->GetHandle()), frame->GetHandle()) << "the toolbar is not in its band";
    frame->IdleAction(0);
    Pump();
    // The toolbar answers -1 for an id it does not have, so the index is checked before the
    // rectangle is asked for.
    const LRESULT index = toolBar->SendMessage(TB_COMMANDTOINDEX, WPARAM(MenuIdOf(start)));
    ASSERT_GE(index, 0);
    RECT item{};
    ASSERT_TRUE(toolBar->SendMessage(TB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item)));
    // The item's rectangle is in the toolbar's own coordinates, the same that the simulated mouse
    // takes for that window. The middle stays clear of the button's borders.
    const TPoint middle((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SimulateMouse(toolBar->GetHandle(), WM_LBUTTONDOWN, middle);
    SimulateMouse(toolBar->GetHandle(), WM_LBUTTONUP, middle);
    Pump();
    EXPECT_EQ(handler.done, (std::vector<TQuonId>{0x7F100007}));
}

TEST_F(MainWindow, AToolbarTipOfACommandShowsTheCommandsTooltipText)
{
    COMPtr<IQuonCommand> zoom;
    // Calls the registry directly because the helper passes no tooltip text. The command has three
    // different texts, "&Zoom", the longer description and "Zoom in", so the tip shows which one
    // was used.
    registry->CreateCommand(0x7F140001, String(u"Tools|Zoom^TOOLS").Interface(), String(u"&Zoom").Interface(),
                            String(u"Zooms in on the trace").Interface(), 0, nullptr, nullptr,
                            String(u"Zoom in").Interface(), nullptr, Quon::kCommandInMenu, &handler, nullptr,
                            zoom.ClearForOutput());
    commands.push_back(zoom);
    // The frame's window is created later, when the bar with its button has been inserted at the
    // top.
    MakeFrame(false);
    auto* bar = new TControlBar(frame.get());
    plainViews.emplace_back(bar);
    bar->Insert(*new TButtonGadget(1, MenuIdOf(zoom.get()), TButtonGadget::Command, true));
    frame->Insert(*bar, TDecoratedFrame::Top);
    ASSERT_TRUE(frame->Create());
    frame->Show(SW_SHOW);
    SetForegroundWindow(frame->GetHandle());
    Pump();
    TTooltip* tip = bar->GetTooltip();
    ASSERT_NE(tip, nullptr);
    // Ten milliseconds let the tip come up well within the three seconds of PumpUntil.
    tip->SetDelayTime(TTDT_INITIAL, 10);
    const TRect& button = bar->FirstGadget()->GetBounds();
    SimulateMouse(bar->GetHandle(), WM_MOUSEMOVE, TPoint(button.left + 4, button.top + 4));
    ASSERT_TRUE(PumpUntil([&] { return tip->IsTipShown(); }));
    EXPECT_EQ(tip->GetTipText(), u"Zoom in");

    // An id that no command holds gets no text from the frame.
    const UINT unheld = MenuIdOf(zoom.get()) + 1;
    // The number after the command's id is not free by rule, so this is checked first. The frame
    // must then leave the asking object without text.
    ASSERT_EQ(registry->IsFreeMenuId(unheld), 1);
    TTooltipEnabler asked(unheld, bar->GetHandle());
    frame->SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&asked));
    EXPECT_FALSE(asked.HasText());
}

TEST_F(MainWindow, EditKeysReachAFocusedEditControl)
{
    const ULONG ctrlC = KeyCombination(u'C', KeyCombination::kVirtualKey | KeyCombination::kControl).Packed();
    IQuonCommand* copy = Command(Quon::kEditCopy, u"Edit|Copy^EDIT_1", u"Copy", Quon::kCommandInMenu, ctrlC);
    IQuonCommand* paste = Command(Quon::kEditPaste, u"Edit|Paste^EDIT_2", u"Paste", Quon::kCommandInMenu);
    // Binds Left, Right and Delete to commands of the frame. If the frame's accelerators took
    // these keys from the edit control, the handler would record them.
    for (UINT key : {VK_LEFT, VK_RIGHT, VK_DELETE})
        Command(0x7F120000 + key, u"Edit|Move^EDIT_3", u"Move", Quon::kCommandInMenu,
                KeyCombination(key, KeyCombination::kVirtualKey).Packed());
    MakeFrame();
    // The edit control stands in the child window as a plain view without a document.
    auto* edit = new TEdit(nullptr, 300, u"kymograph", 0, 0, 120, 24);
    plainViews.emplace_back(edit);
    children.push_back(std::make_unique<KymarMDIChild>(*client, nullptr, edit, false, nullptr, false, false));
    ASSERT_TRUE(children.back()->Create());
    Pump();

    // Empties the clipboard, so that Paste must begin as disabled whatever was copied earlier.
    OleSetClipboard(nullptr);
    SetForegroundWindow(frame->GetHandle());
    Pump();
    client->ActivateChild(children.back().get());
    Pump();
    SimulateMouse(edit->GetHandle(), WM_LBUTTONDOWN, TPoint(2, 2));
    SimulateMouse(edit->GetHandle(), WM_LBUTTONUP, TPoint(2, 2));
    edit->SetFocus();
    Pump();
    // The shown state of a menu item is brought up to date in the idle pass, so it is run before
    // the state is read, here and after the copy.
    frame->IdleAction(0);
    EXPECT_FALSE(frame->GetShownMenuItem(MenuIdOf(paste)).enabled);

    // Selects "kymo". Ctrl+C must copy it from the edit control, so the clipboard then offers text
    // while the handler of the Copy command stays without an entry.
    edit->SetSelection(0, 4);
    ASSERT_TRUE(SimulateKey(edit->GetHandle(), u'C', FCONTROL));
    Pump();
    EXPECT_TRUE(handler.done.empty());
    COMPtr<IDataObject> data;
    ASSERT_EQ(OleGetClipboard(data.ClearForOutput()), S_OK);
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&text), S_OK);
    frame->IdleAction(0);
    EXPECT_TRUE(frame->GetShownMenuItem(MenuIdOf(paste)).enabled);
    (void)copy;

    // Left, Right and Delete go to the edit, not to the frame's keys.
    edit->SetSelection(0, 0);
    ASSERT_TRUE(SimulateKey(edit->GetHandle(), VK_RIGHT));
    ASSERT_TRUE(SimulateKey(edit->GetHandle(), VK_DELETE));
    ASSERT_TRUE(SimulateKey(edit->GetHandle(), VK_LEFT));
    Pump();
    EXPECT_TRUE(handler.done.empty());
    // From the front of "kymograph", Right moves past the k, Delete removes the y, and Left only
    // moves the caret, which leaves "kmograph".
    EXPECT_EQ(edit->GetText(), u"kmograph");
}

TEST_F(MainWindow, TheMainWindowLoadsTheSystemColoursForTheDrawingCode)
{
    MakeFrame();
    // The drawing code reads colours from a shared store. Creating the frame must have filled it
    // with the system's present values.
    EXPECT_EQ(Kel::SysColors().btnFace, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(Kel::SysColors().btnText, GetSysColor(COLOR_BTNTEXT));
}

// The cases expect a smallest size of 400 by 350. The edge opposite the dragged one must stay in
// place, so a drag on the left or top moves that edge back instead of pushing the window along.
TEST_F(MainWindow, NoEdgeDragsTheFrameBelowItsSmallestSize)
{
    MakeFrame();
    frame->Show(SW_SHOWNORMAL);
    frame->SetWindowPos(nullptr, 100, 100, 600, 500, SWP_NOZORDER);
    Pump();
    struct Case {
        UINT edge;
        TRect asked;
        TRect kept;
    };
    // Each case gives the dragged edge, the rectangle asked for and the one kept. For the top left
    // corner 50 by 50 is asked; right 700 and bottom 600 stay, so left becomes 700 - 400 = 300 and
    // top 600 - 350 = 250. The last case is larger than the limit and stays as it is.
    const Case cases[] = {
        {WMSZ_LEFT, {500, 100, 700, 600}, {300, 100, 700, 600}},
        {WMSZ_RIGHT, {100, 100, 300, 600}, {100, 100, 500, 600}},
        {WMSZ_TOP, {100, 500, 700, 600}, {100, 250, 700, 600}},
        {WMSZ_BOTTOM, {100, 100, 700, 200}, {100, 100, 700, 450}},
        {WMSZ_TOPRIGHT, {100, 500, 200, 600}, {100, 250, 500, 600}},
        {WMSZ_BOTTOMLEFT, {600, 100, 700, 150}, {300, 100, 700, 450}},
        {WMSZ_TOPLEFT, {650, 550, 700, 600}, {300, 250, 700, 600}},
        {WMSZ_BOTTOMRIGHT, {100, 100, 150, 120}, {100, 100, 500, 450}},
        {WMSZ_RIGHT, {100, 100, 800, 600}, {100, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        TRect rect = c.asked;
        // WM_SIZING passes the rectangle by address and the frame corrects it in place, so the
        // same variable holds the answer.
        frame->SendMessage(WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
        EXPECT_EQ(rect, c.kept) << "edge " << c.edge;
    }
    // A user's drag of the left edge stops at the smallest width.
    const TRect before = frame->GetWindowRect();
    // Asks for a width of 150 with the right edge unmoved, this time through a simulated drag and
    // not a single message.
    ASSERT_TRUE(SimulateUserResize(frame->GetHandle(), TRect(before.right - 150, before.top, before.right, before.bottom)));
    Pump();
    EXPECT_GE(frame->GetWindowRect().Width(), Quon::kFrameMinWidth);
}

TEST_F(MainWindow, AFirstStartOpensMaximisedAndAStoredPlaceOnNoScreenComesBackOnTheNearestOne)
{
    GetApplicationObject()->nCmdShow = SW_SHOWNORMAL;
    // The registry key is new for this test, so no place is stored. The frame then counts as
    // maximised and changes the application's show command to match.
    MakeFrame(false);
    EXPECT_TRUE(frame->StoredPosition().maximised);
    EXPECT_EQ(GetApplicationObject()->nCmdShow, SW_SHOWMAXIMIZED);
    frame.reset();
    // The first frame has changed the show command; it is set back so that the check below shows
    // what the second frame does with it.
    GetApplicationObject()->nCmdShow = SW_SHOWNORMAL;

    // Stored: not maximised, 300 x 200 far off every screen.
    const TRect work = GetWorkArea();
    // The record is 18 bytes: two at the front, left at zero here for a window that is not
    // maximised, then four 32-bit numbers for left, top, width and height. They are copied with
    // memcpy because they begin at offset 2, which is not aligned for them.
    BYTE record[18] = {};
    const int32_t values[4] = {work.right + 9000, work.bottom + 9000, 300, 200};
    std::memcpy(record + 2, values, sizeof values);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, registryPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              LSTATUS(ERROR_SUCCESS));
    ASSERT_EQ(RegSetValueExW(key, u"Position", 0, REG_BINARY, record, sizeof record), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);
    MakeFrame(false);
    EXPECT_FALSE(frame->StoredPosition().maximised);
    EXPECT_EQ(GetApplicationObject()->nCmdShow, SW_SHOWNORMAL);
    EXPECT_EQ(frame->Attr.W, 300);
    EXPECT_EQ(frame->Attr.H, 200);
    // The size is kept and the window centred in the work area. On a work area from 0 to 1920, a
    // width of 300 gives (1920 - 300) / 2 = 810.
    EXPECT_EQ(frame->Attr.X, work.left + (work.Width() - 300) / 2);
    EXPECT_EQ(frame->Attr.Y, work.top + (work.Height() - 200) / 2);

    // Closing a frame that is not maximised stores its place for the next start.
    frame->Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame->Create());
    // A new place inside the work area and above the smallest size, so nothing needs correcting
    // when it is read back.
    frame->SetWindowPos(nullptr, work.left + 40, work.top + 30, 520, 410, SWP_NOZORDER);
    Pump();
    const TRect closedAt = frame->GetWindowRect();
    frame->SendMessage(WM_CLOSE);
    Pump();
    // The old frame goes before MakeFrame replaces the client. The new frame reads the stored
    // place while it is constructed.
    frame.reset();
    MakeFrame();
    EXPECT_FALSE(frame->StoredPosition().maximised);
    EXPECT_EQ(frame->GetWindowRect(), closedAt);
}

TEST_F(MainWindow, WindowEntriesAreNumberedInCreationOrderAndRenumberedOnClose)
{
    MakeFrame();
    TestDocument* first = Document(u"Rat 1", 11);
    TestDocument* second = Document(u"Rat 2 (copy)", 12);
    Child(*first, u"Chart View", 1);
    Child(*second, u"Chart View", 2);
    Child(*first, u"Zoom View (1)", 3);
    // An entry is its number, the document's title and the view's name. The "(1)" at the end of
    // the view's name is cut and the blank before it stays, while "(copy)" in a document's title
    // is kept.
    EXPECT_EQ(WindowEntries(), (std::vector<std::u16string>{u"&1 Rat 1: Chart View", u"&2 Rat 2 (copy): Chart View",
                                                            u"&3 Rat 1: Zoom View "}));
    // The window is destroyed first and its object after that. The two remaining entries then move
    // up from 2 and 3 to 1 and 2 and keep their order.
    children.front()->Destroy();
    children.erase(children.begin());
    Pump();
    EXPECT_EQ(WindowEntries(), (std::vector<std::u16string>{u"&1 Rat 2 (copy): Chart View", u"&2 Rat 1: Zoom View "}));
}

TEST_F(MainWindow, ActivationAcrossDocumentsSwapsTheirFloatingWindows)
{
    MakeFrame();
    TestDocument* first = Document(u"First", 21);
    TestDocument* second = Document(u"Second", 22);
    KymarMDIChild* a1 = Child(*first, u"Chart", 1);
    KymarMDIChild* b1 = Child(*second, u"Chart", 2);
    KymarMDIChild* b2 = Child(*second, u"Zoom", 3);
    // The numbers 21 and 22 are the contexts of the two documents; they alone tie each floating
    // window to its document.
    floating.push_back(std::make_unique<FloatingWindow>(frame.get(), 21));
    floating.push_back(std::make_unique<FloatingWindow>(frame.get(), 22));
    for (auto& window : floating)
        ASSERT_TRUE(window->Create());
    Pump();

    client->ActivateChild(a1);
    Pump();
    EXPECT_TRUE(floating[0]->IsWindowVisible());
    EXPECT_FALSE(floating[1]->IsWindowVisible());
    // The frame's command context must be the very object of the active view, here that of a1.
    EXPECT_EQ(frame->CurrentCommandContext(), a1->GetKymarView()->GetContextObject());

    client->ActivateChild(b1);
    Pump();
    EXPECT_FALSE(floating[0]->IsWindowVisible());
    EXPECT_TRUE(floating[1]->IsWindowVisible());

    // Within one document the floating windows stay as they are.
    floating[1]->Show(SW_HIDE);
    client->ActivateChild(b2);
    Pump();
    EXPECT_FALSE(floating[1]->IsWindowVisible());
    EXPECT_EQ(frame->CurrentCommandContext(), b2->GetKymarView()->GetContextObject());

    // While a modal window runs the floating windows follow the frame's disabled state,
    // except the modal window itself.
    frame->SetModalWindow(floating[1]->GetHandle());
    frame->EnableWindow(false);
    EXPECT_FALSE(floating[0]->IsWindowEnabled());
    EXPECT_TRUE(floating[1]->IsWindowEnabled());
    frame->SetModalWindow(nullptr);
    frame->EnableWindow(true);
    EXPECT_TRUE(floating[0]->IsWindowEnabled());
}

TEST_F(MainWindow, ComingBackToOneOfItsOwnWindowsRaisesTheFrameWithoutMovingOrActivatingIt)
{
    MakeFrame();
    floating.push_back(std::make_unique<FloatingWindow>(frame.get(), 0));
    floating.push_back(std::make_unique<FloatingWindow>(floating[0].get(), 0)); // a dialog of it
    floating.push_back(std::make_unique<FloatingWindow>(nullptr, 0));           // no window of the frame
    for (auto& window : floating)
        ASSERT_TRUE(window->Create());
    Pump();
    // The frame is raised for a window that it owns, directly or through another owned window.
    // With no active window, with the frame itself active or with a stranger active it is not.
    const struct {
        HWND active;
        bool raises;
    } cases[] = {
        {nullptr, false},
        {frame->GetHandle(), false},
        {floating[0]->GetHandle(), true},
        {floating[1]->GetHandle(), true},
        {floating[2]->GetHandle(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame->RaisesOnActivation(c.active), c.raises) << c.active;

    SetActiveWindow(floating[0]->GetHandle());
    Pump();
    ASSERT_EQ(GetActiveWindow(), floating[0]->GetHandle());
    const TRect place = frame->GetWindowRect();
    // Sent by hand as the sign that the program is active again. The rectangle and the active
    // window taken before must both be unchanged.
    frame->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    Pump();
    EXPECT_EQ(frame->GetWindowRect(), place);
    EXPECT_EQ(GetActiveWindow(), floating[0]->GetHandle());
}

TEST_F(MainWindow, ViewsAnswerByTypeAndNumberAndTheActiveWindowsViewTakesTheActiveViewsMessages)
{
    // Made before the views, which get their document handlers from it.
    tree = std::make_unique<TreeDocManager>();
    MakeFrame();
    TestDocument* rat = Document(u"Rat", 61);
    TestDocument* mouse = Document(u"Mouse", 62);
    KymarMDIChild* first = Child(*rat, u"Chart", 1);
    KymarMDIChild* second = Child(*rat, u"Chart", 2);
    KymarMDIChild* other = Child(*mouse, u"Chart", 3);
    auto viewOf = [](KymarMDIChild* child) { return static_cast<TestView*>(child->GetKymarView()); };
    TestView* firstView = viewOf(first);
    TestView* secondView = viewOf(second);
    TestView* otherView = viewOf(other);
    EXPECT_EQ(secondView->Document(), tree->GetDocumentHandler(*rat));
    // Instances are counted within one document: the second Chart of Rat is 2, while the first
    // Chart of Mouse begins again at 1.
    EXPECT_EQ(secondView->InstanceNumber(), 2);
    EXPECT_EQ(otherView->InstanceNumber(), 1);
    // Clears the logs, runs the sending and returns the places, 1 to 3, of the views that got
    // something. A closed view is a null pointer but keeps its place, so the numbers mean the same
    // before and after.
    auto reached = [&](const std::function<void()>& send) {
        for (TestView* view : {firstView, secondView, otherView})
            if (view)
                view->reached.clear();
        send();
        std::vector<int> which;
        for (int i = 0; TestView * view : {firstView, secondView, otherView}) {
            ++i;
            if (view && !view->reached.empty())
                which.push_back(i);
        }
        return which;
    };
    // Sends from the root of the handler tree, so the message passes the document handlers and can
    // reach views of both documents. It is addressed by view type and instance number.
    auto sendToView = [&](ULONG instance) {
        return reached([&] {
            COMPtr<IMessage> message(new ViewSpecificMessage(ViewMessageId(), Quon::kMsgFlagViewSpecific,
                                                             kTestViewType, instance));
            QuonMessageSender().SendMessage(tree->GetMessageHandler(), message.get());
        });
    };
    EXPECT_EQ(sendToView(2), std::vector<int>{2});

    // The activated window's view takes what the access dialog sends to the active view.
    for (KymarMDIChild* child : {second, other}) {
        client->ActivateChild(child);
        Pump();
        EXPECT_EQ(ViewMessageHandler::ActiveView(), viewOf(child));
        EXPECT_EQ(DocumentMessageHandler::ActiveDocument(), viewOf(child)->Document());
        // This choice sends the edit menus message, the second entry in the views' event table. It
        // must arrive at the view of the window just activated and nowhere else.
        EXPECT_EQ(reached([&] { frame->RunAccessChoice(Quon::kAccessMenuEditor); }),
                  std::vector<int>{child == second ? 2 : 3});
    }

    // The first view closes: the second of its type becomes number 1.
    first->Destroy();
    children.erase(children.begin());
    delete firstView;
    firstView = nullptr;
    Pump();
    EXPECT_EQ(secondView->InstanceNumber(), 1);
    // Now the remaining Chart of Rat and that of Mouse both have number 1, so both get the
    // message, and number 2 has no taker.
    EXPECT_EQ(sendToView(1), (std::vector<int>{2, 3}));
    EXPECT_EQ(sendToView(2), std::vector<int>{});
}

TEST_F(MainWindow, ASecondViewThatAsksToHideOnCloseOnlyHides)
{
    MakeFrame();
    TestDocument* document = Document(u"Rat", 31);
    KymarMDIChild* chart = Child(*document, u"Chart", 1);
    // The last argument asks for hiding on close. The chart is still shown, so the zoom is not the
    // document's last visible view.
    KymarMDIChild* zoom = Child(*document, u"Zoom", 2, true);
    zoom->SendMessage(WM_CLOSE);
    Pump();
    // The window still exists after WM_CLOSE, the view counts as hidden, and both views keep their
    // entries in the Window menu.
    ASSERT_TRUE(zoom->GetHandle());
    EXPECT_FALSE(zoom->IsWindowVisible());
    EXPECT_TRUE(zoom->GetKymarView()->IsHidden());
    EXPECT_EQ(WindowEntries().size(), 2u);
    (void)chart;
}

TEST_F(MainWindow, ANewChildOpensMaximisedWhenTheActiveOneIs)
{
    MakeFrame();
    TestDocument* document = Document(u"Rat", 41);
    KymarMDIChild* first = Child(*document, u"Chart", 1);
    // The second child is made with no wish of its own; it must take over the maximised state from
    // the active one.
    first->Show(SW_SHOWMAXIMIZED);
    Pump();
    ASSERT_TRUE(first->IsZoomed());
    KymarMDIChild* second = Child(*document, u"Zoom", 2);
    EXPECT_TRUE(second->IsZoomed());
}

TEST_F(MainWindow, ClosingStopsAtTheFirstDocumentThatRefuses)
{
    MakeFrame();
    TestDocument* first = Document(u"One", 51);
    TestDocument* refusing = Document(u"Two", 52);
    TestDocument* third = Document(u"Three", 53);
    refusing->canClose = false;
    Child(*first, u"Chart", 1);
    Child(*refusing, u"Chart", 2);
    Child(*third, u"Chart", 3);
    children.clear(); // the documents' views close their children
    // The documents are asked in order of creation. One closes, Two refuses and ends the round, so
    // Three is not closed although it would agree.
    EXPECT_FALSE(client->CloseChildren());
    EXPECT_EQ(manager->GetDocuments(), (std::vector<TDocument*>{refusing, third}));
}

TEST_F(MainWindow, HandedFilesWaitForTheModalStateAndAreNotOpenedWhileHidden)
{
    MakeFrame();
    TestApplication& application = registered->application;
    // A file is handed over by a global atom that holds its path; the message carries just the
    // atom.
    const ATOM atom = GlobalAddAtomW(u"/data/rat.kelkym");
    // Any handle other than null will do to mark a modal state; no window stands behind this one.
    frame->SetModalWindow(reinterpret_cast<HWND>(1));
    frame->EnableWindow(false);
    frame->SendMessage(Quon::kFileHandOffMessage, atom);
    EXPECT_TRUE(application.opened.empty());
    // The message has been answered, but the path waits in the frame until the modal state ends.
    // Enabling the frame and pumping then opens it once.
    EXPECT_EQ(frame->WaitingFiles(), 1u);
    frame->SetModalWindow(nullptr);
    frame->EnableWindow(true);
    Pump();
    EXPECT_EQ(application.opened, (std::vector<std::u16string>{u"/data/rat.kelkym"}));

    application.settings.booleans[Kel::kAppSettingVisible] = false;
    // The remembered visibility has to be forgotten, or the changed setting would not be noticed.
    // For a hidden application the file is neither opened nor left waiting.
    Kel::ForgetApplicationVisibleSettings();
    frame->SendMessage(Quon::kFileHandOffMessage, atom);
    EXPECT_EQ(application.opened.size(), 1u);
    EXPECT_EQ(frame->WaitingFiles(), 0u);
    GlobalDeleteAtom(atom);
}

TEST_F(MainWindow, MessageTextsComeOnlyFromInsideTheFrame)
{
    MakeFrame();
    std::vector<std::u16string> shown;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        shown.push_back(request.text);
        return IDOK;
    });
    char16_t foreign[] = u"from elsewhere";
    // A message that brings a bare pointer from outside must not be shown. A text given through
    // PostMessageText is, once the messages are pumped.
    frame->SendMessage(Quon::kShowMessageMessage, 0, reinterpret_cast<LPARAM>(foreign));
    frame->PostMessageText(String(u"Unit disconnected"));
    Pump();
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Unit disconnected"}));
}

} // namespace

namespace {

// The document manager as the access dialog's choices reach it.
class AccessDocManager final : public KymarDocManFace {
public:
    class Handler final : public AppMessageHandler {
    public:
        // Id and flags of each message in order of arrival, which is enough to tell the dialog's
        // choices apart.
        std::vector<std::pair<TQuonId, ULONG>> seen;
        HRESULT DispatchKelMessage(IMessage* message) override
        {
            TQuonId id = 0;
            ULONG flags = 0;
            message->GetId(&id);
            message->GetFlags(&flags);
            seen.emplace_back(id, flags);
            return 1;
        }
    };
    Handler handler;
    int bufferingRuns = 0;
    IMessageHandler* GetMessageHandler() override { return handler.HandlerFace(); }
    // There is no tree of documents here; the handler at the root sees what is sent.
    DocumentMessageHandler* GetDocumentHandler(TDocument&) override { return nullptr; }
    void DataBufferingCommand() override { ++bufferingRuns; }
};

// Clicks a button of the dialog once its window exists.
class ClickOnTimer final : public TWindow {
public:
    // The cast of the null pointer picks the constructor that takes a parent window.
    ClickOnTimer(TDialog& dialog, int button) : TWindow(static_cast<TWindow*>(nullptr)), m_dialog(dialog), m_button(button) {}

    bool dialogTookInput = false;

protected:
    void EvTimer(UINT) override
    {
        // The timer may fire before the dialog has its window; that round is skipped and a later
        // one clicks.
        if (!m_dialog.GetHandle())
            return;
        // Noted before the click, while the dialog is still open. The click itself is posted, so
        // the dialog handles it in its own message loop and not inside this timer call.
        dialogTookInput = ::IsWindowEnabled(m_dialog) != FALSE;
        ::PostMessage(m_dialog, WM_COMMAND, MAKEWPARAM(WORD(m_button), BN_CLICKED), 0);
    }

private:
    TDialog& m_dialog;
    int m_button;
};

TEST_F(MainWindow, TheAccessDialogEndsWithTheChosenButtonAndStartsItsTask)
{
    MakeFrame();
    AccessDocManager documents;
    // One button that starts a task and one that does not: either way Execute must return the
    // button, and the frame must be enabled again.
    for (int button : {Quon::kAccessSaveAs, IDCANCEL}) {
        AccessDlg dialog(frame.get());
        ClickOnTimer clicker(dialog, button);
        ASSERT_TRUE(clicker.Create());
        // Set before Execute, which returns only when the dialog ends. The dialog's message loop
        // must also serve this timer, or nothing would press the button.
        clicker.SetTimer(1, 1);
        EXPECT_EQ(dialog.Execute(), button);
        EXPECT_TRUE(clicker.dialogTookInput) << "the frame's disabling leaves its modal dialog enabled";
        EXPECT_TRUE(frame->IsWindowEnabled());
    }

    frame->RunAccessChoice(Quon::kAccessDataBuffering);
    EXPECT_EQ(documents.bufferingRuns, 1);
    frame->RunAccessChoice(Quon::kAccessMenuEditor);
    frame->RunAccessChoice(Quon::kAccessSaveAs);
    frame->RunAccessChoice(IDCANCEL);
    // The buffering choice is a direct call and leaves no message. Menu editor and save as send
    // one each with the same flags, and Cancel sends none, so four choices give two entries.
    EXPECT_EQ(documents.handler.seen, (std::vector<std::pair<TQuonId, ULONG>>{{Quon::kMsgEditMenus, 0x104},
                                                                              {Quon::kMsgSaveAs, 0x104}}));
}

} // namespace
