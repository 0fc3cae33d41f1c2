#pragma once
// The firmware updater of the running program: enablers and unit resource files from the
// program's own folders.
#include "hardware/driver/unit/Container.h"

class ProgramFirmwareUpdater : public FirmwareUpdater {
public:
    explicit ProgramFirmwareUpdater(DriverBoxIdSource boxIds = &DriverBoxId) : m_boxIds(boxIds) {}

    int ApplyEnabler(const Kel::String& basePath, TVConnection& connection, uint32_t& versionKey) override;
    Patch PatchFromResourceFile(Container& root, const Kel::String& path, TSplashWindow* splash) override;
    std::vector<Kel::String> ResourceFilesIn(const Kel::String& programFolder) override;

    // The version the last applied enabler reported (its packed version number).
    uint32_t EnablerVersion() const { return m_enablerVersion; }

private:
    DriverBoxIdSource m_boxIds;
    uint32_t m_enablerVersion = 0;
};

// The one the program's units are started with.
FirmwareUpdater& TheProgramFirmwareUpdater();
