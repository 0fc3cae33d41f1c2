/*
 * Exercises the COM objects through which scales, views, channel traces and time axes are made and
 * drawn: which interfaces they answer, which error each refusal gives and what reaches the
 * picture. Objects come from the module's create functions or class objects; a view must have a
 * range and then a width before a trace or time axis is built on it, and those need a layout
 * before they draw. Drawing goes to white memory pictures and is judged by counting ink, not by
 * comparing images.
 */
#include "app/recording_window/drawing/ModuleDrawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/recording_window/drawing/ModuleScales.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"
#include "controls/scaler/DragScaleClassObject.h"
#include "controls/scaler/DragScaleControl.h"
#include "platform/ui/Application.h"

namespace {

using namespace drawing_test;

// Handles the messages already waiting, so that a window just created has dealt with its own
// before a test uses it.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

using Kel::Query;

// Counts the pixels that are not white. Tests compare such counts with one another or with a low
// bound, because exact shapes depend on the fonts at hand.
int InkIn(const Picture& picture)
{
    int ink = 0;
    for (int x = 0; x < picture.width; ++x)
        ink += picture.InkInColumn(x);
    return ink;
}

TEST(COMScale, KeepsItsScalingAnswersItsFacesAndDrawsInTheDevicesFonts)
{
    Kel::COMPtr<IScale> scale;
    ASSERT_EQ(CreateModuleScale(0, 0, 0, scale.ClearForOutput()), S_OK);
    const double scaling[2] = {2, 5};
    ASSERT_EQ(scale->SetScaling(scaling, Kel::String(u"mV").Interface()), S_OK);
    double back[2] = {0, 0};
    Kel::COMPtr<IAutoKelString> units;
    ASSERT_EQ(scale->GetScaling(back, units.ClearForOutput()), S_OK);
    EXPECT_DOUBLE_EQ(back[0], 2);
    EXPECT_DOUBLE_EQ(back[1], 5);
    EXPECT_EQ(Kel::String(units.get()), Kel::String(u"mV"));
    // The units output is required, even of a caller who wants just the two numbers.
    EXPECT_EQ(scale->GetScaling(back, nullptr), E_POINTER);
    double value = 0;
    // The scaling is a factor and an offset that is added before multiplying: (1 + 5) * 2 = 12.
    scale->RawToDisplay(1, &value);
    EXPECT_DOUBLE_EQ(value, 12);  // displayed offset 10
    EXPECT_EQ(scale->Reserved18(0, 0, 0, 0), E_NOTIMPL);
    EXPECT_TRUE(Query<IScaleEx>(scale.get()));
    // A plain scale denies the drag scale's interface, and a drag scale denies IScale in turn,
    // though both answer IScaleEx. Callers can tell the two kinds apart by this.
    EXPECT_FALSE(Query<IDragScale>(scale.get()));
    auto fonts = Query<IScaleFonts>(scale.get());
    ASSERT_TRUE(fonts);
    // Unlike GetScaling, which returns E_POINTER, the font calls answer a null output with E_FAIL.
    EXPECT_EQ(fonts->GetFontSize(nullptr), E_FAIL);
    EXPECT_EQ(fonts->GetDefaultFontSize(nullptr), E_FAIL);

    const double range[2] = {100, -100};
    scale->SetRange(range);
    // Both drawings share this range, rectangle and printer. The last argument of Draw alone
    // differs, 0 for the printer's fonts and 1 for the screen's, so the difference in ink comes
    // from the fonts.
    scale->SetRect(RECT{0, 0, 80, 300});
    auto printer = PrinterAt(600);
    Picture printed(400, 400);
    ASSERT_EQ(scale->Draw(&printed.dc, printer.get(), 0), S_OK);
    Picture screenFonts(400, 400);
    ASSERT_EQ(scale->Draw(&screenFonts.dc, printer.get(), 1), S_OK);
    // Labels in printer fonts are several times larger than in the screen's.
    EXPECT_GT(InkIn(printed), 2 * InkIn(screenFonts));
    int32_t width = 0;
    ASSERT_EQ(scale->GetWidth(4, nullptr, nullptr, &width), S_OK);
    EXPECT_GT(width, 0);
}

// Answers a range or refuses, and notes what it hears.
class Observer final : public IDragScaleObserver {
public:
    explicit Observer(HRESULT answer, double top = 0, double bottom = 0) : m_answer(answer), m_range{top, bottom} {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting, since observers live on the test's stack. The count starts at
    // 1 for the test itself, so 2 means that the scale holds one reference.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnDragState(int32_t, int32_t) override { return S_OK; }
    HRESULT OnScaleEvent(int32_t cookie, int32_t event) override
    {
        events.push_back(event);
        // Range changes add to this list too, so an index into cookies need not match the same
        // index in events or scalings.
        cookies.push_back(cookie);
        return S_OK;
    }
    HRESULT OnRangeChanged(int32_t cookie, const double* scaling) override
    {
        // Copies both numbers, so that a test can look at them after the call has returned.
        scalings.push_back({scaling[0], scaling[1]});
        cookies.push_back(cookie);
        return S_OK;
    }
    HRESULT OnAutoScale(int32_t) override { return S_OK; }
    HRESULT GetAutoScaleRange(int32_t, double* range, int16_t* displayed) override
    {
        ++asked;
        // A refusing observer leaves the outputs untouched; the scale has to go by the result code
        // and ask the next one.
        if (m_answer == S_OK) {
            range[0] = m_range[0];
            range[1] = m_range[1];
            *displayed = 0;
        }
        return m_answer;
    }
    ULONG refs = 1;
    int asked = 0;
    std::vector<int32_t> events;
    std::vector<int32_t> cookies;
    std::vector<std::pair<double, double>> scalings;

private:
    HRESULT m_answer;
    double m_range[2];
};

// A real top-level window to carry drag scales, which are not made without a window handle. Tests
// declare it before their scale, so the scale's pointer is released before the window is
// destroyed.
struct DragScaleWindow {
    DragScaleWindow() : frame(nullptr, u"module")
    {
        frame.Attr.W = 200;
        frame.Attr.H = 260;
        frame.Create();
        Pump();
    }
    Kel::COMPtr<IDragScale> Make(int32_t flags = 0)
    {
        Kel::COMPtr<IDragScale> scale;
        // The 7 is the cookie that observers get back with each notice. A failure is noted with
        // EXPECT, as ASSERT cannot be used in a function that returns a value, so callers must
        // check the pointer themselves.
        EXPECT_EQ(CreateModuleDragScale(frame.GetHandle(), 0, 0, flags, 7, scale.ClearForOutput()), S_OK);
        if (scale)
            scale->SetRect(RECT{0, 0, 60, 200});
        return scale;
    }
    TWindow frame;
};

TEST(COMDragScale, AnswersThroughIDragScaleOnlyAndDeliversTheScalingToANewObserverAtOnce)
{
    DragScaleWindow window;
    Kel::COMPtr<IDragScale> scale = window.Make();
    ASSERT_TRUE(scale);
    EXPECT_FALSE(Query<IScale>(scale.get()));
    EXPECT_TRUE(Query<IDragScale>(scale.get()));
    EXPECT_TRUE(Query<IScaleEx>(scale.get()));
    auto window2 = Query<IOleWindow>(scale.get());
    ASSERT_TRUE(window2);
    HWND handle = nullptr;
    window2->GetWindow(&handle);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(window2->ContextSensitiveHelp(TRUE), E_NOTIMPL);

    const double range[2] = {50, -50};
    scale->SetDataRange(range);
    double pixel[2] = {0, 0};
    scale->GetPixelScaling(pixel);
    Observer observer(S_OK, 1, 0);
    // Advise calls OnRangeChanged before it returns, so the observer starts with the current pixel
    // scaling and need not wait for a change. The scaling is read beforehand to compare with it.
    ASSERT_EQ(scale->Advise(&observer), S_OK);
    ASSERT_EQ(observer.scalings.size(), 1u);
    EXPECT_DOUBLE_EQ(observer.scalings[0].first, pixel[0]);
    EXPECT_DOUBLE_EQ(observer.scalings[0].second, pixel[1]);
    EXPECT_EQ(observer.cookies[0], 7);
    // Advise takes one reference, and Unadvise gives it back below.
    EXPECT_EQ(observer.refs, 2u);
    EXPECT_EQ(scale->Advise(nullptr), E_FAIL);
    Observer stranger(S_OK);
    // An observer that was never advised is refused, and the one that was stays connected.
    EXPECT_EQ(scale->Unadvise(&stranger), E_FAIL);
    EXPECT_EQ(scale->Unadvise(&observer), S_OK);
    EXPECT_EQ(observer.refs, 1u);
}

TEST(COMDragScale, AutomaticScalingTakesTheFirstObserversRangeWidenedOrElseTheFullRange)
{
    DragScaleWindow window;
    Kel::COMPtr<IDragScale> scale = window.Make();
    ASSERT_TRUE(scale);
    Observer refusing(E_NOTIMPL);
    Observer answering(S_OK, 100, 0);
    // The order of these calls matters: observers are asked in the order they were advised, so the
    // refusal comes first and the scale must go on to the second.
    scale->Advise(&refusing);
    scale->Advise(&answering);
    ASSERT_EQ(scale->AutoScale(), S_OK);
    EXPECT_EQ(refusing.asked, 1);
    EXPECT_EQ(answering.asked, 1);
    double raw[2] = {0, 0};
    scale->GetDataRange(raw);
    // The answered range spans 100, and a tenth of that is added at each end: 100 + 10 and 0 - 10.
    EXPECT_NEAR(raw[0], 110, 1e-9);
    EXPECT_NEAR(raw[1], -10, 1e-9);
    EXPECT_EQ(answering.events, std::vector<int32_t>{8});
    // Both must go before the next step, or the answering observer would supply its range again
    // and the limits would not be used.
    scale->Unadvise(&refusing);
    scale->Unadvise(&answering);

    // Without observers there is no range to show: the full range.
    const double limits[2] = {500, -300};
    scale->SetLimits(limits);
    scale->AutoScale();
    scale->GetDataRange(raw);
    EXPECT_DOUBLE_EQ(raw[0], 500);
    EXPECT_DOUBLE_EQ(raw[1], -300);

    // A plain copy keeps the range and scaling.
    Kel::COMPtr<IScale> copy;
    ASSERT_EQ(scale->GetScale(nullptr, copy.ClearForOutput()), S_OK);
    double copied[2] = {0, 0};
    copy->GetDataRange(copied);
    EXPECT_DOUBLE_EQ(copied[0], 500);
    EXPECT_DOUBLE_EQ(copied[1], -300);
    Picture picture(100, 220);
    EXPECT_EQ(scale->Draw(&picture.dc, nullptr, 0), S_OK);
    EXPECT_GT(InkIn(picture), 0);
}

TEST(COMDragScale, OnlyWindowsOfTheProgramMayCarryAScaleWhenTheModuleSaysSo)
{
    Kel::COMPtr<IDragScale> scale;
    EXPECT_EQ(CreateModuleDragScale(nullptr, 0, 0, 0, 0, scale.ClearForOutput()), E_INVALIDARG);
    // With 0x8000 among the flags, a made-up handle is refused as well as a null one.
    EXPECT_EQ(CreateModuleDragScale(reinterpret_cast<HWND>(0x1234), 0, 0, 0x8000, 0, scale.ClearForOutput()),
              E_INVALIDARG);
    EXPECT_FALSE(scale);
    // The window is null here too, yet the result is E_POINTER: the output pointer is checked
    // before the window.
    EXPECT_EQ(CreateModuleDragScale(nullptr, 0, 0, 0, 0, nullptr), E_POINTER);
}

// A recording of two channels in two records of 1000 ticks, in volts on channel 0.
struct ModuleRecording {
    ModuleRecording() : recording(2)
    {
        // Channel 1 gets an empty list, so it has no block, and the range -1 leaves it without
        // units. Channel 0 runs from -500 to 499, which makes the value at tick t equal to t -
        // 500. Each record is one segment, so the second record is segment 1.
        recording.AddRecord({Ramp(1000, -500), {}}, {}, {2, -1});
        recording.AddRecord({Ramp(1000, -500), {}}, {}, {2, -1});
        recording.Comment(u"note", 0, PackPosition(0, 300));
    }
    Kel::COMPtr<IViewPosInformation> View(uint32_t start, uint32_t end, int32_t width)
    {
        Kel::COMPtr<IViewPosInformation> view;
        EXPECT_EQ(ViewPosClassObject()->Create(recording.data, nullptr, view.ClearForOutput()), S_OK);
        if (view) {
            // The range has to come first, because a width is refused while the view has no range
            // to spread over it.
            view->SetPositionRange(start, end, VARIANT_FALSE);
            view->SetPixelWidth(width);
        }
        return view;
    }
    DrawRecording recording;
};

TEST(COMViewPos, RefusesWidthsItCannotKeepAndPositionsOutsideItsRange)
{
    ModuleRecording m;
    Kel::COMPtr<IViewPosInformation> view;
    ASSERT_EQ(ViewPosClassObject()->Create(m.recording.data, nullptr, view.ClearForOutput()), S_OK);
    uint32_t start = 0;
    uint32_t end = 0;
    view->GetPositionRange(&start, &end);
    // A new view reports this value for both ends until a range is set.
    EXPECT_EQ(start, 0xFFFF0000u);
    EXPECT_EQ(end, 0xFFFF0000u);
    EXPECT_EQ(view->SetPixelWidth(0), E_FAIL);
    EXPECT_EQ(view->SetPixelWidth(100), E_FAIL);  // no range yet
    view->SetPositionRange(PackPosition(0, 0), PackPosition(0, 1000), VARIANT_FALSE);
    EXPECT_EQ(view->SetPixelWidth(0), E_FAIL);
    // 1000 ticks over 500 pixels give 2 ticks per pixel, from which the results below follow: tick
    // 100 at pixel 50, pixel 100 at tick 200.
    ASSERT_EQ(view->SetPixelWidth(500), S_OK);
    double ticks = 0;
    view->GetTicksPerPixel(&ticks);
    EXPECT_DOUBLE_EQ(ticks, 2);
    double pixel = 7;
    EXPECT_EQ(view->PositionToPixel(PackPosition(0, 100), &pixel), S_OK);
    EXPECT_DOUBLE_EQ(pixel, 50);
    // Segment 1 is in the recording but outside the view's range. The failing call still writes
    // its output, replacing the earlier 50 with 0.
    EXPECT_EQ(view->PositionToPixel(PackPosition(1, 100), &pixel), E_FAIL);
    EXPECT_EQ(pixel, 0);
    uint32_t position = 0;
    int32_t remaining = 0;
    EXPECT_EQ(view->PixelToPositionEx(-1, &position, &remaining), E_FAIL);
    // The range ends at pixel 500. Here a pixel outside the range is an error, not moved to the
    // nearest end.
    EXPECT_EQ(view->PixelToPositionEx(600, &position, &remaining), E_FAIL);
    EXPECT_EQ(view->PixelToPositionEx(100, &position, &remaining), S_OK);
    EXPECT_EQ(position, PackPosition(0, 200));
    double value = 0;
    EXPECT_EQ(view->GetValueAtPosition(0, PackPosition(0, 10), 0xC0000000, &pixel, &value), S_OK);
    EXPECT_DOUBLE_EQ(value, -490);
    EXPECT_EQ(ViewPosClassObject()->Create(nullptr, nullptr, view.ClearForOutput()), E_INVALIDARG);
}

TEST(COMChannelData, AnswersItsFacesAndRefusesWhatItCannotDo)
{
    ModuleRecording m;
    auto view = m.View(0, m.recording.data->EndPosition(), 600);
    Kel::COMPtr<IChannelData> data;
    ASSERT_EQ(ChannelDataClassObject()->Create(view.get(), data.ClearForOutput()), S_OK);
    EXPECT_FALSE(Query<IKymarDrawingObj>(data.get()));
    EXPECT_TRUE(Query<IKymarDrawingObj2>(data.get()));
    Picture picture(700, 200);
    EXPECT_EQ(data->Draw(&picture.dc, nullptr), E_FAIL);  // no rectangle yet
    Kel::COMPtr<IUnitsConversion> units;
    // Index 0 and 1 are accepted and 2 is refused.
    EXPECT_EQ(data->GetUnitsConversion(2, units.ClearForOutput()), E_FAIL);
    EXPECT_EQ(data->SetScaling(nullptr), E_FAIL);
    EXPECT_EQ(data->Reserved5(), E_NOTIMPL);
    ASSERT_EQ(data->GetUnitsConversion(0, units.ClearForOutput()), S_OK);
    EXPECT_TRUE(units);
    // Channel 1 holds no data in the stretch.
    Kel::COMPtr<IChannelData> empty;
    ASSERT_EQ(ChannelDataClassObject()->CreateForChannel(view.get(), empty.ClearForOutput(), 1), S_OK);
    // A channel without data is no error: the call succeeds and hands back a null conversion, so
    // callers must test the pointer as well as the result.
    ASSERT_EQ(empty->GetUnitsConversion(0, units.ClearForOutput()), S_OK);
    EXPECT_FALSE(units);
    ASSERT_EQ(empty->GetUnitsConversion(1, units.ClearForOutput()), S_OK);
    EXPECT_FALSE(units);

    // Only views made by the class object stand under a trace.
    class Foreign final : public IViewPosInformation {
    public:
        // Answers no interface at all, while its view methods report success. The refusal below
        // therefore comes from what the object is and not from a call that failed.
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT SetPositionRange(uint32_t, uint32_t, VARIANT_BOOL) override { return S_OK; }
        HRESULT GetPositionRange(uint32_t*, uint32_t*) override { return S_OK; }
        HRESULT SetTicksPerPixel(double) override { return S_OK; }
        HRESULT SetPixelWidth(int32_t) override { return S_OK; }
        HRESULT GetTicksPerPixel(double*) override { return S_OK; }
        HRESULT GetPixelExtent(int32_t*) override { return S_OK; }
        HRESULT PositionToPixel(uint32_t, double*) override { return S_OK; }
        HRESULT GetValueAtPosition(int32_t, uint32_t, int32_t, double*, double*) override { return S_OK; }
        HRESULT GetValueAtPixel(int32_t, int32_t*, int32_t, uint32_t*, double*) override { return S_OK; }
        HRESULT PixelToPosition(int32_t*, uint32_t*) override { return S_OK; }
        HRESULT PixelToPositionEx(int32_t, uint32_t*, int32_t*) override { return S_OK; }
    } foreign;
    EXPECT_EQ(ChannelDataClassObject()->Create(&foreign, data.ClearForOutput()), E_INVALIDARG);
    // This view would be refused as well, so E_POINTER shows that the output pointer is checked
    // first.
    EXPECT_EQ(TimeScaleClassObject()->Create(&foreign, nullptr), E_POINTER);
}

TEST(COMChannelData, FindsTheSampleAtAPixelAndSaysSoBeyondTheEnd)
{
    ModuleRecording m;
    auto view = m.View(PackPosition(0, 0), PackPosition(0, 1000), 500);
    Kel::COMPtr<IChannelData> data;
    ASSERT_EQ(ChannelDataClassObject()->Create(view.get(), data.ClearForOutput()), S_OK);
    TMemoryDC screen(10, 10);
    data->SetLayout(&screen, RECT{10, 20, 510, 220});
    const double scaling[2] = {-0.1, -500};  // value 500 at the top, -500 at the bottom
    // A value v lies (v - 500) * -0.1 pixels below the top of the rectangle: 500 at 0, 0 at 50 and
    // -300 at 80.
    data->SetScaling(scaling);
    int32_t point[2] = {0, 0};
    uint32_t position = 0;
    double value = 0;
    // Pixel 110 is 100 from the left edge at 10, which is tick 200 with the value -300. The point
    // comes back in device coordinates, with the rectangle's top of 20 added to 80.
    ASSERT_EQ(data->PointAtPixel(110, point, &position, &value), S_OK);
    EXPECT_EQ(position, PackPosition(0, 200));
    EXPECT_DOUBLE_EQ(value, -300);
    EXPECT_EQ(point[0], 110);
    EXPECT_EQ(point[1], 20 + 80);
    // 600 pixels from the left edge is past the view's 500. S_FALSE is a success code, so a caller
    // that tests with SUCCEEDED would miss it; x is kept and y is 0.
    EXPECT_EQ(data->PointAtPixel(10 + 600, point, &position, &value), S_FALSE);
    EXPECT_EQ(point[0], 610);
    EXPECT_EQ(point[1], 0);
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(data->ValueAtPixel(110, point, &position, text.ClearForOutput()), S_OK);
    EXPECT_FALSE(Kel::String(text.get()).IsEmpty());
    int32_t pixel = 0;
    // ValueToPixel and PixelToValue count from the top of the rectangle, so 0 gives 50 and not the
    // 70 that PointAtPixel would give with its top added.
    data->ValueToPixel(0, &pixel);
    EXPECT_EQ(pixel, 50);
    double back = 0;
    data->PixelToValue(50, &back);
    EXPECT_DOUBLE_EQ(back, 0);
}

TEST(COMChannelData, WithoutSettingsItDrawsBoundariesAGridAndCommentMarks)
{
    ModuleRecording m;
    auto view = m.View(0, m.recording.data->EndPosition(), 600);
    Kel::COMPtr<IChannelData> data;
    ASSERT_EQ(ChannelDataClassObject()->Create(view.get(), data.ClearForOutput()), S_OK);
    TMemoryDC screen(10, 10);
    const double scaling[2] = {-0.1, -500};
    // Draws the same channel object into a fresh picture and returns its ink. Settings stay with
    // the object from one call to the next, so the drawing without settings has to be made first.
    auto draw = [&](const ChannelDrawSettings* settings) {
        if (settings) {
            EXPECT_EQ(data->SetDisplaySettings(settings), S_OK);
        }
        Picture picture(700, 120);
        data->SetLayout(&screen, RECT{0, 0, 700, 100});
        data->SetScaling(scaling);
        EXPECT_EQ(data->Draw(&picture.dc, nullptr), S_OK);
        return InkIn(picture);
    };
    const int full = draw(nullptr);
    ChannelDrawSettings bare;
    bare.gridStyle = 2;  // no grid lines
    bare.recordBoundaries = 0;
    bare.commentMarks = bare.commentLines = 0;
    const int plain = draw(&bare);
    EXPECT_GT(full, plain + 100);
    // With grid, boundaries and comment marks all off, the trace itself is still drawn.
    EXPECT_GT(plain, 0);
    ChannelDrawSettings small;
    // The structure carries its own size, and one that claims just 8 bytes is refused instead of
    // being read further.
    small.size = 8;
    EXPECT_EQ(data->SetDisplaySettings(&small), E_INVALIDARG);
}

TEST(COMTimeScale, AnswersBothDrawingFacesAndTellsTimesOfHeldPositions)
{
    ModuleRecording m;
    auto view = m.View(0, m.recording.data->EndPosition(), 600);
    Kel::COMPtr<IKymarTimeScale> scale;
    ASSERT_EQ(TimeScaleClassObject()->Create(view.get(), scale.ClearForOutput()), S_OK);
    auto drawing = Query<IKymarDrawingObj>(scale.get());
    ASSERT_TRUE(drawing);
    // Both pointers lead to the same IUnknown, so the drawing interface belongs to the scale
    // itself and not to a helper object.
    EXPECT_EQ(static_cast<IUnknown*>(drawing.get()), static_cast<IUnknown*>(scale.get()));
    EXPECT_TRUE(Query<IKymarDrawingObj2>(scale.get()));
    Picture picture(700, 60);
    // As with a channel, drawing fails until SetLayout has given a rectangle.
    EXPECT_EQ(scale->Draw(&picture.dc, nullptr), E_FAIL);
    scale->SetTimeFormat(ClockTime::kPlainSeconds);
    scale->SetTimeOffset(2);
    double seconds = 0;
    // Tick 500 at 1 ms is 0.5 s, and the offset adds 2. The 1000 ticks of the first record do not
    // count.
    ASSERT_EQ(scale->PositionToTime(PackPosition(1, 500), &seconds), S_OK);
    EXPECT_NEAR(seconds, 2.5, 1e-9);
    // The recording has segments 0 and 1 only, so segment 5 has no time, and FormatTime refuses it
    // likewise.
    EXPECT_EQ(scale->PositionToTime(PackPosition(5, 0), &seconds), E_FAIL);
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(scale->FormatTime(PackPosition(0, 250), 0, text.ClearForOutput()), S_OK);
    EXPECT_FALSE(Kel::String(text.get()).IsEmpty());
    EXPECT_EQ(scale->FormatTime(PackPosition(5, 0), 0, text.ClearForOutput()), E_FAIL);
    TMemoryDC screen(10, 10);
    scale->SetLayout(&screen, RECT{0, 0, 700, 60});
    EXPECT_EQ(scale->Draw(&picture.dc, nullptr), S_OK);
    EXPECT_GT(InkIn(picture), 0);
    TimeAxisMetrics metrics;
    EXPECT_EQ(TimeScaleClassObject()->GetTimeAxisMetrics(nullptr, &metrics), S_OK);
    EXPECT_GE(metrics.majorTick, 3);

    // The comment's line, unless comments are off.
    Picture lines(700, 60);
    scale->DrawCommentLines(&lines.dc, 0, 600, 0, 50);
    double commentPixel = 0;
    view->PositionToPixel(PackPosition(0, 300), &commentPixel);
    // The comment stands at a fractional pixel, which is cut to a whole column. The line may fill
    // up to 50 rows; more than 10 with ink is enough to tell it from a stray mark.
    EXPECT_GT(lines.InkInColumn(static_cast<int>(commentPixel)), 10);
    scale->ShowComments(0);
    // A new picture is needed, as the line drawn before would still be in the old one.
    Picture none(700, 60);
    scale->DrawCommentLines(&none.dc, 0, 600, 0, 50);
    EXPECT_EQ(InkIn(none), 0);
}

// The control library's provider before: it makes the window's own drag scales.
class WindowScales final : public KelControls::DragScaleProvider {
public:
    std::unique_ptr<KelControls::IDragScaleControl> CreateControl(TWindow*, uint16_t, const KelControls::DragScaleLayout&,
                                                                  KelControls::IDragScaleEvents*) override
    {
        // The count is the evidence that a call got through to this provider; no control is made.
        ++controls;
        return nullptr;
    }
    int32_t GetDigitHeight() override { return 13; }
    // Both create calls refuse, so a scale obtained while this provider is installed must have
    // been made by the module.
    HRESULT CreateDragScale(HWND, int32_t, int32_t, int32_t, int32_t, IDragScale**) override { return E_NOTIMPL; }
    HRESULT CreateScale(int32_t, int32_t, int32_t, IScale**) override { return E_NOTIMPL; }
    int controls = 0;
};

TEST(UseModuleDrawingObjects, TheDragScaleClassObjectMakesTheModulesScalesAndTheWindowKeepsItsOwn)
{
    WindowScales window;
    // The window's provider has to be in place before the module's objects are put to use, for
    // they pass on to it what they do not make themselves.
    KelControls::SetDragScaleProvider(&window);
    UseModuleDrawingObjects();
    IDragScaleClassObject* classObject = KelControls::GetDragScaleClassObject();
    Kel::COMPtr<IScale> scale;
    EXPECT_EQ(classObject->CreateScale(0, 0, 0, scale.ClearForOutput()), S_OK);
    EXPECT_TRUE(scale);
    int32_t height = 0;
    EXPECT_EQ(classObject->GetDigitHeight(&height), S_OK);
    // 13 is the answer of WindowScales, so the digit height is still asked of the window's
    // provider.
    EXPECT_EQ(height, 13);
    // Making controls also stays with the window: the call goes through the provider now installed
    // and raises the window's count.
    KelControls::GetDragScaleProvider()->CreateControl(nullptr, 0, KelControls::DragScaleLayout(), nullptr);
    EXPECT_EQ(window.controls, 1);
    // The drawing objects' class objects answer the framework's face.
    EXPECT_TRUE(Query<IQuonClassObject>(ChannelDataClassObject()));
    EXPECT_TRUE(Query<IQuonClassObject>(ViewPosClassObject()));
    EXPECT_TRUE(Query<IKymarTimeScaleClass>(TimeScaleClassObject()));
    // The provider is global and points to a local object here, so it is cleared before the test
    // ends. The checks use EXPECT, not ASSERT, which lets a failing test reach this line as well.
    KelControls::SetDragScaleProvider(nullptr);
}

} // namespace
