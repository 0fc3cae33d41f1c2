/*
 * Describes a hardware unit in a form that can be stored with a document and later matched to a
 * unit of the current run. The values come from a live unit, from a stream or from SetFields.
 * FindUnitForDescriptor returns the bound unit if there is one and otherwise scores the units in
 * DriverStatics. Objects start with a count of zero, so whoever creates one must take the first
 * reference.
 */
#include "hardware/driver/descriptor/TVHardwareDescriptor.h"

#include <new>

#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/statics/DriverStatics.h"
#include "hardware/unit/DXGlobal.h"

namespace {

constexpr uint16_t kDescriptorNumber = 1;

QuonPersistClass<TVHardwareDescriptor> gHardwareDescriptorClass;

// Ranges from -2 to 9. Enough inputs can outweigh the model: the same model with too few inputs
// gets -2 + 5 = 3, another model of the same class with equal inputs 3 + 2 = 5.
int32_t Score(const TVHardwareDescriptor& descriptor, const DXGlobal& unit)
{
    int32_t score = 0;
    const int32_t inputs = unit.GetInputCount();
    if (descriptor.InputCount() == inputs)
        score += 3;
    else if (descriptor.InputCount() < inputs)
        score += 2;
    else
        score -= 2;
    if (descriptor.ModelCode() == unit.GetModelCode())
        score += 5;
    else if (descriptor.UnitClass() == unit.GetUnitClass())
        score += 2;
    const TVConnection* connection = unit.GetConnection();
    // No connection counts as kind 0, just as in the constructor, so both sides compare alike.
    if (descriptor.ConnectionKind() == (connection ? connection->ConnectionKind() : 0))
        score += 1;
    return score;
}

} // namespace

TVHardwareDescriptor::TVHardwareDescriptor(DXGlobal& unit)
    : m_modelCode(unit.GetModelCode()),
      m_unitClass(unit.GetUnitClass()),
      m_inputCount(unit.GetInputCount()),
      m_connectionKind(unit.GetConnection() ? unit.GetConnection()->ConnectionKind() : 0),
      m_unit(&unit)
{
}

TQuonId TVHardwareDescriptor::StaticClassId()
{
    static TQuonId id = 0;
    // A family id of 0 is not cached; the next call asks again.
    if (id == 0) {
        if (const DynId family = KymarIds::GetDravexMsgFamilyId(); family != 0)
            id = Quon::MakeQuonId(family, kDescriptorNumber);
    }
    return id;
}

HRESULT TVHardwareDescriptor::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both bases derive from IUnknown, so one of them has to be chosen, and always the same one,
    // to keep the object's COM identity.
    if (riid == IUnknown::iid || riid == IDravexHardwareDescriptor::iid) {
        *object = static_cast<IDravexHardwareDescriptor*>(this);
    } else if (riid == IPersistObject::iid) {
        *object = static_cast<IPersistObject*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TVHardwareDescriptor::AddRef() { return static_cast<ULONG>(++m_references); }

ULONG TVHardwareDescriptor::Release()
{
    const int32_t count = --m_references;
    if (count == 0) {
        // Keeps the count far from zero during deletion: an AddRef and Release pair would go to
        // -32766 and back, and not delete a second time.
        m_references = kDestroyed;
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT TVHardwareDescriptor::GetModelCode(int32_t* code)
{
    if (!code)
        return E_POINTER;
    *code = m_modelCode;
    return S_OK;
}

HRESULT TVHardwareDescriptor::GetUnitClass(int32_t* unitClass)
{
    if (!unitClass)
        return E_POINTER;
    *unitClass = m_unitClass;
    return S_OK;
}

HRESULT TVHardwareDescriptor::Clone(IDravexHardwareDescriptor** copy)
{
    if (!copy)
        return E_POINTER;
    auto* made = new (std::nothrow) TVHardwareDescriptor;
    if (!made) {
        *copy = nullptr;
        return E_OUTOFMEMORY;
    }
    made->SetFields(m_modelCode, m_unitClass, m_inputCount, m_connectionKind);
    // The copy keeps the binding, so it finds the same unit without scoring.
    made->m_unit = m_unit;
    made->AddRef();
    *copy = made;
    return S_OK;
}

HRESULT TVHardwareDescriptor::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Read relies on this order, version first.
    for (const uint32_t value : {kVersion, static_cast<uint32_t>(m_modelCode), static_cast<uint32_t>(m_unitClass),
                                 static_cast<uint32_t>(m_inputCount), static_cast<uint32_t>(m_connectionKind)})
        if (const HRESULT hr = stream->WriteWord32(value); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT TVHardwareDescriptor::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    if (const HRESULT hr = stream->ReadWord32(&version); FAILED(hr))
        return hr;
    // Refused before any field is touched, so the object keeps its values.
    if (version > kVersion)
        return kNewerVersion;
    ULONG fields[4] = {};
    // Versions below 2 hold only model code and unit class; input count and connection kind stay
    // 0.
    const int count = version >= 2 ? 4 : 2;
    for (int i = 0; i < count; ++i)
        if (const HRESULT hr = stream->ReadWord32(&fields[i]); FAILED(hr))
            return hr;
    // Stored only after all reads succeeded, so a short stream changes nothing.
    SetFields(static_cast<int32_t>(fields[0]), static_cast<int32_t>(fields[1]), static_cast<int32_t>(fields[2]),
              static_cast<int32_t>(fields[3]));
    // The values now come from the stream, so an earlier binding no longer applies.
    m_unit = nullptr;
    return S_OK;
}

HRESULT TVHardwareDescriptor::GetObjId(TQuonId* typeId)
{
    if (!typeId)
        return E_POINTER;
    *typeId = StaticClassId();
    return S_OK;
}

// Leaves the binding alone: a bound descriptor still leads to its unit, whatever the fields say.
void TVHardwareDescriptor::SetFields(int32_t modelCode, int32_t unitClass, int32_t inputCount, int32_t connectionKind)
{
    m_modelCode = modelCode;
    m_unitClass = unitClass;
    m_inputCount = inputCount;
    m_connectionKind = connectionKind;
}

IPersistClassObject* HardwareDescriptorClass() { return &gHardwareDescriptorClass; }

TVHardwareDescriptor* DXGlobal::CreateDescriptor() { return new TVHardwareDescriptor(*this); }

DXGlobal* FindUnitForDescriptor(const TVHardwareDescriptor& descriptor)
{
    if (descriptor.BoundUnit())
        return descriptor.BoundUnit();
    CIArray<DXGlobal>& units = DriverStatics::Units();
    DXGlobal* best = nullptr;
    int32_t bestScore = 0;
    for (int32_t i = 0; i < units.Count(); ++i) {
        const int32_t score = Score(descriptor, *units[i]);
        // The first unit is taken even at -2, so a filled list always gives a result. On a tie the
        // earlier unit stays.
        if (!best || score > bestScore) {
            best = units[i];
            bestScore = score;
        }
    }
    return best;
}
