/*
 * Splits a channel's strip of the page into a value scale on the left, the trace beside it and an
 * axis, and keeps the scale and the trace on one scaling. Paint() passes on the drawing switches,
 * runs Layout() and then paints the parts. Layout() and SetStartPixel() both end in
 * ApplyScaling(), which needs the start pixel and the data height: it sets the scale from the
 * recording's units and the channel's range, then hands the result to the trace.
 */
#include "app/recording_window/drawing/ChannelArea.h"

#include <cmath>

#include "app/data/recording/KymarMemData.h"
#include "app/recording_window/drawing/FloatingViewPos.h"

namespace Kymar {

KymarChannel::KymarChannel(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display,
                           const ChannelTVRange& range, const ChannelDisplayOptions* options)
    : ViewPosDependentObject(view), ChannelTVRange(range), m_scale(kScaleVertical),
      m_data(view, channel, display, options), m_channel(channel)
{
}

void KymarChannel::Layout(TDC& dc)
{
    Measure(dc, m_rect);
    const int32_t w = m_rect.Width();
    const int32_t h = m_rect.Height();
    // A hidden scale gives up its width, so the trace moves left and keeps just the margin before
    // it.
    m_scaleWidthInUse = m_showScale ? scaleWidth : 0;
    m_dataLeftOffset = m_scaleWidthInUse + horizontalMargin;
    m_dataWidth = w - m_dataLeftOffset;
    m_dataLeftX = m_rect.left + m_dataLeftOffset;
    m_rightX = m_rect.left + w;
    // One pixel less than the height: an area 100 high puts the bottom of the axis rectangle at
    // offset 99.
    m_axisBottomOffset = h - 1;
    m_scaleRect = TRect(m_rect.left, m_rect.top, m_rect.left + m_scaleWidthInUse, m_rect.top + dataHeight);
    m_dataRect = TRect(m_dataLeftX, m_rect.top, m_rightX, m_rect.top + dataHeight);
    m_axisRect = TRect(m_rect.left + m_scaleWidthInUse, m_rect.top, m_rightX, m_rect.top + m_axisBottomOffset);
    m_scale.SetOriginAndExtraLength(0, 0);
    m_scale.SetRect(m_scaleRect);
    m_data.SetStartPixel(m_startPixel);
    m_data.SetRect(m_dataRect);
    m_axis.SetRect(m_axisRect);
    // The data height comes from the layout: the scaling follows it.
    ApplyScaling();
}

void KymarChannel::Paint(TDC& dc, int32_t flags)
{
    // Grid and record-start scales go with the value scale: if that is hidden or not drawn, they
    // are off too.
    const bool scaled = m_showScale && m_scaleDrawn;
    m_data.SetRecordStartScales(scaled);
    m_data.SetGrid(scaled);
    Layout(dc);
    // Without a data height there is no scale or trace to paint, but the axis still is.
    if (dataHeight != 0) {
        if (scaled)
            m_scale.Paint(dc, flags);
        m_data.Paint(dc, flags);
    }
    m_axis.Paint(dc, flags);
}

// Scales again at once, because the first block found from the new pixel can have other units.
HRESULT KymarChannel::SetStartPixel(int32_t pixel)
{
    m_startPixel = pixel;
    m_data.SetStartPixel(pixel);
    ApplyScaling();
    return S_OK;
}

void KymarChannel::ApplyScaling()
{
    KymarMemData* recording = m_view ? m_view->Recording() : nullptr;
    if (recording && !recording->Segments().empty() && dataHeight > 0) {
        uint32_t position = 0;
        m_view->PixelToPositionEx(m_startPixel, position);
        Kel::COMPtr<IUnitsConversion> conversion;
        const auto count = static_cast<uint32_t>(recording->Segments().size());
        // Looks from the segment under the start pixel to the end of the recording, so a channel
        // with no data at that pixel takes the units of its next block.
        for (uint32_t s = SegmentOf(position); s < count; ++s) {
            short has = 0;
            recording->HasBlock(m_data.DataFlags(), static_cast<int32_t>(s), m_channel, &has);
            if (has) {
                recording->GetUnitsConversion(m_data.DataFlags(), static_cast<int32_t>(s), m_channel,
                                              conversion.ClearForOutput());
                break;
            }
        }
        // A range that is not a pair of numbers keeps the page's default.
        const ChannelYDataRange defaults;
        const double raw[2] = {std::isfinite(top) ? top : defaults.top,
                               std::isfinite(bottom) ? bottom : defaults.bottom};
        // If no block was found, the scale keeps the conversion it already has and changes just
        // its range and length.
        m_scale.SetChannelScalingRangeAndLength(raw, conversion ? conversion.get() : m_scale.ChannelScaling(),
                                                dataHeight);
    }
    // Runs even when the scale was left alone, so the trace cannot drift from it. The trace stores
    // the offset with the opposite sign to the scale's start value.
    m_data.SetScaling(m_scale.PixelsPerRawUnit(), -m_scale.RawStart());
}

} // namespace Kymar
