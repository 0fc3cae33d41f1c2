/*
 * Moves the document's selection along a recording, one place for each true ShouldRepeat answer,
 * until the range named by the settings' scope is used up. ScopeRange turns the scope into two
 * packed record-and-tick positions; lengths in seconds become ticks record by record, because the
 * tick length is looked up per record. RepeatSelectInterval derives each step from the end of the
 * last one and needs a negative first pass to set its starting point. MultiAddInterval fixes its
 * range in the constructor, together with a list of times or a count of marks. With scope 2 both
 * put the original selection back when they run out.
 */
#include "app/editing/repeat/RepeatSteppers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/repeat/RecordPositions.h"
#include "app/editing/repeat/RepeatSearch.h"

namespace Kymar {

namespace {

using namespace RepeatSearch;

// Replaces a width or period that is zero, negative or not a number, so that rounding up to ticks
// still gives a positive count.
constexpr double kShortestLength = 1e-6;
constexpr double kExtraStepMargin = 1e-6;
constexpr int32_t kMostTicks = std::numeric_limits<int32_t>::max();

// The value is worked out before the null test, so Answer(more, Finish()) puts the selection back
// even when it then returns E_POINTER.
HRESULT Answer(VARIANT_BOOL* more, bool value)
{
    if (!more)
        return E_POINTER;
    *more = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Whole ticks of a length, a huge or damaged value held to what a record can take.
int32_t Ticks(double ticks)
{
    // Written as a negated test so that NaN, which is not above zero either, also gives 0.
    if (!(ticks > 0))
        return 0;
    // The cap has to come before the cast, since converting a double outside the range of int32_t
    // is undefined.
    return ticks >= double(kMostTicks) ? kMostTicks : static_cast<int32_t>(ticks);
}

class DocumentFace final : public IBlockDocument {
public:
    explicit DocumentFace(DocumentDataInfo& info) : m_info(info), m_identity(info.Identity()) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid != IUnknown::iid && riid != IBlockDocument::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IBlockDocument*>(this);
        AddRef();
        return S_OK;
    }
    // A plain counter without locking, so references may be taken and dropped by one thread at a
    // time only.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    IKymarData2* DataModel() override
    {
        KymarMemData* recording = m_info.Recording();
        return recording ? static_cast<IKymarData2*>(recording) : nullptr;
    }
    IAutoKymarSelection* CurrentSelection() override { return m_info.Selection(); }
    LONG ChannelCount() override
    {
        KymarMemData* recording = m_info.Recording();
        return recording ? recording->ChannelCount() : 0;
    }
    HRESULT SetSelection(IAutoKymarSelection* selection) override { return m_info.SetSelection(selection); }

private:
    ~DocumentFace() = default;

    // Starts at zero, so the first holder's AddRef makes it one; with the destructor private,
    // Release is what ends the object.
    ULONG m_refs = 0;
    DocumentDataInfo& m_info;
    // Keeps the data object, and with it the recording and selection, while a block runs.
    Kel::COMPtr<IUnknown> m_identity;
};

// The range a scope covers: 0 the recording, 1 the record of the selection's start, 2 the
// selection; false when there is none.
bool ScopeRange(IBlockDocument& document, IKymarData2* data, int32_t scope, uint32_t& start, uint32_t& end)
{
    // Both ends start as kNoPosition because RepeatSelectInterval ignores the result and looks for
    // that value instead.
    start = end = kNoPosition;
    if (!data)
        return false;
    uint32_t selectionStart = kNoPosition, selectionEnd = kNoPosition;
    switch (scope) {
    case 0:
        start = 0;
        return SUCCEEDED(data->GetEndPosition(&end));
    case 1:
        SelectionRange(document, selectionStart, selectionEnd);
        return selectionStart != kNoPosition &&
               SUCCEEDED(data->GetSegmentRecordRange(static_cast<int32_t>(SegmentOf(selectionStart)), &start, &end));
    case 2:
        SelectionRange(document, start, end);
        return start != kNoPosition && start <= end;
    default:
        return false;
    }
}

// The steps replace the document's selection, so the copy has to be taken before the first of
// them. It is null when there is no selection, and both Finish methods test for that.
Kel::COMPtr<IAutoKymarSelection> CopyOfSelection(IBlockDocument& document)
{
    Kel::COMPtr<IAutoKymarSelection> copy;
    if (IAutoKymarSelection* selection = document.CurrentSelection())
        selection->Clone(copy.ClearForOutput());
    return copy;
}

} // namespace

Kel::COMPtr<IBlockDocument> BlockDocumentOf(DKymarDocument& document)
{
    DocumentDataInfo* info = document.GetDocDataInfo();
    return info ? Kel::COMPtr<IBlockDocument>(new DocumentFace(*info)) : Kel::COMPtr<IBlockDocument>();
}

// ---- stepping by an interval -------------------------------------------------------------------

RepeatSelectInterval::RepeatSelectInterval(IBlockDocument* document, const RepeatSelectData& settings)
    : RepeatSelect(document), m_settings(settings)
{
    // Scopes 0 and 1 are settled here, while scope 2 waits for Open and so takes the selection as
    // it stands when the repeat begins.
    if (m_document && m_settings.Scope != 2)
        ScopeRange(*m_document, m_data.get(), m_settings.Scope, m_rangeStart, m_rangeEnd);
}

int32_t RepeatSelectInterval::TicksPerStep(uint32_t segment) const
{
    // Rounds to the nearest tick: at 0.001 s per tick, 0.0026 s gives floor(2.6 + 0.5) = 3. An
    // interval that rounds to 0 is raised to 1, as a step of no ticks would never reach the end of
    // the range.
    const double ticks = std::floor(m_settings.Interval.GetSeconds() / SecondsPerTick(m_data.get(), segment) + 0.5);
    return std::max(Ticks(ticks), 1);
}

// Resets the stepping state, so another negative pass starts again from the beginning of the
// range. False means there is nothing to step over: no document, data, records or range.
bool RepeatSelectInterval::Open()
{
    m_recordEnded = 0;
    int32_t segments = 0;
    if (!m_document || !m_data || FAILED(m_data->GetNumSegments(&segments)) || segments == 0)
        return false;
    if (m_settings.Scope == 2) {
        m_kept = CopyOfSelection(*m_document);
        ScopeRange(*m_document, m_data.get(), 2, m_rangeStart, m_rangeEnd);
    }
    if (m_rangeStart == kNoPosition || m_rangeEnd == kNoPosition)
        return false;
    m_start = m_end = m_rangeStart;
    m_ticksPerStep = TicksPerStep(SegmentOf(m_start));
    return true;
}

// Returns false so that it can serve directly as the answer. With scope 0 or 1 nothing was kept,
// and the document stays at the last step selected.
bool RepeatSelectInterval::Finish()
{
    if (m_kept && m_document)
        m_document->SetSelection(m_kept.get());
    return false;
}

// Each step starts where the last one ended, and m_end carries that place from call to call. The
// loop goes round again only when a step is passed over and the search moves to the next record.
HRESULT RepeatSelectInterval::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    if (pass < 0 && !Open())
        return Answer(more, Finish());
    if (!m_data)
        return Answer(more, false);
    m_start = m_end;
    while (m_start < m_rangeEnd) {
        if (!m_recordEnded) {
            // Measured in global ticks to see how far the position really moved: from tick 100 of
            // a 130-tick record a step of 50 moves only 30, and so counts as partial.
            const int64_t before = GlobalTick(m_data.get(), m_end);
            uint32_t moved = m_end;
            int32_t left = 0;
            short hitEnd = 0;
            if (FAILED(m_data->OffsetPosition(m_ticksPerStep, &moved, &left, &hitEnd)))
                return Answer(more, Finish());
            // Cut short: the record ended before the whole step.
            bool partial = GlobalTick(m_data.get(), moved) - before < m_ticksPerStep;
            m_end = moved;
            if (hitEnd)
                m_recordEnded = 1;
            // A step past the range end is cut back to it and counts as partial, while one landing
            // exactly on it is whole. With IncludePartial set, a partial last step ends the repeat
            // unselected; with it clear, the shortened step is selected.
            if (m_end >= m_rangeEnd) {
                if (m_end > m_rangeEnd)
                    partial = true;
                m_end = m_rangeEnd;
                if (partial && m_settings.IncludePartial)
                    return Answer(more, Finish());
                SelectCurrent();
                return Answer(more, true);
            }
            // A step cut short by its record follows the same rule, but when it is not selected
            // the stepping goes on in the next record. No step is carried over a record boundary.
            if (!partial || !m_settings.IncludePartial) {
                SelectCurrent();
                return Answer(more, true);
            }
        }
        // On to the next record.
        const uint32_t next = SegmentOf(m_end) + 1;
        if (next > SegmentOf(m_rangeEnd) || int64_t{next} >= m_segments)
            return Answer(more, Finish());
        // The step is converted again because the same interval can be a different number of ticks
        // in the new record.
        m_start = m_end = PackPosition(next, 0);
        m_ticksPerStep = TicksPerStep(next);
        m_recordEnded = 0;
    }
    return Answer(more, Finish());
}

int32_t RepeatSelectInterval::GetStepCount() const
{
    const int64_t span = GlobalTick(m_data.get(), m_rangeEnd) - GlobalTick(m_data.get(), m_rangeStart);
    if (span <= 0 || m_ticksPerStep <= 0)
        return 0;
    // Follows the treatment of partial steps in ShouldRepeat: a span of 130 ticks in steps of 50
    // gives 130 / 50 = 2 with IncludePartial set and 179 / 50 = 3 with it clear.
    const int64_t steps = m_settings.IncludePartial ? span / m_ticksPerStep : (span + m_ticksPerStep - 1) / m_ticksPerStep;
    return static_cast<int32_t>(std::min<int64_t>(steps, kMostTicks));
}

// ---- the multiple add ----------------------------------------------------------------------------

MultiAddInterval::MultiAddInterval(IBlockDocument* document, const RepeatSelectData& settings, int32_t maxCount)
    : RepeatSelect(document), m_settings(settings)
{
    if (!m_document || !m_data)
        return;
    if (m_settings.Scope == 2)
        m_kept = CopyOfSelection(*m_document);
    if (!ScopeRange(*m_document, m_data.get(), m_settings.Scope, m_rangeStart, m_rangeEnd))
        return;
    // The search position and m_index are set at construction and only move forward, so an object
    // serves one run; a second negative pass does not rewind it.
    m_searchPosition = m_rangeStart;
    switch (m_settings.SearchKind) {
    case 0: PrecomputeTimes(maxCount); break;
    case 1: CountMarks(maxCount, false); break;
    case 2: CountMarks(maxCount, true); break;
    default: break;
    }
}

// Fills m_starts and m_ends in parallel, one entry each per selection, handling every record in
// the range by itself so that no selection crosses from one into the next.
void MultiAddInterval::PrecomputeTimes(int32_t maxCount)
{
    RecordTick first, last;
    IKymarData2* data = m_data.get();
    if (!ToRecordTick(data, m_rangeStart, first) || !ToRecordTick(data, m_rangeEnd, last))
        return;
    double width = m_settings.SelectionLength.lengthSeconds;
    // Without StepOn the period equals the width, so the selections lie end to end.
    double period = m_settings.StepOn ? m_settings.StepLength.lengthSeconds : width;
    if (!(width > 0))
        width = kShortestLength;
    if (!(period > 0))
        period = kShortestLength;
    for (int32_t record = first.record; record <= last.record; ++record) {
        const int32_t q = record == first.record ? first.tick : 0;
        const int32_t r = record == last.record ? last.tick : RecordLength(data, record);
        if (r <= q)
            continue;
        const uint32_t at = ToPosition(data, RecordTick{q, record}, kNoPosition);
        if (at == kNoPosition)
            continue;
        const double spt = SecondsPerTick(data, SegmentOf(at));
        // Rounding up keeps a period or width from coming out shorter than asked, and the minimum
        // of 1 keeps the divisions by tp valid.
        const int64_t tp = std::max(Ticks(std::ceil(period / spt)), 1);
        const int64_t tw = std::max(Ticks(std::ceil(width / spt)), 1);
        const int64_t span = int64_t{r} - q;
        int64_t n = 0;
        // For a span of 130 ticks and a period of 50, IncludePartial gives 179 / 50 = 3 starts,
        // the last possibly cut short. Otherwise it is 2, plus one more with StepOn when the
        // remainder exceeds the width: 30 ticks left over against a width of 20 adds a start at
        // 100. The margin absorbs rounding in the seconds.
        if (m_settings.IncludePartial) {
            n = (span + tp - 1) / tp;
        } else {
            n = span / tp;
            if (m_settings.StepOn && double(span) * spt - double(n * tp) * spt - double(tw) * spt > kExtraStepMargin)
                ++n;
        }
        for (int64_t k = 0; k < n; ++k) {
            // k * tp stays below the span, so start is always before r and fits int32_t again. The
            // end may need cutting: period 30, width 50 and span 100 give 0 to 50, 30 to 80 and 60
            // to 100.
            const int64_t start = q + k * tp;
            const int64_t end = std::min<int64_t>(start + tw, r);
            m_starts.push_back(ToPosition(data, RecordTick{static_cast<int32_t>(start), record}, kNoPosition));
            m_ends.push_back(ToPosition(data, RecordTick{static_cast<int32_t>(end), record}, kNoPosition));
            // Checked after adding, so a count of maxCount + 1 tells the caller there were too
            // many, and the lists stop growing.
            if (static_cast<int64_t>(m_starts.size()) > maxCount) {
                m_count = static_cast<int32_t>(m_starts.size());
                return;
            }
        }
    }
    m_count = static_cast<int32_t>(m_starts.size());
}

// Only counts. NextMark searches for itself and never reads m_count, so a count that stopped early
// does not shorten the stepping.
void MultiAddInterval::CountMarks(int32_t maxCount, bool markers)
{
    RecordTick first, last;
    IKymarData2* data = m_data.get();
    Kel::COMPtr<ICommentContainer> comments;
    if (!ToRecordTick(data, m_rangeStart, first) || !ToRecordTick(data, m_rangeEnd, last) ||
        FAILED(data->QueryInterface(ICommentContainer::iid, comments.ClearForOutputVoid())) || !comments)
        return;
    const auto began = std::chrono::steady_clock::now();
    const int32_t flags = markers ? static_cast<int32_t>(0xC0000002u) : 2;
    for (int32_t record = first.record; record <= last.record; ++record) {
        const int32_t q = record == first.record ? first.tick : 0;
        const int32_t r = record == last.record ? last.tick : 0x7FFFFFFF;
        Kel::COMPtr<IEnumKymarCommentEx> walk;
        comments->EnumComments(flags, kEveryChannel, q, record, r, 0, walk.ClearForOutput());
        IKymarComment* comment = nullptr;
        int32_t fetched = 0;
        while (walk && walk->Next(1, 0x7FFFFFFF, &comment, &fetched) == S_OK && fetched == 1 && comment) {
            // Next hands over a reference with each comment; it is dropped at once because only
            // the number matters.
            comment->Release();
            if (++m_count > maxCount)
                return;
            if (std::chrono::steady_clock::now() - began > std::chrono::milliseconds(kCountMilliseconds)) {
                // Out of time, the count is set to maxCount whatever was found so far, so it reads
                // as at the limit and not above it.
                m_count = maxCount;
                return;
            }
        }
    }
}

bool MultiAddInterval::Finish()
{
    if (m_settings.Scope == 2 && m_kept && m_document)
        m_document->SetSelection(m_kept.get());
    return false;
}

// Direction 0 reaches forward from the anchor, 2 backward, and others to both sides. The region is
// clipped to the anchor's record, and a width of zero or less leaves a cursor at the anchor.
void MultiAddInterval::SelectRegion(uint32_t anchor, double width, int32_t direction)
{
    IKymarData2* data = m_data.get();
    RecordTick at;
    if (!ToRecordTick(data, anchor, at))
        return;
    const double spt = SecondsPerTick(data, SegmentOf(anchor));
    const int64_t n = width > 0 ? Ticks(std::ceil(width / spt)) : 0;
    const int64_t t = at.tick;
    const int64_t length = RecordLength(data, at.record);
    int64_t a = t, b = t;
    switch (direction) {
    case 0: b = std::min(t + n, length); break;
    case 2: a = std::max<int64_t>(t - n, 0); break;
    default:
        // An odd tick goes to the later side: 5 ticks around tick 20 give 18 to 23. Around tick 2,
        // 10 ticks are clipped to 0 to 7.
        a = std::max<int64_t>(t - n / 2, 0);
        b = std::min(t + (n + 1) / 2, length);
        break;
    }
    m_start = ToPosition(data, RecordTick{static_cast<int32_t>(a), at.record}, anchor);
    m_end = ToPosition(data, RecordTick{static_cast<int32_t>(b), at.record}, anchor);
    SelectCurrent();
}

// Finds the next start from m_searchPosition and selects by mode: 0 a cursor at the mark, 1 a
// region around it, any other from the mark to an ending. False means the search found no further
// usable mark.
bool MultiAddInterval::NextMark(bool markers)
{
    IKymarData2* data = m_data.get();
    const int32_t channel = markers ? m_settings.MarkerChannel : m_settings.CommentChannel;
    const int32_t mode = markers ? m_settings.MarkerSelectionMode : m_settings.CommentSelectionMode;
    auto find = [&](const Kel::String& text, uint32_t& found) {
        return markers ? FindEventMarker(data, channel, 0, m_searchPosition, m_rangeEnd, &found)
                       : FindCommentText(data, channel, 0, m_searchPosition, m_rangeEnd, &found, text);
    };
    while (!m_exhausted) {
        uint32_t found = kNoPosition;
        if (FAILED(find(m_settings.CommentText, found)))
            return false;
        // The next search begins one tick later, otherwise it would find the same mark again.
        const uint32_t after = StepForwardOneTick(found, data, false);
        // At the very end of the recording there is nowhere further to look.
        if (after == found)
            m_exhausted = true;
        m_searchPosition = after;
        if (mode == 0) {
            m_start = m_end = found;
            SelectCurrent();
            return true;
        }
        if (mode == 1) {
            const TimeLengthSetting& region = markers ? m_settings.MarkerRegionLength : m_settings.CommentRegionLength;
            const int32_t direction = markers ? m_settings.MarkerRegionDirection : m_settings.CommentRegionDirection;
            // A backward region ends one tick past the mark, so that the mark's own tick is
            // inside: a mark at 20 and 10 ticks give 11 to 21.
            const uint32_t anchor = direction == 2 ? StepForwardOneTick(found, data, true) : found;
            SelectRegion(anchor, region.lengthSeconds, direction);
            return true;
        }
        uint32_t ending = kNoPosition;
        // The ending is searched from just after the start and does not move m_searchPosition, so
        // event markers at 10, 40 and 70 give 10 to 40 and then 40 to 70.
        if (m_exhausted || FAILED(find(m_settings.EndCommentText, ending)))
            continue;
        RecordTick a, b;
        // An ending in another record does not count; that start is dropped and the loop tries the
        // next one.
        if (ToRecordTick(data, found, a) && ToRecordTick(data, ending, b) && a.record == b.record) {
            m_start = found;
            m_end = ending;
            SelectCurrent();
            return true;
        }
    }
    return false;
}

HRESULT MultiAddInterval::ShouldRepeat(int32_t pass, VARIANT_BOOL* more)
{
    if (pass < 0 && (!m_data || m_segments == 0 || m_rangeStart == kNoPosition))
        return Answer(more, Finish());
    bool made = false;
    switch (m_settings.SearchKind) {
    case 0:
        if (m_index < m_count && static_cast<size_t>(m_index) < m_starts.size()) {
            m_start = m_starts[static_cast<size_t>(m_index)];
            m_end = m_ends[static_cast<size_t>(m_index)];
            ++m_index;
            SelectCurrent();
            made = true;
        }
        break;
    case 1: made = NextMark(false); break;
    case 2: made = NextMark(true); break;
    default: break;
    }
    // Finish runs only when no selection was made, so the original selection comes back at the end
    // and not between steps.
    return Answer(more, made || Finish());
}

} // namespace Kymar
