/*
 * Supplies the class objects through which enumerators are described and created. A constructor
 * picks a row of the static class table by its CalcEnumRow value and builds a descriptor and two
 * strings from it, which the getters then answer from. CreateEnum goes through Make, which builds
 * a T and asks it for the face the out parameter is typed for. The numeric variant adds a second
 * interface that answers from the row's CalcNumericParams. Reference counts are ignored, so an
 * object has to outlive whoever holds a pointer to it.
 */
#pragma once
// The class objects of the enumerator classes: static objects, registered under the
// enumerator category, that make enumerators and describe them; the numeric-parameter
// classes also tell the expression parser their call names and parameters.
//
//   CalcEnums::CalcEnumClass2<BinaryOpArith> gBinaryOpArithClass(CalcEnumRow::BinaryOpArith);
//
// T is constructed with (class object, recording) and answers ICalcEnum (ICalcEnumFloat for
// the older class objects).
#include <cstdint>

#include "base/errors/Errors.h"
#include "base/string/KelString.h"
#include "calc/framework/CalcClass.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/framework/CalcProtocol.h"
#include "framework/client/QuonClassObject.h"

namespace CalcEnums {

// One per enumerator class; the class id is computed on first request and kept.
struct CalcEnumDescriptor {
    // DescriptorOf fills these fields by position, so reordering or inserting one needs the same
    // change there. classId starts at 0 and is handed to CachedClassId on each EnumClassId call.
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    int32_t flags = 0;
    const GUID* family = nullptr;
    uint32_t number = 0;
    TQuonId classId = 0;
};

CalcEnumDescriptor DescriptorOf(const CalcEnumClassRow& row);
TQuonId EnumClassId(CalcEnumDescriptor& descriptor);

// The slots both generations of class objects share; never counted.
template <typename Interface>
class CalcEnumClassFacts : public Interface, public QuonClassObject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // One pointer answers for all three ids, so the IUnknown identity is the same whichever
        // was asked for. AddRef is left out because the count is a constant.
        if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == Interface::iid) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = EnumClassId(m_descriptor);
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        if (!category)
            return E_POINTER;
        *category = &kCalcEnumClassCategory;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override { return CalcTextAsBstr(m_name, name); }
    HRESULT GetName(IAutoKelString** name) override { return ShareCalcText(m_name, name); }
    HRESULT GetDescription(IAutoKelString** description) override
    {
        return ShareCalcText(m_description, description);
    }
    // These are the descriptor's flags, which DescriptorOf sets to 0; the function flags of a
    // numeric class come from GetFunctionInfo.
    HRESULT GetFlags(int32_t* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = m_descriptor.flags;
        return S_OK;
    }

    IQuonClassObject* GetInterface() override { return this; }
    CalcEnumDescriptor& Descriptor() { return m_descriptor; }
    const CalcEnumClassRow& Row() const { return m_row; }

protected:
    // Members are initialised in the order they are declared, and m_row must be bound before the
    // descriptor and the strings read it, so it has to stay the first member.
    explicit CalcEnumClassFacts(CalcEnumRow row)
        : m_row(CalcEnumClassRowOf(row)), m_descriptor(DescriptorOf(m_row)), m_name(m_row.name),
          m_description(m_row.description)
    {
    }
    ~CalcEnumClassFacts() override = default;

    // A new T asked for Face, the creation reference dropped.
    template <typename T, typename Face, typename Self>
    static HRESULT Make(Self* self, IKymarData2* recording, Face** made)
    {
        if (!made)
            return E_POINTER;
        *made = nullptr;
        if (!recording)
            return E_FAIL;
        return Kel::GuardedCall([&] {
            T* created = new T(self, recording);
            const HRESULT hr = created->QueryInterface(Face::iid, reinterpret_cast<void**>(made));
            // On success QueryInterface has already taken the caller's reference, so dropping this
            // one leaves made as the owner. hr is saved first because created must not be used
            // after this line.
            created->Release();
            return hr;
        });
    }

private:
    const CalcEnumClassRow& m_row;
    CalcEnumDescriptor m_descriptor;
    Kel::String m_name;
    Kel::String m_description;
};

class CalcEnumClassBase2 : public CalcEnumClassFacts<ICalcEnumClass2> {
public:
    HRESULT CreateEnumWithParams(IKymarData2*, IAutoKelString*, int32_t, IUnknown**, IAutoKelString**,
                                 ICalcEnum** made) override
    {
        if (made)
            *made = nullptr;
        return E_NOTIMPL;
    }

protected:
    using CalcEnumClassFacts::CalcEnumClassFacts;
};

template <typename T>
class CalcEnumClass2 : public CalcEnumClassBase2 {
public:
    explicit CalcEnumClass2(CalcEnumRow row) : CalcEnumClassBase2(row) {}

    HRESULT CreateEnum(IKymarData2* recording, ICalcEnum** made) override
    {
        return Make<T>(static_cast<ICalcEnumClass2*>(this), recording, made);
    }
};

// A class an expression calls with numeric parameters (a numeric row of the table).
template <typename T>
class CalcEnumNumericParamsClass : public CalcEnumClass2<T>, public ICalcNumericParamsFuncClass {
public:
    // Row() can be called here because the base is built first. A row without numeric data falls
    // back to kNoNumericParams, and the object then reports 0 call names and refuses every
    // parameter index.
    explicit CalcEnumNumericParamsClass(CalcEnumRow row)
        : CalcEnumClass2<T>(row), m_info(this->Row().numeric ? *this->Row().numeric : kNoNumericParams)
    {
    }

    // Two interface bases each bring their own IUnknown. Only the numeric id gets a pointer to the
    // second base; IUnknown goes to the base class, which keeps the identity with the first. A
    // null object also ends there, with E_POINTER.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == ICalcNumericParamsFuncClass::iid) {
            *object = static_cast<ICalcNumericParamsFuncClass*>(this);
            return S_OK;
        }
        return CalcEnumClass2<T>::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetCallNameCount(int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<int32_t>(m_info.callNames.size());
        return S_OK;
    }
    HRESULT GetCallName(int32_t index, IAutoKelString** name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        // For the Normaliser row, index 0 gives Normalise, 1 gives Normalize, and 2 is refused
        // with name left null.
        if (index < 0 || static_cast<size_t>(index) >= m_info.callNames.size())
            return E_INVALIDARG;
        return ShareCalcText(Kel::String(m_info.callNames[static_cast<size_t>(index)]), name);
    }
    HRESULT GetFunctionInfo(IAutoKelString** name, TQuonId* id, int32_t* maxArgs, int32_t* minArgs,
                            uint32_t* flags) override
    {
        if (name)
            ShareCalcText(Kel::String(this->Row().name), name);
        if (id)
            *id = EnumClassId(this->Descriptor());
        if (maxArgs)
            *maxArgs = m_info.maxArgs;
        if (minArgs)
            *minArgs = m_info.minArgs;
        if (flags)
            *flags = m_info.flags;
        return S_OK;
    }
    HRESULT GetParamInfo(int32_t index, double* maximum, double* minimum, IAutoKelString** name) override
    {
        // Both limits are tested, so params is not read past its end even if maxArgs is larger
        // than its length. For CombFilter1Secs, index 1 yields maximum 60 and minimum 0, while
        // index 2 fails and leaves the out arguments untouched.
        if (index < 0 || index >= m_info.maxArgs || static_cast<size_t>(index) >= m_info.params.size())
            return E_INVALIDARG;
        const CalcParamInfo& param = m_info.params[static_cast<size_t>(index)];
        if (maximum)
            *maximum = param.maximum;
        if (minimum)
            *minimum = param.minimum;
        if (name)
            ShareCalcText(Kel::String(param.name), name);
        return S_OK;
    }

private:
    const CalcNumericParams& m_info;
};

// The class objects of the older protocol (only the composite has one).
class CalcEnumClassBase : public CalcEnumClassFacts<ICalcEnumClass> {
public:
    HRESULT CreateEnumWithParams(IKymarData2*, IAutoKelString*, int32_t, IUnknown**, IAutoKelString**,
                                 ICalcEnumFloat** made) override
    {
        if (made)
            *made = nullptr;
        return E_NOTIMPL;
    }

protected:
    using CalcEnumClassFacts::CalcEnumClassFacts;
};

// T is constructed with (older class object, recording).
template <typename T>
class CalcEnumClass : public CalcEnumClassBase {
public:
    explicit CalcEnumClass(CalcEnumRow row) : CalcEnumClassBase(row) {}

    // The type of made is what turns Make's request to T into one for ICalcEnumFloat.
    HRESULT CreateEnum(IKymarData2* recording, ICalcEnumFloat** made) override
    {
        return Make<T>(static_cast<ICalcEnumClass*>(this), recording, made);
    }
};

} // namespace CalcEnums
