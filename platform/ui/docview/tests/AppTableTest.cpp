// The application's own response table answers what the main window leaves: the
// document manager's events and dropped files reach it, as the program's application
// object expects. This runs under an application of its own, so it is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"

namespace {

class PlainDoc : public TDocument {
public:
    using TDocument::TDocument;
};

class PlainView : public TWindow, public TView {
public:
    explicit PlainView(PlainDoc& doc) : TWindow(nullptr, u"plain"), TView(doc) {}
    static const char16_t* StaticName() { return u"Plain"; }
    const char16_t* GetViewName() override { return StaticName(); }
    TWindow* GetWindow() override { return this; }
};

class DocApp : public TApplication {
public:
    DocApp() : TApplication(u"doc app") {}
    std::vector<std::string> log;
    std::vector<std::u16string> dropped;

protected:
    // The manager announces the view before it has a window on screen, so the handler creates it;
    // the test then checks for the handle.
    void EvNewView(TView& view)
    {
        log.push_back("new view");
        view.GetWindow()->Create();
    }
    // The number of views goes into the log to show the order of events: "new document 0" means
    // the document was announced before it had a view.
    void EvNewDocument(TDocument& doc) { log.push_back("new document " + std::to_string(doc.GetViews().size())); }
    void EvDropFiles(TDropInfo drop)
    {
        for (UINT i = 0; i < drop.DragQueryFileCount(); ++i)
            dropped.push_back(drop.FileName(i));
        // The names are read before this call because it releases the drop's data.
        drop.DragFinish();
    }
    DECLARE_RESPONSE_TABLE(DocApp);
};

DEFINE_RESPONSE_TABLE1(DocApp, TApplication)
    EV_OWLVIEW(dnCreate, EvNewView),
    EV_OWLDOCUMENT(dnCreate, EvNewDocument),
    EV_WM_DROPFILES,
END_RESPONSE_TABLE;

class AppEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The last argument 0 keeps a value already set in the environment. The variable has to be
        // in place before the application object is made.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<DocApp>();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<DocApp> m_app;
};

// Registered while statics are initialised; GoogleTest owns the environment and calls its SetUp
// before the first test, so no DocApp exists until then.
[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

// The cast is unchecked and relies on AppEnvironment having made a DocApp as the application
// object.
DocApp& App() { return *static_cast<DocApp*>(GetApplicationObject()); }

struct AppTableTest : testing::Test {
    // The cast gives the null pointer a type, so that the constructor taking a parent window is
    // chosen.
    TWindow main{static_cast<TWindow*>(nullptr), u"main"};
    TDocTemplateT<PlainDoc, PlainView> plain{u"Plain", u"*.plain", nullptr, u"plain", dtAutoDelete, nullptr, false};

    void SetUp() override
    {
        ASSERT_TRUE(main.Create());
        App().SetMainWindow(&main);
        // The application takes ownership of the manager, so the fixture keeps no pointer to it.
        App().SetDocManager(new TDocManager(dmMDI));
        App().GetDocManager()->AttachTemplate(plain);
        // Clears what setting up may have logged, so that a test compares its own events alone.
        App().log.clear();
    }
    void TearDown() override
    {
        // Deletes the manager while the template attached to it and the main window, both members
        // of the fixture, still exist.
        App().SetDocManager(nullptr);
        App().SetMainWindow(nullptr);
    }
};

TEST_F(AppTableTest, TheManagersEventsReachTheApplicationsTable)
{
    TDocument* doc = App().GetDocManager()->CreateAnyDoc(nullptr, dtNewDoc);
    ASSERT_NE(doc, nullptr);
    // The exact list also proves the order: the document comes first, with no views, and its view
    // second.
    EXPECT_EQ(App().log, (std::vector<std::string>{"new document 0", "new view"}));
    ASSERT_EQ(doc->GetViews().size(), 1u);
    EXPECT_TRUE(doc->GetViews().front()->GetWindow()->GetHandle());
}

TEST_F(AppTableTest, FilesDroppedOnTheMainWindowReachTheApplication)
{
    DragAcceptFiles(main.GetHandle(), TRUE);
    // The paths need not exist, since the handler just records the names it is given.
    ASSERT_TRUE(SimulateFileDrop(main.GetHandle(), {u"/data/a.plain", u"/data/b.plain"}, TPoint(5, 5)));
    App().PumpWaitingMessages();
    EXPECT_EQ(App().dropped, (std::vector<std::u16string>{u"/data/a.plain", u"/data/b.plain"}));

    // A window that is not the main window keeps its messages to itself.
    App().dropped.clear();
    TWindow other(static_cast<TWindow*>(nullptr), u"other");
    ASSERT_TRUE(other.Create());
    DragAcceptFiles(other.GetHandle(), TRUE);
    ASSERT_TRUE(SimulateFileDrop(other.GetHandle(), {u"/data/c.plain"}, TPoint(5, 5)));
    App().PumpWaitingMessages();
    EXPECT_TRUE(App().dropped.empty());
}

}  // namespace
