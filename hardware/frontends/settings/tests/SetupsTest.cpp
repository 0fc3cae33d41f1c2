// The set-ups and the whole-set and access operations of a document's hardware settings.
#include <gtest/gtest.h>

#include <optional>

#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/tests/SettingsFixture.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/testing/SimulatedUnit.h"

namespace {

using namespace settings_test;
using C = QuickSetCode;
using unit_testing::SimulatedUnit;

// Keeps a missing record apart from one that stores 0: the first gives nullopt, the second 0.
std::optional<uint32_t> ValueOf(const QuickSetCodes& set, int32_t code)
{
    QuickSetCode record;
    if (!set.Find(code, record))
        return std::nullopt;
    return record.value;
}

// Adds nothing of its own; the base constructor installs the services before each test body.
class Setups : public SettingsTest {};

// The two blocks keep the registrations apart: the first switch is revoked before the second is
// registered. In each, the switch is declared ahead of the channel so that it is in force while
// the channel is constructed.
TEST_F(Setups, ANewChannelRecordsItsOwnInputInRawModeWithTheComputedDefaultsOnlyWhenShown)
{
    {
        ComputedInputSetting shown(true);
        const ChannelSetup channel(3);
        // Names count from 1 and indices from 0, so channel 3 is "Channel 4".
        EXPECT_EQ(channel.GetName(), Kel::String(u"Channel 4"));
        EXPECT_EQ(channel.GetInputMode(), 1);
        EXPECT_EQ(channel.GetSourceInput(), 3);
        const std::pair<int32_t, uint32_t> expected[] = {{20, 32}, {22, 0}, {23, 1}, {19, 1},    {24, 0},
                                                         {25, 0x3F800000}, {21, 2048}, {3, 12}, {5, 10060}};
        for (const auto& [code, value] : expected)
            EXPECT_EQ(ValueOf(channel, code), value) << code;
        // Eleven records against nine pairs above: two more exist that the table does not cover,
        // and an added default would show up here.
        EXPECT_EQ(channel.Count(), 11);
        EXPECT_TRUE(channel.On);
        EXPECT_FALSE(channel.Present);
        EXPECT_FALSE(channel.Excluded);
        EXPECT_EQ(channel.Scale(), (ScaleRange{32000.0, -32000.0}));
        KelDravex::ChannelDisplayInfo palette;
        palette.SetDefault(3);
        EXPECT_EQ(channel.Display().colour, palette.colour);
        EXPECT_EQ(channel.GetBaselineRateIndex(), 3);
        EXPECT_EQ(channel.GetIntegralTimeConstant(), 1.0F);
    }
    {
        ComputedInputSetting hidden(false);
        const ChannelSetup channel(3);
        EXPECT_FALSE(channel.ComputedInputAllowed);
        EXPECT_EQ(ValueOf(channel, C::SpeedIndex), std::nullopt);
        EXPECT_EQ(ValueOf(channel, C::ChannelGainIndex), std::nullopt);
        // With no speed record stored, the getter still has an answer, 9, rather than failing.
        EXPECT_EQ(channel.GetSpeedIndex(), 9);
    }
}

// Clear removes the source input record, so the getter has to fall back. For channel 5 that is
// input 0 while computed inputs are shown, and its own index 5 while they are hidden.
TEST_F(Setups, ASourceInputThatIsMissingIsTheDefaultInputOnlyWhileComputedInputsAreHidden)
{
    for (const bool shown : {true, false}) {
        ComputedInputSetting setting(shown);
        ChannelSetup channel(5);
        channel.Clear();
        EXPECT_EQ(channel.GetSourceInput(), shown ? 0 : 5) << shown;
    }
}

// The unit has 4 inputs and 2 outputs. There are 16 channel setups whatever the unit offers, and
// GetNumChannels is a separate figure, 8.
TEST_F(Setups, ResettingFromAUnitGivesAnInputSetupPerInputAndSwitchesOffTheChannelsBeyondThem)
{
    SimulatedUnit unit(4, 2);
    DXSettings settings(&unit);
    ASSERT_EQ(settings.GetNumInputSetups(), 4);
    ASSERT_EQ(settings.GetNumChannelSetups(), 16);
    EXPECT_EQ(settings.GetNumOutputSetups(), 2);
    EXPECT_EQ(settings.GetNumChannels(), 8);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(settings.GetChannelSetup(i).On, i < 4) << i;
        // Channels 4 to 15 are off and have a stored source input of 0, not a missing one. Other
        // tests count on this when they list the channels of input 0.
        if (i >= 4)
            EXPECT_EQ(ValueOf(settings.GetChannelSetup(i), C::kSourceInput), 0u) << i;
        else
            EXPECT_EQ(settings.GetChannelSourceInput(i), i);
    }
    // The input's own defaults, then the settings' own over them.
    const InputSetup& input = settings.GetInputSetup(2);
    EXPECT_EQ(input.GetName(), Kel::String(u"Input 3"));
    EXPECT_EQ(ValueOf(input, C::kSetAntiAlias), C::kOff);
    EXPECT_EQ(ValueOf(input, C::NegGrounded), C::kOn);
    QuickSetCode range;
    // Asserted, since the checks on the value and flags mean nothing if the record was not found.
    ASSERT_TRUE(input.Find(C::PhysicalGainIndex, range));
    EXPECT_EQ(range.value, 5u);
    EXPECT_EQ(range.flags, 10);
    EXPECT_FALSE(settings.GetTriggerSetup().HasExternalTrigger);

    // Without a unit: no inputs or outputs, eight channels.
    settings.ResetFromUnit(nullptr);
    // The reset drops the four inputs of the earlier unit but keeps the 16 channel setups. The
    // external trigger, absent with the simulated unit, now counts as present.
    EXPECT_EQ(settings.GetNumInputSetups(), 0);
    EXPECT_EQ(settings.GetNumChannelSetups(), 16);
    EXPECT_EQ(settings.GetNumChannels(), 8);
    EXPECT_TRUE(settings.GetTriggerSetup().HasExternalTrigger);
}

// Covers three cases on a cleared input: a record without the Default flag stays as set, one with
// the flag is replaced, and a missing one is added.
TEST_F(Setups, TheUnitsInputDefaultsFillOnlyMissingAndDefaultRecords)
{
    SimulatedUnit unit(2, 0);
    DXSettings settings(&unit);
    InputSetup& input = settings.GetInputSetupForWrite(0);
    input.Clear();
    input.Set(QuickSetCode(C::NegGrounded, C::Physical, C::kOn));
    input.Set(QuickSetCode(C::InputCoupling, C::Physical | C::Default, C::kOn));
    settings.FillInputDefaults(&unit);
    const InputSetup& filled = settings.GetInputSetup(0);
    EXPECT_EQ(ValueOf(filled, C::NegGrounded), C::kOn);
    // Was kOn with the Default flag, so the unit's kOff replaces it. NegGrounded above had no such
    // flag and kept its kOn.
    EXPECT_EQ(ValueOf(filled, C::InputCoupling), C::kOff);
    EXPECT_EQ(ValueOf(filled, C::kSetAntiAlias), C::kOff);
    // Two records were set by hand and one of them was replaced in place, so six of the eight were
    // added by the fill.
    EXPECT_EQ(filled.Count(), 8);
}

// The record holds the rate itself, and the index is worked out on reading: a stored 16 reads back
// as 4 and a stored 1 as 7.
TEST_F(Setups, TheBaselineRateIsStoredAsARateAndReadBackAsItsIndex)
{
    ChannelSetup channel(0);
    // Rates 50 and 100 both read back as 8, the answer for a rate that matches no index.
    const std::pair<uint32_t, int32_t> cases[] = {{50, 8}, {16, 4}, {255, 0}, {1, 7}, {100, 8}};
    for (const auto& [stored, index] : cases) {
        channel.Set(QuickSetCode(C::RateBaselineRate, 0, stored));
        EXPECT_EQ(channel.GetBaselineRateIndex(), index) << stored;
    }
    channel.SetBaselineRateIndex(2);
    EXPECT_EQ(ValueOf(channel, C::RateBaselineRate), 64u);
    // Index 8 has no rate to store, so the call leaves the 64 written for index 2.
    channel.SetBaselineRateIndex(8);
    EXPECT_EQ(ValueOf(channel, C::RateBaselineRate), 64u);
}

// A channel counts when it is on, present and not excluded. Of the speeds 5, 11 and 7, excluding
// channel 1 leaves 7 as the highest, and letting it back in gives 11.
TEST_F(Setups, TheFastestSpeedIsThatOfTheChannelsInUse)
{
    DXSettings settings;
    EXPECT_EQ(settings.GetMaxSpeedIndex(), 12);
    settings.SetNumChannels(8);
    const int32_t speeds[] = {5, 11, 7};
    for (int32_t i = 0; i < 3; ++i) {
        ChannelSetup& channel = settings.GetChannelSetupForWrite(i);
        channel.Present = true;
        channel.Set(QuickSetCode(C::SpeedIndex, C::AffectsBaseUnits, uint32_t(speeds[i])));
    }
    settings.GetChannelSetupForWrite(1).Excluded = true;
    EXPECT_EQ(settings.GetMaxSpeedIndex(), 7);
    settings.GetChannelSetupForWrite(1).Excluded = false;
    EXPECT_EQ(settings.GetMaxSpeedIndex(), 11);
    // None in use: channel 0's.
    for (int32_t i = 0; i < 3; ++i)
        settings.GetChannelSetupForWrite(i).On = false;
    // Present is still set on all three, so switching them off is enough to take them out. The
    // answer is then channel 0's 5, not the highest stored speed.
    EXPECT_EQ(settings.GetMaxSpeedIndex(), 5);
    settings.SetSpeedIndexAll(4);
    // Channel 7 was not among the three given a speed above, which shows that the call reaches
    // channels that are not in use.
    EXPECT_EQ(settings.GetChannelSpeedIndex(7), 4);
}

// Follows where SetChannelUnitConvHandle puts a conversion. It goes to the source input when the
// mode allows it and the input exists, and otherwise into the channel's own slot; the getter must
// look in the same place.
TEST_F(Setups, AChannelUsesItsInputsConversionOnlyInModesThatKeepTheInputAndForAnInputThatExists)
{
    SimulatedUnit unit(4, 0);
    DXSettings settings(&unit);
    const UnitConvHandle first = Conversion(2.0);
    const UnitConvHandle second = Conversion(3.0);

    ChannelSetup& channel = settings.GetChannelSetupForWrite(0);
    channel.SetInputMode(C::CyclicMinimum);
    channel.SetSourceInput(2);
    settings.SetChannelUnitConvHandle(0, first);
    EXPECT_EQ(settings.GetInputUnitConvHandle(2).Get(), first.Get());
    EXPECT_EQ(settings.GetChannelUnitConvHandle(0).Get(), first.Get());
    // The channel's own slot must stay untouched, or a stale conversion would surface once the
    // channel stops using its input's.
    EXPECT_NE(settings.GetChannelSetup(0).GetUnitConvForMode(1).Get(), first.Get());

    // The unit has inputs 0 to 3, so input 6 does not exist and the second conversion is stored in
    // the channel. Input 2 keeps the first one.
    settings.GetChannelSetupForWrite(0).SetSourceInput(6);
    settings.SetChannelUnitConvHandle(0, second);
    EXPECT_EQ(settings.GetChannelSetup(0).GetUnitConvForMode(1).Get(), second.Get());
    EXPECT_EQ(settings.GetChannelUnitConvHandle(0).Get(), second.Get());
    EXPECT_EQ(settings.GetInputUnitConvHandle(2).Get(), first.Get());

    // Smoothed modes keep the input's units but not its conversion.
    settings.GetChannelSetupForWrite(1).SetInputMode(C::AbsSmoothed);
    settings.SetChannelUnitConvHandle(1, second);
    // The conversion is set under AbsSmoothed and found under RawData because the two modes share
    // a slot.
    EXPECT_EQ(settings.GetChannelSetup(1).GetUnitConvForMode(C::RawData).Get(), second.Get());
    EXPECT_NE(settings.GetInputUnitConvHandle(1).Get(), second.Get());
}

// A slot is named by a mode of its group: 6, 11, 19 and 21 use slot 1, and 17 uses slot 13, while
// 2, 12 and 18 each have their own here. Both 40 and -3 give 0, so the lookup has to be bounded at
// both ends.
TEST_F(Setups, ModesShareConversionSlotsAndAModeOutsideTheTableFallsToTheFirstSlot)
{
    const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {6, 1}, {11, 1}, {19, 1}, {21, 1}, {13, 13}, {17, 13},
                                                 {2, 2}, {12, 12}, {18, 18}, {40, 0}, {-3, 0}};
    for (const auto& [mode, slot] : cases)
        EXPECT_EQ(ChannelSetup::ConversionSlot(mode), slot) << mode;
}

// The input's gain record holds 7 and the channel's 10070, so the value alone tells which one was
// returned.
TEST_F(Setups, TheGainOptionComesFromTheInputWhileTheChannelKeepsTheInputsUnits)
{
    SimulatedUnit unit(4, 0);
    DXSettings settings(&unit);
    settings.GetInputSetupForWrite(1).Set(QuickSetCode(C::PhysicalGainIndex, 10, 7));
    ChannelSetup& channel = settings.GetChannelSetupForWrite(1);
    channel.Set(QuickSetCode(C::ChannelGainIndex, 8, 10070));

    channel.SetInputMode(C::RMSSmoothed);
    QuickSetCode record;
    settings.GetChannelGainOption(1, record);
    EXPECT_EQ(record.Code(), C::PhysicalGainIndex);
    EXPECT_EQ(record.value, 7u);

    // Integral changes the units, so the input's gain no longer applies. The same record variable
    // is used again and must be overwritten in both code and value.
    settings.GetChannelSetupForWrite(1).SetInputMode(C::Integral);
    settings.GetChannelGainOption(1, record);
    EXPECT_EQ(record.Code(), C::ChannelGainIndex);
    EXPECT_EQ(record.value, 10070u);
}

// Setups are copied on the first write, but the stimulator is duplicated at once, because it is
// changed through a plain pointer that gives no chance to detach.
TEST_F(Setups, ACopySharesItsSetupsUntilItWritesAndOwnsItsStimulator)
{
    SimulatedUnit unit(4, 1);
    const DXSettings original(&unit);
    DXSettings copy(original);
    EXPECT_TRUE(copy.GetChannelSettings().SharesBlockWith(original.GetChannelSettings()));
    ASSERT_NE(copy.GetStimulator(), nullptr);
    EXPECT_NE(copy.GetStimulator(), original.GetStimulator());

    // Asking for write access separates the copy's channel block from the original's, which keeps
    // mode 1.
    copy.GetChannelSetupForWrite(2).SetInputMode(C::Integral);
    copy.GetStimulator()->SetOutputRange(7);
    EXPECT_EQ(original.GetChannelSetup(2).GetInputMode(), 1);
    EXPECT_EQ(copy.GetChannelSetup(2).GetInputMode(), C::Integral);
    EXPECT_NE(original.GetStimulator()->GetOutputRange(), 7);

    DXSettings assigned;
    // Assignment has to follow the same rule as the copy constructor: the setups carry over, and
    // the stimulator is a separate object.
    assigned = copy;
    EXPECT_EQ(assigned.GetChannelSetup(2).GetInputMode(), C::Integral);
    EXPECT_NE(assigned.GetStimulator(), copy.GetStimulator());
}

// Conversions can switch the override on but not off; here it takes SetOverrideUnits(false) to
// clear it.
TEST_F(Setups, AConversionThatOverridesTheInputsUnitsSetsTheOverrideCode)
{
    InputSetup input(0);
    // The code starts out missing, not off, and IsUnitsOverridden must read that as false.
    EXPECT_EQ(ValueOf(input, C::kOverrideInputUnits), std::nullopt);
    input.SetUnitConvHandle(Conversion(2.0, false));
    EXPECT_FALSE(input.IsUnitsOverridden());
    input.SetUnitConvHandle(Conversion(2.0, true));
    EXPECT_TRUE(input.IsUnitsOverridden());
    // A plain conversion leaves the code as it is.
    input.SetUnitConvHandle(Conversion(3.0, false));
    EXPECT_TRUE(input.IsUnitsOverridden());
    input.SetOverrideUnits(false);
    EXPECT_FALSE(input.IsUnitsOverridden());
}

// Four of the six records are checked. The flags matter as well as the values: the pulse rate must
// be marked as a float to be read through FloatValue.
TEST_F(Setups, ANewOutputHoldsTheStimulusDefaults)
{
    const OutputSetup output;
    EXPECT_EQ(output.Count(), 6);
    EXPECT_EQ(ValueOf(output, C::StimPulseCount), 1u);
    EXPECT_EQ(ValueOf(output, C::StimPulseWidthUs), 100u);
    QuickSetCode rate;
    ASSERT_TRUE(output.Find(C::IcstPulseRate, rate));
    EXPECT_EQ(rate.flags, C::IsFloat);
    EXPECT_EQ(rate.FloatValue(), 1.0F);
    QuickSetCode select;
    ASSERT_TRUE(output.Find(C::SelectFrontEnd, select));
    EXPECT_EQ(select.flags, C::Physical);
}

// The settings object is owned by ordinary C++ scope, here the stack, so a client's reference
// counting must not end its life.
TEST_F(Setups, TheSettingsAnswerOnlyTheMessageHandlerFaceAndAreNeverDeletedThroughIt)
{
    DXSettings settings;
    void* face = nullptr;
    EXPECT_EQ(settings.QueryInterface(IMessageHandler::iid, &face), S_OK);
    EXPECT_EQ(face, static_cast<IMessageHandler*>(&settings));
    // Even IUnknown is refused, and the pointer left by the earlier call is reset to null.
    EXPECT_EQ(settings.QueryInterface(IUnknown::iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    // A result of 0 would normally mean that the object is gone, yet the next line still calls it.
    EXPECT_EQ(settings.Release(), 0u);
    EXPECT_EQ(settings.AddRef(), 1u);
}

TEST_F(Setups, NamesAndTheChannelsOfAnInputAreListedInOrder)
{
    SimulatedUnit unit(4, 0);
    DXSettings settings(&unit);
    settings.GetChannelSetupForWrite(5).SetSourceInput(2);
    settings.GetChannelSetupForWrite(9).SetSourceInput(2);
    EXPECT_EQ(MappedChannels(settings, 2).Indices(), (std::vector<int32_t>{2, 5, 9}));
    // After the reset, input 0 feeds channel 0 and channels 4 to 15, thirteen in all. Moving 5 and
    // 9 to input 2 leaves 11.
    EXPECT_EQ(MappedChannels(settings, 0).Indices().size(), 11u);

    // Two names for sixteen channels: the first two are replaced, and the rest keep their
    // defaults, as names[2] shows.
    settings.SetChannelNames({Kel::String(u"ECG"), Kel::String(u"BP")});
    EXPECT_TRUE(settings.NamesChanged());
    const std::vector<Kel::String> names = settings.GetChannelNames();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[1], Kel::String(u"BP"));
    EXPECT_EQ(names[2], Kel::String(u"Channel 3"));
    Kel::String name;
    settings.GetChannelName(name, 0);
    EXPECT_EQ(name, Kel::String(u"ECG"));
}

} // namespace
