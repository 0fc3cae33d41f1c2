/*
 * Defines the numbers that identify the shell's texts and the one function that turns such a
 * number into its string.
 */
#pragma once
// The string-table texts of the application shell, by their numbers.
#include "base/string/KelString.h"

namespace Shell {

// The values are written out because they are the keys of the string table: renumbering one here
// changes which resource is asked for. They are not continuous; 18305 to 18308, 18338, 18342 to
// 18345 and 18353 have no name here, so code must not step through the range.
enum ShellTextId : UINT {
    kIdsSystem = 18304,
    kIdsUnknownOperatingSystem = 18309,
    kIdsComputerName = 18310,
    kIdsUserName = 18311,
    kIdsOne386 = 18312,
    kIdsOne486 = 18313,
    kIdsOnePentium = 18314,
    kIdsOneUnknownProcessor = 18315,
    kIdsMany386 = 18316,
    kIdsMany486 = 18317,
    kIdsManyPentium = 18318,
    kIdsManyUnknownProcessors = 18319,
    kIdsPageSize = 18320,
    kIdsTotalPhysical = 18321,
    kIdsAvailablePhysical = 18322,
    kIdsTotalSwap = 18323,
    kIdsAvailableSwap = 18324,
    kIdsOneFixedDisk = 18325,
    kIdsFixedDisks = 18326,
    kIdsDiskFree = 18327,
    kIdsApplication = 18328,
    kIdsOriginalFileName = 18329,
    kIdsFileVersion = 18330,
    kIdsProductVersion = 18331,
    kIdsCompiled = 18332,
    kIdsDebugVersion = 18333,
    kIdsPatched = 18334,
    kIdsPreRelease = 18335,
    kIdsPrivateBuild = 18336,
    kIdsAcknowledgements = 18337,
    kIdsExtensions = 18339,
    kIdsNoExtensions = 18340,
    kIdsDisabled = 18341,
    kIdsUpdateHint = 18346,
    kIdsExtensionSeriousError = 18347,
    kIdsExtensionUnreadable = 18348,
    kIdsExtensionDuplicate = 18349,
    kIdsExtensionNeedsLaterApp = 18350,
    kIdsExtensionNeedsNewerApp = 18351,
    kIdsExtensionIncompatible = 18352,
    kIdsStandardExtensions = 18354,
    // The two named-processor texts are numbered at the end, apart from the other processor texts.
    kIdsOneNamedProcessor = 18355,
    kIdsManyNamedProcessors = 18356,
};

// The text, OEM names put in; loaded once per process and kept.
const Kel::String& ShellText(UINT id);

} // namespace Shell
