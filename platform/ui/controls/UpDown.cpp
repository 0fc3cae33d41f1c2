/*
 * Builds a pair of Qt arrow buttons and keeps an integer position that they move by one. A click
 * goes through the lambda of HookNative to Step, which takes the buddy's number in as the
 * position, moves it, writes it back and then notifies the parent. The UDM_ messages arrive in
 * DefaultProcessing and work on the same position, range and buddy handle. Each new position
 * passes through Clamped before it is stored.
 */
#include "platform/ui/controls/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/ui/internal/Native.h"

using ui_detail::NativeWindow;

namespace {

// The leading decimal integer of a text (blanks before it skipped); false when it has none.
bool LeadingInteger(const std::u16string& text, int& value)
{
    std::string narrow;
    // The first character beyond ASCII ends the text: cut to eight bits, U+0131 would otherwise
    // turn into the digit '1'.
    for (char16_t c : text) {
        if (c > 0x7F)
            break;
        narrow += char(c);
    }
    const size_t start = narrow.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    const char* first = narrow.data() + start;
    // Text after the digits is ignored, so "12 px" gives 12. A number too large for int fails and
    // leaves value untouched.
    return std::from_chars(first, narrow.data() + narrow.size(), value).ec == std::errc();
}

}  // namespace

TUpDown::TUpDown(TWindow* parent, int id, int x, int y, int w, int h, TWindow* buddy, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, id, nullptr, x, y, w, h, module), m_buddyWindow(buddy)
{
}

TUpDown::TUpDown(TWindow* parent, int resourceId, TWindow* buddy, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module), m_buddyWindow(buddy)
{
}

void TUpDown::SetupWindow()
{
    TStdControl::SetupWindow();
    if (m_buddyWindow && m_buddyWindow->GetHandle())
        m_buddy = m_buddyWindow->GetHandle();
}

bool TUpDown::MakeNative(NativeWindow& native)
{
    auto* box = new QWidget(native.qtParent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow}) {
        auto* button = new QToolButton(box);
        button->setArrowType(arrow);
        button->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down repeats its clicked signal, and with it Step.
        button->setAutoRepeat(true);
        button->setObjectName(arrow == Qt::UpArrow ? QStringLiteral("up") : QStringLiteral("down"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    native.widget = box;
    return true;
}

void TUpDown::HookNative(QWidget* widget)
{
    // The lambda keeps the handle instead of this and looks the object up at each click, so a
    // click that finds no TUpDown does nothing.
    const HWND self = GetHandle();
    for (auto* button : widget->findChildren<QToolButton*>()) {
        const int delta = button->arrowType() == Qt::UpArrow ? 1 : -1;
        QObject::connect(button, &QToolButton::clicked, widget, [self, delta]() {
            if (auto* control = dynamic_cast<TUpDown*>(TWindow::FromHandle(self)))
                control->Step(delta);
        });
    }
}

int TUpDown::Clamped(int position) const
{
    // The range may run backwards, while std::clamp needs its bounds in order.
    return std::clamp(position, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
}

void TUpDown::ReadBuddy()
{
    int value = 0;
    if (m_buddy && LeadingInteger(GetWindowText(m_buddy), value))
        m_pos = Clamped(value);
}

void TUpDown::WriteBuddy()
{
    if (!m_buddy)
        return;
    const std::string digits = std::to_string(m_pos);
    SetWindowText(m_buddy, std::u16string(digits.begin(), digits.end()).c_str());
}

void TUpDown::Step(int delta)
{
    ReadBuddy();
    // In a backward range the up arrow still moves towards m_upper: with lower 100, upper 0 and
    // position 50, up gives 49.
    const int step = m_upper < m_lower ? -delta : delta;
    const int next = Clamped(m_pos + step);
    if (next == m_pos)
        return;
    m_pos = next;
    // The buddy must hold the new number before the parent is told, because a GetPos call from the
    // parent's handler reads the buddy again. The message carries the low 16 bits of the position,
    // so -1 travels as 65535.
    WriteBuddy();
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_VSCROLL, MAKEWPARAM(WORD(SB_THUMBPOSITION), WORD(m_pos)), LPARAM(GetHandle()));
}

void TUpDown::GetRange(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

int TUpDown::GetPos() const { return int(::SendMessage(GetHandle(), UDM_GETPOS32, 0, 0)); }

LRESULT TUpDown::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case UDM_SETRANGE32:
        m_lower = int(wParam);
        m_upper = int(lParam);
        m_pos = Clamped(m_pos);
        return 0;
    case UDM_GETRANGE32:
        if (auto* lower = reinterpret_cast<int*>(wParam))
            *lower = m_lower;
        if (auto* upper = reinterpret_cast<int*>(lParam))
            *upper = m_upper;
        return 0;
    case UDM_SETPOS32: {
        // The result is the position as last stored, without a fresh look at the buddy's text; the
        // parent gets no WM_VSCROLL for this change.
        const int previous = m_pos;
        m_pos = Clamped(int(lParam));
        WriteBuddy();
        return previous;
    }
    case UDM_GETPOS32:
        ReadBuddy();
        return m_pos;
    case UDM_SETBUDDY: {
        const HWND previous = m_buddy;
        m_buddy = reinterpret_cast<HWND>(wParam);
        return LRESULT(previous);
    }
    case UDM_GETBUDDY:
        return LRESULT(m_buddy);
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}
