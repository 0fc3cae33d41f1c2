#pragma once
// Small numeric helpers of the value entries: rounding and the 1-2-5 step sequence.
#include <cstdint>

namespace Kel {

// x + 0.5 for positive x, else x - 0.5, truncated towards zero.
int64_t RoundHalfAwayFromZero(double x);
// The next value of the sequence 1, 2, 5, 10, 20 ... above v (v > 0); stored back in v.
double StepUp125(double& v);
// The next value of that sequence below v (v > 0); stored back in v.
double StepDown125(double& v);

}  // namespace Kel
