/*
 * Drives the comment actions (adding one or several, deleting, changing the text) through a
 * document's undo history and checks what the recording holds after each step. A test builds a
 * two-record document, executes the action, undoes it and in some cases redoes it, then compares
 * comment objects, numbers, positions and texts. Tests that check events call Listen before
 * executing, so the fixture's log fills the shared list of heard events, and detach the logs when
 * they are done.
 */
#include "app/editing/actions/CommentActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/actions/ActionTexts.h"
#include "base/time/TimeDate.h"
#include "platform/com/CodePage.h"

namespace {

using namespace datainfo_test;

// What a comment event told: its number, count and mode, and the comments.
struct Heard {
    uint16_t event;
    int32_t count;
    int32_t mode;
    // Plain pointers without a reference, good for comparing identity.
    std::vector<IKymarComment*> comments;
};

class CommentActionsTest : public DataInfoTest {
protected:
    // Call this after the document is prepared and before the action runs: the tests count the
    // heard events exactly, and whatever is told earlier is not in the list.
    void Listen(DKymarDocument& document)
    {
        m_log = LogEvents(document, {10, 11});
        m_log->onEvent = [this](TQuonId id, void* data) {
            const auto* event = static_cast<const CommentsEventData*>(data);
            // Only the low 16 bits of the id are kept, which is what the tests compare with 10 and
            // 11. The comment pointers are copied out during the callback, so the list does not
            // depend on the event's own array afterwards.
            heard.push_back({static_cast<uint16_t>(id & 0xFFFF), event->count, event->kind,
                             std::vector<IKymarComment*>(event->comments, event->comments + event->count)});
        };
    }
    std::vector<Heard> heard;

private:
    Kel::COMPtr<EventLog> m_log;
};

int32_t NumberOf(IKymarComment* comment)
{
    int32_t number = 0;
    comment->GetNumber(&number);
    return number;
}

uint32_t PositionOf(IKymarComment* comment)
{
    uint32_t position = 0;
    comment->GetPosition(&position);
    return position;
}

// Counts by walking the segments, so it sees what the recording really holds and not what an
// action believes. A segment that yields no enumerator counts as zero.
int32_t CommentCount(KymarMemData& data)
{
    int32_t count = 0;
    for (int32_t segment = 0; segment < static_cast<int32_t>(data.Segments().size()); ++segment) {
        Kel::COMPtr<IEnumKymarComment> comments;
        data.EnumSegmentComments(segment, comments.ClearForOutput());
        IKymarComment* comment = nullptr;
        ULONG fetched = 0;
        while (comments && comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
            ++count;
            // Next hands out a reference with each comment, which has to be given back here.
            comment->Release();
        }
    }
    return count;
}

// Takes over the caller's reference: the text is copied first and the string released after, so
// the pointer must not be used again. Null is accepted, which lets a test pass the result of a
// failed call.
std::string Text(IAutoKelString* text)
{
    const Kel::String taken(text);
    if (text)
        text->Release();
    return Utf16ToUtf8(taken.View());
}

std::string NameOf(IAction* action)
{
    IAutoKelString* name = nullptr;
    action->GetName(&name);
    return Text(name);
}

TEST_F(CommentActionsTest, AddCommentGoesOnTheLastTickAndUndoAndRedoKeepTheSameComment)
{
    auto document = DocumentWith(TwoRecords());
    KymarMemData& data = *document->GetMemData();
    Listen(*document);
    // Tick 5000 lies past the end of the second record, so the action has to move the position
    // back to that record's last tick, 299.
    Kel::COMPtr<AddComment> action(new AddComment(document.get(), 2, Kel::String(u"Drug A"), PackPosition(1, 5000), 0, 7));
    EXPECT_EQ(action->Position(), PackPosition(1, 299));
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    IKymarComment* comment = action->Comment();
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(NumberOf(comment), 1);
    uint32_t flags = 0;
    comment->GetFlags(&flags);
    EXPECT_EQ(flags, kCommentOwnFlags);

    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(CommentCount(data), 0);
    ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK);
    // Compared by address: redo must put the same object back, since later actions in the history
    // may refer to it.
    EXPECT_EQ(action->Comment(), comment) << "no second comment";
    EXPECT_EQ(NumberOf(comment), 1);
    EXPECT_EQ(CommentCount(data), 1);
    ASSERT_EQ(heard.size(), 3u);
    // Pairs of event and mode: the first run gives 10 with 0, the undo 11 with 1, the redo 10 with
    // 2.
    EXPECT_EQ((std::vector<int>{heard[0].event, heard[0].mode, heard[1].event, heard[1].mode, heard[2].event,
                                heard[2].mode}),
              (std::vector<int>{10, 0, 11, 1, 10, 2}));
    for (const Heard& event : heard)
        EXPECT_EQ(event.comments, std::vector<IKymarComment*>{comment});

    // The detailed text names the channel one up, the block and sample of the position.
    IAutoKelString* description = nullptr;
    ASSERT_EQ(action->GetDescription(0, &description), S_OK);
    TimeDate time;
    data.GetPositionTimeDate(action->Position(), &time);
    // The expected time drops the fraction of a second and keeps the zone, so 12.9 seconds would
    // be formatted as 12.
    const std::string when = Utf16ToUtf8(
        TimeDate(static_cast<double>(static_cast<int64_t>(time.GetSeconds())), time.GetZone())
            .FormatDateTime(false, 0, false)
            .View());
    EXPECT_EQ(Text(description),
              "Add comment (#1) to channel 3\nPosition: Block 2, Sample 299\nTime: " + when + "\nComment: Drug A");
    TQuonId id = 0;
    action->GetActionId(&id);
    EXPECT_EQ(id, ActionClassId(kAddCommentKind));
    LONG actionFlags = 0;
    action->GetFlags(&actionFlags);
    EXPECT_EQ(actionFlags, 0x101);
    // The log belongs to the fixture and outlives the local document, so it is detached while the
    // document still exists.
    DetachLogs();
}

TEST_F(CommentActionsTest, AddCommentsNumbersTextCommentsOnlyOnItsFirstRun)
{
    auto document = DocumentWith(TwoRecords());
    KymarMemData& data = *document->GetMemData();
    // Two loose comments: made in the recording and taken out again.
    auto* comments = new InterfaceArray<IKymarComment>;
    for (int i = 0; i < 2; ++i) {
        Kel::COMPtr<IKymarComment> made =
            data.AddComment(Kel::String(u"loose"), -1, PackPosition(0, 10 + i), 0, kCommentOwnFlags);
        IKymarComment* loose = made.get();
        data.DeleteComments(1, &loose, false);
        comments->Add(loose);
    }
    // The recording is empty of comments again, so the last number is worked out afresh and the
    // action's numbering can be expected to begin at 1.
    data.RecomputeLastCommentNumber();
    // Listening starts only now, which keeps the making and deleting of the loose comments out of
    // the three events expected below.
    Listen(*document);
    Kel::COMPtr<AddComments> action(new AddComments(document.get(), comments));
    IKymarComment* first = (*comments)[0];
    IKymarComment* second = (*comments)[1];
    EXPECT_EQ(NameOf(action.get()), Utf16ToUtf8(ActionText(kIdsAddComments).View()));
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    EXPECT_EQ((std::vector<int32_t>{NumberOf(first), NumberOf(second)}), (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(CommentCount(data), 0);
    ASSERT_EQ(document->GetUndoHistory()->Redo(), S_OK);
    // Numbering again on redo, on from where the first run stopped, would give 3 and 4.
    EXPECT_EQ((std::vector<int32_t>{NumberOf(first), NumberOf(second)}), (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(heard.size(), 3u);
    // One event carries both comments. The undo of a single AddComment is told with event 11
    // instead, so a listener has to look at the mode as well.
    EXPECT_EQ((std::vector<int>{heard[1].event, heard[1].count, heard[1].mode}), (std::vector<int>{10, 2, 1}))
        << "the undo tells with event 10";
    EXPECT_EQ(heard[2].mode, 2);
    DetachLogs();

    // The name follows the number of comments in the array: two gave the plural text above, one
    // gives the singular. This action is only asked for its name and never executed.
    auto* one = new InterfaceArray<IKymarComment>;
    one->Add(first);
    Kel::COMPtr<AddComments> single(new AddComments(document.get(), one));
    EXPECT_EQ(NameOf(single.get()), Utf16ToUtf8(ActionText(kIdsAddComment).View()));
}

TEST_F(CommentActionsTest, DeletingOnlyEventMarkersHasNoDescriptionAndUndoPutsThemBack)
{
    auto document = DocumentWith(TwoRecords());
    KymarMemData& data = *document->GetMemData();
    auto* markers = new InterfaceArray<IKymarComment>;
    Kel::COMPtr<IKymarComment> marker =
        data.AddComment(Kel::String(u"marker"), 0, PackPosition(0, 40), 0, kCommentPersistent);
    markers->Add(marker.get());
    Kel::COMPtr<DeleteComments> action(new DeleteComments(document.get(), markers));
    IAutoKelString* description = nullptr;
    // Asked before the action runs; the failure concerns the description alone, and the deletion
    // below still succeeds.
    EXPECT_EQ(action->GetDescription(0, &description), E_FAIL);
    EXPECT_EQ(Text(description), "");
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    EXPECT_EQ(CommentCount(data), 0);
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(CommentCount(data), 1);
    EXPECT_EQ(PositionOf(marker.get()), PackPosition(0, 40));
}

TEST_F(CommentActionsTest, ChangingACommentsTextIsUndoneToTheOldText)
{
    auto document = DocumentWith(TwoRecords());
    KymarMemData& data = *document->GetMemData();
    Kel::COMPtr<IKymarComment> comment =
        data.AddComment(Kel::String(u"before"), 1, PackPosition(1, 20), 0, kCommentOwnFlags);
    Kel::COMPtr<SetCommentTextAction> action(
        new SetCommentTextAction(document.get(), comment.get(), Kel::String(u"after")));
    // Reads the text from the comment itself at each call, so it shows the state after the latest
    // step.
    auto textOf = [&comment] {
        uint32_t position = 0;
        int32_t channel = 0, number = 0;
        IAutoKelString* text = nullptr;
        comment->GetInfo(&position, &channel, &number, &text);
        return Text(text);
    };
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    EXPECT_EQ(textOf(), "after");
    EXPECT_EQ(Utf16ToUtf8(action->Describe().View()), "Change comment 1 from 'before' to 'after'");
    IAutoKelString* description = nullptr;
    ASSERT_EQ(action->GetDescription(0, &description), S_OK);
    const std::string detailed = Text(description);
    // The 30 characters end right after "channel", leaving what follows it unchecked.
    EXPECT_EQ(detailed.substr(0, 30), "Change comment (#1) in channel");
    EXPECT_NE(detailed.find("Comment: before -> after"), std::string::npos) << detailed;
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    EXPECT_EQ(textOf(), "before");
}

} // namespace
