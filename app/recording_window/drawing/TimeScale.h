#pragma once
// The time axis under the channels of a printed or copied page, of the zoom view and of the
// modules: ticks in the traces' time grid, time labels at the major steps restarting at
// every record, and the comment marks of all channels.
#include <cstdint>

#include "app/recording_window/drawing/DrawingObj.h"
#include "base/string/KelString.h"

namespace Kymar {

class FloatingViewPos;
class KymarDisplayInfo;
class KymarMemData;

// The measures of a time axis on a device.
struct TimeAxisMetrics {
    int32_t size = sizeof(TimeAxisMetrics);
    int32_t reserved = 0;
    int32_t majorTick = 0;
    int32_t minorTick = 0;
    int32_t labelTop = 0;
    int32_t textHeight = 0;
    int32_t twoMillimetres = 0;
    int32_t totalHeight = 0;
};

// The measures for the device (null: the screen).
TimeAxisMetrics MeasureTimeAxis(const TDC* dc);
// Fills the caller's record after its size and reserved fields, as far as its size allows.
HRESULT GetTimeAxisMetrics(const TDC* dc, TimeAxisMetrics* metrics);

class KymarTimeScale : public KymarDrawingObj, public ViewPosDependentObject {
public:
    KymarTimeScale(KymarDisplayInfo* display, FloatingViewPos* view);

    void Paint(TDC& dc, int32_t flags) override;
    HRESULT SetStartPixel(int32_t pixel) override
    {
        m_startPixel = pixel;
        return S_OK;
    }
    int32_t StartPixel() const { return m_startPixel; }
    void SetEndPixel(int32_t pixel) { m_endPixel = pixel; }
    void SetTimeOffset(double seconds) { m_timeOffset = seconds; }
    double TimeOffset() const { return m_timeOffset; }
    void SetShowComments(bool show) { m_showComments = show; }
    bool ShowsComments() const { return m_showComments; }
    void SetDisplay(KymarDisplayInfo* display) { m_display = display; }

    // The time of a position in seconds (the clock time with a time-of-day setting); false
    // for a position the recording does not hold.
    bool PositionToTime(uint32_t position, double& seconds) const;
    bool FormatTime(uint32_t position, uint32_t flags, Kel::String& text) const;
    // Dotted lines from y0 to y1 at the comments between the pixels x0 and x1 (from the
    // start pixel).
    void DrawCommentLines(TDC& dc, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

private:
    bool HoldsPosition(uint32_t position) const;

    KymarDisplayInfo* m_display;
    KymarMemData* m_recording;
    int32_t m_startPixel = 0;
    int32_t m_endPixel = -1;
    double m_timeOffset = 0;
    bool m_showComments = true;
};

} // namespace Kymar
