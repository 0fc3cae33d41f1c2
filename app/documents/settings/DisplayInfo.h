#pragma once
// The display settings of a document and of its channels. (The settings text of a block,
// DataSettings::SettingsRep, lives with the blocks in app/data/blocks.)
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

namespace Kymar {

class ChannelDisplayOptions {
public:
    virtual ~ChannelDisplayOptions() = default;
    virtual int32_t SecondOption() const = 0;
    virtual int32_t FirstOption() const = 0;
    virtual uint32_t Colour() const = 0;
};

// A channel's display colour and two options; 12 bytes when stored.
class ChannelDisplayInfo : public ChannelDisplayOptions {
public:
    ChannelDisplayInfo() = default;
    explicit ChannelDisplayInfo(int32_t channel) { SetDefault(channel); }

    int32_t SecondOption() const override { return m_option2; }
    int32_t FirstOption() const override { return m_option1; }
    uint32_t Colour() const override { return m_colour; }

    void SetColour(uint32_t colour) { m_colour = colour; }
    void SetOptions(int32_t first, int32_t second)
    {
        m_option1 = first;
        m_option2 = second;
    }
    // The channel colour of the index from the colour server's channel palette, options 1, 1.
    void SetDefault(int32_t channel);

    // Colour as stored, then the two options, little-endian.
    HRESULT Write(IBinOutStream* stream) const;
    HRESULT Read(IBinInStream* stream);

    bool operator==(const ChannelDisplayInfo& other) const
    {
        return m_colour == other.m_colour && m_option1 == other.m_option1 && m_option2 == other.m_option2;
    }

private:
    uint32_t m_colour = 0;
    int32_t m_option1 = 1;
    int32_t m_option2 = 1;
};

// A document's display fields and its channels' display infos; copies share the channel
// array until one of them changes it.
class KymarDisplayInfo {
public:
    static constexpr uint32_t kShowComments = 0x80000000u;
    static constexpr uint32_t kShowCommentLines = 0x40000000u;
    static constexpr uint32_t kShowLabels = 0x20000000u;

    KymarDisplayInfo();
    KymarDisplayInfo(const KymarDisplayInfo& other) = default;
    KymarDisplayInfo& operator=(const KymarDisplayInfo& other) = default;
    virtual ~KymarDisplayInfo() = default;

    virtual bool LinesBetweenBlocks() const { return m_linesBetweenBlocks != 0; }
    virtual int32_t GraticuleStyle() const { return m_graticuleStyle; }
    virtual uint32_t SecondColour() const { return m_secondColour; }
    virtual int32_t* TimeDisplay() { return &m_timeDisplay; }
    // The time display word for reading: the clock mode times are written in, with its flags.
    uint32_t TimeDisplayWord() const { return static_cast<uint32_t>(m_timeDisplay); }
    virtual bool GridShown() const { return m_gridShown != 0; }
    virtual bool ShowComments() const { return (m_flags & kShowComments) != 0; }
    virtual bool ShowCommentLines() const { return (m_flags & kShowCommentLines) != 0; }
    virtual bool ShowLabels() const { return (m_flags & kShowLabels) != 0; }

    // Every field but the channel array and the time display back to its default.
    void Reset();

    const std::vector<ChannelDisplayInfo>& Channels() const { return *m_channels; }
    // The array for writing: a shared one is copied first.
    std::vector<ChannelDisplayInfo>& MutableChannels();
    bool SharesChannelsWith(const KymarDisplayInfo& other) const { return m_channels == other.m_channels; }

    int32_t Value1() const { return m_value1; }
    int32_t Value2() const { return m_value2; }
    uint32_t GridColour() const { return m_gridColour; }
    uint32_t FlagWord() const { return m_flags; }
    bool ByteFlag2() const { return m_byteFlag2 != 0; }
    bool ByteFlag4() const { return m_byteFlag4 != 0; }

    // The display messages set the fields one at a time.
    void SetLinesBetweenBlocks(bool on) { m_linesBetweenBlocks = on ? 1 : 0; }
    void SetFlagBit(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void SetByteFlag2(bool on) { m_byteFlag2 = on ? 1 : 0; }
    void SetGridShown(bool on) { m_gridShown = on ? 1 : 0; }
    void SetByteFlag4(bool on) { m_byteFlag4 = on ? 1 : 0; }
    void SetValue1(int32_t value) { m_value1 = value; }
    void SetValue2(int32_t value) { m_value2 = value; }
    void SetGraticuleStyle(int32_t style) { m_graticuleStyle = style; }
    void SetGridColour(uint32_t colour) { m_gridColour = colour; }
    void SetSecondColour(uint32_t colour) { m_secondColour = colour; }

private:
    void SetDefaults();

    std::shared_ptr<std::vector<ChannelDisplayInfo>> m_channels;
    int32_t m_value1 = 0;
    int32_t m_graticuleStyle = 0;
    uint32_t m_gridColour = 0;
    uint32_t m_secondColour = 0;
    int32_t m_timeDisplay = 2;
    int32_t m_value2 = 1;
    uint32_t m_flags = kShowComments | kShowCommentLines | kShowLabels;
    uint8_t m_linesBetweenBlocks = 1;
    uint8_t m_byteFlag2 = 1;
    uint8_t m_gridShown = 1;
    uint8_t m_byteFlag4 = 0;
};

} // namespace Kymar
