/*
 * Supplies the English texts of the proxies, entering them in the program module's string table
 * once, before the first lookup by id, so that no lookup precedes their registration.
 */
#include "app/acquisition_ui/proxy/ProxyTexts.h"

#include "platform/resource/Resource.h"

namespace {

constexpr resource::StringResource kProxyTexts[] = {
    {10432, u"Stopped"},
    {19882, u"%1 (serial number %2, on %3)"},
};

void RegisterProxyTexts()
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kProxyTexts);
}

} // namespace

Kel::String ProxyText(UINT id)
{
    RegisterProxyTexts();
    return Kel::String(resource::ProgramModule(), id);
}
