/*
 * Chains two rings of equal length, the second averaging the results of the first.
 */
#include "controls/scaler/RunningMean.h"

#include <numeric>

RunningMean::RunningMean(int32_t length)
{
    const size_t n = length < 1 ? 1 : size_t(length);
    m_values.values.assign(n, 0.0);
    m_means.values.assign(n, 0.0);
}

// While the ring fills, the divisor is the count so far: after 10 and 20 the first stage gives 15
// and the second (10 + 15) / 2 = 12.5.
double RunningMean::Window::Add(double value, bool resum)
{
    // In a full ring the next slot holds the oldest value, which leaves the sum before it is
    // overwritten.
    if (count == values.size())
        sum -= values[next];
    else
        ++count;
    values[next] = value;
    next = (next + 1) % values.size();
    if (resum)
        sum = std::accumulate(values.begin(), values.begin() + std::ptrdiff_t(count), 0.0);
    else
        sum += value;
    return sum / double(count);
}

double RunningMean::Add(double value)
{
    const bool resum = ++m_sinceResum >= kResumEvery;
    if (resum)
        m_sinceResum = 0;
    m_last = m_means.Add(m_values.Add(value, resum), resum);
    return m_last;
}
