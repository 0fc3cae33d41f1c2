#pragma once
// The program's binding of the visual-styles functions it uses, and the theme data of one
// window and class, opened when first needed.
#include <string>

#include "platform/ui/controls/Theme.h"

namespace KelLinkingUtils {

class UxThemeDLL {
public:
    static UxThemeDLL& Instance();

    bool IsAppThemed() const;
    HTHEME OpenThemeData(HWND window, const char16_t* classList) const;
    HRESULT CloseThemeData(HTHEME theme) const;
    HRESULT DrawThemeBackground(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, const RECT* clip) const;
    HRESULT GetThemePartSize(HTHEME theme, TDC* dc, int part, int state, const RECT* rect, int sizeKind,
                             SIZE* size) const;

private:
    UxThemeDLL() = default;
};

// Theme data of a window for a class list: Open answers the open handle and opens one only
// when none is open; Close closes an open one.
class ThemeData {
public:
    ThemeData(HWND window, std::u16string classList) : m_window(window), m_classList(std::move(classList)) {}
    ~ThemeData() { Close(); }
    ThemeData(const ThemeData&) = delete;
    ThemeData& operator=(const ThemeData&) = delete;

    HTHEME Open();
    void Close();
    HTHEME Handle() const { return m_theme; }

private:
    HWND m_window;
    std::u16string m_classList;
    HTHEME m_theme = nullptr;
};

}  // namespace KelLinkingUtils
