/*
 * Takes one extension module from its file to a running extension, or to a refusal with a reason
 * for the log and a text for the user. Install first judges the module by its version resource
 * alone, and only then loads the library and calls its exported entry points. Failures travel as
 * XExtensionError to Install, which records them through Refuse. PostLoad is a separate, later
 * step with its own handling of failure. The extension object, the module handle and the factory's
 * index are shared by these steps, and Unload gives them up in a fixed order.
 */
#include "app/shell/ExtensionEntry.h"

#include <exception>
#include <initializer_list>

#include "app/shell/ExtensionErrors.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/Versions.h"
#include "base/bootlog/BootLog.h"
#include "base/text/FormatStream.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/ModuleVersion.h"
#include "platform/kernel/Path.h"

using namespace Shell;

namespace {

// The module ids that the application does not support are even.
constexpr uint32_t kSupportedIdBit = 1;
// Internal versions carry the major number in the upper 16 bits: 0x00050003 is major 5, minor 3.
constexpr uint32_t kMajorShift = 16;

constexpr char16_t kReasonUnreadable[] = u"Error reading extension version resource";
constexpr char16_t kReasonDuplicate[] = u"Duplicate functionality";
constexpr char16_t kReasonNotSupported[] = u"Not supported by application";
constexpr char16_t kReasonLaterApp[] = u"Requires later app version";
constexpr char16_t kReasonIncompatible[] = u"Incompatible internal interface versions";
constexpr char16_t kReasonRegisterObjects[] = u"Register class objects failed";
constexpr char16_t kReasonCreateClass[] = u"Create Class Object failed";
constexpr char16_t kReasonAttach[] = u"Extension Attach failed";
constexpr char16_t kReasonInstall[] = u"Extension Install failed";
constexpr char16_t kReasonRegisterClasses[] = u"Register classes failed";
constexpr char16_t kReasonPostLoad[] = u"Register class objects after loading failed";

// Modules refused below a version, whatever their internal version says.
struct VersionMapEntry {
    GUID extensionClsid;
    // The low half comes before the high half here, the reverse of IsOlderVersion's parameters.
    uint32_t versionLS;
    uint32_t versionMS;
    uint32_t action;
};
constexpr uint32_t kActionRefuse = 2;
// This entry refuses file versions below 1.0.1: 0x00010000 gives major 1 and minor 0, and the
// upper half of 0x00010201 gives release 1. Its lower half is not compared.
constexpr VersionMapEntry kVersionMap[] = {
    {MakeGuid("499636F8-F20B-497F-8E62-6CFB9425B4F2"), 0x00010201, 0x00010000, kActionRefuse},
};

// Major, minor and release in that order; stage and stage number take no part.
bool IsOlderVersion(uint32_t aMS, uint32_t aLS, uint32_t bMS, uint32_t bLS)
{
    const uint16_t a[] = {uint16_t(aMS >> 16), uint16_t(aMS), uint16_t(aLS >> 16)};
    const uint16_t b[] = {uint16_t(bMS >> 16), uint16_t(bMS), uint16_t(bLS >> 16)};
    // The first part that differs decides: 1.2.9 is older than 1.3.0 because 2 < 3, and the
    // releases are not reached. Equal versions are not older, so a minimum version itself is
    // accepted.
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

Kel::String Format(UINT id, std::initializer_list<Kel::String> arguments)
{
    Kel::OFormatStringStream text(ShellText(id));
    for (const Kel::String& argument : arguments)
        text << argument;
    return text.str();
}

Kel::String Joined(Kel::String first, const char16_t* separator, const Kel::String& second)
{
    first += separator;
    first += second;
    return first;
}

void Log(std::initializer_list<std::u16string_view> parts)
{
    std::u16string line;
    for (std::u16string_view part : parts)
        line += part;
    BootLogLine(line);
}

void LogLastError()
{
    Kel::String text = Kel::SystemMessage(HRESULT_FROM_WIN32(GetLastError()));
    // The view points into text, which must stay alive until the line is logged. System messages
    // usually end in a line break, which is cut so that the log entry stays on one line.
    std::u16string_view message = text.View();
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n'))
        message.remove_suffix(1);
    Log({u"Last error was: ", message});
}

// Cuts the folder and the last extension only: "C:\Ext\Scope.v2.dll" gives "Scope.v2". A name
// whose only dot comes first, such as ".dll", is kept whole.
Kel::String FileTitle(const Kel::String& path)
{
    std::u16string_view name = path.View();
    if (size_t slash = name.find_last_of(u"\\/"); slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    if (size_t dot = name.find_last_of(u'.'); dot != std::u16string_view::npos && dot != 0)
        name = name.substr(0, dot);
    return Kel::String(name);
}

// Reads leading digits after blanks: " 42b" gives 42, and a text that starts with anything else, a
// sign included, gives 0.
uint32_t ParseUnsigned(std::u16string_view text)
{
    uint32_t value = 0;
    size_t at = 0;
    while (at < text.size() && text[at] == u' ')
        ++at;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = value * 10 + static_cast<uint32_t>(text[at] - u'0');
    return value;
}

// A module's entry point: an exception out of it refuses the module, as a failing result does.
template <typename Call>
void CallModule(const char16_t* reason, Call&& call)
{
    // Install and PostLoad catch XExtensionError alone, so any other exception from a module has
    // to be turned into one here or it would escape them. For a std::exception the logged reason
    // carries its text, while the user sees the plain reason.
    try {
        call();
    } catch (const XExtensionError&) {
        throw;
    } catch (const std::exception& error) {
        throw XExtensionError(Joined(Kel::String(reason), u": ", Kel::String(error.what())), Kel::String(reason));
    } catch (...) {
        throw XExtensionError(Kel::String(reason));
    }
}

void Require(HRESULT result, const char16_t* reason)
{
    if (FAILED(result))
        throw XExtensionError(Kel::String(reason));
}

// Makes the host the current module again however the load ends.
class ModuleBracket {
public:
    // Begin and end are paired by the object's lifetime, so an exception during the load cannot
    // leave the module current. Without a factory the bracket does nothing.
    ModuleBracket(IObjectFactory* factory, const Kel::String& name) : m_factory(factory)
    {
        if (m_factory)
            m_factory->BeginExtension(name.Interface());
    }
    ~ModuleBracket()
    {
        if (m_factory)
            m_factory->EndExtension();
    }
    ModuleBracket(const ModuleBracket&) = delete;
    ModuleBracket& operator=(const ModuleBracket&) = delete;

    // The index the factory gave the module: the last of its names.
    std::optional<ULONG> Index() const
    {
        if (!m_factory)
            return std::nullopt;
        ULONG count = 0;
        // Counts by asking for names until the factory fails; each name handed out must be
        // released. Three names give index 2, and no names give no index.
        for (IAutoKelString* name = nullptr; SUCCEEDED(m_factory->GetExtensionName(count, &name)); ++count)
            name->Release();
        return count ? std::optional<ULONG>(count - 1) : std::nullopt;
    }

private:
    IObjectFactory* m_factory;
};

} // namespace

ExtensionEntry::ExtensionEntry(const ExtensionDirectory& directory, IQuonApplication* application,
                               IObjectFactory* factory, const Kel::String& path, bool standard)
    : m_directory(directory), m_application(application), m_factory(factory), m_path(path), m_standard(standard)
{
}

ExtensionEntry::~ExtensionEntry()
{
    Unload();
    m_versionInfo.reset();
}

Kel::String ExtensionEntry::ProductName() const
{
    Kel::String name;
    if (m_application)
        m_application->GetProductName(name.BStrOutArg());
    return name;
}

Kel::String ExtensionEntry::CompanyName() const
{
    Kel::String name;
    if (m_application)
        m_application->GetCompanyName(name.BStrOutArg());
    return name;
}

// A refused module gives false and not an exception; the entry stays, with its state, reason and
// text set by Refuse.
bool ExtensionEntry::Install(uint32_t internalVersionHigh, uint32_t internalVersionLow)
{
    Log({u"Start Install: ", m_path.View()});
    try {
        CheckCompatibility(internalVersionHigh, internalVersionLow);
        // The view refers to a temporary string that lives until the end of this statement, and so
        // through the Log call.
        Log({u"File Version: ", HasFileVersion() ? ExtensionVersionText(m_fileVersionMS, m_fileVersionLS).View()
                                                  : std::u16string_view()});
        Load();
        Log({u"End Install: Success"});
        return true;
    } catch (const XExtensionError& error) {
        Refuse(error);
        Log({u"End Install: Failed"});
        return false;
    }
}

void ExtensionEntry::Refuse(const XExtensionError& error)
{
    m_state = State::Refused;
    m_refusalReason = error.Reason();
    // A refusal without a text of its own gets the general one, which needs only m_name.
    m_errorText = error.UserMessage().IsEmpty() ? Format(kIdsExtensionSeriousError, {m_name}) : error.UserMessage();
    Log({u"Error loading extension: ", error.Reason().View()});
}

void ExtensionEntry::ReadVersionResource()
{
    // Set before anything can fail, because the refusal texts name the module.
    m_name = FileTitle(m_path);
    kernel::VersionTable table;
    // An unreadable file throws at once. A missing or empty table leaves m_versionInfo unset,
    // which ends in XResource at the first required string below.
    switch (kernel::ReadModuleVersionTable(m_path.View(), table)) {
    case kernel::ModuleTableRead::Unreadable:
        Log({u"Cannot read version resource for ", m_path.View()});
        LogLastError();
        throw XExtensionError(Kel::String(kReasonUnreadable));
    case kernel::ModuleTableRead::NoTable:
        break;
    case kernel::ModuleTableRead::Found:
        if (!table.Empty())
            m_versionInfo = std::move(table);
        break;
    }
    if (!m_versionInfo) {
        Log({u"Version buffer empty for: ", m_path.View()});
    } else {
        // A table without a product version asks for no particular program.
        DWORD high = 0, low = 0;
        // With 0 here the later-application check in CheckCompatibility passes, since no unsigned
        // version is below 0.
        m_productVersionMS = m_productVersionLS = 0;
        if (m_versionInfo->GetProductVersion(high, low)) {
            m_productVersionMS = high;
            m_productVersionLS = low;
        }
        if (m_versionInfo->GetFileVersion(high, low)) {
            m_fileVersionMS = high;
            m_fileVersionLS = low;
        }
    }
    Kel::String internalVersion;
    try {
        internalVersion = ReadVersionString(kernel::kVersionInternalVersion);
    } catch (const XResource&) {
        Log({u"Check the translation database (.edb) has not been corrupted."});
        throw;
    }
    const InternalVersion parsed = ParseInternalVersion(internalVersion.View());
    m_internalVersionHigh = parsed.majorMinor;
    m_internalVersionLow = parsed.build;
    // A text that is no GUID names no module: it is read as a damaged table.
    const Kel::String clsid = ReadVersionString(kernel::kVersionExtensionClsid);
    if (FAILED(CLSIDFromString(clsid.c_str(), &m_extensionClsid))) {
        m_extensionClsid = GUID_NULL;
        throw XResource(Kel::String(kernel::kVersionExtensionClsid), m_path);
    }
    // Optional: absent or empty means 0, and its absence is no fault worth a log line.
    std::u16string internalId;
    // m_versionInfo is set by now: without a table, the required strings above would already have
    // thrown.
    m_internalId = m_versionInfo->Query(kernel::kVersionInternalId, internalId) ? ParseUnsigned(internalId) : 0;
}

Kel::String ExtensionEntry::ReadVersionString(std::u16string_view key)
{
    std::u16string value;
    if (m_versionInfo && m_versionInfo->Query(key, value))
        return Kel::String(std::u16string_view(value));
    if (m_versionInfo)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    Log({u"Cannot read resource string '", key, u"' from '", m_path.View(),
         u"', it has no version resource or is corrupt"});
    LogLastError();
    throw XResource(Kel::String(key), m_path);
}

void ExtensionEntry::CheckCompatibility(uint32_t internalVersionHigh, uint32_t)
{
    // Whatever goes wrong while reading becomes one refusal with a text for the user, replacing
    // the XResource or the bare reason thrown inside.
    try {
        ReadVersionResource();
    } catch (...) {
        throw XExtensionError(Kel::String(kReasonUnreadable), Format(kIdsExtensionUnreadable, {m_name, ProductName()}));
    }
    const Kel::String product = ProductName();
    const Kel::String company = CompanyName();
    if (const ExtensionEntry* installed = m_directory.FindExtension(m_extensionClsid))
        throw XExtensionError(Kel::String(kReasonDuplicate), Format(kIdsExtensionDuplicate, {m_name, installed->Name()}));
    // An id of 6 is refused and 7 is accepted; 0 means that the module gave none and passes.
    if (m_internalId != 0 && (m_internalId & kSupportedIdBit) == 0)
        throw XExtensionError(Kel::String(kReasonNotSupported), Format(kIdsExtensionSeriousError, {m_name}));
    // Only major and minor are compared: a module made for 3.2.5 passes in application 3.2.1. The
    // lower half serves the message alone.
    if (m_directory.AppFileVersionMS() < m_productVersionMS) {
        const Kel::String needed = ExtensionVersionText(m_productVersionMS, m_productVersionLS);
        throw XExtensionError(Kel::String(kReasonLaterApp),
                              Joined(Format(kIdsExtensionNeedsLaterApp, {m_name, needed, product}), u"\n",
                                     Format(kIdsUpdateHint, {product, company})));
    }
    // The host must be at least as new as the module within a major version: host 5.2 refuses a
    // module of 5.3 but takes one of 5.1.
    if (internalVersionHigh < m_internalVersionHigh)
        throw XExtensionError(Kel::String(kReasonIncompatible),
                              Joined(Format(kIdsExtensionNeedsNewerApp, {m_name, product}), u"\n",
                                     Format(kIdsUpdateHint, {product, company})));
    // The check above has ruled out an older host, so a difference here means that the host's
    // major number is higher, as with host 6.0 and module 5.9. The update hint therefore names the
    // module and not the application.
    if ((internalVersionHigh >> kMajorShift) != (m_internalVersionHigh >> kMajorShift))
        throw XExtensionError(Kel::String(kReasonIncompatible),
                              Joined(Format(kIdsExtensionIncompatible, {m_name, product, m_name}), u"\n",
                                     Format(kIdsUpdateHint, {m_name, company})));
    for (const VersionMapEntry& entry : kVersionMap) {
        if (entry.extensionClsid != m_extensionClsid)
            continue;
        if (entry.action == kActionRefuse &&
            IsOlderVersion(m_fileVersionMS, m_fileVersionLS, entry.versionMS, entry.versionLS))
            throw XExtensionError(Kel::String(kReasonNotSupported),
                                  Joined(Format(kIdsExtensionIncompatible, {m_name, product, m_name}), u" \r\n",
                                         Format(kIdsUpdateHint, {m_name, company})));
        break;
    }
}

void ExtensionEntry::Load()
{
    // Declared outside the try block, so the clean-up in the handler still runs before
    // EndExtension.
    ModuleBracket bracket(m_factory, m_name);
    // Taken right after the bracket begins, while this module's name is the last in the factory;
    // revoking its class objects later depends on it.
    m_extensionIndex = bracket.Index();
    try {
        m_module.Reset();
        m_module = comrt::Library::Load(kernel::NativePathBytes(m_path.View()).c_str());
        // Reason and message empty: the user is told of a serious error.
        if (!m_module)
            throw XExtensionError(Kel::String(), Kel::String());
        CallEntryPoints();
        // A module may succeed without an extension object, for example when it only registers
        // classes; it then counts as loaded but not running.
        m_state = m_extension ? State::Running : State::Loaded;
    } catch (const XExtensionError&) {
        // A module that failed keeps nothing registered and nothing loaded.
        Unload();
        throw;
    }
}

// Each export is optional, and a missing one is skipped. The order is fixed: class objects, then
// the extension object with Attach before Install, then the classes. The first failure throws and
// leaves the undoing to Load.
void ExtensionEntry::CallEntryPoints()
{
    if (auto registerObjects = reinterpret_cast<RegisterClassObjects2Function>(m_module.Export(kRegisterClassObjects2Export)))
        CallModule(kReasonRegisterObjects, [&] { registerObjects(m_application); });

    if (auto getClass = reinterpret_cast<GetQuonExtensionClassFunction>(m_module.Export(kGetQuonExtensionClassExport))) {
        Kel::COMPtr<IQuonExtensionClass> classObject;
        CallModule(kReasonCreateClass, [&] { getClass(classObject.ClearForOutput()); });
        if (classObject) {
            HRESULT result = S_OK;
            CallModule(kReasonCreateClass,
                       [&] { result = classObject->CreateExtension(m_application, m_extension.ClearForOutput()); });
            // A success code without an object still counts as a failure, as Attach would
            // otherwise be called on null.
            if (!m_extension)
                result = E_FAIL;
            Require(result, kReasonCreateClass);
            CallModule(kReasonAttach, [&] { result = m_extension->Attach(m_application); });
            Require(result, kReasonAttach);
            CallModule(kReasonInstall, [&] { result = m_extension->Install(); });
            Require(result, kReasonInstall);
        }
    }

    if (auto registerClasses = reinterpret_cast<RegisterClassesFunction>(m_module.Export(kRegisterClassesExport))) {
        HRESULT result = S_OK;
        CallModule(kReasonRegisterClasses, [&] { result = registerClasses(); });
        Require(result, kReasonRegisterClasses);
    }
}

void ExtensionEntry::PostLoad()
{
    // Standard modules take no part, and an entry refused during Install has no module left to
    // ask.
    if (m_standard || !m_module)
        return;
    auto postLoad = reinterpret_cast<RegisterClassObjectsPostLoadFunction>(
        m_module.Export(kRegisterClassObjectsPostLoadExport));
    if (!postLoad)
        return;
    try {
        CallModule(kReasonPostLoad, [&] { postLoad(m_application); });
    } catch (const XExtensionError& error) {
        Log({u"Post Load: ", m_path.View()});
        Refuse(error);
        // What it registered while it loaded goes; what it registered just now cannot be
        // told from the host's own, so its code stays mapped until the entry goes.
        m_extension.Release();
        if (m_factory && m_extensionIndex)
            m_factory->RevokeExtensionClassObjects(*m_extensionIndex);
    }
}

// The order matters: the extension object and the class objects run code inside the module, so
// both go before the library is unmapped. Testing m_module keeps a repeated call, such as the
// destructor's after a failed Load, from revoking by an index whose module is gone.
void ExtensionEntry::Unload()
{
    m_extension.Release();
    if (m_factory && m_extensionIndex && m_module)
        m_factory->RevokeExtensionClassObjects(*m_extensionIndex);
    m_module.Reset();
}
