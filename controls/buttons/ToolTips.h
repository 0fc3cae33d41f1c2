#pragma once
// The library's tooltip control, and a variant that the program shows and hides itself: a
// tip it pops up stays until the program pops it.
#include <functional>

#include "platform/ui/gadgets/Tooltip.h"

namespace Kel {

// A window whose owner keeps a pointer to it: the pointer is cleared when the window goes.
// (In this namespace: the framework's windows have an OwnedBase of their own.)
class OwnedBase {
public:
    OwnedBase() = default;
    virtual ~OwnedBase()
    {
        if (m_forget)
            m_forget();
    }
    OwnedBase(const OwnedBase&) = delete;
    OwnedBase& operator=(const OwnedBase&) = delete;

    template <class T>
    void SetOwnerPointer(T*& pointer)
    {
        m_forget = [&pointer] { pointer = nullptr; };
    }
    void ForgetOwnerPointer() { m_forget = nullptr; }

private:
    std::function<void()> m_forget;
};

class ToolTip : public TTooltip {
public:
    explicit ToolTip(TWindow* parent, bool alwaysTip = true, TModule* module = nullptr);
};

class PopupToolTip : public ToolTip, public OwnedBase {
public:
    // A pop lets the control's own timers run for this many more ticks.
    static constexpr int kTicksAfterPop = 50;

    explicit PopupToolTip(TWindow* parent, bool alwaysTip = true, TModule* module = nullptr);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    int GetTimerAllowance() const { return m_timerAllowance; }

protected:
    void SetupWindow() override;

private:
    int32_t m_timerAllowance = 0;
};

}  // namespace Kel
