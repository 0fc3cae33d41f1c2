#pragma once
// The document's messages that change the text of comments already in the recording and
// delete them. A message names its comments by segment and place in that segment's list,
// not by object, so that a recorded macro finds the same comments again when it plays into
// another recording of the same file.
#include <cstdint>
#include <optional>
#include <span>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/MessageInterfaces.h"

struct IKymarComment;
class QuonMessageSender;

namespace Kymar {

class DKymarDocument;
class KymarMemData;

// Segment, index and text: the comment gets the text.
inline constexpr TQuonId kSetCommentTextMessageId = 0x800C0060;
// The comments of a list of keys are deleted as one undoable step.
inline constexpr TQuonId kDeleteCommentsMessageId = 0x800C0061;

struct CommentKey {
    int32_t segment = -1;
    int32_t index = -1;
    bool operator==(const CommentKey&) const = default;
};

// Where the comment sits in the recording; none when it is in no segment of it.
std::optional<CommentKey> KeyOfComment(KymarMemData& recording, IKymarComment* comment);
// The comment at the key; null when the recording has none there.
Kel::COMPtr<IKymarComment> CommentAtKey(KymarMemData& recording, CommentKey key);

// The two messages as standard data messages through the sender, with flags 0: a macro
// being recorded keeps them. The sender's result.
HRESULT SendSetCommentText(QuonMessageSender& sender, IMessageHandler* target, CommentKey key,
                           const Kel::String& text);
HRESULT SendDeleteComments(QuonMessageSender& sender, IMessageHandler* target, std::span<const CommentKey> keys);

// The document's handlers of the two messages. A key the recording does not have changes
// nothing: the macro was recorded on a recording that differs from this one.
HRESULT SetCommentTextFromMessage(DKymarDocument& document, IMessage* message);
HRESULT DeleteCommentsFromMessage(DKymarDocument& document, IMessage* message);

// What the undo history answered to the first of these messages a document handled while
// the outcome lived: the sender answers its own caller with it.
class CommentEditOutcome {
public:
    CommentEditOutcome();
    ~CommentEditOutcome();
    CommentEditOutcome(const CommentEditOutcome&) = delete;
    CommentEditOutcome& operator=(const CommentEditOutcome&) = delete;

    bool Handled() const { return m_handled; }
    HRESULT Result() const { return m_result; }

    // The innermost waiting outcome, taken by the handler of one message; null when none
    // waits or it was taken already.
    static CommentEditOutcome* Take();
    void SetResult(HRESULT result) { m_result = result; }

private:
    CommentEditOutcome* m_outer;
    bool m_handled = false;
    HRESULT m_result = S_OK;
};

} // namespace Kymar
