/*
 * Implements TWindow on top of Qt: it creates a widget for a window, keeps a WindowRec for it
 * under a handle, and routes Win32-style messages to response tables. Creation runs from Create
 * through CreateNative and MakeNative, registers the record, creates the children, calls
 * SetupWindow and shows the window last. WindowProc looks for a handler in the window's table,
 * then for a main window in the application's, and leaves the rest to DefaultProcessing, which
 * turns standard messages into widget calls. Commands without a handler climb from child windows
 * to their parents. Handlers may destroy the window they run for, so the code looks records up
 * again by handle after calling out.
 */
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/Dc.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/gdi/internal/GdiState.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace ui_detail {

namespace {
// The dynamic property that keeps a label's text as it was given, since the label itself may hold
// markup made from it.
constexpr const char* kStaticTextProperty = "kymarStaticText";
}

// Turns Win32 static text, where & underlines the next character, into what a QLabel can show.
// "&Open" becomes "<u>O</u>pen" and "A && B" shows as "A & B". The original goes into a property
// first, so that StaticText can return it unchanged.
void SetStaticText(QLabel* label, const QString& text, bool noPrefix)
{
    label->setProperty(kStaticTextProperty, text);
    // Without a marker no markup is needed. The plain format is set explicitly, because a label
    // left to detect the format could take text containing tags for rich text.
    if (noPrefix || !text.contains(u'&')) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        return;
    }
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'&' && i + 1 < text.size()) {
            // Advancing i here consumes the marked character together with its &, so the second &
            // of a pair is not read as the start of another marker.
            const QChar next = text[++i];
            if (next == u'&')
                shown += QStringLiteral("&amp;");
            else
                shown += QStringLiteral("<u>") + QString(next).toHtmlEscaped() + QStringLiteral("</u>");
        } else if (c == u'\n') {
            // The line feed makes the break and the carriage return is dropped below, so "\r\n"
            // gives one break and not two. A lone & at the end of the text is dropped there as
            // well.
            shown += QStringLiteral("<br>");
        } else if (c != u'&' && c != u'\r') {
            // Escaped, because the label will read the result as markup: a "<" in the text has to
            // appear as a character.
            shown += QString(c).toHtmlEscaped();
        }
    }
    label->setTextFormat(Qt::RichText);
    label->setText(shown);
}

// Gives back the text with its & markers. A label whose text did not come through SetStaticText
// has no property, and its own text is used.
QString StaticText(const QLabel* label)
{
    const QVariant given = label->property(kStaticTextProperty);
    return given.isValid() ? given.toString() : label->text();
}

} // namespace ui_detail

namespace {

// A bar gauge drawn the way the system's gauge looks: a sunken frame and a filled part.
class GaugeWidget : public QWidget {
public:
    using QWidget::QWidget;
    // The range and position are plain fields that the PBM_ messages in DefaultProcessing write; a
    // writer has to call update() itself to have the change drawn.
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
        // Qt's outline with a one-pixel pen reaches one pixel past the given width and height, so
        // the rectangle is made one smaller to keep the right and bottom lines inside the widget.
        p.drawRect(all.adjusted(0, 0, -1, -1));
        QRect inner = all.adjusted(1, 1, -1, -1);
        // At least 1, so that a range whose two ends are equal does not divide by zero below.
        int span = std::max(1, maxValue - minValue);
        // value is stored as it was sent, so it is brought into the range only here, for drawing.
        int v = std::clamp(value, minValue, maxValue) - minValue;
        // With an inner width of 200, a range of 0..100 and a value of 25, this gives 200 * 25 /
        // 100 = 50 pixels. The product is formed in 64 bits so that a wide range cannot overflow
        // it.
        int fill = int(int64_t(inner.width()) * v / span);
        p.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()), ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    }
};

// Shared by all windows and changed through RoutingScope, which restores the earlier value when it
// ends.
bool g_routing = false;

// The position and size of a window whose attributes leave them to the system.
void PlaceByDefault(TWindow::TAttr& attr)
{
    constexpr int kDefaultShare = 3;  // a new window takes three quarters of the work area
    constexpr int kShares = 4;
    TRect work = GetWorkArea();
    // If either dimension is left open, both are replaced, even when the other was given. In a
    // work area of 1600 by 1200 the window gets 1200 by 900.
    if (attr.W == CW_USEDEFAULT || attr.H == CW_USEDEFAULT) {
        attr.W = work.Width() * kDefaultShare / kShares;
        attr.H = work.Height() * kDefaultShare / kShares;
    }
    // Comes after the size, because centring needs the final width and height: for 1200 by 900 in
    // a 1600 by 1200 area at 0,0 the corner is 200,150.
    if (attr.X == CW_USEDEFAULT || attr.Y == CW_USEDEFAULT) {
        attr.X = work.left + (work.Width() - attr.W) / 2;
        attr.Y = work.top + (work.Height() - attr.H) / 2;
    }
}

// A top-level window is placed by its outer rectangle, as the program keeps it; the frame the
// desktop draws round it is known only once the window shows. What was asked for meanwhile is
// put back, frame left out, the first time the frame is known.
class OuterPlacement : public QObject {
public:
    // The window is the QObject parent, so this helper is deleted with it at the latest. It keeps
    // the handle and not a WindowRec pointer, because the record can be unregistered while the
    // helper still exists.
    OuterPlacement(QWidget* window, HWND handle) : QObject(window), m_window(window), m_handle(handle)
    {
        window->installEventFilter(this);
        // The desktop tells the frame's size in a property of its own, with no event to the
        // window: after the window shows, it is looked for a little while.
        m_poll.setInterval(kPollInterval);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
            if (++m_polls > kPolls)
                m_poll.stop();
            Apply();
        });
    }

protected:
    // Watches without consuming: false lets each event go on to the window. Apply may schedule
    // this object's deletion, which deleteLater puts off until control is back in the event loop,
    // so returning from here is still valid.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show ||
                                    type == QEvent::WindowStateChange)) {
            if (type == QEvent::Show && !m_poll.isActive())
                m_poll.start();
            Apply();
        }
        return false;
    }

private:
    static constexpr int kPollInterval = 25;  // ms
    // 200 ticks of 25 ms make about five seconds of looking for the frame.
    static constexpr int kPolls = 200;

    // Does its work once. It returns early, and is tried again on a later event or tick, until the
    // window is visible, its frame is known and it is in its normal state; then it detaches itself
    // and restores the requested rectangle.
    void Apply()
    {
        WindowRec* rec = Find(m_handle);
        if (!rec || !m_window->isVisible())
            return;
        // The outer size minus the inner size: 816 by 639 outside and 800 by 600 inside leave 16
        // by 39 for the frame. A zero difference is taken to mean that the frame is not known yet.
        const QSize frame = m_window->frameGeometry().size() - m_window->geometry().size();
        if (frame.isNull())
            return;
        m_poll.stop();
        // A maximised window keeps what was asked for until it is shown in its normal state.
        if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
            return;
        // Detached before the geometry is set, so that the move and resize events this causes do
        // not come back into Apply.
        m_window->removeEventFilter(this);
        deleteLater();
        if (!rec->wantedOuter)
            return;
        const QRect outer = *rec->wantedOuter;
        // Copied and cleared before the window is moved, so that code run by the move no longer
        // finds a pending request.
        rec->wantedOuter.reset();
        // Raised while the placement's own move and resize run. It is a counter and not a flag, so
        // that overlapping placements can each undo their own step.
        ++rec->placing;
        // The far edges are computed from width and height because QRect::right() names the last
        // pixel inside: left 10 and width 100 give 109 there, while TRect needs 110.
        SetWindowGeometry(m_window, TRect(outer.left(), outer.top(), outer.left() + outer.width(),
                                          outer.top() + outer.height()));
        // Looked up again, because handlers run by the geometry change may have destroyed the
        // window and its record.
        if ((rec = Find(m_handle)) != nullptr)
            --rec->placing;
    }

    QWidget* m_window;
    HWND m_handle;
    QTimer m_poll;
    int m_polls = 0;
};

}  // namespace

// Marks a stretch of code as routing or handling, and puts the earlier state back on leaving, so
// scopes can nest. The window code opens one with true before passing a command to a parent and
// one with false before running a handler.
RoutingScope::RoutingScope(bool routing) : m_saved(g_routing) { g_routing = routing; }
RoutingScope::~RoutingScope() { g_routing = m_saved; }
bool RoutingScope::Active() { return g_routing; }

// ---- construction ------------------------------------------------------------------

TWindow::TWindow() = default;

TWindow::TWindow(TWindow* parent, const char16_t* title, TModule* module) { Init(parent, title, module); }

// Wraps a window that already exists. The object does not own that window, so the destructor
// leaves it open, and setting m_initialised makes a later Init do nothing.
TWindow::TWindow(HWND handle, TModule* module) : module_(module), handle_(handle), alias_(true), m_initialised(true)
{
    m_flags = wfAlias;
    if (!module_)
        module_ = GetApplicationObject();
}

// The first call decides parent, title and module; later ones are ignored. A default-constructed
// window has none of these until Init runs.
void TWindow::Init(TWindow* parent, const char16_t* title, TModule* module)
{
    if (m_initialised)
        return;
    m_initialised = true;
    parent_ = parent;
    module_ = module;
    title_ = title ? title : u"";
    // A window without a module of its own takes its parent's, or the application if it has no
    // parent.
    if (!module_)
        module_ = parent ? parent->module_ : GetApplicationObject();
    if (parent_)
        parent_->children_.push_back(this);
}

// Closes the native window if this object owns it, then cuts the links to accelerator table,
// children, parent and application. Destroy calls CleanupWindow, but by now the derived part is
// gone, so an override there is not reached; a class that relies on its own must destroy the
// window earlier.
TWindow::~TWindow()
{
    if (handle_ && alias_)
        UnsubclassWindow(handle_, this);
    if (handle_ && !alias_)
        Destroy();
    if (m_ownsAccel)
        DestroyAcceleratorTable(m_accel);
    // Children are not deleted, just told that they have no parent, so that their destructors do
    // not reach into this object.
    for (TWindow* child : children_)
        child->parent_ = nullptr;
    if (parent_)
        std::erase(parent_->children_, this);
    // Comes after Destroy, which may have handed this object to Condemn. The application must not
    // keep a pointer to an object that is already going away.
    if (TApplication* app = GetApplicationObject())
        app->Uncondemn(this);
}

TApplication* TWindow::GetApplication() const { return GetApplicationObject(); }

// Moves the window in the list of children first, then in its record, and last as a widget. Null
// detaches it. A window that has not been created yet has only its list entry changed, and Create
// uses the new parent later.
void TWindow::SetParent(TWindow* newParent)
{
    if (newParent == parent_ || newParent == this)
        return;
    if (parent_)
        std::erase(parent_->children_, this);
    parent_ = newParent;
    if (parent_)
        parent_->children_.push_back(this);
    WindowRec* rec = ui_detail::Find(handle_);
    WindowRec* parentRec = parent_ ? ui_detail::Find(parent_->handle_) : nullptr;
    if (!rec || !rec->widget)
        return;
    rec->parent = parent_ ? parent_->handle_ : nullptr;
    // It comes after its new siblings until it is placed elsewhere.
    rec->order = ui_detail::NextOrder();
    // Only a WS_CHILD window lives inside its parent's widget. For the others the parent is just
    // noted in the record, and the widget stays top-level.
    if (!parentRec || !(rec->style & WS_CHILD))
        return;
    // The window's own visibility, not its ancestors': one moved before its old parent was
    // shown keeps showing.
    bool visible = !rec->widget->isHidden();
    // Qt hides a widget when its parent changes, which is why the visibility was read before and
    // is set again afterwards.
    rec->widget->setParent(parentRec->ClientWidget());
    rec->widget->setVisible(visible);
}

// Gives the object registered as the window's owner, not an alias that subclasses it. The result
// is null for an unknown handle or a record without an owner.
TWindow* TWindow::FromHandle(HWND handle)
{
    WindowRec* rec = ui_detail::Find(handle);
    return rec ? rec->owner : nullptr;
}

// The alias lives in the caller's optional, so the returned pointer is valid only as long as that
// optional is neither reset nor destroyed. Callers should not store it.
TWindow* WindowOrAlias(HWND handle, std::optional<TWindow>& alias)
{
    if (!handle)
        return nullptr;
    if (TWindow* known = TWindow::FromHandle(handle))
        return known;
    alias.emplace(handle);
    return &*alias;
}

bool TWindow::IsWindow() const { return ::IsWindow(handle_); }

HWND TWindow::GetParentH() const { return ::GetParent(handle_); }

// May be called again: an existing window counts as success. A child window needs its parent
// created first, or CreateNative fails.
bool TWindow::Create()
{
    if (handle_)
        return true;
    return CreateNative(parent_ ? parent_->handle_ : nullptr);
}

// Picks the widget from the window class name; an unknown class becomes a HostWidget. It sets only
// what depends on that choice, while geometry, record and connections are left to CreateNative.
bool TWindow::MakeNative(NativeWindow& native)
{
    std::u16string cls = GetClassName();
    QString text = ToQString(title_);
    QWidget* parent = native.qtParent;
    if (cls == kButtonClass) {
        if ((Attr.Style & 0xF) == BS_AUTOCHECKBOX)
            native.widget = new QCheckBox(text, parent);
        else
            native.widget = new QPushButton(text, parent);
    } else if (cls == kStaticClass) {
        auto* label = new QLabel(parent);
        SetStaticText(label, text, (Attr.Style & SS_NOPREFIX) != 0);
        label->setWordWrap(true);
        // The two low bits are compared as a number, so SS_ICON (3) is not mistaken for centred
        // text and gets left alignment.
        label->setAlignment(((Attr.Style & 0x3) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        native.widget = label;
    } else if (cls == kEditClass) {
        native.widget = new QLineEdit(text, parent);
    } else if (cls == kGaugeClass) {
        native.widget = new GaugeWidget(parent);
    } else {
        // The class name that Win32 gives to dialog boxes.
        bool dialog = cls == u"#32770";
        Qt::WindowFlags flags = parent ? Qt::Widget : (dialog ? Qt::Dialog : Qt::Window);
        // Replaces the flags chosen above, so a tool window is not also a dialog; the hints below
        // are added to whichever kind was chosen.
        if (!parent && (Attr.ExStyle & WS_EX_TOOLWINDOW))
            flags = Qt::Tool;
        // A pop-up without caption or sizing frame has no frame at all.
        if (!parent && !dialog && (Attr.Style & WS_POPUP) && !(Attr.Style & (WS_CAPTION | WS_THICKFRAME)))
            flags |= Qt::FramelessWindowHint;
        if (!parent && (Attr.ExStyle & WS_EX_TOPMOST))
            flags |= Qt::WindowStaysOnTopHint;
        native.widget = new HostWidget(parent, flags, dialog);
        native.widget->setWindowTitle(text);
    }
    return true;
}

// Builds the widget, registers its record, and only then runs code that needs a handle:
// notifications, children and SetupWindow. It returns false if no widget could be made or if the
// window was destroyed on the way.
bool TWindow::CreateNative(HWND parentHandle)
{
    EnsureToolkit();
    InstallDispatcher();
    WindowRec* parentRec = ui_detail::Find(parentHandle);
    bool child = (Attr.Style & WS_CHILD) != 0;
    NativeWindow native;
    // Only WS_CHILD windows get a Qt parent. For a pop-up, parentHandle is kept in the record, but
    // its widget stays top-level.
    native.qtParent = child && parentRec ? parentRec->ClientWidget() : nullptr;
    if (child && !native.qtParent)
        return false;
    if (!MakeNative(native) || !native.widget)
        return false;
    QWidget* widget = native.widget;
    // Writes the chosen values into Attr, so that the steps below and later readers of Attr see
    // real numbers and not CW_USEDEFAULT.
    if (!child)
        PlaceByDefault(Attr);
    QSize initial = widget->size();
    // Child windows do not go through PlaceByDefault, so a size of CW_USEDEFAULT, a large negative
    // number, can still arrive here and becomes 0.
    widget->setGeometry(Attr.X, Attr.Y, std::max(0, Attr.W), std::max(0, Attr.H));
    SettleGeometry(widget, initial);
    if (Attr.Style & WS_DISABLED)
        widget->setEnabled(false);

    auto rec = std::make_unique<WindowRec>();
    rec->widget = widget;
    rec->client = native.client;
    rec->owner = this;
    rec->parent = parentHandle;
    // Visibility is left out because nothing has been shown yet; showing is the last step below.
    rec->style = Attr.Style & ~WS_VISIBLE;
    rec->exStyle = Attr.ExStyle;
    rec->id = Attr.Id;
    rec->className = GetClassName();
    rec->lastGeometry = widget->geometry();
    rec->sizeLimits = !child || (Attr.Style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    // A dialog is sized from its client area, as its template gives it.
    const bool framed = !child && (Attr.Style & (WS_CAPTION | WS_THICKFRAME)) != 0 && GetClassName() != u"#32770";
    // Keeps the requested outer rectangle until the frame's size is known; OuterPlacement then
    // applies it. A width or height of zero or less leaves nothing to restore.
    if (framed && Attr.W > 0 && Attr.H > 0)
        rec->wantedOuter = QRect(Attr.X, Attr.Y, Attr.W, Attr.H);
    // The record now belongs to the registry, and rec is empty. From here on it is reached through
    // the handle, which the lambdas below copy so that they do not depend on this object's
    // lifetime.
    handle_ = Register(std::move(rec));
    HWND self = handle_;
    // Owned by the widget through its QObject parent, and it deletes itself once the placement is
    // done.
    if (framed)
        new OuterPlacement(widget, self);

    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // A control's notification reaches its parent before the click returns.
        QObject::connect(button, &QAbstractButton::clicked, [self]() {
            // Id and parent are read at the time of the click, so a change made by SetParent is
            // respected, and a click after the window was unregistered does nothing.
            WindowRec* r = ui_detail::Find(self);
            if (r && r->parent)
                GuardedSend(r->parent, WM_COMMAND, MAKEWPARAM(WORD(r->id), BN_CLICKED), reinterpret_cast<LPARAM>(self));
        });
    }
    // Covers a widget that Qt deletes itself, for instance along with its parent widget. After
    // Destroy the record is already gone and this does nothing. The owner is read before
    // Unregister, because the record cannot be used afterwards.
    QObject::connect(widget, &QObject::destroyed, [self]() {
        WindowRec* r = ui_detail::Find(self);
        if (!r)
            return;
        TWindow* owner = r->owner;
        Unregister(self);
        if (owner)
            WindowRec::ForgetOwner(owner);
    });
    if (Attr.ExStyle & WS_EX_ACCEPTFILES)
        DragAcceptFiles(self, TRUE);
    // A table set earlier with SetAcceleratorTable takes precedence. One loaded here belongs to
    // the window and is freed in the destructor.
    if (!m_accel && !Attr.AccelTable.Key().empty() && module_) {
        m_accel = LoadAccelerators(module_->GetHandle(), Attr.AccelTable);
        m_ownsAccel = m_accel != nullptr;
    }

    // Loops over a copy, because creating a child can change the list. Children with WS_CHILD are
    // created along with the parent, other windows only if they carry wfAutoCreate.
    for (TWindow* c : std::vector<TWindow*>(children_))
        if (!c->handle_ && ((c->Attr.Style & WS_CHILD) || c->IsFlagSet(wfAutoCreate)))
            c->Create();
    // Runs once the child controls exist, so an override can fill them. It may also destroy the
    // window, so the record is looked up again and handle_ is checked before going on.
    SetupWindow();
    if (WindowRec* r = ui_detail::Find(self)) {
        ApplySizeLimits(*r);
        NotifySize(*r);
    }
    if (!handle_)
        return false;
    SetFlag(wfFullyCreated);
    // Maximised wins if both WS_MAXIMIZE and WS_MINIMIZE are set. Showing can run handlers that
    // close the window, hence the handle test in the result.
    if (Attr.Style & WS_VISIBLE)
        Show((Attr.Style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (Attr.Style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    return handle_ != nullptr;
}

// For a native window that is already gone: it only drops the handle and the state, without
// CleanupWindow, which could expect a living window.
void TWindow::NativeDestroyed()
{
    handle_ = nullptr;
    ClearFlag(wfFullyCreated);
    Condemn();
}

// Hands a wfDeleteOnClose object to the application and does not delete it here, because the
// caller may be one of its own methods, still running.
void TWindow::Condemn()
{
    if (!IsFlagSet(wfDeleteOnClose))
        return;
    if (TApplication* app = GetApplicationObject())
        app->Condemn(this);
}

// Closes the window without asking CanClose. The order matters: CleanupWindow runs while the
// handle and the children still exist, the children go before the parent's widget, and the object
// itself may be condemned last. A second call finds no handle and returns.
void TWindow::Destroy(int)
{
    if (!handle_)
        return;
    // An alias has no children or record of its own to clean up, so it goes through the API and
    // forgets the handle.
    if (alias_) {
        ::DestroyWindow(handle_);
        handle_ = nullptr;
        return;
    }
    CleanupWindow();
    for (TWindow* c : std::vector<TWindow*>(children_))
        c->Destroy();
    HWND self = handle_;
    // Cleared before the record and widget are taken down, so that a Destroy called from code run
    // on the way stops at the first test.
    handle_ = nullptr;
    ClearFlag(wfFullyCreated);
    if (WindowRec* rec = ui_detail::Find(self)) {
        // A QPointer turns null if the widget is deleted while the record is being unregistered.
        QPointer<QWidget> widget = rec->widget;
        rec->owner = nullptr;
        Unregister(self);
        if (widget) {
            widget->hide();
            MarkWidget(widget, nullptr);
            // Later, as the destroyed window may be the sender of the event being handled.
            widget->deleteLater();
        }
    }
    // Closing the main window ends the message loop.
    if (IsFlagSet(wfMainWindow))
        ::PostQuitMessage(0);
    Condemn();
}

// Asks the children that have a native window, each of which asks its own; the first refusal ends
// the search. The list is copied because an answer may involve user code that changes it.
bool TWindow::CanClose()
{
    for (TWindow* c : std::vector<TWindow*>(children_))
        if (c->handle_ && !c->CanClose())
            return false;
    return true;
}

void TWindow::CloseWindow(int retVal)
{
    if (CanClose())
        Destroy(retVal);
}

LRESULT TWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(handle_, msg, wParam, lParam); }

bool TWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(handle_, msg, wParam, lParam); }

// ---- dispatch ------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE(TWindow)
    EV_WM_CLOSE,
    EV_WM_TIMER,
    EV_WM_SIZE,
    EV_WM_GETMINMAXINFO,
END_RESPONSE_TABLE;

// Commands, enable requests and notifications have their own routes. Any other message is looked
// up by its number, and then by its number with wParam as an id, which suits messages such as
// timers.
LRESULT TWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        return EvCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    case WM_COMMAND_ENABLE:
        if (lParam)
            EvCommandEnable(*reinterpret_cast<TCommandEnabler*>(lParam));
        return 0;
    case WM_NOTIFY:
        return lParam ? EvNotify(UINT(wParam), *reinterpret_cast<NMHDR*>(lParam)) : 0;
    default:
        break;
    }
    TEventInfo info = TEventInfo::ForMessage(msg);
    TEventInfo withId(TEventKind::MessageAndId, msg, UINT(wParam));
    // The second search runs only if the first fails. A successful Find fills in Entry, so
    // info.Entry tells below which of the two matched.
    if (Find(info) || Find(withId)) {
        RoutingScope handler(false);
        return Dispatch(info.Entry ? info : withId, wParam, lParam);
    }
    // What the main window leaves (the document manager's events, dropped files) the
    // application's table may answer.
    if (TApplication* app = GetApplication(); app && IsFlagSet(wfMainWindow) && (app->Find(info) || app->Find(withId))) {
        RoutingScope handler(false);
        return Dispatch(info.Entry ? info : withId, wParam, lParam);
    }
    return DefaultProcessing(msg, wParam, lParam);
}

// For a control, the order runs from the most specific entry to the most general: a click on
// button 101 tries id 101 with code 0, then id 101 with any code, then command 101. A menu
// command, or one whose control is this window itself, goes straight to the command entry and may
// then climb.
LRESULT TWindow::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    RoutingScope handler(false);
    if (control && control != handle_) {
        TEventInfo notify(TEventKind::ChildNotify, 0, id, notifyCode);
        if (Find(notify))
            return Dispatch(notify, notifyCode);
        TEventInfo any(TEventKind::ChildNotifyAllCodes, 0, id);
        if (Find(any))
            return Dispatch(any, notifyCode);
        TEventInfo command = TEventInfo::ForCommand(id);
        // Only a click counts as the command, so a button and a menu item with the same id can
        // share one handler, while other notifications do not set it off.
        if (notifyCode == BN_CLICKED && Find(command))
            return Dispatch(command, id);
        // The parent did not answer: the control may answer its own notification.
        if (TWindow* child = FromHandle(control)) {
            TEventInfo own(TEventKind::NotifyAtChild, 0, 0, notifyCode);
            if (child->Find(own))
                return Dispatch(own, notifyCode);
        }
        return DefaultProcessing(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(notifyCode)), reinterpret_cast<LPARAM>(control));
    }
    TEventInfo command = TEventInfo::ForCommand(id);
    if (Find(command))
        return Dispatch(command, id);
    return RouteUnanswered(id, notifyCode);
}

// Passes the command to the parent with a null control, so the parent treats it like a menu
// command. The climb ends at the first window without WS_CHILD or without a living parent; the
// application's table is tried there.
LRESULT TWindow::RouteUnanswered(UINT id, UINT notifyCode)
{
    bool child = (GetWindowLong(handle_, GWL_STYLE) & WS_CHILD) != 0;
    if (child && parent_ && parent_->handle_) {
        // RoutingScope::Active() is true when the parent's EvCommand is entered, until that method
        // opens its own scope; an override can tell a passed-on command by it.
        RoutingScope up(true);
        return parent_->EvCommand(id, nullptr, notifyCode);
    }
    TEventInfo command = TEventInfo::ForCommand(id);
    if (TApplication* app = GetApplication(); app && app->Find(command))
        return Dispatch(command, id);
    return DefaultProcessing(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(notifyCode)), 0);
}

// Takes the same way up as a command, so that the window which would handle it also decides its
// state. If no table has an entry, the enabler stays as it came.
void TWindow::EvCommandEnable(TCommandEnabler& enabler)
{
    TEventInfo info = TEventInfo::ForEnable(enabler.GetId());
    if (Find(info)) {
        RoutingScope handler(false);
        Dispatch(info, 0, reinterpret_cast<LPARAM>(&enabler));
        return;
    }
    bool child = (GetWindowLong(handle_, GWL_STYLE) & WS_CHILD) != 0;
    if (child && parent_ && parent_->handle_) {
        RoutingScope up(true);
        parent_->EvCommandEnable(enabler);
        return;
    }
    if (TApplication* app = GetApplication(); app && app->Find(info)) {
        RoutingScope handler(false);
        Dispatch(info, 0, reinterpret_cast<LPARAM>(&enabler));
    }
}

// Follows the command's route without running anything: own table, then parents for as long as the
// window is a child, then the application.
bool TWindow::HasCommandHandler(UINT id)
{
    TEventInfo command = TEventInfo::ForCommand(id);
    if (Find(command))
        return true;
    bool child = (GetWindowLong(handle_, GWL_STYLE) & WS_CHILD) != 0;
    if (child && parent_ && parent_->handle_) {
        RoutingScope up(true);
        return parent_->HasCommandHandler(id);
    }
    TApplication* app = GetApplication();
    return app && app->Find(command);
}

// The parent's table comes first, then the control's own entry for the code. A control reporting
// to itself is not asked twice.
LRESULT TWindow::EvNotify(UINT id, NMHDR& info)
{
    TEventInfo notify(TEventKind::Notify, WM_NOTIFY, id, info.code);
    if (Find(notify)) {
        RoutingScope handler(false);
        return Dispatch(notify, id, reinterpret_cast<LPARAM>(&info));
    }
    if (TWindow* child = FromHandle(info.hwndFrom); child && child != this) {
        TEventInfo own(TEventKind::NotifyAtChild, 0, 0, info.code);
        if (child->Find(own))
            return Dispatch(own, info.code, reinterpret_cast<LPARAM>(&info));
    }
    return DefaultProcessing(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
}

bool TWindow::IdleAction(long idleCount)
{
    bool more = false;
    std::vector<TWindow*> children = children_;
    for (TWindow* c : children) {
        // A child's idle work may destroy another child.
        if (std::find(children_.begin(), children_.end(), c) == children_.end())
            continue;
        // The child's call stands on the left of ||, so it runs even when an earlier child has
        // already asked for more idle time.
        if (c->handle_)
            more = c->IdleAction(idleCount) || more;
    }
    return more;
}

// A disabled window, such as one behind a modal dialog, does not react to its shortcuts. True
// means that the message was used up as an accelerator.
bool TWindow::PreProcessMsg(MSG& msg)
{
    return m_accel && handle_ && IsWindowEnabled() && TranslateAccelerator(handle_, m_accel, &msg) != 0;
}

bool TWindow::SetDocTitle(const char16_t* docName, int index)
{
    return parent_ ? parent_->SetDocTitle(docName, index) : false;
}

// The table passed in stays the caller's and is not freed by this window. A table that the window
// loaded itself is freed when a different one replaces it.
void TWindow::SetAcceleratorTable(HACCEL table)
{
    if (m_ownsAccel && table != m_accel)
        DestroyAcceleratorTable(m_accel);
    m_accel = table;
    m_ownsAccel = false;
}

// Carries out the standard behaviour of a message on the widget behind the handle. A message that
// does not fit the kind of widget, or that is unknown, answers 0.
LRESULT TWindow::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRec* rec = ui_detail::Find(handle_);
    // What a subclassing alias leaves goes to the window's own handler.
    if (rec && alias_ && rec->subclass == this)
        return rec->owner ? rec->owner->WindowProc(msg, wParam, lParam) : 0;
    if (!rec || !rec->widget)
        return 0;
    QWidget* w = rec->widget;
    switch (msg) {
    case WM_SETTEXT: {
        QString text = ToQString(reinterpret_cast<const char16_t*>(lParam));
        if (auto* label = qobject_cast<QLabel*>(w))
            SetStaticText(label, text, (rec->style & SS_NOPREFIX) != 0);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(text);
        else
            w->setWindowTitle(text);
        return TRUE;
    }
    case STM_SETICON:
    case STM_GETICON: {
        auto* label = qobject_cast<QLabel*>(w);
        if (!label)
            return 0;
        // The icon handle is kept as a property beside the pixmap, because a pixmap cannot be
        // turned back into its handle. A label without the property yields null, so the answer is
        // 0.
        const auto old = reinterpret_cast<LRESULT>(label->property("kymarStaticIcon").value<void*>());
        if (msg == STM_SETICON) {
            auto* icon = reinterpret_cast<HICON>(wParam);
            label->setProperty("kymarStaticIcon", QVariant::fromValue(static_cast<void*>(icon)));
            label->setPixmap(QPixmap::fromImage(IconImage(icon)));
        }
        return old;
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(::GetWindowText(handle_).size());
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        // The zero test also protects the wParam - 1 below, which would wrap round to a huge
        // count.
        if (!out || wParam == 0)
            return 0;
        std::u16string text = ::GetWindowText(handle_);
        // wParam counts the terminator: with "Hello" and a buffer of 4, n is 3, "Hel" and a zero
        // are written, and 3 is returned.
        size_t n = std::min<size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), n, out);
        out[n] = 0;
        return LRESULT(n);
    }
    case BM_CLICK:
        // click() emits the signal connected in CreateNative, so the parent has handled its
        // WM_COMMAND before this returns.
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
        // dynamic_cast, because GaugeWidget does not declare Q_OBJECT and qobject_cast cannot
        // recognise it.
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w)) {
            gauge->minValue = LOWORD(uintptr_t(lParam));
            gauge->maxValue = HIWORD(uintptr_t(lParam));
            gauge->update();
        }
        return 0;
    case PBM_SETPOS:
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w)) {
            int old = gauge->value;
            // Stored without limiting it to the range; PBM_GETPOS returns the same number, and
            // only the drawing clamps it.
            gauge->value = int(wParam);
            gauge->update();
            return old;
        }
        return 0;
    case PBM_GETPOS:
        if (auto* gauge = dynamic_cast<GaugeWidget*>(w))
            return gauge->value;
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        // Sent as a message, so that EvClose or a handler of the derived window can still refuse.
        case SC_CLOSE:
            ::SendMessage(handle_, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ::ShowWindow(handle_, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ::ShowWindow(handle_, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ::ShowWindow(handle_, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // A scroll bar control's report that its parent leaves goes back to the bar, whose
        // own handlers answer it.
        HWND control = reinterpret_cast<HWND>(lParam);
        // Both tests keep the message from going round in circles: when the bar itself arrives
        // here, control equals handle_ and the answer is 0.
        if (control && control != handle_ && ::GetParent(control) == handle_)
            return ::SendMessage(control, msg, wParam, lParam);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // As on the desktop, a wheel turn that a child window does not take goes on to its
        // parent: the pointer is mostly over some child pane of the window that scrolls.
        if ((GetWindowLong(handle_, GWL_STYLE) & WS_CHILD) && ::GetParent(handle_))
            return ::SendMessage(::GetParent(handle_), msg, wParam, lParam);
        return 0;
    case WM_ERASEBKGND: {
        // The window leaves its background to the system: its client area takes the
        // widget's background brush, as the toolkit fills a widget.
        auto* dc = reinterpret_cast<TDC*>(wParam);
        QWidget* client = rec->ClientWidget();
        if (!dc || !client || !DcState::Of(*dc).painter)
            return 0;
        DcState& state = DcState::Of(*dc);
        PreparePlain(state);
        state.painter->fillRect(ToQRect(RectToDevice(*dc, GetClientRect())),
                                client->palette().brush(client->backgroundRole()));
        return 1;
    }
    case WM_DROPFILES:
        // Nobody took the drop: its handle is freed here.
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        // Destroys without asking; EvClose and CloseWindow are the places where CanClose is
        // consulted.
        Destroy();
        return 0;
    default:
        return 0;
    }
}

void TWindow::SetupWindow() {}
void TWindow::CleanupWindow() {}
void TWindow::Paint(TDC&, bool, TRect&) {}
void TWindow::EvTimer(UINT) {}
// A main window asks the application, any other window asks itself and its children through
// CloseWindow. A refusal leaves the window open.
void TWindow::EvClose()
{
    // The main window closes when the application agrees.
    TApplication* app = GetApplication();
    if (IsFlagSet(wfMainWindow) && app) {
        if (app->CanClose())
            Destroy();
        return;
    }
    CloseWindow();
}
void TWindow::EvSize(UINT, const TSize&) {}
void TWindow::EvGetMinMaxInfo(MINMAXINFO&) {}

// ---- window services -----------------------------------------------------------------

void TWindow::SetCaption(const char16_t* title)
{
    // Kept even without a native window, since MakeNative takes the first caption from here.
    title_ = title ? title : u"";
    if (handle_)
        ::SetWindowText(handle_, title_.c_str());
}

// Once the window exists, its native text is what counts, as WM_SETTEXT changes that and not
// title_.
std::u16string TWindow::GetCaption() const { return handle_ ? ::GetWindowText(handle_) : title_; }
bool TWindow::Show(int cmdShow) { return ::ShowWindow(handle_, cmdShow); }
bool TWindow::IsWindowVisible() const { return ::IsWindowVisible(handle_); }
bool TWindow::EnableWindow(bool enable) { return ::EnableWindow(handle_, enable); }
bool TWindow::IsWindowEnabled() const { return ::IsWindowEnabled(handle_); }
bool TWindow::IsZoomed() const { return ::IsZoomed(handle_); }
bool TWindow::IsIconic() const { return ::IsIconic(handle_); }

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
    // SWP_NOZORDER is needed because the null passed as insertAfter equals HWND_TOP and would
    // otherwise raise the window.
    return ::SetWindowPos(handle_, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only schedules a repaint, and Qt merges several requests into one. UpdateWindow below paints
// before it returns.
void TWindow::Invalidate(bool)
{
    if (WindowRec* rec = ui_detail::Find(handle_); rec && rec->ClientWidget())
        rec->ClientWidget()->update();
}

void TWindow::UpdateWindow()
{
    if (WindowRec* rec = ui_detail::Find(handle_); rec && rec->ClientWidget())
        rec->ClientWidget()->repaint();
}

HWND TWindow::SetFocus() { return ::SetFocus(handle_); }

HWND TWindow::GetDlgItem(int childId) const { return ::GetDlgItem(handle_, childId); }

TWindow* TWindow::ChildWithId(int childId) const { return FromHandle(GetDlgItem(childId)); }

bool TWindow::SetDlgItemText(int childId, const char16_t* text) const { return ::SetWindowText(GetDlgItem(childId), text); }

std::u16string TWindow::GetDlgItemText(int childId) const { return ::GetWindowText(GetDlgItem(childId)); }

UINT_PTR TWindow::SetTimer(UINT_PTR timerId, UINT elapseMs) { return ::SetTimer(handle_, timerId, elapseMs); }

bool TWindow::KillTimer(UINT_PTR timerId) { return ::KillTimer(handle_, timerId); }

// The record's id applies while the window exists; before and after that, the id from the
// attributes is used.
int TWindow::GetId() const
{
    WindowRec* rec = ui_detail::Find(handle_);
    return rec ? rec->id : Attr.Id;
}

// Puts an alias in front of the window's owner; what the alias leaves unhandled reaches the owner
// through DefaultProcessing. The object must already hold this handle, and a window takes one
// subclass at a time.
BOOL SubclassWindow(HWND hwnd, TWindow* window)
{
    WindowRec* rec = ui_detail::Find(hwnd);
    if (!rec || !window || window->GetHandle() != hwnd || rec->subclass)
        return FALSE;
    rec->subclass = window;
    return TRUE;
}

// Only the current subclass can take itself off, so the destructor may call this for an alias that
// was never installed: it changes nothing and answers FALSE.
BOOL UnsubclassWindow(HWND hwnd, TWindow* window)
{
    WindowRec* rec = ui_detail::Find(hwnd);
    if (!rec || rec->subclass != window)
        return FALSE;
    rec->subclass = nullptr;
    return TRUE;
}
