/*
 * Builds the clipboard's picture of copied data from the recording window's page and channel
 * objects, and installs the drawing scales beside it. The kit first makes a mapping of a span of
 * the recording, then measures single channels against it or builds a page on it. The page works
 * on the mapping's own view, not on a copy, so the mapping has to live as long as the page. A page
 * is given its rectangle and laid out, set to its start pixel and then painted, in that order.
 */
#include "app/shell/program/DrawingParts.h"

#include <algorithm>

#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/ChannelArea.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/ModuleDrawing.h"
#include "app/recording_window/drawing/Page.h"
#include "app/recording_window/panes/ProvidedDragScale.h"

namespace Kymar {

namespace {

// The whole range of raw samples, for a channel whose copied range has no height.
constexpr double kFullTop = 32000;
constexpr double kFullBottom = -32000;

class ViewPosMapping final : public PageMapping {
public:
    ViewPosMapping(KymarMemData& recording, uint32_t start, uint32_t end, const TDC& dc)
        : m_view(&recording, start, end, &dc)
    {
    }
    void SetPixelWidth(int width) override { m_view.SetPixelWidth(width); }
    FloatingViewPos& View() { return m_view; }

private:
    FloatingViewPos m_view;
};

class DrawnPage final : public PageOfData {
public:
    DrawnPage(FloatingViewPos& view, const PageContents& contents)
        : m_display(contents.displayInfo ? *contents.displayInfo : KymarDisplayInfo()), m_options(m_display)
    {
        m_pageOptions.title = contents.title;
        m_pageOptions.showTitle = contents.showTitle;
        ChannelsDisplayInfo& channels = m_channels;
        // Adds up shown channels only. Shown heights of 2 and 1 beside a hidden 1 give 3, so the
        // shown areas end as about 0.67 and 0.33 of the page and fill it.
        double sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(kPageChannels); ++i) {
            const bool shown = contents.channelFlags && i < contents.channelFlags->size() && (*contents.channelFlags)[i];
            // A list that is missing or too short reads as height 0, which hides the channel even
            // when its flag is set.
            const float height =
                contents.channelTops && i < contents.channelTops->size() ? (*contents.channelTops)[i] : 0.0f;
            (*channels.shown)[i] = shown && height > 0;
            (*channels.heights)[i] = height;
            if ((*channels.shown)[i])
                sum += height;
            ChannelRange range{kFullTop, kFullBottom};
            if (contents.channelRanges && i < contents.channelRanges->size() &&
                (*contents.channelRanges)[i].top != (*contents.channelRanges)[i].bottom)
                range = (*contents.channelRanges)[i];
            (*channels.ranges)[i] = ChannelTVRange(range.top, range.bottom);
            if (contents.channelNames && i < contents.channelNames->size())
                (*channels.names)[i] = (*contents.channelNames)[i];
        }
        // The areas share the page's height.
        if (sum > 0)
            for (float& height : *channels.heights)
                height = static_cast<float>(height / sum);
        m_page = std::make_unique<KymarPage>(&view, m_channels, &m_pageOptions, &m_display, &m_options);
    }

    void Layout(const TRect& rect, TDC& dc) override
    {
        m_page->SetRect(rect);
        m_page->Layout(dc);
    }
    void Prepare() override { m_page->SetStartPixel(0); }
    void Draw(TDC& dc) override { m_page->Paint(dc, 0); }

private:
    // The order of these members matters: the options are built from the display copy, so it comes
    // first, and the page holds pointers to the members above it, so it comes last and is
    // destroyed first.
    KymarDisplayInfo m_display;
    DisplayInfoChannelOptions m_options;
    PageOptions m_pageOptions;
    ChannelsDisplayInfo m_channels;
    std::unique_ptr<KymarPage> m_page;
};

class DrawingPageKit final : public PageKit {
public:
    std::unique_ptr<PageMapping> MakeMapping(KymarMemData& recording, uint32_t start, uint32_t end, TDC& dc) override
    {
        return std::make_unique<ViewPosMapping>(recording, start, end, dc);
    }
    // Lays out a throwaway channel in the rectangle just to read its data width; nothing is
    // painted. The cast is unchecked, so the mapping must come from this kit's MakeMapping.
    int ProbeDataWidth(PageMapping& mapping, int channel, double top, double bottom, const TRect& rect,
                       TDC& dc) override
    {
        KymarDisplayInfo display;
        KymarChannel probe(&static_cast<ViewPosMapping&>(mapping).View(), channel, &display,
                           ChannelTVRange(top, bottom), nullptr);
        probe.SetRect(rect);
        probe.Layout(dc);
        return probe.DataWidth();
    }
    std::unique_ptr<PageOfData> MakePage(PageMapping& mapping, const PageContents& contents) override
    {
        return std::make_unique<DrawnPage>(static_cast<ViewPosMapping&>(mapping).View(), contents);
    }
};

} // namespace

std::shared_ptr<PageKit> MakeDrawingPageKit() { return std::make_shared<DrawingPageKit>(); }

void InstallDrawingParts()
{
    // The modules' scales wrap the window's provider, so that one goes in first.
    UseRecordingWindowDragScales();
    UseModuleDrawingObjects();
    GetClipboardServices().pageKit = MakeDrawingPageKit();
}

} // namespace Kymar
