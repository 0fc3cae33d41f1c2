// Printouts printed to PDF (read back with pdftoppm) and shown in the preview.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/print/PreviewWin.h"

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kPrinterDpi = 300;
constexpr int kRenderDpi = 100;
// At 100 dots per inch the 2 mm thickness is about 8 pixels, so a sample on a bar's centre line
// has some 4 pixels of bar on either side and a rounding of one pixel cannot miss it.
constexpr double kBarMm = 2.0;
constexpr double kBarLeftMm = 20.0, kBarRightMm = 120.0;

// Page n has a horizontal bar at 50 n mm from the top and a vertical one at 30 + 20 n
// mm from the left, drawn in the printer's units.
double HorizontalBarMm(int page) { return 50.0 * page; }
double VerticalBarMm(int page) { return 30.0 + 20.0 * page; }

// Logs the callbacks it receives, in order, and keeps the device figures it reads while a page is
// drawn, so that a test can check the sequence and the device context afterwards. The preview
// tests drive the same printout, so the log covers previewing too.
class LinesPrintout : public TPrintout {
public:
    LinesPrintout() : TPrintout(u"Lines") {}
    std::vector<std::string> calls;
    int dpiSeen = 0, horzRes = 0, horzSize = 0, technology = 0;

    void GetDialogInfo(int& minPage, int& maxPage, int& selFrom, int& selTo) override
    {
        // The upper bound of 2 is what the dialog test reads back as MaxPage, and it has to agree
        // with HasPage.
        minPage = 1, maxPage = 2, selFrom = selTo = 0;
    }
    void BeginPrinting() override { calls.push_back("begin printing"); }
    void BeginDocument(int from, int to, unsigned) override
    {
        calls.push_back("begin document " + std::to_string(from) + "-" + std::to_string(to));
    }
    bool HasPage(int page) override { return page >= 1 && page <= 2; }
    void PrintPage(int page, TRect&, unsigned) override
    {
        calls.push_back("page " + std::to_string(page));
        TDC& dc = *GetDC();
        // The context is asked while a page is being drawn, and each page overwrites the figures,
        // so after a run they are those of the last page.
        dpiSeen = dc.GetDeviceCaps(LOGPIXELSX);
        horzRes = dc.GetDeviceCaps(HORZRES);
        horzSize = dc.GetDeviceCaps(HORZSIZE);
        technology = dc.GetDeviceCaps(TECHNOLOGY);
        // Rounds to the nearest dot by adding a half before the cast cuts off the fraction: 50 mm
        // at 300 dots per inch is 590.55, which becomes 591. This holds for positive positions
        // such as these.
        auto px = [&](double mm) { return int(mm * dpiSeen / kMmPerInch + 0.5); };
        const double y = HorizontalBarMm(page), x = VerticalBarMm(page);
        // Both bars run from 20 to 120 mm along their length. Page 1 has them at 50 mm down and 50
        // mm across, page 2 at 100 mm down and 70 mm across, so on both pages they cross.
        dc.FillRect(TRect(px(kBarLeftMm), px(y), px(kBarRightMm), px(y + kBarMm)), TColor::Black);
        dc.FillRect(TRect(px(x), px(kBarLeftMm), px(x + kBarMm), px(kBarRightMm)), TColor::Black);
    }
    void EndDocument() override { calls.push_back("end document"); }
    void EndPrinting() override { calls.push_back("end printing"); }
};

// The shell's lookup exits with 0 when it finds the tool; its output is thrown away to keep the
// test log readable.
bool HavePdfRenderer() { return std::system("command -v pdftoppm > /dev/null 2>&1") == 0; }

// Turns millimetres into pixels of the rendered page: the 210 mm sheet is 826.77, rounded to 827.
int RenderPx(double mm) { return int(mm * kRenderDpi / kMmPerInch + 0.5); }

// Accepts dark greys as well as black, since a renderer may smooth edges. The point has to lie
// inside the image.
bool IsDark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 96; }

// Gives each test a printer that writes to out.pdf in the test's own folder, and answers message
// boxes with OK while keeping their text, so no test waits for a user.
class PrintTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        printer.GetSetup().OutputName = PathOf("out.pdf");
        printer.GetSetup().DotsPerInch = kPrinterDpi;
        SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The answerers are set through free functions and outlast a test, while their lambdas
        // refer to the fixture or to a test's locals. Clearing them keeps a later box or dialog
        // from calling into objects that are gone.
        SetMessageBoxAnswerer({});
        SetCommonDialogAnswerer({});
    }
    TPrinter printer;
    LinesPrintout printout;
    std::vector<std::u16string> messages;
};

TEST_F(PrintTest, TwoPagesGoToThePdfWithTheirLinesWhereThePrinterPutThem)
{
    if (!HavePdfRenderer())
        GTEST_SKIP() << "needs pdftoppm (Debian package poppler-utils)";
    // The last argument leaves out the print dialog, so the whole range of the printout is
    // printed.
    ASSERT_TRUE(printer.Print(nullptr, printout, false));
    EXPECT_EQ(printer.GetError(), 0u);
    const std::vector<std::string> order{"begin printing", "begin document 1-2", "page 1", "page 2", "end document",
                                         "end printing"};
    EXPECT_EQ(printout.calls, order);
    EXPECT_EQ(printout.dpiSeen, kPrinterDpi);
    // 210 mm is 2480.3 dots, while 595 points of 1/72 inch are 2479.2, a difference that the
    // tolerance has to admit.
    EXPECT_NEAR(printout.horzRes, 210 / kMmPerInch * kPrinterDpi, 1.5);  // the sheet is whole points wide
    EXPECT_EQ(printout.horzSize, 210);
    EXPECT_EQ(printout.technology, DT_RASPRINTER);

    // The paths stand in single quotes so that the shell keeps spaces in them. The last argument
    // is a prefix, to which the tool adds the page number and the extension.
    const std::string command = "pdftoppm -r " + std::to_string(kRenderDpi) + " -png '" + (Folder() / "out.pdf").string() +
                                "' '" + (Folder() / "page").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int page = 1; page <= 2; ++page) {
        QImage image(QString::fromStdString((Folder() / ("page-" + std::to_string(page) + ".png")).string()));
        ASSERT_FALSE(image.isNull()) << "page " << page;
        EXPECT_EQ(image.width(), RenderPx(210));
        // Half the thickness is added to hit the centre line: 51 mm on page 1 is pixel 201.
        const int barY = RenderPx(HorizontalBarMm(page) + kBarMm / 2);
        const int barX = RenderPx(VerticalBarMm(page) + kBarMm / 2);
        // The middle of the span, 70 mm, would lie on the edge of page 2's vertical bar. The extra
        // 7 mm moves the sample to 77 mm, clear of the vertical bars at 50 and 70 mm, and likewise
        // of the horizontal ones at 50 and 100 mm.
        const int middleX = RenderPx((kBarLeftMm + kBarRightMm) / 2 + 7);
        const int middleY = RenderPx((kBarLeftMm + kBarRightMm) / 2 + 7);
        EXPECT_TRUE(IsDark(image, middleX, barY)) << "page " << page;
        // Three millimetres from the centre line is 2 mm past the bar's edge, so the paper must be
        // white there. A bar drawn too thick or at the wrong scale fails here or on the other
        // side.
        EXPECT_FALSE(IsDark(image, middleX, barY + RenderPx(3))) << "page " << page;
        EXPECT_FALSE(IsDark(image, middleX, barY - RenderPx(3))) << "page " << page;
        EXPECT_TRUE(IsDark(image, barX, middleY)) << "page " << page;
        EXPECT_FALSE(IsDark(image, barX + RenderPx(3), middleY)) << "page " << page;
        // The other page's bar is not on this one.
        EXPECT_FALSE(IsDark(image, middleX, RenderPx(HorizontalBarMm(3 - page) + kBarMm / 2))) << "page " << page;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "page-3.png"));
}

TEST_F(PrintTest, AFileThatCannotBeWrittenIsReported)
{
    // The folder does not exist, so the file cannot be created. This replaces the name given in
    // SetUp.
    printer.GetSetup().OutputName = PathOf("no such folder/out.pdf");
    EXPECT_FALSE(printer.Print(nullptr, printout, false));
    EXPECT_NE(printer.GetError(), 0u);
    // Exactly one box: the failure is neither silent nor told twice. The assertion also guards the
    // access to the first message below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"could not be written"), std::u16string::npos);
}

TEST_F(PrintTest, ThePrintDialogCanCancelOrConfirm)
{
    // Cancelling comes first, because the check that no file exists would mean nothing once a
    // confirmed run had written one.
    SetCommonDialogAnswerer([](TCommonDialog& dialog) {
        EXPECT_EQ(dialog.GetKind(), TCommonDialogKind::Print);
        dialog.ClickCancel();
    });
    EXPECT_FALSE(printer.Print(nullptr, printout, true));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "out.pdf"));
    EXPECT_EQ(printer.GetSetup().MaxPage, 2);  // the dialog was offered the printout's pages

    // The same printer and printout are used again, so a cancelled run must leave both fit for
    // printing.
    SetCommonDialogAnswerer([](TCommonDialog& dialog) { EXPECT_TRUE(dialog.ClickOk()); });
    EXPECT_TRUE(printer.Print(nullptr, printout, true));
    EXPECT_TRUE(std::filesystem::exists(Folder() / "out.pdf"));
}

TEST_F(PrintTest, ThePrintSetupDialogKeepsThePrintersSettings)
{
    std::vector<TCommonDialogKind> kinds;
    SetCommonDialogAnswerer([&](TCommonDialog& dialog) {
        kinds.push_back(dialog.GetKind());
        dialog.ClickCancel();
    });
    // Set before either dialog opens, so that a reset of the settings by cancelling or by
    // confirming shows in the checks below.
    printer.GetSetup().Copies = 3;
    printer.Setup(nullptr);
    SetCommonDialogAnswerer([&](TCommonDialog& dialog) {
        kinds.push_back(dialog.GetKind());
        EXPECT_TRUE(dialog.ClickOk());
    });
    printer.Setup(nullptr);
    EXPECT_EQ(kinds, (std::vector<TCommonDialogKind>{TCommonDialogKind::PrintSetup, TCommonDialogKind::PrintSetup}));
    // This flag asks for the setup dialog in place of the print dialog, so it must not stay in the
    // settings that later printing shares.
    EXPECT_EQ(printer.GetSetup().Flags & PD_PRINTSETUP, 0u);
    EXPECT_EQ(printer.GetSetup().Copies, 3);
    EXPECT_EQ(printer.GetSetup().OutputName, PathOf("out.pdf"));
    // The size is in tenths of a millimetre: 210 by 297 mm.
    EXPECT_EQ(printer.GetSetup().PaperSize, TSize(2100, 2970));
}

// Learns a command's state as a tool-bar button would.
class StateProbe : public TCommandEnabler {
public:
    using TCommandEnabler::TCommandEnabler;
    // Text and check marks are dropped, since the probe is asked just whether the command was
    // handled and enabled.
    void SetText(const char16_t*) override {}
    void SetCheck(int) override {}
};

// Sends the enabling request with a pointer to a probe on the stack, which is sound because
// SendMessage returns after the window has dealt with it. A command that nobody handles counts as
// disabled.
bool CommandEnabled(TWindow& window, UINT id)
{
    StateProbe probe(id);
    window.SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&probe));
    return probe.GetHandled() && probe.IsEnabled();
}

TEST_F(PrintTest, ThePreviewShowsThePagesAtThePrintersProportions)
{
    TPreviewWin preview(nullptr, printer, printout, nullptr, u"Preview");
    ASSERT_TRUE(preview.Create());
    // Both pages must be showing before the loop below asks for the second one.
    preview.SetTwoPages(true);
    // The pages live in the layout window, which is the frame's client.
    ASSERT_NE(preview.GetLayoutWindow(), nullptr);
    EXPECT_EQ(preview.GetClientWindow(), preview.GetLayoutWindow());
    EXPECT_EQ(preview.GetPage(0)->GetParentO(), preview.GetLayoutWindow());
    for (int index = 0; index < 2; ++index) {
        TPreviewPage* page = preview.GetPage(index);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetPageNumber(), index + 1);
        WindowImage image;
        ASSERT_TRUE(GrabWindow(page->GetHandle(), image));
        // The window has whole pixels, so its ratio can only come close to 297 / 210, about 1.414.
        EXPECT_NEAR(double(image.height) / image.width, 297.0 / 210.0, 0.02);
        // Maps a place on the paper to a pixel of the scaled page: in a window 420 pixels wide,
        // 100 mm across would be pixel 200.
        auto at = [&](double xMm, double yMm) { return image.At(int(xMm / 210 * image.width), int(yMm / 297 * image.height)); };
        const int number = index + 1;
        // 100 mm across lies within the horizontal bar's span and away from both vertical bars.
        // The vertical bar is sampled at 77 mm down, between the horizontal positions of 50 and
        // 100 mm.
        EXPECT_EQ(at(100, HorizontalBarMm(number) + kBarMm / 2), RGB(0, 0, 0)) << "page " << number;
        EXPECT_EQ(at(100, HorizontalBarMm(number) + 10), RGB(255, 255, 255)) << "page " << number;
        EXPECT_EQ(at(VerticalBarMm(number) + kBarMm / 2, 77), RGB(0, 0, 0)) << "page " << number;
    }
    // Between the pages the workspace shows.
    WindowImage whole;
    ASSERT_TRUE(GrabWindow(preview.GetLayoutWindow()->GetHandle(), whole));
    const TRect first = MapWindowRect(preview.GetPage(0)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
    EXPECT_EQ(whole.At(first.right + 2, (first.top + first.bottom) / 2), GetSysColor(COLOR_APPWORKSPACE));
    // The bars start 20 mm in, so the corner of the sheet is blank paper.
    EXPECT_EQ(whole.At(first.left + 2, first.top + 2), RGB(255, 255, 255));

    // A page the printout lacks is refused. Page 2 may still come first in the two-page view,
    // though no page follows it.
    EXPECT_FALSE(preview.ShowPage(3));
    EXPECT_TRUE(preview.ShowPage(2));
    EXPECT_EQ(preview.GetPage(0)->GetPageNumber(), 2);
}

TEST_F(PrintTest, ThePreviewAnswersItsCommandsAndKeepsThePagesShapeAsItIsResized)
{
    bool closed = false;
    class Preview : public TPreviewWin {
    public:
        // TWindow and TFrameWindow are virtual bases, so the most derived class has to construct
        // them itself; the initializers inside TPreviewWin are not used for them here.
        Preview(TPrinter& printer, TPrintout& printout, bool& closed)
            : TWindow(nullptr, u"Preview"), TFrameWindow(nullptr, u"Preview", nullptr),
              TPreviewWin(nullptr, printer, printout, nullptr, u"Preview"),
              m_closed(closed)
        {
        }

    protected:
        // Only notes the command and does not call the base, so the window stays until the test
        // destroys it and can check the closing step by itself.
        void CmDone() override { m_closed = true; }

    private:
        bool& m_closed;
    } preview(printer, printout, closed);
    ASSERT_TRUE(preview.Create());
    // Creating the preview starts the printing sequence, which ends when the window is destroyed.
    EXPECT_EQ(printout.calls, std::vector<std::string>{"begin printing"});

    EXPECT_FALSE(CommandEnabled(preview, CM_PREVIEWPREVIOUS));
    EXPECT_TRUE(CommandEnabled(preview, CM_PREVIEWNEXT));
    EXPECT_FALSE(CommandEnabled(preview, CM_PREVIEWONEPAGE));  // one page shows
    EXPECT_TRUE(CommandEnabled(preview, CM_PREVIEWTWOPAGES));

    preview.SendMessage(WM_COMMAND, CM_PREVIEWNEXT, 0);
    EXPECT_EQ(preview.GetFirstPage(), 2);
    EXPECT_EQ(preview.GetPage(0)->GetPageNumber(), 2);
    EXPECT_TRUE(CommandEnabled(preview, CM_PREVIEWPREVIOUS));
    EXPECT_FALSE(CommandEnabled(preview, CM_PREVIEWNEXT));  // the printout has two pages
    // Goes back to page 1 first, so that the two-page view has a second page to show.
    preview.SendMessage(WM_COMMAND, CM_PREVIEWPREVIOUS, 0);
    preview.SendMessage(WM_COMMAND, CM_PREVIEWTWOPAGES, 0);
    ASSERT_NE(preview.GetPage(1), nullptr);
    EXPECT_TRUE(CommandEnabled(preview, CM_PREVIEWONEPAGE));

    // Resized, the two pages keep the paper's proportions side by side in the client.
    for (TSize size : {TSize(900, 400), TSize(300, 700)}) {
        // In the wide window the height limits the pages; in the tall one the width does, as two
        // sheets must share 300 pixels. Both branches of the fitting are thus measured.
        preview.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        // Lets any layout work still queued finish before the windows are measured.
        GetApplicationObject()->PumpWaitingMessages();
        const TRect area = preview.GetLayoutWindow()->GetClientRect();
        const TRect first = MapWindowRect(preview.GetPage(0)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
        const TRect second = MapWindowRect(preview.GetPage(1)->GetHandle(), preview.GetLayoutWindow()->GetHandle());
        EXPECT_NEAR(double(first.Height()) / first.Width(), 297.0 / 210.0, 0.02) << size.cx;
        EXPECT_EQ(second.Size(), first.Size());
        EXPECT_EQ(second.top, first.top);
        EXPECT_LT(first.right, second.left);
        EXPECT_GE(first.left, 0);
        EXPECT_LE(second.right, area.right);
        EXPECT_LE(first.bottom, area.bottom);
    }

    preview.SendMessage(WM_COMMAND, CM_PREVIEWDONE, 0);
    EXPECT_TRUE(closed);
    preview.Destroy();
    EXPECT_EQ(printout.calls.back(), "end printing");
}

TEST_F(PrintTest, ThePreviewRunsModallyUntilItsDoneCommandClosesIt)
{
    TPreviewWin preview(nullptr, printer, printout, nullptr, u"Preview");
    ASSERT_TRUE(preview.Create());
    // BeginModal does not return until the window closes, so both commands are queued beforehand
    // and its loop picks them up. Their order matters: the page must turn before the preview ends.
    preview.PostMessage(WM_COMMAND, CM_PREVIEWNEXT, 0);
    preview.PostMessage(WM_COMMAND, CM_PREVIEWDONE, 0);
    EXPECT_EQ(GetApplicationObject()->BeginModal(&preview), IDCANCEL);
    // The window is gone but the object still lives, so its first page can be asked for and shows
    // that the earlier command was carried out.
    EXPECT_FALSE(preview.GetHandle());
    EXPECT_EQ(preview.GetFirstPage(), 2);
}

}  // namespace
