#pragma once
// The application as every component sees it: QuonApplication, made aggregated inside the
// controlling object KymarCOMApp, answers IQuonApplication, ISubject, IKymarApplication and
// IColourLibrary. While it lives it is the base library's message box and shell, so every
// box of the program reaches the observers of the application first.
#include <cstdint>

#include "app/shell/ColourLibrary.h"
#include "app/shell/HelpLanguages.h"
#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "base/winops/AppShell.h"
#include "framework/appinterfaces/Application.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "framework/client/QuonSubject.h"
#include "platform/com/Aggregation.h"
#include "platform/kernel/VersionTable.h"

class TApplication;

namespace Quon {
// The event whose observers may answer a message box before it shows.
inline constexpr TQuonId kMessageBoxEvent = 0x80010005;
} // namespace Quon

// What the observers of the message-box event are handed; a negative handled value means
// an observer answered, its answer in the result.
struct MessageBoxEventData {
    HWND owner;
    IAutoKelString* text;
    IAutoKelString* caption;
    UINT style;
    TQuonId boxId;
    LONG* result;
    LONG reserved1;
    LONG* handled;
    LONG reserved2;
};

inline constexpr ULONG kUnknownVersion = 0xFFFFFFFF;

class QuonApplication final
    : public Aggregated<IQuonApplication, QuonSubject, IKymarApplication, KymarColourServer> {
public:
    explicit QuonApplication(IUnknown* outer);

    // Reads the program's version table (that of the application's module) and makes the
    // extension manager, printer, units library and the application's own sections.
    void Initialise(TApplication* application);
    void Initialise(TApplication* application, const kernel::VersionTable& versions);

    HRESULT GetProductName(BSTR* name) override;
    HRESULT GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant) override;
    HRESULT GetInternalVersion(ULONG* majorMinor, ULONG* build) override;
    HRESULT GetCompanyName(BSTR* name) override;
    HRESULT GetRegistryRoot(BSTR* root) override;
    HRESULT GetAppFolder(BSTR* folder) override;
    HRESULT GetInstance(HINSTANCE* instance) override;
    HRESULT GetMainWindow(HWND* window) override;
    HRESULT GetMDIClient(HWND* window) override;
    HRESULT GetObjectFactory(IObjectFactory** factory) override;
    HRESULT GetDynamicIdFactory(IDynamicIdFactory** factory) override;
    HRESULT GetDocManager(IDocManager** manager) override;
    HRESULT Reserved13(IUnknown** object) override;
    HRESULT GetExtensionManager(IExtensionManager** manager) override;
    HRESULT EnumConfigInfos(IQuonConfigDialog* collector) override;
    HRESULT GetUserSettings(IXMLSettings** settings) override;
    HRESULT Reserved17(IUnknown* reserved) override;
    HRESULT GetPrinter(IQuonPrinter** printer) override;
    HRESULT ShowHelp(IAutoKelString* topic) override;
    HRESULT AddHelpFile(IAutoKelString* fileName, IAutoKelString* title) override;
    HRESULT SelectHelpLanguages() override;
    HRESULT WriteConfigurationDescription(IAutoKelString** description) override;
    HRESULT GetBusy(VARIANT_BOOL* busy) override;
    HRESULT SetBusy(VARIANT_BOOL busy) override;
    HRESULT AddConfigInfo(IQuonConfigInfo* section) override;
    HRESULT IsSampling(VARIANT_BOOL* sampling) override;
    HRESULT GetConfigInfoText(IAutoKelString* sectionName, IAutoKelString** text) override;
    HRESULT GetLanguageId(LANGID* language) override;
    HRESULT GetAppSettings(IXMLSettings** settings) override;
    HRESULT ShowMessageBox(HWND owner, IAutoKelString* text, IAutoKelString* caption, UINT style, TQuonId boxId,
                           LONG* result, LONG reserved1, LONG* handled, LONG reserved2) override;
    HRESULT BeginModalState(HWND owner) override;
    HRESULT EndModalState() override;

    HRESULT GetUnitLibrary(LONG reserved, IUnitLibrary** library) override;

    HelpBooks& Help() { return m_help; }
    // The report's sections in position order.
    const std::vector<Kel::COMPtr<IQuonConfigInfo>>& Sections() const { return m_sections; }
    // The help place of this application: its folder, language and main window.
    HelpBooks::Place HelpPlace();

private:
    ~QuonApplication() override;
    // The base library's shell, answered by this object.
    class ShellFace final : public Kel::AppShell {
    public:
        explicit ShellFace(QuonApplication& application) : m_application(application) {}
        HWND GetMainWindow() override;
        void BeginModalState(HWND owner) override { m_application.BeginModalState(owner); }
        void EndModalState() override { m_application.EndModalState(); }
        int ShowMessageBox(HWND owner, const Kel::String& text, const Kel::String& caption, UINT style) override;

    private:
        QuonApplication& m_application;
    };
    void InstallAsAppServices();
    int AppMessageBox(const Kel::MessageBoxCall& call);

    TApplication* m_application = nullptr;
    kernel::VersionTable m_versions;
    Kel::COMPtr<IExtensionManager> m_extensionManager;
    Kel::COMPtr<IQuonPrinter> m_printer;
    Kel::COMPtr<IUnitLibrary> m_unitLibrary;
    Kel::String m_productName;
    Kel::String m_companyName;
    Kel::String m_registryRoot;
    ULONG m_fileVersionLS = kUnknownVersion;
    ULONG m_fileVersionMS = kUnknownVersion;
    ULONG m_internalBuild = kUnknownVersion;
    ULONG m_internalVersion = kUnknownVersion;
    bool m_busy = false;
    bool m_modalWithoutOwner = false;
    HelpBooks m_help;
    Kel::COMPtr<IXMLSettings> m_userSettings;
    Kel::COMPtr<IXMLSettings> m_appSettings;
    std::vector<Kel::COMPtr<IQuonConfigInfo>> m_sections;
    ShellFace m_shell{*this};
    bool m_installed = false;
    Kel::AppShell* m_previousShell = nullptr;
    Kel::AppMessageBoxFunction m_previousBox;
};

// The controlling object of the application, with the source of every report section.
class KymarCOMApp final : public IConfigInfoSource {
public:
    static constexpr ULONG kReleasingCount = 0xC0000001;

    // The application is not owned. The inner QuonApplication is made and initialised here;
    // the object starts with one reference.
    explicit KymarCOMApp(TApplication* application);
    // An application not initialised yet (its accessors answer the unknown values).
    static KymarCOMApp* CreateUninitialised(TApplication* application);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override;
    HRESULT Reserved3(IUnknown* reserved) override;
    HRESULT EnumConfigInfos(IQuonConfigDialog* collector) override;

    QuonApplication& Application() { return *m_inner; }
    TApplication* OwlApplication() const { return m_application; }

private:
    struct Uninitialised {};
    KymarCOMApp(TApplication* application, Uninitialised);
    ~KymarCOMApp();

    ULONG m_count = 1;
    TApplication* m_application;
    IUnknown* m_innerUnknown = nullptr;
    QuonApplication* m_inner = nullptr;
};

// Makes the aggregated application inside the outer object and initialises it; its inner
// unknown (one reference) for the outer object.
IUnknown* CreateApplicationObject(IUnknown* outer, TApplication* application);
