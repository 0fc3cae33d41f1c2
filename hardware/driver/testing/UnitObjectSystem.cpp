/*
 * Plays the unit's system object and its instances by registering handlers on the UnitSimulator,
 * which calls them when a request is dispatched. The constructor installs the system object's
 * answers; both ways of making an instance then store it and give its id a default handler, so
 * later requests to that id are answered here. Classes, live instances, past ids and handed-out
 * system ids share this object's maps. The handlers hold a pointer to it, so it must live as long
 * as the unit dispatches requests.
 */
#include "hardware/driver/testing/UnitObjectSystem.h"

#include "hardware/driver/protocol/ByteOrder.h"

namespace {

constexpr uint16_t kNoErrors = 0;
constexpr uint16_t kErrorReply = 1;
constexpr uint16_t kAcquire = 2001;
constexpr uint16_t kNewInstance = 2100;
constexpr uint16_t kControlBit = 3334;
constexpr uint16_t kRestart = 2266;
constexpr uint16_t kGestalt = 4000;
constexpr uint16_t kGetOwner = 4001;
constexpr uint16_t kGetTarget = 4002;
constexpr uint16_t kGetCreator = 4006;
constexpr uint16_t kGetMyId = 4040;
constexpr uint16_t kFreeInstance = 4080;
constexpr uint16_t kFreeThisId = 4090;
constexpr uint16_t kGetInstances = 4101;
constexpr uint16_t kExists = 6000;
constexpr uint16_t kListOfInsts = 6002;
constexpr uint16_t kOwner = 6003;
constexpr uint16_t kTarget = 6004;
constexpr uint16_t kYourIdIs = 6007;
constexpr uint16_t kCreator = 6014;
constexpr int16_t kNoSuchClassError = -251;
constexpr int16_t kNoSuchInstance = -250;

using Message = UnitSimulator::Message;
using Replies = UnitSimulator::Replies;

std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

uint16_t FirstWord(const Message& request)
{
    // A payload shorter than one word reads as 0 instead of reading past its end.
    return request.payload.size() >= 2 ? DeviceBytes::ReadBE16(request.payload.data()) : 0;
}

} // namespace

uint32_t UnitObjectSystem::CodeOf(const std::vector<uint8_t>& payload)
{
    // Too short for a class code gives 0, which the callers then look up like any other code.
    if (payload.size() < 4)
        return 0;
    // The first byte is the highest: 01 02 03 04 gives 0x01020304.
    return uint32_t(payload[0]) << 24 | uint32_t(payload[1]) << 16 | uint32_t(payload[2]) << 8 | payload[3];
}

UnitObjectSystem::UnitObjectSystem(UnitSimulator& unit) : m_unit(unit)
{
    const uint16_t system = UnitSimulator::kSystemObject;
    m_unit.SetHandler(system, kGetMyId, [this](UnitSimulator&, const Message& request, Replies& replies) {
        if (!m_answerMyId)
            return;
        // Records the sender under the id before the counter moves on, so HostOf can answer for
        // it: the first caller gets 0x40, the next 0x41.
        m_hosts[m_nextSystemId] = request.sender;
        replies.Reply(kYourIdIs, Word(m_nextSystemId++));
    });
    // Sends no reply; the sender is only recorded, in order of arrival.
    m_unit.SetHandler(system, kFreeThisId, [this](UnitSimulator&, const Message& request, Replies&) {
        m_freeThisIdSenders.push_back(request.sender);
    });
    m_unit.SetHandler(system, kNewInstance, [this](UnitSimulator&, const Message& request, Replies& replies) {
        const uint32_t code = CodeOf(request.payload);
        // The length check keeps the 0 of a short payload from becoming a known class.
        if (m_acceptAnyClass && request.payload.size() >= 4)
            m_classes.insert(code);
        if (!m_classes.count(code)) {
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchClassError)));
            return;
        }
        const uint16_t id = m_nextInstance++;
        // The requester becomes the creator; the owner stays 0 until an acquire request names one.
        m_instances[id] = Instance{code, id, request.sender, 0, 4, {}};
        // The history is not erased when an instance is freed, so ClassOf still answers for its
        // id.
        m_history[id] = code;
        InstallInstance(id);
        replies.Reply(kNoErrors, Word(id));
    });
    m_unit.SetHandler(system, kGetInstances, [this](UnitSimulator&, const Message& request, Replies& replies) {
        const uint32_t code = CodeOf(request.payload);
        if (!m_classes.count(code)) {
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchClassError)));
            return;
        }
        std::vector<uint16_t> ids;
        // The map is sorted by id, so the list comes out ascending.
        for (const auto& [id, instance] : m_instances)
            if (instance.classCode == code)
                ids.push_back(id);
        // The count goes first, then one word per id: instances 0x100 and 0x101 give 00 02 01 00
        // 01 01. A known class without instances gives just a zero count.
        std::vector<uint8_t> payload = Word(static_cast<uint16_t>(ids.size()));
        for (uint16_t id : ids) {
            const std::vector<uint8_t> word = Word(id);
            payload.insert(payload.end(), word.begin(), word.end());
        }
        replies.Reply(kListOfInsts, payload);
    });
    m_unit.SetHandler(system, kFreeInstance, [this](UnitSimulator&, const Message& request, Replies& replies) {
        const uint16_t id = FirstWord(request);
        // Erasing tells whether the id was live, so a second free of the same id gets the error.
        if (!m_instances.erase(id)) {
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchInstance)));
            return;
        }
        m_freedInstances.push_back(id);
        replies.Reply(kNoErrors);
    });
}

void UnitObjectSystem::AddClass(uint32_t classCode) { m_classes.insert(classCode); }

uint16_t UnitObjectSystem::AddInstance(uint32_t classCode, uint16_t creator, uint16_t owner, int16_t gestalt)
{
    // Makes the class known as well, so no AddClass call is needed first.
    m_classes.insert(classCode);
    const uint16_t id = m_nextInstance++;
    m_instances[id] = Instance{classCode, id, creator, owner, gestalt, {}};
    m_history[id] = classCode;
    InstallInstance(id);
    return id;
}

uint32_t UnitObjectSystem::ClassOf(uint16_t id) const
{
    const auto found = m_history.find(id);
    return found == m_history.end() ? 0 : found->second;
}

uint16_t UnitObjectSystem::HostOf(uint16_t systemId) const
{
    const auto found = m_hosts.find(systemId);
    return found == m_hosts.end() ? 0 : found->second;
}

const UnitObjectSystem::Instance* UnitObjectSystem::Find(uint16_t id) const
{
    const auto found = m_instances.find(id);
    return found == m_instances.end() ? nullptr : &found->second;
}

void UnitObjectSystem::InstallInstance(uint16_t id)
{
    // Captures the id and looks it up on each request, because the handler stays registered after
    // the instance is freed; such requests then get the no-such-instance error.
    m_unit.SetDefaultHandler(id, [this, id](UnitSimulator&, const Message& request, Replies& replies) {
        const auto found = m_instances.find(id);
        if (found == m_instances.end()) {
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchInstance)));
            return;
        }
        Instance& instance = found->second;
        switch (request.selector) {
        case kGestalt:
            replies.Reply(kExists, Word(static_cast<uint16_t>(instance.gestalt)));
            break;
        case kGetCreator:
            replies.Reply(kCreator, Word(instance.creator));
            break;
        case kGetOwner:
            replies.Reply(kOwner, Word(instance.owner));
            break;
        case kRestart:
            // The unit starts afresh and says nothing.
            ++m_restarts;
            break;
        case kGetTarget:
            replies.Reply(kTarget, Word(0));
            break;
        case kAcquire:
            instance.owner = FirstWord(request);
            replies.Reply(kNoErrors);
            break;
        case kControlBit:
            // Keeps the whole payload of each such request, in order of arrival.
            instance.controlBits.push_back(request.payload);
            replies.Reply(kNoErrors);
            break;
        default:
            // The added handler sees only selectors without a case above, so it cannot replace the
            // built-in answers. Returning false leads to the error reply.
            if (m_instanceHandler && m_instanceHandler(instance, request, replies))
                break;
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(-260)));
            break;
        }
    });
}
