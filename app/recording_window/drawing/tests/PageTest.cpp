/*
 * Checks how recorded channels become a printed page, from the choice of channels to a finished
 * PDF. BuildPageChannels turns a recording, with an optional layout and selection, into shown
 * flags, relative heights, value ranges and a stretch of positions. KymarPage takes these together
 * with a view and options, and after SetRect it places its areas in Layout or draws them in Paint,
 * starting at the pixel given by SetStartPixel. Expected rectangles are worked out by hand, while
 * drawn output is judged by counting ink in columns or dark pixels. The last test runs a small
 * printout through the printer and inspects the rendered pages.
 */
#include "app/recording_window/drawing/Page.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <limits>
#include <string>

#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/CommentMarks.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"
#include "framework/client/messages/Selection.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace drawing_test;

TEST(ChannelsDisplayInfo, TheShownChannelMaskHasABitPerShownFlag)
{
    ChannelsDisplayInfo channels;
    EXPECT_EQ(channels.GetShownChannelMask(), 0u);
    (*channels.shown)[0] = (*channels.shown)[2] = (*channels.shown)[15] = true;
    // Flag i sets bit i, so flags 0, 2 and 15 give 0x0001 + 0x0004 + 0x8000 = 0x8005.
    EXPECT_EQ(channels.GetShownChannelMask(), 0x8005u);
}

TEST(CeilToInt, GivesTheSmallestWholeNumberNotBelow)
{
    // Negative values round towards zero, so -1.5 gives -1. A value beyond the 32-bit range, such
    // as 1e12, is held at INT32_MAX, and a NaN gives 0.
    const std::pair<double, int32_t> cases[] = {{2.01, 3}, {2.0, 2}, {-1.5, -1}, {0, 0}, {1e12, INT32_MAX},
                                                {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CeilToInt(value), expected) << value;
}

// The channel display of a recording window: ranges and row heights.
class FakeLayout : public PageChannelLayout {
public:
    explicit FakeLayout(std::vector<int32_t> heights) : m_heights(std::move(heights)) {}
    int32_t GetChannelCount() const override { return static_cast<int32_t>(m_heights.size()); }
    // Each channel gets a range of its own, so a test can tell whose range was used: channel 0 has
    // 10 to -10, channel 1 has 20 to -20. The index is not checked and must be below
    // GetChannelCount().
    bool GetChannelDisplay(int32_t channel, double& top, double& bottom, int32_t& height) const override
    {
        top = 10.0 * (channel + 1);
        bottom = -top;
        height = m_heights[static_cast<size_t>(channel)];
        return true;
    }

private:
    std::vector<int32_t> m_heights;
};

struct Built {
    std::array<float, kPageChannels> heights{};
    std::array<ChannelTVRange, kPageChannels> ranges{};
    std::array<bool, kPageChannels> shown{};
    // Both positions begin at a value no test expects, so a check such as first == 0 holds only if
    // BuildPageChannels has written it.
    uint32_t first = 7;
    uint32_t last = 7;
};

Built Build(DrawRecording& recording, const PageChannelLayout* layout, IAutoKymarSelection* selection)
{
    Built b;
    BuildPageChannels(recording.data, layout, selection, b.heights, b.ranges, b.shown, b.first, b.last);
    return b;
}

TEST(BuildPageChannels, WithoutALayoutEveryChannelWithDataIsShownEquallyHigh)
{
    DrawRecording recording(3);
    // The empty vector leaves channel 1 without data while the record exists. The two channels
    // left share the height, 0.5 each, and without a layout they get the range 32000 to -32000.
    recording.AddRecord({Ramp(500), {}, Ramp(500)});
    const Built b = Build(recording, nullptr, nullptr);
    EXPECT_TRUE(b.shown[0]);
    EXPECT_FALSE(b.shown[1]);
    EXPECT_TRUE(b.shown[2]);
    EXPECT_FLOAT_EQ(b.heights[0], 0.5f);
    EXPECT_FLOAT_EQ(b.heights[2], 0.5f);
    EXPECT_DOUBLE_EQ(b.ranges[0].top, 32000);
    EXPECT_DOUBLE_EQ(b.ranges[0].bottom, -32000);
    EXPECT_EQ(b.first, 0u);
    EXPECT_EQ(b.last, recording.data->EndPosition());
}

TEST(BuildPageChannels, TheLayoutGivesRangesAndHeightsAndTheSelectionChoosesChannelsAndStretch)
{
    DrawRecording recording(3);
    recording.AddRecord({Ramp(500), Ramp(500), Ramp(500)});
    // The row heights add up to 200, so the relative heights are 100/200 = 0.5 and 50/200 = 0.25.
    // The page depends only on these shares, not on the rows' pixel sizes.
    FakeLayout layout({100, 50, 50});
    Built b = Build(recording, &layout, nullptr);
    EXPECT_FLOAT_EQ(b.heights[0], 0.5f);
    EXPECT_FLOAT_EQ(b.heights[1], 0.25f);
    EXPECT_FLOAT_EQ(b.heights[2], 0.25f);
    EXPECT_DOUBLE_EQ(b.ranges[1].top, 20);
    EXPECT_DOUBLE_EQ(b.ranges[1].bottom, -20);

    // A selection over channels 0 and 2 of ticks 100 to 300.
    Kel::COMPtr<COMKymarSelection> selection;
    selection.Attach(COMKymarSelection::Create());
    // The later position is passed first, yet the stretch is expected in ascending order below,
    // with first at tick 100 and last at tick 300.
    selection->SetRange(PackPosition(0, 300), PackPosition(0, 100));
    const ChannelExtent a{5, -5};
    const ChannelExtent c{7, -1};
    selection->SelectChannel(0, &a);
    selection->SelectChannel(2, &c);
    // The selection takes precedence over the layout: channel 2 would have 30 to -30 from
    // FakeLayout but gets its selected extent, 7 to -1. With channel 1 gone, the heights of the
    // other two must again add up to 1, or part of the page would stay empty.
    b = Build(recording, &layout, selection.get());
    EXPECT_TRUE(b.shown[0]);
    EXPECT_FALSE(b.shown[1]);
    EXPECT_TRUE(b.shown[2]);
    EXPECT_DOUBLE_EQ(b.ranges[2].top, 7);
    EXPECT_DOUBLE_EQ(b.ranges[2].bottom, -1);
    EXPECT_FLOAT_EQ(b.heights[0] + b.heights[2], 1.0f);
    EXPECT_EQ(b.first, PackPosition(0, 100));
    EXPECT_EQ(b.last, PackPosition(0, 300));

    // Rows without height are left out; so is everything when no row has one.
    FakeLayout flat({0, 0, 0});
    b = Build(recording, &flat, nullptr);
    EXPECT_FALSE(b.shown[0] || b.shown[1] || b.shown[2]);
}

TEST(BuildPageChannels, PastSixteenChannelsTheFirstSixteenTakePart)
{
    DrawRecording recording(20);
    // Twenty channels exceed the kPageChannels entries of the result arrays, so the surplus must
    // be dropped before anything is written. The heights are shared among the sixteen that remain,
    // not among twenty.
    recording.AddRecord(std::vector<std::vector<float>>(20, Ramp(100)));
    const Built b = Build(recording, nullptr, nullptr);
    for (int i = 0; i < kPageChannels; ++i) {
        EXPECT_TRUE(b.shown[i]) << i;
        EXPECT_FLOAT_EQ(b.heights[i], 1.0f / 16) << i;
    }
    FakeLayout layout(std::vector<int32_t>(20, 30));
    const Built viaLayout = Build(recording, &layout, nullptr);
    EXPECT_TRUE(viaLayout.shown[15]);
    // Channel 15 is the last with an entry, and FakeLayout gives it 10 * (15 + 1) = 160.
    EXPECT_DOUBLE_EQ(viaLayout.ranges[15].top, 160);
}

TEST(FitChannelTitle, ATooLongNameEndsInDots)
{
    TMemoryDC screen(10, 10);
    const Kel::String name(u"A channel with a rather long name indeed");
    // The limits are measured on the same DC that FitChannelTitle uses, so the test does not
    // depend on the font. A name exactly as wide as the room must come back uncut.
    const int full = screen.GetTextExtent(name.c_str(), static_cast<int>(name.Length())).cx;
    EXPECT_EQ(FitChannelTitle(screen, name, full), name);
    const Kel::String cut = FitChannelTitle(screen, name, full / 2);
    const int length = static_cast<int>(cut.Length());
    ASSERT_GT(length, 3);
    EXPECT_EQ(Kel::String(cut.c_str() + length - 3), Kel::String(u"..."));
    EXPECT_EQ(Kel::String(name.c_str(), length - 3), Kel::String(cut.c_str(), length - 3));
    // The shortened name may exceed the room by up to the width of the dots, which is why that
    // width is added to the limit.
    EXPECT_LE(screen.GetTextExtent(cut.c_str(), length).cx, full / 2 + screen.GetTextExtent(u"...", 3).cx);
    // With room for nothing the result is empty rather than three dots alone.
    EXPECT_TRUE(FitChannelTitle(screen, name, 1).IsEmpty());
}

// A page over a recording of three channels, drawn for a device.
struct PageSetUp {
    // The initializers rely on the order of the members below: view needs recording, and options
    // needs display, so each must be declared after what it uses.
    explicit PageSetUp(int32_t channels = 3, const TDC* metrics = nullptr)
        : recording(channels), view(recording.data, 0, 0, metrics), options(display)
    {
    }
    // Records must be added before this call, because the end position and the channels with data
    // are read here. Options may be changed afterwards, since the page holds pointers to them and
    // takes the new values at the next Layout or Paint.
    void Build(const PageChannelLayout* layout = nullptr)
    {
        view.SetPositionRange(0, recording.data->EndPosition(), false);
        // The stretch found by BuildPageChannels is not used, as the view already spans the whole
        // recording.
        uint32_t first = 0;
        uint32_t last = 0;
        BuildPageChannels(recording.data, layout, nullptr, *channels.heights, *channels.ranges, *channels.shown, first,
                          last);
        for (int i = 0; i < kPageChannels; ++i)
            (*channels.names)[i] = Kel::String(u"Channel");
        page = std::make_unique<KymarPage>(&view, channels, &pageOptions, &display, &options);
    }
    DrawRecording recording;
    KymarDisplayInfo display;
    FloatingViewPos view;
    DisplayInfoChannelOptions options;
    PageOptions pageOptions;
    ChannelsDisplayInfo channels;
    // Declared last and therefore destroyed first, while the view and options it points to still
    // exist.
    std::unique_ptr<KymarPage> page;
};

TEST(KymarPage, StackedAreasShareTheHeightBetweenFiveMillimetreGaps)
{
    auto printer = PrinterAt(254);  // 10 pixels per millimetre
    PageSetUp s(3, printer.get());
    s.recording.AddRecord({Ramp(500), Ramp(500), Ramp(500)});
    FakeLayout layout({100, 50, 50});
    s.Build(&layout);
    TMemoryDC screen(10, 10);
    TPrintPreviewDC preview(screen, *printer, TRect(0, 0, 10, 10));
    int labelHeight = 0;
    MakeGuiFont(*printer, 10, 0, &labelHeight);
    // The label line and the axis are measured for the same printer, so that adding them to 1000
    // pixels in SetRect leaves the channels exactly that height.
    const int axisHeight = MeasureTimeAxis(printer.get()).totalHeight;
    // The channels take 100 mm between the label line and the time axis.
    s.page->SetRect(TRect(0, 0, 1500, labelHeight + 1000 + axisHeight));
    s.page->Layout(preview);
    EXPECT_EQ(s.page->RecordLabelBaseline(), labelHeight);  // no title: the label line starts at the top
    ASSERT_EQ(s.page->ChannelsRect().Height(), 1000);
    const int top = s.page->ChannelsRect().top;
    // Two gaps of 5 mm take 2 * 50 of the 1000 pixels, leaving 900 to share. Half of that is 450
    // and a quarter is 225, so the areas start at 0, 450 + 50 = 500 and 725 + 50 = 775, and the
    // last one ends at 1000 with no gap after it.
    EXPECT_EQ(s.page->Area(0)->Rect(), TRect(0, top, 1500, top + 450));
    EXPECT_EQ(s.page->Area(1)->Rect(), TRect(0, top + 500, 1500, top + 725));
    EXPECT_EQ(s.page->Area(2)->Rect(), TRect(0, top + 775, 1500, top + 1000));
    EXPECT_EQ(s.page->TimeScale().Rect().top, top + 1000);

    // A title and channel titles take their room first.
    s.pageOptions.showTitle = true;
    s.pageOptions.showChannelTitles = true;
    s.page->Layout(preview);
    EXPECT_GT(s.page->TitleRect().Height(), 40);
    EXPECT_EQ(s.page->RecordLabelBaseline(), s.page->TitleRect().bottom + labelHeight);
    EXPECT_GT(s.page->ChannelsRect().left, 2);
}

TEST(KymarPage, OverlaidChannelsShowAScaleOnlyWhenAloneAndStartTheAxisWithTheTraces)
{
    for (int32_t count : {1, 2}) {
        PageSetUp s(count);
        s.recording.AddRecord(std::vector<std::vector<float>>(static_cast<size_t>(count), Ramp(500, -250)));
        s.pageOptions.overlayChannels = true;
        s.Build();
        s.view.SetPixelWidth(400);
        Picture picture(500, 300);
        s.page->SetRect(TRect(0, 0, 500, 300));
        s.page->SetStartPixel(0);
        s.page->Paint(picture.dc, 0);
        KymarChannel* first = s.page->Area(0);
        EXPECT_EQ(first->Rect(), s.page->ChannelsRect()) << count;
        // Overlaid channels all fill the same rectangle, where several scales would cover one
        // another, so a scale appears only when there is a single channel.
        EXPECT_EQ(first->ShowScale(), count == 1) << count;
        if (count == 2) {
            EXPECT_EQ(s.page->Area(1)->Rect(), s.page->ChannelsRect());
            EXPECT_FALSE(s.page->Area(1)->ScaleDrawn());
        }
        // The time axis has to begin where the data begins, to the right of any scale, or its
        // times would not line up with the traces.
        EXPECT_EQ(s.page->TimeScale().Rect().left, first->DataLeftOffset());
        EXPECT_EQ(s.page->GetDataWidth(), first->DataWidth());
        // The trace is on the page.
        EXPECT_GT(picture.InkInColumn(first->DataRect().left + 100, first->DataRect().top, first->DataRect().bottom), 0);
    }
}

TEST(KymarPage, RecordLabelsStandAtRecordStartsAndInModeOneAtTheLeftEdge)
{
    PageSetUp s(1);
    s.recording.AddRecord({Ramp(1000)});
    s.recording.AddRecord({Ramp(1000)});
    s.Build();
    s.view.SetPositionRange(PackPosition(0, 500), s.recording.data->EndPosition(), false);
    s.view.SetTicksPerPixel(2);
    // Paints a fresh picture in the given mode and counts the ink above the label baseline. The
    // columns from and to are counted from the left of the time axis, so they can be compared
    // directly with pixel positions of the view.
    auto labelInk = [&](int mode, int from, int to) {
        s.pageOptions.recordLabelMode = mode;
        Picture picture(1000, 300);
        s.page->SetRect(TRect(0, 0, 1000, 300));
        s.page->SetStartPixel(0);
        s.page->Paint(picture.dc, 0);
        const int axisLeft = s.page->TimeScale().Rect().left;
        int ink = 0;
        for (int x = axisLeft + from; x < axisLeft + to; ++x)
            ink += picture.InkInColumn(x, 0, s.page->RecordLabelBaseline());
        return ink;
    };
    // The view starts at tick 500, so the rest of the first record takes 500 / 2 = 250 pixels. The
    // 200 columns checked first therefore end before the second record begins.
    const int secondData = static_cast<int>(s.view.PositionToPixel(PackPosition(1, 0)));
    // The stretch begins inside the first record: only the second record is labelled...
    EXPECT_EQ(labelInk(0, 0, 200), 0);
    EXPECT_GT(labelInk(0, secondData, secondData + 100), 0);
    // ... and in mode 1 the first visible segment too, at the axis's left + 5.
    EXPECT_GT(labelInk(1, 5, 100), 0);
    EXPECT_EQ(labelInk(1, 0, 5), 0);
}

TEST(KymarPage, BadRecordingsDrawWithoutHarm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t channels;
        std::vector<std::vector<float>> samples;
        double top;
        double bottom;
    };
    const Case cases[] = {
        {"no channels", 0, {}, 100, -100},
        {"no ticks", 2, {}, 100, -100},
        {"missing samples", 1, {std::vector<float>(400, nan)}, 100, -100},
        {"zero range", 1, {Ramp(400)}, 5, 5},
        {"range not a number", 1, {Ramp(400)}, std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const Case& c : cases) {
        PageSetUp s(c.channels);
        // A case without samples adds no record at all, so the page is also built for a recording
        // that has no positions.
        if (!c.samples.empty())
            s.recording.AddRecord(c.samples);
        s.Build();
        // The bad range is put in after Build, because BuildPageChannels would have replaced it.
        // The page is then made anew so that it starts out from the changed range.
        if (s.channels.shown->at(0))
            (*s.channels.ranges)[0] = ChannelTVRange(c.top, c.bottom);
        s.page = std::make_unique<KymarPage>(&s.view, s.channels, &s.pageOptions, &s.display, &s.options);
        s.view.SetPixelWidth(300);
        s.pageOptions.showTitle = s.pageOptions.showChannelTitles = true;
        // Without the grid, any ink inside the data area must come from a trace, which the check
        // for missing samples relies on.
        s.display.SetGridShown(false);
        s.display.SetGraticuleStyle(0);
        s.display.SetGridColour(kBlack);
        Picture picture(400, 300);
        s.page->SetRect(TRect(0, 0, 400, 300));
        s.page->SetStartPixel(0);
        s.page->Paint(picture.dc, 0);
        // The view is 300 pixels wide, so this second page starts with only 50 pixels of data
        // left. It is painted over the first, and the check for missing samples covers both.
        s.page->SetStartPixel(250);
        s.page->Paint(picture.dc, 0);
        if (std::string(c.what) == "missing samples") {
            const TRect data = s.page->Area(0)->DataRect();
            // The inset of two columns and one row keeps the border out of the count. NaN samples
            // must leave a gap, not a line at some value.
            for (int x = data.left + 2; x < data.right - 2; x += 7)
                EXPECT_EQ(picture.InkInColumn(x, data.top + 1, data.bottom - 1), 0) << x;
        }
        // For the other cases, reaching this point is the result: painting neither crashed nor
        // hung.
        SUCCEED() << c.what;
    }
}

// The channel printout of the printing subsystem as the pages see it: a page per width
// of data, then the comment list.
class FakeChannelPrintout : public TPrintout {
public:
    explicit FakeChannelPrintout(DrawRecording& recording) : TPrintout(u"Recording"), m_recording(recording) {}

    // Everything that depends on the page size is made here, so this must run with a DC before any
    // page is printed. The order matters: the view needs its range and scale before the page is
    // laid out, and the number of data pages needs the laid-out page.
    void SetPrintParams(TDC* dc, TSize pageSize) override
    {
        TPrintout::SetPrintParams(dc, pageSize);
        if (!dc)
            return;
        m_view = std::make_unique<FloatingViewPos>(m_recording.data, 0, 0, dc);
        uint32_t first = 0;
        uint32_t last = 0;
        BuildPageChannels(m_recording.data, nullptr, nullptr, *m_channels.heights, *m_channels.ranges,
                          *m_channels.shown, first, last);
        m_view->SetPositionRange(first, last, false);
        // Half a tick per pixel means two pixels per tick, so 3000 ticks become 6000 pixels, which
        // forces several pages.
        m_view->SetTicksPerPixel(0.5);
        m_page = std::make_unique<KymarPage>(m_view.get(), m_channels, &m_options, &m_display, &m_channelOptions);
        // The traces get only the upper half of the sheet. The lower half stays free for the
        // comment list, which is given the same pageSize.cy / 2.
        m_page->SetRect(TRect(0, 0, pageSize.cx, pageSize.cy / 2));
        m_page->Layout(*dc);
        // GetDataWidth is known only after Layout, which takes off the room for the scale.
        // Rounding up gives a partly filled last page its own sheet: 6000 pixels at 2500 per page
        // are 2.4, hence 3 pages.
        m_dataPages = CeilToInt(m_view->PixelExtent() / static_cast<double>(m_page->GetDataWidth()));
        CommentListRange range;
        range.first = first;
        range.last = last;
        range.channelMask = m_channels.GetShownChannelMask();
        m_list = std::make_unique<CommentTextPrintout>(*dc, TRect(0, 0, pageSize.cx, pageSize.cy), range,
                                                       m_recording.data, &m_display, pageSize.cy / 2,
                                                       CommentTextPrintout::kRowsDown);
    }
    void GetDialogInfo(int& minPage, int& maxPage, int& from, int& to) override
    {
        minPage = 1;
        maxPage = PageCount();
        from = to = 0;
    }
    bool HasPage(int page) override { return page >= 1 && page <= PageCount(); }
    // Pages count from 1, so page n starts at pixel (n - 1) * data width and consecutive pages
    // join without overlap.
    void PrintPage(int page, TRect&, unsigned) override
    {
        TDC& dc = *GetDC();
        if (page <= m_dataPages) {
            m_page->SetStartPixel((page - 1) * m_page->GetDataWidth());
            m_page->Paint(dc, 0);
        }
        // The list starts on the last data page, as list page 0. With 3 data pages, page 3 carries
        // traces and list page 0, and page 4 carries list page 1 alone; pages 1 and 2 give
        // negative numbers and no list.
        const int listPage = page - m_dataPages;
        if (listPage >= 0)
            m_list->DrawPage(listPage, dc);
    }
    // Only the extra list pages are added, because list page 0 shares a sheet with the last
    // traces. Until the list exists the count is 1.
    int PageCount() const { return m_list ? m_dataPages + m_list->GetExtraPageCount() : 1; }
    int DataPages() const { return m_dataPages; }

private:
    DrawRecording& m_recording;
    KymarDisplayInfo m_display;
    // Refers to m_display, which must therefore be declared before it.
    DisplayInfoChannelOptions m_channelOptions{m_display};
    PageOptions m_options;
    ChannelsDisplayInfo m_channels;
    std::unique_ptr<FloatingViewPos> m_view;
    std::unique_ptr<KymarPage> m_page;
    std::unique_ptr<CommentTextPrintout> m_list;
    int m_dataPages = 0;
};

class PrintedPages : public TempFolderTest {};

TEST_F(PrintedPages, APrintedRecordingRunsOverPagesWithItsTracesAndCommentList)
{
    // The shell reports a non-zero status when the tool cannot be found, and the test is then
    // skipped rather than failed.
    if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs pdftoppm (Debian package poppler-utils)";
    // Answers any message box with OK so that printing cannot stop to wait for a user. The empty
    // answerer at the end of the test takes this one out again.
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    DrawRecording recording(2);
    // A square wave on channel 0, a slow ramp on channel 1; 3000 ticks at two pixels each.
    std::vector<float> square(3000);
    // Each level lasts 100 samples: 0 to 99 are at -20000, 100 to 199 at 20000, and so on, giving
    // steep edges throughout every page.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 100) % 2 ? 20000.0f : -20000.0f;
    recording.AddRecord({square, Ramp(3000, -15000, 10)});
    // The comments alternate between the two channels. The last is at tick 20 + 45 * 59 = 2675,
    // still inside the 3000 ticks.
    for (int i = 0; i < 60; ++i)
        recording.Comment(u"A printed comment", i % 2, PackPosition(0, static_cast<uint32_t>(20 + 45 * i)));
    TPrinter printer;
    printer.GetSetup().OutputName = PathOf("out.pdf");
    printer.GetSetup().DotsPerInch = 150;
    FakeChannelPrintout printout(recording);
    ASSERT_TRUE(printer.Print(nullptr, printout, false));
    ASSERT_GE(printout.DataPages(), 2);
    // Sixty comments must not fit below the last traces, otherwise no page with only list rows
    // would be tested.
    ASSERT_GT(printout.PageCount(), printout.DataPages());
    const std::string command = "pdftoppm -r 50 -png '" + (Folder() / "out.pdf").string() + "' '" +
                                (Folder() / "page").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Counts pixels darker than grey 160 of 255, so faint smoothing at the edges of lines is left
    // out. The right and bottom limits are exclusive.
    auto dark = [](const QImage& image, int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += qGray(image.pixel(x, y)) < 160;
        return count;
    };
    for (int page = 1; page <= printout.PageCount(); ++page) {
        // pdftoppm writes plain numbers up to nine pages and pads them with zeros from ten on, so
        // these names hold only while the printout stays below ten pages.
        const std::string name = (Folder() / ("page-" + std::to_string(page) + ".png")).string();
        QImage image(QString::fromStdString(name));
        ASSERT_FALSE(image.isNull()) << page;
        const int w = image.width();
        const int h = image.height();
        if (page <= printout.DataPages()) {
            // Traces in the upper half, in the middle of the page's width.
            EXPECT_GT(dark(image, w / 3, h / 20, 2 * w / 3, h / 2), 50) << page;
        } else {
            // Only list rows: frames down the page, no traces above.
            EXPECT_GT(dark(image, 0, 0, w, h), 50) << page;
        }
    }
    SetMessageBoxAnswerer({});
}

} // namespace
