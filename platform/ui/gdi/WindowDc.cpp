#include "platform/ui/gdi/WindowDc.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "platform/ui/Application.h"
#include "platform/ui/gdi/internal/GdiState.h"

namespace {

using ui_detail::FromQRect;
using ui_detail::ToQRect;

// The pixels that DCs outside painting changed, laid over a widget and its children.
class DcOverlay : public QWidget {
public:
    explicit DcOverlay(QWidget* target) : QWidget(target)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("kymarDcOverlay"));
    }
    QImage base;       // the window as the first DC found it
    QImage composite;  // the window with what the DCs drew
    QImage changed;    // the pixels of composite that differ from base, others transparent

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, changed);
    }
};

DcOverlay* OverlayOf(QWidget* widget)
{
    return widget ? widget->findChild<DcOverlay*>(QStringLiteral("kymarDcOverlay"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QImage Snapshot(QWidget* widget)
{
    QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.size() != widget->size())
        picture = picture.scaled(widget->size());
    return picture;
}

}  // namespace

struct TWindowSurfaceDC::Surface {
    QPointer<QWidget> widget;
    QImage base;
};

TWindowSurfaceDC::TWindowSurfaceDC(QWidget* widget, const TPoint& origin) : m_surface(std::make_unique<Surface>())
{
    EnsureToolkit();
    m_surface->widget = widget;
    QImage start;
    DcOverlay* overlay = OverlayOf(widget);
    if (overlay && overlay->base.size() != widget->size()) {
        delete overlay;  // drawn for another size of the window
        overlay = nullptr;
    }
    if (overlay) {
        m_surface->base = overlay->base;
        start = overlay->composite;
    } else if (widget) {
        m_surface->base = Snapshot(widget);
        start = m_surface->base;
    } else {
        start = QImage(1, 1, QImage::Format_RGB32);
        start.fill(Qt::white);
    }
    state_->image = std::make_unique<QImage>(start);
    state_->device = state_->surface = state_->image.get();
    state_->ownedPainter = std::make_unique<QPainter>(state_->image.get());
    state_->painter = state_->ownedPainter.get();
    state_->viewportOrg = origin;
}

TWindowSurfaceDC::~TWindowSurfaceDC()
{
    state_->ownedPainter.reset();
    state_->painter = nullptr;
    QWidget* widget = m_surface->widget;
    if (!widget || m_surface->base.isNull())
        return;
    const QImage& drawn = *state_->image;
    const QImage& base = m_surface->base;
    QImage changed(drawn.size(), QImage::Format_ARGB32);
    changed.fill(Qt::transparent);
    bool any = false;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* d = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        auto* c = reinterpret_cast<QRgb*>(changed.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if ((d[x] ^ b[x]) & 0x00FFFFFFu) {
                c[x] = d[x] | 0xFF000000u;
                any = true;
            }
    }
    DcOverlay* overlay = OverlayOf(widget);
    if (!any) {
        delete overlay;  // everything drawn was drawn away
        return;
    }
    if (!overlay)
        overlay = new DcOverlay(widget);
    overlay->base = base;
    overlay->composite = drawn;
    overlay->changed = changed;
    overlay->setGeometry(widget->rect());
    overlay->raise();
    overlay->show();
    overlay->update();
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

TWindowDC::TWindowDC(HWND hwnd) : TWindowSurfaceDC(WholeOf(hwnd), TPoint()) {}

std::unique_ptr<TDC> GetDCEx(HWND hwnd, const TRegion* clip, DWORD flags)
{
    QWidget* client = ClientOf(hwnd);
    if (!client)
        return nullptr;
    std::unique_ptr<TDC> dc;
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
    QRegion covered = QRegion(area.translated(dx, dy)) & QRegion(area);
    QRegion uncovered = QRegion(area) - covered;
    if (dx || dy) {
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
