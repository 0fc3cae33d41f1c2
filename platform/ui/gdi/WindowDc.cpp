/*
 * Lets a DC draw on a widget outside its paint event by working on a picture of it. The
 * constructor takes that picture from a fresh snapshot or from the overlay an earlier DC left, and
 * the destructor compares the result with what was shown and stores the differing pixels in the
 * overlay, a transparent child that paints them. The overlay is the state shared between
 * successive DCs and is deleted once nothing differs from the base. Scrolling is separate: it
 * moves the widget's own pixels and works out the area laid bare.
 */
#include "platform/ui/gdi/WindowDc.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/gdi/internal/GdiState.h"

// The pixels that DCs outside painting changed, laid over a widget and its children.
class WindowDcOverlay : public QWidget {
public:
    explicit WindowDcOverlay(QWidget* target) : QWidget(target)
    {
        // Mouse events pass through to the widgets below, and the background stays unpainted so
        // that they remain visible.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("kymarDcOverlay"));
    }
    QImage base;       // the window as the first DC found it
    QImage composite;  // the window with what the DCs drew
    QImage changed;    // the pixels of composite that differ from base, others transparent
    qint64 changedCount = 0;  // how many pixels of changed are not transparent

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, changed);
    }
};

namespace {

using ui_detail::FromQRect;
using ui_detail::ToQRect;

// The class has no Q_OBJECT, so findChild can match it only as a QWidget and the object name does
// the real selection; it must equal the one set in the constructor. Searching direct children only
// keeps a child window's overlay from being taken for this widget's.
WindowDcOverlay* OverlayOf(QWidget* widget)
{
    return widget ? widget->findChild<WindowDcOverlay*>(QStringLiteral("kymarDcOverlay"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// On a scaled screen grab() returns more pixels than the widget has units. Scaling back makes one
// picture pixel one widget unit, which the size checks and region arithmetic here rely on. RGB32
// gives the four-byte pixels that the comparisons read as QRgb.
QImage Snapshot(QWidget* widget)
{
    QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.size() != widget->size())
        picture = picture.scaled(widget->size());
    return picture;
}

}  // namespace

struct TWindowSurfaceDC::Surface {
    // Becomes null if the widget is destroyed while the DC lives, and the destructor then has
    // nothing to update.
    QPointer<QWidget> widget;
    QImage base;
    // Drawing in place on the overlay's picture: the clip's pixels as they were.
    bool inPlace = false;
    std::vector<std::pair<QRect, QImage>> saved;
};

TWindowSurfaceDC::TWindowSurfaceDC(QWidget* widget, const TPoint& origin, const TRegion* clip)
    : m_surface(std::make_unique<Surface>())
{
    EnsureToolkit();
    m_surface->widget = widget;
    QImage start;
    WindowDcOverlay* overlay = OverlayOf(widget);
    if (overlay && overlay->base.size() != widget->size()) {
        delete overlay;  // drawn for another size of the window
        overlay = nullptr;
    }
    if (overlay && clip && !overlay->composite.isNull()) {
        // Only the clip can change: it alone is kept, and the picture is drawn on in place.
        m_surface->base = overlay->base;
        m_surface->inPlace = true;
        const QRect whole = overlay->composite.rect();
        for (const TRect& r : clip->Rects()) {
            QRect area = ToQRect(r).translated(origin.x, origin.y) & whole;
            if (!area.isEmpty())
                m_surface->saved.emplace_back(area, overlay->composite.copy(area));
        }
        // Moving the picture out avoids a full copy when drawing starts. The null composite left
        // behind tells other DCs that this one is drawing in place, until FinishInPlace returns
        // it.
        start = std::move(overlay->composite);
        overlay->composite = QImage();
    } else if (overlay) {
        m_surface->base = overlay->base;
        // While another DC draws on the picture in place, the window as first found.
        start = overlay->composite.isNull() ? overlay->base : overlay->composite;
    } else if (widget) {
        m_surface->base = Snapshot(widget);
        start = m_surface->base;
    } else {
        // Without a widget a single white pixel serves as the surface, so the DC still has a
        // painter; the destructor discards it.
        start = QImage(1, 1, QImage::Format_RGB32);
        start.fill(Qt::white);
    }
    state_->image = std::make_unique<QImage>(std::move(start));
    state_->device = state_->surface = state_->image.get();
    state_->ownedPainter = std::make_unique<QPainter>(state_->image.get());
    state_->painter = state_->ownedPainter.get();
    state_->viewportOrg = origin;
}

TWindowSurfaceDC::~TWindowSurfaceDC()
{
    // Painting has to end before the image is read, shared or moved.
    state_->ownedPainter.reset();
    state_->painter = nullptr;
    QWidget* widget = m_surface->widget;
    if (!widget || m_surface->base.isNull())
        return;
    const QImage& drawn = *state_->image;
    const QImage& base = m_surface->base;
    WindowDcOverlay* overlay = OverlayOf(widget);
    if (m_surface->inPlace && overlay) {
        FinishInPlace(*overlay);
        return;
    }
    const bool fresh = !overlay || overlay->changed.size() != drawn.size();
    // What the window showed before this DC: only the rows and spans that differ from it
    // are looked at, so a small change costs little on a large window.
    const QImage previous = fresh ? base : overlay->composite;
    QImage changed;
    qint64 count = 0;
    if (fresh) {
        changed = QImage(drawn.size(), QImage::Format_ARGB32);
        changed.fill(Qt::transparent);
    } else {
        // Taken out of the overlay so that this is the only reference; writing to a shared QImage
        // would copy all its pixels first.
        changed = std::move(overlay->changed);
        count = overlay->changedCount;
    }
    const int width = drawn.width();
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    QRect dirty;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* d = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* p = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
        if (std::memcmp(d, p, rowBytes) == 0)
            continue;
        // The first and last differing pixels, found a block at a time.
        constexpr int kBlock = 64;
        int first = 0;
        // With width 200 and changes in pixels 70 to 80, the scan from the left skips one block
        // and stops at 70. The scan from the right skips one block to 136, then steps back singly
        // to 80.
        while (first + kBlock <= width && std::memcmp(d + first, p + first, kBlock * sizeof(QRgb)) == 0)
            first += kBlock;
        while (first < width && d[first] == p[first])
            ++first;
        int last = width;
        while (last - kBlock > first && std::memcmp(d + last - kBlock, p + last - kBlock, kBlock * sizeof(QRgb)) == 0)
            last -= kBlock;
        --last;
        while (last > first && d[last] == p[last])
            --last;
        const auto* b = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        auto* c = reinterpret_cast<QRgb*>(changed.scanLine(y));
        for (int x = first; x <= last; ++x) {
            // The top byte is ignored because RGB32 does not use it. A changed pixel is stored
            // with full alpha, so even black is non-zero and zero can stand for "unchanged".
            const QRgb now = ((d[x] ^ b[x]) & 0x00FFFFFFu) ? (d[x] | 0xFF000000u) : 0u;
            // Adds 1 when a pixel starts to differ from the base, subtracts 1 when it returns to
            // it, and otherwise adds 0, so the total stays right without counting the whole image.
            count += (now != 0) - (c[x] != 0);
            c[x] = now;
        }
        dirty |= QRect(first, y, last - first + 1, 1);
    }
    if (count == 0) {
        delete overlay;  // everything drawn was drawn away
        return;
    }
    if (!overlay)
        overlay = new WindowDcOverlay(widget);
    overlay->base = base;
    overlay->composite = drawn;
    overlay->changed = std::move(changed);
    overlay->changedCount = count;
    if (overlay->geometry() != widget->rect())
        overlay->setGeometry(widget->rect());
    // Puts the overlay above child widgets that were added or raised since it was last shown.
    overlay->raise();
    overlay->show();
    if (fresh)
        overlay->update();
    else if (!dirty.isEmpty())
        overlay->update(dirty);
}

// Does the destructor's comparison for the saved clip rectangles only. Each saved copy starts at
// its own row 0, while the full pictures are addressed from the rectangle's position. Where
// rectangles overlap, the second pass finds the pixels already stored and adds nothing to the
// count.
void TWindowSurfaceDC::FinishInPlace(WindowDcOverlay& overlay)
{
    QImage& drawn = *state_->image;
    const QImage& base = m_surface->base;
    qint64 count = overlay.changedCount;
    QRect dirty;
    for (const auto& [area, before] : m_surface->saved) {
        for (int row = 0; row < area.height(); ++row) {
            const int y = area.top() + row;
            const auto* d = reinterpret_cast<const QRgb*>(drawn.constScanLine(y)) + area.left();
            const auto* p = reinterpret_cast<const QRgb*>(before.constScanLine(row));
            if (std::memcmp(d, p, size_t(area.width()) * sizeof(QRgb)) == 0)
                continue;
            const auto* b = reinterpret_cast<const QRgb*>(base.constScanLine(y)) + area.left();
            auto* c = reinterpret_cast<QRgb*>(overlay.changed.scanLine(y)) + area.left();
            for (int x = 0; x < area.width(); ++x) {
                const QRgb now = ((d[x] ^ b[x]) & 0x00FFFFFFu) ? (d[x] | 0xFF000000u) : 0u;
                count += (now != 0) - (c[x] != 0);
                c[x] = now;
            }
            dirty |= QRect(area.left(), y, area.width(), 1);
        }
    }
    overlay.composite = std::move(drawn);
    overlay.changedCount = count;
    if (count == 0) {
        // The reference is dead after this, so the method must return at once. The next DC then
        // takes a new snapshot of the window.
        delete &overlay;  // everything drawn was drawn away
        return;
    }
    if (!dirty.isEmpty())
        overlay.update(dirty);
}

namespace {

QWidget* ClientOf(HWND hwnd)
{
    ui_detail::WindowRec* rec = ui_detail::Find(hwnd);
    return rec ? rec->ClientWidget() : nullptr;
}

QWidget* WholeOf(HWND hwnd)
{
    ui_detail::WindowRec* rec = ui_detail::Find(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

// The base constructor is protected, so make_unique needs a class with a public one; WholeWindowDC
// exists for the same reason.
class ParentClipDC : public TWindowSurfaceDC {
public:
    ParentClipDC(QWidget* parent, const TPoint& origin) : TWindowSurfaceDC(parent, origin) {}
};

class WholeWindowDC : public TWindowSurfaceDC {
public:
    explicit WholeWindowDC(QWidget* widget) : TWindowSurfaceDC(widget, TPoint()) {}
};

}  // namespace

TClientDC::TClientDC(HWND hwnd) : TWindowSurfaceDC(ClientOf(hwnd), TPoint()) {}

TClientDC::TClientDC(HWND hwnd, const TRegion& clip) : TWindowSurfaceDC(ClientOf(hwnd), TPoint(), &clip)
{
    // Only the clip's pixels are saved and compared at the end, so drawing has to be held inside
    // it.
    SelectClipRgn(&clip);
}

TWindowDC::TWindowDC(HWND hwnd) : TWindowSurfaceDC(WholeOf(hwnd), TPoint()) {}

std::unique_ptr<TDC> GetDCEx(HWND hwnd, const TRegion* clip, DWORD flags)
{
    QWidget* client = ClientOf(hwnd);
    if (!client)
        return nullptr;
    std::unique_ptr<TDC> dc;
    // DCX_WINDOW wins over DCX_PARENTCLIP, and a client widget without a parent falls through to
    // the plain client DC.
    if (flags & DCX_WINDOW) {
        dc = std::make_unique<WholeWindowDC>(WholeOf(hwnd));
    } else if ((flags & DCX_PARENTCLIP) && client->parentWidget()) {
        QWidget* parent = client->parentWidget();
        QPoint at = client->mapTo(parent, QPoint(0, 0));
        dc = std::make_unique<ParentClipDC>(parent, TPoint(at.x(), at.y()));
    } else {
        dc = std::make_unique<TClientDC>(hwnd);
    }
    if (clip)
        dc->SelectClipRgn(clip);
    return dc;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, TRegion* update, RECT* updateRect,
                   UINT flags)
{
    QWidget* widget = ClientOf(hwnd);
    if (!widget)
        return ERROR;
    QRect area = scroll ? ToQRect(TRect(*scroll)) : widget->rect();
    if (clip)
        area &= ToQRect(TRect(*clip));
    // Covered is what the moved area still overlaps of itself; the rest is laid bare. Moving a 100
    // by 100 area by dy = -10 covers rows 0 to 89 and uncovers rows 90 to 99.
    QRegion covered = QRegion(area.translated(dx, dy)) & QRegion(area);
    QRegion uncovered = QRegion(area) - covered;
    if (dx || dy) {
        // QWidget::scroll without a rectangle moves the child widgets as well, while the form with
        // one moves pixels only. That is why the flag has effect only when neither rectangle is
        // given.
        if (!scroll && !clip && (flags & SW_SCROLLCHILDREN))
            widget->scroll(dx, dy);
        else
            widget->scroll(dx, dy, area);
        if (flags & SW_INVALIDATE)
            widget->update(uncovered);
    }
    if (update) {
        *update = TRegion();
        for (const QRect& r : uncovered)
            update->Add(FromQRect(r));
    }
    if (updateRect)
        *updateRect = FromQRect(uncovered.boundingRect());
    return ui_detail::KindOf(uncovered);
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip)
{
    UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN);
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR;
}
