/*
 * Yields the median of an odd window around each sample, by partial selection rather than a full
 * sort. The base class calls the hooks here: the steady one selects afresh for each window, while
 * an edge computes one median and repeats it. That median sits in m_edgeMedian, whose unset mark
 * tells the edge hooks to compute. Start, Restart and EnteringSteady put the mark back, so the end
 * edge does not reuse the start's median.
 */
#include "calc/filters/MedianFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "calc/filters/EnumCopy.h"

namespace MedianFilter {

namespace {

double UnsetMark() { return std::bit_cast<double>(kCalcUnsetEntryBits); }
// Compares bits, not values, so the test would hold even for a mark that is a NaN, which never
// equals itself.
bool IsUnset(double value) { return std::bit_cast<uint64_t>(value) == kCalcUnsetEntryBits; }

} // namespace

bool MedianLess(float a, float b)
{
    // Less-than alone is no order once a NaN is in the window: a selection could run past it.
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

Enum::Enum(ICalcEnumClass2* classObject, IKymarData2* recording)
    : FIRFilterEnumBase(classObject, recording), m_edgeMedian(UnsetMark())
{
    m_scratch.SetSize(8);
}

void Enum::SetLength(int32_t n)
{
    // An odd length gives the window a middle sample: 4 becomes 5, and 300 becomes 301 and is then
    // cut to 255.
    if (n % 2 == 0)
        ++n;
    SizeWindow(std::clamp(n, kMinLength, kMaxLength));
    m_scratch.SetSize(m_length);
}

HRESULT Enum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                    int32_t dataFlags)
{
    m_edgeMedian = UnsetMark();
    return FIRFilterEnumBase::Start(segment, count, sources, units, secsPerTick, dataFlags);
}

void Enum::Restart() { m_edgeMedian = UnsetMark(); }

void Enum::EnteringSteady() { m_edgeMedian = UnsetMark(); }

float Enum::Select(const float* values, int32_t count)
{
    // nth_element reorders what it works on, so the samples are copied first; count must not
    // exceed the scratch size.
    float* scratch = m_scratch.begin();
    bool anyNaN = false;
    for (int32_t i = 0; i < count; ++i) {
        scratch[i] = values[i];
        anyNaN |= std::isnan(values[i]);
    }
    float* middle = scratch + count / 2;
    // Without NaN the plain order is the total one, and cheaper to compare.
    if (anyNaN)
        std::nth_element(scratch, middle, scratch + count, MedianLess);
    else
        std::nth_element(scratch, middle, scratch + count);
    return *middle;
}

float Enum::SteadyValue(const float* window) { return Select(window, m_length); }

float Enum::StartEdgeValue(int32_t, int32_t first, int32_t last)
{
    if (IsUnset(m_edgeMedian)) {
        // A run shorter than the window uses what it has: 4 samples give the one of rank 2, the
        // upper middle.
        const int32_t count = std::min(m_length, last - first);
        m_edgeMedian = count > 0 ? Select(At(first), count) : CalcEnumFilter::NoValueSample();
    }
    return static_cast<float>(m_edgeMedian);
}

float Enum::EndEdgeValue(int32_t k, int32_t first, int32_t last)
{
    const float value = StartEdgeValue(k, first, last);
    m_state = kEnded;
    return value;
}

HRESULT Enum::Clone(ICalcEnum** copy) { return CalcEnumFilter::CloneInto(*this, copy); }
HRESULT Enum::Clone(IEnumFloatEx** copy) { return CalcEnumFilter::CloneInto(*this, copy); }

} // namespace MedianFilter
