#pragma once
// The small window shown while a macro plays: it says so, offers Stop, and during a wait or
// a pause shows what the macro waits for, with a gauge for a timed wait.
#include "app/macros/interfaces/MacroInterfaces.h"
#include "platform/ui/Dialog.h"

class TModule;

namespace Kymar {

inline constexpr char16_t kPlayingMacroDialogName[] = u"PlayingMacroDlg";
inline constexpr int kIdMacroGauge = 101;
inline constexpr int kIdMacroText = 102;
// The text shown between waits.
inline constexpr UINT kIdsMacroRunning = 19344;

class MacroProgressDlg final : public IMacroPlayerProgress, public TDialog {
public:
    static constexpr UINT_PTR kProgressTimer = 1;
    static constexpr UINT kProgressPeriodMs = 100;

    MacroProgressDlg(TWindow* parent, TModule* module, IMacroPlayer* player);

    // IUnknown: the count never closes the window. The object goes once its window is gone
    // and nobody holds it: the player may still hold a window that its parent destroyed.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override;

    // IMacroPlayerProgress
    HRESULT Step() override { return S_OK; }
    HRESULT Close() override;
    HRESULT ShowWait(VARIANT_BOOL timed, const Kel::String& text) override;
    HRESULT EndWait() override;

    std::u16string Text() const { return m_text.GetText(); }
    bool GaugeShown() const;
    int GaugeValue() const { return m_gauge.GetValue(); }
    bool TimerRunning() const { return m_timerId != 0; }

    void Destroy(int retVal = 0) override;

protected:
    void SetupWindow() override;
    void EvTimer(UINT timerId) override;
    void CmCancel() override;

private:
    // The stop of both paths; false when the other path is stopping already.
    bool StopPlayer();
    // Deleted at the next idle time once unheld and closed.
    void DeleteWhenFree();

    int32_t m_refs = 0;
    IMacroPlayer* m_player;
    TStatic m_text;
    TGauge m_gauge;
    UINT_PTR m_timerId = 0;
    DECLARE_RESPONSE_TABLE(MacroProgressDlg);
};

// The window, not yet made (the player makes it modeless and keeps a reference).
MacroProgressDlg* CreateMacroProgressDlg(TWindow* parent, TModule* module, IMacroPlayer* player);

} // namespace Kymar
