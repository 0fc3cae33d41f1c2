// The split of the recording window's data area: channel rows and the two sections, shares
// kept through truncation, separator drags that push their neighbours, and resets.
#include "app/recording_window/panes/PaneLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Window.h"

namespace {

using namespace Kymar;

struct Rows {
    explicit Rows(int count, int height = 206) : layout(nullptr, count, 1, 0, 6, 0, 0, false)
    {
        layout.SetArea(TRect(0, 0, 300, height));
    }
    PaneLayout layout;
};

TEST(PaneLayout, RowsShareTheAreaWithoutDriftAndTheLastTakesTheRemainder)
{
    Rows two(2);
    EXPECT_EQ(two.layout.Sizes(), (std::vector<int>{100, 100}));
    EXPECT_EQ(two.layout.Separators()[0].rect, TRect(0, 100, 300, 106));
    EXPECT_EQ(two.layout.Starts()[1], 106);

    Rows three(3, 112);
    three.layout.SetPercentages({33.3f, 33.3f, 33.4f});
    EXPECT_EQ(three.layout.Sizes(), (std::vector<int>{33, 33, 34}));
    // A list of the wrong length is ignored.
    three.layout.SetPercentages({50.0f, 50.0f});
    EXPECT_EQ(three.layout.Sizes(), (std::vector<int>{33, 33, 34}));
    // Sizes, separators and margins always fill the area.
    int sum = 0;
    for (int size : three.layout.Sizes())
        sum += size;
    EXPECT_EQ(sum + 2 * 6, 112);
}

TEST(PaneLayout, NoChannelsGiveNoPanesAndNoSeparators)
{
    Rows none(0);
    EXPECT_TRUE(none.layout.Sizes().empty());
    EXPECT_TRUE(none.layout.Separators().empty());
    EXPECT_TRUE(none.layout.Passed().empty());
    EXPECT_GE(none.layout.RemainderPane(), 0);
    EXPECT_FALSE(none.layout.BeginDrag(TPoint(5, 5)));
    EXPECT_FALSE(none.layout.DragTo(TPoint(5, 50)));
    EXPECT_FALSE(none.layout.EndDrag());
    none.layout.SetCount(0);
    EXPECT_TRUE(none.layout.Sizes().empty());
}

TEST(PaneLayout, TheCollapsedLeftSectionPutsTheSplitBarAtTheAreasLeftEdge)
{
    PaneLayout sections(nullptr, 2, 0, -3, 5, 0, 3, true);
    sections.SetArea(TRect(0, 0, 400, 100));
    EXPECT_TRUE(sections.IsCollapsed(0));
    EXPECT_EQ(sections.Separators()[0].rect.left, 0);
    EXPECT_EQ(sections.Separators()[0].rect.right, 5);
    EXPECT_EQ(sections.Starts()[1], 5);
    EXPECT_EQ(sections.Starts()[1] + sections.Sizes()[1] - 1, 400 - 4);

    // A drag opens the left section; a double click on the bar collapses it again.
    ASSERT_TRUE(sections.BeginDrag(TPoint(2, 50)));
    sections.DragTo(TPoint(150, 50));
    ASSERT_TRUE(sections.EndDrag());
    EXPECT_FALSE(sections.IsCollapsed(0));
    EXPECT_EQ(sections.Separators()[0].rect.left, 148);
    EXPECT_TRUE(sections.ResetAt(TPoint(150, 50)));
    EXPECT_TRUE(sections.IsCollapsed(0));
    EXPECT_FALSE(sections.ResetAt(TPoint(300, 50)));
}

TEST(PaneLayout, DraggingASeparatorPastItsNeighboursPushesThemAlongAndCollapsesTheRowsBetween)
{
    // Five channels of 50 pixels: separators at 50, 106, 162 and 218.
    Rows five(5, 274);
    ASSERT_EQ(five.layout.Separators()[0].Start(), 50);
    ASSERT_EQ(five.layout.Separators()[2].Start(), 162);
    ASSERT_TRUE(five.layout.BeginDrag(TPoint(10, 52)));
    five.layout.DragTo(TPoint(10, 120));
    five.layout.DragTo(TPoint(10, 180));
    EXPECT_EQ(five.layout.Separators()[0].Start(), 178);
    EXPECT_EQ(five.layout.Separators()[1].Start(), 184);
    EXPECT_EQ(five.layout.Separators()[2].Start(), 190);
    EXPECT_EQ(five.layout.Separators()[3].Start(), 218) << "not reached";
    // Going back up leaves the pushed ones where they were pushed.
    five.layout.DragTo(TPoint(10, 100));
    EXPECT_EQ(five.layout.Separators()[0].Start(), 98);
    EXPECT_EQ(five.layout.Separators()[1].Start(), 184);
    EXPECT_EQ(five.layout.Passed()[2], 1);
    five.layout.DragTo(TPoint(10, 180));
    ASSERT_TRUE(five.layout.EndDrag());
    EXPECT_EQ(five.layout.Sizes()[1], 0);
    EXPECT_EQ(five.layout.Sizes()[2], 0);
    EXPECT_TRUE(five.layout.IsCollapsed(1));
    EXPECT_TRUE(five.layout.IsCollapsed(2));
    EXPECT_EQ(five.layout.Sizes()[0], 178);
    EXPECT_EQ(five.layout.Starts()[3], 196);

    // A drag that never moves changes nothing.
    const std::vector<int> before = five.layout.Sizes();
    ASSERT_TRUE(five.layout.BeginDrag(TPoint(10, 220)));
    EXPECT_FALSE(five.layout.EndDrag());
    EXPECT_EQ(five.layout.Sizes(), before);
    // The first separator cannot go above the area, nor the last below it.
    ASSERT_TRUE(five.layout.BeginDrag(TPoint(10, 180)));
    five.layout.DragTo(TPoint(10, -100));
    EXPECT_EQ(five.layout.Separators()[0].Start(), 0);
    five.layout.EndDrag();
    EXPECT_TRUE(five.layout.ResetAt(TPoint(10, 2)));
    EXPECT_EQ(five.layout.Sizes(), (std::vector<int>{50, 50, 50, 50, 50}));
}

} // namespace
