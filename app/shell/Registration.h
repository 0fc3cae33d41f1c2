#pragma once
// The program's registration: the tables that describe the application, its document data,
// recording documents and settings documents; the registrar that reads the registration
// options of the command line; and the program's COM module, which writes and removes the
// classes' registry entries and the type library's.
#include <string>
#include <utility>
#include <vector>

#include "app/shell/CommandLine.h"
#include "base/string/KelString.h"
#include "platform/com/Guid.h"

namespace Kymar {

inline constexpr GUID kTypeLibraryId = MakeGuid("FC155B23-0BC4-11D2-B325-008048C36FE8");
inline constexpr CLSID kApplicationClassId = MakeGuid("B87512A3-5FA9-4B69-9833-F2F57CE9F799");
inline constexpr CLSID kRecordingDocumentClassId = MakeGuid("84E2F6BA-3A5A-45E7-B5D4-9B365EC52C17");
inline constexpr CLSID kDocumentDataClassId = MakeGuid("1637B951-D0A5-11CF-97FA-00C0DF492697");
inline constexpr CLSID kSettingsDocumentClassId = MakeGuid("1637B952-D0A5-11CF-97FA-00C0DF492697");
// The registry key of the type library's file, under HKEY_LOCAL_MACHINE.
inline constexpr char16_t kTypeLibraryKey[] = u"SOFTWARE\\Classes\\TypeLib\\{FC155B23-0BC4-11D2-B325-008048C36FE8}"
                                              u"\\1.0\\0\\win32";

// Key-value pairs in their order.
class TRegList {
public:
    TRegList(std::u16string name, std::vector<std::pair<std::u16string, std::u16string>> items)
        : m_name(std::move(name)), m_items(std::move(items))
    {
    }
    const std::u16string& Name() const { return m_name; }
    // The value of the key, or null.
    const std::u16string* Lookup(std::u16string_view key) const;
    const std::vector<std::pair<std::u16string, std::u16string>>& Items() const { return m_items; }

private:
    std::u16string m_name;
    std::vector<std::pair<std::u16string, std::u16string>> m_items;
};

// The four tables; descriptions from the string table. Made on first use.
const TRegList& ApplicationRegistration();
const TRegList& DocumentDataRegistration();
const TRegList& RecordingDocumentRegistration();
const TRegList& SettingsDocumentRegistration();
// The description of the template for all the program's files.
const Kel::String& AnyFileDescription();

// Chains tables into one list for the registrar: each link adds its table at the end.
class TRegLink {
public:
    TRegLink(const TRegList& list, TRegLink*& head);
    ~TRegLink();
    TRegLink(const TRegLink&) = delete;
    TRegLink& operator=(const TRegLink&) = delete;
    const TRegList& List() const { return m_list; }
    TRegLink* Next() const { return m_next; }

private:
    const TRegList& m_list;
    TRegLink*& m_head;
    TRegLink* m_next = nullptr;
};

// The registration options of the command line ("-RegServer", "/Embedding", ... in any case).
class TRegistrar {
public:
    enum Option : unsigned {
        RegServer = 0x01,
        UnregServer = 0x02,
        TypeLib = 0x04,
        Embedding = 0x08,
        Automation = 0x10,
    };
    TRegistrar(const TRegList& application, const CommandLine& line, TRegLink* links);
    bool IsOptionSet(unsigned options) const { return (m_options & options) != 0; }
    const TRegList& Application() const { return m_application; }
    TRegLink* Links() const { return m_links; }

private:
    const TRegList& m_application;
    TRegLink* m_links;
    unsigned m_options = 0;
};

// The program's COM module over its object map (the registered tables): registering its
// server writes each class's entries (class, program ids, local server, file extension and
// icon) and then the type library's key; unregistering removes them in the reverse order.
// Entries go to HKEY_CLASSES_ROOT, the type library's to HKEY_LOCAL_MACHINE.
class ComModule {
public:
    ComModule(const GUID& typeLibrary, TRegLink* objectMap);
    ~ComModule() { Term(); }
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    HRESULT RegisterServer(const std::u16string& programPath);
    HRESULT UnregisterServer();
    // The stop notifications of the object map (once).
    void Term();
    bool Terminated() const { return m_terminated; }

private:
    GUID m_typeLibrary;
    TRegLink* m_objectMap;
    bool m_terminated = false;
};

// The type library is registered for this program: its key names exactly this path.
bool TypeLibraryRegisteredFor(const std::u16string& programPath);

} // namespace Kymar
