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
    if (!(percent > 0))
        return 0;
    return percent >= 100 ? 100 : int(percent);
}

}  // namespace

void ShowProgress::SetTickSource(TickSource source) { Ticks() = source ? std::move(source) : TickSource(SteadyTicks); }

ShowProgress::ShowProgress(unsigned steps, const String& title, const String& message, bool noCancel, TModule* module)
    : step_(steps == 0 ? 0.0 : 100.0 / steps), title_(title), message_(message), noCancel_(noCancel ? 1 : 0), module_(module)
{
    if (steps == 0)
        progress_ = 100;
    start_ = Now();
    nextUpdate_ = start_ + kUpdatePeriodMs;
}

ShowProgress::~ShowProgress()
{
    if (dialog_)
        dialog_->Destroy();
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
    if (cancelled_)
        return S_FALSE;
    progress_ += step_;
    return Update(progress_);
}

HRESULT ShowProgress::SetProgress(LONG percent)
{
    if (cancelled_)
        return S_FALSE;
    return Update(double(percent));
}

HRESULT ShowProgress::SetMessage(IAutoKelString* message)
{
    message_ = String(message);
    if (dialog_ && dialog_->GetHandle())
        dialog_->SetDlgItemText(kProgressTextId, message_.c_str());
    return S_OK;
}

void ShowProgress::SetCancelConfirmation(const String& text, const String& caption)
{
    confirmText_ = text;
    confirmCaption_ = caption;
}

HRESULT ShowProgress::Update(double percent)
{
    DWORD now = Now();
    // Due at or after the next update time plus 1 ms; the difference survives the tick wrap.
    if (int32_t(now - (nextUpdate_ + 1)) < 0)
        return S_OK;

    if (dialog_) {
        dialog_->SetGauge(GaugeValue(percent));
        if (TApplication* app = GetApplicationObject())
            app->PumpWaitingMessages();
    } else if (percent < 100) {
        double elapsed = double(now - start_);
        double remaining = elapsed * (100 - percent) / (percent + 0.0001);
        if (remaining > kShowWhenRemainingOverMs || (elapsed > kLateElapsedMs && remaining > kLateShowWhenRemainingOverMs))
            ShowDialog(percent);
    }
    nextUpdate_ = now + kUpdatePeriodMs;
    return cancelled_ ? S_FALSE : S_OK;
}

void ShowProgress::ShowDialog(double percent)
{
    dialog_ = std::make_unique<ProgressDlg>(GetAppMainTWindow(), *this, module_);
    if (!dialog_->Create()) {
        dialog_.reset();
        return;
    }
    dialog_->SetGauge(GaugeValue(percent));
    if (!title_.IsEmpty())
        dialog_->SetCaption(title_.c_str());
    if (!message_.IsEmpty())
        dialog_->SetDlgItemText(kProgressTextId, message_.c_str());
}

}  // namespace Kel
