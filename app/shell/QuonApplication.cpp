/*
 * Implements the application object through which the rest of the program and its extensions reach
 * names, versions, windows, settings, help, printer, unit library and message boxes. Initialise
 * must run after construction: it reads the version table, builds the parts held as members and
 * finally takes over the application's shell and message box hooks, which the destructor puts
 * back. KymarCOMApp wraps a QuonApplication by COM aggregation: it answers for identity and the
 * configuration source itself and passes other interface requests to the inner object.
 * Configuration sections are kept in tab order for the text report.
 */
#include "app/shell/QuonApplication.h"
#include "base/string/KelString.h"

#include <algorithm>

#include "app/shell/AppSeams.h"
#include "app/shell/ConfigReport.h"
#include "app/shell/ConfigSections.h"
#include "app/shell/ExtensionManager.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/SelectHelpLangsDlg.h"
#include "app/shell/Versions.h"
#include "app/shell/XMLSettings.h"
#include "app/data/units/UnitLibrary.h"
#include "framework/appinterfaces/Printer.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Bstr.h"
#include "platform/kernel/ModulePath.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/ui/docview/DocManager.h"

namespace {

constexpr char16_t kRegistryPrefix[] = u"SOFTWARE\\";
// The version table's translation: language in the high 16 bits, code page in the low.
constexpr char16_t kVersionTranslation[] = u"Translation";
constexpr size_t kModulePathLimit = 260;
constexpr LANGID kNeutralLanguage = 0;

// The caller owns the new string and must free it with SysFreeString.
HRESULT GiveBstr(const Kel::String& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text.c_str());
    return S_OK;
}

// Adds the reference that the caller must release. A null object is handed out as null and still
// gives S_OK, so methods that must report a missing object check for it themselves, as GetPrinter
// and GetUnitLibrary do.
template <typename T>
HRESULT GiveCounted(T* object, T** out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// The preset 0 is the tab of a section whose GetTab writes nothing.
LONG TabOf(IQuonConfigInfo* section)
{
    LONG tab = 0;
    section->GetTab(&tab);
    return tab;
}

// Takes the language from the high half of the number: "0x040904E4" gives 0x0409. Base 0 lets the
// text's prefix choose hexadecimal, octal or decimal. Text that does not start with a number
// returns false and leaves the language untouched.
bool ParseTranslationLanguage(const std::u16string& text, LANGID& language)
{
    std::string narrow(text.begin(), text.end());
    char* end = nullptr;
    const unsigned long value = std::strtoul(narrow.c_str(), &end, 0);
    if (end == narrow.c_str())
        return false;
    language = LANGID((value >> 16) & 0xFFFF);
    return true;
}

} // namespace

// ---- QuonApplication

QuonApplication::QuonApplication(IUnknown* outer) : Aggregated(outer) {}

QuonApplication::~QuonApplication()
{
    // The hooks go back first: the message box handler holds a plain pointer to this object and
    // must not be reached while the members below are being released.
    if (m_installed) {
        Kel::SetAppMessageBox(std::move(m_previousBox));
        Kel::SetAppShell(m_previousShell);
    }
    // Settings are flushed while the object that holds them is still referenced here.
    if (m_userSettings)
        m_userSettings->Flush();
    m_userSettings.Reset();
    m_appSettings.Reset();
    // The sections may include an interface of the extension manager, so they let go of it before
    // the manager's own reference is dropped below.
    m_sections.clear();
    m_unitLibrary.Reset();
    m_printer.Reset();
    m_extensionManager.Reset();
}

void QuonApplication::Initialise(TApplication* application)
{
    // Without an application object the versions come from the program's module.
    kernel::VersionTable versions;
    kernel::GetVersionTable(application ? application->GetHandle() : resource::ProgramModule(), versions);
    Initialise(application, versions);
}

void QuonApplication::Initialise(TApplication* application, const kernel::VersionTable& versions)
{
    m_application = application;
    m_versions = versions;
    std::u16string text;
    LANGID language = 0;
    // A missing, unreadable or zero language leaves the resource language as it was.
    if (m_versions.Query(kVersionTranslation, text) && ParseTranslationLanguage(text, language) && language)
        resource::SetApplicationLanguage(language);
    DWORD most = 0, least = 0;
    if (m_versions.GetFileVersion(most, least)) {
        m_fileVersionMS = most;
        m_fileVersionLS = least;
    }
    if (m_versions.Query(kernel::kVersionInternalVersion, text)) {
        const InternalVersion internal = ParseInternalVersion(text);
        m_internalBuild = internal.build;
        m_internalVersion = internal.majorMinor;
    }
    if (m_versions.Query(kernel::kVersionProductName, text))
        m_productName = Kel::String(text);
    if (m_versions.Query(kernel::kVersionCompanyName, text))
        m_companyName = Kel::String(text);
    // With the company "Kelvane" and the product "Kymar" the root becomes SOFTWARE\Kelvane\Kymar.
    // Both names must have been read by this point.
    m_registryRoot = kRegistryPrefix;
    m_registryRoot += m_companyName;
    m_registryRoot += u"\\";
    m_registryRoot += m_productName;

    // The manager receives this object, so names, versions and registry root are set beforehand
    // and can already be asked for.
    m_extensionManager.Attach(new ExtensionManager(this));
    m_printer.Attach(MakePrinter(application));
    m_busy = false;
    Kel::COMPtr<IXMLSettings> user;
    // This request also creates the user settings; if it fails, the help languages are not loaded.
    if (SUCCEEDED(GetUserSettings(user.ClearForOutput())))
        m_help.LoadHelpLanguages(user);
    m_unitLibrary.Attach(CreateUnitLibrary());
    AddConfigInfo(AdoptSection(new SystemConfig));
    AddConfigInfo(AdoptSection(new ApplicationConfig(m_versions)));
    Kel::COMPtr<IQuonConfigInfo> extensions;
    // The extension manager adds a section when it offers the section interface; otherwise the
    // report has the two above.
    if (m_extensionManager &&
        SUCCEEDED(m_extensionManager->QueryInterface(IQuonConfigInfo::iid, extensions.ClearForOutputVoid())))
        AddConfigInfo(extensions);
    // Comes last, so that shell calls and message boxes are not routed here until the members they
    // may need exist.
    InstallAsAppServices();
}

void QuonApplication::InstallAsAppServices()
{
    // A second installation would save this object's own shell face as the previous one, and the
    // destructor would then restore a pointer into a destroyed object.
    if (m_installed)
        return;
    m_installed = true;
    m_previousShell = Kel::SetAppShell(&m_shell);
    m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) { return AppMessageBox(call); });
}

int QuonApplication::AppMessageBox(const Kel::MessageBoxCall& call)
{
    // The default goes in as the starting answer, so it is what comes back when an observer
    // handles the box without choosing an answer.
    LONG result = call.defaultAnswer;
    LONG handled = 0;
    ShowMessageBox(static_cast<HWND>(call.owner), call.text.Interface(), call.caption.Interface(), call.style,
                   call.boxId, &result, 0, &handled, 0);
    return int(result);
}

HWND QuonApplication::ShellFace::GetMainWindow()
{
    HWND window = nullptr;
    return SUCCEEDED(m_application.GetMainWindow(&window)) ? window : nullptr;
}

int QuonApplication::ShellFace::ShowMessageBox(HWND owner, const Kel::String& text, const Kel::String& caption, UINT style)
{
    Kel::MessageBoxCall call;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.style = style;
    call.defaultAnswer = IDOK;
    return m_application.AppMessageBox(call);
}

HRESULT QuonApplication::GetProductName(BSTR* name) { return GiveBstr(m_productName, name); }

HRESULT QuonApplication::GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant)
{
    // Both pointers are checked before either is written, so a failed call changes nothing.
    if (!mostSignificant || !leastSignificant)
        return E_POINTER;
    *mostSignificant = m_fileVersionMS;
    *leastSignificant = m_fileVersionLS;
    return S_OK;
}

HRESULT QuonApplication::GetInternalVersion(ULONG* majorMinor, ULONG* build)
{
    if (!majorMinor || !build)
        return E_POINTER;
    *majorMinor = m_internalVersion;
    *build = m_internalBuild;
    return S_OK;
}

HRESULT QuonApplication::GetCompanyName(BSTR* name) { return GiveBstr(m_companyName, name); }

HRESULT QuonApplication::GetRegistryRoot(BSTR* root) { return GiveBstr(m_registryRoot, root); }

HRESULT QuonApplication::GetAppFolder(BSTR* folder)
{
    const std::u16string path = kernel::ProgramFolder();
    // A folder path of 259 characters passes; one of 260 is refused, as is an empty one.
    if (path.empty() || path.size() >= kModulePathLimit)
        return E_FAIL;
    return GiveBstr(Kel::String(path), folder);
}

HRESULT QuonApplication::GetInstance(HINSTANCE* instance)
{
    if (!m_application || !instance)
        return E_FAIL;
    *instance = m_application->GetHandle();
    return S_OK;
}

HRESULT QuonApplication::GetMainWindow(HWND* window)
{
    if (!m_application || !window)
        return E_FAIL;
    // During a modal state begun without an owner, the thread's active window stands in for the
    // main window, so that new dialogs are owned by the window in front. It can be null, and the
    // result is S_OK even then.
    if (m_modalWithoutOwner) {
        *window = ::GetActiveWindow();
        return S_OK;
    }
    TWindow* main = m_application->GetMainWindow();
    *window = main ? main->GetHandle() : nullptr;
    return *window ? S_OK : E_FAIL;
}

HRESULT QuonApplication::GetMDIClient(HWND* window)
{
    if (!m_application || !window)
        return E_FAIL;
    // A main window that is not an MDI frame gives a null client and E_FAIL.
    auto* frame = dynamic_cast<TMDIFrame*>(m_application->GetMainWindow());
    TMDIClient* client = frame ? frame->GetMDIClient() : nullptr;
    *window = client ? client->GetHandle() : nullptr;
    return *window ? S_OK : E_FAIL;
}

HRESULT QuonApplication::GetObjectFactory(IObjectFactory** factory)
{
    // The pointer is passed on as the framework function returns it; unlike GiveCounted, no
    // reference is added here.
    if (!factory)
        return E_POINTER;
    *factory = ::GetObjectFactory();
    return S_OK;
}

HRESULT QuonApplication::GetDynamicIdFactory(IDynamicIdFactory** factory)
{
    if (!factory)
        return E_POINTER;
    *factory = ::GetDynamicIdFactory();
    return S_OK;
}

HRESULT QuonApplication::GetDocManager(IDocManager** manager)
{
    TDocManager* owl = m_application ? m_application->GetDocManager() : nullptr;
    // The interface is found by a cast across the manager's class. With no application, no manager
    // or a manager without the interface, the caller gets null with S_OK.
    return GiveCounted(dynamic_cast<IDocManager*>(owl), manager);
}

HRESULT QuonApplication::Reserved13(IUnknown** object)
{
    if (object)
        *object = nullptr;
    return E_NOTIMPL;
}

HRESULT QuonApplication::GetExtensionManager(IExtensionManager** manager)
{
    return GiveCounted(m_extensionManager.get(), manager);
}

HRESULT QuonApplication::EnumConfigInfos(IQuonConfigDialog* collector)
{
    if (!collector)
        return E_POINTER;
    // The collector receives newly made sections, not the list in m_sections, so sections that
    // came in through AddConfigInfo are not passed on here.
    collector->AddConfigInfo(AdoptSection(new SystemConfig));
    collector->AddConfigInfo(AdoptSection(new ApplicationConfig(m_versions)));
    Kel::COMPtr<IQuonConfigInfo> extensions;
    if (m_extensionManager &&
        SUCCEEDED(m_extensionManager->QueryInterface(IQuonConfigInfo::iid, extensions.ClearForOutputVoid())))
        collector->AddConfigInfo(extensions);
    return S_OK;
}

HRESULT QuonApplication::GetUserSettings(IXMLSettings** settings)
{
    if (!settings)
        return E_POINTER;
    // Created at the first request and shared from then on, so that every caller changes the same
    // settings and the destructor has one object to flush.
    if (!m_userSettings)
        m_userSettings.Attach(CreateUserSettings());
    return GiveCounted(m_userSettings.get(), settings);
}

HRESULT QuonApplication::Reserved17(IUnknown*) { return E_NOTIMPL; }

HRESULT QuonApplication::GetPrinter(IQuonPrinter** printer)
{
    if (!printer)
        return E_POINTER;
    GiveCounted(m_printer.get(), printer);
    // GiveCounted reports success for a null printer, so its result is dropped and the printer
    // itself decides.
    return m_printer ? S_OK : E_FAIL;
}

// Worked out anew for each request, because the window depends on the modal state of the moment.
HelpBooks::Place QuonApplication::HelpPlace()
{
    HelpBooks::Place place;
    GetAppFolder(place.appFolder.BStrOutArg());
    place.language = m_application ? m_application->GetLangId() : kNeutralLanguage;
    if (FAILED(GetMainWindow(&place.window)))
        place.window = nullptr;
    return place;
}

HRESULT QuonApplication::ShowHelp(IAutoKelString* topic)
{
    return Kel::GuardedCall([&] { return m_help.ShowHelp(topic, HelpPlace()); });
}

HRESULT QuonApplication::AddHelpFile(IAutoKelString* fileName, IAutoKelString* title)
{
    m_help.AddHelpFile(Kel::String(fileName), Kel::String(title));
    return S_OK;
}

HRESULT QuonApplication::SelectHelpLanguages()
{
    return Kel::GuardedCall([&] {
        HWND owner = nullptr;
        if (FAILED(GetMainWindow(&owner)))
            owner = nullptr;
        Kel::COMPtr<IXMLSettings> user;
        GetUserSettings(user.ClearForOutput());
        TWindow* parent = TWindow::FromHandle(owner);
        SelectHelpLangsDlg dialog(parent, m_help, user, HelpPlace().appFolder);
        // The dialog's result is not passed on: cancelling it gives S_OK as well.
        dialog.Execute();
        return S_OK;
    });
}

HRESULT QuonApplication::WriteConfigurationDescription(IAutoKelString** description)
{
    // The text follows the order of m_sections, which AddConfigInfo keeps sorted by tab.
    return Kel::GuardedCall([&] { return Kel::HandOutText(ConfigurationDescription(m_sections), description); });
}

HRESULT QuonApplication::GetBusy(VARIANT_BOOL* busy)
{
    if (!busy)
        return E_FAIL;
    *busy = m_busy ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT QuonApplication::SetBusy(VARIANT_BOOL busy)
{
    // Any value other than 0 counts as busy, and GetBusy gives it back as VARIANT_TRUE: setting 1
    // reads as -1.
    m_busy = busy != 0;
    return S_OK;
}

HRESULT QuonApplication::AddConfigInfo(IQuonConfigInfo* section)
{
    if (!section)
        return E_POINTER;
    // With tabs 0, 10, 10 and 20 in the list, a new section of tab 10 goes in just before the 20.
    // The stored sections are asked for their tabs again at each search, so a section must keep
    // its tab unchanged while it is listed, or the order the search relies on breaks.
    const LONG tab = TabOf(section);
    // After every section of the same position: equal positions keep the order they came in.
    auto at = std::upper_bound(m_sections.begin(), m_sections.end(), tab,
                               [](LONG value, const Kel::COMPtr<IQuonConfigInfo>& other) { return value < TabOf(other); });
    m_sections.insert(at, Kel::COMPtr<IQuonConfigInfo>(section));
    return S_OK;
}

HRESULT QuonApplication::IsSampling(VARIANT_BOOL* sampling)
{
    if (!sampling)
        return E_POINTER;
    // When there is no access to the units, the answer is that nothing is sampling.
    UnitsAccess* units = GetUnitsAccess();
    *sampling = units && units->IsAnyUnitSampling() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT QuonApplication::GetConfigInfoText(IAutoKelString* sectionName, IAutoKelString** text)
{
    return ConfigInfoText(m_sections, Kel::String(sectionName), text);
}

HRESULT QuonApplication::GetLanguageId(LANGID* language)
{
    if (!language)
        return E_POINTER;
    // Asks the global application object rather than m_application, so the answer does not depend
    // on what Initialise was given.
    if (TApplication* application = GetApplicationObject())
        *language = application->GetLangId();
    else
        *language = kNeutralLanguage;
    return S_OK;
}

HRESULT QuonApplication::GetAppSettings(IXMLSettings** settings)
{
    if (!settings)
        return E_POINTER;
    // Created at the first request, like the user settings, but the destructor releases it without
    // a flush.
    if (!m_appSettings)
        m_appSettings.Attach(CreateAppSettings());
    return GiveCounted(m_appSettings.get(), settings);
}

HRESULT QuonApplication::ShowMessageBox(HWND owner, IAutoKelString* text, IAutoKelString* caption, UINT style,
                                        TQuonId boxId, LONG* result, LONG reserved1, LONG* handled, LONG reserved2)
{
    // Observers work on local copies, so they can read and write both values even when the caller
    // passed null for them.
    LONG answer = result ? *result : 0;
    LONG handledValue = handled ? *handled : 0;
    MessageBoxEventData data{owner, text, caption, style, boxId, &answer, reserved1, &handledValue, reserved2};
    NotifyObservers(Quon::kMessageBoxEvent, &data);
    if (handled)
        *handled = handledValue;
    if (result)
        *result = answer;
    // A negative handled value means that an observer has dealt with the box. If it set the answer
    // to IDNO and handled to -1, the caller gets IDNO and no box appears; with 0 or more the box
    // is shown and the button pressed replaces the answer.
    if (handledValue < 0)
        return S_OK;
    // The owner is the window given, else the thread's active window, else the main window; if all
    // are missing the box has no owner.
    HWND boxOwner = owner ? owner : ::GetActiveWindow();
    if (!boxOwner && FAILED(GetMainWindow(&boxOwner)))
        boxOwner = nullptr;
    const Kel::String textValue(text), captionValue(caption);
    const int pressed = ::MessageBoxEx(boxOwner, textValue.c_str(), captionValue.c_str(), style, kNeutralLanguage);
    if (result)
        *result = pressed;
    return S_OK;
}

HRESULT QuonApplication::BeginModalState(HWND owner)
{
    // Without an owner the frame stays enabled; the flag merely changes which window GetMainWindow
    // reports.
    if (!owner) {
        m_modalWithoutOwner = true;
        return S_OK;
    }
    KymarMDIFrame* frame = GetKymarMDIFrame();
    if (!frame || !frame->GetHandle())
        return S_OK;
    frame->SetModalWindow(owner);
    // A frame that is already disabled, for example by an outer modal dialog, needs no second
    // disabling, so its popups are disabled instead.
    if (frame->IsWindowEnabled())
        frame->EnableWindow(false);
    else
        frame->EnablePopups(false);
    return S_OK;
}

HRESULT QuonApplication::EndModalState()
{
    // The state without an owner is ended first. It is a flag and not a count, so one call ends it
    // however often it was begun.
    if (m_modalWithoutOwner) {
        m_modalWithoutOwner = false;
        return S_OK;
    }
    KymarMDIFrame* frame = GetKymarMDIFrame();
    // The recorded modal window shows that BeginModalState took the frame; without one, an
    // unmatched call leaves the frame as it is.
    if (frame && frame->GetModalWindow()) {
        frame->SetModalWindow(nullptr);
        frame->EnableWindow(true);
    }
    return S_OK;
}

HRESULT QuonApplication::GetUnitLibrary(LONG, IUnitLibrary** library)
{
    if (!library)
        return E_FAIL;
    GiveCounted(m_unitLibrary.get(), library);
    // As with the printer, a missing library gives null and E_FAIL. The number in the first
    // parameter is not used.
    return m_unitLibrary ? S_OK : E_FAIL;
}

// ---- KymarCOMApp

KymarCOMApp::KymarCOMApp(TApplication* application, Uninitialised) : m_application(application)
{
    // Passing this object as the outer one makes the two a single COM object to callers. The inner
    // object's own IUnknown is kept apart, because under aggregation its other interfaces delegate
    // to the outer object and cannot control the inner lifetime.
    m_inner = new QuonApplication(this);
    m_innerUnknown = m_inner->InnerUnknown();
    m_innerUnknown->AddRef();
}

KymarCOMApp::KymarCOMApp(TApplication* application) : KymarCOMApp(application, Uninitialised{})
{
    // Runs after the delegated constructor has set m_innerUnknown, so interface requests made
    // during initialisation can already be forwarded.
    m_inner->Initialise(application);
}

KymarCOMApp* KymarCOMApp::CreateUninitialised(TApplication* application)
{
    // The caller must initialise the inner object before using its services.
    return new KymarCOMApp(application, Uninitialised{});
}

KymarCOMApp::~KymarCOMApp() = default;

HRESULT KymarCOMApp::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // COM requires one IUnknown pointer per object, so the outer object answers for it and does
    // not forward the request. It also keeps the configuration source for itself, so that its own
    // EnumConfigInfos is the one reached.
    if (riid == IUnknown::iid || riid == IConfigInfoSource::iid) {
        *object = static_cast<IConfigInfoSource*>(this);
        AddRef();
        return S_OK;
    }
    return m_innerUnknown->QueryInterface(riid, object);
}

ULONG KymarCOMApp::Release()
{
    const ULONG left = --m_count;
    if (left != 0)
        return left;
    // The inner object's destruction may call back through the outer object: the guard
    // count keeps it from reaching 0 twice.
    m_count = kReleasingCount;
    IUnknown* inner = std::exchange(m_innerUnknown, nullptr);
    // Balances the constructor's AddRef. The inner object goes before the delete below, so its
    // teardown still has a living outer object to call.
    inner->Release();
    delete this;
    return 0;
}

HRESULT KymarCOMApp::Reserved3(IUnknown*) { return E_NOTIMPL; }

HRESULT KymarCOMApp::EnumConfigInfos(IQuonConfigDialog* collector)
{
    if (!collector)
        return E_POINTER;
    // The inner object's sections come first, then those of the host report.
    m_inner->EnumConfigInfos(collector);
    for (const Kel::COMPtr<IQuonConfigInfo>& section : HostReportSections())
        collector->AddConfigInfo(section);
    return S_OK;
}

IUnknown* CreateApplicationObject(IUnknown* outer, TApplication* application)
{
    auto* inner = new QuonApplication(outer);
    inner->Initialise(application);
    IUnknown* unknown = inner->InnerUnknown();
    // This reference belongs to the caller. What is returned is the inner object's own IUnknown,
    // through which an aggregating outer object holds it and forwards interface requests.
    unknown->AddRef();
    return unknown;
}
