/*
 * Draws buttons and a static control from bitmap resources and drops a popup menu below a button.
 * The bitmap button derives a resource id from its base number, flags and item state at each draw,
 * so a state change needs no cached pictures. The popup button builds on it and owns its menu from
 * constructor to destructor, with one flag carried from press to press to decide whether the menu
 * opens. The static control draws its picture through a general mask-based transparent copy and
 * falls back to an opaque one.
 */
#include "controls/buttons/IconButtons.h"

#include "base/errors/Errors.h"
#include "controls/bars/RadioButtonGroup.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/controls/PopupMenu.h"
#include "platform/ui/gdi/Frames.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/ui/gdi/WindowDc.h"

// ---- TSICNButton ------------------------------------------------------------------------

TSICNButton::TSICNButton(TWindow* parent, int id, int x, int y, int w, int h, UINT bitmapBase, uint32_t flags,
                         TModule* module)
    : TWindow(parent, nullptr, module), TOwnerDrawButton(parent, id, u"", x, y, w, h, module),
      m_bitmapBase(bitmapBase), m_alternateBase((flags & kAlternateSet) ? bitmapBase + kAlternateOffset : bitmapBase),
      m_flags(flags)
{
}

TSICNButton::TSICNButton(TWindow* parent, int resourceId, UINT bitmapBase, uint32_t flags, TModule* module)
    : TWindow(parent, nullptr, module), TOwnerDrawButton(parent, resourceId, module), m_bitmapBase(bitmapBase),
      m_alternateBase((flags & kAlternateSet) ? bitmapBase + kAlternateOffset : bitmapBase), m_flags(flags)
{
}

HINSTANCE TSICNButton::ImageModule() const
{
    TModule* module = GetModule();
    return module ? module->GetHandle() : nullptr;
}

UINT TSICNButton::ImageId(UINT itemState) const
{
    // Disabled wins over pressed, and pressed over focused; a state whose flag is missing falls
    // through to the next test. With base 100 and kAlternateSet, a pressed button shows 101, or
    // 109 after SelectSet(0). Without kAlternateSet both bases are equal and the selector changes
    // nothing.
    UINT id = m_setSelector ? m_bitmapBase : m_alternateBase;
    if (!IsWindowEnabled() && (m_flags & kDisabledImage))
        return id + 3;
    if ((itemState & ODS_SELECTED) && (m_flags & kPressedImage))
        return id + 1;
    if ((itemState & ODS_FOCUS) && (m_flags & kFocusedImage))
        return id + 2;
    return id;
}

void TSICNButton::DrawItem(DRAWITEMSTRUCT& info)
{
    if (!info.hDC)
        return;
    TDC& dc = *info.hDC;
    TRect rect(info.rcItem);
    // No visual styles here: the classic face.
    TColor oldBack = dc.SetBkColor(GetSysColor(COLOR_WINDOW));
    TColor oldText = dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    DrawFrameControl(dc, rect, DFC_BUTTON, 0);
    TBtnBitmap bitmap(ImageModule(), ImageId(info.itemState), TBtnBitmap::DefaultFaceColor);
    // A missing bitmap leaves just the frame. The picture is centred: 16 pixels in a width of 40
    // start 12 from the left, and a picture larger than the button gets a negative offset and
    // overhangs evenly.
    if (bitmap.IsOK())
        Kel::DrawMaskedBitmap(dc, nullptr, bitmap, rect.left + (rect.Width() - bitmap.Width()) / 2,
                              rect.top + (rect.Height() - bitmap.Height()) / 2);
    dc.SetBkColor(oldBack);
    dc.SetTextColor(oldText);
}

// ---- TMHPopupMenu -----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TMHPopupMenu, TSICNButton)
EV_WM_LBUTTONDOWN,
END_RESPONSE_TABLE;

TMHPopupMenu::TMHPopupMenu(TWindow* parent, int id, int x, int y, int w, int h, const TResId* menuName,
                           UINT bitmapBase, TModule* module)
    : TWindow(parent, nullptr, module),
      TSICNButton(parent, id, x, y, w, h, bitmapBase, kPressedImage | kFocusedImage, module),
      m_notify(parent ? parent->GetHandle() : nullptr)
{
    if (menuName) {
        TModule* from = GetModule();
        m_menu = LoadMenu(from ? from->GetHandle() : nullptr, *menuName);
        // The sub-menu stays the property of m_menu. If the menu's first item has no sub-menu this
        // is null, and the constructor throws below.
        m_popup = m_menu ? GetSubMenu(m_menu, 0) : nullptr;
    } else {
        m_menu = CreateMenu();
        HMENU popup = CreatePopupMenu();
        // Once appended, the popup belongs to m_menu and goes with it; a popup that could not be
        // attached has to be destroyed separately.
        if (m_menu && popup && AppendMenu(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u""))
            m_popup = popup;
        else if (popup)
            DestroyMenu(popup);
    }
    if (!m_popup) {
        // The destructor does not run for an object whose constructor throws, so the menu is
        // released here.
        if (m_menu)
            DestroyMenu(m_menu);
        m_menu = nullptr;
        throw XKel(Kel::String(u"The button's popup menu cannot be made"), E_FAIL);
    }
}

TMHPopupMenu::~TMHPopupMenu()
{
    // The menu destroys its popup with itself.
    if (m_menu)
        DestroyMenu(m_menu);
    Destroy();
}

void TMHPopupMenu::SetupWindow()
{
    TSICNButton::SetupWindow();
    // A button made before its parent's window has the parent's handle only now; without
    // it the menu would have no one to send its commands to.
    if (!m_notify && GetParentO())
        m_notify = GetParentO()->GetHandle();
}

void TMHPopupMenu::ClearItems()
{
    // Position 0 is deleted repeatedly because the remaining items move up. The break prevents an
    // endless loop when a deletion fails, and a failed count of -1 ends the loop too.
    while (GetMenuItemCount(m_popup) > 0)
        if (!DeleteMenu(m_popup, 0, MF_BYPOSITION))
            break;
}

int TMHPopupMenu::UncheckAll()
{
    // Counting by position includes separators. If the count fails, -1 is answered and no item is
    // touched.
    int count = GetMenuItemCount(m_popup);
    for (int i = 0; i < count; ++i)
        CheckMenuItem(m_popup, UINT(i), MF_BYPOSITION | MF_UNCHECKED);
    return count;
}

LRESULT TMHPopupMenu::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A command handled here cancels a pending skip, so the next press opens the menu.
    m_skipNextClick = false;
    return TSICNButton::EvCommand(id, control, notifyCode);
}

void TMHPopupMenu::EvLButtonDown(UINT keys, const TPoint& point)
{
    DefaultProcessing(WM_LBUTTONDOWN, keys, MAKELPARAM(WORD(int16_t(point.x)), WORD(int16_t(point.y))));
    ::SetFocus(nullptr);
    // Holds the button in its pressed state while the menu is open; TrackPopupMenu returns only
    // after the menu has closed, and the state is released below.
    SendMessage(BM_SETSTATE, 1);
    // Read before the flag is set anew. First press: false, the menu opens, and if it closes with
    // the cursor over the button the flag becomes true. Second press: the menu is skipped and the
    // flag returns to false. Third press: it opens again.
    const bool skipped = m_skipNextClick;
    if (!skipped) {
        TRect r = GetWindowRect();
        // No TPM_RETURNCMD is given, so the chosen item reaches m_notify as a WM_COMMAND message
        // instead of as a return value.
        TrackPopupMenu(m_popup, TPM_LEFTALIGN, r.left, r.bottom, 0, m_notify);
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // A click on this button closed the menu: that click does not open it again.
    m_skipNextClick = WindowFromPoint(cursor) == GetHandle() && !skipped;
    SetFocus();
    SendMessage(BM_SETSTATE, 0);
    TakeButtonMessage();
}

// ---- StaticBmp --------------------------------------------------------------------------

StaticBmp::StaticBmp(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TControl(parent, resourceId, module)
{
}

void StaticBmp::SetBitmap(UINT bitmapId, int width, int height)
{
    m_bitmapId = bitmapId;
    // Stored even without a window, so that one created later starts with this size.
    Attr.W = width;
    Attr.H = height;
    // Redrawing is suppressed here because DrawNow paints the control right afterwards.
    if (GetHandle())
        SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    DrawNow();
}

void StaticBmp::DrawNow()
{
    if (!GetHandle())
        return;
    TClientDC dc(GetHandle());
    DrawOn(dc);
}

void StaticBmp::Paint(TDC& dc, bool erase, TRect& rect)
{
    DrawOn(dc);
    TControl::Paint(dc, erase, rect);
}

void StaticBmp::DrawOn(TDC& dc)
{
    TRect client = GetClientRect();
    // SetBitmap does not set this flag, so a new bitmap stays hidden behind the face colour until
    // the owner sets it and draws again.
    if (!shown) {
        dc.FillRect(client, TColor(GetSysColor(COLOR_3DFACE)));
        return;
    }
    TModule* module = GetModule();
    TBitmap bitmap(module ? module->GetHandle() : nullptr, m_bitmapId);
    if (!bitmap.IsOK())
        return;
    TMemoryDC image(bitmap);
    const TColor transparent(image.GetPixel(0, 0));
    // If the transparent copy fails, the picture is copied opaquely, cut to the client area.
    if (!TransparentBlt(dc, 0, 0, bitmap.Width(), bitmap.Height(), image, 0, 0, bitmap.Width(), bitmap.Height(),
                        transparent))
        dc.BitBlt(client.left, client.top, client.Width(), client.Height(), image, 0, 0, SRCCOPY);
}

bool StaticBmp::TransparentBlt(TDC& dest, int x, int y, int width, int height, TDC& source, int sx, int sy,
                               int sourceWidth, int sourceHeight, TColor transparent)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    TScreenDC screen;
    TBitmap imageBitmap(screen, sourceWidth, sourceHeight);
    // One bit per pixel: the copies below rely on how GDI converts between colour and monochrome.
    TBitmap maskBitmap(sourceWidth, sourceHeight, 1, 1, nullptr);
    TBitmap stretchedImageBitmap(screen, width, height);
    TBitmap stretchedMaskBitmap(width, height, 1, 1, nullptr);
    if (!imageBitmap.IsOK() || !maskBitmap.IsOK() || !stretchedImageBitmap.IsOK() || !stretchedMaskBitmap.IsOK())
        return false;

    TMemoryDC image(screen);
    image.SelectObject(imageBitmap);
    image.BitBlt(0, 0, sourceWidth, sourceHeight, source, sx, sy, SRCCOPY);

    // White exactly where the image has the transparent colour.
    TMemoryDC mask(screen);
    mask.SelectObject(maskBitmap);
    mask.PatBlt(0, 0, sourceWidth, sourceHeight, BLACKNESS);
    // In a copy from colour to monochrome, pixels equal to the source's background colour become 1
    // and others 0. The mask is black beforehand, so the XOR stores these bits unchanged.
    image.SetBkColor(transparent);
    mask.BitBlt(0, 0, sourceWidth, sourceHeight, image, 0, 0, SRCINVERT);

    // The transparent pixels of the image become black.
    image.SetBkColor(TColor::Black);
    image.SetTextColor(TColor::White);
    // Copied back to colour, 1 bits take the background colour and 0 bits the text colour.
    // Transparent pixels are thus ANDed with black, and the others with white, which leaves them
    // as they are.
    image.BitBlt(0, 0, sourceWidth, sourceHeight, mask, 0, 0, SRCAND);

    TMemoryDC stretchedMask(screen);
    stretchedMask.SelectObject(stretchedMaskBitmap);
    // COLORONCOLOR drops or repeats whole pixels instead of averaging them. Mask and image are
    // stretched with the same mode and sizes, so they still match pixel for pixel.
    stretchedMask.SetStretchBltMode(COLORONCOLOR);
    stretchedMask.StretchBlt(0, 0, width, height, mask, 0, 0, sourceWidth, sourceHeight, SRCCOPY);
    TMemoryDC stretchedImage(screen);
    stretchedImage.SelectObject(stretchedImageBitmap);
    stretchedImage.SetStretchBltMode(COLORONCOLOR);
    stretchedImage.StretchBlt(0, 0, width, height, image, 0, 0, sourceWidth, sourceHeight, SRCCOPY);

    // The mask keeps the destination where it is white only when it comes in as white
    // (background) and black (text), whatever colours the caller's DC holds.
    TColor oldBack = dest.SetBkColor(TColor::White);
    TColor oldText = dest.SetTextColor(TColor::Black);
    // On a green destination, a transparent pixel is green AND white, then OR black, and stays
    // green. A red image pixel is green AND black, which is black, then OR red, which gives red.
    dest.BitBlt(x, y, width, height, stretchedMask, 0, 0, SRCAND);
    dest.SetBkColor(oldBack);
    dest.SetTextColor(oldText);
    dest.BitBlt(x, y, width, height, stretchedImage, 0, 0, SRCPAINT);
    return true;
}
