/*
 * Holds the front ends' English texts and hands them out by id, with FrontEndText making sure the
 * table is registered before it loads one.
 */
#include "hardware/frontends/FrontEndTexts.h"

#include "platform/resource/Resource.h"

namespace {

// The ids repeat the FrontEndTextIds constants as plain numbers, so change both together.
constexpr resource::StringResource kFrontEndTexts[] = {
    {19578, u"it is not connected to any input"},
    {19579, u"it is not connected to any output"},
    {19691, u"not connected"},
    {19692, u"input"},
    {19693, u"output"},
    {19694, u"Driver not loaded"},
    {19695, u"Version code"},
    {19696, u"The front end reported an error."},
    {19697, u"An unknown front end was accessed, so sampling cannot start."},
};

void RegisterFrontEndTexts()
{
    // A local static, so only the first call registers.
    static const resource::StringTableRegistration registration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                kFrontEndTexts);
}

} // namespace

Kel::String FrontEndText(UINT id)
{
    RegisterFrontEndTexts();
    return Kel::String(resource::ProgramModule(), id);
}
