/*
 * Drives the menu-like combo and its check-box variant through real windows, sending them keys,
 * clicks, text queries and draw requests, and compares the answers with fixed results. Most tests
 * start the same way: the combo is constructed on a RecordingParent, the parent is created, and
 * then rows are added. A row index counts separators while a logical index skips them, and many
 * expected numbers rest on that difference. The drawing tests send one item's draw request to the
 * combo with a memory DC as the target, then judge the picture by single pixels and by counts of
 * system colours.
 */
#include "controls/combos/MenuCombo.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/controls/ControlMessages.h"

namespace {

// A parent that records the notifications of its children.
class RecordingParent : public TWindow {
public:
    RecordingParent() : TWindow(static_cast<TWindow*>(nullptr), u"parent") {}
    std::vector<UINT> codes;
    // Control notifications arrive with the control's window handle, whereas menu and accelerator
    // commands have none, so the handle test keeps the latter out of codes. The base class still
    // gets every call, so recording does not change how the parent behaves.
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override
    {
        if (control)
            codes.push_back(notifyCode);
        return TWindow::EvCommand(id, control, notifyCode);
    }
};

// MenuListKeyStart gives the row from which an ordinary one-row key step reaches the next real
// item, or -1 when there is none in that direction. From row 0 going down it answers 1, because 1
// + 1 is row 2, which is B; from row 2 going up it also answers 1, because 1 - 1 is row 0.
TEST(MenuComboTest, KeyStepsSkipSeparators)
{
    // Items A, separator, B, separator (last).
    std::set<int> separators{1, 3};
    auto isSeparator = [&](int i) { return separators.count(i) > 0; };
    struct Case {
        int current;
        bool down;
        int start;
    } const cases[] = {
        {0, true, 1},    // from A, the step from the separator lands on B
        {2, false, 1},   // from B up, to A
        {0, false, -1},  // nothing above A
        {2, true, -1},   // only a separator below B
    };
    for (const Case& c : cases)
        EXPECT_EQ(KelControls::MenuListKeyStart(c.current, 4, c.down, isSeparator), c.start) << c.current << c.down;
}

TEST(MenuComboTest, ArrowsAndLogicalSelection)
{
    RecordingParent parent;
    // The combo is constructed before the parent window exists and gets its own window when the
    // parent is created, so rows are added only after that.
    KelControls::MenuCombo combo(&parent, 101, 10, 10, 120, 200);
    ASSERT_TRUE(parent.Create());
    combo.AddString(u"A");
    EXPECT_EQ(combo.AddSeparator(), 1);
    combo.AddString(u"B");
    EXPECT_TRUE(combo.IsSeparator(1));
    EXPECT_FALSE(combo.IsSeparator(2));

    combo.SetSelIndex(0);
    combo.SendMessage(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(combo.GetSelIndex(), 2);
    // Row 2 is logical item 1, because the separator at row 1 is not counted. SetLogicalSelection
    // below makes the reverse trip and returns the row it selected.
    EXPECT_EQ(combo.GetLogicalSelection(), 1);
    combo.SendMessage(WM_KEYDOWN, VK_DOWN, 1);  // B is last
    EXPECT_EQ(combo.GetSelIndex(), 2);
    combo.SendMessage(WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(combo.GetSelIndex(), 0);
    combo.SendMessage(WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(combo.GetSelIndex(), 0);

    EXPECT_EQ(combo.SetLogicalSelection(1), 2);
    EXPECT_EQ(combo.GetSelIndex(), 2);
    // Just two rows can be chosen, so logical index 5 has no row; the call answers -1 and must
    // leave the selection alone.
    EXPECT_EQ(combo.SetLogicalSelection(5), -1);
    EXPECT_EQ(combo.GetSelIndex(), 2);  // unchanged

    combo.ClearList();
    // The separator marks have to go with the rows, or a refilled list would treat its new row 1
    // as a separator.
    EXPECT_FALSE(combo.IsSeparator(1));
    EXPECT_EQ(combo.GetCount(), 0);
}

class CheckBoxComboTest : public testing::Test {
protected:
    // The override is set first and LocaleInfo rebuilt after it, so that the rebuild picks up the
    // new separator. TearDown keeps the same order, which stops one test's separator from reaching
    // the next.
    void SetList(const char16_t* separator)
    {
        locale::UserLocale settings = locale::ClassicLocale();
        settings.listSeparator = separator;
        locale::SetUserLocaleOverride(settings);
        LocaleInfo::Rebuild();
    }
    void TearDown() override
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
};

TEST_F(CheckBoxComboTest, TicksJoinIntoTheTextAndNotifyEachTime)
{
    RecordingParent parent;
    KelControls::CheckBoxCombo combo(&parent, 102, 10, 10, 160, 200);
    ASSERT_TRUE(parent.Create());
    combo.AddString(u"A");
    combo.AddSeparator();
    combo.AddString(u"B");

    for (const char16_t* separator : {u",", u""}) {
        SetList(separator);
        // Unticking comes before the clear, so whatever notifications it causes are not counted
        // with those of the three clicks below. It also makes each pass start from an empty text.
        combo.CheckAll(false);
        parent.codes.clear();
        combo.ClickItem(0);
        combo.ClickItem(1);  // the separator ticks nothing
        combo.ClickItem(2);
        // Three clicks give two notifications, as the click on row 1 changes nothing.
        EXPECT_EQ(parent.codes, (std::vector<UINT>{EN_CHANGE, EN_CHANGE}));
        std::u16string expected = *separator ? u"A, B" : u"A; B";
        char16_t buffer[32] = {};
        EXPECT_EQ(combo.SendMessage(WM_GETTEXT, 32, LPARAM(buffer)), LRESULT(expected.size()));
        EXPECT_EQ(std::u16string(buffer), expected);
        EXPECT_EQ(combo.SendMessage(WM_GETTEXTLENGTH), LRESULT(expected.size()));
    }

    // A short buffer gets a cut, terminated text and nothing past its end.
    char16_t small[6];
    // The filler makes a write past the stated size visible: with a size of 3 the combo may store
    // two characters and the terminator, so small[3] must still hold '#'. The text is the one left
    // by the last pass of the loop.
    std::fill(std::begin(small), std::end(small), u'#');
    EXPECT_EQ(combo.SendMessage(WM_GETTEXT, 3, LPARAM(small)), 2);
    EXPECT_EQ(std::u16string(small), u"A;");
    EXPECT_EQ(small[3], u'#');
    EXPECT_EQ(combo.SendMessage(WM_GETTEXT, 0, 0), 0);
}

// The rows are All at 0, None at 1, a separator at 2, A at 3 and B at 4. All and None act as
// commands on the item rows and never hold a tick themselves, which is why row 0 stays unticked
// after it is clicked.
TEST_F(CheckBoxComboTest, AllAndNoneTickOnlyTheItemRows)
{
    SetList(u",");
    RecordingParent parent;
    KelControls::CheckBoxCombo combo(&parent, 103, 10, 10, 160, 200);
    ASSERT_TRUE(parent.Create());
    combo.AddAllNoneItems(true);
    combo.AddString(u"A");
    combo.AddString(u"B");
    EXPECT_EQ(combo.GetAllIndex(), 0);
    EXPECT_EQ(combo.GetNoneIndex(), 1);
    EXPECT_TRUE(combo.IsSeparator(2));
    EXPECT_EQ(combo.GetString(0), u"All");

    combo.ClickItem(combo.GetAllIndex());
    EXPECT_EQ(std::u16string(combo.GetDisplayText().c_str()), u"A, B");
    EXPECT_FALSE(combo.IsItemChecked(0));
    combo.ClickItem(combo.GetNoneIndex());
    EXPECT_TRUE(combo.GetDisplayText().IsEmpty());
    // Five rows exist, so row 9 is out of range and the call reports it with a negative result.
    EXPECT_LT(combo.SetItemChecked(9, true), 0);
}

}  // namespace

namespace {

// An item of the combo drawn into a picture, as the open list draws it.
WindowImage DrawnItem(KelControls::MenuCombo& combo, int index, UINT state)
{
    // The DC has exactly the size of the item rectangle, so picture coordinates are item
    // coordinates. The pixels are read back row by row, from left to right.
    TMemoryDC dc(120, 20);
    DRAWITEMSTRUCT info;
    info.CtlType = ODT_COMBOBOX;
    info.CtlID = UINT(combo.GetId());
    info.itemID = UINT(index);
    info.itemAction = ODA_DRAWENTIRE;
    info.itemState = state;
    info.hwndItem = combo.GetHandle();
    info.hDC = &dc;
    info.rcItem = TRect(0, 0, 120, 20);
    SendDrawItem(combo.GetHandle(), info);
    WindowImage image;
    image.width = 120;
    image.height = 20;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 120; ++x)
            image.pixels.push_back(dc.GetPixel(x, y));
    return image;
}

// Right and bottom are exclusive, as usual for a TRect, so a rectangle from 0 to 1 is one pixel
// wide. Each comparison adds 0 or 1.
int CountOf(const WindowImage& image, COLORREF colour, const TRect& within)
{
    int n = 0;
    for (int y = within.top; y < within.bottom; ++y)
        for (int x = within.left; x < within.right; ++x)
            n += image.At(x, y) == colour;
    return n;
}

TEST(MenuComboDrawingTest, ItemsSeparatorsAndHeadingsDrawAsAMenu)
{
    RecordingParent parent;
    KelControls::MenuCombo combo(&parent, 101, 10, 10, 120, 200);
    ASSERT_TRUE(parent.Create());
    combo.AddString(u"Alpha");
    combo.AddSeparator();
    combo.AddHeading(u"Group");
    const TRect all(0, 0, 120, 20);
    const COLORREF grey = RGB(192, 192, 192);

    WindowImage selected = DrawnItem(combo, 0, ODS_SELECTED);
    EXPECT_EQ(selected.At(1, 1), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_GT(CountOf(selected, GetSysColor(COLOR_HIGHLIGHTTEXT), all), 0);  // the text
    WindowImage plain = DrawnItem(combo, 0, 0);
    EXPECT_EQ(plain.At(1, 1), GetSysColor(COLOR_WINDOW));

    // The separator is drawn with the selected state on purpose: it must still show a grey line on
    // the plain window colour. The line covers x = 2 to 117, which is 116 pixels, so x = 1 is
    // background.
    WindowImage line = DrawnItem(combo, 1, ODS_SELECTED);
    EXPECT_EQ(CountOf(line, grey, all), 120 - 4);  // one pixel high, 2 pixels in from each side
    EXPECT_EQ(line.At(60, 10), grey);
    EXPECT_EQ(line.At(1, 10), GetSysColor(COLOR_WINDOW));

    // A heading never shows as selected.
    WindowImage heading = DrawnItem(combo, 2, ODS_SELECTED);
    EXPECT_EQ(CountOf(heading, GetSysColor(COLOR_HIGHLIGHT), all), 0);
    EXPECT_GT(CountOf(heading, GetSysColor(COLOR_WINDOWTEXT), all), 0);

    MEASUREITEMSTRUCT measure;
    measure.itemID = 0;
    // Starting from zero proves that the height comes from MeasureItem and not from an earlier
    // value.
    measure.itemHeight = 0;
    combo.MeasureItem(measure);
    EXPECT_GT(measure.itemHeight, 2u);
}

TEST(MenuComboDrawingTest, OnlyItemRowsOfTheCheckBoxComboCarryABox)
{
    RecordingParent parent;
    KelControls::CheckBoxCombo combo(&parent, 102, 10, 10, 120, 200);
    ASSERT_TRUE(parent.Create());
    combo.AddAllNoneItems();
    // The rows are taken from AddString instead of being written as numbers, so the checks do not
    // depend on how many rows AddAllNoneItems puts in front.
    int a = combo.AddString(u"A");
    int b = combo.AddString(u"B");
    combo.SetItemChecked(a, true);
    // The box's left edge lies at x = 0 of the item; the tick inside it.
    auto frameInk = [&](int index) {
        WindowImage image = DrawnItem(combo, index, 0);
        // This is the single pixel column x = 0 over y = 1 to 18, where the left edge of a box
        // would be.
        return CountOf(image, GetSysColor(COLOR_WINDOWFRAME), TRect(0, 1, 1, 19));
    };
    auto tickInk = [&](int index) {
        WindowImage image = DrawnItem(combo, index, 0);
        // The area spans x = 2 to 10 and y = 5 to 13. It leaves out the frame and the item's text,
        // which may share the tick's colour, so an unticked box must count 0 here.
        return CountOf(image, GetSysColor(COLOR_WINDOWTEXT), TRect(2, 5, 11, 14));  // inside the frame
    };
    EXPECT_EQ(frameInk(combo.GetAllIndex()), 0);
    EXPECT_EQ(frameInk(combo.GetNoneIndex()), 0);
    EXPECT_GT(frameInk(a), 0);
    EXPECT_GT(frameInk(b), 0);
    EXPECT_GT(tickInk(a), 0);
    EXPECT_EQ(tickInk(b), 0);
}

}  // namespace
