/*
 * Draws and runs a small frame whose caption, border and close box are painted by its own widget
 * instead of the desktop. MakeNative builds that widget with a separate inner widget as the client
 * area, so window contents never overlap the caption. Mouse input on the caption moves the widget
 * directly, while closing is sent to the window as WM_CLOSE. The rectangle getters ask the same
 * widget, so they agree with what is painted and hit.
 */
#include "platform/ui/frames/FloatingFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

constexpr int kBorder = 1;
constexpr int kSmallestCaption = 8;
constexpr int kWholeInPercent = 100;
constexpr int kDefaultWidth = 200;
constexpr int kDefaultHeight = 150;
constexpr int kTextMargin = 3;

// The whole floating frame: its caption band, its border and its client area.
class FloatingWidget : public QWidget {
public:
    FloatingWidget(QWidget* owner, int captionHeight, bool closeBox)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_caption(captionHeight), m_closeBox(closeBox)
    {
        m_client = new HostWidget(this, Qt::Widget, false);
    }
    HostWidget* Client() const { return m_client; }
    QRect CaptionRect() const { return QRect(kBorder, kBorder, width() - 2 * kBorder, m_caption); }
    QRect CloseBoxRect() const
    {
        // An empty rectangle contains no point and has no width, so clicks never hit it and the
        // caption text gets its room.
        if (!m_closeBox)
            return {};
        int side = m_caption - 2;
        QRect caption = CaptionRect();
        // QRect::right() is the last column inside the rectangle. With a width of 200 and a
        // caption of 20 the caption ends at column 198, and the box of side 18 covers 180 to 197,
        // leaving one pixel free.
        return QRect(caption.right() - side, caption.top() + 1, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        bool active = isActiveWindow();
        // The whole widget gets the frame colour first; what the caption and client leave
        // uncovered is the border.
        p.fillRect(rect(), ToQColor(GetSysColor(COLOR_WINDOWFRAME)));
        p.fillRect(CaptionRect(), ToQColor(GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)));
        QColor text = ToQColor(GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        QFont font = p.font();
        font.setPixelSize(std::max(kSmallestCaption - 2, m_caption - 2));
        p.setFont(font);
        p.setPen(text);
        QRect textRect = CaptionRect().adjusted(kTextMargin, 0, -(CloseBoxRect().width() + kTextMargin), 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
        if (m_closeBox) {
            QRect box = CloseBoxRect().adjusted(2, 2, -2, -2);
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
        }
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // A 200 by 150 frame with a caption of 20 leaves a client of 198 by 128 at (1, 21). The
        // lower bound of 0 keeps sizes from going negative in a very small frame.
        m_client->setGeometry(kBorder, kBorder + m_caption, std::max(0, width() - 2 * kBorder),
                              std::max(0, height() - m_caption - 2 * kBorder));
        if (WindowRec* rec = FindByWidget(this); rec && rec->widget == this)
            UserResized(*rec, rec->lastGeometry);
    }
    void moveEvent(QMoveEvent* e) override
    {
        QWidget::moveEvent(e);
        if (WindowRec* rec = FindByWidget(this); rec && rec->widget == this)
            NoteMoved(*rec);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        QPoint at = e->position().toPoint();
        if (e->button() != Qt::LeftButton || !CaptionRect().contains(at))
            return QWidget::mousePressEvent(e);
        // The close box lies inside the caption, so it is tested before a drag can start. The
        // press only arms it; the release decides.
        if (CloseBoxRect().contains(at)) {
            m_closing = true;
            return;
        }
        // The distance from the frame's corner to the mouse stays fixed during the drag. Pressed
        // at (310, 205) on a frame at (300, 200) it is (10, 5), so a mouse at (350, 225) puts the
        // frame at (340, 220).
        m_dragFrom = e->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_dragging)
            move(e->globalPosition().toPoint() - m_dragFrom);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_dragging = false;
        // Leaving the box before letting go cancels the close.
        bool close = m_closing && CloseBoxRect().contains(e->position().toPoint());
        m_closing = false;
        if (!close)
            return;
        if (WindowRec* rec = FindByWidget(this))
            GuardedSend(rec->handle, WM_CLOSE, 0, 0);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // Ignored so that Qt does not hide the widget by itself; the window's WM_CLOSE handling
        // decides.
        e->ignore();
        if (WindowRec* rec = FindByWidget(this))
            GuardedSend(rec->handle, WM_CLOSE, 0, 0);
    }
    // The caption is painted here, so a new title or a change of activation needs a repaint to
    // show.
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::ActivationChange || e->type() == QEvent::WindowTitleChange)
            update();
    }

private:
    HostWidget* m_client;
    int m_caption;
    bool m_closeBox;
    bool m_dragging = false;
    bool m_closing = false;
    QPoint m_dragFrom;
};

// Null before the window is made, or when its widget is of another kind.
FloatingWidget* WidgetOf(const TWindow& window)
{
    WindowRec* rec = ui_detail::Find(window.GetHandle());
    return rec ? dynamic_cast<FloatingWidget*>(rec->widget.data()) : nullptr;
}

TRect ToTRect(const QRect& r) { return TRect(TPoint(r.left(), r.top()), TSize(r.width(), r.height())); }

}  // namespace

void TTinyCaption::EnableTinyCaption(int heightPercent, bool closeBox)
{
    m_heightPercent = heightPercent;
    m_closeBox = closeBox;
}

int TTinyCaption::GetCaptionHeight() const
{
    // Integer division rounds down: 58 percent of 20 pixels is 11. For a normal caption of 10 it
    // would be 5, so the minimum of 8 applies.
    return std::max(kSmallestCaption, GetSystemMetrics(SM_CYCAPTION) * m_heightPercent / kWholeInPercent);
}

TFloatingFrame::TFloatingFrame() = default;

TFloatingFrame::TFloatingFrame(TWindow* parent, const char16_t* title, TWindow* clientWnd, bool shrinkToClient,
                               int captionHeight, bool popupPalette, TModule* module)
    : TWindow(parent, title, module), TFrameWindow(parent, title, clientWnd, shrinkToClient, module), m_popupPalette(popupPalette)
{
    Init(parent, title, module);
    InitFrame(clientWnd, shrinkToClient);
    EnableTinyCaption(captionHeight, true);
    // Set after InitFrame, which fills in the style, position and size of an ordinary overlapped
    // frame.
    Attr.Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_BORDER;
    Attr.ExStyle |= WS_EX_TOOLWINDOW;
    Attr.W = kDefaultWidth;
    Attr.H = kDefaultHeight;
}

// Unlike the base's version this makes no menu bar, so m_menuBar stays null and a menu given to
// the frame is kept but not shown.
bool TFloatingFrame::MakeNative(NativeWindow& native)
{
    // Owned by the parent's top-level window, it stays above it.
    QWidget* owner = nullptr;
    if (TWindow* parent = GetParentO())
        if (WindowRec* rec = ui_detail::Find(parent->GetHandle()); rec && rec->widget)
            owner = rec->widget->window();
    auto* widget = new FloatingWidget(owner, GetCaptionHeight(), HasCloseBox());
    widget->setWindowTitle(ToQString(GetCaption()));
    native.widget = widget;
    native.client = widget->Client();
    return true;
}

TRect TFloatingFrame::GetCaptionRect() const
{
    FloatingWidget* w = WidgetOf(*this);
    return w ? ToTRect(w->CaptionRect()) : TRect();
}

TRect TFloatingFrame::GetCloseBoxRect() const
{
    FloatingWidget* w = WidgetOf(*this);
    return w ? ToTRect(w->CloseBoxRect()) : TRect();
}
