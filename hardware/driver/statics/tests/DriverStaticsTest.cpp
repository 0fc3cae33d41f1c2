/*
 * Checks the shared words, choice lists, error texts and run records that DriverStatics hands out.
 * A small options container is loaded with one processor's low-pass list and asked for its
 * choices, so the lists are tested through the container as well as directly. The statics live as
 * long as the process, so the last test's checks for empty records depend on no earlier test
 * having written to them.
 */
#include "hardware/driver/statics/DriverStatics.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hardware/driver/resources/DriverTexts.h"

namespace {

namespace DS = DriverStatics;
using C = QuickSetCode;

// An input that offers its unit's low-pass list.
class Input final : public OptionsContainer {
public:
    explicit Input(std::string_view processor) { SetOption(DS::LowPassChoices(processor)); }
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
};

// Reduces each choice to its float value in list order, so one comparison checks values, order and
// length together.
std::vector<float> Corners(const OptionChoiceList& choices)
{
    std::vector<float> corners;
    for (const OptionChoice& choice : choices)
        corners.push_back(choice.record.FloatValue());
    return corners;
}

TEST(DriverStatics, EachProcessorHasItsLowPassListStartingWithOff)
{
    const OptionChoiceList mc = Input(DS::kMC68340).ListChoices(C::InputLowPassKnee);
    EXPECT_EQ(Corners(mc), (std::vector<float>{0, 20000, 10000, 5000, 2000, 1000, 200, 100, 50, 20, 10, 5, 2, 1}));
    const OptionChoiceList other = Input("MC68020").ListChoices(C::InputLowPassKnee);
    EXPECT_EQ(Corners(other), (std::vector<float>{0, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1}));
    for (const OptionChoiceList* list : {&mc, &other}) {
        EXPECT_EQ(list->front().label, DS::OffWord());
        for (const OptionChoice& choice : *list) {
            EXPECT_EQ(choice.record.Code(), C::InputLowPassKnee);
            // The record must carry both flags that the header names, Physical and IsFloat, so the
            // combined value is compared.
            EXPECT_EQ(choice.record.flags, 34);
        }
    }
    // Off takes index 0, so 20, 10 and 5 kHz take 1, 2 and 3.
    EXPECT_EQ(mc[3].label, Kel::String(u"5 kHz"));
    EXPECT_EQ(DS::LowPassChoices(DS::kMC68340).Key(), C::InputLowPassKnee);
    // The tables end with the empty entry.
    const OptionLabel& end = DS::LowPassTable("other")[12];
    // This list has 12 choices at indexes 0 to 11, so index 12 is the end entry, which ListChoices
    // left out.
    EXPECT_EQ(end.record.Code(), 0);
    EXPECT_TRUE(end.label.IsEmpty());
    EXPECT_TRUE(Input("other").ListChoices(C::InputHighPassKnee).empty());
}

TEST(DriverStatics, TheOnOffChoicesAndSharedWordsComeFromTheStringTable)
{
    const std::vector<OptionLabel>& onOff = DS::OnOffChoices();
    ASSERT_EQ(onOff.size(), 3u);
    EXPECT_EQ(onOff[0].label, Kel::String(u"Off"));
    EXPECT_EQ(onOff[0].record.value, 0u);
    EXPECT_EQ(onOff[1].label, Kel::String(u"On"));
    EXPECT_EQ(onOff[1].record.value, 1u);
    EXPECT_TRUE(onOff[2].label.IsEmpty());
    EXPECT_EQ(DS::NoneWord(), Kel::String(u"None"));
    EXPECT_FALSE(DS::CountWord().IsEmpty());
    // Comparing addresses shows that both calls return the same object, not two equal copies.
    EXPECT_EQ(&DS::OffWord(), &DS::OffWord());
}

TEST(DriverStatics, TheLinksErrorTextsAreRunsOfTheStringTable)
{
    EXPECT_EQ(DS::ScsiErrorTexts().Count(), 9);
    EXPECT_EQ(DS::UsbErrorTexts().Count(), 4);
    EXPECT_EQ(DS::ConnectionErrorTexts().Count(), 15);
    // The last index is checked against the last id: nine texts with consecutive ids ending at
    // 19807 begin at 19799.
    EXPECT_EQ(DS::ScsiErrorTexts()[8], DriverText(19807));
    EXPECT_EQ(DS::UsbErrorTexts()[0], DriverText(19810));
    EXPECT_EQ(DS::ConnectionErrorTexts()[14], DriverText(19832));
    EXPECT_FALSE(DS::UsbErrorTexts()[3].IsEmpty());
}

TEST(DriverStatics, TheUnitListOwnsItsUnitsAndTheRunsRecordsStartEmpty)
{
    CIArray<DXGlobal>& units = DS::Units();
    EXPECT_EQ(&units, &DS::Units());
    EXPECT_EQ(units.Count(), 0);
    EXPECT_TRUE(units.OwnsItems());
    EXPECT_EQ(units.Step(), 2);

    EXPECT_EQ(DS::RunRecord().fields, (std::array<int32_t, 7>{}));
    EXPECT_EQ(DS::RunCounters().index, -1);
    EXPECT_EQ(DS::RunCounters().counters, (std::array<uint32_t, 3>{}));
    EXPECT_EQ(&DS::RunCounters(), &DS::RunCounters());
}

} // namespace
