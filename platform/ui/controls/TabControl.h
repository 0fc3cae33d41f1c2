#pragma once
// The tab control ("SysTabControl32"): a row of tabs, one selected. A user's choice of
// another tab reaches the parent as WM_NOTIFY TCN_SELCHANGE before it returns; changes the
// program makes through messages are not reported.
#include <string>

#include "platform/ui/controls/Controls.h"

inline constexpr char16_t kTabControlClass[] = u"SysTabControl32";

inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
inline constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
inline constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;
inline constexpr UINT TCN_SELCHANGE = UINT(-551);
inline constexpr UINT TCIF_TEXT = 0x0001;

struct TCITEMW {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    char16_t* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};

class TTabControl : public TStdControl {
public:
    TTabControl(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TTabControl(TWindow* parent, int resourceId, TModule* module = nullptr);
    std::u16string GetClassName() const override { return kTabControlClass; }

    // Appends a tab; its index, or -1.
    int Add(const char16_t* text);
    int GetCount() const;
    // The selected tab, -1 for none.
    int GetSel() const;
    // The previous selection, -1 for an index out of range.
    int SetSel(int index);
    std::u16string GetItemText(int index) const;
    // A tab's rectangle in the control's client coordinates; false for no such tab.
    bool GetItemRect(int index, TRect& rect) const;
    void DeleteAll();

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void HookNative(QWidget* widget) override;
    LRESULT DialogCode() const override { return DLGC_WANTARROWS; }

private:
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(GetHandle(), msg, w, l); }
};
