#pragma once
// The outer halves of framework documents, document classes, view classes and views that
// the host and the modules derive from. Each aggregates an inner object that only the host
// implements, made through the framework's class registry by static class id; the outer
// supplies identity, names, flags and event tables and forwards the rest to the inner.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/com/Bstr.h"

class TWindow;
class TModule;

// An IEnumInterface over an array of interface ids; the enumerator holds the collection
// object it is given.
HRESULT CreateInterfaceEnumerator(const IID* const* ids, ULONG count, IUnknown* collection, IEnumInterface** out);

// ---- document classes -------------------------------------------------------------------------

class QuonDocumentClassBase : public ICustomDocClass, public QuonEventHandlerT<1> {
public:
    QuonDocumentClassBase(const Kel::String& name, const GUID* family, const IID* documentInterface, TQuonId classId,
                          ULONG flags, ULONG innerValue);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override { return GetName(name); }
    HRESULT GetName(BSTR* name) override;
    HRESULT GetFlags(ULONG* flags) override;
    HRESULT ClassOperation9() override { return E_NOTIMPL; }
    HRESULT BuildCommandGroup(ULONG value) override;
    HRESULT ClassOperation11() override { return E_NOTIMPL; }
    HRESULT GetIdFamily(const GUID** family) override;

    // The command handler face tries nothing of its own: the inner object decides.
    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;

    IDocumentClass* InnerClass() const { return m_innerClass; }
    IQuonCommandGroup* CommandGroup() const { return m_commandGroup.get(); }
    const Kel::String& Name() const { return m_name; }

protected:
    virtual ~QuonDocumentClassBase();

    Kel::COMPtr<IUnknown> m_inner;
    IDocumentClass* m_innerClass = nullptr; // held without a reference
    ULONG m_refs = 0;
    Kel::COMPtr<IQuonCommandGroup> m_commandGroup;
    Kel::String m_name;
    const GUID* m_family;
    const IID* m_interface;
    TQuonId m_classId;
    ULONG m_flags;
};

// T is made from (parent, extra value, this class) and handed out with one reference.
template <typename T>
class QuonDocumentClass : public QuonDocumentClassBase {
public:
    using QuonDocumentClassBase::QuonDocumentClassBase;

    HRESULT CreateDocument(IUnknown* /*outer*/, IUnknown* parent, ULONG value, IUnknown** document) override
    {
        if (!document)
            return E_POINTER;
        *document = nullptr;
        T* made = new (std::nothrow) T(parent, value, this);
        if (!made)
            return E_OUTOFMEMORY;
        *document = static_cast<ICustomDocument2*>(made);
        (*document)->AddRef(); // the caller's reference
        return S_OK;
    }
    HRESULT MakeDocumentCommandGroup(IQuonCommandHandler* handler, ULONG) override
    {
        m_commandGroup = MakeCommandGroup(m_family, handler, static_cast<ICustomDocClass*>(this));
        return m_commandGroup ? S_OK : E_FAIL;
    }
};

// ---- documents -------------------------------------------------------------------------------

class QuonDocument : public ICustomDocument2, public QuonEventHandlerT<1> {
public:
    static constexpr ULONG kInnerFlagBit = 0x40000000;

    QuonDocument(IUnknown* parent, ICustomDocClass* documentClass, ULONG flags);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetTitle(BSTR* title) override;
    HRESULT GetInnerInterface(IUnknown** inner) override;

    // Own table, then children; what nobody there takes goes to the inner document.
    HRESULT DispatchKelMessage(IMessage* message) override;
    HRESULT RegisterEvents(ISubject* registrar) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

    HRESULT NotifyDocumentObservers(TQuonId eventId, void* data);
    IUnknown* GetApplication();
    virtual void SetTitle(const Kel::String& title);
    const Kel::String& Title() const { return m_title; }

    // The inner document's faces, queried on first use and held without a reference.
    IDocument* InnerDocument();
    ISubject* InnerSubject();
    IMessageHandler* InnerHandler();
    IObserver* InnerObserver();
    IDocument* ParentDocument() const { return m_parent; }

    // The record of the title-change event.
    struct TitleChange {
        IDocument* parent;
        const Kel::String* oldTitle;
    };

protected:
    virtual ~QuonDocument();
    // The faces of the outer itself; a derived document adds its own.
    virtual void* OwnInterface(REFIID riid);

    ULONG m_refs = 0;
    Kel::COMPtr<IUnknown> m_inner;
    IMessageHandler* m_innerHandler = nullptr;
    ISubject* m_innerSubject = nullptr;
    IObserver* m_innerObserver = nullptr;
    IDocument* m_innerDocument = nullptr;
    IUnknown* m_innerInterface = nullptr;
    IUnknown* m_application = nullptr;
    Kel::String m_title;
    IDocument* m_parent = nullptr; // not counted
    Kel::COMPtr<ICustomDocClass> m_class;
    Kel::COMPtr<IDocumentClass> m_documentClass;

private:
    template <typename I>
    I* InnerFace(I*& cache);
};

class QuonFileDocument : public QuonDocument, public IFileDocument {
public:
    static constexpr UINT kUntitledTextId = 18208;

    using QuonDocument::QuonDocument;

    HRESULT QueryInterface(REFIID riid, void** object) override { return QuonDocument::QueryInterface(riid, object); }
    ULONG AddRef() override { return QuonDocument::AddRef(); }
    ULONG Release() override { return QuonDocument::Release(); }

    HRESULT GetFileName(BSTR* name) override;
    HRESULT SetUntitledNumber(ULONG number) override;

protected:
    void* OwnInterface(REFIID riid) override;
};

// ---- view classes ------------------------------------------------------------------------------

class OwlDocViewClassBase : public IDocViewClass {
public:
    OwlDocViewClassBase(const Kel::String& name, const GUID* category, ULONG standardCommandMask);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override { return GetName(name); }
    HRESULT GetName(BSTR* name) override;
    HRESULT ViewClassSlot7(IUnknown** result) override;
    HRESULT GetStandardCommandMask(ULONG* mask) override;
    HRESULT Initialize() override;
    HRESULT ViewAdded() override;
    HRESULT ViewRemoved() override;
    HRESULT GetViewCount(ULONG* count) override;

    ULONG ViewCount() const { return m_viewCount; }

protected:
    virtual ~OwlDocViewClassBase();

    ULONG m_refs = 0;
    Kel::String m_name;
    Kel::COMPtr<IUnknown> m_inner;
    const GUID* m_category;
    ULONG m_mask;
    ULONG m_viewCount = 0;
};

class DocViewBase;

// ---- views ------------------------------------------------------------------------------------

class DocViewBase : public IDocView2, public QuonProxyEventHandlerBase {
public:
    DocViewBase(IDocViewClass* viewClass, IDocument* site);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetViewName(BSTR* name) override;
    HRESULT CanClose(VARIANT_BOOL* mayClose) override;
    HRESULT Close() override;
    HRESULT SetViewType(TQuonId viewType) override;
    HRESULT GetViewType(TQuonId* viewType) override;
    HRESULT GetViewId(IDL_QuonViewId* id) override;
    HRESULT Activate() override;
    HRESULT GetViewClass(IDocViewClass** viewClass) override;
    HRESULT GetSite(IDocument** site) override;
    HRESULT ViewSlot12(ULONG* value) override;
    HRESULT GetInstanceNumber(ULONG* number) override;
    HRESULT SetInstanceNumber(ULONG number) override;

protected:
    virtual ~DocViewBase();

    ULONG m_refs = 0;
    TQuonId m_viewType = 0;
    ULONG m_instance = 0;
    Kel::COMPtr<IDocViewClass> m_viewClass;
    Kel::COMPtr<IDocument> m_site;
};

template <typename T>
class QuonOwlDocView;

// The class id is a dynamic family id << 16 | a number per view kind; views are
// QuonOwlDocView<T>.
template <typename T>
class QuonOwlDocViewClass : public OwlDocViewClassBase {
public:
    QuonOwlDocViewClass(const Kel::String& name, TQuonId classId, ULONG standardCommandMask,
                        const GUID* category = &Quon::kViewClassCategory)
        : OwlDocViewClassBase(name, category, standardCommandMask), m_classId(classId)
    {
    }

    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_classId;
        return S_OK;
    }
    HRESULT CreateView(IDocument* site, IDocView2** view) override
    {
        if (!view)
            return E_POINTER;
        *view = new QuonOwlDocView<T>(this, site);
        (*view)->AddRef();
        return S_OK;
    }
    HRESULT EnumInterfaces(IEnumInterface** interfaces) override
    {
        static const IID* const kIds[] = {&Quon::kOwlViewInterfaceIid};
        return CreateInterfaceEnumerator(kIds, 1, static_cast<IDocViewClass*>(this), interfaces);
    }
    HRESULT BuildCommandGroup(IQuonCommandHandler* handler) override
    {
        const GUID* family = nullptr;
        if (IDynamicIdFactory* ids = GetDynamicIdFactory())
            ids->GetGuid(Quon::FamilyOf(m_classId), &family);
        m_commandGroup = MakeCommandGroup(family, handler ? static_cast<IUnknown*>(handler)
                                                          : static_cast<IDocViewClass*>(this),
                                          static_cast<IDocViewClass*>(this));
        return S_OK;
    }

private:
    TQuonId m_classId;
    Kel::COMPtr<IQuonCommandGroup> m_commandGroup;
};

// The framework face of a window view: the client window lives in a frame the framework
// gives it.
class OwlExtClientWindowBase : public IClientWindow {
public:
    HRESULT CreateClientWindow(IUnknown* frame, HWND* window) override;
    HRESULT DestroyClientWindow() override;
    HRESULT ClientWindowSlot5() override { return 0; }
    HRESULT GetFrame(IUnknown** frame) override;
    virtual ~OwlExtClientWindowBase();
    // The view window of the derived class, made in the parent window.
    virtual TWindow* CreateOwlView(TWindow* parent, TModule* module) = 0;
    // The window handle of the frame the view lives in: what the frame answers as a client
    // window site, else none.
    virtual HWND FrameWindow(IUnknown* frame);

    TWindow* ViewWindow() const { return m_window; }

protected:
    TModule* m_module = nullptr;
    Kel::COMPtr<IUnknown> m_frame;
    TWindow* m_window = nullptr; // owned
    TWindow* m_wrappedParent = nullptr; // owned when the frame's window had no object
    bool m_closed = false;
};

class DocWindowViewBase : public OwlExtClientWindowBase, public DocViewBase {
public:
    DocWindowViewBase(IDocViewClass* viewClass, IDocument* site) : DocViewBase(viewClass, site) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return DocViewBase::AddRef(); }
    ULONG Release() override { return DocViewBase::Release(); }

    HRESULT GetViewName(BSTR* name) override;
    HRESULT CanClose(VARIANT_BOOL* mayClose) override;
    HRESULT Close() override;
};

// T is made from (parent window, document, the view's IDocView2).
template <typename T>
class QuonOwlDocView : public DocWindowViewBase {
public:
    using DocWindowViewBase::DocWindowViewBase;

    TWindow* CreateOwlView(TWindow* parent, TModule*) override
    {
        T* window = new T(parent, m_site.get(), static_cast<IDocView2*>(this));
        // The view's own proxy face serves the window's event tables.
        if (auto* handler = dynamic_cast<QuonCppEventHandler*>(window))
            SetServed(handler);
        return window;
    }
    HRESULT DestroyClientWindow() override
    {
        // The window's tables go with it: the view must not reach them afterwards.
        if (Served() && Served() == dynamic_cast<QuonCppEventHandler*>(ViewWindow()))
            SetServed(nullptr);
        return DocWindowViewBase::DestroyClientWindow();
    }
};
