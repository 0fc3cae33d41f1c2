// The set-up of a connected unit into its unit-global object and the unit-global operations,
// against a whole unit on the simulator.
#include "hardware/driver/unit/DXGlobalsS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/frontends/UnknownFrontEnd.h"
#include "hardware/unit/QuickSetCode.h"
#include "platform/ui/Dib.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

// The number fills the low 16 bits under a fixed high half, so 5 gives 0x12340005. A caller can
// therefore recognise an id that came through this function.
uint32_t TestBoxId(uint16_t number) { return 0x12340000u | number; }

// Fixture for tests that build their own unit. It records message boxes instead of showing them
// and catches the boot log, and Configure runs the whole set-up inside the unit's constructor.
class UnitSetUp : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook is global to the application and its lambda holds this fixture, so the function
        // it replaces is kept and put back in TearDown. The text of each box is recorded and 0 is
        // returned as the answer.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back(call.text.ToU16String());
            return 0;
        });
    }
    // Without this the global hook would go on calling into a fixture that has been destroyed.
    void TearDown() override { Kel::SetAppMessageBox(m_previousBox); }

    // A unit that cannot be configured throws from the constructor, so the caller gets either a
    // configured unit or an exception. The unit keeps talking over the simulator's link until it
    // is destroyed, so the simulator must outlive the returned pointer.
    std::unique_ptr<DXGlobalsS> Configure(SimulatedDravex& dravex, TSplashWindow* splash = nullptr)
    {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex.Updater();
        startup.boxIds = &TestBoxId;
        return std::make_unique<DXGlobalsS>(dravex.Link(), Kel::String(u"Sim Dravex"), splash, startup);
    }

    // Gives the boot log lines in the order they were logged. Searching backwards from position 0
    // can match only at the very start of a line, so a line that merely contains the text is left
    // out.
    std::vector<std::u16string> LinesStartingWith(const std::u16string& start) const
    {
        std::vector<std::u16string> found;
        for (const std::u16string& line : m_bootLog.Texts())
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }

    // Reads the class code from the first four payload bytes of each class request, most
    // significant byte first. Order and repeats are kept, so a comparison with a list checks both;
    // a payload shorter than four bytes is passed over, not read past its end.
    static std::vector<uint32_t> ProbedClasses(SimulatedDravex& dravex)
    {
        std::vector<uint32_t> codes;
        for (const auto& request : dravex.unit.Requests())
            if (request.selector == DXGlobalsS::kGetClasses && request.payload.size() >= 4)
                codes.push_back(DeviceBytes::ReadBE32(request.payload.data()));
        return codes;
    }

    FakeDriverClock m_clock;
    // Built with the fixture and so before any unit, because the lines the tests look for are
    // logged while the unit's constructor runs.
    BootLogCatcher m_bootLog;
    // Texts of the message boxes in the order they came; the size tells how often the user would
    // have been interrupted.
    std::vector<std::u16string> boxes;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(UnitSetUp, AFourInputUnitIsConfiguredWithItsChannelsSplashTextsAndFeatures)
{
    SimulatedDravex dravex;
    TDib picture(40, 30, std::vector<COLORREF>(40 * 30, RGB(0, 0, 0)));
    TSplashWindow splash(picture, 0, 0, TSplashWindow::ShrinkToFit | TSplashWindow::MakeStatic, 0, u"Loading");
    // The splash window has to exist before set-up runs, since its static text is read back at the
    // end of the test.
    ASSERT_TRUE(splash.Create());
    auto unit = Configure(dravex, &splash);

    EXPECT_EQ(unit->GetModelCode(), 1001);
    EXPECT_EQ(unit->GetInputCount(), 4);
    EXPECT_EQ(unit->GetInChannelCount(), 16);
    // There are 16 channels whatever the number of inputs. Channels 0 to 3 take the input of their
    // own number and the rest fall back to input 0, so channel 3 gives 3 and channel 4 gives 0.
    for (int32_t n = 0; n < 16; ++n) {
        ASSERT_NE(unit->GetInChannel(n), nullptr);
        EXPECT_EQ(unit->GetInChannel(n)->SourceIndex(), n < 4 ? n : 0) << n;
    }
    // Index 16 is the first past the last channel and answers null.
    EXPECT_EQ(unit->GetInChannel(16), nullptr);
    EXPECT_EQ(unit->GetInChannel(3)->GetName().ToU16String(), u"Input 4");
    EXPECT_EQ(unit->GetOutChannel(1)->GetName().ToU16String(), u"Output 2");
    EXPECT_EQ(unit->GetOutput(1)->GetName().ToU16String(), u"Output 2");
    // Made with the word for input; named, without a front end or pod, with its number.
    EXPECT_EQ(unit->GetInput(0)->GetName().ToU16String(), u"Input 1");
    EXPECT_EQ(unit->GetInput(2)->GetDisplayName(false).ToU16String(), u"Input Amplifier");
    EXPECT_EQ(unit->GetOutputCount(), 2);
    EXPECT_EQ(unit->GetDigitalInputCount(), 1);
    EXPECT_EQ(unit->GetDigitalOutputCount(), 1);
    EXPECT_EQ(unit->GetUnitName().ToU16String(), u"Sim Dravex");
    EXPECT_EQ(unit->GetMainsFrequency(), 50);
    EXPECT_EQ(unit->HardwareRevision(), 14);
    EXPECT_TRUE(unit->IsHardwareUnit());
    EXPECT_EQ(unit->GetUnitClass(), 2);
    EXPECT_TRUE(unit->UnitReady());
    EXPECT_TRUE(unit->StimulusMarkersSupported());
    EXPECT_TRUE(unit->MainsFilterFeature());
    EXPECT_TRUE(unit->FastLowPassFeature());
    EXPECT_TRUE(unit->RealTimeEventFeature());
    // The test start of real-time events took the timer's periods and let it go again.
    EXPECT_DOUBLE_EQ(unit->FirstEventPeriod(), 0.5);
    EXPECT_DOUBLE_EQ(unit->SecondEventPeriod(), 0.25);
    EXPECT_EQ(unit->EventManager(), nullptr);
    EXPECT_EQ(unit->StoredError().code, 0);

    // The whole list is compared, so a missing, additional or reordered splash step fails here.
    EXPECT_EQ(LinesStartingWith(u"SplashText:"),
              (std::vector<std::u16string>{u"SplashText: Updating Dravex", u"SplashText: Configuring Dravex",
                                           u"SplashText: Configuring channels",
                                           u"SplashText: Locating add-on hardware", u"SplashText: Loaded Dravex"}));
    EXPECT_EQ(splash.GetStatic()->GetText(), DriverText(19718).ToU16String());
    // Each class is asked for once and in this order; a second request for the same class would
    // make the lists differ.
    EXPECT_EQ(ProbedClasses(dravex),
              (std::vector<uint32_t>{ClassCodeOf("TMCF"), ClassCodeOf("TLCI"), ClassCodeOf("TRTp")}));
}

TEST_F(UnitSetUp, TheFrontEndScanReadsInputsInScanModeAndPutsTheAmplifierBack)
{
    SimulatedDravex dravex;
    dravex.nodes->Settings().oneSample = 321;
    std::vector<SimulatedNodes::Request> during;
    int16_t sample = 0;
    bool running = false;
    // The scan runs inside the unit's constructor, so the hook has to be in place before
    // Configure. It is static and its lambda refers to locals of this test, which is why the
    // previous scan is put back straight after.
    const DXGlobalsS::FrontEndScan previous = DXGlobalsS::SetFrontEndScan([&](DXGlobalsS& unit) {
        running = unit.FrontEndScanRunning();
        // Clearing here and copying the log right after the read keeps the messages of the rest of
        // the set-up out of the comparison.
        dravex.nodes->ClearLog();
        EXPECT_TRUE(unit.ReadOneSample(1, sample));
        during = dravex.nodes->Log();
    });
    auto unit = Configure(dravex);
    DXGlobalsS::SetFrontEndScan(previous);
    EXPECT_TRUE(running);
    EXPECT_FALSE(unit->FrontEndScanRunning());
    EXPECT_EQ(sample, 321);
    std::vector<uint16_t> selectors;
    // Messages to other classes may lie in between; only the order of those to TDif matters here.
    for (const auto& request : during)
        if (request.classCode == "TDif")
            selectors.push_back(request.selector);
    // Scan mode sent, the sample read, the amplifier's own state sent again.
    const auto read = std::find(selectors.begin(), selectors.end(), uint16_t(4200));
    // The checks below split the list at this read, so the test cannot go on without it.
    ASSERT_NE(read, selectors.end());
    // The search covers only what came before the read and returns its end, which is the read
    // itself, when nothing is found. Being different from the read therefore means that 2401 was
    // sent earlier; the next check looks for it again afterwards.
    EXPECT_NE(std::find(selectors.begin(), read, uint16_t(2401)), read);
    EXPECT_NE(std::find(read, selectors.end(), uint16_t(2401)), selectors.end());
    EXPECT_NE(std::find(selectors.begin(), read, uint16_t(2400)), read);
    EXPECT_NE(std::find(read, selectors.end(), uint16_t(2400)), selectors.end());
}

// The codes do not rise with the number of inputs: 3 inputs give 1002 but 4 give 1001. A unit that
// reports 20 is treated as one with 16, in its model code as well as in its count.
TEST_F(UnitSetUp, TheModelCodeFollowsTheAnalogInputs)
{
    const struct {
        uint16_t inputs;
        int32_t model;
        int32_t counted;
    } cases[] = {{2, 1000, 2}, {3, 1002, 3}, {4, 1001, 4}, {16, 1003, 16}, {20, 1003, 16}};
    for (const auto& c : cases) {
        SimulatedDravex dravex(SimulatedDravex::WithInputs(c.inputs));
        auto unit = Configure(dravex);
        EXPECT_EQ(unit->GetModelCode(), c.model) << c.inputs;
        EXPECT_EQ(unit->GetInputCount(), c.counted) << c.inputs;
        // The last counted input exists and the next index is null. For 20 reported inputs that
        // means index 15 is there and index 16 is not.
        EXPECT_EQ(unit->GetInput(c.counted - 1) != nullptr, true) << c.inputs;
        EXPECT_EQ(unit->GetInput(c.counted), nullptr) << c.inputs;
    }
}

TEST_F(UnitSetUp, AUnitRefusingTheStimulusMarkerStillConfigures)
{
    SimulatedDravex dravex;
    // The refusal has to be arranged before Configure, because the marker is tried out during
    // set-up. It costs the unit this one feature and must not stop the rest of the set-up.
    dravex.nodes->Refuse("TMrk", 2760, -2004);
    auto unit = Configure(dravex);
    EXPECT_FALSE(unit->StimulusMarkersSupported());
    EXPECT_EQ(unit->GetModelCode(), 1001);
}

TEST_F(UnitSetUp, AnUnusualMainsFrequencyLeavesTheMainsFilterOffUnprobed)
{
    // The values sit on both sides of each limit: 45 and 65 still count as usual, 44 and 66 do
    // not.
    for (uint16_t hertz : {44, 45, 50, 65, 66}) {
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        profile.root.mainsHz = hertz;
        SimulatedDravex dravex(profile);
        // One catcher serves all rounds of the loop, so a line from the round before would
        // otherwise be counted again.
        m_bootLog.Clear();
        auto unit = Configure(dravex);
        const bool usual = hertz >= 45 && hertz <= 65;
        const std::u16string line =
            u"Unusual mains frequency " + Kel::String(std::to_string(hertz).c_str()).ToU16String() +
            u" Hz, or frequency not detected.";
        EXPECT_EQ(LinesStartingWith(u"Unusual mains").size(), usual ? 0u : 1u) << hertz;
        if (!usual) {
            EXPECT_EQ(LinesStartingWith(u"Unusual mains").front(), line);
        }
        EXPECT_EQ(unit->MainsFilterFeature(), usual) << hertz;
        const auto probed = ProbedClasses(dravex);
        // Looks at the requests and not just at the feature flag: with an unusual frequency the
        // class is not even asked for.
        EXPECT_EQ(std::count(probed.begin(), probed.end(), ClassCodeOf("TMCF")), usual ? 1 : 0) << hertz;
    }
}

TEST_F(UnitSetUp, AClassListedWithNoDataCountsAsAbsent)
{
    SimulatedDravex dravex;
    // Replaces the simulator's own answer for all class requests, so that each of the three
    // classes gets a different kind of reply.
    dravex.unit.SetHandler(UnitSimulator::kSystemObject, DXGlobalsS::kGetClasses,
                           [](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                               const uint32_t code = DeviceBytes::ReadBE32(request.payload.data());
                               // TLCI gets the right kind of reply with nothing in it, TRTp gets a
                               // reply of another kind, and what remains gets a list that names
                               // TMCF. Only the last may switch a feature on.
                               if (code == ClassCodeOf("TLCI"))
                                   replies.Reply(DXGlobalsS::kListOfClasses, {});
                               else if (code == ClassCodeOf("TRTp"))
                                   replies.Reply(1, {0xF8, 0x30});
                               else
                                   replies.Reply(DXGlobalsS::kListOfClasses, {0, 1, 'T', 'M', 'C', 'F'});
                           });
    auto unit = Configure(dravex);
    EXPECT_TRUE(unit->MainsFilterFeature());
    EXPECT_FALSE(unit->FastLowPassFeature());
    EXPECT_FALSE(unit->RealTimeEventFeature());
}

TEST_F(UnitSetUp, PodAddressesAreRecordedAndOnesBeyondTheTableIgnored)
{
    SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
    // Each pair is a value and the address it is stored under, so {1, 3} puts 1 at index 3. The
    // table has places 0 to 7, which makes 8 the first address beyond it and 200 one far beyond.
    profile.podAddresses = {{1, 3}, {2, 8}, {3, 200}};
    SimulatedDravex dravex(profile);
    auto unit = Configure(dravex);
    ASSERT_EQ(unit->PodAddresses().size(), 8u);
    EXPECT_EQ(unit->PodAddresses()[3], 1);
    // The places without a pod hold -1. Seven of eight are left so, which shows that the two
    // addresses out of range changed nothing in the table.
    EXPECT_EQ(std::count(unit->PodAddresses().begin(), unit->PodAddresses().end(), -1), 7);
    EXPECT_EQ(LinesStartingWith(u"Pod address").size(), 2u);
}

TEST_F(UnitSetUp, FailuresOfTheUnitBecomeTorvelErrorsWithNothingLeftBehind)
{
    {
        SimulatedDravex dravex;
        // The handler takes the request and sends no reply, so set-up has to give up by itself.
        // Each of the three parts uses a simulator of its own, so that no handler carries over to
        // the next.
        dravex.unit.SetHandler(dravex.root->InstanceId(), 4003,
                               [](UnitSimulator&, const UnitSimulator::Message&, UnitSimulator::Replies&) {});
        try {
            // The result is not kept. Should set-up succeed by mistake, the unit is destroyed at
            // the end of this statement, while the simulator still exists.
            Configure(dravex);
            ADD_FAILURE() << "a silent unit configured";
        } catch (const TorvelError& error) {
            EXPECT_EQ(error.Text(), DriverText(19789));
        }
    }
    {
        SimulatedDravex dravex;
        // The request and the error are given by number, and the message has to show both by name.
        dravex.unit.AnswerWithError(2001, -2004);
        try {
            Configure(dravex);
            ADD_FAILURE() << "a refusing unit configured";
        } catch (const TorvelError& error) {
            // The text is wrapped at 70 columns.
            std::u16string text = error.Text().ToU16String();
            // The searched text ": eNoAuthority" contains a space where the wrapping may have put
            // a line break, so line breaks are turned back into spaces first.
            std::replace(text.begin(), text.end(), u'\n', u' ');
            EXPECT_NE(text.find(u"sAcquire"), std::u16string::npos) << std::string(text.begin(), text.end());
            EXPECT_NE(text.find(u": eNoAuthority"), std::u16string::npos) << std::string(text.begin(), text.end());
        }
    }
    {
        // A unit that answers everything but reports no inputs is refused too, with a text of its
        // own.
        SimulatedDravex dravex(SimulatedDravex::WithInputs(0));
        try {
            Configure(dravex);
            ADD_FAILURE() << "a unit without inputs configured";
        } catch (const TorvelError& error) {
            EXPECT_EQ(error.Text(), DriverText(19796));
        }
    }
}

// Fixture with a unit already configured on a simulator. A derived fixture changes the simulated
// hardware by overriding Profile.
class UnitOperations : public UnitSetUp {
protected:
    void SetUp() override
    {
        UnitSetUp::SetUp();
        // Profile is called from SetUp and not from a constructor, since a virtual call made in
        // the base constructor would not reach the override of a derived fixture.
        m_dravex = std::make_unique<SimulatedDravex>(Profile());
        m_unit = Configure(*m_dravex);
    }
    void TearDown() override
    {
        // The unit goes first because its destructor still sends messages to the simulator. The
        // message box hook is taken away last, so a box shown while the unit goes is still caught.
        m_unit.reset();
        m_dravex.reset();
        UnitSetUp::TearDown();
    }
    virtual SimulatedDravex::Profile Profile() { return SimulatedDravex::FourInputs(); }

    std::unique_ptr<SimulatedDravex> m_dravex;
    // Declared after the simulator and so destroyed before it, the same order that TearDown
    // follows.
    std::unique_ptr<DXGlobalsS> m_unit;
};

// A real-time event record: one analog entry in use on input 1, target output 1.
std::vector<uint8_t> EventRecord()
{
    // 112 bytes are a head of 48 and four entry places of 16 each. The bytes from 20 to 23 stay
    // zero.
    std::vector<uint8_t> record(112, 0);
    // Writes the least significant byte first whatever the byte order of the machine; 112 becomes
    // 0x70, 0, 0, 0.
    auto put = [&](size_t at, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        for (size_t i = 0; i < 4; ++i)
            record[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    };
    auto putDouble = [&](size_t at, double value) { std::memcpy(record.data() + at, &value, 8); };
    // The head holds the record's size, the number of entry places, the target output, the entries
    // in use and a count, then three times in seconds at 24, 32 and 40.
    put(0, 112);
    put(4, 4);
    put(8, 1);
    put(12, 1);
    put(16, 3);
    putDouble(24, 0.01);
    putDouble(32, 0.1);
    putDouble(40, 0.1);
    // Each place holds its own size, a level, a hysteresis and a source. Place k starts at 48 + 16
    // * k, so the last starts at 96 and ends exactly at 112. The unused places also carry valid
    // sizes, because a wrong one makes the record invalid.
    for (size_t k = 0; k < 4; ++k) {
        put(48 + 16 * k, 16);
        put(52 + 16 * k, 1000);
        put(56 + 16 * k, 100);
        put(60 + 16 * k, k == 0 ? 1 : 0);
    }
    return record;
}

// Overwrites one 32-bit field of a record, least significant byte first; -1 becomes four bytes of
// 0xFF. There is no range check, so at + 4 must lie within the record.
void PutLong(std::vector<uint8_t>& record, size_t at, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i)
        record[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutDouble(std::vector<uint8_t>& record, size_t at, double value) { std::memcpy(record.data() + at, &value, 8); }

TEST(RealTimeEventRecord, EachRuleAnswersItsResultInTheUnitsOrder)
{
    // The cases are chosen against these limits: target 3 is one more than the two analog outputs,
    // target -5 one more than the four digital lines, and source 5 one more than the four analog
    // inputs.
    RealTimeEventLimits limits;
    limits.analogOutputs = 2;
    limits.digitalOutputLines = 4;
    limits.analogInputs = 4;
    limits.digitalInputLines = 2;
    // The second and third time are limited by these periods, so 0.6 is refused against 0.5 and
    // 0.3 against 0.25.
    limits.firstPeriod = 0.5;
    limits.secondPeriod = 0.25;
    using namespace UnitResults;
    // Each case changes a valid record, mostly in a single field, so the result points at one
    // rule. The first time must fit 32 bits in microseconds: 4294.967295 s is 4294967295, the
    // largest such number, and 4294.9673 s is past it. A source's low byte counts digital lines
    // down from 0xFF, which makes 0xFD a third line where there are two. Bit 0x0100 is a permitted
    // flag, 0x0200 is not.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        HRESULT expected;
    } cases[] = {
        {"valid", [](std::vector<uint8_t>&) {}, S_OK},
        {"size 100", [](std::vector<uint8_t>& r) { PutLong(r, 0, 100); }, kBadRecordSize},
        {"places 3", [](std::vector<uint8_t>& r) { PutLong(r, 4, 3); }, kBadEntryPlaces},
        {"target 0 with valid entries", [](std::vector<uint8_t>& r) { PutLong(r, 8, 0); }, kBadEventTarget},
        {"target 3", [](std::vector<uint8_t>& r) { PutLong(r, 8, 3); }, kBadEventTarget},
        {"target -4", [](std::vector<uint8_t>& r) { PutLong(r, 8, -4); }, S_OK},
        {"target -5", [](std::vector<uint8_t>& r) { PutLong(r, 8, -5); }, kBadEventTarget},
        {"5 entries in use", [](std::vector<uint8_t>& r) { PutLong(r, 12, 5); }, kBadEntriesInUse},
        {"count -1", [](std::vector<uint8_t>& r) { PutLong(r, 16, -1); }, kBadEventCount},
        {"first time at the end", [](std::vector<uint8_t>& r) { PutDouble(r, 24, 4294.967295); }, S_OK},
        {"first time past it", [](std::vector<uint8_t>& r) { PutDouble(r, 24, 4294.9673); }, kBadFirstTime},
        {"first time NaN", [](std::vector<uint8_t>& r) { PutDouble(r, 24, std::nan("")); }, kBadFirstTime},
        {"second time above the first period", [](std::vector<uint8_t>& r) { PutDouble(r, 32, 0.6); },
         kBadSecondTime},
        {"third time above the second period", [](std::vector<uint8_t>& r) { PutDouble(r, 40, 0.3); }, kBadThirdTime},
        {"level 40000", [](std::vector<uint8_t>& r) { PutLong(r, 52, 40000); }, kBadEventLevel},
        {"hysteresis -1", [](std::vector<uint8_t>& r) { PutLong(r, 56, -1); }, kBadEventHysteresis},
        {"source bit 0x0200", [](std::vector<uint8_t>& r) { PutLong(r, 60, 0x0201); }, kBadEventSourceBits},
        {"source -1 as 32 bits", [](std::vector<uint8_t>& r) { PutLong(r, 60, -1); }, kBadEventSourceBits},
        {"source 0xFD on two lines", [](std::vector<uint8_t>& r) { PutLong(r, 60, 0xFD); }, kBadEventSource},
        {"source 5 of 4 inputs", [](std::vector<uint8_t>& r) { PutLong(r, 60, 5); }, kBadEventSource},
        {"unused place of the wrong size", [](std::vector<uint8_t>& r) { PutLong(r, 64, 12); }, kBadRecordSize},
        {"digital line 1 with its flag", [](std::vector<uint8_t>& r) { PutLong(r, 60, 0x01FF); }, S_OK},
        // With no entry in use only the size, target, entries in use and places count.
        {"no entry in use",
         [](std::vector<uint8_t>& r) {
             PutLong(r, 12, 0);
             PutLong(r, 16, -1);
             PutLong(r, 52, 40000);
             PutLong(r, 48, 7);
             PutDouble(r, 24, -1);
         },
         S_OK},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that changes do not add up and hide which rule
        // answered.
        std::vector<uint8_t> record = EventRecord();
        c.change(record);
        RealTimeEventBlock block;
        // No start function is passed, so the result comes from the record and the limits alone.
        EXPECT_EQ(CheckRealTimeEventRecord(record, limits, nullptr, block), c.expected) << c.name;
    }
    // A start that fails comes between the size and the target.
    std::vector<uint8_t> record = EventRecord();
    // The record now breaks the target rule while the start fails as well, so the result shows
    // which of the two is looked at first.
    PutLong(record, 8, 0);
    RealTimeEventBlock block;
    EXPECT_EQ(CheckRealTimeEventRecord(record, limits, [] { return kNoRealTimeEvents; }, block), kNoRealTimeEvents);
    // With the size wrong too, all three conditions fail at once and the size has to win over the
    // start and the target.
    PutLong(record, 0, 100);
    EXPECT_EQ(CheckRealTimeEventRecord(record, limits, [] { return kNoRealTimeEvents; }, block), kBadRecordSize);
    // A record shorter than its size field says is refused by its size.
    record = EventRecord();
    // The size field still says 112 but the span holds 100 bytes. The check has to compare the
    // two, or the last entry place would be read past the end.
    EXPECT_EQ(CheckRealTimeEventRecord(std::span<const uint8_t>(record.data(), 100), limits, nullptr, block),
              kBadRecordSize);
}

TEST(RealTimeEventRecord, TheMessageCarriesEntriesTimesAndTheReducedHysteresis)
{
    RealTimeEventLimits limits;
    limits.analogOutputs = 2;
    limits.analogInputs = 4;
    limits.digitalInputLines = 2;
    limits.firstPeriod = 0.5;
    limits.secondPeriod = 0.25;
    std::vector<uint8_t> record = EventRecord();
    // Level and hysteresis together must stay within 32767. With a level of -30000 only 32767 -
    // 30000 = 2767 is left of the wanted 5000, and that is what the message carries.
    PutLong(record, 52, -30000);
    PutLong(record, 56, 5000);
    PutLong(record, 60, 0x0102); // input 2 with the flag
    PutLong(record, 76, 0x00FF); // digital line 1 in the second place
    // Without raising the entries in use to two, the second place would not count as used.
    PutLong(record, 12, 2);
    RealTimeEventBlock block;
    ASSERT_EQ(CheckRealTimeEventRecord(record, limits, nullptr, block), S_OK);
    // The message has four entries of 8 bytes, then a head that starts at 32, and its numbers are
    // big-endian where the record's are little-endian. The source 0x0102 is split into its low
    // byte 2 and its flag byte 1.
    const uint8_t* b = block.bytes.data();
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(static_cast<int16_t>(DeviceBytes::ReadBE16(b + 2)), -30000);
    EXPECT_EQ(DeviceBytes::ReadBE16(b + 4), 2767);
    EXPECT_EQ(b[8], 0xFF);
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(DeviceBytes::ReadBE16(b + 10), 0); // no level for a digital line
    EXPECT_EQ(DeviceBytes::ReadBE16(b + 32), 1);
    EXPECT_EQ(b[34], 2);
    EXPECT_EQ(b[35], 0);
    // Times travel as whole microseconds, so 0.01 s becomes 10000 and 0.1 s becomes 100000. The
    // first time comes before the count here, the other way round from the record.
    EXPECT_EQ(DeviceBytes::ReadBE32(b + 36), 10000u);
    EXPECT_EQ(DeviceBytes::ReadBE32(b + 40), 3u);
    EXPECT_EQ(DeviceBytes::ReadBE32(b + 44), 100000u);
    EXPECT_EQ(DeviceBytes::ReadBE32(b + 48), 100000u);
}

TEST_F(UnitOperations, RealTimeEventsStartStopAndAreSentToTheTimer)
{
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(m_unit->HasRealTimeEvents(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(m_unit->IsRealTimeEventActive(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    m_dravex->unit.ClearLog();
    const std::vector<uint8_t> record = EventRecord();
    // No start was asked for before. Setting an event starts the real-time events by itself, as
    // the active flag shows afterwards.
    EXPECT_EQ(m_unit->SetRealTimeEvent(record.data(), record.size()), S_OK);
    EXPECT_EQ(m_unit->IsRealTimeEventActive(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    const auto sent = m_dravex->nodes->Log(RealTimeEventBlock::kSelector);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].classCode, "TRTp");
    EXPECT_EQ(sent[0].payload.size(), 52u);

    // From here on the timer refuses the block. A valid record then gives a result of its own,
    // apart from those for a bad record.
    m_dravex->nodes->Refuse("TRTp", RealTimeEventBlock::kSelector, -2004);
    EXPECT_EQ(m_unit->SetRealTimeEvent(record.data(), record.size()), UnitResults::kEventNotSent);

    std::vector<uint8_t> info(24, 0);
    // The record's first four bytes are its size, least significant byte first, so one byte is
    // enough to state 24. The first period is returned at offset 8.
    info[0] = 24;
    EXPECT_EQ(m_unit->GetRealTimeEventInfo(info.data(), info.size()), S_OK);
    double first = 0;
    std::memcpy(&first, info.data() + 8, 8);
    EXPECT_DOUBLE_EQ(first, 0.5);
    // The buffer is still 24 bytes long; it is the size stated inside it that is refused.
    info[0] = 20;
    EXPECT_EQ(m_unit->GetRealTimeEventInfo(info.data(), info.size()), UnitResults::kBadRecordSize);

    EXPECT_EQ(m_unit->StopRealTimeEvents(), S_OK);
    EXPECT_EQ(m_unit->IsRealTimeEventActive(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // A start during sampling is refused but remembered as pending, and no event manager is made
    // for it.
    m_unit->SetSampling(true);
    EXPECT_EQ(m_unit->StartRealTimeEvents(), UnitResults::kRefusedWhileSampling);
    EXPECT_TRUE(m_unit->RealTimeEventsPending());
    EXPECT_EQ(m_unit->EventManager(), nullptr);
    m_unit->SetSampling(false);
}

TEST_F(UnitOperations, AFirstOutputPlayingWithRealTimeEventsPausesForARunAndPlaysAfterIt)
{
    Output& first = *m_unit->Path().outputs.front();
    first.SetRunState(1);
    Kel::String text;
    // Without real-time events the output is left alone by the unit.
    m_unit->PrepareUnitSampling(0, nullptr, text);
    EXPECT_FALSE(m_unit->RealTimeOutputPaused());

    // Set again so that this part does not depend on what the first preparation left behind.
    first.SetRunState(1);
    ASSERT_EQ(m_unit->StartRealTimeEvents(), S_OK);
    m_unit->PrepareUnitSampling(0, nullptr, text);
    EXPECT_TRUE(m_unit->RealTimeOutputPaused());
    EXPECT_EQ(first.RunState(), 0);
    // Resetting the signal path ends the pause: the mark is cleared and the output goes back to
    // playing.
    m_unit->ResetSignalPath();
    EXPECT_FALSE(m_unit->RealTimeOutputPaused());
    EXPECT_EQ(first.RunState(), 1);

    // An output that is not playing is not marked paused.
    first.SetRunState(0);
    // Were an idle output marked as paused, the reset after the run would start one that nobody
    // had started.
    m_unit->PrepareUnitSampling(0, nullptr, text);
    EXPECT_FALSE(m_unit->RealTimeOutputPaused());
    m_unit->ResetSignalPath();
    EXPECT_EQ(first.RunState(), 0);
    EXPECT_EQ(m_unit->StopRealTimeEvents(), S_OK);
}

// A unit that lacks the class for real-time events and has hardware revision 12, at which pods are
// not usable. The two changes are independent and the test below checks the effects of both.
class UnitWithoutEvents : public UnitOperations {
protected:
    SimulatedDravex::Profile Profile() override
    {
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        profile.classes = {"TMCF"};
        profile.root.hardwareRevision = 12;
        return profile;
    }
};

TEST_F(UnitWithoutEvents, EventsAreRefusedAndPodsNeedAnUpgradeToldOnce)
{
    EXPECT_EQ(m_unit->StartRealTimeEvents(), UnitResults::kNoRealTimeEvents);
    std::vector<uint8_t> info(24, 0);
    info[0] = 24;
    EXPECT_EQ(m_unit->GetRealTimeEventInfo(info.data(), info.size()), UnitResults::kNoEventInfo);
    const std::vector<uint8_t> record = EventRecord();
    EXPECT_EQ(m_unit->SetRealTimeEvent(record.data(), record.size()), UnitResults::kNoRealTimeEvents);

    // Both calls answer no, but only the first shows the box; the list below holds one text for
    // the two calls.
    EXPECT_FALSE(m_unit->PodsUsable());
    EXPECT_FALSE(m_unit->PodsUsable());
    EXPECT_EQ(boxes, std::vector<std::u16string>{DriverText(19762).ToU16String()});
    EXPECT_FALSE(m_unit->FirstPodWarningPending());

    QuickSetCode block(QuickSetCode::GetDoesFEBlock, 0, 0u);
    // The option is answered, with 0 as its value, where a unit of the default revision answers 1.
    ASSERT_TRUE(m_unit->GetOption(block));
    EXPECT_EQ(block.IntValue(), 0);
}

// Builds a reply from a size word, most significant byte first, and the data bytes 1, 2, 3 and so
// on. The size is given apart from the number of bytes so that the two can disagree. Byte n of the
// data has the value n, which lets a test tell from one value how far a copy went.
std::vector<uint8_t> Resource(uint16_t size, size_t bytes)
{
    std::vector<uint8_t> reply = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    for (size_t i = 0; i < bytes; ++i)
        reply.push_back(static_cast<uint8_t>(i + 1));
    return reply;
}

class UnitWithResources : public UnitOperations {
protected:
    SimulatedDravex::Profile Profile() override
    {
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        // The size word counts 8 more than the data, so 58 stands for 50 bytes. A size of 7 cannot
        // even cover those 8.
        profile.oemResources[{1, 1}] = Resource(58, 50);
        profile.oemResources[{1, 2}] = Resource(7, 20);
        profile.oemResources[{1, 3}] = Resource(0xFFFF, 20);
        profile.oemResources[{1, 4}] = Resource(98, 90);
        // A size word that promises more than the reply holds.
        profile.oemResources[{1, 5}] = Resource(208, 10);
        return profile;
    }
};

TEST_F(UnitWithResources, OemResourcesAreCopiedNoFurtherThanTheBufferTheSizeAndTheReply)
{
    std::vector<uint8_t> buffer(200, 0);
    int32_t length = 200;
    EXPECT_EQ(m_unit->ReadOEMResource(1, 1, &length, buffer.data()), S_OK);
    EXPECT_EQ(length, 50);
    // The fiftieth byte arrived and the one after it kept its zero, so the copy stopped where the
    // size said.
    EXPECT_EQ(buffer[49], 50);
    EXPECT_EQ(buffer[50], 0);

    // A size of 7 and a size of 0xFFFF both fail, though 20 data bytes are there in each reply.
    for (int32_t id : {2, 3}) {
        length = 200;
        EXPECT_EQ(m_unit->ReadOEMResource(1, id, &length, buffer.data()), E_FAIL) << id;
    }
    length = 200;
    // A resource the unit does not have is answered with S_FALSE, which callers that test only for
    // failure codes will take as success.
    EXPECT_EQ(m_unit->ReadOEMResource(1, 9, &length, buffer.data()), S_FALSE);
    EXPECT_EQ(m_unit->ReadOEMResource(1, 1, nullptr, buffer.data()), S_OK);

    // The reads before have filled the buffer, which would hide a copy that goes too far.
    std::fill(buffer.begin(), buffer.end(), 0);
    // On the way in the length is the room in the buffer. With 90 bytes to copy and room for 10,
    // ten are copied, the length says so and the result tells that something is missing.
    length = 10;
    EXPECT_EQ(m_unit->ReadOEMResource(1, 4, &length, buffer.data()), E_OUTOFMEMORY);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(buffer[9], 10);
    EXPECT_EQ(buffer[10], 0);

    // The size word promises 200 bytes and the buffer has room for them, but the reply holds 10.
    // The smallest of the three decides, and the result is the same as for a small buffer.
    length = 200;
    EXPECT_EQ(m_unit->ReadOEMResource(1, 5, &length, buffer.data()), E_OUTOFMEMORY);
    EXPECT_EQ(length, 10);
}

TEST_F(UnitOperations, TheDigitalStreamAndTheUnitOptionsAnswerAsSamplingAllows)
{
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(m_unit->HasDigitalInputStream(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_EQ(m_unit->StartDigitalInputStream(), S_OK);
    // Starting a stream that already runs is no error.
    EXPECT_EQ(m_unit->StartDigitalInputStream(), S_OK);
    m_unit->SetSampling(true);
    // The result is a refusal, yet the wanted state is still taken over: the stream reads as off
    // after this stop and as on after the refused start below. Callers must not read the refusal
    // as nothing having changed.
    EXPECT_EQ(m_unit->StopDigitalInputStream(), UnitResults::kRefusedWhileSampling);
    EXPECT_EQ(m_unit->IsDigitalInputStreamOn(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    EXPECT_EQ(m_unit->StartDigitalInputStream(), UnitResults::kRefusedWhileSampling);
    EXPECT_EQ(m_unit->IsDigitalInputStreamOn(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);

    EXPECT_EQ(m_unit->ApplyOption(QuickSetCode(QuickSetCode::SetNumChannels, 0, 16u), nullptr),
              OptionsContainer::kRefusedWhileSampling);
    m_unit->SetSampling(false);
    EXPECT_EQ(m_unit->ApplyOption(QuickSetCode(QuickSetCode::SetNumChannels, 0, 16u), nullptr),
              OptionsContainer::kApplied);
    // Only the number of channels the unit has, 16, is accepted; 12 comes back as not handled, not
    // as an error.
    EXPECT_EQ(m_unit->ApplyOption(QuickSetCode(QuickSetCode::SetNumChannels, 0, 12u), nullptr),
              OptionsContainer::kNotHandled);

    QuickSetCode marker(QuickSetCode::GetDoesStimMarker, 0, 0u);
    ASSERT_TRUE(m_unit->GetOption(marker));
    EXPECT_EQ(marker.IntValue(), 1);
    QuickSetCode block(QuickSetCode::GetDoesFEBlock, 0, 0u);
    ASSERT_TRUE(m_unit->GetOption(block));
    EXPECT_EQ(block.IntValue(), 1);
    // An option that does not belong to the unit makes GetOption return false, so the value in the
    // block has no meaning then.
    QuickSetCode other(QuickSetCode::InputMode, 0, 0u);
    EXPECT_FALSE(m_unit->GetOption(other));
    EXPECT_TRUE(m_unit->PodsUsable());
}

TEST_F(UnitOperations, TheUnitsQueriesAnswerFromTheUnitAndKeepTheirCache)
{
    m_dravex->unit.ClearLog();
    EXPECT_EQ(m_unit->GetIICSlotCount(), 8);
    EXPECT_EQ(m_unit->GetIICSlotCount(), 8);
    // Counts the requests that reached the simulator. Two calls led to one, so the second was
    // answered from the value kept in the unit.
    size_t asked = 0;
    for (const auto& request : m_dravex->unit.Requests())
        asked += request.selector == DXGlobalsS::kGetLastIICSlot;
    EXPECT_EQ(asked, 1u);
    m_unit->ReadIICAccessCount();
    m_unit->ReadIICAccessCount();
    EXPECT_EQ(m_unit->IICAccessCount(), 6);

    // Unlike the slot count, these answers follow the simulator's settings from one call to the
    // next and so are not kept.
    m_dravex->root->Settings().nvFlags = 0x8000;
    EXPECT_TRUE(m_unit->IsMostCompatibleUSB());
    m_dravex->root->Settings().nvFlags = 0x4000;
    EXPECT_FALSE(m_unit->IsMostCompatibleUSB());
    EXPECT_FALSE(m_unit->IsUSB2Capable());
    m_dravex->root->Settings().descriptors[ClassCodeOf("bNU2")] = 1;
    EXPECT_TRUE(m_unit->IsUSB2Capable());

    int16_t sample = 0;
    m_dravex->nodes->Settings().oneSample = 1234;
    EXPECT_TRUE(m_unit->ReadOneSample(2, sample));
    EXPECT_EQ(sample, 1234);
    // The inputs are counted from 0, so 4 is the first index past the last of four.
    EXPECT_FALSE(m_unit->ReadOneSample(4, sample));
    EXPECT_TRUE(m_unit->HasFeature(5));
    EXPECT_FALSE(m_unit->HasFeature(4));
    EXPECT_TRUE(m_unit->HasFeature(1));
    EXPECT_FALSE(m_unit->FireOutputBurst(0));
    int32_t value = -1;
    EXPECT_TRUE(m_unit->SetDigitalOutputs(0, 0x0F));
    EXPECT_TRUE(m_unit->GetDigitalOutputs(0, value));
    EXPECT_EQ(value, 0x0F);
    // The unit has one digital input, so index 1 does not exist; in the next check the input
    // exists but the line number 16 is out of range.
    EXPECT_FALSE(m_unit->GetDigitalInputValue(1, 0, value));
    EXPECT_FALSE(m_unit->GetDigitalInputValue(0, 16, value));
}

TEST_F(UnitOperations, AChannelsRecordsReachItsTransferWithTheChannelsOwnSource)
{
    // Channel 5 lies beyond the four inputs and so takes input 0, which the end of this test
    // relies on.
    DXInChannel* channel = m_unit->GetInChannel(5);
    DataStreamTransfer* transfer = m_unit->Path().Transfer(5);
    ASSERT_NE(transfer, nullptr);
    // The value is in microseconds in spite of the option's name: 2000 gives 0.002 s on the
    // channel and 2000 in its transfer. Both have to change together, or the data would be
    // recorded at another rate than the channel states.
    EXPECT_EQ(channel->ApplyOption(QuickSetCode(QuickSetCode::nsSpeed, 0, 2000u), nullptr), OptionsContainer::kApplied);
    EXPECT_DOUBLE_EQ(channel->SampleInterval(), 0.002);
    EXPECT_EQ(transfer->Interval(), 2000u);
    // A document's rate index (12: 1000 samples/s) sets the channel's interval as well.
    EXPECT_EQ(channel->ApplyOption(QuickSetCode(QuickSetCode::SpeedIndex, 0, 12u), nullptr), OptionsContainer::kApplied);
    EXPECT_DOUBLE_EQ(channel->SampleInterval(), 0.001);
    EXPECT_EQ(transfer->Interval(), 1000u);
    // The transfer records while the channel does.
    channel->SetRecording(true);
    EXPECT_TRUE(transfer->Enabled());
    channel->SetRecording(false);
    EXPECT_FALSE(transfer->Enabled());
    // Channel 5 of a 4-input unit records input 0, whatever the record names.
    EXPECT_NE(channel->ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, 5u), nullptr), OptionsContainer::kNotHandled);
    EXPECT_EQ(transfer->InputIndex(), 0);
    EXPECT_EQ(channel->SourceIndex(), 0);
}

class UnitWithoutSlotCount : public UnitOperations {
protected:
    SimulatedDravex::Profile Profile() override
    {
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        // An emptied optional makes the simulator leave the slot count unstated, unlike a count of
        // zero.
        profile.lastIICSlot.reset();
        return profile;
    }
};

TEST_F(UnitWithoutSlotCount, TheSlotCountIsSixteenWhenTheUnitDoesNotSay)
{
    // The unit falls back to 16 here, while the default profile states 8.
    EXPECT_EQ(m_unit->GetIICSlotCount(), 16);
}

TEST_F(UnitOperations, WithoutALinkSamplingIsRefusedWithTheCommunicationError)
{
    // The link is cut after set-up, so the failures come from the operations themselves. It is
    // connected again at the end because the unit still sends messages when it is destroyed.
    m_dravex->Link().SetConnected(false);
    Kel::String text;
    EXPECT_EQ(m_unit->PrepareUnitSampling(0, nullptr, text), 3);
    EXPECT_EQ(m_unit->StoredError().code, 31);
    EXPECT_FALSE(text.IsEmpty());
    // Emptied before each operation, so that every one of them has to supply its own error text
    // and none passes on the text of the one before.
    text = Kel::String();
    EXPECT_EQ(m_unit->StartLevelMonitoring(0, nullptr, text), 0);
    EXPECT_FALSE(text.IsEmpty());
    text = Kel::String();
    EXPECT_FALSE(m_unit->StopUnitSampling(text));
    EXPECT_FALSE(text.IsEmpty());
    m_dravex->Link().SetConnected(true);
}

// Adds a simulated chain of slots and devices behind the unit's bus requests.
class UnitBus : public UnitOperations {
protected:
    void SetUp() override
    {
        // The simulator and the unit have to exist before the chain can be installed. The log is
        // cleared last, so the tests see only the requests they cause.
        UnitOperations::SetUp();
        chain.Install(m_dravex->unit, m_dravex->root->InstanceId());
        // Memory devices are looked up by slot, and the chain is what knows which slot is
        // selected. The lambda holds this fixture, whose chain lives until after TearDown has
        // dropped the simulator.
        m_dravex->selectedSlot = [this] { return chain.Selected(); };
        // Address 0x50 gives a different value on slots 2 and 3, so the byte read tells which slot
        // was really selected.
        chain.At(2).readable[0x50] = 7;
        chain.At(3).readable[0x50] = 9;
        chain.At(3).readable[0xA0] = 1;
        m_dravex->unit.ClearLog();
    }
    // Returns copies of the bus requests, so a list taken earlier stays valid after the log is
    // cleared.
    std::vector<UnitSimulator::Message> BusRequests()
    {
        std::vector<UnitSimulator::Message> found;
        for (const auto& request : m_dravex->unit.Requests())
            if (request.selector == 2202)
                found.push_back(request);
        return found;
    }
    SimulatedIicChain chain;
};

TEST_F(UnitBus, SlotsAreSelectedOnceAndTheByteOperationsRefuseThePodMemory)
{
    uint8_t value = 0;
    EXPECT_TRUE(m_unit->IICReadByte(2, 0x50, value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(m_unit->IICReadByte(2, 0x50, value));
    EXPECT_TRUE(m_unit->IICReadByte(3, 0x50, value));
    EXPECT_EQ(value, 9);
    auto requests = BusRequests();
    // A first payload byte of 1 marks a selection. The three reads on slots 2, 2 and 3 need two of
    // them, since the second read finds its slot still selected.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.payload[0] == 1; }), 2);
    EXPECT_EQ(m_unit->SelectedIICSlot(), 3);

    m_dravex->unit.ClearLog();
    // The refusal comes before anything is sent, as the empty list shows. The read with a buffer
    // accepts the same address, and needs one request because slot 3 is still selected.
    EXPECT_FALSE(m_unit->IICWriteByte(3, 0xA0, 1));
    EXPECT_TRUE(BusRequests().empty());
    uint8_t buffer[1] = {};
    EXPECT_TRUE(m_unit->IICRead(3, 0xA0, buffer, 1));
    EXPECT_EQ(BusRequests().size(), 1u);

    m_dravex->unit.ClearLog();
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(m_unit->IICWrite(3, 0x50, five, 5));
    ASSERT_EQ(BusRequests().size(), 1u);
    // All five bytes go out in a single request, which is seven bytes longer than the data.
    EXPECT_EQ(BusRequests()[0].payload.size(), 12u);
    m_dravex->unit.ClearLog();
    m_unit->ReleaseIICSlot();
    // The second release finds no slot selected and sends nothing, so one request remains to be
    // seen for the two calls.
    m_unit->ReleaseIICSlot();
    requests = BusRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].payload[0], 0);
    EXPECT_EQ(m_unit->SelectedIICSlot(), 0xFF);
}

TEST_F(UnitBus, DeviceMemoryIsReadNoFurtherThanTheBufferTheStatedLengthAndTheReply)
{
    m_dravex->Settings().eeproms[{2, IICEEMessage::DeviceByte(0x51)}] = {10, 11, 12, 13, 14, 15};
    uint8_t buffer[8] = {};
    // Three bytes from offset 1 of the six stored ones. The fourth place of the buffer is compared
    // as well, to show that the copy ended there.
    EXPECT_TRUE(m_unit->ReadIICEE(2, 0x51, 1, buffer, 3));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{11, 12, 13, 0}));
    // The reply states more than it holds, and more than the buffer takes.
    m_dravex->Settings().eepromReply = std::vector<uint8_t>{0xA0, 0, 0x01, 0x00, 1, 2};
    std::fill(std::begin(buffer), std::end(buffer), 0);
    EXPECT_TRUE(m_unit->ReadIICEE(2, 0xA0, 0, buffer, 8));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 0}));
    // This reply ends before its length field, so there is nothing to go by and the read fails.
    m_dravex->Settings().eepromReply = std::vector<uint8_t>{0xA0, 0};
    EXPECT_FALSE(m_unit->ReadIICEE(2, 0xA0, 0, buffer, 8));

    const uint8_t bytes[3] = {4, 5, 6};
    EXPECT_TRUE(m_unit->WriteIICEE(2, 0xA0, 16, bytes, 3, 0));
    ASSERT_EQ(m_dravex->eepromWrites.size(), 1u);
    EXPECT_EQ(m_dravex->eepromWrites[0], (std::vector<uint8_t>{0xA0, 16, 4, 5, 6, 0}));
    // A slot that does not answer is never reached.
    chain.At(5).answers = false;
    EXPECT_FALSE(m_unit->WriteIICEE(5, 0xA0, 16, bytes, 3, 0));
    EXPECT_EQ(m_dravex->eepromWrites.size(), 1u);
}

TEST_F(UnitBus, TheDeviceOnAnInputIsReachedThroughItsFrontEndOrItsPod)
{
    // The first four bytes state the size of the record, least significant byte first, and the
    // caller has to fill them in.
    uint8_t record[12] = {12, 0, 0, 0};
    uint8_t buffer[4] = {};
    EXPECT_EQ(m_unit->ReadInputDeviceInfo(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(m_unit->ReadInputDevice(0, 1, 0x50, 1, nullptr), E_POINTER);
    EXPECT_EQ(m_unit->ReadInputDevice(4, 1, 0x50, 1, buffer), E_INVALIDARG);
    EXPECT_EQ(m_unit->ReadInputDevice(-1, 1, 0x50, 1, buffer), E_INVALIDARG);
    // The input exists but has neither a front end nor a pod. That is told apart from an input
    // number out of range, which is an invalid argument.
    EXPECT_EQ(m_unit->ReadInputDevice(0, 1, 0x50, 1, buffer), E_ACCESSDENIED);
    EXPECT_EQ(m_unit->ReadInputDeviceInfo(0, 0, record), E_ACCESSDENIED);

    // Input 1's pod answers on slot 3.
    m_unit->EnsurePodTable();
    m_unit->SetPodAddress(3, 1);
    EXPECT_EQ(m_unit->ReadInputDevice(1, 1, 0x50, 1, buffer), S_OK);
    EXPECT_EQ(buffer[0], 9);
    // Reading an input's device gives the slot free again, unlike the plain byte operations, which
    // leave it selected.
    EXPECT_EQ(m_unit->SelectedIICSlot(), 0xFF);
    // Filled with a value other than zero, so that the zeros expected below must have been written
    // by the call.
    std::fill(std::begin(record) + 4, std::end(record), 0xEE);
    EXPECT_EQ(m_unit->ReadInputDeviceInfo(1, 0, record), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(record + 4, record + 12), std::vector<uint8_t>(8, 0));
    uint8_t small[12] = {8, 0, 0, 0};
    EXPECT_EQ(m_unit->ReadInputDeviceInfo(1, 0, small), E_INVALIDARG);
    // The pod is reached but has no device at this address, which counts as a failure and not as
    // denied access.
    EXPECT_EQ(m_unit->ReadInputDevice(1, 1, 0x51, 1, buffer), E_FAIL);

    // Input 2's first front end sits on slot 2; its second is none.
    auto frontEnd = std::make_unique<UnknownFrontEnd>(m_unit.get(), 2, Kel::String(u"Amp"), 0x31);
    // The input and the unit's list get plain pointers, taken before ownership moves to the unit;
    // after the move the local pointer is null. The front end itself stays where it is, so those
    // pointers remain good.
    m_unit->InputS(2)->SetFrontEnd(0, frontEnd.get());
    m_unit->AddFrontEnd(frontEnd.get());
    m_unit->AdoptAddOn(std::move(frontEnd));
    // The second argument picks the front end: 1 takes the first, on slot 2, where address 0x50
    // holds 7. With 0 the second is asked for, and as there is none the access is denied.
    EXPECT_EQ(m_unit->ReadInputDevice(2, 1, 0x50, 1, buffer), S_OK);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(m_unit->ReadInputDevice(2, 0, 0x50, 1, buffer), E_ACCESSDENIED);
    EXPECT_TRUE(m_unit->InputS(2)->UsesSecondFrontEnd());
}

TEST_F(UnitBus, AGoingUnitTellsItsFrontEndsAndPodSlotsAndSetsItsDigitalOutputsToZero)
{
    m_unit->EnsurePodTable();
    // A pod on slot 4 and a front end on slot 2, so that the unit has one of each kind to tell
    // when it goes.
    m_unit->SetPodAddress(4, 1);
    chain.At(4);
    auto frontEnd = std::make_unique<UnknownFrontEnd>(m_unit.get(), 2, Kel::String(u"Amp"), 0x31);
    m_unit->AddFrontEnd(frontEnd.get());
    m_unit->AdoptAddOn(std::move(frontEnd));
    // The outputs are set to something other than zero first, so that the zero sent at the end is
    // a real change.
    m_unit->SetDigitalOutputs(0, 0x0F);
    m_dravex->nodes->ClearLog();
    // Destroying the unit sends the messages checked below. The simulator has to stay for them to
    // be received and looked at, and TearDown then finds the unit already gone.
    m_unit.reset();
    EXPECT_EQ(chain.LastWritten(2, 0), std::optional<uint8_t>(255));
    EXPECT_EQ(chain.LastWritten(4, 112), std::optional<uint8_t>(255));
    // The last slot told must also be given free, or it would stay selected on the bus without a
    // unit to release it.
    EXPECT_EQ(chain.Selected(), SimulatedIicChain::kNoSlot);
    const auto outputs = m_dravex->nodes->Log(2500);
    ASSERT_FALSE(outputs.empty());
    // Only the last message counts, since the final state of the outputs is what matters.
    EXPECT_EQ(outputs.back().classCode, "TDgO");
    EXPECT_EQ(outputs.back().payload, (std::vector<uint8_t>{0, 0}));
}

// The bus of UnitBus on a unit of revision 12, at which pods are not usable.
class UnitBeforeRevision13 : public UnitBus {
protected:
    SimulatedDravex::Profile Profile() override
    {
        SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
        profile.root.hardwareRevision = 12;
        return profile;
    }
};

TEST_F(UnitBeforeRevision13, ThePodBoxShowsOnceAndLaterMemoryRequestsFailSilently)
{
    uint8_t buffer[4] = {};
    // Three different operations need usable pods. Each of them fails before anything goes to the
    // bus, and together they show one box.
    EXPECT_FALSE(m_unit->ReadIICEE(2, 0xA0, 0, buffer, 4));
    EXPECT_FALSE(m_unit->WriteIICEE(2, 0xA0, 0, buffer, 4, 0));
    EXPECT_FALSE(m_unit->IICRead(2, 0x50, buffer, 1));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(BusRequests().empty());
    // Single bytes need no pods check.
    EXPECT_TRUE(m_unit->IICReadByte(2, 0x50, buffer[0]));
}

} // namespace
