// The host's progress object as a module drives it: made through the framework's class
// object, its dialog goes when the last reference does.
#include "framework/client/messages/HostClassObjects.h"

#include <gtest/gtest.h>

#include "app/shell/tests/ReadoutTestSupport.h"
#include "base/progress/ProgressDlg.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/messages/HostMessageClasses.h"

namespace {

TEST(ProgressTest, DialogClosesWhenTheCreatorReleasesTheLastReference)
{
    UseHostMessageClasses();
    RegisterModuleClassObjects(&shell_test::Framework().objects);
    DWORD now = 1000000;
    Kel::ShowProgress::SetTickSource([&now] { return now; });
    IProgressClass* progressClass = nullptr;
    ASSERT_EQ(shell_test::Framework().objects.GetClassObject(KymarIds::ProgressClassId(), IProgressClass::iid,
                                                              reinterpret_cast<void**>(&progressClass)),
              S_OK);
    Kel::String title(u"Importing"), message(u"Reading blocks");
    IProgress* progress = nullptr;
    ASSERT_EQ(progressClass->CreateProgress(100, title.Interface(), message.Interface(), VARIANT_FALSE, &progress),
              S_OK);
    progressClass->Release();

    // A slow first step: the dialog comes up.
    now += 2000;
    EXPECT_EQ(progress->Step(), S_OK);
    auto* shown = static_cast<Kel::ShowProgress*>(progress);
    ASSERT_NE(shown->Dialog(), nullptr);
    const HWND dialog = shown->Dialog()->GetHandle();
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));

    // A second holder keeps it up; the last release takes it down.
    IProgress* second = nullptr;
    ASSERT_EQ(progress->QueryInterface(IProgress::iid, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(progress->Release(), 1u);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(second->Release(), 0u);
    shell_test::Pump();
    EXPECT_FALSE(IsWindow(dialog));
    Kel::ShowProgress::SetTickSource(nullptr);
}

} // namespace
