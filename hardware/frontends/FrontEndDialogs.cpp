/*
 * Keeps one table of dialog makers for the whole program; Create looks the name up at each call,
 * so a replaced maker takes effect at once.
 */
#include "hardware/frontends/FrontEndDialogs.h"

#include <map>
#include <string>
#include <utility>

namespace {

std::map<std::string, FrontEndDialogs::Maker, std::less<>>& Makers()
{
    // Built on first use, so registration during static initialisation already finds it.
    static std::map<std::string, FrontEndDialogs::Maker, std::less<>> makers;
    return makers;
}

} // namespace

namespace FrontEndDialogs {

void Register(std::string_view dialogName, Maker maker)
{
    // An empty maker is never stored, because calling one in Create would throw.
    if (!maker) {
        if (const auto found = Makers().find(dialogName); found != Makers().end())
            Makers().erase(found);
        return;
    }
    Makers().insert_or_assign(std::string(dialogName), std::move(maker));
}

bool IsRegistered(std::string_view dialogName) { return Makers().find(dialogName) != Makers().end(); }

TDialog* Create(std::string_view dialogName, TWindow* parent, InputDialogContext* context, OptionsContainer& source)
{
    const auto found = Makers().find(dialogName);
    if (found == Makers().end())
        return nullptr;
    return found->second(parent, context, source);
}

} // namespace FrontEndDialogs
