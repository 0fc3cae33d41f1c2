/*
 * Keeps a table from class id to class object and creates objects through it, either directly or
 * from a stream. The table owns one reference to each class object, taken in RegisterClassObject
 * and given back by whichever call removes the entry. Entries also record the extension that was
 * current when they were registered, so BeginExtension must come before the registrations that
 * belong to it. EnumCategory copies the matching class objects into a list of its own, so later
 * changes to the table do not disturb an enumeration.
 */
#include "framework/server/ObjectFactory.h"

#include <algorithm>

#include "platform/com/ComObject.h"

namespace Quon {

namespace {

// The class objects of one category, sorted by class id; shared by its enumerators.
class CategoryClassObjects {
public:
    void AddRef() { ++count_; }
    void Release()
    {
        if (--count_ == 0)
            delete this;
    }
    // Keeps the order by class id; equal ids go after the ones already there.
    void Insert(IQuonClassObject* object, TQuonId id)
    {
        object->AddRef();
        // Ids arriving in rising order are simply appended. Otherwise upper_bound finds the place:
        // with 3 and 7 present, 5 goes between them, while another 7 is appended.
        if (items_.empty() || id >= items_.back().id) {
            items_.push_back({object, id});
            return;
        }
        auto at = std::upper_bound(items_.begin(), items_.end(), id,
                                   [](TQuonId value, const Item& item) { return value < item.id; });
        items_.insert(at, {object, id});
    }
    size_t Size() const { return items_.size(); }
    IQuonClassObject* At(size_t i) const { return items_[i].object; }

private:
    struct Item {
        IQuonClassObject* object;
        TQuonId id;
    };
    ~CategoryClassObjects()
    {
        for (Item& item : items_)
            item.object->Release();
    }

    // Starts at one for the creator, which must call Release once its enumerator holds the list.
    // The counter is a plain integer, so the list must stay on one thread.
    ULONG count_ = 1;
    std::vector<Item> items_;
};

class ClassObjectEnum final : public SingleThreadComObject<IEnumClassObjects> {
public:
    ClassObjectEnum(CategoryClassObjects* items, size_t position)
        : ComObjectBase(0), items_(items), position_(position)
    {
        items_->AddRef();
    }

    // Hands out a reference with every element. If the end comes first, the elements already
    // written are still the caller's to release and the result is S_FALSE.
    HRESULT Next(ULONG count, IQuonClassObject** elements, ULONG* fetched) override
    {
        if (count && !elements)
            return E_POINTER;
        ULONG got = 0;
        while (got < count && position_ < items_->Size()) {
            elements[got] = items_->At(position_++);
            elements[got]->AddRef();
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // Cannot wrap, since neither Next nor Skip moves the position past the end. With 5 items
        // and position 3, Skip(4) stops at 5 and returns S_FALSE.
        const size_t left = items_->Size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    // The copy shares the list but has its own position, starting where this one stands.
    HRESULT Clone(IEnumClassObjects** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new ClassObjectEnum(items_, position_);
        (*copy)->AddRef();
        return S_OK;
    }

private:
    ~ClassObjectEnum() override { items_->Release(); }

    CategoryClassObjects* items_;
    size_t position_;
};

bool SameCategory(const GUID* a, const GUID* b)
{
    // No category matches only no category; otherwise the GUIDs are compared by value, so
    // different pointers may match.
    if (!a || !b)
        return a == b;
    return *a == *b;
}

} // namespace

ObjectFactory::ObjectFactory(IUnknown* outer) : ServicePart(outer)
{
    extensionNames_.reserve(8);
    // Takes index 0, the extension that classes registered outside BeginExtension and EndExtension
    // belong to.
    extensionNames_.emplace_back(u"Default");
    excluded_.reserve(8);
}

ObjectFactory::~ObjectFactory()
{
    RevokeAllClassObjects();
}

HRESULT ObjectFactory::CreateObject(IUnknown* outer, TQuonId classId, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // This reference keeps the class object alive should CreateInstance lead to its removal from
    // the table.
    IGenericClassObject* generic = nullptr;
    if (FAILED(GetClassObject(classId, IGenericClassObject::iid, reinterpret_cast<void**>(&generic))) || !generic)
        return E_FAIL;
    HRESULT hr = generic->CreateInstance(outer, riid, ppv);
    generic->Release();
    return hr;
}

HRESULT ObjectFactory::ReadObject(TQuonId typeId, IBinInStream* stream, IPersistObject** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IPersistClassObject* persist = nullptr;
    // A separate code, so that a caller can tell an unknown class from a failure while reading.
    if (FAILED(GetClassObject(typeId, IPersistClassObject::iid, reinterpret_cast<void**>(&persist))) || !persist)
        return kNoClassForStream;
    HRESULT hr = persist->CreateFromStream(typeId, stream, object);
    persist->Release();
    if (FAILED(hr))
        return hr;
    // CreateFromStream may succeed although the stream has gone bad, so the stream's own state has
    // the last word.
    return stream ? stream->StreamState() : hr;
}

HRESULT ObjectFactory::GetClassObject(TQuonId classId, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto it = classes_.find(classId);
    if (it == classes_.end())
        return E_FAIL;
    return it->second.object->QueryInterface(riid, ppv);
}

HRESULT ObjectFactory::RegisterClassObject(IQuonClassObject* classObject)
{
    if (!classObject)
        return E_FAIL;
    // Held from here on: each refusal below gives the reference back, and on success it passes to
    // the table.
    classObject->AddRef();
    TQuonId id = 0;
    if (FAILED(classObject->GetClassId(&id))) {
        classObject->Release();
        return E_FAIL;
    }
    // An excluded class is turned away with S_FALSE, which does not count as a failure under
    // SUCCEEDED.
    if (std::find(excluded_.begin(), excluded_.end(), id) != excluded_.end()) {
        classObject->Release();
        return S_FALSE;
    }
    if (classes_.contains(id)) {
        classObject->Release();
        return E_FAIL;
    }
    const GUID* category = nullptr;
    if (FAILED(classObject->GetCategory(&category)))
        category = nullptr;
    // The table stores the category as a pointer, so the GUID behind it must live as long as the
    // entry.
    classes_.emplace(id, Entry{classObject, category, currentExtension_});
    return S_OK;
}

HRESULT ObjectFactory::UnregisterClassObject(IQuonClassObject* classObject)
{
    if (!classObject)
        return E_FAIL;
    TQuonId id = 0;
    if (FAILED(classObject->GetClassId(&id)))
        return E_FAIL;
    auto it = classes_.find(id);
    if (it == classes_.end())
        return E_FAIL;
    // The object is looked up by id, and the reference given back is the table's own. Erasing
    // first means that code run by the release no longer finds the entry.
    IQuonClassObject* held = it->second.object;
    classes_.erase(it);
    held->Release();
    return S_OK;
}

HRESULT ObjectFactory::RegisterClassObjects(IEnumClassObjects* classObjects)
{
    if (!classObjects)
        return E_POINTER;
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (classObjects->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        if (next) {
            // The result is ignored, so a class that is refused does not stop the ones after it.
            // The reference from Next is released in either case, as the table takes its own.
            RegisterClassObject(next);
            next->Release();
        }
        next = nullptr;
    }
    return S_OK;
}

HRESULT ObjectFactory::Reserved9()
{
    return E_NOTIMPL;
}

HRESULT ObjectFactory::EnumCategory(const GUID* category, IEnumClassObjects** classObjects)
{
    if (!classObjects)
        return E_POINTER;
    auto* items = new CategoryClassObjects;
    // The table has no useful order, so Insert sorts by id as the matches come in.
    for (const auto& [id, entry] : classes_)
        if (SameCategory(entry.category, category))
            items->Insert(entry.object, id);
    *classObjects = new ClassObjectEnum(items, 0);
    (*classObjects)->AddRef();
    items->Release();
    return S_OK;
}

HRESULT ObjectFactory::RevokeAllClassObjects()
{
    std::unordered_map<TQuonId, Entry, HashId> classes;
    // Swapped out first, so a release that calls back meets an empty table and cannot upset the
    // walk.
    classes.swap(classes_);
    for (auto& [id, entry] : classes)
        entry.object->Release();
    return S_OK;
}

HRESULT ObjectFactory::BeginExtension(IAutoKelString* name)
{
    // Index 0 is taken by the default name, so the first extension gets 1. The index is what
    // GetClassExtension reports and GetExtensionName accepts.
    extensionNames_.emplace_back(name);
    currentExtension_ = static_cast<ULONG>(extensionNames_.size() - 1);
    return S_OK;
}

HRESULT ObjectFactory::EndExtension()
{
    // Back to the default extension, not to an enclosing one: extensions do not nest. The name
    // stays in the list, so indexes given out earlier remain valid.
    currentExtension_ = 0;
    return S_OK;
}

HRESULT ObjectFactory::GetClassExtension(TQuonId classId, ULONG* index)
{
    if (!index)
        return E_POINTER;
    auto it = classes_.find(classId);
    if (it == classes_.end())
        return E_FAIL;
    *index = it->second.extension;
    return S_OK;
}

HRESULT ObjectFactory::GetExtensionName(ULONG index, IAutoKelString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (index >= extensionNames_.size())
        return E_FAIL;
    *name = extensionNames_[index].Interface();
    (*name)->AddRef();
    return S_OK;
}

HRESULT ObjectFactory::ExcludeClass(TQuonId classId)
{
    auto it = classes_.find(classId);
    if (it != classes_.end()) {
        IQuonClassObject* held = it->second.object;
        classes_.erase(it);
        held->Release();
        return S_OK;
    }
    // Each id is listed once; from then on RegisterClassObject refuses it.
    if (std::find(excluded_.begin(), excluded_.end(), classId) == excluded_.end())
        excluded_.push_back(classId);
    return S_OK;
}

HRESULT ObjectFactory::RevokeExtensionClassObjects(ULONG index)
{
    // Released after the table is consistent: a class object's release may call back.
    std::vector<IQuonClassObject*> revoked;
    for (auto it = classes_.begin(); it != classes_.end();) {
        if (it->second.extension == index) {
            revoked.push_back(it->second.object);
            it = classes_.erase(it);
        } else {
            ++it;
        }
    }
    for (IQuonClassObject* object : revoked)
        object->Release();
    return S_OK;
}

} // namespace Quon
