#pragma once
// The undoable changes of a recording's data: clearing and cutting the selected range,
// pasting recorded data into it or at the end, appending imported data and a sampling run.
#include <cstdint>
#include <utility>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/compound/BlkIStream.h"
#include "app/editing/actions/Action.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/messages/Selection.h"
#include "platform/storage/Storage.h"

namespace Kymar {

// The record flags and changed channels of every segment at one moment: rebuilding the
// segment information after an edit may start records where units or rates now differ and
// work out the changed channels afresh, and taking the edit back must give the old ones.
// The segments are held, so that no later segment can take the place of one of them.
struct SegmentShapes {
    std::vector<std::pair<AllChanRef, std::pair<uint32_t, uint32_t>>> shapes;

    void Take(const KymarMemData& recording);
    // Before the segment information is rebuilt, and after it.
    void RestoreFlags(KymarMemData& recording) const;
    void RestoreChangedChannels(KymarMemData& recording) const;
    void Clear() { shapes.clear(); }
};

// What the recording handed back for a range it removed: the whole segments as a recording
// of their own, the segments it split at either end, and whether the record went on.
struct RemovedData {
    Kel::COMPtr<KymarMemData> segments;
    AllChanRef startSplit;
    AllChanRef endSplit;
    bool split = false;
    // The segments as they were before the removal.
    SegmentShapes shapes;
    bool putBack = false;

    bool Remove(KymarMemData& recording, uint32_t start, uint32_t end);
    // Puts them back where they came from, their records as they were.
    void PutBack(KymarMemData& recording, uint32_t start, uint32_t end);
    // After the segment information was rebuilt: the channels that changed at each record's
    // start as they were, then lets everything go. Nothing when nothing was put back.
    void Settle(KymarMemData& recording);
    void Release();
    bool HasSecond() const { return static_cast<bool>(startSplit); }
    bool HasThird() const { return static_cast<bool>(endSplit); }
};

class ClearDataSelection : public Action {
public:
    explicit ClearDataSelection(DKymarDocument* document) : ClearDataSelection(document, false) {}

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    // With paste the range is left to the paste, which may go to the end.
    ClearDataSelection(DKymarDocument* document, bool paste);
    uint16_t Kind() const override { return kClearDataSelectionKind; }
    // The common preparation of every step: a stale selection history goes, the selection
    // holds its news until the step ends, the marker is hidden.
    void Prepare();
    void Finish();
    KymarMemData& Recording() const;
    // The record and tick the range ends at after the removal, for the observers.
    int32_t RenumberedEnd() const;
    int32_t EndFlag() const { return m_endTick != 0 ? 1 : 0; }
    void TellRecordsChanged(int32_t endTick, int32_t endRecord, int32_t firstRecord, int32_t endRecordExclusive);
    void TellRenumbered(int32_t from, int32_t to);
    void PutSelectionBack();

    Kel::COMPtr<IAutoKymarSelection> m_selection;
    RemovedData m_removed;
    Kel::String m_startText;
    Kel::String m_endText;
    int32_t m_startTick = 0;
    int32_t m_startRecord = 0;
    int32_t m_endTick = 0;
    int32_t m_endRecord = 0x7FFFFFFF;
    int32_t m_recordsBefore = 0;
    int32_t m_recordsAfter = -1;
    bool m_endAtRecordEnd = false;
    bool m_startAtRecordEnd = false;
};

class CutData final : public ClearDataSelection {
public:
    explicit CutData(DKymarDocument* document) : ClearDataSelection(document) {}
    Kel::String Name() override;

protected:
    uint16_t Kind() const override { return kCutDataKind; }
};

// Recorded data the document reads from a storage (the clipboard's medium), pasted in place
// of the selected range or at the end of the recording.
class PasteData final : public ClearDataSelection {
public:
    PasteData(DKymarDocument* document, IStorage* data, bool atEnd);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0x300; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kPasteDataKind; }

private:
    Kel::COMPtr<IStorage> m_data;
    uint32_t m_firstNewSegment = 0;
    uint32_t m_endOfNewSegments = 0;
    int32_t m_lastCommentBefore = 0;
    bool m_atEnd;
    bool m_emptySelection = false;
    int32_t m_pastedRecords = 0;
    // Where this run pasted: into the data, or at the end (also for an empty recording).
    bool m_intoData = false;
    SegmentShapes m_before;
};

// What the actions that add segments at the end share: the record count before.
class AppendBase : public Action {
protected:
    explicit AppendBase(DKymarDocument* document);
    KymarMemData& Recording() const;
    void TellRecordsChanged();

    int32_t m_recordsBefore = 0;
};

// The recording of another data file, appended: read from the file whose block stream the
// document's append command opened.
class AppendDataFile final : public AppendBase {
public:
    AppendDataFile(DKymarDocument* document, Kel::BlkIStream* blocks);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0x300; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kAppendDataFileKind; }

private:
    Kel::BlkIStreamRef m_blocks;
    Kel::String m_path;
    uint32_t m_firstNewSegment = 0;
    uint32_t m_endOfNewSegments = 0;
    int32_t m_lastCommentBefore = 0;
    SegmentShapes m_before;
};

// A recording that a file import made, appended.
class AppendData final : public AppendBase {
public:
    AppendData(DKymarDocument* document, KymarMemData* recording, const Kel::String& path);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    int Flags() override { return 0x300; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kAppendDataKind; }

private:
    uint32_t m_start = 0xFFFF0000;
    uint32_t m_end = 0xFFFF0000;
    RemovedData m_pieces;
    int32_t m_lastCommentBefore = 0;
    Kel::String m_path;
    SegmentShapes m_before;
};

// One sampling run: done, it starts the run; undone, it takes what the run recorded out, and
// done again it puts that back.
class Sampling final : public AppendBase {
public:
    Sampling(DKymarDocument* document, double seconds);

    bool DoAction(bool* changed) override;
    bool UndoAction(bool* changed) override;
    Kel::String Describe() override;
    int Flags() override { return 0x100; }
    Kel::String Name() override;
    HRESULT GetDescription(LONG reserved, IAutoKelString** text) override;

protected:
    uint16_t Kind() const override { return kSamplingKind; }

private:
    double m_seconds;
    uint32_t m_start = 0xFFFF0000;
    uint32_t m_end = 0xFFFF0000;
    RemovedData m_pieces;
    bool m_firstRun = true;
};

// The box of an edit the recording's limit on internal segments stopped.
void ShowSegmentLimit(UINT caption, UINT text);

} // namespace Kymar
