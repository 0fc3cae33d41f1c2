#pragma once
// The selection drag of one channel data pane: click, hold or drag detection, the drag
// loops that follow the pointer with the pane's drag rectangle, and the new selection
// they send to the document. The section's own selection drag uses its band and pixels.
#include <cstdint>
#include <functional>

#include "platform/com/HResult.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Win.h"

struct IAutoKymarSelection;
struct IMessage;

namespace Kymar {

class KymarMemData;
class KymarWindowFace;
class TimeScalePane;
class TKymarChannelDataPane;

// The selection's length: its end tick less its start tick, and the seconds per tick of the
// start's segment; the duration in seconds (0 without a selection).
double GetSelectionDuration(KymarMemData* recording, IAutoKymarSelection* selection, int64_t& ticks,
                            double& secondsPerTick);

class ChannelSelectionDrag {
public:
    // Holding the button this long without moving shows the block tip.
    static constexpr DWORD kHoldMilliseconds = 500;
    // Rows of a band are kept within this distance of the pane.
    static constexpr int kRowLimit = 16000;
    // The band that stands for the channel's whole range.
    static constexpr double kWholeRange = 32000;

    // The clock of the click detection (milliseconds, wrapping); null: the system's.
    static void SetTickSource(std::function<DWORD()> ticks);

    ChannelSelectionDrag(KymarWindowFace& view, TKymarChannelDataPane& pane, TimeScalePane& section, int32_t channel);

    // The drags from a press at the pane point; false for a hold (the button is still
    // down and the pointer has not moved): the pane shows the block tip then.
    bool Drag(UINT keys, const TPoint& point);
    bool DragFixedDuration(UINT keys, const TPoint& point);
    // Whether the pointer passed the drag threshold before the button came up or the hold
    // time ran out; the button-up stays queued.
    bool WaitForDragStart(const TPoint& point);
    bool HitTestSelection(const TPoint& point) const;
    // The drag rectangle from global pixel x0 to x1 over the band; unless always, only
    // while the current selection holds the channel.
    void ShowTracker(int32_t x0, int32_t x1, bool always);

    void SetValueRangeFromRows(int32_t anchorRow, int32_t movingRow);
    void SetFullValueRange();
    void SetValueRange(double first, double second);
    void TakePaneValueRange();
    void TakeSelectionValueRange();
    void SetStartPixel(int32_t pixel);
    void SetMovingPixel(int32_t pixel) { m_movingPixel = pixel; }
    void MeasureSelection();
    HRESULT FitDurationInSegment(uint32_t segment, int32_t& width);
    bool IsSetSelectionDialogActive() const;
    void SetBounds(const TRect& bounds) { m_bounds = bounds; }

    const TRect& Bounds() const { return m_bounds; }
    int32_t AnchorPixel() const { return m_anchorPixel; }
    int32_t MovingPixel() const { return m_movingPixel; }
    double ValueFirst() const { return m_value[0]; }
    double ValueSecond() const { return m_value[1]; }
    // A band that selects the channel (its two values differ).
    bool HasBand() const { return m_value[0] != m_value[1]; }
    bool ButtonDown() const { return m_buttonDown; }
    double Duration() const { return m_duration; }

private:
    enum class Mode { New, Extend, AddChannel };
    struct Pointer;

    IAutoKymarSelection* Selection() const;
    KymarMemData* Recording() const;
    bool SelectionHoldsChannel() const;
    int32_t GlobalPixel(int32_t x) const;
    double RawAtRow(int32_t row) const;
    int32_t RowOfRaw(double raw) const;
    // Takes queued messages up to a button-up (which stays queued); true when a move was among them.
    bool TakeMessages(Pointer& pointer);
    // The pointer in pane coordinates kept within the bounds; the section scrolls by the
    // overshoot.
    TPoint ClampAndScroll(const Pointer& pointer);
    uint32_t PixelToDataPosition(int32_t pixel) const;
    void SendSelection(IMessage* message);
    // At a loop's end: lets the pointer go; a loop that left no span sends held and is done.
    bool EndLoopWithoutSpan(IMessage* held);

    KymarWindowFace& m_view;
    TKymarChannelDataPane& m_pane;
    TimeScalePane& m_section;
    TRect m_bounds{0, 0, 0, 0};
    // Where the last move the click detection took left the pointer.
    TPoint m_lastPoint{0, 0};
    double m_value[2] = {0, 0};
    int32_t m_anchorPixel = 0;
    int32_t m_movingPixel = 0;
    int32_t m_anchorRow = 0;
    int32_t m_movingRow = 0;
    int32_t m_channel;
    bool m_buttonDown = false;
    bool m_rowsInverted = false;
    double m_duration = 0;
};

} // namespace Kymar
