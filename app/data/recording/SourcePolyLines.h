#pragma once
// Poly-line enumerators over a float value stream: one vertical line per pixel column.
// EnumRange when a pixel covers more than one tick (each column shows the range of its
// values, joined to its neighbours), EnumStep when a tick covers a pixel or more (each value
// held over its pixels). A value with every exponent bit set is a gap.
#include <cstdint>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/trace/ColumnRange.h"
#include "calc/framework/ReadBuffers.h"
#include "platform/com/ComObject.h"

namespace EnumPolyLine {

inline constexpr int32_t kPositioned = 3;
inline constexpr int32_t kPending = 0;

struct Scaling {
    double scale = 1;
    double offset = 0;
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

    double m_position = 0;
    double m_step = 1;
    double m_ticksPerPixel = 1;
    Scaling m_scaling;
    KymarBlockData::ColumnRange<float> m_range;
    Kymar::PolyLineRangeBuffer m_buffer;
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
