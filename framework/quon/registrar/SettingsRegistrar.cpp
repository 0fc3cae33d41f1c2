/*
 * Keeps persistent objects under typed keys, hands them back as numbers, strings or messages, and
 * saves and loads the whole set through an object stream. The typed setters wrap a value in an
 * object and end in SetData, which changes the hash map and the per-category index together. The
 * typed getters go through GetData to Lookup, which tries the registrar's own entries first and
 * then its fallbacks in the order they were added. Read fills the tables through SetData as well,
 * so neither the index nor the fallbacks are part of the stream.
 */
#include "framework/quon/registrar/SettingsRegistrar.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "base/bootlog/ComDebugClass.h"
#include "base/errors/Errors.h"
#include "base/persist/KeptRecord.h"
#include "framework/quon/registrar/RegistrarKeys.h"
#include "platform/com/Aggregation.h"
#include "platform/com/Bstr.h"
#include "platform/com/Enumerator.h"

namespace Quon {

using namespace registrar;

namespace {

constexpr ULONG kRegistrarVersion = 1;
// Read tells this failure apart from the others: the entry's data is kept as a raw record and the
// failure is not reported.
constexpr HRESULT kNoClassRegistered = ToHResult(0x80048209);
constexpr HRESULT kNewerRegistrar = ToHResult(0x80048206);
// Answered by the registrar's inner object with the registrar itself, so that one
// registrar can walk another's entries.
constexpr IID kRegistrarImplIid = MakeGuid("6C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5");

// Payload descriptor codes of single-value messages.
constexpr ULONG kPayloadUint32 = 1;
constexpr ULONG kPayloadInt32 = 2;
constexpr ULONG kPayloadDouble = 3;
constexpr ULONG kPayloadString = 7;

using DataEnum = Enumerator<IEnumData, Kel::COMPtr<IPersistObject>, InterfaceCopy<IPersistObject>>;

struct KeyHash {
    size_t operator()(const KeyState& state) const { return state.Hash(); }
};

// The hash map owns the entries and the index only repeats their key states. Each entry's state
// stands in exactly one index list, the one of the category recorded in the entry, so code that
// changes one table has to change the other in the same step.
class SettingsRegistrar final
    : public Aggregated<ISettingsRegistrar, IPersistObject, ComUnlisted<COMDebugClass>> {
public:
    explicit SettingsRegistrar(IUnknown* outer) : Aggregated(outer) {}

    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override { return id ? (*id = kSettingsRegistrarClassId, S_OK) : E_POINTER; }

    // ISettingsRegistrar
    HRESULT SetData(ISettingsRegistrarKey* key, IPersistObject* data) override;
    HRESULT GetData(ISettingsRegistrarKey* key, IPersistObject** data) override;
    HRESULT SetString(ISettingsRegistrarKey* key, IAutoKelString* value) override
    {
        return Kel::GuardedCall([&] {
            Kel::COMPtr<RegistrarString> text(new RegistrarString);
            text->m_text = Kel::String(value);
            return SetData(key, text);
        });
    }
    // A number is stored as the type of its setter and is not converted later: after SetUint32,
    // GetInt32 of the same key returns E_FAIL.
    HRESULT SetDouble(ISettingsRegistrarKey* key, double value) override { return StoreNew<DoubleData>(key, value); }
    HRESULT SetInt32(ISettingsRegistrarKey* key, LONG value) override { return StoreNew<Int32Data>(key, value); }
    HRESULT SetUint32(ISettingsRegistrarKey* key, ULONG value) override { return StoreNew<Uint32Data>(key, value); }
    HRESULT GetString(ISettingsRegistrarKey* key, IAutoKelString** value) override;
    HRESULT GetDouble(ISettingsRegistrarKey* key, double* value) override
    {
        return TypedRead<ISettingsRegistrarData_double>(key, value, kPayloadDouble);
    }
    HRESULT GetInt32(ISettingsRegistrarKey* key, LONG* value) override
    {
        return TypedRead<ISettingsRegistrarData_int32>(key, value, kPayloadInt32);
    }
    HRESULT GetUint32(ISettingsRegistrarKey* key, ULONG* value) override
    {
        return TypedRead<ISettingsRegistrarData_uint32>(key, value, kPayloadUint32);
    }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    // A null text is stored as an empty string, not as a missing entry.
    HRESULT SetStringText(ISettingsRegistrarKey* key, const char16_t* text) override
    {
        Kel::String value(text ? text : u"");
        return SetString(key, value.Interface());
    }
    HRESULT GetStringBSTR(ISettingsRegistrarKey* key, BSTR* value) override;
    HRESULT SetUint32Alt(ISettingsRegistrarKey* key, ULONG value) override { return SetUint32(key, value); }
    HRESULT GetUint32Alt(ISettingsRegistrarKey* key, ULONG* value) override { return GetUint32(key, value); }
    HRESULT SetInt32Alt(ISettingsRegistrarKey* key, LONG value) override { return SetInt32(key, value); }
    HRESULT GetInt32Alt(ISettingsRegistrarKey* key, LONG* value) override { return GetInt32(key, value); }
    HRESULT SetMessage(ISettingsMessage* message) override;
    HRESULT GetMessage(ISettingsRegistrarKey* key, ISettingsMessage** message) override;
    HRESULT RemoveData(ISettingsRegistrarKey* key) override;
    HRESULT Clone(ISettingsRegistrar** copy) override;
    HRESULT EnumCategory(unsigned short category, IEnumData** data) override;
    HRESULT AddFallback(const ISettingsRegistrar* registrar) override;
    HRESULT RemoveFallback(const ISettingsRegistrar* registrar) override;
    HRESULT Clear() override;
    HRESULT RemoveCategory(unsigned short category) override;

    const char16_t* DebugClassName() const override { return u"SettingsRegistrar"; }

private:
    // Holds the key object besides the map's KeyState, because Write saves the key object itself
    // and RemoveCategory passes it to RemoveData.
    struct Entry {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        Kel::COMPtr<IPersistObject> data;
        DynId category = 0;
        // The data is a record whose class is not registered: written back when the
        // registrar is saved, but no lookup hands it out.
        bool kept = false;
    };

    ~SettingsRegistrar() override;

    // Also answers kRegistrarImplIid with the registrar itself.
    void* InnerInterface(REFIID riid) override
    {
        // The void pointer is made from a SettingsRegistrar pointer and Impl casts it back to the
        // same type; a pointer to one of the base interfaces here would make that cast wrong.
        return riid == kRegistrarImplIid ? static_cast<void*>(this) : Aggregated::InnerInterface(riid);
    }

    static SettingsRegistrar* Impl(const ISettingsRegistrar* registrar);
    // Stores a new value object made of the value.
    template <typename Data, typename T>
    HRESULT StoreNew(ISettingsRegistrarKey* key, T value);
    template <typename Interface, typename T>
    HRESULT TypedRead(ISettingsRegistrarKey* key, T* value, ULONG payloadKind);
    // The value of the key's data: asked of its value interface, or taken from the payload
    // of a single-value message (a descriptor word, then the value).
    template <typename Interface, typename Ask, typename Take>
    HRESULT ReadValue(ISettingsRegistrarKey* key, Ask ask, Take take);
    // The data of an equal key here or in the fallbacks, with a new reference; the path
    // guards against fallback cycles.
    HRESULT Lookup(const KeyState& state, ISettingsRegistrarKey* key, IPersistObject** data,
                   std::set<const SettingsRegistrar*>& path);
    void CollectCategory(DynId category, std::vector<std::pair<KeyState, IPersistObject*>>& result,
                         std::set<const SettingsRegistrar*>& visited) const;
    bool Reaches(const SettingsRegistrar* target, std::set<const SettingsRegistrar*>& visited) const;
    void IndexInsert(DynId category, const KeyState& state);
    void IndexRemove(DynId category, const KeyState& state);

    std::unordered_map<KeyState, Entry, KeyHash> m_entries;
    std::unordered_map<DynId, std::vector<KeyState>> m_categories; // each sorted by key order
    std::vector<Kel::COMPtr<ISettingsRegistrar>> m_fallbacks;
};

SettingsRegistrar::~SettingsRegistrar()
{
    Clear();
}

SettingsRegistrar* SettingsRegistrar::Impl(const ISettingsRegistrar* registrar)
{
    if (!registrar)
        return nullptr;
    // The caller holds the registrar: the reference the query took is given back at once.
    void* impl = nullptr;
    auto* face = const_cast<ISettingsRegistrar*>(registrar);
    if (FAILED(face->QueryInterface(kRegistrarImplIid, &impl)) || !impl)
        return nullptr;
    auto* self = static_cast<SettingsRegistrar*>(impl);
    self->Release();
    return self;
}

void SettingsRegistrar::IndexInsert(DynId category, const KeyState& state)
{
    // Creates the category's list on first use. The list stays sorted, which the binary searches
    // here and in IndexRemove depend on.
    auto& pairs = m_categories[category];
    auto at = std::lower_bound(pairs.begin(), pairs.end(), state);
    if (at != pairs.end() && *at == state)
        *at = state;
    else
        pairs.insert(at, state);
}

void SettingsRegistrar::IndexRemove(DynId category, const KeyState& state)
{
    auto it = m_categories.find(category);
    if (it == m_categories.end())
        return;
    auto& pairs = it->second;
    auto at = std::lower_bound(pairs.begin(), pairs.end(), state);
    if (at != pairs.end() && *at == state)
        pairs.erase(at);
    if (pairs.empty())
        m_categories.erase(it);
}

// Stores data under key and replaces the entry of an equal key, whatever its category. Null data
// is accepted and makes an entry without an object; a null key, a key ReadKeyState refuses, or
// data that is no IPersistObject fails before the tables are touched.
HRESULT SettingsRegistrar::SetData(ISettingsRegistrarKey* key, IPersistObject* data)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        KeyState state;
        if (!key || !ReadKeyState(key, state))
            return E_FAIL;
        Kel::COMPtr<IPersistObject> persist;
        if (data && (FAILED(data->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid())) || !persist))
            return E_FAIL;
        Kel::COMPtr<ISettingsRegistrarKey> ownKey;
        key->QueryInterface(ISettingsRegistrarKey::iid, ownKey.ClearForOutputVoid());
        if (!ownKey)
            return E_FAIL;
        DynId category = 0;
        key->GetCategory(&category);

        // The entry replaced is released after the tables are consistent.
        Entry replaced;
        if (auto it = m_entries.find(state); it != m_entries.end()) {
            replaced = std::move(it->second);
            // Runs before the erase, because it->first lives in the map's node. It uses the
            // category of the old entry, which may differ from the new one: replacing key 42 of
            // category A by key 42 of category B takes the state out of A's list, and IndexInsert
            // below puts it into B's.
            IndexRemove(replaced.category, it->first);
            // The stored key object becomes the new one, so the map's key state follows it.
            m_entries.erase(it);
        }
        const bool kept = Kel::IsKeptRecord(persist);
        m_entries.emplace(state, Entry{std::move(ownKey), std::move(persist), category, kept});
        IndexInsert(category, state);
        return S_OK;
    });
}

template <typename Data, typename T>
HRESULT SettingsRegistrar::StoreNew(ISettingsRegistrarKey* key, T value)
{
    return Kel::GuardedCall([&] {
        const Kel::COMPtr<Data> data(new Data(value));
        return SetData(key, data);
    });
}

// Succeeds with the first match on the way: own entries, then each fallback with its own fallbacks
// before the next one. A kept record counts as missing here, so a fallback can answer for it.
HRESULT SettingsRegistrar::Lookup(const KeyState& state, ISettingsRegistrarKey* key, IPersistObject** data,
                                  std::set<const SettingsRegistrar*>& path)
{
    // The set is shared by the whole walk and not unwound, so a registrar reached by two routes is
    // searched once.
    if (!path.insert(this).second)
        return E_FAIL; // a fallback cycle: this registrar is already asked
    auto it = m_entries.find(state);
    if (it != m_entries.end() && !it->second.kept) {
        return it->second.data.CopyTo(data);
    }
    for (ISettingsRegistrar* fallback : m_fallbacks) {
        // Another registrar of this class continues with the same path; a foreign one gets a plain
        // GetData and does its own search.
        if (auto* impl = Impl(fallback)) {
            if (impl->Lookup(state, key, data, path) == S_OK)
                return S_OK;
        } else if (SUCCEEDED(fallback->GetData(key, data))) {
            return S_OK;
        }
    }
    *data = nullptr;
    return E_FAIL;
}

HRESULT SettingsRegistrar::GetData(ISettingsRegistrarKey* key, IPersistObject** data)
{
    if (!data)
        return E_POINTER;
    *data = nullptr;
    KeyState state;
    if (!key || !ReadKeyState(key, state))
        return E_FAIL;
    std::set<const SettingsRegistrar*> path;
    return Lookup(state, key, data, path);
}

template <typename Interface, typename Ask, typename Take>
HRESULT SettingsRegistrar::ReadValue(ISettingsRegistrarKey* key, Ask ask, Take take)
{
    Kel::COMPtr<IPersistObject> data;
    HRESULT hr = GetData(key, data.ClearForOutput());
    if (FAILED(hr))
        return hr;
    // An entry may have been stored with null data, so success alone does not mean there is an
    // object.
    if (!data)
        return E_FAIL;
    Kel::COMPtr<Interface> typed;
    if (SUCCEEDED(data->QueryInterface(Interface::iid, typed.ClearForOutputVoid())) && typed)
        return ask(typed.get());
    Kel::COMPtr<IMessage> message;
    if (FAILED(data->QueryInterface(IMessage::iid, message.ClearForOutputVoid())) || !message)
        return E_FAIL;
    void* payload = nullptr;
    if (FAILED(message->GetMsgData(&payload)) || !payload)
        return E_FAIL;
    ULONG descriptor = 0;
    // Copied and not cast, since the value after the descriptor word need not be aligned for its
    // type. A payload of the words 1 and 77 gives descriptor 1 and a pointer to the 77.
    std::memcpy(&descriptor, payload, sizeof descriptor);
    return take(descriptor, static_cast<const char*>(payload) + sizeof descriptor);
}

template <typename Interface, typename T>
HRESULT SettingsRegistrar::TypedRead(ISettingsRegistrarKey* key, T* value, ULONG payloadKind)
{
    if (!value)
        return E_POINTER;
    *value = T();
    HRESULT hr = ReadValue<Interface>(
        key, [&](Interface* typed) { return typed->GetValue(value); },
        [&](ULONG descriptor, const char* bytes) {
            // The codes have to match exactly: a message holding an int32 (2) is no answer to
            // GetUint32 (1), even where the number would fit.
            if (descriptor != payloadKind)
                return E_FAIL;
            std::memcpy(value, bytes, sizeof(T));
            return S_OK;
        });
    // The value interface may have written before it failed, so the output is reset.
    if (FAILED(hr))
        *value = T();
    return hr;
}

HRESULT SettingsRegistrar::GetString(ISettingsRegistrarKey* key, IAutoKelString** value)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    HRESULT hr = ReadValue<ISettingsRegistrarData_String>(
        key, [&](ISettingsRegistrarData_String* text) { return text->GetString(value); },
        [&](ULONG descriptor, const char* bytes) {
            if (descriptor != kPayloadString)
                return E_FAIL;
            IAutoKelString* string = nullptr;
            // The payload holds an interface pointer and not the characters.
            std::memcpy(&string, bytes, sizeof string);
            if (!string)
                return E_FAIL;
            // The caller gets a reference of its own; without it the caller's later Release would
            // use up the one the message relies on.
            string->AddRef();
            *value = string;
            return S_OK;
        });
    if (FAILED(hr))
        *value = nullptr;
    return hr;
}

HRESULT SettingsRegistrar::GetStringBSTR(ISettingsRegistrarKey* key, BSTR* value)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        IAutoKelString* text = nullptr;
        HRESULT hr = GetString(key, &text);
        if (FAILED(hr))
            return hr;
        Kel::String copy;
        // Takes over the reference GetString handed out, so there is no Release of text here.
        copy.AdoptInterface(text);
        *value = SysAllocStringLen(copy.c_str(), static_cast<UINT>(copy.Length()));
        return S_OK;
    });
}

// The message brings its own key and is itself stored as the data under it. GetMessage returns it,
// and the typed getters can read its payload when that holds a single value.
HRESULT SettingsRegistrar::SetMessage(ISettingsMessage* message)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!message)
            return E_FAIL;
        Kel::COMPtr<IUnknown> keyObject;
        if (FAILED(message->GetSettingsKey(keyObject.ClearForOutput())) || !keyObject)
            return E_FAIL;
        Kel::COMPtr<ISettingsRegistrarKey> key;
        keyObject->QueryInterface(ISettingsRegistrarKey::iid, key.ClearForOutputVoid());
        if (!key)
            return E_FAIL;
        return SetData(key, message);
    });
}

HRESULT SettingsRegistrar::GetMessage(ISettingsRegistrarKey* key, ISettingsMessage** message)
{
    if (!message)
        return E_POINTER;
    *message = nullptr;
    Kel::COMPtr<IPersistObject> data;
    HRESULT hr = GetData(key, data.ClearForOutput());
    if (FAILED(hr) || !data)
        return FAILED(hr) ? hr : E_FAIL;
    hr = data->QueryInterface(ISettingsMessage::iid, reinterpret_cast<void**>(message));
    if (FAILED(hr))
        *message = nullptr;
    return hr;
}

// Removes an entry of this registrar only, kept records included. Fallbacks are left alone, so
// afterwards a fallback's value for the same key shows through.
HRESULT SettingsRegistrar::RemoveData(ISettingsRegistrarKey* key)
{
    KeyState state;
    if (!key || !ReadKeyState(key, state))
        return E_FAIL;
    auto it = m_entries.find(state);
    if (it == m_entries.end())
        return S_FALSE;
    // Released after the tables are consistent; the index is kept under the stored key's
    // category, whatever the given key says.
    const Entry removed = std::move(it->second);
    IndexRemove(removed.category, it->first);
    m_entries.erase(it);
    return S_OK;
}

// The copy shares key and data objects with the original but has tables of its own: setting or
// removing entries in one leaves the other as it is, while a change inside a stored object shows
// in both. Fallbacks are shared too, and the copy is not aggregated.
HRESULT SettingsRegistrar::Clone(ISettingsRegistrar** copy)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        auto* clone = new SettingsRegistrar(nullptr);
        const Kel::COMPtr<IUnknown> held(clone->InnerUnknown());
        clone->m_entries = m_entries;
        clone->m_categories = m_categories;
        clone->m_fallbacks = m_fallbacks;
        return held->QueryInterface(ISettingsRegistrar::iid, reinterpret_cast<void**>(copy));
    });
}

void SettingsRegistrar::CollectCategory(DynId category, std::vector<std::pair<KeyState, IPersistObject*>>& result,
                                        std::set<const SettingsRegistrar*>& visited) const
{
    if (!visited.insert(this).second)
        return;
    if (auto it = m_categories.find(category); it != m_categories.end()) {
        for (const KeyState& state : it->second) {
            // Skipped before the duplicate test, so a kept record does not hide a fallback's entry
            // with the same key.
            if (m_entries.at(state).kept)
                continue;
            // What is already in the result came from a registrar asked earlier and wins. With key
            // 10 set to 1 here and to 2 in a fallback, only the 1 is listed.
            bool present = std::any_of(result.begin(), result.end(), [&](const auto& pair) { return pair.first == state; });
            if (!present)
                result.emplace_back(state, m_entries.at(state).data);
        }
    }
    // Fallbacks of another implementation are left out, since their entries cannot be walked;
    // Lookup does still ask them.
    for (ISettingsRegistrar* fallback : m_fallbacks)
        if (auto* impl = Impl(fallback))
            impl->CollectCategory(category, result, visited);
}

HRESULT SettingsRegistrar::EnumCategory(unsigned short category, IEnumData** data)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!data)
            return E_POINTER;
        std::vector<std::pair<KeyState, IPersistObject*>> pairs;
        std::set<const SettingsRegistrar*> visited;
        CollectCategory(category, pairs, visited);
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The collected pairs hold plain pointers. The items take references, so the enumerator
        // does not depend on the registrars keeping the entries.
        DataEnum::Items items;
        items.reserve(pairs.size());
        for (const auto& pair : pairs)
            items.emplace_back(pair.second);
        *data = DataEnum::Create(std::move(items));
        return *data ? S_OK : E_OUTOFMEMORY;
    });
}

bool SettingsRegistrar::Reaches(const SettingsRegistrar* target, std::set<const SettingsRegistrar*>& visited) const
{
    if (this == target)
        return true;
    if (!visited.insert(this).second)
        return false;
    for (ISettingsRegistrar* fallback : m_fallbacks)
        if (auto* impl = Impl(fallback); impl && impl->Reaches(target, visited))
            return true;
    return false;
}

HRESULT SettingsRegistrar::AddFallback(const ISettingsRegistrar* registrar)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!registrar)
            return E_FAIL;
        // A fallback that leads back here would make lookups circle and the two registrars
        // keep each other alive.
        if (auto* impl = Impl(registrar)) {
            std::set<const SettingsRegistrar*> visited;
            // The search starts at the new fallback: if A already falls back to B, adding A to B
            // finds B from A and is refused. Adding a registrar to itself is the shortest such
            // case.
            if (impl->Reaches(this, visited))
                return E_INVALIDARG;
        }
        // Goes to the end, behind the fallbacks already there, and holds a reference. There is no
        // test for duplicates: one added twice stands in the list twice and needs two
        // RemoveFallback calls.
        m_fallbacks.emplace_back(const_cast<ISettingsRegistrar*>(registrar));
        return S_OK;
    });
}

HRESULT SettingsRegistrar::RemoveFallback(const ISettingsRegistrar* registrar)
{
    auto it = std::find(m_fallbacks.begin(), m_fallbacks.end(), registrar);
    if (it == m_fallbacks.end())
        return E_FAIL;
    // Released after the list is consistent.
    const Kel::COMPtr<ISettingsRegistrar> removed = std::move(*it);
    m_fallbacks.erase(it);
    return S_OK;
}

// Empties the entries and the index but keeps the fallbacks.
HRESULT SettingsRegistrar::Clear()
{
    // Released after the tables are empty: a release may call back.
    auto entries = std::move(m_entries);
    // A moved-from map is valid but not guaranteed to be empty.
    m_entries.clear();
    m_categories.clear();
    entries.clear();
    return S_OK;
}

HRESULT SettingsRegistrar::RemoveCategory(unsigned short category)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        std::vector<Kel::COMPtr<ISettingsRegistrarKey>> keys;
        // The keys are collected first, because RemoveData erases from the map this loop walks.
        // Comparing the recorded category also finds kept records.
        for (const auto& [state, entry] : m_entries)
            if (entry.category == category)
                keys.push_back(entry.key);
        for (ISettingsRegistrarKey* key : keys)
            RemoveData(key);
        return S_OK;
    });
}

// The layout is a version word, a count, and then key and data for each entry, which Read expects
// in the same order. The category is not written; SetData asks the loaded key for it.
HRESULT SettingsRegistrar::Write(IBinOutStream* stream)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!stream)
            return E_POINTER;
        stream->WriteWord32(kRegistrarVersion);
        stream->WriteWord32(static_cast<ULONG>(m_entries.size()));
        for (const auto& [state, entry] : m_entries) {
            Kel::COMPtr<IPersistObject> key;
            entry.key->QueryInterface(IPersistObject::iid, key.ClearForOutputVoid());
            HRESULT hr = key ? stream->WriteSharedObject(key) : E_FAIL;
            if (FAILED(hr))
                return hr;
            // Shared writing lets one object stored under two keys come back as one object.
            if (FAILED(hr = stream->WriteSharedObject(entry.data)))
                return hr;
        }
        return stream->StreamState();
    });
}

HRESULT SettingsRegistrar::Read(IBinInStream* stream)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (!stream)
            return E_POINTER;
        // Comes before the version check, so a refused or damaged stream leaves no old entries
        // mixed with new ones.
        Clear();
        ULONG version = 0, count = 0;
        stream->ReadWord32(&version);
        if (version > kRegistrarVersion)
            return kNewerRegistrar;
        stream->ReadWord32(&count);
        HRESULT remembered = S_OK;
        // Holds on to the first failure other than a missing class, so that later entries are
        // still read and the caller learns of the loss at the end.
        auto remember = [&](HRESULT hr) {
            if (FAILED(hr) && hr != kNoClassRegistered && SUCCEEDED(remembered))
                remembered = hr;
        };
        // The stream state is tested at each turn, so a count larger than the data does not keep
        // the loop running after the stream has failed.
        for (ULONG i = 0; i < count && SUCCEEDED(stream->StreamState()); ++i) {
            Kel::COMPtr<ISettingsRegistrarKey> key;
            Kel::COMPtr<IPersistObject> data;
            HRESULT keyResult = stream->ReadSharedObjectAndQuery(&ISettingsRegistrarKey::iid, key.ClearForOutputVoid());
            // Read even when the key failed, because the stream has to move past this entry to the
            // next one.
            HRESULT dataResult = stream->ReadSharedObjectAndQuery(&IPersistObject::iid, data.ClearForOutputVoid());
            remember(keyResult);
            remember(dataResult);
            // Data of a class that is not registered (its module is not loaded) is kept as
            // it was read, so that saving the registrar again does not lose it.
            Kel::COMPtr<IPersistObject> kept;
            if (SUCCEEDED(keyResult) && key && dataResult == kNoClassRegistered)
                kept = Kel::TakeUnknownRecord(stream);
            if (SUCCEEDED(keyResult) && SUCCEEDED(dataResult) && key)
                SetData(key, data);
            else if (kept)
                SetData(key, kept);
        }
        return FAILED(remembered) ? remembered : stream->StreamState();
    });
}

} // namespace

HRESULT CreateSettingsRegistrar(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer && riid != IUnknown::iid)
        return CLASS_E_NOAGGREGATION;
    // The registrar reads its keys and values through these.
    LinkRegistrarClasses();
    auto* registrar = new (std::nothrow) SettingsRegistrar(outer);
    if (!registrar)
        return E_OUTOFMEMORY;
    // Holds the registrar while riid is queried; afterwards the caller's reference is the one that
    // keeps it alive.
    const Kel::COMPtr<IUnknown> inner(registrar->InnerUnknown());
    return inner->QueryInterface(riid, object);
}

} // namespace Quon
