#pragma once
// A channel area of a page: the channel's value scale, its trace and the axis line.
#include <cstdint>

#include "app/recording_window/drawing/ChannelData.h"
#include "app/recording_window/drawing/DrawingObj.h"

namespace Kymar {

class KymarChannel : public ChildDrawingObj,
                     public ViewPosDependentObject,
                     public KymarChannelMetrics,
                     public ChannelTVRange {
public:
    KymarChannel(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display, const ChannelTVRange& range,
                 const ChannelDisplayOptions* options);

    void Layout(TDC& dc) override;
    void Paint(TDC& dc, int32_t flags) override;
    // The view-position pixel at the area's left edge; the scale and the trace take the
    // scaling of the channel's first block from there.
    HRESULT SetStartPixel(int32_t pixel) override;
    void SetEndPixel(int32_t pixel) { m_data.SetEndPixel(pixel); }

    void SetShowScale(bool show) { m_showScale = show; }
    void SetScaleDrawn(bool drawn) { m_scaleDrawn = drawn; }
    void SetFirst(bool first) { m_first = first; }
    bool ShowScale() const { return m_showScale; }
    bool ScaleDrawn() const { return m_scaleDrawn; }
    bool IsFirst() const { return m_first; }
    int32_t Channel() const { return m_channel; }
    int32_t DataWidth() const { return m_dataWidth; }
    int32_t DataLeftOffset() const { return m_dataLeftOffset; }
    const TRect& ScaleRect() const { return m_scaleRect; }
    const TRect& DataRect() const { return m_dataRect; }
    const TRect& AxisRect() const { return m_axisRect; }
    ChannelData& Data() { return m_data; }
    DataScale& ValueScale() { return m_scale; }

private:
    // The scale takes the channel's units with the area's range; the trace follows it.
    void ApplyScaling();

    DataScale m_scale;
    ChannelData m_data;
    KymarAxis m_axis;
    int32_t m_startPixel = 0;
    int32_t m_dataWidth = 0;
    int32_t m_scaleWidthInUse = 0;
    int32_t m_dataLeftX = 0;
    int32_t m_rightX = 0;
    int32_t m_axisBottomOffset = 0;
    int32_t m_dataLeftOffset = 0;
    TRect m_scaleRect{0, 0, 0, 0};
    TRect m_dataRect{0, 0, 0, 0};
    TRect m_axisRect{0, 0, 0, 0};
    int32_t m_channel;
    bool m_showScale = true;
    bool m_scaleDrawn = true;
    bool m_first = false;
};

} // namespace Kymar
