#pragma once
// The host's inner objects of framework documents, document classes and view classes,
// aggregated into the client library's outer objects, and the class objects that make
// them under fixed static class ids. Modules reach them through the framework's class
// registry and so share one implementation of views, child documents and their storage.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/client/QuonSubject.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/com/Aggregation.h"
#include "platform/storage/Storage.h"

namespace Quon {
inline constexpr const char16_t* kChildDocumentsName = u"ChildDocuments";
inline constexpr const char16_t* kStandardPartPrefix = u"KelStdPart";
// Documents of a class with this flag are not restored from stored child documents.
inline constexpr ULONG kDocClassNotRestored = 4;
inline constexpr ULONG kChildKindStorage = 1;
inline constexpr ULONG kChildKindStream = 2;
inline constexpr int kStorageIndexCount = 2;
} // namespace Quon

// The inner document object of every QuonDocument.
class DocumentAggBase final : public Aggregated<IDocument, IPersistStorageDocument, IDocumentSite,
                                                ComUnlisted<QuonSubject>, ComUnlisted<QuonEventHandlerT<1>>> {
public:
    DocumentAggBase(IUnknown* owner, IDocumentClass* documentClass, IDocument* parent, IUnknown* outer);
    ~DocumentAggBase() override;

    // The one IUnknown of every face, over the bases that each bring one.
    HRESULT QueryInterface(REFIID riid, void** object) override { return Aggregated::QueryInterface(riid, object); }
    ULONG AddRef() override { return Aggregated::AddRef(); }
    ULONG Release() override { return Aggregated::Release(); }

    // IDocument
    HRESULT GetDocumentClass(IDocumentClass** documentClass) override;
    HRESULT GetOwnerValue(IUnknown** value) override;
    HRESULT GetOwner(IUnknown** owner) override;
    HRESULT GetParent(IDocument** parent) override;
    HRESULT GetRoot(IDocument** root) override;
    HRESULT IsModified(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetModified(VARIANT_BOOL modified) override;
    HRESULT DocumentSlot10() override { return E_NOTIMPL; }
    HRESULT DocumentSlot11(ULONG value) override;
    HRESULT DocumentSlot12() override { return E_NOTIMPL; }
    HRESULT MayViewClose(IDocView2* view, VARIANT_BOOL* mayClose) override;
    HRESULT AddView(IDocView2* view) override;
    HRESULT RemoveView(IDocView2* view) override;
    HRESULT EnumChildDocuments(IEnumDocuments** documents) override;
    HRESULT EnumViews(IEnumViews** views) override;
    HRESULT HasView(TQuonId viewClassId, VARIANT_BOOL* found) override;
    HRESULT FindView(TQuonId viewClassId, IDocView2** view) override;
    HRESULT Close() override;
    HRESULT SetActiveView(IDocView2* view) override;
    HRESULT GetViewCount(ULONG* count) override;
    HRESULT DocumentSlot23() override { return E_NOTIMPL; }
    HRESULT UpdateDocument() override;
    HRESULT FindChildDocument(TQuonId classId, ULONG unused, IDocument** child) override;
    HRESULT GetClassId(TQuonId* classId) override;
    HRESULT GetActiveView(IDocView2** view) override;

    // IPersistStorageDocument: the child documents in the storage's "ChildDocuments".
    HRESULT GetClassID(GUID* classId) override;
    HRESULT IsDirty(ULONG index) override;
    HRESULT InitNew(IStorage* storage, ULONG index) override;
    HRESULT Load(IStorage* storage, ULONG index, ULONG value) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad, ULONG index, BOOL clearDirty) override;
    HRESULT SaveCompleted(IStorage* storage, ULONG index) override;
    HRESULT HandsOffStorage(ULONG index) override;

    // IDocumentSite
    HRESULT AddChildDocument(IDocument* child) override;
    HRESULT RemoveChildDocument(IDocument* child) override;
    HRESULT SetFlagValue(ULONG value) override;
    HRESULT SetChildPersistence(IDocument* child, ULONG index, IUnknown* object, ULONG value,
                                IAutoKelString* wantedName, IAutoKelString** name) override;
    HRESULT BroadcastOne(ULONG value) override;
    HRESULT BroadcastFive(ULONG v1, ULONG v2, ULONG v3, ULONG v4, ULONG v5) override;
    HRESULT BroadcastTwoA(ULONG v1, ULONG v2) override;
    HRESULT BroadcastTwoB(ULONG v1, ULONG v2) override;
    HRESULT ConnectChildHandler(IDocument* child) override;
    HRESULT DisconnectChildHandler(IDocument* child) override;

    int32_t NextPartNumber() const { return m_nextPart; }

protected:
    void* InnerInterface(REFIID riid) override;

private:
    struct Persistence {
        Kel::COMPtr<IUnknown> object;
        ULONG kind = 0;
        ULONG value = 0;
    };
    struct ChildHandle {
        Kel::COMPtr<IDocument> child;
        TQuonId classId = 0;
        Kel::String name;
        Persistence parts[Quon::kStorageIndexCount];
    };

    ChildHandle* FindHandle(IDocument* child);
    bool NameInUse(const Kel::String& name) const;
    Kel::String MakeChildName(const Kel::String& wanted);
    void RecordPersistence(ChildHandle& handle, ULONG index, IUnknown* object, ULONG value);
    // Attaches (or detaches) an observer to this document's subject and every ancestor's.
    void ForEachSubjectUp(const std::function<void(ISubject*)>& visit);
    HRESULT LoadChild(IStorage* childDocuments, const STATSTG& element, ULONG index, ULONG value);
    IDocument* Outer() { return static_cast<IDocument*>(this); }
    IMessageHandler* OuterHandler();
    void NotifyClassSubject(TQuonId eventId, void* data);

    std::vector<ChildHandle> m_children;
    int32_t m_nextPart = 0;
    Kel::COMPtr<IDocumentClass> m_class;
    IDocument* m_parent; // not counted
    Kel::COMPtr<IUnknown> m_owner;
    Kel::COMPtr<IDocManager> m_ownerValue; // the application's document list
    IDocView2* m_activeView = nullptr; // not counted
    std::vector<Kel::COMPtr<IDocView2>> m_views;
    Kel::COMPtr<IStorage> m_storages[Quon::kStorageIndexCount];
    ULONG m_flagValue = 0;
    bool m_closed = false;
};

// The inner object of every document class: commands forwarded to the remembered object.
class DocumentClassAggBase final : public Aggregated<IDocumentClass, ComUnlisted<QuonEventHandlerT<1>>> {
public:
    DocumentClassAggBase(IUnknown* owner, IUnknown* outer);
    ~DocumentClassAggBase() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override { return Aggregated::QueryInterface(riid, object); }
    ULONG AddRef() override { return Aggregated::AddRef(); }
    ULONG Release() override { return Aggregated::Release(); }

    HRESULT GetOwner(IUnknown** owner) override;
    HRESULT ClassSlot4() override { return E_NOTIMPL; }
    HRESULT ClassSlot5() override { return E_NOTIMPL; }
    HRESULT ClassSlot6() override { return E_NOTIMPL; }
    HRESULT ClassSlot7() override { return E_NOTIMPL; }
    HRESULT ClassSlot8() override { return E_NOTIMPL; }
    HRESULT ClassSlot9() override { return E_NOTIMPL; }
    HRESULT ClassSlot10() override { return E_NOTIMPL; }
    HRESULT ClassSlot11() override { return E_NOTIMPL; }
    HRESULT ClassSlot12() override { return E_NOTIMPL; }
    HRESULT ClassSlot13() override { return E_NOTIMPL; }
    HRESULT SetOuterClass(IUnknown* outer) override;
    HRESULT ClassSlot15() override { return E_NOTIMPL; }
    HRESULT ClearOuterClass(IUnknown* outer) override;

    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;

    IUnknown* RememberedClass() const { return m_remembered; }

protected:
    void* InnerInterface(REFIID riid) override;

private:
    Kel::COMPtr<IUnknown> m_owner;
    IUnknown* m_remembered = nullptr;              // not counted
    IQuonCommandHandler* m_rememberedHandler = nullptr; // held without a reference
};

// Where the view-class aggregate sends the standard view commands: the message handler
// of the active recording document, its view of a view class (whose command handler gets
// the commands the aggregate does not handle) and the application's printer. The document
// layer installs it; without one the commands are not handled.
class StandardViewCommandTarget {
public:
    virtual IMessageHandler* ActiveDocumentHandler() = 0;
    // The active recording document's view of the class (no reference), null without one.
    virtual IDocView2* ActiveView(TQuonId viewClassId) = 0;
    virtual IQuonCommandHandler* ViewCommandHandler(TQuonId viewClassId) = 0;
    virtual bool HasPrinter() = 0;
    virtual void ShowPageSetup() = 0;

protected:
    ~StandardViewCommandTarget() = default;
};
void SetStandardViewCommandTarget(StandardViewCommandTarget* target);

// The inner object of every view class: the standard view commands.
class ViewClassAggBase final : public Aggregated<IViewClassAggBase, ComUnlisted<QuonEventHandlerT<1>>> {
    QUON_DECLARE_EVENT_TABLE()

public:
    explicit ViewClassAggBase(IUnknown* outer);
    ~ViewClassAggBase() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override { return Aggregated::QueryInterface(riid, object); }
    ULONG AddRef() override { return Aggregated::AddRef(); }
    ULONG Release() override { return Aggregated::Release(); }

    HRESULT ViewActivated(IDocView2*) override { return E_NOTIMPL; }
    HRESULT ViewClassAggSlot4() override { return E_NOTIMPL; }
    HRESULT Initialize() override;
    HRESULT ViewClassAggSlot6() override { return 0; }

    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;

    TQuonId ViewClassId() const { return m_viewClassId; }
    const Kel::String& ViewClassName() const { return m_viewClassName; }
    ULONG StandardCommandMask() const { return m_mask; }
    IQuonCommandGroup* CommandGroup() const { return m_commandGroup.get(); }

private:
    // Sends the view message to the active recording document for this class's view.
    void SendToActiveView(TQuonId messageId);
    void OnCut() { SendToActiveView(0x80010007); }
    void OnCopy() { SendToActiveView(0x80010008); }
    void OnPaste() { SendToActiveView(0x80010009); }
    void OnClear() { SendToActiveView(0x8001000A); }
    void OnPrint() { SendToActiveView(0x8001000B); }
    void OnPrintPreview() { SendToActiveView(0x8001000C); }
    void OnSelectAll() { SendToActiveView(0x8001000E); }
    void OnPageSetup();
    void EnablePageSetup(IQuonCommandEnabler* enabler);

    void* InnerInterface(REFIID riid) override;

    TQuonId m_viewClassId = 0;
    Kel::String m_viewClassName;
    ULONG m_mask = 0;
    Kel::COMPtr<IQuonCommandGroup> m_commandGroup;
};

// The standard view commands, as built at start-up.
struct StandardViewCommand {
    ULONG mask;
    const char16_t* menuPath;
    const char16_t* menuText;
    const char16_t* group;
    uint32_t keyFlags; // 8 Ctrl, 4 Shift
    uint32_t key;      // 0: none
    uint16_t number;   // in the command family
    ULONG flags;       // 1: the menu text is followed by a blank and the view class's name
    UINT stringId;
};
const std::vector<StandardViewCommand>& StandardViewCommands();
// The family the standard commands' ids carry in the shared table: 0x800E until the first
// view class to initialise fixes it to its own.
DynId StandardViewCommandFamily();

// Makes the class objects of the three aggregates with the application as owner and
// registers them with the framework's object factory; the registered objects hold one
// reference each until RevokeDocumentAggregateClasses.
HRESULT RegisterDocumentAggregateClasses(IUnknown* owner);
void RevokeDocumentAggregateClasses();
