#include "platform/ui/print/PreviewWin.h"

#include <QPrinter>

#include <algorithm>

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
    const TSize size(m_printer.GetDeviceCaps(HORZRES), m_printer.GetDeviceCaps(VERTRES));
    m_printout.SetPrintParams(&preview, size);
    if (m_printout.HasPage(m_pageNumber)) {
        TRect rect(0, 0, size.cx, size.cy);
        m_printout.PrintPage(m_pageNumber, rect, 0);
    }
    m_printout.SetPrintParams(nullptr, TSize());
}

TPreviewWin::TPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow*, const char16_t* title)
    : TWindow(parent, title), m_printout(printout)
{
    Attr.W = 640, Attr.H = 480;
    m_device = printer.MakeDevice();
    m_printerDC = std::make_unique<TPrintDC>(*m_device, false);
}

TPreviewWin::~TPreviewWin()
{
    for (auto& page : m_pages)
        page.reset();  // before the window they live in
    Destroy();
}

void TPreviewWin::SetupWindow()
{
    TWindow::SetupWindow();
    m_printout.SetPrintParams(m_printerDC.get(), TSize(m_device->width(), m_device->height()));
    m_printout.BeginPrinting();
    m_printout.SetPrintParams(nullptr, TSize());
    for (int i = 0; i < 2; ++i) {
        m_pages[i] = std::make_unique<TPreviewPage>(this, m_printout, *m_printerDC, m_firstPage + i);
        m_pages[i]->Create();
    }
    LayoutPages();
}

TPreviewPage* TPreviewWin::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index].get() : nullptr;
}

bool TPreviewWin::ShowPage(int pageNumber)
{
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

void TPreviewWin::LayoutPages()
{
    if (!m_pages[0] || !GetHandle())
        return;
    const TRect client = GetClientRect();
    const int count = GetPageCount();
    const int pageWidth = std::max(1, m_printerDC->GetDeviceCaps(HORZRES));
    const int pageHeight = std::max(1, m_printerDC->GetDeviceCaps(VERTRES));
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
            m_pages[i]->Show(SW_HIDE);
            continue;
        }
        m_pages[i]->MoveWindow(TRect(TPoint(left + i * (width + kPageGap), top), TSize(width, height)));
        m_pages[i]->Show(SW_SHOW);
    }
}
