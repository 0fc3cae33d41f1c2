// What the recording tells about a channel: names, titles, the chain of calculations behind a
// computed channel and the information text of a channel in one segment.
#include <gtest/gtest.h>

#include <string>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/CalcFakes.h"
#include "app/data/units/UnitConversion.h"
#include "tabulon/Tabulon.h"

namespace {

using namespace Kymar;
using namespace Kymar::fakes;

// Takes over the reference the recording handed out, so callers release nothing. A null pointer
// gives an empty string, which means a check against empty text does not tell the two apart.
std::u16string Adopted(IAutoKelString* text)
{
    Kel::String held;
    if (text)
        held.AdoptInterface(text);
    return held.ToU16String();
}

class ChannelTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }

    // The class's calculation on the channel, reading the sources.
    Kel::COMPtr<FakeCalcClass> Calculate(int32_t channel, const char16_t* name, std::vector<CalcEnumSourceInfo> sources,
                                         const char16_t* description = u"")
    {
        // The names in the expected titles and chains come from this class object; the calculation
        // made from it is what the channel gets.
        auto calculationClass = Make<FakeCalcClass>(std::u16string(name));
        calculationClass->sources = std::move(sources);
        calculationClass->description = description;
        auto calculation = NamedCalc(calculationClass.get());
        EXPECT_EQ(r->SetChannelCalculation(channel, 0x40000002, static_cast<ICalculation*>(calculation.get())), S_OK);
        return calculationClass;
    }

    // The expected result is a parameter because a title can come with a failure: channel 7 gives
    // E_FAIL and still the text "Channel 8".
    std::u16string Title(int32_t channel, uint32_t flags, HRESULT expected = S_OK)
    {
        IAutoKelString* text = nullptr;
        EXPECT_EQ(r->GetChannelTitle(channel, flags, &text), expected) << channel;
        return Adopted(text);
    }

    // Expects success, so the refused segment number is tested by a direct call instead.
    std::u16string Info(int32_t segment, int32_t channel)
    {
        IAutoKelString* text = nullptr;
        EXPECT_EQ(r->GetChannelInfoText(0, segment, channel, 0, &text), S_OK);
        return Adopted(text);
    }

    Recording r{6};
};

TEST_F(ChannelTextTest, NamesAndTitles)
{
    r->SetChannelNameText(0, Kel::String(u"Pressure"));
    r->SetChannelNameText(1, Kel::String(u"Channel 2"));
    r->SetChannelNameText(2, Kel::String(u"Rate"));
    Calculate(2, u"Spike", {{0, 1}});
    struct Case {
        int32_t channel;
        uint32_t flags;
        std::u16string title;
        HRESULT result;
    };
    // Bit 31 of the flags puts the number in front, counted from 1, so index 0 gives "Ch1: ". Bit
    // 30 adds the calculation's name in parentheses and changes nothing for a channel without one.
    // Channel 2 with both bits gives "Ch3: Rate (Spike)".
    const Case cases[] = {
        {0, 0, u"Pressure", S_OK},
        {0, 0x80000000, u"Ch1: Pressure", S_OK},
        {1, 0x80000000, u"Channel 2", S_OK}, // its default name carries the number
        {2, 0xC0000000, u"Ch3: Rate (Spike)", S_OK},
        {0, 0x40000000, u"Pressure", S_OK},
        {7, 0x80000000, u"Channel 8", E_FAIL},
        {1000, 0x80000000, u"", E_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Title(c.channel, c.flags, c.result), c.title) << c.channel << " " << c.flags;

    IAutoKelString* name = nullptr;
    // Index 999 is the last with a default name, and its number is 999 + 1 = 1000. Both calls
    // fail, because the recording has no such channel, yet both set the name.
    EXPECT_EQ(r->GetChannelName(999, &name), E_FAIL);
    EXPECT_EQ(Adopted(name), u"Channel 1000");
    EXPECT_EQ(r->GetChannelName(1000, &name), E_FAIL);
    EXPECT_EQ(Adopted(name), u"") << "no default name from index 1000 on";
}

TEST_F(ChannelTextTest, TheChainFollowsOneSourceDownToARecordedChannel)
{
    r->SetChannelNameText(0, Kel::String(u"Pressure"));
    r->SetChannelNameText(1, Kel::String(u"Filtered"));
    // Channel 2 reads channel 1, which reads channel 0: a chain of two steps. Channel 3 has two
    // sources, and channel 4 brings its own description.
    Calculate(1, u"Filter", {{0, 0x40000000}});
    Calculate(2, u"Smooth", {{1, 0x40000000}});
    Calculate(3, u"Sum", {{0, 1}, {1, 2}});
    Calculate(4, u"Gain", {{0, 1}}, u"Gain x2");
    struct Case {
        int32_t channel;
        std::u16string text;
        int32_t index;
        int32_t depth;
    };
    // Each step is a line indented by two spaces per level, so the two steps from channel 2 end at
    // depth 2 with index 0, the recorded channel. Two sources stop the chain with index -1. A
    // description replaces the "of" wording but the source is still found. Without a calculation
    // the text is empty and the depth stays 1.
    const Case cases[] = {
        {2, u"\n  Smooth of Filtered\n    Filter of Pressure", 0, 2},
        {3, u"\n  Sum of Pressure and other channels", -1, 1},
        {4, u"\n  Gain x2", 0, 1},
        {0, u"", -1, 1},
    };
    for (const Case& c : cases) {
        int32_t depth = 1;
        // 7 is none of the expected answers, so the call has to write the index even when it finds
        // no single source.
        int32_t index = 7;
        IAutoKelString* text = nullptr;
        EXPECT_EQ(r->GetCalcChainText(c.channel, &depth, &text, &index), S_OK);
        EXPECT_EQ(Adopted(text), c.text) << c.channel;
        EXPECT_EQ(index, c.index) << c.channel;
        EXPECT_EQ(depth, c.depth) << c.channel;
    }
}

TEST_F(ChannelTextTest, InformationTextsDescribeTheBlocksOfTheSegment)
{
    // Only the first segment starts a record, so both belong to the same one.
    r->AppendSegment(recording_test::SegmentOf(1000, 1, 0, kRecordStart));
    r->AppendSegment(recording_test::SegmentOf(1000, 1, 0, 0));
    r->RebuildSegmentInfo();
    r->SetChannelNameText(0, Kel::String(u"Pressure"));
    Calculate(1, u"Filter", {{0, 1}});

    const std::u16string recorded = Info(0, 0);
    // A search backwards limited to position 0 is a test of how the text starts; the range's
    // figures are left open.
    EXPECT_EQ(recorded.rfind(u"Recorded data:\n  1000 samples per second\n  Range: ", 0), 0u);
    EXPECT_NE(recorded.find(u"\nBlock 1\n"), std::u16string::npos);
    // The count covers both segments of the record, 1000 + 1000, although only segment 0 was asked
    // about. The compared ending is 14 characters long.
    EXPECT_EQ(recorded.substr(recorded.size() - 14), u", 2000 samples");

    // The computed channel: its chain, then the recorded channel it ends at, one level deeper.
    const std::u16string computed = Info(1, 1);
    EXPECT_EQ(computed.rfind(u"Computed data:\n  Filter of Pressure\n    1000 samples per second\n", 0), 0u);
    EXPECT_EQ(computed.find(u"Recorded data"), std::u16string::npos);

    // A channel with neither block: the block line in a stored segment, off while recording.
    EXPECT_EQ(Info(0, 5).rfind(u"Block 1\n", 0), 0u);
    EXPECT_EQ(Info(static_cast<int32_t>(kTemplateSegment), 5), u"Off");
    IAutoKelString* text = nullptr;
    // Only segments 0 and 1 exist. The refusal leaves the text pointer null, so there is nothing
    // to release.
    EXPECT_EQ(r->GetChannelInfoText(0, 9, 0, 0, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
}

TEST_F(ChannelTextTest, ASettingsElementIsShownThroughTheSettingsFormatter)
{
    AllChanRef segment = recording_test::SegmentOf(100, 1, 0, kRecordStart);
    const Kel::String element(u"<Range>5</Range>");
    segment->At(0)->m_settings =
        RefCountPtr<DataSettings::SettingsRep>(new DataSettings::SettingsRep(Kel::String(u"<Range>5</Range>")));
    r->AppendSegment(segment);
    r->RebuildSegmentInfo();
    const std::u16string text = Info(0, 0);
    // The expected text comes from the formatter itself, so this test holds the place of the
    // settings in the information text, not their wording.
    const Kel::String shown = GetXMLSettingsNodeTextString(element, 0, 0x80000000ul, Kel::String(u"  "), Kel::String(u"  "));
    // With an empty text the comparison below would check the heading alone.
    ASSERT_FALSE(shown.IsEmpty());
    EXPECT_EQ(text.rfind(u"Recorded data:\n" + shown.ToU16String(), 0), 0u);
    // The settings stand in place of the sample rate line, not beside it.
    EXPECT_EQ(text.find(u"samples per second"), std::u16string::npos);
}

} // namespace
