#pragma once
// The settings a recording document, a settings file and the program's defaults carry:
// the unit's settings, the macros, the menu customisations, the settings messages and the
// display information, stored as a group of elements in a settings storage.
#include <memory>
#include <vector>

#include "app/documents/settings/DisplayInfo.h"
#include "app/documents/settings/SettingsServices.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/commands/CommandOverrides.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Kymar {

namespace SettingsElements {
inline constexpr const char16_t* kUnitSettings = u"Dravex";
inline constexpr const char16_t* kMacroStorage = u"MacroStorage";
inline constexpr const char16_t* kMenuSettings = u"MenuSettings";
inline constexpr const char16_t* kRegistrar = u"SettingsRegistrar";
inline constexpr const char16_t* kOldUnitSettings = u"Setup";
inline constexpr const char16_t* kOldMacros = u"Macros";
inline constexpr uint16_t kMenuFormat = 2;
inline constexpr uint16_t kRegistrarFormat = 7;
inline constexpr uint16_t kOldUnitFormat = 1;
inline constexpr uint16_t kOldMacroFormat = 6;
} // namespace SettingsElements

namespace SettingsTexts {
inline constexpr UINT kComputedInputCaption = 18883;
inline constexpr UINT kComputedInputText = 18884;
inline constexpr UINT kMissingExtensions = 19226;
inline constexpr UINT kNewerVersion = 19233;
inline constexpr UINT kUnreadable = 19234;
inline constexpr UINT kReadError = 19235;
inline constexpr UINT kCannotReadAll = 19236;
inline constexpr UINT kWillBeLost = 19237;
inline constexpr UINT kDefaultsFileDamaged = 18637;
inline constexpr UINT kDefaultsSaveFailed = 18817;
} // namespace SettingsTexts

// A text of the settings' string table.
Kel::String SettingsText(UINT id);

// One object the settings registrar's stream could not read: the extension it belongs to
// ("Default" for the program's own) and why.
struct SettingsReadFailure {
    Kel::String name;
    HRESULT code = S_OK;
};

// The message of the settings error report, and whether it carries the exclamation icon.
struct SettingsErrorReport {
    Kel::String text;
    bool exclamation = false;
};
SettingsErrorReport ComposeSettingsErrorReport(const std::vector<SettingsReadFailure>& failures, bool readFailed,
                                               const Kel::String& applicationName);

inline constexpr uint32_t kSettingsReportBoxId = 0x800B0000;

class KymarSettingsRep {
public:
    KymarSettingsRep(ISettingsRegistrar* programDefaults, IUnknown* unit);
    KymarSettingsRep(const KymarSettingsRep& other);
    KymarSettingsRep& operator=(const KymarSettingsRep&) = delete;
    ~KymarSettingsRep();

    // The four writes in order, stopping at the first that fails.
    bool Save(IStorage* storage);
    // Throws XKel for a refused format; false when the unit settings, the macros or the
    // menu settings could not be read.
    bool Load(IStorage* storage);
    void Reset();
    bool IsModified() const;
    void SetModified(bool modified);

    KymarDisplayInfo& DisplayInfo() { return m_display; }
    MacroStore* Macros() const { return m_macros.get(); }
    Quon::CommandOverrideTable& MenuOverrides() { return m_menuOverrides; }
    UnitSettingsObject* UnitSettings() const { return m_unitSettings.get(); }
    ISettingsRegistrar* Registrar() const { return m_registrar.get(); }
    bool Warned() const { return m_warned != 0; }

private:
    bool LoadUnitSettings(IStorage* storage);
    void WarnOfComputedInput();
    bool ReadMacros(IStorage* storage);
    bool ReadMenuSettings(IStorage* storage);
    void ReadRegistrar(IStorage* storage);

    KymarDisplayInfo m_display;
    std::unique_ptr<MacroStore> m_macros;
    Quon::CommandOverrideTable m_menuOverrides;
    std::unique_ptr<UnitSettingsObject> m_unitSettings;
    Kel::COMPtr<ISettingsRegistrar> m_registrar;
    uint8_t m_warned = 0;
    bool m_modified = false; // used while there is no unit-settings object
};

// A new, empty settings registrar of the framework (class 0x80000001), null without one.
Kel::COMPtr<ISettingsRegistrar> NewSettingsRegistrar();

} // namespace Kymar
