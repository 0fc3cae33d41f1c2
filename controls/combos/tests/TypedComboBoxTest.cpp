/*
 * Checks a combo box that keeps an integer or enumeration value beside each of its items. Each
 * test builds a dialog from an in-memory template, attaches the list to the template's combo by
 * id, and creates the dialog before adding items. Values are then read by index or through the
 * selection, including indexes and values that do not exist.
 */
#include "controls/combos/TypedComboBox.h"

#include <gtest/gtest.h>

#include "platform/ui/Dialog.h"

namespace {

// The numbers differ from the item positions, so mixing up an index and a value would show.
enum class Shade : int32_t { kRed = 3, kGreen = 7, kBlue = 11 };

constexpr int kList = 10;

const DialogTemplate& ListTemplate()
{
    // The template is static because dialogs are given its address. The combo style has no
    // CBS_SORT, so items stay in the order they are added and their indexes are predictable.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.cx = 100, dialog.cy = 40;
        dialog.items.push_back(DialogItem(u"COMBOBOX", kList, u"", 5, 5, 80, 13, WS_TABSTOP | CBS_DROPDOWNLIST));
        return dialog;
    }();
    return made;
}

TEST(TypedComboBox, ValuesFollowTheirItemsPastTheFirstCapacity)
{
    TDialog dialog(nullptr, TResId(u"TypedList"), &ListTemplate(), NoAutoDelete);
    Kel::TypedComboBoxBase list(&dialog, kList);
    ASSERT_TRUE(dialog.Create());
    // Twenty items outgrow the capacity of 8 that the other test sees with three items, so the
    // values must survive the growth. Item 17 holds 100 + 17 * 3 = 151; 101 falls between two
    // steps and belongs to no item.
    for (int32_t i = 0; i < 20; ++i) {
        const std::u16string text(1, char16_t(u'a' + i));
        list.AddItemValue(100 + i * 3, text.c_str());
    }
    EXPECT_EQ(list.GetCount(), 20);
    EXPECT_GE(list.ValueCapacity(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(list.ValueAt(i), 100 + i * 3) << i;
    EXPECT_EQ(list.ValueAt(20, -1), -1);
    EXPECT_EQ(list.ValueAt(-1, -1), -1);
    EXPECT_TRUE(list.SelectValue(100 + 17 * 3));
    EXPECT_EQ(list.GetSelIndex(), 17);
    EXPECT_EQ(list.SelectedValue(), 151);
    // A value no item has leaves the selection as it was.
    EXPECT_FALSE(list.SelectValue(101));
    EXPECT_EQ(list.GetSelIndex(), 17);
    dialog.Destroy();
}

TEST(TypedComboBox, TheTypedFaceReadsItsEnumeration)
{
    TDialog dialog(nullptr, TResId(u"TypedList"), &ListTemplate(), NoAutoDelete);
    Kel::TypedComboBox<Shade> list(&dialog, kList);
    ASSERT_TRUE(dialog.Create());
    list.AddItemValue(Shade::kBlue, u"blue");
    list.AddItemValue(Shade::kRed, u"red");
    list.AddItemValue(Shade::kGreen, u"green");
    EXPECT_EQ(list.ValueCapacity(), 8);
    ASSERT_TRUE(list.SelectValue(Shade::kRed));
    EXPECT_EQ(list.GetSelIndex(), 1);
    EXPECT_EQ(list.SelectedValue(), Shade::kRed);
    EXPECT_EQ(list.ValueAt(0), Shade::kBlue);
    dialog.Destroy();
}

} // namespace
