#pragma once
// Image lists: images of one size kept side by side, each with its mask, drawn by index
// (tool bars, buttons). Bitmap buttons: a bitmap whose face colour shows the system's.
#include <memory>

#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/gdi/Pictures.h"

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

inline constexpr UINT ILC_MASK = 0x00000001;
inline constexpr UINT ILC_COLOR = 0x00000000;
inline constexpr UINT ILC_COLOR4 = 0x00000004;
inline constexpr UINT ILC_COLOR8 = 0x00000008;
inline constexpr UINT ILC_COLOR24 = 0x00000018;
inline constexpr UINT ILC_COLOR32 = 0x00000020;

inline constexpr UINT ILD_NORMAL = 0x00000000;
inline constexpr UINT ILD_TRANSPARENT = 0x00000001;
inline constexpr UINT ILD_BLEND25 = 0x00000002;
inline constexpr UINT ILD_FOCUS = ILD_BLEND25;
inline constexpr UINT ILD_BLEND50 = 0x00000004;
inline constexpr UINT ILD_SELECTED = ILD_BLEND50;
inline constexpr UINT ILD_MASK = 0x00000010;

inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

class TDC;

class TImageList {
public:
    // An empty list of images of that size; ILC_MASK gives each image a mask.
    TImageList(const TSize& imageSize, UINT flags, int initialCount = 0, int growBy = 1);
    // The images of a strip, imageWidth pixels each, left to right; the mask colour (or
    // CLR_NONE) marks the pixels that are left out when drawing.
    TImageList(const TBitmap& strip, int imageWidth, TColor mask = TColor(CLR_NONE));
    // ImageList_LoadBitmap: the strip is the module's bitmap of that number; IsOK is
    // false when it does not exist.
    TImageList(HINSTANCE__* module, UINT bitmapId, int imageWidth, int growBy, TColor mask);
    ~TImageList();
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;

    bool IsOK() const;
    // Adds the images of a bitmap as wide as a whole number of images; answers the index
    // of the first, or -1. A monochrome mask marks left-out pixels white.
    int Add(const TBitmap& image, const TBitmap* mask = nullptr);
    // Pixels of the mask colour are left out (and drawn black in the image itself).
    int Add(const TBitmap& image, TColor mask);
    int AddIcon(HICON icon);
    bool Replace(int index, const TBitmap& image, const TBitmap* mask = nullptr);
    // Removes the image of that index, all of them for -1.
    bool Remove(int index);
    int GetImageCount() const;
    TSize GetImageSize() const;
    // CLR_NONE draws masked pixels transparently, a colour fills them.
    TColor SetBkColor(TColor color);
    TColor GetBkColor() const;
    // ILD_NORMAL, ILD_TRANSPARENT, ILD_MASK (the mask alone: black where the image is),
    // ILD_BLEND25/50 (blended with the highlight colour).
    bool Draw(int index, TDC& dc, int x, int y, UINT style = ILD_NORMAL) const;
    // The image greyed, as a disabled control shows it: each pixel's brightness, paled
    // half way to the button face.
    bool DrawDisabled(int index, TDC& dc, int x, int y) const;
    HIMAGELIST GetHandle() const { return reinterpret_cast<HIMAGELIST>(m_impl.get()); }
    // The list of a handle (that controls were given), or null.
    static const TImageList* FromHandle(HIMAGELIST handle);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A bitmap of the module whose pixels of the face colour take the system's button-face
// colour (COLOR_BTNFACE); UpdateFaceColor follows a change of the system colours.
class TBtnBitmap : public TBitmap {
public:
    static const TColor DefaultFaceColor;  // light grey
    TBtnBitmap(HINSTANCE__* module, UINT id, TColor faceColor = DefaultFaceColor);
    void UpdateFaceColor();

private:
    TBitmap m_original;
    TColor m_faceColor;
};
