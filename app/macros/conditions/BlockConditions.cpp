/*
 * Answers whether a macro block plays another pass and whether a paused macro may go on. The block
 * conditions take a negative pass as the opening question, where they note their starting point,
 * and other values as the question after or during a pass. Those that follow the selection read it
 * from the document each time and move it by setting a new one on every channel. The pause works
 * apart from them: a poll or an event from the unit sets one ended flag, which is never taken
 * back.
 */
#include "app/macros/conditions/BlockConditions.h"

#include <utility>

#include "framework/client/messages/MessageClassIds.h"

namespace Kymar {

namespace {

HRESULT Answer(VARIANT_BOOL* more, bool value)
{
    if (!more)
        return E_POINTER;
    *more = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// A missing selection, a failed call and a plain no all count as nothing selected.
bool HasSelection(IBlockDocument& document)
{
    IAutoKymarSelection* selection = document.CurrentSelection();
    VARIANT_BOOL any = VARIANT_FALSE;
    return selection && SUCCEEDED(selection->HasSelection(&any)) && any != VARIANT_FALSE;
}

// Gives -1 when there is no data model or the lookup fails; callers must not take two such answers
// for the same record.
int32_t RecordOfSegment(IKymarData2* data, uint32_t segment)
{
    int32_t record = -1;
    if (!data || FAILED(data->GetSegmentRecordNumber(static_cast<int32_t>(segment), &record)))
        return -1;
    return record;
}

} // namespace

void SelectionRange(IBlockDocument& document, uint32_t& start, uint32_t& end)
{
    start = end = kNoPosition;
    IAutoKymarSelection* selection = document.CurrentSelection();
    // Read into locals first, so a failed GetRange leaves both results at kNoPosition.
    ULONG a = kNoPosition, b = kNoPosition;
    if (selection && HasSelection(document) && SUCCEEDED(selection->GetRange(&a, &b))) {
        start = a;
        end = b;
    }
}

// Builds a fresh selection instead of changing the current one, so the document gets the whole
// change in one SetSelection. Equal start and end make a cursor.
HRESULT SelectOnEveryChannel(IBlockDocument& document, uint32_t start, uint32_t end)
{
    Kel::COMPtr<COMKymarSelection> selection;
    selection.Attach(COMKymarSelection::Create());
    if (!selection)
        return E_OUTOFMEMORY;
    selection->SetRange(start, end);
    const ChannelExtent extent{COMKymarSelectionBase::kDefaultTop, COMKymarSelectionBase::kDefaultBottom};
    const LONG channels = document.ChannelCount();
    for (LONG channel = 0; channel < channels; ++channel)
        selection->SelectChannel(channel, &extent);
    return document.SetSelection(selection.get());
}

// ---- the shared count ------------------------------------------------------------------------

HRESULT BlockCondition::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IMacroBlockTerminationCondition::iid) {
        *object = static_cast<IMacroBlockTerminationCondition*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The count starts at 0, so a new condition needs an AddRef before its first Release. The result
// is copied because m_refs is gone after the delete.
ULONG BlockCondition::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT BlockCondition::ShouldContinue(int32_t, VARIANT_BOOL* more) { return Answer(more, true); }

// ---- counted passes ----------------------------------------------------------------------------

HRESULT RepeatNTermination::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    // The opening question uses up no pass; it only refuses a count of 0.
    if (pass < 0)
        return Answer(more, m_remaining != 0);
    // For 3 passes the calls after each pass see 3, 2 and 1 and answer yes, yes, no. The check for
    // 0 keeps a further call from wrapping the unsigned count.
    const uint32_t was = m_remaining;
    if (m_remaining != 0)
        --m_remaining;
    return Answer(more, was > 1);
}

// Yes to the opening question, no after the first pass.
HRESULT PlayOnce::ShouldRepeat(int32_t pass, VARIANT_BOOL* more) { return Answer(more, pass < 0); }

// ---- the selection conditions ------------------------------------------------------------------

RepeatWhileSelectionInContinuation::RepeatWhileSelectionInContinuation(IBlockDocument* document)
    : m_document(document)
{
}

HRESULT RepeatWhileSelectionInContinuation::ShouldContinue(int32_t pass, VARIANT_BOOL* more)
{
    if (!more)
        return E_POINTER;
    *more = VARIANT_FALSE;
    // Tested before anything is noted, so a broken block neither records a starting point nor goes
    // on.
    if ((static_cast<uint32_t>(pass) & kBlockBrokenFlag) || !m_document)
        return S_OK;
    uint32_t start = 0, end = 0;
    SelectionRange(*m_document, start, end);
    IKymarData2* data = m_document->DataModel();
    const bool selected = start != kNoPosition && HasSelection(*m_document);
    // Only the opening notes the records of both ends; later passes compare with them. If the
    // range lookup fails, m_recordEnd stays at kNoPosition and ShouldRepeat leaves the selection
    // alone.
    if (pass < 0 && selected) {
        m_startRecord = RecordOfSegment(data, SegmentOf(start));
        m_endRecord = RecordOfSegment(data, SegmentOf(end));
        uint32_t recordStart = 0, recordEnd = 0;
        if (data && SUCCEEDED(data->GetSegmentRecordRange(static_cast<int32_t>(SegmentOf(start)), &recordStart,
                                                          &recordEnd)))
            m_recordEnd = recordEnd;
    }
    // Opened in record 4, a selection that has moved to record 5 ends the block. The test for
    // m_startRecord >= 0 matters because two failed lookups, both -1, would otherwise look like
    // the same record.
    const bool within = selected && m_startRecord >= 0 && RecordOfSegment(data, SegmentOf(start)) == m_startRecord &&
                        RecordOfSegment(data, SegmentOf(end)) == m_endRecord;
    return Answer(more, within);
}

HRESULT RepeatWhileSelectionInContinuation::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    const HRESULT hr = ShouldContinue(pass, more);
    // A null more has already failed in ShouldContinue, so it is not read here. A known
    // m_recordEnd also implies a document, since it is only set through one.
    if (SUCCEEDED(hr) && *more == VARIANT_FALSE && m_recordEnd != kNoPosition)
        SelectOnEveryChannel(*m_document, m_recordEnd, m_recordEnd);
    return hr;
}

RepeatWithinSelectionContinuation::RepeatWithinSelectionContinuation(IBlockDocument* document)
    : m_document(document)
{
}

HRESULT RepeatWithinSelectionContinuation::ShouldContinue(int32_t pass, VARIANT_BOOL* more)
{
    if (!more)
        return E_POINTER;
    *more = VARIANT_FALSE;
    if ((static_cast<uint32_t>(pass) & kBlockBrokenFlag) || !m_document)
        return S_OK;
    uint32_t start = 0, end = 0;
    SelectionRange(*m_document, start, end);
    const bool selected = start != kNoPosition;
    // Notes the range before collapsing it to a cursor. The locals start and end still hold the
    // full range, so the test below judges the opening by that and not by the cursor.
    if (pass < 0 && selected) {
        m_initialStart = start;
        m_initialEnd = end;
        SelectOnEveryChannel(*m_document, m_initialStart, m_initialStart);
    }
    // With a starting selection from 100 to 500, a cursor at 300 goes on, a cursor at 500 stops
    // because the start must lie before the end, and 400 to 600 stops because it reaches outside.
    // An opening with a mere cursor plays nothing, its start being equal to its end.
    const bool inside = selected && m_initialStart != kNoPosition && m_initialStart <= start &&
                        start < m_initialEnd && end <= m_initialEnd;
    return Answer(more, inside);
}

HRESULT RepeatWithinSelectionContinuation::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    const HRESULT hr = ShouldContinue(pass, more);
    // Runs when the block is broken as well, so the cursor goes to the old end in that case too,
    // provided the opening noted one.
    if (SUCCEEDED(hr) && *more == VARIANT_FALSE && m_initialEnd != kNoPosition)
        SelectOnEveryChannel(*m_document, m_initialEnd, m_initialEnd);
    return hr;
}

// ---- stepping through the records -------------------------------------------------------------

RepeatSelect::RepeatSelect(IBlockDocument* document) : m_document(document)
{
    if (m_document)
        m_data = m_document->DataModel();
    // Read once: segments added while the block plays do not lengthen it. Without a data model the
    // count stays 0 and nothing is played.
    if (m_data)
        m_data->GetNumSegments(&m_segments);
}

int32_t RepeatSelect::GetRecordLength(int32_t record) const
{
    Kel::COMPtr<IRecordData> records;
    int32_t length = 0;
    if (!m_data || FAILED(m_data->QueryInterface(IRecordData::iid, records.ClearForOutputVoid())) || !records ||
        FAILED(records->GetRecordLength(0, record, &length)))
        return 0;
    return length;
}

void RepeatSelect::SelectCurrent()
{
    if (m_document)
        SelectOnEveryChannel(*m_document, m_start, m_end);
}

// Changes m_start and m_end only when the lookup succeeds, because the next step is worked out
// from m_end.
bool RepeatSelectContinuation::SelectRecordOf(uint32_t segment)
{
    uint32_t start = 0, end = 0;
    if (!m_data || FAILED(m_data->GetSegmentRecordRange(static_cast<int32_t>(segment), &start, &end)))
        return false;
    m_start = start;
    m_end = end;
    SelectCurrent();
    return true;
}

HRESULT RepeatSelectContinuation::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    // m_start is still 0 on a new condition, so the opening selects the record that holds the
    // first segment.
    if (pass < 0)
        return Answer(more, m_segments > 0 && SelectRecordOf(SegmentOf(m_start)));
    // Steps from the last segment of the current record, so a record of several segments gets one
    // pass. If it ends in segment 5, the next is the record of segment 6; with 6 segments in all,
    // 5 + 1 reaches the count and the block ends. The sum is 64-bit so that it can't wrap.
    const uint32_t last = SegmentOf(m_end);
    if (int64_t{last} + 1 >= m_segments)
        return Answer(more, false);
    return Answer(more, SelectRecordOf(last + 1));
}

// ---- the pause while sampling ------------------------------------------------------------------

MacroPlayerRestarter::MacroPlayerRestarter(SamplingQuery sampling, IMacroPlayer* player,
                                           const Kel::String& description)
    : m_sampling(std::move(sampling)), m_player(player), m_description(description)
{
}

MacroPlayerRestarter::~MacroPlayerRestarter() = default;

MacroPlayerRestarter* MacroPlayerRestarter::Create(SamplingQuery sampling, ISubject* unitSubject,
                                                   IMacroPlayer* player, const Kel::String& description)
{
    auto* made = new MacroPlayerRestarter(std::move(sampling), player, description);
    // If the unit isn't sampling at this moment, the pause is over before it begins and IsPaused
    // answers 0 from the start.
    made->m_ended = !made->Sampling();
    if (unitSubject) {
        // Kept so that Detach can later take the same observer off the same subject.
        made->m_subject = unitSubject;
        unitSubject->AttachObserver(static_cast<IObserver*>(made));
    }
    return made;
}

HRESULT MacroPlayerRestarter::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is always answered with the pause face, so that comparing IUnknown pointers
    // identifies the object, as COM requires.
    if (riid == IUnknown::iid || riid == IMacroPlayerPauseCondition::iid)
        *object = static_cast<IMacroPlayerPauseCondition*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG MacroPlayerRestarter::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// An empty query is tested first, since calling an empty std::function throws. It counts as not
// sampling, like a failed one.
bool MacroPlayerRestarter::Sampling() const
{
    bool sampling = false;
    return m_sampling && SUCCEEDED(m_sampling(&sampling)) && sampling;
}

HRESULT MacroPlayerRestarter::GetFlags(int32_t* flags)
{
    if (!flags)
        return E_POINTER;
    // The unit's event alone is not enough: a unit that stops without telling would hold
    // the macro for ever, so the player looks at the unit on every tick as well.
    *flags = kPoll;
    return S_OK;
}

HRESULT MacroPlayerRestarter::GetDescription(Kel::String* text)
{
    if (!text)
        return E_POINTER;
    *text = m_description;
    return S_OK;
}

// The member is emptied before the call, so a second Detach does nothing. The destructor does not
// detach, so this has to be called to stop observing.
HRESULT MacroPlayerRestarter::Detach()
{
    if (Kel::COMPtr<ISubject> subject = std::move(m_subject))
        subject->DetachObserver(static_cast<IObserver*>(this));
    return S_OK;
}

// Once ended, the unit is not asked again, and sampling that starts later does not bring the pause
// back.
int32_t MacroPlayerRestarter::IsPaused()
{
    if (!m_ended && !Sampling())
        m_ended = true;
    return m_ended ? 0 : 1;
}

HRESULT MacroPlayerRestarter::RegisterEvents(ISubject* subject)
{
    return subject ? subject->RegisterEvent(static_cast<IObserver*>(this), KymarIds::DravexSamplingStateEventId(), 0)
                   : E_POINTER;
}

HRESULT MacroPlayerRestarter::Notify(ISubject*, TQuonId eventId, ULONG, void* data)
{
    if (eventId != KymarIds::DravexSamplingStateEventId() || !data || m_ended)
        return S_OK;
    // A first byte other than 0 means that sampling goes on, so the pause stays.
    if (*static_cast<const uint8_t*>(data) != 0)
        return S_OK;
    // Set before Resume, so that an IsPaused call made from within it already answers 0. It also
    // keeps a repeated event from resuming the player twice.
    m_ended = true;
    // Resume lets the player drop this pause.
    Kel::COMPtr<IMacroPlayerPauseCondition> keep(this);
    if (m_player)
        m_player->Resume();
    return S_OK;
}

} // namespace Kymar
