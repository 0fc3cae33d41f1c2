#pragma once
// One acquisition unit as its proxies share it: the unit's acquisition controller (none for
// the placeholder unit of documents without a unit), the proxy whose settings are on the
// unit, the locks taken on it and the proxies attached to it.
#include <cstdint>
#include <vector>

#include "app/acquisition_ui/controller/DataAcquisitionController.h"
#include "app/acquisition_ui/proxy/DravexInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"

class DXGlobal;
class ProxyTorvel;
class TriggerSetup;
struct IKymarDataSink;

class DravexHardware final : public IDravexHardware, public Kel::CComObjectRoot {
public:
    // Takes the controller over; null makes a unit without hardware.
    explicit DravexHardware(DataAcquisitionController* controller);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override;

    HRESULT IsSampling(VARIANT_BOOL* sampling) override;
    HRESULT GetTotalSampleRate(double* rate) override;
    HRESULT GetDescriptor(IUnknown** descriptor) override;

    DataAcquisitionController* Controller() const { return m_controller; }
    bool IsSampling() const;
    ProxyTorvel* Owner() const { return m_owner; }
    void SetOwner(ProxyTorvel* owner) { m_owner = owner; }
    int32_t LockCount() const { return m_lockCount; }
    void AddLock() { ++m_lockCount; }
    void RemoveLock() { --m_lockCount; }
    const std::vector<ProxyTorvel*>& Proxies() const { return m_proxies; }
    void AddProxy(ProxyTorvel* proxy);
    void RemoveProxy(ProxyTorvel* proxy);

    // Asks every input of the unit, in order, whether its front end changed, and tells every
    // attached proxy of each input that did. The mask of changed inputs; 0 while the unit is
    // locked or when the unit failed during the poll.
    uint32_t PollFrontEnds();

    // The hardware behind an interface, or null for one that is not a unit of ours.
    static DravexHardware* From(IUnknown* object);

private:
    ~DravexHardware();

    DataAcquisitionController* m_controller;
    ProxyTorvel* m_owner = nullptr;
    int32_t m_lockCount = 0;
    std::vector<ProxyTorvel*> m_proxies;
};

// The process's unit without hardware, counted for the caller.
Kel::COMPtr<DravexHardware> GetPlaceholderHardware();
