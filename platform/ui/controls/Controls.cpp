/*
 * Puts a toolkit widget behind each standard control and lets it answer the Win32 messages of its
 * kind. MakeNative chooses the widget from the style bits; once the handle exists, Create calls
 * HookNative, which connects signals and event filters. Inward, member functions mostly send
 * messages to their own handle, and DefaultProcessing carries them out on the widget. Outward,
 * what the user does reaches the parent as WM_COMMAND or a scroll message. Callbacks keep the
 * handle and look the control up again through its WindowRec, because a handler may destroy the
 * control between two messages.
 */
#include "platform/ui/controls/Controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>

#include "platform/ui/gdi/internal/GdiState.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

// Set while an entry's validator shows its error box, so the focus the box takes is not
// checked again.
bool g_reportingValidatorError = false;

// Null in two cases: the handle has no record, or the record has no widget at the moment.
QWidget* WidgetOf(HWND hwnd)
{
    WindowRec* rec = ui_detail::Find(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

// A dynamic_cast of null gives null, so one test in the caller covers a missing record, a missing
// widget and a widget of another class.
template <class W>
W* As(HWND hwnd)
{
    return dynamic_cast<W*>(WidgetOf(hwnd));
}

HWND ParentOf(HWND hwnd)
{
    WindowRec* rec = ui_detail::Find(hwnd);
    return rec ? rec->parent : nullptr;
}

const char16_t* TextParam(LPARAM l) { return reinterpret_cast<const char16_t*>(l); }

// Copies a text into a caller's buffer of unknown size, as the list messages do.
LRESULT CopyOut(const std::u16string& text, LPARAM buffer)
{
    // The caller's buffer must hold the text and a terminator, that is one more than the length
    // message (CB_GETLBTEXTLEN, LB_GETTEXTLEN) reports. A null buffer gives -1, the value of
    // CB_ERR and LB_ERR.
    auto* out = reinterpret_cast<char16_t*>(buffer);
    if (!out)
        return -1;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return LRESULT(text.size());
}

// The first item from `start + 1` round whose text begins with (or equals) the text,
// without regard to case.
int FindItem(const std::vector<std::u16string>& items, int start, const char16_t* text, bool exact)
{
    if (!text)
        return -1;
    QString wanted = ToQString(text);
    int n = int(items.size());
    for (int k = 1; k <= n; ++k) {
        // The search wraps round and tries the start item last: with 3 items and start 1 the order
        // is 2, 0, 1. A negative start counts as -1, which gives 0, 1, 2.
        int i = ((start < 0 ? -1 : start) + k) % n;
        QString item = ToQString(items[size_t(i)]);
        if (exact ? item.compare(wanted, Qt::CaseInsensitive) == 0 : item.startsWith(wanted, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// The top-level window that a control's dialog keys go to, when it is a dialog.
HWND DialogOf(HWND control)
{
    HWND h = control;
    // Climbs through child windows, such as a group panel inside the dialog, until the first
    // window without WS_CHILD.
    while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD))
        h = ParentOf(h);
    // "#32770" is the class name of the system's dialogs. A control in an ordinary window gets
    // null here, and its keys stay with the toolkit.
    WindowRec* rec = ui_detail::Find(h);
    return rec && rec->className == u"#32770" ? h : nullptr;
}

// Tab, Return and Escape in a control of a dialog: the dialog's moves unless the control
// asks for the key (WM_GETDLGCODE).
class DialogKeyFilter : public QObject {
public:
    DialogKeyFilter(QObject* parent, HWND control) : QObject(parent), m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        HWND dialog = DialogOf(m_control);
        // False lets the event go on to the widget, which then handles the key in the toolkit's
        // way.
        if (!dialog)
            return false;
        UINT vk = VirtualKeyOf(key->key());
        bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        bool escape = key->key() == Qt::Key_Escape;
        if (!tab && !enter && !escape)
            return false;
        // The control receives the key press itself along with the question, so it can answer
        // differently for Tab and Return. The structure lives on this stack frame and is good for
        // the duration of the send.
        MSG msg;
        msg.hwnd = m_control;
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        LRESULT code = GuardedSend(m_control, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(&msg));
        // A multi-line edit answers with this bit, which is why Return starts a new line there and
        // does not press the default button.
        if (code & DLGC_WANTALLKEYS)
            return false;
        if (tab) {
            if (code & DLGC_WANTTAB)
                return false;
            // The toolkit reports Shift+Tab as Backtab on some paths and as Tab with the Shift
            // modifier on others; both move backwards.
            bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            GuardedSend(dialog, WM_NEXTDLGCTL, back ? 1 : 0, 0);
            return true;
        }
        int id = IDCANCEL;
        // Return presses the dialog's default button. The dialog's answer carries its id in the
        // low word and is believed when the high word is DC_HASDEFID; without that mark IDOK is
        // taken. Escape keeps IDCANCEL.
        if (enter) {
            LRESULT def = GuardedSend(dialog, DM_GETDEFID, 0, 0);
            id = HIWORD(DWORD(def)) == DC_HASDEFID ? LOWORD(DWORD(def)) : IDOK;
        }
        // Sent in the form of a button click, with the button's handle in lParam, so the dialog's
        // ordinary command handler serves the key and the mouse alike.
        GuardedSend(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        return true;
    }

private:
    HWND m_control;
};

// Focus changes of a control's widget, as notifications.
class FocusNotifier : public QObject {
public:
    // The two codes differ by kind of control (EN_, CBN_, LBN_ or BN_), so they are passed in. The
    // optional function runs on loss of focus; the edit uses it to check its text.
    FocusNotifier(QObject* parent, HWND control, UINT setCode, UINT killCode, std::function<bool()> onKill = {})
        : QObject(parent), m_control(control), m_set(setCode), m_kill(killCode), m_onKill(std::move(onKill)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            bool in = event->type() == QEvent::FocusIn;
            HWND self = m_control;
            // Id and parent are read from the record when the focus changes. A control without a
            // record or a parent tells nobody.
            if (WindowRec* rec = ui_detail::Find(self); rec && rec->parent)
                GuardedSend(rec->parent, WM_COMMAND, MAKEWPARAM(WORD(rec->id), WORD(in ? m_set : m_kill)), reinterpret_cast<LPARAM>(self));
            // Runs after the parent has heard the kill code, so a validator's error box comes up
            // once that notification has been handled.
            if (!in && m_onKill)
                m_onKill();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_control;
    UINT m_set;
    UINT m_kill;
    std::function<bool()> m_onKill;
};

}  // namespace

// ---- common --------------------------------------------------------------------------

TStdControl::TStdControl(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, text, module), TControl(parent, id, text, x, y, w, h, module)
{
    // Set for controls made in code. The constructor for a resource id leaves the style alone, and
    // TGroupBox takes the bit away again.
    Attr.Style |= WS_TABSTOP;
}

TStdControl::TStdControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TControl(parent, resourceId, module)
{
}

// A size of 0 says that the control has no place in a transfer buffer; classes that carry data
// override it.
UINT TStdControl::Transfer(void*, TTransferDirection) { return 0; }
void TStdControl::DrawItem(DRAWITEMSTRUCT&) {}
void TStdControl::MeasureItem(MEASUREITEMSTRUCT&) {}

// The dialog code is answered first. Button messages are then played to the widget for controls
// that forward input, and the base class sees what neither step has taken.
LRESULT TStdControl::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_GETDLGCODE)
        return DialogCode();
    if (ForwardsInput() && PlayButtonMessage(msg, wParam, lParam))
        return 0;
    return TControl::DefaultProcessing(msg, wParam, lParam);
}

// Control id in the low word of wParam, code in the high word, handle in lParam: the layout that
// the notifiers below also use.
void TStdControl::NotifyParent(UINT code)
{
    HWND self = GetHandle();
    if (HWND parent = ParentOf(self))
        GuardedSend(parent, WM_COMMAND, MAKEWPARAM(WORD(GetId()), WORD(code)), reinterpret_cast<LPARAM>(self));
}

bool TStdControl::Create()
{
    // A second call is harmless and does not install the hooks again, which would report the same
    // event twice.
    if (GetHandle())
        return true;
    if (!TControl::Create())
        return false;
    if (QWidget* w = WidgetOf(GetHandle())) {
        // The hooks come after the base class's Create because they copy the handle. Their order
        // counts too: Qt runs the filter installed last first, so the key and input filters see an
        // event before the dialog key filter set up by HookNative.
        HookNative(w);
        if (ForwardsInput())
            WatchInput(w);
        if (ForwardsKeys())
            WatchKeys(w);
    }
    return GetHandle() != nullptr;
}

// The basic hook gives a control its dialog keys. An override has to arrange for them itself, as
// the ones below do.
void TStdControl::HookNative(QWidget* widget) { WatchDialogKeys(widget); }

void TStdControl::SetWindowFont(const TFont& font, bool redraw)
{
    // The control keeps its own copy, so the caller's font may go. Without a widget the copy is
    // stored and nothing is drawn.
    m_windowFont = std::make_unique<TFont>(font);
    if (QWidget* w = WidgetOf(GetHandle())) {
        w->setFont(ui_detail::ToQFont(font, w));
        if (redraw)
            w->update();
    }
}

// The filter belongs to the widget and is deleted with it. Composite widgets can have it on an
// inner part as well, as the combo box does with its edit.
void TStdControl::WatchDialogKeys(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(new DialogKeyFilter(widget, GetHandle()));
}

namespace {

// Whether the control's parent answers the message itself (in its response table).
bool ParentAnswers(HWND control, UINT msg)
{
    // Looks in the parent's response table without calling the handler, so asking has no side
    // effect. A parent that is not one of this library's window objects counts as not answering.
    TWindow* parent = TWindow::FromHandle(ParentOf(control));
    if (!parent)
        return false;
    TEventInfo info = TEventInfo::ForMessage(msg);
    return parent->Find(info);
}

}  // namespace

// The owner draws when its response table has WM_DRAWITEM; otherwise the control's virtual
// DrawItem does. One of the two is called, not both, so a control class can draw itself without
// help from the parent.
void SendDrawItem(HWND control, DRAWITEMSTRUCT& info)
{
    if (ParentAnswers(control, WM_DRAWITEM)) {
        GuardedSend(ParentOf(control), WM_DRAWITEM, WPARAM(info.CtlID), reinterpret_cast<LPARAM>(&info));
        return;
    }
    if (auto* own = dynamic_cast<TStdControl*>(TWindow::FromHandle(control)))
        Guarded([&] { own->DrawItem(info); });
}

// Follows the same choice as SendDrawItem. When nobody changes the structure, the sizes the caller
// filled in stand, so it must set sensible ones beforehand.
void SendMeasureItem(HWND control, MEASUREITEMSTRUCT& info)
{
    if (ParentAnswers(control, WM_MEASUREITEM)) {
        GuardedSend(ParentOf(control), WM_MEASUREITEM, WPARAM(info.CtlID), reinterpret_cast<LPARAM>(&info));
        return;
    }
    if (auto* own = dynamic_cast<TStdControl*>(TWindow::FromHandle(control)))
        Guarded([&] { own->MeasureItem(info); });
}

// ---- edit ------------------------------------------------------------------------------

// The edit's validator as the toolkit asks it, keystroke by keystroke.
class EditHooks : public QValidator {
public:
    EditHooks(QObject* parent, HWND edit) : QValidator(parent), m_edit(edit) {}

    State validate(QString& input, int&) const override
    {
        // Looked up for each change, since the widget can still ask while the edit object is
        // already gone; the text is then let through.
        auto* edit = dynamic_cast<TEdit*>(TWindow::FromHandle(m_edit));
        if (!edit)
            return Acceptable;
        // The case styles rewrite the input in place, which QValidator allows, so typing "aB" with
        // ES_UPPERCASE shows "AB". Upper case wins when both styles are set.
        DWORD style = edit->Attr.Style;
        if (style & ES_UPPERCASE)
            input = input.toUpper();
        else if (style & ES_LOWERCASE)
            input = input.toLower();
        if (style & ES_NUMBER)
            for (QChar c : input)
                if (!c.isDigit())
                    return Invalid;
        // Without a validator object the styles above are the whole check.
        if (!edit->m_validator)
            return Acceptable;
        std::u16string text = FromQString(input);
        text.reserve(text.size() + 64);  // room for a fill the validator may add
        std::vector<char16_t> buffer(text.begin(), text.end());
        // The validator works on a plain character buffer and may lengthen the text. The buffer is
        // filled with zeros and has at least 256 places, so a text of 10 characters leaves 245 for
        // a fill, and the result stays terminated.
        buffer.resize(std::max<size_t>(buffer.size() + 1, 256), 0);
        if (!edit->m_validator->IsValidInput(buffer.data(), false))
            return Invalid;
        // What the validator has filled in goes back to the widget, which shows it as if it had
        // been typed.
        QString filled = ToQString(buffer.data());
        if (filled != input)
            input = filled;
        // Says only that the text may stand so far. Whether it is complete is asked by IsValid,
        // when the focus leaves or the window closes.
        return Acceptable;
    }

private:
    HWND m_edit;
};

TEdit::TEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit, bool multiline,
             TModule* module)
    : TWindow(parent, text, module), TStdControl(parent, id, text, x, y, w, h, module), m_textLimit(textLimit)
{
    Attr.Style |= WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
    // The scroll style goes with the multi-line one here; MakeNative looks at ES_MULTILINE to
    // choose between the two widget classes.
    if (multiline)
        Attr.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
}

TEdit::TEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module), m_textLimit(textLimit)
{
}

TEdit::~TEdit() = default;

bool TEdit::MakeNative(NativeWindow& native)
{
    // The caption given to the constructor serves as the first text.
    QString text = ToQString(GetCaption());
    if (Multiline()) {
        auto* edit = new QPlainTextEdit(native.qtParent);
        edit->setPlainText(text);
        // EM_GETMODIFY has to report the user's changes, so the initial text must not count as
        // one.
        edit->document()->setModified(false);
        edit->setReadOnly((Attr.Style & ES_READONLY) != 0);
        // A multi-line edit asks for all keys, so the dialog key filter leaves Tab to the widget.
        // This makes the widget move the focus with it; otherwise Tab would be typed into the
        // text.
        edit->setTabChangesFocus(true);
        // The style's scroll bar stays, greyed while the text fits; without it the bar shows
        // only while the text does not fit.
        if (Attr.Style & WS_VSCROLL)
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        native.widget = edit;
    } else {
        auto* edit = new QLineEdit(text, native.qtParent);
        // A limit of 0 means that none was given, and the widget keeps its own maximum.
        if (m_textLimit > 0)
            edit->setMaxLength(int(m_textLimit));
        edit->setReadOnly((Attr.Style & ES_READONLY) != 0);
        if (Attr.Style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        // Both bits are masked out together and compared, so an edit with both of them set falls
        // to the left like one with neither.
        UINT align = Attr.Style & (ES_CENTER | ES_RIGHT);
        edit->setAlignment((align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                           Qt::AlignVCenter);
        edit->setFrame((Attr.Style & WS_BORDER) != 0);
        native.widget = edit;
    }
    return true;
}

// Tells the dialog key filter what to leave alone. A single-line edit gives up Tab, Return and
// Escape; a multi-line one keeps them.
LRESULT TEdit::DialogCode() const
{
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    if (Multiline())
        code |= DLGC_WANTALLKEYS;
    return code;
}

namespace {

// Connects the edit's widget.
void HookEdit(HWND self, QWidget* w)
{
    // Holds the handle, not the object, and looks the record up at each call: the first of two
    // notifications can destroy the control, and the second then finds nothing and stays silent.
    auto notify = [self](UINT code) {
        if (WindowRec* rec = ui_detail::Find(self); rec && rec->parent)
            GuardedSend(rec->parent, WM_COMMAND, MAKEWPARAM(WORD(rec->id), WORD(code)), reinterpret_cast<LPARAM>(self));
    };
    // EN_UPDATE comes before EN_CHANGE for the same change, the order programs written for Win32
    // count on.
    auto changed = [notify] {
        notify(EN_UPDATE);
        notify(EN_CHANGE);
    };
    // The check on loss of focus. True means that the edit may lose it.
    auto kill = [self]() {
        auto* e = dynamic_cast<TEdit*>(TWindow::FromHandle(self));
        if (!e || !e->GetValidator())
            return true;
        // The focus goes back to an entry its validator refuses, unless it is going to Cancel.
        QWidget* next = QApplication::focusWidget();
        // While the focus-out is handled, the application already names the widget that gets the
        // focus. A user on the way to Cancel is not held back by a half-filled entry.
        HWND to = next ? HandleOfWidget(next) : nullptr;
        if (to && GetWindowLong(to, GWL_ID) == IDCANCEL)
            return true;
        // The error box takes the focus too: that loss is not checked again, whichever check
        // (this one, or the dialog's on OK) put the box up.
        if (g_reportingValidatorError)
            return true;
        bool ok = true;
        Guarded([&] { ok = e->IsValid(true); });
        // Queued because the focus change is still under way; taking the focus back at once would
        // work inside the very event that takes it away. The widget is the call's context, so the
        // call lapses when the widget is deleted first.
        if (!ok)
            QMetaObject::invokeMethod(WidgetOf(self), [self] { ::SetFocus(self); }, Qt::QueuedConnection);
        return ok;
    };
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // This signal fires for texts set by the program as well. WM_SETTEXT on an edit therefore
        // notifies the parent, unlike the program's changes to lists and combo boxes, whose
        // signals are blocked.
        QObject::connect(line, &QLineEdit::textChanged, line, changed);
        // The keystroke check belongs to single-line edits; a multi-line edit is checked as a
        // whole by IsValid.
        line->setValidator(new EditHooks(line, self));
        QObject::connect(line, &QLineEdit::inputRejected, line, [] { QApplication::beep(); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        QObject::connect(plain, &QPlainTextEdit::textChanged, plain, changed);
    }
    w->installEventFilter(new FocusNotifier(w, self, EN_SETFOCUS, EN_KILLFOCUS, kill));
    // Installed last and so run first for key presses; the focus notifier looks at focus events
    // and is not affected by the order.
    w->installEventFilter(new DialogKeyFilter(w, self));
}

}  // namespace

void TEdit::HookNative(QWidget* widget) { HookEdit(GetHandle(), widget); }

LRESULT TEdit::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = WidgetOf(GetHandle());
    // Before Create and after the widget's end there is nothing to act on, and the base class
    // answers.
    if (!w)
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    auto* line = qobject_cast<QLineEdit*>(w);
    auto* plain = qobject_cast<QPlainTextEdit*>(w);
    // For the messages below one of line and plain is set, as MakeNative makes no other widget.
    // Without a selection both ends are the caret's position.
    auto selection = [&](int& start, int& end) {
        if (line) {
            start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            end = line->hasSelectedText() ? line->selectionEnd() : start;
        } else {
            QTextCursor c = plain->textCursor();
            start = c.selectionStart();
            end = c.selectionEnd();
        }
    };
    switch (msg) {
    case EM_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out)
            return 0;
        // The text's margins inside the widget: its frame, and the line edit's two pixels.
        int frame = line ? (line->hasFrame() ? w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) : 0)
                         : plain->frameWidth();
        // Example for a line edit 200 pixels wide with a frame of 2: the margin is 2 + 2 = 4, so
        // the text runs from 4 to 196. The std::max calls keep the rectangle from turning inside
        // out in a tiny widget: at width 6 the right edge is max(4, 2) = 4.
        int margin = frame + (line ? 2 : 4);
        *out = TRect(margin, frame, std::max(margin, w->width() - margin), std::max(frame, w->height() - frame));
        return 0;
    }
    case WM_SETTEXT: {
        QString text = ToQString(TextParam(lParam));
        if (line) {
            line->setText(text);
        } else {
            plain->setPlainText(text);
            // QLineEdit clears its modified flag in setText; here it is done by hand, so
            // EM_GETMODIFY is false after WM_SETTEXT in both widgets.
            plain->document()->setModified(false);
        }
        return TRUE;
    }
    case EM_GETSEL: {
        int start = 0, end = 0;
        selection(start, end);
        // Either pointer may be null. The result has just 16 bits for each end, so a start of
        // 70000 comes back there as 4464; texts that long need the pointers.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        return LRESULT(MAKELONG(WORD(start), WORD(end)));
    }
    case EM_SETSEL: {
        // Both ends are held to the text's length, since the widgets do not accept positions
        // beyond it.
        int length = int(GetCaption().size());
        int start = int(intptr_t(wParam));
        int end = int(lParam);
        if (start < 0) {  // -1 takes the selection away
            start = end = line ? line->cursorPosition() : plain->textCursor().position();
        }
        // An end of -1 means the end of the text: (0, -1) on 12 characters selects 0 to 12. This
        // comes after the test on start, which has already replaced both values when start is
        // negative.
        if (end < 0 || end > length)
            end = length;
        start = std::min(start, length);
        if (line) {
            // The length may be negative: (8, 3) becomes start 8 and length -5, which selects
            // backwards and leaves the caret at 3.
            line->setSelection(start, end - start);
        } else {
            QTextCursor c = plain->textCursor();
            // The first call moves caret and anchor, the second moves the caret alone; the stretch
            // between them becomes the selection, and the order decides at which end the caret
            // stands.
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            plain->setTextCursor(c);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        // Both widgets put the text in place of the selection, or at the caret when there is none.
        // The line edit also runs its validator over the result and keeps the old text when it is
        // refused.
        QString text = ToQString(TextParam(lParam));
        if (line)
            line->insert(text);
        else
            plain->insertPlainText(text);
        return 0;
    }
    case EM_GETMODIFY:
        return line ? line->isModified() : plain->document()->isModified();
    case EM_SETMODIFY:
        if (line)
            line->setModified(wParam != 0);
        else
            plain->document()->setModified(wParam != 0);
        return 0;
    case EM_GETLINECOUNT:
        // Blocks are paragraphs, so a long line that the widget wraps counts once. An empty
        // document still counts as one line.
        return line ? 1 : std::max(1, plain->document()->blockCount());
    case EM_LINEINDEX: {
        if (line)
            return 0;
        // A negative number asks for the line with the caret. A number past the end gives -1,
        // which GetLineLength turns into 0.
        int index = int(intptr_t(wParam));
        QTextBlock block = index < 0 ? plain->textCursor().block() : plain->document()->findBlockByNumber(index);
        return block.isValid() ? block.position() : -1;
    }
    case EM_LINELENGTH: {
        if (line)
            return line->text().size();
        // wParam is the index of a character, not a line number. The block's length includes its
        // separator, hence the 1 taken off: "abc" has a block length of 4 and gives 3.
        QTextBlock block = plain->document()->findBlock(int(intptr_t(wParam)));
        return block.isValid() ? block.length() - 1 : 0;
    }
    case EM_GETLINE: {
        // The buffer's first word holds its size in characters; the line is not terminated.
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out)
            return 0;
        // Has to be read before the copy, which overwrites it with the first character.
        size_t room = *reinterpret_cast<WORD*>(out);
        QString text = line ? line->text() : plain->document()->findBlockByNumber(int(wParam)).text();
        std::u16string s = FromQString(text);
        size_t n = std::min(room, s.size());
        std::copy_n(s.begin(), n, out);
        return LRESULT(n);
    }
    case EM_LIMITTEXT:
        // Kept in the object as well, because GetText, Transfer and EM_GETLIMITTEXT go by it. A
        // limit of 0 brings back 32767, the figure that EM_GETLIMITTEXT then reports.
        m_textLimit = UINT(wParam);
        if (line)
            line->setMaxLength(m_textLimit ? int(m_textLimit) : 32767);
        return 0;
    case EM_GETLIMITTEXT:
        return m_textLimit ? m_textLimit : 32767;
    case EM_SETREADONLY:
        if (line)
            line->setReadOnly(wParam != 0);
        else
            plain->setReadOnly(wParam != 0);
        // The style bit follows the widget, so that code which reads the style, and a widget made
        // anew by MakeNative, agree with what is shown.
        if (wParam)
            Attr.Style |= ES_READONLY;
        else
            Attr.Style &= ~ES_READONLY;
        return TRUE;
    case EM_CANUNDO:
        return line ? line->isUndoAvailable() : plain->document()->isUndoAvailable();
    case EM_UNDO:
    case WM_UNDO:
        if (line)
            line->undo();
        else
            plain->undo();
        return TRUE;
    case WM_CUT:
        if (line)
            line->cut();
        else
            plain->cut();
        return 0;
    case WM_COPY:
        if (line)
            line->copy();
        else
            plain->copy();
        return 0;
    case WM_PASTE:
        if (line)
            line->paste();
        else
            plain->paste();
        return 0;
    case WM_CLEAR:
        if (line)
            line->del();
        else
            plain->textCursor().removeSelectedText();
        return 0;
    case EM_SETTABSTOPS:
        return TRUE;
    case WM_GETTEXTLENGTH:
        return LRESULT(GetCaption().size());
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}

// The size counts the terminator: with size 5 the text "abcdefg" arrives as "abcd" and the result
// is 4. No buffer or a size of 0 writes nothing.
int TEdit::GetText(char16_t* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    std::u16string text = GetCaption();
    size_t n = std::min<size_t>(text.size(), size_t(size - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

void TEdit::GetSelection(int& start, int& end) const
{
    // Uses the pointers of EM_GETSEL, whose values are not cut to 16 bits. The zeros stand when no
    // widget answers.
    DWORD s = 0, e = 0;
    ::SendMessage(GetHandle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = int(s), end = int(e);
}

// A negative int is widened on the way into WPARAM and narrowed again by the message, so -1
// arrives unchanged for either end.
void TEdit::SetSelection(int start, int end) { SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end)); }
void TEdit::Insert(const char16_t* text, bool canUndo) { SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
bool TEdit::IsModified() const { return ::SendMessage(GetHandle(), EM_GETMODIFY, 0, 0) != 0; }
void TEdit::ClearModify() { SendMessage(EM_SETMODIFY, FALSE); }
int TEdit::GetNumLines() const { return int(::SendMessage(GetHandle(), EM_GETLINECOUNT, 0, 0)); }

int TEdit::GetLineLength(int line) const
{
    // Two steps, as EM_LINELENGTH takes a character index: line number to first character, then
    // that character to the length of its line.
    LRESULT index = ::SendMessage(GetHandle(), EM_LINEINDEX, WPARAM(line), 0);
    return index < 0 ? 0 : int(::SendMessage(GetHandle(), EM_LINELENGTH, WPARAM(index), 0));
}

bool TEdit::GetLine(char16_t* buffer, int size, int line) const
{
    if (!buffer || size < 2)
        return false;
    // The message writes no terminator and wants its size in the first word, so it works on a
    // scratch buffer. Size 10 stores 9 there: at most 9 characters come back, and the tenth place
    // in the caller's buffer takes the terminator.
    std::vector<char16_t> scratch(size_t(std::max(size, 2)));
    *reinterpret_cast<WORD*>(scratch.data()) = WORD(size - 1);
    LRESULT n = ::SendMessage(GetHandle(), EM_GETLINE, WPARAM(line), reinterpret_cast<LPARAM>(scratch.data()));
    std::copy_n(scratch.begin(), n, buffer);
    buffer[n] = 0;
    return n > 0 || GetLineLength(line) == 0;
}

void TEdit::LimitText(UINT limit)
{
    // Stored first, so that an edit without a widget gets its limit when MakeNative runs.
    m_textLimit = limit;
    if (GetHandle())
        SendMessage(EM_LIMITTEXT, limit);
}

void TEdit::SetReadOnly(bool readOnly)
{
    // With a handle the message changes both widget and style. Before that the style bit alone is
    // set, which MakeNative reads.
    if (GetHandle())
        SendMessage(EM_SETREADONLY, readOnly);
    else if (readOnly)
        Attr.Style |= ES_READONLY;
    else
        Attr.Style &= ~ES_READONLY;
}

// The edit owns the validator from now on and deletes the one it had; null removes the check.
void TEdit::SetValidator(TValidator* validator) { m_validator.reset(validator); }

bool TEdit::IsValid(bool reportError)
{
    if (!m_validator)
        return true;
    // Judges the whole text as it stands, where the hook on the widget judges a text still being
    // typed. Without a validator anything is valid.
    std::u16string text = GetCaption();
    if (m_validator->IsValid(text.c_str()))
        return true;
    if (reportError)
        ValidatorError();
    return false;
}

void TEdit::ValidatorError()
{
    if (m_validator) {
        // The earlier value is restored rather than set to false, since an error box can lead to
        // another one. The restoring also happens on an exception; a flag left set would switch
        // off the check on loss of focus for all edits.
        const bool outer = g_reportingValidatorError;
        g_reportingValidatorError = true;
        try {
            m_validator->Error(this);
        } catch (...) {
            g_reportingValidatorError = outer;
            throw;
        }
        g_reportingValidatorError = outer;
    }
    // Brings the user back to the entry after the box has closed, outside the flagged stretch.
    if (GetHandle())
        SetFocus();
}

// The base class is asked first; its refusal ends the matter before an error box comes up for the
// text.
bool TEdit::CanClose() { return TStdControl::CanClose() && IsValid(true); }

void TEdit::GetRect(TRect& rect) const
{
    RECT r{};
    ::SendMessage(GetHandle(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    rect = TRect(r);
}

UINT TEdit::Transfer(void* buffer, TTransferDirection direction)
{
    // The number of characters reserved in the transfer buffer: the text limit or, without one,
    // 256, which makes 512 bytes.
    UINT limit = m_textLimit ? m_textLimit : 256;
    // A validator with this option moves a value of its own type in place of the text. It works on
    // a copy with room for the limit or the present text, whichever is longer, and a terminator.
    if (m_validator && m_validator->HasOption(TValidator::voTransfer)) {
        std::u16string text = GetCaption();
        std::vector<char16_t> work(text.begin(), text.end());
        work.resize(std::max<size_t>(limit, work.size()) + 1, 0);
        UINT size = m_validator->Transfer(work.data(), direction == tdSizeData ? nullptr : buffer, int(direction));
        if (direction == tdSetData && size)
            SetText(work.data());
        // A size of 0 on getting or setting means that the validator has moved nothing, and the
        // plain text transfer below follows. A question about the size alone ends here in both
        // cases.
        if (size || direction == tdSizeData)
            return size ? size : UINT(sizeof(long));
    }
    // The caller's buffer must have room for the whole limit, terminator included; GetText cuts a
    // longer text to fit.
    if (direction == tdGetData && buffer)
        GetText(static_cast<char16_t*>(buffer), int(limit));
    else if (direction == tdSetData && buffer)
        SetText(static_cast<const char16_t*>(buffer));
    // The size does not depend on the direction, so the caller can step through its buffer from
    // one control to the next.
    return limit * UINT(sizeof(char16_t));
}

// ---- combo boxes --------------------------------------------------------------------------

void TComboBoxData::Clear()
{
    // Strings, item data and selection describe each other by index and therefore go together.
    m_strings.clear();
    m_itemDatas.clear();
    ResetSelections();
}

void TComboBoxData::AddString(const char16_t* text, bool isSelected) { AddStringItem(text, 0, isSelected); }

void TComboBoxData::AddStringItem(const char16_t* text, ULONG_PTR itemData, bool isSelected)
{
    // One entry is added to both vectors, which keeps an index valid for the two of them. A null
    // text is stored as an empty one.
    m_strings.emplace_back(text ? text : u"");
    m_itemDatas.push_back(itemData);
    if (isSelected)
        Select(int(m_strings.size()) - 1);
}

ULONG_PTR TComboBoxData::GetItemDataAt(int index) const
{
    return index >= 0 && index < int(m_itemDatas.size()) ? m_itemDatas[size_t(index)] : 0;
}

void TComboBoxData::Select(int index)
{
    // An index outside the list clears the selection, so Select(-1) is a way to have none.
    if (index < 0 || index >= int(m_strings.size())) {
        ResetSelections();
        return;
    }
    m_selIndex = index;
    m_selection = m_strings[size_t(index)];
}

void TComboBoxData::SelectString(const char16_t* text)
{
    int index = FindItem(m_strings, -1, text, true);
    if (index >= 0) {
        Select(index);
        return;
    }
    // A text that is not in the list is kept with index -1. That is how what the user typed into
    // the edit part survives a transfer; setting it later goes through SetText.
    m_selIndex = -1;
    m_selection = text ? text : u"";
}

void TListBoxData::AddString(const char16_t* text, bool isSelected)
{
    m_strings.emplace_back(text ? text : u"");
    // Keeps the data vector as long as the strings, with 0 for an item that has no value.
    m_itemDatas.push_back(0);
    if (isSelected)
        Select(int(m_strings.size()) - 1);
}

void TListBoxData::Select(int index)
{
    // Skips an index outside the list and one that is already there, so the selection has no
    // duplicates. The order is that of the calls.
    if (index >= 0 && index < int(m_strings.size()) && std::find(m_selected.begin(), m_selected.end(), index) == m_selected.end())
        m_selected.push_back(index);
}

std::u16string TListControl::GetString(int index) const
{
    // Asks for the length first and makes room for one more character, as the text message writes
    // a terminator; the last line of the work drops it again. A negative length is the error code
    // of a bad index.
    int length = GetStringLen(index);
    if (length < 0)
        return {};
    std::u16string text(size_t(length) + 1, u'\0');
    Send(TextMsg(), WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    return text;
}

namespace {

// Keeps the program's value apart from what the toolkit stores for an item, such as its text.
constexpr int kItemDataRole = Qt::UserRole + 1;

// Paints the items of an owner-drawn list through WM_DRAWITEM, and sizes them through
// WM_MEASUREITEM.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(QObject* parent, HWND control, UINT type) : QStyledItemDelegate(parent), m_control(control), m_type(type) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Wraps the painter that the view is using, so the owner's drawing lands in the item. It
        // ends with this call, and the owner must not keep hDC.
        PainterDC dc(*painter, *painter->device());
        DRAWITEMSTRUCT info;
        info.CtlType = m_type;
        info.CtlID = UINT(GetWindowLong(m_control, GWL_ID));
        info.itemID = UINT(index.row());
        info.itemAction = ODA_DRAWENTIRE;
        if (option.state & QStyle::State_Selected)
            info.itemState |= ODS_SELECTED;
        if (option.state & QStyle::State_HasFocus)
            info.itemState |= ODS_FOCUS;
        if (!(option.state & QStyle::State_Enabled))
            info.itemState |= ODS_DISABLED;
        info.hwndItem = m_control;
        info.hDC = &dc;
        QRect r = option.rect;
        // QRect's right and bottom are the last pixel inside, a RECT's are one past it: an item
        // from 0 with a width of 100 has right() 99 and goes out as 100.
        info.rcItem = TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        info.itemData = index.data(kItemDataRole).value<quintptr>();
        SendDrawItem(m_control, info);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        MEASUREITEMSTRUCT info;
        info.CtlType = m_type;
        info.CtlID = UINT(GetWindowLong(m_control, GWL_ID));
        info.itemID = UINT(index.row());
        // Starts with a usable height, so a parent that does not answer leaves the toolkit's hint
        // or the height set by LB_SETITEMHEIGHT.
        info.itemHeight = UINT(m_fixedHeight > 0 ? m_fixedHeight : hint.height());
        info.itemWidth = UINT(hint.width());
        info.itemData = index.data(kItemDataRole).value<quintptr>();
        // A known height settles the matter and nobody is asked. In a variable list it stays 0
        // until LB_SETITEMHEIGHT sets it, so the owner is asked for each size the view wants.
        if (m_fixedHeight <= 0)
            SendMeasureItem(m_control, info);
        if (m_fixedHeight <= 0 && !m_variable)
            m_fixedHeight = int(info.itemHeight);  // a fixed-height list asks once
        return QSize(hint.width(), int(info.itemHeight));
    }

    bool m_variable = false;
    // 0 means not known yet. It is mutable because sizeHint, a const function, stores the first
    // answer here.
    mutable int m_fixedHeight = 0;

private:
    HWND m_control;
    UINT m_type;
};

std::vector<std::u16string> ItemsOf(QComboBox* combo)
{
    std::vector<std::u16string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(FromQString(combo->itemText(i)));
    return items;
}

std::vector<std::u16string> ItemsOf(QListWidget* list)
{
    std::vector<std::u16string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(FromQString(list->item(i)->text()));
    return items;
}

// Where a new item goes in a sorted list.
template <class W>
int SortedPosition(W* w, const QString& text)
{
    // Counts on a list that is sorted already and stops at the first greater item. Equal texts are
    // passed over, so "Pear" added to "apple", "pear" goes to position 2, behind its equal.
    std::vector<std::u16string> items = ItemsOf(w);
    int i = 0;
    while (i < int(items.size()) && ToQString(items[size_t(i)]).compare(text, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

// A drop-down combo whose list's opening and closing are told to the parent.
class ComboWidget : public QComboBox {
public:
    explicit ComboWidget(QWidget* parent) : QComboBox(parent) {}
    void SetSelf(HWND self) { m_self = self; }
    void showPopup() override
    {
        // Told before the list opens, so that a parent which fills the combo on demand has its
        // items in place when the list is shown.
        Notify(CBN_DROPDOWN);
        QComboBox::showPopup();
        m_dropped = true;
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // The toolkit may call this when no list is open; the flag keeps CBN_CLOSEUP to one for
        // each opening.
        if (!m_dropped)
            return;
        // Cleared before the notification, so a handler that asks CB_GETDROPPEDSTATE hears that
        // the list is closed.
        m_dropped = false;
        Notify(CBN_CLOSEUP);
    }
    bool Dropped() const { return m_dropped; }
    HWND Self() const { return m_self; }

private:
    void Notify(UINT code)
    {
        HWND self = m_self;
        if (WindowRec* rec = ui_detail::Find(self); rec && rec->parent)
            GuardedSend(rec->parent, WM_COMMAND, MAKEWPARAM(WORD(rec->id), WORD(code)), reinterpret_cast<LPARAM>(self));
    }
    HWND m_self = nullptr;
    bool m_dropped = false;
};

}  // namespace

TComboBox::TComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TListControl(parent, id, nullptr, x, y, w, h, module), m_textLimit(textLimit)
{
    Attr.Style |= style;
}

TComboBox::TComboBox(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TListControl(parent, resourceId, module), m_textLimit(textLimit)
{
}

bool TComboBox::MakeNative(NativeWindow& native)
{
    auto* combo = new ComboWidget(native.qtParent);
    // The kind is a number in the two lowest bits. Of its values CBS_DROPDOWNLIST (3) has no edit
    // part, although it contains the bits of the other two.
    UINT kind = Attr.Style & 0x3;
    combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    if (combo->isEditable()) {
        // Otherwise the toolkit would add a typed text to the list when the user presses Return.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setEditText(ToQString(GetCaption()));
        if (m_textLimit)
            combo->lineEdit()->setMaxLength(int(m_textLimit));
    }
    if (Attr.Style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        // A note for HookNative, which makes the delegate once there is a handle to give it: 2 for
        // rows of varying height, 1 for rows of one height. A missing property reads as 0 there.
        combo->setProperty("kymarOwnerDraw", (Attr.Style & CBS_OWNERDRAWVARIABLE) ? 2 : 1);
    }
    native.widget = combo;
    return true;
}

void TComboBox::HookNative(QWidget* widget)
{
    auto* combo = dynamic_cast<ComboWidget*>(widget);
    if (!combo)
        return;
    HWND self = GetHandle();
    // The popup notifications are silent until the handle is known.
    combo->SetSelf(self);
    if (int ownerDraw = combo->property("kymarOwnerDraw").toInt()) {
        auto* delegate = new OwnerDrawDelegate(combo, self, ODT_COMBOBOX);
        delegate->m_variable = ownerDraw == 2;
        combo->setItemDelegate(delegate);
    }
    auto notify = [self](UINT code) {
        if (WindowRec* rec = ui_detail::Find(self); rec && rec->parent)
            GuardedSend(rec->parent, WM_COMMAND, MAKEWPARAM(WORD(rec->id), WORD(code)), reinterpret_cast<LPARAM>(self));
    };
    // The user's choice (the program's CB_SETCURSEL is not reported).
    QObject::connect(combo, &QComboBox::activated, combo, [notify](int) {
        notify(CBN_SELCHANGE);
        notify(CBN_SELENDOK);
    });
    if (QLineEdit* edit = combo->lineEdit()) {
        // This signal comes for typing only. A text set by the program changes the edit part
        // without a word to the parent.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [notify](const QString&) {
            notify(CBN_EDITUPDATE);
            notify(CBN_EDITCHANGE);
        });
        edit->installEventFilter(new DialogKeyFilter(edit, self));
    }
    // The combo holds the focus for its edit part too (it hands the edit its focus events
    // directly, past any filter of the edit).
    combo->installEventFilter(new FocusNotifier(combo, self, CBN_SETFOCUS, CBN_KILLFOCUS));
    WatchDialogKeys(combo);
}

LRESULT TComboBox::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* combo = As<ComboWidget>(GetHandle());
    if (!combo)
        return TListControl::DefaultProcessing(msg, wParam, lParam);
    QSignalBlocker quiet(combo);  // the program's changes are not the user's
    int count = combo->count();
    // The index is judged as a signed int, so a -1 widened into WPARAM is refused and not taken
    // for a huge number.
    auto valid = [&](WPARAM index) { return int(intptr_t(index)) >= 0 && int(intptr_t(index)) < count; };
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        QString text = ToQString(TextParam(lParam));
        int at = count;
        // CB_INSERTSTRING with a negative index appends, and so does an index equal to the count;
        // one beyond it is an error. Sorting is applied to CB_ADDSTRING alone.
        if (msg == CB_INSERTSTRING && int(intptr_t(wParam)) >= 0) {
            if (int(intptr_t(wParam)) > count)
                return CB_ERR;
            at = int(intptr_t(wParam));
        } else if (msg == CB_ADDSTRING && (Attr.Style & CBS_SORT)) {
            at = SortedPosition(combo, text);
        }
        // Selection and edited text are saved because an insertion can change both; the toolkit
        // selects the first item put into an empty combo. With item 2 chosen, an insertion at 1
        // moves the choice to 3, and one at 3 leaves it at 2.
        int current = combo->currentIndex();
        QString edited = combo->currentText();
        combo->insertItem(at, text);
        combo->setItemData(at, QVariant::fromValue<quintptr>(0), kItemDataRole);
        // The selection stays where it was (a list has none until one is chosen), and so
        // does the edit part's text.
        combo->setCurrentIndex(current < 0 ? -1 : (current >= at ? current + 1 : current));
        if (combo->isEditable())
            combo->setEditText(edited);
        return at;
    }
    case CB_DELETESTRING:
        if (!valid(wParam))
            return CB_ERR;
        combo->removeItem(int(wParam));
        // The answer is the number of items left, counted after the removal; the count taken above
        // is out of date by now.
        return combo->count();
    case CB_RESETCONTENT:
        combo->clear();
        return TRUE;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return combo->currentIndex();
    case CB_SETCURSEL:
        // An invalid index, -1 by custom, clears the choice and the edit part. The answer is
        // CB_ERR although the clearing has been done.
        if (!valid(wParam)) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(QString());
            return CB_ERR;
        }
        combo->setCurrentIndex(int(wParam));
        return LRESULT(wParam);
    case CB_GETLBTEXT:
        return valid(wParam) ? CopyOut(FromQString(combo->itemText(int(wParam))), lParam) : CB_ERR;
    case CB_GETLBTEXTLEN:
        return valid(wParam) ? LRESULT(combo->itemText(int(wParam)).size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        // The -1 for "not found" has the value of CB_ERR, so it can be passed on as it is.
        return count ? FindItem(ItemsOf(combo), int(intptr_t(wParam)), TextParam(lParam), msg == CB_FINDSTRINGEXACT) : CB_ERR;
    case CB_SELECTSTRING: {
        // Matches the beginning of an item, so the text "ap" selects "Apple".
        int index = count ? FindItem(ItemsOf(combo), int(intptr_t(wParam)), TextParam(lParam), false) : -1;
        if (index < 0)
            return CB_ERR;
        combo->setCurrentIndex(index);
        return index;
    }
    case CB_GETITEMDATA:
        return valid(wParam) ? LRESULT(combo->itemData(int(wParam), kItemDataRole).value<quintptr>()) : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid(wParam))
            return CB_ERR;
        combo->setItemData(int(wParam), QVariant::fromValue<quintptr>(quintptr(lParam)), kItemDataRole);
        return TRUE;
    case CB_SHOWDROPDOWN:
        // The user's pick from the opened list has to reach the parent, so the signals are let
        // through again before the popup appears.
        quiet.unblock();
        if (wParam)
            combo->showPopup();
        else
            combo->hidePopup();
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return combo->Dropped();
    case CB_GETDROPPEDCONTROLRECT: {
        if (auto* r = reinterpret_cast<RECT*>(lParam)) {
            QRect g = combo->geometry();
            // The list may be closed, so its height is worked out and not measured: rows of 20
            // pixels, 30 items and 10 visible at most give 200. An empty combo adds 0.
            int listHeight = combo->view() ? combo->view()->sizeHintForRow(0) * std::min(count, combo->maxVisibleItems()) : 0;
            QPoint topLeft = combo->mapToGlobal(QPoint(0, 0));
            *r = TRect(topLeft.x(), topLeft.y(), topLeft.x() + g.width(), topLeft.y() + g.height() + listHeight);
        }
        return TRUE;
    }
    case CB_LIMITTEXT:
        // As with the edit, 0 takes the limit away. A drop-down list has no edit part and just
        // keeps the number.
        m_textLimit = UINT(wParam);
        if (QLineEdit* edit = combo->lineEdit())
            edit->setMaxLength(m_textLimit ? int(m_textLimit) : 32767);
        return TRUE;
    case CB_GETEDITSEL: {
        QLineEdit* edit = combo->lineEdit();
        // Without a selection both ends are the caret; without an edit part both are 0.
        int start = edit ? (edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition()) : 0;
        int end = edit ? (edit->hasSelectedText() ? edit->selectionEnd() : start) : 0;
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        return LRESULT(MAKELONG(WORD(start), WORD(end)));
    }
    case CB_SETEDITSEL: {
        QLineEdit* edit = combo->lineEdit();
        if (!edit)
            return CB_ERR;
        // The halves are read as signed, so 0xFFFF means -1: as an end it stands for the end of
        // the text, as a start it takes the selection away.
        int start = int(int16_t(LOWORD(DWORD(lParam))));
        int end = int(int16_t(HIWORD(DWORD(lParam))));
        int length = int(edit->text().size());
        if (end < 0 || end > length)
            end = length;
        if (start < 0)
            edit->deselect();
        else
            edit->setSelection(start, end - start);
        return TRUE;
    }
    case WM_SETTEXT: {
        QString text = ToQString(TextParam(lParam));
        if (combo->isEditable()) {
            combo->setEditText(text);
            return TRUE;
        }
        // A drop-down list can show nothing but its items, so the text has to name one. The match
        // is on the whole text without regard to case, and a failure leaves the choice as it was.
        int index = combo->findText(text, Qt::MatchFixedString);
        if (index < 0)
            return CB_ERR;
        combo->setCurrentIndex(index);
        return TRUE;
    }
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
        if (QLineEdit* edit = combo->lineEdit()) {
            if (msg == WM_CUT)
                edit->cut();
            else if (msg == WM_COPY)
                edit->copy();
            else if (msg == WM_PASTE)
                edit->paste();
            else
                edit->del();
        }
        return 0;
    case WM_GETTEXTLENGTH:
        return LRESULT(combo->currentText().size());
    default:
        return TListControl::DefaultProcessing(msg, wParam, lParam);
    }
}

void TComboBox::SetText(const char16_t* text)
{
    // Before the widget exists the text goes into the caption, which MakeNative puts into the edit
    // part.
    if (GetHandle())
        SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    else
        SetCaption(text);
}

UINT TComboBox::Transfer(void* buffer, TTransferDirection direction)
{
    auto* data = static_cast<TComboBoxData*>(buffer);
    if (direction == tdGetData && data) {
        data->Clear();
        for (int i = 0; i < GetCount(); ++i)
            data->AddStringItem(GetString(i).c_str(), GetItemData(i));
        // A choice from the list is carried by index. Otherwise the shown text is handed over,
        // which for an editable combo may be something that is not in the list.
        int sel = GetSelIndex();
        if (sel >= 0)
            data->Select(sel);
        else
            data->SelectString(GetText().c_str());
    } else if (direction == tdSetData && data) {
        ClearList();
        for (int i = 0; i < data->Size(); ++i) {
            // A sorted combo decides itself where the item goes, so the item data must follow the
            // position returned and not the loop's index.
            int at = AddString(data->GetStrings()[size_t(i)].c_str());
            SetItemData(at, data->GetItemDataAt(i));
        }
        // Chosen by text, because the sorting may have moved the item away from the index it has
        // in the data.
        if (data->GetSelIndex() >= 0)
            SetSelString(data->GetSelection().c_str());
        else
            SetText(data->GetSelection().c_str());
    }
    // The transfer buffer holds the data object itself, not its contents, so the caller must have
    // constructed one there.
    return sizeof(TComboBoxData);
}

// ---- list boxes ---------------------------------------------------------------------------

TListBox::TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, nullptr, module), TListControl(parent, id, nullptr, x, y, w, h, module)
{
    Attr.Style |= LBS_NOTIFY | WS_BORDER;
}

TListBox::TListBox(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TListControl(parent, resourceId, module)
{
}

bool TListBox::MakeNative(NativeWindow& native)
{
    auto* list = new QListWidget(native.qtParent);
    // Extended selection is tested first and wins when both multiple styles are set. The mode
    // chosen here later decides which selection messages the list accepts.
    if (Attr.Style & LBS_EXTENDEDSEL)
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (Attr.Style & LBS_MULTIPLESEL)
        list->setSelectionMode(QAbstractItemView::MultiSelection);
    else
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    native.widget = list;
    return true;
}

void TListBox::HookNative(QWidget* widget)
{
    auto* list = qobject_cast<QListWidget*>(widget);
    if (!list)
        return;
    HWND self = GetHandle();
    if (Attr.Style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
        auto* delegate = new OwnerDrawDelegate(list, self, ODT_LISTBOX);
        delegate->m_variable = (Attr.Style & LBS_OWNERDRAWVARIABLE) != 0;
        list->setItemDelegate(delegate);
    }
    auto notify = [self](UINT code) {
        WindowRec* rec = ui_detail::Find(self);
        // The style is read at each event, so LBS_NOTIFY can be set or taken away while the list
        // is running.
        if (rec && rec->parent && (rec->owner->Attr.Style & LBS_NOTIFY))
            GuardedSend(rec->parent, WM_COMMAND, MAKEWPARAM(WORD(rec->id), WORD(code)), reinterpret_cast<LPARAM>(self));
    };
    // Reports changes by the user. Those made by messages happen while DefaultProcessing blocks
    // the list's signals.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [notify] { notify(LBN_SELCHANGE); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [notify](QListWidgetItem*) { notify(LBN_DBLCLK); });
    list->installEventFilter(new FocusNotifier(list, self, LBN_SETFOCUS, LBN_KILLFOCUS));
    WatchDialogKeys(list);
}

LRESULT TListBox::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* list = As<QListWidget>(GetHandle());
    if (!list)
        return TListControl::DefaultProcessing(msg, wParam, lParam);
    QSignalBlocker quiet(list);  // the program's changes are not the user's
    int count = list->count();
    auto valid = [&](WPARAM index) { return int(intptr_t(index)) >= 0 && int(intptr_t(index)) < count; };
    // Messages about one selected item and messages about several exclude each other; the wrong
    // kind gets LB_ERR, which callers use to tell the lists apart.
    bool single = list->selectionMode() == QAbstractItemView::SingleSelection;
    // Null for a list that is not owner-drawn, since the standard delegate is of another class.
    auto delegate = dynamic_cast<OwnerDrawDelegate*>(list->itemDelegate());
    switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString text = ToQString(TextParam(lParam));
        int at = count;
        if (msg == LB_INSERTSTRING && int(intptr_t(wParam)) >= 0) {
            if (int(intptr_t(wParam)) > count)
                return LB_ERR;
            at = int(intptr_t(wParam));
        } else if (msg == LB_ADDSTRING && (Attr.Style & LBS_SORT)) {
            at = SortedPosition(list, text);
        }
        // Made without a parent, so that the list does not append it by itself; insertItem then
        // places it and takes ownership.
        auto* item = new QListWidgetItem(text);
        item->setData(kItemDataRole, QVariant::fromValue<quintptr>(0));
        list->insertItem(at, item);
        return at;
    }
    case LB_DELETESTRING:
        if (!valid(wParam))
            return LB_ERR;
        // takeItem gives the ownership back, so the item has to be deleted here.
        delete list->takeItem(int(wParam));
        return list->count();
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETCURSEL:
        if (!single)
            return list->currentRow();
        // Goes by the selection and not by the current row, as a single-selection list can have a
        // current row while nothing is selected.
        return list->selectedItems().isEmpty() ? LB_ERR : list->row(list->selectedItems().front());
    case LB_SETCURSEL:
        if (!single)
            return LB_ERR;
        // The old selection goes before the index is checked, so -1 clears the list. The answer is
        // then LB_ERR, as with the combo box.
        list->clearSelection();
        if (!valid(wParam))
            return LB_ERR;
        list->setCurrentRow(int(wParam), QItemSelectionModel::ClearAndSelect);
        return LRESULT(wParam);
    case LB_GETSEL:
        return valid(wParam) ? (list->item(int(wParam))->isSelected() ? 1 : 0) : LB_ERR;
    case LB_SETSEL: {
        if (single)
            return LB_ERR;
        // The index comes in lParam and the new state in wParam; -1 applies the state to the whole
        // list.
        int index = int(lParam);
        if (index == -1) {
            for (int i = 0; i < count; ++i)
                list->item(i)->setSelected(wParam != 0);
            return 0;
        }
        if (index < 0 || index >= count)
            return LB_ERR;
        list->item(index)->setSelected(wParam != 0);
        return 0;
    }
    case LB_GETSELCOUNT:
        return single ? LB_ERR : LRESULT(list->selectedItems().size());
    case LB_GETSELITEMS: {
        if (single)
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // wParam is the room in the caller's array, counted in ints. The indexes come in rising
        // order, and those that do not fit are left out.
        for (int i = 0; i < count && n < int(wParam); ++i)
            if (list->item(i)->isSelected())
                out[n++] = i;
        return n;
    }
    case LB_GETTEXT:
        return valid(wParam) ? CopyOut(FromQString(list->item(int(wParam))->text()), lParam) : LB_ERR;
    case LB_GETTEXTLEN:
        return valid(wParam) ? LRESULT(list->item(int(wParam))->text().size()) : LB_ERR;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return count ? FindItem(ItemsOf(list), int(intptr_t(wParam)), TextParam(lParam), msg == LB_FINDSTRINGEXACT) : LB_ERR;
    case LB_SELECTSTRING: {
        int index = count ? FindItem(ItemsOf(list), int(intptr_t(wParam)), TextParam(lParam), false) : -1;
        if (index < 0 || !single)
            return LB_ERR;
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        return index;
    }
    case LB_GETITEMDATA:
        return valid(wParam) ? LRESULT(list->item(int(wParam))->data(kItemDataRole).value<quintptr>()) : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        list->item(int(wParam))->setData(kItemDataRole, QVariant::fromValue<quintptr>(quintptr(lParam)));
        return 0;
    case LB_GETTOPINDEX: {
        // A point just inside the viewport's corner lies on the first visible row. An empty list
        // has no row there and answers 0.
        QListWidgetItem* top = list->itemAt(1, 1);
        return top ? list->row(top) : 0;
    }
    case LB_SETTOPINDEX:
        if (!valid(wParam))
            return LB_ERR;
        list->scrollToItem(list->item(int(wParam)), QAbstractItemView::PositionAtTop);
        return 0;
    case LB_GETITEMHEIGHT:
        // The sources in order: the height fixed for an owner-drawn list, the real height of the
        // item asked for (the first item for a bad index), and the font's height when the list is
        // empty.
        if (delegate && delegate->m_fixedHeight > 0)
            return delegate->m_fixedHeight;
        return count ? list->visualItemRect(list->item(valid(wParam) ? int(wParam) : 0)).height()
                     : list->fontMetrics().height();
    case LB_SETITEMHEIGHT:
        if (delegate) {
            // Setting the delegate's height also ends the questions to the owner. The new layout
            // is needed at once, because the view keeps the sizes it was given before.
            delegate->m_fixedHeight = int(LOWORD(DWORD(lParam)));
            list->doItemsLayout();
        } else {
            for (int i = 0; i < count; ++i)
                list->item(i)->setSizeHint(QSize(0, int(LOWORD(DWORD(lParam)))));
        }
        return 0;
    case LB_GETITEMRECT: {
        if (!valid(wParam))
            return LB_ERR;
        QRect r = list->visualItemRect(list->item(int(wParam)));
        // The item's rectangle is relative to the viewport, while the caller expects the list's
        // own coordinates, which include the frame.
        QPoint at = list->viewport()->mapTo(list, r.topLeft());
        if (auto* out = reinterpret_cast<RECT*>(lParam))
            *out = TRect(at.x(), at.y(), at.x() + r.width(), at.y() + r.height());
        return 0;
    }
    default:
        return TListControl::DefaultProcessing(msg, wParam, lParam);
    }
}

std::vector<int> TListBox::GetSelIndexes() const
{
    int n = GetSelCount();
    // Three cases: LB_ERR marks a single-selection list, whose one index is wrapped in a vector; 0
    // is a multiple list without a selection; a positive count leads to the array below.
    if (n <= 0) {
        int sel = GetSelIndex();
        return sel >= 0 && n == LB_ERR ? std::vector<int>{sel} : std::vector<int>{};
    }
    std::vector<int> indexes(static_cast<size_t>(n), 0);
    n = int(Send(LB_GETSELITEMS, WPARAM(n), reinterpret_cast<LPARAM>(indexes.data())));
    // Cut to the number really delivered; an error code becomes an empty result.
    indexes.resize(size_t(std::max(0, n)));
    return indexes;
}

UINT TListBox::Transfer(void* buffer, TTransferDirection direction)
{
    auto* data = static_cast<TListBoxData*>(buffer);
    if (direction == tdGetData && data) {
        data->Clear();
        for (int i = 0; i < GetCount(); ++i)
            data->AddString(GetString(i).c_str());
        data->m_selected = GetSelIndexes();
    } else if (direction == tdSetData && data) {
        // The strings have to be in before the selection, which refers to them by index.
        ClearList();
        for (const std::u16string& s : data->GetStrings())
            AddString(s.c_str());
        for (int index : data->GetSelIndices()) {
            // A single-selection list answers LB_ERR and takes one index at a time, so the last of
            // several stands.
            if (GetSelCount() == LB_ERR)
                SetSelIndex(index);
            else
                SetSel(index, true);
        }
    }
    return sizeof(TListBoxData);
}

// ---- buttons -------------------------------------------------------------------------------

namespace {

// A check box or radio button whose click does what its object says (Win32's states:
// a plain BS_CHECKBOX does not change by itself).
template <class Base>
class StateButton : public Base {
public:
    using Base::Base;
    HWND self = nullptr;

protected:
    // The toolkit calls this when the button is clicked and would change the state here. The
    // decision is left to the control's Clicked, which is virtual for radio buttons and may do
    // nothing.
    void nextCheckState() override
    {
        if (auto* box = dynamic_cast<TCheckBox*>(TWindow::FromHandle(self)))
            Guarded([&] { ClickOf(*box); });
    }
    // Defined further down, after CheckBoxAccess, through which it reaches Clicked.
    static void ClickOf(TCheckBox& box);
};

}  // namespace

// The check box's reaction to a click, reached from the widget.
class CheckBoxAccess {
public:
    static void Click(TCheckBox& box) { box.Clicked(); }
};

template <class Base>
void StateButton<Base>::ClickOf(TCheckBox& box)
{
    CheckBoxAccess::Click(box);
}

TGroupBox::TGroupBox(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, text, module), TStdControl(parent, id, text, x, y, w, h, module)
{
    // Takes off the tab stop that the base constructor has set: a frame with a title is not a
    // place for the focus, and MakeNative tells the widget the same.
    Attr.Style = (Attr.Style & ~WS_TABSTOP) | BS_GROUPBOX;
}

TGroupBox::TGroupBox(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
}

bool TGroupBox::MakeNative(NativeWindow& native)
{
    auto* box = new QGroupBox(ToQString(GetCaption()), native.qtParent);
    box->setFocusPolicy(Qt::NoFocus);
    native.widget = box;
    return true;
}

TCheckBox::TCheckBox(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group,
                     TModule* module)
    : TWindow(parent, title, module), TStdControl(parent, id, title, x, y, w, h, module), m_group(group)
{
    Attr.Style |= BS_AUTOCHECKBOX;
}

TCheckBox::TCheckBox(TWindow* parent, int resourceId, TGroupBox* group, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module), m_group(group)
{
}

bool TCheckBox::MakeNative(NativeWindow& native)
{
    DWORD kind = Attr.Style & BS_TYPEMASK;
    QString text = ToQString(GetCaption());
    // BS_AUTORADIOBUTTON is 9 and contains no bit of BS_RADIOBUTTON (4), so the two kinds are
    // compared as numbers.
    if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
        auto* radio = new StateButton<QRadioButton>(text, native.qtParent);
        // The toolkit would otherwise switch off the other radio buttons of the same parent and
        // refuse to uncheck the last one. The group is that of the dialog here and is handled by
        // TRadioButton::Clicked.
        radio->setAutoExclusive(false);
        native.widget = radio;
    } else {
        auto* check = new StateButton<QCheckBox>(text, native.qtParent);
        check->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
        native.widget = check;
    }
    return true;
}

void TCheckBox::HookNative(QWidget* widget)
{
    // The click handler finds the control through this handle. Both casts fail harmlessly on the
    // other kind of widget.
    if (auto* check = dynamic_cast<StateButton<QCheckBox>*>(widget))
        check->self = GetHandle();
    if (auto* radio = dynamic_cast<StateButton<QRadioButton>*>(widget))
        radio->self = GetHandle();
    widget->installEventFilter(new FocusNotifier(widget, GetHandle(), BN_SETFOCUS, BN_KILLFOCUS));
    WatchDialogKeys(widget);
}

void TCheckBox::Clicked()
{
    DWORD kind = Attr.Style & BS_TYPEMASK;
    UINT state = GetCheck();
    // An automatic box goes back and forth; the automatic three-state box runs unchecked, checked,
    // indeterminate, unchecked. For the plain kinds nothing happens here, as the program sets the
    // state itself.
    if (kind == BS_AUTOCHECKBOX)
        SetCheck(state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (kind == BS_AUTO3STATE)
        SetCheck(state == BST_UNCHECKED ? BST_CHECKED : state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED);
}

void TCheckBox::Toggle()
{
    // Unlike a click, this also changes the kinds that are not automatic; the third state is
    // visited when the style has one.
    bool three = (Attr.Style & BS_TYPEMASK) == BS_3STATE || (Attr.Style & BS_TYPEMASK) == BS_AUTO3STATE;
    UINT state = GetCheck();
    SetCheck(state == BST_UNCHECKED ? BST_CHECKED : (state == BST_CHECKED && three) ? BST_INDETERMINATE : BST_UNCHECKED);
}

LRESULT TCheckBox::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* button = As<QAbstractButton>(GetHandle());
    // Null for a radio button, which has two states and goes through the QAbstractButton
    // interface.
    auto* check = dynamic_cast<QCheckBox*>(button);
    if (!button)
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    switch (msg) {
    case BM_GETCHECK:
        if (check)
            return check->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : check->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // The third state is for boxes that have one. On a two-state box BST_INDETERMINATE is not
        // BST_CHECKED and therefore unchecks it.
        if (check && wParam == BST_INDETERMINATE && check->isTristate())
            check->setCheckState(Qt::PartiallyChecked);
        else if (check)
            check->setCheckState(wParam == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
        else
            button->setChecked(wParam == BST_CHECKED);
        return 0;
    case BM_GETSTATE: {
        // Asks its own BM_GETCHECK for the low bits and adds the flags: an unchecked button that
        // is held down and has the focus gives 4 + 8 = 12.
        LRESULT state = DefaultProcessing(BM_GETCHECK, 0, 0);
        if (button->isDown())
            state |= BST_PUSHED;
        if (button->hasFocus())
            state |= BST_FOCUS;
        return state;
    }
    case BM_SETSTATE:
        button->setDown(wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Replaces the type and leaves the other style bits alone. Clicked and Toggle read the
        // type at each call, so the new one holds from the next click.
        Attr.Style = (Attr.Style & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
        return 0;
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}

UINT TCheckBox::Transfer(void* buffer, TTransferDirection direction)
{
    // The buffer has one WORD with the BST_ value, for check boxes and radio buttons alike.
    auto* state = static_cast<WORD*>(buffer);
    if (direction == tdGetData && state)
        *state = WORD(GetCheck());
    else if (direction == tdSetData && state)
        SetCheck(*state);
    return sizeof(WORD);
}

TRadioButton::TRadioButton(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group,
                           TModule* module)
    : TWindow(parent, title, module), TCheckBox(parent, id, title, x, y, w, h, group, module)
{
    // The check box constructor has already set its own type. Without the mask the two numbers
    // would run together: 3 | 9 = 0x0B, which is BS_OWNERDRAW.
    Attr.Style = (Attr.Style & ~BS_TYPEMASK) | BS_AUTORADIOBUTTON;
}

TRadioButton::TRadioButton(TWindow* parent, int resourceId, TGroupBox* group, TModule* module)
    : TWindow(parent, nullptr, module), TCheckBox(parent, resourceId, group, module)
{
}

void TRadioButton::Clicked()
{
    // A plain BS_RADIOBUTTON is left to the program, as is the rest of its group.
    if ((Attr.Style & BS_TYPEMASK) != BS_AUTORADIOBUTTON)
        return;
    SetCheck(BST_CHECKED);
    // The other automatic radio buttons of the group go off.
    HWND self = GetHandle();
    HWND dialog = ParentOf(self);
    // The walk through the group is a ring: it ends when it comes back to this button or when
    // there is no next item. Controls of other classes and plain radio buttons in the group are
    // passed over.
    for (HWND h = GetNextDlgGroupItem(dialog, self, FALSE); h && h != self; h = GetNextDlgGroupItem(dialog, h, FALSE)) {
        auto* other = dynamic_cast<TRadioButton*>(TWindow::FromHandle(h));
        if (other && (other->Attr.Style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            other->SetCheck(BST_UNCHECKED);
    }
}

namespace {

class OwnerDrawnButtonWidget : public QPushButton {
public:
    using QPushButton::QPushButton;
    HWND self = nullptr;

protected:
    // Replaces the toolkit's painting completely, so the whole face is up to the parent or
    // DrawItem. It is asked again for each paint, with the button's state at that time.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PainterDC dc(painter, *this);
        DRAWITEMSTRUCT info;
        info.CtlType = ODT_BUTTON;
        info.CtlID = UINT(GetWindowLong(self, GWL_ID));
        info.itemAction = ODA_DRAWENTIRE;
        if (isDown())
            info.itemState |= ODS_SELECTED;
        if (hasFocus())
            info.itemState |= ODS_FOCUS;
        if (!isEnabled())
            info.itemState |= ODS_DISABLED;
        info.hwndItem = self;
        info.hDC = &dc;
        // The whole widget is one item here, so itemID and itemData keep their zeros.
        info.rcItem = TRect(0, 0, width(), height());
        SendDrawItem(self, info);
    }
};

}  // namespace

TOwnerDrawButton::TOwnerDrawButton(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, text, module), TStdControl(parent, id, text, x, y, w, h, module)
{
    Attr.Style |= BS_OWNERDRAW;
}

TOwnerDrawButton::TOwnerDrawButton(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
}

bool TOwnerDrawButton::MakeNative(NativeWindow& native)
{
    native.widget = new OwnerDrawnButtonWidget(ToQString(GetCaption()), native.qtParent);
    return true;
}

void TOwnerDrawButton::HookNative(QWidget* widget)
{
    // Until this is set the widget has no handle to paint or report with.
    if (auto* button = dynamic_cast<OwnerDrawnButtonWidget*>(widget))
        button->self = GetHandle();
    WatchDialogKeys(widget);
}

LRESULT TOwnerDrawButton::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* button = As<QAbstractButton>(GetHandle());
    // Just the pushed look is kept by the widget; an owner-drawn button has no check state, so
    // BM_GETSTATE answers with BST_PUSHED or 0.
    if (button && msg == BM_SETSTATE) {
        button->setDown(wParam != 0);
        return 0;
    }
    if (button && msg == BM_GETSTATE)
        return button->isDown() ? BST_PUSHED : 0;
    return TStdControl::DefaultProcessing(msg, wParam, lParam);
}

// ---- scroll bars and sliders ------------------------------------------------------------

namespace {

// A scroll bar keeps the Win32 values (the range's maximum includes the page) beside the
// toolkit's.
class ScrollWidget : public QScrollBar {
public:
    ScrollWidget(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
    {
        // The bar paints all of itself, as the system's does: its parent is not painted
        // under it each time the thumb moves.
        setBackgroundRole(QPalette::Button);
        setAutoFillBackground(true);
        // The value stays put while the user drags and the slider position alone moves, so the
        // owner decides whether the content follows.
        setTracking(false);
        Apply();
    }
    HWND self = nullptr;
    // Range 0 to 100, no page, position 0. MaxPos depends on the page: with a page of 10 the last
    // position is 100 - 10 + 1 = 91, and without one it is 100.
    SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    bool tracking = false;

    // The thumb's last position: the page counts in the range.
    int MaxPos() const { return info.nPage ? std::max(info.nMin, info.nMax - int(info.nPage) + 1) : info.nMax; }
    void Apply()
    {
        // A position set by the program must not come back as an action of the user.
        QSignalBlocker quiet(this);
        // The range goes first, because the toolkit holds value and position within the range it
        // has at the time.
        setRange(info.nMin, MaxPos());
        setPageStep(std::max(1, int(info.nPage)));
        setValue(info.nPos);
        // Set separately, since without tracking it can differ from the value when a drag has
        // moved it.
        setSliderPosition(info.nPos);
    }
};

// Translates the toolkit's action into the scroll code for the owner; the numbers serve trackbars
// as well, whose TB_ codes are the same.
UINT CodeOfAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
        return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
        return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return SB_BOTTOM;
    default:
        return SB_ENDSCROLL;
    }
}

}  // namespace

class ScrollHooks {
public:
    // Lets the signal handlers below, which are not members, reach UserScroll.
    static void User(TScrollBar& bar, UINT code, int pos) { bar.UserScroll(code, pos); }
};

TScrollBar::TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar, TModule* module)
    : TScrollBar(parent, id, x, y, w, h, isHScrollBar ? SBS_HORZ : SBS_VERT, module)
{
}

TScrollBar::TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, DWORD style, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, id, nullptr, x, y, w, h, module)
{
    Attr.Style |= style;
    // A thickness of 0 asks for the system's usual one; the length is the caller's affair.
    if (style == SBS_HORZ && h == 0)
        Attr.H = GetSystemMetrics(SM_CYHSCROLL);
    if (style == SBS_VERT && w == 0)
        Attr.W = GetSystemMetrics(SM_CXVSCROLL);
}

TScrollBar::TScrollBar(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
}

bool TScrollBar::IsHorizontal() const { return (Attr.Style & SBS_VERT) == 0; }

bool TScrollBar::MakeNative(NativeWindow& native)
{
    native.widget = new ScrollWidget(IsHorizontal() ? Qt::Horizontal : Qt::Vertical, native.qtParent);
    return true;
}

void TScrollBar::HookNative(QWidget* widget)
{
    auto* bar = dynamic_cast<ScrollWidget*>(widget);
    if (!bar)
        return;
    HWND self = GetHandle();
    bar->self = self;
    // A bar does not move by itself: each action is undone and told; the owner moves it.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, self](int action) {
        if (action == QAbstractSlider::SliderNoAction)
            return;
        // A move while the thumb is held is reported by sliderMoved, so it is left alone. A move
        // without a held thumb is put back and not told.
        if (action == QAbstractSlider::SliderMove) {
            if (!bar->isSliderDown())
                bar->setSliderPosition(bar->value());
            return;
        }
        // The toolkit has already shifted the slider position but not the value; setting it back
        // cancels the step before the owner hears of it.
        bar->setSliderPosition(bar->value());
        auto* owner = dynamic_cast<TScrollBar*>(TWindow::FromHandle(self));
        if (!owner)
            return;
        ScrollHooks::User(*owner, CodeOfAction(action), 0);
        // The first message may have destroyed the bar, so the handle is looked up again before
        // the owner object is used a second time.
        if (ui_detail::Find(self))
            ScrollHooks::User(*owner, SB_ENDSCROLL, 0);
    });
    QObject::connect(bar, &QAbstractSlider::sliderMoved, bar, [bar, self](int pos) {
        // The drag's live position. The flag makes SBM_GETSCROLLINFO report it as nTrackPos until
        // the thumb is released.
        bar->info.nTrackPos = pos;
        bar->tracking = true;
        if (auto* owner = dynamic_cast<TScrollBar*>(TWindow::FromHandle(self)))
            ScrollHooks::User(*owner, SB_THUMBTRACK, pos);
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [bar, self] {
        // Read before the messages go out, because a handler usually sets a position of its own.
        int pos = bar->sliderPosition();
        bar->tracking = false;
        auto* owner = dynamic_cast<TScrollBar*>(TWindow::FromHandle(self));
        if (!owner)
            return;
        ScrollHooks::User(*owner, SB_THUMBPOSITION, pos);
        if (ui_detail::Find(self))
            ScrollHooks::User(*owner, SB_ENDSCROLL, 0);
    });
}

void TScrollBar::UserScroll(UINT code, int thumbPos)
{
    HWND self = GetHandle();
    // The direction is in the message number, not in the code, so the parent can tell its two bars
    // apart by message.
    UINT msg = IsHorizontal() ? WM_HSCROLL : WM_VSCROLL;
    // wParam has 16 bits for the position. DefaultProcessing takes the whole one from the widget
    // when the message returns to the bar.
    WPARAM w = MAKEWPARAM(WORD(code), WORD(thumbPos));
    // The parent hears it first, whether a table or its window procedure answers; what it
    // leaves comes back to the bar's own handlers.
    HWND parent = ParentOf(self);
    HWND target = parent ? parent : self;
    GuardedSend(target, msg, w, reinterpret_cast<LPARAM>(self));
}

// Calls one virtual function for each code, which subclasses override to change what a step does.
// The horizontal codes have the same numbers and need no cases of their own.
void TScrollBar::DispatchScroll(UINT code, int thumbPos)
{
    switch (code) {
    case SB_LINEUP:
        SBLineUp();
        break;
    case SB_LINEDOWN:
        SBLineDown();
        break;
    case SB_PAGEUP:
        SBPageUp();
        break;
    case SB_PAGEDOWN:
        SBPageDown();
        break;
    case SB_THUMBPOSITION:
        SBThumbPosition(thumbPos);
        break;
    case SB_THUMBTRACK:
        SBThumbTrack(thumbPos);
        break;
    case SB_TOP:
        SBTop();
        break;
    case SB_BOTTOM:
        SBBottom();
        break;
    default:
        SBEndScroll();
        break;
    }
}

LRESULT TScrollBar::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* bar = As<ScrollWidget>(GetHandle());
    if (!bar)
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    SCROLLINFO& info = bar->info;
    switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        // lParam names the bar that has moved. A message that carries another handle, or none, is
        // swallowed without moving this one.
        if (reinterpret_cast<HWND>(lParam) == GetHandle()) {
            // The position in the message has 16 bits; a drag's whole position is kept.
            int pos = (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION) ? bar->sliderPosition()
                                                                                                 : int(int16_t(HIWORD(wParam)));
            DispatchScroll(LOWORD(wParam), pos);
        }
        return 0;
    case SBM_SETPOS: {
        int old = info.nPos;
        // Kept within the range less the page: 95 in a range of 0 to 100 with a page of 10 becomes
        // 91. The answer is the position before.
        info.nPos = std::clamp(int(intptr_t(wParam)), info.nMin, bar->MaxPos());
        bar->Apply();
        return old;
    }
    case SBM_GETPOS:
        return info.nPos;
    case SBM_SETRANGE: {
        int old = info.nPos;
        info.nMin = int(intptr_t(wParam));
        info.nMax = int(lParam);
        // Uses the new range, which is why the two ends are stored first. The inner std::max keeps
        // the upper bound from falling below the lower one, which std::clamp does not allow.
        info.nPos = std::clamp(info.nPos, info.nMin, std::max(info.nMin, bar->MaxPos()));
        bar->Apply();
        return old;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = info.nMin;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = info.nMax;
        return 0;
    case SBM_SETSCROLLINFO: {
        const auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!in)
            return info.nPos;
        // Range, page and position are taken in this order because each is limited by the one
        // before it. A maximum below the minimum is raised to it.
        if (in->fMask & SIF_RANGE)
            info.nMin = in->nMin, info.nMax = std::max(in->nMin, in->nMax);
        if (in->fMask & SIF_PAGE)
            info.nPage = in->nPage;
        // The page is at most the range; the position keeps within what the page leaves.
        info.nPage = std::min<UINT>(info.nPage, UINT(info.nMax - info.nMin + 1));
        if (in->fMask & SIF_POS)
            info.nPos = in->nPos;
        // Applied even when no position was given, as a new range or page can leave the old one
        // outside. With 0 to 99 and a page of 200, the page becomes 100 and the position 0.
        info.nPos = std::clamp(info.nPos, info.nMin, std::max(info.nMin, bar->MaxPos()));
        // There is something to scroll when the page is smaller than the whole: for 0 to 99 a page
        // of 99 still counts, one of 100 does not. With SIF_DISABLENOSCROLL the bar is greyed or
        // enabled again accordingly.
        bool scrollable = info.nMax > info.nMin && info.nPage <= UINT(info.nMax - info.nMin);
        if (in->fMask & SIF_DISABLENOSCROLL)
            bar->setEnabled(scrollable);
        bar->Apply();
        return info.nPos;
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!out)
            return FALSE;
        // Fills in just what the caller's mask asks for; the other fields keep what they had.
        if (out->fMask & SIF_RANGE)
            out->nMin = info.nMin, out->nMax = info.nMax;
        if (out->fMask & SIF_PAGE)
            out->nPage = info.nPage;
        if (out->fMask & SIF_POS)
            out->nPos = info.nPos;
        // During a drag the position differs from nPos until the owner sets it, and this is where
        // a program gets it without the 16-bit limit.
        if (out->fMask & SIF_TRACKPOS)
            out->nTrackPos = bar->tracking ? bar->sliderPosition() : info.nPos;
        return TRUE;
    }
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}

void TScrollBar::GetRange(int& minValue, int& maxValue) const
{
    ::SendMessage(GetHandle(), SBM_GETRANGE, reinterpret_cast<WPARAM>(&minValue), reinterpret_cast<LPARAM>(&maxValue));
}

int TScrollBar::GetPosition() const { return int(::SendMessage(GetHandle(), SBM_GETPOS, 0, 0)); }
void TScrollBar::SetRange(int minValue, int maxValue, bool) { SendMessage(SBM_SETRANGE, WPARAM(minValue), LPARAM(maxValue)); }

void TScrollBar::SetPosition(int position, bool)
{
    int lo = 0, hi = 0;
    GetRange(lo, hi);
    // Limited to the range here and once more by the bar, which also takes the page into account.
    // The inner std::max covers a range whose ends are the wrong way round.
    SendMessage(SBM_SETPOS, WPARAM(std::clamp(position, lo, std::max(lo, hi))), TRUE);
}

int TScrollBar::DeltaPos(int delta)
{
    // The answer is the distance really covered: from 95 in a range that ends at 100 without a
    // page, a delta of 10 gives 5.
    int old = GetPosition();
    SetPosition(old + delta);
    return GetPosition() - old;
}

bool TScrollBar::GetScrollInfo(SCROLLINFO* info) const { return ::GetScrollInfo(GetHandle(), SB_CTL, info); }
int TScrollBar::SetScrollInfo(const SCROLLINFO* info, bool redraw) { return ::SetScrollInfo(GetHandle(), SB_CTL, info, redraw); }

UINT TScrollBar::Transfer(void* buffer, TTransferDirection direction)
{
    // The layout of the transfer buffer, three ints in this order.
    struct Data {
        int LowValue, HighValue, Position;
    };
    auto* data = static_cast<Data*>(buffer);
    if (direction == tdGetData && data) {
        GetRange(data->LowValue, data->HighValue);
        data->Position = GetPosition();
    } else if (direction == tdSetData && data) {
        // The range first, since SetPosition limits its value to the range in force.
        SetRange(data->LowValue, data->HighValue);
        SetPosition(data->Position);
    }
    return sizeof(Data);
}

// The steps need no test at the ends, because SetPosition keeps the result within the range.
void TScrollBar::SBLineUp() { SetPosition(GetPosition() - LineMagnitude); }
void TScrollBar::SBLineDown() { SetPosition(GetPosition() + LineMagnitude); }
void TScrollBar::SBPageUp() { SetPosition(GetPosition() - PageMagnitude); }
void TScrollBar::SBPageDown() { SetPosition(GetPosition() + PageMagnitude); }
void TScrollBar::SBThumbPosition(int thumbPos) { SetPosition(thumbPos); }
void TScrollBar::SBThumbTrack(int thumbPos) { SetPosition(thumbPos); }

void TScrollBar::SBTop()
{
    int lo = 0, hi = 0;
    GetRange(lo, hi);
    SetPosition(lo);
}

void TScrollBar::SBBottom()
{
    int lo = 0, hi = 0;
    GetRange(lo, hi);
    // Aims at the end of the range; with a page the bar stops earlier, where the last page begins.
    SetPosition(hi);
}

// Does nothing by itself and gives subclasses a place to act when a scroll is over.
void TScrollBar::SBEndScroll() {}

namespace {

// A trackbar moves by itself, then tells its owner where it went.
class SliderWidget : public QSlider {
public:
    SliderWidget(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
    {
        setRange(0, 100);
        // The value follows the thumb during the drag, the opposite of the scroll bar above.
        setTracking(true);
    }
    HWND self = nullptr;
    // Holds the line size as the program gave it; the widget's single step is kept at 1 or more.
    int lineSize = 1;
    // Tics set one by one with TBM_SETTIC, kept so that TBM_GETNUMTICS can count them.
    std::vector<int> tics;

    QStyleOptionSlider Options() const
    {
        QStyleOptionSlider options;
        initStyleOption(&options);
        return options;
    }
    // Asks the style in use, so the rectangle fits the thumb as it is drawn.
    QRect Handle() const
    {
        QStyleOptionSlider options = Options();
        return style()->subControlRect(QStyle::CC_Slider, &options, QStyle::SC_SliderHandle, this);
    }
    int ValueAt(const QPoint& point) const
    {
        QStyleOptionSlider options = Options();
        QRect groove = style()->subControlRect(QStyle::CC_Slider, &options, QStyle::SC_SliderGroove, this);
        QRect handle = Handle();
        bool horizontal = orientation() == Qt::Horizontal;
        int length = horizontal ? handle.width() : handle.height();
        int from = horizontal ? groove.x() : groove.y();
        // The thumb's middle can travel the groove less one thumb length, and half a thumb is
        // taken off the point. Groove from 0 with 210 pixels, thumb 10: the span is 200, a press
        // at 105 gives 100, and in a range of 0 to 100 that is the value 50.
        int span = (horizontal ? groove.width() : groove.height()) - length;
        int at = (horizontal ? point.x() : point.y()) - from - length / 2;
        return QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::max(1, span), options.upsideDown);
    }

protected:
    // A press asks the slider's HitTest what it does.
    void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace

TDC* TSlider::SlideDC = nullptr;

void SliderWidget::mousePressEvent(QMouseEvent* e)
{
    auto* owner = dynamic_cast<TSlider*>(TWindow::FromHandle(self));
    // Other buttons, and a widget whose control is gone, get the toolkit's treatment.
    if (!owner || e->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(e);
        return;
    }
    UINT code = SB_THUMBTRACK;
    QPoint at = e->position().toPoint();
    Guarded([&] { code = owner->HitTest(TPoint(at.x(), at.y())); });
    // TSlider's own HitTest does not return SB_THUMBPOSITION, so the jump below is for a subclass
    // that answers with it.
    if (code != SB_THUMBPOSITION) {
        QSlider::mousePressEvent(e);
        return;
    }
    // The thumb jumps to the press and the drag goes on from there.
    int pos = ValueAt(at);
    {
        // The jump is told to the parent once, by the NotifyParent below, and not a second time by
        // the widget's signals.
        QSignalBlocker quiet(this);
        setValue(pos);
        setSliderPosition(value());
    }
    // A local copy, since the member goes with the widget if the parent destroys the control. The
    // lookup below then keeps this function from touching the widget again.
    HWND handle = self;
    Guarded([&] { owner->NotifyParent(TB_THUMBPOSITION, value()); });
    if (ui_detail::Find(handle))
        QSlider::mousePressEvent(e);
}

TSlider::TSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId, bool vertical, TModule* module)
    : TWindow(parent, nullptr, module), TScrollBar(parent, id, x, y, w, h, vertical ? TBS_VERT : 0, module),
      m_thumbResId(std::move(thumbResId))
{
    Attr.Style |= TBS_AUTOTICKS;
    // Becomes the widget's page step in MakeNative.
    PageMagnitude = 10;
}

TSlider::TSlider(TWindow* parent, int resourceId, TResId thumbResId, TModule* module)
    : TWindow(parent, nullptr, module), TScrollBar(parent, resourceId, module), m_thumbResId(std::move(thumbResId))
{
}

bool TSlider::MakeNative(NativeWindow& native)
{
    auto* slider = new SliderWidget((Attr.Style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, native.qtParent);
    slider->setTickPosition((Attr.Style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
    slider->setPageStep(PageMagnitude);
    native.widget = slider;
    return true;
}

void TSlider::HookNative(QWidget* widget)
{
    auto* slider = dynamic_cast<SliderWidget*>(widget);
    if (!slider)
        return;
    HWND self = GetHandle();
    slider->self = self;
    auto tell = [self](UINT code, int pos) {
        if (auto* owner = dynamic_cast<TSlider*>(TWindow::FromHandle(self)))
            owner->NotifyParent(code, pos);
    };
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider, tell, self](int action) {
        // Drags are reported by sliderMoved, so a move is not told twice.
        if (action == QAbstractSlider::SliderNoAction || action == QAbstractSlider::SliderMove)
            return;
        {
            // The signal comes when the slider position has changed but the value has not. The
            // value is brought up to date quietly, so that a parent which asks for the position in
            // its handler gets the new one.
            QSignalBlocker quiet(slider);
            slider->setValue(slider->sliderPosition());
        }
        tell(CodeOfAction(action), slider->value());
        if (ui_detail::Find(self))
            tell(TB_ENDTRACK, slider->value());
    });
    QObject::connect(slider, &QAbstractSlider::sliderMoved, slider, [tell](int pos) { tell(TB_THUMBTRACK, pos); });
    // A drag ends with two messages, the final position and the end of tracking; the second is
    // sent when the control has outlived the first.
    QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [slider, tell, self] {
        tell(TB_THUMBPOSITION, slider->sliderPosition());
        if (ui_detail::Find(self))
            tell(TB_ENDTRACK, slider->sliderPosition());
    });
    WatchDialogKeys(slider);
}

// Takes the scroll bar's way: to the parent first, with the slider's handle in lParam.
void TSlider::NotifyParent(UINT scrollCode, int position) { UserScroll(scrollCode, position); }

TRect TSlider::GetThumbRect() const
{
    auto* slider = As<SliderWidget>(GetHandle());
    if (!slider)
        return TRect(0, 0, 0, 0);
    QRect r = slider->Handle();
    // The right and bottom edges are moved one pixel out, from QRect's inclusive ones to a
    // rectangle that excludes them.
    return TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

UINT TSlider::HitTest(const TPoint& point) const
{
    TRegion region = GetThumbRgn();
    // A thumb with a region of its own is tested by that shape; an empty region means the
    // rectangle the style draws.
    if (region.IsEmpty() ? GetThumbRect().Contains(point) : region.Contains(point))
        return SB_THUMBTRACK;
    auto* slider = As<SliderWidget>(GetHandle());
    if (!slider)
        return SB_PAGEDOWN;
    // Beside the thumb the press pages towards the point. The comparison is between values, so it
    // holds for a vertical or reversed slider too.
    return slider->ValueAt(QPoint(point.x, point.y)) < slider->value() ? SB_PAGEUP : SB_PAGEDOWN;
}

int TSlider::PositionAt(const TPoint& point) const
{
    auto* slider = As<SliderWidget>(GetHandle());
    return slider ? slider->ValueAt(QPoint(point.x, point.y)) : 0;
}

void TSlider::SetRuler(int ticGap, bool snap)
{
    m_snap = snap;
    SendMessage(TBM_SETTICFREQ, WPARAM(ticGap));
    // With snapping a single step covers a whole gap between tics, otherwise the line size; 0
    // would make the arrow keys useless, hence at least 1.
    if (auto* slider = As<SliderWidget>(GetHandle()))
        slider->setSingleStep(std::max(1, snap ? ticGap : LineMagnitude));
}

void TSlider::GetRange(int& minValue, int& maxValue) const
{
    minValue = int(::SendMessage(GetHandle(), TBM_GETRANGEMIN, 0, 0));
    maxValue = int(::SendMessage(GetHandle(), TBM_GETRANGEMAX, 0, 0));
}

int TSlider::GetPosition() const { return int(::SendMessage(GetHandle(), TBM_GETPOS, 0, 0)); }
// Both ends share one lParam and are cut to signed 16 bits, -32768 to 32767. Larger ranges go
// through TBM_SETRANGEMIN and TBM_SETRANGEMAX.
void TSlider::SetRange(int minValue, int maxValue, bool redraw) { SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(WORD(minValue), WORD(maxValue))); }

void TSlider::SetPosition(int position, bool redraw)
{
    auto* slider = As<SliderWidget>(GetHandle());
    if (m_snap && slider && slider->tickInterval() > 0) {
        int gap = slider->tickInterval();
        int lo = slider->minimum();
        // Rounds to the nearest tic, counted from the minimum: with a gap of 10 from 0, 17 gives
        // (17 + 5) / 10 = 2 and so 20, while 14 gives 10.
        position = lo + ((position - lo + gap / 2) / gap) * gap;
    }
    SendMessage(TBM_SETPOS, redraw, LPARAM(position));
}

LRESULT TSlider::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* slider = As<SliderWidget>(GetHandle());
    if (!slider)
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    QSignalBlocker quiet(slider);
    switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (reinterpret_cast<HWND>(lParam) == GetHandle())
            DispatchScroll(LOWORD(wParam), slider->sliderPosition());
        return 0;
    case TBM_GETPOS:
        return slider->value();
    case TBM_SETPOS:
        slider->setValue(int(lParam));
        // The widget limits the value to its range, and the thumb is then put where the value
        // really is.
        slider->setSliderPosition(slider->value());
        return 0;
    case TBM_SETRANGE:
        slider->setRange(int(int16_t(LOWORD(DWORD(lParam)))), int(int16_t(HIWORD(DWORD(lParam)))));
        return 0;
    case TBM_SETRANGEMIN:
        slider->setMinimum(int(lParam));
        return 0;
    case TBM_SETRANGEMAX:
        slider->setMaximum(int(lParam));
        return 0;
    case TBM_GETRANGEMIN:
        return slider->minimum();
    case TBM_GETRANGEMAX:
        return slider->maximum();
    case TBM_SETPAGESIZE: {
        int old = slider->pageStep();
        slider->setPageStep(int(lParam));
        // Widget and control both hold the page size; they are changed together, so that SBPageUp
        // and the widget's own paging agree.
        PageMagnitude = int(lParam);
        return old;
    }
    case TBM_GETPAGESIZE:
        return slider->pageStep();
    case TBM_SETLINESIZE: {
        int old = slider->lineSize;
        slider->lineSize = int(lParam);
        slider->setSingleStep(std::max(1, int(lParam)));
        LineMagnitude = int(lParam);
        return old;
    }
    case TBM_GETLINESIZE:
        return slider->lineSize;
    case TBM_SETTICFREQ:
        slider->setTickInterval(int(wParam));
        return 0;
    case TBM_SETTIC:
        slider->tics.push_back(int(lParam));
        return TRUE;
    case TBM_CLEARTICS:
        slider->tics.clear();
        return 0;
    case TBM_GETNUMTICS: {
        int gap = slider->tickInterval();
        // The ends, the tics set one by one, and those of the frequency between the ends.
        int between = gap > 0 ? std::max(0, (slider->maximum() - slider->minimum() - 1) / gap) : 0;
        // For 0 to 100 with a gap of 10 there are (100 - 0 - 1) / 10 = 9 tics in between, and with
        // the two ends 11. The 1 taken off keeps a tic that falls on the maximum from being
        // counted twice.
        return 2 + LRESULT(slider->tics.size()) + between;
    }
    default:
        // The scroll bar's version finds no ScrollWidget behind a slider and passes the message on
        // to the common base.
        return TScrollBar::DefaultProcessing(msg, wParam, lParam);
    }
}

THSlider::THSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId, TModule* module)
    : TWindow(parent, nullptr, module), TSlider(parent, id, x, y, w, h, std::move(thumbResId), false, module)
{
}

THSlider::THSlider(TWindow* parent, int resourceId, TResId thumbResId, TModule* module)
    : TWindow(parent, nullptr, module), TSlider(parent, resourceId, std::move(thumbResId), module)
{
}

TVSlider::TVSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId, TModule* module)
    : TWindow(parent, nullptr, module), TSlider(parent, id, x, y, w, h, std::move(thumbResId), true, module)
{
}

TVSlider::TVSlider(TWindow* parent, int resourceId, TResId thumbResId, TModule* module)
    : TWindow(parent, nullptr, module), TSlider(parent, resourceId, std::move(thumbResId), module)
{
    // A slider from a resource may lack the style, and MakeNative, which runs later at creation,
    // takes its orientation from this bit.
    Attr.Style |= TBS_VERT;
}

// ---- scroll functions ------------------------------------------------------------------------

BOOL SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL)
{
    // Serves scroll bar controls. A window's built-in bars (SB_HORZ, SB_VERT) are refused with
    // FALSE, as are a null structure and a dead handle.
    if (bar != SB_CTL || !info || !IsWindow(hwnd))
        return FALSE;
    // The result is the position after the change, so a position of 0 cannot be told from the
    // FALSE above.
    return BOOL(::SendMessage(hwnd, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    if (bar != SB_CTL || !info || !IsWindow(hwnd))
        return FALSE;
    return BOOL(::SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    // Gives the previous position, as SBM_SETPOS does; 0 stands for a bar that is not a control.
    return bar == SB_CTL ? int(::SendMessage(hwnd, SBM_SETPOS, WPARAM(pos), redraw)) : 0;
}

int GetScrollPos(HWND hwnd, int bar) { return bar == SB_CTL ? int(::SendMessage(hwnd, SBM_GETPOS, 0, 0)) : 0; }

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL)
{
    if (bar != SB_CTL || !IsWindow(hwnd))
        return FALSE;
    ::SendMessage(hwnd, SBM_SETRANGE, WPARAM(minPos), LPARAM(maxPos));
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    // Either pointer may be null, since SBM_GETRANGE writes just through those it is given.
    if (bar != SB_CTL || !IsWindow(hwnd))
        return FALSE;
    ::SendMessage(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
    return TRUE;
}
