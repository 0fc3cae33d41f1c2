/*
 * Lays out and draws what surrounds the body of a printed page: title, footer, page number and a
 * rule above the footer. SetPrintParams() does all the measuring for a device and stores fonts and
 * rectangles, which PrintPage() then uses for each page, so it has to run first. Title and page
 * number take space only when switched on, while the footer's line is always set aside. What is
 * left in between becomes the body rectangle.
 */
#include "controls/fonts/PrintoutBase.h"

#include <string>

namespace Kel {
namespace {

constexpr double kInchesPerHundredthMillimetre = 0.39370078740157477;  // thousandths of an inch per 0.01 mm
constexpr double kInchesPerMillimetre = 0.03937007874015748;
constexpr int kBodyGapMillimetres = 5;
// In device pixels, so unlike the gap in millimetres it does not grow with the resolution.
constexpr int kFooterGapPixels = 5;
constexpr int kRuleOffset = 2;
constexpr int kFooterPoints = 10;
constexpr int kTitlePoints = 16;
constexpr int kPageNumberPoints = 10;
constexpr int kWidestPageNumber = 1000;

// A margin in thousandths of an inch (or hundredths of a millimetre) to device pixels.
int MarginToPixels(int32_t margin, bool metric, int pixelsPerInch)
{
    // Both steps drop the fraction: 2000 hundredths of a millimetre are 787 thousandths of an
    // inch, which at 600 pixels per inch makes 472 pixels.
    int64_t thousandths = metric ? int64_t(margin * kInchesPerHundredthMillimetre) : margin;
    return int(int64_t(pixelsPerInch) * thousandths / 1000);
}

const String& PageNumberPattern()
{
    // Read once per process, as every printout uses the same text.
    static const String pattern = ControlText(kPageNumberPatternId);
    return pattern;
}

}  // namespace

// Puts the page and then the count in place of the first two "%d": "Page %d of %d" with 3 and 12
// gives "Page 3 of 12". Anything else, including a third "%d" or another percent sign, is copied
// as it stands, and a pattern with a single "%d" shows only the page.
String FormatPageNumber(const String& pattern, int page, int pageCount)
{
    std::u16string out;
    const int numbers[] = {page, pageCount};
    int used = 0;
    const char16_t* text = pattern.c_str();
    for (int i = 0; i < pattern.Length(); ++i) {
        if (text[i] == u'%' && i + 1 < pattern.Length() && text[i + 1] == u'd' && used < 2) {
            for (char c : std::to_string(numbers[used++]))
                out.push_back(char16_t(c));
            // Passes the percent sign; the loop's own step passes the d.
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return String(out.c_str(), int(out.size()));
}

// The page setup is kept as a pointer and read at every SetPrintParams(), so it must live that
// long; null means no margins.
PrintoutBase::PrintoutBase(const PageSetupData* pageSetup, const String& title, bool showTitle, const String& footer,
                           bool showFooter, bool showPageNumbers)
    : TPrintout(title.c_str()), m_title(title), m_footer(footer), m_pageSetup(pageSetup), m_showTitle(showTitle),
      m_showPageNumbers(showPageNumbers), m_showFooter(showFooter)
{
}

PrintoutBase::~PrintoutBase() = default;

void PrintoutBase::SetPrintParams(TDC* dc, TSize pageSize)
{
    TPrintout::SetPrintParams(dc, pageSize);
    // Without a device nothing can be measured, and the earlier layout stays.
    if (!dc)
        return;
    if (m_marginsFromSetup) {
        // Starts from the whole page each time, so that repeated calls do not add up the margins.
        // With m_marginsFromSetup off, m_printable is used as it already stands.
        m_printable = TRect(0, 0, pageSize.cx, pageSize.cy);
        if (m_pageSetup) {
            bool metric = m_pageSetup->IsMetric();
            int dpiX = dc->GetDeviceCaps(LOGPIXELSX);
            int dpiY = dc->GetDeviceCaps(LOGPIXELSY);
            m_printable.left += MarginToPixels(m_pageSetup->left, metric, dpiX);
            m_printable.right -= MarginToPixels(m_pageSetup->right, metric, dpiX);
            m_printable.top += MarginToPixels(m_pageSetup->top, metric, dpiY);
            m_printable.bottom -= MarginToPixels(m_pageSetup->bottom, metric, dpiY);
        }
    }

    // Made even when the footer is off, since the page number, the rule and the lower edge of the
    // body are placed by this rectangle.
    m_footerFont = ConstructGuiFont(*dc, kFooterPoints, 0, false, false);
    m_footerRect = TRect(m_printable.left, m_printable.bottom - m_footerFont->metrics.tmHeight, m_printable.right,
                         m_printable.bottom);

    m_titleRect = TRect();
    if (m_showTitle) {
        m_titleFont = ConstructGuiFont(*dc, kTitlePoints, 0, false, false);
        m_titleRect = TRect(m_printable.left, m_printable.top, m_printable.right,
                            m_printable.top + m_titleFont->metrics.tmHeight);
    }

    m_pageNumberRect = TRect();
    if (m_showPageNumbers) {
        m_pageNumberFont = ConstructGuiFont(*dc, kPageNumberPoints, 0, false, false);
        // Measured once with 1000 for both numbers, so the rectangle has the same place and width
        // on every page.
        String widest = FormatPageNumber(PageNumberPattern(), kWidestPageNumber, kWidestPageNumber);
        dc->SelectObject(m_pageNumberFont->font);
        TSize extent = dc->GetTextExtent(widest.c_str(), widest.Length());
        dc->RestoreFont();
        m_pageNumberRect = TRect(m_footerRect.right - extent.cx, m_footerRect.bottom - extent.cy, m_footerRect.right,
                                 m_footerRect.bottom);
    }

    int bodyTop = m_printable.top;
    // At 600 pixels per inch the 5 mm come to 118 pixels.
    if (m_showTitle)
        bodyTop = m_titleRect.bottom + int(kBodyGapMillimetres * dc->GetDeviceCaps(LOGPIXELSX) * kInchesPerMillimetre);
    // The gap of 5 pixels leaves room for the rule, which runs 2 pixels above the footer.
    m_body = TRect(m_printable.left, bodyTop, m_printable.right, m_footerRect.top - kFooterGapPixels);
}

// Draws one line and puts the alignment and font of the dc back, so that the next drawing does not
// inherit them. With TA_BOTTOM, y is the lower edge of the text.
void PrintoutBase::DrawAligned(TDC& dc, const FontWithMetrics& font, UINT align, int x, int y, const String& text)
{
    dc.SelectObject(font.font);
    UINT previous = dc.SetTextAlign(align);
    dc.TextOut(x, y, text.c_str(), text.Length());
    dc.SetTextAlign(previous);
    dc.RestoreFont();
}

void PrintoutBase::PrintPage(int page, TRect&, unsigned)
{
    TDC* dc = GetDC();
    if (!dc)
        return;
    // The font exists only once SetPrintParams() has run with a device, so the title is left out
    // until then.
    if (m_showTitle && m_titleFont)
        DrawAligned(*dc, *m_titleFont, TA_CENTER | TA_BOTTOM, (m_titleRect.left + m_titleRect.right) / 2,
                    m_titleRect.bottom, m_title);
    if (m_showPageNumbers && m_pageNumberFont)
        DrawAligned(*dc, *m_pageNumberFont, TA_CENTER | TA_BOTTOM, (m_pageNumberRect.left + m_pageNumberRect.right) / 2,
                    m_pageNumberRect.bottom, FormatPageNumber(PageNumberPattern(), page, m_pageCount));
    if (m_showFooter && m_footerFont)
        DrawAligned(*dc, *m_footerFont, TA_LEFT | TA_BOTTOM, m_footerRect.left, m_footerRect.bottom, m_footer);
    // One rule serves both, so either of them is enough to draw it.
    if (m_showPageNumbers || m_showFooter) {
        TPen black(TColor::Black);
        dc->SelectObject(black);
        dc->MoveTo(m_footerRect.left, m_footerRect.top - kRuleOffset);
        dc->LineTo(m_footerRect.right, m_footerRect.top - kRuleOffset);
        // The pen is local and must be out of the dc before it is destroyed at the end of this
        // block.
        dc->RestorePen();
    }
}

}  // namespace Kel
