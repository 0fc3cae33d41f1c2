/*
 * Makes one COM object out of a recording, its document, its settings, its unit and the
 * framework's inner document. Messages enter through DispatchKelMessage and pass the hooks, the
 * macro recorder, the settings, the document, the unit and the framework in turn. Undoable changes
 * come back through OnActionPerformed, which raises the events for observers. One reference count
 * governs the whole, while the raw pointers kept beside it depend on the objects that are held.
 * CloseAndClear takes the links apart while the object still lives, and the destructor drops what
 * is left. A bare form owns its document and lacks most of these parts.
 */
#include "app/documents/datainfo/DocDataInfo.h"

#include <algorithm>

#include "app/data/interfaces/IDravexSettings.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/datainfo/AutoAddDataPadOptions.h"
#include "app/documents/datainfo/DocumentSaving.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/PackedEvent.h"
#include "app/documents/datainfo/OnlineDataSelector.h"
#include "app/documents/datainfo/internal/Faces.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/settings/DocumentClass.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MacroMessages.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

// These handlers are reached through QuonFileDocument::DispatchKelMessage, after the hooks, the
// recorder, the document and the unit have had the message. Each id comes from a small function,
// so it is read when the table asks for it and not when the table is built.
QUON_BEGIN_EVENT_TABLE(Kymar::DocDataInfo, QuonFileDocument)
Quon::MessageEntry<&Kymar::DocDataInfo::OnSelectionBack>([] { return Kymar::kSelectionBackMessageId; }),
    Quon::MessageEntry<&Kymar::DocDataInfo::OnSelectionForward>([] { return Kymar::kSelectionForwardMessageId; }),
    Quon::MessageEntry<&Kymar::DocDataInfo::ApplySelectionMessage>([] { return Kymar::kSelectionMessageId; }),
    Quon::MessageEntry<&Kymar::DocDataInfo::OnSaveCopy>([] { return Kymar::kSaveCopyMessageId; }),
    Quon::MessageEntry<&Kymar::DocDataInfo::ApplyChannelCalculation>([] { return KymarMsgIds::kSetChanCalc; }),
    Quon::ObserverEntry<&Kymar::DocDataInfo::OnSelectionChanged>([] { return Kymar::KymarDocEventId(0); }),
    QUON_END_EVENT_TABLE(Kymar::DocDataInfo, QuonFileDocument)

namespace Kymar {

using datainfo::HandOut;
using datainfo::HandOutText;
using Kel::Query;

namespace {

// The framework document of a recording document is made with its inner flag.
constexpr ULONG kRecordingDocumentFlags = 0x40000000;
constexpr ULONG kBareDocumentFlags = 1;
constexpr int32_t kRecordingSegmentCapacity = 128;
// Message flags the data object looks at.
constexpr ULONG kStoreOnlyFlag = 0x200000;
constexpr ULONG kNotWhileRecordingFlag = 0x40000;
// A message with this flag is put into the settings of a document that may be written, before
// anyone acts on it. kNoModifyFlag keeps that from marking the settings as changed.
constexpr ULONG kSettingsFlag = 0x20;
constexpr ULONG kViewSpecificFlag = 0x40;
constexpr ULONG kNoModifyFlag = 0x100000;
// CreateViews: the document's own storage is not read for these flags.
constexpr uint32_t kViewsWithoutOwnStorage = 0x20000000;
// The record of the event that tells the owner's document list of a new view.
constexpr TQuonId kEventViewMade = 0x80000000;
constexpr ULONG kDataPadClassNumber = 11;

// Lives on the stack of CreateViews and holds no references, so a listener that wants to keep
// either document must take its own.
struct ViewMade {
    IDocument* view;
    IDocument* document;
};

// The events of the undo history's hooks and of the recording's notifications.
constexpr uint16_t kEventMarkerChanged = 1;
constexpr uint16_t kEventDataChanged = 4;
constexpr uint16_t kEventActionDone = 12;
constexpr uint16_t kEventActionFailed = 23;
constexpr uint16_t kEventSinkRunEnded = 24;
constexpr uint16_t kEventCommentsAdded = 25;
constexpr uint16_t kEventCommentsChanged = 26;
constexpr uint16_t kEventCommentBatch = 30;


} // namespace

// The id is worked out on the first call, with 0 meaning not yet known. If the family gives 0, the
// next call asks again, and FindChildDocument never matches a class id of 0.
TQuonId DataPadClassId()
{
    static TQuonId id = 0;
    if (!id)
        id = KymarIds::FamilyClassId(KymarIds::KymarClassIdFamily_GUID, kDataPadClassNumber);
    return id;
}

// ---- construction and lifetime -------------------------------------------------------------

DocDataInfo* DocDataInfo::Create(DKymarDocument& document, IUnknown* ownerSubject)
{
    // An exception from the constructor becomes a null pointer, so callers test the result. A
    // returned object already carries one reference, which the caller must release.
    try {
        return new DocDataInfo(&document, ownerSubject, false);
    } catch (...) {
        return nullptr;
    }
}

DocDataInfo* DocDataInfo::CreateBare()
{
    try {
        return new DocDataInfo(nullptr, nullptr, true);
    } catch (...) {
        return nullptr;
    }
}

// Members are set up in the order they need each other: the recording first, since Identity is
// made from it, then the settings, since Unit reads them, and the observers last, when an event
// finds everything in place.
DocDataInfo::DocDataInfo(DKymarDocument* document, IUnknown* ownerSubject, bool bare)
    : QuonFileDocument(nullptr, bare ? nullptr : static_cast<ICustomDocClass*>(GetKymarDocumentClass()),
                       bare ? kBareDocumentFlags : kRecordingDocumentFlags),
      Executor(kUndoLevels), m_document(document)
{
    // The creator's reference; what members take and give back meanwhile must not end us.
    m_refs = 1;
    // A plain pointer with its reference taken by hand. The destructor must give it back, after
    // cutting the recording's link to this object.
    m_recording = new KymarMemData(0, kRecordingSegmentCapacity, 0);
    m_recording->AddRef();
    m_recording->SetOuter(this);
    m_marker.SetOuter(static_cast<IAutoKymarDoc*>(this));
    // A bare object stops here, so its settings, unit, selection, history, selector and user
    // interface stay empty. The null checks in the other methods are needed for this form as well
    // as for a closed object.
    if (bare) {
        m_ownDocument = std::make_unique<DKymarDocument>(nullptr);
        m_document = m_ownDocument.get();
        return;
    }
    // Has to come before the call to Unit below, which answers null as long as there are no
    // settings.
    m_settings = Kel::COMPtr<SettingsChildDoc>(document->GetSettingsDoc());
    m_ownerSubject = Kel::COMPtr<IUnknown>(ownerSubject);
    if (DocumentUnit* unit = Unit()) {
        m_unit = Kel::COMPtr<IUnknown>(unit->Unit());
        // Both faces live as long as the unit, which is held.
        if (auto settings = Query<IDravexSettings>(m_unit.get()))
            m_unitSettings = settings.get();
        if (auto display = Query<IChannelDisplaySettings>(m_unit.get()))
            m_channelDisplay = display.get();
    }
    // Copied once, so GetOpenPath keeps giving the path the document had when this object was
    // made, even after it is saved elsewhere.
    m_openPath = Kel::String(document->GetDocPath().c_str());
    DocumentServices& services = DocServices();
    // The program's own user interface is asked for first, and the standard one is made only when
    // there is none. The selection below follows the same pattern.
    m_userInterface = services.NewDocumentUserInterface(Identity(), m_unit.get());
    if (!m_userInterface)
        m_userInterface = KymarDocUserInterface::Create(*document, *this, m_unit.get());
    if (m_inner) {
        IPersistStorageDocument* persistence = nullptr;
        if (SUCCEEDED(m_inner->QueryInterface(IPersistStorageDocument::iid, reinterpret_cast<void**>(&persistence))) &&
            persistence) {
            m_persistence = persistence;
            persistence->Release(); // kept without a reference: it is part of this object
        }
    }
    m_selection = services.NewDocumentSelection(Identity());
    // Attach takes over the reference that comes with the new object, where an ordinary assignment
    // would add a second one.
    if (!m_selection)
        m_selection.Attach(COMKymarSelection::Create());
    m_selectionHistory = std::make_unique<Kymar::SelectionHistory>(static_cast<IDocument*>(this));
    {
        // This message object is made only for its default values, off and 3 seconds, and is gone
        // at the end of the block.
        Kel::COMPtr<AutoAddDataPadOptions> options(new AutoAddDataPadOptions());
        m_selector = Kel::COMPtr<OnlineDataSelector>(
            new OnlineDataSelector(this, m_recording, options->enabled, options->interval));
        // The recording reports to the selector from here on, so it must be taken off again before
        // the recording or this object goes.
        m_recording->AddOutsideSink(m_selector.get());
    }
    IObserver* observer = static_cast<IObserver*>(this);
    // Stays empty when the selection cannot report its own changes; SetSelection looks at this to
    // decide whether it must raise the event itself.
    if ((m_selectionSubject = Query<ISubject>(m_selection.get())))
        m_selectionSubject->AttachObserver(observer);
    if ((m_macroPlayerSubject = Kel::COMPtr<ISubject>(services.MacroPlayerSubject())))
        m_macroPlayerSubject->AttachObserver(observer);
}

DocDataInfo::~DocDataInfo()
{
    // Set before anything is released. Members may still take and give back references while they
    // go, and without this the count could reach zero again and delete the object a second time.
    m_destroying = true;
    m_refs = 1;
    IObserver* observer = static_cast<IObserver*>(this);
    // Observers are taken off while the subjects are still held, as these would otherwise keep a
    // pointer to a destroyed object.
    if (m_selectionSubject)
        m_selectionSubject->DetachObserver(observer);
    if (m_macroPlayerSubject)
        m_macroPlayerSubject->DetachObserver(observer);
    m_selectionSubject.Reset();
    m_macroPlayerSubject.Reset();
    m_openPath = Kel::String();
    // The selector is removed from the recording first and then cut off from this object, since
    // others may still hold a reference to it.
    if (m_selector) {
        m_recording->RemoveOutsideSink(m_selector.get());
        m_selector->Detach();
        m_selector.Reset();
    }
    m_userInterface.Reset();
    ReleaseHooks();
    m_selectionHistory.reset();
    // The two face pointers below carry no reference and are valid only as long as the unit, so
    // they are cleared together with it.
    m_unit.Reset();
    m_unitSettings = nullptr;
    m_channelDisplay = nullptr;
    m_selection.Reset();
    m_ownerSubject.Reset();
    m_settings.Reset();
    // The undo history is emptied while the recording and the document still exist, in case its
    // actions refer to them.
    Executor::Clear(VARIANT_FALSE);
    // The links back to this object are cut before the recording's reference is given up, so a
    // recording held elsewhere does not call into a destroyed object.
    m_marker.SetOuter(nullptr);
    m_recording->SetOuter(nullptr);
    m_recording->Release();
    m_recording = nullptr;
    // Last, because in a bare object m_document points to this same document.
    m_ownDocument.reset();
}

// The pointer that stands for the whole object. Several methods hold a reference to it during a
// call, so that a handler releasing the object cannot destroy it halfway.
IUnknown* DocDataInfo::Identity() { return static_cast<IKymarData2*>(m_recording); }

HRESULT DocDataInfo::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The recording's faces come first, then those listed here, then the base's and at last the
    // inner document's. A face that two of them offer is answered by the earlier one, so the order
    // is part of the behaviour.
    void* face = m_recording ? m_recording->OwnInterface(riid) : nullptr;
    if (!face) {
        // Several bases derive from IDispatch or IUnknown, so each cast names the exact base whose
        // table the caller expects.
        if (riid == IDispatch::iid || riid == IAutoKymarDoc::iid)
            face = static_cast<IAutoKymarDoc*>(this);
        else if (riid == IDocWrapperAccess::iid)
            face = static_cast<IDocWrapperAccess*>(this);
        else if (riid == IFileDocumentInfo::iid)
            face = static_cast<IFileDocumentInfo*>(this);
        else if (riid == IDataMarker::iid)
            face = static_cast<IDataMarker*>(&m_marker);
        else if (riid == IDocument::iid)
            face = static_cast<IDocument*>(this);
        else if (riid == IMessageInterceptor::iid)
            face = static_cast<IMessageInterceptor*>(this);
        else if (riid == IDocFormatInfo::iid)
            face = static_cast<IDocFormatInfo*>(this);
        else if (riid == IQuonCommandHandler::iid)
            face = static_cast<IQuonCommandHandler*>(this);
        else if (riid == IUndoHistory::iid)
            face = static_cast<IUndoHistory*>(this);
        else if (riid == ISelectionHistory::iid && m_selectionHistory)
            face = static_cast<ISelectionHistory*>(m_selectionHistory.get());
        else if (riid == IPersistStorageDocument::iid)
            return m_inner ? m_inner->QueryInterface(riid, object) : E_NOINTERFACE;
        else
            face = OwnInterface(riid);
    }
    if (face) {
        *object = face;
        // One count serves all the faces above, whichever part they belong to. The inner
        // document's answer below has already been counted by its own QueryInterface.
        AddRef();
        return S_OK;
    }
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(riid, object)) && *object)
        return S_OK;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DocDataInfo::AddRef()
{
    // During destruction the count is frozen, so a pair of AddRef and Release has no effect.
    if (m_destroying)
        return 1;
    return ++m_refs;
}

ULONG DocDataInfo::Release()
{
    if (m_destroying)
        return 1;
    const ULONG left = --m_refs;
    if (left != 0)
        return left;
    // The owner is fetched before the delete because the member holding it goes with the object.
    // The local reference keeps the owner alive for the notification.
    Kel::COMPtr<IUnknown> owner;
    GetOwner(owner.ClearForOutput());
    // Taken as the IDocument address while the object still exists, since that is the form in
    // which observers know it.
    void* former = static_cast<IDocument*>(this);
    delete this;
    // Observers may use the address only as an identity: the object is gone.
    if (auto subject = Query<ISubject>(owner.get()))
        subject->NotifyObservers(kEventDataInfoGone, former);
    return 0;
}

// Answers null without settings, when the settings' unit part is of another type and when that
// part has no unit. CustomDocumentSlot5 drops the settings, so the answer is null after it;
// callers must test each time.
DocumentUnit* DocDataInfo::Unit() const
{
    if (!m_settings)
        return nullptr;
    auto* unit = dynamic_cast<DocumentUnit*>(m_settings->Rep().UnitSettings());
    return unit && unit->HasUnit() ? unit : nullptr;
}

IUnknown* DocDataInfo::UnitObject() const { return m_unit.get(); }

ISettingsRegistrar* DocDataInfo::GetSettingsRegistrar()
{
    return m_settings ? m_settings->Rep().Registrar() : nullptr;
}

// With no document the answer is false, so MarkModified still reaches the recording.
bool DocDataInfo::IsReadOnly() const { return m_document && m_document->IsReadOnly(); }

void DocDataInfo::MarkModified()
{
    if (!IsReadOnly())
        SetModified(VARIANT_TRUE);
}

bool DocDataInfo::IsSampling() const
{
    DocumentUnit* unit = Unit();
    return unit && unit->IsSampling();
}

void DocDataInfo::ReleaseHooks() { m_hooks.clear(); }

// ---- IDispatch -------------------------------------------------------------------------------

HRESULT DocDataInfo::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

// The program's type library describes no member of this face: callers use its
// operations directly.
HRESULT DocDataInfo::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return ToHResult(0x8002802B); // TYPE_E_ELEMENTNOTFOUND
}

HRESULT DocDataInfo::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    // Each name asked for gets -1, the unknown id, as the interface demands when names are not
    // found.
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = -1;
    return ToHResult(0x80020006); // DISP_E_UNKNOWNNAME
}

HRESULT DocDataInfo::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return ToHResult(0x80020003); // DISP_E_MEMBERNOTFOUND
}

// ---- IDocWrapperAccess -----------------------------------------------------------------------

HRESULT DocDataInfo::GetDocumentWrapper(IUnknown** wrapper)
{
    if (!wrapper)
        return E_POINTER;
    return HandOut(m_document ? m_document->GetWrapper() : nullptr, wrapper);
}

// ---- IDocument -------------------------------------------------------------------------------

HRESULT DocDataInfo::GetDocumentClass(IDocumentClass** documentClass)
{
    // This and the other plain forwards below leave the work to the framework's inner document and
    // answer E_FAIL when it is missing.
    IDocument* inner = InnerDocument();
    return inner ? inner->GetDocumentClass(documentClass) : E_FAIL;
}

HRESULT DocDataInfo::GetOwnerValue(IUnknown** value)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->GetOwnerValue(value) : E_FAIL;
}

// Having no owner is not an error: the result is S_OK with a null pointer, so callers must test
// the pointer. An owner that is given out is counted for the caller.
HRESULT DocDataInfo::GetOwner(IUnknown** owner)
{
    if (!owner)
        return E_POINTER;
    *owner = m_ownerSubject.get();
    if (*owner)
        (*owner)->AddRef();
    return S_OK;
}

HRESULT DocDataInfo::GetParent(IDocument** parent)
{
    if (parent)
        *parent = nullptr;
    return S_OK;
}

// This object is the top of its tree: GetParent gives none, and the root is the object itself with
// a reference added.
HRESULT DocDataInfo::GetRoot(IDocument** root)
{
    if (!root)
        return E_POINTER;
    *root = static_cast<IDocument*>(this);
    AddRef();
    return S_OK;
}

// The answer is also the return value: S_OK for modified, S_FALSE for clean. Missing settings or a
// missing persistence face count as modified, so a bare object is never reported clean.
HRESULT DocDataInfo::IsModified(VARIANT_BOOL* modified)
{
    // Clean only when the recording, the settings and the framework's parts all are.
    const bool clean = !m_recording->IsModified() && m_settings && m_settings->IsDirty(0) == S_FALSE &&
                       m_persistence && m_persistence->IsDirty(1) == S_FALSE;
    if (modified)
        *modified = clean ? VARIANT_FALSE : VARIANT_TRUE;
    return clean ? S_FALSE : S_OK;
}

// Sets the recording, the settings and the document to the same state. The framework's parts,
// which IsModified also asks, are not touched here.
HRESULT DocDataInfo::SetModified(VARIANT_BOOL modified)
{
    const bool value = modified != VARIANT_FALSE;
    m_recording->SetModified(value);
    if (m_settings)
        m_settings->SetModified(value);
    if (m_document)
        m_document->SetDirty(value);
    return S_OK;
}

HRESULT DocDataInfo::DocumentSlot11(ULONG viewClassId)
{
    return m_document && m_document->ShowView(viewClassId, 0) ? S_OK : E_FAIL;
}

HRESULT DocDataInfo::MayViewClose(IDocView2* view, VARIANT_BOOL* mayClose)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->MayViewClose(view, mayClose) : E_FAIL;
}

HRESULT DocDataInfo::AddView(IDocView2* view)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->AddView(view) : E_FAIL;
}

HRESULT DocDataInfo::RemoveView(IDocView2* view)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->RemoveView(view) : E_FAIL;
}

HRESULT DocDataInfo::EnumChildDocuments(IEnumDocuments** documents)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->EnumChildDocuments(documents) : E_FAIL;
}

HRESULT DocDataInfo::EnumViews(IEnumViews** views)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->EnumViews(views) : E_FAIL;
}

// The result is S_OK either way; the answer lies in the output value. FindView, in contrast, says
// S_FALSE when there is none.
HRESULT DocDataInfo::HasView(TQuonId viewClassId, VARIANT_BOOL* found)
{
    Kel::COMPtr<IDocView2> view;
    FindView(viewClassId, view.ClearForOutput());
    if (found)
        *found = view ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DocDataInfo::FindView(TQuonId viewClassId, IDocView2** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!m_document)
        return S_FALSE;
    DocumentServices& services = DocServices();
    // The search goes through the services and the recording document's own views, not through the
    // inner document's list as in EnumViews.
    TView* found = services.FindRecordingView(*m_document, viewClassId, kAnyViewInstance);
    IDocView2* face = found ? services.ViewFace(found) : nullptr;
    if (!face)
        return S_FALSE;
    *view = face;
    face->AddRef();
    return S_OK;
}

HRESULT DocDataInfo::Close()
{
    IDocument* inner = InnerDocument();
    // The inner document closes first, while the recording document still knows this object.
    const HRESULT hr = inner ? inner->Close() : S_OK;
    if (m_document)
        m_document->ForgetDataInfo();
    // For an ordinary object this is null, so later calls find no document and take their
    // fallbacks. A bare object goes on with the document it owns.
    m_document = m_ownDocument.get();
    return hr;
}

HRESULT DocDataInfo::SetActiveView(IDocView2* view)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->SetActiveView(view) : E_FAIL;
}

HRESULT DocDataInfo::GetViewCount(ULONG* count)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->GetViewCount(count) : E_FAIL;
}

HRESULT DocDataInfo::UpdateDocument()
{
    IDocument* inner = InnerDocument();
    return inner ? inner->UpdateDocument() : E_FAIL;
}

HRESULT DocDataInfo::FindChildDocument(TQuonId classId, ULONG flags, IDocument** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    // The data pad is held by the recording document, not by the inner one, so it is looked up
    // apart from the other children.
    if (classId != 0 && classId == DataPadClassId()) {
        if (!m_document)
            return S_FALSE;
        DataPadDocument* pad = m_document->DataPad();
        // Bit 1 of the flags asks for a data pad to be made when there is none. CreateViews passes
        // 0, so its search never creates one.
        if (!pad && (flags & 1))
            pad = m_document->GetDataPadDoc(true);
        IDocument* face = pad ? pad->FrameworkDocument() : nullptr;
        if (!face)
            return S_FALSE;
        *child = face;
        face->AddRef();
        return S_OK;
    }
    IDocument* inner = InnerDocument();
    return inner ? inner->FindChildDocument(classId, flags, child) : S_FALSE;
}

HRESULT DocDataInfo::GetClassId(TQuonId* classId)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->GetClassId(classId) : E_FAIL;
}

HRESULT DocDataInfo::GetActiveView(IDocView2** view)
{
    IDocument* inner = InnerDocument();
    return inner ? inner->GetActiveView(view) : E_FAIL;
}

// ---- IMessageInterceptor ---------------------------------------------------------------------

HRESULT DocDataInfo::AddMessageHook(IMessageHook* hook)
{
    if (!hook)
        return E_POINTER;
    // A hook is told by its pointer and can be in the list once; a second attempt fails. The list
    // holds a reference to each hook, and its order is the order in which messages are offered.
    if (std::any_of(m_hooks.begin(), m_hooks.end(), [hook](const auto& held) { return held.get() == hook; }))
        return E_FAIL;
    m_hooks.emplace_back(hook);
    return S_OK;
}

HRESULT DocDataInfo::RemoveMessageHook(IMessageHook* hook)
{
    const auto found =
        std::find_if(m_hooks.begin(), m_hooks.end(), [hook](const auto& held) { return held.get() == hook; });
    if (found == m_hooks.end())
        return E_FAIL;
    m_hooks.erase(found);
    return S_OK;
}

// ---- IDocFormatInfo --------------------------------------------------------------------------

HRESULT DocDataInfo::GetFormatClassId(TQuonId* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = m_document && m_document->GetStorageProvider() ? m_document->GetFormatClassId() : 0;
    return S_OK;
}

HRESULT DocDataInfo::GetFormatProvider(IStorageProvider** provider)
{
    if (!provider)
        return E_POINTER;
    *provider = nullptr;
    // No provider is not a failure: the result is S_OK with null, matching the class id of 0 that
    // GetFormatClassId gives in the same state.
    if (!m_document || !m_document->GetStorageProvider())
        return S_OK;
    return m_document->GetStorageProvider()->QueryInterface(IStorageProvider::iid, reinterpret_cast<void**>(provider));
}

HRESULT DocDataInfo::GetLockBytes(ILockBytes** lockBytes)
{
    if (!lockBytes)
        return E_POINTER;
    *lockBytes = nullptr;
    // Only a storage that offers IKelStorage can give its bytes; otherwise the answer is S_FALSE
    // with a null pointer.
    auto own = Query<IKelStorage>(m_document ? m_document->GetStorage() : nullptr);
    if (!own)
        return S_FALSE;
    return own->GetLockBytes(lockBytes);
}

// ---- IFileDocumentInfo, ICustomDocument2, IFileDocument ---------------------------------------

HRESULT DocDataInfo::GetPath(IAutoKelString** path)
{
    return HandOutText(m_document ? Kel::String(m_document->GetDocPath().c_str()) : Kel::String(), path);
}

HRESULT DocDataInfo::GetOpenPath(IAutoKelString** path) { return HandOutText(m_openPath, path); }

HRESULT DocDataInfo::GetTitle(IAutoKelString** title)
{
    return HandOutText(m_document ? Kel::String(m_document->GetTitle().c_str()) : Kel::String(), title);
}

// This overload gives the shown title, while the one above gives the document's plain title. The
// string is newly allocated, and the caller must free it with SysFreeString.
HRESULT DocDataInfo::GetTitle(BSTR* title)
{
    if (!title)
        return E_POINTER;
    *title = SysAllocString(m_document ? m_document->ShownTitle().c_str() : u"");
    return S_OK;
}

HRESULT DocDataInfo::GetFileName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(m_document ? m_document->GetDocPath().c_str() : u"");
    return S_OK;
}

HRESULT DocDataInfo::Save()
{
    if (!m_document || !m_document->Manager())
        return E_FAIL;
    return m_document->Manager()->SaveDocument(*m_document, false);
}

// A save other than a plain one tells the views first and the document's observers after.
SaveNotifications DocDataInfo::SaveEvents(IDocFileDescr* descriptor)
{
    // Both functions keep plain pointers to this object and to the descriptor, so they may run
    // only while the two exist. The callers hold a reference to this object for that.
    SaveNotifications notifications;
    notifications.began = [this](const Kel::String&, int32_t, TQuonId) {
        if (m_document)
            m_document->NotifyViewsChanged();
    };
    notifications.ended = [this, descriptor](const Kel::String& target, HRESULT result, const Kel::String& message) {
        // The record holds the addresses of the path and the message, not copies, so an observer
        // must read them before it returns. It starts with the document, unlike the records that
        // begin with an event id.
        PackedEvent event;
        event.Add(static_cast<IDocument*>(this));
        event.Add(&target);
        event.Add(int32_t(result));
        event.Add(&message);
        event.Add(descriptor);
        RaiseEvent(kEventSaveEnded, event.Data());
    };
    return notifications;
}

HRESULT DocDataInfo::SaveAs(const Kel::String& path, int32_t kind, ULONG flags, IDocFileDescr* descriptor)
{
    if (!m_document)
        return E_FAIL;
    // Observers told of the end of the save may let go of this object; the reference keeps it
    // until the call is over.
    Kel::COMPtr<IUnknown> keepAlive(Identity());
    const SaveNotifications notifications = SaveEvents(descriptor);
    return SaveDocumentInFormat(*m_document, path, kind, flags, descriptor, &notifications);
}

void DocDataInfo::SaveCopy(const Kel::String& path, TQuonId formatId, ULONG flags)
{
    if (!m_document)
        return;
    Kel::COMPtr<IUnknown> keepAlive(Identity());
    TimeDate now;
    now.SetToNow();
    const SaveNotifications notifications = SaveEvents(FindFileDescriptor(formatId));
    // The namespace is needed: inside the class the plain name would find this method itself and
    // not the free function.
    Kymar::SaveCopy(*m_document, path, formatId, flags, m_saveCopyCounter, m_document->HostAccess(), now,
                    &notifications);
}

HRESULT DocDataInfo::OnSaveCopy(IAutoKelString* path, ULONG formatId, ULONG flags)
{
    SaveCopy(path ? Kel::String(path) : Kel::String(), formatId, flags);
    return 0; // handled
}

DKymarDocument* DocDataInfo::DocumentOf(IUnknown* object)
{
    auto face = Query<IDocument>(object);
    // Gets from the interface back to the class, so foreign documents give null. A bare object
    // gives null too, because its document is its own and not one that was opened.
    auto* info = dynamic_cast<DocDataInfo*>(face.get());
    if (!info || info->m_ownDocument)
        return nullptr;
    return info->m_document;
}

// The face given out belongs to this same object and is counted on its one count.
HRESULT DocDataInfo::GetInnerInterface(IUnknown** inner)
{
    if (!inner)
        return E_POINTER;
    *inner = static_cast<IUndoHistory*>(this);
    AddRef();
    return S_OK;
}

// Lets go of everything that ties the object to views, unit and settings while others may still
// hold references to it. The order matters: the observers are detached while the unit is held, and
// the unit is told of the closing while the settings that lead to it are still there.
HRESULT DocDataInfo::CustomDocumentSlot5()
{
    DetachAllChildren();
    ReleaseHooks();
    ISubject* subject = InnerSubject();
    auto unitSubject = Query<ISubject>(m_unit.get());
    Kel::COMPtr<IEnumDocuments> views;
    if (auto site = Query<IDocumentSite>(m_inner.get()))
        site->EnumChildDocuments(views.ClearForOutput());
    IDocument* view = nullptr;
    ULONG fetched = 0;
    while (views && views->Next(1, &view, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IDocument> held;
        // Next has already counted the view for the caller, so the reference is taken over and not
        // added to. It is given back at the end of each round.
        held.Attach(view);
        if (auto observer = Query<IObserver>(held.get())) {
            if (subject)
                subject->DetachObserver(observer.get());
            if (unitSubject)
                unitSubject->DetachObserver(observer.get());
        }
    }
    // Has to come before the settings are reset, because Unit finds the unit through them.
    if (DocumentUnit* unit = Unit())
        unit->DocumentClosing();
    m_unit.Reset();
    m_unitSettings = nullptr;
    m_channelDisplay = nullptr;
    if (m_selectionSubject) {
        m_selectionSubject->DetachObserver(static_cast<IObserver*>(this));
        // Emptied after the detach, so the destructor does not detach from the same subject again.
        m_selectionSubject.Reset();
    }
    m_selection.Reset();
    m_settings.Reset();
    return S_OK;
}

void DocDataInfo::CloseAndClear()
{
    CustomDocumentSlot5();
    // The document's sender and this object's own held the handler, that is this object.
    SetHandler(nullptr, false);
    // Removed before the recording is cleared, so that emptying it no longer reaches the selector.
    // The destructor finds it gone and skips the same steps.
    if (m_selector) {
        m_recording->RemoveOutsideSink(m_selector.get());
        m_selector->Detach();
        m_selector.Reset();
    }
    // Comes after CustomDocumentSlot5 and before the clearing, so m_document is already let go
    // when the recording is emptied.
    Close();
    m_recording->Clear();
}

// ---- commands and messages -------------------------------------------------------------------

HRESULT DocDataInfo::DoCommand(TQuonId commandId)
{
    // The active view has the first say, and only S_OK from it ends the search; any other answer
    // passes the command to the user interface. EnableCommand asks in the same order, so the one
    // that enables a command is the one that runs it.
    Kel::COMPtr<IDocView2> view;
    GetActiveView(view.ClearForOutput());
    if (auto handler = Query<IQuonCommandHandler>(view.get()); handler && handler->DoCommand(commandId) == S_OK)
        return S_OK;
    return m_userInterface ? m_userInterface->DoCommand(commandId) : S_FALSE;
}

HRESULT DocDataInfo::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    Kel::COMPtr<IDocView2> view;
    GetActiveView(view.ClearForOutput());
    if (auto handler = Query<IQuonCommandHandler>(view.get());
        handler && handler->EnableCommand(commandId, enabler) == S_OK)
        return S_OK;
    return m_userInterface ? m_userInterface->EnableCommand(commandId, enabler) : S_FALSE;
}

HRESULT DocDataInfo::DispatchKelMessage(IMessage* message)
{
    if (!message)
        return Quon::kMessageNotConsumed;
    // A handler may release the message or this object, so both are held until the function
    // returns.
    Kel::COMPtr<IMessage> held(message);
    Kel::COMPtr<IUnknown> keepAlive(Identity());
    // The size is read again in each round and the hook is held by a copy, so a hook may change
    // the list while it is being called.
    for (size_t i = 0; i < m_hooks.size(); ++i) {
        Kel::COMPtr<IMessageHook> hook = m_hooks[i];
        // A local pointer is offered, so the steps below go on with the original message whatever
        // a hook writes there.
        IMessage* offered = message;
        // A message taken by a hook goes no further: it is neither recorded nor stored in the
        // settings.
        if (hook->OfferMessage(&offered) == Quon::kMessageConsumed)
            return Quon::kMessageConsumed;
    }
    ULONG flags = 0;
    message->GetFlags(&flags);
    // The flag comes off the message before the recorder sees it, so it is not recorded with it.
    // The copy in flags keeps it and ends the function further down, once the settings are stored.
    if (flags & kStoreOnlyFlag) {
        if (auto modify = Query<IModifyMessageEx>(message))
            modify->ClearFlags(kStoreOnlyFlag);
    }
    DocumentServices& services = DocServices();
    // When the recorder takes a message, this document does not act on it, and the caller still
    // hears that it was not consumed.
    if (IMessageHandler* recorder = services.MacroRecorder())
        if (recorder->DispatchKelMessage(message) == Quon::kMessageConsumed)
            return Quon::kMessageNotConsumed;
    if (!m_document)
        return Quon::kMessageNotConsumed;
    if ((flags & kNotWhileRecordingFlag) && services.IsMacroRecording())
        return Quon::kMessageNotConsumed;
    // Storing comes before applying, so the settings hold the message even when a handler below
    // takes it. A read-only document skips this and still applies the message.
    if ((flags & kSettingsFlag) && !IsReadOnly()) {
        if (auto settings = Query<ISettingsMessage>(message)) {
            if (DocumentUnit* unit = Unit())
                unit->StoreSettingsMessage(settings.get());
            else if (ISettingsRegistrar* registrar = m_document->GetSettingsRegistrar())
                registrar->SetMessage(settings.get());
            if (!(flags & kNoModifyFlag))
                m_document->MarkSettingsModified(true);
        }
    }
    // The message was only to be kept, so no handler of the document, the unit or the views sees
    // it.
    if (flags & kStoreOnlyFlag)
        return Quon::kMessageNotConsumed;
    const HRESULT own = static_cast<QuonEventHandlerT<1>*>(m_document)->DispatchKelMessage(message);
    if (own != Quon::kMessageNotConsumed)
        return own;
    // The unit is only told: its answer is not looked at, and the message goes on to the framework
    // either way.
    if (DocumentUnit* unit = Unit())
        if (IMessageHandler* handler = unit->MessageHandler())
            handler->DispatchKelMessage(message);
    const HRESULT framework = QuonFileDocument::DispatchKelMessage(message);
    if (framework != Quon::kMessageNotConsumed || !(flags & kViewSpecificFlag))
        return framework;
    // A message for one of this document's windows: its view handlers sit below the
    // application, not below the document, so the document hands it on itself.
    const std::vector<TView*> views = m_document->GetViews();
    // Views that are not message handlers are passed over, and the first one to take the message
    // ends the round.
    for (TView* view : views)
        if (auto* handler = dynamic_cast<IMessageHandler*>(view))
            if (handler->DispatchKelMessage(message) == Quon::kMessageConsumed)
                return Quon::kMessageConsumed;
    return Quon::kMessageNotConsumed;
}

HRESULT DocDataInfo::ApplyChannelCalculation(IMessage* message)
{
    // One undoable step where the editing layer makes it; it keeps the message itself.
    if (m_document) {
        ActionRequest request;
        request.kind = ActionKind::ChannelCalc;
        request.object = Kel::COMPtr<IUnknown>(static_cast<IUnknown*>(message));
        // With an action the calculation is applied and stored by that step, so the direct way
        // below must not run too. Not consumed is returned in both cases, which lets later
        // handlers see the message.
        if (Kel::COMPtr<IAction> action = DocServices().MakeAction(*m_document, request)) {
            Execute(action.get());
            return Quon::kMessageNotConsumed;
        }
        // The missing action left an error text, which must not stay behind, because the direct
        // way below takes over.
        TakeErrorDescription();
    }
    ApplyChannelCalculationMessage(m_recording, message);
    // Kept with the document's settings, the calculation is saved and made again on opening.
    auto calc = Query<ISetChanCalcMsg>(message);
    auto persist = Query<IPersistObject>(message);
    ISettingsRegistrar* registrar = m_document && !IsReadOnly() ? m_document->GetSettingsRegistrar() : nullptr;
    if (calc && persist && registrar) {
        TQuonId classId = 0;
        ULONG channel = 0;
        Kel::COMPtr<IPersistObject> settings;
        // Only the channel is used here, to build the key; the other two outputs are asked for
        // because the call returns them together. What is stored is the message itself.
        calc->GetCalc(&classId, &channel, settings.ClearForOutput());
        if (auto key = ChannelCalculationKey(channel); key && SUCCEEDED(registrar->SetData(key.get(), persist.get())))
            m_document->MarkSettingsModified(true);
    }
    return Quon::kMessageNotConsumed;
}

HRESULT DocDataInfo::ApplySelectionMessage(IMessage* message)
{
    auto carried = Query<IAutoKymarSelection>(message);
    if (!carried)
        return 1; // not taken
    // Both ends start as no position, so a range the message does not fill in is not mistaken for
    // one that starts at 0.
    ULONG start = COMKymarSelectionBase::kNoPosition;
    ULONG end = COMKymarSelectionBase::kNoPosition;
    carried->GetRange(&start, &end);
    short valid = 0;
    m_recording->IsValidRange(start, end, &valid);
    IAutoKymarSelection* applied = carried.get();
    Kel::COMPtr<SelectionMessage> empty;
    if (!valid) {
        // A stored range the data no longer holds selects nothing.
        empty = Kel::COMPtr<SelectionMessage>(new SelectionMessage());
        applied = static_cast<IAutoKymarSelection*>(empty.get());
    }
    SetSelection(applied);
    // The history gets the message as it came, even when its range was not valid and an empty
    // selection was applied.
    if (m_selectionHistory)
        m_selectionHistory->Add(message);
    return 0;
}

HRESULT DocDataInfo::OnSelectionBack()
{
    if (m_selectionHistory)
        m_selectionHistory->Back();
    return 0;
}

HRESULT DocDataInfo::OnSelectionForward()
{
    if (m_selectionHistory)
        m_selectionHistory->Forward();
    return 0;
}

void DocDataInfo::OnSelectionChanged() { RaiseEvent(KymarDocEventId(0), nullptr); }

void DocDataInfo::ClearSelectionHistory()
{
    if (m_selectionHistory)
        m_selectionHistory->Clear();
}

// Looks up the selection message that SetSelection stored, under the same message id, and applies
// it again. ApplySelectionMessage checks a range against the data, which is why the recording
// should be loaded before this is called.
void DocDataInfo::RestoreSelection()
{
    if (!m_document)
        return;
    ISettingsRegistrar* registrar = m_document->GetSettingsRegistrar();
    if (!registrar)
        return;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    // The key comes with a reference of its own, which Attach takes over.
    key.Attach(CreatePersistIdKey(kSelectionMessageId, 0));
    if (key)
        ApplySetting(registrar, key.get());
}

// ---- views -----------------------------------------------------------------------------------

void DocDataInfo::CreateViews(uint32_t flags)
{
    auto site = Query<IDocumentSite>(m_inner.get());
    ISubject* documentSubject = InnerSubject();
    auto ownerSubject = Query<ISubject>(m_ownerSubject.get());
    auto unitSubject = Query<ISubject>(m_unit.get());
    Kel::COMPtr<IUnknown> ownerValue;
    GetOwnerValue(ownerValue.ClearForOutput());
    auto listSubject = Query<ISubject>(ownerValue.get());
    ISubject* playerSubject = DocServices().MacroPlayerSubject();
    // Stored parts are loaded before the classes are gone through, so that children they bring
    // back are found below and not made twice. The settings' storage is passed as 0 and the
    // document's own as 1.
    if (m_persistence) {
        if (m_settings && m_settings->KeptStorage())
            m_persistence->Load(m_settings->KeptStorage(), 0, flags);
        if (!(flags & kViewsWithoutOwnStorage) && m_document && m_document->GetStorage())
            m_persistence->Load(m_document->GetStorage(), 1, flags);
    }
    for (DocumentViewClass* viewClass : DocServices().DocumentViewClasses()) {
        const ULONG classFlags = viewClass->Flags();
        if (classFlags & DocumentViewClass::kNotMadeWithDocument)
            continue;
        // A class that is always made skips the search; any other is left out when a child of its
        // class id is already there.
        if (!(classFlags & DocumentViewClass::kAlwaysMade)) {
            Kel::COMPtr<IDocument> existing;
            if (FindChildDocument(viewClass->ClassId(), 0, existing.ClearForOutput()) == S_OK && existing)
                continue;
        }
        Kel::COMPtr<IDocument> view = viewClass->CreateView(static_cast<IDocument*>(this), flags);
        if (!view)
            continue;
        // The view joins the document before it is attached to the subjects and before the owner's
        // list hears of it, so a listener finds it among the children.
        if (site)
            site->AddChildDocument(view.get());
        if (auto observer = Query<IObserver>(view.get())) {
            // One observer listens to up to five sources, and those missing in this document are
            // left out.
            for (ISubject* subject : {documentSubject, listSubject.get(), ownerSubject.get(), unitSubject.get(),
                                      playerSubject})
                if (subject)
                    subject->AttachObserver(observer.get());
        }
        if (listSubject) {
            ViewMade made{view.get(), static_cast<IDocument*>(this)};
            listSubject->NotifyObservers(kEventViewMade, &made);
        }
    }
    if (site)
        site->BroadcastOne(0);
}

// ---- the undo history's hooks -------------------------------------------------------------

void DocDataInfo::OnActionPerformed(bool changed, IAction* action, int step, HRESULT result,
                                    const Kel::String& errorText)
{
    // The observers called below may drop the last outside reference, so the object is held until
    // the end.
    Kel::COMPtr<IUnknown> keepAlive(Identity());
    const int32_t kind = step;
    if (changed) {
        if (m_marker.IsPlaced()) {
            // The marker goes with the data under it.
            const uint32_t segment = SegmentOf(m_marker.position);
            short has = 0;
            if (segment >= m_recording->Segments().size() ||
                FAILED(m_recording->HasBlock(kAutomaticDataFlags, static_cast<int32_t>(segment), m_marker.channel,
                                             &has)) ||
                !has) {
                // Only the flag is cleared, which is enough for IsPlaced; channel and position
                // keep their old values.
                m_marker.flag = 0;
                RaiseEvent(KymarDocEventId(kEventMarkerChanged), nullptr);
            }
        }
        if (m_document)
            m_document->NoteChangeTime(false);
        // Raised before the record of the action, so listeners have heard of the new data when
        // they learn which action made it.
        RaiseEvent(KymarDocEventId(kEventDataChanged), nullptr);
    }
    PackedEvent record;
    // Any result other than S_OK takes this way, including success codes such as S_FALSE. The
    // record carries the address of the error text, so it must be read during the event.
    if (result != S_OK) {
        const Kel::String* text = &errorText;
        record.Add(KymarDocEventId(kEventActionFailed)).Add(action).Add(kind).Add(result).Add(text);
        RaiseEvent(KymarDocEventId(kEventActionFailed), record.Data());
    } else {
        record.Add(KymarDocEventId(kEventActionDone)).Add(action).Add(kind);
        RaiseEvent(KymarDocEventId(kEventActionDone), record.Data());
    }
}

void DocDataInfo::OnModified(bool modified) { SetModified(modified ? VARIANT_TRUE : VARIANT_FALSE); }

void DocDataInfo::OnHistoryCleared()
{
    if (m_document)
        m_document->OpenBufferMaps();
}

// ---- the recording's notifications -----------------------------------------------------------

void DocDataInfo::CommentsAdded(int32_t count, IKymarComment** comments)
{
    // The record passes on the caller's array as a pointer, so listeners must use it before they
    // return.
    PackedEvent record;
    record.Add(KymarDocEventId(kEventCommentsAdded)).Add(count).Add(comments);
    RaiseEvent(KymarDocEventId(kEventCommentsAdded), record.Data());
}

void DocDataInfo::CommentsChanged() { RaiseEvent(KymarDocEventId(kEventCommentsChanged), nullptr); }

void DocDataInfo::CommentBatch(int32_t begin, int32_t argument)
{
    PackedEvent record;
    record.Add(KymarDocEventId(kEventCommentBatch)).Add(begin).Add(argument);
    RaiseEvent(KymarDocEventId(kEventCommentBatch), record.Data());
}

void DocDataInfo::FirstSegmentAdded() { RaiseEvent(KymarDocEventId(kEventSinkRunEnded), nullptr); }

HRESULT DocDataInfo::ChannelName(int32_t channel, IAutoKelString** name)
{
    // S_FALSE says that the unit has no name to give, so the caller can use another.
    // GetChannelName, for its part, turns to the recording in this case.
    if (!m_channelDisplay)
        return S_FALSE;
    return m_channelDisplay->GetChannelName(channel, name);
}

// ---- installation ----------------------------------------------------------------------------

namespace {

// A plain function with the base type as its result, as SetDataInfoCreator takes a function
// pointer and a pointer to Create has a different type.
DocumentDataInfo* CreateDocDataInfo(DKymarDocument& document, IUnknown* ownerSubject)
{
    return DocDataInfo::Create(document, ownerSubject);
}

} // namespace

// Must run before the first document asks for its data object. It installs both ways of making
// one: the full object for a given document and the bare one, which ignores the arguments and is
// handed over with the creator's reference.
void InstallDocDataInfo()
{
    SetDataInfoCreator(&CreateDocDataInfo);
    SetRecordingDocumentMaker([](IUnknown*, ULONG, ICustomDocClass*) -> IUnknown* {
        DocDataInfo* bare = DocDataInfo::CreateBare();
        return bare ? static_cast<ICustomDocument2*>(bare) : nullptr;
    });
}

} // namespace Kymar
