// The scroller scaler as the computed-input dialog uses it: placed over a placeholder,
// fed live samples, paused and run, its sliders dragged; checked on the grabbed pane.
#include "controls/scaler/ScrollerScaler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controls/scaler/tests/ScalerFakes.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace scaler_test;

constexpr int kDialogId = 720;
constexpr int kPlaceholder = 300;
constexpr uint16_t kScaleId = 41;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kPink = RGB(255, 224, 224);

void PumpScroller()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// The computed-input dialog's stand-in: it hears the end of slider drags.
class HostDialog : public TDialog {
public:
    HostDialog(TWindow* parent, TModule* module) : TWindow(parent, nullptr, module), TDialog(parent, kDialogId, module) {}
    std::vector<UINT> notices;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == ScrollerScalerDataPane::kCentreChanged || msg == ScrollerScalerDataPane::kHalfWidthChanged)
            notices.push_back(msg);
        return TDialog::WindowProc(msg, wParam, lParam);
    }
};

class ScalerFixture : public testing::Test {
protected:
    explicit ScalerFixture(uint32_t flags)
    {
        const resource::PlainPicture pictures[] = {
            {ScrollerScalerDataPane::kHalfWidthBitmap}, {ScrollerScalerDataPane::kCentreBitmap},
            {ScrollerScaler::kRunBitmap}, {ScrollerScaler::kPauseBitmap}};
        resource::AddPlainPictures(GetApplicationObject()->GetHandle(), RT_BITMAP_ID, pictures);
        DialogTemplate dialog;
        dialog.caption = u"Computed input";
        dialog.cx = 260, dialog.cy = 180;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({kStaticClass, kPlaceholder, u"", 5, 5, 200, 150, WS_VISIBLE});
        module.AddDialog(kDialogId, dialog);
        UseTestFramework();
        scaler = std::make_unique<ScrollerScaler>(&host, kPlaceholder, kScaleId, flags, 0x80050025, nullptr, nullptr);
    }
    void SetUp() override
    {
        ASSERT_TRUE(host.Create());
        PumpScroller();
        scale = scope.provider.last;
        ASSERT_NE(scale, nullptr);
        // Rows: 100 - value / 4.
        scale->Map(-0.25, 400);
        Pane().showAverageMarker = false;
        PumpScroller();
    }
    ScrollerScalerDataPane& Pane() { return scaler->Pane(); }
    int32_t Row(double value) { return Pane().ValueToPixel(value); }
    WindowImage Grab()
    {
        PumpScroller();
        WindowImage image;
        EXPECT_TRUE(GrabWindow(Pane().GetHandle(), image));
        return image;
    }
    // The pane's x of the column that is `back` columns older than the newest.
    int NewestX(int back = 0) { return Pane().LeftMargin() + Pane().DataWidth() - 1 - back; }

    ProviderScope scope;
    TModule module{u"ScrollerScalerTest"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    HostDialog host{&owner, &module};
    std::unique_ptr<ScrollerScaler> scaler;
    FakeScale* scale = nullptr;
    QueueSource source;
};

class ScrollerScalerTest : public ScalerFixture {
protected:
    ScrollerScalerTest() : ScalerFixture(0) {}
};

class SliderScalerTest : public ScalerFixture {
protected:
    SliderScalerTest() : ScalerFixture(ScrollerScaler::kShowSliders) {}
};

TEST_F(ScrollerScalerTest, TakesThePlaceholdersPlaceWithTheScaleOnTheRight)
{
    TRect placeholder = MapWindowRect(host.GetDlgItem(kPlaceholder), host.GetHandle());
    EXPECT_EQ(MapWindowRect(scaler->GetHandle(), host.GetHandle()), placeholder);
    TRect scaleRect = MapWindowRect(scale->window.GetHandle(), scaler->GetHandle());
    TRect paneRect = MapWindowRect(Pane().GetHandle(), scaler->GetHandle());
    EXPECT_EQ(scaleRect.right, placeholder.Width());
    EXPECT_EQ(scaleRect.Width(), 30);
    EXPECT_EQ(paneRect.right, placeholder.Width() - 30 - 2);
    EXPECT_EQ(paneRect.left, 2);
    // The pane's rows line up with the scale's drawing range: digit height 10 gives 7 pixels.
    EXPECT_EQ(paneRect.top - scaleRect.top, 7 - 2 + 2);
    EXPECT_EQ(scaleRect.bottom - paneRect.bottom, 7 - 2 + 2);
    EXPECT_EQ(Pane().LeftMargin(), 0);
    EXPECT_EQ(Pane().DataWidth(), paneRect.Width());
    EXPECT_FALSE(IsWindowVisible(Pane().CentreSlider().GetHandle()));
    EXPECT_FALSE(IsWindowVisible(Pane().HalfWidthSlider().GetHandle()));
}

TEST_F(ScrollerScalerTest, LiveSamplesAppearOneColumnEachAtTheRightEdge)
{
    source.samples[0] = {100, 200, 300};
    scaler->SetChannels(0, -1, -1);
    scaler->SetDataSource(&source);
    scaler->SamplingStarted();
    EXPECT_EQ(source.opened, (std::vector<int32_t>{0}));
    scaler->SamplesAdded(10);  // only three came
    EXPECT_TRUE(source.samples[0].empty());
    EXPECT_EQ(Pane().WriteIndex(), 3);

    WindowImage image = Grab();
    // Each column's bar joins the one before: 200..300 newest, 100..200 before it; the
    // oldest only started the connection.
    EXPECT_EQ(image.At(NewestX(), Row(250)), kBlue);
    EXPECT_NE(image.At(NewestX(), Row(150)), kBlue);
    EXPECT_EQ(image.At(NewestX(1), Row(150)), kBlue);
    EXPECT_NE(image.At(NewestX(1), Row(250)), kBlue);
    EXPECT_NE(image.At(NewestX(2), Row(150)), kBlue);
    EXPECT_NE(image.At(NewestX(3), Row(150)), kBlue);
    // The label shows the smoothed value: running means 100, 150, 200, their mean 150.
    EXPECT_EQ(scaler->ValueLabel().GetText(), u"150");

    // With a high channel each column runs between the two; the offset channel is taken off.
    // A group that does not come whole ends the reading before its offset sample is taken,
    // so the offset channel stays in step.
    source.samples[0] = {40, 41};
    source.samples[1] = {-20};
    source.samples[2] = {-100, -101};
    scaler->SetChannels(0, 1, 2);
    scaler->SamplingStarted();
    scaler->SamplesAdded(2);
    EXPECT_EQ(source.samples[2], (std::deque<int16_t>{-101}));
    std::vector<float> values = scaler->GetDisplayedValues();
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[6], 140);
    EXPECT_EQ(values[7], 80);
    scaler->SamplingStopped();
    scaler->SamplesAdded(5);  // no readers: nothing
    EXPECT_EQ(Pane().WriteIndex(), 4);
}

TEST_F(ScrollerScalerTest, RowsBeyondTheClampAreDrawnAtTheClampRow)
{
    // Rows 50 - 2 x value: -30000 lies at row 60050, which must not wrap to a row above.
    scale->Map(-2, 25);
    scaler->AddPair(0, 0);
    scaler->AddPair(-30000, -30000);
    scaler->AddPair(30000, 30000);
    WindowImage image = Grab();
    const int bottom = image.height - 1;
    EXPECT_EQ(image.At(NewestX(1), 60), kBlue);
    EXPECT_EQ(image.At(NewestX(1), bottom), kBlue);
    EXPECT_NE(image.At(NewestX(1), 40), kBlue);
    EXPECT_EQ(image.At(NewestX(), 0), kBlue);
    EXPECT_EQ(image.At(NewestX(), 40), kBlue);
    EXPECT_NE(image.At(NewestX(), 60), kBlue);
}

TEST_F(ScrollerScalerTest, PauseThenRunLeavesNoPauseAndDropsWhatCameMeanwhile)
{
    scaler->SendMessage(WM_COMMAND, ScrollerScaler::kPauseCommand);
    scaler->SendMessage(WM_COMMAND, ScrollerScaler::kPauseCommand);
    EXPECT_EQ(Pane().GetPauseCount(), 1);
    source.samples[0] = {5, 6};
    scaler->SetChannels(0, -1, -1);
    scaler->SetDataSource(&source);
    scaler->SamplingStarted();
    scaler->SamplesAdded(2);
    scaler->AddPair(1, 2);
    EXPECT_TRUE(source.samples[0].empty());
    EXPECT_EQ(Pane().WriteIndex(), 0);
    scaler->SendMessage(WM_COMMAND, ScrollerScaler::kRunCommand);
    EXPECT_EQ(Pane().GetPauseCount(), 0);
    scaler->SendMessage(WM_COMMAND, ScrollerScaler::kRunCommand);
    EXPECT_EQ(Pane().GetPauseCount(), 0);
    scaler->AddPair(1, 2);
    EXPECT_EQ(Pane().WriteIndex(), 1);
}

TEST_F(ScrollerScalerTest, DisplayedValuesFollowAUnitsChangeIntoTheNewRawFrame)
{
    EXPECT_TRUE(scaler->GetDisplayedValues().empty());
    scaler->AddPair(0, 0);
    scaler->AddPair(10, 20);
    scaler->AddPair(-4, 6);
    EXPECT_EQ(scaler->GetDisplayedValues(), (std::vector<float>{0, 0, 20, 10, 6, -4}));

    // units = (raw + 5) x 2 now: a column stored as raw r (units r) is raw r / 2 - 5.
    auto* units = new FakeUnits(2.0, 5.0, 300, -300);  // shared: the scaler's reference keeps it
    scaler->SetUnits(units);
    EXPECT_EQ(scale->units, units);
    EXPECT_EQ(scaler->GetDisplayedValues(), (std::vector<float>{-5, -5, 5, 0, -2, -7}));
    EXPECT_EQ(scaler->ValueLabel().GetText(), u"4 mV");  // the smoothed 4.28
    // The redraw shades what lies beyond the new limits: above 300 (row 25) is pink.
    WindowImage image = Grab();
    EXPECT_EQ(image.At(NewestX(), 10), kPink);
    EXPECT_NE(image.At(NewestX(), 40), kPink);
    // Nothing was stored from the write index on (the leftmost column): nothing is drawn there.
    EXPECT_NE(image.At(0, Row(0)), kBlue);
}

TEST_F(SliderScalerTest, ACentreDragLeavingNoHalfWidthMovesTheHalfWidthToCentrePlusOne)
{
    EXPECT_EQ(Pane().LeftMargin(), ScrollerScalerDataPane::kSliderMargin);
    EXPECT_TRUE(IsWindowVisible(Pane().CentreSlider().GetHandle()));
    Pane().SetCentre(100);
    Pane().SetHalfWidth(0);
    EXPECT_EQ(Pane().GetHalfWidth(), 0);
    HWND centre = Pane().CentreSlider().Thumb().GetHandle();
    SimulateMouse(centre, WM_LBUTTONDOWN, TPoint(8, 7));
    PumpScroller();
    EXPECT_EQ(Pane().HalfWidthSlider().GetValue(), 101);
    EXPECT_EQ(Pane().GetPauseCount(), 1);
    // 20 pixels down: value (75 + 20) / -0.25 + 400 = 20.
    SimulateMouse(centre, WM_MOUSEMOVE, TPoint(8, 27));
    PumpScroller();
    EXPECT_EQ(Pane().GetCentre(), 20);
    EXPECT_TRUE(host.notices.empty());
    SimulateMouse(centre, WM_LBUTTONUP, TPoint(8, 27));
    PumpScroller();
    EXPECT_EQ(host.notices, (std::vector<UINT>{ScrollerScalerDataPane::kCentreChanged}));
    EXPECT_EQ(Pane().GetHalfWidth(), 1);
    EXPECT_EQ(Pane().HalfWidthSlider().GetMinimum(), 20);
    EXPECT_EQ(Pane().GetPauseCount(), 0);

    HWND half = Pane().HalfWidthSlider().Thumb().GetHandle();
    SimulateMouse(half, WM_LBUTTONDOWN, TPoint(8, 7));
    SimulateMouse(half, WM_MOUSEMOVE, TPoint(8, -13));
    SimulateMouse(half, WM_LBUTTONUP, TPoint(8, -13));
    PumpScroller();
    EXPECT_EQ(host.notices.back(), UINT(ScrollerScalerDataPane::kHalfWidthChanged));
    EXPECT_EQ(Pane().GetHalfWidth(), 84);  // from row 94 up 20: (74 / -0.25) + 400 = 104
    EXPECT_EQ(Pane().GetPauseCount(), 0);
}

}  // namespace
