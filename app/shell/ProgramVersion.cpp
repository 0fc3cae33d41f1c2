/*
 * Adds the program's version entries to its module, where GetVersionTable can read them; a once
 * flag keeps repeated calls from adding them twice.
 */
#include "app/shell/ProgramVersion.h"

#include <mutex>

#include "platform/kernel/VersionTable.h"
#include "platform/resource/Module.h"

namespace Kymar {

namespace {

// The date entry joins adjacent literals: the empty u"" prefix makes the whole result a char16_t
// string.
constexpr kernel::VersionEntry kProgramVersions[] = {
    {kernel::kVersionCompanyName, u"Kelvane"},
    {kernel::kVersionProductName, u"Kymar"},
    {kernel::kVersionFileDescription, u"Kelvane Kymar"},
    {kernel::kVersionFileVersion, u"5.3.0.1024"},
    {kernel::kVersionProductVersion, u"5.3"},
    {kernel::kVersionInternalVersion, u"13.20"},
    {kernel::kVersionOriginalFilename, u"kymar"},
    // When this file was compiled: the report's compile date.
    {kernel::kVersionBuildDate, u"" __DATE__ " " __TIME__},
};

std::once_flag g_versionTable;

} // namespace

void RegisterProgramVersionTable()
{
    std::call_once(g_versionTable, [] { kernel::AddVersionTable(resource::ProgramModule(), kProgramVersions); });
}

} // namespace Kymar
