// The start-up of a connected unit against the simulated root object, with a fake firmware
// updater, on the fake clock.
#include "hardware/driver/unit/Container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedRoot.h"
#include "platform/testing/ForkBuilder.h"

namespace {

// This constant and kTiming are keys into a profile's descriptors map. A test overwrites the entry
// before the start, because the container reads the descriptors while it is being constructed.
constexpr uint32_t kRom = 0x76524F4D;
constexpr uint32_t kTiming = 0x62414470;

// Without the framework a box's id is its number in the driver's family.
uint32_t TestBoxId(uint16_t number) { return 0x12340000u | number; }

// Stands in for the firmware updater and works no files. The tests set its result fields before
// the container is constructed, and read back the paths it was called with afterwards.
class FakeUpdater : public FirmwareUpdater {
public:
    int ApplyEnabler(const Kel::String& basePath, TVConnection&, uint32_t& versionKey) override
    {
        paths.push_back(basePath.ToU16String());
        // The key is written only on success. With an error set, the caller's variable keeps the
        // value it came in with.
        if (enablerError == 0)
            versionKey = enablerKey;
        return enablerError;
    }
    Patch PatchFromResourceFile(Container&, const Kel::String& path, TSplashWindow*) override
    {
        patched.push_back(path.ToU16String());
        return patch;
    }
    std::vector<Kel::String> ResourceFilesIn(const Kel::String& folder) override
    {
        // Only the empty folder path lists a file; any other folder is empty.
        if (folder.IsEmpty())
            return {Kel::String(u"Dravex S.KELSRES")};
        return {};
    }

    int enablerError = 0;
    uint32_t enablerKey = 0x07FF64DA;
    Patch patch;
    std::vector<std::u16string> paths;
    std::vector<std::u16string> patched;
};

// Owns the simulated unit, the link and the control block that a container runs on. Members are
// destroyed in reverse order, so the control block goes before the connection it uses, and the
// connection before the unit. The container itself belongs to the test body and is gone before
// TearDown runs.
class Startup : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook records each box and answers 0 at once, so a test never waits for a user. It
        // captures this fixture, so TearDown has to put the previous function back before the
        // fixture is destroyed.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back(call.text.ToU16String());
            boxIds.push_back(call.boxId);
            return 0;
        });
    }
    void TearDown() override { Kel::SetAppMessageBox(m_previousBox); }

    // The order matters: the container's constructor already talks to the unit, so the root object
    // must exist and SetUpUnit must have run before it. Anything that should affect the start-up
    // has to be set before this call; m_root is null until then.
    std::unique_ptr<Container> Start(SimulatedRoot::Profile profile)
    {
        m_root = std::make_unique<SimulatedRoot>(m_unit, m_objects, std::move(profile));
        SetUpUnit(*m_root);
        m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
        return std::make_unique<Container>(*m_control, nullptr, m_updater, &TestBoxId);
    }
    // Derived fixtures add objects or handlers here, between the creation of the root object and
    // the container's first request.
    virtual void SetUpUnit(SimulatedRoot&) {}

    bool LogHas(const std::u16string& start) const
    {
        const auto texts = m_bootLog.Texts();
        // A search backwards from position 0 can match only at position 0, so this tests whether a
        // log text begins with the given words. The figures after them are not compared.
        return std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return t.rfind(start, 0) == 0; });
    }

    // Counts over the whole life of m_unit, start-up included. Tests that build their own
    // UnitSimulator are not covered by it.
    size_t CountOf(uint16_t selector)
    {
        size_t count = 0;
        for (const auto& request : m_unit.Requests())
            count += request.selector == selector;
        return count;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    UnitObjectSystem m_objects{m_unit};
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    std::unique_ptr<SimulatedRoot> m_root;
    std::unique_ptr<SMessageControlBlock> m_control;
    FakeUpdater m_updater;
    std::vector<std::u16string> boxes;
    std::vector<uint32_t> boxIds;
    Kel::AppMessageBoxFunction m_previousBox;
};

// The plain start-up with no setting changed. The other tests alter one condition of it, so this
// one fixes the reference values: the enabler's path and key, no message box, and dependent
// timing.
TEST_F(Startup, ANewerUnitIsBroughtUpWithItsEnabler)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    EXPECT_EQ(unit->Info().cpuType, "PPC403GCX");
    EXPECT_EQ(unit->Info().unitName, "Sim Dravex");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m_updater.paths, std::vector<std::u16string>{u"Essential Files\\Dravex Blue"});
    EXPECT_EQ(unit->VersionKey(), 0x07FF64DAu);
    EXPECT_TRUE(unit->InformationValid());
    EXPECT_EQ(std::string(unit->PatchVersion().GetVersionString()), "1.1");
    EXPECT_EQ(m_control->RootInstanceId(), unit->InstanceId());
    EXPECT_FALSE(unit->IndependentTiming());
    EXPECT_EQ(unit->IicVersion(), 150);
    // 6 << 20 is 6291456 bytes, which is the 6144 KB that the log line below reports as free.
    EXPECT_EQ(unit->FreeMemory(), 6u << 20);
    // The request with selector 2110 may go out once only during a start-up.
    EXPECT_EQ(CountOf(2110), 1u);
    // The rate test on the fake clock: passes of 100 ms, five of them.
    EXPECT_DOUBLE_EQ(unit->TransferRate(), 6401600.0);
    EXPECT_GT(unit->SmallMessageTime(), 0);
    EXPECT_TRUE(LogHas(u"Transfer rate: "));
    EXPECT_TRUE(LogHas(u"Total RAM: 8192 KB\r\nFree RAM: 6144 KB"));
    // Leaving says goodbye and gives no system id back.
    unit.reset();
    // The root object belongs to the fixture and outlives the container, so it can still be asked
    // what it received while the container was being destroyed.
    EXPECT_EQ(m_root->Goodbyes(), 1);
    EXPECT_TRUE(m_objects.FreeThisIdSenders().empty());
}

// Tests both sides of the limit: 0x01002001 starts silently, and 0x01002000, one lower, brings up
// one message box with the unit's name in it.
TEST_F(Startup, AnEarlyRomIsShownOnce)
{
    for (uint32_t rom : {0x01002001u, 0x01002000u}) {
        boxes.clear();
        SimulatedRoot::Profile profile = SimulatedRoot::NewerUnit();
        profile.descriptors[kRom] = rom;
        // Each pass builds a rig of its own in place of the fixture's, so nothing the first unit
        // was sent or told carries over to the second. The updater and the message box hook are
        // still the fixture's.
        UnitSimulator unit;
        UnitObjectSystem objects(unit);
        SimulatedRoot root(unit, objects, profile);
        LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
        SMessageControlBlock control(connection, nullptr);
        Container container(control, nullptr, m_updater, &TestBoxId);
        if (rom == 0x01002001u) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(u"Sim Dravex"), std::u16string::npos);
            // TestBoxId puts the box number in the low half, so 0x1234000A is box 10. boxIds is
            // not cleared between passes, hence the look at its last entry.
            EXPECT_EQ(boxIds.back(), 0x1234000Au);
        }
    }
}

// Error 4 gives a text with the unit's name filled in, and error 11 gives a fixed text. Either one
// must stop the start-up by an exception from the constructor and leave its number in the boot
// log.
TEST_F(Startup, EnablerFailuresNameTheUnitOrTheEnabler)
{
    struct Case {
        int error;
        UINT text;
    };
    for (const Case& c : {Case{4, 19875}, Case{11, 19798}}) {
        m_updater.enablerError = c.error;
        UnitSimulator unit;
        UnitObjectSystem objects(unit);
        SimulatedRoot root(unit, objects, SimulatedRoot::NewerUnit());
        LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
        SMessageControlBlock control(connection, nullptr);
        try {
            Container container(control, nullptr, m_updater, &TestBoxId);
            ADD_FAILURE() << "started despite enabler error " << c.error;
        } catch (const TorvelError& error) {
            const std::u16string text = error.Text().ToU16String();
            if (c.error == 4) {
                std::u16string expected = DriverText(19875).ToU16String();
                // The expected text is built from the same resource by putting the name in place
                // of the marker. If the marker were missing, find would return npos and replace
                // would throw out_of_range, so the test would fail then too.
                expected.replace(expected.find(u"%1"), 2, u"Sim Dravex");
                EXPECT_EQ(text, expected);
            } else {
                EXPECT_EQ(text, DriverText(c.text).ToU16String());
            }
        }
        EXPECT_TRUE(LogHas(u"*** Patch error: " + std::u16string(c.error == 4 ? u"4" : u"11")));
    }
}

// Adds objects to the unit before the container looks for those left by other programs. The first
// has the owner 9 and must be spared; the second is the server that counts as foreign.
class ForeignObjects : public Startup {
protected:
    void SetUpUnit(SimulatedRoot& root) override
    {
        root.AddForeignObject(FourCharCode("TInt").value, 9); // not a server: never foreign
        if (withServer)
            root.AddForeignObject(FourCharCode("TOwS").value, 7);
    }
    // Read once, inside Start, so a test has to change it before that call.
    bool withServer = true;
};

TEST_F(ForeignObjects, AnotherProgramsServerIsKilledBetweenTwoMemoryReads)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    EXPECT_EQ(m_root->KillRequests(), 1);
    // Only selectors 4004 and 2228 are kept, which leaves their order relative to each other.
    // Other requests may come between them, and further ones of these two kinds may follow the
    // first three.
    const auto requests = m_unit.Requests();
    std::vector<uint16_t> selectors;
    for (const auto& request : requests)
        if (request.selector == 4004 || request.selector == 2228)
            selectors.push_back(request.selector);
    // An ASSERT and not an EXPECT, because the next line takes an iterator three entries on, which
    // would run past the end of a shorter list.
    ASSERT_GE(selectors.size(), 3u);
    EXPECT_EQ(std::vector<uint16_t>(selectors.begin(), selectors.begin() + 3), (std::vector<uint16_t>{4004, 2228, 4004}));
}

TEST_F(ForeignObjects, AnInterfaceObjectWithAnOwnerIsNotForeign)
{
    withServer = false;
    auto unit = Start(SimulatedRoot::NewerUnit());
    EXPECT_EQ(m_root->KillRequests(), 0);
}

// The server is present here, as withServer keeps its default of true. The missing kill is
// therefore due to the gestalt value alone.
TEST_F(ForeignObjects, WithGestaltFourNothingIsKilled)
{
    SimulatedRoot::Profile profile = SimulatedRoot::NewerUnit();
    profile.gestalt = 4;
    auto unit = Start(profile);
    EXPECT_EQ(m_root->KillRequests(), 0);
}

TEST_F(Startup, TheTimingDescriptorSetsIndependentTiming)
{
    SimulatedRoot::Profile profile = SimulatedRoot::NewerUnit();
    // 0x00000100 has bit 8 set and no other. The first test shows that the unchanged profile gives
    // false.
    profile.descriptors[kTiming] = 0x00000100;
    EXPECT_TRUE(Start(profile)->IndependentTiming());
}

// An older unit is started through PatchFromResourceFile, and its result decides. Level 406 is
// refused even with a key, 407 with a key is accepted, and 407 with key 0 is refused with the same
// text as 406. A patch that was not applied has a text of its own, 19794.
TEST_F(Startup, AnOlderUnitNeedsAPatchAbove406WithAKey)
{
    struct Case {
        bool applied;
        uint16_t level;
        uint32_t key;
        UINT refusal; // 0: accepted
    };
    for (const Case& c : {Case{true, 406, 5, 19795}, Case{true, 407, 5, 0}, Case{true, 407, 0, 19795},
                          Case{false, 0, 0, 19794}}) {
        m_updater.patch = {c.applied, c.level, c.key, 0x01000000};
        UnitSimulator unit;
        UnitObjectSystem objects(unit);
        SimulatedRoot root(unit, objects, SimulatedRoot::OlderUnit());
        LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
        SMessageControlBlock control(connection, nullptr);
        try {
            Container container(control, nullptr, m_updater, &TestBoxId);
            // Reached only when the constructor did not throw, so a case that should have been
            // refused fails here. The expected refusals are checked in the handler below.
            EXPECT_EQ(c.refusal, 0u) << c.level;
            EXPECT_EQ(container.PatchLevel(), c.level);
            EXPECT_TRUE(container.InformationValid());
        } catch (const TorvelError& error) {
            EXPECT_EQ(error.Text().ToU16String(), DriverText(c.refusal).ToU16String()) << c.level;
        }
    }
}

// The rate test is not essential to the start: when the unit refuses it, the container is still
// constructed and holds -1 for both results.
TEST_F(Startup, ARefusedJabberFailsTheRateTest)
{
    // Has to come before Start, because the measurements are made inside the constructor.
    m_unit.AnswerWithError(2105, -5);
    auto unit = Start(SimulatedRoot::NewerUnit());
    EXPECT_EQ(unit->TransferRate(), -1);
    EXPECT_EQ(unit->SmallMessageTime(), -1);
    const auto texts = m_bootLog.Texts();
    // The log holds the failure text once for each of the two measurements. The whole text is
    // compared here, not just its beginning.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), DriverText(19858).ToU16String()), 2);
}

TEST_F(Startup, TheFirmwareVersionLineByUnit)
{
    struct Case {
        bool older;
        uint16_t iic;
        uint32_t key;
        std::u16string line;
        bool dateLines;
    };
    const std::vector<Case> cases = {
        {false, 150, 0x07FF64DA, u"Firmware version: 1.0d1/1.1\r\n", true},
        {false, 0, 0x07FF64DA, u"Firmware version: 1.0d1/1.1/???\r\n", true},
        {false, 50, 0, u"Firmware version: 1.0d1/1.1/50\r\n", false},
        {true, 150, 9, u"Firmware version: 1.3.1/1.0\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        SimulatedRoot::Profile profile = c.older ? SimulatedRoot::OlderUnit() : SimulatedRoot::NewerUnit();
        profile.iicVersion = c.iic;
        m_updater.enablerKey = c.key;
        // A newer unit takes its key from the enabler and an older one from the patch, so both are
        // given the case's key. Level 407 is needed as well, since an older unit would be refused
        // at 406.
        m_updater.patch = {true, 407, c.key, 0x01000000};
        UnitSimulator unit;
        UnitObjectSystem objects(unit);
        SimulatedRoot root(unit, objects, profile);
        LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
        SMessageControlBlock control(connection, nullptr);
        Container container(control, nullptr, m_updater, &TestBoxId);
        Kel::OStringStream text;
        container.DescribeFirmware(text, true);
        const std::u16string lines = text.str().ToU16String();
        EXPECT_EQ(lines.rfind(c.line, 0), 0u) << std::string(lines.begin(), lines.end());
        EXPECT_EQ(lines.find(u"Enabler compile date ") != std::u16string::npos, c.dateLines);
        EXPECT_EQ(lines.find(u"Force USB 1 mode active"), std::u16string::npos);
    }
}

TEST_F(Startup, CodeLoading)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    ResourceRecord xilinx;
    xilinx.id = 128;
    xilinx.data.assign(7000, 0x5A);
    // The start-up has slept already. Its count serves as the index of the first sleep that
    // LoadXilinx adds, which must be 300.
    const size_t sleeps = m_clock.Sleeps().size();
    EXPECT_TRUE(unit->LoadXilinx(xilinx));
    ASSERT_GT(m_clock.Sleeps().size(), sleeps);
    EXPECT_EQ(m_clock.Sleeps()[sleeps], 300u);
    const auto requests = m_unit.Requests();
    EXPECT_EQ(requests.back().selector, 2207);
    // The payload is the resource's id in two bytes, high byte first, and then its data: 2 + 7000
    // = 7002. The id 128 fits in the low byte, which is payload[1].
    EXPECT_EQ(requests.back().payload.size(), 7002u);
    EXPECT_EQ(requests.back().payload[1], 128);

    // A unit that has the code already counts as a success.
    m_unit.AnswerWithError(2207, -2033);
    m_unit.AnswerWithError(2203, -2033);
    EXPECT_TRUE(unit->LoadXilinx(xilinx));
    EXPECT_TRUE(unit->PatchTrap(xilinx));
    m_unit.AnswerWithError(2205, -2000);
    // PermCode reports this refusal as false without throwing. RunCode still succeeds, so the
    // error set for selector 2205 does not reach it.
    EXPECT_FALSE(unit->PermCode(xilinx));
    EXPECT_TRUE(unit->RunCode(xilinx));

    // Another refusal is the update's failure.
    m_unit.AnswerWithError(2207, -1);
    try {
        unit->LoadXilinx(xilinx);
        ADD_FAILURE() << "a refused configuration was taken";
    } catch (const TorvelError& error) {
        EXPECT_EQ(error.Text().ToU16String(), DriverText(19791).ToU16String());
        EXPECT_EQ(error.Value(), 1);
    }
}

// Loading a driver ends with the connection being opened again through the same control block.
// Code that kept the old connection id would be left with one that no longer applies.
TEST_F(Startup, ANewDriverIsFollowedByAFreshConnection)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    auto opens = [this] {
        const auto log = m_unit.Log();
        // Opens are counted as entries with code 12 in the simulator's log. They are not among its
        // requests, which is why 2222 can still be the last request after the link was reopened.
        return std::count_if(log.begin(), log.end(), [](const auto& c) { return c.code == 12; });
    };
    const auto before = opens();
    const auto idBefore = m_control->ConnectionId();
    ResourceRecord driver;
    driver.data.assign(64, 1);
    EXPECT_TRUE(unit->LoadDriver(driver));
    EXPECT_EQ(opens(), before + 1);
    EXPECT_NE(m_control->ConnectionId(), idBefore);
    EXPECT_EQ(m_unit.Requests().back().selector, 2222);
    // The link is used again.
    EXPECT_NO_THROW(unit->ReadFreeMemory());
}

TEST(VersionKeys, TheKeyHoldsTheCompileDateAndTime)
{
    const Container::JabberParams jabber(20, 32000);
    // Both numbers are sent as 16 bits with the high byte first: 20 is 0x0014 and 32000 is 0x7D00.
    EXPECT_EQ(std::vector<uint8_t>(jabber.Data(), jabber.Data() + jabber.Size()), (std::vector<uint8_t>{0x00, 0x14, 0x7D, 0x00}));

    // The high half is 375 * (year - 1998) + 31 * month + day: 0x07FF is 2047 = 1875 + 155 + 17,
    // so 17 May 2003. The low half counts steps of two seconds: 0x64DA is 25818, or 51636 seconds,
    // so 14:20:36.
    const VersionKeyDate date = DecodeVersionKey(0x07FF64DA);
    EXPECT_EQ(date.year, 2003);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, 17);
    EXPECT_EQ(date.hour, 14);
    EXPECT_EQ(date.minute, 20);
    EXPECT_EQ(date.second, 36);
    // Late December goes past the 375 allotted to a year: here 1153 - 750 leaves 403. A plain
    // division by 375 would give 3 with 28 left over, a year too far and in month 0. The values
    // still do not overlap, since 1 January of the next year stands at 375 + 32 = 407.
    const VersionKeyDate lastDay = DecodeVersionKey((375u * 2 + 31 * 12 + 31) << 16);
    EXPECT_EQ(lastDay.year, 2000);
    EXPECT_EQ(lastDay.month, 12);
    EXPECT_EQ(lastDay.day, 31);
}

TEST_F(Startup, TheFirmwareLines)
{
    SimulatedRoot::Profile profile = SimulatedRoot::NewerUnit();
    // The bit 0x8000 brings the USB line into the text. The other version test leaves the flags
    // alone and expects no such line.
    profile.nvFlags = 0x8000;
    auto unit = Start(profile);
    Kel::OStringStream text;
    unit->DescribeFirmware(text, true);
    const std::u16string lines = text.str().ToU16String();
    EXPECT_EQ(lines.rfind(u"Firmware version: 1.0d1/1.1\r\n", 0), 0u) << std::string(lines.begin(), lines.end());
    EXPECT_NE(lines.find(u"Force USB 1 mode active\r\n"), std::u16string::npos);
    EXPECT_NE(lines.find(u"Enabler compile date "), std::u16string::npos);
    EXPECT_NE(lines.find(u"Version key 134178010\r\n"), std::u16string::npos);
}

constexpr uint32_t kTInt = 0x54496E74; // "TInt"
constexpr uint32_t kTSub = 0x54537562; // "TSub"
constexpr uint32_t kTOth = 0x544F7468; // "TOth"
constexpr uint32_t kTFix = 0x54466978; // "TFix"
constexpr uint32_t kTXxx = 0x54587878; // "TXxx", not in the file

// Turns a code into its four characters, highest byte first, for use as the resource's name.
std::string CodeText(uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// A "Clss" resource: its code, four spare bytes, its version.
forkbuilder::Resource ClassResource(uint32_t code, uint16_t version, int16_t id)
{
    // The version sits at bytes 8 and 9, high byte first. Two more bytes follow, so the data does
    // not end with the version.
    std::vector<uint8_t> data = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code), 0, 0, 0, 0,
                                 uint8_t(version >> 8), uint8_t(version), 0x4E, 0x75};
    return {"Clss", id, CodeText(code), data};
}

// Derives the id from the code with the container's own function, so the file's resources carry
// the ids that the container computes.
forkbuilder::Resource ClassResource(uint32_t code, uint16_t version)
{
    return ClassResource(code, version, Container::ClassResourceId(FourCharCode(code)));
}

TEST(ClassResources, TheIdIsTheSwappedSumOfTheCodesHalves)
{
    // The halves 0x5449 and 0x6E74 add up to 0xC2BD. That is above 0x7FFF and so negative as a
    // signed 16-bit id, hence the cast before comparing.
    EXPECT_EQ(static_cast<uint16_t>(Container::ClassResourceId(FourCharCode(kTInt))), 0xC2BDu);
}

TEST_F(Startup, AnOlderClassIsReplacedWithTheClassesListedForIt)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    // The file has version 2 of this class and the unit version 1, which makes it the only
    // outdated one. The list names the classes that have to be replaced along with it even if
    // their own versions match.
    m_root->AddUnitClass(kTInt, 1, {kTSub, kTOth, kTXxx});
    m_root->AddUnitClass(kTSub, 1);
    m_root->AddUnitClass(kTOth, 1);
    m_root->AddUnitClass(kTFix, 1);
    ResourceSource file(forkbuilder::BuildFork(
        {ClassResource(kTInt, 2), ClassResource(kTSub, 1), ClassResource(kTOth, 1), ClassResource(kTFix, 1)}));
    ASSERT_TRUE(unit->InstallClasses(file, false));
    // The two listed classes go first to last and come back last to first; a class of the
    // same version that nothing lists stays, and so does the listed class the file lacks.
    EXPECT_EQ(m_root->FreedClasses(), (std::vector<uint32_t>{kTSub, kTOth, kTInt}));
    EXPECT_EQ(m_root->InstalledClasses(), (std::vector<uint32_t>{kTInt, kTOth, kTSub}));
    EXPECT_EQ(CountOf(4002), 0u); // no message handlers on this unit
}

// With force set, a class of equal version is replaced too. A class that the unit does not have is
// installed without a request to free it first.
TEST_F(Startup, ForcedClassesAreAllReplacedAndNewOnesAreOnlyInstalled)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    m_root->AddUnitClass(kTOth, 1);
    // This object is what makes the request 4002 appear below; the test before this one has no
    // such object and counts none.
    m_root->AddForeignObject(0x54457374, 0);
    ResourceSource file(forkbuilder::BuildFork({ClassResource(kTSub, 1), ClassResource(kTOth, 1)}));
    ASSERT_TRUE(unit->InstallClasses(file, true));
    EXPECT_EQ(m_root->FreedClasses(), (std::vector<uint32_t>{kTOth}));
    EXPECT_EQ(m_root->InstalledClasses(), (std::vector<uint32_t>{kTSub, kTOth}));
    // Each message handler was asked its owner, creator and target.
    EXPECT_EQ(CountOf(4002), 1u);

    // A file without classes asks nothing.
    const size_t asked = m_unit.Requests().size();
    ResourceSource none(forkbuilder::BuildFork({{"TEXT", 128, std::nullopt, {1, 2}}}));
    EXPECT_TRUE(unit->InstallClasses(none, true));
    EXPECT_EQ(m_unit.Requests().size(), asked);
}

// The answer -2025 to selector 2102 is tolerated: the class stays as it is and the installation
// still reports success. The answer -1 to 2101 makes the whole installation report false.
TEST_F(Startup, AClassMadeByAnotherProgramIsLeftAndARefusedOneFails)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    m_root->AddUnitClass(kTOth, 1);
    m_unit.AnswerWithError(2102, -2025);
    ResourceSource file(forkbuilder::BuildFork({ClassResource(kTOth, 2)}));
    EXPECT_TRUE(unit->InstallClasses(file, false));
    m_unit.AnswerWithError(2101, -1);
    EXPECT_FALSE(unit->InstallClasses(file, true));
}

TEST_F(Startup, MoreThanAHundredClassesAreRefused)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    std::vector<forkbuilder::Resource> classes;
    // Makes 101 different codes by counting in letters after a fixed first byte: i = 0 gives
    // "CAAA" and i = 100 gives "CADW". The ids are given outright, from 1000 to 1100.
    for (int i = 0; i < 101; ++i)
        classes.push_back(ClassResource(0x43000000u | uint32_t(0x41 + i / 26 / 26) << 16 |
                                            uint32_t(0x41 + i / 26 % 26) << 8 | uint32_t(0x41 + i % 26),
                                        1, static_cast<int16_t>(1000 + i)));
    ResourceSource file(forkbuilder::BuildFork(classes));
    try {
        unit->InstallClasses(file, false);
        ADD_FAILURE() << "101 classes were taken";
    } catch (const TorvelError& error) {
        EXPECT_EQ(error.Text().ToU16String(), u"Too many classes need patching");
    }
    // The count is checked before the first class is installed, so a refused file leaves no part
    // of itself on the unit.
    EXPECT_TRUE(m_root->InstalledClasses().empty());
}

} // namespace

namespace {

// The root object answers bus reads with a reply of readLength bytes 0xA1, 0xA2, ...
class BusRequests : public Startup {
protected:
    // The handlers are in place before the container starts, so bus traffic from the start-up
    // would be recorded as well. The tests therefore look at the last entry and not at the number
    // of entries.
    void SetUpUnit(SimulatedRoot& root) override
    {
        m_unit.SetHandler(root.InstanceId(), 2202, [this](UnitSimulator&, const UnitSimulator::Message& request,
                                                       UnitSimulator::Replies& replies) {
            bus.push_back(request.payload);
            std::vector<uint8_t> data;
            if (request.payload.at(0) == IICMessage::kRead)
                for (uint32_t i = 0; i < readLength; ++i)
                    data.push_back(static_cast<uint8_t>(0xA1 + i));
            replies.Reply(0, data);
        });
        m_unit.SetHandler(root.InstanceId(), 2226, [this](UnitSimulator&, const UnitSimulator::Message& request,
                                                       UnitSimulator::Replies& replies) {
            memory.push_back(request.payload);
            replies.Reply(0);
        });
    }
    std::vector<std::vector<uint8_t>> bus;
    std::vector<std::vector<uint8_t>> memory;
    uint32_t readLength = 3;
};

TEST_F(BusRequests, AReadCopiesTheReplyAndAShortReplyFails)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    IICMessage read = IICMessage::Read(0x70, 3);
    ASSERT_TRUE(unit->IICTransaction(read));
    // The operation comes first, the address 0x70 is in the fourth byte and the length 3 in the
    // last.
    EXPECT_EQ(bus.back(), (std::vector<uint8_t>{2, 0, 0, 0x70, 0, 3}));
    EXPECT_EQ(std::vector<uint8_t>(read.DataArea(), read.DataArea() + 3), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    IICMessage longer = IICMessage::Read(0x70, 4);
    // The unit still replies with three bytes where four were asked for. The transaction counts as
    // failed although the unit itself reported no error.
    EXPECT_FALSE(unit->IICTransaction(longer));
    IICMessage select = IICMessage::Select(9);
    EXPECT_TRUE(unit->IICTransaction(select));
    EXPECT_EQ(bus.back(), (std::vector<uint8_t>{1, 0, 0, 9}));
}

TEST_F(BusRequests, ARefusedTransactionOrMemoryWriteIsFalse)
{
    auto unit = Start(SimulatedRoot::NewerUnit());
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(unit->WriteEEPROM(IICEEMessage::Write(0x50, 4, data, 3)));
    // The address 0x50 and the offset 4 come before the three data bytes, and a zero follows them,
    // which makes an even six bytes.
    EXPECT_EQ(memory.back(), (std::vector<uint8_t>{0x50 | 0x00, 4, 1, 2, 3, 0}));
    // An error set this way takes precedence over the handlers installed in SetUpUnit, which would
    // have answered with success.
    m_unit.AnswerWithError(2202, -40);
    m_unit.AnswerWithError(2226, -9);
    IICMessage select = IICMessage::Select(1);
    EXPECT_FALSE(unit->IICTransaction(select));
    EXPECT_FALSE(unit->WriteEEPROM(IICEEMessage::Write(0x50, 4, data, 3)));
}

} // namespace
