/*
 * Adds, deletes and rewords the comments of a recording as steps that can be undone and redone,
 * and builds the texts that describe those steps. The adding and deleting actions keep the comment
 * objects themselves, so a redo or an undo restores the same objects instead of making new ones.
 * Each run fetches the recording from the document, changes it and raises a document event whose
 * mode tells a first run, a redo and an undo apart. The descriptions share the helpers at the top,
 * which read the facts of a comment, fill numbered formats and join the results.
 */
#include "app/editing/actions/CommentActions.h"

#include <algorithm>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/actions/ActionTexts.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"

namespace Kymar {

namespace {

// What the descriptions tell of a comment.
struct CommentFacts {
    // The segment is in the upper 16 bits: 0x00030040 lies in segment 3.
    uint32_t position = 0;
    // Counted from 0; -1 stands for a comment across channels.
    int32_t channel = -1;
    int32_t number = 0;
    Kel::String text;
    uint32_t flags = 0;
};

// A null comment gives the defaults (position 0, channel -1, empty text, no flags), so callers
// need no check of their own.
CommentFacts FactsOf(IKymarComment* comment)
{
    CommentFacts facts;
    if (!comment)
        return facts;
    // GetInfo hands out the text with a reference that is ours, so it is released once facts.text
    // has been made from it.
    IAutoKelString* text = nullptr;
    comment->GetInfo(&facts.position, &facts.channel, &facts.number, &text);
    facts.text = Kel::String(text);
    if (text)
        text->Release();
    comment->GetFlags(&facts.flags);
    return facts;
}

// Looked up again on each run instead of being kept by the action. It throws before the caller has
// changed anything, so callers can use the reference without a check.
KymarMemData& RecordingOf(DKymarDocument* document)
{
    KymarMemData* data = document ? document->GetMemData() : nullptr;
    if (!data)
        throw XKel(Kel::String(u"The document has no recording."), E_FAIL);
    return *data;
}

// The recording and the events take a count and a plain pointer array. The pointers carry no
// references of their own, so the source array must outlive the result.
std::vector<IKymarComment*> Items(const InterfaceArray<IKymarComment>& comments)
{
    std::vector<IKymarComment*> items;
    for (int32_t i = 0; i < comments.Count(); ++i)
        items.push_back(comments[i]);
    return items;
}

// The one-line text of a comment: a format naming number, channel + 1 and text.
Kel::String CommentLine(UINT channelFormat, UINT acrossFormat, IKymarComment* comment)
{
    const CommentFacts facts = FactsOf(comment);
    // Channel 2 is shown as 3. For a comment across channels the second value is still passed, as
    // 0, so that the text stays the third value in both formats.
    Kel::OFormatStringStream line(ActionText(facts.channel == -1 ? acrossFormat : channelFormat));
    line << facts.number << facts.channel + 1 << facts.text;
    return line.str();
}

// The break goes before each line but the first: three comments give two breaks, and an empty
// array gives an empty text.
Kel::String JoinLines(UINT channelFormat, UINT acrossFormat, const InterfaceArray<IKymarComment>& comments)
{
    std::u16string text;
    for (int32_t i = 0; i < comments.Count(); ++i) {
        if (i > 0)
            text += u"\r\n";
        text += CommentLine(channelFormat, acrossFormat, comments[i]).View();
    }
    return Kel::String(std::u16string_view(text));
}

// The detailed templates: a comment in a channel, and one across channels.
struct Templates {
    const char16_t* channel;
    // Has no %2, yet the channel is passed all the same; the numbers from %3 on therefore mean the
    // same in both templates.
    const char16_t* across;
};

const Templates kAddTemplates{
    u"Add comment (#%1) to channel %2\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6",
    u"Add comment (#%1) across channels\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6"};
const Templates kDeleteTemplates{
    u"Delete comment (#%1) in channel %2\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6",
    u"Delete comment (#%1) across channels\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6"};
const Templates kChangeTemplates{
    u"Change comment (#%1) in channel %2\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6 -> %7",
    u"Change comment (#%1) across channels\nPosition: Block %3, Sample %4\nTime: %5\nComment: %6 -> %7"};

// Appends the detailed text of each text comment; E_FAIL and nothing when there is none.
// oldText, when given, is the comment's text before a change to newText.
HRESULT DescribeComments(DKymarDocument* document, const Templates& templates, const std::vector<IKymarComment*>& comments,
                 const Kel::String* oldText, const Kel::String* newText, IAutoKelString** out)
{
    if (!out)
        return E_POINTER;
    // Also serves as the mark that a comment has been written already: the blank line goes in only
    // from the second described comment on.
    HRESULT result = E_FAIL;
    std::u16string text;
    KymarMemData* data = document ? document->GetMemData() : nullptr;
    for (IKymarComment* comment : comments) {
        const CommentFacts facts = FactsOf(comment);
        // Comments without this flag are left out, so a list holding only such comments ends in
        // E_FAIL.
        if (!(facts.flags & kCommentNumbered))
            continue;
        if (SUCCEEDED(result))
            text += u"\n\n";
        result = S_OK;
        RecordTick where;
        TimeDate time;
        // Without a recording the place and the time keep their default values, and the comment is
        // still described.
        if (data) {
            data->PositionToRecordAndTick(facts.position, &where);
            data->GetPositionTimeDate(facts.position, &time);
        }
        // The fraction of a second is cut off, not rounded: 12.9 seconds become 12.
        const TimeDate whole(static_cast<double>(static_cast<int64_t>(time.GetSeconds())), time.GetZone());
        Kel::OFormatStringStream line(Kel::String(facts.channel == -1 ? templates.across : templates.channel));
        // The record counts from 0 and is shown from 1, while the tick is shown as it is. The old
        // text is passed in because the comment itself may already carry the new one.
        line << facts.number << facts.channel + 1 << where.record + 1 << where.tick
             << whole.FormatDateTime(false, 0, false) << (oldText ? *oldText : facts.text);
        // Only the change templates have a %7, so the other callers pass null here.
        if (newText)
            line << *newText;
        text += line.str().View();
    }
    // The local string drops its own reference at the end of the function; the one added below
    // belongs to the caller. With E_FAIL the caller still receives a string, an empty one, and
    // must release it too.
    const Kel::String made{std::u16string_view(text)};
    *out = made.Interface();
    (*out)->AddRef();
    return result;
}

} // namespace

// ---- AddComment ----

AddComment::AddComment(DKymarDocument* document, int32_t channel, const Kel::String& text, uint32_t position,
                       TQuonId attribute, uint32_t)
    : Action(document), m_channel(channel), m_text(text), m_position(position), m_attribute(attribute)
{
    // The end position is one past the last tick: with an end at segment 2, tick 100, a position
    // at tick 150 of that segment moves to tick 99. If there is no recording or no end to be had,
    // the position stays as given.
    uint32_t end = 0;
    if (KymarMemData* data = document ? document->GetMemData() : nullptr)
        if (SUCCEEDED(data->GetEndPosition(&end)))
            m_position = std::min(m_position, end - 1);
}

// The first run lets the recording make the comment and keeps it; a later run puts that same
// object back, so pointers to it held elsewhere still name the comment in the recording.
bool AddComment::DoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    int32_t mode = kRedoing;
    if (!m_comment) {
        m_comment = data.AddComment(m_text, m_channel, m_position, m_attribute, kCommentOwnFlags);
        if (!m_comment)
            throw XKel(Kel::String(u"The recording has no data to put the comment on."), E_FAIL);
        mode = kFirstRun;
    } else {
        IKymarComment* again = m_comment.get();
        data.RestoreComments(1, &again);
    }
    // The event borrows the address of this local pointer, so it is good only while Raise runs. It
    // goes out after the comment is in the recording.
    IKymarComment* added = m_comment.get();
    CommentsEventData event{1, &added, mode};
    Raise(KymarDocEventId10(), &event);
    *changed = false;
    return true;
}

bool AddComment::UndoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    IKymarComment* added = m_comment.get();
    if (!added)
        return false;
    // Raised while the comment is still in the recording, so that listeners can look it up before
    // it goes.
    CommentsEventData event{1, &added, kUndoing};
    Raise(KymarDocEventId11(), &event);
    data.DeleteComments(1, &added, true);
    *changed = true;
    return true;
}

Kel::String AddComment::Name() { return ActionText(kIdsAddComment); }

Kel::String AddComment::Describe()
{
    // Before the first run there is no comment to describe, so the plain name stands in.
    return m_comment ? CommentLine(kIdsAddChannelComment, kIdsAddAllChannelsComment, m_comment.get()) : Name();
}

HRESULT AddComment::GetDescription(LONG, IAutoKelString** text)
{
    // The list stays empty until the first run, and DescribeComments then answers E_FAIL.
    std::vector<IKymarComment*> comments;
    if (m_comment)
        comments.push_back(m_comment.get());
    return DescribeComments(m_document, kAddTemplates, comments, nullptr, nullptr, text);
}

// ---- AddComments ----

AddComments::AddComments(DKymarDocument* document, InterfaceArray<IKymarComment>* comments)
    : Action(document), m_comments(comments ? comments : new InterfaceArray<IKymarComment>)
{
}

// The array belongs to the action from the constructor on. A null array was replaced there by an
// empty one, so the other methods use it unchecked.
AddComments::~AddComments() { delete m_comments; }

bool AddComments::DoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    std::vector<IKymarComment*> items = Items(*m_comments);
    const int32_t count = static_cast<int32_t>(items.size());
    if (m_firstRun) {
        // A failure throws before m_firstRun is cleared, so another try would add the comments
        // again and not try to restore them.
        const HRESULT hr = data.AddComments(count, items.data());
        if (FAILED(hr))
            throw XKel(Kel::String(u"The comments could not be added."), hr);
    } else {
        data.RestoreComments(count, items.data());
    }
    // The mode is read from m_firstRun, which may therefore be cleared only after the event has
    // been built.
    CommentsEventData event{count, items.data(), m_firstRun ? kFirstRun : kRedoing};
    Raise(KymarDocEventId10(), &event);
    m_firstRun = false;
    *changed = false;
    return true;
}

bool AddComments::UndoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    std::vector<IKymarComment*> items = Items(*m_comments);
    const int32_t count = static_cast<int32_t>(items.size());
    CommentsEventData event{count, items.data(), kUndoing};
    Raise(KymarDocEventId10(), &event);
    data.DeleteComments(count, items.data(), true);
    *changed = true;
    return true;
}

// An empty array takes the singular name, like a single comment.
Kel::String AddComments::Name() { return ActionText(m_comments->Count() > 1 ? kIdsAddComments : kIdsAddComment); }

Kel::String AddComments::Describe() { return JoinLines(kIdsAddChannelComment, kIdsAddAllChannelsComment, *m_comments); }

HRESULT AddComments::GetDescription(LONG, IAutoKelString** text)
{
    return DescribeComments(m_document, kAddTemplates, Items(*m_comments), nullptr, nullptr, text);
}

// ---- DeleteComments ----

DeleteComments::DeleteComments(DKymarDocument* document, InterfaceArray<IKymarComment>* comments)
    : Action(document), m_comments(comments ? comments : new InterfaceArray<IKymarComment>)
{
}

DeleteComments::~DeleteComments() { delete m_comments; }

// Announces the comments first and deletes them afterwards, so listeners still find them in place.
// The array keeps them for UndoAction to restore.
bool DeleteComments::DoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    std::vector<IKymarComment*> items = Items(*m_comments);
    const int32_t count = static_cast<int32_t>(items.size());
    CommentsEventData event{count, items.data(), m_firstRun ? kFirstRun : kRedoing};
    Raise(KymarDocEventId11(), &event);
    data.DeleteComments(count, items.data(), true);
    m_firstRun = false;
    *changed = true;
    return true;
}

// Restores the very objects that DoAction deleted, with their number, text and position, by way of
// the same array.
bool DeleteComments::UndoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    std::vector<IKymarComment*> items = Items(*m_comments);
    const int32_t count = static_cast<int32_t>(items.size());
    CommentsEventData event{count, items.data(), kUndoing};
    Raise(KymarDocEventId10(), &event);
    data.RestoreComments(count, items.data());
    *changed = true;
    return true;
}

Kel::String DeleteComments::Name()
{
    return ActionText(m_comments->Count() > 1 ? kIdsDeleteComments : kIdsDeleteComment);
}

Kel::String DeleteComments::Describe()
{
    return JoinLines(kIdsDeleteChannelComment, kIdsDeleteAllChannelsComment, *m_comments);
}

HRESULT DeleteComments::GetDescription(LONG, IAutoKelString** text)
{
    return DescribeComments(m_document, kDeleteTemplates, Items(*m_comments), nullptr, nullptr, text);
}

// ---- SetCommentTextAction ----

SetCommentTextAction::SetCommentTextAction(DKymarDocument* document, IKymarComment* comment, const Kel::String& text)
    : Action(document), m_comment(comment), m_newText(text)
{
    // The old text must be read now, since the first run overwrites it and the undo needs it.
    const CommentFacts facts = FactsOf(comment);
    m_oldText = facts.text;
    // The comment is later addressed by segment and index and not by its pointer. Both are fixed
    // here, so they must name the same comment again whenever the action is undone or redone. If
    // the segment cannot be had, the index stays -1.
    m_segment = static_cast<int32_t>(facts.position >> 16);
    Kel::COMPtr<IAllChan> segment;
    if (comment && comment->GetSegment(segment.ClearForOutput()) == S_OK && segment)
        segment->FindComment(comment, &m_index);
}

bool SetCommentTextAction::DoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    // The event carries the new text while the comment still has the old one, so listeners can
    // compare the two. It must be raised before SetCommentText.
    CommentTextEventData event{m_comment.get(), m_newText.Interface(), m_firstRun ? kFirstRun : kRedoing};
    Raise(KymarDocEventId9(), &event);
    data.SetCommentText(m_segment, m_index, m_newText);
    m_firstRun = false;
    *changed = true;
    return true;
}

bool SetCommentTextAction::UndoAction(bool* changed)
{
    KymarMemData& data = RecordingOf(m_document);
    // The same event as in DoAction, with the old text as the one to come.
    CommentTextEventData event{m_comment.get(), m_oldText.Interface(), kUndoing};
    Raise(KymarDocEventId9(), &event);
    data.SetCommentText(m_segment, m_index, m_oldText);
    *changed = true;
    return true;
}

Kel::String SetCommentTextAction::Name() { return ActionText(kIdsEditComment); }

Kel::String SetCommentTextAction::Describe()
{
    Kel::OFormatStringStream line(ActionText(kIdsChangeComment));
    // The index counts from 0, so the first comment of a segment is shown as 1.
    line << m_index + 1 << m_oldText << m_newText;
    return line.str();
}

HRESULT SetCommentTextAction::GetDescription(LONG, IAutoKelString** text)
{
    std::vector<IKymarComment*> comments{m_comment.get()};
    // Both texts come from the action, since the comment holds only one of them, depending on
    // whether the change is done or undone.
    return DescribeComments(m_document, kChangeTemplates, comments, &m_oldText, &m_newText, text);
}

} // namespace Kymar
