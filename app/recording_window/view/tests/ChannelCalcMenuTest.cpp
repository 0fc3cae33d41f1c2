// The calculation menu of the channel dialogs: choices kept per channel in the scratch
// document until the dialog ends, sent on with OK and dropped with Cancel; the title and
// the width that follows the font.
#include <string>
#include <vector>

#include "app/recording_window/view/ChannelCalcMenu.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/ui/Menu.h"

namespace {

using namespace msg_test;

constexpr TQuonId kFakeCalcClass = 0x800C7701;

// Stands in for the calculation manager: a choice is (class id, channel) and goes to the
// handler as a set-calculation message, as the manager sends it.
class FakeCalcSource final : public ChannelCalcMenuSource {
public:
    explicit FakeCalcSource(const ChannelCalcMenuSetup& setup) : setup(setup) {}
    void FillMenu(int32_t channel, HMENU) override { filled.push_back(channel); }
    // Command 7 becomes 107 with the first id 100, which the tests rely on.
    UINT MenuIdOf(UINT command) override { return setup.firstMenuId + command; }
    // The id goes into the message unchanged as the calculation's class id, so the tests pass
    // class ids where a menu would pass item ids.
    void DoMenuCommand(UINT id, ULONG channel) override
    {
        Kel::COMPtr<IMessage> message((new SetChanCalcMsg(channel, id, nullptr))->AsMessage());
        setup.handler->DispatchKelMessage(message.get());
    }

    ChannelCalcMenuSetup setup;
    std::vector<int32_t> filled;
};

class Sink final : public ICSDialogMessageSink {
public:
    // Lives on a test's stack: the fixed counts below keep a release from deleting it, and no
    // reference is taken here.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == ICSDialogMessageSink::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT TakeMessage(IMessage* message) override
    {
        // Goes through ISettingsMessage to reach the concrete message. A message of another type
        // is noted as "?", so an unexpected one fails the comparison instead of being lost.
        auto* calc = dynamic_cast<SetChanCalcMsg*>(static_cast<ISettingsMessage*>(message));
        taken.push_back(calc ? std::to_string(calc->Channel()) + ":" + std::to_string(calc->CalcClassId()) : "?");
        return S_OK;
    }
    std::vector<std::string> taken;
};

class CalcMenu : public MessageTest {
protected:
    CalcMenu()
    {
        // The scratch document has to exist before the menu, which is given it on construction.
        Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, scratch.ClearForOutputVoid());
        menu = new CSCalcMenu(nullptr, nullptr, scratch.get(), nullptr, [this](const ChannelCalcMenuSetup& setup) {
            auto made = std::make_unique<FakeCalcSource>(setup);
            // The menu gets the ownership; the fixture keeps a bare pointer to look inside, good
            // as long as the menu lives.
            source = made.get();
            return made;
        });
        menu->AddRef();
    }
    // Gives back the reference taken in the constructor. The scratch member is destroyed after
    // this body and so outlives the release.
    ~CalcMenu() override { menu->Release(); }

    // Whether the scratch document holds a set-calculation message for the channel.
    bool ScratchHolds(ULONG channel)
    {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        key.Attach(CreatePersistIdAndUint32Key(SetChanCalcMsg::StaticClassId(), channel, 0));
        Kel::COMPtr<IPersistObject> stored;
        // Success alone is not enough: the stored object must be there too.
        return SUCCEEDED(scratch->GetData(key.get(), stored.ClearForOutput())) && stored;
    }

    Kel::COMPtr<ISettingsRegistrar> scratch;
    CSCalcMenu* menu = nullptr;
    FakeCalcSource* source = nullptr;
};

TEST_F(CalcMenu, TheLastChoicePerChannelIsSentWithOk)
{
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->setup.firstMenuId, 100u);
    EXPECT_EQ(source->setup.menuIdLimit, 200u);
    // Channel 2 is chosen twice with channel 0 in between, so the test sees both that the later
    // choice replaces the earlier and that messages go out by channel, not in the order of
    // choosing.
    menu->DoMenuCommand(kFakeCalcClass, 2);
    // Class id 0 is a choice like the others and has to be sent on, not taken for "nothing
    // chosen".
    menu->DoMenuCommand(0, 0);
    menu->DoMenuCommand(kFakeCalcClass + 1, 2);
    EXPECT_TRUE(ScratchHolds(2));
    EXPECT_TRUE(ScratchHolds(0));
    EXPECT_FALSE(ScratchHolds(1));

    Sink sink;
    EXPECT_EQ(menu->Finish(TRUE, &sink), S_OK);
    EXPECT_EQ(sink.taken, (std::vector<std::string>{"0:0", "2:" + std::to_string(kFakeCalcClass + 1)}));
    EXPECT_EQ(menu->Pending(2), nullptr);
    EXPECT_FALSE(ScratchHolds(2)) << "the scratch document is reset";
}

TEST_F(CalcMenu, CancelSendsNothingAndForgetsTheChoices)
{
    menu->DoMenuCommand(kFakeCalcClass, 1);
    Sink sink;
    menu->Finish(FALSE, &sink);
    EXPECT_TRUE(sink.taken.empty());
    EXPECT_EQ(menu->Pending(1), nullptr);
    // A second end, this time with OK, shows that Cancel dropped the choice and did not just hold
    // it back.
    menu->Finish(TRUE, &sink);
    EXPECT_TRUE(sink.taken.empty()) << "nothing was left pending";
}

TEST_F(CalcMenu, AChannelBeyondAnyRecordingIsNotHeld)
{
    // The largest unsigned value as a channel: the choice must be neither kept nor sent.
    menu->DoMenuCommand(kFakeCalcClass, 0xFFFFFFFFu);
    EXPECT_EQ(menu->Pending(0xFFFFFFFFu), nullptr);
    Sink sink;
    menu->Finish(TRUE, &sink);
    EXPECT_TRUE(sink.taken.empty());
}

TEST_F(CalcMenu, MenuCallsReachTheManagerAndTheWidthFollowsTheFont)
{
    menu->FillMenu(3, nullptr);
    EXPECT_EQ(source->filled, std::vector<int32_t>{3});
    UINT id = 0;
    menu->GetMenuId(7, &id);
    EXPECT_EQ(id, 107u);

    BSTR title = nullptr;
    ASSERT_EQ(menu->GetTitle(&title), S_OK);
    EXPECT_EQ(std::u16string(title), u"Calculation");
    // The title string belongs to the caller.
    SysFreeString(title);

    // Two font heights, so that a width that ignores the selected font fails for at least one of
    // them.
    for (int height : {12, 30}) {
        TMemoryDC dc(10, 10);
        TFont font(u"Sans", height);
        dc.SelectObject(font);
        TEXTMETRICW metrics{};
        ASSERT_TRUE(dc.GetTextMetrics(metrics));
        int width = 0;
        ASSERT_EQ(menu->GetMenuWidth(&dc, &width), S_OK);
        EXPECT_EQ(width, 28 * metrics.tmAveCharWidth);
        EXPECT_GT(width, 0);
    }
}

TEST_F(MessageTest, TheCalculationManagerFillsTheMenuAndItsChoiceIsKeptForTheChannel)
{
    Kel::COMPtr<ISettingsRegistrar> scratch;
    Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, scratch.ClearForOutputVoid());
    // The real manager replaces the fake here, which is why this test builds its own menu and does
    // not use the CalcMenu fixture.
    auto* menu = new CSCalcMenu(nullptr, nullptr, scratch.get(), nullptr, &MakeCalcManagerSource);
    menu->AddRef();
    HMENU popup = CreatePopupMenu();
    ASSERT_EQ(menu->FillMenu(1, popup), S_OK);
    ASSERT_GE(GetMenuItemCount(popup), 1);
    EXPECT_EQ(GetMenuItemID(popup, 0), 100u) << "no calculation comes first";
    EXPECT_NE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_CHECKED, 0u) << "the channel has none";
    UINT id = 0;
    EXPECT_EQ(menu->GetMenuId(0, &id), S_OK);
    EXPECT_EQ(id, 100u);
    // With ids from 100, command 100 would be id 200, the limit the menu sets; the call still
    // succeeds but answers id 0.
    EXPECT_EQ(menu->GetMenuId(100, &id), S_OK);
    EXPECT_EQ(id, 0u) << "beyond the manager's items";

    // Here the command is a menu id. Item 100 stands for no calculation, so the message for
    // channel 1 carries class id 0, giving "1:0".
    ASSERT_EQ(menu->DoMenuCommand(100, 1), S_OK);
    Sink sink;
    menu->Finish(TRUE, &sink);
    EXPECT_EQ(sink.taken, (std::vector<std::string>{"1:0"}));
    menu->Release();
    // The menu only filled the popup; the test made it and destroys it.
    DestroyMenu(popup);
}

} // namespace
