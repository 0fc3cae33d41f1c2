/*
 * Prints to PDF files through QPrinter. TPrinter keeps only settings, and every use builds a new
 * QPrinter from them, so a changed setting counts from the next MakeDevice. Print measures the
 * printout on a DC that does not draw, may run the dialog, then prints on a second device. The
 * dialog writes the user's choices back into the settings on OK only. The printer DCs answer
 * capabilities from a table filled at construction, which the preview DC takes over while it draws
 * with the screen's painter.
 */
#include "platform/ui/print/Printer.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/commdlg/internal/DialogRun.h"
#include "platform/ui/internal/Native.h"

using ui_detail::FromQString;
using ui_detail::ToQString;

namespace {

constexpr double kTenthsPerMillimetre = 10.0;
// The capabilities TPrintDC reads once, when it is built; the preview DC scales by HORZRES and
// VERTRES from the same table.
constexpr int kCapsOfAPrinter[] = {HORZRES, VERTRES, HORZSIZE, VERTSIZE, LOGPIXELSX, LOGPIXELSY, TECHNOLOGY, BITSPIXEL};

// The printer as the settings describe it: the whole sheet printable, as a PDF file has
// no margins of its own.
void Configure(QPrinter& printer, const TPrintDialog::TData& data)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    // A resolution or copy count of zero or less is raised to 1.
    printer.setResolution(std::max(1, data.DotsPerInch));
    const QSizeF paper(data.PaperSize.cx / kTenthsPerMillimetre, data.PaperSize.cy / kTenthsPerMillimetre);
    printer.setPageSize(QPageSize(paper, QPageSize::Millimeter));
    // Portrait keeps the paper's width and height as given; landscape would swap them.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setOutputFileName(ToQString(data.OutputName.empty() ? TPrinter::DefaultOutputName() : data.OutputName));
    printer.setCopyCount(std::max(1, data.Copies));
}

// What the user chose in the dialog, back into the settings.
void TakeChoices(const QPrinter& printer, TPrintDialog::TData& data, bool setup)
{
    // An empty name from the dialog keeps the file set before.
    if (!printer.outputFileName().isEmpty())
        data.OutputName = FromQString(printer.outputFileName());
    data.Copies = printer.copyCount();
    const QSizeF paper = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
    // Adding 0.5 rounds to the nearest tenth: 215.9 mm gives 2159 even if the product falls just
    // below it, where plain truncation would give 2158.
    data.PaperSize = TSize(int(paper.width() * kTenthsPerMillimetre + 0.5), int(paper.height() * kTenthsPerMillimetre + 0.5));
    // Set-up offers no page range, so the flags and pages stay untouched.
    if (setup)
        return;
    if (printer.printRange() == QPrinter::PageRange) {
        data.Flags = (data.Flags & ~PD_SELECTION) | PD_PAGENUMS;
        data.FromPage = printer.fromPage();
        data.ToPage = printer.toPage();
    } else {
        // Without PD_PAGENUMS, Print takes the range from the printout itself.
        data.Flags &= ~(PD_PAGENUMS | PD_SELECTION);
        data.FromPage = data.ToPage = -1;
    }
}

}  // namespace

// ---- the print dialog ----------------------------------------------------------------------

TPrintDialog::TPrintDialog(TWindow* parent, TData& data, const char16_t* title)
    : TCommonDialog(parent, title, (data.Flags & PD_PRINTSETUP) ? TCommonDialogKind::PrintSetup : TCommonDialogKind::Print),
      m_data(data)
{
}

TPrintDialog::~TPrintDialog() = default;

int TPrintDialog::Execute()
{
    EnsureToolkit();
    QPrinter printer;
    Configure(printer, m_data);
    const bool setup = GetKind() == TCommonDialogKind::PrintSetup;
    // The page limits count only when known; with the default of -1 they are skipped. The test
    // also keeps std::clamp valid, which needs its lower bound not above the upper one. With
    // limits 1 to 5, a stored range of 2 to 9 opens as 2 to 5.
    if (m_data.MinPage > 0 && m_data.MaxPage >= m_data.MinPage)
        printer.setFromTo(std::max(m_data.FromPage, m_data.MinPage), std::clamp(m_data.ToPage, m_data.MinPage, m_data.MaxPage));
    QPrintDialog widget(&printer, ui_detail::ParentWidget(GetParentO()));
    widget.setWindowTitle(GetTitle().empty() ? (setup ? QStringLiteral("Print Setup") : QStringLiteral("Print"))
                                             : ToQString(GetTitle()));
    if (m_data.MinPage > 0 && m_data.MaxPage >= m_data.MinPage)
        widget.setMinMax(m_data.MinPage, m_data.MaxPage);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize;
    if (!setup && !(m_data.Flags & PD_NOPAGENUMS))
        options |= QAbstractPrintDialog::PrintPageRange;
    widget.setOptions(options);

    // ClickOk, ClickCancel and IsRunning reach the dialog through this pointer while it runs. The
    // widget is a local, so the pointer must be cleared before returning.
    m_widget = &widget;
    m_running = ui_detail::RegisterRunningDialog(widget);
    const int result = ui_detail::RunCommonDialog(*this, widget);
    ui_detail::UnregisterRunningDialog(m_running);
    m_running = nullptr;
    m_widget = nullptr;
    if (result == IDOK)
        TakeChoices(printer, m_data, setup);
    return result;
}

bool TPrintDialog::ClickOk()
{
    if (!m_widget)
        return false;
    // The direct connection runs accept before this call returns, so the next line can tell
    // whether the dialog really closed or stayed open.
    QMetaObject::invokeMethod(m_widget, "accept", Qt::DirectConnection);
    return !m_widget->isVisible() && m_widget->result() == QDialog::Accepted;
}

void TPrintDialog::ClickCancel()
{
    if (m_widget)
        m_widget->reject();
}

bool TPrintDialog::IsRunning() const { return m_widget && m_widget->isVisible(); }

// ---- printouts -----------------------------------------------------------------------------

TPrintout::TPrintout(const char16_t* title) : m_title(title ? title : u"") {}

TPrintout::~TPrintout() = default;

void TPrintout::SetPrintParams(TDC* dc, TSize pageSize)
{
    // The DC is not owned. Whoever sets it calls again with null before the DC goes away.
    m_dc = dc;
    m_pageSize = pageSize;
}

void TPrintout::GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage)
{
    // One page, in step with the default HasPage; a printout with more pages overrides both.
    minPage = 1;
    maxPage = 1;
    selFromPage = selToPage = 0;
}

void TPrintout::BeginDocument(int, int, unsigned) {}

// ---- the printer ---------------------------------------------------------------------------

TPrinter::TPrinter(TApplication* app) : m_app(app) { m_data.OutputName = DefaultOutputName(); }

TPrinter::~TPrinter() = default;

std::u16string TPrinter::DefaultOutputName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt returns an empty path when it cannot determine the documents folder.
    if (folder.isEmpty())
        folder = QDir::homePath();
    return FromQString(QDir(folder).filePath(QStringLiteral("Kymar printout.pdf")));
}

std::unique_ptr<QPrinter> TPrinter::MakeDevice() const
{
    EnsureToolkit();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Configure replaces the resolution that HighResolution chose with the one in the settings.
    Configure(*printer, m_data);
    return printer;
}

TSize TPrinter::GetPageSize() const
{
    const std::unique_ptr<QPrinter> printer = MakeDevice();
    // Printer pixels over the whole sheet: 210 mm at 600 dots per inch is 210 / 25.4 * 600, about
    // 4960 across.
    return TSize(printer->width(), printer->height());
}

void TPrinter::Setup(TWindow* parent)
{
    // The dialog works on a copy, so cancelling leaves the settings alone. PD_PRINTSETUP is
    // removed before the copy is stored, or the next Print would open the set-up dialog instead.
    TPrintDialog::TData data = m_data;
    data.Flags |= PD_PRINTSETUP;
    TPrintDialog dialog(parent, data);
    if (dialog.Execute() != IDOK)
        return;
    data.Flags &= ~PD_PRINTSETUP;
    m_data = data;
}

bool TPrinter::Print(TWindow* parent, TPrintout& printout, bool prompt)
{
    m_data.Error = 0;
    std::unique_ptr<QPrinter> measure = MakeDevice();
    {
        // The page range is known once the printout knows its device.
        TPrintDC sizing(*measure, false);
        printout.SetPrintParams(&sizing, TSize(measure->width(), measure->height()));
        int selFrom = 0, selTo = 0;
        // The limits go into the settings because the print dialog reads them there.
        printout.GetDialogInfo(m_data.MinPage, m_data.MaxPage, selFrom, selTo);
        printout.SetPrintParams(nullptr, TSize());
    }
    if (prompt) {
        TPrintDialog dialog(parent, m_data, printout.GetTitle().c_str());
        // Cancelling returns false with Error still 0, which is how a caller tells it from a
        // failure.
        if (dialog.Execute() != IDOK)
            return false;
    }
    // A new device, since the dialog may have changed the file, paper or resolution that the
    // measuring one was built with.
    std::unique_ptr<QPrinter> printer = MakeDevice();
    printer->setDocName(ToQString(printout.GetTitle()));
    TPrintDC dc(*printer);
    if (!dc.IsDrawing()) {
        m_data.Error = PDERR_CREATEICFAILURE;
        ReportError(parent, printout);
        return false;
    }
    const TSize page(printer->width(), printer->height());
    printout.SetPrintParams(&dc, page);
    int minPage = 1, maxPage = 1, selFrom = 0, selTo = 0;
    // Asked again because another paper or resolution can change the number of pages.
    printout.GetDialogInfo(minPage, maxPage, selFrom, selTo);
    const bool range = (m_data.Flags & PD_PAGENUMS) && m_data.FromPage > 0;
    const int from = range ? m_data.FromPage : minPage;
    // A last page before the first is raised to it, so 5 to 3 prints page 5 alone. HasPage can
    // still end the loop below earlier.
    const int to = range ? std::max(m_data.ToPage, from) : maxPage;
    printout.BeginPrinting();
    bool firstPage = true;
    for (int copy = 0; copy < std::max(1, m_data.Copies); ++copy) {
        printout.BeginDocument(from, to, 0);
        for (int number = from; number <= to && printout.HasPage(number); ++number) {
            // Beginning the painter already opened the first page, so a new one is started only
            // between pages. The flag lives outside the copy loop: two copies of three pages need
            // five page breaks.
            if (!firstPage)
                dc.NewPage();
            firstPage = false;
            TRect rect(0, 0, page.cx, page.cy);
            printout.PrintPage(number, rect, 0);
        }
        printout.EndDocument();
    }
    printout.EndPrinting();
    printout.SetPrintParams(nullptr, TSize());
    return true;
}

void TPrinter::ReportError(TWindow* parent, TPrintout&)
{
    // A derived printer can report in its own way; Print returns false either way.
    const std::u16string text = u"The printout could not be written to " + m_data.OutputName + u".";
    MessageBox(parent ? parent->GetHandle() : nullptr, text.c_str(), u"Print", MB_OK | MB_ICONEXCLAMATION);
}

// ---- printer device contexts -------------------------------------------------------------

TPrintDC::TPrintDC(QPrinter& printer, bool drawing) : m_printer(printer)
{
    EnsureToolkit();
    // Set before the loop, so that the capabilities are read from the printer. The three entries
    // after the loop then replace what it stored.
    state_->device = &printer;
    for (int cap : kCapsOfAPrinter)
        state_->fixedCaps[cap] = TDC::GetDeviceCaps(cap);
    state_->fixedCaps[TECHNOLOGY] = DT_RASPRINTER;
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    state_->fixedCaps[HORZSIZE] = int(paper.width() + 0.5);
    state_->fixedCaps[VERTSIZE] = int(paper.height() + 0.5);
    // A measuring DC stops here with no painter, so IsDrawing is false and the output file is not
    // begun.
    if (!drawing)
        return;
    state_->ownedPainter = std::make_unique<QPainter>();
    // begin fails when, for example, the file cannot be opened. The painter pointer then stays
    // null, which Print finds through IsDrawing.
    if (state_->ownedPainter->begin(&printer))
        state_->painter = state_->ownedPainter.get();
    else
        state_->ownedPainter.reset();
}

TPrintDC::~TPrintDC()
{
    // Ending the painter completes the document, so the printer must still exist here; Print
    // declares its DC after the printer for that reason.
    if (state_->ownedPainter)
        state_->ownedPainter->end();
    state_->ownedPainter.reset();
    state_->painter = nullptr;
}

bool TPrintDC::IsDrawing() const { return state_->painter != nullptr; }

bool TPrintDC::NewPage() { return IsDrawing() && m_printer.newPage(); }

TPrintPreviewDC::TPrintPreviewDC(TDC& screen, TPrintDC& printer, const TRect& pageOnScreen) : m_printer(printer)
{
    ui_detail::DcState& target = ui_detail::DcState::Of(screen);
    ui_detail::DcState& source = ui_detail::DcState::Of(printer);
    state_->device = target.device;
    state_->fixedCaps = source.fixedCaps;
    // The painter is borrowed from the screen DC, which must outlive this one.
    state_->painter = target.painter;
    if (!state_->painter)
        return;
    // A page 496 pixels wide for a printer 4960 across gives 0.1, so printer x 1000 lands 100
    // pixels from the page's left edge. The lower bound of 1 avoids dividing by zero.
    const double sx = double(pageOnScreen.Width()) / std::max(1, source.fixedCaps[HORZRES]);
    const double sy = double(pageOnScreen.Height()) / std::max(1, source.fixedCaps[VERTRES]);
    state_->painter->save();
    // Moved before scaling, so the offset counts in screen pixels; the other way round it would
    // shrink with the page.
    state_->painter->translate(pageOnScreen.left, pageOnScreen.top);
    state_->painter->scale(sx, sy);
}

TPrintPreviewDC::~TPrintPreviewDC()
{
    // Matches the save in the constructor; otherwise later drawing on the screen DC would stay
    // moved and scaled.
    if (state_->painter)
        state_->painter->restore();
    state_->painter = nullptr;
}

namespace {

// A base rather than a member of OwnedPrintDC: bases are built in the order listed, so the printer
// exists before TPrintDC takes a reference to it, and is destroyed after it.
struct PrinterHolder {
    std::unique_ptr<QPrinter> printer;
};

// A printer DC that owns its printer.
class OwnedPrintDC : private PrinterHolder, public TPrintDC {
public:
    explicit OwnedPrintDC(std::unique_ptr<QPrinter> device) : PrinterHolder{std::move(device)}, TPrintDC(*printer, false) {}
};

std::u16string Lowered(std::u16string text)
{
    // Only the letters A to Z are changed; others compare exactly.
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}

}  // namespace

std::unique_ptr<TDC> CreatePrinterDC(const std::u16string&, const std::u16string& device, const std::u16string&)
{
    // The name is compared with the default device name, so "pdf FILE" matches "PDF file".
    if (Lowered(device) != Lowered(TPrintDialog::TData().DeviceName))
        return nullptr;
    TPrinter printer;
    // The local TPrinter may go, as the device it made already carries the settings.
    return std::make_unique<OwnedPrintDC>(printer.MakeDevice());
}

std::unique_ptr<TPrintDC> CreatePrinterDC(const TPrintDialog::TData& settings)
{
    TPrinter printer;
    // This replaces the file name the constructor filled in as well; if the new one is empty,
    // Configure falls back to the default.
    printer.GetSetup() = settings;
    return std::make_unique<OwnedPrintDC>(printer.MakeDevice());
}
