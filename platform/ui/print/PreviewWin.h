#pragma once
// Print preview: a window that shows one or two pages of a printout as the printer
// would print them, each page in a page window of its own.
#include <memory>

#include "platform/ui/Window.h"
#include "platform/ui/print/Printer.h"

class TPreviewPage : public TWindow {
public:
    TPreviewPage(TWindow* parent, TPrintout& printout, TPrintDC& printer, int pageNumber);
    int GetPageNumber() const { return m_pageNumber; }
    void SetPageNumber(int pageNumber);

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;

private:
    TPrintout& m_printout;
    TPrintDC& m_printer;
    int m_pageNumber;
};

// A top-level window over the pages of the printout (from page 1); it lays its page
// windows out at the printer's proportions. The data window is the one whose contents
// the printout shows.
class TPreviewWin : public TWindow {
public:
    TPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow* dataWindow, const char16_t* title);
    ~TPreviewWin() override;

    // Shows the pages from this one on; false for a page the printout does not have.
    bool ShowPage(int pageNumber);
    void SetTwoPages(bool two);
    int GetPageCount() const { return m_twoPages ? 2 : 1; }
    TPreviewPage* GetPage(int index) const;
    // Places the page windows in the client area.
    void LayoutPages();

protected:
    void SetupWindow() override;

private:
    TPrintout& m_printout;
    std::unique_ptr<QPrinter> m_device;
    std::unique_ptr<TPrintDC> m_printerDC;
    std::unique_ptr<TPreviewPage> m_pages[2];
    bool m_twoPages = false;
    int m_firstPage = 1;
};
