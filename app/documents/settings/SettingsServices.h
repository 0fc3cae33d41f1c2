#pragma once
// What the document settings need of the subsystems above them: the recording unit's
// settings object, the number of units found, the macro library, the colour server's
// palettes, the user's settings, the application's name, folders and unit library. Those
// subsystems install their services at start-up; until then the settings work without
// unit settings, units and macros and with the program's own palettes.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/storage/Storage.h"

struct IXMLSettings;
struct IUnitLibrary;

struct HWND__;

namespace Kymar {

// The settings of a recording unit (channels, inputs, trigger, stimulator) as a document
// keeps them.
class UnitSettingsObject {
public:
    virtual ~UnitSettingsObject() = default;
    // A copy of the settings; the copy's data that is not copied drops its pending state.
    virtual std::unique_ptr<UnitSettingsObject> CreateCopy() const = 0;
    virtual void DropNonCopiedData() = 0;
    // 0 on success.
    virtual HRESULT SaveSettingsToStorage(IStorage* storage) = 0;
    virtual HRESULT LoadSettingsFromStorage(IStorage* storage) = 0;
    // The older stream form.
    virtual bool LoadSettingsFromStream(IBinInStream* stream) = 0;
    virtual bool IsModified() const = 0;
    virtual void SetModified(bool modified) = 0;
    virtual void ResetSettings() = 0;
    virtual void SetUpForUnit() = 0;
    virtual void AttachHardware(IUnknown* unit) = 0;
    virtual bool HasComputedInputSettings() const = 0;
    // The number of channels the settings are set up for; 0 when none are set.
    virtual int32_t ChannelCount() const { return 0; }
    // An option of the unit's hardware by its code; 0 for one the settings do not know.
    virtual int32_t GetOption(int32_t /*code*/) const { return 0; }
    virtual void SetOption(int32_t /*code*/, int32_t /*value*/) {}
    // The menu text that the unit's hardware gives a command; empty when it gives none.
    virtual Kel::String GetCommandMenuText(TQuonId /*command*/) const { return Kel::String(); }
};

// The option code of the unit's stimulator option.
inline constexpr int32_t kStimulatorOption = 68;

// A document's macros.
class MacroStore {
public:
    virtual ~MacroStore() = default;
    // A copy that shares the macros until one of the two changes.
    virtual std::unique_ptr<MacroStore> Copy() const = 0;
    virtual bool LoadFromStorage(IStorage* storage) = 0;
    virtual bool Save(IStorage* storage) = 0;
    // The older stream form (format 6).
    virtual bool ReadMacros(IBinInStream* stream) = 0;
    virtual void Clear() = 0;
    virtual size_t Count() const = 0;
    // Adds the other's macros, asking the user (unless yesToAll) about each name both hold;
    // the number added.
    virtual int32_t ImportFrom(const MacroStore& other, ::HWND__* parent, bool yesToAll) = 0;
};

// The colour server's palettes: the channel palette and the second (grid) palette.
struct ColourPalettes {
    int32_t channelStart = 0;
    int32_t channelCount = 8;
    std::vector<int32_t> order; // indexed by palette entry; identity when empty
    int32_t secondStart = 8;
    int32_t secondCount = 8;
    int32_t gridColourIndex = 8;
    std::vector<uint32_t> colours; // the colour of each entry (0x00BBGGRR)

    uint32_t Colour(int32_t entry) const;
    // The colour of channel index i: entry s + (o[s + (i mod c)] mod c).
    uint32_t ChannelColour(int32_t channel) const;
    // Entry start + (index mod count) of a palette.
    uint32_t PaletteColour(int32_t start, int32_t count, int32_t index) const;
};

class SettingsServices {
public:
    virtual std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown* unit);
    virtual std::unique_ptr<MacroStore> NewMacroStore();
    virtual ColourPalettes Palettes();
    // The application's user settings, null when there are none (no reference).
    virtual IXMLSettings* UserSettings();
    virtual Kel::String ApplicationName();
    // The application's unit library, null when there is none (no reference).
    virtual IUnitLibrary* UnitLibrary();
    // The placeholder unit without a device (no reference).
    virtual IUnknown* PlaceholderUnit();
    // The program folder, with a trailing separator.
    virtual Kel::String ProgramFolder();
    // The user's configuration folder of the program, with a trailing separator.
    virtual Kel::String UserConfigurationFolder();
    // The view class id of the recording window.
    virtual TQuonId RecordingWindowViewClassId();
    // The number of recording units the hardware scan found.
    virtual int32_t UnitCount();
    // The common-controls library's version, major << 16 | minor.
    virtual uint32_t CommonControlsVersion();

protected:
    ~SettingsServices() = default;
};

// The installed services; the default ones until a subsystem installs its own.
SettingsServices& Services();
// Installs services (null restores the defaults); returns the previous ones.
SettingsServices* SetSettingsServices(SettingsServices* services);

} // namespace Kymar
