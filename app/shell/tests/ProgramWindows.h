#pragma once
// Windows through which the program's tests act from inside the running program's message loop.
#include <functional>
#include <string>

#include "platform/ui/Window.h"

// Answers the dialog with the caption once it is up.
class AnswerWhenShown final : public TWindow {
public:
    AnswerWhenShown(std::u16string caption, std::function<void(HWND)> answer);
    bool Answered() const { return m_answered; }

protected:
    void EvTimer(UINT) override;

private:
    std::u16string m_caption;
    std::function<void(HWND)> m_answer;
    bool m_answered = false;
};

// The program makes its first document after the start-up is told: the scenario waits for the
// message loop, runs once, then closes the program itself.
class DeferredScenario final : public TWindow {
public:
    explicit DeferredScenario(std::function<void()> scenario);

protected:
    void EvTimer(UINT id) override;

private:
    std::function<void()> m_scenario;
    DECLARE_RESPONSE_TABLE(DeferredScenario);
};
