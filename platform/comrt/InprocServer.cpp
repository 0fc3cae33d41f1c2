/*
 * Finds a class object through the registry: the class id gives a path, the path a loaded library,
 * and the library an exported function that is asked for the object. Libraries are kept in a map
 * by path under one mutex, so later requests reuse them. They stay there until FreeUnusedServers
 * finds one that agrees to go.
 */
#include "platform/comrt/InprocServer.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"

namespace comrt {

Library::~Library() { Reset(); }

Library& Library::operator=(Library&& other) noexcept
{
    // Without this check, self-assignment would close the handle it is meant to keep.
    if (this != &other) {
        Reset();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// RTLD_NOW resolves the symbols at once, so a library with a missing function fails here and not
// at a later call.
Library Library::Load(const char* path) { return Library(::dlopen(path, RTLD_NOW | RTLD_LOCAL)); }

void* Library::Export(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void Library::Reset()
{
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}

namespace {

struct Servers {
    std::mutex mutex;
    std::map<std::string, Library> loaded; // by path
};

// Never destroyed: a server's code must stay mapped while the process ends.
Servers& TheServers()
{
    static Servers* servers = new Servers;
    return *servers;
}

bool ServerPath(REFCLSID clsid, std::string& path)
{
    std::u16string key = u"CLSID\\" + GuidToText(clsid) + u"\\InprocServer32";
    std::u16string text;
    if (!registry::QueryString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, text) || text.empty())
        return false;
    path = Utf16ToUtf8(text);
    return true;
}

} // namespace

HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    std::string path;
    if (!ServerPath(clsid, path))
        return REGDB_E_CLASSNOTREG;
    DllGetClassObjectFunction entry = nullptr;
    {
        Servers& servers = TheServers();
        std::lock_guard guard(servers.mutex);
        auto it = servers.loaded.find(path);
        // Only a successful load enters the map, so a path that failed is tried again on the next
        // request.
        if (it == servers.loaded.end()) {
            Library library = Library::Load(path.c_str());
            if (!library)
                return CO_E_DLLNOTFOUND;
            it = servers.loaded.emplace(path, std::move(library)).first;
        }
        entry = reinterpret_cast<DllGetClassObjectFunction>(it->second.Export(kDllGetClassObjectName));
    }
    if (!entry)
        return CO_E_ERRORINDLL;
    // Called after the lock is given up: the server may request another class, and a std::mutex
    // cannot be locked twice by one thread.
    return entry(clsid, riid, object);
}

void FreeUnusedServers()
{
    Servers& servers = TheServers();
    std::lock_guard guard(servers.mutex);
    for (auto it = servers.loaded.begin(); it != servers.loaded.end();) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(it->second.Export(kDllCanUnloadNowName));
        // A server without the export stays loaded. Erasing destroys the Library, which closes the
        // file. The mutex is held during canUnload, so that function must not request class
        // objects through here.
        if (canUnload && canUnload() == S_OK)
            it = servers.loaded.erase(it);
        else
            ++it;
    }
}

} // namespace comrt
