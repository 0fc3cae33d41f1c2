/*
 * Carries a find request from its stored form to a new selection. The request serialises itself
 * with Write and Read and is fetched from the document's settings registrar by StoredFindRequest.
 * RunStoredFind then works in a fixed order: it settles the channel, direction and starting
 * position, calls the criterion's Find, and turns the hit into a selection according to the
 * selection mode. The view placer, if one is set, runs last because it needs the finished
 * selection.
 */
#include "app/editing/find/FindRequest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/repeat/RecordPositions.h"
#include "app/editing/repeat/RepeatSearch.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/client/messages/PayloadCodec.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Kymar {

namespace {

QuonPersistClass<FindDlgMessage> gFindDlgMessageClass;

// A function-local static exists from its first use, so the placer can be set during another
// file's static initialisation. It stays empty until SetFindViewPlacer fills it.
FindViewPlacer& ViewPlacer()
{
    static FindViewPlacer placer;
    return placer;
}

constexpr double kSelectionTop = 32000.0;
constexpr double kSelectionBottom = -32000.0;

Kel::String Blanked(const Kel::String& text, char16_t from, char16_t to)
{
    Kel::String copy = text;
    copy.ReplaceChar(from, to);
    return copy;
}

// The read's result is dropped here, so callers must test the stream with StreamGood before they
// rely on the values.
ULONG ReadWord(IBinInStream* stream)
{
    ULONG word = 0;
    stream->ReadWord32(&word);
    return word;
}

// Makes [a, b] the document's selection on the channel (-1: every channel), announced once.
void SelectRange(DKymarDocument& document, uint32_t a, uint32_t b, int32_t channel)
{
    IAutoKymarSelection* selection = document.GetDocumentSelection();
    if (!selection)
        return;
    selection->BeginUpdate();
    selection->Clear();
    // The ends may come in either order: a backward find in mode 2 passes the old edge first and
    // the earlier hit second.
    selection->SetRange(std::min(a, b), std::max(a, b));
    const ChannelExtent extent{kSelectionTop, kSelectionBottom};
    if (channel >= 0) {
        selection->SelectChannel(channel, &extent);
    } else {
        const int32_t channels = document.GetMemData() ? document.GetMemData()->ChannelCount() : 0;
        for (int32_t c = 0; c < channels; ++c)
            selection->SelectChannel(c, &extent);
    }
    selection->EndUpdate(VARIANT_TRUE);
}

// The time span of mode 1 around p, in p's record.
void SelectSpan(DKymarDocument& document, IKymarData2* data, uint32_t p, int32_t region, double seconds,
                int32_t channel)
{
    RecordTick at;
    if (!RepeatSearch::ToRecordTick(data, p, at)) {
        if (IAutoKymarSelection* selection = document.GetDocumentSelection())
            selection->Clear();
        return;
    }
    const double dt = RepeatSearch::SecondsPerTick(data, SegmentOf(p));
    // Rounds up to whole ticks: 0.0025 s at 0.001 s per tick gives 3. A zero, negative or
    // non-finite span gives 0, and the cap on the next line keeps the cast to an integer in range.
    const double ticks = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds / dt) : 0;
    const int64_t n = static_cast<int64_t>(std::min(ticks, 2147483647.0));
    const int64_t t = at.tick;
    const int64_t length = RepeatSearch::RecordLength(data, at.record);
    int64_t a = t, b = t;
    switch (region) {
    case FindDialogData::kAfter: b = std::min(t + n, length); break;
    case FindDialogData::kBefore: a = std::max<int64_t>(t - n, 0); break;
    // Centres the span, with the odd tick going after the hit: n = 5 at tick 100 gives 98 to 103.
    // Near a record's edge the span is cut, not shifted, so tick 1 gives 0 to 4. Unknown region
    // values land here too, as Read does not check them.
    default:
        a = std::max<int64_t>(t - n / 2, 0);
        b = std::min(t + (n + 1) / 2, length);
        break;
    }
    const uint32_t start = RepeatSearch::ToPosition(data, RecordTick{static_cast<int32_t>(a), at.record}, kNoPosition);
    const uint32_t end = RepeatSearch::ToPosition(data, RecordTick{static_cast<int32_t>(b), at.record}, kNoPosition);
    if (start == kNoPosition || end == kNoPosition) {
        if (IAutoKymarSelection* selection = document.GetDocumentSelection())
            selection->Clear();
        return;
    }
    SelectRange(document, start, end, channel);
}

// Asks the factory first and falls back to the built-in class objects. The fallback takes the low
// 16 bits of the id as the criterion's number, then compares the whole id, so a foreign id with
// the same low bits is not mistaken for a built-in one. An unknown criterion gets flags 0.
uint32_t FlagsOf(IKymarFind* criterion)
{
    TQuonId id = 0;
    criterion->GetObjId(&id);
    Kel::COMPtr<IFindClass> found;
    uint32_t flags = 0;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(id, IFindClass::iid, found.ClearForOutputVoid());
    if (found)
        found->GetFlags(&flags);
    else if (FindClassBase* known = FindClassOf(static_cast<uint16_t>(id & 0xFFFF)); known && FindClassId(known->Row().number) == id)
        known->GetFlags(&flags);
    return flags;
}

} // namespace

// Does nothing when called; a reference to it makes the linker take this object file from a static
// library, along with the global gFindDlgMessageClass.
void LinkFindRequestClass() {}

void SetFindViewPlacer(FindViewPlacer placer) { ViewPlacer() = std::move(placer); }

// The order of the fields is the stream format, so Read must change in step and a new field needs
// a higher kVersion.
HRESULT FindDlgMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    stream->WriteWord32(kVersion);
    stream->WriteWord32(static_cast<ULONG>(selectionMode));
    stream->WriteWord32(static_cast<ULONG>(selectRegion));
    stream->WriteWord32(static_cast<ULONG>(viewDataPos));
    stream->WriteWord32(static_cast<ULONG>(channel));
    stream->WriteDouble(timeSpan);
    stream->WriteWord32(static_cast<ULONG>(direction));
    stream->WriteWord16(selectAllChannels ? 1 : 0);
    stream->WriteWord32(static_cast<ULONG>(timeUnitIndex));
    stream->WriteWord32(static_cast<ULONG>(timeTextError));
    KelMsg::WriteValue(stream, Blanked(timeText, u' ', u'_'));
    // Read checks this mark before it reads the criterion, so a stream that has slipped out of
    // step is rejected before an object is built from it.
    stream->WriteWord32(kEndMark);
    stream->WriteObject(criterion.get());
    return KelMsg::StreamResult(stream);
}

HRESULT FindDlgMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    // Read into a copy: a damaged request never half replaces the one held.
    FindDialogData read;
    const ULONG version = ReadWord(stream);
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    if (version > kVersion)
        return Kel::KEL_E_NOTVALIDFILE;
    read.selectionMode = static_cast<int32_t>(ReadWord(stream));
    read.selectRegion = static_cast<SelectRegion>(static_cast<int32_t>(ReadWord(stream)));
    read.viewDataPos = static_cast<ViewDataPos>(static_cast<int32_t>(ReadWord(stream)));
    read.channel = static_cast<int32_t>(ReadWord(stream));
    stream->ReadDouble(&read.timeSpan);
    read.direction = static_cast<int32_t>(ReadWord(stream));
    // Older streams lack the later fields, which then keep the defaults of FindDialogData: version
    // 1 has no all-channels word, version 2 no time unit, time text or end mark.
    if (version >= 2) {
        USHORT all = 0;
        stream->ReadWord16(&all);
        read.selectAllChannels = all != 0;
    }
    if (version >= 3) {
        read.timeUnitIndex = static_cast<int32_t>(ReadWord(stream));
        read.timeTextError = static_cast<int32_t>(ReadWord(stream));
        Kel::String text;
        KelMsg::ReadValue(stream, text);
        read.timeText = Blanked(text, u'_', u' ');
        if (!KelMsg::StreamGood(stream) || ReadWord(stream) != kEndMark)
            return E_FAIL;
    }
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    IPersistObject* object = nullptr;
    hr = stream->ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        return hr;
    // Attach takes over the reference that the stream handed out, without adding another.
    read.criterion.Attach(object);
    static_cast<FindDialogData&>(*this) = read;
    return S_OK;
}

Kel::COMPtr<FindDlgMessage> StoredFindRequest(DKymarDocument& document)
{
    ISettingsRegistrar* registrar = document.GetSettingsRegistrar();
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(kFindRequestId, 0));
    Kel::COMPtr<ISettingsMessage> stored;
    if (!registrar || !key || FAILED(registrar->GetMessage(key.get(), stored.ClearForOutput())) || !stored)
        return {};
    // A stored message of another class makes the cast null, which callers see as no request. The
    // returned pointer holds its own reference, so the message outlives the local one.
    return Kel::COMPtr<FindDlgMessage>(dynamic_cast<FindDlgMessage*>(static_cast<ISettingsMessage*>(stored.get())));
}

bool HasFindRequest(DKymarDocument& document)
{
    Kel::COMPtr<FindDlgMessage> request = StoredFindRequest(document);
    return request && request->criterion;
}

// NotRun means something needed was absent, NotFound that the criterion had no hit; both return
// before the selection is touched.
FindOutcome RunStoredFind(DKymarDocument& document)
{
    Kel::COMPtr<FindDlgMessage> request = StoredFindRequest(document);
    KymarMemData* recording = document.GetMemData();
    IAutoKymarSelection* selection = document.GetDocumentSelection();
    Kel::COMPtr<IKymarFind> criterion;
    if (!request || !request->criterion || !recording || !selection ||
        FAILED(request->criterion->QueryInterface(IKymarFind::iid, criterion.ClearForOutputVoid())) || !criterion)
        return FindOutcome::NotRun;
    auto* data = static_cast<IKymarData2*>(recording);
    const uint32_t flags = FlagsOf(criterion.get());

    VARIANT_BOOL selected = VARIANT_FALSE;
    selection->HasSelectedChannels(&selected);
    int32_t channel = request->channel;
    // Channel -1 stands for the first selected channel and must be resolved before Find; without
    // one the find does not run. Channel -2 goes to Find as it is and later selects on every
    // channel.
    if (channel == -1) {
        LONG first = -1;
        if (!selected || FAILED(selection->GetFirstSelectedChannel(&first)) || first < 0)
            return FindOutcome::NotRun;
        channel = first;
    }
    ULONG start = 0, end = 0;
    if (selected)
        selection->GetRange(&start, &end);

    // A criterion without kFindUsesDirection ignores the requested direction and goes forward
    // unless its flags say backward.
    const bool forward = (flags & kFindUsesDirection) ? request->direction == 1 : !(flags & kFindBackward);
    // The search leaves from the selection's edge: with 100 to 200 selected, forward starts at 200
    // and backward at 100.
    uint32_t from = forward ? end : start;
    const uint32_t previous = from;
    // Mode 3 moves the selection's end, so it searches from there in both directions.
    if (request->selectionMode == 3)
        from = end;
    int32_t segments = 0;
    data->GetNumSegments(&segments);
    // A forward search standing at the end of a record would have nothing left there, so it moves
    // to tick 0 of the next one. The last record and criteria with kFindStayInRecord keep their
    // position.
    if (forward && !(flags & kFindStayInRecord) && SegmentOf(from) < uint32_t(segments)) {
        uint32_t recordStart = 0, recordEnd = 0;
        if (SUCCEEDED(data->GetSegmentRecordRange(static_cast<int32_t>(SegmentOf(from)), &recordStart, &recordEnd)) &&
            from >= recordEnd && SegmentOf(from) + 1 < uint32_t(segments))
            from = PackPosition(SegmentOf(from) + 1, 0);
    }

    uint32_t found = kNoPosition;
    if (criterion->Find(data, channel, request->direction, from, &found) != kFound || found == kNoPosition)
        return FindOutcome::NotFound;
    // A place is a bare position with no width; other hits cover one tick.
    const uint32_t pointEnd = (flags & kFindPlace) ? found : RepeatSearch::StepForwardOneTick(found, data, true);
    const int32_t selectionChannel = request->selectAllChannels || request->channel == -2 ? -1 : channel;
    switch (request->selectionMode) {
    case 1:
        // Counting back from pointEnd keeps the hit's own tick inside the span.
        SelectSpan(document, data, request->selectRegion == FindDialogData::kBefore ? pointEnd : found,
                   request->selectRegion, request->timeSpan, selectionChannel);
        break;
    case 2: {
        // Extends from the old edge to the hit. With 100 to 200 selected, a forward hit at 300
        // gives 200 to 301 and a backward hit at 50 gives 50 to 100.
        const uint32_t anchor = previous == kNoPosition ? found : previous;
        SelectRange(document, anchor, forward ? pointEnd : found, selectionChannel);
        break;
    }
    case 3:
        // The start stays fixed: with 100 to 200 selected, a hit at 150 gives 100 to 151, while
        // one at 80 shrinks the selection to the single tick at 100.
        if (found >= start)
            SelectRange(document, start, pointEnd, selectionChannel);
        else
            SelectRange(document, start, RepeatSearch::StepForwardOneTick(start, data, true), selectionChannel);
        break;
    default:
        SelectRange(document, found, pointEnd, selectionChannel);
        break;
    }
    if (ViewPlacer()) {
        ULONG shownStart = 0, shownEnd = 0;
        // Read back from the selection, since the mode decided its final range.
        selection->GetRange(&shownStart, &shownEnd);
        ViewPlacer()(document, shownStart, shownEnd, request->viewDataPos);
    }
    return FindOutcome::Found;
}

} // namespace Kymar
