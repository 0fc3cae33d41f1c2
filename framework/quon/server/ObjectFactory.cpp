/*
 * Keeps one class object per class id and uses it to create objects or read them from a stream.
 * CreateObject and ReadObject both go through GetClassObject, which asks the stored object for the
 * interface that does the work. Each class is tagged with the extension current at its
 * registration, so that RevokeExtensionClassObjects can remove a whole extension. Class objects
 * may call back when released, so the removal paths take them out of the table first and release
 * them afterwards.
 */
#include "framework/quon/server/ObjectFactory.h"

#include <algorithm>
#include <utility>

#include "base/errors/Errors.h"
#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"

namespace Quon {

namespace {

using ClassObjectEnum = Enumerator<IEnumClassObjects, Kel::COMPtr<IQuonClassObject>, InterfaceCopy<IQuonClassObject>>;

// Null is a category of its own: it matches only null, never a GUID.
bool SameCategory(const GUID* a, const GUID* b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

} // namespace

ObjectFactory::ObjectFactory(IUnknown* outer) : ServicePart(outer)
{
    m_extensionNames.reserve(8);
    m_extensionNames.emplace_back(u"Default");
    m_excluded.reserve(8);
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
    Kel::COMPtr<IGenericClassObject> generic;
    // An unknown class and a class object without this interface both end as E_FAIL.
    if (FAILED(GetClassObject(classId, IGenericClassObject::iid, generic.ClearForOutputVoid())) || !generic)
        return E_FAIL;
    return generic->CreateInstance(outer, riid, ppv);
}

HRESULT ObjectFactory::ReadObject(TQuonId typeId, IBinInStream* stream, IPersistObject** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    Kel::COMPtr<IPersistClassObject> persist;
    // A code of its own lets the caller tell a missing class from a failed read.
    if (FAILED(GetClassObject(typeId, IPersistClassObject::iid, persist.ClearForOutputVoid())) || !persist)
        return kNoClassForStream;
    const HRESULT hr = persist->CreateFromStream(typeId, stream, object);
    if (FAILED(hr))
        return hr;
    // A successful creation does not prove that the data was read well, so the stream's state
    // decides the result.
    return stream ? stream->StreamState() : hr;
}

HRESULT ObjectFactory::GetClassObject(TQuonId classId, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto it = m_classes.find(classId);
    if (it == m_classes.end())
        return E_FAIL;
    return it->second.object->QueryInterface(riid, ppv);
}

HRESULT ObjectFactory::RegisterClassObject(IQuonClassObject* classObject)
{
    if (!classObject)
        return E_FAIL;
    // Holds a reference across the calls into the class object, before the table has one.
    const Kel::COMPtr<IQuonClassObject> held(classObject);
    TQuonId id = 0;
    if (FAILED(classObject->GetClassId(&id)))
        return E_FAIL;
    // An excluded class is turned away with S_FALSE, while an id already registered is an error
    // and keeps its first object.
    if (std::find(m_excluded.begin(), m_excluded.end(), id) != m_excluded.end())
        return S_FALSE;
    if (m_classes.contains(id))
        return E_FAIL;
    const GUID* category = nullptr;
    // A class object that fails to name its category is listed under the null category.
    if (FAILED(classObject->GetCategory(&category)))
        category = nullptr;
    return Kel::GuardedCall([&] {
        m_classes.emplace(id, Entry{held, category, m_currentExtension});
        return S_OK;
    });
}

// The entry is found by the class id the object reports, not by comparing pointers.
HRESULT ObjectFactory::UnregisterClassObject(IQuonClassObject* classObject)
{
    if (!classObject)
        return E_FAIL;
    TQuonId id = 0;
    if (FAILED(classObject->GetClassId(&id)))
        return E_FAIL;
    auto it = m_classes.find(id);
    if (it == m_classes.end())
        return E_FAIL;
    // Released after the table is consistent: a class object's release may call back.
    Kel::COMPtr<IQuonClassObject> held = std::move(it->second.object);
    m_classes.erase(it);
    return S_OK;
}

HRESULT ObjectFactory::RegisterClassObjects(IEnumClassObjects* classObjects)
{
    if (!classObjects)
        return E_POINTER;
    Kel::COMPtr<IQuonClassObject> next;
    ULONG fetched = 0;
    // Results of single registrations are ignored, so an excluded or duplicate class does not stop
    // the rest, and the method still returns S_OK.
    while (classObjects->Next(1, next.ClearForOutput(), &fetched) == S_OK && fetched == 1)
        if (next)
            RegisterClassObject(next);
    return S_OK;
}

HRESULT ObjectFactory::Reserved9()
{
    return E_NOTIMPL;
}

// Sorting is needed because the hash table has no defined order. The enumerator gets its own list,
// so later changes to the table do not alter it; with no match it is empty, not an error.
HRESULT ObjectFactory::EnumCategory(const GUID* category, IEnumClassObjects** classObjects)
{
    if (!classObjects)
        return E_POINTER;
    *classObjects = nullptr;
    return Kel::GuardedCall([&] {
        std::vector<std::pair<TQuonId, IQuonClassObject*>> found;
        for (const auto& [id, entry] : m_classes)
            if (SameCategory(entry.category, category))
                found.emplace_back(id, entry.object);
        // By class id as an unsigned number; equal ids keep the order they were found in.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ClassObjectEnum::Items items;
        items.reserve(found.size());
        for (const auto& [id, object] : found)
            items.emplace_back(object);
        *classObjects = ClassObjectEnum::Create(std::move(items));
        return *classObjects ? S_OK : E_OUTOFMEMORY;
    });
}

// Exclusions and extension names are kept, so the indexes handed out stay valid.
HRESULT ObjectFactory::RevokeAllClassObjects()
{
    // Released after the table is empty: a class object's release may call back.
    std::unordered_map<TQuonId, Entry, HashId> classes;
    classes.swap(m_classes);
    return S_OK;
}

// Classes registered from here until EndExtension carry the new index. "Default" holds index 0, so
// the first extension gets 1.
HRESULT ObjectFactory::BeginExtension(IAutoKelString* name)
{
    return Kel::GuardedCall([&] {
        m_extensionNames.emplace_back(name);
        m_currentExtension = static_cast<ULONG>(m_extensionNames.size() - 1);
        return S_OK;
    });
}

// Returns to "Default" rather than to the previous extension, so extensions do not nest.
HRESULT ObjectFactory::EndExtension()
{
    m_currentExtension = 0;
    return S_OK;
}

HRESULT ObjectFactory::GetClassExtension(TQuonId classId, ULONG* index)
{
    if (!index)
        return E_POINTER;
    auto it = m_classes.find(classId);
    if (it == m_classes.end())
        return E_FAIL;
    *index = it->second.extension;
    return S_OK;
}

// The returned name carries a reference that the caller must release.
HRESULT ObjectFactory::GetExtensionName(ULONG index, IAutoKelString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (index >= m_extensionNames.size())
        return E_FAIL;
    *name = m_extensionNames[index].Interface();
    (*name)->AddRef();
    return S_OK;
}

// A registered class is removed and its id is not added to m_excluded. Only an id that is not
// registered is remembered, once, so that RegisterClassObject will refuse it later.
HRESULT ObjectFactory::ExcludeClass(TQuonId classId)
{
    auto it = m_classes.find(classId);
    if (it != m_classes.end()) {
        // Declared before the erase, so the release happens at the end of the block, when the
        // entry is gone.
        Kel::COMPtr<IQuonClassObject> held = std::move(it->second.object);
        m_classes.erase(it);
        return S_OK;
    }
    return Kel::GuardedCall([&] {
        if (std::find(m_excluded.begin(), m_excluded.end(), classId) == m_excluded.end())
            m_excluded.push_back(classId);
        return S_OK;
    });
}

HRESULT ObjectFactory::RevokeExtensionClassObjects(ULONG index)
{
    return Kel::GuardedCall([&] {
        // Released after the table is consistent: a class object's release may call back.
        std::vector<Kel::COMPtr<IQuonClassObject>> revoked;
        // The objects move to revoked and are released after the loop, because a callback that
        // changed m_classes could invalidate the iterator. An index no class carries removes
        // nothing and still gives S_OK.
        for (auto it = m_classes.begin(); it != m_classes.end();) {
            if (it->second.extension == index) {
                revoked.push_back(std::move(it->second.object));
                it = m_classes.erase(it);
            } else {
                ++it;
            }
        }
        return S_OK;
    });
}

} // namespace Quon
