#pragma once
// A stretch of a recording drawn as a page: an optional title, a line of record start
// times, up to 16 channel areas stacked or overlaid, each optionally headed by its rotated
// title, the time axis along the bottom and dotted comment lines across the channels.
// Printing lays one page out per printed page and moves its start pixel from page to page;
// copying draws it once.
#include <array>
#include <cstdint>
#include <memory>

#include "app/recording_window/drawing/ChannelArea.h"
#include "app/recording_window/drawing/TimeScale.h"
#include "base/string/KelString.h"

struct IAutoKymarSelection;

namespace Kymar {

class ChannelDisplayOptions;
class KymarDisplayInfo;
class KymarMemData;

inline constexpr int kPageChannels = 16;

// The user's choices for a page.
struct PageOptions {
    // The record-label mode that also labels the first visible segment at the left edge.
    static constexpr int32_t kLabelFirstSegment = 1;

    Kel::String title;
    bool showTitle = false;
    bool secondFlag = false;
    bool showChannelTitles = false;
    bool showScales = true;
    bool overlayChannels = false;
    int32_t recordLabelMode = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
};

// The printed channel set that a channel printout hands to each of its pages: per channel
// the value range, name, relative height and shown flag, 16 entries each, shared.
class ChannelsDisplayInfo {
public:
    ChannelsDisplayInfo();

    // Bit i for shown flag i.
    uint32_t GetShownChannelMask() const;

    std::shared_ptr<std::array<ChannelTVRange, kPageChannels>> ranges;
    std::shared_ptr<std::array<Kel::String, kPageChannels>> names;
    std::shared_ptr<std::array<float, kPageChannels>> heights;
    std::shared_ptr<std::array<bool, kPageChannels>> shown;
};

// A channel title that fits the room: the text, or its longest prefix that fits less two
// characters and "..." (empty when even that is impossible); measured in dc's font.
Kel::String FitChannelTitle(const TDC& dc, const Kel::String& text, int32_t room);

// The smallest whole number not below the value.
int32_t CeilToInt(double value);

// Where the display options of each channel come from.
class ChannelOptionsSource {
public:
    virtual ~ChannelOptionsSource() = default;
    virtual const ChannelDisplayOptions* ChannelOptions(int32_t channel) const = 0;
};

// The options a document's display information holds, and the defaults for channels it
// holds none for.
class DisplayInfoChannelOptions : public ChannelOptionsSource {
public:
    explicit DisplayInfoChannelOptions(const KymarDisplayInfo& display);
    const ChannelDisplayOptions* ChannelOptions(int32_t channel) const override;

private:
    const KymarDisplayInfo& m_display;
    std::array<ChannelDisplayInfo, kPageChannels> m_defaults;
};

// How a recording window shows its channels: what a page of it takes over.
class PageChannelLayout {
public:
    virtual ~PageChannelLayout() = default;
    virtual int32_t GetChannelCount() const = 0;
    // The channel's value range (top and bottom, raw units) and its row height in pixels.
    virtual bool GetChannelDisplay(int32_t channel, double& top, double& bottom, int32_t& height) const = 0;
};

// Which channels a page shows and how high each area is, and the stretch: from the layout
// (or, without one, the recording: every channel equally high) and the document's selection.
// The arrays hold 16 entries; channels past the sixteenth take no part.
void BuildPageChannels(KymarMemData* recording, const PageChannelLayout* layout, IAutoKymarSelection* selection,
                       std::array<float, kPageChannels>& heights,
                       std::array<ChannelTVRange, kPageChannels>& ranges, std::array<bool, kPageChannels>& shown,
                       uint32_t& first, uint32_t& last);

class KymarPage : public KymarDrawingObj {
public:
    KymarPage(FloatingViewPos* view, const ChannelsDisplayInfo& channels, const PageOptions* options,
              KymarDisplayInfo* display, const ChannelOptionsSource* optionsSource);

    void Layout(TDC& dc) override;
    void Paint(TDC& dc, int32_t flags) override;
    HRESULT SetStartPixel(int32_t pixel) override;
    void SetEndPixel(int32_t pixel);
    // The data width of the first shown area (0 when none).
    int32_t GetDataWidth() const;

    KymarChannel* Area(int32_t channel) const
    {
        return channel >= 0 && channel < kPageChannels ? m_areas[channel].get() : nullptr;
    }
    KymarTimeScale& TimeScale() { return *m_timeScale; }
    const TRect& TitleRect() const { return m_titleRect; }
    const TRect& ChannelsRect() const { return m_channelsRect; }
    int32_t RecordLabelBaseline() const { return m_recordLabelY; }

private:
    int32_t ShownCount() const;
    void DrawChannelTitle(TDC& dc, KymarChannel& area);
    void DrawCommentLines(TDC& dc);
    void DrawRecordLabels(TDC& dc);

    FloatingViewPos* m_view;
    const PageOptions* m_options;
    KymarDisplayInfo* m_display;
    ChannelsDisplayInfo m_channels;
    std::unique_ptr<KymarChannel> m_areas[kPageChannels];
    std::unique_ptr<KymarTimeScale> m_timeScale;
    std::unique_ptr<TFont> m_titleFont;
    std::unique_ptr<TFont> m_textFont;
    std::unique_ptr<TFont> m_channelTitleFont;
    std::unique_ptr<TFont> m_labelFont;
    int m_channelTitleHeight = 0;
    TRect m_titleRect{0, 0, 0, 0};
    TRect m_channelsRect{0, 0, 0, 0};
    int32_t m_recordLabelY = 0;
    int32_t m_channelsLeft = 0;
    int32_t m_channelsBottom = 0;
    int32_t m_startPixel = 0;
    int32_t m_endPixel = -1;
};

} // namespace Kymar
