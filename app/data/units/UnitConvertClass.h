#pragma once
// The class object "Units": it makes units conversions and unit names for the host and
// the modules.
#include "app/data/units/UnitConversion.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace UnitConvert {

inline constexpr GUID kUnitConvertFamily_GUID = MakeGuid("C783D4E3-486B-4B18-AEE6-6F6CBED516D5");

// The family's dynamic id << 16 | 0.
TQuonId UnitConvertClassId();

class ClassObject final : public QuonClassObjectBase<IQuonClassObject>, public IUnitsConversionClass {
public:
    ClassObject();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT CreateConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                             const UnitConvertUserScaling* user, IAutoKelString* userName,
                             IUnitsConversion** conversion) override;
    HRESULT CreateConversionFromPoints(ULONG flags, const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                       IAutoKelString* const* texts, IAutoKelString* userName, LONG userDecimals,
                                       LONG userPrefixIndex, IUnitsConversion** conversion,
                                       IAutoKelString** message, IAutoKelString** caption) override;
    HRESULT ReplaceBase(IUnitsConversion** conversion, const BaseUnitsScaleInfo* base,
                        IAutoKelString* baseName) override;
    HRESULT CreateUnitName(LONG prefixIndex, IAutoKelString* name, LONG flags, IUnitName** unit) override;

protected:
    bool Answers(REFIID) const override { return false; }
};

// The program's one class object; it joins the program's list of class objects.
ClassObject& UnitsClassObject();

} // namespace UnitConvert
