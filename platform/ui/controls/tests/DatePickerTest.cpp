// The date picker: dates set by the program read back without a notice, and a date the
// user picks reaches the parent.
#include <gtest/gtest.h>

#include <QDateEdit>

#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/internal/Native.h"

namespace {

// Stands in as the parent and keeps the code of each date-change notice in arrival order, so the
// test can tell none, one and several notices apart.
class DateHost : public TWindow {
public:
    DateHost() : TWindow(static_cast<TWindow*>(nullptr), u"dates")
    {
        Attr.Style = WS_OVERLAPPED | WS_CAPTION;
        Attr.X = 10, Attr.Y = 10, Attr.W = 300, Attr.H = 120;
    }
    std::vector<UINT> codes;
    LRESULT EvDateChange(NMHDR& header)
    {
        codes.push_back(header.code);
        return 0;
    }
    DECLARE_RESPONSE_TABLE(DateHost);
};

DEFINE_RESPONSE_TABLE1(DateHost, TWindow)
    EV_NOTIFY(42, DTN_DATETIMECHANGE, EvDateChange),
END_RESPONSE_TABLE;

TEST(DatePickerTest, ProgramDatesReadBackQuietlyAndAPickedDateTellsTheParent)
{
    DateHost host;
    // The id 42 must match the EV_NOTIFY entry in the response table, or the host would record
    // nothing.
    TDatePicker control(&host, 42, 5, 5, 150, 24);
    TDatePicker* picker = &control;
    ASSERT_TRUE(host.Create());
    picker->SetDate(2024, 2, 29);
    int year = 0, month = 0, day = 0;
    ASSERT_TRUE(picker->GetDate(year, month, day));
    EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({2024, 2, 29}));
    EXPECT_TRUE(host.codes.empty()) << "the program's own date is not announced";

    // No such day: the picker keeps its date.
    picker->SetDate(2023, 2, 29);
    picker->GetDate(year, month, day);
    EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({2024, 2, 29}));

    // The test changes the Qt widget behind the handle, because a change made there counts as the
    // user's, while one made through SetDate is the program's.
    auto* edit = qobject_cast<QDateEdit*>(ui_detail::Find(picker->GetHandle())->widget.data());
    ASSERT_NE(edit, nullptr);
    edit->setDate(QDate(2025, 7, 4));
    // Comparing the whole list asks for exactly one notice, so it also shows that the refused 29
    // February 2023 sent none.
    EXPECT_EQ(host.codes, std::vector<UINT>{DTN_DATETIMECHANGE});
    picker->GetDate(year, month, day);
    EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({2025, 7, 4}));
}

}  // namespace
