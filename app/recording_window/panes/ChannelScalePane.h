#pragma once
// The vertical scale at the left of a channel row: it hands its pixel scale to the row's
// two data panes and turns every change of the range into a drag-scale message to the
// document, so that the change is recorded and can be replayed.
#include <cstdint>

#include "app/recording_window/panes/KymarDragScale.h"

namespace Kymar {

class KymarWindowFace;
class TKymarChannel;

inline constexpr uint32_t kChannelScaleStyle = 0x212;
inline constexpr UINT kMsgSetChannelScale = 37;
inline constexpr UINT kMsgSetComputedScale = 38;
inline constexpr TQuonId kCmdChannelAutoScale = 0x800C0050;
inline constexpr int kScaleSendUser = 8;
inline constexpr int kScaleSendAuto = 9;

class TKymarChannelScalePane : public DragScaleControl {
public:
    TKymarChannelScalePane(KymarWindowFace& view, TKymarChannel* row, int32_t channel, bool notFirstChannel);

    int32_t Channel() const { return m_channel; }
    TKymarChannel* Row() const { return m_row; }
    void SendRange(int kind);
    const double* LastSentRange() const { return m_lastSent; }

    void AutoScale() override;
    HRESULT GetAutoScaleRange(double range[2], int16_t* displayed) override;
    void AutoScaleAndNotify() override;
    void Redraw() override;
    void NotifyEvent(int event) override;

protected:
    void SetupWindow() override;

private:
    KymarWindowFace& m_view;
    TKymarChannel* m_row;
    int32_t m_channel;
    double m_lastSent[2] = {32000, -32000};
};

} // namespace Kymar
