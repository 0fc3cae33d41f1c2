#pragma once
// One channel's row of windows in the recording window: its scale, its parameters pane
// and its data pane in each of the two sections.
#include <cstdint>
#include <memory>

namespace Kymar {

class KymarWindowFace;
class TimeScalePane;
class TKymarChannelDataPane;
class TKymarChannelParametersPane;
class TKymarChannelScalePane;

class TKymarChannel {
public:
    TKymarChannel(int32_t channel, KymarWindowFace& view, TimeScalePane& leftSection, TimeScalePane& mainSection);
    virtual ~TKymarChannel();
    TKymarChannel(const TKymarChannel&) = delete;
    TKymarChannel& operator=(const TKymarChannel&) = delete;

    // The four windows in order; false at the first that fails. The scaling is updated
    // in any case.
    bool Create();
    void UpdateScaling();
    // The last row's scale does not reach into a separator below it.
    void SetLastChannel(bool last);
    void UpdateParameters();

    int32_t Channel() const { return m_channel; }
    TKymarChannelScalePane* ScalePane() const { return m_scale.get(); }
    TKymarChannelDataPane* MainPane() const { return m_main.get(); }
    TKymarChannelDataPane* LeftPane() const { return m_left.get(); }
    TKymarChannelParametersPane* ParametersPane() const { return m_parameters.get(); }

private:
    int32_t m_channel;
    std::unique_ptr<TKymarChannelScalePane> m_scale;
    std::unique_ptr<TKymarChannelDataPane> m_main;
    std::unique_ptr<TKymarChannelDataPane> m_left;
    std::unique_ptr<TKymarChannelParametersPane> m_parameters;
    KymarWindowFace& m_view;
};

} // namespace Kymar
