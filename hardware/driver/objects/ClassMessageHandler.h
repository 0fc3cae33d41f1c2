#pragma once
// ClassMessageHandler: the host's proxy of one unit object of a known class. It finds the
// object, creates it (and frees it again), or binds to one whose id it was given.
#include <cstdint>

#include "hardware/driver/objects/SMessageHandler.h"

class ClassMessageHandler : public SMessageHandler {
public:
    static constexpr int16_t kNoGestalt = -1;

    // Creates a fresh unit object or finds the one of the class; TorvelError 19787 when
    // neither works.
    ClassMessageHandler(SMessageControlBlock& control, bool create, FourCharCode classCode);
    // Binds to a known unit object.
    ClassMessageHandler(SMessageControlBlock& control, uint16_t instanceId, FourCharCode classCode);
    // Frees the unit object when this proxy created it; never raises.
    ~ClassMessageHandler() override;

    void Describe(Kel::WOStream& out) const override;
    virtual uint16_t InstanceId() const { return m_instanceId; }

    bool CreateInstance(FourCharCode classCode);
    bool FindInstance(FourCharCode classCode);
    void BindInstance(uint16_t instanceId, FourCharCode classCode);
    void Reconnect();
    void Acquire();

    bool AskInstance(uint16_t selector, uint16_t expected, MessageBlock** reply = nullptr);
    bool AskInstance(uint16_t selector, uint16_t expected, uint16_t value);
    bool AskInstance(uint16_t selector, uint16_t expected, uint32_t value);
    bool AskInstance(uint16_t selector, uint16_t expected, const MessageWriteData& record);
    void CommandInstance(uint16_t selector);
    void CommandInstance(uint16_t selector, uint16_t value);
    void CommandInstance(uint16_t selector, uint32_t value);
    void CommandInstance(uint16_t selector, const MessageWriteData& record);
    // Request 3334: the control bit on or off; failures are swallowed.
    void SetControlBit(bool on);

    FourCharCode ClassCode() const { return m_classCode; }
    uint16_t Creator() const { return m_creator; }
    uint16_t Owner() const { return m_owner; }
    int16_t Gestalt() const { return m_gestalt; }
    bool Created() const { return m_created; }

private:
    void AskGestalt();
    void AskCreatorAndOwner();

    FourCharCode m_classCode;
    uint16_t m_instanceId = 0;
    uint16_t m_creator = 0;
    uint16_t m_owner = 0;
    int16_t m_gestalt = kNoGestalt;
    bool m_created = false;
};
