// Which enabler file a newer unit gets: the debug file beside the normal one wins, and the
// user hears about it once per run.
#include "hardware/driver/firmware/EnablerFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/firmware/EnablerImage.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/BootFirmware.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/EnablerImageWriter.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "platform/kernel/ModulePath.h"
#include "platform/testing/TempFolder.h"

namespace {

// Small enabler images go into a temporary program folder and ApplyEnabler plays them into a
// simulated unit; the version key that comes back tells which file was used. SetUp points the
// program folder there and puts a recorder in place of the message box, and TearDown undoes both.
// Box ids get a fixed upper half, so number 15 is seen as 0x1234000F.
uint32_t TestBoxId(uint16_t number) { return 0x12340000u | number; }

// Relative to the program folder and without an extension; the tests place files of this name with
// " Debug.enabler" or ".enabler" added.
const Kel::String kBlue(u"Essential Files\\Dravex Blue");

class EnablerFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The mark that the user was told outlives a fixture, so without this the expected number
        // of boxes would depend on the test that ran before.
        ForgetDebugEnablerWarning();
        std::filesystem::create_directories(m_program / "Essential Files");
        kernel::SetProgramFolderOverride(m_program.PathOf(""));
        // The recorder holds a pointer to this fixture, so TearDown has to put the previous
        // function back before the fixture goes.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            m_boxes.push_back(call);
            return 0;
        });
    }
    void TearDown() override
    {
        Kel::SetAppMessageBox(m_previousBox);
        kernel::SetProgramFolderOverride(u"");
        ForgetDebugEnablerWarning();
    }

    // The one block applies to every unit, so each placed file succeeds and only its key tells it
    // from another.
    void Place(const std::string& name, uint32_t key)
    {
        const std::vector<uint8_t> image =
            EnablerImageWriter()
                .VersionKey(key)
                .Block(EnablerImageWriter::Condition::Always(), {{0, 3001, {}, 1, 1, {}}})
                .Bytes();
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before it is applied.
        std::ofstream(m_program / "Essential Files" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    bool Apply(uint32_t& key, int& status)
    {
        uint32_t version = 0;
        return ApplyEnabler(kBlue, m_link, version, key, status, &TestBoxId);
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    BootFirmware m_firmware{m_unit};
    LoopbackConnection m_link{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    TempFolder m_program{"kymar-program"};
    std::vector<Kel::MessageBoxCall> m_boxes;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(EnablerFiles, TheDebugFileWinsAndTheUserIsToldOncePerRun)
{
    Place("Dravex Blue Debug.enabler", 0x1111);
    Place("Dravex Blue.enabler", 0x2222);
    for (int run = 0; run < 2; ++run) {
        uint32_t key = 0;
        // Starts at a value other than kApplied, so a status that was not written would show.
        int status = -1;
        EXPECT_TRUE(Apply(key, status));
        EXPECT_EQ(status, EnablerStatus::kApplied);
        EXPECT_EQ(key, 0x1111u);
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    Kel::String text = DriverText(19895);
    text.WrapLines(70, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
    EXPECT_EQ(m_boxes[0].text.ToU16String(), text.ToU16String());
    // Without a line break in the result, the comparison above would pass even for a text that was
    // not wrapped.
    EXPECT_NE(m_boxes[0].text.ToU16String().find(u'\n'), std::u16string::npos);
    EXPECT_EQ(m_boxes[0].caption.ToU16String(), u"Using debug DRAVEX enabler");
    EXPECT_EQ(m_boxes[0].boxId, 0x1234000Fu);
    EXPECT_EQ(m_boxes[0].style, 0x30u);
}

TEST_F(EnablerFiles, EitherFileAloneIsUsedWithoutAWordAndNeitherGivesStatus11)
{
    uint32_t key = 0;
    int status = -1;
    EXPECT_FALSE(Apply(key, status));
    EXPECT_EQ(status, EnablerStatus::kNoEnablerFile);
    EXPECT_TRUE(m_firmware.Records().empty());

    Place("Dravex Blue.enabler", 0x2222);
    EXPECT_TRUE(Apply(key, status));
    EXPECT_EQ(key, 0x2222u);
    std::filesystem::remove(m_program / "Essential Files" / "Dravex Blue.enabler");
    Place("Dravex Blue Debug.enabler", 0x1111);
    EXPECT_TRUE(Apply(key, status));
    EXPECT_EQ(key, 0x1111u);
    // The debug file was just used alone: the warning is for a choice between two files, not for
    // the debug file as such.
    EXPECT_TRUE(m_boxes.empty());

    // A file that cannot be read leaves no stale status behind.
    status = EnablerStatus::kAlreadyUpdated;
    uint32_t version = 0;
    EXPECT_FALSE(ApplyEnablerFile(Kel::String(std::u16string_view(m_program.PathOf("missing.enabler"))), m_link,
                                  version, key, status));
    EXPECT_EQ(status, EnablerStatus::kNoEnablerFile);
}

} // namespace
