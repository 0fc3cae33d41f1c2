#pragma once
// The calculation enumerators that a calculation module supplies and an enumeration host
// drives: the current protocol (ICalcEnum with the IEnumFloatEx face) and the older one
// (ICalcEnumFloat, one interface for both).
#include <cstdint>

#include "framework/interfaces/IEnumValues.h"
#include "framework/interfaces/QuonLib.h"

struct IAutoKelString;

// The no-value sample of calculation enumerators (any NaN counts as no value).
inline constexpr uint32_t kCalcNoValueBits = 0x7F886000;

struct ICalcEnum : IUnknown {
    static constexpr IID iid = MakeGuid("532954A4-1807-428B-8A2B-8BB7282E74A6");

    virtual HRESULT GetClassId(TQuonId* id) = 0;
    virtual HRESULT GetClass(IUnknown** classObject) = 0;
    virtual HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) = 0;
    virtual HRESULT GetParams(IAutoKelString** text) = 0;
    virtual HRESULT Clone(ICalcEnum** copy) = 0;
    // Binds the sources (IEnumFloatEx) for the record that holds segment and positions the
    // enumerator at that segment. Data flags 0 off line; 0x80000000 or 0xC0000000 on data
    // being recorded.
    virtual HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                          double secsPerTick, int32_t dataFlags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) = 0;
    virtual HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) = 0;
    virtual HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) = 0;
    virtual HRESULT GetTraits(int32_t* traits) = 0;

protected:
    ~ICalcEnum() = default;
};

struct ICalcEnumFloat : IUnknown {
    static constexpr IID iid = MakeGuid("27F3C7B0-7310-11D4-810F-00A0C9E26433");

    virtual HRESULT Next(int32_t count, float* values, int32_t* fetched) = 0;
    virtual HRESULT Skip(int32_t count, int32_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT CloneValues(ICalcEnumFloat** copy) = 0;
    virtual HRESULT GetPosition(int32_t* position) = 0;
    virtual HRESULT GetRemaining(int32_t* count) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;
    virtual HRESULT GetClassId(TQuonId* id) = 0;
    virtual HRESULT GetClass(IUnknown** classObject) = 0;
    virtual HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) = 0;
    virtual HRESULT GetParams(IAutoKelString** text) = 0;
    virtual HRESULT Clone(ICalcEnumFloat** copy) = 0;
    virtual HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                          double secsPerTick, int32_t dataFlags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) = 0;
    virtual HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) = 0;

protected:
    ~ICalcEnumFloat() = default;
};
