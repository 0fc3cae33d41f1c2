#pragma once
// The records' spans in time, ordered by start, with the largest end of every prefix of
// that order: "the last record, counting back from a given one, whose span holds a time"
// is found by a binary search and a walk back over the few spans that can still reach the
// time, whether or not the records' start times increase (pasted or appended data).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kymar {

class KymarMemData;

class TimeIndex {
public:
    explicit TimeIndex(const KymarMemData& recording);

    size_t RecordCount() const { return m_starts.size(); }
    double Start(size_t record) const { return m_starts[record]; }
    // The highest record r <= last whose span [start - slack, end + slack] holds time; the
    // end is one tick earlier when shorter is set. -1 when none does.
    int32_t LastHolding(double time, int32_t last, bool shorter, double slack) const;

private:
    bool Holds(size_t record, double time, bool shorter, double slack) const;

    std::vector<double> m_starts;
    std::vector<double> m_ends;
    std::vector<double> m_tickSeconds;
    // Records with segments in order of their start, the starts in that order, and the
    // largest end of each prefix of it.
    std::vector<uint32_t> m_byStart;
    std::vector<double> m_sortedStarts;
    std::vector<double> m_prefixMaxEnd;
};

} // namespace Kymar
