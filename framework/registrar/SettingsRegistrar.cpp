/*
 * Maps setting keys to data objects, asks fallback registrars on a miss, and saves and loads the
 * map through binary streams. ReadKeyState turns a key object into a KeyState that can be hashed,
 * compared and sorted. SetData files it in m_entries and in a per-category index, which must
 * change together; the typed setters wrap their value in a small data object and end in SetData
 * too. Getters go through GetData and Lookup, then unpack the value from the data object or from a
 * message payload. The class objects near the end create keys, values and registrars, fresh or
 * from a stream.
 */
#include "framework/registrar/SettingsRegistrar.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "base/bootlog/ComDebugClass.h"
#include "base/persist/KeptRecord.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/crt/WideChar.h"

namespace Quon {

namespace {

// Written at the head of a saved registrar. Read accepts this number and lower ones and refuses a
// higher one with kNewerRegistrar before it reads any entry.
constexpr ULONG kRegistrarVersion = 1;
constexpr ULONG kKeyVersion = 1;
// One past the highest kind, 5. ReadKeyState uses it both as the starting value and as the upper
// bound, so a key that reports success without setting its kind is refused as well. A new kind has
// to move this limit.
constexpr ULONG kNoKind = 6;
// Read compares results with this code to tell an object of an unregistered class from a real load
// failure.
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

// Turns each char into one UTF-16 unit without decoding, which is right for ASCII only. The
// callers pass digits and the "0x" prefix.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Hex(255) gives "0xff". A 32-bit value takes at most 11 chars with the prefix and the terminator,
// so the buffer has room.
std::u16string Hex(ULONG value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return Widen(buffer);
}

std::u16string Decimal(ULONG value) { return Widen(std::to_string(value)); }

// A missing category GUID becomes category 0, which is also the default of a new key. Such entries
// are indexed and enumerated under 0 like under any other category.
DynId CategoryOf(const GUID* category) { return category ? QueryDynamicId(*category) : 0; }

// ---------------------------------------------------------------------------------------
// Keys

// Also answers the value interfaces it is given (the string key is also the string value).
template <typename KindInterface, ULONG Kind, typename... Values>
class KeyObject : public SingleThreadComObject<ComInterface<KindInterface, ISettingsRegistrarKey>, IPersistObject,
                                               ComUnlisted<COMDebugClass>, Values...> {
public:
    KeyObject() : KeyObject::ComObjectBase(0) {}

    HRESULT GetKeyKind(ULONG* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = Kind;
        return S_OK;
    }
    HRESULT GetKeyText(IAutoKelString** text) override
    {
        if (!text)
            return E_POINTER;
        // The temporary string drops its reference when the method returns, so the caller's
        // reference has to be taken before that.
        Kel::String result(Text());
        *text = result.Interface();
        (*text)->AddRef();
        return S_OK;
    }
    HRESULT GetCategory(unsigned short* dynId) override
    {
        if (!dynId)
            return E_POINTER;
        *dynId = m_category;
        return S_OK;
    }

    // Starts at the reserved word, not at the beginning of what Write produced: the key factory's
    // CreateFromStream has already consumed the version and the kind, which it needs to choose the
    // class.
    HRESULT Read(IBinInStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        ULONG reserved = 0;
        stream->ReadWord32(&reserved);
        stream->ReadDynId(&m_category);
        ReadFields(stream);
        return stream->StreamState();
    }
    // Layout is version, kind, a zero word, category, then the fields of the kind. A kind 3 key
    // with id 12 and value 255 is written as 1, 3, 0, category, 12, 255. Read and CreateFromStream
    // share the reading of this layout, so all three must change together.
    HRESULT Write(IBinOutStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        stream->WriteWord32(kKeyVersion);
        stream->WriteWord32(Kind);
        stream->WriteWord32(0);
        stream->WriteDynId(m_category);
        WriteFields(stream);
        return stream->StreamState();
    }
    // The five kinds answer one class id, that of the key factory; the kind word in the stream
    // tells them apart. String values are RegistrarString objects too, so a saved string value is
    // also recreated by the key factory.
    HRESULT GetObjId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = kSRKeyFactoryClassId;
        return S_OK;
    }

    const char16_t* DebugClassName() const override { return u"Settings registrar key"; }

    // One set of fields serves the five kinds, and Kind decides which of them count: 1 uses m_id1,
    // 2 uses m_text, 3 uses m_id1 and m_value, 4 uses both ids and m_value, 5 uses m_id1 and
    // m_text. They are public because the factory and SetString fill them in directly after
    // construction.
    DynId m_category = 0;
    TQuonId m_id1 = 0;
    TQuonId m_id2 = 0;
    ULONG m_value = 0;
    Kel::String m_text;

protected:
    ~KeyObject() override = default;

    // Hands out the key's own string object with a new reference rather than a copy of the text.
    // The caller releases it.
    HRESULT GiveText(IAutoKelString** text)
    {
        if (!text)
            return E_POINTER;
        *text = m_text.Interface();
        (*text)->AddRef();
        return S_OK;
    }

private:
    // Readable form for GetKeyText: the field types, then the values, with ids in decimal and the
    // uint32 in hex. Kind 4 with ids 12 and 34 and value 255 reads "QuonId, QuonId, uint32: 12,
    // 34, 0xff".
    std::u16string Text() const
    {
        switch (Kind) {
        case 1:
            return u"QuonId: " + Decimal(m_id1);
        case 2:
            return u"String: " + m_text.ToU16String();
        case 3:
            return u"QuonId, uint32: " + Decimal(m_id1) + u", " + Hex(m_value);
        case 4:
            return u"QuonId, QuonId, uint32: " + Decimal(m_id1) + u", " + Decimal(m_id2) + u", " + Hex(m_value);
        default:
            return u"QuonId, String: " + Decimal(m_id1) + u", " + m_text.ToU16String();
        }
    }
    // Must take the fields in the same order and widths as WriteFields, since the stream carries
    // no field markers. A string is adopted only when its read succeeded; the reference the stream
    // gave then belongs to m_text and is not released here.
    void ReadFields(IBinInStream* s)
    {
        IAutoKelString* text = nullptr;
        switch (Kind) {
        case 1:
            s->ReadQuonId(&m_id1);
            break;
        case 2:
            if (SUCCEEDED(s->ReadKelString(&text)))
                m_text.AdoptInterface(text);
            break;
        case 3:
            s->ReadQuonId(&m_id1);
            s->ReadWord32(&m_value);
            break;
        case 4:
            s->ReadQuonId(&m_id1);
            s->ReadQuonId(&m_id2);
            s->ReadWord32(&m_value);
            break;
        default:
            s->ReadQuonId(&m_id1);
            if (SUCCEEDED(s->ReadKelString(&text)))
                m_text.AdoptInterface(text);
            break;
        }
    }
    void WriteFields(IBinOutStream* s)
    {
        switch (Kind) {
        case 1:
            s->WriteQuonId(m_id1);
            break;
        case 2:
            s->WriteKelString(m_text.Interface());
            break;
        case 3:
            s->WriteQuonId(m_id1);
            s->WriteWord32(m_value);
            break;
        case 4:
            s->WriteQuonId(m_id1);
            s->WriteQuonId(m_id2);
            s->WriteWord32(m_value);
            break;
        default:
            s->WriteQuonId(m_id1);
            s->WriteKelString(m_text.Interface());
            break;
        }
    }
};

class PersistIdKey final : public KeyObject<ISettingsRegistrarKey_PersistID, 1> {
public:
    HRESULT GetPersistID(TQuonId* id) override { return id ? (*id = m_id1, S_OK) : E_POINTER; }
};

// The string key is also the string value.
class RegistrarString final : public KeyObject<ISettingsRegistrarKey_String, 2, ISettingsRegistrarData_String> {
public:
    // This one override answers two interfaces: ReadKeyState calls it through
    // ISettingsRegistrarKey_String to identify a key, and the registrar's GetString calls it
    // through ISettingsRegistrarData_String to fetch a value.
    HRESULT GetString(IAutoKelString** text) override { return GiveText(text); }
};

class PersistIdAndUint32Key final : public KeyObject<ISettingsRegistrarKey_PersistIDAndUint32, 3> {
public:
    HRESULT GetPersistID(TQuonId* id) override { return id ? (*id = m_id1, S_OK) : E_POINTER; }
    HRESULT GetUint32(ULONG* value) override { return value ? (*value = m_value, S_OK) : E_POINTER; }
};

class PersistIdPersistIdAndUint32Key final : public KeyObject<ISettingsRegistrarKey_PersistIDPersistIDAndUint32, 4> {
public:
    HRESULT GetValues(TQuonId* id1, TQuonId* id2, ULONG* value) override
    {
        if (!id1 || !id2 || !value)
            return E_POINTER;
        *id1 = m_id1;
        *id2 = m_id2;
        *value = m_value;
        return S_OK;
    }
};

class PersistIdAndStringKey final : public KeyObject<ISettingsRegistrarKey_PersistIDAndString, 5> {
public:
    HRESULT GetValues(TQuonId* id, IAutoKelString** text) override
    {
        if (!id)
            return E_POINTER;
        *id = m_id1;
        return GiveText(text);
    }
};

// ---------------------------------------------------------------------------------------
// Values

template <typename Interface, typename T, TQuonId ClassId>
class SimpleData final : public SingleThreadComObject<Interface, IPersistObject> {
public:
    explicit SimpleData(T value = T()) : SimpleData::ComObjectBase(0), m_value(value) {}

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetValue(T* value) override { return value ? (*value = m_value, S_OK) : E_POINTER; }

    HRESULT Read(IBinInStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        // The value is saved as its raw sizeof(T) bytes with no version or type mark, so changing
        // T for a class id changes the saved format. The class id alone says how to read the
        // bytes.
        stream->ReadBytes(&m_value, sizeof m_value);
        return stream->StreamState();
    }
    HRESULT Write(IBinOutStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        stream->WriteBytes(&m_value, sizeof m_value);
        return stream->StreamState();
    }
    HRESULT GetObjId(TQuonId* id) override { return id ? (*id = ClassId, S_OK) : E_POINTER; }

private:
    ~SimpleData() override = default;
    T m_value;
};

using Uint32Data = SimpleData<ISettingsRegistrarData_uint32, ULONG, kUint32DataClassId>;
using Int32Data = SimpleData<ISettingsRegistrarData_int32, LONG, kInt32DataClassId>;
using DoubleData = SimpleData<ISettingsRegistrarData_double, double, kDoubleDataClassId>;

// A new object with one reference, as the given interface.
template <typename Object, typename Interface, typename... Args>
Interface* Make(Args&&... args)
{
    // A new object starts with no references, so the one QueryInterface takes is the single
    // reference that passes to the caller.
    auto* object = new Object(std::forward<Args>(args)...);
    Interface* face = nullptr;
    object->QueryInterface(Interface::iid, reinterpret_cast<void**>(&face));
    return face;
}

// ---------------------------------------------------------------------------------------
// Enumerator over data objects

class DataEnum final : public SingleThreadComObject<IEnumData> {
public:
    // Enumerators made by Clone share the item list through the shared pointer and keep only their
    // own position. The items stay referenced until the last enumerator lets go of the list.
    explicit DataEnum(std::shared_ptr<std::vector<IPersistObject*>> items, size_t position = 0)
        : ComObjectBase(0), m_items(std::move(items)), m_position(position)
    {
    }

    // Fills up to count slots and answers S_FALSE when fewer were left. With 3 items and position
    // 2, Next(2) gives one item, sets fetched to 1 and returns S_FALSE. The fetched pointer may be
    // null only for a count of 0 or 1, where the result code alone tells the caller what was
    // given.
    HRESULT Next(ULONG count, IPersistObject** elements, ULONG* fetched) override
    {
        if (!elements || (count > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        while (given < count && m_position < m_items->size()) {
            IPersistObject* item = (*m_items)[m_position++];
            // An entry may have been stored without data. It is handed out as a null element and
            // still counts as fetched.
            if (item)
                item->AddRef();
            elements[given++] = item;
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The step is capped at what is left, so m_position never passes the end and this
        // subtraction cannot wrap. With 3 items and position 2, Skip(5) moves to 3 and returns
        // S_FALSE.
        size_t left = m_items->size() - m_position;
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumData** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new DataEnum(m_items, m_position);
        (*copy)->AddRef();
        return S_OK;
    }

private:
    ~DataEnum() override = default;
    std::shared_ptr<std::vector<IPersistObject*>> m_items;
    size_t m_position;
};

// Holds one reference on each item of the shared list.
std::shared_ptr<std::vector<IPersistObject*>> OwnedList(std::vector<IPersistObject*> items)
{
    // The references belong to the list, not to an enumerator, and the deleter below gives them
    // back once. Null items are passed over in both places.
    for (auto* item : items)
        if (item)
            item->AddRef();
    return std::shared_ptr<std::vector<IPersistObject*>>(new std::vector<IPersistObject*>(std::move(items)),
                                                         [](std::vector<IPersistObject*>* list) {
                                                             for (auto* item : *list)
                                                                 if (item)
                                                                     item->Release();
                                                             delete list;
                                                         });
}

// ---------------------------------------------------------------------------------------
// The registrar

struct KeyHash {
    // Lets the map use KeyState's own hash; equality comes from KeyState::operator==.
    size_t operator()(const KeyState& state) const { return state.Hash(); }
};

// Supports COM aggregation: the public interfaces count and query through m_outer, while m_inner
// keeps the real count and knows the interfaces. Without an outer object m_outer is m_inner
// itself, so both roads lead to the same count.
class SettingsRegistrar final : public IPersistObject, public ISettingsRegistrar, public COMDebugClass {
public:
    // The outer object is not referenced. In aggregation it owns this one, and a counted pointer
    // back would keep both alive for good.
    explicit SettingsRegistrar(IUnknown* outer) : m_outer(outer ? outer : &m_inner) { m_inner.self = this; }

    IUnknown* Inner() { return &m_inner; }

    // IUnknown, delegated to the controlling object.
    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }

    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override { return id ? (*id = kSettingsRegistrarClassId, S_OK) : E_POINTER; }

    // ISettingsRegistrar
    HRESULT SetData(ISettingsRegistrarKey* key, IPersistObject* data) override;
    HRESULT GetData(ISettingsRegistrarKey* key, IPersistObject** data) override;
    // The value is held in the same class that serves as a string key. Its own category stays 0
    // and has no effect, because SetData takes the category from the key.
    HRESULT SetString(ISettingsRegistrarKey* key, IAutoKelString* value) override
    {
        auto* text = new RegistrarString;
        text->m_text = Kel::String(value);
        return StoreNew(key, text);
    }
    HRESULT SetDouble(ISettingsRegistrarKey* key, double value) override { return StoreNew(key, new DoubleData(value)); }
    HRESULT SetInt32(ISettingsRegistrarKey* key, LONG value) override { return StoreNew(key, new Int32Data(value)); }
    HRESULT SetUint32(ISettingsRegistrarKey* key, ULONG value) override { return StoreNew(key, new Uint32Data(value)); }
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
    // A null text is stored as an empty string, so the entry still has a data object that
    // GetString can read.
    HRESULT SetStringText(ISettingsRegistrarKey* key, const char16_t* text) override
    {
        Kel::String value(text ? text : u"");
        return SetString(key, value.Interface());
    }
    HRESULT GetStringBSTR(ISettingsRegistrarKey* key, BSTR* value) override;
    // The Alt methods forward to the plain ones, so a value set through one can be read through
    // the other.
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
    // Owns one reference on the key and, if present, one on the data, but counts nothing itself.
    // Copying an Entry copies bare pointers, so whoever adds, clones or erases an entry has to do
    // the matching AddRef or Release by hand.
    struct Entry {
        ISettingsRegistrarKey* key = nullptr;
        IPersistObject* data = nullptr;
        // The category under which the key was indexed. It is kept here because two equal keys may
        // report different categories, and removal must look where the stored one was filed.
        DynId category = 0;
        // The data is a record whose class is not registered: written back when the
        // registrar is saved, but no lookup hands it out.
        bool kept = false;
    };

    // The object's own IUnknown, which does not delegate. An aggregating outer object holds this
    // one, and its count decides how long the registrar lives.
    struct InnerUnknown final : IUnknown {
        SettingsRegistrar* self = nullptr;
        ULONG refs = 0;
        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            if (!object)
                return E_POINTER;
            *object = nullptr;
            // The inner unknown is given only for IUnknown itself. The other answers are faces of
            // the registrar, whose AddRef goes to the controlling object, so the reference below
            // is taken on whichever object was handed out.
            if (riid == IUnknown::iid)
                *object = static_cast<IUnknown*>(this);
            else if (riid == ISettingsRegistrar::iid)
                *object = static_cast<ISettingsRegistrar*>(self);
            else if (riid == IPersistObject::iid)
                *object = static_cast<IPersistObject*>(self);
            else if (riid == kRegistrarImplIid)
                *object = self;
            if (!*object)
                return E_NOINTERFACE;
            if (*object == static_cast<void*>(this))
                AddRef();
            else
                self->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            // The count is copied first because deleting self also destroys this member, after
            // which refs may not be read.
            ULONG left = --refs;
            if (left == 0)
                delete self;
            return left;
        }
    };

    ~SettingsRegistrar() override;

    // The registrar object behind an interface, as a borrowed pointer, or null when the interface
    // is null or belongs to another implementation.
    static SettingsRegistrar* Impl(const ISettingsRegistrar* registrar);
    HRESULT StoreNew(ISettingsRegistrarKey* key, IPersistObject* data);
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
    // Gathers the usable entries of one category from here and from the fallbacks. The data
    // pointers in the result carry no references.
    void CollectCategory(DynId category, std::vector<std::pair<KeyState, IPersistObject*>>& result,
                         std::set<const SettingsRegistrar*>& visited) const;
    // Whether the target is this registrar or can be reached through its fallbacks. AddFallback
    // asks this before it links two registrars.
    bool Reaches(const SettingsRegistrar* target, std::set<const SettingsRegistrar*>& visited) const;
    void IndexInsert(DynId category, const KeyState& state);
    void IndexRemove(DynId category, const KeyState& state);

    InnerUnknown m_inner;
    IUnknown* m_outer;
    // For a custom key the state holds a bare pointer into the key object, kept alive only by the
    // reference in the Entry beside it. State and entry must therefore be added and removed
    // together, and a custom key must not change its hash or equality while it is stored.
    std::unordered_map<KeyState, Entry, KeyHash> m_entries;
    // Lists the state of each entry in m_entries under that entry's category, so a category can be
    // enumerated in order without scanning the map.
    std::unordered_map<DynId, std::vector<KeyState>> m_categories; // each sorted by key order
    // Asked in the order they were added, after the registrar's own entries. Each element holds a
    // reference.
    std::vector<ISettingsRegistrar*> m_fallbacks;
};

SettingsRegistrar::~SettingsRegistrar()
{
    m_inner.refs = 1; // no second deletion from the releases below
    Clear();
    // Clear leaves the fallbacks in place, so their references are given back separately.
    for (auto* fallback : m_fallbacks)
        fallback->Release();
}

SettingsRegistrar* SettingsRegistrar::Impl(const ISettingsRegistrar* registrar)
{
    if (!registrar)
        return nullptr;
    void* impl = nullptr;
    auto* face = const_cast<ISettingsRegistrar*>(registrar);
    // The answer is a void pointer made directly from a SettingsRegistrar pointer, so the cast
    // below must go back to exactly that type. With several base classes, a pointer to one of the
    // interfaces could have a different address.
    if (FAILED(face->QueryInterface(kRegistrarImplIid, &impl)) || !impl)
        return nullptr;
    auto* self = static_cast<SettingsRegistrar*>(impl);
    // The reference is dropped at once, and the result stays valid only as long as the caller's
    // own reference on the registrar does.
    self->Release();
    return self;
}

// Keeps the list sorted with a binary search. An equal state is overwritten rather than skipped,
// so that the pointer inside a custom state refers to the key object now stored.
void SettingsRegistrar::IndexInsert(DynId category, const KeyState& state)
{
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
    // A category without entries is dropped from the index, so the map does not collect empty
    // lists.
    if (pairs.empty())
        m_categories.erase(it);
}

// Adds or replaces the entry for a key and takes its own references on both objects. Null data is
// allowed and makes an entry that is present but empty; data that does not answer IPersistObject
// is refused with E_FAIL and changes nothing.
HRESULT SettingsRegistrar::SetData(ISettingsRegistrarKey* key, IPersistObject* data)
{
    KeyState state;
    if (!key || !ReadKeyState(key, state))
        return E_FAIL;
    IPersistObject* persist = nullptr;
    if (data && (FAILED(data->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&persist))) || !persist))
        return E_FAIL;
    ISettingsRegistrarKey* ownKey = nullptr;
    key->QueryInterface(ISettingsRegistrarKey::iid, reinterpret_cast<void**>(&ownKey));
    if (!ownKey) {
        if (persist)
            persist->Release();
        return E_FAIL;
    }
    // The category is not part of key equality. Setting an equal key that reports another category
    // replaces the old entry and moves it to the new category.
    DynId category = 0;
    key->GetCategory(&category);

    auto it = m_entries.find(state);
    if (it != m_entries.end()) {
        Entry& entry = it->second;
        // Both pointers are copied out before the erase, which ends the life of the entry they sit
        // in. The index is updated before it too, because it reads the state stored in the map.
        ISettingsRegistrarKey* oldKey = entry.key;
        IPersistObject* oldData = entry.data;
        IndexRemove(entry.category, it->first);
        // The stored key object becomes the new one, so the map's key state follows it.
        m_entries.erase(it);
        m_entries.emplace(state, Entry{ownKey, persist, category, Kel::IsKeptRecord(persist)});
        // Released only after the old state has left both the index and the map, since a custom
        // state points into this key object.
        oldKey->Release();
        if (oldData)
            oldData->Release();
    } else {
        m_entries.emplace(state, Entry{ownKey, persist, category, Kel::IsKeptRecord(persist)});
    }
    IndexInsert(category, state);
    return S_OK;
}

// Stores an object that has just been created and has no references yet. The temporary reference
// frees it when SetData refuses the key; on success the entry's own reference keeps it.
HRESULT SettingsRegistrar::StoreNew(ISettingsRegistrarKey* key, IPersistObject* data)
{
    data->AddRef();
    HRESULT hr = SetData(key, data);
    data->Release();
    return hr;
}

// Searches depth first: own entries, then each fallback with its own fallbacks. A registrar stays
// in the path set after it was searched, so one shared by two fallbacks is asked once; the second
// ask fails, which loses nothing because the first one already missed.
HRESULT SettingsRegistrar::Lookup(const KeyState& state, ISettingsRegistrarKey* key, IPersistObject** data,
                                  std::set<const SettingsRegistrar*>& path)
{
    if (!path.insert(this).second)
        return E_FAIL; // a fallback cycle: this registrar is already asked
    auto it = m_entries.find(state);
    // A kept record counts as a miss here, so an equal key in a fallback can still answer. An
    // entry with null data is a hit: it returns S_OK with a null pointer and hides the fallbacks.
    if (it != m_entries.end() && !it->second.kept) {
        *data = it->second.data;
        if (*data)
            (*data)->AddRef();
        return S_OK;
    }
    for (auto* fallback : m_fallbacks) {
        // Registrars of this class are asked through Lookup so that they share the path set.
        // Another implementation is asked through its public GetData.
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
    IPersistObject* data = nullptr;
    HRESULT hr = GetData(key, &data);
    if (FAILED(hr))
        return hr;
    // GetData succeeds for an entry stored without data, but there is no value to read from it.
    if (!data)
        return E_FAIL;
    hr = E_FAIL;
    Interface* typed = nullptr;
    IMessage* message = nullptr;
    // The value interface is tried first, so an object that is both a typed value and a message is
    // read through the former.
    if (SUCCEEDED(data->QueryInterface(Interface::iid, reinterpret_cast<void**>(&typed))) && typed) {
        hr = ask(typed);
        typed->Release();
    } else if (SUCCEEDED(data->QueryInterface(IMessage::iid, reinterpret_cast<void**>(&message))) && message) {
        void* payload = nullptr;
        if (SUCCEEDED(message->GetMsgData(&payload)) && payload) {
            ULONG descriptor = 0;
            std::memcpy(&descriptor, payload, sizeof descriptor);
            // The bytes are used only while the message is still held. They follow the descriptor
            // word directly and need not be aligned for a double or a pointer, so the callers copy
            // them out with memcpy.
            hr = take(descriptor, static_cast<const char*>(payload) + sizeof descriptor);
        }
        message->Release();
    }
    data->Release();
    return hr;
}

// Reads a number of exactly one type, with no conversion. A message whose descriptor says int32
// (2) asked through GetUint32, which expects 1, gives E_FAIL. On failure the value is left at
// zero, not at whatever the caller had in it.
template <typename Interface, typename T>
HRESULT SettingsRegistrar::TypedRead(ISettingsRegistrarKey* key, T* value, ULONG payloadKind)
{
    if (!value)
        return E_POINTER;
    *value = T();
    HRESULT hr = ReadValue<Interface>(
        key, [&](Interface* typed) { return typed->GetValue(value); },
        [&](ULONG descriptor, const char* bytes) {
            if (descriptor != payloadKind)
                return E_FAIL;
            std::memcpy(value, bytes, sizeof(T));
            return S_OK;
        });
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
            std::memcpy(&string, bytes, sizeof string);
            if (!string)
                return E_FAIL;
            // The payload holds a plain pointer and memcpy counts nothing, so the caller needs a
            // reference of its own that outlasts the message.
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
    if (!value)
        return E_POINTER;
    *value = nullptr;
    IAutoKelString* text = nullptr;
    HRESULT hr = GetString(key, &text);
    if (FAILED(hr))
        return hr;
    Kel::String copy;
    // Adopting takes over the reference from GetString, which ends with this local. The BSTR is a
    // separate copy that the caller frees.
    copy.AdoptInterface(text);
    *value = SysAllocStringLen(copy.c_str(), static_cast<UINT>(copy.Length()));
    return S_OK;
}

// The message itself becomes the stored data, filed under the key it carries. That is why the
// getters also know how to read a value out of a message payload.
HRESULT SettingsRegistrar::SetMessage(ISettingsMessage* message)
{
    if (!message)
        return E_FAIL;
    IUnknown* keyObject = nullptr;
    if (FAILED(message->GetSettingsKey(&keyObject)) || !keyObject)
        return E_FAIL;
    ISettingsRegistrarKey* key = nullptr;
    keyObject->QueryInterface(ISettingsRegistrarKey::iid, reinterpret_cast<void**>(&key));
    keyObject->Release();
    if (!key)
        return E_FAIL;
    HRESULT hr = SetData(key, message);
    key->Release();
    return hr;
}

// Succeeds only if the stored data is itself a settings message. A value stored by SetUint32 and
// the like is found but does not answer this interface.
HRESULT SettingsRegistrar::GetMessage(ISettingsRegistrarKey* key, ISettingsMessage** message)
{
    if (!message)
        return E_POINTER;
    *message = nullptr;
    IPersistObject* data = nullptr;
    HRESULT hr = GetData(key, &data);
    if (FAILED(hr) || !data)
        return FAILED(hr) ? hr : E_FAIL;
    hr = data->QueryInterface(ISettingsMessage::iid, reinterpret_cast<void**>(message));
    data->Release();
    if (FAILED(hr))
        *message = nullptr;
    return hr;
}

// Removes only this registrar's own entry, so a later lookup may find an equal key in a fallback.
// A key that is not here gives S_FALSE, which still counts as success.
HRESULT SettingsRegistrar::RemoveData(ISettingsRegistrarKey* key)
{
    KeyState state;
    if (!key || !ReadKeyState(key, state))
        return E_FAIL;
    auto it = m_entries.find(state);
    if (it == m_entries.end())
        return S_FALSE;
    // Copied because the erase destroys the stored entry while its two references are still to be
    // released.
    Entry entry = it->second;
    // The index is kept under the stored key's category, whatever the given key says.
    IndexRemove(entry.category, it->first);
    m_entries.erase(it);
    entry.key->Release();
    if (entry.data)
        entry.data->Release();
    return S_OK;
}

// A shallow copy: the new registrar has its own map and index but shares the key objects, data
// objects and fallbacks, each with an added reference. Later additions and removals on one side do
// not show on the other.
HRESULT SettingsRegistrar::Clone(ISettingsRegistrar** copy)
{
    if (!copy)
        return E_POINTER;
    auto* clone = new SettingsRegistrar(nullptr);
    for (const auto& [state, entry] : m_entries) {
        entry.key->AddRef();
        if (entry.data)
            entry.data->AddRef();
        clone->m_entries.emplace(state, entry);
    }
    // The index can be copied as it is, since the custom pointers in its states refer to key
    // objects that the clone now references too.
    clone->m_categories = m_categories;
    for (auto* fallback : m_fallbacks) {
        fallback->AddRef();
        clone->m_fallbacks.push_back(fallback);
    }
    // The clone starts with no references, so this query takes the first one and hands it to the
    // caller.
    clone->m_inner.QueryInterface(ISettingsRegistrar::iid, reinterpret_cast<void**>(copy));
    return S_OK;
}

void SettingsRegistrar::CollectCategory(DynId category, std::vector<std::pair<KeyState, IPersistObject*>>& result,
                                        std::set<const SettingsRegistrar*>& visited) const
{
    if (!visited.insert(this).second)
        return;
    if (auto it = m_categories.find(category); it != m_categories.end()) {
        for (const KeyState& state : it->second) {
            // Skipped before the duplicate check, so a kept record does not hide a usable entry
            // with an equal key in a fallback.
            if (m_entries.at(state).kept)
                continue;
            // The first registrar to supply a key wins. Because own entries are collected before
            // the fallbacks, they take precedence, as they do in Lookup.
            bool present = std::any_of(result.begin(), result.end(), [&](const auto& pair) { return pair.first == state; });
            if (!present)
                result.emplace_back(state, m_entries.at(state).data);
        }
    }
    for (auto* fallback : m_fallbacks)
        if (auto* impl = Impl(fallback))
            impl->CollectCategory(category, result, visited);
}

// Gives a snapshot: the enumerator's list holds its own references, so later changes to the
// registrar or its fallbacks do not alter it.
HRESULT SettingsRegistrar::EnumCategory(unsigned short category, IEnumData** data)
{
    if (!data)
        return E_POINTER;
    std::vector<std::pair<KeyState, IPersistObject*>> pairs;
    std::set<const SettingsRegistrar*> visited;
    CollectCategory(category, pairs, visited);
    // Each registrar's list is sorted, but they were joined one after another. Own ids 2 and 7
    // with a fallback's 3 and 7 are collected as 2, 7, 3 and come out as 2, 3, 7, where 7 is the
    // registrar's own.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IPersistObject*> items;
    for (const auto& pair : pairs)
        items.push_back(pair.second);
    *data = new DataEnum(OwnedList(std::move(items)));
    (*data)->AddRef();
    return S_OK;
}

bool SettingsRegistrar::Reaches(const SettingsRegistrar* target, std::set<const SettingsRegistrar*>& visited) const
{
    // Tested before anything else, so a registrar given as its own fallback is also found and
    // refused.
    if (this == target)
        return true;
    if (!visited.insert(this).second)
        return false;
    for (auto* fallback : m_fallbacks)
        if (auto* impl = Impl(fallback); impl && impl->Reaches(target, visited))
            return true;
    return false;
}

HRESULT SettingsRegistrar::AddFallback(const ISettingsRegistrar* registrar)
{
    if (!registrar)
        return E_FAIL;
    // A fallback that leads back here would make lookups circle and the two registrars
    // keep each other alive.
    if (auto* impl = Impl(registrar)) {
        std::set<const SettingsRegistrar*> visited;
        if (impl->Reaches(this, visited))
            return E_INVALIDARG;
    }
    // The const is cast away because holding a fallback means changing its reference count.
    auto* face = const_cast<ISettingsRegistrar*>(registrar);
    face->AddRef();
    m_fallbacks.push_back(face);
    return S_OK;
}

HRESULT SettingsRegistrar::RemoveFallback(const ISettingsRegistrar* registrar)
{
    // Compares interface pointers, so the caller must pass the same pointer it gave to
    // AddFallback. If a registrar was added twice, one call removes the first of the two.
    auto it = std::find(m_fallbacks.begin(), m_fallbacks.end(), registrar);
    if (it == m_fallbacks.end())
        return E_FAIL;
    ISettingsRegistrar* removed = *it;
    m_fallbacks.erase(it);
    removed->Release();
    return S_OK;
}

HRESULT SettingsRegistrar::Clear()
{
    // The map is emptied before any object is released. A release can run a destructor that calls
    // back into this registrar, and it then finds a consistent, empty one instead of a map being
    // walked.
    auto entries = std::move(m_entries);
    // A moved-from map is valid but not guaranteed to be empty.
    m_entries.clear();
    m_categories.clear();
    for (auto& [state, entry] : entries) {
        entry.key->Release();
        if (entry.data)
            entry.data->Release();
    }
    return S_OK;
}

HRESULT SettingsRegistrar::RemoveCategory(unsigned short category)
{
    // The keys are gathered first because RemoveData erases from m_entries, which would break a
    // loop over it. Each gets an extra reference, since RemoveData releases the one the entry
    // held.
    std::vector<ISettingsRegistrarKey*> keys;
    for (const auto& [state, entry] : m_entries) {
        if (entry.category == category) {
            entry.key->AddRef();
            keys.push_back(entry.key);
        }
    }
    for (auto* key : keys) {
        RemoveData(key);
        key->Release();
    }
    return S_OK;
}

// Writes the version, the entry count, then a key and its data for each entry, in the map's
// unspecified order. Fallbacks are not saved. Kept records are written like other data.
HRESULT SettingsRegistrar::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(kRegistrarVersion);
    stream->WriteWord32(static_cast<ULONG>(m_entries.size()));
    for (const auto& [state, entry] : m_entries) {
        IPersistObject* key = nullptr;
        // Keys are saved through IPersistObject, so a custom key that does not offer it makes the
        // whole save fail.
        entry.key->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&key));
        HRESULT hr = key ? stream->WriteSharedObject(key) : E_FAIL;
        if (key)
            key->Release();
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = stream->WriteSharedObject(entry.data)))
            return hr;
    }
    return stream->StreamState();
}

HRESULT SettingsRegistrar::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The previous entries go first, even if the load then fails. Fallbacks are not part of the
    // stream and stay as they are.
    Clear();
    ULONG version = 0, count = 0;
    stream->ReadWord32(&version);
    if (version > kRegistrarVersion)
        return kNewerRegistrar;
    stream->ReadWord32(&count);
    HRESULT remembered = S_OK;
    // Remembers the first real failure while loading goes on with the next entry, so one bad
    // object does not cost the others. An unregistered class is not counted as a failure.
    auto remember = [&](HRESULT hr) {
        if (FAILED(hr) && hr != kNoClassRegistered && SUCCEEDED(remembered))
            remembered = hr;
    };
    // The stream state is checked on every round, so a broken stream ends the loop however large
    // the count it delivered.
    for (ULONG i = 0; i < count && SUCCEEDED(stream->StreamState()); ++i) {
        ISettingsRegistrarKey* key = nullptr;
        IPersistObject* data = nullptr;
        HRESULT keyResult = stream->ReadSharedObjectAndQuery(&ISettingsRegistrarKey::iid, reinterpret_cast<void**>(&key));
        // The data is read even when the key failed. Otherwise the next round would take this
        // entry's data for a key.
        HRESULT dataResult = stream->ReadSharedObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&data));
        remember(keyResult);
        remember(dataResult);
        // Data of a class that is not registered (its module is not loaded) is kept as
        // it was read, so that saving the registrar again does not lose it.
        Kel::COMPtr<IPersistObject> kept;
        // Without a usable key there is nothing to file the record under, so the entry is left
        // out.
        if (SUCCEEDED(keyResult) && key && dataResult == kNoClassRegistered)
            kept = Kel::TakeUnknownRecord(stream);
        if (SUCCEEDED(keyResult) && SUCCEEDED(dataResult) && key)
            SetData(key, data);
        else if (kept)
            SetData(key, kept);
        if (key)
            key->Release();
        if (data)
            data->Release();
    }
    return FAILED(remembered) ? remembered : stream->StreamState();
}

// ---------------------------------------------------------------------------------------
// Class objects

class SRKeyFactoryClass final : public ClassObjectT<ISRKeyClass> {
public:
    SRKeyFactoryClass() : ClassObjectT(kSRKeyFactoryClassId, nullptr, u"Quon Settings Registrar Key") {}

    // A key means nothing without its kind and fields, so it can be made only by the specific
    // Create methods below or from a stream.
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** key) override
    {
        if (!key)
            return E_POINTER;
        *key = nullptr;
        if (!stream)
            return E_POINTER;
        ULONG version = 0, kind = 0;
        stream->ReadWord32(&version);
        stream->ReadWord32(&kind);
        IPersistObject* made = nullptr;
        switch (static_cast<LONG>(kind)) {
        case 1:
            made = Make<PersistIdKey, IPersistObject>();
            break;
        case 2:
            // The reference is added by hand here and matches the one that Make returns in the
            // other cases.
            made = static_cast<IPersistObject*>(new RegistrarString);
            made->AddRef();
            break;
        case 3:
            made = Make<PersistIdAndUint32Key, IPersistObject>();
            break;
        case 4:
            made = Make<PersistIdPersistIdAndUint32Key, IPersistObject>();
            break;
        case 5:
            made = Make<PersistIdAndStringKey, IPersistObject>();
            break;
        default:
            return E_FAIL;
        }
        made->Read(stream);
        *key = made;
        return S_OK;
    }
    HRESULT CreateStringKey(IAutoKelString* text, const GUID* category, ISettingsRegistrarKey_String** key) override
    {
        if (!key)
            return E_POINTER;
        auto* made = new RegistrarString;
        made->m_text = Kel::String(text);
        made->m_category = CategoryOf(category);
        *key = static_cast<ISettingsRegistrarKey_String*>(made);
        made->AddRef();
        return S_OK;
    }
    HRESULT CreatePersistIDKey(TQuonId id, const GUID* category, ISettingsRegistrarKey_PersistID** key) override
    {
        return Create<PersistIdKey>(key, category, id);
    }
    HRESULT CreatePersistIDAndUint32Key(TQuonId id, ULONG value, const GUID* category,
                                        ISettingsRegistrarKey_PersistIDAndUint32** key) override
    {
        return Create<PersistIdAndUint32Key>(key, category, id, 0, value);
    }
    HRESULT CreatePersistIDPersistIDAndUint32Key(TQuonId id1, TQuonId id2, ULONG value, const GUID* category,
                                                 ISettingsRegistrarKey_PersistIDPersistIDAndUint32** key) override
    {
        return Create<PersistIdPersistIdAndUint32Key>(key, category, id1, id2, value);
    }
    HRESULT CreatePersistIDAndStringKey(TQuonId id, IAutoKelString* text, const GUID* category,
                                        ISettingsRegistrarKey_PersistIDAndString** key) override
    {
        return Create<PersistIdAndStringKey>(key, category, id, 0, 0, text);
    }

private:
    // Common part of the id-based key makers. Fields that the kind does not use keep their zero or
    // empty defaults. The fields are filled in before the key is handed out, because the key
    // interfaces implemented here offer no way to change them later.
    template <typename Key, typename Interface>
    HRESULT Create(Interface** key, const GUID* category, TQuonId id1, TQuonId id2 = 0, ULONG value = 0,
                   IAutoKelString* text = nullptr)
    {
        if (!key)
            return E_POINTER;
        auto* made = new Key;
        made->m_category = CategoryOf(category);
        made->m_id1 = id1;
        made->m_id2 = id2;
        made->m_value = value;
        if (text)
            made->m_text = Kel::String(text);
        *key = made;
        made->AddRef();
        return S_OK;
    }
};

template <typename Data, TQuonId ClassId>
class SimpleDataClass final : public ClassObjectT<IPersistClassObject> {
public:
    explicit SimpleDataClass(const char16_t* name) : ClassObjectT(ClassId, nullptr, name) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* made = new Data;
        // The temporary reference keeps the object alive through the query. When the interface is
        // not supported, the release below frees it.
        made->AddRef();
        HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!object)
            return E_POINTER;
        *object = Make<Data, IPersistObject>();
        return (*object)->Read(stream);
    }
};

class SettingsRegistrarClass final : public ClassObjectT<IPersistClassObject> {
public:
    SettingsRegistrarClass() : ClassObjectT(kSettingsRegistrarClassId, nullptr, u"Quon Settings Registrar") {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return CreateSettingsRegistrar(outer, riid, object);
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        HRESULT hr = CreateSettingsRegistrar(nullptr, IPersistObject::iid, reinterpret_cast<void**>(object));
        if (FAILED(hr))
            return hr;
        return (*object)->Read(stream);
    }
};

// One class object for each class id that the objects above answer from GetObjId, so that whatever
// Write saved can be made again by the matching CreateFromStream.
SRKeyFactoryClass gKeyFactory;
SimpleDataClass<Uint32Data, kUint32DataClassId> gUint32Class(u"Quon Settings Registrar uint32");
SimpleDataClass<Int32Data, kInt32DataClassId> gInt32Class(u"Quon Settings Registrar int32");
SimpleDataClass<DoubleData, kDoubleDataClassId> gDoubleClass(u"Quon Settings Registrar double");
SettingsRegistrarClass gRegistrarClass;

} // namespace

// ---------------------------------------------------------------------------------------

bool KeyState::operator==(const KeyState& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == 0) {
        // The same object is equal without being asked, and so are two null pointers. Otherwise
        // both must be present, and a failed IsEqual counts as not equal.
        if (custom == other.custom)
            return true;
        VARIANT_BOOL equal = VARIANT_FALSE;
        return custom && other.custom && SUCCEEDED(custom->IsEqual(other.custom, &equal)) && equal != VARIANT_FALSE;
    }
    // Compares the fields of all the built-in kinds at once. This works because ReadKeyState
    // resets the state first, so fields a kind does not use hold the same defaults on both sides.
    return id1 == other.id1 && id2 == other.id2 && value == other.value &&
           crt::wcscmp(text.c_str(), other.text.c_str()) == 0;
}

// Orders by kind first, then by id1, id2, value and text; kind 5 goes from id1 straight to its
// text. This order is what the category index is sorted and searched by, so changing it affects
// both IndexInsert and IndexRemove.
bool KeyState::operator<(const KeyState& other) const
{
    if (kind != other.kind)
        return kind < other.kind;
    if (kind == 0) {
        VARIANT_BOOL less = VARIANT_FALSE;
        return custom && other.custom && SUCCEEDED(custom->IsLess(other.custom, &less)) && less != VARIANT_FALSE;
    }
    if (id1 != other.id1)
        return id1 < other.id1;
    if (kind == 5)
        return crt::wcscmp(text.c_str(), other.text.c_str()) < 0;
    if (id2 != other.id2)
        return id2 < other.id2;
    if (value != other.value)
        return value < other.value;
    return crt::wcscmp(text.c_str(), other.text.c_str()) < 0;
}

size_t KeyState::Hash() const
{
    if (kind == 0) {
        ULONG hash = 0;
        // A custom key that cannot give a hash falls back to 0. Such keys share a bucket and are
        // told apart by IsEqual alone.
        return custom && SUCCEEDED(custom->GetHash(&hash)) ? hash : 0;
    }
    size_t textHash = std::hash<std::u16string_view>{}(text.View());
    switch (kind) {
    case 1:
        return id1;
    case 2:
        return textHash;
    case 3:
        // Ids 5 and 3 with values 3 and 5 both hash to 6; the collision is harmless because
        // equality compares the fields.
        return id1 ^ value;
    case 4:
        // Shifting the second id makes the order of the ids matter. With value 3, ids 1 and 2 give
        // 1 ^ 256 ^ 3 = 258, while ids 2 and 1 give 2 ^ 128 ^ 3 = 129.
        return id1 ^ (size_t{id2} << 7) ^ value;
    default:
        return id1 ^ textHash;
    }
}

// The key must not be null. For a custom key the resulting state only borrows the object, so it
// may be used only while someone holds a reference on that key; stored states rely on the one in
// their Entry.
bool ReadKeyState(ISettingsRegistrarKey* key, KeyState& state)
{
    state = KeyState();
    ULONG kind = kNoKind;
    if (FAILED(key->GetKeyKind(&kind)) || kind >= kNoKind)
        return false;
    state.kind = kind;
    // Takes the interface id from the type of the pointer passed in, so the id asked for and the
    // pointer it fills cannot disagree.
    auto query = [&](auto** face) {
        using Face = std::remove_pointer_t<std::remove_pointer_t<decltype(face)>>;
        return SUCCEEDED(key->QueryInterface(Face::iid, reinterpret_cast<void**>(face))) && *face;
    };
    IAutoKelString* text = nullptr;
    bool ok = false;
    switch (kind) {
    case 0: {
        ISettingsRegistrarKey_Custom* face = nullptr;
        if ((ok = query(&face))) {
            state.custom = face;
            face->Release(); // the caller holds the key
        }
        break;
    }
    case 1: {
        ISettingsRegistrarKey_PersistID* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetPersistID(&state.id1));
            face->Release();
        }
        break;
    }
    case 2: {
        ISettingsRegistrarKey_String* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetString(&text));
            face->Release();
        }
        break;
    }
    case 3: {
        ISettingsRegistrarKey_PersistIDAndUint32* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetPersistID(&state.id1)) && SUCCEEDED(face->GetUint32(&state.value));
            face->Release();
        }
        break;
    }
    case 4: {
        ISettingsRegistrarKey_PersistIDPersistIDAndUint32* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetValues(&state.id1, &state.id2, &state.value));
            face->Release();
        }
        break;
    }
    default: {
        ISettingsRegistrarKey_PersistIDAndString* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetValues(&state.id1, &text));
            face->Release();
        }
        break;
    }
    }
    // Done after the switch so that a string received from the key is taken over, and later
    // released, even when the read as a whole failed.
    if (text)
        state.text.AdoptInterface(text);
    return ok;
}

HRESULT CreateSettingsRegistrar(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // An aggregating caller must ask for IUnknown, because only that yields the inner object whose
    // count it has to own. Any other interface would count on the outer object itself.
    if (outer && riid != IUnknown::iid)
        return CLASS_E_NOAGGREGATION;
    auto* registrar = new (std::nothrow) SettingsRegistrar(outer);
    if (!registrar)
        return E_OUTOFMEMORY;
    IUnknown* inner = registrar->Inner();
    // Holds the registrar during the query, so an unsupported interface leads to its deletion at
    // the release below instead of leaving it without an owner.
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(riid, object);
    inner->Release();
    return hr;
}

ISRKeyClass* SRKeyFactory() { return &gKeyFactory; }

} // namespace Quon
