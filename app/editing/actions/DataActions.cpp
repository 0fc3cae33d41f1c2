/*
 * Clears, cuts, pastes, appends and samples recording data as steps that can be undone and redone.
 * A removal moves the data out of the recording into a RemovedData, which can put it back, while
 * SegmentShapes remembers the flags and changed channels the segments had before. Once the list of
 * segments has changed, its information is rebuilt, then remembered changed channels are laid over
 * it, and the journal is started again last. Positions pack a segment and a tick into one number,
 * and segment ranges end one past their last segment. Child data and listeners are told with the
 * old record numbers before a change and with the new ones after it, so the order of the calls
 * matters.
 */
#include "app/editing/actions/DataActions.h"

#include <algorithm>
#include <unordered_map>

#include "app/documents/compound/KelStg.h"
#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/actions/ActionTexts.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"

namespace Kymar {

namespace {

constexpr UINT kInformationBox = Kel::MB_TASKMODAL | 0x40;
constexpr int kWrapWidth = 70;

// Throws when there is no document or no recording, so the actions can work with a plain
// reference.
KymarMemData& RecordingOrThrow(DKymarDocument* document)
{
    KymarMemData* data = document ? document->GetMemData() : nullptr;
    if (!data)
        throw XKel(Kel::String(u"The document has no recording."), E_FAIL);
    return *data;
}

// The count stays 0 if the recording does not fill it in.
int32_t RecordCount(KymarMemData& recording)
{
    int32_t count = 0;
    recording.GetNumRecords(&count);
    return count;
}

// Also the index the next appended segment will get, which is how the appending actions find their
// start.
uint32_t SegmentCount(const KymarMemData& recording) { return static_cast<uint32_t>(recording.Segments().size()); }

// An empty text stands for a position that cannot be formatted. The string handed out is released
// once the result has been made from it.
Kel::String TimeText(KymarMemData& recording, uint32_t position)
{
    IAutoKelString* text = nullptr;
    if (FAILED(recording.FormatPositionTimeText(position, 0x10000000, 2, &text)) || !text)
        return Kel::String();
    Kel::String taken(text);
    text->Release();
    return taken;
}

RecordTick RecordTickOf(KymarMemData& recording, uint32_t position)
{
    RecordTick where;
    recording.PositionToRecordAndTick(position, &where);
    return where;
}

// The recording of a data object, as the document reads it.
Kel::COMPtr<KymarMemData> RecordingFrom(DKymarDocument* document, IStorage* storage)
{
    // A missing document or storage gives an empty pointer, the same answer callers must expect
    // for data that cannot be read.
    if (!document || !storage)
        return {};
    return document->ReadRecordingFromStorage(storage);
}

// Segments that came in or went out: the calculations computed again over them, the
// journal started again over the new segment list.
void AfterStructureChange(KymarMemData& recording, uint32_t first, uint32_t end, RemovedData* restored = nullptr,
                          const SegmentShapes* before = nullptr)
{
    // The rebuild works the changed channels out afresh, so the remembered ones can go in only
    // after it; put in earlier, they would be lost. The calculations then run over segments first
    // to end - 1, and equal bounds name no segment.
    recording.RebuildSegmentInfo();
    if (restored)
        restored->Settle(recording);
    if (before)
        before->RestoreChangedChannels(recording);
    recording.RecomputeAfterEdit(first, end);
    recording.ResetJournal();
}

} // namespace

// Tells the user that the limit on segments stood in the way. The text is broken into lines of at
// most about 70 characters, at the blanks and punctuation listed, before the box is shown.
void ShowSegmentLimit(UINT caption, UINT text)
{
    Kel::String body = ActionText(text);
    body.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
    Kel::MessageBoxCall call;
    call.text = body;
    call.caption = ActionText(caption);
    call.style = kInformationBox;
    call.boxId = text;
    call.defaultAnswer = 1;
    Kel::AppMessageBox(call);
}

// ---- what a removal hands back -----------------------------------------------------------------

void SegmentShapes::Take(const KymarMemData& recording)
{
    shapes.clear();
    shapes.reserve(recording.Segments().size());
    // An entry is tied to the segment itself and not to its index, so it still fits after segments
    // before it have come or gone.
    for (const AllChanRef& segment : recording.Segments())
        shapes.emplace_back(segment, std::make_pair(segment->m_info.flags, segment->m_info.changedChannels));
}

// Goes by identity: segments that came in since Take keep their own flags, and remembered ones no
// longer in the recording are passed over. The map spares a search through all shapes for each
// segment.
void SegmentShapes::RestoreFlags(KymarMemData& recording) const
{
    std::unordered_map<const AllChan*, uint32_t> kept;
    for (const auto& [segment, shape] : shapes)
        kept.emplace(segment.get(), shape.first);
    for (const AllChanRef& segment : recording.Segments())
        if (const auto found = kept.find(segment.get()); found != kept.end())
            segment->m_info.flags = found->second;
}

// Kept apart from RestoreFlags because the two are needed at different times: the flags before the
// segment information is rebuilt, the changed channels after it.
void SegmentShapes::RestoreChangedChannels(KymarMemData& recording) const
{
    std::unordered_map<const AllChan*, uint32_t> kept;
    for (const auto& [segment, shape] : shapes)
        kept.emplace(segment.get(), shape.second);
    for (const AllChanRef& segment : recording.Segments())
        if (const auto found = kept.find(segment.get()); found != kept.end())
            segment->m_info.changedChannels = found->second;
}

// Drops what an earlier removal left and takes the shapes before the cut, while the segments are
// still as they were. When it returns false the callers give up, without an undo step.
bool RemovedData::Remove(KymarMemData& recording, uint32_t start, uint32_t end)
{
    Release();
    shapes.Take(recording);
    return recording.CutRange(start, end, segments, startSplit, endSplit, split);
}

void RemovedData::PutBack(KymarMemData& recording, uint32_t start, uint32_t end)
{
    // Without removed segments nothing is pasted, but the flags are still restored and the
    // put-back mark is still set.
    if (segments)
        recording.PasteRecording(start, end, segments.get(), startSplit, endSplit, split);
    segments.Reset();
    startSplit = AllChanRef();
    endSplit = AllChanRef();
    shapes.RestoreFlags(recording);
    // The shapes are kept on purpose: their changed channels are needed once more, by Settle,
    // after the rebuild.
    putBack = true;
}

// Second half of PutBack, to be called after the rebuild. Without a PutBack it does nothing, so a
// paste may pass its removed data through here and still have it for the undo.
void RemovedData::Settle(KymarMemData& recording)
{
    if (!putBack)
        return;
    shapes.RestoreChangedChannels(recording);
    Release();
}

// Back to the empty state, ready for the next Remove.
void RemovedData::Release()
{
    segments.Reset();
    startSplit = AllChanRef();
    endSplit = AllChanRef();
    split = false;
    shapes.Clear();
    putBack = false;
}

// ---- clear and cut -----------------------------------------------------------------------------

ClearDataSelection::ClearDataSelection(DKymarDocument* document, bool paste) : Action(document)
{
    KymarMemData& recording = RecordingOrThrow(document);
    // A copy is needed because DoAction resets the live selection, while undo and redo must find
    // the same range again.
    if (IAutoKymarSelection* live = document->GetDocumentSelection())
        live->Clone(m_selection.ClearForOutput());
    if (!m_selection)
        throw XKel(Kel::String(u"The document has no selection."), E_FAIL);
    m_recordsBefore = RecordCount(recording);
    // PasteData passes true for a paste at the end. The selected range then plays no part, and its
    // own constructor fills in the ticks and records.
    if (paste) {
        m_endAtRecordEnd = m_startAtRecordEnd = true;
        return;
    }
    ULONG start = 0, end = 0;
    m_selection->GetRange(&start, &end);
    const RecordTick first = RecordTickOf(recording, start);
    const RecordTick last = RecordTickOf(recording, end);
    m_startTick = first.tick;
    m_startRecord = first.record;
    m_endTick = last.tick;
    m_endRecord = last.record;
    // A range that ends exactly at the end of a record is told apart here, since the undo then
    // needs the length of the record and not tick 0.
    m_startAtRecordEnd = m_startTick == recording.RecordLength(m_startRecord);
    m_endAtRecordEnd = m_endTick == recording.RecordLength(m_endRecord);
    // Formatted now, because the times can no longer be read from the recording once the data is
    // gone.
    m_startText = TimeText(recording, start);
    m_endText = TimeText(recording, end);
}

KymarMemData& ClearDataSelection::Recording() const { return RecordingOrThrow(m_document); }

// Opens an update of the live selection that Finish closes, so a way out after this call must go
// through Finish, early returns included.
void ClearDataSelection::Prepare()
{
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->ClearSelectionHistory();
    if (IAutoKymarSelection* live = m_document->GetDocumentSelection())
        live->BeginUpdate();
    m_document->ClearMarker();
}

void ClearDataSelection::Finish()
{
    if (IAutoKymarSelection* live = m_document->GetDocumentSelection())
        live->EndUpdate(VARIANT_FALSE);
}

// The old end of the range, moved by the change in the number of records. With m_endRecord 4,
// EndFlag() 1, and 10 records before and 8 after, it is 4 + 1 + 8 - 10 = 3. It needs
// m_recordsAfter, so it holds only once DoAction has counted again.
int32_t ClearDataSelection::RenumberedEnd() const { return m_endRecord + EndFlag() + m_recordsAfter - m_recordsBefore; }

// Sent before the recording changes, so the record numbers are those child data still knows: the
// place where the change begins, the place where it ends, and the records concerned, the last
// bound excluded.
void ClearDataSelection::TellRecordsChanged(int32_t endTick, int32_t endRecord, int32_t firstRecord,
                                            int32_t endRecordExclusive)
{
    const int32_t words[7] = {0, m_startTick, m_startRecord, endTick, endRecord, firstRecord, endRecordExclusive};
    Recording().NotifyChildDataRecords(words);
}

// Follows the change: what was record from is now record to. The undo passes the two the other way
// round.
void ClearDataSelection::TellRenumbered(int32_t from, int32_t to) { Recording().NotifyChildDataChanged(0, from, to); }

void ClearDataSelection::PutSelectionBack()
{
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->SetSelection(m_selection.get());
}

// Works on the copied selection, as the live one is reset at the start. The checks come before the
// first notice, so a refused range leaves the recording as it was and returns false.
bool ClearDataSelection::DoAction(bool* changed)
{
    *changed = false;
    Prepare();
    m_document->ResetSelection();
    KymarMemData& recording = Recording();
    ULONG start = 0, end = 0;
    m_selection->GetRange(&start, &end);
    // A range that runs backwards, or whose end lies in a segment that does not exist, is refused.
    // That also covers a recording without segments.
    if (start > end || SegmentOf(end) >= SegmentCount(recording)) {
        Finish();
        return false;
    }
    // The recording's limit on internal segments: a cut inside one segment splits it.
    if (recording.CutMeetsSegmentLimit(start, end)) {
        Finish();
        ShowSegmentLimit(kIdsCannotDelete, kIdsDeleteSplits);
        return false;
    }
    TellRecordsChanged(m_endTick, m_endRecord, m_startRecord, m_endRecord + EndFlag());
    DataRangeEventData range{start, end, 0};
    // Events 13 and 14 frame a removal, and 15 and 16 frame putting data back. The split is known
    // only after the cut, so it is filled in for the second event.
    Raise(KymarDocEventId13(), &range);
    if (!m_removed.Remove(recording, start, end)) {
        // The recording told the user why (a full disk buffer).
        Finish();
        return false;
    }
    const uint32_t startSegment = SegmentOf(start);
    // The calculations are redone around the seam. For a cut in segment 3 the end is 5 if
    // HasThird() or split holds, else 4.
    const uint32_t refreshEnd = startSegment + (m_removed.HasThird() || m_removed.split ? 2 : 1);
    // Without HasSecond() the range starts one segment earlier, 2 in place of 3. Segment 0 has
    // none before it, and the check keeps the unsigned index from wrapping.
    const uint32_t refreshFirst = !m_removed.HasSecond() && startSegment > 0 ? startSegment - 1 : startSegment;
    AfterStructureChange(recording, refreshFirst, refreshEnd);
    m_recordsAfter = RecordCount(recording);
    TellRenumbered(m_endRecord + EndFlag(), RenumberedEnd());
    range.split = m_removed.split ? 1 : 0;
    Raise(KymarDocEventId14(), &range);
    Finish();
    *changed = true;
    return true;
}

bool ClearDataSelection::UndoAction(bool* changed)
{
    *changed = false;
    Prepare();
    KymarMemData& recording = Recording();
    ULONG start = 0, end = 0;
    m_selection->GetRange(&start, &end);
    // Read from the counts DoAction left. The notice below must use these numbers, because child
    // data still follows the shortened recording.
    const int32_t renumbered = RenumberedEnd();
    // The last record before the renumbered end; the check keeps it from falling below 0.
    const int32_t restoredRecord = renumbered > 0 ? renumbered - 1 : renumbered;
    const int32_t restoredTick = m_endAtRecordEnd ? recording.RecordLength(restoredRecord) : 0;
    TellRecordsChanged(restoredTick, restoredRecord, m_startRecord, renumbered);
    DataRangeEventData range{start, end, m_removed.split ? 1 : 0};
    Raise(KymarDocEventId15(), &range);
    // The pieces must be back before the calls below, as the segments of start and end exist again
    // only from here on.
    m_removed.PutBack(recording, start, end);
    PutSelectionBack();
    // Passing m_removed restores the changed channels after the rebuild and then empties it; a
    // redo fills it again with a fresh cut.
    AfterStructureChange(recording, SegmentOf(start), SegmentOf(end) + 1, &m_removed);
    TellRenumbered(renumbered, m_endRecord + EndFlag());
    Raise(KymarDocEventId16(), &range);
    Finish();
    *changed = true;
    return true;
}

Kel::String ClearDataSelection::Name() { return ActionText(kIdsClearSelection); }

Kel::String CutData::Name() { return ActionText(kIdsCut); }

HRESULT ClearDataSelection::GetDescription(LONG, IAutoKelString** text)
{
    Kel::OFormatStringStream line(Kel::String(u"Start:\tBlock %1, %2 (Sample %3)\nEnd:\tBlock %4, %5 (Sample %6)"));
    // Records are shown from 1 and ticks as they are. The times are the texts kept by the
    // constructor, so the description reads the same before and after the clear.
    line << m_startRecord + 1 << m_startText << m_startTick << m_endRecord + 1 << m_endText << m_endTick;
    return Kel::HandOutText(line.str(), text);
}

// ---- paste -------------------------------------------------------------------------------------

PasteData::PasteData(DKymarDocument* document, IStorage* data, bool atEnd)
    : ClearDataSelection(document, atEnd), m_data(data), m_atEnd(atEnd)
{
    KymarMemData& recording = Recording();
    // The base class skipped the selection in this case, so the end of the recording becomes both
    // start and end.
    if (atEnd) {
        const RecordTick last = RecordTickOf(recording, recording.EndPosition());
        m_startTick = m_endTick = last.tick;
        m_startRecord = m_endRecord = last.record;
    }
}

// Removes the selected data if there is any, then inserts the pasted segments in its place. If
// nothing could be inserted, the removed data goes back. The removal and the segment bounds are
// kept for UndoAction.
bool PasteData::DoAction(bool* changed)
{
    *changed = false;
    Prepare();
    KymarMemData& recording = Recording();
    m_lastCommentBefore = recording.LastCommentNumber();
    m_document->ResetSelection();
    const uint32_t count = SegmentCount(recording);
    uint32_t start = 0, end = 0;
    // A recording without segments has nothing to paste into and is treated like a paste at the
    // end.
    m_intoData = !m_atEnd && count > 0;
    m_before.Take(recording);
    if (!m_intoData) {
        m_firstNewSegment = count;
        // One past the last segment: with 5 segments, numbered 0 to 4, this is segment 5, tick 0.
        start = end = PackPosition(count, 0);
    } else {
        ULONG a = 0, b = 0;
        m_selection->GetRange(&a, &b);
        start = a;
        end = b;
        if (start > end || SegmentOf(end) >= count) {
            Finish();
            return false;
        }
        // The removal is checked: a range the recording cannot cut declines, with nothing
        // removed and nothing recorded.
        if (start != end && recording.CutMeetsSegmentLimit(start, end)) {
            Finish();
            ShowSegmentLimit(kIdsCannotDelete, kIdsDeleteSplits);
            return false;
        }
        DataRangeEventData range{start, end, 0};
        Raise(KymarDocEventId13(), &range);
        TellRecordsChanged(m_endTick, m_endRecord, m_startRecord, m_endRecord + EndFlag());
        if (start != end && !m_removed.Remove(recording, start, end)) {
            Finish();
            return false;
        }
        // New data goes in between segments, never inside one. A start at segment 3, tick 40
        // leaves the front part as segment 3, and the new data begins at 4; a start at tick 0
        // leaves nothing in front, and it begins at 3.
        m_firstNewSegment = SegmentOf(start) + (TickOf(start) != 0 ? 1 : 0);
        Raise(KymarDocEventId14(), &range);
    }
    m_emptySelection = start == end;
    m_endOfNewSegments = m_firstNewSegment;
    const uint32_t insertion = PackPosition(m_firstNewSegment, 0);

    int32_t inserted = 0;
    size_t offered = 0;
    if (Kel::COMPtr<KymarMemData> pasted = RecordingFrom(m_document, m_data.get())) {
        m_pastedRecords = RecordCount(*pasted);
        offered = pasted->Segments().size();
        SegmentsEventData coming{insertion, static_cast<int32_t>(offered)};
        Raise(KymarDocEventId17(), &coming);
        // May take in fewer segments than offered. The undo must therefore go by inserted, and the
        // user is told of the difference at the end.
        recording.InsertSegments(m_firstNewSegment, pasted->Segments(), 0, offered, inserted);
        if (inserted > 0)
            recording.SetLastCommentNumber(std::max(recording.LastCommentNumber(), pasted->LastCommentNumber()));
    }
    if (inserted > 0) {
        m_endOfNewSegments += static_cast<uint32_t>(inserted);
    } else {
        // Nothing came in, so the selected data must not be lost: it goes back, followed by the
        // selection and the comment number.
        if (m_intoData) {
            DataRangeEventData range{start, end, m_removed.split ? 1 : 0};
            Raise(KymarDocEventId15(), &range);
            m_removed.PutBack(recording, start, end);
            Raise(KymarDocEventId16(), &range);
        }
        PutSelectionBack();
        recording.SetLastCommentNumber(m_lastCommentBefore);
    }
    const uint32_t startSegment = SegmentOf(start);
    // With two segments inserted at 4 the range ends at 6, or at 7 when a part of the cut segment
    // follows the new data.
    const uint32_t refreshEnd = m_endOfNewSegments + (m_removed.HasThird() || m_removed.split ? 1 : 0);
    const uint32_t refreshFirst =
        m_intoData && !m_removed.HasSecond() && startSegment > 0 ? startSegment - 1 : startSegment;
    // m_removed is emptied here only if it was put back above; after a successful insertion it
    // stays whole for the undo.
    AfterStructureChange(recording, refreshFirst, refreshEnd, &m_removed);
    if (inserted > 0) {
        // The new data is what is selected, once the segment information knows it.
        uint32_t a = insertion, b = PackPosition(m_endOfNewSegments, 0);
        // When the new data comes last, the segment after it does not exist, so the end of the
        // recording is taken instead.
        if (m_endOfNewSegments >= SegmentCount(recording))
            b = recording.EndPosition();
        recording.OrderRange(&a, &b);
        if (IAutoKymarSelection* live = m_document->GetDocumentSelection())
            live->SetAllChannels(recording.ChannelCount(), a, b);
    }
    m_recordsAfter = RecordCount(recording);
    TellRenumbered(m_endRecord + EndFlag(), RenumberedEnd());
    if (m_intoData && inserted > 0) {
        SegmentsEventData done{insertion, inserted};
        Raise(KymarDocEventId18(), &done);
    }
    // The selection update is closed before the message box opens, so it does not stay open while
    // the user reads.
    Finish();
    if (offered > 0 && static_cast<size_t>(inserted) != offered)
        ShowSegmentLimit(kIdsCannotPasteAll, kIdsNoMoreBlocks);
    *changed = true;
    return true;
}

// Takes the steps back in reverse: the pasted segments go first, which brings back the layout the
// cut had left, and only then do the removed pieces fit in again at their old positions.
bool PasteData::UndoAction(bool* changed)
{
    *changed = false;
    Prepare();
    KymarMemData& recording = Recording();
    const int32_t renumbered = RenumberedEnd();
    const int32_t restoredRecord = renumbered > 0 ? renumbered - 1 : renumbered;
    const int32_t restoredTick = m_endAtRecordEnd ? recording.RecordLength(restoredRecord) : 0;
    TellRecordsChanged(restoredTick, restoredRecord, m_startRecord + (m_startAtRecordEnd ? 1 : 0), renumbered);
    // Just the segments that really came in; the end was set from the inserted count.
    DataRangeEventData pasted{PackPosition(m_firstNewSegment, 0), PackPosition(m_endOfNewSegments, 0), 0};
    Raise(KymarDocEventId13(), &pasted);
    recording.RemoveSegments(m_firstNewSegment, m_endOfNewSegments);
    Raise(KymarDocEventId14(), &pasted);
    ULONG start = 0, end = 0;
    m_selection->GetRange(&start, &end);
    DataRangeEventData range{start, end, m_removed.split ? 1 : 0};
    if (m_intoData) {
        Raise(KymarDocEventId15(), &range);
        m_removed.PutBack(recording, start, end);
    }
    PutSelectionBack();
    recording.SetLastCommentNumber(m_lastCommentBefore);
    // At the end nothing had been removed, so the flags and changed channels come from m_before.
    // The equal bounds mean that no calculation is redone.
    if (!m_intoData) {
        m_before.RestoreFlags(recording);
        AfterStructureChange(recording, m_firstNewSegment, m_firstNewSegment, nullptr, &m_before);
    } else {
        AfterStructureChange(recording, SegmentOf(start), SegmentOf(end) + 1, &m_removed);
        Raise(KymarDocEventId16(), &range);
    }
    TellRenumbered(renumbered, m_endRecord + EndFlag());
    // The range is empty again until the next DoAction sets it.
    m_endOfNewSegments = m_firstNewSegment;
    Finish();
    *changed = true;
    return true;
}

Kel::String PasteData::Name() { return ActionText(m_atEnd ? kIdsPasteAtEnd : kIdsPaste); }

HRESULT PasteData::GetDescription(LONG, IAutoKelString** text)
{
    // A paste at the end has no range to tell of, so only the number of pasted records goes into
    // its text.
    if (m_atEnd) {
        Kel::OFormatStringStream line(ActionText(kIdsPasteAtEndText));
        line << m_pastedRecords;
        return Kel::HandOutText(line.str(), text);
    }
    Kel::OFormatStringStream line(ActionText(m_emptySelection ? kIdsPasteAt : kIdsPasteBetween));
    line << m_pastedRecords << m_startText << m_startRecord + 1 << m_endText << m_endRecord + 1;
    return Kel::HandOutText(line.str(), text);
}

// ---- appending -----------------------------------------------------------------------------------

AppendBase::AppendBase(DKymarDocument* document) : Action(document)
{
    // Counted when the action is made, so it must be made before its data comes in. The number is
    // also the index of the first record that will be added.
    m_recordsBefore = RecordCount(RecordingOrThrow(document));
}

KymarMemData& AppendBase::Recording() const { return RecordingOrThrow(m_document); }

// For the undo, and to be called while the added data is still there, since it reads the end and
// the count from the recording. With 10 records before and 12 now, it names records 10 and 11,
// with 12 as the excluded end.
void AppendBase::TellRecordsChanged()
{
    KymarMemData& recording = Recording();
    const RecordTick last = RecordTickOf(recording, recording.EndPosition());
    const int32_t words[7] = {0, 0, m_recordsBefore, last.tick, last.record, m_recordsBefore, RecordCount(recording)};
    recording.NotifyChildDataRecords(words);
}

AppendDataFile::AppendDataFile(DKymarDocument* document, Kel::BlkIStream* blocks)
    : AppendBase(document), m_path(blocks ? blocks->GetPath() : Kel::String())
{
    // The stream stays open while the action may read the file again; the caller keeps its
    // own reference.
    if (blocks) {
        blocks->AddRef();
        m_blocks = Kel::BlkIStreamRef(blocks);
    }
}

// Reads the file again on each run, so a redo needs the file still to be at its path. An empty
// path, a file that cannot be opened or unreadable data returns false with the recording
// unchanged.
bool AppendDataFile::DoAction(bool* changed)
{
    *changed = false;
    KymarMemData& recording = Recording();
    m_lastCommentBefore = recording.LastCommentNumber();
    m_firstNewSegment = m_endOfNewSegments = SegmentCount(recording);
    Kel::COMPtr<IStorage> file;
    if (m_path.IsEmpty() || FAILED(KelStgOpenStorage(m_path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                                     nullptr, 0, file.ClearForOutput())))
        return false;
    // The document tells the user of a file whose data it cannot read.
    Kel::COMPtr<KymarMemData> appended = RecordingFrom(m_document, file.get());
    if (!appended)
        return false;
    // Taken before the insertion, so it covers just the segments that were there before.
    m_before.Take(recording);
    const size_t offered = appended->Segments().size();
    int32_t inserted = 0;
    recording.InsertSegments(m_firstNewSegment, appended->Segments(), 0, offered, inserted);
    if (inserted > 0) {
        m_endOfNewSegments += static_cast<uint32_t>(inserted);
        recording.SetLastCommentNumber(std::max(recording.LastCommentNumber(), appended->LastCommentNumber()));
    }
    // Only the new segments are computed again; with none inserted the range is empty.
    AfterStructureChange(recording, m_firstNewSegment, m_endOfNewSegments);
    if (offered > 0 && static_cast<size_t>(inserted) != offered)
        ShowSegmentLimit(kIdsCannotAppendAll, kIdsAppendLimit);
    *changed = true;
    return true;
}

bool AppendDataFile::UndoAction(bool* changed)
{
    KymarMemData& recording = Recording();
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->ClearSelectionHistory();
    TellRecordsChanged();
    // Only what this append inserted goes.
    recording.RemoveSegments(m_firstNewSegment, m_endOfNewSegments);
    recording.SetLastCommentNumber(m_lastCommentBefore);
    // The same order as in AfterStructureChange: flags, rebuild, changed channels, journal. The
    // calculations are not run again here.
    m_before.RestoreFlags(recording);
    recording.RebuildSegmentInfo();
    m_before.RestoreChangedChannels(recording);
    recording.ResetJournal();
    *changed = true;
    m_document->ResetSelection();
    return true;
}

Kel::String AppendDataFile::Name() { return ActionText(kIdsAppendDataFile); }

HRESULT AppendDataFile::GetDescription(LONG, IAutoKelString** text)
{
    Kel::OFormatStringStream line(ActionText(kIdsFilePath));
    line << m_path;
    return Kel::HandOutText(line.str(), text);
}

AppendData::AppendData(DKymarDocument* document, KymarMemData* recording, const Kel::String& path)
    : AppendBase(document), m_path(path)
{
    // The new data starts out as if it had been removed before, so the first run and a redo can
    // both bring it in through PutBack.
    m_pieces.segments = recording;
}

bool AppendData::DoAction(bool* changed)
{
    *changed = false;
    KymarMemData& recording = Recording();
    m_lastCommentBefore = recording.LastCommentNumber();
    m_start = PackPosition(SegmentCount(recording), 0);
    // The end inside the pieces is moved behind the present segments: with 3 segments here and an
    // end at segment 1, tick 200, the sum is segment 4, tick 200. It must be read before PutBack,
    // which lets go of the pieces.
    m_end = m_pieces.segments && !m_pieces.segments->Segments().empty() ? m_start + m_pieces.segments->EndPosition()
                                                                        : m_start;
    // Nothing to append still counts as done, with changed left false; the undo makes the same
    // test and does nothing either.
    if (m_start >= m_end)
        return true;
    m_document->ClearMarker();
    m_before.Take(recording);
    // The data starts at tick 0 of a new segment, so no segment is divided to take it.
    m_pieces.split = false;
    m_pieces.PutBack(recording, m_start, m_end);
    AfterStructureChange(recording, SegmentOf(m_start), SegmentOf(m_end) + 1, &m_pieces);
    *changed = true;
    return true;
}

bool AppendData::UndoAction(bool* changed)
{
    *changed = false;
    if (m_start >= m_end)
        return true;
    KymarMemData& recording = Recording();
    m_document->ResetSelection();
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->ClearSelectionHistory();
    // Must come before the removal, because it reads the last record of the appended data.
    TellRecordsChanged();
    m_document->ClearMarker();
    // Moves the data into m_pieces again, where the next DoAction finds it.
    m_pieces.Remove(recording, m_start, m_end);
    m_pieces.split = false;
    recording.SetLastCommentNumber(m_lastCommentBefore);
    m_before.RestoreFlags(recording);
    // The changed channels come from m_before, taken before the append, while m_pieces stays
    // filled for a redo.
    AfterStructureChange(recording, SegmentOf(m_start), SegmentOf(m_start) + (m_pieces.HasThird() ? 2 : 1), nullptr,
                         &m_before);
    *changed = true;
    return true;
}

Kel::String AppendData::Name() { return ActionText(kIdsAppendDataFile); }

HRESULT AppendData::GetDescription(LONG, IAutoKelString** text)
{
    Kel::OFormatStringStream line(ActionText(kIdsImportPath));
    line << m_path;
    return Kel::HandOutText(line.str(), text);
}

// ---- a sampling run ------------------------------------------------------------------------------

Sampling::Sampling(DKymarDocument* document, double seconds) : AppendBase(document), m_seconds(seconds) {}

// Only the first run drives the unit, and it returns while sampling still goes on, so changed
// stays false. A redo never samples again; it puts back the data that the undo took out.
bool Sampling::DoAction(bool* changed)
{
    *changed = false;
    KymarMemData& recording = Recording();
    if (m_firstRun) {
        m_firstRun = false;
        // The run will write behind the present segments, so its data begins here.
        m_start = PackPosition(SegmentCount(recording), 0);
        DocumentUnit* unit = m_document->GetUnit();
        // There must be a unit, it must be allowed to drive the hardware, and no other run may be
        // going on.
        if (!unit || !unit->MayDriveHardware() || unit->IsSampling())
            throw XKel(ActionText(kIdsUnitUnavailable), E_FAIL);
        Kel::String message;
        const HRESULT hr = unit->StartSamplingEx(m_seconds, message);
        if (FAILED(hr))
            throw XKel(message, hr);
        // The run goes on and adds its data to the recording.
        return true;
    }
    // The end is set by UndoAction. If the undo found no sampled data, there is nothing to put
    // back.
    if (m_start < m_end) {
        m_document->ClearMarker();
        m_pieces.split = false;
        m_pieces.PutBack(recording, m_start, m_end);
        AfterStructureChange(recording, SegmentOf(m_start), SegmentOf(m_end) + 1, &m_pieces);
        *changed = true;
    }
    return true;
}

bool Sampling::UndoAction(bool* changed)
{
    *changed = false;
    KymarMemData& recording = Recording();
    // Read only now, because the data arrived after DoAction had returned.
    m_end = recording.EndPosition();
    if (recording.Segments().empty() || m_start >= m_end)
        return true;
    // Told before the cut, while the sampled records can still be counted.
    TellRecordsChanged();
    DataRangeEventData range{m_start, m_end, 0};
    Raise(KymarDocEventId13(), &range);
    m_document->ResetSelection();
    if (DocumentDataInfo* info = m_document->GetDocDataInfo())
        info->ClearSelectionHistory();
    m_document->ClearMarker();
    // Keeps the sampled data for a redo, as it could not be recorded a second time.
    m_pieces.Remove(recording, m_start, m_end);
    m_pieces.split = false;
    AfterStructureChange(recording, SegmentOf(m_start), SegmentOf(m_start) + (m_pieces.HasThird() ? 2 : 1));
    Raise(KymarDocEventId14(), &range);
    *changed = true;
    return true;
}

Kel::String Sampling::Describe() { return ActionText(kIdsSamplingStart); }

Kel::String Sampling::Name() { return ActionText(kIdsSampling); }

HRESULT Sampling::GetDescription(LONG, IAutoKelString** text)
{
    DocumentUnit* unit = m_document ? m_document->GetUnit() : nullptr;
    // Asks the unit at the time of the call; without a unit the text is empty.
    return Kel::HandOutText(unit ? unit->SettingsText() : Kel::String(), text);
}

} // namespace Kymar
