#pragma once
// A help balloon: a borderless tool window shaped as a rounded rectangle with a stem that
// points at an anchor, showing an optional icon, a bold title, an optional close button
// and a word-wrapped message. It closes itself on a time-out, on mouse and keyboard
// activity anywhere in the program, when the program is deactivated, or when clicked, as
// its options say; with BalloonOption::kDeleteThisOnClose the object deletes itself once
// its window is gone (so it must then live on the heap).
#include <memory>
#include <optional>
#include <string>

#include "controls/balloon/BalloonLayout.h"
#include "controls/balloon/UxThemeDLL.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Window.h"
#include "platform/ui/gdi/ImageList.h"

namespace WTL {

class CBalloonHelp : public TWindow {
public:
    static constexpr UINT_PTR kTimeoutTimer = 1;
    static constexpr UINT_PTR kHotTrackTimer = 2;
    static constexpr UINT kHotTrackMs = 100;
    static constexpr unsigned kDefaultOptions = 3;
    static constexpr unsigned kDefaultLayout = 0x2211;
    static constexpr int kDefaultTolerance = 3;

    CBalloonHelp();
    ~CBalloonHelp() override;

    std::u16string GetClassName() const override { return u"XPBalloonHelp"; }

    void SetMouseMoveTolerance(int pixels) { m_tolerance = pixels; }
    // The anchor becomes the centre of that window's screen rectangle (when it is live).
    void SetAnchorWindow(HWND window);
    // The icon: the bitmap, its pixels of the mask colour left out.
    void SetIcon(const TBitmap& bitmap, TColor mask);
    // A system icon by name (IDI_WARNING, IDI_ERROR, ...), shown at 16 x 16.
    void SetIconResource(LPCWSTR name);

    // 1 when the balloon shows (or was retitled), 0 when its window cannot be made (a
    // parent that no longer exists). Without an anchor point the anchor set before holds.
    int Create(HWND parent, const char16_t* title, const char16_t* message, const POINT* anchor = nullptr,
               unsigned options = kDefaultOptions, const char16_t* url = nullptr, UINT timeoutMs = 0,
               unsigned layout = kDefaultLayout);

    // What the balloon holds, for its users and tests.
    const TPoint& GetAnchor() const { return m_anchor; }
    unsigned GetOptions() const { return m_options; }
    const Kel::BalloonPlacement& GetPlacement() const { return m_placement; }
    // The area inside the shape where the content goes (window coordinates).
    TRect GetContentRect() const;
    // Where the mouse presses the close button (window coordinates).
    TRect GetCloseButtonRect() const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvTimer(UINT timerId) override;
    void CleanupWindow() override;

private:
    // The balloon is made only with its texts and options.
    using TWindow::Create;

    TSize ContentSize();
    void Place();
    void ApplyShape();
    void Close();
    void InstallHooks();
    void RemoveHooks();
    LRESULT MouseHook(int code, WPARAM wParam, LPARAM lParam);
    LRESULT KeyboardHook(int code, WPARAM wParam, LPARAM lParam);
    void MouseMove(const TPoint& point);
    void ButtonDown(const TPoint& point);
    void ButtonUp(const TPoint& point);
    void SetCloseState(UINT state);
    TRect ScreenArea();
    TColor Foreground() const;
    TColor Background() const;
    void DrawShape(TDC& dc);
    void DrawContent(TDC& dc, const TRect& client);
    UINT MessageFormat() const;
    UINT TitleFormat() const;

    HHOOK m_keyboardHook = nullptr;
    HHOOK m_mouseHook = nullptr;
    unsigned m_options = kDefaultOptions;
    UINT m_timeout = 0;
    int m_tolerance = kDefaultTolerance;
    std::optional<TFont> m_titleFont;
    std::optional<TFont> m_messageFont;
    COLORREF m_foreground = 0x80000000u | COLOR_INFOTEXT;  // OLE colours of system colours
    COLORREF m_background = 0x80000000u | COLOR_INFOBK;
    std::u16string m_message;
    std::u16string m_url;
    TPoint m_anchor;
    TRect m_screenArea;
    std::unique_ptr<TImageList> m_icon;
    TPoint m_cursorStart;
    UINT m_closeState = 0;
    unsigned m_layout = kDefaultLayout;
    std::unique_ptr<KelLinkingUtils::ThemeData> m_theme;
    TSize m_closeSize{14, 14};
    Kel::BalloonPlacement m_placement;
    TSize m_content;
    int m_headerHeight = 0;
    std::optional<TRegion> m_shape;  // the region last applied
};

}  // namespace WTL
