/*
 * Checks the fixed tables of front-end settings and the containers that hold them. Label tables
 * are read entry by entry up to a record with code 0, and the same tables are then handed to
 * option lists and to a holder built from a descriptor table. The tests pin codes, flags, value
 * order and exact label text, because a choice is found by its code and value and shown by its
 * label.
 */
#include "hardware/unit/FrontEndChoices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using C = QuickSetCode;
namespace FC = FrontEndChoices;

// The entries of a label table before its terminator.
std::vector<OptionLabel> Entries(const OptionLabel* table)
{
    std::vector<OptionLabel> entries;
    // The code alone ends the walk, since value 0 is a real choice: L4 starts with one. A table
    // with no code-zero record would be read past its end.
    for (; table->record.Code() != 0; ++table)
        entries.push_back(*table);
    return entries;
}

std::vector<int32_t> Keys(const OptionsContainer& container)
{
    std::vector<int32_t> keys;
    for (const OptionLabelList& option : container.Options())
        keys.push_back(option.Key());
    return keys;
}

// A holder of options that takes no records.
class Holder final : public OptionsContainer {
public:
    using OptionsContainer::OptionsContainer;
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
};

TEST(FrontEndChoices, FullScaleFollowsTheOneTwoFiveSequence)
{
    // Each index is one step down from 500, through 200, 100, 50 and 20 to 10 at index 5. Nine
    // steps further, at 14, is three decades lower, 10e-3. Index 32 is the last, and the indices
    // on either side of the range give 0.
    EXPECT_DOUBLE_EQ(FC::FullScale(0), 500.0);
    EXPECT_DOUBLE_EQ(FC::FullScale(5), 10.0);
    EXPECT_DOUBLE_EQ(FC::FullScale(14), 10e-3);
    EXPECT_DOUBLE_EQ(FC::FullScale(29), 100e-9);
    EXPECT_DOUBLE_EQ(FC::FullScale(32), 10e-9);
    EXPECT_EQ(FC::FullScale(-1), 0.0);
    EXPECT_EQ(FC::FullScale(33), 0.0);
    // Three steps are a factor of ten everywhere.
    for (int32_t i = 0; i + 3 < FC::kFullScaleCount; ++i)
        EXPECT_NEAR(FC::FullScale(i) / FC::FullScale(i + 3), 10.0, 1e-9) << i;
}

TEST(FrontEndChoices, EveryTableHoldsOneCodeWithItsFlagsAndEndsWithCodeZero)
{
    // The first and last fields are the values of the end entries in table order, not the least
    // and greatest: L1 runs down from 2000 to 1, while L4 starts at 0.
    struct Table {
        const char* name;
        const OptionLabel* table;
        int32_t code;
        uint16_t flags;
        size_t count;
        double first;
        double last;
    };
    // Filter ends are written as floats because the comparison is exact. 0.1F widened to double
    // differs from the double 0.1, so a plain 0.1 here would not match.
    const Table tables[] = {
        {"R1", FC::R1(), 4, 0x0A, 12, 10, 21},  {"R2", FC::R2(), 4, 0x0A, 13, 10, 22},
        {"R3", FC::R3(), 4, 0x0A, 14, 6, 19},   {"R4", FC::R4(), 4, 0x0A, 5, 9, 13},
        {"R5", FC::R5(), 4, 0x0A, 12, 5, 16},   {"R6", FC::R6(), 4, 0x0A, 14, 11, 24},
        {"R7", FC::R7(), 4, 0x0A, 11, 12, 22},  {"R8", FC::R8(), 4, 0x0A, 11, 11, 21},
        {"R9", FC::R9(), 4, 0x0A, 6, 17, 22},   {"L1", FC::L1(), 46, 0x22, 8, 2000, 1},
        {"L2", FC::L2(), 46, 0x22, 7, 100, 1},  {"L3", FC::L3(), 46, 0x22, 8, 2000, 1},
        {"L4", FC::L4(), 46, 0x22, 4, 0, 1},    {"L5", FC::L5(), 46, 0x22, 3, 100, 1},
        {"L6", FC::L6(), 46, 0x22, 13, 10000, 1}, {"L7", FC::L7(), 46, 0x22, 3, 15000, 250},
        {"L8", FC::L8(), 46, 0x22, 6, 5000, 50}, {"L9", FC::L9(), 46, 0x22, 7, 5000, 50},
        {"L10", FC::L10(), 46, 0x22, 8, 5000, 20}, {"L11", FC::L11(), 46, 0x22, 5, 120, 3},
        {"L12", FC::L12(), 46, 0x22, 3, 5000, 1000}, {"H1", FC::H1(), 70, 0x22, 2, 0, 0.1F},
        {"H2", FC::H2(), 70, 0x22, 2, 0, 0.3F}, {"H3", FC::H3(), 70, 0x22, 4, 1, 0},
        {"H4", FC::H4(), 70, 0x22, 5, 100, 0},  {"H5", FC::H5(), 70, 0x22, 5, 10, 0.1F},
        {"H6", FC::H6(), 70, 0x22, 4, 10, 0.1F}, {"H7", FC::H7(), 70, 0x22, 6, 10, 0.02F},
        {"H8", FC::H8(), 70, 0x22, 4, static_cast<float>(100.0 / 3), 1}, {"H9", FC::H9(), 70, 0x22, 3, 500, 100},
        {"M1", FC::M1(), 11, 0x02, 3, 1, 3},    {"S1", FC::S1(), 12, 0x02, 2, 1, 2},
        {"S2", FC::S2(), 13, 0x02, 2, 1, 2},
    };
    for (const Table& t : tables) {
        const std::vector<OptionLabel> entries = Entries(t.table);
        // The count has to be right before front, back and the entry at t.count are used below.
        // ASSERT leaves the whole test, so tables after the first one with a wrong count are not
        // examined.
        ASSERT_EQ(entries.size(), t.count) << t.name;
        for (const OptionLabel& entry : entries) {
            EXPECT_EQ(entry.record.Code(), t.code) << t.name;
            EXPECT_EQ(entry.record.flags, t.flags) << t.name;
            EXPECT_FALSE(entry.label.IsEmpty()) << t.name;
        }
        EXPECT_EQ(entries.front().record.GetValue(), t.first) << t.name;
        EXPECT_EQ(entries.back().record.GetValue(), t.last) << t.name;
        const OptionLabel& end = t.table[t.count];
        EXPECT_EQ(end.record.Code(), 0) << t.name;
        EXPECT_EQ(end.record.flags, 0) << t.name;
        EXPECT_EQ(end.record.value, 0u) << t.name;
        EXPECT_TRUE(end.label.IsEmpty()) << t.name;
    }
}

TEST(FrontEndChoices, LabelsKeepTheirBlanksAndShowMicroForU)
{
    const std::vector<OptionLabel> l9 = Entries(FC::L9());
    EXPECT_EQ(l9[3].label, Kel::String(u"500 Hz "));
    EXPECT_FALSE(l9[3].label == Kel::String(u"500 Hz"));
    EXPECT_EQ(Entries(FC::H8())[0].label, Kel::String(u"0.03 s "));
    // R1 starts at full-scale index 10, so its ninth entry stands for index 18: 10e-3 at index 14,
    // then 5e-3, 2e-3, 1e-3 and 500e-6.
    EXPECT_EQ(Entries(FC::R1())[8].label, Kel::String(u"500 \u00B5V"));
    EXPECT_EQ(Entries(FC::R5())[0].label, Kel::String(u"10 V"));
    EXPECT_EQ(Entries(FC::L7())[1].label, Kel::String(u"2.5 kHz"));
    // The string-table texts stand where the tables want them.
    EXPECT_EQ(Entries(FC::H1())[0].label, Kel::String(u"DC"));
    EXPECT_EQ(Entries(FC::H3())[3].label, Kel::String(u"DC"));
    EXPECT_EQ(Entries(FC::M1())[2].label, Kel::String(u"None"));
    EXPECT_EQ(Entries(FC::L3())[0].label, Kel::String(u"Off"));
    EXPECT_EQ(Entries(FC::S1())[0].label, Kel::String(u"On"));
    EXPECT_EQ(Entries(FC::S2())[1].label, Kel::String(u"Off"));
    // Filter values are the nearest floats.
    EXPECT_EQ(Entries(FC::H8())[2].record.FloatValue(), static_cast<float>(10.0 / 3));
    EXPECT_EQ(Entries(FC::H4())[3].record.FloatValue(), 0.03F);
}

TEST(OptionLabel, OnlyAFirstUAfterABlankBecomesTheMicroSign)
{
    const QuickSetCode record(C::StimPulseWidthUs, 0, 1);
    EXPECT_EQ(OptionLabel(u"250 us", record).label, Kel::String(u"250 \u00B5s"));
    // The first u here is the one in Pause, which follows a letter. That settles the matter, and
    // the later u after the blank is left alone.
    EXPECT_EQ(OptionLabel(u"Pause 250 us", record).label, Kel::String(u"Pause 250 us"));
    EXPECT_EQ(OptionLabel(u"u", record).label, Kel::String(u"u"));
}

TEST(OptionLabelList, AValueOfZeroIsAnEntryAndOnlyCodeZeroEndsTheTable)
{
    const OptionLabelList l4(FC::L4());
    EXPECT_EQ(l4.Key(), C::InputLowPassKnee);
    ASSERT_EQ(l4.Count(), 4);
    EXPECT_EQ(l4[0].record.GetValue(), 0.0);
    EXPECT_EQ(l4[3].label, Kel::String(u"1 Hz"));
    const OptionLabelList h1(FC::H1());
    EXPECT_EQ(h1.Key(), C::InputHighPassKnee);
    EXPECT_EQ(h1.Count(), 2);
    EXPECT_EQ(OptionLabelList().Key(), 0);
}

TEST(OptionsContainer, StartsFromADescriptorTableAndReplacesInPlaceOrAppends)
{
    EXPECT_EQ(Keys(Holder(FC::D2())), (std::vector<int32_t>{4, 11, 46, 70, 13, 12}));

    Holder strain(FC::D1());
    EXPECT_EQ(Keys(strain), (std::vector<int32_t>{4, 46, 70}));
    // Code 11 is not among the strain options yet, so it goes to the end. L2 below has code 46,
    // which is present, and takes over the second place without moving the others.
    strain.SetOption(FC::M1());
    EXPECT_EQ(Keys(strain), (std::vector<int32_t>{4, 46, 70, 11}));
    strain.SetOption(FC::L2());
    EXPECT_EQ(Keys(strain), (std::vector<int32_t>{4, 46, 70, 11}));
    const OptionLabelList* lowPass = strain.FindOption(C::InputLowPassKnee);
    ASSERT_NE(lowPass, nullptr);
    EXPECT_EQ(lowPass->Count(), 7);
    // The result points at the element inside the container, not at a copy, so it is used before
    // the list is changed again.
    EXPECT_EQ(lowPass, &strain.Options()[1]);

    // The table itself is never changed by a copy's changes.
    EXPECT_EQ(FC::D1()[1].Count(), 3);

    strain.SetOption(FC::R5());
    // Removing 70 closes the gap, so 11 moves up from the fourth place to the third, while 4 keeps
    // the first after its replacement by R5.
    strain.RemoveOption(C::InputHighPassKnee);
    EXPECT_EQ(Keys(strain), (std::vector<int32_t>{4, 46, 11}));
    EXPECT_EQ(strain.FindOption(C::InputHighPassKnee), nullptr);
    EXPECT_FALSE(strain.FindOptionEntry(C::InputHighPassKnee).Found());
    EXPECT_TRUE(strain.FindOptionEntry(C::MainsNotch).Found());
}

TEST(OptionsContainer, ChoicesAreFoundByCodeAndValue)
{
    const Holder bio(FC::D2());
    const QuickSetCode sixty(C::MainsNotch, 2, 2);
    EXPECT_TRUE(bio.HasChoice(sixty));
    EXPECT_EQ(bio.LabelFor(sixty), Kel::String(u"60 Hz"));
    // Code and value must both match: value 4 is outside the mains choices 1 to 3, and the next
    // line asks for a code the container does not hold.
    EXPECT_FALSE(bio.HasChoice(QuickSetCode(C::MainsNotch, 2, 4)));
    EXPECT_FALSE(bio.HasChoice(QuickSetCode(C::EEGMode + 100, 2, 1)));
    EXPECT_TRUE(bio.LabelFor(QuickSetCode(C::MainsNotch, 2, 4)).IsEmpty());
    EXPECT_TRUE(bio.HasChoice(QuickSetCode::FromFloat(C::InputHighPassKnee, 0x22, 0.01F)));
}

TEST(FrontEndChoices, ThePodGlossaryExpandsCodes128To255)
{
    // Code 128 lies in the range yet has an empty text. A code such as 143 comes back as its
    // number between angle marks, and codes just outside 128 to 255 give an empty text.
    EXPECT_TRUE(FC::PodGlossary(128).IsEmpty());
    EXPECT_EQ(FC::PodGlossary(129), Kel::String(u"Pod"));
    EXPECT_EQ(FC::PodGlossary(130), Kel::String(u"\u00B5"));
    EXPECT_EQ(FC::PodGlossary(140), Kel::String(u"Kelvane"));
    EXPECT_EQ(FC::PodGlossary(141), Kel::String(u"\u00B0C"));
    EXPECT_EQ(FC::PodGlossary(142), Kel::String(u"\u0394"));
    EXPECT_EQ(FC::PodGlossary(143), Kel::String(u">143<"));
    EXPECT_EQ(FC::PodGlossary(177), Kel::String(u">177<"));
    EXPECT_EQ(FC::PodGlossary(255), Kel::String(u">255<"));
    EXPECT_TRUE(FC::PodGlossary(127).IsEmpty());
    EXPECT_TRUE(FC::PodGlossary(256).IsEmpty());
}

} // namespace
