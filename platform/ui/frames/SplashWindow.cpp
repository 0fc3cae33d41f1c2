/*
 * Builds a popup window around a picture and stacks an optional line of text and an optional gauge
 * below it. The constructor settles the picture's size, the controls' constraints and the window's
 * place before anything is created. SetupWindow then starts the timeout, whose first tick destroys
 * the window, while SetText and SetPercentDone hand progress to whichever controls exist.
 */
#include "platform/ui/frames/SplashWindow.h"

#include <QPainter>

#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

constexpr int kTextLineHeight = 20;
constexpr int kGaugeHeight = 14;
constexpr int kMargin = 2;
constexpr int kStaticId = 1;
constexpr int kGaugeId = 2;

}  // namespace

TSplashWindow::TSplashWindow(const TDib& dib, int width, int height, int style, UINT timeout, const char16_t* title,
                             TModule* module)
    : TWindow(nullptr, title, module), TLayoutWindow(nullptr, title, module), m_dib(dib), m_style(style), m_timeout(timeout)
{
    Init(nullptr, title, module);
    m_picture = (style & ShrinkToFit) || width <= 0 || height <= 0 ? dib.Size() : TSize(width, height);
    // The running height, which is also the top of the next control. For a 40 by 30 picture with
    // both controls, the text starts at 30, the gauge at 30 + 20 + 2 = 52, and the window is 50 +
    // 14 + 4 = 68 high.
    int total = m_picture.cy;
    if (style & MakeStatic) {
        m_static = std::make_unique<TStatic>(this, kStaticId, u"", 0, 0, 0, 0);
        m_static->Attr.Style |= SS_CENTER;
        TLayoutMetrics m;
        m.X.Absolute(lmLeft, kMargin);
        m.Width.SameAs(lmParent, lmRight, -kMargin);
        m.Y.Absolute(lmTop, total);
        m.Height.Absolute(lmHeight, kTextLineHeight);
        SetChildLayoutMetrics(*m_static, m);
        total += kTextLineHeight;
    }
    if (style & MakeGauge) {
        m_gauge = std::make_unique<TGauge>(this, kGaugeId, u"", 0, 0, 0, 0);
        TLayoutMetrics m;
        m.X.Absolute(lmLeft, kMargin);
        m.Width.SameAs(lmParent, lmRight, -kMargin);
        m.Y.Absolute(lmTop, total + kMargin);
        m.Height.Absolute(lmHeight, kGaugeHeight);
        SetChildLayoutMetrics(*m_gauge, m);
        total += kGaugeHeight + 2 * kMargin;
    }
    Attr.Style = WS_POPUP | WS_VISIBLE | ((style & CaptionBar) ? WS_CAPTION : WS_BORDER);
    Attr.W = m_picture.cx;
    Attr.H = total;
    // Centred in the work area.
    TRect work = GetWorkArea();
    Attr.X = work.left + (work.Width() - Attr.W) / 2;
    Attr.Y = work.top + (work.Height() - Attr.H) / 2;
}

// The window goes while the controls and this class's overrides still exist; the members are
// released only after this body.
TSplashWindow::~TSplashWindow() { Destroy(); }

bool TSplashWindow::MakeNative(NativeWindow& native)
{
    Qt::WindowFlags flags = HasStyle(CaptionBar) ? Qt::Window : (Qt::SplashScreen | Qt::FramelessWindowHint);
    auto* widget = new HostWidget(nullptr, flags, false);
    widget->setWindowTitle(ToQString(GetCaption()));
    native.widget = widget;
    return true;
}

void TSplashWindow::SetupWindow()
{
    TLayoutWindow::SetupWindow();
    if (m_timeout > 0)
        SetTimer(kTimerId, m_timeout);
}

void TSplashWindow::Paint(TDC& dc, bool, TRect&)
{
    QPainter* painter = DcState::Of(dc).painter;
    if (!painter || !m_dib.IsOK())
        return;
    // The target rectangle scales the picture when the size asked for differs from its own.
    painter->drawImage(QRect(0, 0, m_picture.cx, m_picture.cy), m_dib.Image().image);
}

void TSplashWindow::EvTimer(UINT timerId)
{
    if (timerId != kTimerId)
        return TLayoutWindow::EvTimer(timerId);
    // The timer is periodic, so it is stopped at its first tick.
    KillTimer(kTimerId);
    Destroy();
}

void TSplashWindow::SetText(const char16_t* text)
{
    if (!m_static)
        return;
    m_static->SetText(text);
    // Paints the text at once, since a program busy starting may not reach its message loop soon.
    if (m_static->GetHandle())
        m_static->UpdateWindow();
}

void TSplashWindow::SetPercentDone(int percent)
{
    // Does nothing until the gauge has a window. Values outside the range are held at its ends, so
    // 130 shows as 100.
    if (m_gauge && m_gauge->GetHandle())
        m_gauge->SetValue(std::clamp(percent, 0, 100));
}
