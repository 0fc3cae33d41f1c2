#pragma once
// The report sections that describe the program and the computer.
#include <cstdint>
#include <vector>

#include "app/shell/ConfigInfo.h"
#include "platform/kernel/VersionTable.h"

// The program: names, notice, file and product versions, build date and flags, read from
// its version table.
class ApplicationConfig final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 20;

    // The running program's own table.
    ApplicationConfig();
    explicit ApplicationConfig(kernel::VersionTable table) : m_table(std::move(table)) {}

    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }

private:
    kernel::VersionTable m_table;
};

// What the system section tells of the machine.
struct MachineDescription {
    Kel::String computerName;
    Kel::String userName;
    // As the system names them; empty when it does not tell.
    Kel::String operatingSystem;
    Kel::String processorName;
    uint32_t processorCount = 1;
    uint32_t processorType = 0;
    uint32_t pageSize = 0;
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t availableSwap = 0;
    // Mounted local file systems (their mount points) and their free kilobytes.
    std::vector<Kel::String> drives;
    std::vector<uint32_t> freeKB;
};

MachineDescription DescribeThisMachine();

// The computer: operating system, names, processors, memory and fixed disks, as they are
// when the text is asked for.
class SystemConfig final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 10;

    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }

    static void WriteSystemText(Kel::WOStream& stream, const MachineDescription& machine);
};
