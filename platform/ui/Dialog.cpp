/*
 * Builds dialog windows from templates and runs them modeless or modal. Create has Build turn the
 * template into pixel frames and an ordered child list, then makes the native window; Execute
 * calls Create, disables the owner and waits in RunModal. Closing leads to Destroy, which stores
 * the result and stops the loop that inModalLoop_ marks as running. The functions near the end
 * step through a dialog's child windows by tab stop or by group.
 */
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

namespace {

constexpr DWORD kControlStyle = WS_CHILD | WS_VISIBLE;

// A control that a dialog template made and no object of the program claimed.
class TemplateControl : public TControl {
public:
    // Position and size stay zero here; Build sets them from the same item once the object exists.
    TemplateControl(TWindow* parent, const DialogItemTemplate& item)
        : TControl(parent, item.id, item.text.c_str(), 0, 0, 0, 0), className_(item.className) {}
    std::u16string GetClassName() const override { return className_; }

private:
    std::u16string className_;
};

}  // namespace

namespace {

// Averages the advance of 52 letters, rounding to nearest: an advance of 365 gives 365 / 26 = 14,
// then (14 + 1) / 2 = 7. The minimum of 1 keeps converted sizes from collapsing to zero.
TSize BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
    return TSize(std::max(1, width), std::max(1, metrics.height()));
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// With a base of 8 by 16, 40 by 20 units become 80 by 40 pixels.
TRect UnitsToPixels(const TSize& base, int x, int y, int cx, int cy)
{
    return TRect(TPoint(MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8)), TSize(MulDiv(cx, base.cx, 4), MulDiv(cy, base.cy, 8)));
}

// Templates written for the system's dialog faces get the toolkit's user-interface face.
QFont TemplateFont(const std::u16string& face, int pointSize)
{
    QFont font = QApplication::font();
    const QString family = QString::fromUtf16(face.data(), qsizetype(face.size()));
    if (family != QStringLiteral("MS Shell Dlg") && family != QStringLiteral("MS Shell Dlg 2"))
        font.setFamily(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

}  // namespace

TSize ui_detail::DialogBaseUnits()
{
    EnsureToolkit();
    return BaseUnitsOf(QApplication::font());
}

// Measures with the application font, so the result can differ from the layout of a dialog whose
// template names its own face.
TRect DialogUnitsToPixels(int x, int y, int cx, int cy)
{
    return UnitsToPixels(ui_detail::DialogBaseUnits(), x, y, cx, cy);
}

LONG GetDialogBaseUnits()
{
    // Width goes in the low word, height in the high word: 8 by 16 gives 0x00100008.
    TSize base = ui_detail::DialogBaseUnits();
    return LONG(MAKELONG(WORD(base.cx), WORD(base.cy)));
}

// ---- controls ------------------------------------------------------------------------

TControl::TControl(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, text, module)
{
    // TWindow is a virtual base, so a class derived from this one constructs it and the
    // initializer above is then ignored. This call is what passes on parent, text and module in
    // that case.
    Init(parent, text, module);
    Attr.Style = kControlStyle;
    Attr.Id = id;
    Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
}

TControl::TControl(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, nullptr, 0, 0, 0, 0, module) {}

// Both bounds share one parameter as 16-bit words, so they must fit in 16 bits.
void TGauge::SetRange(int minValue, int maxValue) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(WORD(minValue), WORD(maxValue))); }

void TGauge::SetValue(int value) { SendMessage(PBM_SETPOS, WPARAM(value), 0); }

int TGauge::GetValue() const { return int(::SendMessage(GetHandle(), PBM_GETPOS, 0, 0)); }

// ---- dialogs -------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TDialog, TWindow)
    EV_COMMAND(IDOK, CmOk),
    EV_COMMAND(IDCANCEL, CmCancel),
END_RESPONSE_TABLE;

TDialog::TDialog(TWindow* parent, const TResId& resId, TModule* module) : TWindow(parent, nullptr, module), resId_(resId)
{
    Init(parent, nullptr, module);
    Attr.Style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
}

TDialog::TDialog(TWindow* parent, const TResId& resId, const DialogTemplate* dialogTemplate, TAutoDelete,
                 TModule* module)
    : TWindow(parent, nullptr, module), resId_(resId)
{
    // The copy lets the caller's template go away before Create; with a null pointer, Build looks
    // up resId_ instead.
    if (dialogTemplate)
        m_ownTemplate = *dialogTemplate;
    Init(parent, nullptr, module);
    Attr.Style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
}

TDialog::~TDialog()
{
    // The window goes while its control objects still exist. Without a window this does nothing.
    Destroy(IDCANCEL);
    // The template's controls go before the TWindow part forgets its children.
    templateControls_.clear();
}

// Looks for the template in the dialog's own copy, then its module, then a default TModule. On
// failure it returns before changing any attribute, so Create can simply give up.
bool TDialog::Build()
{
    const DialogTemplate* dialog = m_ownTemplate ? &*m_ownTemplate : nullptr;
    if (!dialog && GetModule())
        dialog = GetModule()->FindDialog(resId_);
    if (!dialog)
        dialog = TModule().FindDialog(resId_);
    if (!dialog)
        return false;

    m_faceName = dialog->faceName;
    m_pointSize = dialog->pointSize;
    EnsureToolkit();
    // Units follow the font that Create later sets on the window, so that frames and text scale
    // together.
    const TSize base =
        m_faceName.empty() ? ui_detail::DialogBaseUnits() : BaseUnitsOf(TemplateFont(m_faceName, m_pointSize));
    TRect frame = UnitsToPixels(base, dialog->x, dialog->y, dialog->cx, dialog->cy);
    // A template marked as a child still becomes a popup window of its own.
    Attr.Style = (dialog->style & ~WS_CHILD) | WS_POPUP;
    Attr.X = frame.left, Attr.Y = frame.top, Attr.W = frame.Width(), Attr.H = frame.Height();
    if (GetCaption().empty())
        SetCaption(dialog->caption.c_str());

    // Program objects made for a control id take that control's place; the others are made here.
    std::vector<TWindow*> claimed(children_.begin(), children_.end());
    std::vector<TWindow*> ordered;
    for (const DialogItemTemplate& item : dialog->items) {
        // The candidates were copied before the loop, so controls made here are not among them:
        // two items with the same id and no program object get a control each.
        TWindow* control = nullptr;
        for (TWindow* c : claimed)
            if (c->Attr.Id == item.id && !c->GetHandle())
                control = c;
        if (!control) {
            templateControls_.push_back(std::make_unique<TemplateControl>(this, item));
            control = templateControls_.back().get();
        }
        TRect r = UnitsToPixels(base, item.x, item.y, item.cx, item.cy);
        // The template's style and frame replace what the program object had, whereas a title it
        // already has is kept.
        control->Attr.Style = item.style | WS_CHILD;
        control->Attr.X = r.left, control->Attr.Y = r.top, control->Attr.W = r.Width(), control->Attr.H = r.Height();
        if (control->title_.empty())
            control->title_ = item.text;
        ordered.push_back(control);
    }
    // The controls are made (and so take the tab order) in the template's order, then
    // the dialog's other children.
    for (TWindow* c : children_)
        if (std::find(ordered.begin(), ordered.end(), c) == ordered.end())
            ordered.push_back(c);
    children_ = std::move(ordered);
    return true;
}

bool TDialog::Create()
{
    // A second call leaves the existing window alone, which also lets Execute run a dialog that
    // was already created.
    if (GetHandle())
        return true;
    if (!Build())
        return false;
    HWND owner = GetParentO() ? GetParentO()->GetHandle() : nullptr;
    if (!CreateNative(owner))
        return false;
    // The controls take the dialog's font unless they were given one of their own.
    if (!m_faceName.empty())
        if (ui_detail::WindowRec* rec = ui_detail::Find(GetHandle()); rec && rec->widget)
            rec->widget->setFont(TemplateFont(m_faceName, m_pointSize));
    return true;
}

int TDialog::Execute()
{
    // Set before Create so that IsModal already answers true while the window is being made.
    modal_ = true;
    result_ = -1;
    if (!Create()) {
        modal_ = false;
        return -1;
    }
    // As a modal dialog box does: the owner takes no input until the dialog ends.
    HWND owner = GetParentO() ? GetParentO()->GetHandle() : nullptr;
    // Remembered so that an owner that was disabled beforehand stays disabled afterwards.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    // What had the keyboard gets it back, as when a modal dialog box ends: commands that
    // follow the focused document still find it.
    const HWND focused = ::GetFocus();
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    if (auto* rec = ui_detail::Find(GetHandle()); rec && rec->widget) {
        rec->widget->setWindowModality(Qt::ApplicationModal);
        rec->widget->show();
    }
    int result = RunModal();
    if (ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    modal_ = false;
    // Focus is put back only if that window survived the dialog and no other window has taken it
    // meanwhile.
    if (focused && ::IsWindow(focused) && !::GetFocus()) {
        ::SetActiveWindow(focused);
        ::SetFocus(focused);
    }
    return result;
}

int TDialog::RunModal()
{
    inModalLoop_ = true;
    if (TApplication* app = GetApplicationObject()) {
        int result = app->BeginModal(this);
        // Needed when the loop ended without Destroy: with the flag still set, the Destroy below
        // would call EndModal for a loop that is already over.
        inModalLoop_ = false;
        // A loop ended by WM_QUIT leaves the dialog up: it goes with the answer "cancel".
        if (GetHandle()) {
            Destroy(IDCANCEL);
            return IDCANCEL;
        }
        return result;
    }
    // No application object: a plain loop of the queue.
    while (inModalLoop_ && GetHandle()) {
        WaitMessage();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
            DispatchMessage(&msg);
    }
    inModalLoop_ = false;
    return result_;
}

void TDialog::Destroy(int retVal)
{
    // A repeated call must not overwrite the result of the first.
    if (!GetHandle())
        return;
    result_ = retVal;
    // The flag is taken before the window goes, and EndModal comes last, so that RunModal finds no
    // window when BeginModal returns and hands back the loop's value.
    bool endLoop = inModalLoop_;
    inModalLoop_ = false;
    TWindow::Destroy(retVal);
    if (TApplication* app = GetApplicationObject(); endLoop && app)
        app->EndModal(retVal);
}

void TDialog::CloseWindow(int retVal)
{
    // A refusal by CanClose leaves the dialog open and, if modal, its loop running.
    if (CanClose())
        Destroy(retVal);
}

void TDialog::SetupWindow() { TWindow::SetupWindow(); }

// Closing the window travels as the IDCANCEL command, which the response table ties to CmCancel.
void TDialog::EvClose() { EvCommand(IDCANCEL, nullptr, BN_CLICKED); }

LRESULT TDialog::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NEXTDLGCTL: {
        // With lParam zero, wParam is a direction, nonzero meaning backwards; otherwise it is the
        // target window itself.
        HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(GetHandle(), ::GetFocus(), wParam != 0);
        if (!target || !::IsChild(GetHandle(), target))
            return 0;
        ::SetFocus(target);
        // A text that the dialog's keys reach is selected whole, ready to be typed over.
        if (::SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
            ::SendMessage(target, 0x00B1 /* EM_SETSEL */, 0, -1);
        return 0;
    }
    case DM_GETDEFID:
        return LRESULT(MAKELONG(WORD(m_defId), DC_HASDEFID));
    case DM_SETDEFID:
        m_defId = int(wParam);
        return TRUE;
    default:
        return TWindow::DefaultProcessing(msg, wParam, lParam);
    }
}

namespace {

std::vector<HWND> DialogControls(HWND dialog)
{
    std::vector<HWND> controls;
    EnumChildWindows(dialog, [&](HWND h) {
        controls.push_back(h);
        return true;
    });
    return controls;
}

bool Reachable(HWND h) { return ::IsWindowEnabled(h) && !(GetWindowLong(h, GWL_STYLE) & WS_DISABLED); }

// Searches the list as a ring, at most once round. From index 3 of 4, forward tries (3 + 1) % 4 =
// 0 first; from 0, backward tries (0 + 4 - 1) % 4 = 3. An unlisted window starts the search at the
// first entry, or the last when going backwards. The starting window is tested last, so it is
// returned when nothing else qualifies.
HWND Step(const std::vector<HWND>& list, HWND from, BOOL previous, const std::function<bool(HWND)>& accept)
{
    if (list.empty())
        return nullptr;
    auto at = std::find(list.begin(), list.end(), from);
    size_t n = list.size();
    size_t start = at == list.end() ? (previous ? 0 : n - 1) : size_t(at - list.begin());
    for (size_t k = 1; k <= n; ++k) {
        size_t i = previous ? (start + n - k) % n : (start + k) % n;
        if (accept(list[i]))
            return list[i];
    }
    return nullptr;
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    return Step(DialogControls(dialog), control, previous,
                [](HWND h) { return (GetWindowLong(h, GWL_STYLE) & WS_TABSTOP) && Reachable(h); });
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> all = DialogControls(dialog);
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end())
        return nullptr;
    // The group: back to the control with WS_GROUP, forward up to the next one.
    auto first = at;
    while (first != all.begin() && !(GetWindowLong(*first, GWL_STYLE) & WS_GROUP))
        --first;
    // Starts past the control, so that its own WS_GROUP does not end the group. With the style on
    // controls 0 and 3, control 1 yields the group 0 to 2.
    auto last = at + 1;
    while (last != all.end() && !(GetWindowLong(*last, GWL_STYLE) & WS_GROUP))
        ++last;
    std::vector<HWND> group(first, last);
    return Step(group, control, previous, Reachable);
}

void TDialog::CmOk() { CloseWindow(IDOK); }

// Unlike CmOk, this does not ask CanClose, so a refusal there cannot block cancelling.
void TDialog::CmCancel() { Destroy(IDCANCEL); }
