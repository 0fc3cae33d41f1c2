/*
 * Makes the two kinds of calculation enumeration host, alone or as part of an outer object,
 * through one class-object template instantiated once per kind. The two instances have static
 * storage, and the accessors at the end hand out references to them and their class ids.
 */
#include "app/data/calcs/CalcEnumHosts.h"

#include <new>

#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace Kymar {

namespace {

// A class object that makes aggregatable hosts: with an outer object only IUnknown may be
// asked for, and the outer gets the host's non-delegating unknown.
template <typename Host>
class GenericClassObjectClass final : public QuonClassObjectBase<IGenericClassObject> {
public:
    GenericClassObjectClass(ClassIdFunction classId, const char16_t* name)
        : QuonClassObjectBase(classId, Kel::String(name))
    {
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer && riid != IUnknown::iid)
            return E_INVALIDARG;
        auto* host = new (std::nothrow) Host(outer);
        if (!host)
            return E_OUTOFMEMORY;
        IUnknown* own = host->NonDelegatingUnknown();
        // A new host's own count starts at 1, and that reference passes straight to the outer
        // object, so there is no AddRef.
        if (outer) {
            *object = own;
            return S_OK;
        }
        // The query adds a reference for the face and the Release drops the first one. When the
        // face is refused, that Release takes the count from 1 to 0 and deletes the host.
        const HRESULT hr = own->QueryInterface(riid, object);
        own->Release();
        return hr;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IGenericClassObject::iid; }
};

TQuonId HostClassId() { return KymarClassId<kCalcEnumHostNumber>::ClassId(); }
TQuonId OldHostClassId() { return KymarClassId<kCalcEnumHostOldNumber>::ClassId(); }

GenericClassObjectClass<CalcEnums::EnumHost> gCalcEnumHostClass(&HostClassId, u"CalcEnumHost");
GenericClassObjectClass<CalcEnumsOld::EnumHost> gCalcEnumHostOldClass(&OldHostClassId, u"CalcEnumHostOld");

} // namespace

IGenericClassObject& CalcEnumHostClass() { return gCalcEnumHostClass; }
IGenericClassObject& CalcEnumHostOldClass() { return gCalcEnumHostOldClass; }
TQuonId CalcEnumHostClassId() { return HostClassId(); }
TQuonId CalcEnumHostOldClassId() { return OldHostClassId(); }

} // namespace Kymar
