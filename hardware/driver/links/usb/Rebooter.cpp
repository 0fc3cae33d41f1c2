/*
 * Shows a small topmost gauge that turns waiting time into a percentage of an expected duration.
 * The dialog template is registered during static initialisation, the window is centred and the
 * gauge laid out in SetupWindow, and the waiting code then calls Advance to move it. The window
 * runs no timer, so the gauge stands still between those calls.
 */
#include "hardware/driver/links/usb/Rebooter.h"

#include <atomic>

#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "platform/ui/Application.h"

namespace {

constexpr UINT kRestartingText = 19881;
constexpr int kGaugeX = 7;
constexpr int kGaugeY = 17;
constexpr int kGaugeWidth = 200;
constexpr int kGaugeHeight = 16;
constexpr int kGaugeMargin = 4;
constexpr int kPercent = 100;

std::atomic<Rebooter*> g_showing{nullptr};

DialogTemplate RebootProgressTemplate()
{
    DialogTemplate t;
    t.cx = 142;
    t.cy = 32;
    // A frame on top of everything, without a caption bar.
    t.style = WS_POPUP | WS_BORDER | WS_VISIBLE;
    t.items = {{kStaticClass, Rebooter::kFrameId, u"", 0, 0, 142, 32, WS_CHILD | WS_VISIBLE}};
    return t;
}

const bool g_rebootTemplate = [] {
    TModule::AddSharedDialog(Rebooter::kTemplateName, RebootProgressTemplate());
    return true;
}();

} // namespace

// The start time is taken here, not when the window appears. An expected duration of 0 becomes 1,
// because Advance divides by it and doubling 0 would leave it at 0.
Rebooter::Rebooter(uint32_t expectedMilliseconds)
    : TDialog(nullptr, kTemplateName), m_gauge(this, kGaugeId, u"%d%%", kGaugeX, kGaugeY, kGaugeWidth, kGaugeHeight),
      m_start(CurrentDriverClock().Milliseconds()), m_expected(expectedMilliseconds ? expectedMilliseconds : 1)
{
    (void)g_rebootTemplate;
    Attr.Style = (Attr.Style | WS_CHILD) & ~WS_CAPTION;
    Attr.ExStyle |= WS_EX_TOPMOST;
}

Rebooter::~Rebooter()
{
    Rebooter* self = this;
    // Clears the shared pointer only if it still names this window, so destroying an older one
    // does not hide a newer one from Showing().
    g_showing.compare_exchange_strong(self, nullptr);
    Destroy();
}

Rebooter* Rebooter::Showing() { return g_showing.load(); }

void Rebooter::SetupWindow()
{
    TDialog::SetupWindow();
    SetCaption(DriverText(kRestartingText).c_str());
    const TRect work = GetWorkArea();
    const TRect own = GetWindowRect();
    SetWindowPos(nullptr, work.left + (work.Width() - own.Width()) / 2, work.top + (work.Height() - own.Height()) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const TRect client = GetClientRect();
    m_gauge.MoveWindow(TRect(client.left + kGaugeMargin, client.top + kGaugeMargin, client.right - kGaugeMargin,
                             client.bottom - kGaugeMargin));
    m_gauge.SetRange(0, kPercent);
    m_gauge.SetValue(0);
    SetFocus();
    g_showing = this;
}

int Rebooter::GaugeValue() const { return m_gauge.GetHandle() ? m_gauge.GetValue() : 0; }

void Rebooter::Advance()
{
    // With 15000 expected and 16000 passed the share would be about 106 percent, so the
    // expectation doubles to 30000 and the gauge falls back to 53.
    const double elapsed = CurrentDriverClock().Milliseconds() - m_start;
    if (elapsed * (kPercent / m_expected) > kPercent)
        m_expected *= 2;
    if (m_gauge.GetHandle())
        m_gauge.SetValue(static_cast<int>(elapsed * (kPercent / m_expected)));
    if (GetHandle()) {
        Invalidate();
        UpdateWindow();
    }
}
