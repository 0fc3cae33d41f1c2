// Comment edits and deletions asked of the automation face reach the document as its own
// messages: a macro recorder keeps them, and played into another recording of the same
// data they find the comments at the same places.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/documents/recording/CommentEdits.h"

namespace {

using namespace datainfo_test;

// Keeps a copy of every message it is shown, as the macro recorder does.
class KeepingRecorder final : public SingleThreadComObject<IMessageHandler> {
public:
    // Holds references to clones, so the messages stay usable after the senders have finished with
    // their own.
    std::vector<Kel::COMPtr<IMessage>> kept;
    std::vector<TQuonId> Ids() const
    {
        std::vector<TQuonId> ids;
        for (const auto& message : kept)
            ids.push_back(IdOf(message.get()));
        return ids;
    }
    // Answers that the message was not consumed, so that recording it does not keep it from its
    // real receiver. A message that cannot be cloned is passed over without an error.
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        Kel::COMPtr<IMessage> copy;
        if (SUCCEEDED(message->Clone(copy.ClearForOutput())) && copy)
            kept.push_back(copy);
        return Quon::kMessageNotConsumed;
    }
    // The recorder only listens and takes no place in a tree of handlers, so the calls that would
    // build one are refused.
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

class CommentEditMessagesTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the recorder is put into services. The member
        // m_recorder keeps the recorder alive through the test body, which also reads the kept
        // messages from it.
        DataInfoTest::SetUp();
        m_recorder.Attach(new KeepingRecorder);
        services.recorder = m_recorder.get();
    }

    // A recording of two segments with comments "a", "b" in the first and "c" in the second.
    std::unique_ptr<DKymarDocument> Commented(std::vector<Kel::COMPtr<IKymarComment>>& comments)
    {
        auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart), SegmentOf(40, 2, 0, 0)});
        KymarMemData& data = *document->GetMemData();
        // The list is filled from left to right, so comments[0] to comments[2] are a, b and c. As
        // segment and index within the segment their places are (0, 0), (0, 1) and (1, 0). Every
        // document made here has the same places, which is what the replay test builds on.
        comments = {data.AddComment(Kel::String(u"a"), 0, PackPosition(0, 10), 0, 0),
                    data.AddComment(Kel::String(u"b"), -1, PackPosition(0, 60), 0, 0),
                    data.AddComment(Kel::String(u"c"), 1, PackPosition(1, 5), 0, 0)};
        return document;
    }

    // Sends the message straight to the document's handler, without the automation face. The
    // function returns void because ASSERT_TRUE needs that; a failed assertion leaves only this
    // function, not the calling test.
    static void Replay(DKymarDocument& document, IMessage* message)
    {
        Kel::COMPtr<IMessageHandler> handler;
        document.GetIDocument()->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid());
        ASSERT_TRUE(handler);
        handler->DispatchKelMessage(message);
    }

    Kel::COMPtr<KeepingRecorder> m_recorder;
};

TEST_F(CommentEditMessagesTest, EditsAreRecordedAndAnswerWithTheUndoHistorysResult)
{
    std::vector<Kel::COMPtr<IKymarComment>> comments;
    auto document = Commented(comments);
    IAutoKymarDoc* face = Auto(*document);
    const Kel::String edited(u"edited");

    EXPECT_EQ(face->SetCommentText(0, comments[1].get(), edited.Interface()), S_OK);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].kind, ActionKind::SetCommentText);
    ASSERT_EQ(services.requests[0].comments.size(), 1u);
    EXPECT_EQ(services.requests[0].comments[0].get(), comments[1].get());
    EXPECT_EQ(services.requests[0].text, edited);

    // Taken from both segments, and the request has to list them in the order given.
    IKymarComment* both[] = {comments[0].get(), comments[2].get()};
    EXPECT_EQ(face->DeleteComments(2, both), S_OK);
    ASSERT_EQ(services.requests.size(), 2u);
    EXPECT_EQ(services.requests[1].kind, ActionKind::DeleteComments);
    ASSERT_EQ(services.requests[1].comments.size(), 2u);
    EXPECT_EQ(services.requests[1].comments[0].get(), comments[0].get());
    EXPECT_EQ(services.requests[1].comments[1].get(), comments[2].get());
    EXPECT_EQ(m_recorder->Ids(), (std::vector<TQuonId>{kSetCommentTextMessageId, kDeleteCommentsMessageId}));

    // The caller hears what the history said of the action, as before.
    services.nextAction = [](TestAction& action) { action.doStep = [] { return kActionDeclined; }; };
    // The refusal has to travel from the history's action back through the message to the caller.
    // nextAction is set once and covers both calls.
    EXPECT_EQ(face->DeleteComment(comments[1].get()), kActionDeclined);
    EXPECT_EQ(face->SetCommentText(0, comments[1].get(), edited.Interface()), kActionDeclined);
    EXPECT_EQ(services.requests.size(), 4u);
    // Two edits that succeeded and two that were declined make four: a message is recorded
    // whatever the history answers.
    EXPECT_EQ(m_recorder->kept.size(), 4u);
}

TEST_F(CommentEditMessagesTest, CommentsNoPlaceOfTheRecordingNamesGoStraightToTheHistory)
{
    std::vector<Kel::COMPtr<IKymarComment>> comments, others;
    auto document = Commented(comments);
    auto other = Commented(others);
    IAutoKymarDoc* face = Auto(*document);
    const Kel::String text(u"x");
    Kel::COMPtr<IKymarComment> loose = document->GetMemData()->AddComment(text, 0, PackPosition(0, 1), 0, 0);
    // loose keeps its own reference, so the pointer remains valid after the comment has been taken
    // out of the recording.
    IKymarComment* gone = loose.get();
    document->GetMemData()->DeleteComments(1, &gone, true);

    struct Case {
        const char* what;
        IKymarComment* comment;
    } const cases[] = {{"none", nullptr}, {"another recording's", others[0].get()}, {"deleted", loose.get()}};
    // A message names a comment by its place, and none of these has a place in this document. The
    // edit therefore skips the message and the recorder stays empty, but the request still reaches
    // the history with the very pointer that was passed, null included, and its answer comes back.
    for (const Case& c : cases) {
        const size_t before = services.requests.size();
        services.nextAction = [](TestAction& action) { action.doStep = [] { return kActionDeclined; }; };
        EXPECT_EQ(face->DeleteComment(c.comment), kActionDeclined) << c.what;
        ASSERT_EQ(services.requests.size(), before + 1) << c.what;
        EXPECT_EQ(services.requests.back().comments.front().get(), c.comment) << c.what;
    }
    EXPECT_TRUE(m_recorder->kept.empty());
}

TEST_F(CommentEditMessagesTest, RecordedEditsFindTheCommentsAtTheSamePlacesOfAnotherRecording)
{
    std::vector<Kel::COMPtr<IKymarComment>> comments, copies;
    auto document = Commented(comments);
    auto copy = Commented(copies);
    const Kel::String edited(u"edited");
    Auto(*document)->SetCommentText(0, comments[2].get(), edited.Interface());
    // The order b, a is the reverse of their places, so the replay also shows that a recorded list
    // keeps the caller's order.
    IKymarComment* two[] = {comments[1].get(), comments[0].get()};
    Auto(*document)->DeleteComments(2, two);
    ASSERT_EQ(m_recorder->kept.size(), 2u);
    // A copy of the list, so that the loops below do not walk a vector to which the recorder could
    // still add.
    const std::vector<Kel::COMPtr<IMessage>> recorded = m_recorder->kept;
    services.requests.clear();

    for (const auto& message : recorded)
        Replay(*copy, message.get());
    // The comments found are those of the copy: c at (1, 0) for the text, then b at (0, 1) and a
    // at (0, 0) for the deletion. None of the first document's pointers is in the messages' way.
    ASSERT_EQ(services.requests.size(), 2u);
    EXPECT_EQ(services.requests[0].kind, ActionKind::SetCommentText);
    EXPECT_EQ(services.requests[0].comments.front().get(), copies[2].get());
    EXPECT_EQ(services.requests[0].text, edited);
    ASSERT_EQ(services.requests[1].comments.size(), 2u);
    EXPECT_EQ(services.requests[1].comments[0].get(), copies[1].get());
    EXPECT_EQ(services.requests[1].comments[1].get(), copies[0].get());

    // A recording without those comments is left as it is.
    auto bare = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    for (const auto& message : recorded)
        Replay(*bare, message.get());
    // The count is still that of the replay into the copy, so neither message asked anything for
    // the bare recording.
    EXPECT_EQ(services.requests.size(), 2u);
}

TEST_F(CommentEditMessagesTest, MalformedEditMessagesChangeNothing)
{
    std::vector<Kel::COMPtr<IKymarComment>> comments;
    auto document = Commented(comments);
    Kel::COMPtr<IMessageHandler> handler;
    document->GetIDocument()->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid());
    ASSERT_TRUE(handler);
    auto words = [](std::initializer_list<uint32_t> values) { return std::vector<uint32_t>(values); };
    const Kel::String text(u"t");
    uint32_t textWords[2] = {};
    const IAutoKelString* pointer = text.Interface();
    // The record consists of 32-bit words, so the text's pointer is copied bytewise into two of
    // them. It is the bare pointer, and text has to live until the last record is sent.
    std::memcpy(textWords, &pointer, sizeof pointer);
    // In the list records the number after the descriptor is the size in bytes, and a key takes 8:
    // 4 is half a key and 12 one and a half. The record of 16 bytes holds the keys (0, 0) and (0,
    // 7). The first exists and the second does not, and one key that finds nothing is enough to
    // drop the whole deletion.
    struct Case {
        const char* what;
        std::vector<uint32_t> record; // id, descriptor, values
    } const cases[] = {
        {"no values", words({kSetCommentTextMessageId, 0})},
        {"text without a key", words({kSetCommentTextMessageId, 0x7, textWords[0], textWords[1]})},
        {"key of unsigned values", words({kSetCommentTextMessageId, 0x711, 0, 0, textWords[0], textWords[1]})},
        {"negative index", words({kSetCommentTextMessageId, 0x722, 0, 0xFFFFFFFF, textWords[0], textWords[1]})},
        {"segment past the end", words({kSetCommentTextMessageId, 0x722, 2, 0, textWords[0], textWords[1]})},
        {"index past the segment's", words({kSetCommentTextMessageId, 0x722, 1, 1, textWords[0], textWords[1]})},
        {"empty list", words({kDeleteCommentsMessageId, 0xA, 0})},
        {"half a key", words({kDeleteCommentsMessageId, 0xA, 4, 0})},
        {"a key and a half", words({kDeleteCommentsMessageId, 0xA, 12, 0, 0, 0})},
        {"one key of two missing", words({kDeleteCommentsMessageId, 0xA, 16, 0, 0, 0, 7})},
        {"list as an integer", words({kDeleteCommentsMessageId, 0x1, 8})},
    };
    QuonMessageSender sender;
    for (const Case& c : cases) {
        // A bad record has to be dropped quietly, with neither an exception nor a request.
        EXPECT_NO_THROW(sender.SendDataMessage(handler.get(), c.record.data(), 0)) << c.what;
        EXPECT_TRUE(services.requests.empty()) << c.what;
    }
    // The same records well formed do reach the history.
    const CommentKey key{1, 0};
    SendSetCommentText(sender, handler.get(), key, text);
    SendDeleteComments(sender, handler.get(), std::span(&key, 1));
    EXPECT_EQ(services.requests.size(), 2u);
}

} // namespace
