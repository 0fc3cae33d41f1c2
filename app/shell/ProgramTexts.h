#pragma once
// The string-table texts of the program's start-up, its menu skeleton and its
// registration tables, by their numbers.
#include "base/string/KelString.h"

namespace Shell {

enum ProgramTextId : UINT {
    kIdsProductName = 10448,
    kIdsConfiguring = 18531,
    kIdsDataFileDescription = 18624,
    kIdsSettingsFileDescription = 18626,
    kIdsAnyFileDescription = 18630,
    kIdsUnknownExtensionError = 18635,
    kIdsExtensionErrorCaption = 18636,
    // Menu entries: the menu text, then the status-line text at the next number.
    kIdsMenuFile = 3984,
    kIdsMenuEdit = 4000,
    kIdsMenuSetup = 4016,
    kIdsMenuWindow = 4064,
    kIdsMenuHelp = 4080,
    kIdsMenuExit = 4384,
    kIdsMenuPreferences = 4672,
    kIdsMenuDravexStartup = 6800,
    kIdsMenuDataBuffering = 4224,
    kIdsMenuCascade = 5456,
    kIdsMenuTile = 5472,
    kIdsMenuArrangeIcons = 5488,
    kIdsMenuCloseAll = 5504,
    kIdsMenuHelpContents = 6688,
    kIdsMenuWebsite = 6848,
    kIdsMenuUserGuide = 6864,
    kIdsMenuOtherManuals = 6880,
    kIdsMenuConfiguration = 6000,
    kIdsMenuAbout = 5984,
};

// The text, OEM names put in; empty for a number without a text. The program's table is
// registered on first use (or by RegisterProgramTexts).
const Kel::String& ProgramText(UINT id);
void RegisterProgramTexts();

} // namespace Shell
