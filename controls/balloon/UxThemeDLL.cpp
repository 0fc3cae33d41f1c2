/*
 * Passes theme calls through one shared object to the system's functions and manages the handle
 * that a ThemeData holds. Open and Close work as a pair on m_theme, where null means that nothing
 * is open.
 */
#include "controls/balloon/UxThemeDLL.h"

namespace KelLinkingUtils {

UxThemeDLL& UxThemeDLL::Instance()
{
    static UxThemeDLL library;
    return library;
}

// The leading :: picks the system function; without it the name would find this member and call
// itself without end.
bool UxThemeDLL::IsAppThemed() const { return ::IsAppThemed() != FALSE; }

HTHEME UxThemeDLL::OpenThemeData(HWND window, const char16_t* classList) const
{
    return ::OpenThemeData(window, classList);
}

HRESULT UxThemeDLL::CloseThemeData(HTHEME theme) const { return ::CloseThemeData(theme); }

HRESULT UxThemeDLL::DrawThemeBackground(HTHEME theme, TDC* dc, int part, int state, const RECT* rect,
                                        const RECT* clip) const
{
    return ::DrawThemeBackground(theme, dc, part, state, rect, clip);
}

HRESULT UxThemeDLL::GetThemePartSize(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, int sizeKind,
                                     SIZE* size) const
{
    return ::GetThemePartSize(theme, dc, part, state, rect, sizeKind, size);
}

HTHEME ThemeData::Open()
{
    // When theming is off or opening fails, m_theme stays null, so the next call tries again.
    if (!m_theme && UxThemeDLL::Instance().IsAppThemed())
        m_theme = UxThemeDLL::Instance().OpenThemeData(m_window, m_classList.c_str());
    return m_theme;
}

void ThemeData::Close()
{
    if (!m_theme)
        return;
    UxThemeDLL::Instance().CloseThemeData(m_theme);
    // Cleared so that the destructor does not close the handle twice and Open can open anew.
    m_theme = nullptr;
}

}  // namespace KelLinkingUtils
