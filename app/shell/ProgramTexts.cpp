/*
 * Supplies the program's fixed English texts by number. RegisterProgramTexts adds the table to the
 * program's module, and ProgramText makes sure of that before it loads a text through the resource
 * layer. Each loaded text stays in a map for the rest of the run, so a repeated request costs a
 * lookup under a mutex.
 */
#include "app/shell/ProgramTexts.h"

#include <map>
#include <mutex>
#include <span>

#include "platform/resource/Resource.h"

namespace Shell {

namespace {

// A menu entry takes two rows: kIdsMenuFile is 3984, so "File" stands at 3984 and "File commands"
// at 3985. A new entry's number must therefore leave the one after it free.
constexpr resource::StringResource kProgramTexts[] = {
    {kIdsProductName, u"KYMAR"},
    {kIdsConfiguring, u"Configuring KYMAR"},
    {kIdsDataFileDescription, u"KYMAR data file"},
    {kIdsSettingsFileDescription, u"KYMAR settings file"},
    {kIdsAnyFileDescription, u"KYMAR file"},
    {kIdsUnknownExtensionError, u"An extension could not be loaded for an unknown reason."},
    {kIdsExtensionErrorCaption, u"KYMAR"},
    {kIdsMenuFile, u"File"},
    {kIdsMenuFile + 1, u"File commands"},
    {kIdsMenuEdit, u"Edit"},
    {kIdsMenuEdit + 1, u"Editing commands"},
    {kIdsMenuSetup, u"Setup"},
    {kIdsMenuSetup + 1, u"Recording set-up commands"},
    {kIdsMenuWindow, u"Window"},
    {kIdsMenuWindow + 1, u"Window commands"},
    {kIdsMenuHelp, u"Help"},
    {kIdsMenuHelp + 1, u"Help commands"},
    {kIdsMenuExit, u"Exit"},
    {kIdsMenuExit + 1, u"Quits KYMAR"},
    {kIdsMenuPreferences, u"Preferences"},
    {kIdsMenuPreferences + 1, u"Sets the program's preferences"},
    {kIdsMenuDravexStartup, u"DRAVEX start-up..."},
    {kIdsMenuDravexStartup + 1, u"Chooses how the recording hardware is looked for at start-up"},
    {kIdsMenuDataBuffering, u"Data buffering..."},
    {kIdsMenuDataBuffering + 1, u"Chooses where and how recorded data is buffered"},
    {kIdsMenuCascade, u"Cascade"},
    {kIdsMenuCascade + 1, u"Arranges the windows so that they overlap"},
    {kIdsMenuTile, u"Tile"},
    {kIdsMenuTile + 1, u"Arranges the windows side by side"},
    {kIdsMenuArrangeIcons, u"Arrange icons"},
    {kIdsMenuArrangeIcons + 1, u"Arranges the icons of minimised windows"},
    {kIdsMenuCloseAll, u"Close all windows"},
    {kIdsMenuCloseAll + 1, u"Closes every document window"},
    {kIdsMenuHelpContents, u"KYMAR Help"},
    {kIdsMenuHelpContents + 1, u"Opens the KYMAR help"},
    {kIdsMenuWebsite, u"OEM website"},
    {kIdsMenuWebsite + 1, u"Opens the maker's web site"},
    {kIdsMenuUserGuide, u"KYMAR user guide"},
    {kIdsMenuUserGuide + 1, u"Opens the KYMAR user guide"},
    {kIdsMenuOtherManuals, u"Other manuals"},
    {kIdsMenuOtherManuals + 1, u"Opens the folder of the other manuals"},
    {kIdsMenuConfiguration, u"Configuration..."},
    {kIdsMenuConfiguration + 1, u"Shows the configuration of the computer, the program and the hardware"},
    {kIdsMenuAbout, u"About KYMAR"},
    {kIdsMenuAbout + 1, u"Shows the program's version"},
};

std::once_flag g_registered;

} // namespace

void RegisterProgramTexts()
{
    // Threads that arrive together wait here until the table is in place, so none of them can look
    // up a text before it exists.
    std::call_once(g_registered, [] {
        resource::AddStringTable(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 std::span(kProgramTexts));
    });
}

const Kel::String& ProgramText(UINT id)
{
    RegisterProgramTexts();
    static std::mutex mutex;
    static std::map<UINT, Kel::String> loaded;
    std::lock_guard lock(mutex);
    auto found = loaded.find(id);
    // The map's nodes do not move when others are inserted, and nothing here erases or changes an
    // entry. The returned reference therefore stays good after the lock is released. A number
    // without a text is cached too, as the empty string.
    if (found == loaded.end())
        found = loaded.emplace(id, Kel::LoadStringResource(resource::ProgramModule(), id, true)).first;
    return found->second;
}

} // namespace Shell
