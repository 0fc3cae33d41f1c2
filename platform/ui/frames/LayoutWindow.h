#pragma once
// Layout windows: each child may have layout metrics, four constraints that fix its left
// and right edges (X and Width) and its top and bottom edges (Y and Height) in relation
// to the parent's client area (lmParent) or to a sibling. Layout places the children by
// them, whenever the window changes size and when asked.
//
//   TLayoutMetrics m;
//   m.X.Set(lmLeft, lmRightOf, &label, lmRight, 4);      // left = label's right + 4
//   m.Y.Set(lmTop, lmSameAs, lmParent, lmTop, 3);        // top = parent's top + 3
//   m.Width.Absolute(lmWidth, 40);                       // 40 wide
//   m.Height.Set(lmBottom, lmSameAs, lmParent, lmBottom, -3);
//   layout.SetChildLayoutMetrics(spin, m);
//
// A constraint may name the child itself: m.Width.PercentOf(&page, lmHeight, 71) makes
// the page 71 per cent as wide as it is high (the other axis is placed first).
#include <map>
#include <vector>

#include "platform/ui/Window.h"

enum TEdge { lmLeft, lmTop, lmRight, lmBottom, lmCenter, lmWidth, lmHeight };
enum TRelationship {
    lmAsIs,       // the edge (or size) stays as the window has it
    lmPercentOf,  // Value percent of the other's edge (or size)
    lmAbove,      // Value before the other's edge: my edge = other - Value
    lmLeftOf = lmAbove,
    lmBelow,      // Value after the other's edge: my edge = other + Value
    lmRightOf = lmBelow,
    lmSameAs,     // the other's edge + Value
    lmAbsolute,   // Value itself (an edge in the parent's client coordinates, or a size)
};
enum TMeasurementUnits { lmPixels, lmLayoutUnits };  // layout units are dialog units

// The parent's client area as the other window of a constraint.
inline TWindow* const lmParent = nullptr;

struct TLayoutConstraint {
    TWindow* RelWin = lmParent;
    TEdge MyEdge = lmLeft;
    TRelationship Relationship = lmAsIs;
    TEdge OtherEdge = lmLeft;
    int Value = 0;
    TMeasurementUnits Units = lmPixels;
};

struct TEdgeConstraint : TLayoutConstraint {
    void Set(TEdge edge, TRelationship rel, TWindow* otherWin, TEdge otherEdge, int value = 0);
    void Absolute(TEdge edge, int value) { Set(edge, lmAbsolute, lmParent, edge, value); }
    void AsIs(TEdge edge) { Set(edge, lmAsIs, lmParent, edge, 0); }
    // My `edge` = the other's same edge (+ value), or a percentage of it.
    void SameAs(TWindow* otherWin, TEdge edge, int value = 0) { Set(edge, lmSameAs, otherWin, edge, value); }
    void PercentOf(TWindow* otherWin, TEdge edge, int percent) { Set(edge, lmPercentOf, otherWin, edge, percent); }
    void LeftOf(TWindow* sibling, int margin = 0) { Set(lmRight, lmLeftOf, sibling, lmLeft, margin); }
    void RightOf(TWindow* sibling, int margin = 0) { Set(lmLeft, lmRightOf, sibling, lmRight, margin); }
    void Above(TWindow* sibling, int margin = 0) { Set(lmBottom, lmAbove, sibling, lmTop, margin); }
    void Below(TWindow* sibling, int margin = 0) { Set(lmTop, lmBelow, sibling, lmBottom, margin); }
};

// X fixes a horizontal edge (left, right or centre), Width another one or the width; Y
// and Height the same vertically. A new metrics object keeps everything as it is.
struct TLayoutMetrics {
    TLayoutMetrics();
    void SetMeasurementUnits(TMeasurementUnits units);

    TEdgeConstraint X;
    TEdgeConstraint Y;
    TEdgeConstraint Width;
    TEdgeConstraint Height;
};

class TLayoutWindow : virtual public TWindow {
public:
    explicit TLayoutWindow(TWindow* parent, const char16_t* title = nullptr, TModule* module = nullptr);

    void SetChildLayoutMetrics(TWindow& child, const TLayoutMetrics& metrics);
    bool GetChildLayoutMetrics(const TWindow& child, TLayoutMetrics& metrics) const;
    bool RemoveChildLayoutMetrics(const TWindow& child);
    // Places the children that have metrics. Constraints that cannot be resolved (a
    // window that is not a sibling, or a cycle) keep the edge as it is.
    virtual void Layout();

protected:
    TLayoutWindow();
    void SetupWindow() override;
    void EvSize(UINT sizeType, const TSize& size) override;

private:
    struct Entry {
        TWindow* child;
        TLayoutMetrics metrics;
    };
    std::vector<Entry> m_entries;  // in the order they were set
};
