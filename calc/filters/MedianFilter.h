#pragma once
// The median of the L samples of a window centred on each output; near the ends of the data
// the median of the first samples of the run and of its last full window.
#include <cstdint>

#include "calc/filters/WindowFilter.h"

namespace MedianFilter {

class Enum final : public CalcEnumFilter::FIRFilterEnumBase {
public:
    static constexpr int32_t kMinLength = 3;
    static constexpr int32_t kMaxLength = 255;

    Enum(ICalcEnumClass2* classObject, IKymarData2* recording);
    Enum(const Enum&) = default;

    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

protected:
    void SetLength(int32_t n) override;
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float SteadyValue(const float* window) override;
    void EnteringSteady() override;
    void Restart() override;

private:
    // The element of rank count / 2 of the first count samples at values.
    float Select(const float* values, int32_t count);

    double m_edgeMedian = 0;
    CArrayCtorInit<float> m_scratch;
};

// Selection under a total order in which NaN ranks above every number.
bool MedianLess(float a, float b);

} // namespace MedianFilter
