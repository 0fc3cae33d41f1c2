/*
 * Divides an area along one axis into panes with draggable separators between them. Shares in
 * percent and collapsed flags are the lasting state; Layout turns them into pixel sizes, lets one
 * expanded pane absorb what is left over, and then places panes and separators. A drag runs the
 * other way: BeginDrag picks a separator, DragTo moves it and pushes its neighbours along, and
 * EndDrag derives flags, shares and sizes from where the separators ended up. Feedback during a
 * drag is drawn by inverting pixels, so a mark must be inverted a second time at the same place to
 * vanish.
 */
#include "app/recording_window/panes/PaneLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"
#include "platform/ui/gdi/WindowDc.h"

namespace Kymar {

void DragRect::SetSpan(int start, int end)
{
    if (orientation) {
        rect.top = start;
        rect.bottom = end;
    } else {
        rect.left = start;
        rect.right = end;
    }
}

PaneLayout::PaneLayout(TWindow* window, int count, int orientation, int collapsedSize, int separator, int minimumSize,
                       int margin, bool firstCollapsedAtReset)
    : m_orientation(orientation), m_count(std::max(count, 0)), m_firstCollapsedAtReset(firstCollapsedAtReset),
      m_window(window), m_collapsedSize(collapsedSize), m_separator(separator), m_minimumSize(minimumSize),
      m_margin(margin)
{
    // The arrays must have their lengths before Reset fills them. Sizes and positions stay 0 until
    // SetArea supplies an area and runs the layout.
    ResizeArrays();
    Reset(m_firstCollapsedAtReset);
}

void PaneLayout::ResizeArrays()
{
    const auto n = static_cast<size_t>(m_count);
    // A separator lies between two panes, so there is one fewer than panes; the test keeps the
    // unsigned n - 1 from wrapping when there are none.
    const size_t gaps = n > 0 ? n - 1 : 0;
    m_sizes.assign(n, 0);
    m_starts.assign(n, 0);
    m_percentages.assign(n, 0.0f);
    m_collapsed.assign(n, 0);
    m_passed.assign(gaps, 0);
    m_separators.assign(gaps, DragRect{TRect(0, 0, 0, 0), m_orientation});
    m_dragged.clear();
    m_draggedIndices.clear();
    m_draggedCount = 0;
}

void PaneLayout::LoadCursors()
{
    m_resizeCursor = LoadCursor(nullptr, IDC_SIZENS);
    m_resizeCursorAcross = LoadCursor(nullptr, IDC_SIZEWE);
    m_arrowCursor = LoadCursor(nullptr, IDC_ARROW);
}

// Sets only flags, shares and the remainder pane; the pixel sizes follow with the next Layout.
// With three panes and the first collapsed, the shares become 0, 50 and 50.
void PaneLayout::Reset(bool firstCollapsed)
{
    const int n = m_count;
    if (n == 0) {
        m_remainder = 0;
        return;
    }
    std::fill(m_collapsed.begin(), m_collapsed.end(), 0);
    if (firstCollapsed && n >= 2) {
        m_collapsed[0] = 1;
        m_percentages[0] = 0;
        for (int i = 1; i < n; ++i)
            m_percentages[static_cast<size_t>(i)] = 100.0f / static_cast<float>(n - 1);
    } else {
        std::fill(m_percentages.begin(), m_percentages.end(), 100.0f / static_cast<float>(n));
    }
    m_remainder = n - 1;
}

int PaneLayout::AvailableLength() const
{
    // Shares apply to what the expanded panes can divide, so collapsed panes are taken off at
    // their fixed size. For example, 500 pixels with three panes, separators of 4, a margin of 2
    // and one pane collapsed to 20 leave 500 - 8 - 4 - 20 = 468.
    const int collapsed = static_cast<int>(std::count(m_collapsed.begin(), m_collapsed.end(), 1));
    return AreaEnd() - AreaStart() - std::max(m_count - 1, 0) * m_separator - 2 * m_margin - collapsed * m_collapsedSize;
}

void PaneLayout::SizesFromPercentages()
{
    const double available = AvailableLength();
    // The running sum is truncated, not the single size, so fractions carry over to the next pane.
    // Ten pixels over four panes of 25% give sums of 2.5, 5, 7.5 and 10 and sizes of 2, 3, 2 and
    // 3, where truncating each size would lose two pixels.
    double sum = 0;
    int64_t before = 0;
    for (size_t i = 0; i < m_sizes.size(); ++i) {
        if (m_collapsed[i]) {
            m_sizes[i] = m_collapsedSize;
            continue;
        }
        sum += available * m_percentages[i] * 0.01;
        m_sizes[i] = static_cast<int>(static_cast<int64_t>(sum) - before);
        before = static_cast<int64_t>(sum);
    }
}

// Gives the remainder pane everything between the panes before it and those after it, so the panes
// fill the area even when the shares don't add up to 100. It needs the other sizes settled, and
// Positions must come after it.
void PaneLayout::ApplyRemainder()
{
    if (m_count == 0 || m_remainder < 0 || m_remainder >= m_count)
        return;
    int start = AreaStart() + m_margin;
    for (int i = 0; i < m_remainder; ++i)
        start += m_sizes[static_cast<size_t>(i)] + m_separator;
    int end = AreaEnd() - m_margin;
    for (int i = m_remainder + 1; i < m_count; ++i)
        end -= m_sizes[static_cast<size_t>(i)] + m_separator;
    m_sizes[static_cast<size_t>(m_remainder)] = end - start;
}

void PaneLayout::Positions()
{
    int a = AreaStart() + m_margin;
    for (int i = 0; i < m_count; ++i) {
        const auto at = static_cast<size_t>(i);
        m_starts[at] = a;
        if (i >= m_count - 1)
            break;
        // Separator i directly follows pane i and spans the whole area crosswise; the last pane
        // has none, hence the break above.
        a += m_sizes[at];
        DragRect& separator = m_separators[at];
        separator.orientation = m_orientation;
        if (m_orientation)
            separator.rect = TRect(m_area.left, a, m_area.right, a + m_separator);
        else
            separator.rect = TRect(a, m_area.top, a + m_separator, m_area.bottom);
        a += m_separator;
    }
}

void PaneLayout::Layout()
{
    SizesFromPercentages();
    ApplyRemainder();
    Positions();
}

void PaneLayout::SetArea(const TRect& area)
{
    m_area = area;
    Layout();
}

void PaneLayout::SetCount(int count)
{
    m_count = std::max(count, 0);
    ResizeArrays();
    // The old shares have no meaning for a new count, so all panes start expanded and equal,
    // whatever the constructor's flag says.
    Reset(false);
    Layout();
}

void PaneLayout::SetPercentages(const std::vector<float>& percentages)
{
    // A list of the wrong length is ignored, and the present layout stays.
    if (percentages.size() != static_cast<size_t>(m_count))
        return;
    m_percentages = percentages;
    m_remainder = m_count - 1;
    bool found = false;
    // Running backwards makes the first expanded pane met the last one in order, and that one
    // takes the remainder. If all are collapsed, the last pane keeps that role and is stretched
    // over the rest.
    for (int i = m_count - 1; i >= 0; --i) {
        const auto at = static_cast<size_t>(i);
        // A share that is not a number or not above 0 collapses the pane.
        m_collapsed[at] = !(m_percentages[at] > 0) ? 1 : 0;
        if (m_collapsed[at])
            m_percentages[at] = 0;
        if (!m_collapsed[at] && !found) {
            m_remainder = i;
            found = true;
        }
    }
    Layout();
}

int PaneLayout::SeparatorAt(int coordinate) const
{
    for (size_t i = 0; i < m_separators.size(); ++i) {
        // The range is half open: a separator at 100 with width 4 is hit from 100 to 103.
        if (m_separators[i].Start() <= coordinate && coordinate < m_separators[i].End())
            return static_cast<int>(i);
    }
    return -1;
}

int PaneLayout::SeparatorAtY(int y) const { return SeparatorAt(y); }

int PaneLayout::SeparatorAtX(int x) const { return SeparatorAt(x); }

bool PaneLayout::SetCursorIfOnSeparator()
{
    if (!m_window || !m_window->GetHandle())
        return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(m_window->GetHandle(), &cursor);
    const TPoint point(cursor.x, cursor.y);
    // SeparatorAt looks at one axis only, so a point beside the area has to be excluded here.
    if (!m_area.Contains(point))
        return false;
    if (SeparatorAt(Coordinate(point)) < 0)
        return false;
    if (!m_resizeCursor)
        LoadCursors();
    SetCursor(m_orientation ? m_resizeCursor : m_resizeCursorAcross);
    return true;
}

void PaneLayout::InvertMark(const DragRect& separator) const
{
    if (!m_window || !m_window->GetHandle())
        return;
    std::unique_ptr<TDC> dc = GetDCEx(m_window->GetHandle(), nullptr, DCX_PARENTCLIP);
    if (!dc)
        return;
    TRect mark = separator.rect;
    if (m_orientation) {
        mark.top += 1;
        mark.bottom -= 1;
    } else {
        mark.left += 1;
        mark.right -= 1;
    }
    // R2_NOT inverts what is on the screen, so drawing the same rectangle again restores it. The
    // mark must therefore be erased before its separator's position changes.
    dc->SetROP2(R2_NOT);
    dc->Rectangle(mark);
}

void PaneLayout::InvertDragged() const
{
    for (int i = 0; i < m_draggedCount; ++i)
        InvertMark(m_dragged[static_cast<size_t>(i)]);
}

void PaneLayout::WriteBackDragged()
{
    for (int i = 0; i < m_draggedCount; ++i)
        m_separators[static_cast<size_t>(m_draggedIndices[static_cast<size_t>(i)])] = m_dragged[static_cast<size_t>(i)];
}

bool PaneLayout::BeginDrag(const TPoint& point)
{
    const int coordinate = Coordinate(point);
    const int i = SeparatorAt(coordinate);
    if (i < 0)
        return false;
    // Remembers where within the separator it was grabbed, so it doesn't jump to the pointer:
    // grabbed at 102 with its start at 100, it starts at 148 when the pointer is at 150.
    m_grabOffset = coordinate - m_separators[static_cast<size_t>(i)].Start();
    m_dragged.assign(1, m_separators[static_cast<size_t>(i)]);
    m_draggedIndices.assign(1, i);
    m_draggedCount = 1;
    m_leading = 0;
    m_dragActive = true;
    m_dragMoved = false;
    std::fill(m_passed.begin(), m_passed.end(), 0);
    // Capture keeps the mouse moves coming when the pointer leaves the window; EndDrag gives it
    // back.
    if (m_window && m_window->GetHandle())
        SetCapture(m_window->GetHandle());
    m_lastCoordinate = coordinate;
    m_direction = 0;
    InvertDragged();
    return true;
}

bool PaneLayout::DragTo(const TPoint& point)
{
    if (!m_dragActive)
        return false;
    const int c = m_draggedIndices[static_cast<size_t>(m_leading)];
    // The closest two separators of a pushed group may lie, start to start: a minimum pane plus
    // one separator.
    const int m = m_minimumSize + m_separator;
    int b = Coordinate(point);
    m_dragging = true;
    m_dragMoved = true;
    // Keeps room for the separators before this one, should they all be pushed. With a pitch of
    // 24, separator 1 can't start less than 24 past the area's start; separator 0 then sits at the
    // very start and the first pane has no length, which collapses it at the end of the drag.
    if (b - m_grabOffset - c * m < AreaStart())
        b = AreaStart() + m_grabOffset + c * m;
    // The same limit towards the far end: g is where the last separator would end if all those
    // behind this one were pushed together.
    const int g = (m_count - c - 2) * m + m_separator + b - m_grabOffset;
    if (g > AreaEnd())
        b -= g - AreaEnd();
    // Erases the marks at their old places, so it has to come before anything in the group moves.
    InvertDragged();

    // 1 means towards the start and -1 towards the end; an unchanged coordinate keeps the former
    // direction.
    const int direction = b > m_lastCoordinate ? -1 : b < m_lastCoordinate ? 1 : m_direction;
    if (m_direction != direction && m_direction != 0 && m_draggedCount > 1) {
        // Reversing leaves the pushed separators where they are, marked as passed; the
        // one at the far end of the group goes on alone.
        WriteBackDragged();
        // The group is in ascending order, and the separator held by the mouse is its last when
        // pushing towards the start, its first when pushing towards the end. That one is kept.
        const bool keepLast = m_direction == 1;
        for (int i = 0; i < m_draggedCount; ++i) {
            if (keepLast ? i == m_draggedCount - 1 : i == 0)
                continue;
            const auto index = static_cast<size_t>(m_draggedIndices[static_cast<size_t>(i)]);
            // The group's marks were just erased, so this draws the mark again for a separator
            // left behind; it stays until the separator is pushed again or the drag ends.
            InvertMark(m_separators[index]);
            m_passed[index] = 1;
        }
        const auto kept = static_cast<size_t>(keepLast ? m_draggedCount - 1 : 0);
        m_dragged.assign(1, m_dragged[kept]);
        m_draggedIndices.assign(1, m_draggedIndices[kept]);
        m_draggedCount = 1;
        m_leading = 0;
    }
    m_lastCoordinate = b;
    m_direction = direction;
    m_dragged[static_cast<size_t>(m_leading)].SetSpan(b - m_grabOffset, b - m_grabOffset + m_separator);
    auto shifted = [](DragRect rect, int by) {
        rect.SetSpan(rect.Start() + by, rect.End() + by);
        return rect;
    };
    // Erases the standing mark of a separator that was left behind before it joins the group
    // again, because the group draws its own marks. It must run before the new position is written
    // back.
    auto join = [this](int index) {
        const auto at = static_cast<size_t>(index);
        if (m_passed[at]) {
            InvertMark(m_separators[at]);
            m_passed[at] = 0;
        }
    };
    if (direction == 1) {
        // Those already pushed follow at the fixed pitch, each placed from its neighbour on the
        // held side, so the loop runs outwards from the held separator.
        for (int j = m_draggedCount - 2; j >= 0; --j)
            m_dragged[static_cast<size_t>(j)] = shifted(m_dragged[static_cast<size_t>(j) + 1], -m);
        for (int k = m_draggedIndices.front() - 1; k >= 0; --k) {
            // A neighbour is pushed only once it is overlapped, and then jumps a full pitch away.
            // With separators of 4 and a minimum of 20, one at 100 to 104 hit by a start of 103
            // moves to 79 to 83, which reopens the pane between them to 20.
            if (!(m_dragged.front().Start() < m_separators[static_cast<size_t>(k)].End()))
                continue;
            join(k);
            m_dragged.insert(m_dragged.begin(), shifted(m_dragged.front(), -m));
            m_draggedIndices.insert(m_draggedIndices.begin(), k);
            ++m_draggedCount;
            // Inserting in front shifts the held separator's place in the group by one.
            ++m_leading;
        }
    } else if (direction == -1) {
        for (int j = 1; j < m_draggedCount; ++j)
            m_dragged[static_cast<size_t>(j)] = shifted(m_dragged[static_cast<size_t>(j) - 1], m);
        for (int k = m_draggedIndices.back() + 1; k < static_cast<int>(m_separators.size()); ++k) {
            if (!(m_separators[static_cast<size_t>(k)].Start() < m_dragged.back().End()))
                continue;
            join(k);
            m_dragged.push_back(shifted(m_dragged.back(), m));
            m_draggedIndices.push_back(k);
            ++m_draggedCount;
        }
    }
    WriteBackDragged();
    InvertDragged();
    return true;
}

bool PaneLayout::EndDrag()
{
    if (!m_dragActive)
        return false;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: should that lead back here,
    // the call returns at once.
    m_dragActive = false;
    m_dragging = false;
    if (m_window && GetCapture() == m_window->GetHandle())
        ReleaseCapture();
    InvertDragged();
    for (size_t i = 0; i < m_passed.size(); ++i) {
        if (m_passed[i])
            InvertMark(m_separators[i]);
    }
    m_draggedCount = 0;
    // A press without a move leaves shares and sizes as they were.
    if (!m_dragMoved)
        return false;
    std::vector<int> lengths(static_cast<size_t>(m_count));
    for (int a = 0; a < m_count; ++a) {
        const auto at = static_cast<size_t>(a);
        const int start = a == 0 ? AreaStart() + m_margin : m_separators[at - 1].End();
        const int end = a == m_count - 1 ? AreaEnd() - m_margin : m_separators[at].Start();
        lengths[at] = end - start;
        m_collapsed[at] = lengths[at] > m_collapsedSize ? 0 : 1;
    }
    // Taken after the loop above, because it counts the collapsed flags just set.
    const double available = AvailableLength();
    for (int a = 0; a < m_count; ++a) {
        const auto at = static_cast<size_t>(a);
        if (m_collapsed[at]) {
            m_percentages[at] = 0;
            m_sizes[at] = m_collapsedSize;
            continue;
        }
        // Ends up as the last expanded pane, which then absorbs the pixels that collapsed panes
        // gave up or took when set to their fixed size.
        m_remainder = a;
        m_percentages[at] = available > 0 ? static_cast<float>(lengths[at] / available * 100) : 0.0f;
        m_sizes[at] = lengths[at];
    }
    ApplyRemainder();
    Positions();
    return true;
}

bool PaneLayout::ResetAt(const TPoint& point)
{
    if (SeparatorAt(Coordinate(point)) < 0)
        return false;
    // Goes back to the state the constructor asked for, including its choice of a collapsed first
    // pane; dragged or assigned shares are lost.
    Reset(m_firstCollapsedAtReset);
    Layout();
    return true;
}

} // namespace Kymar
