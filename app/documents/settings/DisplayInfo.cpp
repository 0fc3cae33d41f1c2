/*
 * Fills display settings with their defaults, stores a channel's settings in a stream and reads
 * them back, and keeps the channel array shared between copies until one is written to. Default
 * colours come from the palettes of the settings services, so these must be available before a
 * display info is constructed.
 */
#include "app/documents/settings/DisplayInfo.h"

#include "app/documents/settings/SettingsServices.h"

namespace Kymar {

void ChannelDisplayInfo::SetDefault(int32_t channel)
{
    m_colour = Services().Palettes().ChannelColour(channel);
    m_option1 = 1;
    m_option2 = 1;
}

HRESULT ChannelDisplayInfo::Write(IBinOutStream* stream) const
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(m_colour);
    stream->WriteWord32(ULONG(m_option1));
    stream->WriteWord32(ULONG(m_option2));
    return stream->StreamState();
}

HRESULT ChannelDisplayInfo::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Read into locals and checked once after the third word, so a stream that fails midway leaves
    // the old colour and options untouched.
    ULONG colour = 0, first = 0, second = 0;
    stream->ReadWord32(&colour);
    stream->ReadWord32(&first);
    stream->ReadWord32(&second);
    const HRESULT state = stream->StreamState();
    if (FAILED(state))
        return state;
    m_colour = colour;
    m_option1 = int32_t(first);
    m_option2 = int32_t(second);
    return S_OK;
}

KymarDisplayInfo::KymarDisplayInfo() : m_channels(std::make_shared<std::vector<ChannelDisplayInfo>>())
{
    constexpr size_t kFirstCapacity = 8;
    m_channels->reserve(kFirstCapacity);
    SetDefaults();
}

void KymarDisplayInfo::SetDefaults()
{
    const ColourPalettes palettes = Services().Palettes();
    m_value1 = 0;
    m_graticuleStyle = 0;
    // The grid colour's index counts across the palettes, so the start is taken off: with a start
    // of 10, index 13 is entry 3 of the second palette.
    m_gridColour = palettes.PaletteColour(palettes.secondStart, palettes.secondCount,
                                          palettes.gridColourIndex - palettes.secondStart);
    m_secondColour = 0; // black
    m_value2 = 1;
    m_flags = kShowComments | kShowCommentLines | kShowLabels;
    m_linesBetweenBlocks = 1;
    m_byteFlag2 = 1;
    m_gridShown = 1;
    m_byteFlag4 = 0;
}

void KymarDisplayInfo::Reset() { SetDefaults(); }

std::vector<ChannelDisplayInfo>& KymarDisplayInfo::MutableChannels()
{
    // Copying first keeps the other holders' channels unchanged. A reference taken from Channels()
    // before this call may then still show the old array.
    if (m_channels.use_count() > 1)
        m_channels = std::make_shared<std::vector<ChannelDisplayInfo>>(*m_channels);
    return *m_channels;
}

} // namespace Kymar
