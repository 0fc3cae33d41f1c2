/*
 * Both windows do their work in timer handlers, so it runs inside whatever message loop is active,
 * a modal dialog's included. AnswerWhenShown polls for a visible window with its caption, while
 * DeferredScenario fires once.
 */
#include "app/shell/tests/ProgramWindows.h"

#include <utility>

#include "platform/ui/Application.h"

AnswerWhenShown::AnswerWhenShown(std::u16string caption, std::function<void(HWND)> answer)
    : TWindow(static_cast<TWindow*>(nullptr)), m_caption(std::move(caption)), m_answer(std::move(answer))
{
    if (Create())
        SetTimer(1, 5);
}

void AnswerWhenShown::EvTimer(UINT)
{
    if (m_answered)
        return;
    HWND dialog = FindWindow(nullptr, m_caption.c_str());
    if (dialog && ::IsWindowVisible(dialog)) {
        // Set before the call, since the answer may pump messages and let the timer in again.
        m_answered = true;
        m_answer(dialog);
    }
}

DeferredScenario::DeferredScenario(std::function<void()> scenario)
    : TWindow(nullptr, u""), m_scenario(std::move(scenario))
{
    Attr.Style = WS_POPUP;
    Create();
    SetTimer(1, 50);
}

void DeferredScenario::EvTimer(UINT id)
{
    // Stopped first, or a scenario that pumps messages could be started a second time.
    KillTimer(id);
    m_scenario();
    if (TWindow* frame = GetApplicationObject()->GetMainWindow())
        frame->PostMessage(WM_CLOSE);
}

DEFINE_RESPONSE_TABLE1(DeferredScenario, TWindow)
EV_WM_TIMER,
END_RESPONSE_TABLE;
