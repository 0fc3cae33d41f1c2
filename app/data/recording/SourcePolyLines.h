#pragma once
// Poly-line enumerators over a float value stream: one vertical line per pixel column.
// EnumRange when a pixel covers more than one tick (each column shows the range of its
// values, joined to its neighbours), EnumStep when a tick covers a pixel or more (each value
// held over its pixels). A value with every exponent bit set is a gap.
#include <cstdint>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/trace/ColumnRange.h"
#include "app/data/trace/FoldValues.h"
#include "base/containers/SmartPtr.h"
#include "calc/framework/ReadBuffers.h"
#include "platform/com/ComObject.h"

namespace EnumPolyLine {

inline constexpr int32_t kPositioned = 3;
inline constexpr int32_t kPending = 0;

struct Scaling {
    double scale = 1;
    double offset = 0;
};

// The values of a range enumerator, read in runs long enough that the source's calls and
// the scans' set-up cost little against the scans themselves, and short enough to stay in
// the processor's nearest cache.
class RangeReadBuffer : public Kymar::FloatReadBuffer<2048> {
public:
    using FloatReadBuffer::FloatReadBuffer;

    int32_t Refill() { return Fill(); }
    // S_OK inside the valid values; else the result of the skip that fell short or of the
    // refill.
    HRESULT Advance(int32_t n, int32_t* advanced)
    {
        const bool inside = m_read + n >= m_validStart && m_read + n < m_validEnd;
        const int32_t missing = Move(n);
        if (advanced)
            *advanced = n - missing;
        if (inside)
            return S_OK;
        return m_lastResult;
    }
    // Passes over every buffered value without reading more.
    void PassAll() { m_read = m_validEnd; }
    // With no values buffered, folds up to count next values straight from the source (see
    // IFoldFloatValues) and moves on past them; the values folded, or -1 where the source
    // only hands values out.
    int32_t FoldFromSource(IFoldFloatValues* fold, int32_t count, float& low, float& high)
    {
        int32_t got = 0;
        const HRESULT hr = fold->FoldNext(count, &low, &high, &got);
        if (hr == E_NOTIMPL)
            return -1;
        m_lastResult = hr;
        got = FAILED(hr) ? 0 : std::clamp(got, 0, count);
        m_sourcePosition += got;
        m_count = 0;
        m_read = m_validStart = m_validEnd = m_values;
        return got;
    }
};

class EnumRange final : public ComObject<IPolyLineEnum> {
public:
    EnumRange(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const Scaling& scaling);

    HRESULT Next(int32_t x, int32_t width, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* pixelsDone) override;
    HRESULT Skip(int32_t pixels, int32_t* skipped) override;
    HRESULT Clone(IPolyLineEnum** copy) override;
    HRESULT ContinueWith(IBlockData*, const void*, const BlockHeader*) override { return E_NOTIMPL; }
    HRESULT SetComplete() override { return E_NOTIMPL; }
    // The middle of the running range.
    HRESULT GetLastValue(double* level) override;

private:
    EnumRange(const EnumRange& other);
    ~EnumRange() override = default;

    bool SkipToPosition();
    void AskFold();

    double m_position = 0;
    double m_step = 1;
    double m_ticksPerPixel = 1;
    Scaling m_scaling;
    KymarBlockData::ColumnRange<float> m_range;
    RangeReadBuffer m_buffer;
    Kel::COMPtr<IFoldFloatValues> m_fold;
    int32_t m_state = kPositioned;
    bool m_readAny = false;
};

class EnumStep final : public ComObject<IPolyLineEnum> {
public:
    EnumStep(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const Scaling& scaling);

    HRESULT Next(int32_t x, int32_t width, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* pixelsDone) override;
    HRESULT Skip(int32_t pixels, int32_t* skipped) override;
    HRESULT Clone(IPolyLineEnum** copy) override;
    HRESULT ContinueWith(IBlockData*, const void*, const BlockHeader*) override { return E_NOTIMPL; }
    HRESULT SetComplete() override { return E_NOTIMPL; }
    // The next buffered value.
    HRESULT GetLastValue(double* level) override;

private:
    EnumStep(const EnumStep& other);
    ~EnumStep() override = default;

    bool SkipToCurrentPixel();

    Scaling m_scaling;
    double m_nextStart = -1;
    double m_pixelsPerTick = 1;
    int32_t m_pixel = 0;
    Kymar::PolyLineFloatBuffer m_buffer;
    int32_t m_state = kPositioned;
    LONG m_currentY = 0;
    LONG m_previousY = 0;
    bool m_currentValid = false;
    bool m_previousValid = false;
};

// Range above one tick per pixel, step otherwise; null when no object can be made.
IPolyLineEnum* CreateFromSource(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel,
                                const double* scaling);

} // namespace EnumPolyLine
