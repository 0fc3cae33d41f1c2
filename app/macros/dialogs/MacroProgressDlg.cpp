/*
 * Shows the state of a playing macro and lets the user stop it, as a window that is also a counted
 * object held by the player. ShowWait and EndWait bracket a wait; a timed one runs a timer whose
 * ticks ask the player how far it is and move the gauge. A stop may start at the button or at the
 * player, and both run through StopPlayer, whose flag ends their mutual calls. The object is given
 * up only with no window and no references left, so Release and Destroy both check for that.
 */
#include "app/macros/dialogs/MacroProgressDlg.h"

#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"

namespace Kymar {
namespace {

const resource::StringResource kProgressTexts[] = {
    {kIdsMacroRunning, u"A macro is running."},
};
const resource::StringTableRegistration kProgressTextRegistration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                  kProgressTexts);

// Both stop paths (the Stop button, the player's Close) call each other.
bool g_stopping = false;

const DialogTemplate& PlayingMacroTemplate()
{
    // Built on the first call and kept until the program ends, because the constructor hands its
    // address to TDialog.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Macro";
        dialog.cx = 180;
        dialog.cy = 62;
        dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        dialog.items.push_back(DialogItem(kStaticClass, kIdMacroText, u"", 7, 7, 166, 16, 0));
        dialog.items.push_back(DialogItem(kGaugeClass, kIdMacroGauge, u"", 7, 25, 166, 10, 0));
        dialog.items.push_back(DialogItem(kButtonClass, IDCANCEL, u"Stop", 65, 41, 50, 14, WS_TABSTOP | BS_PUSHBUTTON));
        return dialog;
    }();
    return made;
}

std::u16string RunningText() { return resource::LoadText(resource::ProgramModule(), kIdsMacroRunning); }

} // namespace

DEFINE_RESPONSE_TABLE1(MacroProgressDlg, TDialog)
EV_WM_TIMER,
END_RESPONSE_TABLE;

MacroProgressDlg::MacroProgressDlg(TWindow* parent, TModule* module, IMacroPlayer* player)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kPlayingMacroDialogName), &PlayingMacroTemplate(), NoAutoDelete, module),
      m_player(player), m_text(this, kIdMacroText, module), m_gauge(this, kIdMacroGauge, module)
{
}

ULONG MacroProgressDlg::Release()
{
    // The count starts at 0, so a Release without a matching AddRef makes it negative; the caller
    // is then told 0.
    const int32_t left = --m_refs;
    if (left <= 0)
        DeleteWhenFree();
    return ULONG(left < 0 ? 0 : left);
}

void MacroProgressDlg::Destroy(int retVal)
{
    TDialog::Destroy(retVal);
    // If the player still holds a reference here, its last Release does the check again.
    if (m_refs <= 0)
        DeleteWhenFree();
}

void MacroProgressDlg::DeleteWhenFree()
{
    if (GetHandle() || m_refs > 0)
        return;
    // Condemned rather than deleted at once, since Release or Destroy is still running on this
    // object.
    if (TApplication* application = GetApplicationObject())
        application->Condemn(this);
}

HRESULT MacroProgressDlg::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IMacroPlayerProgress::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IMacroPlayerProgress*>(this);
    AddRef();
    return S_OK;
}

void MacroProgressDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_text.SetText(RunningText().c_str());
    m_gauge.SetRange(0, 100);
    ShowWindow(m_gauge.GetHandle(), SW_HIDE);
}

bool MacroProgressDlg::GaugeShown() const { return m_gauge.GetHandle() && ::IsWindowVisible(m_gauge.GetHandle()); }

HRESULT MacroProgressDlg::ShowWait(VARIANT_BOOL timed, const Kel::String& text)
{
    m_text.SetText(text.c_str());
    // An untimed wait changes the text only, so the gauge stays as it was.
    if (timed != VARIANT_FALSE) {
        m_timerId = SetTimer(kProgressTimer, kProgressPeriodMs);
        m_gauge.SetValue(0);
        ShowWindow(m_gauge.GetHandle(), SW_SHOW);
    }
    return S_OK;
}

HRESULT MacroProgressDlg::EndWait()
{
    m_text.SetText(RunningText().c_str());
    if (m_timerId != 0) {
        KillTimer(kProgressTimer);
        m_timerId = 0;
    }
    ShowWindow(m_gauge.GetHandle(), SW_HIDE);
    return S_OK;
}

void MacroProgressDlg::EvTimer(UINT timerId)
{
    if (timerId != kProgressTimer || !m_player)
        return;
    double percent = 0;
    // The fraction is cut, so 99.9 shows as 99; a failed query leaves the gauge where it stood.
    if (SUCCEEDED(m_player->GetWaitProgress(&percent)))
        m_gauge.SetValue(int(percent));
}

bool MacroProgressDlg::StopPlayer()
{
    // For example, the Stop button calls CmCancel, which stops the player; if that calls Close,
    // the flag is set, Close returns at once, and CmCancel closes the window. The flag is shared
    // by all instances.
    if (g_stopping)
        return false;
    g_stopping = true;
    // The destructor resets the flag on every way out, an exception included.
    struct Clear {
        ~Clear() { g_stopping = false; }
    } clear;
    if (m_player)
        m_player->Stop();
    return true;
}

HRESULT MacroProgressDlg::Close()
{
    if (!StopPlayer())
        return S_OK;
    if (m_timerId != 0) {
        KillTimer(kProgressTimer);
        m_timerId = 0;
    }
    CloseWindow(IDCANCEL);
    return S_OK;
}

void MacroProgressDlg::CmCancel()
{
    if (!StopPlayer())
        return;
    if (m_timerId != 0) {
        KillTimer(kProgressTimer);
        m_timerId = 0;
    }
    CloseWindow(IDCANCEL);
}

MacroProgressDlg* CreateMacroProgressDlg(TWindow* parent, TModule* module, IMacroPlayer* player)
{
    return new MacroProgressDlg(parent, module, player);
}

} // namespace Kymar
