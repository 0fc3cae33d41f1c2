/*
 * Estimates how long an operation will still take and puts up a dialog only when the wait is worth
 * showing. Step and SetProgress both end in Update, which acts at most about four times a second:
 * it either decides whether to create the dialog, or moves the gauge and pumps messages. The
 * pumping lets a Cancel click arrive while the caller is busy. The dialog then sets the cancelled
 * flag, and later progress calls return S_FALSE at once.
 */
#include "base/progress/Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/progress/ProgressDlg.h"
#include "base/winops/MainWindow.h"
#include "platform/ui/Application.h"

namespace Kel {
namespace {

constexpr DWORD kUpdatePeriodMs = 250;
constexpr double kShowWhenRemainingOverMs = 1200;
constexpr double kLateElapsedMs = 840;
constexpr double kLateShowWhenRemainingOverMs = 360;

DWORD SteadyTicks()
{
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ShowProgress::TickSource& Ticks()
{
    static ShowProgress::TickSource source = SteadyTicks;
    return source;
}

DWORD Now() { return Ticks()(); }

int GaugeValue(double percent)
{
    // The negated test sends NaN to 0 as well as negatives. Fractions are cut, so 99.9 shows as
    // 99.
    if (!(percent > 0))
        return 0;
    return percent >= 100 ? 100 : int(percent);
}

}  // namespace

void ShowProgress::SetTickSource(TickSource source) { Ticks() = source ? std::move(source) : TickSource(SteadyTicks); }

ShowProgress::ShowProgress(unsigned steps, const String& title, const String& message, bool noCancel, TModule* module)
    : m_step(steps == 0 ? 0.0 : 100.0 / steps), m_title(title), m_message(message), m_noCancel(noCancel ? 1 : 0), m_module(module)
{
    // With no steps to count the total stands at 100 from the start, so Step alone never brings up
    // the dialog.
    if (steps == 0)
        m_progress = 100;
    m_start = Now();
    m_nextUpdate = m_start + kUpdatePeriodMs;
}

ShowProgress::~ShowProgress()
{
    if (m_dialog)
        m_dialog->Destroy();
}

HRESULT ShowProgress::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IProgress::iid) {
        *object = static_cast<IProgress*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ShowProgress::Step()
{
    if (m_cancelled)
        return S_FALSE;
    // Counted even when no update is due, or the steps between two updates would be lost.
    m_progress += m_step;
    return Update(m_progress);
}

HRESULT ShowProgress::SetProgress(LONG percent)
{
    if (m_cancelled)
        return S_FALSE;
    return Update(double(percent));
}

HRESULT ShowProgress::SetMessage(IAutoKelString* message)
{
    m_message = String(message);
    // After a cancel the dialog object outlives its window, so the handle is tested too.
    if (m_dialog && m_dialog->GetHandle())
        m_dialog->SetDlgItemText(kProgressTextId, m_message.c_str());
    return S_OK;
}

void ShowProgress::SetCancelConfirmation(const String& text, const String& caption)
{
    m_confirmText = text;
    m_confirmCaption = caption;
}

HRESULT ShowProgress::Update(double percent)
{
    DWORD now = Now();
    // Due at or after the next update time plus 1 ms; the difference survives the tick wrap.
    if (int32_t(now - (m_nextUpdate + 1)) < 0)
        return S_OK;

    if (m_dialog) {
        m_dialog->SetGauge(GaugeValue(percent));
        if (TApplication* app = GetApplicationObject())
            app->PumpWaitingMessages();
    } else if (percent < 100) {
        double elapsed = double(now - m_start);
        // Assumes a steady pace: 251 ms at 10 % leaves about 2259 ms. The small addend avoids a
        // division by zero at 0 %, where the estimate becomes huge and the dialog shows.
        double remaining = elapsed * (100 - percent) / (percent + 0.0001);
        if (remaining > kShowWhenRemainingOverMs || (elapsed > kLateElapsedMs && remaining > kLateShowWhenRemainingOverMs))
            ShowDialog(percent);
    }
    m_nextUpdate = now + kUpdatePeriodMs;
    // Read after the pump, since a Cancel click handled there sets the flag during this very call.
    return m_cancelled ? S_FALSE : S_OK;
}

void ShowProgress::ShowDialog(double percent)
{
    m_dialog = std::make_unique<ProgressDlg>(GetAppMainTWindow(), *this, m_module);
    if (!m_dialog->Create()) {
        m_dialog.reset();
        return;
    }
    m_dialog->SetGauge(GaugeValue(percent));
    if (!m_title.IsEmpty())
        m_dialog->SetCaption(m_title.c_str());
    if (!m_message.IsEmpty())
        m_dialog->SetDlgItemText(kProgressTextId, m_message.c_str());
}

}  // namespace Kel
