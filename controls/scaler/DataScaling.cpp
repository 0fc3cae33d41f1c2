#include "controls/scaler/DataScaling.h"

#include <cmath>

namespace {

// Clamped before the conversion: a pixel far outside the int range would not convert.
int32_t ClampedPixel(double pixel)
{
    if (std::isnan(pixel))
        return 0;
    if (pixel > kPixelClamp)
        return kPixelClamp;
    if (pixel < -kPixelClamp)
        return -kPixelClamp;
    return int32_t(pixel);
}

}  // namespace

int32_t ValueToRowClamped(double factor, double offset, float value)
{
    return ClampedPixel((double(value) + offset) * factor);
}

int32_t DataScaling::ValueToPixel(double value) const { return ClampedPixel((value + m_pixelOffset) * m_pixelFactor); }
