/*
 * Keeps the registered class objects and start counts of the process and creates objects through
 * them. A request is matched against the table by class and context; if nothing matches, an
 * in-process request goes on to the server named in the registry. CoCreateInstance uses the same
 * lookup to get a factory. One mutex guards the whole table, and it is given up before Release,
 * QueryInterface or the unloading of servers, since these run code that may call back here.
 */
#include "platform/comrt/ClassObjects.h"

#include <mutex>
#include <vector>

#include "platform/comrt/InprocServer.h"

namespace {

struct Registration {
    DWORD cookie = 0;
    CLSID clsid{};
    IUnknown* object = nullptr;
    DWORD context = 0;
    DWORD flags = 0;
    bool used = false;
};

struct Table {
    std::mutex mutex;
    std::vector<Registration> entries; // in order of registration
    // Starts at 1, so the 0 that CoRegisterClassObject writes before it succeeds does not name the
    // first registration.
    DWORD nextCookie = 1;
    int initCount = 0;
    // Starts made through OleInitialize; each of them is counted in initCount as well.
    int oleCount = 0;
};

// Never destroyed: objects still registered at exit may live in files whose static data
// are already gone, so they are not released then.
Table& TheTable()
{
    static Table* table = new Table;
    return *table;
}

DWORD AnsweredContexts(DWORD context, DWORD flags)
{
    // The flags are compared as a whole because REGCLS_SINGLEUSE is 0 and cannot be tested as a
    // bit. A multiple-use entry for 0x4 answers 0x4 | 0x1 = 0x5, so a request for 0x1 finds it.
    if ((context & CLSCTX_LOCAL_SERVER) && flags == REGCLS_MULTIPLEUSE)
        context |= CLSCTX_INPROC_SERVER;
    return context;
}

// The registered object for the class with a reference of its own, or null.
IUnknown* FindRegistered(REFCLSID clsid, DWORD context)
{
    Table& table = TheTable();
    std::lock_guard guard(table.mutex);
    for (auto& entry : table.entries) {
        if (entry.clsid != clsid || !(AnsweredContexts(entry.context, entry.flags) & context))
            continue;
        if (entry.flags == REGCLS_SINGLEUSE) {
            // A spent entry is skipped, not removed: a later entry may still match, and its cookie
            // must remain valid for revoking.
            if (entry.used)
                continue;
            // Set under the lock, so two threads cannot both get the object. The use stays spent
            // even if the caller's QueryInterface then fails.
            entry.used = true;
        }
        // Taken under the lock, because a revoke on another thread could otherwise drop the
        // table's reference first.
        entry.object->AddRef();
        return entry.object;
    }
    return nullptr;
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie)
{
    if (!object || !cookie)
        return E_INVALIDARG;
    *cookie = 0;
    if (flags > REGCLS_MULTI_SEPARATE || !(context & CLSCTX_ALL))
        return E_INVALIDARG;
    object->AddRef();
    Table& table = TheTable();
    std::lock_guard guard(table.mutex);
    Registration entry{table.nextCookie++, clsid, object, context, flags};
    table.entries.push_back(entry);
    *cookie = entry.cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        Table& table = TheTable();
        std::lock_guard guard(table.mutex);
        for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                table.entries.erase(it);
                break;
            }
        }
    }
    // Registration refuses null objects, so null here means that no entry has this cookie.
    if (!object)
        return CO_E_OBJNOTREG;
    object->Release(); // outside the lock: the object may call back into COM
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // A registered object's answer is final: if it lacks the interface, its error is returned and
    // the registry is not tried.
    if (IUnknown* registered = FindRegistered(clsid, context)) {
        HRESULT hr = registered->QueryInterface(riid, object);
        registered->Release();
        return hr;
    }
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    return comrt::GetServerClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

HRESULT CoInitialize(LPVOID)
{
    Table& table = TheTable();
    std::lock_guard guard(table.mutex);
    return table.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    bool last = false;
    {
        Table& table = TheTable();
        std::lock_guard guard(table.mutex);
        // An end without a start is ignored, which keeps the count from going below zero.
        if (table.initCount == 0)
            return;
        last = --table.initCount == 0;
    }
    if (last)
        comrt::FreeUnusedServers();
}

HRESULT OleInitialize(LPVOID reserved)
{
    HRESULT hr = CoInitialize(reserved);
    Table& table = TheTable();
    std::lock_guard guard(table.mutex);
    ++table.oleCount;
    return hr;
}

void OleUninitialize()
{
    {
        Table& table = TheTable();
        std::lock_guard guard(table.mutex);
        // Without this check, an unmatched call would use up a start made by CoInitialize.
        if (table.oleCount == 0)
            return;
        --table.oleCount;
    }
    CoUninitialize();
}

void CoFreeUnusedLibraries() { comrt::FreeUnusedServers(); }
