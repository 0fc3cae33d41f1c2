#pragma once
// One source passed through unchanged, except that the no-value samples (NaN or infinite)
// before a record's first valid sample become that sample. The search for it reads the
// source once and keeps what it read; it looks no further than the search limit.
#include <cstdint>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcEnumBase.h"

namespace CalcEnums {

class NaNStartRemover final : public CalcEnumBase2 {
public:
    static constexpr int32_t kSearchLimit = 0x100000;
    static constexpr int32_t kSearchRead = 100;

    NaNStartRemover(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumBase2(classObject, recording) {}
    NaNStartRemover(const NaNStartRemover&) = default;

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    // IEnumFloatEx
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override { return E_NOTIMPL; }

private:
    enum State : int32_t { kNotStarted = 0, kSearching = 2, kFound = 3 };

    int32_t SourcePosition() const;
    void MoveSourceTo(int32_t index);
    // A live source that has nothing now but may bring more.
    bool MayStillGrow() const;
    // Runs the search; false while it stays open.
    bool Search();
    // The output from the source itself, from position on.
    HRESULT Pass(int32_t count, float* values, int32_t& written);

    int32_t m_state = kNotStarted;
    int32_t m_searchPosition = 0;
    int32_t m_record = 0;
    int32_t m_firstValidIndex = 0;
    int32_t m_bufferedEnd = 0;
    float m_firstValue = 0;
    int32_t m_position = 0;
    std::vector<float> m_kept;
    Kel::COMPtr<IEnumFloatEx> m_source;
};

} // namespace CalcEnums
