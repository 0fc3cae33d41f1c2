#pragma once
// One channel of a recording drawn over a view position: the trace (a min/max envelope per
// pixel column when several samples fall on one, else the samples one by one), the marks
// at record starts, the grid and the channel's comments, on any device.
#include <cmath>
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/DrawingObj.h"
#include "app/recording_window/drawing/Scale.h"
#include "base/time/ClockTime.h"
#include "controls/scaler/DataScaling.h"

namespace Kymar {

class AllChan;
class FloatingViewPos;
class KymarMemData;

// The nice number (1, 2 or 5 times a power of ten, or ten times one) nearest above x; the
// multiplier out. 0 for a value that is not a positive number.
double NiceStep(double x, int* multiplier);

// The least significant decimal exponent of a value: -3 for 0.001, -4 for 0.0025, 0 for 2,
// 2 for 300.
int LeastDigitExponent(double value);

// The time grid of one record on one device: major and minor steps, and where the next
// grid line falls.
struct TimeGridSpacing {
    // The steps for the device, a segment's seconds per tick and the ticks per pixel.
    void Measure(const TDC& dc, double secondsPerTick, double ticksPerPixel);
    // Positions the grid at a recording position whose pixel is x; the time offset is added
    // to the position's time.
    void Position(const KymarMemData& recording, uint32_t position, double x, uint32_t timeSettings,
                  double timeOffset);
    // Minor steps wide enough to draw.
    bool Drawable() const { return pixelsPerMinor > 0.001 && std::isfinite(pixelsPerMinor); }
    // Moves on by one minor step; true when the line reached was a major one (its time is
    // then in `time`, and moves on by a major step).
    bool StepIsMajor() const { return minorLeft == 0; }
    void Advance();

    double majorStep = 0;
    double minorStep = 0;
    double pixelsPerMajor = 0;
    double pixelsPerMinor = 0;
    double secondsPerPixel = 0;
    int32_t subdivisions = 2;
    double nextX = 0;
    int32_t minorLeft = 0;
    ClockTime time;
};

// The grid behind a trace; painted by its trace.
class DataGraticle : public KymarDrawingObj {
public:
    DataGraticle(FloatingViewPos* view, KymarDisplayInfo* display, int32_t channel);

    void Paint(TDC&, int32_t) override {}
    // Takes the trace's scaling: pixel = (value - rawStart) x factor.
    void SetPixelScaling(double factor, double rawStart)
    {
        m_factor = factor;
        m_rawStart = rawStart;
    }
    void SetChannel(int32_t channel) { m_channel = channel; }
    void SetTimeOffset(double seconds) { m_timeOffset = seconds; }
    double TimeOffset() const { return m_timeOffset; }
    void SetDataFlags(uint32_t flags) { m_dataFlags = flags; }
    // The grid of the stretch from the start pixel to the end pixel (-1: the right edge).
    void DrawGrid(TDC& dc, int32_t startPixel, int32_t endPixel);

private:
    void DrawHorizontal(TDC& dc, const TPen& pen, double& fromX, double toX);

    FloatingViewPos* m_view;
    KymarScale m_scale;
    double m_horizontalEnd = 0;
    KymarDisplayInfo* m_display;
    double m_factor = 1;
    double m_rawStart = 0;
    int32_t m_channel;
    bool m_recordStarted = false;
    double m_timeOffset = 0;
    uint32_t m_dataFlags = kAutomaticDataFlags;
};

class ChannelData : public ViewPosDependentObject, public KymarDrawingObj, public TVVToPixScaling {
public:
    ChannelData(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display,
                const ChannelDisplayOptions* options);

    void SetRect(const TRect& rect) override;
    void Paint(TDC& dc, int32_t flags) override;
    HRESULT SetStartPixel(int32_t pixel) override
    {
        m_startPixel = pixel;
        return S_OK;
    }

    int32_t StartPixel() const { return m_startPixel; }
    void SetEndPixel(int32_t pixel) { m_endPixel = pixel; }
    int32_t EndPixel() const { return m_endPixel; }
    // pixel = (value + offset) x factor, from the rectangle's top.
    void SetScaling(double factor, double offset)
    {
        m_pixelFactor = factor;
        m_pixelOffset = offset;
    }
    void SetChannel(int32_t channel);
    int32_t Channel() const { return m_channel; }
    void SetDataFlags(uint32_t flags);
    uint32_t DataFlags() const { return m_dataFlags; }
    void SetDisplay(KymarDisplayInfo* display, const ChannelDisplayOptions* options)
    {
        m_display = display;
        m_options = options;
    }
    void SetRecordStartScales(bool on) { m_recordStartScales = on; }
    void SetGrid(bool on) { m_grid = on; }
    void SetCommentTexts(bool on) { m_commentTexts = on; }
    bool RecordStartScales() const { return m_recordStartScales; }
    bool Grid() const { return m_grid; }
    DataGraticle& Graticle() { return m_graticle; }
    KymarMemData* Recording() const { return m_recording; }

    // The pen width of a trace of option width `width` on the device: 0 (cosmetic) on
    // displays and metafiles for thin traces, else the width in device pixels.
    static int TraceLineWidth(TDC& dc, int32_t width);

private:
    struct Stretch;
    bool HasBlock(uint32_t segment) const;
    void DrawEnvelope(TDC& dc, const Stretch& stretch);
    void DrawSamples(TDC& dc, const Stretch& stretch);
    void DrawRecordStartMark(TDC& dc, double x, uint32_t segment);
    int32_t YOf(float value) const;

    uint32_t m_dataFlags = kAutomaticDataFlags;
    KymarDisplayInfo* m_display;
    KymarMemData* m_recording;
    const ChannelDisplayOptions* m_options;
    DataGraticle m_graticle;
    int32_t m_startPixel = 0;
    int32_t m_endPixel = -1;
    int32_t m_channel;
    bool m_recordStartScales = true;
    bool m_grid = true;
    bool m_commentTexts = true;
};

} // namespace Kymar
