/*
 * Edits comments by message: the send functions pack comment keys into a record, and the handlers
 * unpack it, find the comments and run one action on the document. The handlers return a fixed
 * code, so the action's result travels by another way, the CommentEditOutcome waiting at that
 * moment. A sender that wants the result must create the outcome before sending and read it
 * afterwards. The packing and unpacking code must agree on order and sizes, as nothing else
 * describes the layout.
 */
#include "app/documents/recording/CommentEdits.h"

#include <cstring>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/MessageRecord.h"

namespace Kymar {

namespace {

// A success code, returned by both handlers on every path, even for a bad message. The real result
// is found only in the waiting outcome.
constexpr HRESULT kEditPassedOn = 1;
// Descriptors of standard records: two 32-bit integers and a text; one blob.
constexpr uint32_t kKeyAndText = 0x722;
constexpr uint32_t kKeyList = 0xA;
// Eight bytes: segment, then index. In a text message the text pointer starts right after them.
constexpr size_t kKeyBytes = 2 * sizeof(int32_t);

// Top of a stack of living outcomes, linked through m_outer. It is shared without a lock, so
// senders and handlers must run on the same thread.
CommentEditOutcome* g_waitingOutcome = nullptr;

// The message's record after its descriptor when the descriptor is the one expected.
const unsigned char* ValuesOf(IMessage* message, uint32_t descriptor)
{
    void* data = nullptr;
    if (!message || FAILED(message->GetMsgData(&data)) || !data)
        return nullptr;
    uint32_t found = 0;
    // Copied with memcpy because the record is a packed run of bytes, with no promise that a value
    // is aligned for its type.
    std::memcpy(&found, data, sizeof found);
    return found == descriptor ? static_cast<const unsigned char*>(data) + sizeof found : nullptr;
}

HRESULT RunCommentAction(DKymarDocument& document, const ActionRequest& request)
{
    // The smart pointer keeps the action alive while the document runs it. When no action can be
    // made for the request, the caller gets E_NOTIMPL and nothing changes.
    Kel::COMPtr<IAction> action = DocServices().MakeAction(document, request);
    return action ? document.ExecuteAction(action.get()) : E_NOTIMPL;
}

void Answer(CommentEditOutcome* outcome, HRESULT result)
{
    if (outcome)
        outcome->SetResult(result);
}

} // namespace

// Asks the comment for its segment, finds that segment by object identity, then looks for the
// comment in its list. The second comment of the third segment gives {2, 1}.
std::optional<CommentKey> KeyOfComment(KymarMemData& recording, IKymarComment* comment)
{
    Kel::COMPtr<IAllChan> segment;
    if (!comment || comment->GetSegment(segment.ClearForOutput()) != S_OK || !segment)
        return std::nullopt;
    const std::vector<AllChanRef>& segments = recording.Segments();
    for (size_t s = 0; s < segments.size(); ++s) {
        if (static_cast<IAllChan*>(segments[s].get()) != segment.get())
            continue;
        const CommentArray* list = segments[s]->Comments();
        for (int32_t i = 0; list && i < list->Count(); ++i)
            if (list->At(i) == comment)
                return CommentKey{static_cast<int32_t>(s), i};
        // The segment was found but does not list the comment, so searching the other segments
        // would be pointless.
        return std::nullopt;
    }
    return std::nullopt;
}

// Negative values are refused before the cast to size_t, which would turn them into huge indices.
// A default key, {-1, -1}, therefore gives null. A key is good only until segments or comments are
// added or removed before it.
Kel::COMPtr<IKymarComment> CommentAtKey(KymarMemData& recording, CommentKey key)
{
    const std::vector<AllChanRef>& segments = recording.Segments();
    if (key.segment < 0 || static_cast<size_t>(key.segment) >= segments.size())
        return {};
    const CommentArray* list = segments[static_cast<size_t>(key.segment)]->Comments();
    if (!list || key.index < 0 || key.index >= list->Count())
        return {};
    return Kel::COMPtr<IKymarComment>(list->At(key.index));
}

HRESULT SendSetCommentText(QuonMessageSender& sender, IMessageHandler* target, CommentKey key, const Kel::String& text)
{
    MessageRecord record(kSetCommentTextMessageId, kKeyAndText);
    record.Add(key.segment).Add(key.index);
    // The sent message takes its own reference to the text.
    record.Add(text.Interface());
    return sender.SendDataMessage(target, record.Data(), 0);
}

HRESULT SendDeleteComments(QuonMessageSender& sender, IMessageHandler* target, std::span<const CommentKey> keys)
{
    MessageRecord record(kDeleteCommentsMessageId, kKeyList);
    // The byte length goes ahead of the keys: three keys give 24. An empty list gives 0, which the
    // handler refuses as invalid.
    record.Add(static_cast<uint32_t>(keys.size() * kKeyBytes));
    for (const CommentKey& key : keys)
        record.Add(key.segment).Add(key.index);
    return sender.SendDataMessage(target, record.Data(), 0);
}

HRESULT SetCommentTextFromMessage(DKymarDocument& document, IMessage* message)
{
    // Taken before any check, so that a bad message is answered too. It also keeps a message
    // handled during the action from claiming this outcome.
    CommentEditOutcome* outcome = CommentEditOutcome::Take();
    KymarMemData* recording = document.GetMemData();
    const unsigned char* values = ValuesOf(message, kKeyAndText);
    if (!recording || !values)
        return Answer(outcome, E_INVALIDARG), kEditPassedOn;
    CommentKey key;
    IAutoKelString* text = nullptr;
    std::memcpy(&key.segment, values, sizeof key.segment);
    std::memcpy(&key.index, values + sizeof key.segment, sizeof key.index);
    std::memcpy(&text, values + kKeyBytes, sizeof text);
    Kel::COMPtr<IKymarComment> comment = CommentAtKey(*recording, key);
    if (!comment)
        return Answer(outcome, E_INVALIDARG), kEditPassedOn;
    ActionRequest request;
    request.kind = ActionKind::SetCommentText;
    request.count = 1;
    request.comments.push_back(comment);
    // A null text pointer is accepted and empties the comment.
    request.text = text ? Kel::String(text) : Kel::String();
    Answer(outcome, RunCommentAction(document, request));
    return kEditPassedOn;
}

HRESULT DeleteCommentsFromMessage(DKymarDocument& document, IMessage* message)
{
    CommentEditOutcome* outcome = CommentEditOutcome::Take();
    KymarMemData* recording = document.GetMemData();
    const unsigned char* values = ValuesOf(message, kKeyList);
    uint32_t length = 0;
    if (values)
        std::memcpy(&length, values, sizeof length);
    // The length must be a whole number of keys: 16 is two keys, while 12 would end in the middle
    // of one and is refused.
    if (!recording || !values || length == 0 || length % kKeyBytes != 0)
        return Answer(outcome, E_INVALIDARG), kEditPassedOn;
    ActionRequest request;
    request.kind = ActionKind::DeleteComments;
    // Every comment is found before any goes: the keys name places before the deletion.
    for (const unsigned char* p = values + sizeof length; p < values + sizeof length + length; p += kKeyBytes) {
        CommentKey key;
        std::memcpy(&key.segment, p, sizeof key.segment);
        std::memcpy(&key.index, p + sizeof key.segment, sizeof key.index);
        Kel::COMPtr<IKymarComment> comment = CommentAtKey(*recording, key);
        // One key without a comment ends the whole request. No action has been made yet, so none
        // of the comments already found is deleted.
        if (!comment)
            return Answer(outcome, E_INVALIDARG), kEditPassedOn;
        request.comments.push_back(comment);
    }
    request.count = static_cast<int32_t>(request.comments.size());
    Answer(outcome, RunCommentAction(document, request));
    return kEditPassedOn;
}

// Pushes itself on the stack, and the destructor puts the previous one back. Outcomes must
// therefore end in the reverse order of their creation, as local variables do.
CommentEditOutcome::CommentEditOutcome() : m_outer(g_waitingOutcome) { g_waitingOutcome = this; }

CommentEditOutcome::~CommentEditOutcome() { g_waitingOutcome = m_outer; }

CommentEditOutcome* CommentEditOutcome::Take()
{
    CommentEditOutcome* outcome = g_waitingOutcome;
    // When the innermost outcome is already taken, the search stops there and does not go on to an
    // outer one, so a second message leaves no result anywhere.
    if (!outcome || outcome->m_handled)
        return nullptr;
    outcome->m_handled = true;
    return outcome;
}

} // namespace Kymar
