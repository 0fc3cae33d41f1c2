/*
 * Keeps the start-up messages as an English string table and looks them up by id. A lookup first
 * makes sure the table is registered with the program's module, so callers need no set-up call.
 */
#include "app/acquisition_ui/controller/startup/StartupTexts.h"

#include "platform/resource/Resource.h"

namespace {

constexpr resource::StringResource kStartupTexts[] = {
    {8023, u"Dravex Unavailable"},
    {18527, u"Searching for a Dravex"},
    {18528, u"Resetting SCSI"},
    {18529, u"Exiting KYMAR"},
    {18695, u"Another program is using the Dravex. Close that program before scanning for the Dravex again."},
    {18696, u"The Dravex was not recognised. It may be switched off or not connected."},
    {18892, u"The Dravex cannot be detected. Switch it off and on again, then scan again."},
    {18899, u"%1 is using the Dravex. Close %2 before scanning for the Dravex again."},
};

void RegisterStartupTexts()
{
    // The function-local static registers the table once, at the first lookup, and keeps it
    // registered until the process ends.
    static const resource::StringTableRegistration registration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kStartupTexts);
}

} // namespace

Kel::String StartupText(UINT id)
{
    RegisterStartupTexts();
    return Kel::String(resource::ProgramModule(), id);
}
