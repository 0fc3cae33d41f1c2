/*
 * Brings a unit to the state of a patch file, unless the unit already reports that patch's time
 * stamp. PatchFromResourceSource reads stamp and version, restarts a unit that holds another
 * patch, loads code, FPGA configurations and classes, and finally records the level and the stamp.
 * An unusable file raises a TorvelError, while a too low patch level or a step the unit fails
 * returns the Patch before applied is set. PatchFromResourceFile only opens the file for it.
 */
#include "hardware/driver/firmware/ResourcePatch.h"

#include <vector>

#include "base/bootlog/BootLog.h"
#include "base/resfile/ResourceFile.h"
#include "base/text/FormatStream.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

const ResType kTimeStamp("ctim");
const ResType kVersion("vers");
const ResType kDefaultFpgaType("Xlnx");
constexpr int16_t kPatchResourceId = 1;
// 407 is 0x0197, the first two bytes of a version record: major 1, then minor 9 and bug-fix 7
// sharing a byte.
constexpr uint16_t kOldestPatchLevel = 407;
constexpr uint32_t kTooOldCode = 0x80048400;
constexpr uint32_t kDamagedCode = 0x80048401;
constexpr UINT kTooOldText = 19792;
constexpr UINT kDamagedText = 19793;
constexpr UINT kRebootingText = 19720;
constexpr UINT kUpdatingText = 19719;
constexpr int kPatchTextWidth = 70;
constexpr int kSettleCount = 2;
constexpr uint32_t kSettlePoll = 100;
constexpr uint32_t kSettleGiveUp = 10000;
constexpr uint16_t kFpgaTypeRequest = 4111;
constexpr uint16_t kFpgaTypeReply = 6030;     // sXilType
constexpr uint16_t kGetFpgaVersion = 4103;    // sGetXilVers
constexpr uint16_t kFpgaVersionReply = 6012;  // sXilVersion
constexpr uint16_t kSetPatchLevel = 2225;
constexpr uint16_t kStoreTimeStamp = 2104;
constexpr uint16_t kTimeStampTarget = 1;
// Far more than a patch holds. Types may share their lists in a damaged map, so that a small
// file lists millions; every walk of the patch stays within this.
constexpr size_t kMostResources = 4096;

// Both codes have the top bit set, so the error carries them as negative numbers.
[[noreturn]] void RaiseDamaged(UINT text, uint32_t code, const Kel::String& path)
{
    Kel::OFormatStringStream format(DriverText(text));
    Kel::OStringStream number;
    number << code;
    format << number.str() << path;
    throw TorvelError(format.WrappedStr(kPatchTextWidth), static_cast<int32_t>(code));
}

// The log line is written even when there is no splash window.
void Show(TSplashWindow* splash, const char16_t* line, UINT text)
{
    BootLogLine(line);
    if (splash)
        splash->SetText(DriverText(text).c_str());
}

// The file's resources of one type, in map order.
std::vector<ResourceRecord> ResourcesOfType(ResourceSource& file, const ResType& type)
{
    std::vector<ResourceRecord> found;
    ResourceRecord record;
    // Begin restarts the file's one cursor, so walks cannot be nested. Collecting the records
    // first keeps the cursor free while they are loaded.
    file.Begin();
    while (file.NextResource(record))
        if (record.type == type)
            found.push_back(record);
    return found;
}

// Counts resources of every type together and stops at the 4097th, so even a huge map costs
// little.
bool WithinResourceLimit(ResourceSource& file)
{
    ResourceRecord record;
    size_t count = 0;
    file.Begin();
    while (file.NextResource(record))
        if (++count > kMostResources)
            return false;
    return true;
}

// Counting from 2: a poll without a message lowers the count, one with a message keeps it.
bool Settle(Container& root)
{
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    int count = kSettleCount;
    while (count > 0) {
        if (clock.Milliseconds() - start >= kSettleGiveUp)
            return false;
        // Sleeping before each poll gives the unit time between them. The quiet polls need not be
        // in a row: quiet, message, quiet ends after three.
        clock.Sleep(kSettlePoll);
        if (!root.PollOnce())
            --count;
    }
    return true;
}

} // namespace

FirmwareUpdater::Patch PatchFromResourceFile(Container& root, const Kel::String& path, TSplashWindow* splash)
{
    ResourceFile file(path.View());
    return PatchFromResourceSource(root, file, path, splash);
}

FirmwareUpdater::Patch PatchFromResourceSource(Container& root, ResourceSource& file, const Kel::String& path,
                                               TSplashWindow* splash)
{
    FirmwareUpdater::Patch patch;
    ResourceRecord record;
    if (!file.FindResource(kTimeStamp, kPatchResourceId, record) || record.data.size() < 4)
        RaiseDamaged(kTooOldText, kTooOldCode, path);
    // Taken out now because the next search reuses the record.
    const uint32_t stamp = DeviceBytes::ReadBE32(record.data.data());
    if (!file.FindResource(kVersion, kPatchResourceId, record))
        RaiseDamaged(kDamagedText, kDamagedCode, path);
    // The packed form of the record's first four bytes: major, minor and bug-fix, stage,
    // non-release number.
    const uint32_t version = record.data.size() >= 4 ? DeviceBytes::ReadBE32(record.data.data()) : 0;
    // The level is the upper half of the version: 0x01978000 gives 0x0197, or 407, which is just
    // accepted. A record under two bytes gives 0 and is turned down.
    const uint16_t level = record.data.size() >= 2 ? DeviceBytes::ReadBE16(record.data.data()) : 0;
    if (level < kOldestPatchLevel)
        return patch;
    // Must come before the first ResourcesOfType, which has no limit of its own.
    if (!WithinResourceLimit(file))
        RaiseDamaged(kDamagedText, kDamagedCode, path);

    // With equal stamps the unit gets no messages from here, yet the patch is reported as applied.
    if (stamp != root.VersionKey()) {
        // A key other than 0 means the unit holds a different patch, so it is restarted and left
        // to settle before loading. With key 0 that is skipped.
        if (root.VersionKey() != 0) {
            Show(splash, u"SplashText: Rebooting Dravex", kRebootingText);
            root.Reconnect();
            if (!Settle(root))
                return patch;
        }
        Show(splash, u"SplashText: Updating Dravex", kUpdatingText);
        struct Loader {
            ResType type;
            bool (Container::*load)(const ResourceRecord&);
        };
        // The table's order is the loading order: all resources of one type go before the next
        // type starts, and the first refusal ends the patch.
        const Loader loaders[] = {
            {ResType("Temp"), &Container::RunCode},
            {ResType("Perm"), &Container::PermCode},
            {ResType("Drv3"), &Container::LoadDriver},
            {ResType("Trap"), &Container::PatchTrap},
        };
        for (const Loader& loader : loaders)
            for (const ResourceRecord& code : ResourcesOfType(file, loader.type))
                if (!(root.*loader.load)(code))
                    return patch;

        ResType fpgaType = kDefaultFpgaType;
        // The unit may name the resource type of its FPGA configurations. Without an answer of at
        // least 4 bytes the default stays. The bytes are copied because the next question reuses
        // the block.
        if (root.AskInstance(kFpgaTypeRequest, kFpgaTypeReply) && root.Block().PayloadLength() >= 4) {
            const uint8_t* named = root.Block().Payload();
            fpgaType.bytes = {named[0], named[1], named[2], named[3]};
        }
        const uint16_t unitFpga = root.AskInstance(kGetFpgaVersion, kFpgaVersionReply) ? root.Block().ReadWord(0) : 0;
        const std::vector<ResourceRecord> fpga = ResourcesOfType(file, fpgaType);
        // The first configuration's id serves as the file's FPGA version. A unit at 3 with id 5
        // gets all configurations, a unit at 5 gets none, and no answer counts as 0.
        if (!fpga.empty() && static_cast<int>(unitFpga) < fpga.front().id)
            for (const ResourceRecord& configuration : fpga)
                if (!root.LoadXilinx(configuration))
                    return patch;

        if (!root.InstallClasses(file, true))
            return patch;
        // Level and stamp go last. If a load fails before this, the stamp is not stored, so the
        // patch is not mistaken for complete next time.
        root.CommandInstance(kSetPatchLevel, level);
        root.Command(kTimeStampTarget, kStoreTimeStamp, stamp);
    }
    patch.applied = true;
    patch.patchLevel = level;
    patch.versionKey = stamp;
    patch.patchVersion = version;
    return patch;
}
