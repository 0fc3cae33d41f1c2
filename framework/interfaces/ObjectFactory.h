/*
 * Declares pure interfaces for creating objects by class id: a class object describes and builds
 * one class, and the factory is given such objects singly or through an enumerator. The three
 * class-object interfaces form one chain, so a derived one keeps the slots of its base and adds
 * its own, ending with creation from a stream. A caller can ask the factory for an instance
 * directly, or fetch the class object and use that. Nothing here has a body, so slot order,
 * signatures and ids are the whole contract.
 */
#pragma once
// The framework's class registry and the class-object interfaces it stores.
#include "framework/interfaces/QuonLib.h"

struct IEnumClassObjects;

struct IQuonClassObject : IUnknown {
    static constexpr IID iid = MakeGuid("2EC7CEA3-1D34-11D2-B333-008048C36FE8");
    virtual HRESULT GetClassId(TQuonId* id) = 0;
    // Null when the class belongs to no category.
    virtual HRESULT GetCategory(const GUID** category) = 0;
    virtual HRESULT GetClassName(BSTR* name) = 0;

protected:
    // Protected and non-virtual, so a caller cannot delete through the interface and must use
    // Release. A virtual destructor would also take slots and push CreateInstance off slot 6.
    ~IQuonClassObject() = default;
};

struct IGenericClassObject : IQuonClassObject {
    static constexpr IID iid = MakeGuid("5FCB46F0-0B1D-11D2-B325-008048C36FE8");
    // By the COM aggregation rule, a non-null outer permits only IUnknown's id as riid.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;

protected:
    ~IGenericClassObject() = default;
};

struct IPersistClassObject : IGenericClassObject {
    static constexpr IID iid = MakeGuid("3AAE4790-6DF9-11D2-81EF-00C0DFE13362");
    virtual HRESULT CreateFromStream(TQuonId typeId, IBinInStream* stream, IPersistObject** object) = 0;

protected:
    ~IPersistClassObject() = default;
};

struct IEnumClassObjects : IUnknown {
    static constexpr IID iid = MakeGuid("201A1920-D80F-11D1-B2F1-00600894D72A");
    virtual HRESULT Next(ULONG count, IQuonClassObject** elements, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumClassObjects** copy) = 0;

protected:
    ~IEnumClassObjects() = default;
};

struct IObjectFactory : IUnknown {
    static constexpr IID iid = MakeGuid("3CAD4551-2F23-11D1-8CE9-00C0D1570D74");
    virtual HRESULT CreateObject(IUnknown* outer, TQuonId classId, REFIID riid, void** ppv) = 0;
    virtual HRESULT ReadObject(TQuonId typeId, IBinInStream* stream, IPersistObject** object) = 0;
    virtual HRESULT GetClassObject(TQuonId classId, REFIID riid, void** ppv) = 0;
    virtual HRESULT RegisterClassObject(IQuonClassObject* classObject) = 0;
    virtual HRESULT UnregisterClassObject(IQuonClassObject* classObject) = 0;
    virtual HRESULT RegisterClassObjects(IEnumClassObjects* classObjects) = 0;
    // Holds slot 9 so that EnumCategory stays at slot 10; removing it would shift the later
    // methods by one.
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT EnumCategory(const GUID* category, IEnumClassObjects** classObjects) = 0;
    virtual HRESULT RevokeAllClassObjects() = 0;
    virtual HRESULT BeginExtension(IAutoKelString* name) = 0;
    virtual HRESULT EndExtension() = 0;
    virtual HRESULT GetClassExtension(TQuonId classId, ULONG* index) = 0;
    virtual HRESULT GetExtensionName(ULONG index, IAutoKelString** name) = 0;
    virtual HRESULT ExcludeClass(TQuonId classId) = 0;
    // Removes and releases every class object registered under the extension index (a
    // module that failed after it was loaded, or is about to be unloaded); S_OK.
    virtual HRESULT RevokeExtensionClassObjects(ULONG index) = 0;

protected:
    ~IObjectFactory() = default;
};
