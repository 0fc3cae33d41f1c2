/*
 * Checks that a progress gadget's entries grow to reach the index being accessed while its bar
 * stays bound to entry 0, that setters report or flag changes, and that a bar takes its size from
 * the window's font.
 */
#include "controls/bars/ProgressGadget.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/ControlMessages.h"

namespace {

TEST(ProgressGadgetTest, EntriesExtendOnAccessAndTheBarKeepsEntryZero)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"host");
    TGadgetWindow window(&parent);
    auto* gadget = new Kel::ProgressGadget(window, 7, 10);
    window.Insert(*gadget);
    ASSERT_TRUE(parent.Create());
    EXPECT_EQ(gadget->GetEntryCount(), 1);
    EXPECT_TRUE(gadget->GetEntry(0).inUse);

    gadget->SetValue(40, 0);
    gadget->SetValue(77, 5);
    // Access to index 5 creates entries 0 to 5, six in all, yet storing a value there does not
    // mark the entry as in use.
    EXPECT_EQ(gadget->GetEntryCount(), 6);
    EXPECT_FALSE(gadget->GetEntry(5).inUse);
    EXPECT_EQ(gadget->GetEntry(5).value, 77);
    // The bar still shows entry 0, now at its new place in the grown array.
    EXPECT_EQ(gadget->GetBar().GetParameters(), &gadget->GetEntry(0));
    EXPECT_EQ(gadget->GetBar().GetValue(), 40);

    // A value beyond the range reaches the gauge as it is.
    gadget->SetRange(50, 0);
    gadget->SetValue(80, 0);
    EXPECT_EQ(gadget->GetEntry(0).value, 80);
    EXPECT_EQ(gadget->GetEntry(0).range, 50);
}

TEST(ProgressGadgetTest, ChangeFlags)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"host");
    TGadgetWindow window(&parent);
    // Here the gadget is a local and is not inserted into the window.
    Kel::ProgressGadget gadget(window, 7, 10);
    // The answer is 0 because the fraction stays 1.0, but the call still extends the entries to
    // three; 0.5 is a change and answers 1.
    EXPECT_EQ(gadget.SetFraction(1.0, 2), 0);  // new entries start at 1.0
    EXPECT_EQ(gadget.SetFraction(0.5, 2), 1);
    EXPECT_EQ(gadget.GetEntryCount(), 3);
    gadget.SetMode(Kel::ProgressParameters::kDefaultMode, 1);
    EXPECT_EQ(gadget.GetEntry(1).mode, 3);
    gadget.SetMode(1, 1);
    EXPECT_TRUE(gadget.GetEntry(1).modeChanged);
    EXPECT_EQ(gadget.GetEntry(1).mode, 1);
    const Kel::ProgressParameters fresh;
    EXPECT_EQ(fresh.range, 100);
    EXPECT_EQ(fresh.value, 0);
    EXPECT_TRUE(fresh.changed);
}

TEST(ProgressGadgetTest, BarIsSizedInCharactersOfTheFont)
{
    TWindow parent(static_cast<TWindow*>(nullptr), u"host");
    TGadgetWindow window(&parent);
    Kel::ProgressBar bar(window, 12);
    // With an average character width of 6, twelve characters make a bar 72 pixels wide.
    EXPECT_EQ(bar.Attr.W, window.GetFontAverageWidth() * 12);
    EXPECT_EQ(bar.Attr.H, window.GetFontHeight() + 2);
}

}  // namespace
