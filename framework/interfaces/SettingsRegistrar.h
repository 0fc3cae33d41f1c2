/*
 * Declares a store that maps typed keys to persistable values. A key factory builds keys from
 * text, ids, numbers or combinations of them, each with a category, and the registrar takes such a
 * key to set, get or remove a value. Key interfaces share slots 3 to 5 and put their own methods
 * from slot 6 on; the value interfaces keep their getter at slot 6 too. Values can also travel as
 * whole objects or as settings messages, and be listed or removed by category.
 */
#pragma once
// The settings registrar and its keys and values.
#include "framework/interfaces/ObjectFactory.h"

struct ISettingsRegistrarKey : IUnknown {
    static constexpr IID iid = MakeGuid("8C9C3420-CD9C-11D1-B2EA-00600894D72A");
    virtual HRESULT GetKeyKind(ULONG* kind) = 0;
    virtual HRESULT GetKeyText(IAutoKelString** text) = 0;
    // Gives the category as a 16-bit id, whereas the key factory takes a GUID. IDynamicIdFactory
    // has the calls that convert between the two forms.
    virtual HRESULT GetCategory(unsigned short* dynId) = 0;

protected:
    ~ISettingsRegistrarKey() = default;
};

// A key class of its own (kind 0): it hashes, compares and orders itself.
struct ISettingsRegistrarKey_Custom : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("35490442-EB1B-11D1-B36B-008048E6CE18");
    // Must agree with IsEqual: two keys that compare equal have to give the same hash, or a hashed
    // lookup would miss a stored entry.
    virtual HRESULT GetHash(ULONG* hash) = 0;
    // VARIANT_TRUE is -1, not 1, so test the result against zero or VARIANT_FALSE.
    virtual HRESULT IsEqual(ISettingsRegistrarKey* other, VARIANT_BOOL* equal) = 0;
    // For use in an ordered container this must be a strict order: a key is not less than itself,
    // and two keys cannot each be less than the other.
    virtual HRESULT IsLess(ISettingsRegistrarKey* other, VARIANT_BOOL* less) = 0;

protected:
    ~ISettingsRegistrarKey_Custom() = default;
};

struct ISettingsRegistrarKey_PersistID : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("35490443-EB1B-11D1-B36B-008048E6CE18");
    virtual HRESULT GetPersistID(TQuonId* id) = 0;

protected:
    ~ISettingsRegistrarKey_PersistID() = default;
};

struct ISettingsRegistrarKey_String : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("35490444-EB1B-11D1-B36B-008048E6CE18");
    virtual HRESULT GetString(IAutoKelString** text) = 0;

protected:
    ~ISettingsRegistrarKey_String() = default;
};

// Does not derive from ISettingsRegistrarKey_PersistID, although GetPersistID sits at slot 6 in
// both. The ids differ, so reach one from the other by QueryInterface and not by a cast.
struct ISettingsRegistrarKey_PersistIDAndUint32 : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("D05201A0-699F-11D3-80B2-005004AD3C53");
    virtual HRESULT GetPersistID(TQuonId* id) = 0;
    virtual HRESULT GetUint32(ULONG* value) = 0;

protected:
    ~ISettingsRegistrarKey_PersistIDAndUint32() = default;
};

struct ISettingsRegistrarKey_PersistIDPersistIDAndUint32 : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("4A4BCB30-DDD9-11D3-80E6-005004AD3C53");
    // Both ids have the same type, so the compiler accepts them in either order; (1, 2, 5) and (2,
    // 1, 5) are different triples.
    virtual HRESULT GetValues(TQuonId* id1, TQuonId* id2, ULONG* value) = 0;

protected:
    ~ISettingsRegistrarKey_PersistIDPersistIDAndUint32() = default;
};

struct ISettingsRegistrarKey_PersistIDAndString : ISettingsRegistrarKey {
    static constexpr IID iid = MakeGuid("25DA3917-372A-4056-97C1-2173624DCFF9");
    virtual HRESULT GetValues(TQuonId* id, IAutoKelString** text) = 0;

protected:
    ~ISettingsRegistrarKey_PersistIDAndString() = default;
};

struct ISettingsRegistrarData_uint32 : IUnknown {
    static constexpr IID iid = MakeGuid("2D43F272-EBAF-11D1-B36C-008048E6CE18");
    // The three reserved methods fill slots 3 to 5 and so keep GetValue at slot 6.
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetValue(ULONG* value) = 0;

protected:
    ~ISettingsRegistrarData_uint32() = default;
};

struct ISettingsRegistrarData_int32 : IUnknown {
    static constexpr IID iid = MakeGuid("F5A57891-003D-11D2-B37D-008048E6CE18");
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    // Same slot as in the unsigned interface, but another reading of the bits: 0xFFFFFFFF is
    // 4294967295 there and -1 here. Query for the interface that fits the sign.
    virtual HRESULT GetValue(LONG* value) = 0;

protected:
    ~ISettingsRegistrarData_int32() = default;
};

struct ISettingsRegistrarData_double : IUnknown {
    static constexpr IID iid = MakeGuid("2D43F273-EBAF-11D1-B36C-008048E6CE18");
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetValue(double* value) = 0;

protected:
    ~ISettingsRegistrarData_double() = default;
};

// Shares its slots 3 to 5 with the key interfaces, as the string key is also the value.
struct ISettingsRegistrarData_String : IUnknown {
    static constexpr IID iid = MakeGuid("2D43F271-EBAF-11D1-B36C-008048E6CE18");
    virtual HRESULT GetKeyKind(ULONG* kind) = 0;
    virtual HRESULT GetKeyText(IAutoKelString** text) = 0;
    virtual HRESULT GetCategory(unsigned short* dynId) = 0;
    // Slot 6, as in ISettingsRegistrarKey_String. The four signatures match as well, so a class
    // that derives from both interfaces serves them with one set of overrides.
    virtual HRESULT GetString(IAutoKelString** text) = 0;

protected:
    ~ISettingsRegistrarData_String() = default;
};

struct ISettingsMessage : IMessage {
    static constexpr IID iid = MakeGuid("B880A121-F53E-11D1-B30B-00600894D72A");
    // Returns a plain IUnknown, so the caller has to query it for ISettingsRegistrarKey before
    // handing it to the registrar.
    virtual HRESULT GetSettingsKey(IUnknown** key) = 0;

protected:
    ~ISettingsMessage() = default;
};

struct IEnumData : IUnknown {
    static constexpr IID iid = MakeGuid("4A4BCB31-DDD9-11D3-80E6-005004AD3C53");
    virtual HRESULT Next(ULONG count, IPersistObject** elements, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumData** copy) = 0;

protected:
    ~IEnumData() = default;
};

// The key factory is itself a class object, so it fits IObjectFactory::RegisterClassObject and can
// be requested from GetClassObject with this iid. The inherited methods end at slot 7, and the
// five creators take 8 to 12.
struct ISRKeyClass : IPersistClassObject {
    static constexpr IID iid = MakeGuid("9D2010C0-F064-11D1-B370-008048E6CE18");
    virtual HRESULT CreateStringKey(IAutoKelString* text, const GUID* category, ISettingsRegistrarKey_String** key) = 0;
    virtual HRESULT CreatePersistIDKey(TQuonId id, const GUID* category, ISettingsRegistrarKey_PersistID** key) = 0;
    virtual HRESULT CreatePersistIDAndUint32Key(TQuonId id, ULONG value, const GUID* category,
                                                ISettingsRegistrarKey_PersistIDAndUint32** key) = 0;
    virtual HRESULT CreatePersistIDPersistIDAndUint32Key(TQuonId id1, TQuonId id2, ULONG value, const GUID* category,
                                                         ISettingsRegistrarKey_PersistIDPersistIDAndUint32** key) = 0;
    virtual HRESULT CreatePersistIDAndStringKey(TQuonId id, IAutoKelString* text, const GUID* category,
                                                ISettingsRegistrarKey_PersistIDAndString** key) = 0;

protected:
    ~ISRKeyClass() = default;
};

struct ISettingsRegistrar : IUnknown {
    static constexpr IID iid = MakeGuid("8C9C3423-CD9C-11D1-B2EA-00600894D72A");
    virtual HRESULT SetData(ISettingsRegistrarKey* key, IPersistObject* data) = 0;
    virtual HRESULT GetData(ISettingsRegistrarKey* key, IPersistObject** data) = 0;
    virtual HRESULT SetString(ISettingsRegistrarKey* key, IAutoKelString* value) = 0;
    virtual HRESULT SetDouble(ISettingsRegistrarKey* key, double value) = 0;
    virtual HRESULT SetInt32(ISettingsRegistrarKey* key, LONG value) = 0;
    virtual HRESULT SetUint32(ISettingsRegistrarKey* key, ULONG value) = 0;
    virtual HRESULT GetString(ISettingsRegistrarKey* key, IAutoKelString** value) = 0;
    virtual HRESULT GetDouble(ISettingsRegistrarKey* key, double* value) = 0;
    virtual HRESULT GetInt32(ISettingsRegistrarKey* key, LONG* value) = 0;
    virtual HRESULT GetUint32(ISettingsRegistrarKey* key, ULONG* value) = 0;
    // This and the next method hold slots 13 and 14, which keeps SetStringText at 15.
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    // No length is passed, so the text must end with a null character.
    virtual HRESULT SetStringText(ISettingsRegistrarKey* key, const char16_t* text) = 0;
    virtual HRESULT GetStringBSTR(ISettingsRegistrarKey* key, BSTR* value) = 0;
    // Has the signature of SetUint32 but a slot of its own, 17 against 8, so an implementation
    // must supply both. The other Alt methods follow the same pattern.
    virtual HRESULT SetUint32Alt(ISettingsRegistrarKey* key, ULONG value) = 0;
    virtual HRESULT GetUint32Alt(ISettingsRegistrarKey* key, ULONG* value) = 0;
    virtual HRESULT SetInt32Alt(ISettingsRegistrarKey* key, LONG value) = 0;
    virtual HRESULT GetInt32Alt(ISettingsRegistrarKey* key, LONG* value) = 0;
    // Needs no key argument because the message can supply its own through GetSettingsKey;
    // GetMessage has to be given one.
    virtual HRESULT SetMessage(ISettingsMessage* message) = 0;
    virtual HRESULT GetMessage(ISettingsRegistrarKey* key, ISettingsMessage** message) = 0;
    virtual HRESULT RemoveData(ISettingsRegistrarKey* key) = 0;
    virtual HRESULT Clone(ISettingsRegistrar** copy) = 0;
    virtual HRESULT EnumCategory(unsigned short category, IEnumData** data) = 0;
    // AddRef and Release are not const methods, so an implementation cannot call them through this
    // pointer without a cast. The signature therefore promises nothing about who keeps the
    // fallback alive.
    virtual HRESULT AddFallback(const ISettingsRegistrar* registrar) = 0;
    virtual HRESULT RemoveFallback(const ISettingsRegistrar* registrar) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT RemoveCategory(unsigned short category) = 0;

protected:
    ~ISettingsRegistrar() = default;
};

namespace Quon {
// Family 0x8000 in the upper half, class number in the lower: 0x8000 and 0x000A make 0x8000000A.
// StaticClassIds.h holds the same five values under kClass names, so change both together.
inline constexpr TQuonId kSettingsRegistrarClassId = 0x80000001;
inline constexpr TQuonId kSRKeyFactoryClassId = 0x8000000A;
inline constexpr TQuonId kUint32DataClassId = 0x8000000B;
inline constexpr TQuonId kInt32DataClassId = 0x8000000C;
inline constexpr TQuonId kDoubleDataClassId = 0x8000000D;
} // namespace Quon
