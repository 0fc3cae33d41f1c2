// The File commands of a frame's menu reach the application's document manager through
// the response tables, and its enablers set the menu's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/frames/FrameWindow.h"
#include "platform/ui/frames/Mdi.h"

namespace {

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class TextDoc : public TDocument {
public:
    using TDocument::TDocument;
    int commits = 0;
    // Counts the call before passing it on, so a test can tell whether a save went through the
    // document at all.
    bool Commit(bool force) override
    {
        ++commits;
        return TDocument::Commit(force);
    }
};

class TextView : public TWindow, public TView {
public:
    explicit TextView(TextDoc& doc) : TWindow(nullptr, u"text"), TView(doc) {}
    static const char16_t* StaticName() { return u"Text"; }
    const char16_t* GetViewName() override { return StaticName(); }
    TWindow* GetWindow() override { return this; }
};

// A view that saves by itself: its entry hides the manager's.
class SelfSavingView : public TextView {
public:
    using TextView::TextView;
    // Compared with the document's commits to see which of the two save handlers ran.
    int ownSaves = 0;

protected:
    void CmFileSave() { ++ownSaves; }
    DECLARE_RESPONSE_TABLE(SelfSavingView);
};

// TextView is named as the base table, so commands without an entry here go on to its handlers.
DEFINE_RESPONSE_TABLE1(SelfSavingView, TextView)
    EV_COMMAND(CM_FILESAVE, CmFileSave),
END_RESPONSE_TABLE;

// A single-document frame: the newest view becomes its client window.
class MainFrame : public TFrameWindow {
public:
    MainFrame() : TFrameWindow(nullptr, u"Main")
    {
        Attr.X = Attr.Y = 10;
        Attr.W = 400;
        Attr.H = 300;
        HMENU file = CreatePopupMenu();
        // The items share one text because the tests find them by their command id.
        for (UINT id : {CM_FILENEW, CM_FILEOPEN, CM_FILESAVE, CM_FILESAVEAS, CM_FILEREVERT, CM_FILECLOSE})
            AppendMenu(file, MF_STRING, id, u"item");
        TMenuDescr descr;
        // With MF_POPUP the id argument carries the menu's handle, hence the cast.
        descr.AppendToGroup(TMenuDescr::FileGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        SetMenuDescr(descr);
    }
    // Reads the state the item was last given. After a change to a document, IdleAction has to run
    // first or the answer is out of date.
    bool Enabled(UINT id) { return GetShownMenuItem(id).enabled; }

protected:
    LRESULT EvOwlView(WPARAM event, LPARAM item)
    {
        if (event == dnCreate) {
            // The message carries a TView pointer, which is not the address of the TWindow part of
            // the same object. GetWindow makes that step; casting straight to TWindow would give a
            // wrong pointer.
            TWindow* view = reinterpret_cast<TView*>(item)->GetWindow();
            SetClientWindow(view);
            // Commands start at the window with the focus, so this lets the view's own table
            // answer before the manager's.
            view->SetFocus();
        }
        return 0;
    }
    DECLARE_RESPONSE_TABLE(MainFrame);
};

DEFINE_RESPONSE_TABLE1(MainFrame, TFrameWindow)
    EV_MESSAGE(WM_OWLVIEW, EvOwlView),
END_RESPONSE_TABLE;

// Tells when the application deletes it.
class CountedManager : public TDocManager {
public:
    // The count lives outside the manager, so it can still be read after the manager is deleted.
    CountedManager(int* deleted) : TDocManager(dmSDI), m_deleted(deleted) {}
    ~CountedManager() override { ++*m_deleted; }

private:
    int* m_deleted;
};

class DocCommandTest : public testing::Test {
protected:
    // The manager and its templates are in place before the frame is created and shown. The
    // message box answerer comes last, and from then on each box is recorded and answered without
    // a user.
    void SetUp() override
    {
        app.SetDocManager(manager);
        manager->AttachTemplate(texts);
        manager->AttachTemplate(selfSaving);
        // Has to be set before Create, which makes the window from Attr.
        frame.Attr.Style |= WS_VISIBLE;
        ASSERT_TRUE(frame.Create());
        app.SetMainWindow(&frame);
        SetForegroundWindow(frame.GetHandle());
        Pump();
        // The lambda reads answer when a box appears, not now, so a test can change it between two
        // commands.
        SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return answer;
        });
    }
    void TearDown() override
    {
        // The answerer holds a pointer to this fixture and must not outlive it.
        SetMessageBoxAnswerer({});
        app.SetMainWindow(nullptr);
        // Deletes the manager, and its documents with it, before the templates and the frame are
        // destroyed as members.
        app.SetDocManager(nullptr);
    }
    // Chooses the menu item as a user does, then lets the idle time set the items.
    bool Choose(UINT id)
    {
        if (!frame.ClickShownMenuItem(id))
            return false;
        Pump();
        frame.IdleAction(0);
        return true;
    }

    TApplication& app = *GetApplicationObject();
    // A plain pointer, because SetUp hands the manager to the application, which deletes it.
    TDocManager* manager = new TDocManager(dmSDI);
    TDocTemplateT<TextDoc, TextView> texts{u"Texts", u"*.txt", nullptr, u"txt", dtAutoDelete | dtSelected, nullptr, false};
    // Hidden, so that New has one template to choose from and makes a TextDoc with a TextView. The
    // test that needs this one names it to CreateDoc.
    TDocTemplateT<TextDoc, SelfSavingView> selfSaving{u"Own", u"*.own", nullptr, u"own", dtAutoDelete | dtHidden,
                                                      nullptr, false};
    MainFrame frame;
    std::vector<std::u16string> messages;
    int answer = IDOK;
};

TEST_F(DocCommandTest, TheMenusFileCommandsReachTheManagerAndItsEnablersSetTheItems)
{
    // Items get their state in idle time, so one round is needed before the first check.
    frame.IdleAction(0);
    EXPECT_TRUE(frame.Enabled(CM_FILENEW));
    EXPECT_TRUE(frame.Enabled(CM_FILEOPEN));
    EXPECT_FALSE(frame.Enabled(CM_FILESAVE));  // no document yet
    EXPECT_FALSE(frame.Enabled(CM_FILECLOSE));

    ASSERT_TRUE(Choose(CM_FILENEW));
    ASSERT_EQ(manager->GetDocuments().size(), 1u);
    auto* doc = dynamic_cast<TextDoc*>(manager->GetDocuments().front());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(manager->GetCurrentDoc(), doc);
    EXPECT_TRUE(frame.Enabled(CM_FILECLOSE));
    EXPECT_TRUE(frame.Enabled(CM_FILESAVEAS));
    EXPECT_FALSE(frame.Enabled(CM_FILESAVE));  // unchanged
    EXPECT_FALSE(frame.Enabled(CM_FILEREVERT));

    // Marking the document dirty does not touch the menu by itself; the idle round after it runs
    // the enablers again.
    doc->SetDirty();
    frame.IdleAction(0);
    EXPECT_TRUE(frame.Enabled(CM_FILESAVE));
    EXPECT_FALSE(frame.Enabled(CM_FILEREVERT));  // nothing on disk to go back to

    // Close asks about the change; No gives it up and the document goes with its view.
    answer = IDNO;
    ASSERT_TRUE(Choose(CM_FILECLOSE));
    EXPECT_EQ(messages, std::vector<std::u16string>{manager->LoadText(IDS_DOCCHANGED)});
    EXPECT_TRUE(manager->GetDocuments().empty());
    EXPECT_EQ(frame.GetClientWindow(), nullptr);
    EXPECT_FALSE(frame.Enabled(CM_FILECLOSE));
}

TEST_F(DocCommandTest, AViewsOwnHandlerHidesTheManagersAndAnAcceleratorTakesTheSameWay)
{
    // Passing the template directly gets round its dtHidden flag.
    TDocument* doc = manager->CreateDoc(&selfSaving, nullptr, nullptr, dtNewDoc);
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<SelfSavingView*>(doc->GetViews().front());
    ASSERT_NE(view, nullptr);
    doc->SetDirty();
    frame.IdleAction(0);
    EXPECT_TRUE(frame.Enabled(CM_FILESAVE));
    ASSERT_TRUE(Choose(CM_FILESAVE));
    EXPECT_EQ(view->ownSaves, 1);
    // One save by the view and no commit show that the command stopped at the view's entry and did
    // not go on to the manager.
    EXPECT_EQ(dynamic_cast<TextDoc*>(doc)->commits, 0);
    EXPECT_TRUE(messages.empty());

    // Ctrl+W stands for the Close command. The table belongs to the frame while the key is sent to
    // the view, so the key has to be translated on its way through the frame.
    ACCEL close{FVIRTKEY | FCONTROL, WORD('W'), WORD(CM_FILECLOSE)};
    HACCEL table = CreateAcceleratorTable(&close, 1);
    frame.SetAcceleratorTable(table);
    // Set before the key because the document is still dirty and closing it asks about the change.
    answer = IDNO;
    SimulateKey(*view, 'W', FCONTROL);
    Pump();
    EXPECT_TRUE(manager->GetDocuments().empty());
    // The frame lets go of the table before the table is destroyed.
    frame.SetAcceleratorTable(nullptr);
    DestroyAcceleratorTable(table);
}

TEST_F(DocCommandTest, TheApplicationAsksItsManagerBeforeItEnds)
{
    ASSERT_TRUE(Choose(CM_FILENEW));
    TDocument* doc = manager->GetDocuments().front();
    doc->SetDirty();
    // Cancel holds the application back, while No gives up the change and lets it end.
    answer = IDCANCEL;
    EXPECT_FALSE(app.CanClose());
    EXPECT_EQ(messages.size(), 1u);
    answer = IDNO;
    EXPECT_TRUE(app.CanClose());
}

TEST_F(DocCommandTest, TheApplicationOwnsItsManager)
{
    EXPECT_EQ(app.GetDocManager(), manager);
    EXPECT_EQ(GetDocManagerObject(), manager);
    int deleted = 0;
    auto* next = new CountedManager(&deleted);
    app.SetDocManager(next);  // deletes the first one
    // The fixture's pointer now leads to a deleted manager, so it is cleared.
    manager = nullptr;
    EXPECT_EQ(app.GetDocManager(), next);
    EXPECT_EQ(GetDocManagerObject(), next);
    app.SetDocManager(nullptr);
    // One deletion shows that replacing a manager by null destroys it, and does so once.
    EXPECT_EQ(deleted, 1);

    // A manager deleted by its maker leaves the application without one.
    auto* own = new TDocManager(dmSDI);
    app.SetDocManager(own);
    delete own;
    EXPECT_EQ(app.GetDocManager(), nullptr);
    // Without a manager the File commands have no handler and show disabled.
    frame.IdleAction(0);
    EXPECT_FALSE(frame.Enabled(CM_FILENEW));
}

// An MDI frame that puts each new view into a child frame of its own, as the program does.
class MdiMain : public TDecoratedMDIFrame {
public:
    // TWindow and TFrameWindow are virtual bases, so this most derived class has to construct them
    // itself; the arguments TDecoratedMDIFrame would pass to them are ignored.
    explicit MdiMain(TMDIClient& client) : TWindow(nullptr, u"Kymar"), TFrameWindow(nullptr, u"Kymar", &client),
                                           TDecoratedMDIFrame(u"Kymar", client), m_client(client)
    {
        Attr.X = Attr.Y = 0;
        Attr.W = 640;
        Attr.H = 480;
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, CM_FILENEW, u"&New");
        AppendMenu(file, MF_STRING, CM_FILECLOSE, u"&Close");
        HMENU window = CreatePopupMenu();
        AppendMenu(window, MF_STRING, CM_CASCADECHILDREN, u"&Cascade");
        TMenuDescr descr;
        descr.AppendToGroup(TMenuDescr::FileGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        descr.AppendToGroup(TMenuDescr::WindowGroup, MF_POPUP, reinterpret_cast<UINT_PTR>(window), u"&Window");
        SetMenuDescr(descr);
    }

protected:
    // Wraps the new view in a child frame that has the view as its client window. Events other
    // than dnCreate are left alone.
    LRESULT EvOwlView(WPARAM event, LPARAM item)
    {
        if (event != dnCreate)
            return 0;
        auto* child = new TMDIChild(m_client, nullptr, reinterpret_cast<TView*>(item)->GetWindow());
        // Nothing here keeps the pointer to the child, so the child has to delete itself when it
        // closes.
        child->SetFlag(wfDeleteOnClose);
        child->Create();
        return 0;
    }
    DECLARE_RESPONSE_TABLE(MdiMain);

private:
    TMDIClient& m_client;
};

DEFINE_RESPONSE_TABLE1(MdiMain, TDecoratedMDIFrame)
    EV_MESSAGE(WM_OWLVIEW, EvOwlView),
END_RESPONSE_TABLE;

TEST(MdiDocTest, EachNewDocumentGetsAChildFrameAndClosingTheDocumentClosesIt)
{
    TApplication& app = *GetApplicationObject();
    auto* manager = new TDocManager(dmMDI);
    app.SetDocManager(manager);
    TDocTemplateT<TextDoc, TextView> texts{u"Texts", u"*.txt", nullptr, u"txt", dtAutoDelete, nullptr, false};
    manager->AttachTemplate(texts);
    TMDIClient client;
    MdiMain frame(client);
    frame.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame.Create());
    app.SetMainWindow(&frame);
    // Reads the child list from the window menu by counting ids upwards until one is not found.
    // The ids must therefore follow each other without a gap, also after a child has closed.
    auto windowList = [&] {
        std::vector<std::u16string> out;
        for (UINT id = kFirstMDIChildId; GetMenuState(client.GetWindowMenu(), id, MF_BYCOMMAND) != kMenuStateInvalid; ++id)
            out.push_back(GetMenuString(client.GetWindowMenu(), id, MF_BYCOMMAND));
        return out;
    };

    for (int i = 0; i < 3; ++i) {
        // The enablers run before the click, so that the item is in its current state when it is
        // chosen.
        frame.IdleAction(0);
        ASSERT_TRUE(frame.ClickShownMenuItem(CM_FILENEW));
        Pump();
    }
    ASSERT_EQ(client.GetMDIChildren().size(), 3u);
    // The child frames show their documents' titles.
    EXPECT_EQ(windowList(), (std::vector<std::u16string>{u"&1 Untitled1", u"&2 Untitled2", u"&3 Untitled3"}));
    TMDIChild* last = client.GetActiveMDIChild();
    // The newest child is active and stands last, which makes the third document the current one
    // and the target of Close.
    ASSERT_EQ(last, client.GetMDIChildren()[2]);
    ASSERT_EQ(manager->GetCurrentDoc(), manager->GetDocuments()[2]);

    // Close goes to the active child's document; its frame goes with its view.
    frame.IdleAction(0);
    ASSERT_TRUE(frame.ClickShownMenuItem(CM_FILECLOSE));
    Pump();
    Pump();
    EXPECT_EQ(manager->GetDocuments().size(), 2u);
    ASSERT_EQ(client.GetMDIChildren().size(), 2u);
    // The list has closed up again after the third entry went, and the numbers of the first two
    // are unchanged.
    EXPECT_EQ(windowList(), (std::vector<std::u16string>{u"&1 Untitled1", u"&2 Untitled2"}));
    EXPECT_NE(client.GetActiveMDIChild(), nullptr);

    app.SetMainWindow(nullptr);
    app.SetDocManager(nullptr);  // the remaining documents, their views and frames go
    Pump();
    Pump();
    EXPECT_TRUE(client.GetMDIChildren().empty());
    // Frees the windows put aside for deletion while the client and the frame, which are locals of
    // this test, still exist.
    app.DeleteCondemned();
}

}  // namespace
