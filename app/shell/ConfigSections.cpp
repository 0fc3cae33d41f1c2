/*
 * Turns the program's version table and the machine's current state into two report sections,
 * written as lines of localized text to the caller's stream. ApplicationConfig reads its table
 * once, at construction, and each WriteText queries that copy. SystemConfig keeps nothing: each
 * WriteText takes a new MachineDescription and hands it to the static WriteSystemText, which does
 * the formatting from that argument alone. Neither section looks at the full argument, so the
 * short and the full report read the same here.
 */
#include "app/shell/ConfigSections.h"

#include "app/shell/ShellTexts.h"
#include "app/shell/Versions.h"
#include "base/files/FileOps.h"
#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "platform/kernel/MachineInfo.h"
#include "platform/resource/Module.h"

using namespace Shell;

namespace {

// Used with integer division, so free space is cut down to whole megabytes: 2047 KB shows as 1.
constexpr uint32_t kKilobytesPerMegabyte = 1024;

struct FlagText {
    DWORD flag;
    UINT text;
};
// In the order the section lists them.
constexpr FlagText kFileFlags[] = {
    {kernel::VS_FF_DEBUG, kIdsDebugVersion},
    {kernel::VS_FF_PATCHED, kIdsPatched},
    {kernel::VS_FF_PRERELEASE, kIdsPreRelease},
    {kernel::VS_FF_PRIVATEBUILD, kIdsPrivateBuild},
};

// The string resource is itself the format, and the argument goes into its placeholder. The id
// must therefore name a text with one placeholder; texts with two are filled by a stream of their
// own.
Kel::String Formatted(UINT format, const Kel::String& argument)
{
    Kel::OFormatStringStream text(ShellText(format));
    text << argument;
    return text.str();
}

Kel::String Formatted(UINT format, uint32_t argument)
{
    Kel::OFormatStringStream text(ShellText(format));
    text << argument;
    return text.str();
}

// Writes nothing at all, not even the label, when the table has no fixed version under the key, so
// no label stands without a number.
void WriteFixedVersionLine(Kel::WOStream& stream, const kernel::VersionTable& table, std::u16string_view key,
                           UINT label)
{
    DWORD high = 0, low = 0;
    if (!table.GetFixedVersion(key, high, low))
        return;
    stream << ShellText(label);
    WriteFixedVersion(stream, high, low);
    stream << kReportLineEnd;
}

// Gives a format id, not finished text: the caller still puts the count in. The singular is for
// exactly 1, so a count of 0 takes the plural, and a type outside the three cases gets the unknown
// wording.
UINT ProcessorText(uint32_t count, uint32_t type)
{
    const bool one = count == 1;
    switch (type) {
    case kernel::PROCESSOR_INTEL_386:
        return one ? kIdsOne386 : kIdsMany386;
    case kernel::PROCESSOR_INTEL_486:
        return one ? kIdsOne486 : kIdsMany486;
    case kernel::PROCESSOR_INTEL_PENTIUM:
        return one ? kIdsOnePentium : kIdsManyPentium;
    default:
        return one ? kIdsOneUnknownProcessor : kIdsManyUnknownProcessors;
    }
}

} // namespace

ApplicationConfig::ApplicationConfig() { kernel::GetVersionTable(resource::ProgramModule(), m_table); }

Kel::String ApplicationConfig::NameText() { return ShellText(kIdsApplication); }

// One buffer serves all the queries, so its content may be used only right after a Query that
// returned true; otherwise a previous value could be written under the wrong label.
void ApplicationConfig::WriteText(Kel::WOStream& stream, LONG)
{
    std::u16string text;
    if (m_table.Query(kernel::kVersionProductName, text))
        stream << text << u' ';
    if (m_table.Query(kernel::kVersionProductVersion, text))
        stream << text << u' ';
    stream << kReportLineEnd;
    if (m_table.Query(kernel::kVersionLegalCopyright, text))
        stream << text << kReportLineEnd;
    if (m_table.Query(kernel::kVersionOriginalFilename, text))
        stream << ShellText(kIdsOriginalFileName) << text << kReportLineEnd;
    // The product version is asked for in two forms: above as a string for the title line, here as
    // the fixed number under the same key.
    WriteFixedVersionLine(stream, m_table, kernel::kVersionFileVersion, kIdsFileVersion);
    WriteFixedVersionLine(stream, m_table, kernel::kVersionProductVersion, kIdsProductVersion);
    stream << ShellText(kIdsCompiled);
    if (m_table.Query(kernel::kVersionBuildDate, text))
        stream << text;
    const DWORD flags = m_table.GetFileFlags();
    if ((flags & kernel::VS_FF_SPECIALBUILD) && m_table.Query(kernel::kVersionSpecialBuild, text))
        stream << text << kReportLineEnd;
    // Each flag brings its own leading comma, so several set flags follow one another on the line
    // and none leaves a stray separator. The line end comes only after the loop.
    for (const FlagText& flag : kFileFlags)
        if (flags & flag.flag)
            stream << u", " << ShellText(flag.text);
    stream << kReportLineEnd << kReportLineEnd << ShellText(kIdsAcknowledgements) << kReportLineEnd
           << kReportLineEnd;
}

MachineDescription DescribeThisMachine()
{
    MachineDescription machine;
    machine.computerName = Kel::String(kernel::GetComputerName());
    machine.userName = Kel::String(kernel::GetUserName());
    machine.operatingSystem = Kel::String(kernel::GetOperatingSystemName());
    machine.processorName = Kel::String(kernel::GetProcessorName());
    const kernel::ProcessorInfo processors = kernel::GetProcessorInfo();
    machine.processorCount = processors.count;
    machine.processorType = processors.type;
    machine.pageSize = processors.pageSize;
    const kernel::MemoryInfo memory = kernel::GetMemoryInfo();
    machine.totalPhysical = memory.totalPhysical;
    machine.availablePhysical = memory.availablePhysical;
    machine.totalSwap = memory.totalSwap;
    machine.availableSwap = memory.availableSwap;
    // GetFixedDrives needs these two to write to; the report lists the drives as they come and has
    // no use for a ranking.
    int best = -1, second = -1;
    Kel::GetFixedDrives(machine.drives, machine.freeKB, best, second);
    return machine;
}

Kel::String SystemConfig::NameText() { return ShellText(kIdsSystem); }

void SystemConfig::WriteText(Kel::WOStream& stream, LONG) { WriteSystemText(stream, DescribeThisMachine()); }

// Takes the description as an argument and asks the system nothing, so the same description gives
// the same lines.
void SystemConfig::WriteSystemText(Kel::WOStream& stream, const MachineDescription& machine)
{
    // No Windows platform, suite or edition exists here: the system's own name, else the
    // line for others.
    if (machine.operatingSystem.IsEmpty())
        stream << ShellText(kIdsUnknownOperatingSystem) << u'.' << kReportLineEnd;
    else
        stream << machine.operatingSystem << kReportLineEnd;
    stream << Formatted(kIdsComputerName, machine.computerName) << kReportLineEnd;
    stream << Formatted(kIdsUserName, machine.userName) << kReportLineEnd;
    if (machine.processorName.IsEmpty()) {
        stream << Formatted(ProcessorText(machine.processorCount, machine.processorType), machine.processorCount)
               << kReportLineEnd;
    } else if (machine.processorCount == 1) {
        stream << Formatted(kIdsOneNamedProcessor, machine.processorName) << kReportLineEnd;
    } else {
        Kel::OFormatStringStream line(ShellText(kIdsManyNamedProcessors));
        line << machine.processorCount << machine.processorName;
        stream << line.str() << kReportLineEnd;
    }
    // 32-bit and 64-bit counts share one table as double, which holds whole bytes exactly up to
    // 2^53, far above real memory sizes.
    const std::pair<UINT, double> sizes[] = {
        {kIdsPageSize, static_cast<double>(machine.pageSize)},
        {kIdsTotalPhysical, static_cast<double>(machine.totalPhysical)},
        {kIdsAvailablePhysical, static_cast<double>(machine.availablePhysical)},
        {kIdsTotalSwap, static_cast<double>(machine.totalSwap)},
        {kIdsAvailableSwap, static_cast<double>(machine.availableSwap)},
    };
    for (const auto& [format, bytes] : sizes)
        stream << Formatted(format, FormatByteSize(bytes)) << kReportLineEnd;
    // Leaves before the heading, so a machine without fixed drives gets no empty disk list.
    if (machine.drives.empty())
        return;
    stream << ShellText(machine.drives.size() == 1 ? kIdsOneFixedDisk : kIdsFixedDisks) << kReportLineEnd;
    for (size_t i = 0; i < machine.drives.size(); ++i) {
        Kel::OFormatStringStream line(ShellText(kIdsDiskFree));
        // The two lists are matched by index; a drive without an entry in freeKB shows 0. An entry
        // of 5242880 KB shows as 5120.
        line << machine.drives[i] << (i < machine.freeKB.size() ? machine.freeKB[i] / kKilobytesPerMegabyte : 0u);
        stream << line.str() << kReportLineEnd;
    }
}
