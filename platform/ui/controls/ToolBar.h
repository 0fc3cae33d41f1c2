#pragma once
// The common toolbar control ("ToolbarWindow32"): a row of buttons with images of an
// image list and optional texts, driven by TB_ messages. A click on an enabled button
// checks or unchecks it as its style says and tells the parent (WM_COMMAND with the
// button's command id, BN_CLICKED and the toolbar's handle).
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/gdi/ImageList.h"

// One button as TB_ADDBUTTONS takes it; TB_BUTTONSTRUCTSIZE must name this size first.
struct TBBUTTON {
    int iBitmap = 0;
    int idCommand = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    BYTE bReserved[sizeof(void*) - 2] = {};
    DWORD_PTR dwData = 0;
    intptr_t iString = 0;  // the button's text (a pointer to it), or 0
};

inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;
inline constexpr UINT TB_GETSTATE = WM_USER + 18;
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
inline constexpr UINT TB_GETBUTTON = WM_USER + 23;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_CHANGEBITMAP = WM_USER + 43;
inline constexpr UINT TB_GETBITMAP = WM_USER + 44;
inline constexpr UINT TB_GETBUTTONINFOW = WM_USER + 63;
inline constexpr UINT TB_SETBUTTONINFOW = WM_USER + 64;
inline constexpr UINT TB_GETBUTTONTEXTW = WM_USER + 75;
inline constexpr UINT TB_GETMAXSIZE = WM_USER + 83;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
inline constexpr UINT TB_GETIMAGELIST = WM_USER + 49;
inline constexpr UINT TB_ADDBUTTONS = WM_USER + 68;
inline constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
inline constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;

// Button states and styles.
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;
inline constexpr BYTE BTNS_CHECK = 0x02;
inline constexpr BYTE BTNS_GROUP = 0x04;
inline constexpr BYTE BTNS_CHECKGROUP = BTNS_GROUP | BTNS_CHECK;
inline constexpr BYTE BTNS_DROPDOWN = 0x08;
inline constexpr BYTE BTNS_AUTOSIZE = 0x10;
// A button without an image: it shows its text alone.
inline constexpr int I_IMAGENONE = -2;

// TB_GETBUTTONINFOW / TB_SETBUTTONINFOW: the parts of one button that dwMask names,
// the button found by its command id (by its index with TBIF_BYINDEX).
inline constexpr DWORD TBIF_IMAGE = 0x01;
inline constexpr DWORD TBIF_TEXT = 0x02;
inline constexpr DWORD TBIF_STATE = 0x04;
inline constexpr DWORD TBIF_STYLE = 0x08;
inline constexpr DWORD TBIF_COMMAND = 0x20;
inline constexpr DWORD TBIF_BYINDEX = 0x80000000;
struct TBBUTTONINFOW {
    UINT cbSize = sizeof(TBBUTTONINFOW);
    DWORD dwMask = 0;
    int idCommand = 0;
    int iImage = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    WORD cx = 0;
    DWORD_PTR lParam = 0;
    char16_t* pszText = nullptr;
    int cchText = 0;
};
inline constexpr BYTE BTNS_SHOWTEXT = 0x40;

// Window and extended styles of toolbars and other common bars.
inline constexpr DWORD CCS_NORESIZE = 0x0004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x0008;
inline constexpr DWORD CCS_NODIVIDER = 0x0040;
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
inline constexpr DWORD TBSTYLE_EX_MIXEDBUTTONS = 0x0008;
inline constexpr DWORD TBSTYLE_EX_HIDECLIPPEDBUTTONS = 0x0010;
inline constexpr DWORD TBSTYLE_EX_DOUBLEBUFFER = 0x0080;

// The common controls a program asks for; every kind is there.
inline constexpr DWORD ICC_BAR_CLASSES = 0x0004;
bool CheckCommonControl(DWORD classes);
// The version of the common-controls library, major << 16 | minor.
DWORD GetCommonControlsVersion();

class TToolBar : public TControl {
public:
    TToolBar(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);

    std::u16string GetClassName() const override { return u"ToolbarWindow32"; }

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

private:
    struct Button {
        TBBUTTON info;
        std::u16string text;
    };
    int IndexOf(int command) const;
    LRESULT ButtonInfoMessage(UINT msg, WPARAM wParam, TBBUTTONINFOW* info);
    TRect ItemRect(int index) const;
    int HitTest(const TPoint& point) const;
    void Click(int index);
    bool SetStateBit(int command, BYTE bit, bool on);

    std::vector<Button> m_buttons;
    UINT m_structSize = 0;
    DWORD m_extendedStyle = 0;
    const TImageList* m_images = nullptr;  // not owned
    int m_pressed = -1;
};
