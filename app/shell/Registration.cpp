/*
 * Describes the program's classes as key-value tables and turns those tables into registry entries
 * and back. Callers chain tables with TRegLink; ComModule walks the chain, writes each table's
 * class entries and then the type library's, and on removal takes the library first and the tables
 * from last to first. The chain holds pointers and references only, so tables, links and the head
 * pointer must outlive whatever walks them. TRegistrar merely turns command-line words into option
 * bits; acting on them is left to its caller.
 */
#include "app/shell/Registration.h"

#include "app/shell/ProgramTexts.h"
#include "platform/registry/Registry.h"

namespace Kymar {

namespace {

using Items = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Text(UINT id) { return std::u16string(Shell::ProgramText(id).View()); }

// Clipboard format, aspect, medium and direction of the data the documents offer.
const Items kFormats = {
    {u"format0", u"KymarData,1,8,3"},
    {u"format1", u"1,1,1,1"},
    {u"format2", u"14,1,64,1"},
};

// Puts the format rows after the table's own. kFormats is built with this unit's globals, so a
// table that uses it must not be asked for by another unit's global initialiser.
Items WithFormats(Items items)
{
    items.insert(items.end(), kFormats.begin(), kFormats.end());
    return items;
}

std::u16string Value(const TRegList& list, std::u16string_view key)
{
    // A missing key reads the same as an empty value, so callers test only for emptiness.
    const std::u16string* value = list.Lookup(key);
    return value ? *value : std::u16string();
}

// Parses the clsid and formats it again, so that the key is spelled one way however the table
// writes it (the application's has a lower-case 4b69). Text that does not parse gives an empty
// string, on which registering and unregistering both leave the table alone.
std::u16string UpperClassId(const TRegList& list)
{
    GUID id{};
    return ParseGuid(Value(list, u"clsid"), id) ? GuidToText(id) : std::u16string();
}

void RegisterClass(const TRegList& list, const std::u16string& programPath)
{
    const std::u16string clsid = UpperClassId(list);
    if (clsid.empty())
        return;
    const std::u16string description = Value(list, u"description");
    const std::u16string progid = Value(list, u"progid");
    const std::u16string permid = Value(list, u"permid");
    const std::u16string classKey = u"CLSID\\" + clsid;
    registry::SetString(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, description);
    registry::SetString(HKEY_CLASSES_ROOT, (classKey + u"\\LocalServer32").c_str(), nullptr, programPath);
    // A table without a progid still gets its class key and server path, but no ProgID, extension
    // or icon.
    if (!progid.empty()) {
        registry::SetString(HKEY_CLASSES_ROOT, (classKey + u"\\ProgID").c_str(), nullptr, progid);
        registry::SetString(HKEY_CLASSES_ROOT, progid.c_str(), nullptr, description);
        registry::SetString(HKEY_CLASSES_ROOT, (progid + u"\\CLSID").c_str(), nullptr, clsid);
    }
    // CurVer leads from the unversioned name to the current one: KelKymar.Document to
    // KelKymar.Document.1. The document data and settings tables have no permid and skip this.
    if (!permid.empty()) {
        registry::SetString(HKEY_CLASSES_ROOT, (classKey + u"\\VersionIndependentProgID").c_str(), nullptr, permid);
        registry::SetString(HKEY_CLASSES_ROOT, permid.c_str(), nullptr, Value(list, u"permname"));
        registry::SetString(HKEY_CLASSES_ROOT, (permid + u"\\CLSID").c_str(), nullptr, clsid);
        registry::SetString(HKEY_CLASSES_ROOT, (permid + u"\\CurVer").c_str(), nullptr, progid);
    }
    if (const std::u16string extension = Value(list, u"extension"); !extension.empty() && !progid.empty())
        registry::SetString(HKEY_CLASSES_ROOT, (u"." + extension).c_str(), nullptr, progid);
    for (const auto& [key, value] : list.Items()) {
        // " <progid>\DefaultIcon": the icon of the program's file, "<path>" standing for it.
        if (key.size() > 1 && key[0] == u' ' && !progid.empty()) {
            // Drops the marking blank and fills in the progid, giving
            // KelKymar.Document.1\DefaultIcon for the recording table. The 8 here and the 6 below
            // are the lengths of the two placeholders; only the first occurrence of each is
            // replaced.
            std::u16string subKey = key.substr(1);
            if (size_t at = subKey.find(u"<progid>"); at != std::u16string::npos)
                subKey.replace(at, 8, progid);
            std::u16string icon = value;
            if (size_t at = icon.find(u"<path>"); at != std::u16string::npos)
                icon.replace(at, 6, programPath);
            registry::SetString(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, icon);
        }
    }
}

void UnregisterClass(const TRegList& list)
{
    const std::u16string clsid = UpperClassId(list);
    if (clsid.empty())
        return;
    const std::u16string progid = Value(list, u"progid");
    const std::u16string permid = Value(list, u"permid");
    if (const std::u16string extension = Value(list, u"extension"); !extension.empty()) {
        std::u16string owner;
        // Only our own association goes: another program may have taken the extension.
        if (registry::QueryString(HKEY_CLASSES_ROOT, (u"." + extension).c_str(), nullptr, owner) && owner == progid)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"." + extension).c_str());
    }
    // The emptiness tests matter: an empty subkey name stands for HKEY_CLASSES_ROOT itself, not
    // for a key below it. Each tree goes with what is under it, such as CLSID, CurVer and
    // DefaultIcon.
    if (!permid.empty())
        RegDeleteTreeW(HKEY_CLASSES_ROOT, permid.c_str());
    if (!progid.empty())
        RegDeleteTreeW(HKEY_CLASSES_ROOT, progid.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid).c_str());
}

// For kTypeLibraryId, with \1.0\0\win32 appended, this has to give the same key as
// kTypeLibraryKey, which TypeLibraryRegisteredFor reads; change the two together.
std::u16string TypeLibraryRoot(const GUID& typeLibrary)
{
    return u"SOFTWARE\\Classes\\TypeLib\\" + GuidToText(typeLibrary);
}

} // namespace

// Compares exactly, case included, in table order, so the first of two equal keys wins. The result
// points into the list and lives no longer than it.
const std::u16string* TRegList::Lookup(std::u16string_view key) const
{
    for (const auto& [name, value] : m_items)
        if (name == key)
            return &value;
    return nullptr;
}

const TRegList& ApplicationRegistration()
{
    // The clsid and typelib repeat kApplicationClassId and kTypeLibraryId from the header and have
    // to stay equal to them. There is no extension row, so no file type is tied to this class.
    static const TRegList list(u"application", {
                                                   {u"clsid", u"{B87512A3-5FA9-4b69-9833-F2F57CE9F799}"},
                                                   {u"progid", u"KelKymar.Application.1"},
                                                   {u"permname", u"Kelvane Kymar Application"},
                                                   {u"permid", u"KelKymar.Application"},
                                                   {u"description", u"Kelvane Kymar Application"},
                                                   {u"typelib", u"{FC155B23-0BC4-11d2-B325-008048C36FE8}"},
                                               });
    return list;
}

const TRegList& DocumentDataRegistration()
{
    // The description is read from the string table once, at the first call, and the table keeps
    // that text from then on.
    static const TRegList list(u"document data", WithFormats({
                                                     {u"clsid", u"{1637B951-D0A5-11CF-97FA-00C0DF492697}"},
                                                     {u"progid", u"KelKymar.KymarData.1"},
                                                     {u"description", Text(Shell::kIdsDataFileDescription)},
                                                 }));
    return list;
}

const TRegList& RecordingDocumentRegistration()
{
    // RegisterClass uses the class, name, description, extension and icon rows; it passes over
    // menuname, docfilter, docflags and the formats, which can be had through Lookup.
    static const TRegList list(u"recording document", WithFormats({
                                                          {u"clsid", u"{84E2F6BA-3A5A-45e7-B5D4-9B365EC52C17}"},
                                                          {u"progid", u"KelKymar.Document.1"},
                                                          {u"permname", u"Kelvane Kymar Document"},
                                                          {u"permid", u"KelKymar.Document"},
                                                          {u"description", Text(Shell::kIdsDataFileDescription)},
                                                          {u"menuname", u"Kymar Data"},
                                                          {u"extension", u"kelkym"},
                                                          {u"docfilter", u"*.kelkym"},
                                                          {u"docflags", u"0x4C200006"},
                                                          {u" <progid>\\DefaultIcon", u"<path>,-1003"},
                                                      }));
    return list;
}

const TRegList& SettingsDocumentRegistration()
{
    static const TRegList list(u"settings document", {
                                                         {u"clsid", u"{1637B952-D0A5-11CF-97FA-00C0DF492697}"},
                                                         {u"progid", u"KelKymar.Settings.1"},
                                                         {u"description", Text(Shell::kIdsSettingsFileDescription)},
                                                         {u"extension", u"kelset"},
                                                         {u"docfilter", u"*.kelset"},
                                                         {u"docflags", u"0x4C240006"},
                                                         {u" <progid>\\DefaultIcon", u"<path>,-1004"},
                                                     });
    return list;
}

const Kel::String& AnyFileDescription() { return Shell::ProgramText(Shell::kIdsAnyFileDescription); }

TRegLink::TRegLink(const TRegList& list, TRegLink*& head) : m_list(list), m_head(head)
{
    // Walks to the null pointer that ends the chain and hangs the link there, so tables keep the
    // order in which their links are made. The head must be null before the first link.
    TRegLink** end = &head;
    while (*end)
        end = &(*end)->m_next;
    *end = this;
}

TRegLink::~TRegLink()
{
    // The loop holds the address of the pointer that leads to each link, so the head and a middle
    // link are taken out alike: removing B from A, B, C sets A's m_next to C.
    for (TRegLink** at = &m_head; *at; at = &(*at)->m_next) {
        if (*at == this) {
            *at = m_next;
            break;
        }
    }
}

TRegistrar::TRegistrar(const TRegList& application, const CommandLine& line, TRegLink* links)
    : m_application(application), m_links(links)
{
    struct Named {
        std::u16string_view name;
        Option option;
    };
    static constexpr Named kOptions[] = {{u"regserver", RegServer},   {u"unregserver", UnregServer},
                                         {u"typelib", TypeLib},       {u"embedding", Embedding},
                                         {u"automation", Automation}};
    const std::vector<std::u16string>& words = line.Words();
    for (size_t i = 1; i < words.size(); ++i) {
        if (!CommandLine::IsRegistrarOption(words[i]))
            continue;
        // Drops the leading switch character and lowers A-Z: -RegServer becomes regserver and sets
        // 0x01, and with /Embedding as well m_options ends as 0x09. Names outside the table leave
        // it unchanged.
        std::u16string name = words[i].substr(1);
        for (char16_t& c : name)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
        for (const Named& named : kOptions)
            if (name == named.name)
                m_options |= named.option;
    }
}

// Keeps the chain's first link as it is now: links added behind it later are still seen, but a
// chain that is empty at this moment stays empty for this module.
ComModule::ComModule(const GUID& typeLibrary, TRegLink* objectMap) : m_typeLibrary(typeLibrary), m_objectMap(objectMap)
{
}

HRESULT ComModule::RegisterServer(const std::u16string& programPath)
{
    // Checked before the first write, so an empty path leaves the registry as it was.
    if (programPath.empty())
        return E_FAIL;
    for (TRegLink* link = m_objectMap; link; link = link->Next())
        RegisterClass(link->List(), programPath);
    const std::u16string root = TypeLibraryRoot(m_typeLibrary);
    registry::SetString(HKEY_LOCAL_MACHINE, (root + u"\\1.0\\0\\win32").c_str(), nullptr, programPath);
    return registry::SetString(HKEY_LOCAL_MACHINE, (root + u"\\1.0").c_str(), nullptr, u"KelKymar") == ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

HRESULT ComModule::UnregisterServer()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, TypeLibraryRoot(m_typeLibrary).c_str());
    // The chain links forward only, so the tables are collected first to be undone from last to
    // first.
    std::vector<const TRegList*> lists;
    for (TRegLink* link = m_objectMap; link; link = link->Next())
        lists.push_back(&link->List());
    for (auto at = lists.rbegin(); at != lists.rend(); ++at)
        UnregisterClass(**at);
    return S_OK;
}

// Sets a flag and nothing else, so the destructor's call after an explicit one changes nothing.
void ComModule::Term() { m_terminated = true; }

bool TypeLibraryRegisteredFor(const std::u16string& programPath)
{
    // An empty path must not reach the comparison below, where it would equal an empty registered
    // value.
    if (programPath.empty())
        return false;
    HKEY key = nullptr;
    // Creates the key when it is absent and asks for full access, so the answer is also false
    // where the account may not write under HKEY_LOCAL_MACHINE.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTypeLibraryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    std::u16string registered;
    const bool read = registry::QueryString(key, nullptr, nullptr, registered);
    RegCloseKey(key);
    // The comparison is exact: the same file spelled in another case counts as not registered.
    return read && registered == programPath;
}

} // namespace Kymar
