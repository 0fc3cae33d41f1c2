#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

constexpr char kHandleProperty[] = "kymarHwnd";

struct HandleTable {
    std::mutex mutex;
    std::map<uintptr_t, std::unique_ptr<WindowRec>> recs;  // handle order = creation order
    uintptr_t next = 0x10000;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // outlives every static window object
    return *table;
}

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

// A posted window message, delivered on the user-interface thread.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    PostedMessageEvent(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
        : QEvent(EventType()), hwnd(hwnd), msg(msg), wParam(w), lParam(l) {}
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Receives posted messages and the timers of every window.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != PostedMessageEvent::EventType())
            return QObject::event(e);
        auto* posted = static_cast<PostedMessageEvent*>(e);
        ::SendMessage(posted->hwnd, posted->msg, posted->wParam, posted->lParam);
        return true;
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Timer)
            return false;
        WindowRec* rec = FindByWidget(watched);
        if (!rec)
            return false;
        auto found = rec->timers.find(static_cast<QTimerEvent*>(e)->timerId());
        if (found == rec->timers.end())
            return false;
        ::SendMessage(rec->handle, WM_TIMER, found->second, 0);
        return true;
    }
};

Dispatcher& TheDispatcher()
{
    static Dispatcher* dispatcher = [] {
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return *dispatcher;
}

// The widget of a plain window or a dialog: painting and closing go to its TWindow.
class HostWidget : public QWidget {
public:
    HostWidget(QWidget* parent, Qt::WindowFlags flags, bool dialog) : QWidget(parent, flags), dialog_(dialog) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        WindowRec* rec = FindByWidget(this);
        if (!rec || !rec->owner)
            return;
        QPainter painter(this);
        PainterDC dc(painter, *this);
        QRect r = e->rect();
        TRect rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        WindowRec::Paint(rec->owner, dc, rect);
    }
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (WindowRec* rec = FindByWidget(this))
            ::SendMessage(rec->handle, WM_CLOSE, 0, 0);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        WindowRec* rec = FindByWidget(this);
        if (dialog_ && rec && e->key() == Qt::Key_Escape) {
            ::SendMessage(rec->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    bool dialog_;
};

// A bar gauge drawn the way the system's gauge looks: a sunken frame and a filled part.
class GaugeWidget : public QWidget {
public:
    using QWidget::QWidget;
    int minValue = 0;
    int maxValue = 100;
    int value = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect all = rect();
        p.fillRect(all, QColor(0xFF, 0xFF, 0xFF));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(all.adjusted(0, 0, -1, -1));
        QRect inner = all.adjusted(1, 1, -1, -1);
        int span = std::max(1, maxValue - minValue);
        int v = std::clamp(value, minValue, maxValue) - minValue;
        int fill = int(int64_t(inner.width()) * v / span);
        COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
        p.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()),
                   QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
};

bool IsGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

WindowRec* Find(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.recs.find(Key(hwnd));
    return found == table.recs.end() ? nullptr : found->second.get();
}

WindowRec* FindByWidget(const QObject* widget)
{
    if (!widget)
        return nullptr;
    QVariant v = widget->property(kHandleProperty);
    if (!v.isValid())
        return nullptr;
    return Find(reinterpret_cast<HWND>(v.value<quintptr>()));
}

HWND Register(std::unique_ptr<WindowRec> rec)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    HWND hwnd = reinterpret_cast<HWND>(table.next);
    table.next += 4;
    rec->handle = hwnd;
    if (rec->widget)
        rec->widget->setProperty(kHandleProperty, QVariant::fromValue<quintptr>(Key(hwnd)));
    table.recs.emplace(Key(hwnd), std::move(rec));
    return hwnd;
}

void Unregister(HWND hwnd)
{
    std::unique_ptr<WindowRec> gone;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.recs.find(Key(hwnd));
    if (found == table.recs.end())
        return;
    gone = std::move(found->second);
    table.recs.erase(found);
}

std::vector<HWND> AllHandles()
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    std::vector<HWND> out;
    for (auto& [key, rec] : table.recs)
        out.push_back(rec->handle);
    return out;
}

QString ToQString(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

QString ToQString(const char16_t* text, int count)
{
    if (!text)
        return {};
    return QString::fromUtf16(text, count);
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

}  // namespace ui_detail

using namespace ui_detail;

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    int64_t product = int64_t(number) * numerator;
    int64_t half = std::abs(int64_t(denominator)) / 2;
    int64_t q = (product >= 0) == (denominator > 0) ? (std::abs(product) + half) / std::abs(int64_t(denominator))
                                                     : -((std::abs(product) + half) / std::abs(int64_t(denominator)));
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return int(q);
}

// ---- TWindow -------------------------------------------------------------------------

TWindow::TWindow(TWindow* parent, const char16_t* title, TModule* module)
    : parent_(parent), module_(module), title_(title ? title : u"")
{
    if (!module_)
        module_ = parent ? parent->module_ : GetApplicationObject();
    if (parent_)
        parent_->children_.push_back(this);
}

TWindow::TWindow(HWND handle, TModule* module) : module_(module), handle_(handle), alias_(true)
{
    if (!module_)
        module_ = GetApplicationObject();
}

TWindow::~TWindow()
{
    if (handle_ && !alias_)
        Destroy();
    for (TWindow* child : children_)
        child->parent_ = nullptr;
    if (parent_)
        std::erase(parent_->children_, this);
}

TApplication* TWindow::GetApplication() const { return GetApplicationObject(); }

TWindow* TWindow::FromHandle(HWND handle)
{
    WindowRec* rec = Find(handle);
    return rec ? rec->owner : nullptr;
}

bool TWindow::IsWindow() const { return ::IsWindow(handle_); }

HWND TWindow::GetParentH() const { return ::GetParent(handle_); }

bool TWindow::Create()
{
    if (handle_)
        return true;
    return CreateNative(parent_ ? parent_->handle_ : nullptr);
}

bool TWindow::CreateNative(HWND parentHandle)
{
    EnsureToolkit();
    TheDispatcher();
    WindowRec* parentRec = Find(parentHandle);
    bool child = (Attr.Style & WS_CHILD) != 0;
    QWidget* qtParent = child && parentRec ? parentRec->widget.data() : nullptr;
    if (child && !qtParent)
        return false;

    std::u16string cls = GetClassName();
    QString text = ToQString(title_);
    QWidget* widget = nullptr;
    if (cls == kButtonClass) {
        QAbstractButton* button = (Attr.Style & 0xF) == BS_AUTOCHECKBOX ? static_cast<QAbstractButton*>(new QCheckBox(text, qtParent))
                                                                        : new QPushButton(text, qtParent);
        widget = button;
    } else if (cls == kStaticClass) {
        auto* label = new QLabel(text, qtParent);
        label->setWordWrap(true);
        label->setAlignment(((Attr.Style & 0x3) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        widget = label;
    } else if (cls == kEditClass) {
        widget = new QLineEdit(text, qtParent);
    } else if (cls == kGaugeClass) {
        widget = new GaugeWidget(qtParent);
    } else {
        bool dialog = cls == u"#32770";
        Qt::WindowFlags flags = child ? Qt::Widget : (dialog ? Qt::Dialog : Qt::Window);
        widget = new HostWidget(qtParent, flags, dialog);
        widget->setWindowTitle(text);
        widget->setAutoFillBackground(true);
    }
    widget->setGeometry(Attr.X, Attr.Y, std::max(0, Attr.W), std::max(0, Attr.H));
    if (Attr.Style & WS_DISABLED)
        widget->setEnabled(false);
    widget->installEventFilter(&TheDispatcher());

    auto rec = std::make_unique<WindowRec>();
    rec->widget = widget;
    rec->owner = this;
    rec->parent = parentHandle;
    rec->style = Attr.Style & ~WS_VISIBLE;
    rec->id = Attr.Id;
    rec->className = cls;
    handle_ = Register(std::move(rec));

    HWND self = handle_;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked, [self]() {
            WindowRec* r = Find(self);
            if (r && r->parent)
                ::SendMessage(r->parent, WM_COMMAND, MAKEWPARAM(WORD(r->id), BN_CLICKED), reinterpret_cast<LPARAM>(self));
        });
    }
    QObject::connect(widget, &QObject::destroyed, [self]() {
        WindowRec* r = Find(self);
        if (!r)
            return;
        TWindow* owner = r->owner;
        Unregister(self);
        if (owner)
            WindowRec::ForgetOwner(owner);
    });

    for (TWindow* c : children_)
        if (!c->handle_)
            c->CreateNative(handle_);
    SetupWindow();
    if (handle_ && (Attr.Style & WS_VISIBLE))
        Show(SW_SHOW);
    return handle_ != nullptr;
}

void TWindow::NativeDestroyed() { handle_ = nullptr; }

void TWindow::Destroy(int)
{
    if (!handle_)
        return;
    if (alias_) {
        ::DestroyWindow(handle_);
        handle_ = nullptr;
        return;
    }
    CleanupWindow();
    for (TWindow* c : children_)
        c->Destroy();
    HWND self = handle_;
    handle_ = nullptr;
    WindowRec* rec = Find(self);
    if (!rec)
        return;
    QPointer<QWidget> widget = rec->widget;
    rec->owner = nullptr;
    Unregister(self);
    if (widget) {
        widget->hide();
        widget->setProperty("kymarHwnd", QVariant());
        // Later, as the destroyed window may be the sender of the event being handled.
        widget->deleteLater();
    }
}

void TWindow::CloseWindow(int retVal)
{
    if (CanClose())
        Destroy(retVal);
}

LRESULT TWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(handle_, msg, wParam, lParam); }

bool TWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(handle_, msg, wParam, lParam); }

LRESULT TWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        EvCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        EvTimer(UINT(wParam));
        return 0;
    case WM_CLOSE:
        EvClose();
        return 0;
    default:
        return DefaultProcessing(msg, wParam, lParam);
    }
}

LRESULT TWindow::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRec* rec = Find(handle_);
    if (!rec || !rec->widget)
        return 0;
    QWidget* w = rec->widget;
    switch (msg) {
    case WM_SETTEXT: {
        QString text = ToQString(reinterpret_cast<const char16_t*>(lParam));
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(text);
        else
            w->setWindowTitle(text);
        return TRUE;
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(::GetWindowText(handle_).size());
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out || wParam == 0)
            return 0;
        std::u16string text = ::GetWindowText(handle_);
        size_t n = std::min<size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), n, out);
        out[n] = 0;
        return LRESULT(n);
    }
    case BM_CLICK:
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->click();
        return 0;
    case BM_GETCHECK:
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->isChecked() ? 1 : 0;
        return 0;
    case BM_SETCHECK:
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setChecked(wParam == 1);
        return 0;
    case PBM_SETRANGE:
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w)) {
            gauge->minValue = LOWORD(uintptr_t(lParam));
            gauge->maxValue = HIWORD(uintptr_t(lParam));
            gauge->update();
        }
        return 0;
    case PBM_SETPOS:
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w)) {
            int old = gauge->value;
            gauge->value = int(wParam);
            gauge->update();
            return old;
        }
        return 0;
    case PBM_GETPOS:
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w))
            return gauge->value;
        return 0;
    case WM_CLOSE:
        Destroy();
        return 0;
    default:
        return 0;
    }
}

void TWindow::SetupWindow() {}
void TWindow::CleanupWindow() {}
void TWindow::Paint(TDC&, bool, TRect&) {}
void TWindow::EvCommand(UINT, HWND, UINT) {}
void TWindow::EvTimer(UINT) {}
void TWindow::EvClose() { CloseWindow(); }

void TWindow::SetCaption(const char16_t* title)
{
    title_ = title ? title : u"";
    if (handle_)
        ::SetWindowText(handle_, title_.c_str());
}

std::u16string TWindow::GetCaption() const { return handle_ ? ::GetWindowText(handle_) : title_; }
bool TWindow::Show(int cmdShow) { return ::ShowWindow(handle_, cmdShow); }
bool TWindow::IsWindowVisible() const { return ::IsWindowVisible(handle_); }
bool TWindow::EnableWindow(bool enable) { return ::EnableWindow(handle_, enable); }
bool TWindow::IsWindowEnabled() const { return ::IsWindowEnabled(handle_); }

TRect TWindow::GetWindowRect() const
{
    TRect r;
    ::GetWindowRect(handle_, &r);
    return r;
}

TRect TWindow::GetClientRect() const
{
    TRect r;
    ::GetClientRect(handle_, &r);
    return r;
}

bool TWindow::SetWindowPos(HWND insertAfter, int x, int y, int w, int h, UINT flags)
{
    return ::SetWindowPos(handle_, insertAfter, x, y, w, h, flags);
}

bool TWindow::MoveWindow(const TRect& rect, bool)
{
    return ::SetWindowPos(handle_, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindow::Invalidate(bool)
{
    if (WindowRec* rec = Find(handle_); rec && rec->widget)
        rec->widget->update();
}

void TWindow::UpdateWindow()
{
    if (WindowRec* rec = Find(handle_); rec && rec->widget)
        rec->widget->repaint();
}

HWND TWindow::GetDlgItem(int childId) const { return ::GetDlgItem(handle_, childId); }

TWindow* TWindow::ChildWithId(int childId) const { return FromHandle(GetDlgItem(childId)); }

bool TWindow::SetDlgItemText(int childId, const char16_t* text) const { return ::SetWindowText(GetDlgItem(childId), text); }

std::u16string TWindow::GetDlgItemText(int childId) const { return ::GetWindowText(GetDlgItem(childId)); }

UINT_PTR TWindow::SetTimer(UINT_PTR timerId, UINT elapseMs) { return ::SetTimer(handle_, timerId, elapseMs); }

bool TWindow::KillTimer(UINT_PTR timerId) { return ::KillTimer(handle_, timerId); }

int TWindow::GetId() const
{
    WindowRec* rec = Find(handle_);
    return rec ? rec->id : Attr.Id;
}

// ---- handle functions ----------------------------------------------------------------

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsGuiThread()) {
        // A send from another thread waits for the user-interface thread to handle it.
        LRESULT result = 0;
        QMetaObject::invokeMethod(
            &TheDispatcher(), [&] { result = SendMessage(hwnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
        return result;
    }
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return 0;
    if (rec->owner)
        return rec->owner->WindowProc(msg, wParam, lParam);
    return 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!QCoreApplication::instance() || !Find(hwnd))
        return FALSE;
    QCoreApplication::postEvent(&TheDispatcher(), new PostedMessageEvent(hwnd, msg, wParam, lParam));
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    bool wasDisabled = !rec->widget->isEnabled();
    rec->widget->setEnabled(enable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec && rec->widget && rec->widget->isEnabled();
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    bool wasVisible = rec->widget->isVisible();
    switch (cmdShow) {
    case SW_HIDE:
        rec->widget->hide();
        break;
    case SW_MINIMIZE:
        rec->widget->showMinimized();
        break;
    case SW_RESTORE:
        rec->widget->showNormal();
        break;
    case SW_SHOWNOACTIVATE:
        rec->widget->setAttribute(Qt::WA_ShowWithoutActivating);
        rec->widget->show();
        break;
    default:
        rec->widget->show();
        break;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec && rec->widget && rec->widget->isVisible();
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    QWidget* w = rec->widget;
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // The size given is the outer size, frame included.
        QSize frame = w->isWindow() ? w->frameGeometry().size() - w->geometry().size() : QSize();
        w->resize(std::max(0, cx - frame.width()), std::max(0, cy - frame.height()));
    }
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    if (!(flags & SWP_NOZORDER) && w->isWindow())
        w->raise();
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget || !rect)
        return FALSE;
    QWidget* w = rec->widget;
    QRect g = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = TRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget || !rect)
        return FALSE;
    *rect = TRect(0, 0, rec->widget->width(), rec->widget->height());
    return TRUE;
}

namespace {

// The screen position of a window's client origin; false for an invalid handle.
bool ClientOrigin(HWND hwnd, QPoint& origin)
{
    if (!hwnd) {
        origin = QPoint(0, 0);
        return true;
    }
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return false;
    origin = rec->widget->mapToGlobal(QPoint(0, 0));
    return true;
}

} // namespace

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    QPoint a, b;
    if (!ClientOrigin(from, a) || !ClientOrigin(to, b))
        return 0;
    const int dx = a.x() - b.x();
    const int dy = a.y() - b.y();
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int(MAKELONG(WORD(dx), WORD(dy)));
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    if (!hwnd || !point || !Find(hwnd))
        return FALSE;
    MapWindowPoints(nullptr, hwnd, point, 1);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    if (!hwnd || !point || !Find(hwnd))
        return FALSE;
    MapWindowPoints(hwnd, nullptr, point, 1);
    return TRUE;
}

LONG GetWindowLong(HWND hwnd, int index)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return 0;
    if (index == GWL_ID)
        return rec->id;
    if (index != GWL_STYLE)
        return 0;
    DWORD style = rec->style;
    if (rec->widget && rec->widget->isVisible())
        style |= WS_VISIBLE;
    if (rec->widget && !rec->widget->isEnabled())
        style |= WS_DISABLED;
    return LONG(style);
}

HWND GetParent(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec ? rec->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!Find(dialog))
        return nullptr;
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (rec && rec->parent == dialog && (rec->style & WS_CHILD) && rec->id == id)
            return h;
    }
    return nullptr;
}

BOOL SetWindowText(HWND hwnd, const char16_t* text)
{
    if (!Find(hwnd))
        return FALSE;
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    return TRUE;
}

std::u16string GetWindowText(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return {};
    QWidget* w = rec->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        return FromQString(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return FromQString(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return FromQString(edit->text());
    return FromQString(w->windowTitle());
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return FALSE;
    if (rec->owner && TWindow::FromHandle(hwnd) == rec->owner) {
        rec->owner->Destroy();
        return TRUE;
    }
    QPointer<QWidget> widget = rec->widget;
    Unregister(hwnd);
    if (widget)
        widget->deleteLater();
    return TRUE;
}

HWND FindWindow(const char16_t* className, const char16_t* title)
{
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (!rec || (rec->style & WS_CHILD))
            continue;
        if (className && rec->className != className)
            continue;
        if (title && GetWindowText(h) != title)
            continue;
        return h;
    }
    return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    rec->widget->raise();
    rec->widget->activateWindow();
    return TRUE;
}

BOOL EnumWindows(const std::function<bool(HWND)>& callback)
{
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (!rec || (rec->style & WS_CHILD))
            continue;
        if (!callback(h))
            return FALSE;
    }
    return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return 0;
    KillTimer(hwnd, timerId);
    int qtId = rec->widget->startTimer(int(std::max<UINT>(elapseMs, 1)));
    if (qtId == 0)
        return 0;
    rec->timers[qtId] = timerId;
    return timerId;
}

BOOL KillTimer(HWND hwnd, UINT_PTR timerId)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    for (auto it = rec->timers.begin(); it != rec->timers.end(); ++it) {
        if (it->second != timerId)
            continue;
        rec->widget->killTimer(it->first);
        rec->timers.erase(it);
        return TRUE;
    }
    return FALSE;
}

TRect GetWorkArea()
{
    EnsureToolkit();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return TRect(0, 0, 800, 600);
    QRect a = screen->availableGeometry();
    return TRect(a.left(), a.top(), a.left() + a.width(), a.top() + a.height());
}

BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT)
{
    if (action != SPI_GETWORKAREA || !data)
        return FALSE;
    *static_cast<RECT*>(data) = GetWorkArea();
    return TRUE;
}

bool GrabWindow(HWND hwnd, WindowImage& image)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return false;
    QImage picture = rec->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is in device pixels; read it in window pixels.
    if (picture.size() != rec->widget->size())
        picture = picture.scaled(rec->widget->size());
    image.width = picture.width();
    image.height = picture.height();
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            QRgb p = picture.pixel(x, y);
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
        }
    return true;
}

TRect MapWindowRect(HWND from, HWND to)
{
    WindowRec* a = Find(from);
    WindowRec* b = Find(to);
    if (!a || !b || !a->widget || !b->widget)
        return {};
    QPoint origin = b->widget->mapFromGlobal(a->widget->mapToGlobal(QPoint(0, 0)));
    return TRect(TPoint(origin.x(), origin.y()), TSize(a->widget->width(), a->widget->height()));
}
