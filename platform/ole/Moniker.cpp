/*
 * Makes item, file and composite monikers and moves them to and from streams. The base class
 * answers the IMoniker and IPersistStream methods through a few hooks for name, kind, equality and
 * stream body, which the three moniker classes supply. A composite is kept flat: building one
 * takes the parts out of composites it is given, so naming, comparing, hashing and saving walk one
 * list. Saving writes a class id and then the body; loading reads the class id, makes an empty
 * moniker of that class and lets it fill itself. Binding answers E_NOTIMPL.
 */
#include "platform/ole/Moniker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/com/TaskMemory.h"
#include "platform/crt/WideChar.h"
#include "platform/storage/Storage.h"

namespace {

// The identity of this layer's monikers, so that composites can look inside them.
struct IMonikerImpl : IUnknown {
    // FromInterface casts whatever answers this id to MonikerBase, so no class outside that
    // hierarchy may answer it.
    static constexpr IID iid = MakeGuid("6B1D2E50-3C4F-4E8A-9B71-2F0C5D8E9A13");
};

// On success the caller owns the text and frees it with CoTaskMemFree; when memory runs out, *out
// is null. The terminating null is counted in: 5 characters take 12 bytes.
HRESULT CopyToTaskMemory(const std::u16string& text, LPOLESTR* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* memory = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!memory)
        return E_OUTOFMEMORY;
    std::memcpy(memory, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *out = memory;
    return S_OK;
}

bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && crt::wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Characters are lowered before they are mixed in, because monikers that compare equal without
// regard to case must hash alike. The folding here has to stay in step with EqualIgnoringCase.
DWORD HashText(const std::u16string& text, DWORD seed)
{
    DWORD h = seed;
    for (char16_t c : text)
        h = h * 31 + crt::towlower(c);
    return h;
}

// The stream form, little-endian: a text is a 32-bit character count and its UTF-16
// characters; a composite is its part count, then each part as OleSaveToStream writes it.
constexpr uint32_t kMaxMonikerText = 0x8000;
// Bounds how many parts a load will try to make when the count in the stream is damaged.
constexpr uint32_t kMaxCompositeParts = 1024;

HRESULT WriteBytes(IStream& stream, const void* data, ULONG size)
{
    ULONG written = 0;
    const HRESULT hr = stream.Write(data, size, &written);
    if (FAILED(hr))
        return hr;
    // A stream may report success after a short write, so the count is checked as well.
    return written == size ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadBytes(IStream& stream, void* data, ULONG size)
{
    ULONG read = 0;
    const HRESULT hr = stream.Read(data, size, &read);
    if (FAILED(hr))
        return hr;
    // A stream that ends early is an error here even if Read itself succeeded, so truncated data
    // is not taken for a whole value.
    return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteWord32(IStream& stream, uint32_t value)
{
    // Shifts fix the byte order whatever the machine's own: 0x12345678 is written as 78 56 34 12.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return WriteBytes(stream, bytes, sizeof bytes);
}

HRESULT ReadWord32(IStream& stream, uint32_t& value)
{
    uint8_t bytes[4] = {};
    const HRESULT hr = ReadBytes(stream, bytes, sizeof bytes);
    // value is assigned even when the read failed, so callers must test the result before they use
    // it.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return hr;
}

HRESULT WriteText(IStream& stream, const std::u16string& text)
{
    // The same limit as in ReadText, so a text that was written can be read again; exactly 0x8000
    // characters still pass.
    if (text.size() > kMaxMonikerText)
        return E_INVALIDARG;
    HRESULT hr = WriteWord32(stream, uint32_t(text.size()));
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    // An empty text is its count alone, four zero bytes.
    if (SUCCEEDED(hr) && !bytes.empty())
        hr = WriteBytes(stream, bytes.data(), ULONG(bytes.size()));
    return hr;
}

// A count beyond what any moniker writes means the bytes are not a moniker.
HRESULT ReadText(IStream& stream, std::u16string& text)
{
    uint32_t count = 0;
    if (HRESULT hr = ReadWord32(stream, count); FAILED(hr))
        return hr;
    // Checked before the buffer is made: a damaged count could otherwise ask for nearly 8 GB,
    // while the largest one let through needs 64 KB.
    if (count > kMaxMonikerText)
        return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> bytes(size_t(count) * 2);
    if (count)
        if (HRESULT hr = ReadBytes(stream, bytes.data(), ULONG(bytes.size())); FAILED(hr))
            return hr;
    text.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return S_OK;
}

// Must match what WriteText writes: "abc" takes 4 + 2 * 3 = 10 bytes.
constexpr uint64_t TextSize(const std::u16string& text) { return 4 + 2 * uint64_t(text.size()); }

// What the monikers share. A derived class supplies the hooks and overrides Hash or Enum where the
// default does not suit it; when it changes SameAs, it must keep Hash in agreement.
class MonikerBase : public ComObject<ComInterface<IMoniker, IPersistStream, IPersist>, IMonikerImpl> {
public:
    // The simple monikers this one is made of, left to right.
    virtual void AppendParts(std::vector<MonikerBase*>& parts) { parts.push_back(this); }
    virtual std::u16string DisplayName() const = 0;
    // Each class needs a value of its own, since a matching kind is what permits the casts to a
    // derived class.
    virtual DWORD Kind() const = 0;
    // IsEqual calls this only after the kinds matched, so an override may cast other to its own
    // class.
    virtual bool SameAs(MonikerBase& other) = 0;

    // The moniker's own bytes of its stream form (without its class id), and their count.
    virtual HRESULT SaveBody(IStream& stream) const = 0;
    // The overrides read into locals and assign at the end, so a failed load leaves the moniker's
    // earlier content in place.
    virtual HRESULT LoadBody(IStream& stream) = 0;
    virtual uint64_t BodySize() const = 0;

    // S_FALSE means unchanged: apart from Load, nothing alters a moniker once it is made.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override
    {
        if (!stream)
            return E_INVALIDARG;
        // The text and part buffers can throw while they grow; a COM caller expects a result code
        // instead.
        try {
            return LoadBody(*stream);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT Save(IStream* stream, BOOL) override
    {
        if (!stream)
            return E_INVALIDARG;
        try {
            return SaveBody(*stream);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override
    {
        if (!size)
            return E_POINTER;
        // The body only: whoever writes a class id in front of it adds those 16 bytes, as
        // CompositeMoniker::BodySize does for its parts.
        size->QuadPart = BodySize();
        return S_OK;
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** result) override { return Unbound(result); }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** result) override { return Unbound(result); }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override
    {
        if (!reduced)
            return E_POINTER;
        // The caller gets a reference of its own to this same moniker, to be released like a new
        // one.
        AddRef();
        *reduced = this;
        return MK_S_REDUCED_TO_SELF;
    }
    HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) override
    {
        if (!composite)
            return E_POINTER;
        *composite = nullptr;
        if (!right)
            return E_INVALIDARG;
        // No pair has a special way to combine here, so a caller that will not take a generic
        // composite gets nothing else.
        if (onlyIfNotGeneric)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, right, composite);
    }
    HRESULT Enum(BOOL, IEnumMoniker** enumerator) override
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr; // a simple moniker has no parts
        // Success with a null enumerator: callers have to test the pointer, not just the result.
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override
    {
        MonikerBase* mine = FromInterface(other);
        // Null or a moniker of another layer is merely unequal, S_FALSE rather than an error.
        return mine && Kind() == mine->Kind() && SameAs(*mine) ? S_OK : S_FALSE;
    }
    // The kind seeds the hash, so a file moniker and an item moniker that show the same text get
    // different values.
    HRESULT Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        *hash = HashText(DisplayName(), Kind());
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker** inverse) override { return Unbound(reinterpret_cast<void**>(inverse)); }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** prefix) override
    {
        return Unbound(reinterpret_cast<void**>(prefix));
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** path) override { return Unbound(reinterpret_cast<void**>(path)); }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        return CopyToTaskMemory(DisplayName(), name);
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* eaten, IMoniker** result) override
    {
        if (eaten)
            *eaten = 0;
        return Unbound(reinterpret_cast<void**>(result));
    }
    HRESULT IsSystemMoniker(DWORD* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = Kind();
        return S_OK;
    }

    // Null for monikers that this layer did not make.
    static MonikerBase* FromInterface(IUnknown* object)
    {
        if (!object)
            return nullptr;
        IMonikerImpl* impl = nullptr;
        if (FAILED(object->QueryInterface(IMonikerImpl::iid, reinterpret_cast<void**>(&impl))) || !impl)
            return nullptr;
        impl->Release(); // the caller holds the object
        // The pointer carries no reference of its own and is good only while the caller keeps the
        // object alive.
        return static_cast<MonikerBase*>(impl);
    }

private:
    static constexpr HRESULT MK_S_REDUCED_TO_SELF = 0x000401E2;

    // Clears the output as well, so a caller that releases whatever it finds there does not touch
    // a stale pointer.
    static HRESULT Unbound(void** result)
    {
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }
};

class ItemMoniker final : public MonikerBase {
public:
    ItemMoniker(std::u16string delimiter, std::u16string item) : m_delimiter(std::move(delimiter)), m_item(std::move(item)) {}

    HRESULT GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_ItemMoniker;
        return S_OK;
    }
    std::u16string DisplayName() const override { return m_delimiter + m_item; }
    DWORD Kind() const override { return MKSYS_ITEMMONIKER; }
    HRESULT SaveBody(IStream& stream) const override
    {
        HRESULT hr = WriteText(stream, m_delimiter);
        return SUCCEEDED(hr) ? WriteText(stream, m_item) : hr;
    }
    HRESULT LoadBody(IStream& stream) override
    {
        std::u16string delimiter, item;
        HRESULT hr = ReadText(stream, delimiter);
        if (SUCCEEDED(hr))
            hr = ReadText(stream, item);
        if (FAILED(hr))
            return hr;
        m_delimiter = std::move(delimiter);
        m_item = std::move(item);
        return S_OK;
    }
    uint64_t BodySize() const override { return TextSize(m_delimiter) + TextSize(m_item); }
    // Items compare without regard to case, their delimiters not at all.
    bool SameAs(MonikerBase& other) override
    {
        return EqualIgnoringCase(m_item, static_cast<ItemMoniker&>(other).m_item);
    }
    // Leaves the delimiter out because SameAs does: "!Sheet1" and "/sheet1" are equal and so must
    // hash alike, which the base version, working on the display name, would not give.
    HRESULT Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        *hash = HashText(m_item, Kind());
        return S_OK;
    }

private:
    std::u16string m_delimiter;
    std::u16string m_item;
};

class FileMoniker final : public MonikerBase {
public:
    explicit FileMoniker(std::u16string path) : m_path(std::move(path)) {}

    HRESULT GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_FileMoniker;
        return S_OK;
    }
    std::u16string DisplayName() const override { return m_path; }
    DWORD Kind() const override { return MKSYS_FILEMONIKER; }
    HRESULT SaveBody(IStream& stream) const override { return WriteText(stream, m_path); }
    HRESULT LoadBody(IStream& stream) override
    {
        std::u16string path;
        HRESULT hr = ReadText(stream, path);
        if (SUCCEEDED(hr))
            m_path = std::move(path);
        return hr;
    }
    uint64_t BodySize() const override { return TextSize(m_path); }
    bool SameAs(MonikerBase& other) override { return EqualIgnoringCase(m_path, static_cast<FileMoniker&>(other).m_path); }

private:
    std::u16string m_path;
};

// The parts stay alive through the composite, which each enumerator holds.
using PartEnumerator = Enumerator<IEnumMoniker, IMoniker*, InterfaceCopy<IMoniker>>;

// Two or more simple monikers, each held with a reference.
class CompositeMoniker final : public MonikerBase {
public:
    // Has no parts until Load fills it; NewMonikerOfClass makes it for that purpose.
    CompositeMoniker() = default;
    // The pointers passed in are borrowed, so the composite adds a reference to each and gives it
    // back in the destructor.
    explicit CompositeMoniker(const std::vector<IMoniker*>& parts) : m_parts(parts)
    {
        for (IMoniker* p : m_parts)
            p->AddRef();
    }
    ~CompositeMoniker() override { ReleaseParts(m_parts); }

    const std::vector<IMoniker*>& Parts() const { return m_parts; }

    HRESULT GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_CompositeMoniker;
        return S_OK;
    }
    std::u16string DisplayName() const override
    {
        std::u16string name;
        // Names are joined with nothing between them, since an item brings its own delimiter:
        // "a.doc" and "!Sheet1" give "a.doc!Sheet1". A part that fails to give its name is left
        // out.
        for (IMoniker* p : m_parts) {
            LPOLESTR part = nullptr;
            if (SUCCEEDED(p->GetDisplayName(nullptr, nullptr, &part)) && part)
                name += part;
            CoTaskMemFree(part);
        }
        return name;
    }
    DWORD Kind() const override { return MKSYS_GENERICCOMPOSITE; }
    HRESULT SaveBody(IStream& stream) const override
    {
        HRESULT hr = WriteWord32(stream, uint32_t(m_parts.size()));
        for (IMoniker* p : m_parts) {
            if (FAILED(hr))
                break;
            hr = OleSaveToStream(p, &stream);
        }
        return hr;
    }
    // The parts are simple monikers of this layer: a composite never holds a composite.
    HRESULT LoadBody(IStream& stream) override
    {
        uint32_t count = 0;
        if (HRESULT hr = ReadWord32(stream, count); FAILED(hr))
            return hr;
        // Counts of 0 and 1 are refused too, as a composite has at least two parts.
        if (count < 2 || count > kMaxCompositeParts)
            return STG_E_DOCFILECORRUPT;
        std::vector<IMoniker*> parts;
        for (uint32_t i = 0; i < count; ++i) {
            CLSID part{};
            HRESULT hr = ReadClassStm(&stream, &part);
            // Refusing a nested composite keeps the parts flat, and keeps damaged bytes from
            // driving Load into itself level after level.
            if (SUCCEEDED(hr) && part == CLSID_CompositeMoniker)
                hr = STG_E_DOCFILECORRUPT;
            IMoniker* loaded = nullptr;
            if (SUCCEEDED(hr))
                hr = LoadSimpleMoniker(part, stream, &loaded);
            if (FAILED(hr)) {
                // Gives back the parts made so far; m_parts has not been touched yet.
                ReleaseParts(parts);
                return hr;
            }
            parts.push_back(loaded);
        }
        // Every part has loaded, so the old ones can go. The new ones bring the reference they
        // were created with and move in without AddRef, unlike those given to the constructor.
        ReleaseParts(m_parts);
        m_parts = std::move(parts);
        return S_OK;
    }
    // The count, then a class id and a body for each part. File "a.doc" has a 14-byte body and
    // item "S" with delimiter "!" one of 12, so together they take 4 + (16 + 14) + (16 + 12) = 62
    // bytes.
    uint64_t BodySize() const override
    {
        uint64_t size = 4;
        for (IMoniker* p : m_parts) {
            // Starts at zero, so a part that cannot tell its size adds only its class id.
            ULARGE_INTEGER part{};
            p->GetSizeMax(&part);
            size += sizeof(CLSID) + part.QuadPart;
        }
        return size;
    }
    bool SameAs(MonikerBase& other) override
    {
        const auto& theirs = static_cast<CompositeMoniker&>(other).m_parts;
        if (theirs.size() != m_parts.size())
            return false;
        // Parts are compared in order: the same parts in another order make a different moniker.
        for (size_t i = 0; i < m_parts.size(); ++i)
            if (m_parts[i]->IsEqual(theirs[i]) != S_OK)
                return false;
        return true;
    }
    HRESULT Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        // Built from the parts' own hashes rather than the joined name, so that it follows their
        // idea of equality; an item's delimiter, for one, does not count.
        DWORD h = Kind();
        for (IMoniker* p : m_parts) {
            DWORD part = 0;
            p->Hash(&part);
            h = h * 31 + part;
        }
        *hash = h;
        return S_OK;
    }
    HRESULT Enum(BOOL forward, IEnumMoniker** enumerator) override
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        // A copy, because a backward enumeration reverses it while m_parts must keep its order for
        // names, comparison and saving.
        std::vector<IMoniker*> order;
        try {
            order = m_parts;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!forward)
            std::reverse(order.begin(), order.end());
        *enumerator = PartEnumerator::Create(std::move(order), static_cast<IMoniker*>(this));
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }

private:
    static void ReleaseParts(std::vector<IMoniker*>& parts)
    {
        for (IMoniker* p : parts)
            p->Release();
        parts.clear();
    }
    // Defined further down, after NewMonikerOfClass, which needs this class to be complete.
    static HRESULT LoadSimpleMoniker(REFCLSID classId, IStream& stream, IMoniker** moniker);

    std::vector<IMoniker*> m_parts;
};

// A moniker of this layer with no content yet, or null for another class.
MonikerBase* NewMonikerOfClass(REFCLSID classId)
{
    if (classId == CLSID_ItemMoniker)
        return new ItemMoniker(u"", u"");
    if (classId == CLSID_FileMoniker)
        return new FileMoniker(u"");
    if (classId == CLSID_CompositeMoniker)
        return new CompositeMoniker;
    return nullptr;
}

// The caller has already ruled out the composite class. On success the new moniker's single
// reference passes to the caller.
HRESULT CompositeMoniker::LoadSimpleMoniker(REFCLSID classId, IStream& stream, IMoniker** moniker)
{
    *moniker = nullptr;
    MonikerBase* made = NewMonikerOfClass(classId);
    // A part of unknown class cannot be skipped, since the stream does not store its length, so
    // the whole load fails.
    if (!made)
        return STG_E_DOCFILECORRUPT;
    const HRESULT hr = made->Load(&stream);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *moniker = made;
    return S_OK;
}

// Adds borrowed pointers; the CompositeMoniker constructor takes the references. A composite (A,
// B) on the left and C on the right give A, B, C. A moniker of another layer goes in whole, as its
// parts cannot be seen.
void AppendPartsOf(IMoniker* moniker, std::vector<IMoniker*>& parts)
{
    MonikerBase* mine = MonikerBase::FromInterface(moniker);
    if (mine && mine->Kind() == MKSYS_GENERICCOMPOSITE) {
        const auto& inner = static_cast<CompositeMoniker*>(mine)->Parts();
        parts.insert(parts.end(), inner.begin(), inner.end());
        return;
    }
    parts.push_back(moniker);
}

// The monikers here ignore the context they are passed, so it needs nothing beyond its interface.
class BindContext final : public ComObject<IBindCtx> {};

} // namespace

HRESULT CreateBindCtx(DWORD, IBindCtx** context)
{
    if (!context)
        return E_POINTER;
    *context = new BindContext;
    return S_OK;
}

// A null delimiter or item counts as an empty text, whereas CreateFileMoniker refuses a null path.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = new ItemMoniker(delimiter ? delimiter : u"", item ? item : u"");
    return S_OK;
}

HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    if (!path)
        return E_INVALIDARG;
    *moniker = new FileMoniker(path);
    return S_OK;
}

HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite)
{
    if (!composite)
        return E_POINTER;
    *composite = nullptr;
    // With one side null, the other comes back itself with a reference added, not wrapped in a
    // composite. When both are null the result is null, still with S_OK.
    if (!left || !right) {
        IMoniker* only = left ? left : right;
        if (only)
            only->AddRef();
        *composite = only;
        return S_OK;
    }
    std::vector<IMoniker*> parts;
    AppendPartsOf(left, parts);
    AppendPartsOf(right, parts);
    *composite = new CompositeMoniker(parts);
    return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    // No object writes the null class id, which a load gives back as no object.
    if (!object)
        return WriteClassStm(stream, CLSID_NULL);
    // The class id goes first because the reader needs it to choose which object to make. A
    // failure after that leaves the bytes already written in the stream.
    CLSID classId{};
    HRESULT hr = object->GetClassID(&classId);
    if (SUCCEEDED(hr))
        hr = WriteClassStm(stream, classId);
    if (SUCCEEDED(hr))
        hr = object->Save(stream, TRUE);
    return hr;
}

HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!stream)
        return E_INVALIDARG;
    CLSID classId{};
    if (HRESULT hr = ReadClassStm(stream, &classId); FAILED(hr))
        return hr;
    // The mark of a saved null object. S_FALSE passes SUCCEEDED, so callers must test the pointer
    // before they use it.
    if (classId == CLSID_NULL)
        return S_FALSE;
    MonikerBase* made = nullptr;
    try {
        made = NewMonikerOfClass(classId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Only the three moniker classes can be loaded. The class id has been read by now, so the
    // stream stands just after it.
    if (!made)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = made->Load(stream);
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(riid, object);
    // Drops the reference from creation: after a successful QueryInterface the caller's is the one
    // that remains, and after a failure the moniker is destroyed here.
    made->Release();
    return hr;
}
