/*
 * Lays a recording's segments along one pixel axis and converts between pixels, packed positions
 * (segment and tick) and global ticks. Rebuild fills m_starts, the ascending start pixel of each
 * segment; pixel lookups search that table, then take off the gap and multiply by the scale, and
 * the reverse conversions add them back. Each change of recording, scale or gap width ends in a
 * full Rebuild. While a record is sampled the layout grows in steps instead: BeginRecord,
 * AddSegment for its first segment, AddTicks as data arrives, EndRecord. A record that does not
 * continue the stored data stays out of m_starts and moves just the live fields and the end pixel.
 */
#include "app/recording_window/view/ViewPosInfo.h"

#include <algorithm>
#include <cmath>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"

namespace Kymar {

namespace {

// Nearest whole number for values from 0 up, halves upward: 10.5 gives 11. The cast cuts toward
// zero, so negative values do not round this way; WholePixel uses floor and does.
int32_t Rounded(double value) { return static_cast<int32_t>(value + 0.5); }
double WholePixel(double value) { return std::floor(value + 0.5); }

} // namespace

ViewPosInfo::ViewPosInfo(KymarMemData* recording, int recordGap, int scaleGap, double ticksPerPixel)
    : m_recording(recording), m_ticksPerPixel(ticksPerPixel > 0 ? ticksPerPixel : 1), m_recordGap(recordGap),
      m_scaleGap(scaleGap)
{
    if (m_recording)
        m_starts.reserve(m_recording->Segments().size());
    Rebuild();
}

void ViewPosInfo::SetRecording(KymarMemData* recording)
{
    m_recording = recording;
    Rebuild();
}

const AllChan* ViewPosInfo::SegmentAt(uint32_t index) const
{
    if (!m_recording || index >= m_recording->Segments().size())
        return nullptr;
    return m_recording->Segments()[index].get();
}

int ViewPosInfo::GapOfSegment(const AllChan& segment) const
{
    // A segment that carries on a record, and the very first record, join on without a gap.
    if (!(segment.m_info.flags & kRecordStart) || segment.m_info.recordNumber == 0)
        return 0;
    // A record that begins with changed channels gets the scale gap in place of the record gap.
    return segment.m_info.changedChannels != 0 ? m_scaleGap : m_recordGap;
}

int ViewPosInfo::GapOf(uint32_t segment) const
{
    const AllChan* s = SegmentAt(segment);
    return s ? GapOfSegment(*s) : 0;
}

void ViewPosInfo::Rebuild()
{
    m_starts.clear();
    m_liveStart = 0;
    double r = 0;
    if (m_recording) {
        // Each entry is where the segment's gap begins, not its data. With 100 ticks per pixel and
        // a record gap of 6, a first record of 250 ticks ends at 2.5; the next record's entry is
        // rounded to 3 and its data begins at 9.
        for (const AllChanRef& segment : m_recording->Segments()) {
            const int gap = GapOfSegment(*segment);
            if (segment->m_info.flags & kRecordStart) {
                r = WholePixel(r);
                // Ends up as the data start of the last record, the point AddTicks measures a
                // continued record from.
                m_liveStart = r + gap;
            }
            m_starts.push_back(r);
            r += segment->m_info.length / m_ticksPerPixel + gap;
        }
    }
    // The live record has no entry in m_starts, so its place is worked out again from the end of
    // the stored data, the gap AddSegment remembered and the recording's own count of live ticks.
    if (m_liveOutside) {
        const double e = WholePixel(DataEndPixel()) + m_liveGap;
        m_liveStart = e;
        m_liveTicks = m_recording ? m_recording->LiveRecordTicks() : 0;
        m_endPixel = e + m_liveTicks / m_ticksPerPixel;
        return;
    }
    m_endPixel = r;
}

uint32_t ViewPosInfo::SegmentAtPixel(double x) const
{
    if (m_starts.empty())
        return kNoSegmentIndex;
    // Pixels left of the layout count as the first segment.
    if (x <= m_starts.front())
        return 0;
    // The first start beyond x, less one, is the last segment starting at or before x. With starts
    // 0, 3 and 20, pixel 3 gives segment 1. A pixel in a gap belongs to the segment after the gap,
    // and one past the end to the last segment.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), x);
    if (after == m_starts.begin())
        return kNoSegmentIndex;
    return static_cast<uint32_t>(after - m_starts.begin() - 1);
}

uint32_t ViewPosInfo::PixelToPosition(double x) const
{
    uint32_t position = kNoPositionValue;
    PixelToPositionAndTick(x, position);
    return position;
}

int64_t ViewPosInfo::PixelToPositionAndTick(double x, uint32_t& position) const
{
    position = kNoPositionValue;
    const uint32_t segment = SegmentAtPixel(x);
    if (segment == kNoSegmentIndex)
        return 0;
    // Negative inside the gap, where the tick becomes 0. With start 3, gap 6 and 100 ticks per
    // pixel, x = 10.5 is 1.5 pixels into the data, tick 150.
    const double d = x - m_starts[segment] - GapOf(segment);
    int64_t tick = d > 0 ? static_cast<int64_t>(d * m_ticksPerPixel + 0.5) : 0;
    const AllChan* s = SegmentAt(segment);
    // A pixel past the data keeps to the segment's end: a packed tick must not wrap.
    const int64_t length = s ? static_cast<int64_t>(s->m_info.length) : 0xFFFF;
    tick = std::min(tick, std::min<int64_t>(length, 0xFFFF));
    position = PackPosition(segment, static_cast<uint32_t>(tick));
    // The global tick. Without a segment the result is 0 too, so callers tell the two apart by the
    // position.
    return tick + (s ? s->m_firstTick : 0);
}

double ViewPosInfo::PixelToOffsetPixels(uint32_t segment, double x) const
{
    if (segment >= m_starts.size())
        return 0;
    // Cut toward zero and negative inside the gap: start 3 and gap 6 give -4 for x = 5.
    return static_cast<double>(static_cast<int32_t>(x - m_starts[segment] - GapOf(segment)));
}

int32_t ViewPosInfo::PixelToOffset(uint32_t segment, int x, int32_t& ticks) const
{
    ticks = 0;
    if (segment >= m_starts.size())
        return 0;
    const auto a = static_cast<int32_t>(x - m_starts[segment] - GapOf(segment));
    // In the gap the depth comes back positive: x = 5 with start 3 and gap 6 returns 4. The first
    // data pixel returns 0 with 0 ticks.
    if (a < 1)
        return -a;
    // Not held to the segment's length: past the data the ticks keep growing, and SpanToPosition
    // clamps them before packing.
    ticks = Rounded(a * m_ticksPerPixel);
    return 0;
}

int32_t ViewPosInfo::PixelToSegmentOffset(double x, uint32_t& segment, int32_t& ticks) const
{
    segment = SegmentAtPixel(x);
    ticks = 0;
    if (segment == kNoSegmentIndex)
        return -1;
    return PixelToOffset(segment, static_cast<int>(x), ticks);
}

int64_t ViewPosInfo::PixelToGlobalTick(double x) const
{
    if (m_starts.empty())
        return 0;
    uint32_t segment = 0;
    int32_t ticks = 0;
    // A pixel in a gap passes this test with 0 ticks and so yields the segment's first tick.
    if (PixelToSegmentOffset(x, segment, ticks) < 0)
        return -1;
    const AllChan* s = SegmentAt(segment);
    return (s ? s->m_firstTick : 0) + ticks;
}

uint32_t ViewPosInfo::SegmentHoldingTick(int64_t tick) const
{
    if (!m_recording || tick < 0)
        return kNoSegmentIndex;
    const uint32_t segment = m_recording->SegmentOfTick(static_cast<uint32_t>(tick));
    const AllChan* s = SegmentAt(segment);
    // The end tick itself still counts as inside, so the end of the data has a pixel.
    if (!s || tick < s->m_firstTick || tick > static_cast<int64_t>(s->m_firstTick) + s->m_info.length)
        return kNoSegmentIndex;
    return segment;
}

int32_t ViewPosInfo::GlobalTickToPixel(int64_t tick) const
{
    if (m_starts.empty())
        return 0;
    const uint32_t segment = SegmentHoldingTick(tick);
    // The recording can hold more segments than the table has entries, hence the second test.
    if (segment == kNoSegmentIndex || segment >= m_starts.size())
        return -1;
    const AllChan* s = SegmentAt(segment);
    return Rounded(m_starts[segment] + static_cast<double>(tick - s->m_firstTick) / m_ticksPerPixel + GapOf(segment));
}

int32_t ViewPosInfo::PositionToPixel(uint32_t position) const
{
    if (m_starts.empty() || !m_recording || m_recording->Segments().empty())
        return 0;
    const uint32_t segment = SegmentOf(position);
    if (segment >= m_starts.size())
        return -1;
    return Rounded(m_starts[segment] + TickOf(position) / m_ticksPerPixel + GapOf(segment));
}

int32_t ViewPosInfo::PositionToPixelFloor(uint32_t position) const
{
    if (m_starts.empty() || !m_recording || m_recording->Segments().empty())
        return 0;
    const uint32_t segment = SegmentOf(position);
    if (segment >= m_starts.size())
        return -1;
    // The same sum as PositionToPixel, cut instead of rounded: 10.5 gives 10 here and 11 there.
    return static_cast<int32_t>(m_starts[segment] + TickOf(position) / m_ticksPerPixel + GapOf(segment));
}

bool ViewPosInfo::SpanToPositions(double x0, double x1, uint32_t& firstSegment, uint32_t& lastSegment,
                                  int32_t& ticks, int32_t& firstGapDepth, int32_t& laterGapDepth) const
{
    ticks = 0;
    firstGapDepth = 0;
    laterGapDepth = 0;
    firstSegment = SegmentAtPixel(x0);
    lastSegment = SegmentAtPixel(x1);
    if (firstSegment == kNoSegmentIndex || lastSegment == kNoSegmentIndex) {
        firstSegment = lastSegment = kNoSegmentIndex;
        return false;
    }
    const int32_t depth = PixelToOffset(firstSegment, static_cast<int>(x0), ticks);
    (firstSegment == 0 ? firstGapDepth : laterGapDepth) = depth;
    // Also brings a reversed span, with x1 left of the first segment, back to a single segment.
    if (firstSegment + 1 >= m_starts.size() || x1 < m_starts[firstSegment + 1])
        lastSegment = firstSegment;
    return true;
}

bool ViewPosInfo::SpanToPosition(double x0, double x1, uint32_t& first, double& offsetPixels) const
{
    uint32_t firstSegment = 0;
    uint32_t lastSegment = 0;
    int32_t ticks = 0;
    int32_t depth0 = 0;
    int32_t depth1 = 0;
    first = kNoPositionValue;
    offsetPixels = 0;
    if (!SpanToPositions(x0, x1, firstSegment, lastSegment, ticks, depth0, depth1))
        return false;
    // A packed position has 16 bits for the tick.
    first = PackPosition(firstSegment, static_cast<uint32_t>(std::clamp(ticks, 0, 0xFFFF)));
    offsetPixels = PixelToOffsetPixels(firstSegment, x0);
    return true;
}

int ViewPosInfo::RecordAndTickAtPixel(double x, int32_t& record, int32_t& tick) const
{
    const uint32_t position = PixelToPosition(x);
    if (position == kNoPositionValue || !m_recording)
        return 1;
    RecordTick at;
    m_recording->PositionToRecordAndTick(position, &at);
    record = at.record;
    tick = at.tick;
    return 0;
}

double ViewPosInfo::DataEndPixel() const
{
    if (m_starts.empty())
        return 0;
    const auto last = static_cast<uint32_t>(m_starts.size() - 1);
    const AllChan* s = SegmentAt(last);
    return m_starts[last] + (s ? s->m_info.length : 0) / m_ticksPerPixel + GapOf(last);
}

int32_t ViewPosInfo::NextSegmentStart(uint32_t segment) const
{
    if (segment + 1 >= m_starts.size())
        return kNoFurtherPixel;
    return static_cast<int32_t>(m_starts[segment + 1]);
}

// Passes over segments that merely continue the record, and answers with the data's start behind
// the gap.
int32_t ViewPosInfo::NextRecordDataStart(uint32_t segment) const
{
    for (uint32_t next = segment + 1; next < m_starts.size(); ++next) {
        const AllChan* s = SegmentAt(next);
        if (s && (s->m_info.flags & kRecordStart))
            return static_cast<int32_t>(m_starts[next] + GapOf(next));
    }
    return kNoFurtherPixel;
}

int32_t ViewPosInfo::EndPixel() const
{
    // With a live record outside the table this is the end of the stored data; EndPixelValue
    // includes the live part.
    return m_liveOutside ? DataEndPixelTruncated() : static_cast<int32_t>(m_endPixel);
}

double ViewPosInfo::SegmentEndPixel(uint32_t segment) const
{
    if (segment + 1 < m_starts.size())
        return m_starts[segment + 1];
    return EndPixel();
}

void ViewPosInfo::SetTicksPerPixel(double ticksPerPixel)
{
    // Written this way round so that a NaN is refused along with zero and negative scales.
    if (!(ticksPerPixel > 0) || ticksPerPixel == m_ticksPerPixel)
        return;
    m_ticksPerPixel = ticksPerPixel;
    Rebuild();
}

void ViewPosInfo::SetRecordGap(int gap)
{
    if (gap == m_recordGap)
        return;
    m_recordGap = gap;
    Rebuild();
}

void ViewPosInfo::SetScaleGap(int gap)
{
    if (gap == m_scaleGap)
        return;
    m_scaleGap = gap;
    Rebuild();
}

void ViewPosInfo::BeginRecord(bool continued)
{
    m_liveTicks = 0;
    m_liveOutside = !continued;
    m_recordPending = true;
    m_recordLive = true;
}

void ViewPosInfo::AddSegment(const AllChan& segment)
{
    // Same order as in Rebuild: round the record's start, enter it in the table, then add the gap.
    // Later segments of the record start at the fractional end.
    if (m_recordPending)
        m_endPixel = WholePixel(m_endPixel);
    if (!m_liveOutside)
        m_starts.push_back(m_endPixel);
    if (!m_recordPending)
        return;
    m_liveGap = GapOfSegment(segment);
    m_recordPending = false;
    m_endPixel += m_liveGap;
    m_liveStart = m_endPixel;
}

int32_t ViewPosInfo::AddTicks(int32_t ticks)
{
    m_liveTicks += ticks;
    const double old = m_endPixel;
    // Computed from the tick total, so that rounding errors do not add up over many small steps.
    m_endPixel = m_liveTicks / m_ticksPerPixel + m_liveStart;
    // Whole pixel borders crossed: 10.6 to 11.2 gives 1, 10.1 to 10.9 gives 0.
    return static_cast<int32_t>(std::floor(m_endPixel) - std::floor(old));
}

int32_t ViewPosInfo::EndRecord()
{
    const double old = m_endPixel;
    // DataEndPixel knows just the segments in m_starts, so a record kept outside drops off the end
    // here until a Rebuild enters it; the result is then 0.
    m_endPixel = DataEndPixelTruncated();
    int32_t moved = 0;
    if (m_liveOutside)
        m_liveStart = m_endPixel;
    else
        moved = static_cast<int32_t>(m_endPixel - std::floor(old));
    m_liveOutside = false;
    m_recordPending = false;
    m_recordLive = false;
    return moved;
}

} // namespace Kymar
