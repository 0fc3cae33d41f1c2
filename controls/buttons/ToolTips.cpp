/*
 * Makes tooltips whose hiding is driven by messages: TTM_POPUP clears a tick allowance, TTM_POP
 * fills it, and WM_TIMER reaches the base procedure only while some of it is left.
 */
#include "controls/buttons/ToolTips.h"

#include "platform/ui/WindowClass.h"

namespace Kel {

ToolTip::ToolTip(TWindow* parent, bool alwaysTip, TModule* module)
    : TTooltip(parent, alwaysTip, module)
{
}

PopupToolTip::PopupToolTip(TWindow* parent, bool alwaysTip, TModule* module)
    : ToolTip(parent, alwaysTip, module)
{
}

void PopupToolTip::SetupWindow()
{
    HWND self = GetHandle();
    SetWindowLong(self, GWL_STYLE, GetWindowLong(self, GWL_STYLE) | LONG(TTS_NOANIMATE | TTS_NOFADE));
    ToolTip::SetupWindow();
    SetWindowLong(self, GWL_EXSTYLE, GetWindowLong(self, GWL_EXSTYLE) & ~LONG(WS_EX_TOPMOST));
}

LRESULT PopupToolTip::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case TTM_POP:
        m_timerAllowance = kTicksAfterPop;
        break;
    case TTM_POPUP:
        m_timerAllowance = 0;
        break;
    case WM_TIMER:
        // Without an allowance the control's own timers do nothing: a shown tip stays.
        if (m_timerAllowance == 0)
            return 0;
        // The tick is spent before it is forwarded, so after a pop exactly 50 ticks reach the base
        // and the 51st returns 0.
        --m_timerAllowance;
        break;
    default:
        break;
    }
    return ToolTip::WindowProc(msg, wParam, lParam);
}

}  // namespace Kel
