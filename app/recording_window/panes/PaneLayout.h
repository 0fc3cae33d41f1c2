#pragma once
// A one-dimensional split of an area into panes with draggable separators: the panes'
// shares are kept as percentages of the length they have, a drag pushes the separators in
// its way along at the least spacing, and releasing turns the new places back into shares.
#include <cstdint>
#include <vector>

#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/Geometry.h"

class TWindow;

namespace Kymar {

// A separator's rectangle: orientation 1 stacks panes top to bottom (coordinates are y),
// 0 puts them side by side (coordinates are x).
struct DragRect {
    TRect rect{0, 0, 0, 0};
    int32_t orientation = 1;

    int Start() const { return orientation ? rect.top : rect.left; }
    int End() const { return orientation ? rect.bottom : rect.right; }
    void SetSpan(int start, int end);
};

class PaneLayout {
public:
    PaneLayout(TWindow* window, int count, int orientation, int collapsedSize, int separator, int minimumSize,
               int margin, bool firstCollapsedAtReset);

    void LoadCursors();
    void SetArea(const TRect& area);
    void SetCount(int count);
    // Ignored unless it has one entry per pane; a 0 collapses the pane.
    void SetPercentages(const std::vector<float>& percentages);
    int SeparatorAtY(int y) const;
    int SeparatorAtX(int x) const;
    bool SetCursorIfOnSeparator();
    bool BeginDrag(const TPoint& point);
    bool DragTo(const TPoint& point);
    // True when the layout changed.
    bool EndDrag();
    bool ResetAt(const TPoint& point);
    int AvailableLength() const;

    int Count() const { return m_count; }
    int Orientation() const { return m_orientation; }
    const TRect& Area() const { return m_area; }
    const std::vector<int>& Sizes() const { return m_sizes; }
    const std::vector<int>& Starts() const { return m_starts; }
    const std::vector<float>& Percentages() const { return m_percentages; }
    const std::vector<int>& Collapsed() const { return m_collapsed; }
    const std::vector<DragRect>& Separators() const { return m_separators; }
    const std::vector<int>& Passed() const { return m_passed; }
    int RemainderPane() const { return m_remainder; }
    bool IsDragActive() const { return m_dragActive; }
    bool IsCollapsed(int pane) const { return pane >= 0 && pane < m_count && m_collapsed[pane] != 0; }

private:
    void Reset(bool firstCollapsed);
    void Layout();
    void SizesFromPercentages();
    void ApplyRemainder();
    void Positions();
    void ResizeArrays();
    int AreaStart() const { return m_orientation ? m_area.top : m_area.left; }
    int AreaEnd() const { return m_orientation ? m_area.bottom : m_area.right; }
    int Coordinate(const TPoint& point) const { return m_orientation ? point.y : point.x; }
    int SeparatorAt(int coordinate) const;
    // Inverts the marks of the rectangles (drawing twice removes them).
    void InvertMarks(const std::vector<const DragRect*>& marks) const;
    void InvertDragged() const;
    void InvertMark(const DragRect& rect) const;
    void WriteBackDragged();

    int m_orientation;
    bool m_dragging = false;
    TRect m_area{0, 0, 0, 0};
    int m_count;
    bool m_firstCollapsedAtReset;
    TWindow* m_window;
    HCURSOR m_resizeCursor = nullptr;
    HCURSOR m_resizeCursorAcross = nullptr;
    HCURSOR m_arrowCursor = nullptr;
    std::vector<int> m_sizes;
    std::vector<int> m_starts;
    std::vector<float> m_percentages;
    std::vector<int> m_collapsed;
    int m_remainder = -1;
    bool m_dragActive = false;
    bool m_dragMoved = false;
    std::vector<int> m_passed;
    std::vector<DragRect> m_separators;
    std::vector<DragRect> m_dragged;
    int m_grabOffset = 0;
    int m_draggedCount = 0;
    int m_leading = 0;
    std::vector<int> m_draggedIndices;
    int m_lastCoordinate = 0;
    int m_direction = 0;
    int m_collapsedSize;
    int m_separator;
    int m_minimumSize;
    int m_margin;
};

} // namespace Kymar
