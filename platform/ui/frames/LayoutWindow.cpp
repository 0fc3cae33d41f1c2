#include "platform/ui/frames/LayoutWindow.h"

#include <algorithm>
#include <optional>

#include "platform/ui/Dialog.h"

namespace {

constexpr int kLayoutWhole = 100;
constexpr int kDialogUnitsX = 4;  // dialog base units cover 4 horizontal and 8 vertical units
constexpr int kDialogUnitsY = 8;

// One axis of a rectangle: its low edge and its extent.
struct Span {
    int low = 0;
    int size = 0;
};

int EdgeValue(const TRect& r, TEdge edge, bool horizontal)
{
    switch (edge) {
    case lmLeft:
        return r.left;
    case lmTop:
        return r.top;
    case lmRight:
        return r.right;
    case lmBottom:
        return r.bottom;
    case lmCenter:
        return horizontal ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2;
    case lmWidth:
        return r.Width();
    case lmHeight:
        return r.Height();
    }
    return 0;
}

int ToPixels(const TLayoutConstraint& c, int value, bool horizontal)
{
    if (c.Units != lmLayoutUnits)
        return value;
    LONG base = GetDialogBaseUnits();
    return horizontal ? MulDiv(value, LOWORD(uintptr_t(base)), kDialogUnitsX) : MulDiv(value, HIWORD(uintptr_t(base)), kDialogUnitsY);
}

// What one edge of the span is: the low edge, the high edge, the centre or the size.
enum class Part { Low, High, Center, Size };

Part PartOf(TEdge edge)
{
    switch (edge) {
    case lmLeft:
    case lmTop:
        return Part::Low;
    case lmRight:
    case lmBottom:
        return Part::High;
    case lmCenter:
        return Part::Center;
    default:
        return Part::Size;
    }
}

// The span that two known parts give; the current span fills in what they leave open.
Span Combine(Part a, int va, Part b, int vb, const Span& current)
{
    if (a == b || (a == Part::Size && b == Part::Size)) {
        Span s = current;
        if (a == Part::Low)
            s.low = va;
        else if (a == Part::High)
            s.low = va - s.size;
        else if (a == Part::Center)
            s.low = va - s.size / 2;
        else
            s.size = va;
        return s;
    }
    if (int(a) > int(b)) {
        std::swap(a, b);
        std::swap(va, vb);
    }
    Span s;
    if (a == Part::Low && b == Part::High)
        s = {va, vb - va};
    else if (a == Part::Low && b == Part::Center)
        s = {va, 2 * (vb - va)};
    else if (a == Part::Low && b == Part::Size)
        s = {va, vb};
    else if (a == Part::High && b == Part::Center)
        s = {2 * vb - va, 2 * (va - vb)};
    else if (a == Part::High && b == Part::Size)
        s = {va - vb, vb};
    else  // centre and size
        s = {va - vb / 2, vb};
    s.size = std::max(0, s.size);
    return s;
}

}  // namespace

void TEdgeConstraint::Set(TEdge edge, TRelationship rel, TWindow* otherWin, TEdge otherEdge, int value)
{
    MyEdge = edge;
    Relationship = rel;
    RelWin = otherWin;
    OtherEdge = otherEdge;
    Value = value;
}

TLayoutMetrics::TLayoutMetrics()
{
    X.AsIs(lmLeft);
    Y.AsIs(lmTop);
    Width.AsIs(lmWidth);
    Height.AsIs(lmHeight);
}

void TLayoutMetrics::SetMeasurementUnits(TMeasurementUnits units)
{
    X.Units = Y.Units = Width.Units = Height.Units = units;
}

TLayoutWindow::TLayoutWindow() = default;

TLayoutWindow::TLayoutWindow(TWindow* parent, const char16_t* title, TModule* module) : TWindow(parent, title, module)
{
    Init(parent, title, module);
}

void TLayoutWindow::SetChildLayoutMetrics(TWindow& child, const TLayoutMetrics& metrics)
{
    for (Entry& e : m_entries)
        if (e.child == &child) {
            e.metrics = metrics;
            return;
        }
    m_entries.push_back({&child, metrics});
}

bool TLayoutWindow::GetChildLayoutMetrics(const TWindow& child, TLayoutMetrics& metrics) const
{
    for (const Entry& e : m_entries)
        if (e.child == &child) {
            metrics = e.metrics;
            return true;
        }
    return false;
}

bool TLayoutWindow::RemoveChildLayoutMetrics(const TWindow& child)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.child == &child; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

void TLayoutWindow::SetupWindow()
{
    TWindow::SetupWindow();
    Layout();
}

void TLayoutWindow::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    if (sizeType != SIZE_MINIMIZED)
        Layout();
}

void TLayoutWindow::Layout()
{
    if (!GetHandle())
        return;
    const TRect parent = GetClientRect();
    // Entries whose child has a window and is one of ours; the others are passed over.
    std::vector<Entry*> live;
    for (Entry& e : m_entries) {
        const auto& children = GetChildren();
        // Membership first: the object of a child that went is not looked at.
        if (std::find(children.begin(), children.end(), e.child) != children.end() && e.child->GetHandle())
            live.push_back(&e);
    }
    auto current = [&](TWindow* w) {
        TRect r = w->GetWindowRect();
        POINT topLeft{r.left, r.top};
        ScreenToClient(GetHandle(), &topLeft);
        return TRect(TPoint(topLeft), r.Size());
    };
    std::map<TWindow*, TRect> resolved;
    auto isLaidOut = [&](TWindow* w) {
        return std::any_of(live.begin(), live.end(), [&](const Entry* e) { return e->child == w; });
    };
    // The other window's rectangle: the parent's area, a sibling already placed, a window
    // without metrics as it is; none while a sibling still waits (unless forced).
    auto other = [&](TWindow* w, bool force) -> std::optional<TRect> {
        if (w == lmParent)
            return parent;
        if (auto found = resolved.find(w); found != resolved.end())
            return found->second;
        if (isLaidOut(w) && !force)
            return std::nullopt;
        // Only a sibling is measured (a window that went is not one any more).
        const auto& children = GetChildren();
        if (std::find(children.begin(), children.end(), w) == children.end() || !w->GetHandle())
            return std::nullopt;
        return current(w);
    };
    // `mine` is the window's rectangle so far; a constraint on the window itself reads it.
    auto value = [&](const TEdgeConstraint& c, const TRect& mine, bool horizontal, bool force,
                     const TWindow* self) -> std::optional<int> {
        if (c.Relationship == lmAsIs)
            return EdgeValue(mine, c.MyEdge, horizontal);
        if (c.Relationship == lmAbsolute)
            return ToPixels(c, c.Value, horizontal);
        std::optional<TRect> o = c.RelWin && c.RelWin == self ? std::optional<TRect>(mine) : other(c.RelWin, force);
        if (!o)
            return force ? std::optional<int>(EdgeValue(mine, c.MyEdge, horizontal)) : std::nullopt;
        int base = EdgeValue(*o, c.OtherEdge, horizontal);
        // The parent's area starts at 0: its edges are plain distances.
        switch (c.Relationship) {
        case lmPercentOf:
            return MulDiv(base, c.Value, kLayoutWhole);
        case lmAbove:
            return base - ToPixels(c, c.Value, horizontal);
        case lmBelow:
            return base + ToPixels(c, c.Value, horizontal);
        case lmSameAs:
            return base + ToPixels(c, c.Value, horizontal);
        default:
            return EdgeValue(mine, c.MyEdge, horizontal);
        }
    };
    auto place = [&](Entry& e, bool force) {
        TRect mine = current(e.child);
        auto placeAxis = [&](bool horizontal) {
            const TEdgeConstraint& edge = horizontal ? e.metrics.X : e.metrics.Y;
            const TEdgeConstraint& extent = horizontal ? e.metrics.Width : e.metrics.Height;
            auto first = value(edge, mine, horizontal, force, e.child);
            auto second = value(extent, mine, horizontal, force, e.child);
            if (!first || !second)
                return false;
            const Span was = horizontal ? Span{mine.left, mine.Width()} : Span{mine.top, mine.Height()};
            const Span span = Combine(PartOf(edge.MyEdge), *first, PartOf(extent.MyEdge), *second, was);
            if (horizontal)
                mine.left = span.low, mine.right = span.low + span.size;
            else
                mine.top = span.low, mine.bottom = span.low + span.size;
            return true;
        };
        // An axis whose constraints name the window itself (a width as a percentage of its
        // own height) is placed after the other one.
        auto namesSelf = [&](const TEdgeConstraint& c) {
            return c.Relationship != lmAsIs && c.Relationship != lmAbsolute && c.RelWin && c.RelWin == e.child;
        };
        const bool acrossFirst = !namesSelf(e.metrics.X) && !namesSelf(e.metrics.Width);
        if (!placeAxis(acrossFirst) || !placeAxis(!acrossFirst))
            return false;
        resolved[e.child] = mine;
        return true;
    };
    // Each pass places the children whose constraints are known; what a cycle leaves is
    // placed with the unknown edges as they are.
    std::vector<Entry*> waiting = live;
    while (!waiting.empty()) {
        size_t before = waiting.size();
        std::erase_if(waiting, [&](Entry* e) { return place(*e, false); });
        if (waiting.size() == before) {
            for (Entry* e : waiting)
                place(*e, true);
            break;
        }
    }
    for (Entry* e : live) {
        auto found = resolved.find(e->child);
        if (found == resolved.end())
            continue;
        const TRect& r = found->second;
        if (r == current(e->child))
            continue;
        e->child->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
