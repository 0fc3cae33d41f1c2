#pragma once
// One acquisition unit as its proxies share it: the unit's acquisition controller (none for
// the placeholder unit of documents without a unit), the proxy whose settings are on the
// unit, the locks taken on it and the proxies attached to it.
#include <cstdint>
#include <vector>

#include "app/acquisition_ui/proxy/DravexInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"

class DXGlobal;
class ProxyTorvel;
class TriggerSetup;
struct IKymarDataSink;

// What the controller tells the proxy whose run it drives.
class DataAcquisitionObserver {
public:
    virtual void SetSampling(bool on) = 0;
    virtual void SetStatusText(const Kel::String& text) = 0;
    virtual void NotifySamplingStarting(int32_t value) = 0;
    virtual void NotifySamplingEnded(int32_t value) = 0;

protected:
    ~DataAcquisitionObserver() = default;
};

// The unit's acquisition controller as the proxies use it: it holds the unit-global object,
// the sampling state and the targets of the next run, and starts and stops runs.
class DataAcquisitionController {
public:
    explicit DataAcquisitionController(DXGlobal& unit);
    virtual ~DataAcquisitionController() = default;
    DataAcquisitionController(const DataAcquisitionController&) = delete;
    DataAcquisitionController& operator=(const DataAcquisitionController&) = delete;

    DXGlobal& Global() const { return m_unit; }
    // Non-zero while a run is on.
    int32_t SamplingState() const { return m_state; }

    // The client that gets the samples, the proxy told of the run and its trigger record.
    void SetSamplingTargets(IKymarDataSink* client, DataAcquisitionObserver* observer, const TriggerSetup* trigger);
    void SetRecording(bool recording) { m_recording = recording; }
    IKymarDataSink* Client() const { return m_client; }
    DataAcquisitionObserver* Observer() const { return m_observer; }
    const TriggerSetup* Trigger() const { return m_trigger; }
    bool Recording() const { return m_recording; }
    // Seconds after the start at which the running run stops; 0 for a run without a timed stop.
    double TimedStopSeconds() const { return m_timedStop; }

    // Starts a run on the unit; a failure gives its text in message and a negative result.
    virtual HRESULT StartSampling(Kel::String& message);
    // Ends the running run; nothing without one.
    virtual void StopSampling();

private:
    DXGlobal& m_unit;
    Kel::COMPtr<IKymarDataSink> m_client;
    DataAcquisitionObserver* m_observer = nullptr;
    const TriggerSetup* m_trigger = nullptr;
    int32_t m_state = 0;
    bool m_recording = true;
    double m_timedStop = 0;
};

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
