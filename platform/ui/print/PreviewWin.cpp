/*
 * Shows a printout on screen, scaled from the printer's units. SetupWindow begins the printing run
 * and creates both page windows, LayoutPages sizes them again whenever the frame or the page count
 * changes, and CleanupWindow ends the run. The page windows share one printout and one printer DC
 * that only answers capabilities. The printout holds a DC only while it is begun or while a page
 * paints.
 */
#include "platform/ui/print/PreviewWin.h"

#include <QPalette>
#include <QPrinter>
#include <QWidget>

#include <algorithm>

#include "platform/ui/CommandEnabler.h"
#include "platform/ui/internal/Native.h"

namespace {

constexpr int kPageGap = 8;

}  // namespace

TPreviewPage::TPreviewPage(TWindow* parent, TPrintout& printout, TPrintDC& printer, int pageNumber)
    : TWindow(parent), m_printout(printout), m_printer(printer), m_pageNumber(pageNumber)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

void TPreviewPage::SetPageNumber(int pageNumber)
{
    m_pageNumber = pageNumber;
    Invalidate();
}

void TPreviewPage::Paint(TDC& dc, bool, TRect&)
{
    const TRect page = GetClientRect();
    dc.FillRect(page, TColor::White);
    TPrintPreviewDC preview(dc, m_printer, page);
    // The size is in printer pixels, so the printout lays out its page as it would for the
    // printer; the preview DC does the scaling to the window.
    const TSize size(m_printer.GetDeviceCaps(HORZRES), m_printer.GetDeviceCaps(VERTRES));
    m_printout.SetPrintParams(&preview, size);
    // The right-hand page of two can lie past the printout's end; it then stays plain white.
    if (m_printout.HasPage(m_pageNumber)) {
        TRect rect(0, 0, size.cx, size.cy);
        m_printout.PrintPage(m_pageNumber, rect, 0);
    }
    // The preview DC is a local, so the printout must let go of it before this method returns.
    m_printout.SetPrintParams(nullptr, TSize());
}

DEFINE_RESPONSE_TABLE1(TPreviewWin, TDecoratedFrame)
    EV_COMMAND(CM_PREVIEWPREVIOUS, CmPrevious),
    EV_COMMAND(CM_PREVIEWNEXT, CmNext),
    EV_COMMAND(CM_PREVIEWONEPAGE, CmOnePage),
    EV_COMMAND(CM_PREVIEWTWOPAGES, CmTwoPages),
    EV_COMMAND(CM_PREVIEWDONE, CmDone),
    EV_COMMAND_ENABLE(CM_PREVIEWPREVIOUS, CePrevious),
    EV_COMMAND_ENABLE(CM_PREVIEWNEXT, CeNext),
    EV_COMMAND_ENABLE(CM_PREVIEWONEPAGE, CeOnePage),
    EV_COMMAND_ENABLE(CM_PREVIEWTWOPAGES, CeTwoPages),
END_RESPONSE_TABLE;

TPreviewWin::TPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow* dataWindow,
                         const char16_t* title, TLayoutWindow* client)
    : TWindow(parent, title),
      TFrameWindow(parent, title, nullptr),
      TDecoratedFrame(parent, title, nullptr),
      m_printout(printout),
      m_dataWindow(dataWindow),
      m_layout(client ? client : new TLayoutWindow(nullptr))
{
    Attr.W = 640, Attr.H = 480;
    m_device = printer.MakeDevice();
    // Without drawing, no painter is begun on the printer. The DC keeps a reference to the device,
    // which is why m_device is declared before it and so destroyed after it.
    m_printerDC = std::make_unique<TPrintDC>(*m_device, false);
    SetClientWindow(m_layout.get());
}

TPreviewWin::~TPreviewWin()
{
    for (auto& page : m_pages)
        page.reset();  // before the window they live in
    m_layout.reset();
    // Called here rather than left to a base destructor, virtual calls made while destroying still
    // reach this class's overrides.
    Destroy();
}

void TPreviewWin::SetupWindow()
{
    TDecoratedFrame::SetupWindow();
    // The pages lie on the workspace colour, as documents in a frame do.
    if (ui_detail::WindowRec* rec = ui_detail::Find(m_layout->GetHandle()); rec && rec->ClientWidget()) {
        QWidget* area = rec->ClientWidget();
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, ui_detail::ToQColor(GetSysColor(COLOR_APPWORKSPACE)));
        area->setPalette(palette);
        area->setAutoFillBackground(true);
    }
    // BeginPrinting gets the printer's DC and page size, so a printout can measure its text there.
    // They are taken back afterwards, and each page's Paint sets its own.
    m_printout.SetPrintParams(m_printerDC.get(), GetPageSize());
    m_printout.BeginPrinting();
    m_printing = true;
    m_printout.SetPrintParams(nullptr, TSize());
    // Both page windows are made even though one shows at first; LayoutPages hides the second, and
    // changing the count later only shows or hides it.
    for (int i = 0; i < 2; ++i) {
        m_pages[i] = std::make_unique<TPreviewPage>(m_layout.get(), m_printout, *m_printerDC, m_firstPage + i);
        m_pages[i]->Create();
    }
    LayoutPages();
}

void TPreviewWin::CleanupWindow()
{
    if (m_printing) {
        // The flag pairs each EndPrinting with one BeginPrinting, even if the clean-up runs twice
        // or without a set-up.
        m_printing = false;
        m_printout.EndPrinting();
    }
    TDecoratedFrame::CleanupWindow();
}

void TPreviewWin::EvSize(UINT sizeType, const TSize& size)
{
    TDecoratedFrame::EvSize(sizeType, size);
    if (sizeType != SIZE_MINIMIZED)
        LayoutPages();
}

TSize TPreviewWin::GetPageSize() const
{
    return TSize(m_printerDC->GetDeviceCaps(HORZRES), m_printerDC->GetDeviceCaps(VERTRES));
}

TPreviewPage* TPreviewWin::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index].get() : nullptr;
}

bool TPreviewWin::ShowPage(int pageNumber)
{
    // CmPrevious on page 1 asks for page 0, which is refused here and leaves the view as it was.
    if (pageNumber < 1 || !m_printout.HasPage(pageNumber))
        return false;
    m_firstPage = pageNumber;
    for (int i = 0; i < 2; ++i)
        if (m_pages[i])
            m_pages[i]->SetPageNumber(m_firstPage + i);
    return true;
}

void TPreviewWin::SetTwoPages(bool two)
{
    m_twoPages = two;
    LayoutPages();
}

void TPreviewWin::CmDone() { CloseWindow(IDCANCEL); }

void TPreviewWin::CePrevious(TCommandEnabler& ce) { ce.Enable(m_firstPage > 1); }

// Next moves by one page in either view, so from pages 1 and 2 it goes to 2 and 3.
void TPreviewWin::CeNext(TCommandEnabler& ce) { ce.Enable(m_printout.HasPage(m_firstPage + 1)); }

void TPreviewWin::CeOnePage(TCommandEnabler& ce) { ce.Enable(m_twoPages); }

void TPreviewWin::CeTwoPages(TCommandEnabler& ce) { ce.Enable(!m_twoPages && m_printout.HasPage(m_firstPage + 1)); }

void TPreviewWin::LayoutPages()
{
    // Sizing or a change of page count may come before the pages exist; SetupWindow lays them out
    // itself once they do.
    if (!m_pages[0] || !m_layout->GetHandle())
        return;
    const TRect client = m_layout->GetClientRect();
    const int count = GetPageCount();
    const TSize paper = GetPageSize();
    const int pageWidth = std::max(1, int(paper.cx));
    const int pageHeight = std::max(1, int(paper.cy));
    // There is a gap on both sides of every page. A client of 600 by 400 with two pages leaves
    // (600 - 24) / 2 = 288 by 384 for each. Paper of 2000 by 3000 would need a height of 432 at
    // that width, so the height becomes 384 and the width 256. The left edge is then (600 - 512 -
    // 8) / 2 = 40 and the second page starts at 304.
    const int roomWidth = std::max(1, (client.Width() - kPageGap * (count + 1)) / count);
    const int roomHeight = std::max(1, client.Height() - 2 * kPageGap);
    // The largest page of the printer's proportions that fits.
    int width = roomWidth;
    int height = MulDiv(width, pageHeight, pageWidth);
    if (height > roomHeight) {
        height = roomHeight;
        width = MulDiv(height, pageWidth, pageHeight);
    }
    const int left = (client.Width() - count * width - (count - 1) * kPageGap) / 2;
    const int top = (client.Height() - height) / 2;
    for (int i = 0; i < 2; ++i) {
        if (i >= count) {
            // A hidden page gives up its metrics, so that the layout no longer reckons with it.
            m_layout->RemoveChildLayoutMetrics(*m_pages[i]);
            m_pages[i]->Show(SW_HIDE);
            continue;
        }
        TLayoutMetrics m;
        m.X.Absolute(lmLeft, left + i * (width + kPageGap));
        m.Y.Absolute(lmTop, top);
        m.Width.Absolute(lmWidth, width);
        m.Height.Absolute(lmHeight, height);
        m_layout->SetChildLayoutMetrics(*m_pages[i], m);
        m_pages[i]->Show(SW_SHOW);
    }
    m_layout->Layout();
}
