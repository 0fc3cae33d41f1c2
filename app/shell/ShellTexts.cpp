/*
 * Hands out the shell's texts by number. The first call registers the English table with the
 * program's module, and the resource layer then resolves each number. Loaded strings stay in a map
 * inside ShellText, so a repeated request costs one lookup and gives back the same object.
 * Placeholders such as %1 are not filled in here; that is left to the caller.
 */
#include "app/shell/ShellTexts.h"

#include <map>
#include <span>

#include "platform/resource/Resource.h"

namespace Shell {

namespace {

// Each row pairs a number with its text, so a new id in the header needs a row here as well. Texts
// that end in a colon and a space are made to have a value appended, while those with %1 or %2
// need a replacement. In kIdsManyNamedProcessors %1 is the count and %2 the name, an order the
// caller must keep.
constexpr resource::StringResource kEnglishTexts[] = {
    {kIdsSystem, u"System"},
    {kIdsUnknownOperatingSystem, u"Unknown operating system"},
    {kIdsComputerName, u"Computer name: %1"},
    {kIdsUserName, u"User name: %1"},
    {kIdsOne386, u"1 80386 processor"},
    {kIdsOne486, u"1 80486 processor"},
    {kIdsOnePentium, u"1 Pentium processor"},
    {kIdsOneUnknownProcessor, u"1 unknown processor"},
    {kIdsMany386, u"%1 80386 processors"},
    {kIdsMany486, u"%1 80486 processors"},
    {kIdsManyPentium, u"%1 Pentium processors"},
    {kIdsManyUnknownProcessors, u"%1 unknown processors"},
    {kIdsOneNamedProcessor, u"1 processor: %1"},
    {kIdsManyNamedProcessors, u"%1 processors: %2"},
    {kIdsPageSize, u"Memory page size: %1"},
    {kIdsTotalPhysical, u"Total physical memory: %1"},
    {kIdsAvailablePhysical, u"Available physical memory: %1"},
    {kIdsTotalSwap, u"Total virtual swap space: %1"},
    {kIdsAvailableSwap, u"Available virtual swap space: %1"},
    {kIdsOneFixedDisk, u"Local fixed disk:"},
    {kIdsFixedDisks, u"Local fixed disks:"},
    {kIdsDiskFree, u"  %1 has %2 MB free"},
    {kIdsApplication, u"KYMAR"},
    {kIdsOriginalFileName, u"Original file name: "},
    {kIdsFileVersion, u"File version: "},
    {kIdsProductVersion, u"Product version: "},
    {kIdsCompiled, u"Compiled: "},
    {kIdsDebugVersion, u"Debugging version"},
    {kIdsPatched, u"Patched"},
    {kIdsPreRelease, u"Pre-release"},
    {kIdsPrivateBuild, u"Private build"},
    {kIdsAcknowledgements, u"The Data Pad's spreadsheet is built with the Qt toolkit,\r\n"
                           u"used under the terms of the GNU Lesser General Public License version 3."},
    {kIdsExtensions, u"Extensions"},
    {kIdsNoExtensions, u"No Extensions Installed"},
    {kIdsDisabled, u"Disabled"},
    {kIdsUpdateHint, u"A new version of %1 can be obtained from %2."},
    {kIdsExtensionSeriousError, u"The extension %1 cannot be loaded because of a serious error."},
    {kIdsExtensionUnreadable,
     u"The extension %1 cannot be loaded because %2 cannot read the contents of its file. The file may be damaged."},
    {kIdsExtensionDuplicate,
     u"The extension %1 cannot be loaded because an extension with the same function, %2, is already installed."},
    {kIdsExtensionNeedsLaterApp, u"The extension %1 cannot be loaded because it needs version %2 of %3 or later."},
    {kIdsExtensionNeedsNewerApp, u"The extension %1 cannot be loaded because it needs a newer version of %2."},
    {kIdsExtensionIncompatible, u"The extension %1 cannot be loaded because %2 needs a newer version of %3."},
    {kIdsStandardExtensions, u"Standard Extensions"},
};

} // namespace

const Kel::String& ShellText(UINT id)
{
    // A static initialiser runs once, on the first call, which puts the table in place before any
    // text is loaded below.
    static const bool registered = [] {
        resource::AddStringTable(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 std::span(kEnglishTexts));
        return true;
    }();
    (void)registered;
    // The map has no lock of its own, so calls must not overlap on different threads.
    static std::map<UINT, Kel::String> loaded;
    auto found = loaded.find(id);
    // Whatever the load yields is kept, so a later change of the OEM names does not reach a text
    // already loaded. Map nodes do not move on insertion, which keeps references from earlier
    // calls valid.
    if (found == loaded.end())
        found = loaded.emplace(id, Kel::String(resource::ProgramModule(), id, true)).first;
    return found->second;
}

} // namespace Shell
