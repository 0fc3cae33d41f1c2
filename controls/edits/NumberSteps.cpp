/*
 * Rounds to whole numbers and steps a value along 1, 2, 5, 10 by splitting it into its decade and
 * rounded leading digit.
 */
#include "controls/edits/NumberSteps.h"

#include <cmath>

namespace Kel {

int64_t RoundHalfAwayFromZero(double x) { return static_cast<int64_t>(x > 0 ? x + 0.5 : x - 0.5); }

double StepUp125(double& v)
{
    const double d = std::pow(10.0, std::floor(std::log10(v)));
    // For 20, d is 10 and k is 2, so the result is 50.
    const int64_t k = RoundHalfAwayFromZero(v / d);
    v = k < 2 ? 2 * d : k < 5 ? 5 * d : 10 * d;
    return v;
}

double StepDown125(double& v)
{
    double e = std::floor(std::log10(v));
    const int64_t k = RoundHalfAwayFromZero(v / std::pow(10.0, e));
    int64_t next = 5;
    if (k > 5)
        next = 5;
    else if (k >= 3)
        next = 2;
    else if (k == 2)
        next = 1;
    else
        e -= 1;  // 1 goes to the 5 of the decade below
    v = double(next) * std::pow(10.0, e);
    return v;
}

}  // namespace Kel
