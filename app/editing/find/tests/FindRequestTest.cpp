// The find request: its record, and running it as the document keeps it.
#include "app/editing/find/FindRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/repeat/MacroBlocks.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/messages/QuonIdMessage.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"

namespace {

using namespace datainfo_test;
using namespace Kymar;

// A selection as the tests compare it. Both positions are packed, with the segment in the upper 16
// bits and the tick in the lower 16. The mask has one bit per channel, so channel 1 alone is 2 and
// channels 0 and 1 together are 3.
struct Range {
    uint32_t start;
    uint32_t end;
    ULONG mask;
    bool operator==(const Range&) const = default;
};

// Unpacks both positions, so a failed comparison prints segment and tick instead of one large
// number: PackPosition(1, 1) shows as 1:1.
std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "[" << (r.start >> 16) << ":" << (r.start & 0xFFFF) << "," << (r.end >> 16) << ":" << (r.end & 0xFFFF)
               << "] mask " << r.mask;
}

// Each test gets its own document and its own registration of the find classes. The static helpers
// store a request, set a selection and read the selection back, which is how the tests drive
// RunStoredFind and see its effect.
class FindRequestTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        RegisterFindClasses(GetObjectFactory());
    }
    void TearDown() override
    {
        // Takes out the find classes, numbers 0 to 13, before the base fixture is torn down. The
        // bound has to follow the number of classes that RegisterFindClasses adds.
        for (uint16_t n = 0; n < 14; ++n)
            GetObjectFactory()->UnregisterClassObject(static_cast<IQuonClassObject*>(FindClassOf(n)));
        DataInfoTest::TearDown();
    }
    template <typename T>
    static Kel::COMPtr<IPersistObject> Criterion(const typename T::Params& params = {})
    {
        return Kel::COMPtr<IPersistObject>(new T(params));
    }
    // Keeps the request in the document's settings, as the document does with one it is sent.
    static void Keep(DKymarDocument& document, const FindDialogData& data)
    {
        // Each call stores a new message, so a test that changes its data calls this again before
        // the next run.
        Kel::COMPtr<FindDlgMessage> request(new FindDlgMessage(data));
        document.GetSettingsRegistrar()->SetMessage(request.get());
    }
    static Range Selected(DKymarDocument& document)
    {
        ULONG start = 0, end = 0, mask = 0;
        document.GetDocumentSelection()->GetRange(&start, &end);
        document.GetDocumentSelection()->GetChannelMask(&mask);
        return {start, end, mask};
    }
    // Replaces the whole selection. Without the Clear, a channel chosen earlier could stay in the
    // mask beside the new one.
    static void Select(DKymarDocument& document, LONG channel, uint32_t start, uint32_t end)
    {
        IAutoKymarSelection* selection = document.GetDocumentSelection();
        selection->Clear();
        selection->SetRange(start, end);
        const ChannelExtent extent{32000.0, -32000.0};
        selection->SelectChannel(channel, &extent);
    }
};

std::vector<uint8_t> Written(FindDlgMessage& message)
{
    Kel::MemoryOutBuf buffer(128);
    {
        // The stream lives only in the inner scope, so it is finished with the buffer before the
        // bytes and their count are taken.
        Kel::BinOutStreamImpl out(&buffer, false, false);
        message.Write(&out);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.Data());
    return std::vector<uint8_t>(data, data + buffer.Size());
}

HRESULT ReadInto(FindDlgMessage& message, const std::vector<uint8_t>& bytes)
{
    Kel::ByteInBuf in(bytes.data(), bytes.size());
    Kel::BinInStreamImpl stream(&in, false);
    return message.Read(&stream);
}

// Writes one filled request, reads it into an empty message, then reads three damaged copies of
// the same bytes into messages that already hold good values.
TEST_F(FindRequestTest, TheRequestRecordReadsBackAndADamagedOneChangesNothing)
{
    FindDialogData data;
    data.selectionMode = 1;
    data.selectRegion = FindDialogData::kBefore;
    data.viewDataPos = FindDialogData::kRight;
    data.channel = 2;
    data.timeSpan = 0.25;
    data.direction = 0;
    data.selectAllChannels = true;
    data.timeUnitIndex = 1;
    data.timeText = Kel::String(u"0.25 s");
    // The criterion is an object of its own inside the record, so the test covers its class and
    // its parameters as well as the plain fields.
    data.criterion = Criterion<FindComment>({Kel::String(u"drug given"), true});
    Kel::COMPtr<FindDlgMessage> message(new FindDlgMessage(data));
    const std::vector<uint8_t> bytes = Written(*message);

    Kel::COMPtr<FindDlgMessage> back(new FindDlgMessage());
    ASSERT_EQ(ReadInto(*back, bytes), S_OK);
    EXPECT_EQ(back->selectionMode, 1);
    EXPECT_EQ(back->selectRegion, FindDialogData::kBefore);
    EXPECT_EQ(back->viewDataPos, FindDialogData::kRight);
    EXPECT_EQ(back->channel, 2);
    EXPECT_EQ(back->timeSpan, 0.25);
    EXPECT_EQ(back->direction, 0);
    EXPECT_TRUE(back->selectAllChannels);
    EXPECT_EQ(back->timeUnitIndex, 1);
    EXPECT_EQ(back->timeText, Kel::String(u"0.25 s")) << "blanks come back";
    // The request holds its criterion by a general interface. The dynamic cast shows that reading
    // built a FindComment again and not just some criterion.
    auto* comment = dynamic_cast<FindComment*>(static_cast<IKymarFind*>(static_cast<IPersistObject*>(back->criterion.get())));
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->Parameters().text, Kel::String(u"drug given"));

    // Damaged: the end mark, a version from the future, a cut record.
    for (size_t cut : {size_t(0), size_t(1), size_t(2)}) {
        std::vector<uint8_t> damaged = bytes;
        // Starts from good values, so anything a failed read had already written over would show
        // in the checks below.
        Kel::COMPtr<FindDlgMessage> held(new FindDlgMessage(data));
        HRESULT expected = E_FAIL;
        if (cut == 0) {
            // The end mark is the last word before the criterion; find it.
            for (size_t i = 0; i + 4 <= damaged.size(); ++i)
                if (damaged[i] == 0x06 && damaged[i + 1] == 0x12 && damaged[i + 2] == 0x0F && damaged[i + 3] == 0)
                    damaged[i] ^= 1;
        } else if (cut == 1) {
            // A newer version has an error code of its own, which is checked exactly; the other
            // two damages only have to give something other than S_OK.
            expected = HRESULT(0x80048206);
            for (size_t i = 0; i + 4 <= damaged.size(); ++i)
                if (damaged[i] == 3 && damaged[i + 1] == 0 && damaged[i + 2] == 0 && damaged[i + 3] == 0) {
                    // Raises the first little-endian word that equals 3 to 4. The break keeps
                    // later fields that happen to hold the same bytes as they were.
                    damaged[i] = 4;
                    break;
                }
        } else {
            // Half the bytes are gone, so the record ends before all of it can be read.
            damaged.resize(damaged.size() / 2);
        }
        EXPECT_NE(ReadInto(*held, damaged), S_OK) << cut;
        if (cut == 1) {
            // This reads the same message a second time, so the checks below cover two failed
            // reads in a row.
            EXPECT_EQ(ReadInto(*held, damaged), expected);
        }
        EXPECT_EQ(held->timeText, Kel::String(u"0.25 s")) << "nothing of a damaged request is kept";
        // Compares pointers: the held request must still have the very object it was made with,
        // not an equal copy.
        EXPECT_EQ(held->criterion.get(), data.criterion.get());
    }
}

// Runs three criteria on two records of 300 and 200 ticks, each a single segment, so segment 1 is
// also the start of the second record.
TEST_F(FindRequestTest, AForwardFindStartsInTheNextRecordUnlessTheCriterionStaysInItsOwn)
{
    auto document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart), SegmentOf(200, 2, 0, kRecordStart, 3000)});
    // The selection ends at tick 300, the end of the first record. A search that moved on from
    // there would land in segment 1, which makes the two kinds of criterion tell apart.
    Select(*document, 1, PackPosition(0, 100), PackPosition(0, 300));
    FindDialogData data;
    data.criterion = Criterion<FindEndOfRecord>();
    Keep(*document, data);
    EXPECT_TRUE(HasFindRequest(*document));
    ASSERT_EQ(RunStoredFind(*document), FindOutcome::Found);
    EXPECT_EQ(Selected(*document), (Range{PackPosition(0, 300), PackPosition(0, 300), 2u}))
        << "stays in its record; a place gives a point";

    // The run before moved the selection to a point, so it is set again to give this search the
    // same start.
    Select(*document, 1, PackPosition(0, 100), PackPosition(0, 300));
    // A move of zero seconds adds no distance of its own, so the result shows only where the
    // search began and the one tick added to it.
    data.criterion = Criterion<FindMoveForward>({0.0});
    Keep(*document, data);
    ASSERT_EQ(RunStoredFind(*document), FindOutcome::Found);
    EXPECT_EQ(Selected(*document), (Range{PackPosition(1, 1), PackPosition(1, 1), 2u}))
        << "moved on to the next record's first tick, then one tick";

    // A value criterion selects one tick; all channels when asked.
    Select(*document, 0, PackPosition(0, 10), PackPosition(0, 10));
    // Scaling by 1 with offset 0 is what remains if the document supplies nothing; the threshold
    // would then be 50.5 itself.
    double scaling[2] = {1, 0};
    document->GetMemData()->GetUnitsScaling(0xC0002000, 0, 0, scaling);
    // Turns the raw level 50.5 into the channel's units by adding the offset and multiplying by
    // the factor. The level lies between whole numbers, so rounding cannot move the expected hit
    // from tick 51 to a neighbour.
    data.criterion = Criterion<FindDataAbove>({static_cast<float>((50.5 + scaling[1]) * scaling[0])});
    // Only channel 0 is selected before the run, yet the expected mask is 3, the bits of both
    // channels.
    data.selectAllChannels = true;
    Keep(*document, data);
    ASSERT_EQ(RunStoredFind(*document), FindOutcome::Found);
    EXPECT_EQ(Selected(*document), (Range{PackPosition(0, 51), PackPosition(0, 52), 3u}));
}

// Checks how the find point becomes a range: a time span placed around it in mode 1, and a run
// from the old selection's start in mode 3.
TEST_F(FindRequestTest, SelectionModesSpanTimeOrRunFromTheStart)
{
    // 2 kHz: 0.25 s is 500 ticks.
    auto document = DocumentWith({SegmentOf(2000, 1, 0, kRecordStart)});
    // Set straight in the segment, so that seconds turn into whole ticks: 0.5 s is 1000 and 0.25 s
    // is 500.
    document->GetMemData()->Segments()[0]->m_info.secsPerTick = 0.0005;
    FindDialogData data;
    data.criterion = Criterion<FindMoveForward>({0.5});
    data.selectionMode = 1;
    data.timeSpan = 0.25;
    // The find point is 1100 in each case. The 500 ticks run on to 1600, back to 600, or 250 to
    // each side, from 850 to 1350.
    struct Case {
        FindDialogData::SelectRegion region;
        Range expected;
    };
    // From tick 100, 0.5 s on is tick 1100.
    for (const Case& c : {Case{FindDialogData::kAfter, {PackPosition(0, 1100), PackPosition(0, 1600), 1u}},
                          Case{FindDialogData::kBefore, {PackPosition(0, 600), PackPosition(0, 1100), 1u}},
                          Case{FindDialogData::kAround, {PackPosition(0, 850), PackPosition(0, 1350), 1u}}}) {
        // A successful find replaces the selection, so each case starts again from one that ends
        // at tick 100, where the search begins.
        Select(*document, 0, PackPosition(0, 50), PackPosition(0, 100));
        data.selectRegion = c.region;
        Keep(*document, data);
        ASSERT_EQ(RunStoredFind(*document), FindOutcome::Found);
        EXPECT_EQ(Selected(*document), c.expected) << c.region;
    }

    // Mode 3 with a find point before the selection start: one tick at the start.
    Select(*document, 0, PackPosition(0, 500), PackPosition(0, 900));
    data.selectionMode = 3;
    // The start of the file is tick 0, before the selection's start at 500, so a run from start to
    // find point would go backwards. The time span left in the data plays no part in this mode.
    data.criterion = Criterion<FindStartOfFile>();
    Keep(*document, data);
    ASSERT_EQ(RunStoredFind(*document), FindOutcome::Found);
    EXPECT_EQ(Selected(*document), (Range{PackPosition(0, 500), PackPosition(0, 501), 1u}));
}

// Separates the two ways of not finding: NotRun, where no search took place, and NotFound, where
// one did and failed. FindServices below depends on this difference.
TEST_F(FindRequestTest, NoChannelRunsNothingAndAFailedFindLeavesTheSelection)
{
    auto document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart)});
    EXPECT_EQ(RunStoredFind(*document), FindOutcome::NotRun) << "no request";
    // Clearing leaves no channel in the selection, so the request is present but has nothing to
    // search.
    document->GetDocumentSelection()->Clear();
    FindDialogData data;
    data.criterion = Criterion<FindStartOfFile>();
    Keep(*document, data);
    EXPECT_EQ(RunStoredFind(*document), FindOutcome::NotRun) << "the current channel, and none is selected";

    Select(*document, 1, PackPosition(0, 10), PackPosition(0, 20));
    // The recording has a single record, so there is no previous one and the search must fail.
    data.criterion = Criterion<FindEndOfPreviousRecord>();
    Keep(*document, data);
    EXPECT_EQ(RunStoredFind(*document), FindOutcome::NotFound);
    EXPECT_EQ(Selected(*document), (Range{PackPosition(0, 10), PackPosition(0, 20), 2u}));
}

} // namespace

namespace {

// Answers S_OK to every call and shows nothing, so the player can run a macro in a test that has
// no window.
class Progress final : public SingleThreadComObject<Kymar::IMacroPlayerProgress> {
public:
    HRESULT Step() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT ShowWait(VARIANT_BOOL, const Kel::String&) override { return S_OK; }
    HRESULT EndWait() override { return S_OK; }
};

// The program's answers to the document's find and block steps, over the test's player.
class FindServices final : public DocumentEventServices {
public:
    bool HasFindSettings(DKymarDocument& document) override { return HasFindRequest(document); }
    // Only NotFound counts as a failed step. NotRun answers true like Found, so a macro goes on
    // when there was nothing to search.
    bool FindNext(DKymarDocument& document) override { return RunStoredFind(document) != FindOutcome::NotFound; }
    // Leaves the player's current block, which skips the rest of this pass and the passes still to
    // come.
    void StepFailed() override { player->BreakBlock(); }
    void RunMacroBlock(DKymarDocument& document, IMessage* block, MacroBlockRun run, ULONG count) override
    {
        PushMacroBlock(*player, document, block, run, count);
    }
    // Not owned; it must be set before a macro plays, since the two methods above use it
    // unchecked.
    MacroPlayer* player = nullptr;
};

// Steps 0x8099xxxx are counted; everything else goes to the document.
class Target final : public SingleThreadComObject<IMessageHandler> {
public:
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        // The upper half of the id decides. Both ways answer 1, so the document's own result never
        // reaches the player.
        if ((id & 0xFFFF0000) != 0x80990000)
            return document->SendMessage(message), 1;
        ++counted;
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
    DKymarDocument* document = nullptr;
    int counted = 0;
};

// Plays the same repeat block twice, once with a find that fails and once with one that cannot
// run, and tells them apart by how often the step after the find was reached.
TEST_F(FindRequestTest, AFindThatFindsNothingEndsTheRepeatBlockAndOneThatCannotRunDoesNot)
{
    auto document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart)});
    Kel::COMPtr<Target> target;
    target.Attach(new Target);
    target->document = document.get();
    MacroPlayer* player = CreateMacroPlayer(nullptr, target.get(), nullptr);
    player->SetProgressMaker([](TWindow*, IMacroPlayer*) { return new Progress; });
    FindServices services;
    services.player = player;
    // The services are a local object, so the previous ones are kept here and put back before the
    // test ends.
    DocumentEventServices* previous = SetEventServices(&services);

    // Builds a new macro on each call: a repeat of 5 passes, each a find-again step followed by a
    // counted step. The result is the number of passes that got beyond the find.
    auto play = [&] {
        Kel::COMPtr<IMessage> repeat(new MacroRepeatMessage(5));
        Kel::COMPtr<IMessageContainer> steps;
        // The steps go into the repeat message through its container face; the macro itself holds
        // just the repeat.
        repeat->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid());
        Kel::COMPtr<IMessage> findNext(new IdMessage(kFindAgainId, 0));
        Kel::COMPtr<IMessage> counted;
        counted.Attach(new macros_test::StepMessage(macros_test::StepId(5), 0));
        steps->AddMessage(findNext.get());
        steps->AddMessage(counted.get());
        Kel::COMPtr<IMessageContainer> macro(new Quon::MessageContainer());
        macro->AddMessage(repeat.get());
        target->counted = 0;
        player->AddMessageHandler(target.get());
        // The count is read right after Play, so the macro has to be finished when Play returns.
        player->Play(macro.get(), IMacroPlayer::kNoBudget);
        return target->counted;
    };

    Select(*document, 1, PackPosition(0, 10), PackPosition(0, 20));
    FindDialogData data;
    data.criterion = Criterion<FindEndOfPreviousRecord>();
    Keep(*document, data);
    EXPECT_EQ(play(), 0) << "the failed find left the block before its next step";
    EXPECT_EQ(Selected(*document), (Range{PackPosition(0, 10), PackPosition(0, 20), 2u}));

    // The stored request is still there, but without a channel the find gives NotRun, so all 5
    // passes reach the counted step.
    document->GetDocumentSelection()->Clear();
    EXPECT_EQ(play(), 5) << "no channel to search: nothing ran, nothing ends";

    SetEventServices(previous);
    // The player is also registered as a class object, so it is taken out of the factory while the
    // test still holds its reference.
    if (IObjectFactory* factory = GetObjectFactory())
        factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
    player->Release();
}

} // namespace
