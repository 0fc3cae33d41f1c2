/*
 * Answers questions about a recording's channels by asking the source callbacks again on each
 * call, so no recording or display pointer is held between calls. Channel numbers are checked
 * against the current source before use, and a missing source leads to a neutral answer such as
 * null, an empty name or black. The units conversions are the one thing kept here, one slot per
 * channel, so that the raw pointers handed out stay owned.
 */
#include "app/recording_window/view/RecordingChannels.h"

#include "app/data/recording/KymarMemData.h"
#include "app/documents/settings/DisplayInfo.h"

namespace Kymar {

namespace {

// Raw or computed data, as the recording chooses for the channel.
constexpr uint32_t kChannelDataFlags = 0xC0000000;

} // namespace

RecordingChannels::RecordingChannels(Sources sources) : m_sources(std::move(sources)) {}

RecordingChannels::~RecordingChannels() = default;

int32_t RecordingChannels::ChannelCount() const
{
    // The callback itself may be empty, and calling an empty std::function throws, so it is tested
    // before the call.
    KymarMemData* recording = m_sources.recording ? m_sources.recording() : nullptr;
    return recording ? recording->ChannelCount() : 0;
}

IUnitsConversion* RecordingChannels::Units(int32_t channel)
{
    KymarMemData* recording = m_sources.recording ? m_sources.recording() : nullptr;
    if (!recording || channel < 0 || channel >= recording->ChannelCount())
        return nullptr;
    // Slots are made on demand: asking for channel 2 first creates three, with 0 and 1 left empty.
    if (m_units.size() <= static_cast<size_t>(channel))
        m_units.resize(static_cast<size_t>(channel) + 1);
    Kel::COMPtr<IUnitsConversion>& kept = m_units[static_cast<size_t>(channel)];
    // Dropping the old conversion first means a failed search returns null, not a stale
    // conversion. It also ends this object's hold on the pointer returned by the previous call for
    // the channel, so callers should not keep that pointer across calls.
    kept.Reset();
    int32_t segments = 0;
    recording->GetNumSegments(&segments);
    // The latest block is the one new data follow.
    for (int32_t segment = segments - 1; segment >= 0 && !kept; --segment) {
        short has = 0;
        if (FAILED(recording->HasBlock(kChannelDataFlags, segment, channel, &has)) || !has)
            continue;
        Kel::COMPtr<IUnitsConversion> conversion;
        if (recording->GetUnitsConversion(kChannelDataFlags, segment, channel, conversion.ClearForOutput()) == S_OK)
            kept = conversion;
    }
    return kept.get();
}

bool RecordingChannels::SavedRange(int32_t channel, double range[2])
{
    if (channel < 0 || channel >= ChannelCount())
        return false;
    // The top comes first, so range[0] is the larger value. On a false return the array is left
    // untouched.
    range[0] = kFullRangeTop;
    range[1] = kFullRangeBottom;
    return true;
}

Kel::String RecordingChannels::ChannelName(int32_t channel)
{
    KymarMemData* recording = m_sources.recording ? m_sources.recording() : nullptr;
    IAutoKelString* text = nullptr;
    Kel::String name;
    if (!recording || channel < 0 || channel >= recording->ChannelCount())
        return name;
    // An unnamed channel fails but still gets the recording's default name.
    recording->GetChannelName(channel, &text);
    if (text)
        name.AdoptInterface(text);
    return name;
}

TColor RecordingChannels::ChannelColour(int32_t channel)
{
    const KymarDisplayInfo* display = m_sources.display ? m_sources.display() : nullptr;
    // The limit here is the number of display entries, which is checked separately from the
    // recording's channel count.
    if (display && channel >= 0 && static_cast<size_t>(channel) < display->Channels().size())
        return TColor(display->Channels()[static_cast<size_t>(channel)].Colour());
    // The data panes draw a channel without display settings in black.
    return TColor(0, 0, 0);
}

ISettingsRegistrar* RecordingChannels::SettingsRegistrar()
{
    return m_sources.registrar ? m_sources.registrar() : nullptr;
}

} // namespace Kymar
