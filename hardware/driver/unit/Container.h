#pragma once
// Container: the proxy of the unit's root object, "TCon". Building it brings a connected unit
// into a usable state: its system information, its firmware brought to the program's level,
// objects other programs left on it removed, its IIC version and the link's transfer rates.
#include <cstdint>
#include <vector>

#include "base/resfile/MacVers.h"
#include "base/resfile/ResourceSource.h"
#include "base/string/KelString.h"
#include "hardware/driver/iic/IICMessage.h"
#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/unit/SystemInfo.h"

class Container;
class TSplashWindow;
class TVConnection;

// What brings a unit's firmware to the program's level: the enabler of a newer unit, the
// resource-file patch of an older one.
class FirmwareUpdater {
public:
    struct Patch {
        bool applied = false;
        uint16_t patchLevel = 0;
        uint32_t versionKey = 0;
        uint32_t patchVersion = 0;
    };

    virtual ~FirmwareUpdater() = default;
    // 0 when the enabler under the base path was applied (the version key it reports set);
    // otherwise the error number.
    virtual int ApplyEnabler(const Kel::String& basePath, TVConnection& connection, uint32_t& versionKey) = 0;
    // Patches the unit behind the root object from the file, showing progress in the splash
    // window when there is one.
    virtual Patch PatchFromResourceFile(Container& root, const Kel::String& path, TSplashWindow* splash) = 0;
    // The "*.KELSRES" files of a folder of the program (relative to its folder), in the order
    // the file system lists them.
    virtual std::vector<Kel::String> ResourceFilesIn(const Kel::String& programFolder) = 0;
};

// The id of one of the driver's message boxes, from the framework: the key of its "do not
// show again".
uint32_t DriverBoxId(uint16_t number);
using DriverBoxIdSource = uint32_t (*)(uint16_t number);

class Container : public ClassMessageHandler {
public:
    static constexpr uint32_t kEarliestGoodRom = 0x01002001;
    static constexpr uint16_t kAcceptedPatchLevel = 406;

    // The transfer-rate test's request: message count and message size.
    class JabberParams : public TwoInt {
    public:
        JabberParams(uint16_t count, uint16_t size) : TwoInt(count, size) {}
    };

    // The start-up sequence; a TorvelError or SError ends it.
    Container(SMessageControlBlock& control, TSplashWindow* splash, FirmwareUpdater& updater,
              DriverBoxIdSource boxIds = &DriverBoxId);
    ~Container() override;

    void Describe(Kel::WOStream& out) const override;
    void ReadSystemInfo();
    void ReadFreeMemory();
    void DescribeFirmware(Kel::WOStream& out, bool detailed);

    const SystemInfo& Info() const { return m_info; }
    uint32_t FreeMemory() const { return m_freeMemory; }
    double TransferRate() const { return m_transferRate; }
    double SmallMessageTime() const { return m_smallMessageTime; }
    bool IndependentTiming() const { return m_independentTiming; }
    const MacVers& PatchVersion() const { return m_patchVersion; }
    uint16_t PatchLevel() const { return m_patchLevel; }
    uint16_t IicVersion() const { return m_iicVersion; }
    uint32_t VersionKey() const { return m_versionKey; }
    bool InformationValid() const { return m_informationValid; }

    // Code loading while an enabler is applied. LoadXilinx raises TorvelError 19791 (value 1)
    // when the unit does not take the configuration within 5000 ms; the others are true on
    // success or when the unit has the code already.
    bool LoadXilinx(const ResourceRecord& record);
    bool PatchTrap(const ResourceRecord& record);
    bool PermCode(const ResourceRecord& record);
    bool RunCode(const ResourceRecord& record);
    // A new driver for the unit: sent, the unit's last words read until it falls silent, then
    // the link opened again.
    bool LoadDriver(const ResourceRecord& record);

    // Brings the unit's classes to the versions of a resource file's "Clss" resources, the
    // classes the unit lists for one before it; false when the unit does not answer or refuses.
    bool InstallClasses(ResourceSource& file, bool force);
    // The id of a class's resource: the byte-swapped sum of its code's two halves.
    static int16_t ClassResourceId(FourCharCode code);
    static constexpr size_t kMostPatchedClasses = 100;

    // The descriptor's big-endian value; false when the unit does not answer.
    bool DescriptorValue(FourCharCode descriptor, uint32_t& value);

    // One front-end bus transaction; false without the unit's sNoErrors. A read's reply is
    // copied into the message's data area; one holding fewer bytes than were asked for fails.
    bool IICTransaction(IICMessage& message);
    // Writes into the memory of a bus device; false on any failure of the unit.
    bool WriteEEPROM(const IICEEMessage& message);

private:
    void BringNewerUnitUp(FirmwareUpdater& updater, DriverBoxIdSource boxIds);
    void PatchFromResources(FirmwareUpdater& updater, TSplashWindow* splash);
    void RemoveForeignObjects();
    bool LoadCode(uint16_t selector, const ResourceRecord& record);
    struct PatchEntry {
        uint32_t code;
        bool onUnit;
    };
    bool AddToPatchList(uint32_t code, bool onUnit, const std::vector<uint32_t>& provided,
                        std::vector<PatchEntry>& list, std::vector<uint32_t>& visited);
    void MeasureTransferRates();
    // One pass of the rate test: repetitions completed, -1 after a failure of the unit.
    int32_t JabberPass(uint16_t count, uint16_t size, uint32_t repetitionsAtMost, double& elapsedMicroseconds);

    SystemInfo m_info;
    uint32_t m_freeMemory = 0;
    double m_transferRate = -1;
    double m_smallMessageTime = -1;
    bool m_independentTiming = false;
    MacVers m_patchVersion;
    uint16_t m_patchLevel = 0;
    uint16_t m_iicVersion = 0;
    uint32_t m_versionKey = 0;
    bool m_informationValid = false;
};

// The compile date and time a version key holds.
struct VersionKeyDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
VersionKeyDate DecodeVersionKey(uint32_t key);
