/*
 * Implements the recording document: it opens, recovers, saves and closes a compound file holding
 * settings, recorded blocks and the map that finds them. Opening loads the settings first, then
 * makes the data object, reads the recording into it and finally replays the settings over both,
 * since the later steps look the unit up through the settings. While the document is open, a
 * substorage of the manager's buffer storage logs unsaved changes for recovery at the next start.
 * A save writes the parts through SaveToStorage, whose count of written segments decides which
 * blocks may afterwards be read from the new file. Most methods depend on the data object and
 * answer with null, false or an error while there is none.
 */
#include "app/documents/recording/KymarDocument.h"

#include "platform/com/ErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/calcs/ChanCalcManager.h"
#include "app/data/interfaces/ICalculation.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/data/segments/Marker.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/recording/PackedEvent.h"
#include "app/documents/settings/DocumentClass.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/MachineInfo.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/TemporaryFiles.h"
#include "platform/kernel/TickCount.h"
#include "platform/ui/Cursor.h"

namespace Kymar {

namespace {

using namespace DataFile;

// Compound files require a substorage to be opened share-exclusive, so these two modes serve for
// the nested storages, while a whole new file uses kNewFileMode.
constexpr DWORD kReadWriteExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateExclusive = STGM_CREATE | kReadWriteExclusive;
// A selection or settings file: created anew, others may read it meanwhile.
constexpr DWORD kNewFileMode = STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr int32_t kRecordingCapacity = 200;
// Commit shows no message box for this code and the next one: it announces the end of the save and
// throws kReported.
constexpr HRESULT kAborted = ToHResult(0x80004004);
constexpr HRESULT kSilentSaveFailure = ToHResult(0x80048211);
constexpr UINT kMbIconExclamation = 0x30;
constexpr UINT kMbOkCancel = 0x1;
constexpr UINT kMbYesNo = 0x4;
constexpr UINT kMbIconQuestion = 0x20;
constexpr int kIdOk = 1;
// The header word of a block stream: one that holds no more holds no blocks.
constexpr uint64_t kEmptyBlockStreamBytes = 4;
constexpr int kIdYes = 6;
// The idle action looks at the unit at most this often.
constexpr uint32_t kUnitPollPeriod = 2000;
// The framework document's storage index of the document's own storage (the settings' is 0).
constexpr ULONG kOwnStorageIndex = 1;
// Flags of a view class object: one view per document.
constexpr ULONG kSingleViewPerDocument = 1;
// The family of the Data Pad's messages and the number of its options message.
constexpr GUID kDataPadMessageFamily = MakeGuid("87D10242-0F0D-11D3-B871-008048C36FE8");
constexpr uint16_t kDataPadOptionsNumber = 0x0B;
constexpr uint16_t kAddToDataPadNumber = 0x01;
// The display settings replayed when settings are applied, before the Data Pad's options.
constexpr TQuonId kDisplaySettingMessages[] = {0x800C0005, 0x800C0006, 0x800C0007, 0x800C004B,
                                               0x800C0009, 0x800C000E, 0x800C000B, 0x800C000C,
                                               0x800C000A, 0x800C0011, 0x800C0044, 0x800C0049};
// The flags of the marker message a document sends when its marker is placed from code.
constexpr ULONG kMarkerMessageFlags = 33;
// The action that appends data: 0x40000000 reads the settings of the file without asking.
constexpr uint32_t kQuietSettings = 0x40000000;

void BootLog(std::u16string_view text) { BootLogLine(text); }

// The default answer is OK, which fits boxes that have an OK button. A yes/no box has none, so a
// caller asking such a question passes kIdYes, as ClearData does.
int ShowBox(const Kel::String& text, UINT style, int defaultAnswer = kIdOk)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = Services().ApplicationName();
    call.style = style;
    call.defaultAnswer = defaultAnswer;
    return Kel::AppMessageBox(call);
}

// Cuts at the last slash of either kind and drops the slash: "D:\data\run1" gives "D:\data". A
// bare name such as "run1" gives ".", the current folder, so a temporary file can still be made
// beside it.
Kel::String FolderOf(const Kel::String& path)
{
    std::u16string text(path.View());
    const size_t slash = text.find_last_of(u"/\\");
    return Kel::String(std::u16string_view(slash == std::u16string::npos ? u"." : text.substr(0, slash)));
}

HRESULT CommitTwice(IStorage* storage)
{
    // The second attempt may overwrite the old contents in place, which needs less disk space but
    // can ruin the file if it breaks off. That is acceptable here because the caller,
    // ReplacingFile, commits a temporary file and not the user's own.
    HRESULT hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr))
        hr = storage->Commit(STGC_OVERWRITE);
    return hr;
}

// A temporary name in the folder, its file created and kept, and listed so that a run killed
// while the file exists leaves nothing behind; empty when none can be made.
Kel::String ListedTemporaryIn(const Kel::String& folder)
{
    char16_t name[MAX_PATH] = {};
    // A zero result means that no file could be made. Callers must test for the empty name:
    // ReplacingFile::Create answers STG_E_ACCESSDENIED, and SwitchToNewFullySavedFile gives up
    // before it touches the previous file.
    if (kernel::CreateListedTemporaryFile(folder.c_str(), u"KYM", name) == 0)
        return Kel::String();
    return Kel::String(name);
}

Kel::String Decimal(int value) { return Kel::String(std::to_string(value).c_str()); }

// The static inside the function is built on the first call, so a module may install its maker
// even from its own static initialisers, whatever order those run in. The creator below works the
// same way.
AppendDataFileMaker& TheAppendDataFileMaker()
{
    static AppendDataFileMaker maker;
    return maker;
}

DataInfoCreator& TheDataInfoCreator()
{
    static DataInfoCreator creator = nullptr;
    return creator;
}

// A block in a file holds at most kMaxBlobSamples samples; a longer one made in memory cannot
// be written, and the block writer would fail deep down with a bare code. The text names the
// first channel and record that do not fit, for the user; empty when everything fits.
Kel::String TooLongBlockText(const KymarMemData& data, uint32_t start, uint32_t end)
{
    const std::vector<AllChanRef>& segments = data.Segments();
    // The end position may lie in a segment past the last one, so the segment number is limited
    // here and tested again in the loop condition, which also covers a recording without segments.
    const uint32_t last = std::min<uint32_t>(SegmentOf(end), static_cast<uint32_t>(segments.size()));
    for (uint32_t s = SegmentOf(start); s <= last && s < segments.size(); ++s) {
        const AllChan& segment = *segments[s];
        const uint32_t from = s == SegmentOf(start) ? TickOf(start) : 0;
        // The first segment counts from the start's tick and the last one up to the end's tick;
        // those between count whole. An end at tick 0 gives to = 0, and that segment is skipped
        // because nothing of it would be written.
        const uint32_t to = s == SegmentOf(end) ? TickOf(end) : segment.m_info.length;
        if (to <= from)
            continue;
        for (size_t c = 0; c < segment.Count(); ++c) {
            BlockRep* rep = segment.At(c);
            BlockHeader header;
            // A channel without a block, or one whose header can't be read, is passed over. This
            // check only looks for blocks that are too long.
            if (!rep || !rep->m_rawBlock || FAILED(rep->m_rawBlock->GetHeader(&header)))
                continue;
            // The ticks are converted to samples and rounded up, then limited to what the block
            // really holds. For example, 1000 ticks at 0.5 samples per tick need 500 samples, but
            // a block holding 300 counts as 300.
            const double piece = std::ceil((to - from) * header.samplesPerTick);
            const double samples = std::min<double>(header.sampleCount, piece);
            if (samples <= kMaxBlobSamples)
                continue;
            Kel::String text(u"The data could not be saved: channel ");
            // Channel and record numbers count from zero inside the program and from one in the
            // text the user reads.
            text += Decimal(static_cast<int>(c) + 1);
            text += u" of block ";
            text += Decimal(static_cast<int>(segment.m_info.recordNumber) + 1);
            text += u" holds ";
            text += Decimal(static_cast<int>(samples));
            text += u" samples in one piece, and a data file holds at most ";
            text += Decimal(static_cast<int>(kMaxBlobSamples));
            text += u" samples per piece.";
            return text;
        }
    }
    return Kel::String();
}

using Kel::Query;

} // namespace

void SetAppendDataFileMaker(AppendDataFileMaker maker) { TheAppendDataFileMaker() = std::move(maker); }
// The creator has to be installed before a document is made or opened. Without it CreateDataInfo
// leaves m_dataInfo null, InitDoc then returns false and Open throws.
void SetDataInfoCreator(DataInfoCreator creator) { TheDataInfoCreator() = creator; }
DataInfoCreator GetDataInfoCreator() { return TheDataInfoCreator(); }

TQuonId DataPadOptionsMessageId()
{
    // The id is looked up on the first call and kept, so later calls cost nothing and give the
    // same value.
    static const TQuonId id = QuonIdOf(kDataPadMessageFamily, kDataPadOptionsNumber);
    return id;
}

TQuonId AddToDataPadMessageId()
{
    static const TQuonId id = QuonIdOf(kDataPadMessageFamily, kAddToDataPadNumber);
    return id;
}

DKymarDocument::DKymarDocument(KymarDocManAccess* manager, TDocument* parent)
    : KelStorageDoc(parent), m_manager(manager)
{
    // A commit saves both the settings and the data.
    m_partSelector = kRootPartSelector;
    // From here on m_blockStream holds a stream even before a file is open: the shared empty one.
    // Other methods compare with BlkIStream::Empty() to learn whether real blocks stand behind it.
    m_blockStream = Kel::BlkIStreamRef(Kel::BlkIStream::Empty());
    // The empty stream is one shared object, so both places that store it, here and in Close, add
    // a reference for it. The streams obtained from Intern are stored without this step.
    m_blockStream->AddRef();
    BootLog(u"Before pre-emptive CanPrint");
    if (m_host)
        m_host->ApplicationCanPrint();
    BootLog(u"After pre-emptive CanPrint");
}

// The order matters throughout: whatever can call back into the document or holds plain pointers
// to its members is cut off first, and the data object goes last because the steps before it still
// use it.
DKymarDocument::~DKymarDocument()
{
    TWaitCursor wait;
    // The set-selection dialog reads the document's data object: it goes first.
    m_setSelectionDialog.Reset(nullptr);
    if (m_observedDataSubject) {
        m_observedDataSubject->DetachObserver(static_cast<IObserver*>(this));
        m_observedDataSubject.Reset();
    }
    // The running object table goes before the wrapper, since one of its two entries holds the
    // wrapper strongly and would keep it alive.
    RevokeFromRunningObjectTable();
    // Observers hear of the end while the data object still exists, because it is the data object
    // that raises the event.
    if (m_dataInfo)
        NotifyObservers(kEventDocumentDestroyed);
    // The wrapper must not keep a document that is gone.
    if (m_wrapper) {
        // Unbinding makes the wrapper forget this document. CoDisconnectObject then cuts off
        // clients in other processes, whose references could otherwise still reach the wrapper.
        BindWrapper(nullptr);
        CoDisconnectObject(m_wrapper.get(), 0);
        m_wrapper.Reset();
    }
    m_blockStream = Kel::BlkIStreamRef();
    DetachUnit();
    // The handler must leave the application's list of children before it is released, or the
    // application would go on sending messages to it. ReleaseDataInfo repeats this for the case
    // where only the data object is replaced.
    if (m_messageHandler) {
        if (IMessageHandler* application = DocServices().ApplicationHandler())
            application->DetachChildHandler(m_messageHandler.get());
        SetHandler(nullptr, false);
        m_messageHandler.Reset();
    }
    KymarMemData* data = GetMemData();
    if (m_bufferStorage) {
        // The recording was given plain pointers to the two map streams and the buffer storage, so
        // its change log is switched off before any of them is destroyed.
        if (data)
            data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
        m_fullMap.reset();
        m_incMap.reset();
        IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
        // The buffer is dropped when the program closes normally, when nothing is unsaved, or when
        // the document was discarded. In the remaining case, unsaved data in a program that is not
        // closing normally, it stays for recovery.
        const bool drop = (m_manager && m_manager->ClosingNormally()) || !IsDirty() || IsDiscarded();
        if (drop) {
            // The document's own hold on the substorage ends before the root is asked to destroy
            // that element.
            m_bufferStorage.Reset();
            if (root)
                root->DestroyElement(m_bufferName.c_str());
        } else {
            // Unsaved data stays in the disk buffer for the recovery at the next start.
            m_bufferStorage->Commit(STGC_DEFAULT);
            m_bufferStorage.Reset();
        }
        if (root)
            root->Commit(STGC_DEFAULT);
    }
    m_macroController.reset();
    // The framework persistence belongs to the data object, and both the document and the settings
    // refer to it. They let go here, before ReleaseDataInfo closes that object.
    SetFrameworkPersistence(nullptr, kRootPartSelector);
    if (m_settings)
        m_settings->SetChildDocuments(nullptr);
    ReleaseDataInfo();
    POINT where{};
    if (GetCursorPos(&where))
        SetCursorPos(where.x, where.y);
}

// The document itself answers only for IMessageHandler. Every other interface, IUnknown included,
// comes from the data object, so COM identity is the data object's, and a document without one
// supports nothing else. AttachUnit relies on this to reach the data object's ISubject through the
// document.
HRESULT DKymarDocument::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IMessageHandler::iid) {
        *object = static_cast<IMessageHandler*>(this);
        AddRef();
        return S_OK;
    }
    if (!m_dataInfo)
        return E_NOINTERFACE;
    return m_dataInfo->Identity()->QueryInterface(riid, object);
}

// ---- the data object -----------------------------------------------------------------------

void DKymarDocument::CreateDataInfo()
{
    // An earlier data object is released first, so calling this again replaces it and can't leave
    // two handlers attached to the application. Failure is shown only by m_dataInfo staying null,
    // which callers must check.
    ReleaseDataInfo();
    DataInfoCreator creator = GetDataInfoCreator();
    if (!creator)
        return;
    // The creator hands over one reference with the plain pointer. ReleaseDataInfo gives it back
    // through Identity()->Release().
    m_dataInfo = creator(*this, DocServices().ApplicationObject());
    if (!m_dataInfo)
        return;
    m_dataInfo->Identity()->QueryInterface(IMessageHandler::iid, m_messageHandler.ClearForOutputVoid());
    if (IMessageHandler* application = DocServices().ApplicationHandler())
        application->AddChildHandler(m_messageHandler.get());
    // The data object's own sender and the document's sender are both pointed at the same handler,
    // so a message takes the same path whichever of the two sends it.
    m_dataInfo->OwnSender().SetHandler(m_messageHandler.get(), true);
    SetHandler(m_messageHandler.get(), true);
}

void DKymarDocument::ReleaseDataInfo()
{
    if (!m_dataInfo)
        return;
    if (m_messageHandler) {
        if (IMessageHandler* application = DocServices().ApplicationHandler())
            application->DetachChildHandler(m_messageHandler.get());
        SetHandler(nullptr, false);
        m_messageHandler.Reset();
    }
    // The subject is the data object's, so the observer is detached while that object is still
    // alive.
    if (m_observedDataSubject) {
        m_observedDataSubject->DetachObserver(static_cast<IObserver*>(this));
        m_observedDataSubject.Reset();
    }
    // Closed whether the document goes or only replaces it (revert, reopen): its unit,
    // hooks and own sender hold it, and it would never go.
    m_dataInfo->CloseAndClear();
    // The member is cleared before the last release. Anything that calls back into the document
    // while the object is being destroyed then sees no data object instead of one half gone.
    DocumentDataInfo* info = std::exchange(m_dataInfo, nullptr);
    info->Identity()->Release();
}

// Unlike ReleaseDataInfo this detaches nothing: it drops the reference to the subject and leaves
// m_dataInfo as it is.
void DKymarDocument::ForgetDataInfo() { m_observedDataSubject.Reset(); }

// This accessor and the ones below return null while there is no data object, that is before
// CreateDataInfo and after ReleaseDataInfo, so callers test the result.
KymarMemData* DKymarDocument::GetMemData() const { return m_dataInfo ? m_dataInfo->Recording() : nullptr; }
Marker* DKymarDocument::GetMarker() const { return m_dataInfo ? &m_dataInfo->DataMarker() : nullptr; }
IDocument* DKymarDocument::GetIDocument() const { return m_dataInfo ? m_dataInfo->DocumentFace() : nullptr; }

IAutoKymarSelection* DKymarDocument::GetDocumentSelection() const
{
    return m_dataInfo ? m_dataInfo->Selection() : nullptr;
}

int32_t DKymarDocument::GetRecordingChannelCount() const
{
    KymarMemData* data = GetMemData();
    return data ? data->ChannelCount() : 0;
}

HRESULT DKymarDocument::GetMessageHandler(IMessageHandler** handler)
{
    if (!handler)
        return E_POINTER;
    return m_messageHandler.CopyTo(handler);
}

Executor* DKymarDocument::GetUndoHistory() { return m_dataInfo ? &m_dataInfo->UndoHistory() : nullptr; }

// The path wins, and the title serves for a document not yet saved. The running object table
// registers the document under this name, so it changes with a save under a new name.
Kel::String DKymarDocument::DocumentName() const
{
    if (!GetDocPath().empty())
        return Kel::String(GetDocPath().c_str());
    return Kel::String(GetTitle().c_str());
}

// ---- settings ------------------------------------------------------------------------------

KymarSettingsRep* DKymarDocument::GetSettingsRep() const { return m_settings ? &m_settings->Rep() : nullptr; }

ISettingsRegistrar* DKymarDocument::GetSettingsRegistrar() const
{
    KymarSettingsRep* rep = GetSettingsRep();
    return rep ? rep->Registrar() : nullptr;
}

MacroStore* DKymarDocument::GetMacroLibrary() const
{
    KymarSettingsRep* rep = GetSettingsRep();
    return rep ? rep->Macros() : nullptr;
}

// The unit is looked up through the current settings at each call, so it follows when m_settings
// is replaced. Null covers three cases: no settings, a unit object of another type, and a
// DocumentUnit that has no unit.
DocumentUnit* DKymarDocument::GetUnit() const
{
    KymarSettingsRep* rep = GetSettingsRep();
    auto* unit = rep ? dynamic_cast<DocumentUnit*>(rep->UnitSettings()) : nullptr;
    return unit && unit->HasUnit() ? unit : nullptr;
}

// A unit decides the channel count while there is one. Otherwise the value last applied by
// SetMaxDisplayChannels counts.
int32_t DKymarDocument::GetNumChannels() const
{
    DocumentUnit* unit = GetUnit();
    return unit ? unit->GetNumChannels() : m_displayChannels;
}

bool DKymarDocument::IsSampling() const
{
    DocumentUnit* unit = GetUnit();
    return unit && unit->IsSampling();
}

void DKymarDocument::MarkSettingsModified(bool modified)
{
    // ApplySettings replays stored messages whose handling can end up here. Without this test,
    // merely applying settings would mark them as changed.
    if (m_applyingSettings || !m_settings)
        return;
    m_settings->SetModified(modified);
}

// Returns the count limited to kMaxDisplayChannels. With apply false nothing is changed, so a
// caller can ask what a request would come to.
int32_t DKymarDocument::SetMaxDisplayChannels(int32_t count, bool apply)
{
    const int32_t clamped = std::min(count, kMaxDisplayChannels);
    if (apply) {
        m_displayChannels = clamped;
        if (DocumentUnit* unit = GetUnit())
            unit->SetNumChannels(clamped);
    }
    return clamped;
}

HRESULT DKymarDocument::StopSampling()
{
    DocumentUnit* unit = GetUnit();
    return unit ? unit->StopSampling() : E_FAIL;
}

IUnitLibrary* DKymarDocument::GetApplicationUnitLibrary()
{
    if (!m_unitLibrary)
        m_unitLibrary = Services().UnitLibrary();
    return m_unitLibrary;
}

// Turns exceptions into result codes. A missing settings substorage comes back as the code of
// OpenStorage, which LoadSettings tells apart from settings that are present but unreadable.
HRESULT DKymarDocument::LoadSettingsDoc(IStorage* parent, SettingsChildDoc* settings)
{
    if (!parent || !settings)
        return E_POINTER;
    Kel::COMPtr<IStorage> storage;
    const HRESULT hr =
        parent->OpenStorage(kSettings, nullptr, kReadWriteExclusive, nullptr, 0, storage.ClearForOutput());
    if (FAILED(hr))
        return hr;
    try {
        return settings->Load(storage.get(), 0, 0);
    } catch (const XKel& error) {
        // XKel is caught first to keep its specific code; other exceptions carry none and become
        // E_FAIL.
        BootLog(u"LoadSettingsDoc exception :" + std::u16string(error.Message().View()));
        return error.Code();
    } catch (const std::exception& error) {
        BootLog(u"LoadSettingsDoc exception :" + std::u16string(Kel::String(error.what()).View()));
        return E_FAIL;
    }
}

// ---- undo ----------------------------------------------------------------------------------

HRESULT DKymarDocument::ExecuteAction(IAction* action)
{
    Executor* history = GetUndoHistory();
    return history ? history->Execute(action) : E_FAIL;
}

void DKymarDocument::ClearUndoHistory(int flag)
{
    if (Executor* history = GetUndoHistory())
        history->Clear(flag ? VARIANT_TRUE : VARIANT_FALSE);
}

bool DKymarDocument::CanUndo() const { return m_dataInfo && m_dataInfo->UndoHistory().CanUndoNow(); }
bool DKymarDocument::CanRedo() const { return m_dataInfo && m_dataInfo->UndoHistory().CanRedoNow(); }
Kel::String DKymarDocument::GetUndoText() const { return m_dataInfo ? m_dataInfo->UndoHistory().UndoText() : Kel::String(); }
Kel::String DKymarDocument::GetRedoText() const { return m_dataInfo ? m_dataInfo->UndoHistory().RedoText() : Kel::String(); }

// Wraps the sampling run in an action and executes it through the undo history. E_NOTIMPL means
// that the services made no action of this kind, E_FAIL that there is no data object and so no
// history.
HRESULT DKymarDocument::RecordSampling(double seconds)
{
    ActionRequest request;
    request.kind = ActionKind::Sampling;
    request.seconds = seconds;
    Kel::COMPtr<IAction> action = DocServices().MakeAction(*this, request);
    return action ? ExecuteAction(action.get()) : E_NOTIMPL;
}

// ---- observers and messages ----------------------------------------------------------------

HRESULT DKymarDocument::NotifyObservers(TQuonId eventId, void* data)
{
    return m_dataInfo ? m_dataInfo->RaiseEvent(eventId, data) : E_FAIL;
}

void DKymarDocument::NotifyViewsChanged()
{
    NotifyObservers(kEventViewsChanging);
    NotifyObservers(kEventViewsChanged);
}

HRESULT DKymarDocument::SendMessage(IMessage* message)
{
    return QuonMessageSender::SendMessage(m_messageHandler.get(), message);
}

HRESULT DKymarDocument::OnSaveDocument()
{
    // The message counts as handled even without a manager. The outcome of the save is not passed
    // back to the sender.
    if (m_manager)
        m_manager->SaveDocument(*this, true);
    return 0; // handled
}

HRESULT DKymarDocument::Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data)
{
    return QuonEventHandlerT<1>::Notify(subject, eventId, cookie, data);
}

// ---- opening -------------------------------------------------------------------------------

bool DKymarDocument::InitDoc()
{
    if (!KelStorageDoc::InitDoc())
        return false;
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    SettingsChildDoc* defaults = documentClass->GetDefaultSettings();
    // The document gets a copy of the defaults, so changes made in it don't reach the settings
    // that the next new document starts from.
    m_settings = defaults ? SettingsChildDoc::Copy(*defaults, nullptr) : documentClass->NewSettingsDocument();
    // A document with a path is read by Open, which makes its own data object. Creating one here
    // as well would be wasted.
    if (!GetDocPath().empty())
        return true;
    CreateDataInfo();
    if (!m_dataInfo)
        return false;
    LoadRecording(kLoadNewDocument, false);
    ApplySettings();
    return true;
}

bool DKymarDocument::Open(int mode, const char16_t* path)
{
    TWaitCursor wait;
    // The notes about unreadable parts belong to one opening and must not carry over from an
    // earlier one.
    m_partlyRead = Kel::String();
    if (path)
        SetDocPath(path);
    // Nothing is read from a pipe, a device or a folder.
    if (!m_storage && !GetDocPath().empty())
        RefuseWhatIsNoFile(Kel::String(GetDocPath().c_str()));
    // A document opened through a link is the file the link leads to: saving writes that
    // file and leaves the link.
    if (const std::u16string real = kernel::LinkTarget(GetDocPath()); !real.empty())
        SetDocPath(real.c_str());
    // Opening a file that exists for writing keeps its content: only an explicit truncation
    // or a new file starts empty.
    if ((mode & ofWrite) && !(mode & (ofTruncate | ofNoReplace)) && !GetDocPath().empty() &&
        GetFileAttributesW(GetDocPath().c_str()) != INVALID_FILE_ATTRIBUTES)
        mode |= ofNoCreate;
    // Taken after the link has been resolved, so the existence and truncation checks look at the
    // real file.
    const Kel::String filePath(GetDocPath().c_str());
    const bool existing = !m_storage && !filePath.IsEmpty() && !(mode & ofTruncate) &&
                          GetFileAttributesW(filePath.c_str()) != INVALID_FILE_ATTRIBUTES;
    // A file cut short loses its streams' tails: one clear refusal, not a box for each.
    if (existing && IsTruncatedDataFile(filePath))
        throw XKel(UnreadableFileReason(filePath), kDamagedData);
    if (!m_storage && !KelTStorageDocument::Open(mode, nullptr))
        return false;
    try {
        const bool hasMap = HasStream(m_storage.get(), kMap);
        const Kel::String docPath(GetDocPath().c_str());
        const bool asSettings = m_manager && m_manager->TemplateKindOf(docPath) == DocTemplateKind::Settings;
        ReadVersionInfo();
        // A file used as settings can still contain a recording map, whose header is checked
        // before the settings are taken from it.
        if (asSettings && hasMap)
            CheckMapHeader(m_storage.get());
        // Settings come before the data object and the recording, because LoadRecording finds the
        // unit through them and hands it the channel names and the recording.
        LoadSettings(asSettings);
        CreateDataInfo();
        if (!m_dataInfo)
            throw XKel(E_FAIL);
        if (GetDocPath().empty())
            return false;
        const bool loaded = LoadRecording(asSettings ? kLoadAsSettings : 0, hasMap);
        if (asSettings) {
            // The Data Pad must be loaded now: HasDataPadStorage looks into m_storage, which
            // ReleaseStorages lets go of a few lines below.
            if (HasDataPadStorage())
                GetDataPadDoc(true);
            // The document is no longer tied to the file it came from.
            SetDocPath(nullptr);
            ReleaseStorages();
            Kel::String title = Text(kIdsUntitled);
            const int number = m_manager ? m_manager->NextUntitledNumber() : 0;
            // A number of 0 leaves the bare title. With 3, the title is the untitled text, a space
            // and "3".
            if (number > 0) {
                title += u" ";
                title += Decimal(number);
            }
            SetTitle(title.c_str());
        }
        ApplySettings();
        return loaded;
    } catch (const XKel& error) {
        // Only the newer-format error is reworded, and only if the file names the program version
        // that wrote it. Other errors, and a newer file without that name, go on unchanged.
        if (error.Code() != kNewerFormat || m_version.lastWriter.IsEmpty())
            throw;
        Kel::OFormatStringStream text(Text(kIdsWrittenByNewer));
        text << m_version.lastWriter;
        throw XKel(text.str(), kDamagedData);
    }
}

void DKymarDocument::ReadVersionInfo()
{
    // Reset before reading, so that values missing from this file don't stay behind from an
    // earlier one. WriteVersionInfo later carries the creator read here into the saved file.
    m_version = VersionInfo{};
    ReadVersion(m_storage.get(), m_version);
}

void DKymarDocument::LoadSettings(bool asSettings)
{
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    Kel::COMPtr<SettingsChildDoc> settings = documentClass->NewSettingsDocument();
    const HRESULT hr = KymarDocumentClass::LoadSettingsDoc(m_storage.get(), settings.get());
    // Every recording this program writes has its settings beside its map: a file of the
    // own format with a map and without settings lost them.
    const bool lost = hr == STG_E_FILENOTFOUND && !asSettings && !GetStorageProvider() &&
                      HasStream(m_storage.get(), kMap);
    // Missing settings alone are no failure. A file with neither settings nor map gets the fresh,
    // empty settings document without a message, while the same code together with a map counts as
    // lost, and any other error as unreadable.
    const bool failed = (FAILED(hr) && hr != STG_E_FILENOTFOUND) || lost;
    if (failed) {
        Kel::String text = Text(lost ? kIdsSettingsMissing : kIdsSettingsUnreadable);
        text += u"\n";
        // Lost settings have no error text of their own, since the code would merely say that
        // something was not found. Only unreadable ones add the reason as a second line.
        const Kel::String reason = lost ? Kel::String() : Kel::ErrorText(nullptr, hr);
        if (!reason.IsEmpty()) {
            text += reason;
            text += u"\n";
        }
        text += Text(kIdsOnlyDataRead);
        ShowBox(text, kMbIconExclamation);
        if (!asSettings)
            AddPartlyRead(Text(lost ? kIdsSettingsMissing : kIdsSettingsUnreadable));
    }
    if (failed) {
        // After a failure the document goes on with a copy of the default settings, as a new
        // document would, and not with the partly filled object that the failed load left.
        SettingsChildDoc* defaults = documentClass->GetDefaultSettings();
        settings = defaults ? SettingsChildDoc::Copy(*defaults, nullptr) : documentClass->NewSettingsDocument();
    } else if (asSettings) {
        // Open releases the file's storages after reading a settings file, so the document
        // continues with a copy of the settings it just loaded.
        settings = SettingsChildDoc::Copy(*settings, nullptr);
    }
    m_settings = settings;
    // LoadRecording reads this flag: default settings know nothing of this recording's channel
    // names, so the unit then takes them from the recording.
    m_settingsUnreadable = failed;
}

// Fills the data object in one of two ways: from a buffer storage that an earlier run left behind,
// or from the document's own file. It returns true or throws; false is not used. The flags decide
// whether the file is read at all and whether missing data is an error.
bool DKymarDocument::LoadRecording(uint32_t flags, bool hasMap)
{
    KymarMemData* data = GetMemData();
    if (!data)
        throw XKel(E_FAIL);
    data->Clear();
    bool recovered = false;
    Kel::String recoveryName;
    IStorage* recovery = m_manager ? m_manager->RecoveryStorage(recoveryName) : nullptr;
    // The recovered storage and its name become this document's own buffer, so the rescued data
    // stays on disk until a save or a discarded document makes it unnecessary.
    if (recovery) {
        m_bufferStorage = recovery;
        m_bufferName = recoveryName;
        bool fullMapRead = false;
        if (!LoadFromStorage(recovery, (flags & kLoadNewDocument) != 0, fullMapRead))
            throw XKel(Kel::String(u"an error occurred while attempting to recover map info"), kDamagedData);
        // The full map carries channel names that can be newer than the settings. They go to the
        // unit because ApplySettings later copies the unit's names over the recording's and would
        // otherwise undo them.
        if (fullMapRead) {
            if (DocumentUnit* unit = GetUnit())
                unit->SetChannelNames(data->ChannelNames());
        }
        // What was recovered is not in any saved file yet, so the document must ask to be saved.
        SetDirty(true);
        recovered = true;
    } else {
        const bool newDocument = (flags & kLoadNewDocument) != 0;
        const bool optional = (flags & kLoadDataOptional) != 0;
        // A new document is not read unless kLoadDataOptional is set too, and kLoadNothing skips
        // reading in every case.
        const bool skip = (newDocument && !optional) || (flags & kLoadNothing) != 0;
        if (!skip) {
            if (hasMap) {
                Kel::BlkIStreamRef source;
                // The stream goes into a local first and replaces m_blockStream only when the map
                // was read, so a failed attempt leaves the member alone.
                if (data->ReadFromStorage(m_storage.get(), source)) {
                    m_blockStream = std::move(source);
                    if (!optional && data->MapLeftBytesUnread())
                        ReportDamagedMap();
                    if (!optional)
                        CheckListedBlocks();
                } else if (!optional) {
                    // The text depends on what is missing: with the block stream present the map
                    // is at fault, without it the blocks themselves are gone.
                    const bool blocksThere = HasStream(m_storage.get(), kBlocks);
                    throw XKel(Wrapped(Text(blocksThere ? kIdsMapUnreadable : kIdsBlocksMissing)), kUnreadableMap);
                }
            } else if (!optional) {
                // Blocks without the map that finds them are data lost, never an empty
                // recording: saving that would replace the file with nothing.
                if (StreamSize(m_storage.get(), kBlocks) > kEmptyBlockStreamBytes)
                    throw XKel(Wrapped(Text(kIdsMapMissing)), kDamagedData);
                // Neither a map nor any blocks: the recording is simply empty, and the stream is
                // set up over the file's storage for the blocks.
                Kel::BlkIStream* blocks = (new Kel::KelBlkIStream(m_storage.get(), Kel::String(kBlocks)))->Intern();
                m_blockStream = Kel::BlkIStreamRef(blocks);
            }
        }
        SetDirty(false);
        IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
        if (root) {
            m_bufferName = m_manager->NewBufferStorageName();
            // The reference to any earlier buffer is dropped before the new substorage is made. If
            // making it fails, that is not reported: m_bufferStorage stays null, and the buffer
            // methods then do nothing.
            m_bufferStorage.Reset();
            if (SUCCEEDED(root->CreateStorage(m_bufferName.c_str(), kCreateExclusive, 0, 0,
                                              m_bufferStorage.ClearForOutput())))
                WriteDocInfo(skip ? Kel::String() : Kel::String(GetDocPath().c_str()));
        }
        if (data->ChannelCount() > 0)
            SetMaxDisplayChannels(data->ChannelCount(), true);
    }
    if (m_settingsUnreadable) {
        if (DocumentUnit* unit = GetUnit())
            unit->SetChannelNames(data->ChannelNames());
    }
    // The unit receives the recording after it has been filled, so that it starts from the loaded
    // contents.
    if (DocumentUnit* unit = GetUnit())
        unit->SetRecording(static_cast<IKymarData2*>(data));
    // The views are made after the data is in place, and the added flag tells them that it came
    // from recovery.
    m_dataInfo->CreateViews(recovered ? flags | kLoadRecovered : flags);
    ReapplyChannelCalculations();
    // Both the document and the settings need the persistence object of this data object. The
    // destructor clears the same two links.
    SetFrameworkPersistence(m_dataInfo->FrameworkPersistence(), kRootPartSelector);
    if (m_settings)
        m_settings->SetChildDocuments(m_dataInfo->FrameworkPersistence());
    return true;
}

// Rebuilds the recording from the buffer in layers: the document info is checked, then a base map
// is read, then the journal of changes is replayed over it. dataOnly marks a new document, which
// has no file behind it to take a base map or blocks from. False or an exception makes the
// recovery fail as a whole.
bool DKymarDocument::LoadFromStorage(IStorage* bufferStorage, bool dataOnly, bool& fullMapRead)
{
    fullMapRead = false;
    KymarMemData* data = GetMemData();
    if (!data)
        return false;
    {
        Kel::StorageBinInStream docInfo(bufferStorage, kDocInfo, Kel::OpenMode::in | Kel::OpenMode::binary);
        Kel::String path;
        if (docInfo.OpenResult() != S_OK || FAILED(docInfo.ReadString(path)))
            return false;
        ULONG version = 0;
        docInfo.GetVersion(&version);
        LONG ignored = 0;
        // Buffers of stream version 7 and earlier hold one more number at this place. It has to be
        // read and dropped, or the header check would start at the wrong byte.
        if (version < 8)
            docInfo.ReadInt32(&ignored);
        CheckDataHeader(&docInfo);
    }
    // Each map stream begins with a word of its own after the stream header. Both are
    // written with the block source of every block (the buffer heap's file, or a data file),
    // so neither has a default source: one would make the reader skip those handles.
    auto openMap = [&](const char16_t* name, std::unique_ptr<Kel::StorageMapIStream>& stream) {
        // False from this helper means that the stream is to be treated as absent, which is an
        // ordinary case and not an error.
        if (!HasStream(bufferStorage, name))
            return false;
        stream = std::make_unique<Kel::StorageMapIStream>(bufferStorage, name, Kel::OpenMode::in | Kel::OpenMode::binary,
                                                          Kel::StorageStreamBuf::kNeverCreate, nullptr);
        ULONG version = 0;
        stream->GetVersion(&version);
        ULONG word = 0;
        // Streams of version 7 and earlier have no leading word. Reading one would eat the first
        // bytes of the map itself.
        if (version <= 7)
            return true;
        if (FAILED(stream->ReadWord32(&word)))
            return false; // only the stream header: read as absent
        if (word > 1)
            throw XKel(kNewerFormat);
        return true;
    };
    std::unique_ptr<Kel::StorageMapIStream> full;
    std::unique_ptr<Kel::StorageMapIStream> incremental;
    const bool hasFullMap = openMap(kFullMap, full);
    const bool hasIncMap = openMap(kIncMap, incremental);
    // Without a full map the journal starts from what the file holds, so the file's own map is the
    // base. A new document has no file, and its journal starts from nothing.
    if (!hasFullMap) {
        if (!dataOnly) {
            Kel::BlkIStreamRef source;
            if (!data->ReadFromStorage(m_storage.get(), source))
                throw XKel(kUnreadableMap);
            m_blockStream = std::move(source);
        }
    } else {
        if (!dataOnly) {
            // The full map replaces the file's map but not its blocks. Blocks already saved are
            // still in the document's file, so the block stream is opened over its path.
            Kel::BlkIStreamRef blocks = BlockStreamOver(Kel::String(GetDocPath().c_str()));
            if (!blocks)
                return false;
            m_blockStream = std::move(blocks);
        }
        if (FAILED(data->ReadMap(full.get())))
            throw XKel(kUnreadableMap);
        fullMapRead = true;
    }
    if (hasIncMap) {
        bool namesChanged = false;
        // A journal that can't be replayed to its end is no failure. The user is told that the
        // recovery is partial, and the changes replayed so far are kept.
        if (!data->ReplayJournal(incremental.get(), namesChanged)) {
            Kel::MessageBoxCall call;
            call.text = Text(kIdsRecoveryPartial);
            call.caption = Services().ApplicationName();
            call.style = Kel::MB_TASKMODAL;
            call.defaultAnswer = kIdOk;
            Kel::AppMessageBox(call);
        }
    }
    if (data->ChannelCount() > 0)
        SetMaxDisplayChannels(data->ChannelCount(), true);
    return true;
}

// Collects the notes of one opening into one text, separated by spaces. A successful Commit
// empties it again.
void DKymarDocument::AddPartlyRead(const Kel::String& what)
{
    if (!m_partlyRead.IsEmpty())
        m_partlyRead += u" ";
    m_partlyRead += what;
}

// Checks the heads of the blocks that are listed in the map but not yet loaded. It gathers their
// positions, reads a few bytes at each one and compares the stated length with the stream's size.
// Damage is reported and noted once with its count; the document still opens, so the readable
// blocks can be used.
void DKymarDocument::CheckListedBlocks()
{
    KymarMemData* data = GetMemData();
    if (!data || !m_blockStream)
        return;
    // Read through a stream of its own: the block stream's position and state stay as its
    // readers left them.
    Kel::COMPtr<IStream> blocks;
    if (FAILED(m_storage->OpenStream(kBlocks, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, blocks.ClearForOutput())) ||
        !blocks)
        return;
    const uint64_t size = StreamSize(m_storage.get(), kBlocks);
    const uint32_t version = m_blockStream->FormatVersion();
    const uint32_t headBytes = BlobHeadBytes(version);
    // Puts a 32-bit number together from four bytes, lowest first, whatever the alignment of the
    // buffer. The bytes 10 02 00 00 (hex) give 0x210, which is 528.
    auto word = [](const uint8_t* head, int i) {
        return static_cast<uint32_t>(head[4 * i]) | (static_cast<uint32_t>(head[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(head[4 * i + 2]) << 16) | (static_cast<uint32_t>(head[4 * i + 3]) << 24);
    };
    // The length is stored differently by version, so it is brought to one meaning first: a stored
    // 100 means 108 up to version 1, 104 in version 2 and 100 later.
    auto valid = [&](uint64_t position, const uint8_t* head) {
        const uint64_t used =
            version <= 1 ? uint64_t{word(head, 0)} + 8 : version == 2 ? uint64_t{word(head, 0)} + 4 : word(head, 0);
        if (used < kMinBlobUsed || used > kMaxBlobUsed)
            return false;
        // Version 3 blobs carry their used word negated: zeros or another blob's bytes fail it.
        if (version >= 3 && word(head, 2) != static_cast<uint32_t>(0u - used))
            return false;
        // The whole blob has to end within the stream, not just its head. This finds blocks whose
        // end was cut off. The sum is done in 64 bits and can't wrap around as a 32-bit one could.
        return position + headBytes + (used - kBlobUsedOverhead) <= size;
    };
    std::vector<uint64_t> positions;
    for (const AllChanRef& segment : data->Segments()) {
        for (size_t c = 0; c < segment->Count(); ++c) {
            BlockRep* rep = segment->At(c);
            // Blocks from another source, such as the buffer, and blocks whose samples are already
            // in memory are left out, because their contents don't depend on this file's stream.
            if (!rep || !rep->m_streamer || rep->m_streamer->Source() != m_blockStream.get() || !rep->m_rawBlock ||
                rep->m_rawBlock->HasBuffer(nullptr) == S_OK)
                continue;
            positions.push_back(rep->m_streamer->OldPosition());
        }
    }
    const size_t listed = positions.size();
    size_t unreadable = 0;
    // The heads, one small read each, are what opening a long file costs: they are read
    // all at once where the stream can, else one after the other.
    std::vector<uint8_t> heads(listed * headBytes);
    std::vector<ULONG> lengths(listed, headBytes);
    std::vector<uint8_t*> outs(listed);
    for (size_t i = 0; i < listed; ++i)
        outs[i] = heads.data() + i * headBytes;
    // The counts start at zero, so a piece that the stream didn't fill counts as too short and
    // therefore as unreadable.
    std::vector<ULONG> got(listed, 0);
    Kel::COMPtr<IKelStream> pieces;
    // An empty list also goes to the other branch, where the loop has nothing to do, and the
    // method returns without a message.
    if (listed > 0 && SUCCEEDED(blocks->QueryInterface(pieces.ClearForOutput())) && pieces &&
        SUCCEEDED(pieces->ReadPieces(static_cast<ULONG>(listed), positions.data(), lengths.data(), outs.data(),
                                     got.data()))) {
        for (size_t i = 0; i < listed; ++i)
            if (got[i] != headBytes || !valid(positions[i], heads.data() + i * headBytes))
                ++unreadable;
    } else {
        for (const uint64_t position : positions) {
            uint8_t head[kBlobHeaderBytes] = {};
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(position);
            ULONG got = 0;
            // The position is compared with the size first, because seeking behind the end of a
            // stream can succeed. A short read counts as unreadable like a failed one.
            if (position + headBytes > size || FAILED(blocks->Seek(at, STREAM_SEEK_SET, nullptr)) ||
                FAILED(blocks->Read(head, headBytes, &got)) || got != headBytes || !valid(position, head))
                ++unreadable;
        }
    }
    if (unreadable == 0)
        return;
    Kel::OFormatStringStream text(Text(kIdsBlocksDamaged));
    // The text's placeholders are filled in this order: document, number of unreadable blocks,
    // number of blocks checked.
    text << DocumentName() << Kel::String(std::to_string(unreadable).c_str())
         << Kel::String(std::to_string(listed).c_str());
    const Kel::String message = text.str();
    ShowBox(Wrapped(message), kMbIconExclamation);
    AddPartlyRead(message);
}

void DKymarDocument::ReportDamagedMap()
{
    Kel::OFormatStringStream text(Text(kIdsMapDamaged));
    text << DocumentName();
    const Kel::String message = text.str();
    ShowBox(Wrapped(message), kMbIconExclamation);
    AddPartlyRead(message);
}

void DKymarDocument::WriteDocInfo(const Kel::String& path)
{
    if (!m_bufferStorage)
        return;
    {
        // The path comes first and the data header after it. LoadFromStorage reads them in the
        // same order and must be changed together with this. The inner scope closes the stream
        // before the storages are committed.
        Kel::StorageBinOutStream out(m_bufferStorage.get(), kDocInfo,
                                     Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary);
        out.WriteString(path);
        WriteDataHeader(&out);
        out.Flush();
    }
    CommitBufferStorages();
}

// The document's storage is committed before the root: with nested transacted storages a commit
// reaches only the parent, and the root's commit carries the change on to the disk.
void DKymarDocument::CommitBufferStorages()
{
    if (m_bufferStorage)
        m_bufferStorage->Commit(STGC_DEFAULT);
    IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
    if (root)
        root->Commit(STGC_DEFAULT);
}

// Starts a fresh change log in the buffer and connects the recording to it. It needs the buffer
// storage, the root and the recording, and does nothing if one of them is missing.
void DKymarDocument::OpenBufferMaps()
{
    IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
    KymarMemData* data = GetMemData();
    if (!m_bufferStorage || !root || !data)
        return;
    constexpr unsigned kNewStream = Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary;
    // The recording must not write to streams that are about to be replaced, so its log is
    // switched off until both are ready again.
    data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    m_fullMap = std::make_unique<Kel::StorageBinOutStream>(m_bufferStorage.get(), kFullMap, kNewStream);
    // A log counts as existing if its stream is open now or is still lying in the storage, for
    // instance after a recovery.
    const bool existed = m_incMap != nullptr || HasStream(m_bufferStorage.get(), kIncMap);
    if (existed) {
        // What the log held so far becomes the complete map; the log starts again.
        m_fullMap->WriteWord32(kVersionWord);
        data->WriteSegmentList(m_fullMap.get(), static_cast<int32_t>(data->Segments().size()), true);
        m_fullMap->Flush();
        // Closing the old log makes the step below create it again, empty. The full map just
        // written already contains its changes, and replaying them on top would apply them twice.
        m_incMap.reset();
    }
    // Without an earlier log the full map stays empty, without even its leading word.
    // LoadFromStorage treats such a stream as absent and starts from the file's own map.
    m_fullMap->Flush();
    if (!m_incMap)
        m_incMap = std::make_unique<Kel::StorageBinOutStream>(m_bufferStorage.get(), kIncMap, kNewStream);
    m_incMap->WriteWord32(kVersionWord);
    m_incMap->Flush();
    data->SetChangeLog(root, m_bufferStorage.get(), m_fullMap.get(), m_incMap.get());
}

// Called after a complete save, when the file itself holds everything. Without these streams a
// recovery can't replay old changes over the newly saved file. The log is switched off and the
// streams closed before their elements are destroyed.
void DKymarDocument::DestroyBufferMaps()
{
    if (!m_bufferStorage)
        return;
    if (KymarMemData* data = GetMemData())
        data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    m_fullMap.reset();
    m_incMap.reset();
    m_bufferStorage->DestroyElement(kFullMap);
    m_bufferStorage->DestroyElement(kIncMap);
}

bool DKymarDocument::Close()
{
    // The base class closes first, and if it fails the recording and its stream stay as they were.
    if (!KelStorageDoc::Close())
        return false;
    m_blockStream = Kel::BlkIStreamRef(Kel::BlkIStream::Empty());
    m_blockStream->AddRef();
    if (KymarMemData* data = GetMemData())
        data->Clear();
    return true;
}

bool DKymarDocument::Revert(bool clear)
{
    ClearUndoHistory(0);
    // With clear true the base class does the work alone. Otherwise the selection and the data go
    // first, the base class reverts, and the settings are applied again.
    if (clear) {
        KelStorageDoc::Revert(true);
    } else {
        ResetSelection();
        if (KymarMemData* data = GetMemData())
            data->Clear();
        KelStorageDoc::Revert(false);
        ApplySettings();
    }
    // ApplySettings puts back the modified state that it found, so the mark has to be cleared
    // after it.
    if (IDocument* document = GetIDocument())
        document->SetModified(VARIANT_FALSE);
    return true;
}

// There are two sources of change: the document's own mark and the part that the framework
// persistence keeps under the document's storage index.
bool DKymarDocument::IsDirty()
{
    if (KelStorageDoc::IsDirty())
        return true;
    return m_frameworkPersistence && m_frameworkPersistence->IsDirty(kOwnStorageIndex) == S_OK;
}

bool DKymarDocument::ClearData()
{
    KymarMemData* data = GetMemData();
    if (!data)
        return false;
    // The question is asked only for unsaved data, and any answer but yes leaves everything in
    // place.
    if (data->IsModified() && ShowBox(Text(kIdsClearData), kMbYesNo | kMbIconQuestion, kIdYes) != kIdYes)
        return false;
    // The undo history, the selection and the marker all refer to the data, so they go before it
    // is emptied.
    ClearUndoHistory(0);
    ResetSelection();
    ClearMarker();
    data->Clear();
    NotifyViews(vnRevert, false);
    return true;
}

// ---- applying settings ---------------------------------------------------------------------

void DKymarDocument::DetachUnit()
{
    if (!m_attachedUnit)
        return;
    if (auto subject = Query<ISubject>(m_attachedUnit.get()))
        subject->DetachObserver(static_cast<IObserver*>(this));
    m_attachedUnit.Reset();
}

void DKymarDocument::AttachUnit()
{
    // New settings may bring another unit, so the old one is released first. This also keeps the
    // document from being attached twice when settings are applied again.
    DetachUnit();
    DocumentUnit* unit = GetUnit();
    if (unit) {
        // The unit object itself is remembered. DetachUnit then detaches from the one that was
        // attached, even if m_settings has been replaced in the meantime.
        m_attachedUnit = unit->Unit();
        unit->SetMessageHandler(m_messageHandler.get());
        if (auto subject = Query<ISubject>(m_attachedUnit.get()))
            subject->AttachObserver(static_cast<IObserver*>(this));
    }
    if (m_observedDataSubject) {
        m_observedDataSubject->DetachObserver(static_cast<IObserver*>(this));
        m_observedDataSubject.Reset();
    }
    // The query goes through the document's own QueryInterface, which passes it on to the data
    // object, so the document observes the data object and not itself.
    m_observedDataSubject = Query<ISubject>(static_cast<IMessageHandler*>(this));
    if (m_observedDataSubject)
        m_observedDataSubject->AttachObserver(static_cast<IObserver*>(this));
}

void DKymarDocument::ReplaySetting(TQuonId messageId)
{
    ISettingsRegistrar* registrar = GetSettingsRegistrar();
    if (!registrar)
        return;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(messageId, 0));
    if (key)
        ApplySetting(registrar, key.get());
}

// Sets one channel's calculation from a stored or sent message. Other kinds of message and a
// missing recording are ignored.
void ApplyChannelCalculationMessage(KymarMemData* recording, IMessage* message)
{
    auto calc = Kel::Query<ISetChanCalcMsg>(message);
    if (!calc || !recording)
        return;
    TQuonId classId = 0;
    ULONG channel = 0;
    Kel::COMPtr<IPersistObject> settings;
    calc->GetCalc(&classId, &channel, settings.ClearForOutput());
    // The channel number comes from stored data and is used as an index, so one outside the range
    // is dropped.
    if (channel >= kMaxChannels)
        return;
    auto* context = static_cast<IKymarSetCalcData*>(recording);
    const auto at = static_cast<int32_t>(channel);
    // Class id 0 stands for no calculation and removes the one the channel has.
    if (classId == 0) {
        context->SetChannelCalculation(at, 0, nullptr);
        return;
    }
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<ICalculationClass> calculationClass;
    Kel::COMPtr<ICalculation> made;
    // A class no module offers leaves the channel as it is; its settings stay stored.
    if (!factory ||
        FAILED(factory->GetClassObject(classId, ICalculationClass::iid, calculationClass.ClearForOutputVoid())) ||
        !calculationClass || FAILED(calculationClass->CreateCalculation(at, context, made.ClearForOutput())) || !made)
        return;
    // The calculation installs itself on the channel once its settings are applied.
    if (settings)
        made->SetSettings(settings.get(), VARIANT_TRUE);
}

// The key joins the message's class id with the channel, which gives each channel an entry of its
// own in the settings. The result is null without a key factory or when it makes no key.
Kel::COMPtr<ISettingsRegistrarKey> ChannelCalculationKey(uint32_t channel)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISRKeyClass* keys = GetSRKeyFactory();
    ISettingsRegistrarKey_PersistIDAndUint32* made = nullptr;
    if (keys &&
        SUCCEEDED(keys->CreatePersistIDAndUint32Key(SetChanCalcMsg::StaticClassId(), channel,
                                                    &kChannelCalcSettingsCategory, &made)) &&
        made)
        key.Attach(made);
    return key;
}

Kel::COMPtr<ISettingsRegistrarKey> CalculationSlotCountKey()
{
    static constexpr GUID kCalcSlotFamily = MakeGuid("4EA63160-DE73-11D3-80EC-00A0C9E26433");
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISRKeyClass* keys = GetSRKeyFactory();
    ISettingsRegistrarKey_PersistID* made = nullptr;
    const TQuonId id = KymarIds::FamilyClassId(kCalcSlotFamily, 0);
    // No key is made for a family id below 0x10000, so callers must be ready for null.
    if (keys && id >= 0x10000 && SUCCEEDED(keys->CreatePersistIDKey(id, nullptr, &made)) && made)
        key.Attach(made);
    return key;
}

void DKymarDocument::ReplayChannelCalculations()
{
    ISettingsRegistrar* registrar = GetSettingsRegistrar();
    KymarMemData* data = GetMemData();
    if (!registrar || !data)
        return;
    // Every possible channel is looked up, not just those in use, so a calculation stored for a
    // channel that appears later is handled too. Channels without a stored message stay as they
    // are.
    for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
        Kel::COMPtr<ISettingsRegistrarKey> key = ChannelCalculationKey(channel);
        if (!key)
            continue;
        Kel::COMPtr<IPersistObject> stored;
        Kel::COMPtr<IMessage> message;
        if (SUCCEEDED(registrar->GetData(key.get(), stored.ClearForOutput())) && stored &&
            SUCCEEDED(stored->QueryInterface(IMessage::iid, message.ClearForOutputVoid())) && message)
            ApplyChannelCalculationMessage(data, message.get());
    }
}

void DKymarDocument::ApplySettings()
{
    // While this is set, MarkSettingsModified does nothing, so the replayed messages don't count
    // as changes by the user.
    m_applyingSettings = true;
    // Remembered before the first replay, because the steps below may mark the document modified.
    // The state is put back at the end.
    const bool dirty = IsDirty();
    // The unit is attached first, since the channel count and the channel names further down are
    // taken from it.
    AttachUnit();
    for (TQuonId id : kDisplaySettingMessages)
        ReplaySetting(id);
    ReplaySetting(DataPadOptionsMessageId());
    SetMaxDisplayChannels(GetNumChannels(), true);
    DocumentUnit* unit = GetUnit();
    KymarMemData* data = GetMemData();
    // The unit's names overwrite those of the recording. This is why LoadRecording gives recovered
    // names to the unit beforehand.
    if (unit && data)
        data->SetChannelNames(unit->GetChannelNames());
    KymarSettingsRep* rep = GetSettingsRep();
    // The controller is made anew each time because it works on the macro library and menu
    // overrides of the current settings, which may just have been replaced.
    m_macroController = DocServices().NewMacroController(m_messageHandler.get(), GetIDocument(), GetMacroLibrary(),
                                                         rep ? &rep->MenuOverrides() : nullptr);
    ReplaySetting(kMarkerMessageId);
    ReplayChannelCalculations();
    if (m_dataInfo)
        m_dataInfo->RestoreSelection();
    if (ISettingsRegistrar* registrar = GetSettingsRegistrar())
        QuonEventHandlerBase::ApplySettings(registrar, kWindowSettingsFamily);
    // Applying settings never changes whether the document needs saving.
    if (IDocument* document = GetIDocument())
        document->SetModified(dirty ? VARIANT_TRUE : VARIANT_FALSE);
    else
        SetDirty(dirty);
    m_applyingSettings = false;
}

// Finds the stored calculations by listing their category and sends them through the normal
// message path. ReplayChannelCalculations instead looks them up by channel and applies them
// directly to the recording.
void DKymarDocument::ReapplyChannelCalculations()
{
    ISettingsRegistrar* registrar = GetSettingsRegistrar();
    if (!registrar)
        return;
    const DynId family = QueryDynamicId(kChannelCalcFamily);
    if (!family)
        return;
    Kel::COMPtr<IEnumData> stored;
    if (FAILED(registrar->EnumCategory(family, stored.ClearForOutput())) || !stored)
        return;
    // The messages are collected before any is sent, so a handler that changes the stored settings
    // can't disturb the listing while it runs.
    std::vector<Kel::COMPtr<IMessage>> messages;
    IPersistObject* element = nullptr;
    ULONG fetched = 0;
    while (stored->Next(1, &element, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IPersistObject> held;
        // Next returns each element with a reference, which the holder takes over and releases at
        // the end of the round.
        held.Attach(element);
        if (auto message = Query<IMessage>(held.get()))
            messages.push_back(message);
    }
    // The calculations are set again by replaying their messages into the document; they
    // were set already when the file was written, so nothing goes into the undo history.
    for (const Kel::COMPtr<IMessage>& message : messages)
        DispatchKelMessage(message.get());
}

// ---- titles, closing, idle -----------------------------------------------------------------

void DKymarDocument::SetTitle(const char16_t* title)
{
    // The old title is read before the base class replaces it. The event carries a pointer to this
    // local, so observers that need the text after the call must copy it.
    const Kel::String oldTitle(GetTitle().c_str());
    KelStorageDoc::SetTitle(title);
    if (!m_dataInfo)
        return;
    PackedEvent event;
    event.Add(m_dataInfo->DocumentFace());
    event.Add(&oldTitle);
    NotifyObservers(kEventTitleChanged, event.Data());
}

bool DKymarDocument::CanClose()
{
    if (m_dataInfo)
        NotifyObservers(kEventCanClose);
    if (DocumentUnit* unit = GetUnit())
        unit->CloseTime();
    // A macro being recorded would be cut off by closing. Answering no keeps the document open;
    // answering yes cancels the recording at once, even if the base class refuses to close
    // afterwards.
    if (m_macroController && m_macroController->IsRecording()) {
        Kel::MessageBoxCall call;
        call.text = Text(kIdsCloseWhileRecordingMacro);
        call.caption = Services().ApplicationName();
        call.style = kMbYesNo;
        call.defaultAnswer = kIdYes;
        if (Kel::AppMessageBox(call) != kIdYes)
            return false;
        m_macroController->CancelRecording();
        DocServices().SetRecordingIndicator(false);
    }
    // Once closing has been confirmed, later calls neither ask again nor repeat the closing event.
    // A refusal is not remembered, so the next attempt asks anew.
    if (!m_closeConfirmed) {
        m_closeConfirmed = KelStorageDoc::CanClose();
        if (m_closeConfirmed && m_dataInfo) {
            if (auto subject = Query<ISubject>(DocServices().ApplicationObject()))
                subject->NotifyObservers(kEventDocumentClosing, m_dataInfo->DocumentFace());
        }
    }
    return m_closeConfirmed;
}

bool DKymarDocument::IdleAction(bool)
{
    const uint32_t now = GetTickCount();
    const bool closing = m_manager && m_manager->ClosingWithoutCancel();
    // The difference of unsigned tick counts stays right when the counter wraps: with the last
    // poll at 0xFFFFFF00 and now at 100, it is 356 and not a huge number.
    if (now - m_lastUnitPoll > kUnitPollPeriod) {
        if (!closing) {
            if (DocumentUnit* unit = GetUnit())
                unit->PeriodicCheck();
        }
        m_lastUnitPoll = now;
    }
    if (closing)
        return false;
    const bool dirty = IsDirty();
    // Titles and observers are updated only when the state has changed since the last idle call,
    // since IsDirty is asked again at every one.
    if (dirty != m_lastDirty) {
        PackedEvent event;
        event.Add(int32_t(dirty ? 1 : 0));
        NotifyObservers(kEventDirtyChanged, event.Data());
        m_lastDirty = dirty;
        const std::vector<TView*>& views = GetViews();
        // Views are numbered from 1 when there are several; a single view gets 0. With two views
        // the numbers are 1 and 2.
        for (size_t i = 0; i < views.size(); ++i)
            views[i]->SetDocTitle(GetTitle().c_str(), views.size() > 1 ? int(i) + 1 : 0);
        if (m_dataPad) {
            if (TDocument* pad = m_dataPad->OwlDocument(); pad && !pad->GetViews().empty())
                pad->GetViews().front()->SetDocTitle(pad->GetTitle().c_str(), 0);
        }
    }
    return false;
}

// ---- views and printing --------------------------------------------------------------------

bool DKymarDocument::ShowView(TQuonId viewClassId, ULONG instance)
{
    DocumentServices& services = DocServices();
    const bool dataPadView = viewClassId != 0 && viewClassId == services.DataPadViewClassId();
    TDocument* searched = this;
    // Data Pad views belong to the Data Pad's document. If it doesn't exist yet there is nothing
    // to search, and GetDataPadDoc makes it below.
    if (dataPadView)
        searched = m_dataPad ? m_dataPad->OwlDocument() : nullptr;
    // A class the factory doesn't know is treated as having a single view. A known class replaces
    // this with its own flags.
    ULONG flags = kSingleViewPerDocument;
    bool known = false;
    if (IObjectFactory* factory = GetObjectFactory()) {
        Kel::COMPtr<IUnknown> classObject;
        if (SUCCEEDED(factory->GetClassObject(viewClassId, IViewClass::iid, classObject.ClearForOutputVoid())) &&
            classObject) {
            known = true;
            flags = services.ViewClassFlags(classObject.get());
        }
    }
    // For such classes an existing view is brought to the front. Classes that allow several views
    // go on and get another one.
    if ((!known || (flags & kSingleViewPerDocument)) && searched) {
        if (TView* view = services.FindRecordingView(*searched, viewClassId, instance)) {
            services.BringViewToTop(view);
            return true;
        }
    }
    if (dataPadView) {
        GetDataPadDoc(false);
        return true;
    }
    // A new recording window is refused while this document samples. One already open was brought
    // to the front above, if its class allows a single view.
    if (viewClassId == services.RecordingWindowViewClassId() && viewClassId != 0 && IsSampling())
        return false;
    TView* made = services.CreateFrameworkView(viewClassId, *this, instance);
    if (!made)
        return false;
    InitView(made);
    return true;
}

bool DKymarDocument::CanPrint()
{
    KymarMemData* data = GetMemData();
    if (!data || data->Segments().empty() || !m_host)
        return false;
    // Printing during sampling is allowed as long as the total rate stays at or below the limit;
    // above it, printing would compete with the recording for the machine's time.
    if (m_host->IsAnyUnitSampling() && m_host->TotalSamplingRate() > kMaxPrintSamplingRate)
        return false;
    return m_host->ApplicationCanPrint();
}

Kel::String DKymarDocument::GetPrintStampText()
{
    // The text is loaded once and kept. Its placeholders are filled anew at each call, first with
    // the date and time, then with the user's name.
    if (m_printStamp.IsEmpty())
        m_printStamp = Text(kIdsPrintStamp);
    TimeDate now;
    now.SetToLocalTime();
    Kel::OFormatStringStream text(m_printStamp);
    text << now.FormatDateTime(false, 0, false);
    text << Kel::String(std::u16string_view(kernel::GetUserName()));
    return text.str();
}

// ---- marker, comments, channels ------------------------------------------------------------

bool DKymarDocument::SetMarker(int32_t channel, uint32_t position)
{
    Marker* marker = GetMarker();
    KymarMemData* data = GetMemData();
    if (!marker || !data)
        return false;
    bool placed = false;
    float value = 0;
    short valid = 0;
    short hasBlock = 0;
    // Each test is the condition for the next: the channel exists, the position is valid, the
    // channel has a block in that segment, and a value can be read there.
    if (channel >= 0 && channel < GetNumChannels() && SUCCEEDED(data->IsValidPosition(position, &valid)) && valid &&
        SUCCEEDED(data->HasBlock(kAutomaticDataFlags, int32_t(SegmentOf(position)), channel, &hasBlock)) &&
        hasBlock && SUCCEEDED(data->GetValueFloat(kAutomaticDataFlags, position, channel, nullptr, &value)))
        placed = true;
    if (placed) {
        marker->flag = 1;
        marker->channel = static_cast<SHORT>(channel);
        marker->position = position;
        marker->value = value;
        marker->flag2 = 1;
    } else {
        // Only the flag is cleared; the marker's old channel, position and value stay but no
        // longer count. The message below is sent in both cases, so that receivers also learn that
        // the marker is gone.
        marker->flag = 0;
    }
    // Messages start without a reference.
    Kel::COMPtr<IMessage> message(
        static_cast<IMessage*>(new MarkerMessage(static_cast<const MarkerInfo&>(*marker), kMarkerMessageFlags)));
    SendMessage(message.get());
    return placed;
}

void DKymarDocument::ClearMarker()
{
    if (Marker* marker = GetMarker())
        marker->flag = 0;
    NotifyObservers(KymarDocEventId(1));
}

bool DKymarDocument::AddCommentAction(const Kel::String& text, int32_t channel, uint32_t position)
{
    ActionRequest request;
    request.kind = ActionKind::AddComment;
    request.channel = channel;
    request.text = text;
    request.position = position;
    float noValue = 0;
    // The pattern that means "no value" is copied bit by bit. An ordinary conversion would turn
    // the integer into a number of similar size.
    std::memcpy(&noValue, &kNoCommentValueBits, sizeof noValue);
    request.value = noValue;
    Kel::COMPtr<IAction> action = DocServices().MakeAction(*this, request);
    return action && SUCCEEDED(ExecuteAction(action.get()));
}

void DKymarDocument::AppendComment(const Kel::String& text, int32_t channel)
{
    KymarMemData* data = GetMemData();
    // A comment needs a segment to belong to, so an empty recording takes none.
    if (!data || data->Segments().empty())
        return;
    AddCommentAction(text, channel, kLivePosition);
}

HRESULT DKymarDocument::AddCommentAtSelection(const Kel::String& text, int32_t channel)
{
    IAutoKymarSelection* selection = GetDocumentSelection();
    KymarMemData* data = GetMemData();
    if (!data)
        return E_FAIL;
    if (!selection)
        return FailWith(E_NOTIMPL, u"Selecting is not possible in this version of the program.");
    VARIANT_BOOL any = VARIANT_FALSE;
    if (FAILED(selection->HasSelectedChannels(&any)) || !any)
        return FailWith(E_FAIL, u"Nothing is selected to comment on.");
    ULONG start = 0;
    ULONG end = 0;
    selection->GetRange(&start, &end);
    VARIANT_BOOL point = VARIANT_FALSE;
    selection->IsPoint(&point);
    // A point gets its comment exactly there. The check for a valid end position is used so that
    // the place just behind the last sample is accepted as well.
    if (point || start == end) {
        short valid = 0;
        if (FAILED(data->IsValidEndPosition(start, &valid)) || !valid)
            return FailWith(E_INVALIDARG, u"The recording has no data at the selection for a comment.");
        return AddCommentAction(text, channel, start) ? S_OK : E_NOTIMPL;
    }
    int32_t first = 0;
    int32_t last = 0;
    // The middle of a range is found in ticks, because positions combine segment and tick and
    // can't be averaged directly. Ticks 1000 and 5000 give 3000, which is turned back into a
    // position. The sum is made in 64 bits so that two large ticks don't overflow.
    if (FAILED(data->PositionToTick(start, &first)) || FAILED(data->PositionToTick(end, &last)))
        return E_FAIL;
    uint32_t middle = 0;
    if (FAILED(data->TickToPosition(uint32_t((int64_t(first) + int64_t(last)) / 2), &middle)))
        return E_FAIL;
    return AddCommentAction(text, channel, middle) ? S_OK : E_NOTIMPL;
}

void DKymarDocument::SetChannelName(int32_t channel, const Kel::String& name)
{
    if (KymarMemData* data = GetMemData())
        data->SetChannelNameText(channel, name);
}

void DKymarDocument::ResetSelection()
{
    if (IAutoKymarSelection* selection = GetDocumentSelection())
        selection->Clear();
    // The stored selection is removed as well. Otherwise it would outlast the data it refers to
    // and could be restored when settings are applied.
    ISettingsRegistrar* registrar = GetSettingsRegistrar();
    if (!registrar)
        return;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(kSelectionMessageId, 0));
    if (key)
        registrar->RemoveData(key.get());
}

// ---- macros --------------------------------------------------------------------------------

bool DKymarDocument::PlayMacro(const Kel::String& pathAndName, uint32_t flags)
{
    DocumentServices& services = DocServices();
    Kel::COMPtr<IMessageContainer> macro = services.FindMacro(GetMacroLibrary(), pathAndName);
    if (!macro)
        return false;
    // Playing is refused while a macro is being recorded.
    if (services.IsMacroRecording())
        return false;
    // If another macro is running, this one is queued to run once after it, and the call still
    // counts as a success. The flags apply only to a macro that starts right now.
    if (services.IsMacroPlaying()) {
        services.QueueMacroOnce(macro.get());
        return true;
    }
    // The id can be 0, in which case nobody is told that the macro is played.
    if (const TQuonId played = services.MacroPlayedEventId()) {
        PackedEvent event;
        event.Add(GetIDocument());
        event.Add(&pathAndName);
        NotifyObservers(played, event.Data());
    }
    // The result of an earlier macro's last step is cleared before the start, so it can't be taken
    // for a result of this one.
    services.ClearLastMacroStepResult();
    services.PlayMacro(macro.get(), GetIDocument(), flags);
    return true;
}

// ---- saving --------------------------------------------------------------------------------

// Marks the document as saving for as long as the outermost save runs.
class DKymarDocument::SavingScope {
public:
    // Scopes nest: SaveAsFile opens one before it changes the path, and the Commit it calls opens
    // another. Only the outer one records the path, title and modified state, so m_beforeSave
    // holds the values from before the change.
    explicit SavingScope(DKymarDocument& document) : m_document(document), m_outer(!document.m_saving)
    {
        if (!m_outer)
            return;
        document.m_beforeSave = {document.GetDocPath(), document.GetTitle(), document.IsDirty()};
        document.m_saving = true;
    }
    ~SavingScope()
    {
        if (m_outer)
            m_document.m_saving = false;
    }
    // A copy would clear m_saving when it went out of scope, while the save was still running.
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;

private:
    DKymarDocument& m_document;
    bool m_outer;
};

// Runs a whole save: checks, writing through the base class, buffer upkeep, the modified mark, the
// event and the message to the user. It returns true or throws kReported, which tells the caller
// that the user needs no further message.
bool DKymarDocument::Commit(bool force)
{
    SavingScope saving(*this);
    BootLog(u"Commit entered");
    TWaitCursor wait;
    KymarMemData* data = GetMemData();
    HRESULT code = E_FAIL;
    Kel::String text;
    bool failed = false;
    // A save that fails leaves the document as it was: the old file still holds what it held.
    const bool wasDirty = IsDirty();
    // Saving while the unit samples writes what exists so far. The flag changes the steps below
    // and those in RepointWrittenBlocks, and is cleared once the save has ended either way.
    m_partialSave = IsSampling();
    try {
        if (!data)
            throw XKel(E_FAIL);
        // Checked before anything is written, so the user gets a text naming the channel and
        // record, and the existing file is not touched.
        if (Kel::String tooLong = TooLongBlockText(*data, 0, data->EndPosition()); !tooLong.IsEmpty())
            throw Kel::XCompleteExceptionDescription(E_FAIL, tooLong);
        int32_t ticks = 0;
        data->GetTotalTicks(&ticks);
        // The cluster size follows the recording's length and has to be set before the base class
        // writes.
        m_clusterShift = ClusterShiftFor(ticks);
        KelStorageDoc::Commit(force);
        if (m_partialSave) {
            // The recording goes on growing: its log restates what follows the saved part.
            data->JournalSegmentsFrom(m_segmentsWritten);
            if (m_bufferStorage)
                WriteDocInfo(Kel::String(GetDocPath().c_str()));
        } else if (m_bufferStorage) {
            // After a complete save the old change log is out of date. It goes first, and then the
            // document info gets the path under which the data now lies.
            DestroyBufferMaps();
            WriteDocInfo(Kel::String(GetDocPath().c_str()));
            // The next action reopens the map streams for what changes after this save.
            m_dataInfo->UndoHistory().SetClearPending(VARIANT_TRUE);
        }
        ClearUndoHistory(0);
        // The file now holds what the document holds.
        m_partlyRead = Kel::String();
        code = S_OK;
    } catch (const Kel::XCompleteExceptionDescription& error) {
        failed = true;
        code = error.Code();
        text = error.Message();
    } catch (const XKel& error) {
        failed = true;
        code = error.Code();
        if (code == STG_E_DOCFILETOOLARGE) {
            text = error.Message();
        } else {
            text = Text(kIdsWriteError);
            text += u"\n\n";
            text += error.Message();
        }
    } catch (const std::exception& error) {
        failed = true;
        code = E_FAIL;
        text = Text(kIdsWriteError);
        text += u"\n\n";
        text += Kel::String(error.what());
    }
    // A failure that carries code 0 would be announced as a success, so it gets an error code
    // here.
    if (failed && code == 0)
        code = kDamagedData;
    // After a partial save the document stays modified, because the recording has already moved on
    // or will do so. After a failure the state from before the save returns.
    const bool dirty = failed ? wasDirty : m_partialSave;
    if (IDocument* document = GetIDocument())
        document->SetModified(dirty ? VARIANT_TRUE : VARIANT_FALSE);
    else
        SetDirty(dirty);
    m_partialSave = false;
    // Reports the end of every save, good or bad, with document, path, code, text and file type in
    // this order. It is called before a message box or an exception, so observers hear of it
    // first.
    auto announceEnd = [&] {
        PackedEvent event;
        event.Add(GetIDocument());
        const Kel::String path(GetDocPath().c_str());
        event.Add(&path);
        event.Add(int32_t(failed ? code : S_OK));
        event.Add(&text);
        // The file type of a save as another type; the document's own here.
        event.Add(static_cast<void*>(nullptr));
        NotifyObservers(kEventSaveEnded, event.Data());
    };
    if (!failed) {
        announceEnd();
        return true;
    }
    if (code == kReported || code == kSilentSaveFailure || code == kAborted) {
        announceEnd();
        throw XKel(kReported);
    }
    // An exception without a message still has a code, and its standard text is used so that the
    // box isn't empty.
    if (text.IsEmpty())
        text = XKel(code).Message();
    announceEnd();
    BootLog(u"DKymarDocument::Commit failure: " + std::u16string(text.View()));
    ShowSaveFailure(text);
    throw XKel(kReported);
}

void DKymarDocument::ShowSaveFailure(const Kel::String& text)
{
    Kel::MessageBoxCall call;
    call.owner = DocServices().MainWindow();
    call.text = text;
    call.caption = Kel::String(GetTitle().c_str());
    call.style = kMbIconExclamation;
    Kel::AppMessageBox(call);
}

HRESULT DKymarDocument::Save(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags)
{
    return SaveToStorage(storage, sameAsLoad, partSelector, flags);
}

// Writes the chosen parts into a storage: settings, data or both for the root selector. Each
// substorage is committed by itself before its holder lets go of it; committing the outer storage
// is left to the caller. The first failing part ends the save with its code.
HRESULT DKymarDocument::SaveToStorage(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags)
{
    if (!storage)
        return E_POINTER;
    KymarMemData* data = GetMemData();
    NotifyViewsChanged();
    const bool settingsPart = partSelector == kSaveSettingsPart || partSelector == kRootPartSelector;
    const bool dataPart = partSelector == kSaveDataPart || partSelector == kRootPartSelector;
    if (settingsPart && m_settings) {
        Kel::COMPtr<IStorage> settings;
        // The substorage is created anew and exclusively, so nothing of earlier settings remains
        // in it.
        HRESULT hr = storage->CreateStorage(kSettings, kCreateExclusive, 0, 0, settings.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = m_settings->Save(settings.get(), sameAsLoad, 0, flags);
        if (SUCCEEDED(hr))
            hr = settings->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    if (!dataPart)
        return S_OK;
    if (!data)
        return E_FAIL;
    uint32_t end = 0;
    // The end is fixed once, and the segment count, the event and the writing all use it, so data
    // that arrives while saving doesn't make them disagree.
    data->GetEndPosition(&end);
    // The high 16 bits are the segment, the low 16 the tick in it. An end of 0x00030010 means
    // three full segments and a started one, so 4; 0x00030000 gives 3.
    m_segmentsWritten = data->Segments().empty() ? 0 : static_cast<int32_t>(end >> 16) + ((end & 0xFFFF) ? 1 : 0);
    {
        PackedEvent event;
        event.Add(KymarDocEventId(kSaveEventNumber));
        event.Add(int32_t(0));
        event.Add(end);
        event.Add(int32_t(m_partialSave ? 1 : 0));
        NotifyObservers(KymarDocEventId(kSaveEventNumber), event.Data());
    }
    if (!WriteVersionInfo(storage, true))
        return STG_E_WRITEFAULT;
    // A Data Pad in memory is written from there. If none was loaded, its stored form is copied
    // over from the previous file below, so opening and saving a recording without looking at its
    // Data Pad doesn't lose it.
    if (m_dataPad) {
        Kel::COMPtr<IStorage> pad;
        HRESULT hr = storage->CreateStorage(kDataPad, kCreateExclusive, 0, 0, pad.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = m_dataPad->SaveToStorage(pad.get());
        if (SUCCEEDED(hr))
            hr = pad->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    } else if (IStorage* previous = GetPreviousStorage(); previous && HasStorage(previous, kDataPad)) {
        // Without a Data Pad of its own the document keeps the one its file holds.
        Kel::COMPtr<IStorage> from;
        Kel::COMPtr<IStorage> to;
        HRESULT hr = previous->OpenStorage(kDataPad, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           from.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = storage->CreateStorage(kDataPad, kCreateExclusive, 0, 0, to.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = from->CopyTo(0, nullptr, nullptr, to.get());
        if (SUCCEEDED(hr))
            hr = to->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    if (m_frameworkPersistence) {
        const HRESULT framework = m_frameworkPersistence->Save(storage, sameAsLoad, kOwnStorageIndex, flags);
        if (FAILED(framework))
            return framework;
    }
    return data->WriteToStorage(storage, 0, end);
}

bool DKymarDocument::WriteVersionInfo(IStorage* storage, bool withDocumentVersion)
{
    VersionInfo info;
    info.lastWriter = ProgramVersionText();
    // A file keeps the creator it was read with. This program becomes the creator of a new
    // document and of a copied range; an existing file without the entry keeps it empty, since its
    // origin is unknown.
    info.creator = withDocumentVersion ? m_version.creator : Kel::String();
    if (info.creator.IsEmpty() && (!withDocumentVersion || !OpenedExisting()))
        info.creator = info.lastWriter;
    // Remembered so that later saves of the same document write the same creator.
    if (withDocumentVersion && m_version.creator.IsEmpty())
        m_version.creator = info.creator;
    return WriteVersion(storage, info);
}

HRESULT DKymarDocument::SaveCompleted(IStorage* storage, ULONG partSelector)
{
    // The settings are given their substorage in the file just written. If it can't be opened they
    // simply keep what they had. The framework part is told even when no storage is passed.
    if (m_settings && (partSelector == kRootPartSelector || partSelector == kSaveSettingsPart) && storage) {
        Kel::COMPtr<IStorage> settings;
        if (SUCCEEDED(storage->OpenStorage(kSettings, nullptr, kReadWriteExclusive, nullptr, 0,
                                           settings.ClearForOutput())))
            m_settings->SaveCompleted(settings.get(), 0);
    }
    if ((partSelector == kRootPartSelector || partSelector == kSaveDataPart) && m_frameworkPersistence)
        return m_frameworkPersistence->SaveCompleted(storage, kOwnStorageIndex);
    return S_OK;
}

// Every holder of the file lets go of its storage: the document itself, the settings and the
// framework persistence. The file can be replaced after this.
HRESULT DKymarDocument::HandsOffStorage(ULONG)
{
    ReleaseStorages();
    if (m_settings)
        m_settings->HandsOffStorage(0);
    if (m_frameworkPersistence)
        m_frameworkPersistence->HandsOffStorage(kOwnStorageIndex);
    return S_OK;
}

// Opens the block stream of the file at this path. The result is an empty reference if it can't be
// opened, so callers test it before using it.
Kel::BlkIStreamRef DKymarDocument::BlockStreamOver(const Kel::String& path)
{
    Kel::BlkIStream* stream = (new Kel::KelBlkIStream(path, Kel::String(kBlocks), GetFormatClassId()))->Intern();
    Kel::BlkIStreamRef held(stream);
    if (!stream->Open(0))
        return Kel::BlkIStreamRef();
    return held;
}

// Lets blocks that are now in the saved file be read from there instead of from where they were
// before. Only the segments counted by SaveToStorage are concerned.
void DKymarDocument::RepointWrittenBlocks(Kel::BlkIStream* source)
{
    KymarMemData* data = GetMemData();
    if (!data)
        return;
    int32_t count = std::min<int32_t>(m_segmentsWritten, static_cast<int32_t>(data->Segments().size()));
    // During sampling the last written segment is still growing, and the file holds just its
    // beginning. With 4 segments written, 3 are repointed.
    if (m_partialSave && count > 0)
        --count;
    data->RebindRawBlocks(source, count, true);
}

// Moves the document over to the file just written. Either that file already has the document's
// path, or it has a temporary name and must take the place of the previous file. In the second
// case the old file has to stay readable until the blocks have been repointed.
bool DKymarDocument::SwitchToNewFullySavedFile(const Kel::String& newFile)
{
    const Kel::String path(GetDocPath().c_str());
    if (newFile.IsEmpty() || newFile.EqualsNoCase(path)) {
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - Save As");
        Kel::BlkIStreamRef blocks = BlockStreamOver(path);
        if (!blocks) {
            BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - failure");
            return false;
        }
        RepointWrittenBlocks(blocks.get());
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
        m_blockStream = std::move(blocks);
        return true;
    }
    BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - resaving existing file");
    Kel::BlkIStream* old = m_blockStream.get();
    // True when the blocks are being read from the very file that is to be replaced. Otherwise the
    // rename at the end is enough, and nothing has to be set aside.
    const bool oldIsOwnFile = old && old != Kel::BlkIStream::Empty() && old->IsSameFile(path);
    Kel::String kept;
    bool linked = false;
    bool moved = false;
    bool replaced = false;
    // The flags linked, moved and replaced say how far the exchange got, and the steps are undone
    // in reverse order. With none of them set nothing is done, so a missing old stream does no
    // harm. The result is false for the caller to return.
    auto fail = [&]() {
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - failure");
        // The previous file comes back under its own name before anything else goes.
        bool back = true;
        if (replaced)
            back = MoveFileExW(kept.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        if (back && linked)
            back = old->FollowFile(path, false);
        if (back && moved)
            back = old->RenameFile(path, false);
        if (!back) {
            // Under its temporary name it would go with its last reader: it must stay.
            old->SetTemporary(false);
            kernel::ForgetTemporaryFile(kept.View());
            BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - the previous file stays as " +
                    std::u16string(kept.View()));
        } else if (linked && !replaced) {
            // Only the second name goes; the file keeps its own.
            DeleteFileW(kept.c_str());
        }
        return false;
    };
    if (oldIsOwnFile) {
        kept = ListedTemporaryIn(FolderOf(newFile));
        if (kept.IsEmpty())
            return fail();
        // The placeholder is empty and ours: the link and the move refuse to replace a file.
        DeleteFileW(kept.c_str());
        // A second name keeps the old file readable while one rename puts the new file in
        // its place, so that the path always names a complete file.
        linked = kernel::LinkFile(path.View(), kept.View());
        if (linked) {
            // Only a second name of the file, which the path keeps: a later start may remove it.
            kernel::NoteTemporaryFile(kept.View());
            if (!old->FollowFile(kept, true)) {
                linked = false;
                DeleteFileW(kept.c_str());
                return fail();
            }
        } else {
            if (!old->RenameFile(kept, true))
                return fail();
            moved = true;
        }
    }
    if (oldIsOwnFile && !linked) {
        // Without hard links the path is free now: the new file moves in.
        Kel::BlkIStreamRef blocks = BlockStreamOver(newFile);
        // The stream itself carries out the rename, because it holds the new file open.
        if (!blocks || !blocks->RenameFile(path, false))
            return fail();
        // The previous file is superseded only now: until here it was the document's one copy.
        kernel::NoteTemporaryFile(kept.View());
        RepointWrittenBlocks(blocks.get());
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
        m_blockStream = std::move(blocks);
        return true;
    }
    // One rename replaces whatever the path names.
    if (!MoveFileExW(newFile.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail();
    // The previous file can be brought back only through its second name, so this is set only if
    // there is one.
    replaced = linked;
    Kel::BlkIStreamRef blocks = BlockStreamOver(path);
    if (!blocks)
        return fail();
    RepointWrittenBlocks(blocks.get());
    BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
    m_blockStream = std::move(blocks);
    return true;
}

void DKymarDocument::ReopenOnBlockFile(bool succeeded)
{
    // If the very first save of a new document fails, there is no file to go back to.
    if (!succeeded && !OpenedExisting())
        return;
    Kel::BlkIStream* blocks = m_blockStream.get();
    // The block stream is switched only by a successful exchange. After a failed save it still
    // names the previous file, and the path returns to that one.
    if (blocks && blocks != Kel::BlkIStream::Empty())
        SetDocPath(blocks->GetPath().c_str());
    // The saved file is only read from now on; it is never created here, which would empty
    // the file just written.
    constexpr DWORD kReopenMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    const Kel::String path(GetDocPath().c_str());
    if (m_storage) {
        // A save into the existing storage keeps it.
        SetOpenedExisting(true);
        return;
    }
    IStorage* storage = nullptr;
    if (FAILED(OpenStorageFile(path.c_str(), kReopenMode, &storage)))
        throw XKel(Text(kIdsReopenFailed), kDamagedData);
    m_storage.Attach(storage);
    m_storageMode = StaticOWL::DocumentModeOf(kReopenMode);
    SetStorageFileName(path);
    // The block stream reads through the storage just opened, so the two don't open the same file
    // separately.
    if (blocks && blocks != Kel::BlkIStream::Empty())
        blocks->Reattach(storage);
    SetOpenedExisting(true);
}

bool DKymarDocument::StorageIsDocumentFile()
{
    Kel::BlkIStream* blocks = m_blockStream.get();
    // Compared in normalised form and without regard to case, as Windows treats file names. The
    // empty stream has no file and gives false.
    return blocks && blocks != Kel::BlkIStream::Empty() &&
           blocks->GetPath().EqualsNoCase(Kel::BlkIStream::NormalizePath(Kel::String(GetDocPath().c_str())));
}

// ---- other files ---------------------------------------------------------------------------

namespace {

// A new file written under a temporary name beside the target and moved over it only when
// complete, so that a failed save leaves the previous file as it was.
class ReplacingFile {
public:
    explicit ReplacingFile(const Kel::String& target) : m_target(target)
    {
        m_temporary = ListedTemporaryIn(FolderOf(target));
    }
    ~ReplacingFile()
    {
        // The storage is closed first, since Windows doesn't delete a file that is held open
        // without permission for it. After a successful move the temporary name no longer exists.
        m_storage.Reset();
        if (!m_temporary.IsEmpty() && !m_done)
            DeleteFileW(m_temporary.c_str());
    }
    HRESULT Create(DWORD clusterShift)
    {
        // The constructor can't report that it found no temporary name, so that failure shows up
        // here.
        if (m_temporary.IsEmpty())
            return STG_E_ACCESSDENIED;
        return KelStgCreateDocfile(m_temporary.c_str(), kNewFileMode, clusterShift, m_storage.ClearForOutput());
    }
    IStorage* Storage() const { return m_storage.get(); }
    bool Finish()
    {
        if (FAILED(CommitTwice(m_storage.get())))
            return false;
        Kel::COMPtr<IKelStorage> kel;
        if (SUCCEEDED(m_storage->QueryInterface(IKelStorage::iid, kel.ClearForOutputVoid())))
            kel->ReservedNotify(0);
        // The storage must be released before the move, because an open file can't be renamed over
        // the target. Until the move succeeds m_done stays false, and the destructor removes the
        // temporary file.
        m_storage.Reset();
        m_done = MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        return m_done;
    }

private:
    Kel::String m_target;
    Kel::String m_temporary;
    Kel::COMPtr<IStorage> m_storage;
    bool m_done = false;
};

} // namespace

bool DKymarDocument::SaveAsFile(const Kel::String& path, bool selectionOnly, uint32_t start, uint32_t end)
{
    KymarMemData* data = GetMemData();
    if (!data)
        return false;
    // A saved selection is a separate copy: the document keeps its path, its title and its
    // modified state.
    if (selectionOnly) {
        if (Kel::String tooLong = TooLongBlockText(*data, start, end); !tooLong.IsEmpty()) {
            ShowSaveFailure(tooLong);
            return false;
        }
        int32_t ticks = 0;
        data->GetTotalTicks(&ticks);
        ReplacingFile file(path);
        HRESULT hr = file.Create(ClusterShiftFor(ticks));
        if (SUCCEEDED(hr))
            hr = SaveRangeToStorage(file.Storage(), start, end);
        // The target is replaced only after everything was written. Otherwise the temporary file
        // is dropped and an existing target stays as it was.
        return SUCCEEDED(hr) && file.Finish();
    }
    const std::u16string oldPath = GetDocPath();
    const std::u16string oldTitle = GetTitle();
    // This scope has to begin before the path changes, or the state recorded for the save would
    // already contain the new path.
    SavingScope saving(*this);
    try {
        SetDocPath(path.c_str());
        Commit(true);
    } catch (...) {
        // Commit throws when it fails. The document then gets its old path and title back, and the
        // exception goes on to the caller unchanged.
        SetDocPath(oldPath.empty() ? nullptr : oldPath.c_str());
        SetTitle(oldTitle.c_str());
        throw;
    }
    if (m_manager)
        m_manager->SavedUnderNewName(*this);
    const Kel::String previous{std::u16string_view(oldPath)};
    PackedEvent event;
    event.Add(GetIDocument());
    event.Add(&previous);
    NotifyObservers(kEventSavedUnderNewName, event.Data());
    // The old path lets the method skip the work when the name hasn't changed; otherwise the
    // document is registered under its new one.
    RegisterInRunningObjectTable(oldPath.c_str());
    return true;
}

// Writes a copy with settings, the range of data and the version, but without the Data Pad and the
// framework's part, which belong to the whole document.
HRESULT DKymarDocument::SaveRangeToStorage(IStorage* storage, uint32_t start, uint32_t end)
{
    KymarMemData* data = GetMemData();
    if (!data)
        return E_FAIL;
    TWaitCursor wait;
    if (m_settings) {
        Kel::COMPtr<IStorage> settings;
        HRESULT hr = storage->CreateStorage(kSettings, kCreateExclusive, 0, 0, settings.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = m_settings->Save(settings.get(), FALSE, 0, FALSE);
        if (SUCCEEDED(hr))
            hr = settings->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    // No save-completed: the copy must not become the storage of the document's settings
    // (it would stay locked while the document is open).
    const HRESULT hr = data->WriteToStorage(storage, start, end);
    if (FAILED(hr))
        return hr;
    return WriteVersionInfo(storage, false) ? S_OK : STG_E_WRITEFAULT;
}

// A settings file contains the settings part and the version information. Errors are logged and
// returned as false, and the temporary file is removed when the scope is left.
bool DKymarDocument::SaveSettingsFile(const Kel::String& path)
{
    try {
        ReplacingFile file(path);
        HRESULT hr = file.Create(kSettingsClusterShift);
        if (SUCCEEDED(hr))
            hr = SaveToStorage(file.Storage(), FALSE, kSaveSettingsPart, FALSE);
        if (SUCCEEDED(hr) && !WriteVersionInfo(file.Storage(), true))
            hr = STG_E_WRITEFAULT;
        return SUCCEEDED(hr) && file.Finish();
    } catch (const std::exception& error) {
        BootLog(u"SaveSettingsFile exception :" + std::u16string(Kel::String(error.what()).View()));
        return false;
    }
}

bool DKymarDocument::AppendFile(const Kel::String& path, IStorageProvider* provider, uint32_t flags)
{
    Kel::COMPtr<IStorage> file;
    // A folder, a pipe or a device is never appended from: the caller learns it failed (the
    // user was told why).
    const bool noFile = !NotAFileReason(path).IsEmpty();
    if (!OpenDataFileStorage(path, file.ClearForOutput(), provider))
        return !noFile;
    const bool settings = (flags & kQuietSettings) != 0 ||
                          (m_manager && m_manager->TemplateKindOf(path) == DocTemplateKind::Settings);
    if (!settings) {
        Kel::BlkIStreamRef blocks = BlockStreamOver(path);
        const AppendDataFileMaker& maker = TheAppendDataFileMaker();
        if (!blocks || !maker)
            return false;
        // A data file is appended through an action, so the step goes into the undo history. A
        // settings file, below, changes the macros directly.
        Kel::COMPtr<IAction> action = maker(*this, blocks.get());
        return action && SUCCEEDED(ExecuteAction(action.get()));
    }
    try {
        Kel::COMPtr<SettingsChildDoc> loaded = GetKymarDocumentClass()->NewSettingsDocument();
        if (FAILED(KymarDocumentClass::LoadSettingsDoc(file.get(), loaded.get())))
            return true;
        // Declining counts as handled and not as an error, so the caller gets true.
        if (!(flags & kQuietSettings) && ShowBox(Text(kIdsAppendSettings), kMbOkCancel | kMbIconQuestion) != kIdOk)
            return true;
        // What is appended from settings are their macros.
        MacroStore* mine = GetMacroLibrary();
        MacroStore* theirs = loaded->Rep().Macros();
        // A store can't be imported into itself, and either side may have none.
        if (mine && theirs && theirs != mine) {
            mine->ImportFrom(*theirs, nullptr, false);
            if (m_macroController)
                m_macroController->MacrosChanged();
        }
        NotifyViewsChanged();
        SetDirty(true);
        return true;
    } catch (const std::exception& error) {
        BootLog(u"AppendFile exception :" + std::u16string(Kel::String(error.what()).View()));
        return false;
    }
}

HRESULT DKymarDocument::LoadSettingsFromFile(const Kel::String& path, IStorageProvider* provider)
{
    try {
        Kel::COMPtr<IStorage> file;
        if (!OpenDataFileStorage(path, file.ClearForOutput(), provider))
            return kReported;
        Kel::COMPtr<SettingsChildDoc> loaded = GetKymarDocumentClass()->NewSettingsDocument();
        const HRESULT hr = KymarDocumentClass::LoadSettingsDoc(file.get(), loaded.get());
        // The document's settings have not been touched up to here, so a file that can't be read
        // leaves them as they were.
        if (FAILED(hr))
            return hr;
        // The loaded settings take the place of the document's; its child documents stay.
        if (m_settings)
            loaded->SetChildDocuments(m_settings->ChildDocuments());
        m_settings = loaded;
        // ApplySettings leaves the modified state unchanged, so it is set afterwards: the document
        // now has settings that its file doesn't hold.
        ApplySettings();
        NotifyViewsChanged();
        if (IDocument* document = GetIDocument())
            document->SetModified(VARIANT_TRUE);
        else
            SetDirty(true);
        return S_OK;
    } catch (const XKel& error) {
        return error.Code();
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

// Reads a recording into a separate object that the document doesn't keep. A failure has already
// been reported to the user when null comes back.
Kel::COMPtr<KymarMemData> DKymarDocument::ReadRecordingFromStorage(IStorage* storage)
{
    Kel::COMPtr<KymarMemData> recording(new KymarMemData(GetRecordingChannelCount(), kRecordingCapacity, 0));
    Kel::BlkIStreamRef source;
    if (!recording->ReadFromStorage(storage, source)) {
        STATSTG stat{};
        Kel::String name(GetDocPath().c_str());
        if (SUCCEEDED(storage->Stat(&stat, 0)) && stat.pwcsName) {
            name = Kel::String(stat.pwcsName);
            // Stat allocates the name with the COM task allocator, so it has to be freed here once
            // it has been copied.
            CoTaskMemFree(stat.pwcsName);
        }
        Kel::ErrorDescription(nullptr, name, kUnreadableMap).Report();
        return Kel::COMPtr<KymarMemData>();
    }
    return recording;
}

bool DKymarDocument::HasDataPadStorage() { return HasStorage(m_storage.get(), kDataPad); }

// Makes the Data Pad when it is first asked for and shows it unless quiet is set. The result is
// null in a program without one.
DataPadDocument* DKymarDocument::GetDataPadDoc(bool quiet)
{
    if (!m_dataPad)
        m_dataPad = DocServices().CreateDataPad(*this);
    if (m_dataPad && !quiet)
        m_dataPad->Show();
    return m_dataPad;
}

HRESULT DKymarDocument::ExportDataPad(const Kel::String& path, uint32_t flags)
{
    // A Data Pad that is only in the file is loaded quietly first. None is created just to be
    // exported; the user is told that there is none.
    if (!m_dataPad && HasDataPadStorage())
        GetDataPadDoc(true);
    if (!m_dataPad) {
        ShowBox(Text(kIdsNoDataPad), kMbIconExclamation);
        return kReported;
    }
    return m_dataPad->ExportTo(path, flags);
}

// ---- running object table ------------------------------------------------------------------

void DKymarDocument::BindWrapper(DKymarDocument* document)
{
    Kel::COMPtr<IKymarDocumentBinding> binding;
    if (m_wrapper && SUCCEEDED(m_wrapper->QueryInterface(IKymarDocumentBinding::iid, binding.ClearForOutputVoid())))
        binding->BindDocument(document);
}

void DKymarDocument::AttachWrapper(IUnknown* wrapper)
{
    // The previous wrapper is told to forget the document before it is replaced. Attaching the
    // same one again leaves its binding in place.
    if (wrapper != m_wrapper.get())
        BindWrapper(nullptr);
    m_wrapper = wrapper;
    BindWrapper(this);
    RegisterInRunningObjectTable(nullptr);
}

void DKymarDocument::RegisterInRunningObjectTable(const char16_t* previousName)
{
    const Kel::String name = DocumentName();
    // If the name is the same and an entry exists, nothing is done. Passing null for the previous
    // name forces a new registration.
    if (previousName && name == Kel::String(previousName) && (m_cookies[0] || m_cookies[1]))
        return;
    RevokeFromRunningObjectTable();
    if (name.IsEmpty() || !m_wrapper)
        return;
    Kel::COMPtr<IRunningObjectTable> table;
    if (FAILED(GetRunningObjectTable(0, table.ClearForOutput())))
        return;
    Kel::COMPtr<IMoniker> item;
    m_fileMoniker.Reset();
    m_itemMoniker.Reset();
    // Two names are registered: the file itself, and the file joined with the item "\", so that
    // clients can find the document either way.
    if (FAILED(CreateFileMoniker(name.c_str(), m_fileMoniker.ClearForOutput())) ||
        FAILED(CreateItemMoniker(u"!", u"\\", item.ClearForOutput())) ||
        FAILED(m_fileMoniker->ComposeWith(item.get(), FALSE, m_itemMoniker.ClearForOutput())))
        return;
    IMoniker* monikers[2] = {m_fileMoniker.get(), m_itemMoniker.get()};
    // The first entry holds the wrapper strongly, the second one weakly. The wrapper therefore
    // lives at least until the entry is revoked, which the destructor does before releasing it.
    const DWORD flags[2] = {ROTFLAGS_REGISTRATIONKEEPSALIVE, 0};
    for (int i = 0; i < 2; ++i) {
        DWORD cookie = 0;
        const HRESULT hr = table->Register(flags[i], m_wrapper.get(), monikers[i], &cookie);
        if (hr == MK_S_MONIKERALREADYREGISTERED && m_cookies[i])
            table->Revoke(m_cookies[i]);
        m_cookies[i] = SUCCEEDED(hr) ? cookie : 0;
    }
    // The entry gets the file's own time, so that clients that compare times don't take the
    // document for changed.
    NoteChangeTime(true);
}

void DKymarDocument::RefreshRunningObjectTable()
{
    if (!m_fileMoniker) {
        RegisterInRunningObjectTable(nullptr);
        return;
    }
    Kel::COMPtr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(CreateBindCtx(0, context.ClearForOutput())) ||
        FAILED(m_fileMoniker->GetDisplayName(context.get(), nullptr, &name))) {
        RegisterInRunningObjectTable(nullptr);
        return;
    }
    // The display name of the file moniker is the name under which the document was last
    // registered. Handing it over means that the table is touched only if the name has changed
    // since.
    RegisterInRunningObjectTable(name);
    CoTaskMemFree(name);
}

HRESULT DKymarDocument::GetFileMoniker(IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    // The registered moniker is handed out with a reference for the caller. Without one a new
    // moniker is made from the path, and a document never saved has none to give.
    if (m_fileMoniker) {
        *moniker = m_fileMoniker.get();
        (*moniker)->AddRef();
        return S_OK;
    }
    if (GetDocPath().empty())
        return E_FAIL;
    return CreateFileMoniker(GetDocPath().c_str(), moniker);
}

void DKymarDocument::RevokeFromRunningObjectTable()
{
    if (!m_cookies[0] && !m_cookies[1])
        return;
    Kel::COMPtr<IRunningObjectTable> table;
    if (SUCCEEDED(GetRunningObjectTable(0, table.ClearForOutput()))) {
        for (DWORD& cookie : m_cookies) {
            if (cookie)
                table->Revoke(cookie);
            // The cookies are cleared only when the table could be reached, so a failed attempt
            // can be repeated.
            cookie = 0;
        }
    }
}

void DKymarDocument::NoteChangeTime(bool useFileTime)
{
    FILETIME time{};
    // Without a file, or when its time can't be read, the current time is used.
    if (!useFileTime || FAILED(GetLastWriteTime(&time)))
        CoFileTimeNow(&time);
    Kel::COMPtr<IRunningObjectTable> table;
    if (FAILED(GetRunningObjectTable(0, table.ClearForOutput())))
        return;
    for (DWORD cookie : m_cookies) {
        if (cookie)
            table->NoteChangeTime(cookie, &time);
    }
}

HRESULT DKymarDocument::GetLastWriteTime(FILETIME* time)
{
    if (!time || GetDocPath().empty())
        return E_FAIL;
    WIN32_FIND_DATAW found{};
    // The time is read from the folder entry, which works without opening the file, and the
    // document may be holding it exclusively.
    HANDLE search = FindFirstFileW(GetDocPath().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return E_FAIL;
    FindClose(search);
    *time = found.ftLastWriteTime;
    return S_OK;
}

} // namespace Kymar
