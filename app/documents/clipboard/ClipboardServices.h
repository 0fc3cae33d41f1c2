#pragma once
// What the clipboard's renderers need of the application beyond the document: the text
// options dialog, a progress display, and the page drawing of the picture format. The
// application installs them at start-up; tests install their own.
#include <functional>
#include <memory>
#include <vector>

#include "app/documents/clipboard/ClipboardDocument.h"
#include "base/moniker/SelectionMoniker.h"
#include "base/progress/Progress.h"
#include "platform/ui/Dc.h"

namespace Kymar {

inline constexpr UINT kIdsTextOptionsCaption = 18409;
inline constexpr UINT kIdsFormattingText = 18410;
inline constexpr UINT kIdsPictureTitle = 18411;
inline constexpr UINT kIdsCannotRenderData = 18412;
inline constexpr UINT kIdsKeepOnClipboard = 18413;

Kel::String ClipboardText(UINT id);

// A horizontal mapping of a range onto a device, laid out to a pixel width.
class PageMapping {
public:
    virtual ~PageMapping() = default;
    virtual void SetPixelWidth(int width) = 0;
};

// What a page of recording data shows.
struct PageContents {
    const std::vector<bool>* channelFlags = nullptr;
    const std::vector<float>* channelTops = nullptr;
    const std::vector<ChannelRange>* channelRanges = nullptr;
    Kel::String title;
    bool showTitle = true;
    const KymarDisplayInfo* displayInfo = nullptr;
    const std::vector<Kel::String>* channelNames = nullptr;
};

class PageOfData {
public:
    virtual ~PageOfData() = default;
    virtual void Layout(const TRect& rect, TDC& dc) = 0;
    virtual void Prepare() = 0;
    // Throws on failure.
    virtual void Draw(TDC& dc) = 0;
};

// The printing subsystem's page of recording data.
class PageKit {
public:
    virtual ~PageKit() = default;
    virtual std::unique_ptr<PageMapping> MakeMapping(KymarMemData& recording, uint32_t start, uint32_t end, TDC& dc) = 0;
    // The width that a channel area with that data range, laid out on the rectangle, leaves for data.
    virtual int ProbeDataWidth(PageMapping& mapping, int channel, double top, double bottom, const TRect& rect,
                               TDC& dc) = 0;
    virtual std::unique_ptr<PageOfData> MakePage(PageMapping& mapping, const PageContents& contents) = 0;
};

struct ClipboardServices {
    // Runs the text options dialog over owner: true on OK. linkToSelection is null when the
    // dialog offers no link choice. Without one the options stand as they are, confirmed.
    std::function<bool(HWND owner, const Kel::String& caption, SelectionRecord& options, int32_t channelCount,
                       bool* linkToSelection)>
        chooseTextOptions;
    // A progress display of so many steps; without one, Kel::ShowProgress. Shared: the
    // interface's own destructor is not public.
    std::function<std::shared_ptr<IProgress>(unsigned steps, const Kel::String& message)> makeProgress;
    // Without one, the picture format offers an empty page.
    std::shared_ptr<PageKit> pageKit;
};

ClipboardServices& GetClipboardServices();
// Installs services and returns the previous ones.
ClipboardServices SetClipboardServices(ClipboardServices services);

} // namespace Kymar
