#pragma once
// The window-layer views of a document's windows. The document manager knows only its own
// views; the recording window, the other document views and the modules' views are
// framework views made by view classes. These classes bridge the two: KymarView is a window
// in the host's handler tree that observes its document; NonOleKymarView adds the document
// view face the shell's windows use; KymarExtensionView hosts the window of a framework
// view as that view's site; KymarMainView is the one the recording document template makes
// for every recording window; DataPadKymarView is the base of the Data Pad's views, with a
// framework view face aggregated (KymarCOMView).
#include <functional>
#include <memory>

#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/shell/KymarView.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/docview/DocumentClasses.h"
#include "framework/interfaces/ClientWindowSite.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/Window.h"

namespace Kymar {

class DKymarDocument;

namespace ViewEvent {
// Told to a hosted view: its window is going.
inline constexpr TQuonId kHostWindowGoing = 0x80050004;
// Told to a hosted view: the document's view settings were applied again.
inline constexpr TQuonId kSettingsApplied = 0x80050006;
} // namespace ViewEvent

// What the views of a recording document reach of it beyond the window layer's document.
// The recording document gives it with its data object; tests give small fakes.
class KymarDocumentFaces {
public:
    // The document's data object: it answers the framework document (IDocument) and the
    // document's subject (ISubject).
    virtual IUnknown* GetDocDataInfo() = 0;
    // The document's unit settings, whose subject the views observe; null without them.
    virtual IUnknown* GetDravex() = 0;
    // The user interface of the document's recording units.
    virtual IUnknown* GetTorvelUI() = 0;
    virtual ISettingsRegistrar* GetSettingsRegistrar() = 0;
    // The document's command overrides; null for none.
    virtual const Quon::CommandOverrideTable* GetMenuSettings() = 0;
    // What the document's floating windows answer "QuonGetWindowContext" with.
    virtual DWORD GetWindowContext() = 0;

protected:
    ~KymarDocumentFaces() = default;
};

class KymarView : public ::KymarView, virtual public TWindow {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The view is named after its view class and hangs below its document's handler, to
    // which it sends. The window object is deleted once its window is gone: a view lives
    // with the frame that holds it.
    KymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent);
    ~KymarView() override;

    using TWindow::SendMessage;
    using MessageHandler::SendMessage;

    // The aggregated face answers first, IUnknown excepted.
    HRESULT QueryInterface(REFIID riid, void** object) override;

    // The low half of the change word becomes the flags; an aggregated view face gets them
    // as its view type.
    virtual void SetChangeFlags(ULONG flags);
    virtual IUnknown* GetAggregate() { return m_aggregate.get(); }
    // Bit 3 of the view class's state word; bit 4 into the flag.
    virtual bool GetStateFlags(bool& flag);
    virtual void NotifySettingsApplied() {}
    // {the view class's id, the change word's low half}.
    virtual IDL_QuonViewId GetViewId() const;
    virtual Kel::String GetTitle() const { return m_title; }
    // The framework view that stands for this view in the command context, or none.
    IUnknown* GetContextObject() override { return m_aggregate.get(); }

    // "document title: view title", and "*" after it while the document is dirty.
    bool SetDocTitle(const char16_t* docName, int index) override;
    // The last visible view of its document leaves the decision to the document.
    bool CanClose() override;

    // The document view face.
    const char16_t* GetViewName() override;
    TWindow* GetWindow() override { return this; }

    // What the shell's windows ask of the view.
    void GetWindowIds(ULONG& id1, ULONG& id2) const override;
    Kel::String GetDisplayName() const override { return GetTitle(); }
    void ActivateContext() override;
    bool IsHidden() const override { return m_hidden; }
    void SetHidden(bool hidden) override { m_hidden = hidden; }
    ISettingsRegistrar* GetDocumentRegistrar() override { return m_faces.GetSettingsRegistrar(); }
    const Quon::CommandOverrideTable* GetDocumentMenuSettings() const override { return m_faces.GetMenuSettings(); }
    DWORD GetDocumentContext() const override { return m_faces.GetWindowContext(); }
    bool IsPrimaryView() const override { return false; }
    // No other view of the document shows.
    bool IsLastVisibleView() const override;

    TDocument& OwlDocument() const { return m_document; }
    KymarDocumentFaces& Faces() const { return m_faces; }
    IViewClass* ViewClass() const { return m_viewClass.get(); }
    IUnknown* GetDocDataInfo() const { return m_docDataInfo.get(); }
    IUnknown* GetDravex() const { return m_dravex.get(); }
    IUnknown* GetTorvelUI() const { return m_torvelUI; }
    ULONG ChangeWord() const { return m_changes; }
    bool IsClosing() const { return m_closing; }

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    // The window goes: from now on the view is closing.
    void CleanupWindow() override;
    LRESULT EvEraseBkgnd(WPARAM, LPARAM) { return TRUE; }
    void SetAggregate(IUnknown* aggregate) { m_aggregate = aggregate; }
    void SetClosing() { m_closing = true; }

    DECLARE_RESPONSE_TABLE(KymarView);

private:
    bool FrameMaximised() const;

    TDocument& m_document;
    KymarDocumentFaces& m_faces;
    Kel::COMPtr<IViewClass> m_viewClass;
    Kel::COMPtr<IUnknown> m_docDataInfo;
    Kel::COMPtr<IUnknown> m_dravex;
    Kel::COMPtr<ISubject> m_docDataSubject;
    Kel::COMPtr<ISubject> m_dravexSubject;
    IUnknown* m_torvelUI = nullptr; // not counted: the document keeps it
    Kel::String m_title;
    std::u16string m_viewName;
    Kel::COMPtr<IUnknown> m_aggregate;
    ULONG m_changes = 0;
    bool m_closing = false;
    bool m_hidden = false;
};

// A view that the shell's document windows hold, which tells its frame when it goes.
class NonOleKymarView : public KymarView {
public:
    NonOleKymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent);
    ~NonOleKymarView() override;

protected:
    // Tells the frame that holds the view that the view goes; once only.
    void LeaveFrame();

private:
    bool m_leftFrame = false;
};

// Hosts the window of a framework view made by a view class, for the first document of the
// document's tree that answers every interface the view class lists, and is that view's site.
class KymarExtensionView : public NonOleKymarView, public ::KymarExtensionView, public IClientWindowSite {
public:
    KymarExtensionView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent);
    ~KymarExtensionView() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return NonOleKymarView::AddRef(); }
    ULONG Release() override { return NonOleKymarView::Release(); }

    // The hosted view's window face, or none once the view closes.
    IUnknown* GetAggregate() override { return GetClientWindow(); }
    // What this view accepts and does not take itself goes on to the hosted view.
    HRESULT DispatchKelMessage(IMessage* message) override;
    // Also a message addressed with the hosted view's identifier pair (the one the
    // document's menus take from the active framework view).
    bool AcceptsMessage(IMessage* message) override;
    IClientWindow* GetClientWindow() const;
    void NotifySettingsApplied() override;
    IDL_QuonViewId GetViewId() const override;
    // The hosted view's name, kept.
    Kel::String GetTitle() const override;
    IUnknown* GetContextObject() override { return m_hostedView.get(); }
    // The hosted view keeps this view's instance number.
    void SetInstance(uint16_t number) override;

    // Told on to the hosted view.
    void TellExtension(TQuonId eventId, void* data) override;

    // IClientWindowSite
    HRESULT GetHostedWindow(IClientWindow** window) override;
    HRESULT GetFrame(HWND* frame) override;
    HRESULT ActivateView() override;
    HRESULT IsActiveView() override;

    IDocView2* HostedView() const { return m_hostedView.get(); }
    IDocument* ShownDocument() const { return m_shownDocument.get(); }
    // The hosted view's window once made.
    TWindow* HostedWindow() const { return m_hostedWindow; }

    // Depth first from the root through the child documents: the first document that
    // answers every interface the view class lists.
    static Kel::COMPtr<IDocument> FindTargetDocument(IDocument* root, IDocViewClass* viewClass);

protected:
    // The hosted window is made in this view's window, with this view as its site.
    void SetupWindow() override;
    // The hosted window gets exactly the new client size.
    void EvSize(UINT sizeType, const TSize& size) override;
    // The window layer's last call before the window goes: the hosted view is released.
    void CleanupWindow() override;
    // The frame closes the view; a close sent to the view itself is swallowed.
    void EvClose() override {}

private:
    void FitHostedWindow(int width, int height);
    // The hosted view hears that its window goes, and leaves its document; once only.
    void ReleaseHosted();

    Kel::COMPtr<IDocView2> m_hostedView;
    Kel::COMPtr<IClientWindow> m_clientWindow;
    Kel::COMPtr<IObserver> m_hostedObserver;
    Kel::COMPtr<IMessageHandler> m_hostedHandler;
    Kel::COMPtr<IQuonCommandHandler> m_hostedCommands;
    Kel::COMPtr<ISubject> m_hostedSubject;
    Kel::COMPtr<ISubject> m_hostedDocumentSubject;
    Kel::COMPtr<IDocument> m_shownDocument;
    Kel::COMPtr<IUnknown> m_autoDocument;
    mutable Kel::String m_hostedName;
    TWindow* m_hostedWindow = nullptr;
    std::unique_ptr<TWindow> m_hostedAlias; // when the hosted window had no window object
    bool m_released = false;
};

namespace detail {
// Holds the faces of a main view's document before the view's bases reach them.
struct HeldDocumentFaces {
    std::shared_ptr<KymarDocumentFaces> faces;
};
} // namespace detail

// The view of every recording window: it hosts the recording window's framework view, and
// keeps the faces of its document while it lives.
class KymarMainView : private detail::HeldDocumentFaces, public KymarExtensionView {
public:
    KymarMainView(TDocument& document, std::shared_ptr<KymarDocumentFaces> faces);
    bool IsPrimaryView() const override { return true; }
};

// The framework view face of a view that is no framework view itself, as the contained
// object of an aggregate: every IUnknown call goes to the outer object, the view.
class KymarCOMView : public DocViewBase {
public:
    KymarCOMView(IUnknown* outer, IDocViewClass* viewClass, IDocument* document);
    ~KymarCOMView() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }
    // The contained object's own faces.
    HRESULT InternalQueryInterface(REFIID riid, void** object) { return DocViewBase::QueryInterface(riid, object); }

private:
    IUnknown* m_outer; // not counted: the outer holds this object
};

// The aggregate around a KymarCOMView: answers IUnknown itself and every other interface
// from the contained view face. It keeps the program's COM module locked while it lives.
class KymarCOMViewAggregate final : public IUnknown {
public:
    static constexpr ULONG kDestroyedCount = 0xC0000001;

    // One reference, the outer's.
    static KymarCOMViewAggregate* Create(IUnknown* outer, IDocViewClass* viewClass, IDocument* document);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    KymarCOMView& Contained() { return m_contained; }

private:
    KymarCOMViewAggregate(IUnknown* outer, IDocViewClass* viewClass, IDocument* document);
    ~KymarCOMViewAggregate();

    ULONG m_refs = 1;
    KymarCOMView m_contained;
};

// The base of the Data Pad's views: a framework view face is aggregated on the view,
// answers its queries first and is known to its view class.
class DataPadKymarView : public KymarView {
public:
    DataPadKymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent);
    // The aggregated view face.
    IDocView2* ViewFace() const { return m_viewFace; }

private:
    IDocView2* m_viewFace = nullptr; // not counted: the aggregate is held
};

// A recording document's faces, answered from the document's own data object and settings
// as they are when asked; null faces where the document has none yet.
std::shared_ptr<KymarDocumentFaces> MakeRecordingDocumentFaces(DKymarDocument& document);

// Opens every recording window in a KymarMainView from now on: the recording document
// template makes one for each window it opens. facesOf gives a document's faces, which the
// view keeps; a document without them (null) gets no view.
using DocumentFacesOf = std::function<std::shared_ptr<KymarDocumentFaces>(DKymarDocument& document)>;
void InstallKymarMainViews(DocumentFacesOf facesOf);

} // namespace Kymar
