// A recording view's link to its document: the selection it reaches, its title and key,
// its messages going to the document, and stored settings replayed into its own table.
#include <gtest/gtest.h>

#include "app/recording_window/view/KymarViewBase.h"
#include "framework/interfaces/testing/NullDocument.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/Bstr.h"

namespace {

template <typename I>
class Uncounted : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == I::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// The recording document as its views see it: the framework document, its data object
// and its title.
class FakeRecordingDocument final : public doc_test::NullDocument, public ICustomDocument, public IMessageHandler,
                                    public KymarViewDocument {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The explicit casts pick the right base subobject, and IUnknown shares IDocument's
        // pointer to keep one identity. KymarViewDocument has no branch, so it cannot be reached
        // by a query here.
        if (riid == IUnknown::iid || riid == IDocument::iid)
            *object = static_cast<IDocument*>(this);
        else if (riid == ICustomDocument::iid)
            *object = static_cast<ICustomDocument*>(this);
        else if (riid == IMessageHandler::iid)
            *object = static_cast<IMessageHandler*>(this);
        else
            *object = nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetOwner(IUnknown**) override { return E_FAIL; }
    // With no active view the output is still written, as null, next to the failure code. The
    // pointer is passed on without AddRef, which suits the uncounted FakeDocView.
    HRESULT GetActiveView(IDocView2** view) override
    {
        *view = active;
        return active ? S_OK : E_FAIL;
    }
    // ICustomDocument
    HRESULT GetTitle(BSTR* title) override { return *title = SysAllocString(u"Rat 12.kelkym"), S_OK; }
    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot5() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }
    // IMessageHandler: only its identity matters here.
    HRESULT DispatchKelMessage(IMessage*) override { return 0; }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
    // KymarViewDocument
    IAutoKymarSelection* GetDocumentSelection() override { return selection; }
    Kymar::KymarMemData* GetMemData() override { return nullptr; }
    ISettingsRegistrar* GetSettingsRegistrar() override { return registrar.get(); }
    IUnknown* GetTorvelUI() override { return nullptr; }

    IDocView2* active = nullptr;
    // Borrowed: whoever sets it keeps the object alive while a view may ask for it.
    IAutoKymarSelection* selection = nullptr;
    Kel::COMPtr<ISettingsRegistrar> registrar;
};

class FakeViewClass final : public Uncounted<IViewClass> {
public:
    // This id becomes the first half of the view key that the tests compare.
    HRESULT GetClassId(TQuonId* id) override { return *id = 0x800C0400, S_OK; }
    HRESULT GetCategory(const GUID** category) override { return *category = nullptr, S_OK; }
    // Shows up after the document title and a colon in the view's title.
    HRESULT GetClassName(BSTR* name) override { return *name = SysAllocString(u"Chart View"), S_OK; }
    HRESULT GetName(BSTR* name) override { return GetClassName(name); }
    HRESULT ViewClassSlot7(IUnknown**) override { return E_NOTIMPL; }
};

class FakeDocView final : public Uncounted<IDocView2> {
public:
    HRESULT GetViewName(BSTR*) override { return E_NOTIMPL; }
    HRESULT CanClose(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT SetViewType(TQuonId) override { return E_NOTIMPL; }
    HRESULT GetViewType(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetViewId(IDL_QuonViewId*) override { return E_NOTIMPL; }
    HRESULT Activate() override { return E_NOTIMPL; }
    HRESULT GetViewClass(IDocViewClass**) override { return E_NOTIMPL; }
    HRESULT GetSite(IDocument**) override { return E_NOTIMPL; }
    HRESULT ViewSlot12(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetInstanceNumber(ULONG* number) override { return *number = instance, S_OK; }
    HRESULT SetInstanceNumber(ULONG) override { return E_NOTIMPL; }

    // The upper bits are set on purpose for the key check: the low word of 0x30002 is 2, and 2 is
    // what the view key is expected to hold.
    ULONG instance = 0x30002;
};

constexpr TQuonId kStoredMessageId = 0x800C0501;
// The event table entry takes the address of a function that returns the id, not the id itself.
TQuonId StoredMessageId() { return kStoredMessageId; }

// The smallest concrete view: it fills in the two menu texts and adds a handler through which the
// tests see what gets replayed.
class TestView final : public KymarViewBase {
    QUON_DECLARE_EVENT_TABLE()
public:
    // TWindow is a virtual base, so this most derived class has to initialise it; the cast on the
    // null picks the constructor taking a window pointer.
    TestView(IViewClass* viewClass, IDocView2* docView, IDocument* document)
        : TWindow(static_cast<TWindow*>(nullptr)), KymarViewBase(nullptr, viewClass, docView, document, nullptr)
    {
    }
    Kel::String GetCopyMenuText() override { return u"&Copy"; }
    Kel::String GetPrintMenuText() override { return u"&Print..."; }
    // Counts each replay, then notes which view the message was addressed to. A message that
    // carries no view id still counts but leaves replayedInstance at its previous value.
    long OnStored(IMessage* message)
    {
        ++replayed;
        Kel::COMPtr<IViewSpecificMessage> addressed;
        QuonViewId view{};
        if (message && SUCCEEDED(message->QueryInterface(IViewSpecificMessage::iid, addressed.ClearForOutputVoid())) &&
            addressed && SUCCEEDED(addressed->GetViewId(&view)))
            replayedInstance = view.mViewInstanceNumber;
        return 0;
    }
    int replayed = 0;
    ULONG replayedInstance = 0;
};

// Routes the stored id to OnStored and names KymarViewBase as the parent table. Without this entry
// a replay would go unseen by the counters.
QUON_BEGIN_EVENT_TABLE(TestView, KymarViewBase)
Quon::MessageEntry<&TestView::OnStored>(&StoredMessageId),
QUON_END_EVENT_TABLE(TestView, KymarViewBase)

class RecordingViews : public msg_test::MessageTest {
protected:
    // Each test gets a new fixture and with it a new registrar, so settings stored by one test do
    // not leak into the next.
    RecordingViews() { Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, document.registrar.ClearForOutputVoid()); }

    // These three are fixture members, so they outlive the views, which are locals of the test
    // bodies.
    FakeRecordingDocument document;
    FakeViewClass viewClass;
    FakeDocView docView;
};

TEST_F(RecordingViews, AViewReachesItsDocumentAndNamesItself)
{
    TestView view(&viewClass, &docView, &document);
    EXPECT_EQ(view.GetDocDataInfo(), static_cast<KymarViewDocument*>(&document));
    EXPECT_EQ(view.Target(), static_cast<IMessageHandler*>(&document)) << "its messages go to the document";
    EXPECT_EQ(view.GetViewTitle(), Kel::String(u"Rat 12.kelkym: Chart View"));
    // Class id first, then the instance number cut from 0x30002 down to 2.
    EXPECT_EQ(view.GetViewKey(), (std::array<ULONG, 2>{0x800C0400, 2}));

    // The document's active pointer is still null here; the view counts as active once that
    // pointer is its own docView.
    EXPECT_FALSE(view.IsActiveView());
    document.active = &docView;
    EXPECT_TRUE(view.IsActiveView());

    EXPECT_FALSE(view.HasSelection()) << "no selection object";
    Kel::COMPtr<IMessage> held((new SelectionMessage())->AsMessage());
    // A SelectionMessage serves as the selection object itself; the concrete type is needed for
    // SetRange and SelectChannel.
    auto* selection = dynamic_cast<SelectionMessage*>(static_cast<ISettingsMessage*>(held.get()));
    document.selection = selection;
    // The range 40 to 90 is not empty, so the next check fails for lack of a channel alone.
    selection->SetRange(40, 90);
    EXPECT_FALSE(view.HasSelection()) << "no channel";
    selection->SelectChannel(0, nullptr);
    EXPECT_TRUE(view.HasSelection());
    // The channel stays selected, so only the zero length from 40 to 40 can turn the answer back
    // to false.
    selection->SetRange(40, 40);
    EXPECT_FALSE(view.HasSelection()) << "a point is no selection";
}

TEST_F(RecordingViews, AStoredSettingIsReplayedIntoTheViewsOwnTable)
{
    TestView view(&viewClass, &docView, &document);
    view.ApplyStoredSetting(kStoredMessageId);
    EXPECT_EQ(view.replayed, 0) << "nothing stored yet";

    // This message is built without a view key, so the test covers a setting that is not tied to
    // one view.
    Kel::COMPtr<IMessage> stored((new IdMessage(kStoredMessageId, 0))->AsMessage());
    Kel::COMPtr<IPersistObject> persist;
    ASSERT_EQ(stored->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid()), S_OK);
    Kel::COMPtr<ISettingsRegistrarKey> key;
    // Built from the same id the view asks for below.
    key.Attach(CreatePersistIdKey(kStoredMessageId, 0));
    ASSERT_TRUE(key);
    ASSERT_EQ(document.registrar->SetData(key.get(), persist.get()), S_OK);
    view.ApplyStoredSetting(kStoredMessageId);
    EXPECT_EQ(view.replayed, 1);
}

// Two views of one document: each sends its layout as its own view message, and each gets
// back only its own.
TEST_F(RecordingViews, EachViewGetsBackOnlyItsOwnStoredSetting)
{
    // Both views share a class id, so their keys differ only in the instance, 2 against 3.
    FakeDocView secondDocView;
    secondDocView.instance = 3;
    TestView first(&viewClass, &docView, &document);
    TestView second(&viewClass, &secondDocView, &document);
    // An ASSERT that fails in here leaves only the lambda; the test body goes on.
    const auto store = [&](const TestView& view) {
        const std::array<ULONG, 2> key = view.GetViewKey();
        Kel::COMPtr<IMessage> message;
        ASSERT_EQ(GetStandardMsgFactory()->CreateIdMessage(kStoredMessageId, 0x20, key[0], key[1], nullptr,
                                                           message.ClearForOutput()),
                  S_OK);
        Kel::COMPtr<ISettingsMessage> setting;
        ASSERT_EQ(message->QueryInterface(ISettingsMessage::iid, setting.ClearForOutputVoid()), S_OK);
        // Unlike SetData above, no key is passed, so the two layouts can be told apart only by
        // what the message carries.
        ASSERT_EQ(document.registrar->SetMessage(setting.get()), S_OK);
    };

    // Only the second view's layout is stored at first, so a replay into the first view could come
    // only from a mix-up.
    store(second);
    first.ApplyStoredSetting(kStoredMessageId);
    EXPECT_EQ(first.replayed, 0) << "the other view's layout never lands here";
    second.ApplyStoredSetting(kStoredMessageId);
    EXPECT_EQ(second.replayed, 1);
    EXPECT_EQ(second.replayedInstance, 3u);

    store(first);
    first.ApplyStoredSetting(kStoredMessageId);
    second.ApplyStoredSetting(kStoredMessageId);
    EXPECT_EQ(first.replayed, 1);
    EXPECT_EQ(first.replayedInstance, 2u);
    // The counter adds up over the test: one replay before the first view's layout was stored and
    // one after.
    EXPECT_EQ(second.replayed, 2);
    EXPECT_EQ(second.replayedInstance, 3u) << "storing the first view's kept the second's";
}

} // namespace
