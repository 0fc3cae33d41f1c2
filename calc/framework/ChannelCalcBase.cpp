/*
 * Builds a computed channel's calculation around an aggregated host object, and computes value
 * ranges with a separate host. The constructor borrows the context and recording and creates the
 * inner host. SetEnumClass then needs that host, because it makes an enumerator over the recording
 * and passes it on. SetFixedScale stands apart from this path and only fills the scaling. The two
 * free functions at the end share no state with the class: one turns a selection into positions,
 * the other runs a temporary host from enumerator to range.
 */
#include "calc/framework/ChannelCalcBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "calc/framework/CalcClass.h"
#include "calc/framework/CalcProtocol.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/Selection.h"

namespace {

// From index 2 on, each step divides by 1000: index 7 is 1e3, 8 is 1, 9 is 1e-3. The order must
// match the prefix indices the callers pass.
constexpr double kPrefixFactors[kUnitPrefixCount] = {0,     1,     1e18,  1e15,  1e12,  1e9,   1e6,  1e3,
                                                     1,     1e-3,  1e-6,  1e-9,  1e-12, 1e-15, 1e-18};
// Two limits within ±1e20 differ by at most about 2e20, which a float still holds, so clamped
// limits cannot overflow the span.
constexpr float kLargestTop = 1e20f;

// An infinity becomes ±1e20. A NaN fails both comparisons and comes back unchanged; the span check
// in SetFixedScale has to deal with it.
float ClampScaleEnd(float value)
{
    if (value > kLargestTop)
        return kLargestTop;
    if (value < -kLargestTop)
        return -kLargestTop;
    return value;
}

} // namespace

// An index outside 0 to 14 gives 0, the same as index 0, so a caller must test for 0 before
// dividing.
double UnitPrefixFactor(int32_t index)
{
    return index >= 0 && index < kUnitPrefixCount ? kPrefixFactors[index] : 0;
}

TQuonId EnumHostClassId() { return KymarClassId<kEnumHostClassNumber>::ClassId(); }

// Nothing here reports failure. Without a factory or host the object still exists, but it refuses
// the host's faces and SetEnumClass returns E_FAIL.
ChannelCalcBase::ChannelCalcBase(CalcClassBase& classObject, IUnknown* context, int32_t channel)
    : m_class(classObject), m_channel(channel)
{
    m_class.AddRef();
    if (context) {
        // The local smart pointers release at the end of the block, so the members keep bare
        // addresses that add nothing to the count.
        const auto calc = Kel::Query<IKymarSetCalcData>(context);
        m_context = calc.get();
        Kel::COMPtr<IKymarData2> recording;
        if (calc && SUCCEEDED(calc->GetKymarData(recording.ClearForOutput())))
            m_recording = recording.get();
    }
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return;
    IUnknown* inner = nullptr;
    // Passing this object as the outer unknown makes the inner one an aggregate. COM then requires
    // IUnknown as the requested face, and that pointer is the one reference that controls the
    // inner's life.
    if (FAILED(factory->CreateObject(static_cast<IChannelCalc3*>(this), EnumHostClassId(), IUnknown::iid,
                                     reinterpret_cast<void**>(&inner))))
        inner = nullptr;
    m_inner = inner;
    if (m_inner) {
        ICalcEnumHost* host = nullptr;
        if (SUCCEEDED(m_inner->QueryInterface(ICalcEnumHost::iid, reinterpret_cast<void**>(&host))) && host) {
            m_host = host;
            // References on an aggregate's face are counted by the outer object, so the query
            // raised this object's own count from 1 to 2. Without this release it would keep
            // itself alive.
            host->Release();
        }
    }
}

ChannelCalcBase::~ChannelCalcBase()
{
    m_host = nullptr;
    // The member is cleared before the release, so a query arriving while the inner goes down gets
    // E_NOINTERFACE instead of reaching a dying object.
    if (IUnknown* inner = std::exchange(m_inner, nullptr))
        inner->Release();
    m_unitsConversion.Reset();
    m_class.Release();
}

// Own faces are tested first, so IUnknown is never answered by the inner and the identity stays
// that of the outer object.
HRESULT ChannelCalcBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IChannelCalc3::iid || riid == IChannelCalc::iid ||
        riid == IChannelCalc2::iid) {
        *object = static_cast<IChannelCalc3*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    // No AddRef here: the inner counts the reference for a face it hands out.
    return m_inner ? m_inner->QueryInterface(riid, object) : E_NOINTERFACE;
}

HRESULT ChannelCalcBase::GetCalcText(int32_t, IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

HRESULT ChannelCalcBase::Detach(int32_t) { return S_OK; }

// The newer class face is preferred. Once a class answers it, a failure there is returned and the
// older face is not tried.
HRESULT ChannelCalcBase::SetEnumClass(TQuonId id)
{
    // Stored before any check, so EnumClass() gives the id last asked for even when the call
    // fails.
    m_enumClass = id;
    IObjectFactory* factory = GetObjectFactory();
    if (!factory || !m_host)
        return E_FAIL;
    if (Kel::COMPtr<ICalcEnumClass2> current;
        SUCCEEDED(factory->GetClassObject(id, ICalcEnumClass2::iid, current.ClearForOutputVoid())) && current) {
        Kel::COMPtr<ICalcEnum> made;
        const HRESULT hr = current->CreateEnum(m_recording, made.ClearForOutput());
        // A host given no enumerator would drop the one it holds.
        if (FAILED(hr) || !made)
            return FAILED(hr) ? hr : E_FAIL;
        return m_host->SetEnum(&m_class, m_channel, m_context, made);
    }
    if (Kel::COMPtr<ICalcEnumClass> older;
        SUCCEEDED(factory->GetClassObject(id, ICalcEnumClass::iid, older.ClearForOutputVoid())) && older) {
        Kel::COMPtr<ICalcEnumFloat> made;
        const HRESULT hr = older->CreateEnum(m_recording, made.ClearForOutput());
        if (FAILED(hr) || !made)
            return FAILED(hr) ? hr : E_FAIL;
        return m_host->SetEnumOld(&m_class, m_channel, m_context, made);
    }
    return E_FAIL;
}

// Maps bottom to -32000 and top to 32000. For 0 to 10 the span is 10, the scale 1.5625e-4 and the
// offset 32000, so 5 is represented by 0; out receives 6400 and -5, and (10 - 5) × 6400 is 32000.
void ChannelCalcBase::SetFixedScale(float top, float bottom, int32_t decimalPlaces, const CalcUnitsInfo* units,
                                    double* out, bool symmetric)
{
    m_unitsConversion.Reset();
    if (symmetric)
        bottom = -top;
    top = ClampScaleEnd(top);
    bottom = ClampScaleEnd(bottom);
    // A constant channel scaled automatically gives top = bottom: widened, the scale is never
    // 0 and the offset stays finite.
    if (top == bottom) {
        // The relative part takes over above 1000, where adding 1 would in time vanish in float
        // rounding. A constant 5 becomes 4 to 6; 1e6 becomes 999000 to 1001000.
        const float widen = std::max(1.0f, std::fabs(top) * 1e-3f);
        top += widen;
        bottom -= widen;
    }
    float span = top - bottom;
    if (!std::isfinite(span))
        span = FLT_MAX;
    double scale = static_cast<double>(span) * 1.5625e-5;
    if (!std::isfinite(scale))
        scale = FLT_MAX;
    const double offset = 32000.0 + 64000.0 * static_cast<double>(bottom) / static_cast<double>(span);
    if (out) {
        out[0] = 1.0 / scale;
        out[1] = -(offset * scale);
    }
    const int32_t prefix = units ? units->prefixIndex : 8;
    // Index 0 names no unit prefix at all; dividing by its factor 0 would lose the scale.
    const double factor = UnitPrefixFactor(prefix);
    // With index 7 a scale of 1.5625e-4 becomes 1.5625e-7. The offset counts representation steps,
    // not units, so the prefix leaves it alone.
    m_scaling.scale = factor != 0 ? scale / factor : scale;
    m_scaling.offset = offset;
    m_scaling.maximum = std::numeric_limits<float>::infinity();
    m_scaling.minimum = -std::numeric_limits<float>::infinity();
    m_scaling.decimalPlaces = decimalPlaces;
    m_scaling.prefixIndex = prefix;
    m_scaling.inverted = units && (units->flags & 1) ? -1 : 0;
}

// The steps depend on each other: the host gets its enumerator first, then parameters and sources,
// and only then computes. Only classes with the newer face are accepted, and an early return
// leaves minimum and maximum unwritten.
HRESULT ComputeCalcRange(IUnknown* progressOwner, TQuonId enumClass, IAutoKelString* params, IUnknown* document,
                         int32_t channel, uint32_t start, uint32_t end, int32_t sourceCount,
                         const CalcEnumSourceInfo* sources, float* minimum, float* maximum, bool fromZero)
{
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return E_FAIL;
    Kel::COMPtr<IUnknown> hostObject;
    HRESULT hr = factory->CreateObject(nullptr, EnumHostClassId(), IUnknown::iid, hostObject.ClearForOutputVoid());
    if (FAILED(hr) || !hostObject)
        return FAILED(hr) ? hr : E_FAIL;
    const auto host = Kel::Query<ICalcEnumHost>(hostObject.get());
    if (!host)
        return E_NOINTERFACE;
    Kel::COMPtr<ICalcEnumClass2> classObject;
    if (FAILED(factory->GetClassObject(enumClass, ICalcEnumClass2::iid, classObject.ClearForOutputVoid())) ||
        !classObject)
        return E_FAIL;
    const auto recording = Kel::Query<IKymarData2>(document);
    if (!recording)
        return E_NOINTERFACE;
    Kel::COMPtr<ICalcEnum> made;
    hr = classObject->CreateEnum(recording, made.ClearForOutput());
    if (FAILED(hr) || !made)
        return FAILED(hr) ? hr : E_FAIL;
    Kel::COMPtr<IKymarSetCalcData> context;
    if (FAILED(recording->GetSetCalcData(context.ClearForOutput())) || !context)
        return E_NOINTERFACE;
    // There is no calculation behind this host, hence the null class object.
    hr = host->SetEnum(nullptr, channel, context, made);
    if (FAILED(hr))
        return hr;
    int32_t changes = 0;
    hr = host->SetParams(params, &changes);
    if (FAILED(hr))
        return hr;
    hr = host->SetSources(sourceCount, sources, nullptr);
    if (FAILED(hr))
        return hr;
    return host->ComputeRange(progressOwner, start, end, minimum, maximum, fromZero ? 0x80000000u : 0u);
}

HRESULT ComputeCalcRangeForSelection(IUnknown* progressOwner, TQuonId enumClass, IAutoKelString* params,
                                     int32_t channel, IUnknown* document, IUnknown* selection, int32_t sourceCount,
                                     const CalcEnumSourceInfo* sources, bool wholeRecord, float* minimum,
                                     float* maximum, bool fromZero)
{
    const auto recording = Kel::Query<IKymarData2>(document);
    const auto range = Kel::Query<IAutoKymarSelection>(selection);
    if (!recording || !range)
        return E_NOINTERFACE;
    ULONG start = kNoPosition;
    ULONG end = kNoPosition;
    HRESULT hr = range->GetRange(&start, &end);
    if (FAILED(hr))
        return hr;
    // Only the start moves; the end stays the selection's. If the selection starts in segment 5 of
    // a record that begins at segment 3, the range starts at position 0 of segment 3.
    if (wholeRecord) {
        int32_t first = 0;
        recording->GetRecordFirstSegment(static_cast<int32_t>(SegmentOf(start)), &first);
        start = PackPosition(static_cast<uint32_t>(first), 0);
    }
    return ComputeCalcRange(progressOwner, enumClass, params, document, channel, start, end, sourceCount, sources,
                            minimum, maximum, fromZero);
}
