#pragma once
// A window that tells the framework which context (the document it belongs to) it shows,
// answering the registered message "QuonGetWindowContext".
#include "platform/ui/Window.h"

inline constexpr char16_t kQuonGetWindowContextName[] = u"QuonGetWindowContext";
// The message's number in this process.
UINT QuonGetWindowContextMessage();

class ContextualWindow : virtual public TWindow {
public:
    explicit ContextualWindow(DWORD context) : m_context(context) {}

    DWORD Context() const { return m_context; }

protected:
    LRESULT EvGetWindowContext(WPARAM, LPARAM) { return static_cast<LRESULT>(m_context); }

    DECLARE_RESPONSE_TABLE(ContextualWindow);

private:
    DWORD m_context = 0;
};
