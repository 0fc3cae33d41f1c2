#pragma once
// The common part of every calculation enumerator: the sample enumerators (ICalcEnum with
// the IEnumFloatEx face) and the event enumerators (ICalcEnum with IEnumEventEx).
#include <cstdint>

#include "base/string/KelString.h"
#include "calc/framework/CalcClass.h"
#include "calc/framework/CalcProtocol.h"
#include "calc/framework/SimpleUnknown.h"

namespace CalcEnums {

// The fields every enumerator shares, and the ICalcEnum slots that are the same for all.
// Face is the enumerator's output face; the class object is static (its count is not kept,
// but it is asked as for any object).
template <typename Face>
class CalcEnumCommon : public SimpleUnknownImp2<ICalcEnum, Face> {
public:
    using ICalcEnum::Clone;
    using Face::Clone;

    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = 0;
        return m_class ? m_class->GetClassId(id) : E_FAIL;
    }
    HRESULT GetClass(IUnknown** classObject) override
    {
        if (!classObject)
            return E_POINTER;
        *classObject = m_class;
        if (m_class)
            m_class->AddRef();
        return m_class ? S_OK : E_FAIL;
    }
    // Any change of a source changes the output.
    HRESULT MapSourceChange(int32_t, int32_t sourceFlags, int32_t* changeFlags) override
    {
        if (!changeFlags)
            return E_POINTER;
        *changeFlags = sourceFlags != 0 ? kCalcChangeFromSource : 0;
        return S_OK;
    }
    // Nothing is cached per segment here.
    HRESULT InvalidateFrom(int32_t, int32_t, int32_t) override { return S_OK; }

    IKymarData2* Recording() const { return m_recording; }
    ICalcEnumClass2* ClassObject() const { return m_class; }

protected:
    CalcEnumCommon(ICalcEnumClass2* classObject, IKymarData2* recording)
        : m_recording(recording), m_class(classObject)
    {
        if (m_class)
            m_class->AddRef();
    }
    CalcEnumCommon(const CalcEnumCommon& other)
        : SimpleUnknownImp2<ICalcEnum, Face>(other), m_recording(other.m_recording), m_class(other.m_class)
    {
        if (m_class)
            m_class->AddRef();
    }
    ~CalcEnumCommon() override
    {
        if (m_class)
            m_class->Release();
    }

private:
    // Not owned: the recording outlives the enumerators made for it.
    IKymarData2* m_recording;
    ICalcEnumClass2* m_class;
};

// Sample enumerators. Slot 8 of the float face is not implemented by any enumerator; slot 9
// (MayGrow) answers whether the output is final: VARIANT_TRUE when it will not grow,
// VARIANT_FALSE with S_FALSE (or a source's result) while live data may still arrive.
class CalcEnumBase2 : public CalcEnumCommon<IEnumFloatEx> {
public:
    HRESULT GetRemaining(int32_t* count) override
    {
        if (count)
            *count = 0;
        return E_NOTIMPL;
    }

protected:
    CalcEnumBase2(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumCommon(classObject, recording) {}
    CalcEnumBase2(const CalcEnumBase2& other) = default;
    ~CalcEnumBase2() override = default;

    double m_secsPerTick = 0;
    Kel::String m_params;
    Kel::String m_units;
};

// Event enumerators: 16-byte event records.
class CalcEnumEventBase : public CalcEnumCommon<IEnumEventEx> {
public:
    HRESULT SkipEvents(int32_t, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        return E_NOTIMPL;
    }
    HRESULT GetEventSize(int32_t* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = static_cast<int32_t>(sizeof(CalcEvent));
        return S_OK;
    }
    HRESULT Reserved10(int32_t* value) override { return Zero(value); }
    HRESULT Reserved11(int32_t* value) override { return Zero(value); }

protected:
    CalcEnumEventBase(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumCommon(classObject, recording)
    {
    }
    CalcEnumEventBase(const CalcEnumEventBase& other) = default;
    ~CalcEnumEventBase() override = default;

private:
    static HRESULT Zero(int32_t* value)
    {
        if (!value)
            return E_POINTER;
        *value = 0;
        return S_OK;
    }
};

} // namespace CalcEnums
