// The drawing objects and scales that modules make, as the program's start-up offers them:
// registered with the framework's object factory and made through their class objects.
#include <gtest/gtest.h>

#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/TestFramework.h"
#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/tests/DrawingFixture.h"
#include "app/recording_window/drawing/ModuleDrawing.h"
#include "app/recording_window/panes/ProvidedDragScale.h"
#include "app/shell/program/DrawingParts.h"
#include "controls/scaler/DragScaleClassObject.h"
#include "controls/scaler/DragScaleControl.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/messages/MessageClassIds.h"

namespace {

using namespace Kymar;

template <typename Face>
Face* ClassObjectOf(Quon::ObjectFactory& factory, TQuonId id)
{
    Face* found = nullptr;
    if (FAILED(factory.GetClassObject(id, Face::iid, reinterpret_cast<void**>(&found))))
        return nullptr;
    return found;
}

TEST(DrawingParts, TheStartUpRegistersTheModulesDrawingObjectsAndTheirScales)
{
    KelControls::SetDragScaleProvider(nullptr);
    InstallDrawingParts();
    // What the program's main function does once the parts are in.
    Quon::ObjectFactory& factory = data_test::TestFramework<>::Get().objects;
    RegisterModuleClassObjects(&factory);

    auto* views = ClassObjectOf<IViewPosInformationClass>(factory, KymarClassId<12>::ClassId());
    auto* traces = ClassObjectOf<IChannelDataDrawingClass>(factory, KymarClassId<13>::ClassId());
    auto* axes = ClassObjectOf<IKymarTimeScaleClass>(factory, KymarClassId<14>::ClassId());
    ASSERT_NE(views, nullptr);
    ASSERT_NE(traces, nullptr);
    ASSERT_NE(axes, nullptr);
    auto* recording = new KymarMemData(2, 16, 0);
    recording->AddRef();
    Kel::COMPtr<IViewPosInformation> view;
    ASSERT_EQ(views->Create(recording, nullptr, view.ClearForOutput()), S_OK);
    Kel::COMPtr<IChannelData> trace;
    EXPECT_EQ(traces->CreateForChannel(view.get(), trace.ClearForOutput(), 1), S_OK);
    Kel::COMPtr<IKymarTimeScale> axis;
    EXPECT_EQ(axes->Create(view.get(), axis.ClearForOutput()), S_OK);

    // The drag-scale class object makes the modules' scales; the window keeps its own.
    IDragScaleClassObject* scales = ClassObjectOf<IDragScaleClassObject>(factory, KymarIds::DragScaleClassId());
    ASSERT_NE(scales, nullptr);
    Kel::COMPtr<IScale> scale;
    EXPECT_EQ(scales->CreateScale(0, 0, 0, scale.ClearForOutput()), S_OK);
    EXPECT_TRUE(scale);
    int32_t height = 0;
    ASSERT_EQ(scales->GetDigitHeight(&height), S_OK);
    EXPECT_EQ(height, RecordingWindowDragScaleProvider().GetDigitHeight()) << "measured by the window's scales";

    trace.Reset();
    axis.Reset();
    view.Reset();
    recording->Release();
    KelControls::SetDragScaleProvider(nullptr);
}

// The rows with ink in the columns from x0 to x1 between the rows top and bottom.
std::vector<int> InkRows(const drawing_test::Picture& picture, int x0, int x1, int top, int bottom)
{
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (picture.dc.GetPixel(x, y) != drawing_test::kWhite) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

TEST(DrawingParts, TheClipboardPictureShowsTheTracesOfTheCopiedChannels)
{
    InstallDrawingParts();
    const std::shared_ptr<PageKit> kit = GetClipboardServices().pageKit;
    ASSERT_TRUE(kit) << "installed at start-up";
    drawing_test::DrawRecording recording(2);
    // Rising ramps over most of the raw range.
    recording.AddRecord({drawing_test::Ramp(400, -20000, 100), drawing_test::Ramp(400, -20000, 100)});
    drawing_test::Picture picture(760, 520);
    const TRect rect(0, 0, 760, 520);
    // As a copy without a view fills the arrays: both shown, equally high, ranges of no height.
    const std::vector<bool> flags{true, true};
    const std::vector<float> tops{1.0f, 1.0f};
    const std::vector<ChannelRange> ranges(2);
    const std::vector<Kel::String> names{Kel::String(u"Left"), Kel::String(u"Right")};
    const KymarDisplayInfo display;
    PageContents contents;
    contents.channelFlags = &flags;
    contents.channelTops = &tops;
    contents.channelRanges = &ranges;
    contents.title = Kel::String(u"Kymar View");
    contents.displayInfo = &display;
    contents.channelNames = &names;
    std::unique_ptr<PageMapping> mapping = kit->MakeMapping(*recording.data, 0, recording.data->EndPosition(), picture.dc);
    ASSERT_TRUE(mapping);
    std::unique_ptr<PageOfData> page = kit->MakePage(*mapping, contents);
    ASSERT_TRUE(page);
    const int width = kit->ProbeDataWidth(*mapping, 0, 32000, -32000, rect, picture.dc);
    EXPECT_GT(width, 600) << "the scale takes the rest";
    mapping->SetPixelWidth(width);
    page->Layout(rect, picture.dc);
    page->Prepare();
    page->Draw(picture.dc);

    // Each channel's rising trace stands higher at the right than at the left of its area
    // (the two areas share the height above their axis lines).
    const int left = 760 - width + 30;
    const int right = 700;
    for (const auto& [top, axis] : {std::pair{40, 260}, std::pair{276, 497}}) {
        const std::vector<int> atLeft = InkRows(picture, left, left + 1, top + 10, axis - 1);
        const std::vector<int> atRight = InkRows(picture, right, right + 1, top + 10, axis - 1);
        ASSERT_FALSE(atLeft.empty()) << top;
        ASSERT_FALSE(atRight.empty()) << top;
        EXPECT_GT(atLeft.back() - atRight.back(), 80) << top;
    }
}

} // namespace
