#pragma once
// One time-scale section of the recording window: the mapping of the recording onto the
// section's pixel columns (its ViewPosInfo base), the time axis, the channel data panes of
// the section, the scroll bar and the compression bar. It follows new data while sampling
// unless paused, keeps the cursor read-outs, the marker and the selection span, and turns
// the user's scrolling, compression and selections into framework messages.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/recording_window/panes/TimeDivisionIterator.h"
#include "app/recording_window/view/ViewPosInfo.h"
#include "base/string/KelString.h"
#include "controls/bars/ButtonGadgets.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Controls.h"

struct IAllChan;
struct ICommentPopupWindow;
struct IKymarComment;
class SizeableMenuGadget;

namespace Kymar {

class KymarWindowFace;
class TimeAxisPane;
class TKymarChannelDataPane;

inline constexpr UINT kCmScrollToggle = 33;
inline constexpr UINT kCmCompress = 14800;
inline constexpr UINT kCmExpand = 14801;
inline constexpr UINT kCmCompressionMenu = 14802;
inline constexpr UINT kCmFirstCompression = 1100;
inline constexpr int kCompressionChoices = 11;
inline constexpr double kCompressionTable[kCompressionChoices] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000};

inline constexpr TQuonId kMsgScrollPosition0 = 0x800C002F;
inline constexpr TQuonId kMsgScrollPosition1 = 0x800C002E;
inline constexpr TQuonId kMsgCompression0 = 0x800C0031;
inline constexpr TQuonId kMsgCompression1 = 0x800C0030;
inline constexpr TQuonId kMsgScrollToggle0 = 0x800C0013;
inline constexpr TQuonId kMsgScrollToggle1 = 0x800C004C;
// A layout message the settings registrar keeps and macros record.
inline constexpr ULONG kLayoutMessageRecorded = 0x100028;
inline constexpr ULONG kLayoutMessageNotRecorded = 0x100029;

// The event-tip document event (KymarDocEventId n), and what it tells the document's
// observers before an event shows its own tip: an observer that shows the tip itself sets
// handled.
inline constexpr uint16_t kDocEventTip = 0x1F;
struct EventTipInfo {
    TQuonId eventId = 0;
    HWND window = nullptr;
    CommentDrawContext* rect = nullptr;
    IAutoKelString* text = nullptr;
    int32_t flag = 0;
    IKymarComment* event = nullptr;
    int32_t handled = 0;
    int32_t reserved = 0;
};

// The positions under a span of pane columns.
struct PaneSpan {
    uint32_t startPosition = 0;
    uint32_t firstSegment = 0;
    uint32_t lastSegment = 0;
    // The pane column drawing starts at.
    int32_t startColumn = 0;
    // Pixels into the first segment's data there.
    double startPixel = 0;
    // The columns of the first segment's record gap still to draw; -1 when drawing begins
    // inside the data.
    int32_t gapPart = -1;
    TimeDivisionIterator iterator;
};

// The compression buttons and menu under a section, with the scroll-pause toggle.
class SetTScalePane : public Kel::FixedGadgetWindow {
public:
    SetTScalePane(TWindow* section, UINT toggleCommand, const char16_t* compressionText);

    int GetHeight() const;
    void SetToggleState(bool down);
    void SetCompressionText(const char16_t* text);
    Kel::SizableButtonGadget* Toggle() const { return m_toggle; }
    SizeableMenuGadget* CompressionGadget() const { return m_compression; }

protected:
    void SetupWindow() override;

private:
    Kel::SizableButtonGadget* m_toggle = nullptr; // the gadgets belong to the bar
    Kel::SizableButtonGadget* m_compress = nullptr;
    SizeableMenuGadget* m_compression = nullptr;
    Kel::SizableButtonGadget* m_expand = nullptr;
};

class TimeScalePane : public TWindow, public ViewPosInfo {
public:
    static constexpr int kRecordGapPixels = 6;
    static constexpr int kScrollBarId = 1;

    TimeScalePane(KymarWindowFace& view, int channelCount, int index);
    ~TimeScalePane() override;

    int Index() const { return m_index; }
    KymarWindowFace& View() const { return m_view; }
    SetTScalePane* GadgetBar() const { return m_bar.get(); }
    TimeAxisPane* Axis() const { return m_axis.get(); }
    TScrollBar* ScrollBar() const { return m_scrollBar.get(); }
    // The widest time label's height + 10: the axis strip with its frame.
    int TimeAxisHeight() const { return m_axisHeight; }
    int Width() const { return m_width; }
    const TFont& Font() const { return *m_font; }

    // Coordinates. Global pixels count from the start of the first record at the current
    // compression; pane columns from the section's left edge.
    int32_t RightEdge() const { return m_rightEdge; }
    int32_t LiveRightEdge() const { return m_liveRightEdge; }
    int32_t EffectiveRightEdge() const;
    int32_t ToPaneX(double global) const;
    int32_t PositionToPaneX(uint32_t position) const;
    bool CanScroll() const;
    bool Following() const { return m_liveTracking && !m_scrollPaused; }
    // Negative: no data at x. Positive: how far x lay before the next segment's data.
    int32_t PaneXToPosition(int32_t& x, uint32_t& segment, int32_t& tick, uint32_t& position) const;
    // The columns x0 - 1 to x1.
    bool PixelSpanToPositions(int32_t x0, int32_t x1, PaneSpan& span) const;
    TimeAxisContext AxisContext() const;
    int GetAxisLabelHalfWidth() const { return m_labelHalfWidth; }
    int CommentBandHalfWidth() const { return m_commentBand; }
    void SetLabelHalfWidth(int width);

    // The section's channel data panes, by channel; the panes register themselves.
    void SetChannelPane(int index, TKymarChannelDataPane* pane);
    void RemoveChannelPane(int index, TKymarChannelDataPane* pane);
    TKymarChannelDataPane* ChannelPane(int index) const;
    int ChannelPaneCount() const { return static_cast<int>(m_panes.size()); }

    // Compression: ticks per pixel, 1 to 2000.
    double Compression() const { return TicksPerPixel(); }
    const Kel::String& CompressionText() const { return m_compressionText; }
    static Kel::String FormatCompression(double compression);
    void SetCompression(double compression, bool ctrl, bool record, const TPoint* anchor = nullptr);

    // Scrolling.
    void OnHScroll(int code, bool absolute, int32_t tick);
    // The point on the screen.
    bool EvMouseWheel(UINT keys, int delta, const TPoint& screenPoint);
    void ScrollBy(int dx, bool drawSelection, bool moveCursorPoints);
    int MoveRightEdge(int dx, bool draw);
    void ScrollToPosition(uint32_t position, int mode);
    void ScrollToEnd();
    void PostScrollPosition(bool recorded);
    bool IsScrollBarEnabled() const;
    void GetVisibleRange(uint32_t& start, uint32_t& end) const;
    void UpdateScrollBar();
    void UpdateScrollBarState();
    void SetScrollSteps();
    int LineStep() const { return m_lineStep; }
    int PageStep() const { return m_pageStep; }
    int WheelAccumulator() const { return m_wheel; }

    // Scroll pause and display mode.
    void SendScrollToggle();
    // The toggle message (either section's id; the other section's is left alone).
    void OnScrollToggle(TQuonId id, bool value);
    void SetScrollPaused(bool paused);
    bool ScrollPaused() const { return m_scrollPaused; }
    void SetSweepMode(int mode);
    int SweepMode() const { return m_sweepMode; }

    void Rebuild(bool clear);
    void ApplyDisplaySettings(bool changed);
    void OnDataError(HRESULT error);
    void InvalidateAll();

    // Live data, forwarded by the window for each event of the recording.
    void OnSamplingStarted();
    void OnNewRecord(bool continued);
    void OnNewBlock(IAllChan* segment);
    void OnTicksAdded(int32_t ticks);
    void OnRecordEnd();
    void OnSamplingStopped(bool changed);
    void UpdateLive();
    void UseLiveRecordChannelInfo();
    bool UpdateChannelInfoAt(int32_t pixel);
    bool UpdateChannelInfoIfActive(int32_t pixel);
    bool LiveTracking() const { return m_liveTracking; }
    bool ShowsLiveRecord() const;
    int32_t LiveColumn() const;
    bool ScrollPending() const { return m_scrollInProgress; }

    // The redraw bookkeeping the panes share: bit = channel mod 32.
    uint32_t& PendingMask() { return m_pendingMask; }
    uint32_t& RedrawMask() { return m_redrawMask; }
    bool& RedrawAll() { return m_redrawAll; }
    bool& AxisRedrawRequested() { return m_axisRedraw; }
    static uint32_t ChannelBit(int channel) { return 1u << (static_cast<uint32_t>(channel) & 31); }

    // Cursor read-outs.
    void TrackCursor(int x);
    void ShowValuesAt(int x);
    void TrackCursorAtMouse(bool show);
    bool EraseCursorPoints();
    void HideCursorPoints();
    bool CursorTracking() const { return m_cursorTracking; }
    bool CursorPointsShown() const { return m_cursorPointsShown; }
    int CursorX() const { return m_cursorX; }

    // The marker; false for a marker that cannot stand where it is.
    bool SetMarker(const MarkerInfo& state);
    const MarkerInfo& MarkerState() const { return m_marker; }
    void ApplyDocumentMarker();

    // The selection.
    void UpdateSelectionPixels();
    void RefreshSelection();
    void FinishSelectionChange();
    void BeginSelectionDrag(int x, bool fromSelection);
    void DragSelectionTo(int x);
    void SendSelectionChange(int type);
    void SelectRecordAt(int x);
    int32_t SelectionStartPixel() const { return m_selectionStart; }
    int32_t SelectionEndPixel() const { return m_selectionEnd; }
    IAutoKymarSelection* Selection() const;
    bool MouseMoved() const { return m_mouseMoved; }

    // Comments and events.
    void DrawCommentAt(IKymarComment* comment);
    // index -1: the time axis.
    virtual bool HitTestEvent(const TPoint& point, int index, IKymarComment** event, int32_t& x, int32_t& height);
    void UpdateMouseCursor(const TPoint& point, HCURSOR fallback, int index);
    bool ShowEventTip(const TPoint& point, int index, bool flag);
    // The tip stays until released (the button comes up).
    void ReleaseEventTip();
    bool EventTipShown() const { return m_eventTip != nullptr; }
    void ShowEvent(IKymarComment* event, bool bringToFront, bool scrollTo, bool highlight);
    // Shows the comment at the packed position; without one the position itself is brought
    // into view.
    void GoToPosition(uint32_t position, bool bringToFront, bool scrollTo, bool highlight);
    // The document's comment display options (bit 31 comments, 30 lines, 29 labels).
    uint32_t CommentOptions() const;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // Centres the position (scrollTo) and raises the window's frame; the position's pane x.
    int BringIntoView(uint32_t position, bool bringToFront, bool scrollTo);
    void LayoutChildren();
    void ClampRightEdge();
    void MeasureLabels();
    void ScrollAxis(int dx, int from, int to, bool moveCursorPoints, bool& stop);
    int32_t GlobalOf(int x) const { return m_rightEdge + x - m_width; }
    uint32_t PixelToEndPosition(int32_t pixel) const;
    uint32_t TickToPositionOrEnd(int64_t tick) const;
    void DrawMarkerAt(const MarkerInfo& marker);

    KymarWindowFace& m_view;
    int m_index;
    std::unique_ptr<TFont> m_font;
    int m_axisHeight = 20;
    int m_labelHalfWidth = 0;
    int m_commentBand = 0;
    std::vector<TKymarChannelDataPane*> m_panes; // not owned: the channel rows own them
    std::unique_ptr<SetTScalePane> m_bar;
    std::unique_ptr<TScrollBar> m_scrollBar;
    std::unique_ptr<TimeAxisPane> m_axis;
    MarkerInfo m_marker;
    Kel::COMPtr<ICommentPopupWindow> m_eventTip;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rightEdge = 0;
    int32_t m_liveRightEdge = 0;
    int m_wheel = 0;
    Kel::String m_compressionText;
    bool m_scrollPaused = true;
    bool m_liveTracking = false;
    bool m_cursorTracking = false;
    bool m_cursorPointsShown = true;
    bool m_scrollInProgress = false;
    bool m_rebuildPending = false;
    bool m_fullRedrawPending = false;
    bool m_liveRedraw = false;
    bool m_liveChannelInfoSet = false;
    bool m_mouseMoved = false;
    bool m_redrawAll = false;
    bool m_axisRedraw = false;
    bool m_inGoToEvent = false;
    int m_sweepMode = 0;
    uint32_t m_pendingMask = 0;
    uint32_t m_redrawMask = 0;
    int m_cursorX = 0;
    int32_t m_firstVisibleSegment = -1;
    int32_t m_lastVisibleSegment = -1;
    int32_t m_selectionStart = 0;
    int32_t m_selectionEnd = 0;
    int m_lineStep = 1;
    int m_pageStep = 1;
};

} // namespace Kymar
