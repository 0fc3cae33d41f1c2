// The channel parameters pane: the status or range text by the channel's settings, the
// range menu and what a choice sends, the setup menu of a computed channel, the input
// switch, and the information button's tip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/recording_window/panes/ChannelParametersPane.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/windows/tests/FakeApplication.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace Kymar;
using KelDravex::QuickSetCode;

// Handles the messages already queued, so a window just shown or clicked has reacted before the
// test checks it.
void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// Answers the pane from plain fields that a test changes between steps, and records the pane's
// requests in asked and polls.
class FakeHost final : public ChannelParametersHost {
public:
    ChannelInputState InputState(int32_t) override { return state; }
    QuickSetCode CurrentRange(int32_t) override { return current; }
    Kel::String ChannelName(int32_t) override { return Kel::String(u"Pressure"); }
    TColor ChannelColour(int32_t) override { return TColor(0, 128, 0); }
    bool UnitAvailable() override { return available; }
    bool UnitConnected() override { return connected; }
    int32_t UnitInputCount() override { return inputs; }
    bool RangeText(int32_t, Kel::String* text) override
    {
        // On false the caller's text stays untouched, so a refusal can be told from an empty range
        // text.
        if (!ownsUnit)
            return false;
        *text = Kel::String(u"10 V");
        return true;
    }
    std::vector<Option> OptionValues(bool frontEnd, int32_t input, USHORT code) override
    {
        asked.push_back({frontEnd, input, code});
        return options;
    }
    Kel::String FrontEndName(int32_t) override { return Kel::String(u"Bridge Amp"); }
    void PollFrontEnds() override { ++polls; }
    bool IsSampling() override { return sampling; }
    bool MacroBusy() override { return false; }
    ISettingsRegistrar* SettingsRegistrar() override { return nullptr; }

    struct Asked {
        bool frontEnd;
        int32_t input;
        USHORT code;
    };
    ChannelInputState state{true, true, true, true, true, 2, 2, true};
    // The middle number differs from the 8 in the options below, so comparing whole codes would
    // find no match. The range menu test still expects the entry with value 20 to be checked.
    QuickSetCode current{5, 0, 20};
    bool available = true;
    bool connected = true;
    bool ownsUnit = true;
    bool sampling = false;
    int32_t inputs = 4;
    int polls = 0;
    // An entry's index gives its menu command, counted from 1000: value 10 is 1000, value 20 is
    // 1001 and value 30 is 1002.
    std::vector<Option> options{{QuickSetCode{5, 8, 10}, Kel::String(u"20 V")},
                                {QuickSetCode{5, 8, 20}, Kel::String(u"10 V")},
                                {QuickSetCode{5, 8, 30}, Kel::String(u"5 V")}};
    std::vector<Asked> asked;
};

// Stores what the pane sets so that tests can read it back. The pane receives it as a unique_ptr,
// and the fixture keeps only a plain pointer to it.
class FakeReadout final : public ChannelReadout {
public:
    void SetText(const Kel::String& value) override { text = value; }
    void SetTextMode(bool on) override { textMode = on; }
    bool InTextMode() const override { return textMode; }
    void ShowValue(float shown, IBlockData*) override { value = shown; }
    void SetCaption(const Kel::String& value) override { caption = value; }
    void SetColour(TColor) override {}
    void Repaint() override { ++repaints; }
    void Invalidate() override {}
    void OpenTwin(const TPoint&, ISettingsRegistrar*) override {}
    Kel::String text{u"before"};
    Kel::String caption;
    bool textMode = true;
    float value = 0;
    int repaints = 0;
};

// Adds two entries at the first calculation commands and reports each command as handled, which
// shows whether the pane fills its menu from here and routes the choice back.
class FakeCalc final : public ChannelCalcEntries {
public:
    void AddEntries(int32_t, HMENU menu) override
    {
        AppendMenu(menu, MF_STRING, kFirstCalcCommand, u"No calculation");
        AppendMenu(menu, MF_STRING, kFirstCalcCommand + 1, u"Integral");
    }
    bool DoCommand(UINT command) override
    {
        done.push_back(command);
        return true;
    }
    std::vector<UINT> done;
};

class TestPane final : public TKymarChannelParametersPane {
public:
    using TKymarChannelParametersPane::TKymarChannelParametersPane;
    // Holds the message instead of delivering it, so a test can examine its class, id and
    // contents. Declaring this overload hides the base class's window-message SendMessage, which
    // the using declaration brings back.
    HRESULT SendMessage(IMessageHandler*, IMessage* message) override
    {
        sent.emplace_back(message);
        return 1;
    }
    using TWindow::SendMessage;
    std::vector<Kel::COMPtr<IMessage>> sent;
};

template <typename T>
T* As(IMessage* message)
{
    // The inner cast is unchecked, so the message must really be a settings message. The outer one
    // yields null for a different message class, which is why callers assert the result before
    // using it.
    return dynamic_cast<T*>(static_cast<ISettingsMessage*>(message));
}

class ChannelParameters : public ::testing::Test {
protected:
    ChannelParameters() : frame(nullptr, u"channel row")
    {
        msg_test::TestFramework& fw = msg_test::TestFramework::Get();
        // The framework object is shared by all tests while the fixture is constructed anew for
        // each, so the static local limits the factory registration to once per process.
        static const bool registered = [&fw] {
            fw.objects.RegisterClassObject(Quon::StandardMsgFactoryObject());
            return true;
        }();
        (void)registered;
    }

    // Stores the computed-input setting before the pane is constructed, then creates and shows the
    // parent frame and pumps. Settings and host fields that must hold from the start have to be
    // set before this call.
    TestPane& Make(int32_t channel, bool showComputed = true)
    {
        settings.booleans[u"kel\\kymar\\show_comp_input"] = showComputed;
        pane = std::make_unique<TestPane>(&frame, &host, nullptr, channel, nullptr, &settings,
                                          [this](TWindow*, const TRect&, UINT, int32_t) {
                                              auto made = std::make_unique<FakeReadout>();
                                              // The pointer is taken before ownership leaves with
                                              // the return; it is valid only as long as the pane
                                              // keeps the read-out.
                                              readout = made.get();
                                              return made;
                                          },
                                          &calc);
        frame.Attr.W = 300;
        frame.Attr.H = 80;
        frame.Create();
        frame.Show(SW_SHOW);
        Pump();
        return *pane;
    }
    // Lists the items by position. A separator gives an empty string, and a submenu counts as one
    // item under its own title.
    static std::vector<std::u16string> Texts(HMENU menu)
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            texts.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION));
        return texts;
    }
    static bool Checked(HMENU menu, UINT command)
    {
        const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
        // A missing command returns 0xFFFFFFFF, which has the checked bit set too, so it must be
        // ruled out first.
        return state != 0xFFFFFFFF && (state & MF_CHECKED);
    }

    FakeHost host;
    FakeCalc calc;
    windows_test::FakeSettings settings;
    TWindow frame;
    FakeReadout* readout = nullptr;
    // Declared last and so destroyed first, while the frame, host, calculations and settings it
    // was given still exist.
    std::unique_ptr<TestPane> pane;
};

TEST_F(ChannelParameters, RangeTextFollowsTheChannelSettings)
{
    TestPane& p = Make(2);
    EXPECT_EQ(p.Title(), Kel::String(u"Pressure"));
    EXPECT_EQ(readout->caption, Kel::String(u"Pressure"));
    struct Case {
        const char* label;
        ChannelInputState state;
        bool showComputed;
        bool ownsUnit;
        const char16_t* expected;
    };
    // The first three rows each clear one flag. The third and fourth differ only in the setting:
    // an input that is off shows an empty text when computed input is hidden.
    const Case cases[] = {
        {"not sampled", {false, true, true, true}, true, true, u"No sampling"},
        {"invalid", {true, false, true, true}, true, true, u"Invalid setting"},
        {"input off", {true, true, false, true}, true, true, u"Input off"},
        {"input off, computed input hidden", {true, true, false, true}, false, true, u""},
        {"on", {true, true, true, true}, true, true, u"10 V"},
        {"another program's unit", {true, true, true, true}, true, false, u"unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host.state = c.state;
        host.ownsUnit = c.ownsUnit;
        settings.booleans[u"kel\\kymar\\show_comp_input"] = c.showComputed;
        // A new pane for each row, constructed after the host and setting are in place; its
        // factory moves readout on to the new read-out.
        TestPane other(&frame, &host, nullptr, 2, nullptr, &settings, [this](TWindow*, const TRect&, UINT, int32_t) {
            auto made = std::make_unique<FakeReadout>();
            // This text survives only if the pane sets none, as the last row expects when the host
            // refuses a range text.
            made->text = Kel::String(u"unchanged");
            readout = made.get();
            return made;
        });
        other.UpdateRangeText();
        EXPECT_EQ(readout->text, Kel::String(c.expected));
    }
}

TEST_F(ChannelParameters, TheRangeMenuChecksTheCurrentRangeAndAChoiceSendsItsEntry)
{
    TestPane& p = Make(2);
    // The menu is filled when it is about to open, so the test calls that handler before it reads
    // the items.
    p.EvInitMenuPopup(p.RangeMenu(), 0, false);
    EXPECT_EQ(Texts(p.RangeMenu()), (std::vector<std::u16string>{u"20 V", u"10 V", u"5 V"}));
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_FALSE(host.asked[0].frontEnd) << "source kind 2 takes the unit input's ranges";
    EXPECT_EQ(host.asked[0].code, 5);
    EXPECT_TRUE(Checked(p.RangeMenu(), 1001)) << "flags are not compared";
    EXPECT_FALSE(Checked(p.RangeMenu(), 1000));

    // 1002 - 1000 is index 2, the 5 V entry, whose value 30 must arrive in the message.
    p.EvCommand(1002, nullptr, 0);
    ASSERT_EQ(p.sent.size(), 1u);
    auto* option = As<KelDravex::ChannelOptionMsg>(p.sent[0].get());
    ASSERT_NE(option, nullptr);
    TQuonId id = 0;
    p.sent[0]->GetId(&id);
    EXPECT_EQ(id, KymarIds::MakeActiveDocMsgId(6));
    EXPECT_EQ(option->Channel(), 2u);
    EXPECT_EQ(option->Option().value, 30u);

    p.EvCommand(1003, nullptr, 0);
    EXPECT_EQ(p.sent.size(), 1u) << "beyond the list: not a range choice";

    // Value 99 matches no option, and source kind 1 moves the request to the front end, with code
    // 4 instead of 5.
    host.current = QuickSetCode{5, 8, 99};
    host.state.sourceKind = 1;
    p.EvInitMenuPopup(p.RangeMenu(), 0, false);
    EXPECT_TRUE(host.asked.back().frontEnd);
    EXPECT_EQ(host.asked.back().code, 4);
    for (UINT command = 1000; command < 1003; ++command)
        EXPECT_FALSE(Checked(p.RangeMenu(), command)) << "a range not in the list checks nothing";

    // With the unit disconnected, reopening must clear both the items and the stored ranges, so no
    // earlier choice remains.
    host.connected = false;
    p.EvInitMenuPopup(p.RangeMenu(), 0, false);
    EXPECT_EQ(GetMenuItemCount(p.RangeMenu()), 0);
    EXPECT_TRUE(p.GainQuickSets().empty());
}

TEST_F(ChannelParameters, AComputedChannelWithoutComputedInputShowsOnlyCalculations)
{
    // Channel 5 lies beyond the host's 4 inputs, and with computed input hidden no input items are
    // left to offer.
    TestPane& p = Make(5, false);
    p.EvInitMenuPopup(p.SetupMenu(), 0, false);
    EXPECT_EQ(Texts(p.SetupMenu()), (std::vector<std::u16string>{u"No calculation", u"Integral"}));
    // Opening the setup menu polls the front ends once.
    EXPECT_EQ(host.polls, 1);
    p.EvCommand(kFirstCalcCommand + 1, nullptr, 0);
    EXPECT_EQ(calc.done, std::vector<UINT>{kFirstCalcCommand + 1});
}

TEST_F(ChannelParameters, TheSetupMenuShowsTheInputItemsAndTheLegacyEntry)
{
    host.state.sourceInput = 1; // channel 2 computed from input 1
    host.sampling = true;
    TestPane& p = Make(2);
    p.EvInitMenuPopup(p.SetupMenu(), 0, false);
    EXPECT_EQ(Texts(p.SetupMenu()), (std::vector<std::u16string>{u"Input &off", u"Bridge Amp...", u"&Units conversion...",
                                                                  u"", u"Legacy", u"No calculation", u"Integral"}));
    EXPECT_TRUE(GetMenuState(p.SetupMenu(), kCmUnitsConversion, MF_BYCOMMAND) & MF_GRAYED) << "while sampling";
    EXPECT_FALSE(GetMenuState(p.SetupMenu(), kCmInputAmplifier, MF_BYCOMMAND) & MF_GRAYED);
    // Looked up by position: four items, the separator among them, precede the submenu at index 4.
    EXPECT_TRUE(GetMenuState(p.SetupMenu(), 4, MF_BYPOSITION) & MF_CHECKED);
    HMENU legacy = GetSubMenu(p.SetupMenu(), 4);
    EXPECT_TRUE(Checked(legacy, kCmComputedInput));

    p.EvCommand(kCmInputOnOff, nullptr, 0);
    ASSERT_EQ(p.sent.size(), 1u);
    auto* state = As<KelDravex::ChannelParamStateMsg>(p.sent[0].get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->State(), 0u) << "switches the input off";
    EXPECT_TRUE(readout->textMode);

    // Greying affects the menu item only; called directly, the handler still sends its message
    // during sampling.
    p.EvCommand(kCmUnitsConversion, nullptr, 0);
    ASSERT_EQ(p.sent.size(), 2u);
    TQuonId id = 0;
    p.sent[1]->GetId(&id);
    EXPECT_EQ(id, 0x800C0017u);
}

TEST_F(ChannelParameters, TheInformationTipIsAtMost300PixelsWide)
{
    TestPane& p = Make(2);
    InfoToolBar* info = p.Info();
    ASSERT_NE(info, nullptr);
    // The tip exists only while the button is held: pressing shows it, and the release below takes
    // it away.
    SimulateMouse(info->GetHandle(), WM_LBUTTONDOWN, TPoint(5, 5), MK_LBUTTON);
    Pump();
    ASSERT_NE(info->ShownTip(), nullptr);
    // The tooltip's request for its text, sent by hand. TTF_IDISHWND says that idFrom holds a
    // window handle, here the button's.
    NMTTDISPINFOW request;
    request.hdr.hwndFrom = info->ShownTip()->GetHandle();
    request.hdr.idFrom = reinterpret_cast<UINT_PTR>(info->GetHandle());
    request.hdr.code = TTN_GETDISPINFOW;
    request.uFlags = TTF_IDISHWND;
    EXPECT_EQ(info->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request)), 0);
    // Setting a maximum width returns the previous one, so this reads the 300 and also replaces it
    // with -1, which means no limit.
    EXPECT_EQ(info->ShownTip()->SetMaxTipWidth(-1), 300);
    SimulateMouse(info->GetHandle(), WM_LBUTTONUP, TPoint(5, 5));
    Pump();
    EXPECT_EQ(info->ShownTip(), nullptr);
}

} // namespace
