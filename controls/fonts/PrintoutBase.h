#pragma once
// The base of the program's printouts: each page is divided into title, body, footer and
// page-number areas from the user's page setup.
#include <memory>

#include "base/string/KelString.h"
#include "controls/fonts/ControlTexts.h"
#include "controls/fonts/Fonts.h"
#include "controls/fonts/PageSetup.h"
#include "platform/ui/print/Printer.h"

namespace Kel {

// The page-number pattern with its first two "%d" replaced by the numbers.
String FormatPageNumber(const String& pattern, int page, int pageCount);

class PrintoutBase : public TPrintout {
public:
    PrintoutBase(const PageSetupData* pageSetup, const String& title, bool showTitle, const String& footer,
                 bool showFooter, bool showPageNumbers);
    ~PrintoutBase() override;

    void SetPrintParams(TDC* dc, TSize pageSize) override;
    void PrintPage(int page, TRect& rect, unsigned flags) override;

    const TRect& BodyRect() const { return m_body; }
    const TRect& TitleRect() const { return m_titleRect; }
    const TRect& FooterRect() const { return m_footerRect; }
    const TRect& PageNumberRect() const { return m_pageNumberRect; }
    const TRect& PrintableArea() const { return m_printable; }
    int GetPageCount() const { return m_pageCount; }

protected:
    TRect m_body;
    TRect m_titleRect;
    TRect m_footerRect;
    TRect m_pageNumberRect;
    TRect m_printable;
    String m_title;
    String m_footer;
    int m_pageCount = 0;
    const PageSetupData* m_pageSetup;
    std::unique_ptr<FontWithMetrics> m_titleFont;
    std::unique_ptr<FontWithMetrics> m_pageNumberFont;
    std::unique_ptr<FontWithMetrics> m_footerFont;
    // When false a derived printout fills the printable area itself.
    bool m_marginsFromSetup = true;
    bool m_showTitle;
    bool m_showPageNumbers;
    bool m_showFooter;

private:
    void DrawAligned(TDC& dc, const FontWithMetrics& font, UINT align, int x, int y, const String& text);
};

}  // namespace Kel
