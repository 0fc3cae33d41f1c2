/*
 * Performs and takes back changes to a single channel (clearing it, its name, units and
 * calculation) and to the number of displayed channels. An action fixes its target when
 * constructed; DoAction saves what it is about to replace and writes the new state, and UndoAction
 * writes the saved state back, so an undo presumes an earlier do. The display count differs in
 * that its old value is taken at construction. Changes go to the document's recording, and where
 * needed also to the unit or the settings registrar, with document events raised around the
 * changes to data, calculations and channel count.
 */
#include "app/editing/actions/ChannelActions.h"

#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitsInterfaces.h"
#include "app/documents/recording/KymarDocument.h"
#include "framework/client/QuonAccess.h"
#include "app/editing/actions/ActionTexts.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"

namespace Kymar {

namespace {

constexpr HRESULT kNoSuchChannel = static_cast<HRESULT>(0x80048210);
// Every kind of block of the channel's dependents, over the whole recording.
constexpr uint32_t kAllDependentBlocks = 0x400000FF;

// Throws when the document is null or has no recording, so callers can use the reference without a
// check of their own.
KymarMemData& ChannelRecording(DKymarDocument* document)
{
    KymarMemData* data = document ? document->GetMemData() : nullptr;
    if (!data)
        throw XKel(Kel::String(u"The document has no recording."), E_FAIL);
    return *data;
}

// Gives an empty string when the time cannot be formatted, so a description can still be built
// without it. The text received is released here, after the String has been made from it.
Kel::String PositionTime(KymarMemData& recording, uint32_t position)
{
    IAutoKelString* text = nullptr;
    if (FAILED(recording.FormatPositionTimeText(position, 0x10000000, 2, &text)) || !text)
        return Kel::String();
    Kel::String taken(text);
    text->Release();
    return taken;
}

} // namespace

// ---- clear channel ---------------------------------------------------------------------------

ClearChannel::ClearChannel(DKymarDocument* document) : Action(document)
{
    // Comes first because it throws on a null document, which is dereferenced right after.
    KymarMemData& recording = ChannelRecording(document);
    if (IAutoKymarSelection* live = document->GetDocumentSelection()) {
        // A clone is kept because DoAction resets the live selection, and undo needs the one that
        // was there when the action was made.
        live->Clone(m_selection.ClearForOutput());
        LONG first = -1;
        live->GetFirstSelectedChannel(&first);
        // Stays -1 when the selection names no channel, which makes DoAction decline.
        m_channel = first;
    }
    // The description covers the whole recording, from position 0 to the end. Records, ticks and
    // times are captured now, so the text does not depend on the state after clearing.
    const uint32_t end = recording.EndPosition();
    RecordTick where;
    recording.PositionToRecordAndTick(0, &where);
    m_startTick = where.tick;
    m_startRecord = where.record;
    recording.PositionToRecordAndTick(end, &where);
    m_endTick = where.tick;
    m_endRecord = where.record;
    m_startText = PositionTime(recording, 0);
    m_endText = PositionTime(recording, end);
}

// Brings the segment bookkeeping into line once the channel's data is gone. UndoAction does not
// use it, since it has to write saved values between the rebuild and the journal reset.
void ClearChannel::Refresh()
{
    KymarMemData& recording = ChannelRecording(m_document);
    recording.RebuildSegmentInfo();
    recording.ResetJournal();
}

bool ClearChannel::DoAction(bool* changed)
{
    *changed = false;
    // With no channel selected there is nothing to clear: nothing is done or recorded.
    if (m_channel < 0)
        return false;
    KymarMemData& recording = ChannelRecording(m_document);
    ChannelEventData event{m_channel};
    // Event 19 goes out while the channel still has its data, and event 20 below once it has been
    // taken; undo brackets its work with 21 and 22 in the same way.
    Raise(KymarDocEventId19(), &event);
    m_document->ResetSelection();
    m_document->ClearMarker();
    // Emptied first because a redo comes through here again: with 4 segments, a second pass would
    // otherwise leave 8 shapes, and undo would find the counts unequal and skip them.
    m_shapes.clear();
    // Must be read before TakeChannel and the rebuild, so that undo has the values from before the
    // clearing.
    for (const AllChanRef& segment : recording.Segments())
        m_shapes.push_back({segment->m_info.length, segment->m_info.flags, segment->m_info.changedChannels});
    // The removed data lives in m_kept until UndoAction gives it back and empties it.
    m_kept = recording.TakeChannel(m_channel);
    Refresh();
    Raise(KymarDocEventId20(), &event);
    // Runs last, over positions 0 to 0xFFFFFFFF, so that whatever is calculated from this channel
    // is worked out from the cleared data.
    recording.RecomputeDependents(m_channel, kAllDependentBlocks, 0, 0xFFFFFFFF);
    *changed = true;
    return true;
}

bool ClearChannel::UndoAction(bool* changed)
{
    *changed = false;
    KymarMemData& recording = ChannelRecording(m_document);
    ChannelEventData event{m_channel};
    Raise(KymarDocEventId21(), &event);
    m_document->ClearMarker();
    recording.RestoreChannel(m_channel, m_kept);
    m_kept.clear();
    // Shapes and segments are matched by index, so they are restored only if the counts agree;
    // otherwise one segment could receive another's length and flags.
    const bool same = m_shapes.size() == recording.Segments().size();
    if (same)
        for (size_t s = 0; s < m_shapes.size(); ++s) {
            recording.Segments()[s]->m_info.length = m_shapes[s].length;
            recording.Segments()[s]->m_info.flags = m_shapes[s].flags;
        }
    // Restores the selection cloned in the constructor, not one read when the action was done.
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->SetSelection(m_selection.get());
    recording.RebuildSegmentInfo();
    // Done after the rebuild, unlike length and flags, so that the saved channel marks stand
    // whatever the rebuild puts there.
    if (same)
        for (size_t s = 0; s < m_shapes.size(); ++s)
            recording.Segments()[s]->m_info.changedChannels = m_shapes[s].changedChannels;
    recording.ResetJournal();
    Raise(KymarDocEventId22(), &event);
    recording.RecomputeDependents(m_channel, kAllDependentBlocks, 0, 0xFFFFFFFF);
    *changed = true;
    return true;
}

Kel::String ClearChannel::Name() { return ActionText(kIdsClearChannel); }

HRESULT ClearChannel::GetDescription(LONG, IAutoKelString** text)
{
    // Channel and record numbers are shown counted from 1, so channel 0 reads as "Channel 1"; the
    // sample numbers are shown as stored.
    Kel::OFormatStringStream line(
        Kel::String(u"Channel %1\nStart:\tBlock %2, %3 (Sample %4)\nEnd:\tBlock %5, %6 (Sample %7)"));
    line << m_channel + 1 << m_startRecord + 1 << m_startText << m_startTick << m_endRecord + 1 << m_endText
         << m_endTick;
    return Kel::HandOutText(line.str(), text);
}

// ---- channel name ----------------------------------------------------------------------------

SetChannelName::SetChannelName(DKymarDocument* document, int32_t channel, const Kel::String& name)
    : Action(document), m_newName(name), m_channel(channel)
{
}

// Writes the name to the unit, if there is one, and to the recording. keepPrevious is true only
// when doing: undo must not fetch the name it replaces, or m_oldName would turn into the new name.
void SetChannelName::Apply(const Kel::String& name, bool keepPrevious)
{
    KymarMemData& recording = ChannelRecording(m_document);
    if (DocumentUnit* unit = m_document->GetUnit()) {
        // Checked before anything is written, so a channel the unit does not have leaves both name
        // lists as they were.
        if (m_channel < 0 || m_channel >= unit->GetNumChannels())
            throw XKel(Kel::String(u"Attempting to Set Channel name on non-existent channel."), kNoSuchChannel);
        std::vector<Kel::String> names = unit->GetChannelNames();
        // The unit may hold fewer names than it has channels. Naming channel 5 when there are 2
        // names grows the list to 6, with default strings at indexes 2 to 4.
        if (names.size() < static_cast<size_t>(m_channel) + 1)
            names.resize(static_cast<size_t>(m_channel) + 1);
        names[static_cast<size_t>(m_channel)] = name;
        unit->SetChannelNames(names);
    }
    IAutoKelString* previous = nullptr;
    const HRESULT hr = recording.SetChannelName(m_channel, name.Interface(), keepPrevious ? &previous : nullptr);
    if (FAILED(hr))
        throw XKel(Kel::String(u"Attempting to Set Channel name on non-existent channel."), kNoSuchChannel);
    // Null on undo, since no previous name was asked for; when present, the text is released here.
    if (previous) {
        m_oldName = Kel::String(previous);
        previous->Release();
    }
}

bool SetChannelName::DoAction(bool* changed)
{
    Apply(m_newName, true);
    *changed = true;
    return true;
}

bool SetChannelName::UndoAction(bool* changed)
{
    Apply(m_oldName, false);
    *changed = true;
    return true;
}

Kel::String SetChannelName::Name() { return ActionText(kIdsSetChannelName); }

Kel::String SetChannelName::Describe()
{
    Kel::OFormatStringStream line(ActionText(kIdsRenameChannel));
    line << m_channel + 1 << m_oldName << m_newName;
    return line.str();
}

HRESULT SetChannelName::GetDescription(LONG, IAutoKelString** text)
{
    // A rename that changes nothing has no description: the caller gets E_FAIL and a null text.
    // Describe makes no such check and still returns its line.
    if (m_oldName.View() == m_newName.View()) {
        if (text)
            *text = nullptr;
        return E_FAIL;
    }
    return Kel::HandOutText(Describe(), text);
}

// ---- units over records -----------------------------------------------------------------------

SetUserUnitsInData::SetUserUnitsInData(DKymarDocument* document, IUnknown* conversion, int32_t channel,
                                       int32_t startSegment, int32_t endSegment)
    : Action(document), m_channel(channel), m_conversion(conversion)
{
    KymarMemData& recording = ChannelRecording(document);
    const auto count = static_cast<int32_t>(recording.Segments().size());
    // Moves the start back to the first segment of its record: segment 7 with indexInRecord 2
    // gives 5. An index out of range leaves m_firstSegment at its initial value.
    if (startSegment >= 0 && startSegment < count)
        m_firstSegment = startSegment - recording.Segments()[static_cast<size_t>(startSegment)]->m_info.indexInRecord;
    // Extends the end to the last segment of its record. An index out of range means up to the end
    // of the recording: with 8 segments, an endSegment of -1 gives 7.
    m_lastSegment = endSegment >= 0 && endSegment < count
                        ? static_cast<int32_t>(recording.LastSegmentOfRecord(static_cast<uint32_t>(endSegment)))
                        : count - 1;
    // Stays empty when there is no conversion or it does not offer the interface; the run is then
    // assigned a null conversion.
    Kel::COMPtr<IUnitsConversion> units;
    if (conversion)
        conversion->QueryInterface(IUnitsConversion::iid, units.ClearForOutputVoid());
    UnitsRun run;
    UnitConvert::Assign(run.units, units.get());
    run.firstSegment = startSegment;
    m_newRuns.push_back(std::move(run));
}

bool SetUserUnitsInData::DoAction(bool* changed)
{
    m_oldRuns.clear();
    KymarMemData& recording = ChannelRecording(m_document);
    // Taken before the runs are applied, because undo needs the flags and channel marks from
    // before the change.
    m_before.Take(recording);
    // Fills m_oldRuns with the units being replaced, which UndoAction feeds back through this same
    // call. The list was emptied above so that a redo starts afresh.
    recording.ApplyUnitsRuns(m_newRuns, m_channel, m_firstSegment, m_lastSegment, &m_oldRuns);
    *changed = true;
    return true;
}

// Applies the saved runs over the same segment range, asking for no old runs in return. The order
// then matters: flags go back before RebuildSegmentInfo and the channel marks after it, so that
// the rebuild cannot overwrite them.
bool SetUserUnitsInData::UndoAction(bool* changed)
{
    KymarMemData& recording = ChannelRecording(m_document);
    recording.ApplyUnitsRuns(m_oldRuns, m_channel, m_firstSegment, m_lastSegment, nullptr);
    m_before.RestoreFlags(recording);
    recording.RebuildSegmentInfo();
    m_before.RestoreChangedChannels(recording);
    m_before.Clear();
    *changed = true;
    return true;
}

Kel::String SetUserUnitsInData::Name() { return ActionText(kIdsSetUnits); }

Kel::String SetUserUnitsInData::Describe()
{
    Kel::OFormatStringStream line(ActionText(kIdsSetUnitsOnChannel));
    line << m_channel + 1;
    return line.str();
}

// Uses the one-line text when there is no units conversion to describe. Otherwise it fills a
// nine-argument template: on or off, channel, four calibration texts, decimals, first and last
// segment.
HRESULT SetUserUnitsInData::GetDescription(LONG, IAutoKelString** text)
{
    Kel::COMPtr<IUnitsConversion> units;
    if (m_conversion)
        m_conversion->QueryInterface(IUnitsConversion::iid, units.ClearForOutputVoid());
    if (!units)
        return Kel::HandOutText(Describe(), text);
    IAutoKelString* points[4] = {};
    VARIANT_BOOL onePoint = VARIANT_FALSE;
    units->GetCalibrationTexts(points, &onePoint);
    VARIANT_BOOL active = VARIANT_FALSE;
    units->IsActive(&active);
    LONG decimals = 0;
    units->GetDecimals(&decimals);
    Kel::OFormatStringStream line(ActionText(onePoint ? kIdsPointAndDifference : kIdsTwoPoint));
    line << ActionText(active ? kIdsUnitsOn : kIdsUnitsOff) << m_channel + 1;
    // Null entries are streamed as well, which keeps the decimals at %7; each text received is
    // released once used.
    for (IAutoKelString*& point : points) {
        line << Kel::String(point);
        if (point)
            point->Release();
    }
    line << static_cast<int32_t>(decimals) << m_firstSegment << m_lastSegment;
    return Kel::HandOutText(line.str(), text);
}

// ---- channel calculation ------------------------------------------------------------------------

namespace {

// Where a channel calculation's settings are kept, beside its message.
constexpr GUID kCalcSettingsCategory = MakeGuid("08CDA763-E581-11D3-80EC-00A0C9E26433");

// Returns an empty pointer when there is no key factory or the key cannot be made; callers test it
// and skip the storing. Attach takes over the reference received from the factory, so it is not
// released here.
Kel::COMPtr<ISettingsRegistrarKey> CalculationSettingsKey(TQuonId classId, int32_t channel)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISRKeyClass* keys = GetSRKeyFactory();
    ISettingsRegistrarKey_PersistIDAndUint32* made = nullptr;
    if (keys && SUCCEEDED(keys->CreatePersistIDAndUint32Key(classId, static_cast<uint32_t>(channel),
                                                            &kCalcSettingsCategory, &made)) &&
        made)
        key.Attach(made);
    return key;
}

} // namespace

ChannelCalcAction::ChannelCalcAction(DKymarDocument* document, ISetChanCalcMsg* message)
    : Action(document), m_newMessage(message)
{
    // The recording itself serves as the calculation data, so constructing the action throws if
    // the document has none.
    m_calcData = static_cast<IKymarSetCalcData*>(&ChannelRecording(document));
    if (message) {
        TQuonId classId = 0;
        ULONG channel = 0;
        Kel::COMPtr<IPersistObject> settings;
        message->GetCalc(&classId, &channel, settings.ClearForOutput());
        m_channel = static_cast<int32_t>(channel);
    }
}

// Called before the calculation is touched, both on doing and on undoing.
void ChannelCalcAction::Raise27()
{
    ChannelEventData event{m_channel};
    Raise(KymarDocEventId27(), &event);
    m_document->ClearMarker();
}

bool ChannelCalcAction::DoAction(bool* changed)
{
    Raise27();
    *changed = true;
    // The stored message of this channel becomes the undo state. It has to be read before Apply,
    // which writes to the same key. If nothing is stored, m_oldMessage stays null and undo removes
    // the calculation.
    m_oldMessage.Reset();
    if (ISettingsRegistrar* registrar = m_document->GetSettingsRegistrar())
        if (Kel::COMPtr<ISettingsRegistrarKey> key = ChannelCalculationKey(static_cast<uint32_t>(m_channel))) {
            Kel::COMPtr<IPersistObject> stored;
            if (SUCCEEDED(registrar->GetData(key.get(), stored.ClearForOutput())) && stored)
                stored->QueryInterface(ISetChanCalcMsg::iid, m_oldMessage.ClearForOutputVoid());
        }
    // Apply returns 0 for success, 1 for declined or a failure code; anything but 0 becomes false,
    // which Action::Do reports as kActionDeclined.
    return Apply(m_newMessage.get(), true) == 0;
}

bool ChannelCalcAction::UndoAction(bool* changed)
{
    Raise27();
    *changed = true;
    return Apply(m_oldMessage.get(), true) == 0;
}

// Carries a message into the recording, then into the stored settings, and finally raises event 6.
// A null message leaves the class id at 0, which SetCalculation takes as a request to remove the
// calculation of m_channel.
HRESULT ChannelCalcAction::Apply(ISetChanCalcMsg* message, bool remember)
{
    TQuonId classId = 0;
    Kel::COMPtr<IPersistObject> settings;
    if (message) {
        ULONG channel = 0;
        message->GetCalc(&classId, &channel, settings.ClearForOutput());
        m_channel = static_cast<int32_t>(channel);
        // A class without settings cannot be made: declined, with nothing changed.
        if (classId != 0 && !settings)
            return 1;
    }
    const HRESULT result = SetCalculation(classId, settings.get());
    // Only a calculation that was accepted is stored or announced.
    if (result != 0 || !remember)
        return result;
    // A read-only document stores nothing, yet the event below is still raised.
    if (ISettingsRegistrar* registrar = m_document->IsReadOnly() ? nullptr : m_document->GetSettingsRegistrar()) {
        if (Kel::COMPtr<ISettingsRegistrarKey> key = ChannelCalculationKey(static_cast<uint32_t>(m_channel))) {
            Kel::COMPtr<IPersistObject> persist;
            if (message)
                message->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
            // With no message to store, the old entry is deleted, so that a later DoAction does
            // not read it back as the previous state.
            if (persist)
                registrar->SetData(key.get(), persist.get());
            else
                registrar->RemoveData(key.get());
        }
        // The settings are also stored on their own, under a key made from class and channel.
        if (settings)
            if (Kel::COMPtr<ISettingsRegistrarKey> key = CalculationSettingsKey(classId, m_channel))
                registrar->SetData(key.get(), settings.get());
        int32_t slots = 0;
        if (SUCCEEDED(m_calcData->GetCalculationCount(&slots)))
            if (Kel::COMPtr<ISettingsRegistrarKey> key = CalculationSlotCountKey())
                registrar->SetUint32(key.get(), static_cast<ULONG>(slots));
        m_document->MarkSettingsModified(true);
    }
    // The flag tells observers whether a calculation was made or removed, or merely given new
    // settings. After a removal the calculation pointer is null.
    CalculationEventData event{m_channel, m_calculation, m_replaced ? 0x80000000u : 0u};
    Raise(KymarDocEventId6(), &event);
    return result;
}

// Chooses between three outcomes: new settings for a calculation of the same class, removal, or
// creation of a new one. It also sets m_calculation and m_replaced, which Apply passes on in event
// 6, so both are reset first. A result of 1 means declined.
HRESULT ChannelCalcAction::SetCalculation(TQuonId classId, IPersistObject* settings)
{
    m_calculation = nullptr;
    m_replaced = false;
    // An id with nothing in its upper 16 bits names no class: 0 asks for removal, while 0x10000 is
    // the lowest id that asks for a calculation.
    const bool wanted = classId >= 0x10000;
    Kel::COMPtr<ICalculation> current;
    m_calcData->GetChannelCalculation(m_channel, current.ClearForOutput());
    Kel::COMPtr<IPersistObject> previous;
    if (current) {
        // The calculation found may report another channel as its own. If channel 3 is asked for
        // and it reports 1, the request is declined and it is left alone.
        int32_t own = m_channel;
        if (SUCCEEDED(current->GetChannel(&own)) && own != m_channel)
            return 1;
        // Fetched before the new settings are tried, so that they can be put back if those are
        // refused.
        current->GetSettings(previous.ClearForOutput());
        TQuonId currentClass = 0;
        current->GetClassId(&currentClass);
        // The same class keeps its object, and m_replaced stays false.
        if (wanted && currentClass == classId) {
            m_calculation = current.get();
            HRESULT hr = current->SetSettings(settings, VARIANT_TRUE);
            if (FAILED(hr)) {
                current->SetSettings(previous.get(), VARIANT_TRUE);
                return hr;
            }
            return S_OK;
        }
    }
    if (!wanted) {
        // Nothing to remove counts as declined, so no event follows.
        if (!current)
            return 1;
        current->Remove();
        m_calcData->SetChannelCalculation(m_channel, 0, nullptr);
        m_replaced = true;
        return S_OK;
    }
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<ICalculationClass> calculationClass;
    Kel::COMPtr<ICalculation> made;
    HRESULT hr = E_FAIL;
    if (factory && SUCCEEDED(factory->GetClassObject(classId, ICalculationClass::iid,
                                                     calculationClass.ClearForOutputVoid())) &&
        calculationClass)
        hr = calculationClass->CreateCalculation(m_channel, m_calcData, made.ClearForOutput());
    if (SUCCEEDED(hr) && made) {
        // The old calculation is removed only once the new one exists; a failed creation leaves it
        // in place.
        if (current)
            current->Remove();
        m_replaced = true;
        m_calculation = made.get();
        hr = made->SetSettings(settings, VARIANT_TRUE);
        return FAILED(hr) ? hr : S_OK;
    }
    // A creation that reports success but yields no object is turned into 1, so it is not taken
    // for success.
    return FAILED(hr) ? hr : 1;
}

Kel::String ChannelCalcAction::Name() { return ActionText(kIdsSetCalculation); }

// Asks the recording for the text at the time of the call, so it shows the channel's present
// calculation chain and not the one in the message.
HRESULT ChannelCalcAction::GetDescription(LONG, IAutoKelString** text)
{
    int32_t depth = 0;
    int32_t index = -1;
    IAutoKelString* chain = nullptr;
    m_calcData->GetCalcChainText(m_channel, &depth, &chain, &index);
    Kel::OFormatStringStream line(Kel::String(u"Channel %1\n%2"));
    line << m_channel + 1 << Kel::String(chain);
    if (chain)
        chain->Release();
    return Kel::HandOutText(line.str(), text);
}

// ---- number of channels ------------------------------------------------------------------------

SetNumDisplayChannels::SetNumDisplayChannels(DKymarDocument* document, int32_t count)
    : Action(document), m_newCount(count), m_oldCount(document ? document->GetNumChannels() : 0)
{
}

// Shared by both directions; event 3 carries the count just set. Going from 4 to 8 channels, doing
// sends 8 and undoing sends 4.
void SetNumDisplayChannels::Apply(int32_t count)
{
    m_document->SetMaxDisplayChannels(count, true);
    // The unit's names follow its channels; a unit that names none leaves the recording's.
    if (DocumentUnit* unit = m_document->GetUnit()) {
        const std::vector<Kel::String> names = unit->GetChannelNames();
        if (!names.empty())
            ChannelRecording(m_document).SetChannelNames(names);
    }
    ChannelEventData event{count};
    Raise(KymarDocEventId3(), &event);
}

bool SetNumDisplayChannels::DoAction(bool* changed)
{
    // Reports success but no change, so Action::Do returns S_OK with VARIANT_FALSE; undo does
    // likewise.
    Apply(m_newCount);
    *changed = false;
    return true;
}

bool SetNumDisplayChannels::UndoAction(bool* changed)
{
    Apply(m_oldCount);
    *changed = false;
    return true;
}

Kel::String SetNumDisplayChannels::Name() { return ActionText(kIdsSetChannelCount); }

Kel::String SetNumDisplayChannels::Describe()
{
    Kel::OFormatStringStream line(ActionText(kIdsChangeChannelCount));
    line << m_oldCount << m_newCount;
    return line.str();
}

HRESULT SetNumDisplayChannels::GetDescription(LONG, IAutoKelString** text) { return Kel::HandOutText(Describe(), text); }

} // namespace Kymar
