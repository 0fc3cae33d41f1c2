#include "controls/windows/SizeableStatic.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/winops/SysColors.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/Application.h"

namespace {

// A frame that counts its text updates and writes a new value each time.
class CountingFrame : public Kel::MiniWindow {
public:
    CountingFrame(TWindow* parent, Kel::StaticText* client) : TWindow(parent, nullptr, nullptr),
        TFrameWindow(parent, nullptr, nullptr, false, nullptr), MiniWindow(parent, TPoint(100, 100), 0, u"value", client)
    {
    }
    int updates = 0;
    void UpdateText() override
    {
        ++updates;
        if (Kel::StaticText* text = Client())
            text->Stream() << u"7";
    }
};

TEST(SizeableStaticTest, PaintsWithoutAFrameAndAsksItsFrameForTheTextFirst)
{
    Kel::LoadSysColors();
    TWindow parent(static_cast<TWindow*>(nullptr), u"parent");
    Kel::SizeableStatic alone(&parent, 1, nullptr, 0, 0, 240, 60);
    ASSERT_TRUE(parent.Create());
    alone.Stream() << u"12.5";
    WindowImage image;
    EXPECT_TRUE(GrabWindow(alone, image));  // no frame: the paint runs without one
    EXPECT_EQ(alone.Frame(), nullptr);
    // Wide and low: the font is as high as the window lets it be.
    EXPECT_GT(alone.FontHeight(), 0);
    EXPECT_LE(alone.FontHeight(), 60);

    windows_test::RegisteredApplication registered;
    registered.application.settings.booleans[u"kel\\application\\visible"] = true;
    // The client outlives its frame, as a frame's own client does.
    auto held = std::make_unique<Kel::SizeableStatic>(nullptr, 2, nullptr, 0, 0, 150, 50);
    CountingFrame frame(nullptr, held.get());
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(held->Frame(), &frame);
    EXPECT_TRUE(GrabWindow(*held, image));
    EXPECT_GE(frame.updates, 1);
}

}  // namespace
