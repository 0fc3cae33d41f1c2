#pragma once
// Small controls of the library: a push button showing a bitmap of a numbered set (normal,
// pressed, focused and disabled images), one that drops down a popup menu below itself,
// and a dialog control that shows a bitmap with a transparent colour.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/controls/Controls.h"

class TSICNButton : public TOwnerDrawButton {
public:
    // Flags.
    static constexpr uint32_t kAlternateSet = 0x1;   // an alternate set exists at base + 8
    static constexpr uint32_t kPressedImage = 0x2;   // base + 1 while pressed
    static constexpr uint32_t kFocusedImage = 0x4;   // base + 2 while focused
    static constexpr uint32_t kDisabledImage = 0x8;  // base + 3 while disabled
    static constexpr UINT kAlternateOffset = 8;

    TSICNButton(TWindow* parent, int id, int x, int y, int w, int h, UINT bitmapBase, uint32_t flags,
                TModule* module = nullptr);
    TSICNButton(TWindow* parent, int resourceId, UINT bitmapBase, uint32_t flags, TModule* module = nullptr);

    void DrawItem(DRAWITEMSTRUCT& info) override;
    // The image the button shows in that owner-draw item state.
    UINT ImageId(UINT itemState) const;

    // 1 selects the normal set, 0 the alternate one.
    void SelectSet(uint32_t selector) { m_setSelector = selector; }
    uint32_t GetFlags() const { return m_flags; }

private:
    HINSTANCE ImageModule() const;

    UINT m_bitmapBase;
    UINT m_alternateBase;
    uint32_t m_flags;
    uint32_t m_setSelector = 1;
};

// A bitmap button that drops its popup menu down below itself when pressed; the chosen
// command goes to the parent. The owner fills the popup.
class TMHPopupMenu : public TSICNButton {
public:
    // With a menu name its sub-menu 0 is the popup, else a new empty popup; a menu that
    // cannot be made throws.
    TMHPopupMenu(TWindow* parent, int id, int x, int y, int w, int h, const TResId* menuName, UINT bitmapBase,
                 TModule* module = nullptr);
    ~TMHPopupMenu() override;

    HMENU GetPopup() const { return m_popup; }
    void ClearItems();
    // Answers the item count.
    int UncheckAll();

    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

protected:
    void SetupWindow() override;
    bool ForwardsInput() const override { return true; }
    void EvLButtonDown(UINT keys, const TPoint& point);

private:
    HMENU m_menu = nullptr;
    HMENU m_popup = nullptr;
    HWND m_notify = nullptr;
    bool m_skipNextClick = false;

    DECLARE_RESPONSE_TABLE(TMHPopupMenu);
};

// A bitmap with the colour of its top-left pixel transparent, or the 3-D face colour
// while nothing is to be shown.
class StaticBmp : public TControl {
public:
    StaticBmp(TWindow* parent, int resourceId, TModule* module = nullptr);

    // The owner sets it, then calls DrawNow.
    bool shown = false;

    // Sizes the control to width x height where it is and draws it at once.
    void SetBitmap(UINT bitmapId, int width, int height);
    UINT GetBitmapId() const { return m_bitmapId; }
    void DrawNow();

    void Paint(TDC& dc, bool erase, TRect& rect) override;

    // The source area stretched over the destination area, leaving out the pixels of the
    // transparent colour; false when a size is not above 0 or a bitmap cannot be made.
    static bool TransparentBlt(TDC& dest, int x, int y, int width, int height, TDC& source, int sx, int sy,
                               int sourceWidth, int sourceHeight, TColor transparent);

private:
    void DrawOn(TDC& dc);

    UINT m_bitmapId = 0;
};
