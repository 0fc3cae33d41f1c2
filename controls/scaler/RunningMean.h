#pragma once
// A moving mean over the last N values, smoothed once more: each addition answers the
// mean of the last N running means.
#include <cstddef>
#include <cstdint>
#include <vector>

class RunningMean {
public:
    // A length below 1 counts as 1.
    explicit RunningMean(int32_t length);

    double Add(double value);
    double Last() const { return m_last; }

private:
    // The running sums drift with every addition and removal; now and then they are summed
    // afresh from the stored values.
    static constexpr int32_t kResumEvery = 1000;

    struct Window {
        std::vector<double> values;
        size_t next = 0;
        size_t count = 0;
        double sum = 0;
        double Add(double value, bool resum);
    };

    Window m_values;
    Window m_means;
    int32_t m_sinceResum = 0;
    double m_last = 0;
};
