/*
 * Designs windowed low-pass and band-pass filter coefficients and keeps one float table for each
 * pair of cut-offs and tap count. SharedCoefficients looks a key up and, on a miss, runs the
 * design, which multiplies a sinc shape by a Kaiser window and scales the gain to 1.
 * ReleaseCoefficients drops a table once no one outside the cache shares it. One mutex guards the
 * whole cache.
 */
#include "calc/filters/Coefficients.h"

#include <bit>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace CalcEnumFilter {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 6.0;
constexpr double kSincZero = 1e-50;
constexpr size_t kCacheBuckets = 31;

struct KeyHash {
    size_t operator()(const CoefficientKey& key) const
    {
        size_t h = std::hash<uint64_t>()(std::bit_cast<uint64_t>(key.cutOff));
        h = h * 1000003u ^ std::hash<uint64_t>()(std::bit_cast<uint64_t>(key.lowerCutOff));
        return h * 1000003u ^ std::hash<int32_t>()(key.taps);
    }
};

// `tables` may be null before first use and after a clear. Tables() makes the map when needed and
// takes no lock, so its caller must hold `lock`.
struct Cache {
    std::mutex lock;
    std::unique_ptr<std::unordered_map<CoefficientKey, CoefficientTable, KeyHash>> tables;

    auto& Tables()
    {
        if (!tables)
            tables = std::make_unique<std::unordered_map<CoefficientKey, CoefficientTable, KeyHash>>(kCacheBuckets);
        return *tables;
    }
};

// Never destroyed: resamplers held by other statics may let their tables go after it.
Cache& TheCache()
{
    static Cache* const cache = new Cache();
    return *cache;
}

CoefficientTable MakeTable(const CoefficientKey& key)
{
    const std::vector<double> h = DesignCoefficients(key.cutOff, key.lowerCutOff, key.taps);
    CoefficientTable table;
    table.SetSize(static_cast<int32_t>(h.size()));
    // Narrowed to float only here, after the scaling was done in double.
    for (size_t i = 0; i < h.size(); ++i)
        table.Set(static_cast<int32_t>(i), static_cast<float>(h[i]));
    return table;
}

} // namespace

// Sums the series of ((x/2)^k / k!)². `term` holds the unsquared part, so each step needs one
// multiplication; for x = 2 the sum runs 1, 2, 2.25 and on to about 2.28. It stops when a term is
// too small to change a double.
double BesselI0(double x)
{
    const double half = x / 2;
    double term = 1;
    double sum = 1;
    for (int k = 1; k < 500; ++k) {
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < sum * 1e-21)
            break;
    }
    return sum;
}

std::vector<double> KaiserWindow(int32_t taps, double beta)
{
    std::vector<double> w(static_cast<size_t>(std::max(taps, 0)), 1.0);
    if (taps < 2)
        return w;
    const double norm = BesselI0(beta);
    const int32_t half = taps / 2;
    for (int32_t i = 0; i < half; ++i) {
        // For 5 taps c is 1 and 0.5. For 4 taps the first would be 1.33, and the limit of 1 keeps
        // the square root's argument from going negative.
        const double c = std::min(1.0, (2.0 / (taps - 1)) * (half - i));
        const double value = BesselI0(beta * std::sqrt(1 - c * c)) / norm;
        w[static_cast<size_t>(i)] = value;
        w[static_cast<size_t>(taps - 1 - i)] = value;
    }
    if (taps % 2 == 1)
        w[static_cast<size_t>(half)] = 1;
    return w;
}

// Cut-offs are fractions of half the sampling rate. A positive `b` gives the band from `b` to `a`;
// otherwise `a` is the cut-off of a low-pass.
std::vector<double> DesignCoefficients(double a, double b, int32_t taps)
{
    std::vector<double> h(static_cast<size_t>(std::max(taps, 0)));
    const std::vector<double> w = KaiserWindow(taps, kKaiserBeta);
    // Five taps run from -2 to 2, four from -2 to 1.
    const int32_t first = -(taps / 2);
    for (int32_t i = 0; i < taps; ++i) {
        const double n = first + i;
        double value = 0;
        if (b > 0) {
            // At n = 0 the quotient would be 0 / 0, so its limit is used.
            value = n == 0 ? (a - b) * kPi : (std::sin(kPi * a * n) - std::sin(kPi * b * n)) / n;
        } else {
            const double x = kPi * a * n;
            value = std::fabs(x) < kSincZero ? 1 : std::sin(x) / x;
        }
        h[static_cast<size_t>(i)] = value * w[static_cast<size_t>(i)];
    }
    if (b > 0) {
        // A band-pass is scaled by its response at the middle of the band, since its sum, the gain
        // at frequency zero, is near zero.
        const double omega = kPi * (a + b) / 2;
        std::complex<double> response = 0;
        for (int32_t i = 0; i < taps; ++i)
            response += h[static_cast<size_t>(i)] * std::polar(1.0, -omega * (first + i));
        const double gain = std::abs(response);
        if (gain > 0 && std::isfinite(gain))
            for (double& value : h)
                value /= gain;
        return h;
    }
    double sum = 0;
    for (const double value : h)
        sum += value;
    // A sum of 1 passes a constant signal unchanged. With no taps the sum is 0 and nothing is
    // divided.
    if (sum != 0 && std::isfinite(sum))
        for (double& value : h)
            value /= sum;
    return h;
}

CoefficientTable SharedCoefficients(const CoefficientKey& key)
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    auto& tables = cache.Tables();
    auto found = tables.find(key);
    if (found == tables.end())
        found = tables.emplace(key, MakeTable(key)).first;
    return found->second;
}

void ReleaseCoefficients(const CoefficientKey& key)
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.tables)
        return;
    const auto found = cache.tables->find(key);
    // A count of 1 is the cache's own share. Callers must let go of their table first, or the
    // entry stays.
    if (found != cache.tables->end() && found->second.ShareCount() <= 1)
        cache.tables->erase(found);
}

void CreateCoefficientCache()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    cache.Tables();
}

void ClearCoefficientCache()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    // Only the cache's shares go. The next request builds a new map.
    cache.tables.reset();
}

size_t CoefficientCacheSize()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    return cache.tables ? cache.tables->size() : 0;
}

} // namespace CalcEnumFilter
