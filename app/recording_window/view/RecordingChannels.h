#pragma once
// What the recording window reads of the channels of a recording document that has no
// unit: the recording's own units conversions and channel names, the document's display
// colours and settings registrar. The scale ranges a user sets are kept by the unit's
// channel settings, so such a document has none: every channel opens on the full range
// that a new channel's settings give it.
#include <functional>
#include <vector>

#include "app/data/units/UnitsInterfaces.h"
#include "app/recording_window/panes/ChannelParametersPane.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class KymarDisplayInfo;
class KymarMemData;

class RecordingChannels final : public ChannelParametersHost {
public:
    // Raw, top first.
    static constexpr double kFullRangeTop = 32000.0;
    static constexpr double kFullRangeBottom = -32000.0;

    // Each is asked anew, as the document's recording and settings come and go; any may
    // answer null.
    struct Sources {
        std::function<KymarMemData*()> recording;
        std::function<const KymarDisplayInfo*()> display;
        std::function<ISettingsRegistrar*()> registrar;
    };
    explicit RecordingChannels(Sources sources);
    ~RecordingChannels() override;

    // The conversion of the channel's latest block; null when no segment holds one. Kept
    // until the channel is asked again.
    IUnitsConversion* Units(int32_t channel);
    // False for a channel that does not exist.
    bool SavedRange(int32_t channel, double range[2]);

    ChannelInputState InputState(int32_t) override { return {}; }
    KelDravex::QuickSetCode CurrentRange(int32_t) override { return {}; }
    Kel::String ChannelName(int32_t channel) override;
    TColor ChannelColour(int32_t channel) override;
    bool UnitAvailable() override { return false; }
    bool UnitConnected() override { return false; }
    int32_t UnitInputCount() override { return 0; }
    bool RangeText(int32_t, Kel::String*) override { return false; }
    std::vector<Option> OptionValues(bool, int32_t, USHORT) override { return {}; }
    Kel::String FrontEndName(int32_t) override { return {}; }
    void PollFrontEnds() override {}
    bool IsSampling() override { return false; }
    bool MacroBusy() override { return false; }
    ISettingsRegistrar* SettingsRegistrar() override;

private:
    int32_t ChannelCount() const;

    Sources m_sources;
    std::vector<Kel::COMPtr<IUnitsConversion>> m_units;
};

} // namespace Kymar
