#pragma once
// A stretch of a recording laid out along one horizontal pixel axis of any device: pages,
// clipboard pictures, the zoom view and the modules' drawing objects draw through it.
// Pixels are doubles, so the segments of a record follow each other without rounding; a
// gap lies before every segment that starts a later record: a plain gap of 3 mm, or the
// width of a channel scale when the record changes some channel's scaling.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"
#include "platform/ui/Dc.h"

namespace Kymar {

class AllChan;
class KymarMemData;

// Millimetres to device pixels: the device's pixels per inch x this, truncated.
inline constexpr double kInchesPerMillimetre = 0.03937008;

// The measures of a device that the layout of recording data needs.
class KymarDataMetrics {
public:
    // Null measures the screen.
    explicit KymarDataMetrics(const TDC* dc);

    int32_t PixelsPerMillimetre() const { return m_pixelsPerMillimetre[0]; }
    int32_t PlainGap() const { return m_plainGap; }
    int32_t ScaleGap() const { return m_scaleGap; }

protected:
    int32_t m_pixelsPerMillimetre[3] = {0, 0, 0};
    int32_t m_plainGap = 0;
    int32_t m_scaleGap = 0;
};

class FloatingViewPos : public KymarDataMetrics {
public:
    FloatingViewPos(KymarMemData* recording, uint32_t start, uint32_t end, const TDC* dc);
    FloatingViewPos(const FloatingViewPos&) = delete;
    FloatingViewPos& operator=(const FloatingViewPos&) = delete;

    // Both below the none position are kept (in order), else both become it.
    void SetPositionRange(uint32_t start, uint32_t end, bool keepWidth);
    void SetTicksPerPixel(double ticksPerPixel);
    // Chooses the ticks per pixel so that the range fills the width; false (the previous
    // scaling kept) for an empty range or when the gaps alone need the width.
    bool SetPixelWidth(int32_t width);
    void Layout();

    int32_t GapBefore(uint32_t segment) const;
    double PositionToPixel(uint32_t position) const;
    // The position under x; the answer is how far x lies before the data when it lies in
    // a gap (or before the start), else 0.
    double PixelToPositionEx(double x, uint32_t& position) const;
    // As PixelToPositionEx, with x moved out of gaps and onto samples.
    void PixelToPosition(double& x, uint32_t& position) const;
    double RecordEndPixel(uint32_t segment) const;
    // The pixel of the segment's start (its gap's start) relative to the start position.
    double SegmentStartPixel(uint32_t segment) const;
    bool GetValueAtPosition(int32_t channel, uint32_t position, uint32_t flags, double& pixel, double& value) const;
    bool GetValueAtPixel(int32_t channel, double& x, uint32_t flags, uint32_t& position, double& value) const;
    bool GetFloatValueAtPixel(int32_t channel, double& x, uint32_t& position, float& value) const;

    KymarMemData* Recording() const { return m_recording; }
    bool HasTable() const { return !m_table.empty(); }
    uint32_t StartPosition() const { return m_start; }
    uint32_t EndPosition() const { return m_end; }
    uint32_t StartSegment() const { return SegmentOf(m_start); }
    uint32_t EndSegment() const { return SegmentOf(m_end); }
    double TicksPerPixel() const { return m_ticksPerPixel; }
    double StartOffset() const { return m_startOffset; }
    int32_t PixelExtent() const { return m_pixelExtent; }
    // The segment, or null when the recording does not hold it.
    const AllChan* Segment(uint32_t segment) const;
    uint32_t SegmentLength(uint32_t segment) const;

private:
    KymarMemData* m_recording;
    uint32_t m_start = kNoPosition;
    uint32_t m_end = kNoPosition;
    std::vector<double> m_table;
    double m_ticksPerPixel = 1.0;
    double m_startOffset = 0;
    int32_t m_pixelExtent = 0;
};

} // namespace Kymar
