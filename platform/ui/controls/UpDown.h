#pragma once
// The up-down control: two arrows that step a position within a range. With a buddy
// window (an edit) the position is read from the buddy's text before each step and
// written back as its text; the parent hears each step as WM_VSCROLL (SB_THUMBPOSITION,
// the new position) with the control's handle.
#include "platform/ui/controls/Controls.h"

inline constexpr char16_t kUpDownClass[] = u"msctls_updown32";
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;

class TUpDown : public TStdControl {
public:
    TUpDown(TWindow* parent, int id, int x, int y, int w, int h, TWindow* buddy = nullptr, TModule* module = nullptr);
    TUpDown(TWindow* parent, int resourceId, TWindow* buddy = nullptr, TModule* module = nullptr);

    std::u16string GetClassName() const override { return kUpDownClass; }

    void SetRange(int lower, int upper) { SendMessage(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper)); }
    void GetRange(int& lower, int& upper) const;
    int GetPos() const;
    void SetPos(int position) { SendMessage(UDM_SETPOS32, 0, LPARAM(position)); }
    void SetBuddy(HWND buddy) { SendMessage(UDM_SETBUDDY, WPARAM(buddy)); }
    HWND GetBuddy() const { return m_buddy; }

    // What a press of the up arrow (+1) or the down arrow (-1) does.
    void Step(int delta);

protected:
    void SetupWindow() override;
    bool MakeNative(ui_detail::NativeWindow& native) override;
    void HookNative(QWidget* widget) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int Clamped(int position) const;
    void ReadBuddy();
    void WriteBuddy();

    TWindow* m_buddyWindow;
    HWND m_buddy = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};
