/*
 * Builds and drives one channel's scale, parameters pane and two data panes. The constructor only
 * makes the objects, and Create then opens their windows and applies the units. Later changes of
 * units, row position or parameters are passed on to the pane concerned. The data panes share one
 * scale and one parameters pane through plain pointers, while this class owns all four.
 */
#include "app/recording_window/panes/KymarChannel.h"

#include "app/data/recording/KymarMemData.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelParametersPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/TimeScalePane.h"

namespace Kymar {

TKymarChannel::TKymarChannel(int32_t channel, KymarWindowFace& view, TimeScalePane& leftSection,
                             TimeScalePane& mainSection)
    : m_channel(channel), m_view(view)
{
    m_scale = std::make_unique<TKymarChannelScalePane>(view, this, channel, channel != 0);
    m_parameters = std::make_unique<TKymarChannelParametersPane>(
        view.Window(), view.WindowDocument().ParametersHost(), static_cast<IKymarData*>(view.Recording()), channel,
        view.DocumentHandler(), view.ApplicationSettings(), view.ReadoutMaker(), view.CalcEntries());
    // Both data panes receive the raw pointers of the scale and the parameters pane, so those two
    // must exist by now; any earlier get() would hand over null.
    m_left = std::make_unique<TKymarChannelDataPane>(view, m_scale.get(), channel, leftSection, m_parameters.get());
    m_main = std::make_unique<TKymarChannelDataPane>(view, m_scale.get(), channel, mainSection, m_parameters.get());
}

TKymarChannel::~TKymarChannel()
{
    m_scale.reset();
    m_parameters.reset();
    m_left.reset();
    m_main.reset();
}

bool TKymarChannel::Create()
{
    const bool created = static_cast<TWindow&>(*m_scale).Create() && m_parameters->Create() && m_left->Create() &&
                         m_main->Create();
    UpdateScaling();
    return created;
}

void TKymarChannel::UpdateScaling()
{
    m_scale->SetScaling(m_view.WindowDocument().ChannelUnits(m_channel));
    // Create ends up here too, so the scale is left disabled after every update.
    m_scale->EnableWindow(false);
}

void TKymarChannel::SetLastChannel(bool last) { m_scale->SetExtraLength(last ? 0 : 1); }

void TKymarChannel::UpdateParameters()
{
    m_parameters->UpdateRangeText();
    m_parameters->Invalidate(false);
}

} // namespace Kymar
