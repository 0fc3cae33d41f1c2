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
        m_starts[r] = info.startTime.GetSeconds() - info.timeZeroTick * info.secsPerTick;
        m_tickSeconds[r] = info.secsPerTick;
        m_ends[r] = m_starts[r] + recording.RecordLength(static_cast<int32_t>(r)) * info.secsPerTick;
    }
    size_t size = 1;
    while (size < count)
        size *= 2;
    m_minStart.assign(2 * size, kNone);
    m_maxEnd.assign(2 * size, -kNone);
    for (size_t r = 0; r < count; ++r) {
        m_minStart[size + r] = m_starts[r];
        m_maxEnd[size + r] = m_ends[r];
    }
    for (size_t node = size - 1; node >= 1; --node) {
        m_minStart[node] = std::min(m_minStart[2 * node], m_minStart[2 * node + 1]);
        m_maxEnd[node] = std::max(m_maxEnd[2 * node], m_maxEnd[2 * node + 1]);
    }
}

bool TimeIndex::Holds(size_t record, double time, bool shorter, double slack) const
{
    if (!(m_starts[record] - slack <= time))
        return false;
    const double end = m_ends[record] - (shorter ? m_tickSeconds[record] : 0);
    return end + slack >= time;
}

int32_t TimeIndex::Search(size_t node, size_t lo, size_t hi, int32_t last, double time, bool shorter,
                          double slack) const
{
    if (static_cast<int64_t>(lo) > last || lo >= m_starts.size())
        return -1;
    if (!(m_minStart[node] - slack <= time) || !(m_maxEnd[node] + slack >= time))
        return -1;
    if (hi - lo == 1)
        return Holds(lo, time, shorter, slack) ? static_cast<int32_t>(lo) : -1;
    const size_t mid = (lo + hi) / 2;
    const int32_t right = Search(2 * node + 1, mid, hi, last, time, shorter, slack);
    if (right >= 0)
        return right;
    return Search(2 * node, lo, mid, last, time, shorter, slack);
}

int32_t TimeIndex::LastHolding(double time, int32_t last, bool shorter, double slack) const
{
    if (m_starts.empty() || last < 0)
        return -1;
    return Search(1, 0, m_minStart.size() / 2, last, time, shorter, slack);
}

} // namespace Kymar
