/*
 * Declares a logging double of the enumeration host and the class object that creates it. A host
 * is reached through reference counted interfaces and can live inside an outer object. SetEnum and
 * SetSources leave state that the getters and the forwarded parameter calls read later. The text
 * of the calls goes to one record shared by the hosts of the program, so a test can still check it
 * after a host is gone.
 */
#pragma once
// The host's enumeration host as the calculation tests see it: an aggregatable object with
// the host's faces that logs every ICalcEnumHost call, and its class object under the host's
// class id. The log and the count of hosts alive are the program's.
#include <string>
#include <vector>

#include "app/data/interfaces/ICalcEnum.h"
#include "app/data/interfaces/ICalculation.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/Aggregation.h"

namespace calc_test {

// Plain data that a test may clear between cases. Clearing alive while a host still exists would
// take it below zero when that host is destroyed.
struct EnumHostRecord {
    // In order of arrival across hosts; a line does not tell which host it came from.
    std::vector<std::string> calls;
    int made = 0;
    int alive = 0;
    // The class object refuses to make hosts.
    bool refuse = false;
};
EnumHostRecord& EnumHosts();

class FakeEnumHost final : public Aggregated<ICalcEnumHost, ICalculation, IOffLineData> {
public:
    explicit FakeEnumHost(IUnknown* outer);

    // ICalcEnumHost
    HRESULT SetEnum(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                    ICalcEnum* enumerator) override;
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT SetEnumOld(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                       IUnknown* enumerator) override;
    HRESULT SetSources(int32_t count, const CalcEnumSourceInfo* sources, const double* scaling) override;
    HRESULT GetScaling(double* scaling) override;
    HRESULT GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count) override;
    HRESULT ComputeRange(IUnknown* target, uint32_t start, uint32_t end, float* minimum, float* maximum,
                         uint32_t flags) override;
    // ICalculation
    HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL force) override;
    // Logs and nothing more: the enumerator, class, channel and sources stay in place.
    HRESULT Remove() override { return Log("Remove"); }
    HRESULT GetChannel(int32_t* channel) override;
    HRESULT GetCapabilities(int32_t* flags) override;
    HRESULT GetSettings(IPersistObject** settings) override;
    HRESULT GetCalculationClass(ICalculationClass** calculationClass) override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL* flag) override;
    // IOffLineData
    HRESULT HasData(int32_t, int32_t, VARIANT_BOOL* has) override;
    HRESULT CreateResultBlock(int32_t, int32_t, IBlockData** block) override;
    HRESULT SetUnits(int32_t, int32_t, IUnknown*, UnitConvHandle*) override { return E_NOTIMPL; }
    HRESULT Compute(int32_t, int32_t, VARIANT_BOOL, IBlockData*) override { return E_NOTIMPL; }
    HRESULT DependsOn(int32_t, VARIANT_BOOL, uint32_t, uint32_t* dependentFlags) override;
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT NotifyChange(uint32_t flags, int32_t firstSegment, int32_t endSegment) override;

    // Adds no reference, so the pointer is good only as long as something, such as this host,
    // holds the enumerator.
    ICalcEnum* Enumerator() const { return m_enum.get(); }

private:
    // Private, so a host cannot be put on the stack or deleted from outside; its life ends through
    // its reference count.
    ~FakeEnumHost() override;
    HRESULT Log(std::string call);

    Kel::COMPtr<ICalcEnum> m_enum;
    // Kept apart from m_enum because it arrives as a plain IUnknown, without the ICalcEnum methods
    // that SetParams and GetParams forward to.
    Kel::COMPtr<IUnknown> m_oldEnum;
    Kel::COMPtr<ICalculationClass> m_class;
    // Stays -1 until SetEnum or SetEnumOld names a channel, and GetChannel reports it as it is.
    int32_t m_channel = -1;
    std::vector<CalcEnumSourceInfo> m_sources;
};

// Never counted; GetClassId answers the host's class id.
class FakeEnumHostClass final : public IGenericClassObject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    // A constant suits an object that its owner holds as a member: a Release by a caller cannot
    // destroy it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
};

} // namespace calc_test
