/*
 * Exposes one recording document to automation clients through a single COM object that also
 * serves file loading and item-moniker binding. Most automation methods first call EnsureBound,
 * which makes a new document when none is bound, so even reading a property can create one; Load
 * instead binds a document made from a path. Binding also caches the document's selection and its
 * record-and-tick face, and the selection methods answer E_NOTIMPL when these are absent.
 * ClientsLeft uses the flags set by EnsureBound and Activate to decide whether the document goes
 * with its last client. Item names accepted by ParseDisplayName are resolved later by GetObject,
 * either to a selection's data or to Data Pad cells.
 */
#include "app/documents/automation/DKymarDocumentWrapper.h"

#include <algorithm>

#include "app/documents/clipboard/ClipboardCommands.h"
#include "base/errors/Errors.h"
#include "base/moniker/SelectionMoniker.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TaskMemory.h"
#include "platform/ole/ActiveObject.h"
#include "platform/storage/Storage.h"
#include "platform/ui/docview/FileName.h"

namespace Kel {
namespace {

// Fills range results before anything is read, so a failed read cannot pass for record 0 or tick
// 0.
constexpr LONG kNotRead = 0x7FFFFFFF;
// Far enough from zero that paired calls during destruction never reach it: an AddRef gives
// 0x40000001 and its Release goes back to 0x40000000.
constexpr int32_t kDestroying = 0x40000000;
// Shares its number with kDestroying by coincidence only: this one is a creation flag, the other a
// reference count.
constexpr uint32_t kNoOwnAutomationObject = 0x40000000; // a new document that makes no wrapper itself
constexpr uint32_t kTemplateRefusesAutomation = 0x80000;
constexpr uint32_t kCreatedForAutomation = 0x20000;
constexpr uint32_t kWithoutDialogs = 0x80000000;
constexpr uint32_t kAskOptions = 0x1;
constexpr uint32_t kFormatAsksOptions = 0x8;
constexpr int32_t kWholeDocument = 1;
constexpr int32_t kSelectionOnly = 2;
// The upper 16 bits of a position hold its segment; this value there marks a position that points
// nowhere.
constexpr uint16_t kNoSegment = 0xFFFF;

// COM treats a null BSTR as an empty string, so both give an empty String here and callers need no
// null check.
String TextOf(BSTR text) { return text ? String(text) : String(); }

// The document answers no selection of time and channels.
bool HasRecord(AutomationDocument& document, LONG record)
{
    // Starts at 0 so that a count that could not be read refuses every record.
    int32_t records = 0;
    document.Recording().GetNumRecords(&records);
    // Records count from 0: with 3 records, 0 to 2 pass and 3 is refused.
    return record >= 0 && record < records;
}

// E_NOTIMPL sets a missing selection apart from the E_FAIL that the callers give for a missing
// document.
HRESULT NoSelection() { return FailWith(E_NOTIMPL, u"Selecting is not possible in this version of the program."); }
// The document has no Data Pad to answer.
HRESULT NoDataPad() { return FailWith(E_NOTIMPL, u"The Data Pad is not part of this version of the program."); }

// Takes over ownership of the text: it is copied and then freed, so the caller must not use or
// free the BSTR afterwards. Null is allowed and gives an empty String.
String TakeText(BSTR text)
{
    String taken = TextOf(text);
    SysFreeString(text);
    return taken;
}

} // namespace

// The manager may be null. The object then works without an application and cannot make documents,
// so methods that need one fail with E_FAIL.
DKymarDocumentWrapper::DKymarDocumentWrapper(AutomationDocManager* manager)
    : m_manager(manager), m_application(manager ? manager->Application() : nullptr)
{
    // m_application is a plain pointer; the counted face is what keeps the application in
    // existence while this object uses it.
    if (m_application)
        m_applicationHold = m_application->CountedFace();
}

DKymarDocumentWrapper::~DKymarDocumentWrapper() = default;

HRESULT DKymarDocumentWrapper::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // COM identity requires the same pointer for each IUnknown query, so this always goes through
    // the IKelKymarDocument base. The casts matter because each base interface has its own address
    // within the object.
    if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IKelKymarDocument::iid)
        *object = static_cast<IKelKymarDocument*>(this);
    else if (riid == IPersist::iid || riid == IPersistFile::iid)
        *object = static_cast<IPersistFile*>(this);
    else if (riid == IParseDisplayName::iid || riid == IOleContainer::iid || riid == IOleItemContainer::iid)
        *object = static_cast<IOleItemContainer*>(this);
    else if (riid == Kymar::IKymarDocumentBinding::iid)
        *object = static_cast<Kymar::IKymarDocumentBinding*>(this);
    else if (riid == IAutomationClientsLeft::iid)
        *object = static_cast<IAutomationClientsLeft*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DKymarDocumentWrapper::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG DKymarDocumentWrapper::Release()
{
    if (--m_refs != 0)
        return static_cast<ULONG>(m_refs);
    // Calls made while it goes must not delete it a second time.
    m_refs = kDestroying;
    delete this;
    return 0;
}

// ---- Binding ------------------------------------------------------------------------------

HRESULT DKymarDocumentWrapper::BindDocument(Kymar::DKymarDocument* document)
{
    // A null document, or one the manager has no face for, unbinds the wrapper and still counts as
    // success. The next method that calls EnsureBound would then make a new document.
    BindTo(document && m_manager ? m_manager->FaceOf(document) : nullptr);
    return S_OK;
}

void DKymarDocumentWrapper::BindTo(AutomationDocument* document)
{
    // The old m_range must go before the old selection is released, because it is an uncounted
    // pointer into that selection. If the new document yields no selection, the wrapper stays
    // bound and just the selection methods refuse.
    m_document = document;
    m_range = nullptr;
    m_selection.Reset();
    if (!document || FAILED(document->GetSelection(m_selection.ClearForOutput())) || !m_selection)
        return;
    if (SUCCEEDED(m_selection->QueryInterface(IRecordDataSelection::iid, reinterpret_cast<void**>(&m_range))))
        m_range->Release(); // the selection holds it
}

AutomationDocument* DKymarDocumentWrapper::EnsureBound()
{
    // The flag stops the new document from making a wrapper of its own, since this object is
    // attached as its wrapper instead. If creation fails, m_document stays null and callers must
    // check the result.
    if (!m_document && m_manager)
        if (AutomationDocument* made = m_manager->CreateNewDocument(kNoOwnAutomationObject)) {
            BindTo(made);
            made->AttachWrapper(Identity());
            // Just documents made here are marked; one bound by Load or BindDocument on a fresh
            // wrapper is left alone by ClientsLeft.
            m_madeDocument = true;
        }
    return m_document;
}

void DKymarDocumentWrapper::ClientsLeft()
{
    // Closes nothing that the user has seen or that came from elsewhere: the document must have
    // been made by EnsureBound and never activated.
    if (!m_madeDocument || m_shown || !m_document || !m_manager)
        return;
    AutomationDocument* document = m_document;
    // Work that nobody will save is the user's to keep or throw away.
    if (document->IsDirty()) {
        // Set so that a later call leaves the document open, even after it has been saved and is
        // no longer dirty.
        m_shown = true;
        document->Activate();
        return;
    }
    // The document goes and, with it, its hold on this object: this call keeps it alive.
    COMPtr<IKelKymarDocument> keep(this);
    document->SetDiscarded();
    m_manager->CloseDocumentOf(*document);
}

// ---- IKelKymarDocument --------------------------------------------------------------------

HRESULT DKymarDocumentWrapper::Application(IDispatch** application)
{
    if (!application)
        return E_INVALIDARG;
    *application = nullptr;
    // Does not call EnsureBound, so asking for the application never creates a document.
    IKelKymarApplication* object = m_application ? m_application->AutomationObject() : nullptr;
    if (!object)
        return E_FAIL;
    // AutomationObject lends its pointer without a reference, but a COM out parameter must carry
    // one for the caller to release.
    object->AddRef();
    *application = object;
    return S_OK;
}

HRESULT DKymarDocumentWrapper::Parent(IDispatch** parent) { return Application(parent); }

HRESULT DKymarDocumentWrapper::Name(BSTR* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    AutomationDocument* document = EnsureBound();
    return document ? document->GetTitle(name) : E_FAIL;
}

HRESULT DKymarDocumentWrapper::FullName(BSTR* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    AutomationDocument* document = EnsureBound();
    return document ? document->GetPath(name) : E_FAIL;
}

HRESULT DKymarDocumentWrapper::Path(BSTR* path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    BSTR full = nullptr;
    if (HRESULT hr = document->GetPath(&full); FAILED(hr))
        return hr;
    // TakeText frees the BSTR from GetPath. The temporary String behind View lives until the end
    // of this full expression, so the view must not be stored and used on a later line.
    const std::u16string folder = TFileName(TakeText(full).View()).GetParts(TFileName::Directory);
    *path = SysAllocString(folder.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
}

// Turns the IsDirty codes round: S_FALSE, meaning no changes, becomes true. When no document can
// be made, IsDirty also gives S_FALSE, so the answer is true then as well.
HRESULT DKymarDocumentWrapper::Saved(VARIANT_BOOL* saved)
{
    if (!saved)
        return E_INVALIDARG;
    *saved = IsDirty() == S_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DKymarDocumentWrapper::Activate()
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    // From here on the document belongs to the user's view of the program, and ClientsLeft will
    // not close it.
    m_shown = true;
    return document->Activate();
}

HRESULT DKymarDocumentWrapper::Close(VARIANT_BOOL discardUnsavedDoc)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    // Must come before the close, as the document may not be used after it. Without the flag,
    // unsaved changes are still known to the document when it closes.
    if (discardUnsavedDoc)
        document->SetDiscarded();
    return m_manager && m_manager->CloseDocumentOf(*document) ? S_OK : E_FAIL;
}

HRESULT DKymarDocumentWrapper::Print(VARIANT_BOOL suppressDialog)
{
    AutomationDocument* document = EnsureBound();
    return document ? document->Print(suppressDialog != VARIANT_FALSE) : E_FAIL;
}

HRESULT DKymarDocumentWrapper::Save()
{
    AutomationDocument* document = EnsureBound();
    return document ? document->Save() : E_FAIL;
}

// The file format follows from the path's extension alone, compared without regard to case. An
// absent or unknown extension passes a null format and leaves the decision to the document.
HRESULT DKymarDocumentWrapper::SaveAs(BSTR path, VARIANT_BOOL saveSelection, KymarDocSaveAsOptions saveAsFlags)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    const String target = TextOf(path);
    std::u16string extension = TFileName(target.View()).GetParts(TFileName::Ext);
    // SaveFormat keeps extensions without the dot, so ".txt" has to become "txt" before the
    // comparison.
    if (!extension.empty() && extension.front() == u'.')
        extension.erase(0, 1);
    const std::vector<SaveFormat> formats = extension.empty() ? std::vector<SaveFormat>() : document->SaveFormats();
    const String wanted(extension.c_str());
    const auto chosen = std::find_if(formats.begin(), formats.end(),
                                     [&](const SaveFormat& format) { return format.extension.EqualsNoCase(wanted); });
    // Points into the local list of formats, so it is valid just until this method returns.
    const SaveFormat* format = chosen == formats.end() ? nullptr : &*chosen;
    const bool selection = saveSelection != VARIANT_FALSE;
    uint32_t flags = (saveAsFlags & kKDSUseLastSaveOptions) ? kWithoutDialogs : 0;
    // Options are asked for when the whole document is saved in an unknown format or in one that
    // wants them; a selection never asks. For example, an unknown extension with
    // kKDSUseLastSaveOptions gives 0x80000000 | 0x1 = 0x80000001.
    if (!selection && (!format || (format->flags & kFormatAsksOptions)))
        flags |= kAskOptions;
    return document->SaveAs(target, selection ? kSelectionOnly : kWholeDocument, flags, format);
}

HRESULT DKymarDocumentWrapper::AppendComment(BSTR comment, LONG channel)
{
    AutomationDocument* document = EnsureBound();
    // Position -1 puts the comment at the end of the data; a channel of -1 puts it on all
    // channels.
    return document ? document->AddComment(channel, -1, TextOf(comment)) : E_FAIL;
}

HRESULT DKymarDocumentWrapper::PlayMacro(BSTR macro, VARIANT_BOOL* succeeded)
{
    if (!succeeded)
        return E_INVALIDARG;
    *succeeded = VARIANT_FALSE;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    COMPtr<IUnknown> keep(Identity()); // a client may let go while messages are processed
    const HRESULT hr = document->PlayMacro(TextOf(macro), 0);
    // A block can still be on the player's stack when PlayMacro returns. Pumping messages lets it
    // run on, and the step result is read once the stack is empty. Without an application there is
    // no wait and the macro counts as succeeded.
    if (m_application)
        while (m_application->MacroPlayerInBlock())
            m_application->PumpWaitingMessages();
    *succeeded = m_application && m_application->MacroPlayerStepFailed() ? VARIANT_FALSE : VARIANT_TRUE;
    // The document may have closed while the macro ran.
    return m_document == document ? hr : E_FAIL;
}

HRESULT DKymarDocumentWrapper::StartSampling(double time, VARIANT_BOOL waitForSamplingEnd)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    // Held for the same reason as in PlayMacro: the last client may release this object while
    // messages are pumped below.
    COMPtr<IUnknown> keep(Identity());
    const HRESULT hr = document->Sample(time);
    // With a time of 0 the run has no end of its own, so this wait lasts until a pumped message
    // stops the sampling or closes the document.
    if (waitForSamplingEnd && m_application) {
        // Each pass checks the binding first: the document may have closed meanwhile.
        while (m_document == document && document->IsSampling())
            m_application->PumpWaitingMessages();
        if (m_document != document)
            return E_FAIL;
    }
    return hr;
}

HRESULT DKymarDocumentWrapper::StopSampling()
{
    AutomationDocument* document = EnsureBound();
    return document ? document->StopSampling() : E_FAIL;
}

HRESULT DKymarDocumentWrapper::AddToDataPad()
{
    AutomationDocument* document = EnsureBound();
    return document ? document->AddToDataPad() : E_FAIL;
}

HRESULT DKymarDocumentWrapper::NumberOfRecords(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    int32_t records = 0;
    const HRESULT hr = document->Recording().GetNumRecords(&records);
    *count = records;
    return hr;
}

HRESULT DKymarDocumentWrapper::NumberOfChannels(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    *count = document->NumChannels();
    return S_OK;
}

HRESULT DKymarDocumentWrapper::GetRecordLength(LONG record, LONG* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = 0;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    if (!HasRecord(*document, record))
        return E_INVALIDARG;
    int32_t length = 0;
    const HRESULT hr = document->Recording().GetRecordLength(0, record, &length);
    *ticks = length;
    // Other success codes are flattened to S_OK, so callers see either a failure or S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// Serves the four getters below: end picks the finish over the start, record picks the record over
// the tick. SelectionEndOffset, for instance, passes true and false and gets finish.tick.
HRESULT DKymarDocumentWrapper::ReadSelectionRange(LONG* out, bool end, bool record)
{
    if (!out)
        return E_POINTER;
    *out = kNotRead;
    if (!EnsureBound())
        return E_FAIL;
    if (!m_range)
        return NoSelection();
    // Both positions are preset so that a call which fails without writing them still leaves
    // kNotRead in the result.
    RecordTick start{kNotRead, kNotRead};
    RecordTick finish{kNotRead, kNotRead};
    const HRESULT hr = m_range->GetRangeRecordTicks(&start, &finish);
    const RecordTick& chosen = end ? finish : start;
    *out = record ? chosen.record : chosen.tick;
    return hr;
}

HRESULT DKymarDocumentWrapper::SelectionStartRecord(LONG* record) { return ReadSelectionRange(record, false, true); }
HRESULT DKymarDocumentWrapper::SelectionStartOffset(LONG* offset) { return ReadSelectionRange(offset, false, false); }
HRESULT DKymarDocumentWrapper::SelectionEndRecord(LONG* record) { return ReadSelectionRange(record, true, true); }
HRESULT DKymarDocumentWrapper::SelectionEndOffset(LONG* offset) { return ReadSelectionRange(offset, true, false); }

HRESULT DKymarDocumentWrapper::SetSelectionRange(LONG startRecord, LONG startRecordOffset, LONG endRecord,
                                                 LONG endRecordOffset)
{
    if (!EnsureBound())
        return E_FAIL;
    if (!m_range)
        return NoSelection();
    // RecordTick holds the tick first, the reverse of the parameter order: record 2 at offset 500
    // becomes {500, 2}.
    const RecordTick start{startRecordOffset, startRecord};
    const RecordTick end{endRecordOffset, endRecord};
    return m_range->SetRangeRecordTicks(&start, &end);
}

HRESULT DKymarDocumentWrapper::IsChannelSelected(LONG chan, VARIANT_BOOL* selected)
{
    if (!selected)
        return E_POINTER;
    *selected = VARIANT_FALSE;
    if (!EnsureBound())
        return E_FAIL;
    if (!m_range)
        return NoSelection();
    return m_range->IsChannelSelected(chan, selected);
}

// Relies on the caller having checked m_selection; SelectChannel does so before either call.
HRESULT DKymarDocumentWrapper::SelectChannelWith(AutomationDocument&, LONG chan, bool select)
{
    // No extent selects over the current time range; an empty one deselects.
    const ChannelExtent none{};
    return m_selection->SelectChannel(chan, select ? nullptr : &none);
}

HRESULT DKymarDocumentWrapper::SelectChannel(LONG chan, VARIANT_BOOL select)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    // A selection that cannot tell its channels and time is none a caller could use.
    if (!m_selection || !m_range)
        return NoSelection();
    // Channels count from 0, and -1 stands for all channels in use.
    if (chan < -1)
        return E_INVALIDARG;
    const int32_t channels = document->NumChannels();
    if (chan == -1) {
        // The smaller count keeps the loop within channels that exist: with 8 channels of which 4
        // are in use, 0 to 3 are set.
        const int32_t count = std::min(channels, document->NumChannelsInUse());
        if (count < 1)
            return E_FAIL;
        HRESULT hr = S_OK;
        for (LONG c = 0; c < count; ++c)
            hr = SelectChannelWith(*document, c, select != VARIANT_FALSE);
        return hr;
    }
    // A single channel is checked against all channels, not just those in use, so an unused one
    // can be selected too.
    if (chan >= channels)
        return E_INVALIDARG;
    return SelectChannelWith(*document, chan, select != VARIANT_FALSE);
}

HRESULT DKymarDocumentWrapper::ResetSelection()
{
    if (!EnsureBound())
        return E_FAIL;
    if (!m_selection || !m_range)
        return NoSelection();
    return m_selection->Clear();
}

HRESULT DKymarDocumentWrapper::SelectRecord(LONG record)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    if (!m_range)
        return NoSelection();
    int32_t records = 0;
    document->Recording().GetNumRecords(&records);
    if (record < 0 || record >= records)
        return E_INVALIDARG;
    int32_t length = 0;
    document->Recording().GetRecordLength(0, record, &length);
    // The range covers the whole record: record 2 with 1000 ticks gives {0, 2} to {1000, 2}.
    const RecordTick start{0, record};
    const RecordTick end{length, record};
    // The time range has to be set first, because selecting a channel without an extent takes the
    // current time range.
    if (HRESULT hr = m_range->SetRangeRecordTicks(&start, &end); FAILED(hr))
        return hr;
    // Fails when no channel is in use, and the new time range stays set even then.
    return SelectChannel(-1, VARIANT_TRUE);
}

HRESULT DKymarDocumentWrapper::AppendFile(BSTR filePath)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    return document->AppendFile(TextOf(filePath)) ? S_OK : E_FAIL;
}

HRESULT DKymarDocumentWrapper::ImportMacros(BSTR filePath)
{
    AutomationDocument* document = EnsureBound();
    return document ? document->LoadSettingsFromFile(TextOf(filePath)) : E_FAIL;
}

HRESULT DKymarDocumentWrapper::GetRecordStartDate(LONG rec, VARIANT_BOOL ut, DATE* date)
{
    if (!date)
        return E_POINTER;
    *date = 0;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    if (!HasRecord(*document, rec))
        return E_INVALIDARG;
    const RecordTick first{0, rec};
    // Preset with 0xFFFF in its upper half, so a conversion that reports success without writing a
    // position is still caught by the segment check.
    uint32_t position = 0xFFFF0000;
    if (FAILED(document->Recording().RecordTickToPositionEx(&first, &position)) || (position >> 16) == kNoSegment)
        return E_INVALIDARG;
    return document->Recording().GetPositionTime(position, ut ? 1 : 0, date);
}

HRESULT DKymarDocumentWrapper::GetRecordSecsPerTick(LONG rec, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0;
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    if (!HasRecord(*document, rec))
        return E_INVALIDARG;
    return document->Recording().GetRecordSecsPerTick(0, rec, seconds);
}

// Makes the Data Pad when the document has none, so even a read through the methods below can
// create it. Null means there is no document or no Data Pad to be had, and those methods turn it
// into NoDataPad.
DataPadFace* DKymarDocumentWrapper::BoundDataPad()
{
    AutomationDocument* document = EnsureBound();
    return document ? document->DataPad(true) : nullptr;
}

HRESULT DKymarDocumentWrapper::GetDataPadCurrentValue(LONG col, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // Sets the variant to VT_EMPTY, which is what the caller keeps when the read fails. It does
    // not free earlier contents, so the argument is treated as pure output.
    VariantInit(value);
    DataPadFace* pad = BoundDataPad();
    if (!pad)
        return NoDataPad();
    // Automation counts columns from 1 and the Data Pad from 0, so column 1 is passed as 0.
    // Recalculating first brings the column up to date before its top value is read.
    pad->RecalculateColumn(col - 1);
    String text;
    double number = 0;
    const HRESULT hr = pad->TopValue(col - 1, text, number);
    // S_FALSE marks a text and must be tested first, because SUCCEEDED is true for it as well. The
    // code is also returned, so a caller sees S_FALSE for text and must not take it for failure.
    if (hr == S_FALSE) {
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text.c_str());
    } else if (SUCCEEDED(hr)) {
        value->vt = VT_R8;
        value->dblVal = number;
    }
    return hr;
}

HRESULT DKymarDocumentWrapper::GetDataPadColumnFuncName(LONG col, BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    DataPadFace* pad = BoundDataPad();
    if (!pad)
        return NoDataPad();
    String text;
    // After a failure the caller gets an empty string along with the error code, not null.
    const HRESULT hr = pad->ColumnFunctionName(col - 1, text);
    *name = SysAllocString(SUCCEEDED(hr) ? text.c_str() : u"");
    return hr;
}

HRESULT DKymarDocumentWrapper::GetDataPadColumnUnit(LONG col, BSTR* unit)
{
    if (!unit)
        return E_POINTER;
    *unit = nullptr;
    DataPadFace* pad = BoundDataPad();
    if (!pad)
        return NoDataPad();
    String text;
    const HRESULT hr = pad->ColumnUnit(col - 1, text);
    *unit = SysAllocString(SUCCEEDED(hr) ? text.c_str() : u"");
    return hr;
}

HRESULT DKymarDocumentWrapper::GetDataPadColumnChannel(LONG col, LONG* channel)
{
    if (!channel)
        return E_POINTER;
    *channel = 0;
    DataPadFace* pad = BoundDataPad();
    if (!pad)
        return NoDataPad();
    int32_t found = 0;
    const HRESULT hr = pad->ColumnChannel(col - 1, found);
    // A failed lookup leaves the 0 set above, which is also a valid channel number, so callers
    // must check the result.
    if (SUCCEEDED(hr))
        *channel = found;
    return hr;
}

HRESULT DKymarDocumentWrapper::SetArithChanCalc(LONG chan, BSTR arithExpressionIn, BSTR unitsNameIn,
                                                LONG decimalPlaces, double scaleTop, double scaleBottom,
                                                TSetChanCalcFlags chanCalcFlags)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    // With an empty expression both stay as they are, and the message goes out with class id 0 and
    // no settings.
    TQuonId classId = 0;
    COMPtr<IPersistObject> settings;
    String expression = TextOf(arithExpressionIn);
    if (!expression.IsEmpty()) {
        // Two ids of one family are in play: index 0 travels in the message, while index 1 names
        // the object created below to hold the settings.
        classId = QuonIdOf(kArithmeticCalcFamily, 0);
        IObjectFactory* factory = GetObjectFactory();
        COMPtr<ISetCalcFromString> setter;
        // Without the arithmetic module there is nothing to set: the channel stays as it is.
        if (!factory ||
            FAILED(factory->CreateObject(nullptr, QuonIdOf(kArithmeticCalcFamily, 1), IPersistObject::iid,
                                         settings.ClearForOutputVoid())) ||
            !settings || FAILED(settings->QueryInterface(ISetCalcFromString::iid, setter.ClearForOutputVoid())))
            return E_FAIL;
        String units = TextOf(unitsNameIn);
        // SetAll takes the scale limits before the decimal places, the reverse of this method's
        // own order; mixing them up would compile, since the numbers convert silently.
        setter->SetAll(expression.Interface(), units.Interface(), scaleTop, scaleBottom, decimalPlaces,
                       static_cast<int32_t>(chanCalcFlags));
    }
    COMPtr<IMessage> message;
    auto* made = new SetChanCalcMsg(static_cast<ULONG>(chan), classId, settings.get());
    // The new message has no owner until this query stores a counted reference in the smart
    // pointer, which then releases it on return. If the query fails, nothing owns the message and
    // it has to be deleted by hand.
    if (FAILED(made->QueryInterface(IMessage::iid, message.ClearForOutputVoid()))) {
        delete made;
        return E_FAIL;
    }
    const HRESULT sent = document->SendDocumentMessage(message.get());
    return FAILED(sent) ? sent : S_OK;
}

HRESULT DKymarDocumentWrapper::SetChannelName(LONG chan, BSTR nameIn)
{
    AutomationDocument* document = EnsureBound();
    if (!document)
        return E_FAIL;
    const String name = TextOf(nameIn);
    // A null or empty name is refused, so this call cannot clear a channel's name.
    if (name.IsEmpty())
        return E_FAIL;
    return document->SetChannelName(chan, name);
}

HRESULT DKymarDocumentWrapper::AddCommentAtSelection(BSTR comment, LONG channel)
{
    AutomationDocument* document = EnsureBound();
    return document ? document->AddCommentAtSelection(TextOf(comment), channel) : E_FAIL;
}

// ---- IPersistFile -------------------------------------------------------------------------

HRESULT DKymarDocumentWrapper::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = kDataFileClassId;
    return S_OK;
}

// S_OK means unsaved changes and S_FALSE none, as IPersistFile defines it. Both pass SUCCEEDED, so
// callers must compare with the exact code.
HRESULT DKymarDocumentWrapper::IsDirty()
{
    AutomationDocument* document = EnsureBound();
    return document && document->IsDirty() ? S_OK : S_FALSE;
}

HRESULT DKymarDocumentWrapper::Load(LPCOLESTR path, DWORD)
{
    const String file(path ? path : u"");
    uint32_t templateFlags = 0;
    // A path is opened when a template matches it and that template does not carry the refusing
    // flag; the document type is thus settled before anything is created.
    if (!file.IsEmpty() && m_manager && m_manager->MatchTemplateByPath(file, templateFlags) &&
        !(templateFlags & kTemplateRefusesAutomation))
        if (AutomationDocument* made = m_manager->CreateDocument(file, kCreatedForAutomation))
            BindTo(made);
    // Checks m_document directly instead of calling EnsureBound, so a failed load does not leave
    // an empty new document behind.
    if (!m_document)
        return STG_E_READFAULT;
    m_document->AttachWrapper(Identity());
    return S_OK;
}

// Saving through IPersistFile is not offered; clients save with the automation methods Save and
// SaveAs.
HRESULT DKymarDocumentWrapper::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }
HRESULT DKymarDocumentWrapper::SaveCompleted(LPCOLESTR) { return S_OK; }

HRESULT DKymarDocumentWrapper::GetCurFile(LPOLESTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    // Reads the binding as it is, so asking for the current file never creates a document.
    if (!m_document)
        return E_FAIL;
    BSTR text = nullptr;
    String name = SUCCEEDED(m_document->GetPath(&text)) ? TakeText(text) : String();
    // A document without a path is reported by its title. TakeText has already freed the first
    // text, so the variable can be reused.
    if (name.IsEmpty() && SUCCEEDED(m_document->GetTitle(&text)))
        name = TakeText(text);
    if (name.IsEmpty())
        return E_FAIL;
    // Counts the terminator and two bytes per character: a name of 10 characters needs 22 bytes.
    const size_t bytes = (static_cast<size_t>(name.Length()) + 1) * sizeof(char16_t);
    // The COM task allocator is required, since the caller frees the result with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(name.c_str(), name.c_str() + name.Length() + 1, copy);
    *path = copy;
    return S_OK;
}

// ---- IOleItemContainer --------------------------------------------------------------------

HRESULT DKymarDocumentWrapper::ParseDisplayName(IBindCtx*, LPOLESTR displayName, ULONG* eaten, IMoniker** moniker)
{
    if (!moniker || !eaten)
        return E_POINTER;
    *moniker = nullptr;
    *eaten = 0;
    if (!displayName || !displayName[0])
        return MK_E_SYNTAX;
    // The first character is the item delimiter.
    const String item(displayName + 1);
    // Parsed just to reject bad names early. The moniker carries the text itself, which GetObject
    // parses again.
    ItemMonikerContents contents;
    if (FAILED(ParseItemMonikerString(item, contents)))
        return MK_E_SYNTAX;
    // The delimiter goes in separately, so the item text is stored without it. The name is
    // consumed whole or not at all: "!abc" reports 4 characters eaten.
    if (HRESULT hr = CreateItemMoniker(u"!", item.c_str(), moniker); FAILED(hr))
        return hr;
    *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(displayName));
    return S_OK;
}

HRESULT DKymarDocumentWrapper::EnumObjects(DWORD, IEnumUnknown** objects)
{
    if (objects)
        *objects = nullptr;
    return E_NOTIMPL;
}

HRESULT DKymarDocumentWrapper::LockContainer(BOOL lock)
{
    HRESULT hr = S_OK;
    // The count exists to recognise an unlock without a lock before it: lock, unlock, unlock gives
    // S_OK, S_OK, E_FAIL.
    if (lock)
        ++m_locks;
    else if (m_locks > 0)
        --m_locks;
    else
        hr = E_FAIL;
    CoLockObjectExternal(Identity(), lock, TRUE);
    return hr;
}

HRESULT DKymarDocumentWrapper::GetObject(LPOLESTR item, DWORD speed, IBindCtx*, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Exceptions must not cross a COM call. An XKel passes on its own code, and anything else is
    // reported as an item that was not found.
    try {
        return LookUpItem(String(item ? item : u""), speed, riid, object);
    } catch (const XKel& failure) {
        return failure.Code();
    } catch (...) {
        return MK_E_NOOBJECT;
    }
}

HRESULT DKymarDocumentWrapper::LookUpItem(const String& item, DWORD speed, REFIID riid, void** object)
{
    // Does not call EnsureBound: an item name refers to data in an existing document, and a new
    // one would have nothing to offer.
    AutomationDocument* document = m_document;
    if (!document)
        return MK_E_NOOBJECT;
    ItemMonikerContents contents; // its options start as the dialog's defaults
    const HRESULT parsed = ParseItemMonikerString(item, contents);
    if (SUCCEEDED(parsed) && contents.kind == ItemMonikerContents::Kind::Selection) {
        uint32_t start = 0;
        uint32_t end = 0;
        // The name gives its range in seconds, while the data object works with positions, so the
        // times are converted against the recording first.
        if (FAILED(document->Recording().FindTimeRange(contents.start.GetSeconds(), contents.end.GetSeconds(), &start,
                                                       &end, 0)))
            return MK_E_NOOBJECT;
        COMPtr<Kymar::SelectedData> live =
            Kymar::BuildSelectedData(document->Clipboard(), document->RecordingWindowView(), false);
        if (!live)
            return MK_E_NOOBJECT;
        live->SetRange(start, end);
        live->SetChannelMask(contents.record.channelMask);
        live->SetTextOptions(contents.record);
        live->SetLinkToSelection(contents.bs == u'1');
        // The query gives the caller its own reference, and the local one ends on return. If the
        // interface is not supported, the data object goes away with it.
        return live->QueryInterface(riid, object);
    }
    if (FAILED(parsed))
        return parsed;
    // Making a Data Pad counts as slow. A caller with a time limit is told that the deadline is
    // exceeded and can bind again with BINDSPEED_INDEFINITE.
    if (!document->HasDataPad() && speed != BINDSPEED_INDEFINITE)
        return MK_E_EXCEEDEDDEADLINE;
    DataPadFace* pad = document->DataPad(true);
    if (!pad)
        return MK_E_NOOBJECT;
    const HRESULT hr = pad->RangeDataObject(contents.range, riid, object);
    // The object decides, not the code: without one, even a success code becomes MK_E_NOOBJECT, so
    // a caller never gets success with a null pointer.
    return *object ? hr : MK_E_NOOBJECT;
}

HRESULT DKymarDocumentWrapper::GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void** storage)
{
    if (storage)
        *storage = nullptr;
    return MK_E_NOSTORAGE;
}

// Any name counts as running and is not parsed; whether the item exists shows when GetObject looks
// it up.
HRESULT DKymarDocumentWrapper::IsRunning(LPOLESTR) { return S_OK; }

} // namespace Kel
