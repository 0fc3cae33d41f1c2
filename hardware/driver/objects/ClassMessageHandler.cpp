/*
 * Ties a host object to one object in the unit, by creating it, by looking up its class or by
 * taking a given id, and then addresses requests to that id. Construction settles the id first and
 * asks for the gestalt after, since that question already needs the id. Requests go through the
 * base class's Ask, which returns false on a wrong reply, or Command, which raises. Replies arrive
 * in the one block shared with the base, so a value has to be read before the next request goes
 * out.
 */
#include "hardware/driver/objects/ClassMessageHandler.h"

#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/unit/SError.h"

namespace {

constexpr UINT kNoInstanceText = 19787;
constexpr uint16_t kGestaltQuestion = 1;
constexpr uint16_t kControlMask = 0x8000;
constexpr int32_t kFirstListedId = 2;

} // namespace

ClassMessageHandler::ClassMessageHandler(SMessageControlBlock& control, bool create, FourCharCode classCode)
    : SMessageHandler(control), m_classCode(classCode)
{
    // Failure to create does not fall back to finding: the flag picks one way, and a false from it
    // raises.
    const bool bound = create ? CreateInstance(classCode) : FindInstance(classCode);
    if (!bound)
        throw TorvelError(DriverText(kNoInstanceText), 0);
    AskGestalt();
}

ClassMessageHandler::ClassMessageHandler(SMessageControlBlock& control, uint16_t instanceId, FourCharCode classCode)
    : SMessageHandler(control)
{
    BindInstance(instanceId, classCode);
    AskGestalt();
}

ClassMessageHandler::~ClassMessageHandler()
{
    // Only an object this proxy created is freed; found or bound ones may serve others. This runs
    // before the base destructor, which gives up the local id the command is sent under.
    if (!m_created)
        return;
    try {
        Command(kSystemObject, DeviceSelectors::kFreeInstance, m_instanceId);
    } catch (const XKel&) {
    }
}

void ClassMessageHandler::Describe(Kel::WOStream& out) const
{
    // The code is split from its highest byte down and closed with a zero, so 0x41424344 prints as
    // ABCD.
    const char16_t code[5] = {char16_t((m_classCode.value >> 24) & 0xFF), char16_t((m_classCode.value >> 16) & 0xFF),
                              char16_t((m_classCode.value >> 8) & 0xFF), char16_t(m_classCode.value & 0xFF), 0};
    out << u"Type is " << code << u" Instance ID is " << static_cast<unsigned>(m_instanceId) << u", Owner "
        << static_cast<unsigned>(m_owner) << u", Creator " << static_cast<unsigned>(m_creator) << u", ";
    SMessageHandler::Describe(out);
}

void ClassMessageHandler::AskGestalt()
{
    // Reset first, so an unanswered question leaves -1 and not an earlier answer.
    m_gestalt = kNoGestalt;
    if (AskInstance(DeviceSelectors::kGestalt, DeviceSelectors::kExists, kGestaltQuestion))
        m_gestalt = static_cast<int16_t>(Block().ReadWord(0));
}

// The two questions are independent: if one gets no proper answer, its field keeps its value and
// the other is still asked.
void ClassMessageHandler::AskCreatorAndOwner()
{
    if (AskInstance(DeviceSelectors::kGetCreator, DeviceSelectors::kCreator))
        m_creator = Block().ReadWord(0);
    if (AskInstance(DeviceSelectors::kGetOwner, DeviceSelectors::kOwner))
        m_owner = Block().ReadWord(0);
}

bool ClassMessageHandler::CreateInstance(FourCharCode classCode)
{
    m_classCode = classCode;
    // Only an SError, such as the unit's refusal, becomes false; other exceptions pass to the
    // caller.
    try {
        Command(kSystemObject, DeviceSelectors::kNewInstance, classCode);
    } catch (const SError&) {
        return false;
    }
    // Read before the list is asked for below, because that reply overwrites the block.
    m_instanceId = Block().ReadWord(0);
    m_created = true;
    try {
        // The list is not used here, and failing to get it does not undo the creation.
        Ask(kSystemObject, DeviceSelectors::kGetInstances, DeviceSelectors::kListOfInsts, classCode);
    } catch (const XKel&) {
    }
    return true;
}

bool ClassMessageHandler::FindInstance(FourCharCode classCode)
{
    m_classCode = classCode;
    const uint8_t code[4] = {uint8_t(classCode.value >> 24), uint8_t(classCode.value >> 16),
                             uint8_t(classCode.value >> 8), uint8_t(classCode.value)};
    if (!Send(kSystemObject, DeviceSelectors::kGetInstances, 4, code))
        return false;
    // Replies that are neither the list nor the error for an unknown class are passed over, and
    // the wait goes on until one of them comes or Wait fails.
    for (;;) {
        if (!Wait())
            return false;
        MessageBlock& reply = Block();
        if (reply.Selector() == DeviceSelectors::kError && reply.DeviceError() == kNoSuchClass)
            return false;
        if (reply.Selector() == DeviceSelectors::kListOfInsts) {
            // An empty list names no object.
            if (reply.PayloadLength() < kFirstListedId + 2)
                return false;
            // The id sits at offset 2, so 4 bytes is the shortest payload that holds one. Only the
            // first object listed is taken.
            m_instanceId = reply.ReadWord(kFirstListedId);
            AskCreatorAndOwner();
            return true;
        }
    }
}

// The id is taken as given, without checking it against the class.
void ClassMessageHandler::BindInstance(uint16_t instanceId, FourCharCode classCode)
{
    m_instanceId = instanceId;
    m_classCode = classCode;
    AskCreatorAndOwner();
}

void ClassMessageHandler::Reconnect()
{
    // The restart is addressed to the old id; afterwards the object is looked up again by class.
    // If none is found, the old id stays.
    RestartUnit(m_instanceId);
    FindInstance(m_classCode);
}

void ClassMessageHandler::Acquire()
{
    // Fetched first because SystemId may itself send a request through the shared block, or raise
    // when no id can be had.
    const uint16_t systemId = SystemId();
    if (!AskInstance(DeviceSelectors::kAcquire, DeviceSelectors::kNoErrors, systemId))
        Refused(DeviceSelectors::kAcquire);
    // The owner is read back from the unit and not assumed to be this host.
    if (AskInstance(DeviceSelectors::kGetOwner, DeviceSelectors::kOwner))
        m_owner = Block().ReadWord(0);
}

bool ClassMessageHandler::AskInstance(uint16_t selector, uint16_t expected, MessageBlock** reply)
{
    const bool answered = Ask(m_instanceId, selector, expected);
    // Set on failure too, so the caller can look at an unexpected reply. It points into this
    // object's own block, which the next request overwrites.
    if (reply)
        *reply = &Block();
    return answered;
}

bool ClassMessageHandler::AskInstance(uint16_t selector, uint16_t expected, uint16_t value)
{
    return Ask(m_instanceId, selector, expected, value);
}

bool ClassMessageHandler::AskInstance(uint16_t selector, uint16_t expected, uint32_t value)
{
    return Ask(m_instanceId, selector, expected, value);
}

bool ClassMessageHandler::AskInstance(uint16_t selector, uint16_t expected, const MessageWriteData& record)
{
    return Ask(m_instanceId, selector, expected, record);
}

void ClassMessageHandler::CommandInstance(uint16_t selector) { Command(m_instanceId, selector, nullptr, 0); }

void ClassMessageHandler::CommandInstance(uint16_t selector, uint16_t value) { Command(m_instanceId, selector, value); }

void ClassMessageHandler::CommandInstance(uint16_t selector, uint32_t value) { Command(m_instanceId, selector, value); }

void ClassMessageHandler::CommandInstance(uint16_t selector, const MessageWriteData& record)
{
    Command(m_instanceId, selector, record);
}

void ClassMessageHandler::SetControlBit(bool on)
{
    try {
        // Two words go out: 0x8000 and 0x8000 for on, 0x8000 and 0 for off.
        if (!AskInstance(DeviceSelectors::kControlBit, DeviceSelectors::kNoErrors,
                         TwoInt(kControlMask, on ? kControlMask : 0)))
            Refused(DeviceSelectors::kControlBit);
    } catch (const XKel&) {
    }
}
