#pragma once
// The extension manager: finds the modules in the program's folders, checks each against
// the application before it is loaded, loads it, keeps one entry per file tried, lists
// them for the report and IExtensionInfo, and unloads them, last first, when it goes.
#include <memory>
#include <vector>

#include "app/shell/ExtensionEntry.h"
#include "base/bootlog/ComDebugClass.h"
#include "framework/appinterfaces/Application.h"
#include "platform/com/ComObject.h"

class ExtensionManager final
    : public SingleThreadComObject<IExtensionManager, IQuonConfigInfo, ComUnlisted<COMDebugClass>>,
      private ExtensionDirectory {
public:
    static constexpr LONG kReportPosition = 40;

    // The application is not counted: it outlives the manager. Its file version is read
    // now and its object factory is asked for once.
    explicit ExtensionManager(IQuonApplication* application);

    HRESULT EnumExtensions(IEnumExtensionInfo** entries) override;
    HRESULT Reserved2(IUnknown* reserved) override;
    HRESULT Reserved3(IUnknown* reserved) override;
    HRESULT SetOption(VARIANT_BOOL option) override;
    HRESULT Reserved5(IUnknown* first, IUnknown* second) override;
    HRESULT InstallExtension(LPCWSTR path, ULONG internalVersionHigh, ULONG internalVersionLow,
                             VARIANT_BOOL standard) override;
    HRESULT InstallExtensions(LPCWSTR pattern, ULONG internalVersionHigh, ULONG internalVersionLow,
                              VARIANT_BOOL standard) override;
    HRESULT Reserved8() override;
    HRESULT PostLoadExtensions() override;

    HRESULT GetName(IAutoKelString** name) override;
    // Loaded modules first; with full 1 the standard ones follow under their own heading.
    HRESULT GetText(IAutoKelString** text, LONG full) override;
    HRESULT GetTab(LONG* position) override;

    const std::vector<std::unique_ptr<ExtensionEntry>>& Entries() const { return m_entries; }
    bool Option() const { return m_option; }
    const char16_t* DebugClassName() const override { return u"ExtensionManager"; }

private:
    ~ExtensionManager() override;
    const ExtensionEntry* FindExtension(REFGUID clsid) const override;
    uint32_t AppFileVersionMS() const override { return m_fileVersionMS; }
    // After the entries that do not sort after it, so equal names keep their order.
    void Insert(std::unique_ptr<ExtensionEntry> entry);
    Kel::String ReportLine(const ExtensionEntry& entry) const;

    uint32_t m_fileVersionLS = ExtensionEntry::kUnknownVersion;
    uint32_t m_fileVersionMS = ExtensionEntry::kUnknownVersion;
    std::vector<std::unique_ptr<ExtensionEntry>> m_entries;
    IQuonApplication* m_application;
    IObjectFactory* m_factory = nullptr;
    bool m_option = false;
};

// The start-up's four calls: system files, standard extensions, extensions and modules
// of the program's folder, then the post-load step, each stage written to the boot log.
void InstallStartupExtensions(IExtensionManager& manager, IQuonApplication& application);
