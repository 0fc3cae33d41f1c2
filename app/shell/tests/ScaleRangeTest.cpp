/*
 * Runs the range dialog against a fake scale window and checks its labels, its prefilled fields
 * and what OK does with the typed numbers. The fake answers from plain members and records each
 * CheckRange and SetEnds call, so a test can tell a range refused by the dialog itself from one
 * refused by the scale. The fixture collects message boxes for the tests to count and read. Each
 * test creates its parent window first, opens the dialog on it, and reads a null dialog handle
 * after a click on OK as proof that the dialog closed.
 */
#include "app/shell/ScaleRange.h"

#include "app/shell/tests/DialogTestSupport.h"

namespace {

using dialog_test::Click;
using dialog_test::Item;
using dialog_test::MessageBoxes;

// A drag scale as the recording window has one: a window with the scale's face.
class FakeScale final : public TWindow, public DragScaleFace {
public:
    FakeScale(bool vertical, uint32_t flags) : TWindow(static_cast<TWindow*>(nullptr), u"scale"), m_vertical(vertical), m_flags(flags) {}

    // The ends have different signs and only one has a fraction, so swapped fields show up at
    // once: a vertical scale lists A first, a horizontal one lists B first.
    double a = 1.5;
    double b = -2.0;
    // Clearing this makes CheckRange refuse, which lets a test reach the refusal that comes after
    // the dialog's own order check.
    bool accept = true;
    // Kept apart from `set` because a range can be checked and still not be applied.
    std::vector<std::pair<double, double>> checked;
    std::vector<std::pair<double, double>> set;

    double GetEndA() const override { return a; }
    double GetEndB() const override { return b; }
    double GetLowestValue() const override { return -100; }
    double GetHighestValue() const override { return 100; }
    bool IsVertical() const override { return m_vertical; }
    uint32_t GetScaleFlags() const override { return m_flags; }
    Kel::String GetUnits() const override { return Kel::String(u"mV"); }
    bool CheckRange(double first, double second, Kel::String& message) override
    {
        checked.emplace_back(first, second);
        // The text is filled in on refusal only; the dialog is expected to show it word for word.
        if (!accept)
            message = u"The scale cannot show that range.";
        return accept;
    }
    void SetEnds(double first, double second) override { set.emplace_back(first, second); }

private:
    bool m_vertical;
    uint32_t m_flags;
};

class ScaleRangeTest : public testing::Test {
protected:
    // Runs before the test body, so it is in force before a dialog or message box appears.
    ScaleRangeTest() { dialog_test::UseOemNames(); }

    MessageBoxes boxes;
};

TEST_F(ScaleRangeTest, AnAscendingVerticalScaleRefusesAnUpperValueBelowTheLowerOne)
{
    FakeScale scale(true, kDragScaleAscending);
    ASSERT_TRUE(scale.Create());
    ScaleRange dialog(&scale);
    ASSERT_TRUE(dialog_test::Open(dialog));
    dialog_test::Grab(dialog.GetHandle(), "scale-range");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstLabel)), u"Upper limit:");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kSecondLabel)), u"Lower limit:");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstValue)), u"1.5");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kSecondValue)), u"-2");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstUnits)), u"mV");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kSecondUnits)), u"mV");

    // An upper limit of 10 under a lower limit of 20 breaks the ascending order, so the dialog
    // refuses on its own and `checked` must stay empty.
    SetWindowText(Item(dialog, ScaleRange::kFirstValue), u"10");
    SetWindowText(Item(dialog, ScaleRange::kSecondValue), u"20");
    Click(Item(dialog, IDOK));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"This scale needs the upper limit to be above the lower limit.");
    EXPECT_EQ(boxes.shown[0].caption, u"Kymar");
    EXPECT_TRUE(dialog.GetHandle()) << "the dialog stays open";
    EXPECT_TRUE(scale.checked.empty());

    // Equal values pass on to the scale's own check; its refusal is shown with its text.
    SetWindowText(Item(dialog, ScaleRange::kFirstValue), u"20");
    scale.accept = false;
    Click(Item(dialog, IDOK));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, u"The scale cannot show that range.");
    EXPECT_TRUE(dialog.GetHandle());
    scale.accept = true;
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    // Both clicks with 20 and 20 asked the scale, but only the accepted one reached SetEnds.
    EXPECT_EQ(scale.checked, (std::vector<std::pair<double, double>>{{20, 20}, {20, 20}}));
    EXPECT_EQ(scale.set, (std::vector<std::pair<double, double>>{{20, 20}}));
}

TEST_F(ScaleRangeTest, AHorizontalScaleShowsItsSecondEndAsTheRightValue)
{
    FakeScale scale(false, kDragScaleAscending);
    ASSERT_TRUE(scale.Create());
    ScaleRange dialog(&scale);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstLabel)), u"Right:");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kSecondLabel)), u"Left:");
    // The first field is the right value, which is end B, so -2 stands there and A's 1.5 in the
    // second.
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstValue)), u"-2");
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kSecondValue)), u"1.5");

    // Right 1 below left 5 is refused, with the message worded for a horizontal scale; 5 and 1
    // then pass.
    SetWindowText(Item(dialog, ScaleRange::kFirstValue), u"1");
    SetWindowText(Item(dialog, ScaleRange::kSecondValue), u"5");
    Click(Item(dialog, IDOK));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"This scale needs the right value to be above the left value.");

    SetWindowText(Item(dialog, ScaleRange::kFirstValue), u"5");
    SetWindowText(Item(dialog, ScaleRange::kSecondValue), u"1");
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    // Handed back as (A, B) = (left, right).
    EXPECT_EQ(scale.set, (std::vector<std::pair<double, double>>{{1, 5}}));
}

TEST_F(ScaleRangeTest, WithoutADragScaleNothingIsFilledInAndAnEmptyErrorShowsTheInvalidRangeText)
{
    // A window without DragScaleFace gives the dialog no ends, labels or units to read.
    TWindow plain(static_cast<TWindow*>(nullptr), u"plain");
    ASSERT_TRUE(plain.Create());
    // The template is found by its name in any case.
    ScaleRange dialog(&plain, TResId(u"scalerange"));
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(GetWindowText(Item(dialog, ScaleRange::kFirstValue)), u"");
    dialog.ShowRangeError(Kel::String());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"The range is not valid.");
    // Compared for equality because the exclamation icon's bits overlap those of other icons; a
    // nonzero result would not prove this one.
    EXPECT_EQ(boxes.shown[0].style & MB_ICONEXCLAMATION, UINT(MB_ICONEXCLAMATION));
    // With no scale to ask or to set, OK simply closes the dialog.
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
}

}  // namespace
