#pragma once
// Print preview: a decorated frame whose client is a layout window holding one or two
// page windows, each showing a page of the printout as the printer would print it, on
// the workspace colour (COLOR_APPWORKSPACE). The
// preview's commands (previous and next page, one or two pages, done) are answered in
// its response table, with enablers, so that a bar of buttons or a menu inserted as a
// decoration drives it like any other frame.
#include <memory>

#include "platform/ui/frames/DecoratedFrame.h"
#include "platform/ui/print/Printer.h"

// The preview's commands.
inline constexpr UINT CM_PREVIEWPREVIOUS = 24501;
inline constexpr UINT CM_PREVIEWNEXT = 24502;
inline constexpr UINT CM_PREVIEWONEPAGE = 24503;   // enabled while two pages show
inline constexpr UINT CM_PREVIEWTWOPAGES = 24504;
inline constexpr UINT CM_PREVIEWDONE = 50003;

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

class TPreviewWin : public TDecoratedFrame {
public:
    // The pages of the printout from page 1, one page at first. The data window is the one
    // whose contents the printout shows. The preview takes the layout window it is given
    // as its client (and deletes it with itself); without one it makes its own.
    TPreviewWin(TWindow* parent, TPrinter& printer, TPrintout& printout, TWindow* dataWindow, const char16_t* title,
                TLayoutWindow* client = nullptr);
    ~TPreviewWin() override;

    // Shows the pages from this one on; false for a page the printout does not have.
    bool ShowPage(int pageNumber);
    void SetTwoPages(bool two);
    int GetPageCount() const { return m_twoPages ? 2 : 1; }
    int GetFirstPage() const { return m_firstPage; }
    // The page windows shown: index 0, and 1 while two pages show; else null.
    TPreviewPage* GetPage(int index) const;
    // The printed page in the printer's units.
    TSize GetPageSize() const;
    TLayoutWindow* GetLayoutWindow() const { return m_layout.get(); }
    TWindow* GetDataWindow() const { return m_dataWindow; }
    // Places the page windows in the layout window (by their layout metrics) at the
    // printer's proportions, centred; a derived preview places them its own way.
    virtual void LayoutPages();

protected:
    void SetupWindow() override;
    void CleanupWindow() override;
    void EvSize(UINT sizeType, const TSize& size) override;

    void CmPrevious() { ShowPage(m_firstPage - 1); }
    void CmNext() { ShowPage(m_firstPage + 1); }
    void CmOnePage() { SetTwoPages(false); }
    void CmTwoPages() { SetTwoPages(true); }
    // Closes the preview.
    virtual void CmDone();
    void CePrevious(TCommandEnabler& ce);
    void CeNext(TCommandEnabler& ce);
    void CeOnePage(TCommandEnabler& ce);
    void CeTwoPages(TCommandEnabler& ce);

    DECLARE_RESPONSE_TABLE(TPreviewWin);

private:
    TPrintout& m_printout;
    TWindow* m_dataWindow;
    std::unique_ptr<TLayoutWindow> m_layout;
    std::unique_ptr<QPrinter> m_device;
    std::unique_ptr<TPrintDC> m_printerDC;
    std::unique_ptr<TPreviewPage> m_pages[2];
    bool m_twoPages = false;
    bool m_printing = false;
    int m_firstPage = 1;
};
