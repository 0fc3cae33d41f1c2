/*
 * Turns a window of samples into a smoothed derivative, using weights drawn from a least-squares
 * polynomial fit. SetParams reads width, derivative order and fit order, then calls SetLength,
 * which solves the fit through SavitzkyGolay and stores the weights that SteadyValue applies.
 * Where the window is cut short, StartEdgeValue designs fresh weights for the samples present. The
 * weights count in ticks; Start computes m_scale, which turns the sums into derivatives per
 * second, so a new derivative order needs another Start before values are read.
 */
#include "calc/filters/Differential.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>


namespace CalcEnumFilter {

namespace {

// Entry d is d!, and kHighestScaledOrder is the last index Start may use, so the two must change
// together.
constexpr double kFactorials[] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800};
constexpr uint32_t kHighestScaledOrder = 10;

// LU decomposition with implicit partial pivoting; false for a row of zeros.
bool Decompose(CMemUtil::Matrix& a, int32_t n, CMemUtil::IVector& index, double tiny)
{
    CMemUtil::DVector scale(1, n);
    for (int32_t i = 1; i <= n; ++i) {
        double big = 0;
        for (int32_t j = 1; j <= n; ++j)
            big = std::max(big, std::fabs(a[i][j]));
        // High powers of far offsets can overflow to infinity, as 499 to the power 116 does; such
        // a system is refused, not solved.
        if (big == 0 || !std::isfinite(big))
            return false;
        scale[i] = 1 / big;
    }
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int32_t k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0;
        int32_t pivot = j;
        for (int32_t i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int32_t k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            if (const double merit = scale[i] * std::fabs(sum); merit >= big) {
                big = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            a.SwapRows(pivot, j);
            scale[pivot] = scale[j];
        }
        index[j] = pivot;
        if (a[j][j] == 0)
            a[j][j] = tiny;
        if (j != n) {
            const double inverse = 1 / a[j][j];
            for (int32_t i = j + 1; i <= n; ++i)
                a[i][j] *= inverse;
        }
    }
    return true;
}

void Substitute(CMemUtil::Matrix& a, int32_t n, const CMemUtil::IVector& index, CMemUtil::DVector& b)
{
    // Holds the place of the first nonzero right-hand value, 0 until one is met; rows before it
    // have nothing to subtract.
    int32_t first = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = index[i];
        double sum = b[p];
        b[p] = b[i];
        if (first) {
            for (int32_t j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int32_t i = n; i >= 1; --i) {
        double sum = b[i];
        for (int32_t j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

double Weighted(const std::vector<float>& h, const float* x)
{
    double sum = 0;
    for (size_t i = 0; i < h.size(); ++i)
        sum += double{h[i]} * x[i];
    return sum;
}

} // namespace

// Solves the normal equations for a unit vector at place ld + 1, then evaluates the solution as a
// polynomial at each offset to get the weights. They yield the fitted polynomial's coefficient of
// power ld, which is the derivative without its factor ld!. With np 3, nl and nr 1, ld 1 and m 1,
// the matrix is diag(3, 2), b is (0, 0.5) and the weights are -0.5, 0, 0.5.
bool SavitzkyGolay(int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m, std::vector<float>& coefficients,
                   double tinyPivot)
{
    if (np < nl + nr + 1 || nl < 0 || nr < 0 || ld > m || nl + nr < m || m < 0 || ld < 0)
        return false;
    const int32_t n = m + 1;
    CMemUtil::Matrix a(1, n, 1, n);
    CMemUtil::IVector index(1, n);
    CMemUtil::DVector b(1, n);
    for (int32_t q = 0; q <= 2 * m; ++q) {
        // Offset 0 counts in the sum for power 0 alone; the two loops add the other offsets.
        double sum = q == 0 ? 1.0 : 0.0;
        for (int32_t r = 1; r <= nr; ++r)
            sum += std::pow(static_cast<double>(r), static_cast<double>(q));
        for (int32_t r = 1; r <= nl; ++r)
            sum += std::pow(static_cast<double>(-r), static_cast<double>(q));
        const int32_t spread = std::min(q, 2 * m - q);
        // Cells whose row and column powers add up to q share this sum: with m 2 and q 2 they are
        // (1,3), (2,2) and (3,1).
        for (int32_t d = -spread; d <= spread; d += 2)
            a[1 + (q + d) / 2][1 + (q - d) / 2] = sum;
    }
    if (!Decompose(a, n, index, tinyPivot))
        return false;
    for (int32_t j = 1; j <= n; ++j)
        b[j] = 0;
    b[ld + 1] = 1;
    Substitute(a, n, index, b);
    coefficients.assign(static_cast<size_t>(nl + nr + 1), 0.0f);
    for (int32_t r = -nl; r <= nr; ++r) {
        double sum = b[1];
        double power = 1;
        for (int32_t k = 1; k <= m; ++k)
            sum += b[k + 1] * (power *= r);
        coefficients[static_cast<size_t>(r + nl)] = static_cast<float>(sum);
    }
    return std::all_of(coefficients.begin(), coefficients.end(), [](float c) { return std::isfinite(c); });
}

HRESULT DifferentialEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_params = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeWindowedAll;
        std::istringstream in(m_params.NarrowText());
        in.imbue(std::locale::classic());
        int64_t fields[3] = {3, 1, 1};
        for (int64_t& field : fields) {
            int64_t value = 0;
            if (!(in >> value))
                break;
            field = std::clamp<int64_t>(value, 0, 1000000);
        }
        int64_t width = fields[0];
        const int64_t derivative = fields[1];
        int64_t fit = std::max(fields[2], derivative);
        // For "2 3" the fit order rises to 3 and the width goes from 2 to 4, then to 5 so that it
        // has a middle sample.
        if (width <= fit)
            width = fit + 1;
        if (width % 2 == 0)
            ++width;
        width = std::clamp<int64_t>(width, kMinWidth, kMaxWidth);
        // A fit needs fewer terms than points.
        fit = std::min(fit, width - 1);
        // SetLength reads both orders, so they are set before it.
        SetDerivativeOrder(static_cast<uint32_t>(derivative));
        SetFitOrder(static_cast<uint32_t>(fit));
        SetLength(static_cast<int32_t>(width));
        return S_OK;
    });
}

void DifferentialEnum::SetLength(int32_t n)
{
    FIRFilterEnumBase::SetLength(n);
    std::vector<float> h;
    const auto d = static_cast<int32_t>(std::min<uint32_t>(m_derivativeOrder, 1000000));
    const auto m = static_cast<int32_t>(std::min<uint32_t>(m_fitOrder, 1000000));
    bool made = SavitzkyGolay(n, n / 2, n / 2, d, m, h, m_tinyPivot);
    // When the wanted fit cannot be solved, the fit order drops to the derivative order, the
    // lowest that still contains that derivative.
    if (!made && d <= n / 2 * 2)
        made = SavitzkyGolay(n, n / 2, n / 2, d, d, h, m_tinyPivot);
    if (!made)
        return;
    for (int32_t i = 0; i < n; ++i)
        m_coefficients.Set(i, h[static_cast<size_t>(i)]);
}

HRESULT DifferentialEnum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                double secsPerTick, int32_t dataFlags)
{
    const HRESULT hr = FIRFilterEnumBase::Start(segment, count, sources, units, secsPerTick, dataFlags);
    // The factor is d! / dt^d: order 2 at 0.01 s gives 2 / 0.0001 = 20000. Orders beyond the table
    // get 0.
    if (m_derivativeOrder == 0)
        m_scale = 1;
    else if (m_derivativeOrder > kHighestScaledOrder)
        m_scale = 0;
    else
        m_scale = kFactorials[m_derivativeOrder] / std::pow(secsPerTick, static_cast<double>(m_derivativeOrder));
    return hr;
}

float DifferentialEnum::SteadyValue(const float* window)
{
    const float* h = m_coefficients.begin();
    double sum = 0;
    for (int32_t i = 0; i < m_length; ++i)
        sum += double{h[i]} * window[i];
    return static_cast<float>(m_scale * sum);
}

// Here k is the output sample's place among the c samples from first up to, but not including,
// last. With two samples, k 0 and both orders 1, the weights are -1 and 1, a forward difference.
// When no fit is possible, derivative 0 falls back to the mean and higher orders to zero.
float DifferentialEnum::StartEdgeValue(int32_t k, int32_t first, int32_t last)
{
    const int32_t c = last - first;
    const float* x = At(first);
    std::vector<float> h;
    const auto d = static_cast<int32_t>(std::min<uint32_t>(m_derivativeOrder, 1000000));
    const auto m = static_cast<int32_t>(std::min<uint32_t>(m_fitOrder, 1000000));
    if (SavitzkyGolay(c, k, c - k - 1, d, m, h, m_tinyPivot))
        return static_cast<float>(m_scale * Weighted(h, x));
    if (d != 0 || c <= 0)
        return 0.0f;
    double sum = 0;
    for (int32_t i = 0; i < c; ++i)
        sum += x[i];
    return static_cast<float>(sum / c);
}

HRESULT DifferentialEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        *copy = new DifferentialEnum(*this);
        return S_OK;
    });
}

HRESULT DifferentialEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        *copy = new DifferentialEnum(*this);
        return S_OK;
    });
}

} // namespace CalcEnumFilter
