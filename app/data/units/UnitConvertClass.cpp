/*
 * Makes conversions and unit names on request and connects the channel handles to the shared
 * conversions. The conversion makers build a UnitConvertInfo and intern it, so equal requests
 * yield the same object with one more reference. ReplaceBase instead trades the caller's
 * conversion for another. InstallUnitsLibrary passes on the two functions through which handles
 * get the default conversion and read stored ones.
 */
#include "app/data/units/UnitConvertClass.h"

#include "app/data/units/UnitNames.h"

namespace UnitConvert {
namespace {

ClassObject gClassObject;

UnitConvRep* DefaultRep() { return Conversion::Default(); }

// Unlike the pointer from DefaultRep, this one carries a reference that passes to the receiver.
// The error code is dropped here, and null stands for any failure.
UnitConvRep* ReadRep(IBinInStream* stream)
{
    Conversion* read = nullptr;
    return SUCCEEDED(ReadConversion(stream, &read)) ? read : nullptr;
}

} // namespace

TQuonId UnitConvertClassId() { return FamilyTypeId<kUnitConvertFamily_GUID, 0>::ClassId(); }

ClassObject& UnitsClassObject() { return gClassObject; }

void InstallUnitsLibrary() { SetUnitsLibrary({&DefaultRep, &ReadRep}); }

ClassObject::ClassObject() : QuonClassObjectBase(&UnitConvertClassId, Kel::String(u"Units")) {}

HRESULT ClassObject::QueryInterface(REFIID riid, void** object)
{
    // A null object goes on to the base class with the other ids. No AddRef is needed, as the
    // count of this object is a constant 1.
    if (object && riid == IUnitsConversionClass::iid) {
        *object = static_cast<IUnitsConversionClass*>(this);
        return S_OK;
    }
    return QuonClassObjectBase::QueryInterface(riid, object);
}

HRESULT ClassObject::CreateConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                      const UnitConvertUserScaling* user, IAutoKelString* userName,
                                      IUnitsConversion** conversion)
{
    if (!conversion)
        return E_INVALIDARG;
    *conversion = nullptr;
    if (!base)
        return E_INVALIDARG;
    // Without a user scaling the user part keeps its defaults and userName has no effect.
    return Kel::GuardedCall([&] {
        *conversion = Conversion::Intern(UnitConvertInfo(*base, Kel::String(baseName), user, Kel::String(userName)));
        return S_OK;
    });
}

HRESULT ClassObject::CreateConversionFromPoints(ULONG flags, const BaseUnitsScaleInfo* base,
                                                IAutoKelString* baseName, IAutoKelString* const* texts,
                                                IAutoKelString* userName, LONG userDecimals, LONG userPrefixIndex,
                                                IUnitsConversion** conversion, IAutoKelString** message,
                                                IAutoKelString** caption)
{
    if (!conversion)
        return E_INVALIDARG;
    *conversion = nullptr;
    if (message)
        *message = nullptr;
    if (caption)
        *caption = nullptr;
    if (!base || !texts)
        return E_INVALIDARG;
    return Kel::GuardedCall([&]() -> HRESULT {
        // Every slot of texts is read, so the caller must pass an array as long as points.
        UnitConvertInfo::Texts points;
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = Kel::String(texts[i]);
        // Units errors are caught here, inside the guarded call, because their message and caption
        // must reach the caller along with the code. Other exceptions pass on to GuardedCall. The
        // conversion stays null in both cases.
        try {
            const UnitConvertInfo info = UnitConvertInfo::FromPoints(
                flags, *base, Kel::String(baseName), points, Kel::String(userName), userDecimals, userPrefixIndex);
            *conversion = Conversion::Intern(info);
            return S_OK;
        } catch (const XUnitsErr& error) {
            Kel::HandOutText(error.Message(), message);
            Kel::HandOutText(error.Caption(), caption);
            return error.ConversionCode();
        }
    });
}

HRESULT ClassObject::ReplaceBase(IUnitsConversion** conversion, const BaseUnitsScaleInfo* base,
                                 IAutoKelString* baseName)
{
    if (!conversion || !base)
        return E_INVALIDARG;
    Conversion* old = FromInterface(*conversion);
    if (!old)
        return E_INVALIDARG;
    return Kel::GuardedCall([&] {
        // Works on a copy, as the shared object must not change and may be gone after the Release
        // below.
        UnitConvertInfo info = old->Info();
        info.SetBase(*base, Kel::String(baseName));
        // Holders of the old conversion keep it unchanged.
        *conversion = Conversion::Intern(info);
        // The caller's reference moves from the old conversion to the new one. Releasing last
        // means that a throw further up leaves the caller with the old conversion intact. If the
        // new base equals the old one, Intern returns the same object and the count goes, say,
        // from 1 to 2 and back to 1.
        old->Release();
        return S_OK;
    });
}

HRESULT ClassObject::CreateUnitName(LONG prefixIndex, IAutoKelString* name, LONG flags, IUnitName** unit)
{
    if (!unit)
        return E_INVALIDARG;
    *unit = nullptr;
    if (!name)
        return E_INVALIDARG;
    // Any flags value other than 0 is stored as 1, so 4 and 1 make the same unit.
    return Kel::GuardedCall([&] {
        *unit = UnitEntry::Create(UnitInfo{flags != 0 ? 1u : 0u, prefixIndex, Kel::String(name)});
        return S_OK;
    });
}

} // namespace UnitConvert
