// Older units patched from a unit resource file beside the program, through the root
// object's start-up with the program's updater, against the simulated root object.
#include "hardware/driver/firmware/ResourcePatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hardware/driver/firmware/ProgramFirmwareUpdater.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedRoot.h"
#include "platform/kernel/ModulePath.h"
#include "platform/testing/ForkBuilder.h"
#include "platform/testing/TempFolder.h"

namespace {

using forkbuilder::Resource;

// The tests write a patch as a resource fork into a temporary program folder, let a SimulatedRoot
// play the older unit and construct a Container, whose start-up finds the file and patches the
// unit. What happened is read from the requests that reached the unit, cut down to the loading
// steps, from the counts of restarts and reconnects, and from the error text when the start-up
// throws. Unit and Place have to come before Start, because the start-up runs to its end inside
// the constructor.
uint32_t TestBoxIdResourcePatch(uint16_t number) { return 0x12340000u | number; }

// The stamp that FullPatch stores under 'ctim'. A unit whose version key equals it counts as
// patched already.
constexpr uint32_t kStamp = 0x07FF64DA;
constexpr uint32_t kTInt = 0x54496E74;

// Highest byte first, as numbers are stored in a resource fork: kStamp becomes 07 FF 64 DA.
std::vector<uint8_t> Long(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// 'vers' whose first two bytes make the patch level.
Resource Vers(uint16_t level)
{
    // Level 407 is 0x0197, so the bytes are 0x01 and 0x97, the major and minor numbers the first
    // test reads back. The text "4.07" plays no part in the level.
    return {"vers", 1, std::nullopt,
            forkbuilder::VersData(uint8_t(level >> 8), uint8_t(level), 0x80, 0, "4.07", "Dravex S patch")};
}

// The data is the type's own four letters, so a loading request can be recognised by its payload.
Resource Code(const char* type, int16_t id) { return {type, id, std::nullopt, forkbuilder::Bytes(type)}; }

Resource Class(uint32_t code, uint16_t version)
{
    // Ten bytes: the class code, four zero bytes and the version, each number with its highest
    // byte first.
    std::vector<uint8_t> data = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code), 0, 0, 0, 0,
                                 uint8_t(version >> 8), uint8_t(version)};
    return {"Clss", Container::ClassResourceId(FourCharCode(code)),
            std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)}, data};
}

// A whole patch, its types out of the order they are loaded in.
std::vector<Resource> FullPatch()
{
    // Tests change this list by position: entry 2 is the stamp and entry 5 the version, so these
    // two must keep their places.
    return {
        Code("Trap", 128),  Code("Temp", 130), Resource{"ctim", 1, std::nullopt, Long(kStamp)},
        Code("Xlnx", 3),    Code("Drv3", 128), Vers(407),
        Code("Temp", 129),  Code("XC4k", 9),   Code("Perm", 128),
        Class(kTInt, 3),
    };
}

// The requests that count as loading; whatever else the start-up asks of the unit is left out of
// the comparisons.
const std::set<uint16_t> kPatchSteps = {2203, 2204, 2205, 2207, 2222, 2101, 2225, 2104};

class ResourcePatch : public testing::Test {
protected:
    void SetUp() override { kernel::SetProgramFolderOverride(m_program.PathOf("")); }
    void TearDown() override { kernel::SetProgramFolderOverride(u""); }

    // A second call with the same name replaces the earlier file, as the stream empties it on
    // opening.
    void Place(const std::vector<Resource>& resources, const std::string& name = "Dravex S.KELSRES")
    {
        const std::vector<uint8_t> fork = forkbuilder::BuildFork(resources);
        std::ofstream(m_program / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(fork.data()), static_cast<std::streamsize>(fork.size()));
    }

    SimulatedRoot& Unit(uint32_t versionKey)
    {
        SimulatedRoot::Profile profile = SimulatedRoot::OlderUnit();
        profile.versionKey = versionKey;
        // Picks between the two FPGA resources of the full patch: 'XC4k' with id 9 is to be
        // loaded, 'Xlnx' with id 3 is not.
        profile.fpgaType = "XC4k";
        m_root = std::make_unique<SimulatedRoot>(m_unit, m_objects, profile);
        return *m_root;
    }

    std::unique_ptr<Container> Start()
    {
        // This destroys the control block of an earlier start, so a Container built on it has to
        // be gone before the next call.
        m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
        return std::make_unique<Container>(*m_control, nullptr, m_updater, &TestBoxIdResourcePatch);
    }

    std::vector<uint16_t> PatchSteps()
    {
        std::vector<uint16_t> steps;
        for (const auto& request : m_unit.Requests())
            if (kPatchSteps.count(request.selector))
                steps.push_back(request.selector);
        return steps;
    }

    // The user text of the start-up failure.
    std::u16string Failure()
    {
        // A Container that does start is dropped at once. Only TorvelError is caught; another
        // exception fails the test.
        try {
            Start();
        } catch (const TorvelError& error) {
            return error.Text().ToU16String();
        }
        return u"started";
    }

    bool LogHas(const std::u16string& text) const
    {
        const auto texts = m_bootLog.Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    UnitObjectSystem m_objects{m_unit};
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    // Declared after the unit and the object system it is built on, so it is destroyed before
    // them.
    std::unique_ptr<SimulatedRoot> m_root;
    std::unique_ptr<SMessageControlBlock> m_control;
    ProgramFirmwareUpdater m_updater{&TestBoxIdResourcePatch};
    TempFolder m_program{"kymar-patch"};
};

TEST_F(ResourcePatch, AUnitWithAnotherStampIsRestartedAndLoadedInOrder)
{
    // Any key other than kStamp will do; it makes the start-up treat the unit as running another
    // patch.
    SimulatedRoot& root = Unit(0x05550555);
    Place(FullPatch());
    auto unit = Start();
    EXPECT_EQ(m_objects.Restarts(), 1);
    EXPECT_EQ(m_connection.Reconnects(), 1);
    EXPECT_TRUE(LogHas(u"SplashText: Rebooting Dravex"));
    EXPECT_TRUE(LogHas(u"SplashText: Updating Dravex"));
    // Temp twice in map order, Perm, the driver, Trap, the FPGA of the type the unit names,
    // the classes, the patch level and the stamp.
    EXPECT_EQ(PatchSteps(), (std::vector<uint16_t>{2204, 2204, 2205, 2222, 2203, 2207, 2101, 2225, 2104}));
    const auto requests = m_unit.Requests();
    const auto temp = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.selector == 2204; });
    ASSERT_NE(temp, requests.end());
    // The end is moved back by one to leave out the literal's closing zero, which the payload does
    // not hold after the letters.
    EXPECT_NE(std::search(temp->payload.begin(), temp->payload.end(), std::begin("Temp"), std::end("Temp") - 1),
              temp->payload.end());
    const auto fpga = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.selector == 2207; });
    // The payload begins with the resource's id, and 9 belongs to 'XC4k'.
    EXPECT_EQ(std::vector<uint8_t>(fpga->payload.begin(), fpga->payload.begin() + 2), (std::vector<uint8_t>{0, 9}));
    EXPECT_EQ(root.Settings().patchLevel, 407);
    EXPECT_EQ(root.Settings().versionKey, kStamp);
    EXPECT_TRUE(unit->InformationValid());
    EXPECT_EQ(unit->PatchLevel(), 407);
    EXPECT_EQ(unit->VersionKey(), kStamp);
    EXPECT_EQ(unit->PatchVersion().GetMajor(), 0x01);
    EXPECT_EQ(unit->PatchVersion().GetMinorBugFix(), 0x97);
}

TEST_F(ResourcePatch, AUnitRunningThePatchIsLeftAloneAndAnOldFileIsNotUsed)
{
    Unit(kStamp);
    Place(FullPatch());
    auto unit = Start();
    EXPECT_TRUE(PatchSteps().empty());
    EXPECT_EQ(m_objects.Restarts(), 0);
    EXPECT_EQ(unit->PatchLevel(), 407);
    EXPECT_EQ(unit->VersionKey(), kStamp);
    unit.reset();

    std::vector<Resource> old = FullPatch();
    // One below the level accepted above, so 407 is the lowest that passes. The file's stamp still
    // equals the unit's: the level is checked even when there would be nothing to load.
    old[5] = Vers(406);
    Place(old);
    EXPECT_EQ(Failure(), DriverText(19794).ToU16String());
    EXPECT_TRUE(PatchSteps().empty());
}

TEST_F(ResourcePatch, AUnitThatKeepsTalkingAfterItsRestartIsGivenUpAfterTenSeconds)
{
    SimulatedRoot& root = Unit(0x05550555);
    // Once restarted, the unit chatters to the root object as soon as it has been found again.
    bool restarted = false;
    m_unit.SetHandler(root.InstanceId(), 2266,
                      [&restarted](UnitSimulator&, const UnitSimulator::Message&, UnitSimulator::Replies&) {
                          restarted = true;
                      });
    // This handler has to give the normal reply itself, and gives it first, so the unit is found
    // again before the chatter starts.
    m_unit.SetHandler(root.InstanceId(), 4001, [&restarted](UnitSimulator&, const UnitSimulator::Message& request,
                                                            UnitSimulator::Replies& replies) {
        replies.Reply(6003, {0, 0});
        for (int i = 0; restarted && i < 200; ++i)
            replies.Send({request.sender, 1, 7000, {}});
        // The 200 messages are sent once, for the first such request after the restart; later
        // requests get the plain reply.
        restarted = false;
    });
    Place(FullPatch());
    const uint32_t before = m_clock.Milliseconds();
    EXPECT_EQ(Failure(), DriverText(19794).ToU16String());
    // A lower bound only, because the restart and the rest of the start-up may take time of their
    // own on top of the ten seconds.
    EXPECT_GE(m_clock.Milliseconds() - before, 10000u);
    EXPECT_TRUE(PatchSteps().empty());
}

TEST_F(ResourcePatch, AFileWithoutItsStampOrVersionIsReportedAsDamaged)
{
    Unit(0);
    std::vector<Resource> noStamp = FullPatch();
    noStamp.erase(noStamp.begin() + 2);
    Place(noStamp);
    std::u16string text = Failure();
    // Only the beginning is compared, since the path that follows lies in a temporary folder.
    EXPECT_EQ(text.rfind(u"Error 2147779584: the file ", 0), 0u);
    EXPECT_NE(text.find(u"KELSRES"), std::u16string::npos);

    std::vector<Resource> noVersion = FullPatch();
    noVersion.erase(noVersion.begin() + 5);
    Place(noVersion);
    text = Failure();
    // The stamp is back in this list, so the number, one higher than before, stands for the
    // version alone.
    EXPECT_EQ(text.rfind(u"Error 2147779585: the file ", 0), 0u);

    // A map that lists more resources than any patch holds is damaged too.
    std::vector<Resource> crowded = FullPatch();
    // With the ten resources of the patch the map has 4106 entries. The version is among them, yet
    // the error is the same as for a file without one.
    for (int16_t id = 0; id < 4096; ++id)
        crowded.push_back({"PODt", id, std::nullopt, {}});
    Place(crowded);
    EXPECT_EQ(Failure().rfind(u"Error 2147779585: the file ", 0), 0u);
    EXPECT_TRUE(PatchSteps().empty());
}

TEST_F(ResourcePatch, ResourceFilesAreTakenFromTheProgramsFoldersOnly)
{
    std::filesystem::create_directories(m_program / "Essential Files");
    // A single letter is no resource fork, so the listing can only go by the names.
    for (const char* name : {"Essential Files/B.KELSRES", "Essential Files/a.kelsres", "Essential Files/notes.txt"})
        std::ofstream(m_program / name) << "x";
    // An empty name means the program folder itself, and the files in its subfolder are not found
    // from there.
    EXPECT_TRUE(m_updater.ResourceFilesIn(Kel::String()).empty());
    std::vector<std::u16string> found;
    for (const Kel::String& path : m_updater.ResourceFilesIn(Kel::String(u"Essential Files")))
        found.push_back(path.ToU16String());
    // Case counts neither for the extension nor for the order: by character codes "B" would come
    // before "a".
    EXPECT_EQ(found, (std::vector<std::u16string>{m_program.PathOf("Essential Files/a.kelsres"),
                                                  m_program.PathOf("Essential Files/B.KELSRES")}));

    // The unit is patched from the second folder when the first has nothing.
    Unit(kStamp);
    // It would come first in the list, and its single letter is no patch.
    std::filesystem::remove(m_program / "Essential Files/a.kelsres");
    Place(FullPatch(), "Essential Files/B.KELSRES");
    EXPECT_EQ(Start()->PatchLevel(), 407);
}

} // namespace
