/*
 * Declares the service that maps each registered class id to an entry holding its class object,
 * category and extension number. Identity and reference counting come from ServicePart: given an
 * outer object, the factory delegates its IUnknown to it, while its lifetime stays with the C++
 * owner. The map, the extension names and the excluded ids are plain members with no lock declared
 * beside them.
 */
#pragma once
// The registry of class objects: lookup by class id, categories, the extension that
// registered each class, and class ids excluded from registration.
#include <unordered_map>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/ObjectFactory.h"
#include "framework/quon/server/ServicePart.h"

namespace Quon {

// No class object can load a record of the type asked for.
inline constexpr HRESULT kNoClassForStream = ToHResult(0x80048209);

class ObjectFactory final : public ServicePart<IObjectFactory> {
public:
    explicit ObjectFactory(IUnknown* outer = nullptr);
    ~ObjectFactory();

    HRESULT CreateObject(IUnknown* outer, TQuonId classId, REFIID riid, void** ppv) override;
    HRESULT ReadObject(TQuonId typeId, IBinInStream* stream, IPersistObject** object) override;
    HRESULT GetClassObject(TQuonId classId, REFIID riid, void** ppv) override;
    HRESULT RegisterClassObject(IQuonClassObject* classObject) override;
    HRESULT UnregisterClassObject(IQuonClassObject* classObject) override;
    HRESULT RegisterClassObjects(IEnumClassObjects* classObjects) override;
    HRESULT Reserved9() override;
    HRESULT EnumCategory(const GUID* category, IEnumClassObjects** classObjects) override;
    HRESULT RevokeAllClassObjects() override;
    HRESULT BeginExtension(IAutoKelString* name) override;
    HRESULT EndExtension() override;
    HRESULT GetClassExtension(TQuonId classId, ULONG* index) override;
    HRESULT GetExtensionName(ULONG index, IAutoKelString** name) override;
    HRESULT ExcludeClass(TQuonId classId) override;
    HRESULT RevokeExtensionClassObjects(ULONG index) override;

private:
    // The class object is a counted reference, released with the entry. The category is a bare
    // pointer, so the GUID behind it has to outlive the entry.
    struct Entry {
        Kel::COMPtr<IQuonClassObject> object;
        const GUID* category;
        ULONG extension;
    };
    struct HashId {
        // XOR with a constant is one-to-one, so different ids never share a hash value: 0x80000009
        // gives 0x5EADBEE6.
        size_t operator()(TQuonId id) const { return id ^ 0xDEADBEEFu; }
    };

    std::unordered_map<TQuonId, Entry, HashId> m_classes;
    std::vector<Kel::String> m_extensionNames;
    ULONG m_currentExtension = 0;
    std::vector<TQuonId> m_excluded;
};

} // namespace Quon
