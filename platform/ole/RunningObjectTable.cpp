/*
 * Keeps a process-wide table of live objects found by moniker, and lists of advise sinks that are
 * told of renames, saves and closes. GetRunningObjectTable hands out one shared table, whose
 * entries are guarded by a mutex and own counted references from Register until Revoke is called
 * with the cookie Register gave. Lookups by moniker take the earliest equal entry. Advise holders
 * are separate objects, one per CreateOleAdviseHolder call, and have no lock. The remaining
 * functions are small helpers, among them the registry lookup of a class's user type name.
 */
#include "platform/ole/RunningObjectTable.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/TickCount.h"
#include "platform/ole/ExternalConnection.h"
#include "platform/registry/Registry.h"

namespace {

// A counted interface pointer for this file: the platform layer has no smart pointer of
// its own below the base library.
template <typename Interface>
class Held {
public:
    Held() = default;
    // Takes a reference of its own; the caller's stays with the caller, so a pointer got from
    // QueryInterface still needs its own Release.
    explicit Held(Interface* pointer) : m_pointer(pointer)
    {
        if (m_pointer)
            m_pointer->AddRef();
    }
    Held(Held&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    Held& operator=(Held&& other) noexcept
    {
        // The old pointer moves into other and is released when other is destroyed, not here.
        // Revoke depends on this to keep releases out of the lock.
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    Interface* get() const { return m_pointer; }

private:
    Interface* m_pointer = nullptr;
};

// Can be moved but not copied, because of its Held members; a moved-from entry holds null pointers
// and releases nothing.
struct Registration {
    DWORD cookie = 0;
    DWORD flags = 0;
    Held<IUnknown> object;
    Held<IMoniker> moniker;
    // The strong connection of a keep-alive registration, when the object has one.
    Held<IExternalConnection> connection;
    // Set when the entry is registered, then replaced by NoteChangeTime.
    FILETIME changed{};
};

// Identity is tried first and saves the call. The test is for S_OK exactly, as S_FALSE is also a
// success code. Two different pointers must both be non-null, which the public methods check
// beforehand.
bool SameMoniker(IMoniker* a, IMoniker* b) { return a == b || a->IsEqual(b) == S_OK; }

class RunningObjectTable final : public ComObject<IRunningObjectTable> {
public:
    // The table lives as long as the process: references only count.
    RunningObjectTable() : ComObject<IRunningObjectTable>(1) {}

    // An equal moniker does not stop a registration: the new entry is added with its own cookie,
    // and the result is a different success code. Callers must keep the cookie in that case too,
    // since Revoke needs it.
    HRESULT Register(DWORD flags, IUnknown* object, IMoniker* moniker, DWORD* cookie) override
    {
        if (!cookie)
            return E_POINTER;
        *cookie = 0;
        if (!object || !moniker)
            return E_INVALIDARG;
        Registration entry;
        entry.flags = flags;
        entry.object = Held<IUnknown>(object);
        entry.moniker = Held<IMoniker>(moniker);
        CoFileTimeNow(&entry.changed);
        if (flags & ROTFLAGS_REGISTRATIONKEEPSALIVE) {
            IExternalConnection* connection = nullptr;
            // QueryInterface gives one reference and Held adds a second, so the Release below
            // leaves just the entry's. An object without this interface is still registered and is
            // held by its plain reference alone.
            if (SUCCEEDED(object->QueryInterface(&connection)) && connection) {
                connection->AddConnection(EXTCONN_STRONG, 0);
                entry.connection = Held<IExternalConnection>(connection);
                connection->Release();
            }
        }
        bool already = false;
        {
            // The search and the insertion share one lock, so of two threads registering equal
            // monikers at once, the later one sees the earlier entry.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Registration& other : m_entries)
                already = already || SameMoniker(other.moniker.get(), moniker);
            // Zero is never given out, as it is what the caller sees after a failure. When the
            // counter wraps from 0xFFFFFFFF to 0, the second increment makes the cookie 1.
            entry.cookie = ++m_lastCookie == 0 ? ++m_lastCookie : m_lastCookie;
            *cookie = entry.cookie;
            m_entries.push_back(std::move(entry));
        }
        return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT Revoke(DWORD cookie) override
    {
        // Declared before the locked block so that it is destroyed after the unlock, and after
        // ReleaseConnection, which therefore runs while the object is still referenced.
        Registration removed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = Find(cookie);
            if (found == m_entries.end())
                return E_INVALIDARG;
            // The swap leaves null pointers in the table's entry, so the erase below releases
            // nothing while the mutex is held.
            removed = std::move(*found);
            m_entries.erase(found);
        }
        // The object's references go outside the lock: its destructor may revoke more.
        if (removed.connection.get())
            removed.connection.get()->ReleaseConnection(EXTCONN_STRONG, 0, TRUE);
        return S_OK;
    }

    HRESULT IsRunning(IMoniker* moniker) override
    {
        if (!moniker)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_mutex);
        return FindMoniker(moniker) ? S_OK : S_FALSE;
    }

    HRESULT GetObject(IMoniker* moniker, IUnknown** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!moniker)
            return E_INVALIDARG;
        // The reference for the caller is added under the lock; otherwise a Revoke on another
        // thread could drop the last one between the lookup and the AddRef.
        std::lock_guard<std::mutex> lock(m_mutex);
        const Registration* entry = FindMoniker(moniker);
        if (!entry)
            return MK_E_UNAVAILABLE;
        *object = entry->object.get();
        (*object)->AddRef();
        return S_OK;
    }

    HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) override
    {
        if (!time)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = Find(cookie);
        if (found == m_entries.end())
            return E_INVALIDARG;
        found->changed = *time;
        return S_OK;
    }

    HRESULT GetTimeOfLastChange(IMoniker* moniker, FILETIME* time) override
    {
        if (!moniker || !time)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_mutex);
        // With equal monikers registered twice, the first entry's time is given: a NoteChangeTime
        // on the second cookie does not show here until the first is revoked.
        const Registration* entry = FindMoniker(moniker);
        if (!entry)
            return MK_E_UNAVAILABLE;
        *time = entry->changed;
        return S_OK;
    }

    HRESULT EnumRunning(IEnumMoniker** enumerator) override
    {
        if (enumerator)
            *enumerator = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<Registration>::iterator Find(DWORD cookie)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->cookie == cookie)
                return it;
        }
        return m_entries.end();
    }

    // The earliest registration of an equal moniker.
    const Registration* FindMoniker(IMoniker* moniker) const
    {
        for (const Registration& entry : m_entries) {
            if (SameMoniker(entry.moniker.get(), moniker))
                return &entry;
        }
        return nullptr;
    }

    // Guards the entries and the cookie counter. It is not recursive and is held while monikers
    // are compared, so a moniker's IsEqual must not call back into the table.
    std::mutex m_mutex;
    std::vector<Registration> m_entries;
    DWORD m_lastCookie = 0;
};

class OleAdviseHolder final : public ComObject<IOleAdviseHolder> {
public:
    ~OleAdviseHolder() override
    {
        for (auto& sink : m_sinks)
            sink.second->Release();
    }

    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override
    {
        if (!connection)
            return E_INVALIDARG;
        *connection = 0;
        if (!sink)
            return E_INVALIDARG;
        // The list owns this reference until Unadvise or the holder's destructor releases it. The
        // same sink may be added twice; each entry gets its own number and is told separately.
        sink->AddRef();
        *connection = ++m_lastConnection;
        m_sinks.emplace_back(*connection, sink);
        return S_OK;
    }

    HRESULT Unadvise(DWORD connection) override
    {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->first != connection)
                continue;
            IAdviseSink* sink = it->second;
            // The entry goes before the Release, because releasing the sink may run code that
            // calls back into this holder and changes the list.
            m_sinks.erase(it);
            sink->Release();
            return S_OK;
        }
        return OLE_E_NOCONNECTION;
    }

    HRESULT EnumAdvise(IUnknown** enumerator) override
    {
        if (enumerator)
            *enumerator = nullptr;
        return E_NOTIMPL;
    }

    HRESULT SendOnRename(IMoniker* moniker) override
    {
        ForEachSink([moniker](IAdviseSink* sink) { sink->OnRename(moniker); });
        return S_OK;
    }
    HRESULT SendOnSave() override
    {
        ForEachSink([](IAdviseSink* sink) { sink->OnSave(); });
        return S_OK;
    }
    HRESULT SendOnClose() override
    {
        ForEachSink([](IAdviseSink* sink) { sink->OnClose(); });
        return S_OK;
    }

private:
    // Over a snapshot with references: a sink may unadvise while it is told.
    template <typename Tell>
    void ForEachSink(Tell tell)
    {
        // A sink removed during the round is still told, and its extra reference keeps it alive
        // until then; one added during the round waits for the next event.
        std::vector<IAdviseSink*> sinks;
        sinks.reserve(m_sinks.size());
        for (auto& entry : m_sinks) {
            entry.second->AddRef();
            sinks.push_back(entry.second);
        }
        for (IAdviseSink* sink : sinks) {
            tell(sink);
            sink->Release();
        }
    }

    // Connection number and owned sink, in the order of Advise, which is also the order of
    // notification.
    std::vector<std::pair<DWORD, IAdviseSink*>> m_sinks;
    DWORD m_lastConnection = 0;
};

} // namespace

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table)
{
    if (!table)
        return E_INVALIDARG;
    // Created once, on the first call, and never deleted. C++ makes this initialisation safe when
    // several threads arrive together.
    static RunningObjectTable* const theTable = new RunningObjectTable;
    theTable->AddRef();
    *table = theTable;
    return S_OK;
}

HRESULT CoFileTimeNow(FILETIME* time)
{
    if (!time)
        return E_INVALIDARG;
    GetSystemTimeAsFileTime(time);
    return S_OK;
}

HRESULT CoDisconnectObject(IUnknown* object, DWORD)
{
    return object ? S_OK : E_INVALIDARG;
}

HRESULT CreateOleAdviseHolder(IOleAdviseHolder** holder)
{
    if (!holder)
        return E_INVALIDARG;
    *holder = new OleAdviseHolder;
    return S_OK;
}

HRESULT OleRegGetUserType(REFCLSID classId, DWORD form, LPOLESTR* userType)
{
    if (!userType)
        return E_INVALIDARG;
    *userType = nullptr;
    char16_t guidText[40] = {};
    // The braced text of a GUID is 38 characters, so 40 leaves room for the terminator.
    StringFromGUID2(classId, guidText, 40);
    const std::u16string classKey = u"CLSID\\" + std::u16string(guidText);
    std::u16string text;
    bool found = false;
    // A short form is looked up in its own subkey: form 2 reads AuxUserType\2 under the class key.
    // A form of 10 or more has no one-digit key, so 12 is not read as 2 but goes on to the class
    // key, as does a form whose subkey gives nothing.
    if (form != USERCLASSTYPE_FULL) {
        const std::u16string aux = classKey + u"\\AuxUserType\\" + std::u16string(1, char16_t(u'0' + form % 10));
        found = form < 10 && registry::QueryString(HKEY_CLASSES_ROOT, aux.c_str(), nullptr, text);
    }
    if (!found)
        found = registry::QueryString(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, text);
    if (!found)
        return REGDB_E_CLASSNOTREG;
    // The caller owns the copy and frees it with CoTaskMemFree. The extra unit is the terminator:
    // a name of 5 characters takes 6 units, or 12 bytes.
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    *userType = copy;
    return S_OK;
}
