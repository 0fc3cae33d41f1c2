#pragma once
// What every calculation enumerator speaks beyond ICalcEnum and IEnumFloatEx (the data
// interfaces): the event faces, the enumerator class objects, the categories the calculation
// classes register under, and the values enumerators exchange.
#include <cstdint>

#include "app/data/interfaces/ICalcEnum.h"
#include "app/data/interfaces/IKymarData.h"
#include "framework/interfaces/ObjectFactory.h"

// The categories of the calculation settings classes and of the enumerator classes (the
// calculation classes' own is kCalculationClassCategory).
inline constexpr GUID kCalcSettingsCategory = MakeGuid("E058F3B0-DCE3-11D3-80E8-00A0C9E26433");
inline constexpr GUID kCalcEnumClassCategory = MakeGuid("8FC37F03-9357-11D4-8112-00A0C9E26433");

// The no-value sample as a double, and the mark of a per-segment cache entry not yet set.
inline constexpr uint64_t kCalcNoValueDoubleBits = 0x7FF8600000000000ull;
inline constexpr uint64_t kCalcUnsetEntryBits = 0x7FF8700000000000ull;

// Change flags of SetParams, MapSourceChange and InvalidateFrom.
inline constexpr int32_t kCalcChangeAll = 0x40000002;
inline constexpr int32_t kCalcChangeFromSource = 0x40000000;
inline constexpr int32_t kCalcChangeWindowed = 0x20000000;
inline constexpr int32_t kCalcChangeWindowedAll = 0x20000002;
inline constexpr int32_t kCalcChangeRate = 0x10000002;
inline constexpr int32_t kCalcChangeRemoved = static_cast<int32_t>(0x80000002u);

// Trait bits of GetTraits.
inline constexpr int32_t kCalcTraitsWindowed = 0x18000000;
inline constexpr int32_t kCalcTraitsDelayed = 0x20000000;

// Data flags of Start: negative while the data is being recorded.
inline constexpr int32_t kCalcLiveData = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kCalcLiveDataCached = static_cast<int32_t>(0xC0000000u);
// Live runs advance in stretches of this many ticks instead of asking for segment lengths.
inline constexpr int32_t kCalcLiveStretch = 16000;

// PositionToRecordTick without sample-rate conversion.
inline constexpr uint32_t kRecordTickUnconverted = 0xC0000000u;

// The event record event enumerators exchange: the record tick, the fraction of a tick after
// it, and the value (no value when all its exponent bits are set).
struct EventRecord {
    int32_t tick = 0;
    float subTick = 0;
    double value = 0;
};
static_assert(sizeof(EventRecord) == 16);
using CalcEvent = EventRecord;

struct IEnumEventEx : IUnknown {
    static constexpr IID iid = MakeGuid("FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A");

    // The events before endTick, as many whole records as bufferBytes holds.
    virtual HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                               int32_t* position) = 0;
    virtual HRESULT SeekEvents(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    // The tick up to which events have been delivered.
    virtual HRESULT GetEventPosition(int32_t* tick) = 0;
    // E_NOTIMPL but in the peak finder.
    virtual HRESULT SkipEvents(int32_t count, int32_t* skipped) = 0;
    virtual HRESULT Clone(IEnumEventEx** copy) = 0;
    virtual HRESULT IsComplete(VARIANT_BOOL* complete) = 0;
    virtual HRESULT GetEventSize(int32_t* bytes) = 0;
    virtual HRESULT Reserved10(int32_t* value) = 0;
    virtual HRESULT Reserved11(int32_t* value) = 0;

protected:
    ~IEnumEventEx() = default;
};

// An event that carries its value as an object.
struct CalcEventObject {
    int32_t tick = 0;
    int32_t word = 0;
    IUnknown* object = nullptr;
};

// The composite's second event face.
struct IEnumEventObjectEx : IUnknown {
    static constexpr IID iid = MakeGuid("7C74CAA2-55F5-4E73-A8C5-5CA8E9CA9FA8");

    virtual HRESULT Next(int32_t count, int32_t endTick, CalcEventObject* events, int32_t* fetched,
                         int32_t* position) = 0;

protected:
    ~IEnumEventObjectEx() = default;
};

// The class object of an enumerator class.
struct ICalcEnumClass2 : IQuonClassObject {
    static constexpr IID iid = MakeGuid("48436189-60B9-47D1-A159-6BF8B43E294F");

    virtual HRESULT GetName(IAutoKelString** name) = 0;
    virtual HRESULT GetDescription(IAutoKelString** description) = 0;
    virtual HRESULT GetFlags(int32_t* flags) = 0;
    // No class makes its enumerators this way.
    virtual HRESULT CreateEnumWithParams(IKymarData2* recording, IAutoKelString* params, int32_t count,
                                         IUnknown** sources, IAutoKelString** units, ICalcEnum** made) = 0;
    virtual HRESULT CreateEnum(IKymarData2* recording, ICalcEnum** made) = 0;

protected:
    ~ICalcEnumClass2() = default;
};

// The same for hosts of the older protocol: the enumerators come as ICalcEnumFloat.
struct ICalcEnumClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("27F3C7B1-7310-11D4-810F-00A0C9E26433");

    virtual HRESULT GetName(IAutoKelString** name) = 0;
    virtual HRESULT GetDescription(IAutoKelString** description) = 0;
    virtual HRESULT GetFlags(int32_t* flags) = 0;
    virtual HRESULT CreateEnumWithParams(IKymarData2* recording, IAutoKelString* params, int32_t count,
                                         IUnknown** sources, IAutoKelString** units, ICalcEnumFloat** made) = 0;
    virtual HRESULT CreateEnum(IKymarData2* recording, ICalcEnumFloat** made) = 0;

protected:
    ~ICalcEnumClass() = default;
};

// Function flags of GetFunctionInfo: each call name selects a mode (its index goes into the
// parameter text); the source expression's text goes into the parameter text.
inline constexpr uint32_t kCallNameSelectsMode = 0x80000000u;
inline constexpr uint32_t kPassesSourceText = 0x40000000u;
inline constexpr uint32_t kFunctionFlagBit29 = 0x20000000u;

// The second face of the classes an expression calls with numeric parameters.
struct ICalcNumericParamsFuncClass : IUnknown {
    static constexpr IID iid = MakeGuid("58ADE1E2-5A17-41B1-95DD-A899F8805F8A");

    virtual HRESULT GetCallNameCount(int32_t* count) = 0;
    virtual HRESULT GetCallName(int32_t index, IAutoKelString** name) = 0;
    // The first minArgs arguments are sources, the others optional numbers.
    virtual HRESULT GetFunctionInfo(IAutoKelString** name, TQuonId* id, int32_t* maxArgs, int32_t* minArgs,
                                    uint32_t* flags) = 0;
    // Each out argument may be null; E_INVALIDARG outside [0, maxArgs).
    virtual HRESULT GetParamInfo(int32_t index, double* maximum, double* minimum, IAutoKelString** name) = 0;

protected:
    ~ICalcNumericParamsFuncClass() = default;
};
