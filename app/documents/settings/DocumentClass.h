#pragma once
// The framework document class of recording documents: one per process. It holds the
// program's default values of the document settings, the default settings that every new
// recording document starts from (with the default settings files), the recording unit
// chosen at start-up and the command group of the recording document's commands.
#include <functional>

#include "app/documents/settings/SettingsChildDoc.h"
#include "framework/client/docview/DocumentClasses.h"

namespace Kymar {

// The family of the recording document's class and of its event ids.
inline constexpr GUID kKymarDocumentFamily = MakeGuid("3A7D80F0-59D6-11D3-80AE-005004AD3C53");
inline constexpr const char16_t* kDefaultSettingsFileName = u"default.kelset";
inline constexpr const char16_t* kEssentialFilesFolder = u"Essential Files/";
// The flags of a default settings load.
inline constexpr ULONG kDefaultSettingsLoadFlags = 0x20000000;

// KymarClassIdFamily << 16 | 10, computed on first use.
TQuonId KymarDocumentClassId();

// Makes the framework side of a recording document (the document layer installs it).
using RecordingDocumentMaker = std::function<IUnknown*(IUnknown* parent, ULONG value, ICustomDocClass* owner)>;
void SetRecordingDocumentMaker(RecordingDocumentMaker maker);

class KymarDocumentClass final : public QuonDocumentClassBase {
public:
    KymarDocumentClass();

    HRESULT CreateDocument(IUnknown* outer, IUnknown* parent, ULONG value, IUnknown** document) override;
    HRESULT MakeDocumentCommandGroup(IQuonCommandHandler* handler, ULONG value) override;

    void SetUnit(IUnknown* unit);
    IUnknown* GetUnit() const { return m_unit.get(); }
    ISettingsRegistrar* GetProgramDefaults() const { return m_programDefaults.get(); }
    SettingsChildDoc* GetDefaultSettings() const { return m_defaultSettings.get(); }
    IQuonCommandGroup* GetDocumentCommandGroup() const { return m_documentCommands.get(); }
    bool DefaultsFromDocument() const { return m_defaultsFromDocument != 0; }
    bool NoDefaultsFile() const { return m_noDefaultsFile != 0; }

    // Appends the recording document's menu and toolbar commands to the class's command
    // group. Once, at start-up: after the unit was chosen and the default settings loaded,
    // whose unit settings some entries depend on.
    void BuildMenuTable();

    // A new, empty settings child document with the class's defaults and unit.
    Kel::COMPtr<SettingsChildDoc> NewSettingsDocument() const;

    static HRESULT LoadSettingsDoc(IStorage* file, SettingsChildDoc* document);
    bool LoadDefaultSettingsFile(const Kel::String& path);
    void LoadDefaultSettings();
    bool SaveDefaultSettings();
    HRESULT SetDefaultSettingsFromDocument(IPersistStorageDocument* document);
    void ResetDefaultSettings();

    // The user's default settings file (in the user's configuration folder) and the
    // program's (in "Essential Files" of the program folder).
    static Kel::String UserDefaultSettingsPath();
    static Kel::String ProgramDefaultSettingsPath();

private:
    ~KymarDocumentClass() override;
    void WriteProgramDefaults();

    Kel::COMPtr<ISettingsRegistrar> m_programDefaults;
    Kel::COMPtr<SettingsChildDoc> m_defaultSettings;
    Kel::COMPtr<IUnknown> m_unit;
    Kel::COMPtr<IQuonCommandGroup> m_documentCommands;
    uint8_t m_defaultsFromDocument = 0;
    uint8_t m_noDefaultsFile = 0;
};

// The process's one recording document class, made on first call.
KymarDocumentClass* GetKymarDocumentClass();

} // namespace Kymar
