// The calculation menu of a channel: its items among a window's menu items, the channel's
// current calculation checked, and the message a choice sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/calcs/CalculationClasses.h"
#include "app/data/calcs/ChanCalcManager.h"
#include "app/data/calcs/tests/CalcTestSupport.h"
#include "app/data/testing/CalcFakes.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/quon/registrar/SettingsRegistrar.h"

namespace {

using namespace Kymar;
using calc_test::TestFramework;
using fakes::FakeCalcClass;
using fakes::FakeSettings;

// The id of the "No Calculation" item. The class at index i of the loaded list gets kFirst + 1 +
// i, so with two classes the ids run from 3000 to 3002.
constexpr UINT kFirst = 3000;
constexpr TQuonId kSpike = 0x7101;
constexpr TQuonId kRatio = 0x7102;

// Where the manager's messages end.
class Catcher final : public calc_test::MessageCatcher {
public:
    // Records the messages that answer ISetChanCalcMsg, in order of arrival, and drops others
    // silently. The result is 1 for both, so a test learns what was sent from the sent list alone.
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        Kel::COMPtr<ISetChanCalcMsg> calc;
        if (SUCCEEDED(message->QueryInterface(ISetChanCalcMsg::iid, calc.ClearForOutputVoid())) && calc) {
            Sent sent;
            calc->GetCalc(&sent.classId, &sent.channel, sent.settings.ClearForOutput());
            sent.message = calc;
            this->sent.push_back(sent);
        }
        return 1;
    }

    struct Sent {
        TQuonId classId = 0;
        ULONG channel = 0;
        Kel::COMPtr<IPersistObject> settings;
        Kel::COMPtr<ISetChanCalcMsg> message;
    };
    std::vector<Sent> sent;
};

// A manager whose view is told about the settings dialog.
class Manager final : public ChanCalcManager {
public:
    using ChanCalcManager::ChanCalcManager;
    // One entry for each ViewEditing call, in order: a dialog that opens and closes leaves {true,
    // false}, and a choice without a dialog leaves nothing.
    std::vector<bool> viewTold;

protected:
    void ViewEditing(bool begins) override { viewTold.push_back(begins); }
};

// Builds the key under which the registrar holds a channel's entry: a class id together with the
// channel, in the channel calculation category. The same id with channels 2 and 4 gives two
// separate entries. Attach takes over the pointer that the factory hands out.
Kel::COMPtr<ISettingsRegistrarKey> KeyOf(TQuonId id, int32_t channel)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    ISettingsRegistrarKey_PersistIDAndUint32* made = nullptr;
    GetSRKeyFactory()->CreatePersistIDAndUint32Key(id, static_cast<ULONG>(channel), &kChannelCalcSettingsCategory,
                                                  &made);
    key.Attach(made);
    return key;
}

// Gives each test two registered classes, a freshly loaded class list and its own registrar, so
// nothing stored for a channel carries over to the next test. The classes must be registered
// before LoadCalculationClasses runs, since the list is filled from the registered class objects.
struct ChanCalcManagerTest : ::testing::Test {
    void SetUp() override
    {
        TestFramework& framework = TestFramework::Get();
        spike.Attach(new FakeCalcClass(u"Spike", kSpike));
        ratio.Attach(new FakeCalcClass(u"Ratio", kRatio));
        for (FakeCalcClass* each : {spike.get(), ratio.get()})
            ASSERT_EQ(framework.objects.RegisterClassObject(static_cast<ICalculationClass*>(each)), S_OK);
        ASSERT_EQ(LoadCalculationClasses(), 2);
        // The list's order is the factory's: the tests follow it.
        TQuonId id = 0;
        CalculationClasses()[0]->GetClassId(&id);
        // Menu ids are counted along the loaded list, so order mirrors it: order[0] belongs to
        // kFirst + 1 and order[1] to kFirst + 2, whichever of the two fakes comes first.
        order = id == kSpike ? std::vector<FakeCalcClass*>{spike.get(), ratio.get()}
                             : std::vector<FakeCalcClass*>{ratio.get(), spike.get()};
        ASSERT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, registrar.ClearForOutputVoid()),
                  S_OK);
    }
    void TearDown() override
    {
        for (FakeCalcClass* each : {spike.get(), ratio.get()})
            TestFramework::Get().objects.UnregisterClassObject(static_cast<ICalculationClass*>(each));
        // Loading again after the fakes are unregistered takes them out of the program's list,
        // which would otherwise still name them in the next test.
        LoadCalculationClasses();
    }

    // The channel's stored calculation, as the document keeps it.
    void Store(int32_t channel, TQuonId classId, IPersistObject* settings)
    {
        // Up to two entries are stored. The message, under its own class id and the channel, tells
        // which calculation is current; the settings, under the calculation's class id and the
        // channel, are what its dialog starts from. With null settings only the first is written.
        Kel::COMPtr<IMessage> message(
            static_cast<ISettingsMessage*>(new SetChanCalcMsg(static_cast<ULONG>(channel), classId, settings)));
        ASSERT_EQ(registrar->SetData(KeyOf(SetChanCalcMsg::StaticClassId(), channel).get(), message.get()), S_OK);
        if (settings) {
            ASSERT_EQ(registrar->SetData(KeyOf(classId, channel).get(), settings), S_OK);
        }
    }

    // The menu's items: text (a separator is "-"), with "*" before checked ones.
    static std::vector<std::u16string> Items(HMENU menu)
    {
        TMenu view(menu);
        std::vector<std::u16string> items;
        for (int i = 0; i < view.GetMenuItemCount(); ++i) {
            const UINT state = view.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
            std::u16string text = (state & MF_SEPARATOR) ? u"-" : view.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION);
            if (state & MF_CHECKED)
                text = u"*" + text;
            items.push_back(text);
        }
        return items;
    }

    // The menu shows a class's name followed by "...", while "No Calculation" has no dots because
    // it opens no dialog.
    std::u16string ItemOf(FakeCalcClass* calc) const { return calc == spike.get() ? u"Spike..." : u"Ratio..."; }

    Kel::COMPtr<FakeCalcClass> spike;
    Kel::COMPtr<FakeCalcClass> ratio;
    std::vector<FakeCalcClass*> order;
    Kel::COMPtr<ISettingsRegistrar> registrar;
    Catcher catcher;
};

// The calculation items go in front of the kLegacyCalcCommand item if the menu has one, and at the
// end otherwise. One separator is added at most: ahead of the group when items precede it, as
// after "10", or behind it when the group comes first and other items follow. An empty menu gets
// none.
TEST_F(ChanCalcManagerTest, TheItemsGoWhereTheMenuExpectsThem)
{
    const std::u16string first = ItemOf(order[0]);
    const std::u16string second = ItemOf(order[1]);
    struct Case {
        std::vector<UINT> ids; // 0: a separator
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {{}, {u"*No Calculation", first, second}},
        {{10, 11}, {u"10", u"11", u"-", u"*No Calculation", first, second}},
        {{kLegacyCalcCommand}, {u"*No Calculation", first, second, u"-", u"15202"}},
        {{10, kLegacyCalcCommand, 11}, {u"10", u"-", u"*No Calculation", first, second, u"15202", u"11"}},
    };
    for (const Case& c : cases) {
        // The four cases have 0, 2, 1 and 3 ids, so the size is enough to tell which one failed.
        SCOPED_TRACE(c.ids.size());
        TMenu menu;
        for (UINT id : c.ids) {
            const std::string digits = std::to_string(id);
            const std::u16string text(digits.begin(), digits.end());
            menu.AppendMenu(MF_STRING, id, text.c_str());
        }
        const std::vector<std::u16string> before = Items(menu);
        // Nothing is stored for channel 0, which is why each case expects "No Calculation" to be
        // the checked item.
        Manager manager(&catcher, registrar.get(), nullptr, nullptr, kFirst, kFirst + 10, 0, menu);
        manager.BuildCalcMenu(0);
        EXPECT_EQ(Items(menu), c.expected);
        // Removal must take out the added separator as well as the items, so that the menu reads
        // exactly as it did before.
        manager.RemoveAddedItems();
        EXPECT_EQ(Items(menu), before);
    }
}

TEST_F(ChanCalcManagerTest, TheChannelsCalculationIsCheckedAndTheRangeKept)
{
    Kel::COMPtr<FakeSettings> settings;
    settings.Attach(new FakeSettings(3));
    // The second class of the list is stored on purpose: its id, 3002, is the first one outside
    // the narrow range used below.
    Store(2, order[1] == spike.get() ? kSpike : kRatio, settings.get());
    TMenu menu;
    Manager manager(&catcher, registrar.get(), nullptr, nullptr, kFirst, kFirst + 2, 2, menu);
    EXPECT_EQ(manager.GetChannelCalc(2), order[1] == spike.get() ? kSpike : kRatio);
    EXPECT_EQ(manager.GetChannelCalc(1), 0u);
    // The id is worked out from the list and not cut off at the range: 3000 + 1 + 1 = 3002,
    // although the range ends before 3002. Channel 1 has nothing stored and so gets the "No
    // Calculation" id.
    EXPECT_EQ(manager.GetCalcMenuId(2), static_cast<int32_t>(kFirst + 2));
    EXPECT_EQ(manager.GetCalcMenuId(1), static_cast<int32_t>(kFirst));
    Store(3, 0x7999, nullptr);
    EXPECT_EQ(manager.GetCalcMenuId(3), -1) << "a class no extension offers";

    // Only the ids below the end of the range are used.
    manager.BuildCalcMenu(2);
    // The range holds 3000 and 3001 only. The channel's current class would be 3002, so its item
    // is left out and no other item is checked in its place.
    EXPECT_EQ(Items(menu), (std::vector<std::u16string>{u"No Calculation", ItemOf(order[0])}));
    EXPECT_TRUE(manager.IsCalcCommand(kFirst + 1));
    EXPECT_FALSE(manager.IsCalcCommand(kFirst + 2));
    // The next manager works on the same menu, so the items of this one have to go first or they
    // would show up in its result.
    manager.RemoveAddedItems();

    Manager wide(&catcher, registrar.get(), nullptr, nullptr, kFirst, kFirst + 10, 2, menu);
    wide.BuildCalcMenu(2);
    EXPECT_EQ(Items(menu), (std::vector<std::u16string>{u"No Calculation", ItemOf(order[0]), u"*" + ItemOf(order[1])}));
}

TEST_F(ChanCalcManagerTest, AChoiceSendsTheCalculationOnceItsDialogAgrees)
{
    Kel::COMPtr<FakeSettings> stored;
    stored.Attach(new FakeSettings(1));
    FakeCalcClass* chosen = order[1];
    const TQuonId chosenId = chosen == spike.get() ? kSpike : kRatio;
    Store(4, chosenId, stored.get());
    IUnknown* context = &catcher;
    // No menu is passed and BuildCalcMenu is not called: a command is resolved from its id and the
    // class list alone.
    Manager manager(&catcher, registrar.get(), nullptr, context, kFirst, kFirst + 10, 4, nullptr);

    EXPECT_FALSE(manager.OnCalcCommand(4, kFirst - 1));
    // 3003 lies inside the manager's range, which ends at 3010, but only two classes are loaded,
    // so it stands for no item and is refused.
    EXPECT_FALSE(manager.OnCalcCommand(4, kFirst + 3));
    EXPECT_TRUE(catcher.sent.empty());

    // No calculation: class 0 without settings, and no dialog.
    EXPECT_TRUE(manager.OnCalcCommand(4, kFirst));
    ASSERT_EQ(catcher.sent.size(), 1u);
    EXPECT_EQ(catcher.sent[0].classId, 0u);
    EXPECT_EQ(catcher.sent[0].channel, 4u);
    EXPECT_FALSE(catcher.sent[0].settings);
    EXPECT_TRUE(manager.viewTold.empty());

    // A cancelled dialog sends nothing; it was shown the channel's stored settings.
    EXPECT_TRUE(manager.OnCalcCommand(4, kFirst + 2));
    // True means that the command was the manager's, not that something was sent: the cancelled
    // dialog still returns true while the count stays at 1.
    EXPECT_EQ(catcher.sent.size(), 1u);
    ASSERT_EQ(chosen->edits.size(), 1u);
    EXPECT_EQ(chosen->edits[0].current, stored.get());
    EXPECT_EQ(chosen->edits[0].channel, 4);
    EXPECT_EQ(chosen->edits[0].recording, registrar.get());
    EXPECT_EQ(chosen->edits[0].context, context);
    // The view must be told of the end even when the dialog is cancelled.
    EXPECT_EQ(manager.viewTold, (std::vector<bool>{true, false}));

    Kel::COMPtr<FakeSettings> edited;
    edited.Attach(new FakeSettings(2));
    // From here the fake dialog agrees and hands back the edited settings, which must reach the
    // message as the same object.
    chosen->edit = S_OK;
    chosen->result = edited.get();
    EXPECT_TRUE(manager.OnCalcCommand(4, kFirst + 2));
    ASSERT_EQ(catcher.sent.size(), 2u);
    EXPECT_EQ(catcher.sent[1].classId, chosenId);
    EXPECT_EQ(catcher.sent[1].settings.get(), edited.get());

    // The other class has nothing stored for the channel.
    order[0]->edit = S_OK;
    order[0]->result = edited.get();
    EXPECT_TRUE(manager.OnCalcCommand(4, kFirst + 1));
    ASSERT_EQ(order[0]->edits.size(), 1u);
    // Settings are looked up by class as well as channel. Channel 4 has an entry only for the
    // chosen class, so this dialog starts with null and not with the other class's settings.
    EXPECT_EQ(order[0]->edits[0].current, nullptr);
    EXPECT_EQ(catcher.sent.size(), 3u);
}

} // namespace
