// Putting a proxy's settings on its unit: channels the unit lacks, refused and changed
// records, the records' flags, the shared units conversions and the client's one notice.
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include "app/data/units/UnitConversion.h"

namespace {

using namespace proxy_test;
using acquisition_testing::FakeUnitGlobal;
using acquisition_testing::OptionAnswer;

BaseUnitsScaleInfo Millivolts(double scale)
{
    BaseUnitsScaleInfo units;
    units.scale = scale;
    units.SetUnits(u"mV");
    return units;
}

class Reapply : public ProxyTest {
protected:
    ProxyTorvel& Make(int32_t inputs, int32_t outputs = 0)
    {
        unit = &AddUnit(inputs, outputs);
        MakeClass();
        proxy = Proxy();
        return *proxy;
    }
    // If the record is missing, the failure is noted and the result has no value and no flags, so
    // checks for a flag then fail or pass on an empty record.
    QuickSetCode Stored(int32_t input, int32_t code) const
    {
        QuickSetCode record(code, 0, 0);
        EXPECT_TRUE(proxy->Settings().GetInputSetup(input).Find(code, record)) << "code " << code;
        return record;
    }

    FakeUnitGlobal* unit = nullptr;
    Kel::COMPtr<ProxyTorvel> proxy;
};

TEST_F(Reapply, ChannelsTheUnitLacksLoseTheirPlaceAndAreToldOff)
{
    ProxyTorvel& p = Make(4);
    DXSettings& settings = p.SettingsForWrite();
    // The settings claim six channels on a unit with four inputs, as they might when they come
    // from a larger unit. Channels 4 and 5 are marked present so that the application has
    // something to take away.
    settings.SetNumChannels(6);
    for (int32_t i = 4; i < 6; ++i)
        settings.GetChannelSetupForWrite(i).Present = true;
    events.Watch(p);

    p.ReapplySettings();
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(p.Settings().GetChannelSetup(i).Present) << i;
    std::vector<std::pair<int32_t, uint8_t>> toldOn;
    for (const EventLog::Event& event : events.events)
        if (event.number == DravexEvents::kChannelOn)
            toldOn.emplace_back(event.word, event.bytes[4]);
    EXPECT_EQ(toldOn, (std::vector<std::pair<int32_t, uint8_t>>{{4, 0}, {5, 0}}));
    EXPECT_FALSE(p.Settings().GetChannelSetup(4).Present);
    EXPECT_FALSE(p.Settings().GetChannelSetup(5).Present);
}

TEST_F(Reapply, AChannelWhoseInputIsRefusedIsSwitchedOff)
{
    ProxyTorvel& p = Make(4);
    p.SettingsForWrite().GetChannelSetupForWrite(1).SetSourceInput(1);
    // The refusal is set for channel 1 alone, so channel 0 serves as the check that one bad input
    // does not switch off its neighbours.
    unit->channels[1]->options.answers[ProxyTorvel::kInputNumberCode] = OptionAnswer{OptionsContainer::kRefusedByUnit, {}};
    events.Watch(p);

    p.ReapplySettings();
    EXPECT_FALSE(p.Settings().GetChannelSetup(1).On);
    EXPECT_FALSE(unit->channels[1]->IsRecording());
    EXPECT_TRUE(p.Settings().GetChannelSetup(0).On);
    EXPECT_TRUE(unit->channels[0]->IsRecording());
    // Reported as changed: its units are told again.
    bool toldUnits = false;
    for (const EventLog::Event& event : events.events)
        toldUnits |= event.number == DravexEvents::kUnitsChanged && event.word == 1;
    EXPECT_TRUE(toldUnits);
}

TEST_F(Reapply, StoredRecordsFollowTheUnitsAnswers)
{
    ProxyTorvel& p = Make(2);
    InputSetup& input = p.SettingsForWrite().GetInputSetupForWrite(0);
    // Four records for four outcomes. Code 4 is answered with the value 7 instead of 3, code 6
    // with an empty record, code 9 starts out flagged as refused and meets no objection, and code
    // 10 is refused outright.
    input.Set({4, 0, 3});
    input.Set({6, 0x40, 1});
    input.Set({9, 0x80, 1});
    input.Set({10, 0, 1});
    auto& answers = unit->inputs[0]->options.answers;
    answers[4] = OptionAnswer{OptionsContainer::kOtherValueOrRefused, QuickSetCode(4, 0, 7)};
    // This result has two meanings, told apart by the record that comes with it: code 0 is a
    // refusal, while a record with a real code, as for 4 above, replaces the stored value.
    answers[6] = OptionAnswer{OptionsContainer::kOtherValueOrRefused, QuickSetCode(0, 0, 0)};
    answers[10] = OptionAnswer{OptionsContainer::kRefusedByUnit, {}};
    // Emptied here so that the first entry afterwards belongs to this application; it has to be
    // the reset, since one coming later would undo the records.
    unit->log.clear();

    p.ReapplySettings();
    EXPECT_EQ(Stored(0, 4).value, 7u);
    EXPECT_FALSE(Stored(0, 4).Has(ProxyTorvel::kRefused));
    EXPECT_TRUE(Stored(0, 6).Has(ProxyTorvel::kRefused));
    EXPECT_FALSE(Stored(0, 9).Has(ProxyTorvel::kRefused)) << "accepted now";
    EXPECT_TRUE(Stored(0, 10).Has(ProxyTorvel::kRefused));
    EXPECT_TRUE(Stored(0, 6).Has(ProxyTorvel::kNotForUnit)) << "kept as stored";

    // The flag belongs to the stored settings. It is stripped from what the unit gets, although
    // the stored record 6 keeps it.
    for (const QuickSetCode& record : unit->Applied())
        EXPECT_FALSE(record.Has(ProxyTorvel::kNotForUnit)) << "code " << record.Code();
    EXPECT_GT(unit->Applied("input", 0).size(), 3u);
    EXPECT_EQ(unit->log.front().what, "reset");
}

TEST_F(Reapply, EqualConversionsShareOneRepresentationUntilOneChanges)
{
    ProxyTorvel& p = Make(4);
    for (int32_t i = 0; i < 4; ++i)
        unit->channels[static_cast<size_t>(i)]->units = Millivolts(0.002);
    p.ReapplySettings();
    const UnitConvHandle& first = p.Settings().GetChannelUnitConvHandle(0);
    const UnitConvHandle& second = p.Settings().GetChannelUnitConvHandle(1);
    // Two empty handles would also compare equal, so the test first makes sure that a real
    // conversion was set.
    ASSERT_NE(first.Get(), UnitConvHandle().Get());
    EXPECT_EQ(first.Get(), second.Get());
    // The address is noted before the update and used only for comparing. Channel 0 still holds
    // the representation, so it stays alive when channel 1 moves to a new one.
    UnitConvRep* shared = first.Get();

    unit->channels[1]->units = Millivolts(0.004);
    p.UpdateChannelUnits(1);
    EXPECT_NE(p.Settings().GetChannelUnitConvHandle(1).Get(), shared);
    EXPECT_EQ(p.Settings().GetChannelUnitConvHandle(0).Get(), shared);
    EXPECT_DOUBLE_EQ(UnitConvert::Of(p.Settings().GetChannelUnitConvHandle(0)).Info().base.scale, 0.002);
    EXPECT_DOUBLE_EQ(UnitConvert::Of(p.Settings().GetChannelUnitConvHandle(1)).Info().base.scale, 0.004);
}

TEST_F(Reapply, TheClientIsToldOncePerApplication)
{
    ProxyTorvel& p = Make(4);
    // Each channel gets a scale of its own, 0.001 to 0.004, so the application changes the units
    // of all four and would cause four notices if they were not gathered into one.
    for (int32_t i = 0; i < 4; ++i)
        unit->channels[static_cast<size_t>(i)]->units = Millivolts(0.001 * (i + 1));
    CountingClient client;
    ASSERT_EQ(p.SetClient(&client), S_OK);
    ASSERT_EQ(client.prepared, 1);
    EXPECT_EQ(p.Hardware().Controller()->Client(), &client);

    p.ReapplySettings();
    // The count was 1 after SetClient; the whole application adds one PrepareChannels and no
    // notice for a single channel.
    EXPECT_EQ(client.prepared, 2);
    EXPECT_TRUE(client.changedChannels.empty());

    // Outside an application a channel's change reaches the client at once.
    p.UpdateChannelUnits(2);
    EXPECT_EQ(client.changedChannels, std::vector<int32_t>{2});
    // The proxy is a member of the fixture and outlives this local client, so it must drop the
    // pointer here.
    p.SetClient(nullptr);
}

TEST_F(Reapply, AnInputsFrontEndChangeIsToldToItsChannelsAtTheNextApplication)
{
    ProxyTorvel& p = Make(2);
    p.SettingsForWrite().GetChannelSetupForWrite(1).SetSourceInput(1);
    {
        // While a dialog holds the unit the change is only marked.
        ProxyTorvel::DialogLock held(p);
        p.OnInputChanged(1);
    }
    // The mask has one bit for each input, so input 1 gives 0b10. The mark waits through the
    // dialog and is cleared by the application that tells it.
    EXPECT_EQ(p.ChangedInputs(), 0b10u);
    // Watching starts only now, so an event found below comes from the application and not from
    // the marking.
    events.Watch(p);
    p.ReapplySettings();
    EXPECT_EQ(p.ChangedInputs(), 0u);
    bool told = false;
    // The event names channel 1, which was given input 1 as its source above.
    for (const EventLog::Event& event : events.events)
        told |= event.number == DravexEvents::kUnitsChanged && event.word == 1;
    EXPECT_TRUE(told);
}

} // namespace
