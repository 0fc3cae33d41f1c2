// The views of a document's windows with a small hosted window of the tests' own: which
// document a view class's view is made for, the hosted window filling the view, the title
// in the document window, closing, the Data Pad's aggregated view face, and the recording
// document template opening its window through the view-class maker.
#include "app/recording_window/view/KymarViews.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/documents/recording/DocTemplates.h"
#include "app/documents/manager/DocManFace.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/shell/MDIChild.h"
#include "framework/interfaces/testing/NullDocument.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/com/Enumerator.h"
#include "platform/ole/ExternalConnection.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/frames/Mdi.h"

namespace {

using Kymar::KymarExtensionView;

// Handles the messages already waiting, so that work posted by a window is done before a test
// looks at the result.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// The event ids heard by the panes, in the order they came. One list serves them all and lives
// outside the windows, so a test can still read what a pane heard after that pane is deleted.
// SetUp empties it.
std::vector<TQuonId>& Heard()
{
    static std::vector<TQuonId> heard;
    return heard;
}

// The family of the tests' view classes.
constexpr GUID kTraceFamily = MakeGuid("4A7D2C90-1E35-4F68-9B02-6C81D3E5F7A4");

// The ids are wrapped in functions because the event table below takes the address of a function
// that gives the id, not the id itself.
TQuonId HostGoingId() { return Kymar::ViewEvent::kHostWindowGoing; }
TQuonId SettingsAppliedId() { return Kymar::ViewEvent::kSettingsApplied; }

// The window a view class makes: one colour over all of it; it records what its view hears.
class TracePane : public TWindow, public QuonCppEventHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    static constexpr COLORREF kColour = RGB(20, 160, 90);

    // The document is kept as a bare pointer without a reference, so the counts in TreeDocument
    // show only what the views themselves hold. The pane's own size of 40 by 30 matters: a test
    // that finds it as large as the view knows that the view resized it.
    TracePane(TWindow* parent, IDocument* site, IDocView2*) : TWindow(parent, u"Trace View"), site(site)
    {
        Attr.Style = WS_CHILD | WS_VISIBLE;
        Attr.W = 40;
        Attr.H = 30;
        ++Living();
    }
    ~TracePane() override { --Living(); }

    void OnHostGoing() { Heard().push_back(HostGoingId()); }
    void OnSettingsApplied() { Heard().push_back(SettingsAppliedId()); }

    // The number of panes alive, raised by the constructor and lowered by the destructor. TearDown
    // expects 0, which catches a pane that was closed but not deleted.
    static int& Living()
    {
        static int living = 0;
        return living;
    }

    // Compared with the expected document of the tree to prove which one the pane was made for.
    IDocument* site;

protected:
    // Fills the whole client area whatever part is asked for, so a grabbed picture shows kColour
    // at each pixel the pane covers and another window's pixels stand out.
    void Paint(TDC& dc, bool, TRect&) override { dc.FillRect(GetClientRect(), kColour); }
};

// Joins the two event ids to their handlers. Only these handlers write to Heard(), so an event
// without an entry leaves the list as it was.
QUON_BEGIN_EVENT_TABLE(TracePane, QuonCppEventHandler)
Quon::ObserverEntry<&TracePane::OnHostGoing>(&HostGoingId),
Quon::ObserverEntry<&TracePane::OnSettingsApplied>(&SettingsAppliedId),
QUON_END_EVENT_TABLE(TracePane, QuonCppEventHandler)

using TraceViewClass = QuonOwlDocViewClass<TracePane>;

// A view class is made without a reference.
Kel::COMPtr<IDocViewClass> MakeViewClass(const char16_t* name, TQuonId id, ULONG mask)
{
    return Kel::COMPtr<IDocViewClass>(new TraceViewClass(Kel::String(name), id, mask));
}

// A framework document of a tree; it answers the host view interface when told to.
class TreeDocument final : public doc_test::NullDocument {
public:
    // By default the document does not answer the host view interface, so no hosted view is made
    // for it.
    explicit TreeDocument(bool answers = false) : answers(answers) {}

    bool answers;
    std::vector<IDocument*> children;
    // A plain counter from 0. Release never deletes, since the tests keep these documents on the
    // stack; a count other than 0 after the views are gone means a reference was left behind or
    // released twice.
    int references = 0;
    int viewsRemoved = 0;

    // Answers IUnknown and IDocument always, and the host view interface only when `answers` is
    // set. The result is the IDocument pointer in each case. A refusal sets the pointer to null
    // and leaves the count alone; a success adds a reference that the caller must release.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDocument::iid || (answers && riid == Quon::kOwlViewInterfaceIid)
                      ? static_cast<IDocument*>(this)
                      : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }
    // Hands out the children in the order of the vector, which therefore decides which sibling a
    // search meets first.
    HRESULT EnumChildDocuments(IEnumDocuments** documents) override
    {
        *documents = Enumerator<IEnumDocuments, IDocument*, InterfaceCopy<IDocument>>::Create(children);
        return *documents ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT RemoveView(IDocView2*) override
    {
        ++viewsRemoved;
        return S_OK;
    }
    // Agrees to each closing, so whether a view may close depends in these tests on the TDocument
    // alone.
    HRESULT MayViewClose(IDocView2*, VARIANT_BOOL* mayClose) override
    {
        *mayClose = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT AddView(IDocView2*) override { return S_OK; }
    HRESULT SetActiveView(IDocView2*) override { return S_OK; }
};

// Gives the root of the document tree as the data info and null for the other faces. The pointer
// is returned without a reference, so the tree must outlive the views made with it.
class FakeFaces final : public Kymar::KymarDocumentFaces {
public:
    explicit FakeFaces(IUnknown* dataInfo) : dataInfo(dataInfo) {}

    IUnknown* dataInfo;

    IUnknown* GetDocDataInfo() override { return dataInfo; }
    IUnknown* GetDravex() override { return nullptr; }
    IUnknown* GetTorvelUI() override { return nullptr; }
    ISettingsRegistrar* GetSettingsRegistrar() override { return nullptr; }
    const Quon::CommandOverrideTable* GetMenuSettings() override { return nullptr; }
    DWORD GetWindowContext() override { return 0; }
};

// A document of the window layer that counts the times it is asked to close.
class AskedDocument final : public TDocument {
public:
    // Refuses by default, so a test that closes windows must set mayClose first. The base class's
    // own check is not called, and a dirty document can therefore close without a question.
    int closeAsks = 0;
    bool mayClose = false;
    bool CanClose() override
    {
        ++closeAsks;
        return mayClose;
    }
};

// Each test gets a visible MDI frame and a view class of its own. Document windows made by Open
// live in the frame's client until CloseWindow or TearDown takes them away.
class KymarViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its effect: the shared test framework has to exist before view classes and
        // windows are made.
        msg_test::TestFramework::Get();
        registered.application.settings.booleans[u"kel\\application\\visible"] = true;
        Heard().clear();
        viewClass = MakeViewClass(u"Trace", QuonIdOf(kTraceFamily, 7), 0);
        // A window counts as visible to Windows only when its parents are visible too, so the
        // frame must be shown for the visibility check on a hosted pane.
        frame.Attr.Style |= WS_VISIBLE;
        ASSERT_TRUE(frame.Create());
        Pump();
    }
    void TearDown() override
    {
        // TearDown also runs when the ASSERT in SetUp failed, and then there is no window to
        // destroy.
        if (frame.GetHandle())
            frame.Destroy();
        Pump();
        // Closed windows are only condemned and deleted here. The count of living panes is read
        // after this step, or it would still include panes waiting for deletion.
        GetApplicationObject()->DeleteCondemned();
        EXPECT_EQ(TracePane::Living(), 0);
    }

    // The view in a document window, as the application opens a new view.
    KymarMDIChild* Open(TWindow* view, bool hidden = false)
    {
        // The new window is not deleted by the test. It belongs to the MDI client, and the view
        // passed in goes with it as its client window.
        auto* child = new KymarMDIChild(client, nullptr, view, false, nullptr, false, hidden);
        EXPECT_TRUE(child->Create());
        Pump();
        return child;
    }
    // WM_CLOSE is sent, not posted, so the document has been asked by the time it returns; the
    // pump and the deletion then finish the job. If the document agreed, the child, its view and
    // the pane are deleted and their pointers must not be used again.
    void CloseWindow(KymarMDIChild* child)
    {
        child->SendMessage(WM_CLOSE, 0, 0);
        Pump();
        GetApplicationObject()->DeleteCondemned();
    }
    // The number of hosted views of the class that still exist. It is not the number of windows: a
    // hosted view held by a reference is counted even after its window has gone.
    ULONG ViewsOfClass() const { return static_cast<OwlDocViewClassBase*>(viewClass.get())->ViewCount(); }

    windows_test::RegisteredApplication registered;
    // Declared before the client and the frame, so it is released after both are destroyed. The
    // client in turn stands before the frame, whose initializer takes it.
    Kel::COMPtr<IDocViewClass> viewClass;
    KymarMDIClient client;
    TMDIFrame frame{u"Kymar", client};
};

// With the order root, a, a1, a2, b, the third case has a2 and b answering and expects a2, index
// 3. A search level by level would meet b first, as b is a direct child of the root, so this case
// tells the two orders apart.
TEST_F(KymarViewsTest, HostedViewIsMadeForTheFirstDocumentDepthFirstThatAnswersTheViewClass)
{
    // root ─ a ─ a1
    //      │   └ a2
    //      └ b
    struct Case {
        const char* name;
        bool root, a, a1, a2, b;
        int shown; // 0 root, 1 a, 2 a1, 3 a2, 4 b, -1 none
    };
    const Case cases[] = {
        {"the root itself", true, true, true, true, true, 0},
        {"a child before its later sibling", false, true, false, false, true, 1},
        {"a grandchild before the root's later child", false, false, false, true, true, 3},
        {"only the last child", false, false, false, false, true, 4},
        {"nobody", false, false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The array order matches the numbers in `shown`, so `docs[c.shown]` is the expected
        // document.
        TreeDocument docs[] = {TreeDocument(c.root), TreeDocument(c.a), TreeDocument(c.a1), TreeDocument(c.a2),
                               TreeDocument(c.b)};
        // Linked after the array is complete, because the children are pointers to its elements.
        docs[0].children = {&docs[1], &docs[4]};
        docs[1].children = {&docs[2], &docs[3]};
        FakeFaces faces(&docs[0]);
        TDocument document;
        TWindow host(static_cast<TWindow*>(nullptr), u"host");
        {
            // The view lives in an inner block so that it is destroyed before the host, the
            // document and the tree, and the counts below can be checked while the tree still
            // exists.
            KymarExtensionView view(viewClass.get(), document, faces, &host);
            view.Attr.Style = WS_CHILD | WS_VISIBLE; // as a frame makes its client
            // Creating the host also creates the view's window and, where a document answered, the
            // pane inside it.
            ASSERT_TRUE(host.Create());
            Pump();
            if (c.shown < 0) {
                EXPECT_EQ(view.ShownDocument(), nullptr);
                EXPECT_EQ(view.HostedView(), nullptr);
                EXPECT_EQ(view.GetClientWindow(), nullptr);
                EXPECT_EQ(view.HostedWindow(), nullptr);
                EXPECT_EQ(ViewsOfClass(), 0u);
                // The view is still a window of the document, named after its view class.
                EXPECT_TRUE(view.GetHandle());
                // Without a pane the title falls back to the name of the view class, "Trace"; with
                // one it is the pane's caption, "Trace View".
                EXPECT_EQ(view.GetTitle(), Kel::String(u"Trace"));
            } else {
                EXPECT_EQ(view.ShownDocument(), &docs[c.shown]);
                auto* pane = dynamic_cast<TracePane*>(view.HostedWindow());
                ASSERT_NE(pane, nullptr);
                EXPECT_EQ(pane->site, &docs[c.shown]);
                EXPECT_EQ(pane->GetParentO(), &view);
                EXPECT_EQ(ViewsOfClass(), 1u);
                EXPECT_EQ(view.GetTitle(), Kel::String(u"Trace View"));
            }
            // The windows go while the view object still exists; the object itself follows at the
            // end of the block.
            host.Destroy();
        }
        GetApplicationObject()->DeleteCondemned();
        EXPECT_EQ(ViewsOfClass(), 0u);
        // Checks the whole tree, so that documents that were asked and refused are covered as well
        // as the one that was shown.
        for (const TreeDocument& d : docs)
            EXPECT_EQ(d.references, 0);
    }
}

// Follows one document window from resizing to closing, and then the hosted view that outlives it
// because the test holds a reference.
TEST_F(KymarViewsTest, HostedWindowFillsTheViewAtEverySizeAndGoesWithTheDocumentWindow)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    AskedDocument document;
    document.mayClose = true;
    // Made without a parent and with `new`: the document window opened next takes it as its client
    // and deletes it on closing.
    auto* view = new KymarExtensionView(viewClass.get(), document, faces, nullptr);
    KymarMDIChild* child = Open(view);
    auto* pane = dynamic_cast<TracePane*>(view->HostedWindow());
    ASSERT_NE(pane, nullptr);
    // This reference keeps the hosted view alive past its window, which allows the late
    // notification near the end of the test.
    Kel::COMPtr<IObserver> hostedObserver;
    ASSERT_EQ(view->HostedView()->QueryInterface(IObserver::iid, hostedObserver.ClearForOutputVoid()), S_OK);

    // The sizes are 320 by 240, 157 by 93 and 56 by 42, each smaller than the one before, so a
    // pane that kept an old size would stick out of the view.
    for (const TRect& rect : {TRect(10, 10, 330, 250), TRect(0, 0, 157, 93), TRect(5, 5, 61, 47)}) {
        ASSERT_TRUE(SimulateUserResize(child->GetHandle(), rect));
        Pump();
        const TRect area = view->GetClientRect();
        ASSERT_GT(area.Width(), 0);
        // The pane's rectangle in the view's coordinates must equal the client area, which rules
        // out an offset as well as a wrong size.
        EXPECT_EQ(MapWindowRect(pane->GetHandle(), view->GetHandle()), area);
        WindowImage picture;
        ASSERT_TRUE(GrabWindow(view->GetHandle(), picture));
        ASSERT_EQ(picture.width, area.Width());
        EXPECT_EQ(picture.At(0, 0), TracePane::kColour);
        // Up to the last pixel: the size grip of the view stays under the hosted window.
        EXPECT_EQ(picture.At(area.right - 1, area.bottom - 1), TracePane::kColour);
    }

    view->NotifySettingsApplied();
    EXPECT_EQ(Heard(), std::vector<TQuonId>{SettingsAppliedId()});

    CloseWindow(child);
    // One view is open, so it is the last visible one and the document is asked, exactly once.
    EXPECT_EQ(document.closeAsks, 1);
    EXPECT_TRUE(client.GetMDIChildren().empty());
    EXPECT_TRUE(document.GetViews().empty());
    // The pane heard the going event before it was destroyed, and the settings event was not
    // repeated.
    EXPECT_EQ(Heard(), (std::vector<TQuonId>{SettingsAppliedId(), HostGoingId()}));
    EXPECT_EQ(TracePane::Living(), 0);
    EXPECT_EQ(root.viewsRemoved, 1);
    EXPECT_EQ(ViewsOfClass(), 1u); // still held here
    // What is told to the hosted view after its window went reaches no window.
    hostedObserver->Notify(nullptr, SettingsAppliedId(), 0, nullptr);
    EXPECT_EQ(Heard().size(), 2u);
    // This was the last reference, so the hosted view goes now and lets go of its document.
    hostedObserver.Reset();
    EXPECT_EQ(ViewsOfClass(), 0u);
    EXPECT_EQ(root.references, 0);
}

// Two views of one document are needed here, since activating a view can only be seen when another
// one was active before.
TEST_F(KymarViewsTest, TheSiteActivatesItsViewsWindowAndHandsOutTheHostedWindow)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    AskedDocument document;
    document.mayClose = true;
    auto* first = new KymarExtensionView(viewClass.get(), document, faces, nullptr);
    KymarMDIChild* firstChild = Open(first);
    auto* second = new KymarExtensionView(viewClass.get(), document, faces, nullptr);
    KymarMDIChild* secondChild = Open(second);
    ASSERT_EQ(client.GetActiveMDIChild(), secondChild);
    IClientWindowSite* site = first;

    // The second window was opened last and is active, so the first view's site answers S_FALSE
    // until it is activated.
    EXPECT_EQ(site->IsActiveView(), S_FALSE);
    EXPECT_EQ(site->ActivateView(), S_OK);
    Pump();
    EXPECT_EQ(client.GetActiveMDIChild(), firstChild);
    EXPECT_EQ(site->IsActiveView(), S_OK);
    EXPECT_EQ(static_cast<IClientWindowSite*>(second)->IsActiveView(), S_FALSE);
    EXPECT_EQ(site->ActivateView(), S_OK) << "already active";

    HWND frameWindow = nullptr;
    EXPECT_EQ(site->GetFrame(&frameWindow), S_OK);
    // The frame handed out is the view's own window, not the document window around it.
    EXPECT_EQ(frameWindow, first->GetHandle());
    Kel::COMPtr<IClientWindow> hosted;
    EXPECT_EQ(site->GetHostedWindow(hosted.ClearForOutput()), S_OK);
    EXPECT_EQ(hosted.get(), first->GetClientWindow());
    // Released before the windows close, so that this pointer does not reach past the life of the
    // hosted window.
    hosted.Reset();

    CloseWindow(firstChild);
    CloseWindow(secondChild);
    EXPECT_TRUE(client.GetMDIChildren().empty());
}

// The caption is the document title, a colon, the pane's caption and a star if dirty. SetTitle is
// repeated with the same text after the second SetDirty, because the caption is checked only after
// a title change; the test makes no claim about SetDirty alone.
TEST_F(KymarViewsTest, DocumentWindowTitleIsDocumentAndViewWithAStarWhileDirty)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    AskedDocument document;
    document.mayClose = true;
    auto* view = new KymarExtensionView(viewClass.get(), document, faces, nullptr);
    KymarMDIChild* child = Open(view);

    document.SetDirty(true);
    document.SetTitle(u"Rat 4");
    EXPECT_EQ(child->GetCaption(), u"Rat 4: Trace View*");
    document.SetDirty(false);
    document.SetTitle(u"Rat 4");
    EXPECT_EQ(child->GetCaption(), u"Rat 4: Trace View");
    CloseWindow(child);
}

// The number of times the document was asked runs 0, 1, 2, 2, 3 through the test. A view that is
// not the last visible one may close without asking; the last visible one returns the document's
// answer.
TEST_F(KymarViewsTest, OnlyTheLastVisibleViewLeavesClosingToTheDocument)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    AskedDocument document;
    // The host is never created. Counting views and asking to close work on the view objects,
    // without any window.
    TWindow host(static_cast<TWindow*>(nullptr), u"host");
    Kymar::NonOleKymarView first(viewClass.get(), document, faces, &host);
    {
        Kymar::NonOleKymarView second(viewClass.get(), document, faces, &host);
        EXPECT_FALSE(first.IsLastVisibleView());
        EXPECT_TRUE(first.CanClose());
        EXPECT_EQ(document.closeAsks, 0);

        // A hidden view is no reason to keep the document.
        second.SetHidden(true);
        EXPECT_TRUE(first.IsLastVisibleView());
        EXPECT_FALSE(first.CanClose());
        EXPECT_EQ(document.closeAsks, 1);
        document.mayClose = true;
        EXPECT_TRUE(first.CanClose());
        EXPECT_EQ(document.closeAsks, 2);
        // The hidden one is not the last visible one while the first shows.
        EXPECT_TRUE(second.CanClose());
        EXPECT_EQ(document.closeAsks, 2);
    }
    // The second view was destroyed with its block, so the first is alone again and the document's
    // refusal counts.
    document.mayClose = false;
    EXPECT_FALSE(first.CanClose());
    EXPECT_EQ(document.closeAsks, 3);
}

// The document manager as far as views reach it: one handler for every document.
class OneHandlerManager final : public KymarDocManFace {
public:
    DocumentMessageHandler handler{nullptr};
    IMessageHandler* GetMessageHandler() override { return nullptr; }
    DocumentMessageHandler* GetDocumentHandler(TDocument&) override { return &handler; }
    void DataBufferingCommand() override {}
};

TEST_F(KymarViewsTest, ViewsHangBelowTheirDocumentsHandlerSendToItAndNumberTheirHostedViews)
{
    OneHandlerManager manager;
    TreeDocument root(true);
    FakeFaces faces(&root);
    TDocument document;
    TWindow host(static_cast<TWindow*>(nullptr), u"host");
    // Held by pointer so that it can be deleted while the second view goes on.
    auto first = std::make_unique<KymarExtensionView>(viewClass.get(), document, faces, &host);
    KymarExtensionView second(viewClass.get(), document, faces, &host);
    EXPECT_EQ(manager.handler.Views(),
              (std::vector<ViewMessageHandler*>{first.get(), static_cast<ViewMessageHandler*>(&second)}));
    EXPECT_EQ(second.Document(), &manager.handler);
    EXPECT_EQ(second.Target(), manager.handler.HandlerFace());

    TQuonId classId = 0;
    viewClass->GetClassId(&classId);
    // The window ids are the hosted view's: its instance number in the high half.
    auto windowIds = [](const KymarExtensionView& view) {
        std::pair<ULONG, ULONG> ids;
        view.GetWindowIds(ids.first, ids.second);
        return ids;
    };
    // Numbers start at 1 in the order the views were made, so the second window id is 1 << 16 =
    // 65536 for the first view and 131072 for the second.
    EXPECT_EQ(first->InstanceNumber(), 1);
    EXPECT_EQ(second.InstanceNumber(), 2);
    EXPECT_EQ(windowIds(*first), std::make_pair(ULONG(classId), ULONG(1u << 16)));
    EXPECT_EQ(windowIds(second), std::make_pair(ULONG(classId), ULONG(2u << 16)));

    // The one left is numbered again, and its hosted view with it.
    first.reset();
    EXPECT_EQ(manager.handler.Views(), std::vector<ViewMessageHandler*>{static_cast<ViewMessageHandler*>(&second)});
    EXPECT_EQ(second.InstanceNumber(), 1);
    EXPECT_EQ(windowIds(second), std::make_pair(ULONG(classId), ULONG(1u << 16)));
}

// Follows the aggregated face through one view: its identity, its site, its type and the module
// lock, which must be given back when the view ends.
TEST_F(KymarViewsTest, DataPadViewFaceIsAggregatedOnTheViewAndKeepsTheModuleLocked)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    TDocument document;
    const LONG locksBefore = ModuleLockCount();
    TQuonId classId = 0;
    viewClass->GetClassId(&classId);
    {
        // No window is created for this view. The hosted view exists all the same, because it is
        // made along with the view object.
        Kymar::DataPadKymarView view(viewClass.get(), document, faces, nullptr);
        EXPECT_EQ(ModuleLockCount(), locksBefore + 1);
        EXPECT_EQ(ViewsOfClass(), 1u);

        // The view answers with the view face; the face answers IUnknown with the view.
        IUnknown* viewIdentity = nullptr;
        // By the rules of COM an object gives the same IUnknown pointer through each of its
        // interfaces, so equal pointers prove that view and face are one object. The reference is
        // released at once because only the address is compared.
        ASSERT_EQ(view.HandlerFace()->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&viewIdentity)), S_OK);
        viewIdentity->Release();
        Kel::COMPtr<IDocView2> face;
        ASSERT_EQ(view.HandlerFace()->QueryInterface(IDocView2::iid, face.ClearForOutputVoid()), S_OK);
        EXPECT_EQ(face.get(), view.ViewFace());
        IUnknown* faceIdentity = nullptr;
        ASSERT_EQ(face->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&faceIdentity)), S_OK);
        faceIdentity->Release();
        EXPECT_EQ(faceIdentity, viewIdentity);
        Kel::COMPtr<IDocument> site;
        ASSERT_EQ(face->GetSite(site.ClearForOutput()), S_OK);
        EXPECT_EQ(site.get(), static_cast<IDocument*>(&root));
        // The view is on the stack, so references to its face and site must be given up before the
        // block ends.
        face.Reset();
        site.Reset();

        // The change flags reach the face as its view type, and the view's id.
        view.SetChangeFlags(5);
        TQuonId viewType = 0;
        view.ViewFace()->GetViewType(&viewType);
        EXPECT_EQ(viewType, 5u);
        EXPECT_EQ(view.GetViewId().mViewTypeId, classId);
        EXPECT_EQ(view.GetViewId().mViewInstanceNumber, 5u);
        EXPECT_EQ(view.GetContextObject(), view.GetAggregate());
    }
    EXPECT_EQ(ModuleLockCount(), locksBefore);
    EXPECT_EQ(ViewsOfClass(), 0u);
    EXPECT_EQ(root.references, 0);
}

// 0x08 is bit 3 and gives the return value; 0x10 is bit 4 and gives the flag. The last mask sets
// both together with an unrelated higher bit, which must not disturb them.
TEST_F(KymarViewsTest, StateFlagsAreBitsThreeAndFourOfTheViewClassMask)
{
    // The root does not answer, so no view is hosted and the flags can come from the class alone.
    TreeDocument root;
    FakeFaces faces(&root);
    TDocument document;
    struct Case {
        ULONG mask;
        bool result, flag;
    };
    for (const Case& c : {Case{0x00, false, false}, Case{0x08, true, false}, Case{0x10, false, true},
                          Case{0x18 | 0x20000, true, true}}) {
        SCOPED_TRACE(c.mask);
        const Kel::COMPtr<IDocViewClass> masked = MakeViewClass(u"Masked", QuonIdOf(kTraceFamily, 8), c.mask);
        Kymar::KymarView view(masked.get(), document, faces, nullptr);
        // Starts as the opposite of the expected value, so a call that did not write the flag
        // would fail.
        bool flag = !c.flag;
        EXPECT_EQ(view.GetStateFlags(flag), c.result);
        EXPECT_EQ(flag, c.flag);
    }
}

// ---- the recording document's windows -----------------------------------------------------

class RecordingWindowOpeningTest : public KymarViewsTest {
protected:
    void SetUp() override
    {
        KymarViewsTest::SetUp();
        recordingClass = MakeViewClass(u"Recording", Kymar::KymarWindowViewClassId(), 0);
        // The pointer goes through OwlDocViewClassBase here and in TearDown, so the same address
        // is registered and taken out again.
        ASSERT_EQ(msg_test::TestFramework::Get().objects.RegisterClassObject(
                      static_cast<IQuonClassObject*>(static_cast<OwlDocViewClassBase*>(recordingClass.get()))),
                  S_OK);
    }
    void TearDown() override
    {
        msg_test::TestFramework::Get().objects.UnregisterClassObject(
            static_cast<IQuonClassObject*>(static_cast<OwlDocViewClassBase*>(recordingClass.get())));
        // The maker outlasts a test, and the callback installed by the test refers to that test's
        // local variables, which are gone by now.
        Kymar::SetRecordingViewMaker({});
        KymarViewsTest::TearDown();
    }

    Kel::COMPtr<IDocViewClass> recordingClass;
    Kymar::KymarDataDocTemplate recordings{u"Data", u"*.kelkym", nullptr, u"kelkym", Kymar::kDataFileFlags,
                                           nullptr, false};
};

// The template must give no view for a document without faces, and a main view on the root
// document for one that has them.
TEST_F(RecordingWindowOpeningTest, TemplateOpensTheRecordingWindowViewClassInAMainViewOfADocumentWindow)
{
    TreeDocument root(true);
    FakeFaces faces(&root);
    Kymar::DKymarDocument withFaces(nullptr);
    Kymar::DKymarDocument withoutFaces(nullptr);
    Kymar::InstallKymarMainViews([&](Kymar::DKymarDocument& document) -> std::shared_ptr<Kymar::KymarDocumentFaces> {
        if (&document != &withFaces)
            return nullptr;
        // Built on an empty owner, this shared pointer refers to `faces` without owning it, so
        // nothing tries to delete an object on the stack.
        return {std::shared_ptr<void>(), &faces};
    });

    // Without faces the template returns null and must not leave a half-made view in the
    // document's list.
    EXPECT_EQ(recordings.CreateView(withoutFaces, 0), nullptr);
    EXPECT_TRUE(withoutFaces.GetViews().empty());

    TView* made = recordings.CreateView(withFaces, 0);
    auto* view = dynamic_cast<Kymar::KymarMainView*>(made);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsPrimaryView());
    EXPECT_EQ(view->ViewClass(), static_cast<IViewClass*>(static_cast<OwlDocViewClassBase*>(recordingClass.get())));
    EXPECT_EQ(view->ShownDocument(), static_cast<IDocument*>(&root));
    ASSERT_EQ(withFaces.GetViews().size(), 1u);

    // CreateView makes only the view; its document window is opened separately, as the application
    // does it.
    KymarMDIChild* child = Open(made->GetWindow());
    EXPECT_EQ(child->GetKymarView(), static_cast<::KymarView*>(view));
    auto* pane = dynamic_cast<TracePane*>(view->HostedWindow());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->IsWindowVisible());
    // The main view takes the whole client area, and the hosted window all of the view.
    EXPECT_EQ(child->GetWindowRect().Size(), client.GetClientRect().Size());
    EXPECT_EQ(MapWindowRect(pane->GetHandle(), view->GetHandle()), view->GetClientRect());
    ULONG id1 = 0, id2 = 0;
    child->GetWindowIds(id1, id2);
    EXPECT_EQ(id1, Kymar::KymarWindowViewClassId());

    withFaces.SetTitle(u"Rat 4");
    EXPECT_EQ(child->GetCaption(), u"Rat 4: Trace View");
    CloseWindow(child);
    EXPECT_TRUE(withFaces.GetViews().empty());
    EXPECT_EQ(TracePane::Living(), 0);
    EXPECT_EQ(root.references, 0);
}

} // namespace
