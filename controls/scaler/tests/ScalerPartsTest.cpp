// The pieces the scroller scaler is built from: the pixel mapping, the smoothing filter,
// the bitmap slider, the drag scale's message handler and the modules' class object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/errors/Errors.h"
#include "controls/scaler/BitmapSlider.h"
#include "controls/scaler/DataScaling.h"
#include "controls/scaler/DragScaleClassObject.h"
#include "controls/scaler/DragScaleMsgHndlr.h"
#include "controls/scaler/RunningMean.h"
#include "controls/scaler/tests/ScalerFakes.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/quon/server/ObjectFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace scaler_test;

void Pump()
{
    // Several rounds, so that messages posted while others are being handled also get their turn
    // before a test checks the outcome.
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

TEST(DataScalingTest, RowsAreClampedToSixteenThousandWhateverTheValue)
{
    // The fraction is cut, not rounded: 15999.6 gives 15999. The limits have to be applied while
    // the row is still floating point, because converting 1e30 to an integer first is undefined.
    // NaN compares false with both limits, so it needs its own answer, row 0.
    struct Case {
        double factor, offset;
        float value;
        int32_t row;
    } const cases[] = {
        {-0.5, 10, 30, -20},
        {1, 0, 15999.6f, 15999},
        {-1, 0, 20000, -16000},
        {100, 0, 32000, 16000},  // far past the int16 range: no wrap-around
        {1e30, 0, 1, 16000},     // past the int32 range too
        {1, 0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueToRowClamped(c.factor, c.offset, c.value), c.row) << c.factor << " " << c.value;
}

TEST(RunningMeanTest, AnswersTheMeanOfTheLastRunningMeans)
{
    // Until five values have come, each mean divides by the number present. The first 7 therefore
    // answers 7 and not 7 / 5.
    RunningMean mean(5);
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(mean.Add(7), 7);
    // 0 x 4 then 10: the running means 0, 0, 0, 0, 2; their mean 0.4.
    RunningMean step(5);
    for (int i = 0; i < 4; ++i)
        step.Add(0);
    EXPECT_DOUBLE_EQ(step.Add(10), 0.4);
    EXPECT_DOUBLE_EQ(step.Last(), 0.4);

    // Long runs agree with a plain computation over the stored windows (the sums are
    // renewed now and then, never lost).
    RunningMean running(5);
    // The reference keeps the whole history and sums each window afresh, so no rounding error
    // builds up in it. The first two values, -3000 and -1999.5, have running means -3000 and
    // -2499.75, and the second answer is their mean, -2749.875.
    std::vector<double> values, means;
    double last = 0;
    for (int i = 0; i < 2600; ++i) {
        // Repeats every 7 values, from -3000 to 3003. A window of 5 never spans a whole period, so
        // the means keep changing.
        double v = (i % 7) * 1000.5 - 3000;
        values.push_back(v);
        double sum = 0;
        // Both windows can share n, since means has grown to the size of values by the time it is
        // summed.
        size_t n = std::min<size_t>(5, values.size());
        for (size_t k = values.size() - n; k < values.size(); ++k)
            sum += values[k];
        means.push_back(sum / double(n));
        double sum2 = 0;
        for (size_t k = means.size() - n; k < means.size(); ++k)
            sum2 += means[k];
        last = running.Add(v);
        ASSERT_NEAR(last, sum2 / double(n), 1e-6) << i;
    }
}

// A parent that records the sliders' scroll notifications.
class SliderParent : public TWindow {
public:
    SliderParent() : TWindow(static_cast<TWindow*>(nullptr), u"slider parent")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE;
        Attr.X = 50, Attr.Y = 50, Attr.W = 200, Attr.H = 760;
    }
    struct Scroll {
        UINT msg;
        UINT code;
        LPARAM from;
    };
    std::vector<Scroll> scrolls;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The low word of wParam is the scroll code and lParam the handle of the sending control.
        // The message is noted and still passed on to the base class.
        if (msg == WM_VSCROLL || msg == WM_HSCROLL)
            scrolls.push_back({msg, UINT(LOWORD(wParam)), lParam});
        return TWindow::WindowProc(msg, wParam, lParam);
    }
    // The codes alone, in order of arrival, so that a test can compare a whole drag with one list.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const Scroll& s : scrolls)
            codes.push_back(s.code);
        return codes;
    }
};

class BitmapSliderTest : public testing::Test {
protected:
    BitmapSliderTest()
    {
        // Registered in the constructor because SetUp makes the slider with bitmap id 360. At 16
        // by 16 pixels the thumb leaves 2 pixels on each side of the 20 wide slider.
        const resource::PlainPicture thumb[] = {{360, 16, 16, RGB(0, 0, 128), RGB(255, 255, 255)}};
        resource::AddPlainPictures(GetApplicationObject()->GetHandle(), RT_BITMAP_ID, thumb);
    }
    void SetUp() override
    {
        // The slider is made and placed before the parent's Create, which creates the child
        // windows along with the parent's own.
        slider = std::make_unique<TVBitmapSlider>(&parent, 360, 7, 0);
        slider->Attr.X = 10, slider->Attr.Y = 0, slider->Attr.W = 20, slider->Attr.H = 700;
        ASSERT_TRUE(parent.Create());
        // Value 32000 at row 0, -32000 at row 640.
        slider->SetScaling(-0.01, 32000);
        Pump();
    }
    // In the slider's coordinates, so the top can be compared directly with a row.
    TRect ThumbRect() { return MapWindowRect(slider->Thumb().GetHandle(), slider->GetHandle()); }
    // The message goes to the thumb's own window, at x 8, the middle of its width. Pumping
    // afterwards lets its effects arrive before the next check.
    void Mouse(UINT msg, int y) { SimulateMouse(slider->Thumb().GetHandle(), msg, TPoint(8, y)), Pump(); }

    SliderParent parent;
    // Declared after parent and so destroyed before it, while the parent window object still
    // exists.
    std::unique_ptr<TVBitmapSlider> slider;
};

TEST_F(BitmapSliderTest, ValuesStayWithinTheRangeAndTheHotSpotPointsAtTheirRow)
{
    // Row (0 - 32000) x -0.01 = 320, and the thumb's top lies 7 pixels above its row.
    slider->SetValue(0);
    EXPECT_EQ(ThumbRect(), TRect(2, 320 - 7, 18, 320 - 7 + 16));  // centred across: (20 - 16) / 2
    slider->SetValue(40000);
    EXPECT_EQ(slider->GetValue(), 32000);
    EXPECT_EQ(ThumbRect().top, -7);
    // A new range pulls the present value in at once: 32000 drops to the maximum 500, and the next
    // range lifts 500 to its minimum 1000.
    slider->SetRange(-100, 500);
    EXPECT_EQ(slider->GetValue(), 500);
    slider->SetRange(1000, 2000);
    EXPECT_EQ(slider->GetValue(), 1000);
    // A row far outside the window is clamped before the thumb is placed.
    slider->SetRange(-32000, 32000);
    // Now a value is its own negated row, so -32000 would lie at row 32000 and is held at 16000.
    // The range had to be widened first, or the value would have stopped at 1000.
    slider->SetScaling(-1, 0);
    slider->SetValue(-32000);
    EXPECT_EQ(ThumbRect().top, 16000 - 7);
}

TEST_F(BitmapSliderTest, ADragMovesTheValueWithTheMouseAndStopsAtTheLimits)
{
    slider->SetValue(0);
    Mouse(WM_LBUTTONDOWN, 7);
    Mouse(WM_LBUTTONDOWN, 7);  // already dragging: ignored
    // The press itself already reports one track code, before any movement.
    EXPECT_EQ(parent.Codes(), (std::vector<UINT>{SB_THUMBTRACK}));
    EXPECT_EQ(parent.scrolls[0].msg, UINT(WM_VSCROLL));
    EXPECT_EQ(parent.scrolls[0].from, reinterpret_cast<LPARAM>(slider->GetHandle()));
    // 100 pixels up at 100 units a pixel adds 10000, and the row goes from 320 to 220.
    Mouse(WM_MOUSEMOVE, 7 - 100);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 10000);
    EXPECT_EQ(ThumbRect().top, 220 - 7);
    // Far beyond the top: the value and the thumb stay at the maximum, still reported.
    Mouse(WM_MOUSEMOVE, -2000);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 32000);
    EXPECT_EQ(ThumbRect().top, -7);
    EXPECT_EQ(parent.Codes(), (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBTRACK}));
    // The release reports the final position first and the end of scrolling last.
    Mouse(WM_LBUTTONUP, -2000);
    EXPECT_EQ(parent.Codes(), (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION,
                                                 SB_ENDSCROLL}));
    // A release without a press sends nothing.
    parent.scrolls.clear();
    Mouse(WM_LBUTTONUP, 7);
    Mouse(WM_MOUSEMOVE, 50);
    EXPECT_TRUE(parent.scrolls.empty());
    EXPECT_DOUBLE_EQ(slider->GetValue(), 32000);

    // A flat mapping names no value for a pixel: the value stays.
    slider->SetScaling(0, 0);
    Mouse(WM_LBUTTONDOWN, 7);
    Mouse(WM_MOUSEMOVE, 30);
    EXPECT_DOUBLE_EQ(slider->GetValue(), 32000);
    Mouse(WM_LBUTTONUP, 30);
}

// A handler at the top of the tree that keeps the drag-scale messages it is sent.
class Recorder final : public AppMessageHandler {
public:
    // The fields are copied out, so a test can check them after the message itself is gone.
    struct Seen {
        TQuonId id;
        ULONG flags;
        ULONG channel;
        double top, bottom;
    };
    std::vector<Seen> seen;
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        // Other kinds of message are not recorded, but every message goes on to the base class.
        if (auto* set = dynamic_cast<KelDravex::SetDragScaleMsg*>(message)) {
            Seen s{0, 0, set->Channel(), set->Top(), set->Bottom()};
            message->GetId(&s.id);
            message->GetFlags(&s.flags);
            seen.push_back(s);
        }
        return AppMessageHandler::DispatchKelMessage(message);
    }
};

class DragScaleHandlerTest : public testing::Test {
protected:
    void SetUp() override { UseTestFramework(); }
    ProviderScope scope;
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    // Two recorders, one for each handler face the constructor takes; the test reads what reached
    // context.
    Recorder root;
    Recorder context;
};

TEST_F(DragScaleHandlerTest, EveryScaleEventSendsItsRangeAndAMessageOfItsIdSetsIt)
{
    constexpr TQuonId kId = 0x80050025;
    KelControls::DragScaleLayout layout;
    layout.style = 2;
    DragScaleMsgHndlr handler(&owner, 17, layout, kId, root.HandlerFace(), context.HandlerFace());
    // The handler's constructor asked the installed provider for this scale. The handler owns it,
    // so the reference must not be used after the handler is gone.
    FakeScale& scale = *scope.provider.last;
    EXPECT_EQ(&handler.Scale(), &scale);
    EXPECT_EQ(scope.provider.lastLayout.style, 2u);
    EXPECT_EQ(scope.provider.lastLayout.rangeLimit, 1e35);

    // Setting the range on the fake tells nobody; a message goes out only when an event is raised.
    scale.SetDataRange(250, -50);
    scale.events->ScaleEvent(3);
    // Both events send the same range and id. Only the automatic one sets the lowest flag bit.
    scale.events->ScaleEvent(KelControls::kAutoScaleEvent);
    ASSERT_EQ(context.seen.size(), 2u);
    EXPECT_EQ(context.seen[0].id, kId);
    EXPECT_EQ(context.seen[0].flags & 1u, 0u);
    EXPECT_EQ(context.seen[0].channel, 17u);
    EXPECT_EQ(context.seen[0].top, 250);
    EXPECT_EQ(context.seen[0].bottom, -50);
    EXPECT_EQ(context.seen[1].flags & 1u, 1u);

    // Coming in: its own id sets the range; another id passes by.
    auto deliver = [&](TQuonId id, double top, double bottom) {
        Kel::COMPtr<IMessage> message(
            static_cast<ISettingsMessage*>(new KelDravex::SetDragScaleMsg(id, 0, 17, top, bottom)));
        return handler.DispatchKelMessage(message.get());
    };
    // The values 9 and 8 differ from the present range, so a wrongly accepted id would show.
    deliver(kId + 1, 9, 8);
    EXPECT_EQ(scale.first, 250);
    deliver(kId, 1000, -1000);
    EXPECT_EQ(scale.first, 1000);
    EXPECT_EQ(scale.second, -1000);
}

TEST_F(DragScaleHandlerTest, WithoutAProviderNoScaleIsMadeAndTheFailureSaysSo)
{
    // Takes away the provider that scope installed. Its destructor sets null again, which changes
    // nothing.
    KelControls::SetDragScaleProvider(nullptr);
    EXPECT_THROW(DragScaleMsgHndlr(&owner, 17, {}, 1, nullptr, nullptr), XKel);
}

TEST_F(DragScaleHandlerTest, TheObjectFactoryFindsTheClassObjectWhichMakesScalesThroughTheProvider)
{
    IDragScaleClassObject* listed = KelControls::GetDragScaleClassObject();
    Quon::ObjectFactory factory;
    RegisterModuleClassObjects(&factory);
    IDragScaleClassObject* found = nullptr;
    ASSERT_EQ(factory.GetClassObject(KymarIds::DragScaleClassId(), IDragScaleClassObject::iid,
                                     reinterpret_cast<void**>(&found)),
              S_OK);
    EXPECT_EQ(found, listed);
    void* other = nullptr;
    // The object answers to IUnknown and to its own interface, but not to the general class object
    // interface.
    EXPECT_EQ(found->QueryInterface(IQuonClassObject::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(found->QueryInterface(IUnknown::iid, &other), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(found->GetClassName(&name), S_OK);
    // The text is copied for the comparison, and the BSTR belongs to the caller, who has to free
    // it.
    EXPECT_EQ(std::u16string(name), u"DragScale");
    SysFreeString(name);

    IDragScale* made = nullptr;
    // Not a real window: the fake provider only records the handle and never uses it.
    HWND parent = reinterpret_cast<HWND>(0x1234);
    ASSERT_EQ(found->CreateDragScale(parent, -2, -2, 0x4000, 1, &made), S_OK);
    ASSERT_NE(made, nullptr);
    // A count of 0 shows that the caller held the only reference; the object has deleted itself,
    // so made now dangles.
    EXPECT_EQ(made->Release(), 0u);
    ASSERT_EQ(scope.provider.dragScaleCalls.size(), 1u);
    EXPECT_EQ(scope.provider.dragScaleCalls[0].flags, 0x4000);
    EXPECT_EQ(scope.provider.dragScaleCalls[0].cookie, 1);
    int32_t height = 0;
    EXPECT_EQ(found->GetDigitHeight(&height), S_OK);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(found->Reserved9(), E_NOTIMPL);
    EXPECT_EQ(found->Reserved10(), E_NOTIMPL);

    KelControls::SetDragScaleProvider(nullptr);
    // The failing call must also clear the output. made still held the released pointer, so the
    // null check below proves that it was overwritten.
    EXPECT_EQ(found->CreateDragScale(parent, 0, 0, 0, 1, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    // Takes back the registrations made above before the local factory is destroyed.
    factory.RevokeAllClassObjects();
}

}  // namespace
