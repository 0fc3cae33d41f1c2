#pragma once
// The start-up splash window, whose closing ends the program, and the print-preview frame
// that the printing code runs modally, its pages laid out at the page's proportions.
#include "platform/ui/frames/SplashWindow.h"
#include "platform/ui/print/PreviewWin.h"

class KymarSplashWin : public TSplashWindow {
public:
    // The application object passes width and height 0, style 5 (shrink to the picture,
    // a line of progress text), timeout 0 and the loading title.
    KymarSplashWin(const TDib& dib, int width, int height, int style, UINT timeout, const char16_t* title,
                   TModule* module = nullptr);

    // Closing the splash window ends the program: a quit with exit code 0, and no close.
    bool CanClose() override;
};

inline constexpr int kPreviewMargin = 15;
inline constexpr int kPreviewPageGap = 30;
inline constexpr int kPreviewEndResult = 2;

class KymarPreviewWin : public TPreviewWin {
public:
    KymarPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow* dataWindow, const char16_t* title,
                    TLayoutWindow* layout = nullptr);
    ~KymarPreviewWin() override;

    // Ends the application's modal loop that shows the preview.
    void EndPreview();
    // The frame's own layout, then the pages: the first 15 pixels in from the top left, as
    // large as the page's proportions allow with 15 pixels to spare on the limiting side; a
    // second one 30 pixels right of it.
    void Layout() override;
    void LayoutPages() override;

protected:
    void EvClose() override { EndPreview(); }
    void CmDone() override { EndPreview(); }
    void CeOnePageShown(TCommandEnabler& enabler);

    DECLARE_RESPONSE_TABLE(KymarPreviewWin);
};
