#pragma once
// The value-to-pixel mapping of the drawing objects beside a scale: a value v lies at
// pixel (v + offset) x factor, clamped to -16000 .. +16000 so that no drawing call gets a
// coordinate the device cannot take.
#include <cstdint>

inline constexpr int32_t kPixelClamp = 16000;

// The row (or column) (value + offset) x factor, clamped; a value that is not a number
// lands on 0.
int32_t ValueToRowClamped(double factor, double offset, float value);

class DataScaling {
public:
    virtual ~DataScaling() = default;

    double PixelFactor() const { return m_pixelFactor; }
    double PixelOffset() const { return m_pixelOffset; }
    int32_t ValueToPixel(double value) const;

protected:
    double m_pixelFactor = 1.0;
    double m_pixelOffset = 0.0;
};

class CDataScaling : public DataScaling {};

class TVVToPixScaling : public CDataScaling {};
