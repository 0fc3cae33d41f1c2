#pragma once
// The records' spans in time, in a tree that answers "the last record, counting back from
// a given one, whose span holds a time" without visiting every record, whether or not the
// records' start times increase (pasted or appended data).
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
    int32_t Search(size_t node, size_t lo, size_t hi, int32_t last, double time, bool shorter, double slack) const;

    std::vector<double> m_starts;
    std::vector<double> m_ends;
    std::vector<double> m_tickSeconds;
    // Per tree node: the smallest start and largest end of its records.
    std::vector<double> m_minStart;
    std::vector<double> m_maxEnd;
};

} // namespace Kymar
