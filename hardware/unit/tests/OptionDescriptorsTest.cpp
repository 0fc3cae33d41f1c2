/*
 * Checks how a settings record is turned into text and into XML descriptors. Three forms of a
 * record are pinned: its directives, its units keyword and its value text, which for some codes
 * depends on up to two surrounding sets. The later tests run whole sets through an options
 * container, which leaves out records that do not matter in the set's input mode, and then check
 * how option lists are merged and removed. Expected strings are compared in full, so blanks and
 * commas count.
 */
#include "hardware/unit/OptionsContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"
#include "hardware/unit/QuickSetCodes.h"
#include "hardware/unit/UnitTexts.h"

namespace {

using C = QuickSetCode;

// The two sets are context for texts that depend on other records; either may be null, as in the
// many cases below that pass neither.
std::u16string Text(const QuickSetCode& record, const QuickSetCodes* set = nullptr,
                    const QuickSetCodes* other = nullptr)
{
    return QuickSetCode::ValueText(record, QuickSetCode::kDisplayText, set, other).ToU16String();
}

// Builds the expected number with the shared prefix formatter, so a case pins the quantity and its
// unit rather than the formatter's own digits and spacing.
std::u16string Eng(double x) { return FormatSIPrefixed(x).ToU16String(); }

QuickSetCodes EmptySet() { return QuickSetCodes(8, 8, QuickSetCodes::kChannelSetup); }

class OptionDescriptorsHolder : public OptionsContainer {
public:
    using OptionsContainer::OptionsContainer;
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
};

class SelfDescribing final : public OptionDescriptorsHolder {
public:
    // True says that the holder has described the set itself, which stops the general writer
    // before it adds a child.
    bool DescribeSetHook(ZXMLElement*, const QuickSetCodes&, const QuickSetCodes*) const override { return true; }
};

std::vector<std::string> ChildNames(const ZXMLElement& element)
{
    std::vector<std::string> names;
    for (const ZXMLElement* child : element.GetChildren())
        names.push_back(child->GetName());
    return names;
}

TEST(QuickSetCodeDirectives, FlagWordsComeFirstThenTheRulesOfTheCode)
{
    struct Case {
        QuickSetCode record;
        const char* directives;
    };
    // The flags 0x22 of the first record give Physical and IsFloat. The Pod number is the code
    // divided by 32: 0x8000 is 32768, giving 1024, and 0x8123 is 33059, giving 1033 with the
    // remainder dropped.
    const Case cases[] = {
        {QuickSetCode(C::PhysicalGainIndex, 0x22, 5),
         "Physical,IsFloat,Skip=0,Skip=1,SkipIf=FlowPressureXducer,SkipIf=PodPhysicalGain,"},
        {QuickSetCode(0x8000, 0, 0), "Pod=1024,SkipAlways,"},
        {QuickSetCode(0x8123, C::Transient, 0), "Transient,Pod=1033,SkipAlways,"},
        {QuickSetCode(C::StimPulseCount, 0, 1), "SkipIfNot=IcstRunMode"},
        {QuickSetCode(C::InputMode, 8, 1), "AffectsBaseUnits,Skip=0,Skip=1,ValTrans,"},
        {QuickSetCode(C::PosGrounded, 2, 2), "Physical,Skip=0,Skip=2,NoteIf=1,"},
        {QuickSetCode(C::NegGrounded, 2, 1), "Physical,Skip=0,Skip=1,SkipIf=PosGrounded,"},
        {QuickSetCode(C::IcstBeepOn, 0, 1), "SkipIfNot=IcstRunMode,Skip=0,Skip=2,"},
        {QuickSetCode(C::RateIntialBaseline, 0x41, 1), "Transient,AmpOnly,SkipAlways,"},
        {QuickSetCode(C::StimSetMarker, 0, 1), "SkipIfNot=StimRunMode,"},
        {QuickSetCode(C::SelectFrontEnd, 2, 0), "Physical,SkipAlways,NoteIf=0,"},
        {QuickSetCode(C::InputLowPassKnee, 0x22, 0), "Physical,IsFloat,Skip=<0.001,"},
        {QuickSetCode(C::InputHighPassKnee, 0x22, 0), "Physical,IsFloat,Skip=<0,"},
        {QuickSetCode(C::FlowPressureXducer, 2, 0), "Physical,Skip=0,NoteIf=12,"},
        {QuickSetCode(C::kSetAntiAlias, 2, 0), "Physical,SkipIf=0,"},
        {QuickSetCode(C::SpeedIndex, 8, 12), "AffectsBaseUnits,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickSetCode::Directives(c.record), c.directives) << c.record.Code();
}

TEST(QuickSetCodeDirectives, UnitsKeywordsNameTheUnitsOfTheirCodes)
{
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::InputMode, 0, 0)), "UnitsInputMode");
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::nsSpeed, 0, 0)), "UnitsSamplingRate");
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::DCRestoreMode, 0, 0)), "UnitsOnOff");
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::SetSampleInterval, 0, 0)), "UnitsSeconds");
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::InputHighPassKnee, 0, 0)), "UnitsHighPass");
    // A code without units must give an empty string and not null, since a null would fail this
    // comparison.
    EXPECT_STREQ(QuickSetCode::UnitsKeyword(QuickSetCode(C::SetMainsFilter, 0, 0)), "");
}

TEST(QuickSetCodeText, ValuesReadAsTheUserKnowsThem)
{
    // The index is looked up and then confirmed exactly, because a case below expects it to read
    // the same as an nsSpeed interval of 1000.
    const int kiloHertz = FindRateIndex(1000.0);
    ASSERT_EQ(RateTableValue(kiloHertz), 1000.0);
    QuickSetCodes inputSet = EmptySet();
    inputSet.Set(QuickSetCode(C::PhysicalGainIndex, 10, 11));
    QuickSetCodes channelSet = EmptySet();
    channelSet.Set(QuickSetCode(C::RateTriggerHysterisis, 0, 0xFFFA)); // -6: half is -3
    // One ADC unit in volts: the factor is 1/32000, so the range value of step 11 corresponds to
    // 32000 units.
    const double scale = RangeStepValue(11) * 0.00003125;

    struct Case {
        QuickSetCode record;
        std::u16string text;
        const QuickSetCodes* set = nullptr;
        const QuickSetCodes* other = nullptr;
    };
    // An nsSpeed value is an interval in microseconds: 250 gives 1000000 / 250 = 4000 per second,
    // shown as 4 k/s, while 2000000 is two seconds per sample and 120000000 two minutes. The
    // trigger level 0xFFF6 is read as a signed 16-bit number, -10; taking away half the
    // hysteresis, -3, gives -7, which is shown in volts with its spread. Without the sets a level
    // stays in ADC units.
    const Case cases[] = {
        {QuickSetCode(C::nsSpeed, 0, 250), u"4 k/s"},
        {QuickSetCode(C::nsSpeed, 0, 2000000), Eng(2) + u"s/sample"},
        {QuickSetCode(C::nsSpeed, 0, 120000000), Eng(2) + u"min/sample"},
        {QuickSetCode(C::nsSpeed, 0, 0), u"0s/sample"},
        {QuickSetCode(C::SpeedIndex, 8, static_cast<uint32_t>(kiloHertz)), Text(QuickSetCode(C::nsSpeed, 0, 1000))},
        {QuickSetCode(C::nsSpeed, 0, 1000), Eng(1000) + u"/s"},
        {QuickSetCode(C::SpeedIndex, 8, 500), u"0s/sample"},
        {QuickSetCode(C::InputMode, 8, 20), u"RMSSmoothed"},
        {QuickSetCode(C::kSourceInput, 0, 3), u"4"},
        {QuickSetCode(C::PhysicalGainIndex, 10, 5), Eng(RangeStepValue(5)) + u"V"},
        {QuickSetCode(C::ChannelGainIndex, 8, 10060), u"10060"},
        {QuickSetCode(C::InputCoupling, 2, 1), u"On"},
        {QuickSetCode(C::IcstExtTri, 2, 2), u"Off"},
        {QuickSetCode(C::SetMainsFilter, 2, 7), u"Bad On/Off value"},
        {QuickSetCode(C::MainsNotch, 2, 4), u"Bad MainsNotch"},
        {QuickSetCode(C::MainsNotch, 2, 1), u"50Hz"},
        {QuickSetCode(C::TorvelGainIndex, 0, 0xAB), u"0xab"},
        {QuickSetCode(C::RateBaselineRate, 0, 255), UnitText(UnitTextIds::kOff).ToU16String()},
        {QuickSetCode(C::RateBaselineRate, 0, 0xFFFFFFFF), UnitText(UnitTextIds::kOff).ToU16String()},
        {QuickSetCode(C::RateBaselineRate, 0, 3), u"6"},
        {QuickSetCode(C::RateTriggerLevel, 0, 12), u"12ADC units"},
        {QuickSetCode(C::RateTriggerLevel, 0, 0xFFF6), Eng((-10 + 3) * scale) + u"V +/-" + Eng(-3 * scale) + u"V",
         &channelSet, &inputSet},
        {QuickSetCode(C::IntegralResetMode, 0, 2), u"Time Constant"},
        {QuickSetCode(C::IcstRunMode, 0, 1), u"free run"},
        {QuickSetCode(C::IcstRunMode, 0, 3), u""},
        {QuickSetCode(C::IcstCurrentuA, 0, 500), Eng(500e-6) + u"A"},
        {QuickSetCode(C::SetNumChannels, 0, 8), u"display channels 8"},
        {QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 0.0005F), u"off "},
        {QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 100.0F), Eng(100)},
        {QuickSetCode::FromFloat(C::InputHighPassKnee, 0x22, 0.5F), u"0.5 "},
        {QuickSetCode::FromFloat(C::InputHighPassKnee, 0x22, -20.0F), Eng(20)},
        {QuickSetCode(C::ElectrochemAmpCellMode, 0, 7), u"Galvanostat ConnectReal"},
        {QuickSetCode(C::ElectrochemAmpCellMode, 0, 1), u"Bad ElectrochemAmp cell mode"},
        {QuickSetCode(C::EnterSamplingDialog, 0, 0), u"Exiting"},
        {QuickSetCode(C::SelectFrontEnd, 2, 1), u"biopotential amplifier", nullptr, &inputSet},
        {QuickSetCode(C::TriggerInputMode, 0, 2), u"Bad TriggerInputMode value"},
        {QuickSetCode(C::FlowPressureXducer, 2, 13), u"x 10"},
        {QuickSetCode(C::FlowPressureXducer, 2, 16), u"Bad FlowPressure transducer"},
        {QuickSetCode(C::kSetAntiAlias, 2, 1), u"Anti-alias full "},
        {QuickSetCode::FromFloat(C::IntegralTimeConstant, 0x20, 2.5F), Eng(2.5)},
        {QuickSetCode(0x8001, 0, 1500), Eng(1500)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.record, c.set, c.other), c.text) << c.record.Code() << " " << c.record.value;

    // The same SelectFrontEnd record reads as a biopotential amplifier above, beside a set holding
    // a physical gain. A run mode in the second set turns it into a stimulus isolator.
    QuickSetCodes output = EmptySet();
    output.Set(QuickSetCode(C::IcstRunMode, 0, 1));
    EXPECT_EQ(Text(QuickSetCode(C::SelectFrontEnd, 2, 1), nullptr, &output), u"stimulus isolator");
}

TEST(QuickSetCodeText, TheRawValueIsTheFloatOrTheUnsignedInteger)
{
    // All 32 bits are read as unsigned, so 0xFFFFFFFF must not come out as -1.
    EXPECT_EQ(QuickSetCode::ValueText(QuickSetCode(C::SpeedIndex, 8, 0xFFFFFFFF), QuickSetCode::kRawValue),
              Kel::String(u"4294967295"));
    EXPECT_EQ(QuickSetCode::ValueText(QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 0.25F),
                                      QuickSetCode::kRawValue),
              Kel::String(u"0.25"));
    // Numbers that are no numbers still have a text.
    for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        for (int32_t code : {3, 4, 20, 22, 37, 46, 63, 70})
            EXPECT_FALSE(QuickSetCode::ValueText(QuickSetCode::FromFloat(code, 0, odd), QuickSetCode::kRawValue)
                             .IsEmpty());
}

TEST(OptionDescriptors, ASetIsDescribedInItsOrderForTheModeOfItsCodeOne)
{
    // Six records go in and three come out. Mode 20 has no use for the channel gain, the disabled
    // grounding record counts for no mode, and code 0x8001 has no name to give its element. The
    // window time is set before the low-pass knee but written after it, because the set keeps its
    // own order.
    QuickSetCodes set = EmptySet();
    set.Set(QuickSetCode(C::InputMode, 8, C::RMSSmoothed));
    set.Set(QuickSetCode::FromFloat(C::SampleWindowTime, 0, 0.1F));
    set.Set(QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 100.0F));
    set.Set(QuickSetCode(C::ChannelGainIndex, 8, 10060));
    set.Set(QuickSetCode(C::PosGrounded, C::Disabled, 1));
    set.Set(QuickSetCode(0x8001, 0, 1));
    const OptionDescriptorsHolder holder;
    ZXMLElement element;
    EXPECT_TRUE(holder.WriteOptionDescriptors(&element, set, nullptr));
    ASSERT_EQ(ChildNames(element), (std::vector<std::string>{"InputMode", "InputLowPassKnee", "SampleWindowTime"}));
    const ZXMLElement* mode = element.GetChildren()[0];
    EXPECT_EQ(mode->GetText(), "RMSSmoothed");
    std::string value;
    EXPECT_TRUE(mode->GetAttribute("flags", value));
    EXPECT_EQ(value, "AffectsBaseUnits,Skip=0,Skip=1,ValTrans,");
    EXPECT_TRUE(mode->GetAttribute("value-code", value));
    EXPECT_EQ(value, "20");
    EXPECT_TRUE(mode->GetAttribute("units-format", value));
    EXPECT_EQ(value, "UnitsInputMode");
    for (const ZXMLElement* child : element.GetChildren())
        EXPECT_EQ(child->GetAttributes().size(), 3u);

    // In raw-data mode the computed gain is left out; a set without code 1 is mode 0.
    set.Set(QuickSetCode(C::InputMode, 8, C::RawData));
    // A new element for each mode keeps the children of the earlier pass out of the comparison.
    // The sample window time, which counts only in modes 19 and 20, drops out here as well.
    ZXMLElement raw;
    holder.WriteOptionDescriptors(&raw, set, nullptr);
    EXPECT_EQ(ChildNames(raw), (std::vector<std::string>{"InputMode", "InputLowPassKnee"}));
    // Differential is one of the modes that use the channel gain, so the gain comes back, at its
    // place in the set's order.
    set.Set(QuickSetCode(C::InputMode, 8, C::Differential));
    ZXMLElement differential;
    holder.WriteOptionDescriptors(&differential, set, nullptr);
    EXPECT_EQ(ChildNames(differential),
              (std::vector<std::string>{"InputMode", "ChannelGainIndex", "InputLowPassKnee"}));

    const SelfDescribing self;
    ZXMLElement untouched;
    EXPECT_TRUE(self.WriteOptionDescriptors(&untouched, set, nullptr));
    EXPECT_TRUE(untouched.GetChildren().empty());
}

TEST(OptionDescriptors, CodesWithoutANameWriteNothing)
{
    const OptionDescriptorsHolder holder;
    const QuickSetCodes set = EmptySet();
    ZXMLElement element;
    // Code 83 lies just past the named code 82, and 0x8001 is a pod code. Neither has a name, so
    // each call reports false and adds no child.
    EXPECT_FALSE(holder.WriteOptionDescriptor(&element, QuickSetCode(83, 0, 1), set, nullptr));
    EXPECT_FALSE(holder.WriteOptionDescriptor(&element, QuickSetCode(0x8001, 0, 1), set, nullptr));
    // This record is written although its directives say SkipAlways and the set does not hold it:
    // the directive goes into the text and does not stop the writer, and the set is only context.
    EXPECT_TRUE(holder.WriteOptionDescriptor(&element, QuickSetCode(C::RateIntialBaseline, 0, 2048), set, nullptr));
    EXPECT_EQ(ChildNames(element), std::vector<std::string>{"RateIntialBaseline"});
}

OptionLabel Label(const char16_t* text, int32_t code, uint32_t value) { return {text, QuickSetCode(code, 2, value)}; }

TEST(OptionsContainer, MergingMovesTheOtherOptionsToTheEndAndRemovingTakesEveryListOfAKey)
{
    // An empty entry ends each label table, and a default list with key 0 ends the table of lists.
    // Key 11 stands in that table twice, so a single removal has to find both.
    const OptionLabel mains[] = {Label(u"50 Hz", 11, 1), Label(u"60 Hz", 11, 2), {}};
    const OptionLabel coupling[] = {Label(u"AC", 6, 1), Label(u"DC", 6, 2), {}};
    const OptionLabel inverted[] = {Label(u"On", 10, 1), {}};
    const OptionLabel mainsOnly[] = {Label(u"50 Hz", 11, 1), {}};
    const OptionLabelList table[] = {OptionLabelList(mains), OptionLabelList(coupling), OptionLabelList(mains),
                                     OptionLabelList(inverted), OptionLabelList()};
    OptionDescriptorsHolder holder(table);
    auto keys = [](const OptionsContainer& c) {
        std::vector<int32_t> k;
        for (const OptionLabelList& option : c.Options())
            k.push_back(option.Key());
        return k;
    };
    ASSERT_EQ(keys(holder), (std::vector<int32_t>{11, 6, 11, 10}));
    holder.RemoveOption(11);
    EXPECT_EQ(keys(holder), (std::vector<int32_t>{6, 10}));

    const OptionLabelList other[] = {OptionLabelList(mainsOnly), OptionLabelList(coupling), OptionLabelList()};
    // The holder has 6 and 10, the other 11 and 6. The old list for 6 gives way to the incoming
    // one, and the incoming lists are appended in their own order, which leaves 10 in front of 11
    // and 6.
    holder.MergeOptions(OptionDescriptorsHolder(other));
    EXPECT_EQ(keys(holder), (std::vector<int32_t>{10, 11, 6}));
    // Merging a holder into itself must not empty it: removing its own keys before the incoming
    // lists are copied would leave nothing to append.
    holder.MergeOptions(holder);
    EXPECT_EQ(keys(holder), (std::vector<int32_t>{10, 11, 6}));

    const OptionChoiceList choices = holder.ListChoices(6);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].label, Kel::String(u"DC"));
    EXPECT_EQ(choices[1].record.value, 2u);
    EXPECT_EQ(choices[1].record.flags, 2);
    EXPECT_TRUE(holder.ListChoices(C::ChannelGainIndex).empty());

    // These entries carry flags 8 and values above 10000, so the choices must hand on the values
    // as given and not a position in the list.
    const OptionLabel gains[] = {{u"10 V", QuickSetCode(C::ChannelGainIndex, 8, 10080)},
                                 {u"5 V", QuickSetCode(C::ChannelGainIndex, 8, 10081)}, {}};
    holder.SetOption(gains);
    const OptionChoiceList gainChoices = holder.ListChoices(C::ChannelGainIndex);
    ASSERT_EQ(gainChoices.size(), 2u);
    EXPECT_EQ(gainChoices[1].label, Kel::String(u"5 V"));
    EXPECT_EQ(gainChoices[1].record.value, 10081u);
}

} // namespace
