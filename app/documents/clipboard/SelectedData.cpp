/*
 * Implements the data object behind a copied selection, backed either by its own copy of the range
 * or by the document's live recording. TakeSnapshot collects the range, times, channels and
 * display settings, and MakeCopy or MakeLive then builds the object around them. From there the
 * snapshot, the text options and the link flag feed both the renderers and the moniker that names
 * the range. A live object follows the document through Notify, which refreshes this state and
 * tells clients that the data changed. When the document closes, the object detaches and drops its
 * document pointer, after which no moniker can be built.
 */
#include "app/documents/clipboard/SelectedData.h"

#include <new>

#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/SettingsServices.h"
#include "base/errors/Errors.h"
#include "base/moniker/ItemMoniker.h"
#include "base/winops/MainWindow.h"
#include "framework/client/QuonAccess.h"
#include "platform/ole/RunningObjectTable.h"

namespace Kymar {
namespace {

// This bit of the time display flags becomes m_timeMode, which goes into the item moniker and the
// source text.
constexpr uint32_t kUniversalTime = 0x40000000;
constexpr UINT kKeepQuestionStyle = 0x124; // Yes/No, second default, question icon
constexpr int kYes = 6;
// Comments events of this many comments or more always count as a change of the data.
constexpr int32_t kManyComments = 100;

// The choice for regional options outlives each object: the process remembers it.
bool& IgnoreRegionalChoice()
{
    static bool ignore = false;
    return ignore;
}

// Without a selection the mask stays 0, so a channel mask combined with it by AND has no channels
// left.
uint32_t SelectedChannelMask(IAutoKymarSelection* selection)
{
    ULONG mask = 0;
    if (selection)
        selection->GetChannelMask(&mask);
    return mask;
}

} // namespace

// Returns false when no data is shown or the times cannot be read; the snapshot may then be partly
// filled and should be discarded. withSelection affects only the channel arrays: the range comes
// from the selection whenever that is a range, and otherwise covers the whole recording.
bool TakeSnapshot(ClipboardDocument& document, IUnknown* view, bool withSelection, SelectionSnapshot& snapshot)
{
    IAutoKymarSelection* selection = document.Selection();
    snapshot.arrays = ChannelArrays();
    uint32_t shownStart = 0;
    uint32_t shownEnd = 0;
    document.FillChannelArrays(view, withSelection ? selection : nullptr, snapshot.arrays, shownStart, shownEnd);
    // The shown limits serve only as a test for emptiness; the snapshot's own range is determined
    // separately below.
    if (shownStart == shownEnd)
        return false;
    KymarMemData& recording = document.Recording();
    VARIANT_BOOL isRange = VARIANT_FALSE;
    ULONG start = 0;
    ULONG end = 0;
    if (selection && SUCCEEDED(selection->IsRange(&isRange)) && isRange && SUCCEEDED(selection->GetRange(&start, &end))) {
        snapshot.start = start;
        snapshot.end = end;
    } else {
        snapshot.start = 0;
        snapshot.end = recording.EndPosition();
    }
    if (FAILED(recording.GetRangeTimeDates(snapshot.start, snapshot.end, &snapshot.startTime, &snapshot.endTime)))
        return false;
    snapshot.displayInfo = document.DisplayInfo();
    snapshot.channelNames = document.HardwareChannelNames();
    snapshot.channelsInUse = document.ChannelsInUse();
    return true;
}

// Takes ownership of the copied range. A null copy gives an empty pointer, because the constructor
// would take null to mean a live object.
Kel::COMPtr<SelectedData> SelectedData::MakeCopy(ClipboardDocument& document, SelectionSnapshot snapshot,
                                                 std::unique_ptr<KymarDataSubRange> copy)
{
    if (!copy)
        return {};
    Kel::COMPtr<SelectedData> made;
    made.Attach(new SelectedData(document, std::move(snapshot), std::move(copy)));
    return made;
}

Kel::COMPtr<SelectedData> SelectedData::MakeLive(ClipboardDocument& document, SelectionSnapshot snapshot)
{
    Kel::COMPtr<SelectedData> made;
    made.Attach(new SelectedData(document, std::move(snapshot), nullptr));
    return made;
}

// The presence of a copy decides the object's mode for life: GetRecording() reads from the copy if
// there is one, and otherwise from the document's recording through m_live.
SelectedData::SelectedData(ClipboardDocument& document, SelectionSnapshot snapshot,
                           std::unique_ptr<KymarDataSubRange> copy)
    : m_document(&document), m_snapshot(std::move(snapshot)), m_copy(std::move(copy))
{
    if (m_copy)
        m_copy->SetChannelNames(m_snapshot.channelNames);
    else
        m_live = &document.Recording();
    // The selection is cloned, so later changes in the document do not alter which channels this
    // object considers selected.
    if (IAutoKymarSelection* selection = document.Selection())
        selection->Clone(m_selection.ClearForOutput());
    m_start = m_snapshot.start;
    m_end = m_snapshot.end;
    m_timeFormat = static_cast<uint32_t>(*m_snapshot.displayInfo.TimeDisplay());
    // Example: flags of 0x40000001 set the mode and 0x00000001 leaves it off.
    m_timeMode = (m_timeFormat & kUniversalTime) != 0;
    CreateInner(Identity());
    if (ISubject* subject = document.Subject()) {
        m_subject = subject;
        subject->AttachObserver(static_cast<IObserver*>(this));
        m_observing = !m_copy;
    }
}

// OnDocumentClosing clears m_observing when it detaches, so the observer is not removed twice.
SelectedData::~SelectedData()
{
    if (m_observing && m_subject)
        m_subject->DetachObserver(static_cast<IObserver*>(this));
}

// IUnknown is answered with the IDataObject pointer each time, because COM compares objects by
// that pointer and this class has several bases that could supply one. An unknown interface clears
// the output before returning.
HRESULT SelectedData::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IDataObject::iid)
        *object = static_cast<IDataObject*>(this);
    else if (riid == IQuonDataObject::iid)
        *object = static_cast<IQuonDataObject*>(this);
    else if (riid == IOleObject::iid)
        *object = static_cast<IOleObject*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG SelectedData::AddRef() { return static_cast<ULONG>(++m_refs); }

// The count restarts at -1073741823 during destruction. An AddRef and Release pair then moves it
// to -1073741822 and back, never through 0, so delete runs once.
ULONG SelectedData::Release()
{
    if (--m_refs != 0)
        return static_cast<ULONG>(m_refs);
    // Calls made while it goes must not delete it a second time.
    m_refs = static_cast<int32_t>(0xC0000001);
    delete this;
    return 0;
}

// Asks whether the data should stay on the clipboard. Any answer other than Yes is reported as
// false, and No is the preset answer.
HRESULT SelectedData::KeepOnExit(VARIANT_BOOL* keep)
{
    if (!keep)
        return E_POINTER;
    Kel::MessageBoxCall call;
    call.owner = Kel::GetAppMainWindow();
    call.text = ClipboardText(kIdsKeepOnClipboard);
    call.caption = Services().ApplicationName();
    call.style = kKeepQuestionStyle;
    call.defaultAnswer = 7; // No
    *keep = Kel::AppMessageBox(call) == kYes ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- IOleObject -------------------------------------------------------------------------

HRESULT SelectedData::SetClientSite(IOleClientSite*) { return S_OK; }

// This and the other unsupported getters below still clear their output, so a caller that ignores
// the result does not use a stray pointer.
HRESULT SelectedData::GetClientSite(IOleClientSite** site)
{
    if (site)
        *site = nullptr;
    return E_NOTIMPL;
}

HRESULT SelectedData::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
HRESULT SelectedData::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT SelectedData::GetClipboardData(DWORD, IDataObject** data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

HRESULT SelectedData::EnumVerbs(IEnumOLEVERB** verbs)
{
    if (verbs)
        *verbs = nullptr;
    return E_NOTIMPL;
}

// Rendering reads the recording when a format is requested, so there is no cached state to bring
// up to date.
HRESULT SelectedData::Update() { return S_OK; }
HRESULT SelectedData::IsUpToDate() { return S_OK; }

// This is the same class that KymarDataAsLink writes after the moniker and that the link source
// descriptor carries, so all three must change together.
HRESULT SelectedData::GetUserClassID(CLSID* classId)
{
    if (!classId)
        return E_INVALIDARG;
    *classId = kLinkClassId;
    return S_OK;
}

HRESULT SelectedData::SetExtent(DWORD, SIZEL*) { return E_NOTIMPL; }
HRESULT SelectedData::GetExtent(DWORD, SIZEL*) { return E_NOTIMPL; }
// The OLE advise holder belongs to the base, which offers no way to take a sink out.
HRESULT SelectedData::Unadvise(DWORD) { return E_NOTIMPL; }

HRESULT SelectedData::EnumAdvise(IUnknown** enumerator)
{
    if (enumerator)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT SelectedData::SetColorScheme(tagLOGPALETTE*) { return E_NOTIMPL; }

// ---- Options and monikers ---------------------------------------------------------------

KymarMemData& SelectedData::GetRecording() const { return m_copy ? m_copy->Recording() : *m_live; }

uint32_t SelectedData::DisplayTimeFormat() const { return m_timeFormat; }

// Settles the text options once and returns whether the user confirmed. Later calls return true at
// once, so several formats rendered from one object raise one dialog. A recording without channels
// also returns true, but leaves the options unset. With no dialog installed, the defaults count as
// confirmed.
bool SelectedData::ChooseTextOptions(HWND window, bool withLinkChoice)
{
    if (m_optionsSet)
        return true;
    KymarMemData& recording = GetRecording();
    if (recording.ChannelCount() == 0)
        return true;
    m_options.channelCount = recording.ChannelCount();
    SelectionRecord& record = m_options.record;
    record = SelectionRecord();
    // Starts with the channels that both have data in the range and are selected: 0111 in the
    // range and 0101 selected give 0101.
    record.channelMask = recording.GetChannelMaskInRange(RenderStart(), RenderEnd()) & SelectedChannelMask(m_selection);
    record.ignoreRegional = IgnoreRegionalChoice();
    bool link = m_linkToSelection;
    bool confirmed = true;
    // The dialog edits the record in place. A null link pointer tells it that the choice of link
    // mode is not offered, and the current mode then stays.
    if (const auto& choose = GetClipboardServices().chooseTextOptions)
        confirmed = choose(window, ClipboardText(kIdsTextOptionsCaption), record, m_options.channelCount,
                           withLinkChoice ? &link : nullptr);
    // Only a confirmed choice is remembered for objects created later.
    if (confirmed)
        IgnoreRegionalChoice() = record.ignoreRegional;
    WriteChannelFlags();
    // The link flag must be stored before RebuildMoniker, which encodes it in the item.
    m_linkToSelection = link;
    m_optionsSet = true;
    RebuildMoniker();
    return confirmed;
}

// Spreads the channel mask over the snapshot's flags, which the page picture uses. With 4
// channels, mask 0101 gives on, off, on, off. The list never gets shorter than it was, and a
// negative channel count is treated as 0.
void SelectedData::WriteChannelFlags()
{
    std::vector<bool>& flags = m_snapshot.arrays.flags;
    const size_t count = std::max<size_t>(flags.size(), static_cast<size_t>(std::max(m_options.channelCount, 0)));
    flags.assign(count, false);
    // The mask has 32 bits and shifting by 32 or more is undefined, so channels beyond that stay
    // off.
    for (size_t i = 0; i < count && i < 32; ++i)
        flags[i] = (m_options.record.channelMask >> i) & 1;
}

// Joins the document's moniker with an item describing times, channels, time mode, options and
// link flag. Call it after changing one of these. If a step fails, the previous moniker is kept.
void SelectedData::RebuildMoniker()
{
    if (!m_document)
        return;
    Kel::COMPtr<IMoniker> item;
    const char16_t bs = m_linkToSelection ? u'1' : u'0';
    if (FAILED(MakeItemMoniker(m_snapshot.startTime, m_snapshot.endTime, m_options.record.channelMask, m_timeMode,
                                      &m_options.record, &bs, item.ClearForOutput())))
        return;
    Kel::COMPtr<IMoniker> own;
    if (FAILED(m_document->GetMoniker(own.ClearForOutput())))
        return;
    Kel::COMPtr<IMoniker> composed;
    if (SUCCEEDED(ComposeMoniker(own.get(), item.get(), composed.ClearForOutput())))
        m_moniker = std::move(composed);
}

// Builds the moniker on first use if nothing has built it yet. The output is null on each failure
// past the pointer check, and a closed document gives E_FAIL.
HRESULT SelectedData::GetLinkMoniker(IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    if (!m_document)
        return E_FAIL;
    if (!m_moniker)
        RebuildMoniker();
    return m_moniker ? m_moniker.CopyTo(moniker) : E_FAIL;
}

// Exceptions become E_FAIL here; the descriptor renderer then goes on with an empty source text.
HRESULT SelectedData::GetSourceText(Kel::String& text)
{
    try {
        return FormatSelectionText(m_snapshot.startTime, m_snapshot.endTime, m_options.record.channelMask, m_timeMode,
                                   text);
    } catch (...) {
        return E_FAIL;
    }
}

// The positions are stored first because RefreshTimes reads them to look up the matching times.
void SelectedData::SetRange(uint32_t start, uint32_t end)
{
    m_start = start;
    m_end = end;
    RefreshTimes();
}

// The channel count is refreshed before the flags are written, since it determines how many flags
// there are.
void SelectedData::SetChannelMask(uint32_t mask)
{
    m_options.record.channelMask = mask;
    m_options.channelCount = GetRecording().ChannelCount();
    WriteChannelFlags();
}

// Takes over everything but the channel mask, which SetChannelMask governs; the mask inside the
// given record is ignored.
void SelectedData::SetTextOptions(const SelectionRecord& record)
{
    const uint32_t mask = m_options.record.channelMask;
    m_options.record = record;
    m_options.record.channelMask = mask;
    // The link's client chose them when it made the link: no dialog in this program.
    m_optionsSet = true;
}

// The flag is part of the item moniker, so changing it without a rebuild would leave clients with
// the old mode.
void SelectedData::SetLinkToSelection(bool link)
{
    m_linkToSelection = link;
    RebuildMoniker();
}

// Works through local values so that a failed lookup leaves the earlier times in place.
void SelectedData::RefreshTimes()
{
    TimeDate start;
    TimeDate end;
    if (SUCCEEDED(GetRecording().GetRangeTimeDates(m_start, m_end, &start, &end))) {
        m_snapshot.startTime = start;
        m_snapshot.endTime = end;
    }
}

// Passes the new full moniker to the object's clients. If the rebuild fails, the previous moniker
// is passed again.
void SelectedData::RenameTo()
{
    RebuildMoniker();
    if (m_moniker)
        SetMoniker(OLEWHICHMK_OBJFULL, m_moniker.get());
}

// ---- Observing the document -------------------------------------------------------------

HRESULT SelectedData::RegisterEvents(ISubject* registrar)
{
    if (!registrar)
        return E_POINTER;
    IObserver* self = static_cast<IObserver*>(this);
    for (TQuonId id : {kDocumentClosingEvent, kDocumentNameChangedEvent, kDocumentFileChangedEvent})
        registrar->RegisterEvent(self, id, 0);
    for (uint16_t n : {kSelectionChanged, kDataChanged, kUnitSettingsChanged, kDisplayChanged, kCommentsAppeared})
        registrar->RegisterEvent(self, KymarDocEventId(n), 0);
    return S_OK;
}

HRESULT SelectedData::Notify(ISubject*, TQuonId eventId, ULONG, void* data)
{
    // The document may be closed by what this object does for the event.
    Kel::COMPtr<SelectedData> keep(this);
    if (eventId == kDocumentClosingEvent) {
        OnDocumentClosing();
        return S_OK;
    }
    if (eventId == kDocumentNameChangedEvent || eventId == kDocumentFileChangedEvent) {
        if (m_document) {
            // The document renews its own registration before this object composes a moniker from
            // the document's one.
            m_document->RenewMonikerRegistration();
            RenameTo();
        }
        return S_OK;
    }
    // The events below concern live contents. A copy has fixed data and skips them, as does an
    // object whose document has closed.
    if (!m_document || !m_live)
        return S_OK;
    if (eventId == KymarDocEventId(kSelectionChanged)) {
        OnSelectionChanged();
    } else if (eventId == KymarDocEventId(kCommentsAppeared)) {
        OnCommentsAppeared(static_cast<const CommentsEventData*>(data));
    } else if (eventId == KymarDocEventId(kUnitSettingsChanged)) {
        // Unit settings can affect the channel names as well as the display, so both are reloaded
        // before clients are told to fetch again.
        m_snapshot.channelNames = m_document->HardwareChannelNames();
        m_snapshot.displayInfo = m_document->DisplayInfo();
        NotifyDataChanged();
    } else if (eventId == KymarDocEventId(kDisplayChanged)) {
        m_snapshot.displayInfo = m_document->DisplayInfo();
        NotifyDataChanged();
    } else if (eventId == KymarDocEventId(kDataChanged)) {
        OnDataChanged();
    }
    return S_OK;
}

// Stops observing first, then closes the object and cuts off remote clients. The document pointer
// is cleared last, so it is still valid while Close runs; the reference held by Notify keeps this
// object alive until then.
void SelectedData::OnDocumentClosing()
{
    if (m_observing && m_subject) {
        m_subject->DetachObserver(static_cast<IObserver*>(this));
        m_observing = false;
    }
    Close(0);
    CoDisconnectObject(Identity(), 0);
    m_document = nullptr;
}

// Moves a link that follows the selection to the new range. An empty selection is ignored, so the
// link keeps its last range instead of covering nothing.
void SelectedData::OnSelectionChanged()
{
    if (!m_linkToSelection)
        return;
    IAutoKymarSelection* current = m_document->Selection();
    VARIANT_BOOL any = VARIANT_FALSE;
    if (!current || FAILED(current->HasSelection(&any)) || !any)
        return;
    Kel::COMPtr<IAutoKymarSelection> copy;
    if (FAILED(current->Clone(copy.ClearForOutput())))
        return;
    m_selection = std::move(copy);
    // Filled separately so that a failed snapshot does not overwrite the one in use.
    SelectionSnapshot fresh;
    if (!TakeSnapshot(*m_document, m_document->RecordingWindowView(), true, fresh))
        return;
    m_snapshot = std::move(fresh);
    m_start = m_snapshot.start;
    m_end = m_snapshot.end;
    m_options.channelCount = GetRecording().ChannelCount();
    // The mask depends on the new range and the new selection, so both are in place by now. The
    // flags and moniker derive from the mask and must follow it, and clients are notified only
    // when everything agrees.
    m_options.record.channelMask = GetRecording().GetChannelMaskInRange(m_start, m_end) & SelectedChannelMask(m_selection);
    WriteChannelFlags();
    RebuildMoniker();
    NotifyDataChanged();
    if (m_moniker)
        SetMoniker(OLEWHICHMK_OBJFULL, m_moniker.get());
}

// Only kinds 0 and 2 are considered. A batch of 100 or more is reported without looking at
// positions; a smaller one needs at least one comment inside the range, limits included. For a
// range of 1000 to 2000, a comment at 2000 counts and one at 2001 does not.
void SelectedData::OnCommentsAppeared(const CommentsEventData* data)
{
    if (!data || (data->kind != 0 && data->kind != 2))
        return;
    bool inRange = data->count >= kManyComments;
    // The search ends at the first match and skips null entries and comments whose position cannot
    // be read.
    for (int32_t i = 0; !inRange && data->comments && i < data->count; ++i) {
        uint32_t position = 0;
        if (data->comments[i] && SUCCEEDED(data->comments[i]->GetPosition(&position)))
            inRange = position >= m_start && position <= m_end;
    }
    if (inRange)
        NotifyDataChanged();
}

// Refreshes the channel information, then finds the range again. A fixed link is anchored by the
// snapshot's times, so its positions are looked up anew; a link that follows the selection gets
// its positions from OnSelectionChanged instead.
void SelectedData::OnDataChanged()
{
    m_snapshot.channelNames = m_document->HardwareChannelNames();
    m_snapshot.channelsInUse = m_document->ChannelsInUse();
    if (!m_linkToSelection) {
        // The link keeps covering the same time span after edits.
        uint32_t start = 0;
        uint32_t end = 0;
        // The results are taken over only on success, so a failed search keeps the old positions,
        // and clients are notified in either case.
        if (SUCCEEDED(GetRecording().FindTimeRange(m_snapshot.startTime.GetSeconds(), m_snapshot.endTime.GetSeconds(),
                                                   &start, &end, 0))) {
            m_start = start;
            m_end = end;
        }
    }
    NotifyDataChanged();
}

} // namespace Kymar
