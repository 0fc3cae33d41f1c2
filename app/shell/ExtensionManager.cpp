/*
 * Takes module files by path or pattern, wraps each in an ExtensionEntry that checks and loads
 * itself, and keeps the entry in one list sorted by name, also when it was refused. That list
 * serves the CLSID lookup, the enumeration, the text report and the post-load step. At start-up
 * control runs from InstallStartupExtensions through InstallExtensions and InstallExtension for
 * each folder in turn. PostLoadExtensions must come last, since it reaches only the entries
 * already in the list.
 */
#include "app/shell/ExtensionManager.h"
#include "base/string/KelString.h"

#include <algorithm>
#include <string>

#include "app/shell/ExtensionInfo.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/Versions.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "platform/com/Enumerator.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/Path.h"

using namespace Shell;

namespace {

using InfoEnumerator = Enumerator<IEnumExtensionInfo, Kel::COMPtr<IExtensionInfo>, InterfaceCopy<IExtensionInfo>>;

constexpr char16_t kLineEnd[] = u"\r\n";
// What a system file must carry: internal version 5.0.
constexpr ULONG kSystemFileInternalVersion = 0x00050000;

// One folder pattern of the start-up, relative to the application folder.
struct StartupFolder {
    const char16_t* pattern;
    // True offers the application's own internal version and build; false offers
    // kSystemFileInternalVersion with build 0.
    bool offersOwnVersion;
    bool standard;
};
// Order matters: folders are installed from top to bottom, and the start-up code picks out the
// second row by its index to log the start of the extension stage.
constexpr StartupFolder kStartupFolders[] = {
    {u"Essential Files\\*.kelsys", false, true},
    {u"Essential Files\\Standard Extensions\\*.kyxmod", true, true},
    {u"Extensions\\*.kyxmod", true, false},
    {u"Modules\\*.kyxmod", true, false},
};

// The first text in parentheses goes, with them; an unclosed one cuts the line.
void RemoveParenthesised(std::u16string& line)
{
    const size_t open = line.find(u'(');
    if (open == std::u16string::npos)
        return;
    const size_t close = line.find(u')', open);
    // The count includes both parentheses: in "Tool (beta) X" open is 5 and close is 10, so 6
    // characters go and both spaces around them stay.
    line.erase(open, close == std::u16string::npos ? std::u16string::npos : close - open + 1);
}

} // namespace

ExtensionManager::ExtensionManager(IQuonApplication* application) : m_application(application)
{
    if (!m_application)
        return;
    // The members take these values only when the call succeeds; otherwise, as with a null
    // application, they stay kUnknownVersion.
    ULONG high = ExtensionEntry::kUnknownVersion, low = ExtensionEntry::kUnknownVersion;
    if (SUCCEEDED(m_application->GetFileVersion(&high, &low))) {
        m_fileVersionMS = high;
        m_fileVersionLS = low;
    }
    m_application->GetObjectFactory(&m_factory);
}

ExtensionManager::~ExtensionManager()
{
    // Last loaded, first unloaded: a module may rely on those loaded before it.
    while (!m_entries.empty())
        m_entries.pop_back();
}

const ExtensionEntry* ExtensionManager::FindExtension(REFGUID clsid) const
{
    // Entries start with GUID_NULL as their CLSID, so without this test a null GUID would match
    // the first entry that has none.
    if (clsid == GUID_NULL)
        return nullptr;
    for (const auto& entry : m_entries)
        if (entry->ExtensionClsid() == clsid)
            return entry.get();
    return nullptr;
}

void ExtensionManager::Insert(std::unique_ptr<ExtensionEntry> entry)
{
    // The search looks for the first name greater than the new one: adding a second B to A, B, C
    // gives position 2, behind the existing B. The list must already be sorted by the same
    // comparison.
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                               [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    m_entries.insert(at, std::move(entry));
}

HRESULT ExtensionManager::EnumExtensions(IEnumExtensionInfo** entries)
{
    if (!entries)
        return E_POINTER;
    *entries = nullptr;
    // Each entry is copied into its own ExtensionInfo, in list order, so the enumerator shows the
    // state at this moment and modules installed later are absent from it.
    return Kel::GuardedCall([&] {
        InfoEnumerator::Items items;
        items.reserve(m_entries.size());
        for (const auto& entry : m_entries) {
            Kel::COMPtr<IExtensionInfo> info;
            info.Attach(new ExtensionInfo(*entry));
            items.push_back(info);
        }
        *entries = InfoEnumerator::Create(std::move(items));
        return *entries ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT ExtensionManager::Reserved2(IUnknown*) { return E_NOTIMPL; }
HRESULT ExtensionManager::Reserved3(IUnknown*) { return E_FAIL; }

HRESULT ExtensionManager::SetOption(VARIANT_BOOL option)
{
    // Any nonzero value counts as true, not just VARIANT_TRUE.
    m_option = option != VARIANT_FALSE;
    return S_OK;
}

HRESULT ExtensionManager::Reserved5(IUnknown*, IUnknown*) { return S_OK; }
HRESULT ExtensionManager::Reserved8() { return S_OK; }

HRESULT ExtensionManager::InstallExtension(LPCWSTR path, ULONG internalVersionHigh, ULONG internalVersionLow,
                                           VARIANT_BOOL standard)
{
    if (!path)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const ExtensionDirectory& directory = *this;
        auto entry = std::make_unique<ExtensionEntry>(directory, m_application, m_factory, Kel::String(path),
                                                      standard != VARIANT_FALSE);
        // The result is not used: a refused module is listed too, with its error text, and the
        // call still returns S_OK. The entry joins the list only after Install, so a FindExtension
        // call made during the checks sees earlier modules but not this one.
        entry->Install(internalVersionHigh, internalVersionLow);
        Insert(std::move(entry));
        return S_OK;
    });
}

HRESULT ExtensionManager::InstallExtensions(LPCWSTR pattern, ULONG internalVersionHigh, ULONG internalVersionLow,
                                            VARIANT_BOOL standard)
{
    if (!pattern)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        // Paths are kept in the file system's spelling, whatever the pattern's separators.
        const std::u16string text = kernel::ToNativePath(pattern);
        const size_t separator = text.rfind(u'/');
        const std::u16string folder = separator == std::u16string::npos ? std::u16string() : text.substr(0, separator + 1);
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern, &found);
        // A missing folder or a pattern without matches is no error, so optional folders need no
        // test beforehand.
        if (find == INVALID_HANDLE_VALUE)
            return S_OK;
        do {
            // Folders, pipes and devices are no modules; opening a pipe would wait forever.
            if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
                continue;
            const std::u16string path = folder + found.cFileName;
            // The result is ignored, so one failing file does not stop the rest of the folder.
            InstallExtension(path.c_str(), internalVersionHigh, internalVersionLow, standard);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return S_OK;
    });
}

HRESULT ExtensionManager::PostLoadExtensions()
{
    return Kel::GuardedCall([&] {
        for (const auto& entry : m_entries)
            entry->PostLoad();
        return S_OK;
    });
}

HRESULT ExtensionManager::GetName(IAutoKelString** name) { return Kel::HandOutText(ShellText(kIdsExtensions), name); }

HRESULT ExtensionManager::GetTab(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = kReportPosition;
    return S_OK;
}

// Builds name, tab, version, tab, disabled mark. Both tabs are written even when a field is empty,
// which keeps the columns in place.
Kel::String ExtensionManager::ReportLine(const ExtensionEntry& entry) const
{
    std::u16string line(entry.Name().View());
    line += u'\t';
    if (entry.HasFileVersion())
        line += ExtensionVersionText(entry.FileVersionMS(), entry.FileVersionLS()).View();
    line += u'\t';
    if (entry.IsDisabled())
        line += ShellText(kIdsDisabled).View();
    // Must run before the line end is added: an unclosed parenthesis cuts everything after it, and
    // would take the line end along.
    RemoveParenthesised(line);
    line += kLineEnd;
    return Kel::String(std::u16string_view(line));
}

HRESULT ExtensionManager::GetText(IAutoKelString** text, LONG full)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return Kel::GuardedCall([&] {
        Kel::OStringStream report;
        // With no entries at all the report is one line saying so. If all entries are standard and
        // full is not 1, the report is empty instead.
        if (m_entries.empty()) {
            report << ShellText(kIdsNoExtensions) << kLineEnd;
            return Kel::HandOutText(report.str(), text);
        }
        for (const auto& entry : m_entries)
            if (!entry->IsStandard())
                report << ReportLine(*entry);
        if (full == 1) {
            report << kLineEnd << ShellText(kIdsStandardExtensions) << u": " << kLineEnd;
            for (const auto& entry : m_entries)
                if (entry->IsStandard())
                    report << ReportLine(*entry);
        }
        return Kel::HandOutText(report.str(), text);
    });
}

void InstallStartupExtensions(IExtensionManager& manager, IQuonApplication& application)
{
    Kel::String folder;
    application.GetAppFolder(folder.BStrOutArg());
    // Both values stay 0 if the application does not fill them in, and the later folders are then
    // offered version 0.
    ULONG internalVersion = 0, build = 0;
    application.GetInternalVersion(&internalVersion, &build);
    for (const StartupFolder& startup : kStartupFolders) {
        if (!startup.offersOwnVersion)
            BootLogLine(u"Installing System Extensions");
        else if (&startup == &kStartupFolders[1])
            BootLogLine(u"Installing Extensions");
        // The patterns have no leading separator, so the folder text must already end in one.
        const std::u16string pattern = std::u16string(folder.View()) + startup.pattern;
        manager.InstallExtensions(pattern.c_str(), startup.offersOwnVersion ? internalVersion : kSystemFileInternalVersion,
                                  startup.offersOwnVersion ? build : 0, ToVariantBool(startup.standard));
        if (!startup.offersOwnVersion)
            BootLogLine(u"Finished Installing System Extensions");
    }
    BootLogLine(u"Finished Adding Extensions");
    // Runs after all four folders, so every module's post-load entry point is called when the
    // other modules have already been tried.
    manager.PostLoadExtensions();
    BootLogLine(u"Finished Installing Extensions");
}
