#pragma once
// The window in which one channel's trace is drawn in one section of the recording window:
// stored data painted from the recording, or, while the section follows a sampling, the
// pane's ring of pixel columns copied to the window in sweep or scroll mode. It draws the
// grid, the record boundaries, the comments, the marker and the selection highlight.
// The mouse in it selects (click, drag, hold for the block's description) and moves the marker.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "app/data/comments/IKymarComment.h"
#include "app/recording_window/drawing/Scale.h"
#include "app/recording_window/panes/BitmapCursor.h"
#include "app/recording_window/panes/ChannelSelectionDrag.h"
#include "app/recording_window/panes/ChannelTracePainter.h"
#include "app/recording_window/panes/TimeDivisionIterator.h"
#include "app/recording_window/panes/XorOutline.h"
#include "app/shell/RecordingWindowFaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "controls/drawing/ScreenBitMapDC.h"
#include "platform/ui/Window.h"

struct IAllChan;
struct IAutoKymarSelection;
struct IKymarComment;

namespace Kel {
class Popup;
class PopupToolTip;
}

namespace Kymar {

class KymarWindowFace;
class TimeScalePane;
class TKymarChannelParametersPane;
struct PaneSpan;

inline const TColor kBoundaryColour{0, 0, 128};
inline constexpr int kBoundaryPenWidth = 2;
inline constexpr UINT kCursorPointBitmap = 1;
// The cursor over the selection while the set-selection dialog is active.
inline constexpr UINT kGrabSelectionCursor = 105;
// The document's command that adds the data under the pointer to the Data Pad.
inline constexpr TQuonId kCmAddToDataPad = 0x8015001F;
inline constexpr int kBlockTipWidth = 300;
inline constexpr int kRecordOutlinePen = 3;

class TKymarChannelDataPane : public TWindow, public KymarWndMarkerTarget, public IDrawChannelDataHost {
public:
    // The drawing flags of comments.
    static constexpr uint32_t kCommentHiddenKind = 0x1000000;
    static constexpr uint32_t kCommentDrawBase = 0x800000;
    static constexpr uint32_t kCommentStacked = 0x2000000;
    static constexpr uint32_t kCommentOwnChannel = 0x8000000;
    static constexpr uint32_t kCommentLabel = 0x80000;
    static constexpr uint32_t kCommentLine = 0x20000000;
    static constexpr uint32_t kCommentLabelText = 0x10000000;

    // A child of the window; it registers itself with its section.
    TKymarChannelDataPane(KymarWindowFace& view, Scale* scale, int32_t channel, TimeScalePane& section,
                          TKymarChannelParametersPane* parameters);
    ~TKymarChannelDataPane() override;

    std::u16string GetClassName() const override { return u"KymarChannelDataPane"; }

    int32_t Channel() const { return m_channel; }
    Scale* ChannelScale() const { return m_scalePane; }
    TKymarChannelParametersPane* Parameters() const { return m_parameters; }
    TimeScalePane& Section() const { return m_section; }
    bool IsHidden() const { return m_hidden; }
    double PixelsPerRawUnit() const { return m_factor; }
    double RawAtTop() const { return m_rawTop; }
    int RowOf(double raw) const;

    // From the channel's scale: its pixel scale and whether it is collapsed.
    void SetScaling(double pixelsPerRawUnit, double rawAtTop, int pixelLength, bool collapsed);
    void SetChannelColour(TColor trace, TColor background, int gridStyle);
    TColor TraceColour() const { return m_traceColour; }
    void MarkForRedraw();

    // Live events of the section.
    void OnSamplingStarted();
    void OnRecordStarted(bool recordStartedFlag);
    void OnBlockAdded(IAllChan* segment);
    void OnTicksAdded(int32_t columns);
    void OnRecordEnded(int32_t columns);
    void OnSamplingStopped();
    void EndLiveDrawing(bool noFinalBlit);
    void CopyRingToWindow();
    void DrawCommentAt(IKymarComment* comment, int32_t x, uint32_t options);
    // The newest value drawn while the channel has samples in the record being sampled;
    // E_FAIL otherwise.
    HRESULT GetCurrentValue(double* value) const;

    void InvalidateColumns(int x0, int x1);
    void InvalidatePendingStrip();
    void TakeBacklog();
    void GetValueRange(double range[2]) const;
    void OffsetHighlight(int dx);

    // The stored view of the rectangle's columns on the device context.
    void StoredPaint(TDC& dc, const TRect& rect);
    // The highlight follows the section's selection span; it shows at the next paint.
    void DrawSelectionHighlight(TDC* dc);
    void HideHighlight();
    // The highlight's rectangle in pane columns and rows (empty: none).
    TRect HighlightRect() const;
    const TRect& ShownHighlight() const { return m_highlight; }
    ChannelSelectionDrag& SelectionDrag() { return m_drag; }
    // The drag rectangle (pane coordinates; empty hides it) stands for the highlight until
    // the section shows the selection again.
    void MoveTracker(const TRect& rect);
    void HideTracker() { MoveTracker(TRect(0, 0, 0, 0)); }

    // Pointer.
    bool EvSetCursor(HWND window, UINT hitTest);
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvLButtonDblClk(UINT keys, const TPoint& point);
    LRESULT EvNotify(UINT id, NMHDR& info) override;
    // The description of the block under the pointer; outlines its record.
    Kel::String GetBlockTipText();
    bool GetValueAt(int32_t x, uint32_t& position, double& value);
    const XorOutline* RecordOutline() const { return m_recordOutline.get(); }
    const Kel::Popup* BlockPopup() const { return m_blockPopup.get(); }
    // The tooltip that shows the block tips of all panes while one exists (common controls
    // 6.0 and later); without it a pane shows its own popup.
    static Kel::PopupToolTip* SharedToolTip();
    bool PointerOnMarker() const { return m_pointerOnMarker; }
    bool MouseCaptured() const { return m_mouseCaptured; }

    // The cursor point at pane column x and raw value.
    void ShowCursorPoint(int x, double raw);
    void EraseCursorPoint();
    void ToggleCursorPoint();
    bool CursorPointShown() const { return m_cursorShown; }
    const TPoint& CursorPointPosition() const { return m_cursorAt; }
    void MoveCursorPoint(int dx);

    void DrawGridColumns(TDC& dc, int count, int x) override;
    bool LayGridColumns(TDC& dc, int count, int x) override;

    // KymarWndMarkerTarget
    bool HitTestEvent(const TPoint& point, IKymarComment** event, int32_t& x, int32_t& height) override;
    bool GetMarkerPosition(const TPoint& point, uint32_t& position, int32_t& channel) override;
    bool TrackMarker(const TPoint& point) override;

    int32_t PendingStrip() const { return m_pendingStrip; }
    int32_t WriteColumn() const { return m_writeColumn; }
    bool RingWrapped() const { return m_ringWrapped; }
    bool HasRing() const { return m_ring != nullptr; }
    Kel::ScreenBitMapDC* Ring() const { return m_ring.get(); }
    ChannelTracePainter& Painter() const { return *m_painter; }
    int32_t TopChannel() const { return m_topChannel; }
    bool HasLiveData() const { return m_hasData; }
    int32_t GridPeriod() const { return m_gridPeriod; }
    int32_t GridCountdown() const { return m_gridCountdown; }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // Repaints the old and the new highlight where they differ.
    void MoveHighlightTo(const TRect& next);
    bool IsLive() const;
    TPoint MouseInPane() const;
    void ShowBlockTip();
    void CloseBlockTip();
    void PrepareDc(TDC& dc) const;
    void BuildColumnImages();
    // The grid strip's columns blitted with the operation; false when they cannot be.
    bool BlitGridStrip(TDC& dc, int count, int x, DWORD rop);
    void AdvanceGrid(int count);
    void MakeColumnBitmaps(int height);
    class StoredBackground;
    void DrawRecords(TDC& dc, StoredBackground& background, PaneSpan& span, int endColumn);
    int DrawRecordBoundary(TDC& dc, StoredBackground& background, uint32_t segment, bool showBoundaries, int gapPart,
                           int x, int endColumn);
    void DrawComments(TDC& dc, const TRect& rect);
    void DrawMarker(TDC& dc, const TRect& rect);
    void DrawRecordStartInRing(IAllChan* segment);
    void RedrawRingFromStore();
    void AdvanceWrite(int columns);
    bool RetryPendingComment(IKymarComment* comment);
    void DrawCommentIntoRing(IKymarComment* comment, int32_t x, uint32_t options);
    void DrawOneComment(TDC& dc, IKymarComment* comment, int x, uint32_t flags, CommentDrawResult* result);
    void ComputeTopChannel();
    void TakeGridFrom(const TimeDivisionIterator& iterator);
    void BlitGridColumn(TDC& dc, int column, const TDC& source) const;
    bool MakeGridStrip();
    int32_t Width() const { return m_size.cx; }
    int32_t Height() const { return m_size.cy; }

    KymarWindowFace& m_view;
    TColor m_traceColour{0, 0, 0};
    TColor m_background{255, 255, 255};
    Scale* m_scalePane;                        // the channel's scale
    double m_factor = 1;
    double m_rawTop = 0;
    double m_scaling[2] = {1, 0};
    TKymarChannelParametersPane* m_parameters; // not owned
    TimeScalePane& m_section;
    std::unique_ptr<ChannelTracePainter> m_painter;
    int32_t m_channel;
    int32_t m_topChannel = 0;
    std::unique_ptr<Kel::ScreenBitMapDC> m_ring;
    std::unique_ptr<TBitmap> m_tickDots;
    std::unique_ptr<TBitmap> m_dottedLine;
    std::unique_ptr<TBitmap> m_scaleImage;
    // The grid's columns for every phase of its period, as blitted with black text on
    // white: a span of the pane is one blit from the phase it starts with.
    std::shared_ptr<const TMemoryDC> m_gridStrip;  // shared with the panes showing the same one
    int32_t m_gridStripPeriod = 0;
    int32_t m_gridStripStyle = 0;
    Kel::COMPtr<IAllChan> m_heldSegment;
    std::deque<Kel::COMPtr<IKymarComment>> m_pendingComments;
    std::map<int32_t, int32_t> m_drawnComments;
    int32_t m_pendingStrip = 0;
    int32_t m_writeColumn = 0;
    int32_t m_gridCountdown = 1;
    int32_t m_gridPeriod = 1;
    int32_t m_scaleWidth = 0;
    int32_t m_gridStyle = 0;
    KymarScale m_scale;
    TRect m_highlight{0, 0, 0, 0};
    bool m_highlightHidden = false;
    TPoint m_cursorAt{0, 0};
    bool m_cursorShown = false;
    std::unique_ptr<ChannelTracePainter> m_storedPainter;
    ChannelSelectionDrag m_drag;
    TRect m_trackerRect{0, 0, 0, 0};
    std::unique_ptr<XorOutline> m_recordOutline;
    std::unique_ptr<Kel::Popup> m_blockPopup;
    HWND m_tipTool = nullptr; // the pane's window as a tool of the shared tooltip
    Kel::String m_blockText;
    BitmapCursor m_cursorPoint;
    TSize m_size{0, 0};
    bool m_hasData = false;
    bool m_keepLiveSegment = false;
    int32_t m_liveRecord = 0; // the record the live painter follows
    bool m_firstBlockPending = false;
    bool m_gridShown = true;
    bool m_hidden = true;
    bool m_nonNegativeFactor = true;
    bool m_ringWrapped = false;
    bool m_scaleImageStale = true;
    bool m_highlightLifted = false;
    bool m_painting = false;
    bool m_trackerShown = false;
    bool m_pointerOnMarker = false;
    bool m_mouseCaptured = false;
    bool m_eventTipShown = false;
};

// Draws the record boundary line: two navy columns ending at x, from row 2 to height - 2.
void DrawBoundaryLine(TDC& dc, int x, int height);

} // namespace Kymar
