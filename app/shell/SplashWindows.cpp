/*
 * Ends the message loop when the splash window is asked to close, and lays out a print preview at
 * the proportions of the page. The preview's close and done handlers go through EndPreview, which
 * stops the modal loop and leaves destroying the window to the destructor. A layout pass runs from
 * Layout to LayoutPages, which works out one page size and places up to two pages with it.
 */
#include "app/shell/SplashWindows.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/MessageQueue.h"

KymarSplashWin::KymarSplashWin(const TDib& dib, int width, int height, int style, UINT timeout, const char16_t* title,
                               TModule* module)
    : TWindow(nullptr, title, module), TSplashWindow(dib, width, height, style, timeout, title, module)
{
}

bool KymarSplashWin::CanClose()
{
    ::PostQuitMessage(0);
    return false;
}

DEFINE_RESPONSE_TABLE1(KymarPreviewWin, TPreviewWin)
    EV_COMMAND_ENABLE(CM_PREVIEWONEPAGE, CeOnePageShown),
END_RESPONSE_TABLE;

KymarPreviewWin::KymarPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow* dataWindow,
                                 const char16_t* title, TLayoutWindow* layout)
    : TWindow(parent, title), TFrameWindow(parent, title, nullptr), TPreviewWin(parent, printer, printout, dataWindow, title, layout)
{
    Attr.Style |= WS_THICKFRAME;
}

KymarPreviewWin::~KymarPreviewWin() { Destroy(kPreviewEndResult); }

void KymarPreviewWin::EndPreview()
{
    // Outside a running modal loop there is nothing to end, so the call does nothing.
    if (TApplication* application = GetApplicationObject(); application && application->IsModalLoopRunning())
        application->EndModal(kPreviewEndResult);
}

void KymarPreviewWin::CeOnePageShown(TCommandEnabler& enabler) { enabler.Enable(GetPageCount() > 1); }

void KymarPreviewWin::Layout()
{
    TPreviewWin::Layout();
    LayoutPages();
}

void KymarPreviewWin::LayoutPages()
{
    TLayoutWindow* layout = GetLayoutWindow();
    TPreviewPage* first = GetPage(0);
    // Without a page, or before the layout window has a handle, there is nothing to measure or
    // place.
    if (!first || !layout || !layout->GetHandle())
        return;
    // The frame's own page layout hides a page no longer shown; the shown ones are placed here.
    TPreviewWin::LayoutPages();
    const TRect client = layout->GetClientRect();
    const TSize page = GetPageSize();
    const double pageWidth = std::max<double>(1, page.cx), pageHeight = std::max<double>(1, page.cy);
    const double clientWidth = std::max(1, client.Width()), clientHeight = std::max(1, client.Height());
    // In doubles: in integers a page higher than wide gives a ratio of 0 to divide by.
    const double pageRatio = pageWidth / pageHeight;
    int width = 0, height = 0;
    // The smaller ratio decides which side limits. A 210 by 297 page in a 1000 by 800 client has
    // 0.707 against 1.25, so the height limits: 800 - 30 = 770, and the width is 770 * 0.707,
    // rounded to 544.
    if (pageRatio < clientWidth / clientHeight) {
        height = std::max(1, client.Height() - 2 * kPreviewMargin);
        width = std::max(1, int(std::lround(height * pageRatio)));
    } else {
        width = std::max(1, client.Width() - 2 * kPreviewMargin);
        height = std::max(1, int(std::lround(width / pageRatio)));
    }
    for (int i = 0; i < 2; ++i) {
        TPreviewPage* shown = GetPage(i);
        if (!shown)
            continue;
        TLayoutMetrics m;
        // With a width of 544 the second page starts 574 pixels to the right of the first.
        m.X.Absolute(lmLeft, client.left + kPreviewMargin + i * (width + kPreviewPageGap));
        m.Y.Absolute(lmTop, client.top + kPreviewMargin);
        m.Width.Absolute(lmWidth, width);
        m.Height.Absolute(lmHeight, height);
        layout->SetChildLayoutMetrics(*shown, m);
        shown->Show(SW_SHOW);
    }
    layout->Layout();
}
