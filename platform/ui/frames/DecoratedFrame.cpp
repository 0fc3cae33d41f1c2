/*
 * Lays out a frame's decorations and client window by metrics that tie each to its neighbour.
 * Arrange rebuilds the metrics from the list of decorations, and Layout then applies them.
 * Inserting a decoration, changing the client and setting up the window do both steps; a mere
 * change of size needs only Layout, which the base frame reaches through LayoutClient.
 */
#include "platform/ui/frames/DecoratedFrame.h"

TDecoratedFrame::TDecoratedFrame() = default;

TDecoratedFrame::TDecoratedFrame(TWindow* parent, const char16_t* title, TWindow* clientWnd, bool trackMenuSelection,
                                 TModule* module)
    : TWindow(parent, title, module), TFrameWindow(parent, title, clientWnd, false, module)
{
    Init(parent, title, module);
    InitFrame(clientWnd, false);
    InitDecorated(trackMenuSelection);
}

void TDecoratedFrame::InitDecorated(bool trackMenuSelection)
{
    if (m_decoratedInitialised)
        return;
    m_decoratedInitialised = true;
    m_trackMenuSelection = trackMenuSelection;
    // A client passed to the TFrameWindow constructor was set by the base's SetClientWindow, as
    // virtual calls made there do not reach this class. It gets its metrics here.
    Arrange();
}

void TDecoratedFrame::Insert(TWindow& decoration, TLocation location)
{
    decoration.Attr.Style = (decoration.Attr.Style & ~WS_POPUP) | WS_CHILD | WS_VISIBLE;
    decoration.SetParent(this);
    // The order in this list is the stacking order: an earlier decoration lies nearer to its edge.
    m_decorations.push_back({&decoration, location});
    if (GetHandle() && !decoration.GetHandle())
        decoration.Create();
    Arrange();
    Layout();
}

TWindow* TDecoratedFrame::SetClientWindow(TWindow* client)
{
    // Fetched before the base call, which replaces the client. Its metrics go too, or the layout
    // would still place the old window.
    TWindow* previous = GetClientWindow();
    if (previous)
        RemoveChildLayoutMetrics(*previous);
    TFrameWindow::SetClientWindow(client);
    Arrange();
    Layout();
    return previous;
}

void TDecoratedFrame::Arrange()
{
    // Each decoration hangs from the previous one on its edge (or the parent's edge);
    // decorations keep their own height (top, bottom) or width (left, right).
    TWindow* lastTop = nullptr;
    TWindow* lastBottom = nullptr;
    TWindow* lastLeft = nullptr;
    TWindow* lastRight = nullptr;
    std::vector<TWindow*> sides;
    for (const Decoration& d : m_decorations) {
        TLayoutMetrics m;
        switch (d.location) {
        case Top:
            m.X.SameAs(lmParent, lmLeft);
            m.Width.SameAs(lmParent, lmRight);
            if (lastTop)
                m.Y.Below(lastTop);
            else
                m.Y.SameAs(lmParent, lmTop);
            m.Height.AsIs(lmHeight);
            lastTop = d.window;
            break;
        case Bottom:
            m.X.SameAs(lmParent, lmLeft);
            // The width is fixed through the right edge, just as a height below may be fixed
            // through the bottom edge.
            m.Width.SameAs(lmParent, lmRight);
            if (lastBottom)
                m.Height.Above(lastBottom);
            else
                m.Height.SameAs(lmParent, lmBottom);
            // The bottom edge is already tied, so the window's own height determines where its top
            // lies.
            m.Y.AsIs(lmHeight);
            lastBottom = d.window;
            break;
        case Left:
        case Right:
            sides.push_back(d.window);
            // Side windows wait for the second loop, since lastTop and lastBottom are final only
            // when the whole list has been read.
            continue;
        }
        SetChildLayoutMetrics(*d.window, m);
    }
    // The side decorations run between the top and bottom ones.
    auto spanVertically = [&](TLayoutMetrics& m) {
        if (lastTop)
            m.Y.Below(lastTop);
        else
            m.Y.SameAs(lmParent, lmTop);
        if (lastBottom)
            m.Height.Above(lastBottom);
        else
            m.Height.SameAs(lmParent, lmBottom);
    };
    for (const Decoration& d : m_decorations) {
        if (d.location != Left && d.location != Right)
            continue;
        TLayoutMetrics m;
        spanVertically(m);
        if (d.location == Left) {
            if (lastLeft)
                m.X.RightOf(lastLeft);
            else
                m.X.SameAs(lmParent, lmLeft);
            m.Width.AsIs(lmWidth);
            lastLeft = d.window;
        } else {
            if (lastRight)
                m.Width.LeftOf(lastRight);
            else
                m.Width.SameAs(lmParent, lmRight);
            m.X.AsIs(lmWidth);
            lastRight = d.window;
        }
        SetChildLayoutMetrics(*d.window, m);
    }
    TWindow* client = GetClientWindow();
    if (!client)
        return;
    TLayoutMetrics m;
    spanVertically(m);
    if (lastLeft)
        m.X.RightOf(lastLeft);
    else
        m.X.SameAs(lmParent, lmLeft);
    if (lastRight)
        m.Width.LeftOf(lastRight);
    else
        m.Width.SameAs(lmParent, lmRight);
    SetChildLayoutMetrics(*client, m);
}

void TDecoratedFrame::SetupWindow()
{
    TFrameWindow::SetupWindow();
    Arrange();
    Layout();
}

void TDecoratedFrame::EvSize(UINT sizeType, const TSize& size)
{
    // The base calls LayoutClient unless the frame is minimised, and that is overridden below, so
    // nothing more is needed here.
    TFrameWindow::EvSize(sizeType, size);
}

// Replaces the base's version, which would stretch the client over the whole client area and so
// over the decorations.
void TDecoratedFrame::LayoutClient()
{
    if (GetHandle())
        Layout();
}
