/*
 * Keeps objects alive for outside users and publishes running objects by class id.
 * CoLockObjectExternal pairs each counted lock with one reference on the object's identity and
 * tells the object through IExternalConnection if it has that interface. The active object
 * functions turn a class id into an item moniker and use it as the key in the running object
 * table.
 */
#include "platform/ole/ActiveObject.h"

#include <map>
#include <mutex>

#include "platform/ole/ExternalConnection.h"
#include "platform/ole/Moniker.h"
#include "platform/ole/RunningObjectTable.h"

namespace {

// Locks per object identity (its IUnknown).
struct ExternalLocks {
    // Guards the map only. It is not held while an object's own methods run, so an object may call
    // back into these functions without a deadlock.
    std::mutex mutex;
    // Each count stands for that many references taken by CoLockObjectExternal. An entry goes when
    // its count reaches zero.
    std::map<IUnknown*, ULONG> counts;
};

ExternalLocks& Locks()
{
    static ExternalLocks locks;
    return locks;
}

// COM gives the same IUnknown pointer for every interface of an object, so locks taken through
// different interfaces share one count. The result is borrowed and carries no reference.
IUnknown* IdentityOf(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    identity->Release(); // the caller holds the object
    return identity;
}

void TellConnection(IUnknown* object, bool lock, BOOL lastUnlockReleases)
{
    IExternalConnection* connection = nullptr;
    if (FAILED(object->QueryInterface(&connection)) || !connection)
        return;
    if (lock)
        connection->AddConnection(EXTCONN_STRONG, 0);
    else
        connection->ReleaseConnection(EXTCONN_STRONG, 0, lastUnlockReleases);
    connection->Release();
}

HRESULT ClassMoniker(REFCLSID classId, IMoniker** moniker)
{
    // A GUID in braces takes 38 characters and a terminator, which fits in 40.
    OLECHAR text[40] = {};
    if (StringFromGUID2(classId, text, 40) == 0)
        return E_INVALIDARG;
    return CreateItemMoniker(u"!", text, moniker);
}

} // namespace

HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases)
{
    if (!object)
        return E_INVALIDARG;
    IUnknown* identity = IdentityOf(object);
    if (!identity)
        return E_INVALIDARG;
    ExternalLocks& locks = Locks();
    if (lock) {
        identity->AddRef();
        {
            std::lock_guard<std::mutex> guard(locks.mutex);
            ++locks.counts[identity];
        }
        TellConnection(identity, true, lastUnlockReleases);
        return S_OK;
    }
    {
        std::lock_guard<std::mutex> guard(locks.mutex);
        auto found = locks.counts.find(identity);
        // An unlock without a lock must not release a reference that someone else holds.
        if (found == locks.counts.end())
            return S_OK;
        // After two locks the count goes 2, 1, 0 and the entry is erased. A third unlock finds
        // none and returns S_OK above without a Release.
        if (--found->second == 0)
            locks.counts.erase(found);
    }
    TellConnection(identity, false, lastUnlockReleases);
    // Comes last because it may destroy the object, which TellConnection still has to call.
    identity->Release();
    return S_OK;
}

ULONG ExternalLockCount(IUnknown* object)
{
    // A null object, or one without an identity, looks up the null key. No lock is ever stored
    // under it, so the answer is 0.
    IUnknown* identity = object ? IdentityOf(object) : nullptr;
    ExternalLocks& locks = Locks();
    std::lock_guard<std::mutex> guard(locks.mutex);
    auto found = locks.counts.find(identity);
    return found == locks.counts.end() ? 0 : found->second;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID classId, DWORD flags, DWORD* registration)
{
    if (!registration)
        return E_POINTER;
    *registration = 0;
    if (!object)
        return E_INVALIDARG;
    IMoniker* moniker = nullptr;
    HRESULT hr = ClassMoniker(classId, &moniker);
    if (FAILED(hr))
        return hr;
    IRunningObjectTable* table = nullptr;
    hr = GetRunningObjectTable(0, &table);
    if (SUCCEEDED(hr)) {
        // By default the registration keeps the object alive; a weak one leaves its lifetime to
        // its owners.
        const DWORD rotFlags = (flags & ACTIVEOBJECT_WEAK) ? 0 : ROTFLAGS_REGISTRATIONKEEPSALIVE;
        hr = table->Register(rotFlags, object, moniker, registration);
        table->Release();
    }
    moniker->Release();
    return hr;
}

HRESULT RevokeActiveObject(DWORD registration, void*)
{
    IRunningObjectTable* table = nullptr;
    HRESULT hr = GetRunningObjectTable(0, &table);
    if (FAILED(hr))
        return hr;
    hr = table->Revoke(registration);
    table->Release();
    return hr;
}

HRESULT GetActiveObject(REFCLSID classId, void*, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IMoniker* moniker = nullptr;
    HRESULT hr = ClassMoniker(classId, &moniker);
    if (FAILED(hr))
        return hr;
    IRunningObjectTable* table = nullptr;
    hr = GetRunningObjectTable(0, &table);
    if (SUCCEEDED(hr)) {
        // ClassMoniker builds the key from the class id alone, so this finds what
        // RegisterActiveObject entered for the same id.
        hr = table->GetObject(moniker, object);
        table->Release();
    }
    moniker->Release();
    // A failure to get the table or to find the object is reported under this one code. Only a
    // failure to build the moniker returns its own code above.
    return FAILED(hr) ? MK_E_UNAVAILABLE : hr;
}
