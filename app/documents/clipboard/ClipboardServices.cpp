/*
 * Holds the program's single set of clipboard services and looks up the clipboard's texts, whose
 * string table is registered on the first lookup.
 */
#include "app/documents/clipboard/ClipboardServices.h"

#include <span>

#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {
namespace {

constexpr resource::StringResource kTexts[] = {
    {kIdsTextOptionsCaption, u"Converting recording data to text"},
    {kIdsFormattingText, u"Formatting the data as text..."},
    {kIdsPictureTitle, u"Recording window"},
    {kIdsCannotRenderData, u"Unable to render KYMAR data to IStorage"},
    {kIdsKeepOnClipboard, u"The clipboard holds a large amount of recording data. Do you want it to stay available "
                          u"to other programs after this program ends?"},
};

void EnsureTexts()
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
}

ClipboardServices& Installed()
{
    // Built on first use with empty members, so callers must cope with services that nobody has
    // installed.
    static ClipboardServices services;
    return services;
}

} // namespace

Kel::String ClipboardText(UINT id)
{
    EnsureTexts();
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

ClipboardServices& GetClipboardServices() { return Installed(); }

ClipboardServices SetClipboardServices(ClipboardServices services)
{
    // The old set is moved out before the new one goes in, so a caller can put it back later.
    // References from GetClipboardServices stay valid and then see the new set.
    ClipboardServices previous = std::move(Installed());
    Installed() = std::move(services);
    return previous;
}

} // namespace Kymar
