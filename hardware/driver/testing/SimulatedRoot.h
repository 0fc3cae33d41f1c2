#pragma once
// The unit's root object "TCon" on a simulated unit, with the system object's part of the
// start-up: system information, free memory, descriptors, versions, the transfer-rate
// jabber, the removal of other programs' objects and the unit's classes. Two profiles: an older "MC68340"
// unit and a newer "PPC403GCX" one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hardware/driver/testing/UnitObjectSystem.h"

class SimulatedRoot {
public:
    struct Profile {
        std::string cpuType;
        std::string unitName = "Sim Dravex";
        uint32_t totalMemory = 8 << 20;
        uint32_t freeMemory = 6 << 20;
        int16_t gestalt = 5;
        uint16_t romMajor = 1;
        uint16_t romMinorWord = 0x31;
        uint16_t iicVersion = 150;
        uint16_t patchLevel = 0;
        uint32_t versionKey = 0;
        uint16_t nvFlags = 0;
        // The system information's mains frequency (Hz) and hardware revision.
        uint16_t mainsHz = 0;
        uint16_t hardwareRevision = 0;
        // Descriptor values by code ("vROM", "vPat", "bADp"); a missing one is not answered.
        std::map<uint32_t, uint32_t> descriptors;
        // The FPGA: the configuration type the unit names (none: request 4111 is refused) and
        // the version it runs.
        std::string fpgaType;
        uint16_t fpgaVersion = 0;
        // How long each jabber request takes on the driver clock.
        uint32_t jabberMilliseconds = 100;
    };

    static Profile OlderUnit();
    static Profile NewerUnit();

    SimulatedRoot(UnitSimulator& unit, UnitObjectSystem& objects, Profile profile);

    uint16_t InstanceId() const { return m_root; }
    Profile& Settings() { return m_profile; }
    // Another program's object: an instance of a message-handler class with an owner.
    uint16_t AddForeignObject(uint32_t classCode, uint16_t owner);
    // A class on the unit at a version, with the classes the unit lists for it.
    void AddUnitClass(uint32_t classCode, uint16_t version, std::vector<uint32_t> dependents = {});
    const std::vector<uint32_t>& FreedClasses() const { return m_freedClasses; }
    const std::vector<uint32_t>& InstalledClasses() const { return m_installedClasses; }
    int KillRequests() const { return m_kills; }
    int Goodbyes() const { return m_goodbyes; }

private:
    UnitSimulator& m_unit;
    UnitObjectSystem& m_objects;
    Profile m_profile;
    uint16_t m_root = 0;
    std::vector<std::pair<uint16_t, uint32_t>> m_handlers; // instances under "TMsg": id, class
    struct UnitClass {
        uint16_t version = 0;
        std::vector<uint32_t> dependents;
    };
    std::map<uint32_t, UnitClass> m_classes;
    std::vector<uint32_t> m_freedClasses;
    std::vector<uint32_t> m_installedClasses;
    int m_kills = 0;
    int m_goodbyes = 0;
};
