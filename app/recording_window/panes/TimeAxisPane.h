#pragma once
// The time axis of one section of the recording window: ticks, long ticks and time labels
// with the record gaps and the comments for all channels; while the section follows a
// sampling it draws new columns into a ring, as the channel data panes do. A drag along
// it selects a time range across all channels.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "app/recording_window/panes/TimeDivisionIterator.h"
#include "app/shell/RecordingWindowFaces.h"
#include "base/containers/SmartPtr.h"
#include "controls/drawing/ScreenBitMapDC.h"
#include "platform/ui/Window.h"

struct IAllChan;
struct IKymarComment;

namespace Kymar {

class TimeScalePane;
struct PaneSpan;

class TimeAxisPane : public TWindow, public KymarWndMarkerTarget {
public:
    static constexpr uint32_t kAxisCommentFlags = 0x8400000;
    static constexpr int kLabelRow = 7;
    static constexpr int kShortTick = 4;
    static constexpr int kLongTick = 8;

    explicit TimeAxisPane(TimeScalePane& section);
    ~TimeAxisPane() override;

    void SetLabelMargin(int margin);
    int LabelMargin() const { return m_margin; }

    // The stored view of the rectangle's columns; into the ring the right margin is not
    // widened.
    void StoredPaint(TDC& dc, const TRect& rect, bool intoRing);

    // Live events of the section.
    void OnSamplingStarted();
    void OnRecordStarted(bool recordStartedFlag);
    void OnBlockAdded(IAllChan* segment);
    void OnTicksAdded(int32_t columns);
    void OnRecordEnded(int32_t columns);
    void EndLiveDrawing(bool noFinalBlit);
    void CopyRingToWindow();
    void DrawCommentAt(IKymarComment* comment, int32_t x, uint32_t options);
    void FullLiveRedraw();

    bool HasRing() const { return m_ring != nullptr; }
    Kel::ScreenBitMapDC* Ring() const { return m_ring.get(); }
    int32_t WriteColumn() const { return m_writeColumn; }
    int32_t RingWidth() const { return m_ringWidth; }
    int32_t Lead() const { return m_lead; }
    bool SelectionDragging() const { return m_dragging; }

    // KymarWndMarkerTarget, on the axis: channel -1.
    bool HitTestEvent(const TPoint& point, IKymarComment** event, int32_t& x, int32_t& height) override;
    bool GetMarkerPosition(const TPoint& point, uint32_t& position, int32_t& channel) override;
    bool TrackMarker(const TPoint& point) override;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool IsLive() const;
    void PrepareDc(TDC& dc) const;
    void DrawTicks(TDC& dc, PaneSpan& span, int endColumn, bool intoRing);
    void DrawComments(TDC& dc, int from, int to);
    void MakeRing();
    void DrawNewColumns(int32_t columns, bool suppressFirstLabel);
    void DrawRecordStart(IAllChan* segment);
    void ClearRingColumns(int from, int count);
    void DrawCommentIntoRing(IKymarComment* comment, int32_t x);
    void LButtonDown(const TPoint& point, UINT keys);
    void MouseMove(const TPoint& point);
    void LButtonUp(const TPoint& point);

    TimeScalePane& m_section;
    Kel::COMPtr<IKymarComment> m_eventTip;
    Kel::COMPtr<IAllChan> m_heldSegment;
    std::unique_ptr<Kel::ScreenBitMapDC> m_ring;
    int32_t m_margin = 0;
    int32_t m_writeColumn = 0;
    int32_t m_ringWidth = 0;
    int32_t m_lead = 0;
    int32_t m_sweepOffset = 0;
    int32_t m_sweepStart = 0;
    TimeDivisionIterator m_iterator;
    bool m_keepLiveSegment = false;
    bool m_firstBlockPending = false;
    bool m_dragging = false;
    int m_dragKind = 0;
    std::deque<Kel::COMPtr<IKymarComment>> m_pendingComments;
    std::map<int32_t, int32_t> m_drawnComments;
    TSize m_size{0, 0};
};

} // namespace Kymar
