#pragma once
// Smoothed derivatives by Savitzky-Golay fits: a polynomial of the fit order least-squares
// fitted to the window around each output, its derivative of the wanted order at the output
// sample; near the ends of the data the fit uses the samples that exist.
#include <cstdint>
#include <vector>

#include "calc/filters/MemUtil.h"
#include "calc/filters/WindowFilter.h"

namespace CalcEnumFilter {

// The coefficients for np points, nl before and nr after the output sample, derivative ld and
// fit order m, in natural order from offset -nl to +nr; false when no fit is possible.
bool SavitzkyGolay(int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m, std::vector<float>& coefficients,
                   double tinyPivot = 1e-20);

class DifferentialEnum final : public FIRFilterEnumBase, public CMemUtil {
public:
    static constexpr int32_t kMaxWidth = 999;
    static constexpr int32_t kMinWidth = 3;

    DifferentialEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
        : FIRFilterEnumBase(classObject, recording)
    {
    }
    DifferentialEnum(const DifferentialEnum&) = default;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;

    void SetDerivativeOrder(uint32_t order) { m_derivativeOrder = order; }
    void SetFitOrder(uint32_t order) { m_fitOrder = order; }
    uint32_t DerivativeOrder() const { return m_derivativeOrder; }
    uint32_t FitOrder() const { return m_fitOrder; }
    double Scale() const { return m_scale; }

protected:
    void SetLength(int32_t n) override;
    float StartEdgeValue(int32_t k, int32_t first, int32_t last) override;
    float EndEdgeValue(int32_t k, int32_t first, int32_t last) override { return StartEdgeValue(k, first, last); }
    float SteadyValue(const float* window) override;

private:
    double m_tinyPivot = 1e-20;
    double m_scale = 1;
    uint32_t m_derivativeOrder = 1;
    uint32_t m_fitOrder = 1;
};

} // namespace CalcEnumFilter
