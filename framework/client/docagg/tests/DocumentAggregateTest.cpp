/*
 * Exercises the aggregated document, document class and view class objects through the COM
 * interfaces that modules use, with hand-written fakes for the application, its document manager,
 * observers, views and message handlers. The fixture registers the aggregate classes once per
 * suite, builds a fresh document class and view class for each test, and keeps the documents made
 * through its helper until teardown closes them. The application and its manager last for the
 * whole run, so what they record carries over from one test to the next. Fakes on the stack hand
 * out constant reference counts, so a test must detach them from the documents or the command
 * target before they go out of scope. Storage tests build compound files in memory, load them into
 * a document and compare the streams it saves byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/client/docview/DocumentClasses.h"
#include "framework/client/docagg/ContextClass.h"
#include "framework/client/docagg/DocumentAggregates.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/client/handlers/tests/TestNodes.h"
#include "platform/ole/Moniker.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Window.h"

namespace {

constexpr GUID kTestFamily = MakeGuid("6A3C1E20-0B7D-4C55-9A51-2F4E8D7B1C01");
constexpr GUID kTestInterface = MakeGuid("6A3C1E21-0B7D-4C55-9A51-2F4E8D7B1C01");
constexpr GUID kViewFamily = MakeGuid("6A3C1E22-0B7D-4C55-9A51-2F4E8D7B1C01");
// The load test depends on this class staying unknown to the object factory, so do not register
// anything under it.
constexpr CLSID kUnregisteredClass = MakeGuid("6A3C1E23-0B7D-4C55-9A51-2F4E8D7B1C01");
constexpr TQuonId kTestEvent = 0x90770001;

// Stamps out overrides for the manager methods the tests do not use, so that the fake can be
// instantiated; a call to one fails with E_NOTIMPL.
#define KYMAR_SLOT(n) \
    HRESULT ManagerSlot##n() override { return E_NOTIMPL; }

// Records which documents are announced and which report closing. It is a plain member of the
// application, so its counts are constants and no Release can destroy it.
class FakeDocManager final : public IDocManager {
public:
    // The comma expression clears the out pointer before the failure is returned, as COM requires
    // of a refused query.
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    KYMAR_SLOT(3) KYMAR_SLOT(4) KYMAR_SLOT(6) KYMAR_SLOT(7) KYMAR_SLOT(8) KYMAR_SLOT(9)
    KYMAR_SLOT(10) KYMAR_SLOT(11) KYMAR_SLOT(12) KYMAR_SLOT(15) KYMAR_SLOT(16)
    KYMAR_SLOT(17) KYMAR_SLOT(18) KYMAR_SLOT(21)
    HRESULT GetActiveDocument(IDocument**) override { return E_NOTIMPL; }
    HRESULT CreateNewDocument(IDocument**) override { return E_NOTIMPL; }
    HRESULT OpenDocument(const char16_t*, ULONG, int32_t, IDocument**) override { return E_NOTIMPL; }
    HRESULT GetDocumentCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT EnumDocuments(IEnumDocuments**) override { return E_NOTIMPL; }
    HRESULT FindDocument(const char16_t*, IDocument**) override { return E_NOTIMPL; }
    HRESULT CloseDocument(IUnknown*) override { return E_NOTIMPL; }
    HRESULT IsClosing(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CreateNewDocumentEx(ULONG, IDocument**) override { return E_NOTIMPL; }
    HRESULT AddTopLevelDocument(IDocument* document) override { return added.push_back(document), S_OK; }
    HRESULT DocumentClosing(IDocument* document) override { return closing.push_back(document), S_OK; }
    // Uncounted pointers, good only for comparing: entries of earlier tests stay here after their
    // documents are gone.
    std::vector<IDocument*> added;
    std::vector<IDocument*> closing;
};
#undef KYMAR_SLOT

class FakeApplication final : public app_test::FakeQuonApplication {
public:
    FakeDocManager manager;
    // Hands out the member without adding a reference, which works because the manager ignores
    // counting and lives as long as the static application.
    HRESULT GetDocManager(IDocManager** out) override
    {
        *out = &manager;
        return S_OK;
    }
};

class TestDocument final : public QuonFileDocument {
public:
    // The three parameters match those of StoredDocument below, since both classes are made by the
    // QuonDocumentClass template; the middle one is ignored.
    TestDocument(IUnknown* parent, ULONG, ICustomDocClass* documentClass) : QuonFileDocument(parent, documentClass, 0) {}
    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot5() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }
};

// The window type of the test view class; no test creates a window.
class NoWindow : public TWindow {
public:
    NoWindow(TWindow* parent, IDocument*, IDocView2*) : TWindow(parent) {}
};

// An observer that takes the test event and the title event from every subject.
class EventLog final : public IObserver {
public:
    // Adds no reference on success; the log belongs to the test's stack or to a view, and its
    // AddRef and Release only return constants.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IObserver::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The tests attach an observer but do not call this themselves, so the log hears an event only
    // if attaching leads here.
    HRESULT RegisterEvents(ISubject* subject) override { return RegisterFor(subject, this); }
    // Registers the events for the observer that the log serves.
    static HRESULT RegisterFor(ISubject* subject, IObserver* observer)
    {
        subject->RegisterEvent(observer, kTestEvent, 0);
        subject->RegisterEvent(observer, Quon::kEventTitleChanged, 0);
        return S_OK;
    }
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG, void* data) override
    {
        // The order of arrival is kept, because the ancestor test checks which subject spoke
        // first, second and third.
        heard.push_back({subject, eventId});
        // The data may be read as a title change only for this event; the test event arrives with
        // a null pointer. The text is copied into the log so that it can be checked after the
        // notification has ended.
        if (eventId == Quon::kEventTitleChanged)
            oldTitle = static_cast<QuonDocument::TitleChange*>(data)->oldTitle->ToU16String();
        return S_OK;
    }
    struct Heard {
        ISubject* subject;
        TQuonId id;
    };
    std::vector<Heard> heard;
    std::u16string oldTitle;
};

// A view that is also an observer of its documents.
class ObservingView final : public IDocView2, public IObserver {
public:
    EventLog log;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Both bases bring an IUnknown, so one of them has to stand for the object's identity:
        // IUnknown is answered with the IDocView2 face, and only IObserver gets the other.
        if (riid == IObserver::iid)
            *object = static_cast<IObserver*>(this);
        else if (riid == IUnknown::iid || riid == IDocView2::iid)
            *object = static_cast<IDocView2*>(this);
        else
            *object = nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Registers the view itself, so notifications enter through the view's own Notify, which
    // passes them on to the log.
    HRESULT RegisterEvents(ISubject* subject) override { return EventLog::RegisterFor(subject, this); }
    HRESULT Notify(ISubject* s, TQuonId id, ULONG c, void* d) override { return log.Notify(s, id, c, d); }
    HRESULT GetViewName(BSTR*) override { return S_FALSE; }
    HRESULT CanClose(VARIANT_BOOL*) override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetViewType(TQuonId) override { return S_OK; }
    HRESULT GetViewType(TQuonId*) override { return S_OK; }
    HRESULT GetViewId(IDL_QuonViewId*) override { return S_OK; }
    HRESULT Activate() override { return S_OK; }
    HRESULT GetViewClass(IDocViewClass**) override { return E_NOTIMPL; }
    HRESULT GetSite(IDocument**) override { return E_NOTIMPL; }
    HRESULT ViewSlot12(ULONG*) override { return S_FALSE; }
    HRESULT GetInstanceNumber(ULONG*) override { return S_OK; }
    HRESULT SetInstanceNumber(ULONG) override { return S_OK; }
};

using Kel::Query;

// Shared set-up for the tests. Documents are handed out as raw pointers that stay good until
// teardown, because m_documents holds a reference to each one made by MakeDocument.
class DocumentAggregateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handlers_test::TestFramework::Get();
        // The static initialiser registers the message classes once per process, even if the suite
        // is set up again, as with a repeated gtest run.
        static bool messages = [] {
            Quon::RegisterFrameworkMessageClasses(GetObjectFactory());
            return true;
        }();
        (void)messages;
        // Static, because the aggregates get it as their owner and must find it alive until
        // TearDownTestSuite revokes them.
        static FakeApplication application;
        s_application = &application;
        ASSERT_EQ(RegisterDocumentAggregateClasses(&application), S_OK);
    }
    static void TearDownTestSuite() { RevokeDocumentAggregateClasses(); }

    void SetUp() override
    {
        m_class.Attach(new QuonDocumentClass<TestDocument>(Kel::String(u"Test Document"), &kTestFamily,
                                                           &kTestInterface, QuonIdOf(kTestFamily, 0), 0, 0));
        m_class->AddRef();
        m_viewClass.Attach(new QuonOwlDocViewClass<NoWindow>(Kel::String(u"Test View"), QuonIdOf(kViewFamily, 3),
                                                             0x20000));
        m_viewClass->AddRef();
        // The first view class to initialise fixes the family of the standard commands. Each
        // test's class uses kViewFamily, so the family stays the same whichever test of this suite
        // runs first.
        m_viewClass->Initialize();
    }
    void TearDown() override
    {
        // Runs in order of creation, so a parent is closed before its children. Some tests have
        // already closed their document by hand, so Close has to accept a second call.
        for (auto& document : m_documents)
            Document(document.get())->Close();
        m_documents.clear();
    }

    // A new document under parent (or at the top), closed at the end of the test.
    IUnknown* MakeDocument(IUnknown* parent = nullptr)
    {
        Kel::COMPtr<IUnknown> made;
        EXPECT_EQ(m_class->CreateDocument(nullptr, parent, 0, made.ClearForOutput()), S_OK);
        // This reference is what keeps the returned raw pointer valid after the local one is gone.
        m_documents.push_back(made);
        // Passing the parent to CreateDocument does not enter the child in the parent's list; the
        // explicit AddChildDocument does. A test must not add the child again, since a second add
        // fails.
        if (parent) {
            EXPECT_EQ(Query<IDocumentSite>(parent)->AddChildDocument(Document(made.get())), S_OK);
        }
        return made.get();
    }
    static IDocument* Document(IUnknown* object)
    {
        auto document = Query<IDocument>(object);
        return document.get(); // the test keeps the object
    }

    static FakeApplication* s_application;
    Kel::COMPtr<ICustomDocClass> m_class;
    Kel::COMPtr<IDocViewClass> m_viewClass;
    std::vector<Kel::COMPtr<IUnknown>> m_documents;
};

FakeApplication* DocumentAggregateTest::s_application = nullptr;

TEST_F(DocumentAggregateTest, ViewIdCombinesInstanceAndViewType)
{
    IUnknown* document = MakeDocument();
    Kel::COMPtr<IDocView2> view;
    ASSERT_EQ(m_viewClass->CreateView(Document(document), view.ClearForOutput()), S_OK);
    // The high half, 18, must not show up in the id. With type 18 * 65536 + 3 = 1179651 and
    // instance 2, the expected number is 2 * 65536 + 3 = 131075: the instance in the high half,
    // the low half of the type below it.
    view->SetViewType(18 * 65536 + 3);
    view->SetInstanceNumber(2);
    IDL_QuonViewId id{};
    ASSERT_EQ(view->GetViewId(&id), S_OK);
    EXPECT_EQ(id.mViewTypeId, QuonIdOf(kViewFamily, 3));
    EXPECT_EQ(id.mViewInstanceNumber, 2u * 65536 + 3);
}

TEST_F(DocumentAggregateTest, ClosingOneOfTwoViewsLeavesTheClassCountAtOne)
{
    IDocument* document = Document(MakeDocument());
    Kel::COMPtr<IDocView2> first;
    Kel::COMPtr<IDocView2> second;
    ASSERT_EQ(m_viewClass->CreateView(document, first.ClearForOutput()), S_OK);
    ASSERT_EQ(m_viewClass->CreateView(document, second.ClearForOutput()), S_OK);
    // CreateView alone does not list the view in the document, so each is added by hand; the
    // document's own count at the end depends on it.
    document->AddView(first);
    document->AddView(second);
    ULONG count = 0;
    m_viewClass->GetViewCount(&count);
    EXPECT_EQ(count, 2u);
    // The counts are read after both the Close and the release of the test's reference, so the
    // test does not tell which of the two lowers them. The document must have let go of the view
    // as well as the class.
    first->Close();
    first.Reset();
    m_viewClass->GetViewCount(&count);
    EXPECT_EQ(count, 1u);
    document->GetViewCount(&count);
    EXPECT_EQ(count, 1u);
}

TEST_F(DocumentAggregateTest, UntitledNumberSetsTheTitleAndTellsTheOldOne)
{
    IUnknown* object = MakeDocument();
    // An unchecked downcast in two steps: it is right only while the IUnknown that CreateDocument
    // returns is the one of the ICustomDocument2 base. Querying could not give the concrete type,
    // which Title and SetTitle need.
    auto* document = static_cast<TestDocument*>(static_cast<ICustomDocument2*>(object));
    // Set before the log is attached, so that this change is not heard and the later count of one
    // event belongs to SetUntitledNumber alone.
    document->SetTitle(Kel::String(u"before"));
    EventLog log;
    auto subject = Query<ISubject>(object);
    ASSERT_TRUE(subject);
    subject->AttachObserver(&log);
    ASSERT_EQ(Query<IFileDocument>(object)->SetUntitledNumber(3), S_OK);
    EXPECT_EQ(document->Title().ToU16String(), u"Untitled 3");
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0].id, Quon::kEventTitleChanged);
    EXPECT_EQ(log.oldTitle, u"before");
    // The document outlives the log and is closed only in teardown, so it must not keep a pointer
    // to this stack object.
    subject->DetachObserver(&log);
}

TEST_F(DocumentAggregateTest, ViewOfAChildHearsTheChildItsParentAndTheRoot)
{
    IUnknown* root = MakeDocument();
    IUnknown* middle = MakeDocument(root);
    IUnknown* child = MakeDocument(middle);
    ObservingView view;
    // One AddView on the child has to attach the view to three subjects: the child's, the middle
    // document's and the root's. The view is not attached to the other two by hand.
    ASSERT_EQ(Document(child)->AddView(&view), S_OK);
    for (IUnknown* document : {child, middle, root})
        Query<ISubject>(document)->NotifyObservers(kTestEvent, nullptr);
    ASSERT_EQ(view.log.heard.size(), 3u);
    EXPECT_EQ(view.log.heard[0].subject, Query<ISubject>(child).get());
    EXPECT_EQ(view.log.heard[1].subject, Query<ISubject>(middle).get());
    EXPECT_EQ(view.log.heard[2].subject, Query<ISubject>(root).get());
    // Must undo the attachment on the ancestors too, which the root's unheard event then shows. It
    // also keeps the documents from holding a view that dies with this test.
    Document(child)->RemoveView(&view);
    Query<ISubject>(root)->NotifyObservers(kTestEvent, nullptr);
    EXPECT_EQ(view.log.heard.size(), 3u);
}

// Reads a child's name by asking the parent to record no object and wish for no name: the parent
// then answers with the name the child has, or with an automatic one. The returned interface is
// adopted, so the string takes over its reference.
Kel::String ChildName(IUnknown* parent, IDocument* child)
{
    IAutoKelString* name = nullptr;
    EXPECT_EQ(Query<IDocumentSite>(parent)->SetChildPersistence(child, 0, nullptr, 0, nullptr, &name), S_OK);
    Kel::String text;
    text.AdoptInterface(name);
    return text;
}

TEST_F(DocumentAggregateTest, ChildrenAreNamedWithTheStandardPrefixInTurn)
{
    IUnknown* parent = MakeDocument();
    IDocument* first = Document(MakeDocument(parent));
    IDocument* second = Document(MakeDocument(parent));
    EXPECT_EQ(ChildName(parent, first).ToU16String(), u"KelStdPart0");
    EXPECT_EQ(ChildName(parent, second).ToU16String(), u"KelStdPart1");
    // A name once given stays; another wanted name is refused.
    EXPECT_EQ(ChildName(parent, first).ToU16String(), u"KelStdPart0");
    IAutoKelString* name = nullptr;
    EXPECT_EQ(Query<IDocumentSite>(parent)->SetChildPersistence(first, 0, nullptr, 0,
                                                                Kel::String(u"Other").Interface(), &name),
              E_FAIL);
    // MakeDocument has already added this child, so this is a duplicate, which is refused and not
    // silently ignored.
    EXPECT_EQ(Query<IDocumentSite>(parent)->AddChildDocument(first), E_FAIL);
}

// A storage whose "ChildDocuments" holds one stream of a class no module registered.
Kel::COMPtr<IStorage> StorageWithStrangerChild(const char16_t* name, const std::string& payload)
{
    Kel::COMPtr<IStorage> storage;
    ILockBytes* bytes = nullptr;
    // TRUE makes the byte array free its memory on its last release. The storage holds its own
    // reference, so the local one can be dropped as soon as the file is created.
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.ClearForOutput()),
              S_OK);
    bytes->Release();
    Kel::COMPtr<IStorage> children;
    EXPECT_EQ(storage->CreateStorage(u"ChildDocuments", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     children.ClearForOutput()),
              S_OK);
    Kel::COMPtr<IStream> stream;
    EXPECT_EQ(children->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.ClearForOutput()),
              S_OK);
    // The class id comes first and takes 16 bytes, then the payload: "module data" is 11 bytes, so
    // that stream is 27 long. The stream and the inner storage are released on return, which
    // matters because they are opened exclusively.
    WriteClassStm(stream, kUnregisteredClass);
    stream->Write(payload.data(), ULONG(payload.size()), nullptr);
    return storage;
}

// Returns the whole stream, class id included, so a comparison also covers the header. A missing
// storage or stream gives a marker text instead, which makes a failed comparison say what was
// absent.
std::string StreamBytes(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStorage> children;
    if (FAILED(storage->OpenStorage(u"ChildDocuments", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                    children.ClearForOutput())))
        return "<no ChildDocuments>";
    Kel::COMPtr<IStream> stream;
    if (FAILED(children->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
        return "<no stream>";
    std::string bytes;
    char buffer[64];
    ULONG read = 0;
    // Reaching the end is still a success code, so the zero count is what stops the loop: a
    // 27-byte stream takes one read of 27 and one of 0.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read)
        bytes.append(buffer, read);
    return bytes;
}

TEST_F(DocumentAggregateTest, StoredChildOfAnUnregisteredClassSurvivesLoadAndSave)
{
    Kel::COMPtr<IStorage> stored = StorageWithStrangerChild(u"KelStdPart7", "module data");
    // Taken before Load, so that the saved copy is compared with what was stored and not with
    // anything the document did to it.
    const std::string before = StreamBytes(stored, u"KelStdPart7");
    IUnknown* document = MakeDocument();
    auto persistence = Query<IPersistStorageDocument>(document);
    ASSERT_EQ(persistence->Load(stored, 0, 0), S_OK);

    // The stored number moves the next automatic name past it.
    IDocument* child = Document(MakeDocument(document));
    EXPECT_EQ(ChildName(document, child).ToU16String(), u"KelStdPart8");

    Kel::COMPtr<IStorage> saved = StorageWithStrangerChild(u"Unrelated", "");
    ASSERT_EQ(persistence->Save(saved, FALSE, 0, TRUE), S_OK);
    // With no class to make the child, the document must carry the raw stream along itself and
    // write it back under its old name, class id and payload unchanged.
    EXPECT_EQ(StreamBytes(saved, u"KelStdPart7"), before);
}

constexpr GUID kStoredFamily = MakeGuid("6A3C1E24-0B7D-4C55-9A51-2F4E8D7B1C01");

// The stream part of a stored child: keeps the bytes it loaded and writes them back.
class StreamPart final : public IPersistStream {
public:
    std::string m_loaded;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IPersistStream::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = kStoredFamily, S_OK; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override
    {
        char buffer[64];
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read)
            m_loaded.append(buffer, read);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override { return stream->Write(m_loaded.data(), ULONG(m_loaded.size()), nullptr); }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// A document of a registered class whose content is one stream part.
class StoredDocument final : public QuonFileDocument, public IDocumentPersistence {
public:
    // The live objects of this class. A child made during Load is not returned to the test, so
    // this list is how the test finds it; the destructor takes the object out again.
    static inline std::vector<StoredDocument*> s_made;
    StreamPart m_part;
    std::vector<ULONG> m_kindsAsked;

    StoredDocument(IUnknown* parent, ULONG, ICustomDocClass* documentClass) : QuonFileDocument(parent, documentClass, 0)
    {
        s_made.push_back(this);
    }
    ~StoredDocument() override { std::erase(s_made, this); }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IDocumentPersistence::iid)
            return QuonFileDocument::QueryInterface(riid, object);
        *object = static_cast<IDocumentPersistence*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return QuonFileDocument::AddRef(); }
    ULONG Release() override { return QuonFileDocument::Release(); }
    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot5() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot3() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot4() override { return E_NOTIMPL; }
    HRESULT DocumentClosing() override { return S_OK; }
    HRESULT PersistenceSlot6() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot7() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot8() override { return E_NOTIMPL; }
    // Notes the kind it was asked for and hands out the part without adding a reference, which the
    // part's constant counts allow. The part lives exactly as long as the document.
    HRESULT GetPersistenceObject(ULONG, ULONG kind, ULONG* value, IUnknown** object) override
    {
        m_kindsAsked.push_back(kind);
        *value = 0;
        *object = &m_part;
        return S_OK;
    }
};

TEST_F(DocumentAggregateTest, StoredChildOfARegisteredClassIsMadeAgainOnLoad)
{
    Kel::COMPtr<ICustomDocClass> storedClass;
    storedClass.Attach(new QuonDocumentClass<StoredDocument>(Kel::String(u"Stored Document"), &kStoredFamily,
                                                             &kTestInterface, QuonIdOf(kStoredFamily, 0), 0, 0));
    storedClass->AddRef();
    // Has to come before Load: the loader can make the child only if the class id at the head of
    // the stream leads to a registered class object.
    ASSERT_EQ(GetObjectFactory()->RegisterClassObject(storedClass.get()), S_OK);

    // A stored stream child of that class under a standard name.
    Kel::COMPtr<IStorage> stored = StorageWithStrangerChild(u"Unrelated", "");
    {
        // The inner scope releases the exclusively opened storage and stream before StreamBytes
        // and Load open them again.
        Kel::COMPtr<IStorage> children;
        ASSERT_EQ(stored->OpenStorage(u"ChildDocuments", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                      children.ClearForOutput()),
                  S_OK);
        Kel::COMPtr<IStream> stream;
        ASSERT_EQ(children->CreateStream(u"KelStdPart3", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                         stream.ClearForOutput()),
                  S_OK);
        WriteClassStm(stream, kStoredFamily);
        stream->Write("part content", 12, nullptr);
    }
    const std::string before = StreamBytes(stored, u"KelStdPart3");

    IUnknown* document = MakeDocument();
    // Empties the list so that the count of one below covers only what Load makes. The parent is a
    // TestDocument and does not appear here.
    StoredDocument::s_made.clear();
    ASSERT_EQ(Query<IPersistStorageDocument>(document)->Load(stored, 0, 0), S_OK);
    ASSERT_EQ(StoredDocument::s_made.size(), 1u);
    StoredDocument* child = StoredDocument::s_made[0];
    // Asked once, and for a stream, because the stored element is a stream and not a storage.
    EXPECT_EQ(child->m_kindsAsked, std::vector<ULONG>{Quon::kChildKindStream});
    // Twelve bytes of the 28 stored: the class id in front must already have been consumed.
    EXPECT_EQ(child->m_part.m_loaded, "part content");
    // The made child keeps its stored name and is saved back under it.
    Kel::COMPtr<IDocument> childDocument;
    ASSERT_EQ(child->QueryInterface(IDocument::iid, childDocument.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(ChildName(document, childDocument.get()).ToU16String(), u"KelStdPart3");
    Kel::COMPtr<IStorage> saved = StorageWithStrangerChild(u"Unrelated", "");
    ASSERT_EQ(Query<IPersistStorageDocument>(document)->Save(saved, FALSE, 0, TRUE), S_OK);
    // The part writes back only its content, so equality here also proves that the parent put the
    // class id in front again.
    EXPECT_EQ(StreamBytes(saved, u"KelStdPart3"), before);

    // Closed while the class object is still registered; teardown calls Close on the same document
    // once more.
    Document(document)->Close();
    GetObjectFactory()->UnregisterClassObject(storedClass.get());
}

TEST_F(DocumentAggregateTest, UpdateAnnouncesTopLevelDocumentsAndCloseTellsTheManager)
{
    IUnknown* document = MakeDocument();
    // The manager is shared by the whole suite, so announcements of other tests have to go before
    // the count of one means anything.
    s_application->manager.added.clear();
    EXPECT_EQ(Document(document)->UpdateDocument(), S_OK);
    ASSERT_EQ(s_application->manager.added.size(), 1u);
    EXPECT_EQ(s_application->manager.added[0], Document(document));
    EXPECT_EQ(Document(document)->Close(), S_OK);
    // Closings of other tests pile up in the same list, so only the last entry is compared.
    EXPECT_EQ(s_application->manager.closing.back(), Document(document));
}

TEST_F(DocumentAggregateTest, ViewsOfOneClassInOneDocumentShareTheirContext)
{
    IUnknown* root = MakeDocument();
    IUnknown* child = MakeDocument(root);
    IUnknown* stranger = MakeDocument();
    Kel::COMPtr<IDocView2> first;
    Kel::COMPtr<IDocView2> second;
    m_viewClass->CreateView(Document(child), first.ClearForOutput());
    m_viewClass->CreateView(Document(child), second.ClearForOutput());

    Kel::COMPtr<IQuonContextClass> contexts;
    contexts.Attach(new QuonContextClass(s_application));
    Kel::COMPtr<IQuonContextDescription> a;
    Kel::COMPtr<IQuonContextDescription> b;
    ASSERT_EQ(contexts->GetContextDescription(first, a.ClearForOutput()), S_OK);
    ASSERT_EQ(contexts->GetContextDescription(second, b.ClearForOutput()), S_OK);
    // The same object is expected, not merely an equal one: two views of one class in one document
    // lead to a single description.
    EXPECT_EQ(a.get(), b.get());

    EXPECT_EQ(a->Contains(s_application), S_OK);
    EXPECT_EQ(a->Contains(child), S_OK);
    EXPECT_EQ(a->Contains(root), S_OK);
    EXPECT_EQ(a->Contains(m_viewClass), S_OK);
    // S_FALSE is the answer "no" and also a success code, so the result has to be compared with
    // S_OK and not tested with SUCCEEDED.
    EXPECT_EQ(a->Contains(stranger), S_FALSE);

    Kel::COMPtr<IQuonContextDescription> none1;
    Kel::COMPtr<IQuonContextDescription> none2;
    // A null view is valid input and has one shared description of its own, which does not contain
    // the child.
    contexts->GetContextDescription(nullptr, none1.ClearForOutput());
    contexts->GetContextDescription(nullptr, none2.ClearForOutput());
    EXPECT_EQ(none1.get(), none2.get());
    EXPECT_NE(none1.get(), a.get());
    EXPECT_EQ(none1->Contains(child), S_FALSE);
}

// The active recording document as the standard view commands see it.
class ActiveDocument final : public IMessageHandler, public StandardViewCommandTarget {
public:
    IDocView2* view = nullptr;
    bool printer = false;
    int pageSetups = 0;
    std::vector<TQuonId> received;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid
                      ? static_cast<IMessageHandler*>(this)
                      : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        received.push_back(id);
        // Claims each message, so the sender sees it as taken and the recorded ids show exactly
        // what arrived.
        return Quon::kMessageConsumed;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }

    IMessageHandler* ActiveDocumentHandler() override { return this; }
    IDocView2* ActiveView(TQuonId) override { return view; }
    // Without a view handler to fall back on, a command the aggregate does not handle must end as
    // S_FALSE.
    IQuonCommandHandler* ViewCommandHandler(TQuonId) override { return nullptr; }
    bool HasPrinter() override { return printer; }
    void ShowPageSetup() override { ++pageSetups; }
};

class Enabler final : public IQuonCommandEnabler {
public:
    // Starts as neither TRUE nor FALSE, so a command that never calls Enable cannot pass for a
    // disabled one.
    BOOL enabled = -1;
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString*) override { return S_OK; }
    HRESULT Enable(BOOL enable) override { return enabled = enable, S_OK; }
    HRESULT ModifyFlags(ULONG, ULONG) override { return S_OK; }
};

TEST_F(DocumentAggregateTest, StandardViewCommandsKeepTheFirstViewClassFamily)
{
    const DynId family = Quon::FamilyOf(QuonIdOf(kViewFamily, 0));
    EXPECT_EQ(StandardViewCommandFamily(), family);
    constexpr GUID kOtherFamily = MakeGuid("6A3C1E24-0B7D-4C55-9A51-2F4E8D7B1C01");
    Kel::COMPtr<IDocViewClass> other;
    other.Attach(new QuonOwlDocViewClass<NoWindow>(Kel::String(u"Other View"), QuonIdOf(kOtherFamily, 1), 0x20000));
    other->AddRef();
    other->Initialize();
    // The second class has a family of its own, but the standard ids were fixed by the first, so
    // initialising it must change nothing.
    EXPECT_EQ(StandardViewCommandFamily(), family);

    ActiveDocument active;
    SetStandardViewCommandTarget(&active);
    Kel::COMPtr<IDocView2> view;
    m_viewClass->CreateView(Document(MakeDocument()), view.ClearForOutput());
    view->SetViewType(3);
    view->SetInstanceNumber(1);
    active.view = view;
    // Commands go to the second class under ids of the first class's family, which shows that the
    // ids are shared between view classes.
    auto commands = Query<IQuonCommandHandler>(other.get());
    ASSERT_TRUE(commands);
    EXPECT_EQ(commands->DoCommand(Quon::MakeQuonId(family, 2)), S_OK);   // Cut
    EXPECT_EQ(commands->DoCommand(Quon::MakeQuonId(family, 8)), S_OK);   // Select All
    EXPECT_EQ(commands->DoCommand(Quon::MakeQuonId(family, 0)), S_FALSE); // Undo has no handler here
    // Number 2 becomes message 0x80010007 and number 8 becomes 0x8001000E; the unhandled number 0
    // sends nothing, so two entries remain.
    EXPECT_EQ(active.received, (std::vector<TQuonId>{0x80010007, 0x8001000E}));

    Enabler enabler;
    // Number 10 is Page Setup, whose state follows HasPrinter: disabled with the flag false,
    // enabled once it is set. Running it calls ShowPageSetup directly and sends no message.
    commands->EnableCommand(Quon::MakeQuonId(family, 10), &enabler);
    EXPECT_EQ(enabler.enabled, FALSE);
    active.printer = true;
    commands->EnableCommand(Quon::MakeQuonId(family, 10), &enabler);
    EXPECT_NE(enabler.enabled, FALSE);
    commands->DoCommand(Quon::MakeQuonId(family, 10));
    EXPECT_EQ(active.pageSetups, 1);

    // The target is a stack object held by pointer, so it has to be taken out before the test
    // ends. Cut still returns S_OK afterwards, but has nowhere to send its message.
    SetStandardViewCommandTarget(nullptr);
    EXPECT_EQ(commands->DoCommand(Quon::MakeQuonId(family, 2)), S_OK);
    EXPECT_EQ(active.received.size(), 2u) << "nothing is sent without an active document";
}

TEST_F(DocumentAggregateTest, MessageNobodyTakesReachesTheInnerDocument)
{
    IUnknown* object = MakeDocument();
    // Serves here only as a handler that takes whatever reaches it; it is not installed as the
    // command target.
    ActiveDocument child;
    auto handler = Query<IMessageHandler>(object);
    ASSERT_TRUE(handler);
    // The inner document's children get what the outer's own table and children leave.
    auto* document = static_cast<TestDocument*>(static_cast<ICustomDocument2*>(object));
    ASSERT_TRUE(document->InnerHandler());
    document->InnerHandler()->AddChildHandler(&child);
    auto message = handlers_test::MakeMessage(0x90770002, 0);
    // The message enters at the outer document, which has no entry for this id, and must travel on
    // to the inner handler and its child. The child's result has to come back unchanged to the
    // caller.
    EXPECT_EQ(handler->DispatchKelMessage(message), Quon::kMessageConsumed);
    EXPECT_EQ(child.received, std::vector<TQuonId>{0x90770002});
    // The inner document lives on until teardown, so the stack handler has to be unhooked first.
    document->InnerHandler()->DetachChildHandler(&child);
}

} // namespace
