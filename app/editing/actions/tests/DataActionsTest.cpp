// The data and channel actions on a recording document: each taken back exactly, their
// events, their refusals, and random sequences of them undone and redone byte for byte.
#include "app/editing/actions/DataActions.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/data/heaps/Heap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/testing/CalcFakes.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/actions/ActionTexts.h"
#include "app/editing/actions/ChannelActions.h"
#include "app/editing/actions/CommentActions.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/CodePage.h"

namespace {

using namespace datainfo_test;

// Tests edit actions by comparing a recording's serialised bytes. A typical test builds a document
// from short segments, sets the selection, creates the action and executes it through the
// document, then calls Undo and Redo on its history and compares Written() with the strings kept
// earlier. The selection has to be set before the action is made, because actions such as
// ClearChannel take their target from it on construction. Message boxes, event logs and the
// sampling fake are fixture state shared within a test, so tests clear boxes and detach logs
// between stages. The last test swaps in a counting sample heap to measure what a cut copies.
constexpr DWORD kNewStorage = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Three records of two channels over short segments, so that ranges split segments.
std::vector<AllChanRef> ShortSegments()
{
    // Only segments flagged kRecordStart open a record, so segments 0 to 2 form record 0, segments
    // 3 and 4 record 1, and segment 5 record 2. The lengths 40, 40, 30, 50, 40 and 60 differ
    // enough that a list of lengths shows which segment was cut or moved; several tests hard-code
    // them.
    return {SegmentOf(40, 2, 0, kRecordStart),       SegmentOf(40, 2, 40, 0),
            SegmentOf(30, 2, 80, 0),                 SegmentOf(50, 2, 300, kRecordStart, 2000),
            SegmentOf(40, 2, 350, 0, 2000),          SegmentOf(60, 2, 900, kRecordStart, 3000)};
}

std::string StreamBytes(IStorage* storage, const char16_t* name)
{
    // Compound-file streams have to be opened with exclusive sharing, so the stream must be
    // released again before the same one can be reopened. The COMPtr does that on return.
    Kel::COMPtr<IStream> stream;
    // A missing stream gives a marker instead of an empty string, so a stream that is absent and
    // one that has no bytes compare as different.
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
        return "<none>";
    std::string bytes;
    char buffer[4096];
    ULONG got = 0;
    // Read may succeed with fewer bytes than asked for, so the loop appends exactly got bytes and
    // ends on a failure or on a read of zero bytes. Bytes go in by count, which keeps embedded
    // zeros.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// The recording as its own writer writes it: the map and the blocks.
std::string Written(KymarMemData& recording)
{
    // A null name makes a temporary docfile, so each call writes into fresh storage and no earlier
    // result can leak into the comparison.
    Kel::COMPtr<IStorage> storage;
    EXPECT_EQ(KelStgCreateDocfile(nullptr, kNewStorage, 0, storage.ClearForOutput()), S_OK);
    EXPECT_EQ(recording.WriteToStorage(storage.get(), 0, recording.EndPosition()), S_OK);
    std::string names;
    // The separator keeps the name lists {"AB", ""} and {"A", "B"} apart. Adding the names here is
    // what lets the rename tests use the same byte comparison as the data tests.
    for (const Kel::String& name : recording.ChannelNames())
        names += Utf16ToUtf8(name.View()) + "|";
    return StreamBytes(storage.get(), u"Map") + "#" + StreamBytes(storage.get(), u"Blocks_0") + "#" + names;
}

// A storage holding a recording of the segments, as the clipboard's medium holds one.
Kel::COMPtr<IStorage> StorageOf(const std::vector<AllChanRef>& segments)
{
    // The source recording lives only for this call. What the caller gets is the storage written
    // from it, so a paste has to read its segments back out of the streams.
    Kel::COMPtr<KymarMemData> source(new KymarMemData(2, 16, 0));
    for (const AllChanRef& segment : segments)
        source->AppendSegment(segment);
    // Segments are appended one by one and the derived segment information is rebuilt once
    // afterwards; this comes before EndPosition, which gives the range to write.
    source->RebuildSegmentInfo();
    Kel::COMPtr<IStorage> storage;
    EXPECT_EQ(KelStgCreateDocfile(nullptr, kNewStorage, 0, storage.ClearForOutput()), S_OK);
    EXPECT_EQ(source->WriteToStorage(storage.get(), 0, source->EndPosition()), S_OK);
    return storage;
}

std::vector<uint32_t> Lengths(const KymarMemData& recording)
{
    // Lengths are the quickest check of where a range was split: cutting ticks 10 to 19 out of a
    // 40-tick segment turns its entry 40 into 10, 20.
    std::vector<uint32_t> lengths;
    for (const AllChanRef& segment : recording.Segments())
        lengths.push_back(segment->m_info.length);
    return lengths;
}

int32_t Records(KymarMemData& recording)
{
    // The count starts at 0, so a call that fails without writing it reads as no records.
    int32_t count = 0;
    recording.GetNumRecords(&count);
    return count;
}

std::string Shape(KymarMemData& data)
{
    // Gives one word per segment for failure messages: length, a and b for the blocks of channels
    // 0 and 1 or a dash where one is missing, record number, comment count. A 40-tick segment of
    // record 0 whose channel 1 was cleared and which has no comments reads "40a-r0c0".
    std::string shape;
    for (uint32_t i = 0; i < data.Segments().size(); ++i) {
        shape += std::to_string(data.Segments()[i]->m_info.length) + (data.GetBlockRep(i, 0) ? "a" : "-") +
                 (data.GetBlockRep(i, 1) ? "b" : "-") + "r" + std::to_string(data.Segments()[i]->m_info.recordNumber);
        const CommentArray* comments = data.Segments()[i]->Comments();
        shape += "c" + std::to_string(comments ? comments->Count() : 0) + " ";
    }
    return shape;
}

bool BothChannelsEverywhere(KymarMemData& data)
{
    // A recording without segments passes, since there is no segment that lacks a block.
    for (uint32_t i = 0; i < data.Segments().size(); ++i)
        if (!data.GetBlockRep(i, 0) || !data.GetBlockRep(i, 1))
            return false;
    return true;
}

// A user scaling of the raw counts, as the units dialog makes one.
Kel::COMPtr<IUnknown> ScaledUnits(double scale)
{
    UnitConvertInfo info;
    // The line has the given slope and no offset, so a raw count of 10 with scale 2 reads as 20.
    // The user part has to be marked active as well as filled in.
    info.SetUserLine(scale, 0);
    info.user.active = 1;
    Kel::COMPtr<IUnknown> made;
    // Attach takes over the reference it is given instead of adding one. The cast names the
    // interface through which the object's IUnknown is reached.
    made.Attach(static_cast<IUnitsConversion*>(UnitConvert::Conversion::Intern(info)));
    return made;
}

class DataActionsTest : public DataInfoTest {
protected:
    void Select(DKymarDocument& document, uint32_t start, uint32_t end)
    {
        // The channel count is fixed at 2 to match ShortSegments. The 16-channel test at the end
        // therefore calls SetAllChannels itself.
        document.GetDocumentSelection()->SetAllChannels(2, start, end);
    }
    HRESULT Run(DKymarDocument& document, Action* action)
    {
        // Ties the raw pointer to this call, so tests can pass a new action inline and have
        // nothing to release. A test that needs the action afterwards, to ask for its channel or
        // description, keeps its own COMPtr and calls ExecuteAction directly.
        Kel::COMPtr<Action> held(action);
        return document.ExecuteAction(action);
    }
};

TEST_F(DataActionsTest, ClearAndCutRemoveTheRangeAndUndoPutsItBackExactly)
{
    struct Case {
        uint32_t start, end;
        std::vector<uint32_t> after;
    };
    // The end position is exclusive. In the first case ticks 10 to 19 of the 40-tick segment go,
    // leaving 10 and 40 - 20 = 20. In the second, segment 0 keeps its first 30 ticks, segment 1
    // goes whole, and segment 2 keeps 30 - 10 = 20. In the third, the end at tick 30 equals
    // segment 2's length, so no empty remainder may stay behind.
    const Case cases[] = {
        {PackPosition(0, 10), PackPosition(0, 20), {10, 20, 40, 30, 50, 40, 60}}, // inside one segment
        {PackPosition(0, 30), PackPosition(2, 10), {30, 20, 50, 40, 60}},         // across segments
        {PackPosition(1, 0), PackPosition(2, 30), {40, 50, 40, 60}},              // whole segments
    };
    for (const Case& c : cases) {
        // A new document for each case keeps the positions valid and the undo history empty,
        // whatever the previous case did.
        auto document = DocumentWith(ShortSegments());
        KymarMemData& data = *document->GetMemData();
        const std::string before = Written(data);
        Select(*document, c.start, c.end);
        ASSERT_EQ(Run(*document, new ClearDataSelection(document.get())), S_OK) << c.start;
        EXPECT_EQ(Lengths(data), c.after) << c.start;
        ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
        // Equal lengths would not show that split pieces were joined again with the right samples,
        // so the written bytes are compared.
        EXPECT_EQ(Written(data), before) << c.start;
        ULONG a = 0, b = 0;
        document->GetDocumentSelection()->GetRange(&a, &b);
        EXPECT_EQ(std::vector<ULONG>({a, b}), std::vector<ULONG>({c.start, c.end})) << "the selection comes back";
    }
}

TEST_F(DataActionsTest, CuttingTwoWholeRecordsRenumbersTheLaterOneAndUndoNumbersItBack)
{
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    auto log = LogEvents(*document, {13, 14, 15, 16});
    // The range runs from the start of segment 0 to tick 40 of segment 4, which is that segment's
    // length. It covers records 0 and 1 exactly and leaves only segment 5.
    Select(*document, PackPosition(0, 0), PackPosition(4, 40));
    ASSERT_EQ(Run(*document, new CutData(document.get())), S_OK);
    EXPECT_EQ(Records(data), 1);
    // Record numbers count from 0 in the data. The segment left over was number 2 and has to
    // become 0, because both records before it are gone.
    EXPECT_EQ(data.Segments()[0]->m_info.recordNumber, 0) << "record 3 is record 1 now";
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Records(data), 3);
    EXPECT_EQ(data.Segments()[5]->m_info.recordNumber, 2);
    // The log spans the cut and its undo. 13 and 14 belong to taking the range out, 15 and 16 to
    // putting it back, as the paste tests confirm: a successful paste over a range raises the
    // first pair without the second.
    EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{13, 14, 15, 16}));
    IAutoKelString* name = nullptr;
    // The cut has just been undone, so its name is found under redo. The text comes back with a
    // reference that this test has to release.
    document->GetUndoHistory()->GetRedoText(&name);
    EXPECT_NE(Kel::String(name).View().find(u"Cut"), std::u16string_view::npos);
    if (name)
        name->Release();
    // Logs are detached while the document is still alive, since both are locals that go when the
    // test body ends.
    DetachLogs();
}

TEST_F(DataActionsTest, ARangeTheRecordingDoesNotHoldDeclinesQuietly)
{
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    const std::string before = Written(data);
    // The unary plus turns each captureless lambda into a plain function pointer, which gives the
    // braced list a single element type. A maker is used instead of a ready action so that the
    // action is constructed after the selection is set.
    for (Action* (*make)(DKymarDocument*) : {+[](DKymarDocument* d) -> Action* { return new ClearDataSelection(d); },
                                             +[](DKymarDocument* d) -> Action* { return new CutData(d); }}) {
        // The recording has segments 0 to 5, so segment 9 does not exist and neither end of the
        // range can be resolved.
        Select(*document, PackPosition(9, 0), PackPosition(9, 5));
        EXPECT_EQ(Run(*document, make(document.get())), static_cast<HRESULT>(0x8004820F));
        EXPECT_EQ(Written(data), before);
        EXPECT_FALSE(document->CanUndo());
    }
    // The result code alone does not tell a quiet refusal from one with a message: clearing at the
    // segment limit returns the same code and does show a box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DataActionsTest, PasteIntoTheDataAtTheEndAndIntoAnEmptyRecording)
{
    const std::vector<AllChanRef> clip = {SegmentOf(25, 2, 5000, kRecordStart, 5000)};
    {
        // Into a selection: the range goes, the clip comes in its place and is selected.
        auto document = DocumentWith(ShortSegments());
        // The reference stays valid through paste, undo and redo, so the actions must change this
        // recording in place and not replace it.
        KymarMemData& data = *document->GetMemData();
        const std::string before = Written(data);
        auto log = LogEvents(*document, {13, 14, 15, 16, 17, 18});
        Select(*document, PackPosition(0, 10), PackPosition(0, 20));
        // The storage is a temporary whose reference here ends with the statement. The redo
        // further down therefore depends on the action holding the medium itself.
        ASSERT_EQ(Run(*document, new PasteData(document.get(), StorageOf(clip).get(), false)), S_OK);
        // The first segment splits into 10 and 20 around the removed ticks, and the 25-tick clip
        // lands between them as segment 1.
        EXPECT_EQ(Lengths(data), (std::vector<uint32_t>{10, 25, 20, 40, 30, 50, 40, 60}));
        ULONG a = 0, b = 0;
        document->GetDocumentSelection()->GetRange(&a, &b);
        // The selection ends at tick 0 of segment 2, not at tick 25 of segment 1. Both name the
        // same point, but the comparison is on packed values, so the form matters.
        EXPECT_EQ(std::vector<ULONG>({a, b}), std::vector<ULONG>({PackPosition(1, 0), PackPosition(2, 0)}));
        // 15 and 16 are logged too and must stay absent, because they would mean the paste had
        // been rolled back.
        EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{13, 14, 17, 18}));
        const std::string after = Written(data);
        ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
        EXPECT_EQ(Written(data), before);
        ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK);
        EXPECT_EQ(Written(data), after) << "redo reads the medium again";
        DetachLogs();
    }
    {
        // At the end: nothing is removed and neither 13, 14 nor 18 is raised.
        auto document = DocumentWith(ShortSegments());
        KymarMemData& data = *document->GetMemData();
        const std::string before = Written(data);
        auto log = LogEvents(*document, {13, 14, 17, 18});
        // A range is selected although the paste goes to the end, which shows that the last
        // argument overrides the selection: all six segments stay and the clip becomes the
        // seventh.
        Select(*document, PackPosition(0, 10), PackPosition(0, 20));
        ASSERT_EQ(Run(*document, new PasteData(document.get(), StorageOf(clip).get(), true)), S_OK);
        EXPECT_EQ(Lengths(data).size(), 7u);
        EXPECT_EQ(Lengths(data).back(), 25u);
        EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{17}));
        ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
        EXPECT_EQ(Written(data), before);
        DetachLogs();
    }
    {
        // Into an empty recording, though made for a selection: at segment 0.
        auto document = DocumentWith({});
        // The document has no data and no selection was set, so the insert point cannot come from
        // a position inside a segment.
        ASSERT_EQ(Run(*document, new PasteData(document.get(), StorageOf(clip).get(), false)), S_OK);
        EXPECT_EQ(Lengths(*document->GetMemData()), (std::vector<uint32_t>{25}));
        ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
        EXPECT_TRUE(document->GetMemData()->Segments().empty());
    }
}

TEST_F(DataActionsTest, APasteThatFindsNoRoomPutsEverythingBackAndIsStillRecorded)
{
    // A recording at its limit on internal segments, of one-tick segments.
    std::vector<AllChanRef> full;
    // Segment 3 gets four ticks so that the second half of the test has a segment with room for a
    // cut strictly inside it; a one-tick segment cannot be split. Only segment 0 starts a record,
    // so the whole recording is one record.
    for (uint32_t s = 0; s < KymarMemData::MaxSegments(); ++s)
        full.push_back(SegmentOf(s == 3 ? 4 : 1, 1, static_cast<int16_t>(s), s == 0 ? kRecordStart : 0));
    auto document = DocumentWith(full);
    KymarMemData& data = *document->GetMemData();
    auto log = LogEvents(*document, {13, 14, 15, 16, 17, 18});
    // An empty range on a segment boundary removes nothing and frees no segment, so even a clip of
    // one segment exceeds the limit.
    Select(*document, PackPosition(5, 0), PackPosition(5, 0));
    // The paste changes the document's selection object, so a clone is needed to have something to
    // compare with afterwards.
    Kel::COMPtr<IAutoKymarSelection> before;
    document->GetDocumentSelection()->Clone(before.ClearForOutput());
    // The result is S_OK although no data was added: the failure is reported by the box, while the
    // action itself counts as done.
    ASSERT_EQ(Run(*document, new PasteData(document.get(), StorageOf({SegmentOf(10, 2, 0, kRecordStart)}).get(), false)),
              S_OK);
    EXPECT_EQ(data.Segments().size(), KymarMemData::MaxSegments());
    // The sequence shows the rollback inside a single Do: 13 and 14 for the removal, 17 for the
    // attempted insert, then 15 and 16 as the old state is put back. 18 is missing because no
    // paste was completed.
    EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{13, 14, 17, 15, 16}));
    // Starts as false so that a comparison call that fails without writing an answer fails the
    // test.
    VARIANT_BOOL same = VARIANT_FALSE;
    document->GetDocumentSelection()->IsEqual(before.get(), &same);
    EXPECT_EQ(same, VARIANT_TRUE) << "the selection comes back";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 0x2040u);
    EXPECT_NE(boxes[0].text.View().find(u"maximum number of internal"), std::u16string_view::npos);
    EXPECT_TRUE(document->CanUndo()) << "recorded all the same";
    // Emptied so that the later size check counts only the box of the refused clear.
    boxes.clear();

    DetachLogs();

    // A cut inside one segment would need one segment more: clear refuses with its box and
    // records nothing; whole segments still go.
    document->ClearUndoHistory(1);
    // Removing tick 1 alone would leave pieces of 1 and 2 ticks, turning one segment into two when
    // the recording already has the maximum.
    Select(*document, PackPosition(3, 1), PackPosition(3, 2));
    EXPECT_EQ(Run(*document, new ClearDataSelection(document.get())), static_cast<HRESULT>(0x8004820F));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.View().substr(0, 30), std::u16string_view(u"The maximum number of internal"));
    // This check means something only because the history was emptied above; the failed paste had
    // left an entry that could be undone.
    EXPECT_FALSE(document->CanUndo());
    EXPECT_EQ(data.Segments()[3]->m_info.length, 4u);
    boxes.clear();
    // The range covers segment 3 exactly, so no split is needed and the segment count drops by
    // one.
    Select(*document, PackPosition(3, 0), PackPosition(4, 0));
    ASSERT_EQ(Run(*document, new ClearDataSelection(document.get())), S_OK);
    EXPECT_EQ(data.Segments().size(), KymarMemData::MaxSegments() - 1);
}

TEST_F(DataActionsTest, SamplingStartsTheRunAndUndoTakesWhatItRecorded)
{
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    // A unit that may not drive: the reason is shown and nothing is recorded.
    EXPECT_NE(Run(*document, new Sampling(document.get(), 0)), S_OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.View().find(ActionText(kIdsUnitUnavailable).View()), std::u16string_view::npos);
    EXPECT_FALSE(document->CanUndo());
    // Both flags are set so that this refusal can come only from the running sampling, not from
    // the drive check tested just before.
    Log().mayDrive = true;
    Log().sampling = true;
    EXPECT_NE(Run(*document, new Sampling(document.get(), 0)), S_OK) << "already sampling";
    EXPECT_FALSE(document->CanUndo());
    Log().sampling = false;

    // The run starts when the action is done; it records two segments.
    const std::string before = Written(data);
    // A value no run would ask for, so a hook that is not called cannot be mistaken for one that
    // passed the right duration.
    double asked = -1;
    // The hook stays in the fixture's log and refers to asked by reference, so it may be called
    // only while this test body is running. It records no data; the test appends the segments
    // itself.
    Log().startSampling = [&](double seconds, Kel::String&) {
        asked = seconds;
        return S_OK;
    };
    Kel::COMPtr<Sampling> run(new Sampling(document.get(), 2.5));
    ASSERT_EQ(document->ExecuteAction(run.get()), S_OK);
    EXPECT_EQ(asked, 2.5);
    // These segments arrive after Do has returned. The action therefore cannot note them in Do and
    // has to find out on Undo what was added since it started.
    data.AppendSegment(SegmentOf(20, 2, 7000, kRecordStart, 9000));
    data.AppendSegment(SegmentOf(20, 2, 7020, 0, 9000));
    data.RebuildSegmentInfo();
    const std::string recorded = Written(data);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);
    auto log = LogEvents(*document, {13, 14, 15, 16});
    ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK);
    // The hook adds no segments, so these bytes can only come from what the action kept when it
    // was undone: redo restores the recorded data and does not depend on a new run.
    EXPECT_EQ(Written(data), recorded);
    EXPECT_TRUE(log->heard.empty()) << "no event on redo";
    DetachLogs();

    // A run that recorded nothing: undo changes nothing.
    Kel::COMPtr<Sampling> empty(new Sampling(document.get(), 0));
    // Starts as true so that Do has to write false itself. Do and Undo are called directly here,
    // which keeps the document's history out of it.
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_EQ(empty->Do(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
    ASSERT_EQ(empty->Undo(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
}

TEST_F(DataActionsTest, AppendedImportsGoAtTheEndAndAnEmptyOneDoesNothing)
{
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    const std::string before = Written(data);
    // The import is a separate recording with its own segment information, which is rebuilt after
    // its segments are appended and before the action reads it.
    Kel::COMPtr<KymarMemData> imported(new KymarMemData(2, 16, 0));
    imported->AppendSegment(SegmentOf(15, 2, 4000, kRecordStart, 8000));
    imported->AppendSegment(SegmentOf(15, 2, 4015, 0, 8000));
    imported->RebuildSegmentInfo();
    ASSERT_EQ(Run(*document, new AppendData(document.get(), imported.get(), Kel::String(u"a.txt"))), S_OK);
    // Six segments and the two imported ones make eight.
    EXPECT_EQ(Lengths(data).size(), 8u);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);

    Kel::COMPtr<KymarMemData> nothing(new KymarMemData(2, 16, 0));
    // Called without the document, this action shows what it reports itself: success, but no
    // change, both calls leaving the bytes as they were.
    Kel::COMPtr<AppendData> empty(new AppendData(document.get(), nothing.get(), Kel::String(u"b.txt")));
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_EQ(empty->Do(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
    ASSERT_EQ(empty->Undo(&changed), S_OK);
    EXPECT_EQ(Written(data), before);
}

TEST_F(DataActionsTest, AnAppendedDataFileGoesAtTheEndAndUndoTakesOnlyItsSegments)
{
    const fs::path file = PathOf("more.kelkym");
    // The file has two segments but only one record start, so appending it adds one record: 3 + 1
    // = 4.
    SaveRecording(file, {SegmentOf(30, 2, 1000, kRecordStart, 4000), SegmentOf(20, 2, 1030, 0, 4000)});
    // The document makes its append action through this registered function. It has to be set
    // before AppendFile is called.
    SetAppendDataFileMaker([](DKymarDocument& document, Kel::BlkIStream* blocks) {
        return Kel::COMPtr<IAction>(new AppendDataFile(&document, blocks));
    });
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    const std::string before = Written(data);
    ASSERT_TRUE(document->AppendFile(PathText(file), nullptr, 0));
    EXPECT_EQ(Lengths(data), (std::vector<uint32_t>{40, 40, 30, 50, 40, 60, 30, 20}));
    EXPECT_EQ(Records(data), 4);
    const std::string after = Written(data);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);
    ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK);
    EXPECT_EQ(Written(data), after);
    // The maker is not tied to this document, so it is taken out again to keep later tests from
    // inheriting it.
    SetAppendDataFileMaker(nullptr);
}

TEST_F(DataActionsTest, ChannelActionsTakeBackTheirChanges)
{
    auto document = DocumentWith(ShortSegments());
    KymarMemData& data = *document->GetMemData();
    const std::string before = Written(data);
    // Clear channel: undo brings the selection of its making back.
    document->GetDocumentSelection()->SetRange(PackPosition(1, 3), PackPosition(1, 9));
    // The range and the channel are set separately, so that undo has two parts of the selection to
    // restore.
    document->GetDocumentSelection()->SelectChannel(1, nullptr);
    Kel::COMPtr<ClearChannel> clear(new ClearChannel(document.get()));
    // The channel is already known before the action is executed, so it comes from the selection
    // at construction. Changing the selection later does not redirect the action.
    EXPECT_EQ(clear->Channel(), 1);
    ASSERT_EQ(document->ExecuteAction(clear.get()), S_OK);
    EXPECT_EQ(data.GetBlockRep(0, 1), nullptr);
    VARIANT_BOOL selected = VARIANT_FALSE;
    document->GetDocumentSelection()->IsChannelSelected(1, &selected);
    // Clearing the channel also takes it out of the selection, which is why undo has to restore
    // the selection as well as the blocks.
    EXPECT_EQ(selected, VARIANT_FALSE);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);
    ULONG a = 0, b = 0;
    document->GetDocumentSelection()->GetRange(&a, &b);
    document->GetDocumentSelection()->IsChannelSelected(1, &selected);
    // A true VARIANT_BOOL is -1, so it is reduced to 0 or 1 before it joins the two positions. One
    // comparison then prints all three values on failure.
    EXPECT_EQ(std::vector<ULONG>({a, b, ULONG(selected != 0)}),
              std::vector<ULONG>({PackPosition(1, 3), PackPosition(1, 9), 1}));

    // With no channel selected it declines, quietly.
    document->GetDocumentSelection()->Clear();
    document->ClearUndoHistory(1);
    EXPECT_EQ(Run(*document, new ClearChannel(document.get())), static_cast<HRESULT>(0x8004820F));
    EXPECT_FALSE(document->CanUndo());

    // Rename: back to the old name; the same name has no description.
    ASSERT_EQ(Run(*document, new SetChannelName(document.get(), 0, Kel::String(u"Pressure"))), S_OK);
    EXPECT_EQ(data.ChannelNames()[0].View(), u"Pressure");
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);
    // Renaming to the current name still executes with S_OK; only the missing description sets it
    // apart.
    Kel::COMPtr<SetChannelName> same(new SetChannelName(document.get(), 1, data.ChannelNames()[1]));
    ASSERT_EQ(document->ExecuteAction(same.get()), S_OK);
    IAutoKelString* text = nullptr;
    EXPECT_EQ(same->GetDescription(0, &text), E_FAIL);
    EXPECT_EQ(text, nullptr);
    // A channel the unit does not have is refused with the unit's words.
    boxes.clear();
    // The document has eight channels, as the end of this test shows, so index 12 is outside them.
    EXPECT_NE(Run(*document, new SetChannelName(document.get(), 12, Kel::String(u"X"))), S_OK);
    EXPECT_EQ(boxes.size(), 1u);

    // Units over whole records: the second record's segments, from a segment inside it.
    ASSERT_EQ(Run(*document, new SetUserUnitsInData(document.get(), ScaledUnits(2).get(), 0, 4, 4)), S_OK);
    EXPECT_NE(Written(data), before);
    // This action is not executed, so its description shows that the range is widened before Do:
    // segment 1 becomes segments 0 to 2, the first record. The channel is given from 0 and
    // described from 1, so 1 reads as Channel: 2. The undo that follows takes back the executed
    // change on channel 0.
    Kel::COMPtr<SetUserUnitsInData> units(new SetUserUnitsInData(document.get(), ScaledUnits(3).get(), 1, 1, 1));
    IAutoKelString* unitsText = nullptr;
    ASSERT_EQ(units->GetDescription(0, &unitsText), S_OK);
    const std::string described = Utf16ToUtf8(Kel::String(unitsText).View());
    unitsText->Release();
    EXPECT_NE(described.find("Channel: 2\n"), std::string::npos) << described;
    EXPECT_NE(described.find("Start block: 0\nEnd block: 2"), std::string::npos) << described;
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(Written(data), before);

    // The channel count: changed = false, so positions stay valid.
    Kel::COMPtr<SetNumDisplayChannels> count(new SetNumDisplayChannels(document.get(), 3));
    VARIANT_BOOL changed = VARIANT_TRUE;
    // The count really changes, from 8 to 3, while the changed flag stays false. That flag speaks
    // of the data, not of whether the action had an effect.
    ASSERT_EQ(count->Do(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
    EXPECT_EQ(document->GetNumChannels(), 3);
    ASSERT_EQ(count->Undo(&changed), S_OK);
    EXPECT_EQ(document->GetNumChannels(), 8);
}

// A calculation that puts itself on its channel when it is given settings, as a module's do.
class SelfInstallingCalc final : public ComObject<ICalculation, Kymar::fakes::FakeOffLineData> {
public:
    // Construction only stores its arguments. The object is not on its channel until SetSettings
    // is called.
    SelfInstallingCalc(IKymarSetCalcData* context, int32_t channel, TQuonId classId)
        : m_context(context), m_channel(channel), m_classId(classId)
    {
    }
    HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL) override
    {
        // The settings are kept before the calculation is put on its channel, so a GetSettings
        // call made during the installation already gets the new ones.
        m_settings = Kel::COMPtr<IPersistObject>(settings);
        // Installs itself once. Later settings replace the stored ones and leave the channel's
        // calculation object in place, which is the case the test tells apart from a change of
        // class.
        if (!m_installed)
            m_context->SetChannelCalculation(m_channel, 2, static_cast<ICalculation*>(this));
        m_installed = true;
        return S_OK;
    }
    HRESULT Remove() override { return S_OK; }
    HRESULT GetChannel(int32_t* channel) override { return *channel = m_channel, S_OK; }
    HRESULT GetCapabilities(int32_t* flags) override { return *flags = 0, S_OK; }
    HRESULT GetSettings(IPersistObject** settings) override
    {
        *settings = m_settings.get();
        // The caller receives its own reference, as COM requires for an out-parameter; without
        // settings it gets null and S_OK.
        if (*settings)
            (*settings)->AddRef();
        return S_OK;
    }
    HRESULT GetCalculationClass(ICalculationClass**) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId* id) override { return *id = m_classId, S_OK; }
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown**, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DependsOn(int32_t, VARIANT_BOOL, uint32_t, uint32_t* answer) override { return *answer = 0, S_OK; }
    HRESULT NotifyChange(uint32_t, int32_t, int32_t) override { return S_OK; }

private:
    // A plain pointer without a reference: CreateCalculation drops its own when it returns, so the
    // recording has to outlive this calculation.
    IKymarSetCalcData* m_context;
    int32_t m_channel;
    TQuonId m_classId;
    Kel::COMPtr<IPersistObject> m_settings;
    bool m_installed = false;
};

// A class object that can be registered with the object factory under a chosen id. Besides its id
// and category it supports only CreateCalculation; the texts, flags and settings editing answer
// E_NOTIMPL, so an action under test must manage without them.
class SelfInstallingClass final : public ComObject<ComInterface<ICalculationClass, IQuonClassObject>> {
public:
    explicit SelfInstallingClass(TQuonId id) : m_id(id) {}
    HRESULT GetClassId(TQuonId* id) override { return *id = m_id, S_OK; }
    HRESULT GetCategory(const GUID** category) override { return *category = &kCalculationClassCategory, S_OK; }
    HRESULT GetClassName(BSTR* name) override { return *name = nullptr, E_NOTIMPL; }
    HRESULT GetName(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetFlags(int32_t*) override { return E_NOTIMPL; }
    HRESULT EditSettings(IUnknown*, IUnknown*, IUnknown*, int32_t, IPersistObject*, IPersistObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateCalculation(int32_t channel, IUnknown* context, ICalculation** calculation) override
    {
        Kel::COMPtr<IKymarSetCalcData> data;
        // The context is asked for the interface through which the calculation later installs
        // itself, so whoever creates one must pass an object that supports it, as the recording
        // does.
        context->QueryInterface(IKymarSetCalcData::iid, data.ClearForOutputVoid());
        // A new object holds the one reference the caller gets.
        *calculation = new SelfInstallingCalc(data.get(), channel, m_id);
        return S_OK;
    }

private:
    TQuonId m_id;
};

// Builds the message a settings dialog would send for a channel. The object is held through one
// interface while the other is queried; the returned pointer has its own reference, so the first
// can go. Null settings are allowed and serve to test the refusal.
Kel::COMPtr<ISetChanCalcMsg> CalcMessage(int32_t channel, TQuonId classId, IPersistObject* settings)
{
    auto* message = new SetChanCalcMsg(static_cast<ULONG>(channel), classId, settings);
    Kel::COMPtr<IMessage> held(static_cast<ISettingsMessage*>(message));
    Kel::COMPtr<ISetChanCalcMsg> face;
    held->QueryInterface(ISetChanCalcMsg::iid, face.ClearForOutputVoid());
    return face;
}

TEST_F(DataActionsTest, ChannelCalculationsChangeSettingsOrClassesAndUndoRemovesWhatWasMade)
{
    constexpr TQuonId kFirstClass = 0x7F310001, kSecondClass = 0x7F310002;
    auto first = Kymar::fakes::Make<SelfInstallingClass>(kFirstClass);
    auto second = Kymar::fakes::Make<SelfInstallingClass>(kSecondClass);
    IObjectFactory* factory = GetObjectFactory();
    ASSERT_TRUE(factory);
    // ChannelCalcAction is given only a class id, so both classes have to be registered before the
    // first action runs.
    factory->RegisterClassObject(first.get());
    factory->RegisterClassObject(second.get());
    auto document = DocumentWith(ShortSegments());
    auto* calcData = static_cast<IKymarSetCalcData*>(document->GetMemData());
    std::vector<uint32_t> flags;
    auto log = LogEvents(*document, {6});
    // Copies the flags out during the event, because the event data is reached through a pointer
    // passed for the call.
    log->onEvent = [&flags](TQuonId, void* data) { flags.push_back(static_cast<const CalculationEventData*>(data)->flags); };
    // Reports the class on channel 1, with 0 standing for no calculation; the final undo relies on
    // that to show an empty channel.
    auto calculationClass = [&] {
        Kel::COMPtr<ICalculation> current;
        calcData->GetChannelCalculation(1, current.ClearForOutput());
        TQuonId id = 0;
        if (current)
            current->GetClassId(&id);
        return id;
    };
    auto one = Kymar::fakes::Make<Kymar::fakes::FakeSettings>(1);
    auto two = Kymar::fakes::Make<Kymar::fakes::FakeSettings>(2);
    ASSERT_EQ(Run(*document, new ChannelCalcAction(document.get(), CalcMessage(1, kFirstClass, one.get()).get())), S_OK);
    EXPECT_EQ(calculationClass(), kFirstClass);
    ASSERT_EQ(Run(*document, new ChannelCalcAction(document.get(), CalcMessage(1, kFirstClass, two.get()).get())), S_OK);
    ASSERT_EQ(Run(*document, new ChannelCalcAction(document.get(), CalcMessage(1, kSecondClass, one.get()).get())), S_OK);
    EXPECT_EQ(calculationClass(), kSecondClass);
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x80000000u, 0, 0x80000000u})) << "made, new settings, another class";
    // The document keeps the recording's number of calculation slots beside the messages.
    {
        int32_t slots = 0;
        ASSERT_EQ(calcData->GetCalculationCount(&slots), S_OK);
        Kel::COMPtr<ISettingsRegistrarKey> key = CalculationSlotCountKey();
        ASSERT_TRUE(key);
        ULONG kept = 0;
        ASSERT_EQ(document->GetSettingsRegistrar()->GetUint32(key.get(), &kept), S_OK);
        EXPECT_EQ(kept, static_cast<ULONG>(slots));
        // Without this, a registrar value and a slot count that were both 0 would pass the
        // comparison above.
        EXPECT_GT(kept, 0u);
    }

    // A message without settings declines and leaves the stored message alone.
    EXPECT_EQ(Run(*document, new ChannelCalcAction(document.get(), CalcMessage(1, kFirstClass, nullptr).get())),
              static_cast<HRESULT>(0x8004820F));
    EXPECT_EQ(calculationClass(), kSecondClass);

    // Undone: the first class again, its first settings, then nothing, as before the first.
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(calculationClass(), kFirstClass);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(calculationClass(), 0u) << "no message was stored before: what it made goes";
    // Exactly three actions were recorded. The one without settings left no entry, so three undos
    // empty the history.
    EXPECT_FALSE(document->CanUndo());
    DetachLogs();
    // The factory outlives this test while both class objects are locals, so they are unregistered
    // before they go.
    factory->UnregisterClassObject(first.get());
    factory->UnregisterClassObject(second.get());
}

// Random sequences of edits: undoing all of them gives back the bytes written before,
// redoing all of them the bytes written after.
TEST_F(DataActionsTest, RandomEditSequencesAreUndoneAndRedoneByteForByte)
{
    // One clip serves all seeds, so pasting must leave the medium unchanged; otherwise later seeds
    // would start from a different clip.
    const Kel::COMPtr<IStorage> clip =
        StorageOf({SegmentOf(12, 2, 6000, kRecordStart, 6000), SegmentOf(8, 2, 6012, 0, 6000)});
    // The seeds are fixed and mt19937 yields the same numbers on each platform, so the seed in a
    // failure message is enough to repeat the sequence.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        auto document = DocumentWith(ShortSegments());
        KymarMemData& data = *document->GetMemData();
        // The bytes before each recorded edit, to name the step that went wrong.
        std::vector<std::string> states{Written(data)};
        const int edits = 1 + static_cast<int>(random() % 12);
        std::string done;
        for (int e = 0; e < edits; ++e) {
            // The end is read again for each edit, because the edits before it may have added or
            // removed segments.
            const uint32_t end = data.EndPosition();
            const int64_t total = data.PositionToGlobalTick(end);
            // Random points are drawn as ticks over the whole recording and then converted, so
            // longer segments are hit more often and no invalid position is produced.
            auto at = [&](int64_t tick) {
                uint32_t position = 0;
                data.TickToPosition(static_cast<uint32_t>(tick), &position);
                return position;
            };
            uint32_t a = 0, b = 0;
            if (total > 0) {
                // The modulus is total + 1 so that the end of the recording can be drawn too.
                // Equal draws give an empty range, which is also worth testing.
                const int64_t x = random() % (total + 1), y = random() % (total + 1);
                a = at(std::min(x, y));
                b = at(std::max(x, y));
            }
            Select(*document, a, b);
            Action* action = nullptr;
            switch (random() % 10) {
            case 0: action = new ClearDataSelection(document.get()); done += "clear "; break;
            case 1: action = new CutData(document.get()); done += "cut "; break;
            case 2: action = new PasteData(document.get(), clip.get(), false); done += "paste "; break;
            case 3: action = new PasteData(document.get(), clip.get(), true); done += "paste-end "; break;
            case 4: {
                // The import's local reference goes at the closing brace, before the action runs,
                // so the action has to hold the recording itself.
                Kel::COMPtr<KymarMemData> more(new KymarMemData(2, 16, 0));
                more->AppendSegment(SegmentOf(9, 2, 8000, kRecordStart, 7000));
                more->RebuildSegmentInfo();
                action = new AppendData(document.get(), more.get(), Kel::String(u"i.txt"));
                done += "append ";
                break;
            }
            case 5:
                // A segment left with no blocks at all is written as an empty record (its
                // length goes); later edits over such segments are not what this test is about.
                if (!BothChannelsEverywhere(data)) {
                    done += "(skipped) ";
                    // Leaves the switch and moves on to the next edit, so nothing is run and no
                    // state is stored for this one.
                    continue;
                }
                // Both channels were selected above. The selection is emptied first so that
                // exactly one channel is selected when ClearChannel is made.
                document->GetDocumentSelection()->Clear();
                document->GetDocumentSelection()->SetRange(a, b);
                document->GetDocumentSelection()->SelectChannel(static_cast<LONG>(random() % 2), nullptr);
                action = new ClearChannel(document.get());
                done += "clear-channel ";
                break;
            case 6:
                // The name alternates with the edit number, so a channel can also be given the
                // name it already has.
                action = new SetChannelName(document.get(), static_cast<int32_t>(random() % 2),
                                            Kel::String(std::u16string_view(e % 2 ? u"A" : u"B")));
                done += "rename ";
                break;
            // Gives counts from 2 to 5, so neither of the two data channels falls outside the
            // count.
            case 7: action = new SetNumDisplayChannels(document.get(), 2 + e % 4); done += "count "; break;
            case 8:
                action = new SetUserUnitsInData(document.get(), ScaledUnits(1 + e).get(), static_cast<int32_t>(random() % 2),
                                                static_cast<int32_t>(SegmentOf(a)), static_cast<int32_t>(SegmentOf(b)));
                done += "units ";
                break;
            default:
                action = new AddComment(document.get(), 0, Kel::String(u"note"), b, 0, 0);
                done += "comment ";
                break;
            }
            // A refusal is a legal outcome here, so the result of Run is ignored and the undo
            // count decides whether the edit was recorded.
            const int32_t recorded = document->GetUndoHistory()->UndoCount();
            Run(*document, action);
            // Keeps states one longer than the number of recorded edits: states[0] is the start
            // and states[k] the bytes after the k-th recorded edit. A state stored for a declined
            // edit would shift every later comparison.
            if (document->GetUndoHistory()->UndoCount() > recorded)
                states.push_back(Written(data));
            else
                done += "(declined) ";
        }
        // Undoing edit number step must give states[step - 1]. With three recorded edits, the
        // undos are compared with states 2, 1 and 0.
        for (size_t step = states.size() - 1; step > 0; --step) {
            ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK) << seed << ": " << done;
            const std::string now = Written(data);
            // Finds the first differing byte for the message, stopping at the shorter string, so
            // for a pure difference in length it gives that shorter length.
            size_t differ = 0;
            while (differ < now.size() && differ < states[step - 1].size() && now[differ] == states[step - 1][differ])
                ++differ;
            // Compares inside ASSERT_TRUE so that a failure prints the summary and not two long
            // binary strings.
            ASSERT_TRUE(now == states[step - 1]) << seed << ": " << done << "undo of edit " << step << " bytes "
                                                 << now.size() << " " << states[step - 1].size() << " from " << differ
                                                 << " " << Shape(data);
        }
        EXPECT_FALSE(document->CanUndo());
        // Runs forward over the same list: the redo of edit number step must give states[step],
        // again from data that the actions kept or read anew.
        for (size_t step = 1; step < states.size(); ++step) {
            ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK) << seed << ": " << done;
            const std::string now = Written(data);
            size_t differ = 0;
            while (differ < now.size() && differ < states[step].size() && now[differ] == states[step][differ])
                ++differ;
            ASSERT_TRUE(now == states[step]) << seed << ": " << done << "redo of edit " << step << " bytes "
                                             << now.size() << " " << states[step].size() << " from " << differ << " "
                                             << Shape(data);
        }
    }
}

// The sample heap of a test: the standard heap's memory, counting the bytes it has out.
class CountingHeap final : public Heap {
public:
    void* Alloc(ULONG size) override
    {
        void* data = KelUtil::TheStdHeap().Alloc(size);
        // A failed allocation is passed on as null and not counted.
        if (data) {
            m_sizes[data] = size;
            live += size;
        }
        return data;
    }
    void Free(void* data) override
    {
        // A pointer that this heap did not hand out is still given to the standard heap, but
        // leaves the count alone. Samples made before the heap was installed can thus be freed
        // through it.
        if (const auto found = m_sizes.find(data); found != m_sizes.end()) {
            live -= found->second;
            m_sizes.erase(found);
        }
        KelUtil::TheStdHeap().Free(data);
    }
    HRESULT IsFull() override { return S_FALSE; }
    HRESULT GetStatus(HeapStatus* status) override { return KelUtil::TheStdHeap().GetStatus(status); }
    void* AttachOwner(void** owner) override { return owner ? *owner : nullptr; }
    // The memory stays where it is, so locking a page just returns the same address and unlocking
    // has nothing to do.
    void* LockPage(void* data) override { return data; }
    void UnlockPage(void*) override {}
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return S_OK; }
    HRESULT FlushBlock(void*, ULONG) override { return E_NOTIMPL; }

    // Bytes handed out and not yet freed, as requested by callers, without the standard heap's own
    // overhead.
    int64_t live = 0;

private:
    // Free receives no size, so each block's size is remembered here to take the right amount off
    // the count.
    std::map<void*, ULONG> m_sizes;
};

// Cutting an hour out of the middle of an 8-hour, 16-channel, 1 kHz recording (segments of
// 16,000 ticks, both ends inside a segment) copies only the two split pieces into the sample
// heap: whole segments move. Undo gives those bytes back. The segments share one block per
// channel, which keeps the recording small; what the cut copies comes from the heap all the same.
TEST_F(DataActionsTest, CuttingAnHourCopiesOnlyTheTwoSplitPiecesAndUndoGivesThemBack)
{
    constexpr size_t kChannels = 16;
    constexpr uint32_t kTicks = 16000;
    constexpr int64_t kHour = 3600 * 1000;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(-30000, 30000);
    std::vector<Kel::COMPtr<IBlockData>> blocks;
    for (size_t c = 0; c < kChannels; ++c) {
        std::vector<int16_t> samples(kTicks);
        for (int16_t& v : samples)
            v = static_cast<int16_t>(value(random));
        blocks.push_back(BlockOf(samples));
    }
    std::vector<AllChanRef> segments;
    // 28,800,000 ticks in steps of 16,000 give 1,800 segments. Only the first starts a record, so
    // the cut falls inside one long record.
    for (int64_t at = 0; at < 8 * kHour; at += kTicks) {
        AllChanRef segment = NewSegment(kChannels);
        segment->m_info.length = kTicks;
        segment->m_info.flags = at == 0 ? kRecordStart : 0;
        segment->m_info.secsPerTick = 0.001;
        segment->m_info.startTime = TimeDate(1000, 0);
        for (size_t c = 0; c < kChannels; ++c) {
            // Each segment gets its own BlockRep for each channel, though the raw block behind it
            // is shared.
            auto* rep = new BlockRep();
            rep->m_rawBlock = blocks[c];
            rep->m_streamer = BlockStreamerRef(new BlockStreamer());
            segment->Slot(c) = BlockRepRef(rep);
        }
        segments.push_back(segment);
    }
    auto document = DocumentWith(segments);
    KymarMemData& data = *document->GetMemData();
    const std::vector<uint32_t> lengths = Lengths(data);
    // This is tick 12,607,001, which is tick 15,001 of segment 787. An hour is exactly 225
    // segments, so the end falls on tick 15,001 of segment 1012. The odd offset keeps both ends
    // off the segment boundaries.
    const int64_t from = 4 * kHour - kHour / 2 + 7001;
    uint32_t start = 0, end = 0;
    data.TickToPosition(static_cast<uint32_t>(from), &start);
    data.TickToPosition(static_cast<uint32_t>(from + kHour), &end);
    // The expected size below assumes two splits, so the test stops here if either end lies on a
    // boundary.
    ASSERT_NE(TickOf(start), 0u);
    ASSERT_NE(TickOf(end), 0u);
    document->GetDocumentSelection()->SetAllChannels(static_cast<LONG>(kChannels), start, end);

    CountingHeap heap;
    // Installed after the document is built, so only what the cut and the undo allocate is
    // counted.
    KelUtil::SetPersistentHeap(&heap);
    ASSERT_EQ(Run(*document, new CutData(document.get())), S_OK);
    const int64_t afterCut = heap.live;
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    const int64_t afterUndo = heap.live;
    // The counting heap is a local declared after the document and is destroyed before it, so it
    // is uninstalled here, once its count has been read.
    KelUtil::SetPersistentHeap(nullptr);

    // Each piece's block holds its samples, a spare one and the blob's head.
    const int64_t pieces = static_cast<int64_t>(kChannels) *
                           ((TickOf(start) + 1) * 2 + kBlobHeaderBytes + (kTicks - TickOf(end) + 1) * 2 + kBlobHeaderBytes);
    // A count of 0 would also satisfy the upper bound, so this shows that the copies really went
    // through the counting heap.
    EXPECT_GT(afterCut, 0) << "the split pieces are copies";
    EXPECT_LE(afterCut, pieces) << "the cut copied more than the two split pieces";
    EXPECT_EQ(afterUndo, 0) << "undo keeps a copy";
    EXPECT_EQ(Lengths(data), lengths);
}

} // namespace
