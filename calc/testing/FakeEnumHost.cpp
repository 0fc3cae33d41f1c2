/*
 * Stands in for the enumeration host so that a test can see how it is driven. Methods that change
 * the host's state write a line of text to the record behind EnumHosts, where the test reads it
 * back. SetEnum has to come before SetParams and GetParams, which pass the call on to the
 * enumerator it stored and fail without one. The class object makes hosts through CreateInstance,
 * alone or inside an outer object, unless the record says refuse.
 */
#include "calc/testing/FakeEnumHost.h"

#include <cstdio>

#include "base/string/KelString.h"
#include "calc/framework/ChannelCalcBase.h"
#include "platform/com/Bstr.h"

namespace calc_test {

EnumHostRecord& EnumHosts()
{
    // Built on the first call and kept to the end of the program, so calls and counts carry over
    // from one test to the next unless a test resets them.
    static EnumHostRecord record;
    return record;
}

FakeEnumHost::FakeEnumHost(IUnknown* outer) : Aggregated(outer)
{
    // made only rises, while the destructor takes alive back down: two hosts made and one
    // destroyed read made 2, alive 1.
    ++EnumHosts().made;
    ++EnumHosts().alive;
}

FakeEnumHost::~FakeEnumHost() { --EnumHosts().alive; }

HRESULT FakeEnumHost::Log(std::string call)
{
    EnumHosts().calls.push_back(std::move(call));
    // The constant success lets a method log and answer in one return statement.
    return S_OK;
}

HRESULT FakeEnumHost::SetEnum(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                              ICalcEnum* enumerator)
{
    m_class = calculationClass;
    m_channel = channel;
    m_enum = enumerator;
    // Pointers are logged as 1 or 0, so the text does not change with addresses, as in "SetEnum 2
    // class=1 context=0 enum=1". The context itself is not kept.
    char text[96];
    snprintf(text, sizeof text, "SetEnum %d class=%d context=%d enum=%d", channel, calculationClass != nullptr,
             context != nullptr, enumerator != nullptr);
    return Log(text);
}

HRESULT FakeEnumHost::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    // Logged before the enumerator is looked at, so a call that ends in E_FAIL shows in the record
    // too.
    Log(std::string("SetParams ") + Kel::String(text).NarrowText());
    // Zeroed first, so the caller reads 0 when there is no enumerator to fill the flags.
    if (changeFlags)
        *changeFlags = 0;
    return m_enum ? m_enum->SetParams(text, changeFlags) : E_FAIL;
}

HRESULT FakeEnumHost::GetParams(IAutoKelString** text)
{
    Log("GetParams");
    if (text)
        *text = nullptr;
    return m_enum ? m_enum->GetParams(text) : E_FAIL;
}

HRESULT FakeEnumHost::SetEnumOld(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                                 IUnknown* enumerator)
{
    m_class = calculationClass;
    m_channel = channel;
    // m_enum is left alone, so SetParams, GetParams and HasData take no notice of an enumerator
    // given this way.
    m_oldEnum = enumerator;
    char text[96];
    snprintf(text, sizeof text, "SetEnumOld %d class=%d context=%d enum=%d", channel, calculationClass != nullptr,
             context != nullptr, enumerator != nullptr);
    return Log(text);
}

HRESULT FakeEnumHost::SetSources(int32_t count, const CalcEnumSourceInfo* sources, const double* scaling)
{
    // With null sources, or a count of 0 or less, the range is empty and the stored list is
    // cleared. The log still shows the count as given: 3 with null sources logs 3 and stores none.
    m_sources.assign(sources, sources + (sources && count > 0 ? count : 0));
    char text[64];
    snprintf(text, sizeof text, "SetSources %d scaling=%d", count, scaling != nullptr);
    return Log(text);
}

HRESULT FakeEnumHost::GetScaling(double* scaling)
{
    // Needs room for two doubles. The pair is fixed, whatever scaling SetSources was given.
    scaling[0] = 1;
    scaling[1] = 0;
    Log("GetScaling");
    return S_FALSE;
}

HRESULT FakeEnumHost::GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count)
{
    Log("GetSource " + std::to_string(index));
    // Written before the index is checked, so an index out of range still tells the count: with
    // two sources stored, index 2 gives count 2 and S_FALSE, and source is not written.
    if (count)
        *count = static_cast<int32_t>(m_sources.size());
    if (index < 0 || static_cast<size_t>(index) >= m_sources.size())
        return S_FALSE;
    if (source)
        *source = m_sources[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT FakeEnumHost::ComputeRange(IUnknown*, uint32_t start, uint32_t end, float* minimum, float* maximum,
                                   uint32_t flags)
{
    char text[80];
    snprintf(text, sizeof text, "ComputeRange %08X %08X %08X", start, end, flags);
    *minimum = -1;
    *maximum = 1;
    return Log(text);
}

HRESULT FakeEnumHost::SetSettings(IPersistObject*, VARIANT_BOOL force)
{
    // VARIANT_TRUE is -1, so a forced call is logged as "SetSettings -1".
    return Log("SetSettings " + std::to_string(force));
}

HRESULT FakeEnumHost::GetChannel(int32_t* channel)
{
    *channel = m_channel;
    return S_OK;
}

HRESULT FakeEnumHost::GetCapabilities(int32_t* flags)
{
    *flags = 0;
    return S_OK;
}

HRESULT FakeEnumHost::GetSettings(IPersistObject** settings)
{
    *settings = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeEnumHost::GetCalculationClass(ICalculationClass** calculationClass) { return m_class.CopyTo(calculationClass); }

HRESULT FakeEnumHost::GetClassId(TQuonId* id) { return m_class ? m_class->GetClassId(id) : E_FAIL; }

HRESULT FakeEnumHost::GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL*)
{
    *conversion = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeEnumHost::HasData(int32_t, int32_t, VARIANT_BOOL* has)
{
    *has = m_enum ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT FakeEnumHost::CreateResultBlock(int32_t, int32_t, IBlockData** block)
{
    *block = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeEnumHost::DependsOn(int32_t, VARIANT_BOOL, uint32_t, uint32_t* dependentFlags)
{
    *dependentFlags = 0;
    return S_OK;
}

HRESULT FakeEnumHost::NotifyChange(uint32_t flags, int32_t firstSegment, int32_t endSegment)
{
    char text[80];
    snprintf(text, sizeof text, "NotifyChange %08X %d %d", flags, firstSegment, endSegment);
    return Log(text);
}

// ---- the class object ----

HRESULT FakeEnumHostClass::QueryInterface(REFIID riid, void** object)
{
    if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IGenericClassObject::iid) {
        *object = static_cast<IGenericClassObject*>(this);
        // No reference is taken: AddRef and Release only return a constant here, and the object's
        // life does not hang on them.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeEnumHostClass::GetClassId(TQuonId* id)
{
    *id = EnumHostClassId();
    return S_OK;
}

HRESULT FakeEnumHostClass::GetCategory(const GUID** category)
{
    *category = nullptr;
    return S_OK;
}

HRESULT FakeEnumHostClass::GetClassName(BSTR* name)
{
    *name = SysAllocString(u"CalcEnumHost");
    // The caller owns the string and frees it with SysFreeString.
    return S_OK;
}

HRESULT FakeEnumHostClass::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    *object = nullptr;
    // COM lets an outer object ask only for IUnknown when it aggregates, since it needs the inner
    // object's own unknown to control it.
    if (EnumHosts().refuse || (outer && riid != IUnknown::iid))
        return E_FAIL;
    IUnknown* inner = (new FakeEnumHost(outer))->InnerUnknown();
    // Held across QueryInterface so that the new host has an owner while the interface is sought;
    // after Release the caller's reference in object takes over.
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(riid, object);
    inner->Release();
    return hr;
}

} // namespace calc_test
