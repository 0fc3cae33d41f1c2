// The drawing objects and scales that modules make, as the program's start-up offers them:
// registered with the framework's object factory and made through their class objects.
#include <gtest/gtest.h>

#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/TestFramework.h"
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

} // namespace
