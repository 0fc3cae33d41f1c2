/*
 * Answers the start-up requests a host sends to a unit's root object and to its system object,
 * from a profile and a few lists held in memory. The constructor makes the root instance and
 * installs one handler for each request; after that the unit calls the handlers as requests
 * arrive. They read the profile at that moment, so a change made through Settings() shows in the
 * next answer. Some requests write state that others report: a stored patch level, version key or
 * installed class is what later queries return. The handlers keep this object's address, so it has
 * to stay in place while the unit can still call them.
 */
#include "hardware/driver/testing/SimulatedRoot.h"

#include <algorithm>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"

namespace {

constexpr uint16_t kRootNoErrors = 0;
// Its payload is one word, the device error in two's complement: -260 travels as 0xFEFC.
constexpr uint16_t kRootErrorReply = 1;
constexpr uint16_t kGoodbye = 2223;
constexpr uint16_t kKillOthers = 2228;
constexpr uint16_t kJabber = 2105;
constexpr uint16_t kLogControl = 2110;
constexpr uint16_t kTiming = 2227;
constexpr uint16_t kDriverQuery = 2235;
constexpr uint16_t kGetSysInfo = 4003;
constexpr uint16_t kGetFreeMem = 4004;
constexpr uint16_t kGetVersionKey = 4012;
constexpr uint16_t kGetDescriptorValue = 4015;
constexpr uint16_t kGetDInstances = 4102;
constexpr uint16_t kGetIicVersion = 4105;
constexpr uint16_t kGetPatchLevel = 4106;
constexpr uint16_t kNvFlagsRequest = 4112;
constexpr uint16_t kRootListOfInsts = 6002;
constexpr uint16_t kSysInfo = 6005;
constexpr uint16_t kFreeMem = 6006;
constexpr uint16_t kIicVersion = 6017;
constexpr uint16_t kPatchLevel = 6018;
constexpr uint16_t kVersionKey = 6024;
constexpr uint16_t kDriverReply = 6029;
constexpr uint16_t kDescriptorValue = 6031;
constexpr uint16_t kNvFlags = 6038;
constexpr uint16_t kJabberMessage = 7000;
constexpr int16_t kUnknownDescriptor = -270;
constexpr uint16_t kNewClass = 2101;
constexpr uint16_t kFreeClass = 2102;
constexpr uint16_t kGetClasses = 4100;
constexpr uint16_t kGetClVersion = 4104;
constexpr uint16_t kListOfClasses = 6001;
constexpr uint16_t kClassVersion = 6013;

using Message = UnitSimulator::Message;
using Replies = UnitSimulator::Replies;

// Words and longs go out high byte first: 300 becomes 0x01, 0x2C.
std::vector<uint8_t> RootWord(uint16_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }
std::vector<uint8_t> RootLong(uint32_t value) { return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}; }

// Packs the first four bytes with the first character on top, so "TCon" gives 0x54436F6E, the form
// used as key in the descriptor and class maps. Bytes after the fourth are ignored, which lets a
// whole class resource be passed. A shorter payload gives 0.
uint32_t RootCodeOf(const std::vector<uint8_t>& payload)
{
    return payload.size() < 4 ? 0 : uint32_t(payload[0]) << 24 | uint32_t(payload[1]) << 16 | uint32_t(payload[2]) << 8 | payload[3];
}

// Writes a length byte, then the characters, cut to "longest". The caller must leave longest + 1
// bytes free from "at". "MC68340" put at 8 gives 7 in byte 8 and its characters in bytes 9 to 15;
// the rest of the field keeps its zeros.
void PutCounted(std::vector<uint8_t>& record, size_t at, const std::string& text, size_t longest)
{
    const size_t length = std::min(text.size(), longest);
    record[at] = static_cast<uint8_t>(length);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), record.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

} // namespace

// Has no descriptors, so every descriptor query to this unit ends in the error -270 until a test
// adds some.
SimulatedRoot::Profile SimulatedRoot::OlderUnit()
{
    Profile profile;
    profile.cpuType = "MC68340";
    profile.gestalt = 4;
    profile.patchLevel = 300;
    return profile;
}

// Gestalt 5 and patch level 0 come from the profile's defaults. The descriptor keys are packed as
// RootCodeOf packs a request's code; otherwise the lookup would miss them.
SimulatedRoot::Profile SimulatedRoot::NewerUnit()
{
    Profile profile;
    profile.cpuType = "PPC403GCX";
    profile.descriptors[0x76524F4D] = 0x01002001; // vROM
    profile.descriptors[0x76506174] = 0x01100000; // vPat
    return profile;
}

SimulatedRoot::SimulatedRoot(UnitSimulator& unit, UnitObjectSystem& objects, Profile profile)
    : m_unit(unit), m_objects(objects), m_profile(std::move(profile))
{
    // Comes before the handlers because they are registered on this id. The gestalt is handed over
    // here once, unlike the figures the handlers read at each request.
    m_root = m_objects.AddInstance(0x54436F6E /* TCon */, 1, 0, m_profile.gestalt);
    const uint16_t system = UnitSimulator::kSystemObject;
    // Fits a short lambda to the unit's handler signature. The lambda is copied into the handler,
    // as the local one ends with the constructor.
    auto on = [this](uint16_t target, uint16_t selector, auto answer) {
        m_unit.SetHandler(target, selector, [answer](UnitSimulator&, const Message& request, Replies& replies) {
            answer(request, replies);
        });
    };
    on(m_root, kGetSysInfo, [this](const Message&, Replies& replies) {
        // Fields sit at fixed offsets and what isn't filled stays zero. The counted texts are cut
        // so as not to reach the next field: the processor type ends at byte 17 before the memory
        // size at 22, the unit name at byte 45 before the mains frequency at 78.
        std::vector<uint8_t> record(104, 0);
        DeviceBytes::WriteBE16(record.data(), m_profile.romMajor);
        DeviceBytes::WriteBE16(record.data() + 2, m_profile.romMinorWord);
        PutCounted(record, 8, m_profile.cpuType, 9);
        const std::vector<uint8_t> memory = RootLong(m_profile.totalMemory);
        std::copy(memory.begin(), memory.end(), record.begin() + 22);
        PutCounted(record, 30, m_profile.unitName, 15);
        DeviceBytes::WriteBE16(record.data() + 78, m_profile.mainsHz);
        DeviceBytes::WriteBE16(record.data() + 84, m_profile.hardwareRevision);
        replies.Reply(kSysInfo, record);
    });
    on(m_root, kGetFreeMem, [this](const Message&, Replies& replies) { replies.Reply(kFreeMem, RootLong(m_profile.freeMemory)); });
    on(m_root, kGetIicVersion, [this](const Message&, Replies& replies) { replies.Reply(kIicVersion, RootWord(m_profile.iicVersion)); });
    on(m_root, kGetPatchLevel, [this](const Message&, Replies& replies) { replies.Reply(kPatchLevel, RootWord(m_profile.patchLevel)); });
    on(m_root, kNvFlagsRequest, [this](const Message&, Replies& replies) { replies.Reply(kNvFlags, RootWord(m_profile.nvFlags)); });
    on(m_root, kTiming, [](const Message&, Replies& replies) { replies.Reply(kRootNoErrors); });
    on(m_root, kDriverQuery, [](const Message&, Replies& replies) { replies.Reply(kDriverReply, RootWord(0)); });
    on(m_root, kKillOthers, [this](const Message&, Replies& replies) {
        ++m_kills;
        // Free memory grows with each request, so a host that compares it before and after sees a
        // gain. m_handlers keeps its entries, and kGetDInstances goes on listing them.
        m_profile.freeMemory += 4096;
        replies.Reply(kRootNoErrors);
    });
    // These are acknowledged without a look at their payload; nothing sent with them is kept.
    for (uint16_t loader : {uint16_t(2203), uint16_t(2204), uint16_t(2205), uint16_t(2207)})
        on(m_root, loader, [](const Message&, Replies& replies) { replies.Reply(kRootNoErrors); });
    // A new driver: the unit says its last words and starts afresh.
    on(m_root, 2222, [](const Message&, Replies& replies) {
        // One request gets two replies, the acknowledgement first. The profile, class lists and
        // counters here stay as they were.
        replies.Reply(kRootNoErrors);
        replies.Reply(3);
    });
    // The patch's last steps: its level, the FPGA's type and version, and the stamp kept.
    on(m_root, 2225, [this](const Message& request, Replies& replies) {
        // A payload too short for a word leaves the level unchanged but is still acknowledged.
        // kGetPatchLevel reports the new level from here on.
        if (request.payload.size() >= 2)
            m_profile.patchLevel = DeviceBytes::ReadBE16(request.payload.data());
        replies.Reply(kRootNoErrors);
    });
    on(m_root, 4111, [this](const Message&, Replies& replies) {
        // The reply is exactly four characters, so a type of any other length is refused.
        if (m_profile.fpgaType.size() != 4) {
            replies.Reply(kRootErrorReply, RootWord(static_cast<uint16_t>(-260)));
            return;
        }
        replies.Reply(6030, std::vector<uint8_t>(m_profile.fpgaType.begin(), m_profile.fpgaType.end()));
    });
    on(m_root, 4103, [this](const Message&, Replies& replies) { replies.Reply(6012, RootWord(m_profile.fpgaVersion)); });
    on(system, 2104, [this](const Message& request, Replies& replies) {
        // kGetVersionKey returns this value afterwards; a payload under four bytes stores 0.
        m_profile.versionKey = RootCodeOf(request.payload);
        replies.Reply(kRootNoErrors);
    });
    on(m_root, kGoodbye, [this](const Message&, Replies& replies) {
        ++m_goodbyes;
        replies.Reply(kRootNoErrors);
    });
    on(system, kGetVersionKey, [this](const Message&, Replies& replies) { replies.Reply(kVersionKey, RootLong(m_profile.versionKey)); });
    on(system, kGetDescriptorValue, [this](const Message& request, Replies& replies) {
        const auto found = m_profile.descriptors.find(RootCodeOf(request.payload));
        // A descriptor whose value is 0 is still answered with a value; just a missing code gives
        // the error.
        if (found == m_profile.descriptors.end())
            replies.Reply(kRootErrorReply, RootWord(static_cast<uint16_t>(kUnknownDescriptor)));
        else
            replies.Reply(kDescriptorValue, RootLong(found->second));
    });
    on(system, kLogControl, [](const Message&, Replies& replies) { replies.Reply(kRootNoErrors); });
    on(system, kGetDInstances, [this](const Message&, Replies& replies) {
        // A count word, then six bytes for each instance: its id and its class code. Two instances
        // make 2 + 2 × 6 = 14 bytes. The request's payload isn't read, so the same list answers
        // whatever class is asked for.
        std::vector<uint8_t> payload = RootWord(static_cast<uint16_t>(m_handlers.size()));
        for (const auto& [id, code] : m_handlers) {
            const std::vector<uint8_t> word = RootWord(id);
            const std::vector<uint8_t> four = RootLong(code);
            payload.insert(payload.end(), word.begin(), word.end());
            payload.insert(payload.end(), four.begin(), four.end());
        }
        replies.Reply(kRootListOfInsts, payload);
    });
    // The unit's classes: a version each, and the classes listed for one.
    on(system, kGetClVersion, [this](const Message& request, Replies& replies) {
        // A class the unit doesn't have answers version 0 rather than an error.
        const auto found = m_classes.find(RootCodeOf(request.payload));
        replies.Reply(kClassVersion, RootWord(found == m_classes.end() ? 0 : found->second.version));
    });
    on(system, kGetClasses, [this](const Message& request, Replies& replies) {
        const auto found = m_classes.find(RootCodeOf(request.payload));
        std::vector<uint32_t> listed;
        // An unknown class gets an empty list, a payload of just the count word 0.
        if (found != m_classes.end())
            listed = found->second.dependents;
        std::vector<uint8_t> payload = RootWord(static_cast<uint16_t>(listed.size()));
        for (uint32_t code : listed) {
            const std::vector<uint8_t> four = RootLong(code);
            payload.insert(payload.end(), four.begin(), four.end());
        }
        replies.Reply(kListOfClasses, payload);
    });
    on(system, kFreeClass, [this](const Message& request, Replies& replies) {
        const uint32_t code = RootCodeOf(request.payload);
        // Logged even when the class isn't there. The erase takes the named class alone; its
        // dependents stay until they are freed themselves.
        m_freedClasses.push_back(code);
        m_classes.erase(code);
        replies.Reply(kRootNoErrors);
    });
    // A class's resource holds its code in its first four bytes and its version at byte 8.
    on(system, kNewClass, [this](const Message& request, Replies& replies) {
        const uint32_t code = RootCodeOf(request.payload);
        m_installedClasses.push_back(code);
        // The version word takes bytes 8 and 9, hence at least 10 bytes. A shorter resource is
        // logged and acknowledged but adds no class. Writing the version alone keeps the
        // dependents of a class already present.
        if (request.payload.size() >= 10)
            m_classes[code].version = DeviceBytes::ReadBE16(request.payload.data() + 8);
        replies.Reply(kRootNoErrors);
    });
    // The jabber: "count" messages of "size" bytes, after the request took its time.
    on(system, kJabber, [this](const Message& request, Replies& replies) {
        if (request.payload.size() < 4) {
            replies.Reply(kRootErrorReply, RootWord(static_cast<uint16_t>(-1)));
            return;
        }
        const uint16_t count = DeviceBytes::ReadBE16(request.payload.data());
        const uint16_t size = DeviceBytes::ReadBE16(request.payload.data() + 2);
        // One sleep covers the whole request, however many messages follow. With 100 ms, 10
        // messages of 1000 bytes look like 100,000 bytes a second to a host timing the exchange.
        CurrentDriverClock().Sleep(m_profile.jabberMilliseconds);
        replies.Reply(kRootNoErrors);
        // Each message is filled with the low byte of its index, so message 256 holds zeros like
        // message 0.
        for (uint16_t i = 0; i < count; ++i)
            replies.Reply(kJabberMessage, std::vector<uint8_t>(size, static_cast<uint8_t>(i)));
    });
}

// Enters the object twice: in the object system, which gives the id, and in m_handlers, from which
// kGetDInstances answers.
uint16_t SimulatedRoot::AddForeignObject(uint32_t classCode, uint16_t owner)
{
    const uint16_t id = m_objects.AddInstance(classCode, 2, owner);
    m_handlers.emplace_back(id, classCode);
    return id;
}

// Replaces the whole entry, dependents included, where an install request changes the version
// alone.
void SimulatedRoot::AddUnitClass(uint32_t classCode, uint16_t version, std::vector<uint32_t> dependents)
{
    m_classes[classCode] = UnitClass{version, std::move(dependents)};
}
