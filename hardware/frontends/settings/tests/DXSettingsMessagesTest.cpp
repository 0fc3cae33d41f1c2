// The channel messages a pair of settings turns into, and those the settings apply.
#include <gtest/gtest.h>

#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/tests/SettingsFixture.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/testing/SimulatedUnit.h"

namespace {

using namespace settings_test;
using C = QuickSetCode;
using unit_testing::SimulatedUnit;
using Numbers = std::vector<uint16_t>;

// The cast yields null when the message is of another class, so a test can check the class of a
// message as well as its content. The result is a bare pointer and is valid only while the log
// still holds the message.
template <typename T>
T* As(const Kel::COMPtr<IMessage>& message)
{
    return dynamic_cast<T*>(message.get());
}

// Gives a newly made message an owner. Where the result is a temporary, it lasts until the end of
// the full expression, which is long enough for the dispatch called within it.
Kel::COMPtr<IMessage> Held(AbstractMessageBase* message) { return Kel::COMPtr<IMessage>(message->AsMessage()); }

class SettingsMessages : public SettingsTest {
protected:
    // The declaration order matters: members are built from top to bottom, so the unit exists
    // before the settings that take its address, and the copy is made from settings that are
    // already complete.
    SimulatedUnit unit{4, 1};
    const DXSettings before{&unit};
    DXSettings after{before};
    MessageLog log;

    // The direction is fixed: messages carry the values of the changed copy, and the untouched
    // original is only compared against.
    void Build() { DXSettings::BuildChangeMessages(before, after, &log); }
};

TEST_F(SettingsMessages, IdenticalSettingsGiveNoMessage)
{
    Build();
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(SettingsMessages, ASwitchToAnIntegralModeGivesTheModeAndTheConversionOfEachModeOfItsSlot)
{
    ChannelSetup& channel = after.GetChannelSetupForWrite(3);
    channel.SetInputMode(C::Integral);
    const UnitConvHandle integral = Conversion(0.5);
    channel.SetUnitConvForMode(integral);
    Build();
    // One option message (6) for the mode comes first, then five conversion messages (3), one for
    // each mode that shares the conversion's slot.
    ASSERT_EQ(log.Numbers(), (Numbers{6, 3, 3, 3, 3, 3}));
    const auto* mode = As<KelDravex::ChannelOptionMsg>(log.messages[0]);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Channel(), 3u);
    EXPECT_EQ(mode->Option().code, C::InputMode);
    EXPECT_EQ(mode->Option().value, uint32_t(C::Integral));
    for (size_t i = 1; i < log.messages.size(); ++i) {
        const auto* conversion = As<KelDravex::SetComputedUnitsConversionMsg>(log.messages[i]);
        ASSERT_NE(conversion, nullptr);
        // The word names the mode the conversion is for. Index 0 is the option message, so i runs
        // from 1 to 5 and the words from 13 to 17.
        EXPECT_EQ(conversion->Word(), 12 + i);
        EXPECT_EQ(conversion->Units().Get(), integral.Get());
    }
}

TEST_F(SettingsMessages, ARawModeConversionGoesOutForEveryModeOfTheFirstSlot)
{
    // The mode is passed explicitly and the channel's input mode stays as it was, so no option
    // message is expected among the conversions.
    after.GetChannelSetupForWrite(0).SetUnitConvForMode(C::RawData, Conversion(2.0));
    Build();
    std::vector<USHORT> modes;
    for (const Kel::COMPtr<IMessage>& message : log.messages)
        modes.push_back(As<KelDravex::SetComputedUnitsConversionMsg>(message)->Word());
    // Ten modes share this slot, and their numbers are not contiguous. A single changed conversion
    // therefore gives ten messages, in rising order of mode.
    EXPECT_EQ(modes, (std::vector<USHORT>{1, 6, 7, 8, 9, 10, 11, 19, 20, 21}));
}

TEST_F(SettingsMessages, ChangedRecordsGoOutWhateverTheirFlagsAndRemovedOnesDoNot)
{
    ChannelSetup& channel = after.GetChannelSetupForWrite(1);
    QuickSetCode speed;
    // Fetches the stored record so that its own value can be written back below, which leaves the
    // flags as the only possible difference.
    ASSERT_TRUE(channel.Find(C::SpeedIndex, speed));
    // Other flags, same value: no message.
    channel.Set(QuickSetCode(C::SpeedIndex, 0, speed.value));
    // A record that is present before and absent after has no new value to send, so the removal
    // adds nothing to the log.
    channel.RemoveAt(0);
    after.GetInputSetupForWrite(2).Set(QuickSetCode(C::InputHighPassKnee, 0x22, 7));
    Build();
    // Of the three edits only the input's knee is a changed value, so a single input option
    // message (7) is left.
    ASSERT_EQ(log.Numbers(), Numbers{7});
    const auto* option = As<KelDravex::ChannelOptionMsg>(log.messages[0]);
    EXPECT_EQ(option->Channel(), 2u);
    EXPECT_EQ(option->Option().code, C::InputHighPassKnee);
    EXPECT_EQ(option->Option().flags, 0x22);
}

TEST_F(SettingsMessages, EveryKindOfChangeGoesOutInputsFirstThenChannelsThenTheCount)
{
    after.GetInputSetupForWrite(1).Set(QuickSetCode(C::PhysicalGainIndex, 10, 9));
    // This one call accounts for two messages: the override option (the second 7) and the
    // conversion itself (4).
    after.SetInputUnitConvHandle(1, Conversion(3.0, true));
    after.GetInputSetupForWrite(1).SetScale({10, -10});
    ChannelSetup& channel = after.GetChannelSetupForWrite(2);
    KelDravex::ChannelDisplayInfo display;
    display.colour = 0xFF;
    channel.SetDisplay(display);
    channel.On = false;
    channel.SetName(Kel::String(u"A name of thirty-five characters ab"));
    channel.SetSourceInput(1);
    channel.SetUnitConvForMode(C::RateMeter, Conversion(4.0));
    channel.SetScale({1, -1});
    after.SetNumChannels(10);
    Build();
    // The first four numbers belong to input 1: gain, override code, conversion and scale. The
    // next six belong to channel 2, whose option message is 6 and scale message 37, against 7 and
    // 38 for an input. The channel count (11) closes the list.
    ASSERT_EQ(log.Numbers(), (Numbers{7, 7, 4, 38, 5, 1, 8, 6, 3, 37, 11}));
    // The new conversion also set the override code.
    EXPECT_EQ(As<KelDravex::ChannelOptionMsg>(log.messages[1])->Option().code, C::kOverrideInputUnits);

    const auto* inputScale = As<KelDravex::SetDragScaleMsg>(log.messages[3]);
    ULONG flags = 0;
    log.messages[3]->GetFlags(&flags);
    EXPECT_EQ(flags, DXSettingsMessages::kScaleFlags);
    EXPECT_EQ(inputScale->Channel(), 1u);
    EXPECT_EQ(inputScale->Top(), 10);
    EXPECT_EQ(As<KelDravex::ChannelParamStateMsg>(log.messages[5])->State(), 0u);
    const Kel::String sent = As<KelDravex::SetChannelStr31Msg>(log.messages[6])->Title();
    // The message holds at most 31 characters. The name has 35, so the text sent ends at
    // "character" and the last four, "s ab", are dropped.
    EXPECT_EQ(sent, Kel::String(u"A name of thirty-five characters ab").Mid(0, 31));
    EXPECT_EQ(As<KelDravex::SetComputedUnitsConversionMsg>(log.messages[8])->Word(), C::RateMeter);
    log.messages[9]->GetFlags(&flags);
    EXPECT_EQ(flags, DXSettingsMessages::kScaleFlags);
    EXPECT_EQ(As<Uint32Message>(log.messages[10])->Value(), 10u);
}

TEST_F(SettingsMessages, SetupsOnlyOneSideHasGiveNoMessage)
{
    after.SetNumChannels(20);
    // Set-up 18 exists only after the count was raised to 20. The original has no set-up to
    // compare it with, so its new name is not sent and only the count message remains.
    after.GetChannelSetupForWrite(18).SetName(Kel::String(u"New"));
    Build();
    EXPECT_EQ(log.Numbers(), Numbers{11});
}

TEST_F(SettingsMessages, AScaleMessageChangesOnlyItsSetupAndAnOlderCopyKeepsItsRange)
{
    DXSettings settings(&unit);
    // The copy is taken before any message is dispatched, so it shows whether a write through the
    // settings reaches data shared with earlier copies.
    const DXSettings older(settings);
    const TQuonId inputScale = KymarIds::MakeActiveDocMsgId(DXSettingsMessages::kInputScale);
    // Dispatch returns 0 whether or not a message changes anything, as the index 99 below shows,
    // so the effect has to be read from the settings.
    EXPECT_EQ(settings.DispatchKelMessage(Held(new KelDravex::SetDragScaleMsg(inputScale, 8, 1, 50, -5)).get()), 0);
    EXPECT_EQ(settings.GetInputSetup(1).Scale(), (ScaleRange{50, -5}));
    EXPECT_EQ(settings.GetInputSetup(0).Scale(), ScaleRange());
    EXPECT_EQ(older.GetInputSetup(1).Scale(), ScaleRange());

    const TQuonId channelScale = KymarIds::MakeActiveDocMsgId(DXSettingsMessages::kChannelScale);
    EXPECT_EQ(settings.DispatchKelMessage(Held(new KelDravex::SetDragScaleMsg(channelScale, 8, 3, 7, 6)).get()), 0);
    EXPECT_EQ(settings.GetChannelSetup(3).Scale(), (ScaleRange{7, 6}));
    EXPECT_EQ(older.GetChannelSetup(3).Scale(), ScaleRange());
    // An index past the set-ups changes nothing.
    EXPECT_EQ(settings.DispatchKelMessage(Held(new KelDravex::SetDragScaleMsg(channelScale, 8, 99, 7, 6)).get()), 0);

    const TQuonId range = KymarIds::MakeActiveDocMsgId(DXSettingsMessages::kStimulatorRange);
    EXPECT_EQ(settings.DispatchKelMessage(Held(new Uint32Message(range, 0, 8)).get()), 0);
    EXPECT_EQ(settings.GetStimulator()->GetOutputRange(), 8);
    // The copy still has the default range 5 while the dispatched message set 8, so the stimulator
    // is kept apart between copies just as the scales are.
    EXPECT_EQ(older.GetStimulator()->GetOutputRange(), 5);
}

TEST_F(SettingsMessages, OtherMessagesChangeNothing)
{
    DXSettings settings(&unit);
    // Numbers 6, 1 and 11 are messages that the settings send but do not apply. Number 36 lies
    // just beside the channel scale's 37, so a loose comparison of numbers would show up here.
    const Kel::COMPtr<IMessage> others[] = {
        Held(new KelDravex::ChannelOptionMsg(KymarIds::MakeActiveDocMsgId(6), 0, 1, QuickSetCode(C::InputMode, 8, 13))),
        Held(new KelDravex::ChannelParamStateMsg(KymarIds::MakeActiveDocMsgId(1), 0, 1, 0)),
        Held(new Uint32Message(KymarIds::MakeActiveDocMsgId(11), 0, 3)),
        Held(new KelDravex::SetDragScaleMsg(KymarIds::MakeActiveDocMsgId(36), 8, 1, 5, 4)),
        // The scale's number in another family.
        Held(new KelDravex::SetDragScaleMsg(37, 8, 1, 5, 4)),
    };
    // Comparing the whole written stream before and after catches a change in any stored field,
    // not just in those the messages name.
    const Bytes unchanged = Written(settings);
    for (const Kel::COMPtr<IMessage>& message : others)
        EXPECT_EQ(settings.DispatchKelMessage(message.get()), 0);
    EXPECT_EQ(Written(settings), unchanged);
}

} // namespace
