#pragma once
// The unit's object system on a UnitSimulator: the system object hands out system ids,
// creates, lists and frees instances of classes; every instance answers its gestalt, target,
// creator and owner, takes an owner and a control bit, and restarts the unit.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "hardware/driver/testing/UnitSimulator.h"

class UnitObjectSystem {
public:
    struct Instance {
        uint32_t classCode = 0;
        uint16_t id = 0;
        uint16_t creator = 0;
        uint16_t owner = 0;
        int16_t gestalt = 4;
        std::vector<std::vector<uint8_t>> controlBits; // payloads of request 3334
    };

    explicit UnitObjectSystem(UnitSimulator& unit);

    // A class the unit knows, with no instance yet.
    void AddClass(uint32_t classCode);
    uint16_t AddInstance(uint32_t classCode, uint16_t creator, uint16_t owner, int16_t gestalt = 4);
    // Whether sGetMyID is answered.
    void AnswerMyId(bool answer) { m_answerMyId = answer; }
    // sNewInstance makes an instance of any class code, known or not.
    void AcceptAnyClass(bool accept) { m_acceptAnyClass = accept; }
    // Answers the requests of instances that the object system does not know; true when
    // it answered.
    using InstanceHandler =
        std::function<bool(const Instance&, const UnitSimulator::Message&, UnitSimulator::Replies&)>;
    void SetInstanceHandler(InstanceHandler handler) { m_instanceHandler = std::move(handler); }
    // The class of every instance there ever was; 0 for an id never handed out.
    uint32_t ClassOf(uint16_t id) const;

    // The host local id that was handed a system id; 0 for an id never handed out.
    uint16_t HostOf(uint16_t systemId) const;

    const Instance* Find(uint16_t id) const;
    bool Exists(uint16_t id) const { return Find(id) != nullptr; }
    const std::vector<uint16_t>& FreeThisIdSenders() const { return m_freeThisIdSenders; }
    const std::vector<uint16_t>& FreedInstances() const { return m_freedInstances; }
    int Restarts() const { return m_restarts; }

private:
    void InstallInstance(uint16_t id);
    static uint32_t CodeOf(const std::vector<uint8_t>& payload);

    UnitSimulator& m_unit;
    std::set<uint32_t> m_classes;
    std::map<uint16_t, Instance> m_instances;
    std::vector<uint16_t> m_freeThisIdSenders;
    std::vector<uint16_t> m_freedInstances;
    uint16_t m_nextSystemId = 0x40;
    uint16_t m_nextInstance = 0x100;
    bool m_answerMyId = true;
    bool m_acceptAnyClass = false;
    InstanceHandler m_instanceHandler;
    std::map<uint16_t, uint32_t> m_history;
    std::map<uint16_t, uint16_t> m_hosts;
    int m_restarts = 0;
};
