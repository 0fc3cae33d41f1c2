#pragma once
// The comments of a recording outside the recording window: their marks with numbers over a
// channel's trace or a page's time axis, and the printed list of comment rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/recording_window/drawing/DrawingObj.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class FloatingViewPos;
class KymarDisplayInfo;
class KymarMemData;

// The comments of one channel in a position range, record by record, 16 at a time.
class CommentWalker {
public:
    static constexpr int32_t kBufferSize = 16;

    // Channel -1 walks the comments of every channel; otherwise withAllChannels adds the
    // comments made for all channels. False when there is no comment.
    bool Start(KymarMemData* recording, const FloatingViewPos* view, uint32_t first, uint32_t last, int32_t channel,
               bool withAllChannels);
    // False past the last comment.
    bool Next();
    // Valid after a Start or Next that answered true; held by the walker.
    IKymarComment* Current() const { return m_current; }
    double CurrentPixel() const { return m_pixel; }

private:
    bool Load();
    bool TakeFromBuffer();

    const FloatingViewPos* m_view = nullptr;
    Kel::COMPtr<IKymarComment> m_buffer[kBufferSize];
    int32_t m_begin = 0;
    int32_t m_count = 0;
    Kel::COMPtr<IEnumKymarCommentEx> m_enum;
    HRESULT m_lastResult = S_FALSE;
    Kel::COMPtr<ICommentContainer> m_container;
    IKymarComment* m_current = nullptr;
    double m_pixel = 0;
    int32_t m_channel = 0;
    int32_t m_record = 0;
    int32_t m_lastRecord = -1;
    int32_t m_startTick = 0;
    int32_t m_endTick = 0;
    uint32_t m_flags = 0;
};

// The comment marks over a channel's trace (or, for channel -1, of every channel over a
// time axis).
class ChannelCommentsOverlay : public KymarDrawingObj {
public:
    ChannelCommentsOverlay(FloatingViewPos* view, int32_t channel, KymarDisplayInfo* display, bool withAllChannels,
                           bool showTexts);

    void SetStretch(int32_t startPixel, int32_t endPixel)
    {
        m_startPixel = startPixel;
        m_endPixel = endPixel;
    }
    void Paint(TDC& dc, int32_t flags) override;

private:
    FloatingViewPos* m_view;
    KymarDisplayInfo* m_display;
    int32_t m_channel;
    int32_t m_startPixel = 0;
    int32_t m_endPixel = -1;
    bool m_withAllChannels;
    bool m_showTexts;
};

// Which comments a printed list holds: a position range, the channels' bits and whether the
// comments made for all channels take part.
struct CommentListRange {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t channelMask = 0;
    bool allChannels = true;
};

// The printed list of comment rows (channel, number, time, text), over as many pages as it
// needs: rows down the page (layout 0) or across a page printed sideways (layout 1).
class CommentTextPrintout {
public:
    static constexpr int kRowsDown = 0;
    static constexpr int kRowsAcross = 1;

    CommentTextPrintout(TDC& dc, const TRect& list, const CommentListRange& range, KymarMemData* recording,
                        KymarDisplayInfo* display, int32_t firstPageOffset, int layout);

    void DrawPage(int32_t page, TDC& dc);
    int32_t GetExtraPageCount() const { return m_pages.empty() ? 0 : static_cast<int32_t>(m_pages.size()) - 1; }
    int32_t PageCount() const { return static_cast<int32_t>(m_pages.size()); }
    int32_t RowHeight() const { return m_rowHeight; }
    int32_t ColumnWidth(int column) const { return m_columns[column]; }
    // The comments listed, in order.
    size_t ListedCount() const { return m_listed.size(); }
    IKymarComment* Listed(size_t index) const { return index < m_listed.size() ? m_listed[index].get() : nullptr; }
    // The first comment of a page (null past the last page).
    IKymarComment* PageStart(int32_t page) const
    {
        return page >= 0 && static_cast<size_t>(page) < m_pages.size() ? m_pages[page].comment : nullptr;
    }
    // The texts of a comment's row: channel ("*" for all channels), number, time and the
    // text (shortened with "..." to the text column); false when the comment gives none.
    bool RowTexts(TDC& dc, IKymarComment* comment, Kel::String (&texts)[4]) const;
    // The width the text column leaves for the text.
    int32_t TextRoom() const;

    // Where a page's rows begin.
    struct CommentInfo {
        IKymarComment* comment = nullptr;
        size_t index = 0;
    };

private:
    int32_t Length() const;
    void DrawRow(TDC& dc, IKymarComment* comment, int32_t offset);

    std::vector<Kel::COMPtr<IKymarComment>> m_listed;
    std::vector<CommentInfo> m_pages;
    std::unique_ptr<TFont> m_rowFont;
    std::unique_ptr<TFont> m_numberFont;
    TRect m_list;
    CommentListRange m_range;
    KymarMemData* m_recording;
    KymarDisplayInfo* m_display;
    int32_t m_rowSpacing = 0;
    int32_t m_firstPageOffset;
    int m_layout;
    int32_t m_rowHeight = 1;
    int32_t m_columns[4] = {0, 0, 0, 0};
};

} // namespace Kymar
