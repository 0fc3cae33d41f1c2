#pragma once
// The calculation enumeration hosts as extension modules create them: aggregatable objects
// over the hosts' work (enumerators/CalcEnumHostBase.h), made by two generic class objects
// registered with the program's other class objects, "CalcEnumHost" (the host's class-id
// family << 16 | 0x11) and "CalcEnumHostOld" (| 0x0F).
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "app/data/enumerators/CalcEnumHostBase.h"
#include "framework/interfaces/ObjectFactory.h"

namespace Kymar {

inline constexpr uint16_t kCalcEnumHostNumber = 0x11;
inline constexpr uint16_t kCalcEnumHostOldNumber = 0x0F;

// Every face's IUnknown slots go to the outer unknown; the non-delegating unknown keeps
// the host's own (interlocked) count and answers the host's faces.
template <typename Base>
class AggEnumHostT : public Base {
public:
    explicit AggEnumHostT(IUnknown* outer) : Base(outer ? outer : &m_inner), m_inner(*this) { this->FindCompanion(); }

    HRESULT QueryInterface(REFIID riid, void** object) override { return this->Outer()->QueryInterface(riid, object); }
    ULONG AddRef() override { return this->Outer()->AddRef(); }
    ULONG Release() override { return this->Outer()->Release(); }

    IUnknown* NonDelegatingUnknown() { return &m_inner; }

protected:
    ~AggEnumHostT() override = default;

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(AggEnumHostT& host) : m_host(host) {}
        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            if (!object)
                return E_POINTER;
            *object = riid == IUnknown::iid ? static_cast<IUnknown*>(this) : m_host.FindFace(riid);
            if (!*object)
                return E_NOINTERFACE;
            // A face's reference is the outer's; the own unknown counts itself.
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
        ULONG Release() override
        {
            const int32_t left = --m_refs;
            if (left == 0)
                delete &m_host;
            return static_cast<ULONG>(std::max(left, 0));
        }

    private:
        AggEnumHostT& m_host;
        std::atomic<int32_t> m_refs{1};
    };

    Inner m_inner;
};

namespace CalcEnums {
using AggEnumHostBase = AggEnumHostT<EnumHostBase>;
class EnumHost final : public AggEnumHostBase {
public:
    using AggEnumHostBase::AggEnumHostBase;
};
} // namespace CalcEnums

namespace CalcEnumsOld {
using AggEnumHostBase = AggEnumHostT<EnumHostBase>;
class EnumHost final : public AggEnumHostBase {
public:
    using AggEnumHostBase::AggEnumHostBase;
};
} // namespace CalcEnumsOld

// The class objects (never counted; registered with the program's class objects).
IGenericClassObject& CalcEnumHostClass();
IGenericClassObject& CalcEnumHostOldClass();
TQuonId CalcEnumHostClassId();
TQuonId CalcEnumHostOldClassId();

} // namespace Kymar
