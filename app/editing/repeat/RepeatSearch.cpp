/*
 * Searches a recording's comments and event markers record by record in either direction, and
 * steps positions by one tick across record borders. Both public searches go through one routine
 * that differs only in the enumeration flags and the text. It converts the two ends to record
 * ticks, walks the comments of each record between them and returns the first whose channel and
 * text pass.
 */
#include "app/editing/repeat/RepeatSearch.h"

#include "app/data/comments/IKymarComment.h"
#include "app/editing/repeat/RecordPositions.h"
#include "base/containers/SmartPtr.h"

namespace Kymar::RepeatSearch {

namespace {

// The enumeration flags of every channel's ordinary comments and of its event markers.
constexpr int32_t kOrdinaryComments = 2;
// Put together as unsigned, because the value with its top bits set does not fit a signed literal,
// and then converted to the type the enumeration takes.
constexpr int32_t kEventMarkers = static_cast<int32_t>(0xC0000000u | 2u);
// The largest tick there is, used as an upper limit when a record is to be walked to its end.
constexpr int32_t kToRecordEnd = 0x7FFFFFFF;

char16_t Lowered(char16_t c)
{
    // In both ranges the small letter lies 32 above the capital, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign, which has no small form. Other characters stay as they are.
    return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? static_cast<char16_t>(c + 32) : c;
}

// Whether the text, in lower case, contains the lowered search text; no copy is made.
bool ContainsLowered(std::u16string_view text, const std::u16string& lowered)
{
    // Must come before the subtraction, which is unsigned and would wrap to a huge value for a
    // text shorter than the search text.
    if (lowered.size() > text.size())
        return false;
    const size_t last = text.size() - lowered.size();
    // A text of 5 and a search text of 3 give the starts 0, 1 and 2, so the index never passes the
    // end of the text.
    for (size_t at = 0; at <= last; ++at) {
        size_t i = 0;
        while (i < lowered.size() && Lowered(text[at + i]) == lowered[i])
            ++i;
        if (i == lowered.size())
            return true;
    }
    return false;
}

bool ChannelPasses(int32_t asked, int32_t channel)
{
    // A search on channel 1 accepts comments of channel 1 and those of all channels, but not those
    // of channel 0.
    return asked == kEveryChannel || channel == kAllChannels || channel == asked;
}

bool TextPasses(IKymarComment* comment, const std::u16string& lowered)
{
    if (lowered.empty())
        return true;
    uint32_t position = 0;
    int32_t channel = 0, number = 0;
    IAutoKelString* text = nullptr;
    if (FAILED(comment->GetInfo(&position, &channel, &number, &text)))
        return false;
    // Takes over the text that GetInfo handed out, so it lives through the comparison and is let
    // go on return.
    Kel::String held;
    held.AdoptInterface(text);
    return ContainsLowered(held.View(), lowered);
}

HRESULT Search(IKymarData2* data, int32_t flags, int32_t channel, int32_t direction, uint32_t from, uint32_t to,
               uint32_t* found, const std::u16string& lowered)
{
    if (!data || !found)
        return E_POINTER;
    Kel::COMPtr<ICommentContainer> comments;
    RecordTick first, last;
    if (FAILED(data->QueryInterface(ICommentContainer::iid, comments.ClearForOutputVoid())) || !comments ||
        !ToRecordTick(data, from, first) || !ToRecordTick(data, to, last))
        return E_FAIL;
    const bool forward = direction == 0;
    // The loop below ends only on reaching the last record, so ends in the wrong order are refused
    // here; otherwise it would walk away from its goal.
    if ((direction != 0 && direction != 1) || (forward ? first.record > last.record : first.record < last.record))
        return E_FAIL;
    const int32_t step = forward ? 1 : -1;
    for (int32_t record = first.record;; record += step) {
        Kel::COMPtr<IEnumKymarCommentEx> walk;
        if (forward) {
            // From record 1, tick 50 to record 3, tick 80 the walks cover 50 to the end, then all
            // of record 2, then 0 to 80.
            const int32_t start = record == first.record ? first.tick : 0;
            const int32_t end = record == last.record ? last.tick : kToRecordEnd;
            // Asks for every channel and filters afterwards, so ChannelPasses can also let through
            // comments that belong to all channels.
            comments->EnumComments(flags, kEveryChannel, start, record, end, 0, walk.ClearForOutput());
        } else {
            // In reverse the limits swap roles: the walk starts at the upper tick, which after the
            // first record is the record's full length.
            const int32_t upper = record == first.record ? first.tick : RecordLength(data, record);
            const int32_t lower = record == last.record ? last.tick : 0;
            comments->EnumCommentsReverse(flags, kEveryChannel, upper, record, lower, 0, walk.ClearForOutput());
        }
        IKymarComment* comment = nullptr;
        int32_t fetched = 0;
        while (walk && walk->Next(1, forward ? kToRecordEnd : 0, &comment, &fetched) == S_OK && fetched == 1 &&
               comment) {
            Kel::COMPtr<IKymarComment> held;
            // Takes over the reference from Next, so each comment is released at the end of its
            // turn, also on the early return.
            held.Attach(comment);
            int32_t on = 0;
            comment->GetChannel(&on);
            if (ChannelPasses(channel, on) && TextPasses(comment, lowered))
                return comment->GetPosition(found);
        }
        if (record == last.record)
            break;
    }
    return E_FAIL;
}

} // namespace

std::u16string LowerCase(std::u16string_view text)
{
    std::u16string lowered(text);
    for (char16_t& c : lowered)
        c = Lowered(c);
    return lowered;
}

HRESULT FindCommentText(IKymarData2* data, int32_t channel, int32_t direction, uint32_t from, uint32_t to,
                        uint32_t* found, const Kel::String& text)
{
    // The search text is lowered once here; the comments' texts are lowered character by character
    // while comparing.
    return Search(data, kOrdinaryComments, channel, direction, from, to, found, LowerCase(text.View()));
}

HRESULT FindEventMarker(IKymarData2* data, int32_t channel, int32_t direction, uint32_t from, uint32_t to,
                        uint32_t* found)
{
    return Search(data, kEventMarkers, channel, direction, from, to, found, std::u16string());
}

uint32_t StepForwardOneTick(uint32_t position, IKymarData2* data, bool stop)
{
    RecordTick at;
    if (!ToRecordTick(data, position, at))
        return position;
    // A record of 300 ticks has the places 0 to 300, its end included. Tick 299 therefore steps to
    // 300, and only from there does the next record follow.
    if (at.tick < RecordLength(data, at.record))
        return ToPosition(data, RecordTick{at.tick + 1, at.record}, position);
    if (stop || !RecordExists(data, at.record + 1))
        return position;
    return ToPosition(data, RecordTick{0, at.record + 1}, position);
}

uint32_t StepBackOneTick(uint32_t position, IKymarData2* data, bool stop)
{
    RecordTick at;
    if (!ToRecordTick(data, position, at))
        return position;
    if (at.tick > 0)
        return ToPosition(data, RecordTick{at.tick - 1, at.record}, position);
    if (stop || at.record == 0)
        return position;
    // Lands on the previous record's end, not its last sample, which mirrors the forward step:
    // from tick 0 back to 300, and from 300 on to tick 0 again.
    return ToPosition(data, RecordTick{RecordLength(data, at.record - 1), at.record - 1}, position);
}

} // namespace Kymar::RepeatSearch
