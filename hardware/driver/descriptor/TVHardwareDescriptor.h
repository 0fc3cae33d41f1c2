#pragma once
// The hardware descriptor: which kind of unit recorded a document (model code, unit class,
// input count and connection kind), kept in the document's persisted-object stream. A
// descriptor made from a connected unit stays bound to it; one read from a document is
// matched against the units of the run (FindUnitForDescriptor).
#include <cstdint>

#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/QuonTypes.h"

class DXGlobal;
struct IPersistClassObject;

struct IDravexHardwareDescriptor : IUnknown {
    static constexpr IID iid = MakeGuid("6B1C5FC9-78B6-4711-A8F5-74C4F6D56536");
    virtual HRESULT GetModelCode(int32_t* code) = 0;
    virtual HRESULT GetUnitClass(int32_t* unitClass) = 0;
    // A copy with one reference for the caller.
    virtual HRESULT Clone(IDravexHardwareDescriptor** copy) = 0;

protected:
    ~IDravexHardwareDescriptor() = default;
};

class TVHardwareDescriptor final : public IDravexHardwareDescriptor, public IPersistObject {
public:
    // The persistent form's version; a newer one cannot be read.
    static constexpr uint32_t kVersion = 2;
    static constexpr HRESULT kNewerVersion = ToHResult(0x80048206);
    // What the count holds once the object is being deleted.
    static constexpr int32_t kDestroyed = -0x7FFF;

    TVHardwareDescriptor() = default;
    // From a unit: bound to it.
    explicit TVHardwareDescriptor(DXGlobal& unit);
    TVHardwareDescriptor(const TVHardwareDescriptor&) = delete;
    TVHardwareDescriptor& operator=(const TVHardwareDescriptor&) = delete;

    // The framework id of the class: the unit family's, number 1.
    static TQuonId StaticClassId();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetModelCode(int32_t* code) override;
    HRESULT GetUnitClass(int32_t* unitClass) override;
    HRESULT Clone(IDravexHardwareDescriptor** copy) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* typeId) override;

    int32_t ReferenceCount() const { return m_references; }
    int32_t ModelCode() const { return m_modelCode; }
    int32_t UnitClass() const { return m_unitClass; }
    int32_t InputCount() const { return m_inputCount; }
    int32_t ConnectionKind() const { return m_connectionKind; }
    DXGlobal* BoundUnit() const { return m_unit; }
    void SetFields(int32_t modelCode, int32_t unitClass, int32_t inputCount, int32_t connectionKind);

private:
    ~TVHardwareDescriptor() = default;

    int32_t m_references = 0;
    int32_t m_modelCode = 0;
    int32_t m_unitClass = 0;
    int32_t m_inputCount = 0;
    int32_t m_connectionKind = 0;
    DXGlobal* m_unit = nullptr;
};

// The class object of the descriptors, registered with the framework at start-up.
IPersistClassObject* HardwareDescriptorClass();

// The unit of the run's list that best matches the descriptor (its own when bound); null
// when the list is empty.
DXGlobal* FindUnitForDescriptor(const TVHardwareDescriptor& descriptor);
