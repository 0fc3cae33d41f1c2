/*
 * Represents the unit's root object on the host and brings the unit into working order. The
 * constructor reads the system information, which decides between two ways of updating the
 * firmware: an enabler for newer units, or patches from resource files for older ones. It then
 * reads the information again, clears away foreign objects and measures the link. During patching
 * the container is itself handed to the updater; its loading methods each send one resource or
 * exchange whole classes. Replies are used or copied right after the request that fetched them,
 * before the next message goes out.
 */
#include "hardware/driver/unit/Container.h"

#include <algorithm>
#include <cctype>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "base/time/TimeDate.h"
#include "framework/client/QuonAccess.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/unit/SError.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

constexpr FourCharCode kRootClass("TCon");
constexpr FourCharCode kRomDescriptor("vROM");
constexpr FourCharCode kPatchDescriptor("vPat");
constexpr FourCharCode kTimingDescriptor("bADp");
constexpr FourCharCode kMessageHandlers("TMsg");
constexpr uint32_t kInputServer = FourCharCode("TInS").value;
constexpr uint32_t kOutputServer = FourCharCode("TOwS").value;

constexpr uint16_t kFarewellSelector = 2223; // sGoodbye
constexpr uint16_t kGetSysInfo = 4003;
constexpr uint16_t kSysInfo = 6005;
constexpr uint16_t kGetFreeMem = 4004;
constexpr uint16_t kFreeMem = 6006;
constexpr uint16_t kGetDescriptorValue = 4015;
constexpr uint16_t kDescriptorValueReply = 6031;
constexpr uint16_t kDriverQuery = 2235;
constexpr uint16_t kDriverReply = 6029;
constexpr uint16_t kTimingRequest = 2227;
constexpr uint16_t kGetDInstances = 4102;
constexpr uint16_t kKillOthers = 2228;
constexpr uint16_t kGetIicVersion = 4105;
constexpr uint16_t kIicVersionReply = 6017;
constexpr uint16_t kGetPatchLevel = 4106;
constexpr uint16_t kPatchLevelReply = 6018;
constexpr uint16_t kGetVersionKey = 4012;
constexpr uint16_t kVersionKeyReply = 6024;
constexpr uint16_t kJabber = 2105;
constexpr uint16_t kJabberMessage = 7000;
constexpr uint16_t kNvFlagsRequest = 4112;
constexpr uint16_t kNvFlags = 6038;
constexpr uint16_t kIICDirect = 2202;
constexpr uint16_t kWriteEE = 2226;
constexpr uint16_t kSWords = 10601;
constexpr uint16_t kNewXilinx = 2207;
constexpr uint16_t kPatchTrap = 2203;
constexpr uint16_t kRunCode = 2204;
constexpr uint16_t kPermCode = 2205;
// Device error that LoadXilinx, LoadCode and LoadDriver count as success, since the unit already
// has what was being sent.
constexpr int16_t kPatchedAlready = -2033;
constexpr UINT kXilinxFailedText = 19791;
// Together with the next constant this gives a pause proportional to the data: 300 for each 7000
// bytes, so 70,000 bytes ask for 3000.
constexpr uint32_t kXilinxPausePerByte = 300;
constexpr uint32_t kXilinxPauseBytes = 7000;
constexpr uint32_t kXilinxWait = 5000;
constexpr uint32_t kXilinxRetryPause = 500;
constexpr int32_t kXilinxNotTaken = 39;
constexpr uint16_t kNewDriver = 2222;
constexpr uint16_t kFarewell = 3;
// Milliseconds without any message after which LoadDriver takes the old driver to be finished.
constexpr uint32_t kSilence = 50;
constexpr uint32_t kScsiSettle = 500;
constexpr uint16_t kGetTarget = 4002;
constexpr uint16_t kTargetReply = 6004;
constexpr uint16_t kGetClVersion = 4104;
constexpr uint16_t kClassVersion = 6013;
constexpr uint16_t kGetClasses = 4100;
constexpr uint16_t kListOfClasses = 6001;
constexpr uint16_t kFreeClass = 2102;
constexpr uint16_t kNewClass = 2101;
// Error that InstallClasses tolerates when it frees a class; any other device error there stops
// the installation.
constexpr int16_t kNotCreator = -2025;
const ResType kClassResource("Clss");

constexpr UINT kUpdatingText = 19719;
constexpr UINT kCheckingRateText = 19716;
constexpr UINT kEarlyRomText = 19760;
constexpr UINT kEarlyRomCaption = 19761;
constexpr UINT kUnsupportedUnitText = 19875;
constexpr UINT kEnablerProblemText = 19798;
constexpr UINT kNoFreeMemoryText = 19790;
constexpr UINT kOldPatchText = 19795;
constexpr UINT kNoPatchText = 19794;
constexpr UINT kRateText = 19857;
constexpr UINT kRateFailedText = 19858;
constexpr UINT kMemoryText = 19859;
constexpr UINT kFirmwareText = 19860;
constexpr UINT kNoFirmwareText = 19861;
constexpr UINT kSmallTransferText = 19883;
constexpr UINT kInterfaceVersionText = 19872;
constexpr int kUnsupportedUnitError = 4;
constexpr uint16_t kEarlyRomBoxNumber = 10;
constexpr int kWrapWidth = 70;
constexpr uint16_t kTimingArgument = 5;
constexpr int16_t kGestaltWithKill = 4;

// A measuring pass ends after the repetition that brings it to half a second, or earlier at its
// repetition limit.
constexpr double kPassMicroseconds = 500000;
constexpr uint16_t kBulkCount = 20;
constexpr uint16_t kBulkSize = 32000;
constexpr uint32_t kBulkRepetitions = 10;
constexpr uint16_t kSmallCount = 200;
constexpr uint16_t kSmallSize = 10;
constexpr uint32_t kSmallRepetitions = 1000;
// Bytes added to each bulk message when the transfer rate is worked out, so that the rate covers
// the header as well as the data.
constexpr uint32_t kWireHeader = 8;

// The message-box family of the driver.
constexpr GUID kDriverBoxes = {0x52C174FC, 0xAD16, 0x449D, {0x83, 0xCB, 0x3B, 0xC2, 0x9F, 0xC4, 0xD1, 0x94}};

Kel::String Formatted(UINT id, const Kel::String& value)
{
    Kel::OFormatStringStream format(DriverText(id));
    format << value;
    return format.str();
}

void LogText(const Kel::String& text) { BootLogLine(text.View()); }

// Ignores case. The casts are needed because std::toupper is undefined for a negative char.
bool StartsWithPpc(const std::string& cpu)
{
    if (cpu.size() < 3)
        return false;
    return std::toupper(static_cast<unsigned char>(cpu[0])) == 'P' &&
           std::toupper(static_cast<unsigned char>(cpu[1])) == 'P' &&
           std::toupper(static_cast<unsigned char>(cpu[2])) == 'C';
}

uint32_t ReadLong32(const MessageBlock& block) { return static_cast<uint32_t>(block.ReadLong(0)); }

} // namespace

// The high half of the key is a day number in years of 375 days and months of 31; the low half
// counts two-second steps, 1800 to the hour. Day 32 is 1 January 1998. For 0x01975C05 the high
// half is 407, one year further, and the low half 23557 is 13 hours, 5 minutes and 7 steps: 1
// January 1999, 13:05:14.
VersionKeyDate DecodeVersionKey(uint32_t key)
{
    constexpr uint32_t kDaysPerYear = 375;
    constexpr uint32_t kSmallestDay = 32; // 1 January
    VersionKeyDate date;
    const uint32_t high = key >> 16;
    const uint32_t low = key & 0xFFFF;
    // Below day 32 the unsigned subtraction would wrap to a huge number of years, so such keys
    // stay in 1998.
    const uint32_t years = high >= kSmallestDay ? (high - kSmallestDay) / kDaysPerYear : 0;
    // The offset of 32 is left in here; it is what makes the month and the day count from 1.
    const uint32_t rest = high - kDaysPerYear * years;
    date.year = static_cast<int>(1998 + years);
    // One is taken off first so that the 31st stays in its month: 62 gives 61 / 31 = 1 and then
    // day 31. Zero is kept apart because subtracting from it would wrap.
    date.month = rest ? static_cast<int>((rest - 1) / 31) : 0;
    date.day = static_cast<int>(rest) - 31 * date.month;
    date.hour = static_cast<int>(low / 1800);
    date.minute = static_cast<int>(low % 1800 / 30);
    date.second = static_cast<int>(low % 30 * 2);
    return date;
}

uint32_t DriverBoxId(uint16_t number) { return QuonIdOf(kDriverBoxes, number); }

// The steps depend on their order: the system information picks the update path, and everything
// after the update talks to the patched unit. If the update throws, the object was never
// completed, so the destructor does not run and no farewell is sent.
Container::Container(SMessageControlBlock& control, TSplashWindow* splash, FirmwareUpdater& updater,
                     DriverBoxIdSource boxIds)
    : ClassMessageHandler(control, false, kRootClass)
{
    if (splash) {
        BootLogLine(u"SplashText: Updating Dravex");
        splash->SetText(DriverText(kUpdatingText).c_str());
    }
    ReadSystemInfo();
    if (!m_info.IsOlderUnit())
        BringNewerUnitUp(updater, boxIds);
    else
        PatchFromResources(updater, splash);
    // Read again because the update may have changed what the unit reports; the total memory
    // logged at the end comes from this second answer.
    ReadSystemInfo();
    ControlBlock().SetRootInstanceId(InstanceId());

    uint32_t timing = 0;
    // A unit without the descriptor counts the same as one that reports 0.
    m_independentTiming = DescriptorValue(kTimingDescriptor, timing) && timing != 0;
    // A failure of this request is ignored, so a unit that refuses it still comes up.
    try {
        AskInstance(kTimingRequest, DeviceSelectors::kNoErrors, kTimingArgument);
    } catch (const XKel&) {
    }
    if (!m_info.IsOlderUnit()) {
        SendLogControl(BlueLogControl(0, 0xFFFFFFFF, kSWords, 0));
    }
    RemoveForeignObjects();
    // Zero stands for no answer, and DescribeFirmware shows it as question marks.
    m_iicVersion = AskInstance(kGetIicVersion, kIicVersionReply) ? Block().ReadWord(0) : 0;
    if (splash)
        splash->SetText(DriverText(kCheckingRateText).c_str());
    MeasureTransferRates();
    LogText(m_transferRate > 0 ? Formatted(kRateText, FormatByteSize(m_transferRate)) : DriverText(kRateFailedText));
    LogText(m_smallMessageTime > 0 ? Formatted(kSmallTransferText, FormatSIPrefixed(m_smallMessageTime))
                                   : DriverText(kRateFailedText));
    ReadFreeMemory();
    Kel::OFormatStringStream memory(DriverText(kMemoryText));
    // Adding 512 rounds to the nearest 1024 bytes, so 1535 gives 1 and 1536 gives 2. The sum is
    // made in 64 bits because it could wrap in 32.
    memory << static_cast<int>((static_cast<uint64_t>(m_info.totalMemory) + 512) / 1024)
           << static_cast<int>((static_cast<uint64_t>(m_freeMemory) + 512) / 1024);
    LogText(memory.str());
}

// Sends the farewell and waits once for the answer. An XKel is swallowed because an exception that
// leaves a destructor ends the program.
Container::~Container()
{
    ClearSystemId();
    try {
        if (Send(InstanceId(), kFarewellSelector, 0, nullptr))
            Wait();
    } catch (const XKel&) {
    }
}

void Container::Describe(Kel::WOStream& out) const
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", m_patchLevel);
    out << u"Container (patch level " << Kel::String(hex) << u"), ";
    ClassMessageHandler::Describe(out);
}

// On false the value is left as it was, so callers that use it regardless set it beforehand.
bool Container::DescriptorValue(FourCharCode descriptor, uint32_t& value)
{
    MessageBlock* reply = nullptr;
    if (!Ask(kSystemObject, kGetDescriptorValue, kDescriptorValueReply, descriptor, &reply))
        return false;
    value = ReadLong32(*reply);
    return true;
}

// A read succeeds only if the reply holds at least the count asked for, with that count capped at
// the message's data room. A longer reply is copied up to the room, not cut at the count.
bool Container::IICTransaction(IICMessage& message)
{
    if (!AskInstance(kIICDirect, DeviceSelectors::kNoErrors, message))
        return false;
    if (message.Op() == IICMessage::kRead) {
        const MessageBlock& reply = Block();
        const uint32_t wanted = std::min<uint32_t>(message.Count(), IICMessage::kDataRoom);
        const int32_t held = reply.PayloadLength();
        // The negative length is tested first, since the cast would turn it into a very large one.
        if (held < 0 || static_cast<uint32_t>(held) < wanted)
            return false;
        std::copy_n(reply.Payload(), std::min<uint32_t>(static_cast<uint32_t>(held), IICMessage::kDataRoom),
                    message.DataArea());
    }
    return true;
}

// Turns the exception of a failed command into false, so callers have to check the result.
bool Container::WriteEEPROM(const IICEEMessage& message)
{
    try {
        CommandInstance(kWriteEE, message);
        return true;
    } catch (const XKel&) {
        return false;
    }
}

void Container::ReadSystemInfo()
{
    MessageBlock* reply = nullptr;
    if (!AskInstance(kGetSysInfo, kSysInfo, &reply))
        throw TorvelError(DriverText(19789), 0);
    m_info = ReadSystemInfoPayload(
        std::span<const uint8_t>(reply->Payload(), static_cast<size_t>(reply->PayloadLength())));
}

void Container::ReadFreeMemory()
{
    if (!AskInstance(kGetFreeMem, kFreeMem))
        throw TorvelError(DriverText(kNoFreeMemoryText), 0);
    m_freeMemory = ReadLong32(Block());
}

// An early ROM only brings up an information box and the update goes on; a unit without the ROM
// descriptor gets no box. An error from the enabler is logged and thrown, with a text of its own
// for an unsupported unit.
void Container::BringNewerUnitUp(FirmwareUpdater& updater, DriverBoxIdSource boxIds)
{
    const Kel::String unitName(m_info.unitName.c_str());
    uint32_t rom = 0;
    if (DescriptorValue(kRomDescriptor, rom) && rom < kEarliestGoodRom) {
        Kel::MessageBoxCall box;
        box.text = Formatted(kEarlyRomText, unitName);
        box.text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
        box.caption = DriverText(kEarlyRomCaption);
        box.style = 0x40; // information
        // Without a source of box ids the bare number is used.
        box.boxId = boxIds ? boxIds(kEarlyRomBoxNumber) : kEarlyRomBoxNumber;
        Kel::AppMessageBox(box);
    }
    const Kel::String basePath(StartsWithPpc(m_info.cpuType) ? u"Essential Files\\Dravex Blue"
                                                              : u"Essential Files\\Dravex Red");
    if (const int error = updater.ApplyEnabler(basePath, ControlBlock().Connection(), m_versionKey); error != 0) {
        Kel::OStringStream line;
        line << u"*** Patch error: " << error;
        LogText(line.str());
        throw TorvelError(error == kUnsupportedUnitError ? Formatted(kUnsupportedUnitText, unitName)
                                                         : DriverText(kEnablerProblemText),
                          error);
    }
    uint32_t patch = 0;
    // Asked after the enabler has run, so that the version describes the patches now in place.
    if (DescriptorValue(kPatchDescriptor, patch))
        m_patchVersion = MacVers(patch);
    AskInstance(kDriverQuery, kDriverReply, TwoDescriptorEnums(FourCharCode("USB ").value, FourCharCode("uFsZ").value));
    // Set last: until then DescribeFirmware reports a communication problem instead of versions.
    m_informationValid = true;
}

// Tries the resource files of each folder in turn and stops at the first one that applies. The
// level and key asked from the unit at the start are not enough by themselves: without an applied
// file the method throws.
void Container::PatchFromResources(FirmwareUpdater& updater, TSplashWindow* splash)
{
    m_patchVersion = MacVers();
    m_patchLevel = 0;
    m_versionKey = 0;
    m_informationValid = false;
    if (AskInstance(kGetPatchLevel, kPatchLevelReply)) {
        m_patchLevel = Block().ReadWord(0);
        try {
            // Has its own try because a unit may fail this request and still be patched; the key
            // then stays 0 until a file supplies one.
            if (Ask(kSystemObject, kGetVersionKey, kVersionKeyReply))
                m_versionKey = ReadLong32(Block());
        } catch (const XKel&) {
        }
    }
    // Only the program's own folders: never a file that happens to lie in the working folder.
    for (const char16_t* folder : {u"", u"Essential Files"}) {
        for (const Kel::String& path : updater.ResourceFilesIn(Kel::String(folder))) {
            const FirmwareUpdater::Patch patch = updater.PatchFromResourceFile(*this, path, splash);
            if (!patch.applied)
                continue;
            // From here the patch's own level, key and version replace what the unit reported
            // before.
            m_informationValid = true;
            m_patchLevel = patch.patchLevel;
            m_versionKey = patch.versionKey;
            m_patchVersion = MacVers(patch.patchVersion);
            break;
        }
        if (m_informationValid)
            break;
    }
    if (!m_informationValid)
        throw TorvelError(DriverText(kNoPatchText), 0);
    // An applied patch can still be refused: its level has to lie above the accepted one and its
    // key must not be 0.
    if (m_patchLevel <= kAcceptedPatchLevel || m_versionKey == 0)
        throw TorvelError(DriverText(kOldPatchText), 0);
}

// Looks among the unit's message handlers for input and output servers that have an owner other
// than 0. Nothing is sent if there is none, or if Gestalt() is 4 or less. A failure of the command
// is only logged, so it does not keep the unit from coming up.
void Container::RemoveForeignObjects()
{
    MessageBlock* reply = nullptr;
    if (!Ask(kSystemObject, kGetDInstances, DeviceSelectors::kListOfInsts, kMessageHandlers, &reply))
        return;
    const std::vector<ListedInstance> listed =
        ReadDescendantList(std::span<const uint8_t>(reply->Payload(), static_cast<size_t>(reply->PayloadLength())));
    bool foreign = false;
    for (const ListedInstance& instance : listed) {
        if (instance.classCode != kInputServer && instance.classCode != kOutputServer)
            continue;
        // A server that does not answer is not counted as foreign. One hit is enough, as the
        // command that follows names no single object.
        if (Ask(instance.id, DeviceSelectors::kGetOwner, DeviceSelectors::kOwner) && Block().ReadWord(0) != 0) {
            foreign = true;
            break;
        }
    }
    if (!foreign || Gestalt() <= kGestaltWithKill)
        return;
    try {
        ReadFreeMemory();
        CommandInstance(kKillOthers);
        ReadFreeMemory();
    } catch (const XKel&) {
        BootLogLine(u"sKillOthers failed");
    }
}

// Each repetition asks the unit for a number of messages of a given size and waits for every one
// of them. The result is the count of complete repetitions, or -1 after silence or a wrong
// message. Elapsed comes back in microseconds, though the clock has a resolution of milliseconds.
int32_t Container::JabberPass(uint16_t count, uint16_t size, uint32_t repetitionsAtMost, double& elapsed)
{
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    const JabberParams parameters(count, size);
    uint32_t repetitions = 0;
    elapsed = 0;
    try {
        do {
            Command(kSystemObject, kJabber, parameters);
            for (uint16_t i = 0; i < count; ++i) {
                // The messages must all be taken in before the next command; any left over would
                // be counted in the next repetition.
                if (!Wait() || !Block().HasReply(kJabberMessage))
                    return -1;
            }
            ++repetitions;
            elapsed = 1000.0 * (clock.Milliseconds() - start);
        } while (elapsed < kPassMicroseconds && repetitions < repetitionsAtMost);
    } catch (const SError& error) {
        // A lost link ends the pass; what was measured stands.
        if (error.Code() != SError::CommsError && error.Code() != SError::USBDeviceGone)
            return -1;
        // Includes the time of the repetition that was cut off. If that was the first one the
        // result is 0, which MeasureTransferRates treats as a failure.
        elapsed = 1000.0 * (clock.Milliseconds() - start);
    }
    return static_cast<int32_t>(repetitions);
}

// Stores -1 for a figure that could not be measured, including a pass too short for the clock to
// notice, which would otherwise divide by zero.
void Container::MeasureTransferRates()
{
    double elapsed = 0;
    int32_t repetitions = JabberPass(kBulkCount, kBulkSize, kBulkRepetitions, elapsed);
    // Bytes per second. One repetition moves 20 * (32000 + 8) = 640,160 bytes, so ten of them in
    // 400,000 microseconds give 16,004,000.
    m_transferRate = repetitions > 0 && elapsed > 0
                         ? (kBulkSize + kWireHeader) * double(kBulkCount) * repetitions / (elapsed * 0.000001)
                         : -1;
    repetitions = JabberPass(kSmallCount, kSmallSize, kSmallRepetitions, elapsed);
    // Seconds per small message. The factor 0.005 is one divided by kSmallCount and has to change
    // with it: 500 repetitions in half a second give 0.000005.
    m_smallMessageTime = repetitions > 0 && elapsed > 0 ? elapsed * 0.000001 * 0.005 / repetitions : -1;
}

// Builds one line of ROM version, patch version and, where it applies, IIC version, separated by
// slashes. The detailed form asks the unit for its flags and adds the date held in the version
// key.
void Container::DescribeFirmware(Kel::WOStream& out, bool detailed)
{
    if (!m_informationValid) {
        out << u"Problem communicating with the Dravex.\nFailed to get Dravex free memory size.";
        return;
    }
    if (auto* usb = dynamic_cast<USBConnection*>(&ControlBlock().Connection())) {
        const Kel::String version = usb->DriverVersionText();
        if (!version.IsEmpty()) {
            Kel::OFormatStringStream line(DriverText(kInterfaceVersionText));
            line << usb->DriverNameText() << version;
            out << line.str();
        }
    }
    Kel::String firmware;
    if (!m_info.IsOlderUnit()) {
        uint32_t rom = 0;
        firmware = DescriptorValue(kRomDescriptor, rom) ? Kel::String(MacVers(rom).GetVersionString())
                                                        : DriverText(kNoFirmwareText);
    } else {
        Kel::OStringStream text;
        // The minor word holds two version digits of four bits each, and a last digit of 0 is left
        // out: with major 2, 0x13 reads 2.1.3 and 0x10 reads 2.1.
        const unsigned minor = (m_info.romMinorWord >> 4) & 0xF;
        const unsigned third = m_info.romMinorWord & 0xF;
        text << static_cast<unsigned>(m_info.romMajor) << u"." << minor;
        if (third)
            text << u"." << third;
        firmware = text.str();
    }
    firmware += u"/";
    firmware += Kel::String(m_patchVersion.GetVersionString());
    // A version from 1 to 99 is shown as a number; from 100 on nothing is added at all.
    if (m_iicVersion == 0) {
        firmware += u"/???";
    } else if (m_iicVersion < 100) {
        Kel::OStringStream iic;
        iic << u"/" << static_cast<unsigned>(m_iicVersion);
        firmware += iic.str();
    }
    out << Formatted(kFirmwareText, firmware);
    if (!detailed)
        return;
    if (AskInstance(kNvFlagsRequest, kNvFlags) && (Block().ReadWord(0) & 0x8000))
        out << u"Force USB 1 mode active" << u"\r\n";
    // Zero means that no key is known, so no date can be worked out.
    if (m_versionKey != 0) {
        const VersionKeyDate date = DecodeVersionKey(m_versionKey);
        TimeDate when;
        when.FromDateTime(date.month, date.day, date.year, date.hour, date.minute, date.second);
        out << u"Enabler compile date " << when.FormatDateTime(false, 0, false) << u"\r\n";
        out << u"Version key " << m_versionKey << u"\r\n";
    }
}

// Returns false only if the message could not be sent; an answer other than success, or none in
// time, ends in an exception.
bool Container::LoadXilinx(const ResourceRecord& record)
{
    try {
        // The unit gets the resource id as two bytes, high byte first, followed by the data.
        std::vector<uint8_t> payload(2 + record.data.size());
        DeviceBytes::WriteBE16(payload.data(), static_cast<uint16_t>(record.id));
        std::copy(record.data.begin(), record.data.end(), payload.begin() + 2);
        // The unit needs time to configure the part before it answers.
        SetPendingPause(static_cast<uint32_t>(uint64_t(record.data.size()) * kXilinxPausePerByte / kXilinxPauseBytes));
        if (!Send(InstanceId(), kNewXilinx, static_cast<uint32_t>(payload.size()), payload.data()))
            return false;
        DriverClock& clock = CurrentDriverClock();
        const uint32_t start = clock.Milliseconds();
        // Silence is retried every half second for up to five seconds, but the first answer
        // decides. The unsigned difference stays right when the clock wraps.
        while (clock.Milliseconds() - start < kXilinxWait) {
            if (Wait()) {
                MessageBlock& reply = Block();
                if (reply.Selector() == DeviceSelectors::kNoErrors ||
                    (reply.Selector() == DeviceSelectors::kError && reply.DeviceError() == kPatchedAlready))
                    return true;
                break;
            }
            clock.Sleep(kXilinxRetryPause);
        }
        throw SError(static_cast<SError::ErrorCode>(kXilinxNotTaken), 0);
    } catch (const XKel&) {
        throw TorvelError(DriverText(kXilinxFailedText), 1);
    }
}

// Sends one resource and waits for the command to succeed. A device error gives false unless it
// says that the patch is already there.
bool Container::LoadCode(uint16_t selector, const ResourceRecord& record)
{
    try {
        CommandInstance(selector, ResourceWrapper(record));
        return true;
    } catch (const SError& error) {
        // The device error is in the low 16 bits of the extra value, and the cast restores its
        // sign: 0xF80F is -2033.
        return static_cast<int16_t>(error.Extra() & 0xFFFF) == kPatchedAlready;
    }
}

bool Container::PatchTrap(const ResourceRecord& record) { return LoadCode(kPatchTrap, record); }
bool Container::PermCode(const ResourceRecord& record) { return LoadCode(kPermCode, record); }
bool Container::RunCode(const ResourceRecord& record) { return LoadCode(kRunCode, record); }

// Replaces the driver on the unit that is handling this very connection. The old session therefore
// has to run dry, be forgotten and be opened anew before anything else is sent.
bool Container::LoadDriver(const ResourceRecord& record)
{
    try {
        const ResourceWrapper code(record);
        Send(InstanceId(), kNewDriver, code.Size(), code.Data());
        SMessageControlBlock& control = ControlBlock();
        auto* usb = dynamic_cast<USBConnection*>(&control.Connection());
        DriverClock& clock = CurrentDriverClock();
        uint32_t lastHeard = clock.Milliseconds();
        while (clock.Milliseconds() - lastHeard < kSilence) {
            if (PollOnce()) {
                // Each message restarts the 50 ms, so a driver that is still talking is not cut
                // off.
                lastHeard = clock.Milliseconds();
                // On a link other than USB the farewell message ends the wait early; over USB only
                // silence does.
                if (!usb && Block().Selector() == kFarewell)
                    break;
            } else {
                clock.Sleep(1);
            }
        }
        // Cleared before Open, so that the id of the old session is not carried into the new one.
        control.ClearConnectionId();
        if (usb) {
            // The new driver starts a new session on the unit: a new device handle and id.
            usb->CloseHandles();
            usb->ForgetApplicationId();
        } else {
            clock.Sleep(kScsiSettle);
        }
        control.Open();
        return true;
    } catch (const SError& error) {
        return static_cast<int16_t>(error.Extra() & 0xFFFF) == kPatchedAlready;
    }
}

// Adds the two halves of the code as 16-bit numbers with their bytes swapped, drops any carry and
// swaps the bytes of the sum. For TInS that is 0x4954 + 0x536E = 0x9CC2, which becomes 0xC29C, or
// -15716 as a signed id.
int16_t Container::ClassResourceId(FourCharCode code)
{
    const uint32_t c0 = (code.value >> 24) & 0xFF;
    const uint32_t c1 = (code.value >> 16) & 0xFF;
    const uint32_t c2 = (code.value >> 8) & 0xFF;
    const uint32_t c3 = code.value & 0xFF;
    const uint16_t sum = static_cast<uint16_t>((c0 + 256 * c1) + (c2 + 256 * c3));
    return static_cast<int16_t>(static_cast<uint16_t>(sum << 8 | sum >> 8));
}

// Puts a class on the list after the classes the unit names as its dependents, as far as the file
// provides them. If B depends on A, the list reads B, A: InstallClasses frees in that order and
// loads in the reverse one, so A is back before B.
bool Container::AddToPatchList(uint32_t code, bool onUnit, const std::vector<uint32_t>& provided,
                               std::vector<PatchEntry>& list, std::vector<uint32_t>& visited)
{
    // A class enters once, whatever cycles the unit reports between classes.
    if (std::find(visited.begin(), visited.end(), code) != visited.end())
        return true;
    // Marked before the dependents are followed; otherwise two classes that name each other would
    // recurse without end.
    visited.push_back(code);
    MessageBlock* reply = nullptr;
    if (Ask(kSystemObject, kGetClasses, kListOfClasses, FourCharCode(code), &reply)) {
        const std::vector<uint32_t> dependents =
            ReadClassList(std::span<const uint8_t>(reply->Payload(), static_cast<size_t>(reply->PayloadLength())));
        for (uint32_t dependent : dependents)
            if (std::find(provided.begin(), provided.end(), dependent) != provided.end())
                AddToPatchList(dependent, true, provided, list, visited);
    }
    // Tested before adding, so the list never grows past the limit. It throws instead of leaving a
    // class out, since a partial list would break the order of freeing and loading.
    if (list.size() >= kMostPatchedClasses)
        throw TorvelError(Kel::String(u"Too many classes need patching"), 0);
    list.push_back({code, onUnit});
    return true;
}

// Works out which classes are older on the unit than in the file, frees those together with their
// dependents and then loads the new ones. A file without class resources is a success with nothing
// to do. With force set, versions are not compared.
bool Container::InstallClasses(ResourceSource& file, bool force)
{
    ResourceRecord record;
    if (!file.FindFirst(kClassResource, record))
        return true;
    // The unit's message handlers, each answering its owner, creator and target.
    MessageBlock* reply = nullptr;
    if (!Ask(kSystemObject, kGetDInstances, DeviceSelectors::kListOfInsts, kMessageHandlers, &reply))
        return false;
    const std::vector<ListedInstance> handlers =
        ReadDescendantList(std::span<const uint8_t>(reply->Payload(), static_cast<size_t>(reply->PayloadLength())));
    // Only whether each handler answers matters here. One that does not stops the installation
    // before any class has been freed.
    for (const ListedInstance& handler : handlers) {
        if (!Ask(handler.id, DeviceSelectors::kGetOwner, DeviceSelectors::kOwner) ||
            !Ask(handler.id, DeviceSelectors::kGetCreator, DeviceSelectors::kCreator) ||
            !Ask(handler.id, kGetTarget, kTargetReply))
            return false;
    }
    struct Provided {
        uint32_t code;
        uint16_t version;
    };
    std::vector<Provided> classes;
    file.Begin();
    while (file.NextResource(record)) {
        if (!(record.type == kClassResource))
            continue;
        const char* name = record.name.data();
        // The class code is the first four characters of the resource name, so a shorter name
        // cannot supply one.
        if (std::char_traits<char>::length(name) < 4)
            continue;
        const uint32_t code = uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
                              uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
        // The version is in bytes 8 and 9, high byte first. Data too short for it counts as
        // version 0, which is never newer than the unit's.
        const uint16_t version = record.data.size() >= 10 ? DeviceBytes::ReadBE16(record.data.data() + 8) : 0;
        classes.push_back({code, version});
    }
    std::vector<uint32_t> provided;
    for (const Provided& entry : classes)
        provided.push_back(entry.code);
    std::vector<PatchEntry> list;
    std::vector<uint32_t> visited;
    // Goes backwards because the list is loaded backwards too: unrelated classes thus reach the
    // unit in the order of the file.
    for (auto entry = classes.rbegin(); entry != classes.rend(); ++entry) {
        if (!Ask(kSystemObject, kGetClVersion, kClassVersion, FourCharCode(entry->code)))
            return false;
        const uint16_t onUnit = Block().ReadWord(0);
        // A class missing from the unit reports version 0, so any real version is newer. It is
        // also marked as absent, and the freeing loop passes over it.
        if (force || onUnit < entry->version)
            AddToPatchList(entry->code, onUnit != 0, provided, list, visited);
    }
    // All old classes go before the first new one is loaded, dependents ahead of the classes they
    // depend on.
    for (const PatchEntry& entry : list) {
        if (!entry.onUnit)
            continue;
        try {
            Command(kSystemObject, kFreeClass, FourCharCode(entry.code));
        } catch (const SError& error) {
            if (static_cast<int16_t>(error.Extra() & 0xFFFF) != kNotCreator)
                return false;
        }
    }
    // Runs from the end of the list, so a class is loaded before its dependents. Its resource is
    // found by the id worked out from the code, not by name.
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (!file.FindResource(kClassResource, ClassResourceId(FourCharCode(entry->code)), record))
            return false;
        try {
            Command(kSystemObject, kNewClass, ResourceWrapper(record));
        } catch (const SError&) {
            return false;
        }
    }
    // The container's own instance is looked up again by its class code once the classes have been
    // exchanged.
    FindInstance(ClassCode());
    return true;
}
