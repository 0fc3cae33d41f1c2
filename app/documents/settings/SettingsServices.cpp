/*
 * Supplies the fallback answers the document settings use until a subsystem installs its own, and
 * the arithmetic that picks colours from a palette. Callers reach the current services through one
 * pointer, which starts at a static default object and is swapped by SetSettingsServices. Palettes
 * fills in the colours alone, so starts, counts and the empty order keep the struct's defaults.
 * Palette and channel lookups wrap the index first, then go through the bounds check in Colour.
 */
#include "app/documents/settings/SettingsServices.h"

#include "platform/kernel/ModulePath.h"
#include "platform/kernel/SpecialFolders.h"
#include "platform/ui/controls/ToolBar.h"

namespace Kymar {

namespace {

// The program's own palette: eight trace colours, then eight grid and background shades.
constexpr uint32_t kDefaultColours[] = {
    0x00000000, 0x000000C0, 0x00008000, 0x00C00000, 0x00008080, 0x00800080, 0x00808000, 0x00404040,
    0x00C0C0C0, 0x00A0A0A0, 0x00808080, 0x00E0E0E0, 0x00FFFFFF, 0x00F0F0F0, 0x00D0D0D0, 0x00606060,
};

class DefaultServices final : public SettingsServices {
};

DefaultServices g_defaults;
SettingsServices* g_services = &g_defaults;

// A C++ remainder keeps the sign of the dividend, so the added count lifts negatives: -1 with
// count 8 gives -1, then 7. A count of zero or less gives 0 instead of dividing.
int32_t Modulo(int32_t value, int32_t count) { return count > 0 ? ((value % count) + count) % count : 0; }

} // namespace

uint32_t ColourPalettes::Colour(int32_t entry) const
{
    if (entry >= 0 && size_t(entry) < colours.size())
        return colours[size_t(entry)];
    return 0;
}

uint32_t ColourPalettes::PaletteColour(int32_t start, int32_t count, int32_t index) const
{
    return Colour(start + Modulo(index, count));
}

uint32_t ColourPalettes::ChannelColour(int32_t channel) const
{
    const int32_t slot = channelStart + Modulo(channel, channelCount);
    // With the default palettes the order is empty, so channel 9 wraps to slot 1, stays at
    // position 1 and gets 0x000000C0.
    const int32_t ordered = slot >= 0 && size_t(slot) < order.size() ? order[size_t(slot)] : slot - channelStart;
    return Colour(channelStart + Modulo(ordered, channelCount));
}

std::unique_ptr<UnitSettingsObject> SettingsServices::NewUnitSettings(IUnknown*) { return nullptr; }
std::unique_ptr<MacroStore> SettingsServices::NewMacroStore() { return nullptr; }

ColourPalettes SettingsServices::Palettes()
{
    ColourPalettes palettes;
    palettes.colours.assign(std::begin(kDefaultColours), std::end(kDefaultColours));
    return palettes;
}

IXMLSettings* SettingsServices::UserSettings() { return nullptr; }
Kel::String SettingsServices::ApplicationName() { return Kel::String(u"Kymar"); }
IUnitLibrary* SettingsServices::UnitLibrary() { return nullptr; }
IUnknown* SettingsServices::PlaceholderUnit() { return nullptr; }

Kel::String SettingsServices::ProgramFolder() { return Kel::String(std::u16string_view(kernel::ProgramFolder())); }

Kel::String SettingsServices::UserConfigurationFolder()
{
    return Kel::String(std::u16string_view(kernel::RoamingAppDataFolder() + u"Kymar/"));
}

TQuonId SettingsServices::RecordingWindowViewClassId() { return 0; }
int32_t SettingsServices::UnitCount() { return 0; }
uint32_t SettingsServices::CommonControlsVersion() { return GetCommonControlsVersion(); }

SettingsServices& Services() { return *g_services; }

SettingsServices* SetSettingsServices(SettingsServices* services)
{
    SettingsServices* previous = g_services;
    // The pointer is not owned: an installed object must stay alive until another replaces it.
    g_services = services ? services : &g_defaults;
    return previous;
}

} // namespace Kymar
