#pragma once
// The Kaiser-windowed FIR coefficients of the resampler and the process-wide cache that lets
// every resampler of one (cut-off, lower cut-off, taps) share one table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/containers/AssignableArray.h"

namespace CalcEnumFilter {

// T coefficients for the cut-off a (a fraction of the Nyquist frequency): a low-pass with
// gain 1 at zero frequency, or with the lower cut-off b > 0 a band-pass between b and a
// with gain 1 at the band centre; windowed by a Kaiser window of beta 6.
std::vector<double> DesignCoefficients(double cutOff, double lowerCutOff, int32_t taps);
// The Kaiser window of beta over T points, as the design applies it.
std::vector<double> KaiserWindow(int32_t taps, double beta);
// I0 by its power series.
double BesselI0(double x);

struct CoefficientKey {
    double cutOff = 0;
    double lowerCutOff = 0;
    int32_t taps = 0;
    bool operator==(const CoefficientKey&) const = default;
};

using CoefficientTable = AssignableArrayInit<float>;

// The shared table for the key, designed and entered when missing. Keys must be finite.
CoefficientTable SharedCoefficients(const CoefficientKey& key);
// A user of the key's table let its copy go: the entry goes with its last user.
void ReleaseCoefficients(const CoefficientKey& key);
// The module makes the cache when it starts and empties it when it unloads.
void CreateCoefficientCache();
void ClearCoefficientCache();
size_t CoefficientCacheSize();

} // namespace CalcEnumFilter
