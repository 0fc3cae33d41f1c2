/*
 * Finds the highest-numbered record whose time span contains a given time. The constructor takes a
 * snapshot of the records' starts, ends and tick lengths, sorts the records that have segments by
 * start and keeps a running maximum of their ends. LastHolding searches these sorted arrays and
 * asks Holds about records that could improve its answer. Nothing updates the arrays later, so an
 * index must be built again after the recording changes.
 */
#include "app/data/recording/TimeIndex.h"

#include <algorithm>
#include <limits>

#include "app/data/recording/KymarMemData.h"

namespace Kymar {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

} // namespace

TimeIndex::TimeIndex(const KymarMemData& recording)
{
    int32_t records = 0;
    const_cast<KymarMemData&>(recording).GetRecordMapSize(&records);
    const size_t count = static_cast<size_t>(std::max(records, 0));
    m_starts.assign(count, kNone);
    m_ends.assign(count, -kNone);
    m_tickSeconds.assign(count, 0);
    for (size_t r = 0; r < count; ++r) {
        const uint32_t first = recording.RecordFirstSegment(static_cast<int32_t>(r));
        if (first >= recording.Segments().size())
            continue;
        const AllChanInfo& info = recording.Segments()[first]->m_info;
        // The start time belongs to tick timeZeroTick, not to tick 0: with 1000 s, zero tick 50
        // and 0.01 s per tick the span starts at 999.5 s.
        m_starts[r] = info.startTime.GetSeconds() - info.timeZeroTick * info.secsPerTick;
        m_tickSeconds[r] = info.secsPerTick;
        m_ends[r] = m_starts[r] + recording.RecordLength(static_cast<int32_t>(r)) * info.secsPerTick;
    }
    for (size_t r = 0; r < count; ++r)
        if (m_starts[r] != kNone)
            m_byStart.push_back(static_cast<uint32_t>(r));
    std::stable_sort(m_byStart.begin(), m_byStart.end(),
                     [this](uint32_t a, uint32_t b) { return m_starts[a] < m_starts[b]; });
    m_sortedStarts.reserve(m_byStart.size());
    m_prefixMaxEnd.reserve(m_byStart.size());
    double reach = -kNone;
    for (uint32_t r : m_byStart) {
        m_sortedStarts.push_back(m_starts[r]);
        reach = std::max(reach, m_ends[r]);
        m_prefixMaxEnd.push_back(reach);
    }
}

bool TimeIndex::Holds(size_t record, double time, bool shorter, double slack) const
{
    if (!(m_starts[record] - slack <= time))
        return false;
    const double end = m_ends[record] - (shorter ? m_tickSeconds[record] : 0);
    return end + slack >= time;
}

int32_t TimeIndex::LastHolding(double time, int32_t last, bool shorter, double slack) const
{
    if (m_byStart.empty() || last < 0 || !(time == time))
        return -1;
    const auto after = std::upper_bound(m_sortedStarts.begin(), m_sortedStarts.end(), time + slack);
    int32_t best = -1;
    for (auto i = static_cast<size_t>(after - m_sortedStarts.begin()); i-- > 0;) {
        // No record at or before this position ends later than the running maximum. Ends 10, 4, 6
        // give maxima 10, 10, 10, so time 8 still leads back to the first.
        if (m_prefixMaxEnd[i] + slack < time)
            break;
        const uint32_t record = m_byStart[i];
        if (static_cast<int32_t>(record) <= last && static_cast<int32_t>(record) > best && Holds(record, time, shorter, slack))
            best = static_cast<int32_t>(record);
    }
    return best;
}

} // namespace Kymar
