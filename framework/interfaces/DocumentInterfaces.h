#pragma once
// The framework's document, document-class and view interfaces, shared by the host and
// every module: the outer client classes implement some, the host's aggregates the rest.
// Slots whose meaning belongs to the deriving documents are declared so that the order
// holds; only the slot order and parameters matter.
#include "framework/interfaces/ObjectFactory.h"

struct HWND__;
using HWND = HWND__*;

struct IDocument;
struct IDocumentClass;
struct IQuonCommandHandler;
struct IStorage;
struct IDocView2;
struct IDocViewClass;
struct IEnumDocuments;
struct IEnumViews;

namespace Quon {
// The category of view classes.
inline constexpr GUID kViewClassCategory = MakeGuid("D6F52E80-B34D-11D3-80C7-005004AD3C53");
// The interface of a document's inner object that GetInnerInterface hands out.
inline constexpr IID kInnerDocumentIid = MakeGuid("376B4751-F226-11D2-B84E-008048C36FE8");
// The one interface a host view class lists.
inline constexpr IID kOwlViewInterfaceIid = MakeGuid("864B2DE1-3F7F-11D1-9981-00C0DF492697");
// Event ids of documents and document classes.
inline constexpr TQuonId kEventChildDocumentMade = 0x80000000;
inline constexpr TQuonId kEventDocumentClosing = 0x80000001;
inline constexpr TQuonId kEventTitleChanged = 0x80050000;
} // namespace Quon

// Persistence of a document's parts, per storage index (0 and 1).
struct IPersistStorageDocument : IUnknown {
    static constexpr IID iid = MakeGuid("C60D5F9C-196E-4750-9450-251C268422D2");
    // The class identifier of the object (a document aggregate gives its class's family).
    virtual HRESULT GetClassID(GUID* classId) = 0;
    virtual HRESULT IsDirty(ULONG index) = 0;
    virtual HRESULT InitNew(IStorage* storage, ULONG index) = 0;
    virtual HRESULT Load(IStorage* storage, ULONG index, ULONG value) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad, ULONG index, BOOL clearDirty) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage, ULONG index) = 0;
    virtual HRESULT HandsOffStorage(ULONG index) = 0;

protected:
    ~IPersistStorageDocument() = default;
};

struct ICustomDocClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("7B542011-6854-11D1-B2A7-00600894D72A");
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetFlags(ULONG* flags) = 0;
    virtual HRESULT CreateDocument(IUnknown* outer, IUnknown* parent, ULONG value, IUnknown** document) = 0;
    virtual HRESULT ClassOperation9() = 0;
    // Builds the class's command group through slot 13 with the class's own handler.
    virtual HRESULT BuildCommandGroup(ULONG value) = 0;
    virtual HRESULT ClassOperation11() = 0;
    virtual HRESULT GetIdFamily(const GUID** family) = 0;
    virtual HRESULT MakeDocumentCommandGroup(IQuonCommandHandler* handler, ULONG value) = 0;

protected:
    ~ICustomDocClass() = default;
};

// The host's inner object of a document class.
struct IDocumentClass : IUnknown {
    static constexpr IID iid = MakeGuid("CD8A64F3-48D2-11D1-8D03-00C0D1570D74");
    virtual HRESULT GetOwner(IUnknown** owner) = 0;
    virtual HRESULT ClassSlot4() = 0;
    virtual HRESULT ClassSlot5() = 0;
    virtual HRESULT ClassSlot6() = 0;
    virtual HRESULT ClassSlot7() = 0;
    virtual HRESULT ClassSlot8() = 0;
    virtual HRESULT ClassSlot9() = 0;
    virtual HRESULT ClassSlot10() = 0;
    virtual HRESULT ClassSlot11() = 0;
    virtual HRESULT ClassSlot12() = 0;
    virtual HRESULT ClassSlot13() = 0;
    // Remembers the object (and its command handler) to which commands are forwarded.
    virtual HRESULT SetOuterClass(IUnknown* outer) = 0;
    virtual HRESULT ClassSlot15() = 0;
    // Forgets it when it is the remembered one.
    virtual HRESULT ClearOuterClass(IUnknown* outer) = 0;

protected:
    ~IDocumentClass() = default;
};

struct IDocument : IUnknown {
    static constexpr IID iid = MakeGuid("CD8A64F4-48D2-11D1-8D03-00C0D1570D74");
    virtual HRESULT GetDocumentClass(IDocumentClass** documentClass) = 0;
    virtual HRESULT GetOwnerValue(IUnknown** value) = 0;
    virtual HRESULT GetOwner(IUnknown** owner) = 0;
    virtual HRESULT GetParent(IDocument** parent) = 0;
    virtual HRESULT GetRoot(IDocument** root) = 0;
    virtual HRESULT DocumentSlot8() = 0;
    virtual HRESULT SetModified(VARIANT_BOOL modified) = 0;
    virtual HRESULT DocumentSlot10() = 0;
    virtual HRESULT DocumentSlot11(ULONG value) = 0;
    virtual HRESULT DocumentSlot12() = 0;
    virtual HRESULT MayViewClose(IDocView2* view, VARIANT_BOOL* mayClose) = 0;
    virtual HRESULT AddView(IDocView2* view) = 0;
    virtual HRESULT RemoveView(IDocView2* view) = 0;
    virtual HRESULT EnumChildDocuments(IEnumDocuments** documents) = 0;
    virtual HRESULT EnumViews(IEnumViews** views) = 0;
    virtual HRESULT DocumentSlot18(ULONG value) = 0;
    virtual HRESULT DocumentSlot19(ULONG value) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetActiveView(IDocView2* view) = 0;
    virtual HRESULT GetViewCount(ULONG* count) = 0;
    virtual HRESULT DocumentSlot23() = 0;
    virtual HRESULT UpdateDocument() = 0;
    virtual HRESULT FindChildDocument(TQuonId classId, ULONG unused, IDocument** child) = 0;
    virtual HRESULT GetClassId(TQuonId* classId) = 0;
    virtual HRESULT GetActiveView(IDocView2** view) = 0;

protected:
    ~IDocument() = default;
};

struct IDocumentSite : IUnknown {
    static constexpr IID iid = MakeGuid("CD8A64F0-48D2-11D1-8D03-00C0D1570D74");
    virtual HRESULT AddChildDocument(IDocument* child) = 0;
    virtual HRESULT RemoveChildDocument(IDocument* child) = 0;
    virtual HRESULT EnumChildDocuments(IEnumDocuments** documents) = 0;
    virtual HRESULT SetFlagValue(ULONG value) = 0;
    virtual HRESULT SetChildPersistence(IDocument* child, ULONG index, IUnknown* object, ULONG value,
                                        IAutoKelString* wantedName, IAutoKelString** name) = 0;
    virtual HRESULT BroadcastOne(ULONG value) = 0;
    virtual HRESULT BroadcastFive(ULONG v1, ULONG v2, ULONG v3, ULONG v4, ULONG v5) = 0;
    virtual HRESULT BroadcastTwoA(ULONG v1, ULONG v2) = 0;
    virtual HRESULT BroadcastTwoB(ULONG v1, ULONG v2) = 0;
    virtual HRESULT ConnectChildHandler(IDocument* child) = 0;
    virtual HRESULT DisconnectChildHandler(IDocument* child) = 0;

protected:
    ~IDocumentSite() = default;
};

// Answered by child documents; the site broadcasts slots 10 to 13.
struct IChildDocumentNotify : IUnknown {
    static constexpr IID iid = MakeGuid("3B1F470C-1731-4761-916A-B75F07F9E7F8");
    virtual HRESULT ChildSlot3() = 0;
    virtual HRESULT ChildSlot4() = 0;
    virtual HRESULT ChildSlot5() = 0;
    virtual HRESULT ChildSlot6() = 0;
    virtual HRESULT ChildSlot7() = 0;
    virtual HRESULT ChildSlot8() = 0;
    virtual HRESULT ChildSlot9() = 0;
    virtual HRESULT NotifyOne(ULONG value) = 0;
    virtual HRESULT NotifyFive(ULONG v1, ULONG v2, ULONG v3, ULONG v4, ULONG v5) = 0;
    virtual HRESULT NotifyTwoA(ULONG v1, ULONG v2) = 0;
    virtual HRESULT NotifyTwoB(ULONG v1, ULONG v2) = 0;

protected:
    ~IChildDocumentNotify() = default;
};

// Answered by the outer documents: the persistence object of a stored child, and the close.
struct IDocumentPersistence : IUnknown {
    static constexpr IID iid = MakeGuid("6786FCE0-0F95-11D1-8CC5-00C0D1570D74");
    virtual HRESULT PersistenceSlot3() = 0;
    virtual HRESULT PersistenceSlot4() = 0;
    virtual HRESULT DocumentClosing() = 0;
    virtual HRESULT PersistenceSlot6() = 0;
    virtual HRESULT PersistenceSlot7() = 0;
    virtual HRESULT PersistenceSlot8() = 0;
    // kind 1 storage, 2 stream.
    virtual HRESULT GetPersistenceObject(ULONG index, ULONG kind, ULONG* value, IUnknown** object) = 0;

protected:
    ~IDocumentPersistence() = default;
};

struct IEnumDocuments : IUnknown {
    static constexpr IID iid = MakeGuid("9589BA00-5F34-11D2-B3D7-008048E6CE18");
    virtual HRESULT Next(ULONG count, IDocument** documents, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDocuments** copy) = 0;

protected:
    ~IEnumDocuments() = default;
};

struct IEnumViews : IUnknown {
    static constexpr IID iid = MakeGuid("AEE2AE50-5F2E-11D2-B3D7-008048E6CE18");
    virtual HRESULT Next(ULONG count, IDocView2** views, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumViews** copy) = 0;

protected:
    ~IEnumViews() = default;
};

struct IEnumInterface : IUnknown {
    static constexpr IID iid = MakeGuid("0AE13F60-6A62-11D3-80B3-005004AD3C53");
    virtual HRESULT Next(ULONG count, IID* ids, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumInterface** copy) = 0;

protected:
    ~IEnumInterface() = default;
};

// One table answers IView, IDocView and IDocView2.
struct IDocView2 : IUnknown {
    static constexpr IID iid = MakeGuid("51EA15C1-D849-4601-9D9D-3783ABE89035");
    virtual HRESULT GetViewName(BSTR* name) = 0;
    virtual HRESULT CanClose(VARIANT_BOOL* mayClose) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetViewType(TQuonId viewType) = 0;
    virtual HRESULT GetViewType(TQuonId* viewType) = 0;
    virtual HRESULT GetViewId(IDL_QuonViewId* id) = 0;
    virtual HRESULT Activate() = 0;
    virtual HRESULT GetViewClass(IDocViewClass** viewClass) = 0;
    virtual HRESULT GetSite(IDocument** site) = 0;
    virtual HRESULT ViewSlot12(ULONG* value) = 0;
    virtual HRESULT GetInstanceNumber(ULONG* number) = 0;
    virtual HRESULT SetInstanceNumber(ULONG number) = 0;

protected:
    ~IDocView2() = default;
};

namespace Quon {
inline constexpr IID IID_IView = MakeGuid("CD8A64F2-48D2-11D1-8D03-00C0D1570D74");
inline constexpr IID IID_IDocView = MakeGuid("BB2BB384-D4ED-11D1-B2EF-00600894D72A");
} // namespace Quon

struct IViewClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("CD8A64F1-48D2-11D1-8D03-00C0D1570D74");
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT ViewClassSlot7(IUnknown** result) = 0;

protected:
    ~IViewClass() = default;
};

struct IDocViewClass : IViewClass {
    static constexpr IID iid = MakeGuid("216EA591-42AF-11D2-B79C-008048C36FE8");
    virtual HRESULT GetStandardCommandMask(ULONG* mask) = 0;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT CreateView(IDocument* site, IDocView2** view) = 0;
    virtual HRESULT EnumInterfaces(IEnumInterface** interfaces) = 0;
    virtual HRESULT ViewAdded() = 0;
    virtual HRESULT ViewRemoved() = 0;
    virtual HRESULT GetViewCount(ULONG* count) = 0;
    virtual HRESULT BuildCommandGroup(IQuonCommandHandler* handler) = 0;

protected:
    ~IDocViewClass() = default;
};

// The host's inner object of a view class.
struct IViewClassAggBase : IUnknown {
    static constexpr IID iid = MakeGuid("165E5211-D987-11D1-B2F2-00600894D72A");
    virtual HRESULT ViewActivated(IDocView2* view) = 0;
    virtual HRESULT ViewClassAggSlot4() = 0;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT ViewClassAggSlot6() = 0;

protected:
    ~IViewClassAggBase() = default;
};

struct IClientWindow : IUnknown {
    static constexpr IID iid = MakeGuid("168D30B1-30B5-11D1-8CEB-00C0D1570D74");
    virtual HRESULT CreateClientWindow(IUnknown* frame, HWND* window) = 0;
    virtual HRESULT DestroyClientWindow() = 0;
    virtual HRESULT ClientWindowSlot5() = 0;
    virtual HRESULT GetFrame(IUnknown** frame) = 0;

protected:
    ~IClientWindow() = default;
};

// The documents of the framework as the client classes present them.
struct ICustomDocument : IUnknown {
    static constexpr IID iid = MakeGuid("7B542013-6854-11D1-B2A7-00600894D72A");
    virtual HRESULT GetTitle(BSTR* title) = 0;
    // Slots 4 to 7 are the deriving documents'.
    virtual HRESULT CustomDocumentSlot4() = 0;
    virtual HRESULT CustomDocumentSlot5() = 0;
    virtual HRESULT CustomDocumentSlot6() = 0;
    virtual HRESULT CustomDocumentSlot7() = 0;

protected:
    ~ICustomDocument() = default;
};

struct ICustomDocument2 : ICustomDocument {
    static constexpr IID iid = MakeGuid("7B542014-6854-11D1-B2A7-00600894D72A");
    virtual HRESULT GetInnerInterface(IUnknown** inner) = 0;

protected:
    ~ICustomDocument2() = default;
};

struct IFileDocument : IUnknown {
    static constexpr IID iid = MakeGuid("37B47E10-45E8-11D2-B79F-008048C36FE8");
    virtual HRESULT GetFileName(BSTR* name) = 0;
    virtual HRESULT SetUntitledNumber(ULONG number) = 0;

protected:
    ~IFileDocument() = default;
};

// The class objects of the host's aggregates.
struct IDocumentAggBaseClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("D6F52E82-B34D-11D3-80C7-005004AD3C53");
    virtual HRESULT CreateDocumentAgg(IDocumentClass* documentClass, IDocument* parent, IUnknown* outer,
                                      VARIANT_BOOL flag, IUnknown** inner) = 0;

protected:
    ~IDocumentAggBaseClass() = default;
};

struct IDocumentClassAggBaseClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("7B542012-6854-11D1-B2A7-00600894D72A");
    virtual HRESULT CreateDocumentClassAgg(IUnknown** inner, IUnknown* outer, ULONG value) = 0;

protected:
    ~IDocumentClassAggBaseClass() = default;
};

// The application's list of open documents (its document manager) as the aggregates use
// it: slot 23 announces a top-level document, slot 24 its closing.
struct IDocManager : IUnknown {
    virtual HRESULT ManagerSlot3() = 0;
    virtual HRESULT ManagerSlot4() = 0;
    virtual HRESULT GetActiveDocument(IDocument** document) = 0;
    virtual HRESULT ManagerSlot6() = 0;
    virtual HRESULT ManagerSlot7() = 0;
    virtual HRESULT ManagerSlot8() = 0;
    virtual HRESULT ManagerSlot9() = 0;
    virtual HRESULT ManagerSlot10() = 0;
    virtual HRESULT ManagerSlot11() = 0;
    virtual HRESULT ManagerSlot12() = 0;
    virtual HRESULT CreateNewDocument(IDocument** document) = 0;
    // A negative mode opens only an existing file (S_FALSE, no document, when it is missing).
    virtual HRESULT OpenDocument(const char16_t* path, ULONG flags, int32_t mode, IDocument** document) = 0;
    virtual HRESULT ManagerSlot15() = 0;
    virtual HRESULT ManagerSlot16() = 0;
    virtual HRESULT ManagerSlot17() = 0;
    virtual HRESULT ManagerSlot18() = 0;
    virtual HRESULT GetDocumentCount(int32_t* count) = 0;
    virtual HRESULT EnumDocuments(IEnumDocuments** documents) = 0;
    virtual HRESULT ManagerSlot21() = 0;
    virtual HRESULT FindDocument(const char16_t* path, IDocument** document) = 0;
    // The active framework document, kept without a reference, and its clearing.
    virtual HRESULT AddTopLevelDocument(IDocument* document) = 0;
    virtual HRESULT DocumentClosing(IDocument* document) = 0;
    // Closes the document behind the automation object.
    virtual HRESULT CloseDocument(IUnknown* document) = 0;
    // S_OK while the application closes, S_FALSE otherwise.
    virtual HRESULT IsClosing(VARIANT_BOOL* closing) = 0;
    // Flags: bits 0-3 the settings source, bit 31 close the active document, bit 30 no
    // automation wrapper.
    virtual HRESULT CreateNewDocumentEx(ULONG flags, IDocument** document) = 0;

protected:
    ~IDocManager() = default;
};
