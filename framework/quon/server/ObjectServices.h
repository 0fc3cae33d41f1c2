#pragma once
// The framework's debug event subject and the registry of the live objects it is told of.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/quon/server/ServicePart.h"

namespace Quon {

class CObjInfoContainer;

// Every attached observer receives every event, in order of attachment.
class BroadCastSubject final : public ServicePart<ISubject> {
public:
    explicit BroadCastSubject(IUnknown* outer = nullptr);
    ~BroadCastSubject();

    HRESULT NotifyObservers(TQuonId event_id, void* event_data) override;
    HRESULT AttachObserver(IObserver* observer) override;
    HRESULT DetachObserver(IObserver* observer) override;
    HRESULT RegisterEvent(IObserver* observer, TQuonId event_id, ULONG cookie) override;

private:
    std::vector<Kel::COMPtr<IObserver>> m_observers;
};

class ObjectServices final : public ServicePart<IObjectServices> {
public:
    // The subject is given the same controlling object as the services.
    explicit ObjectServices(IUnknown* outer = nullptr);
    ~ObjectServices();

    HRESULT EnummerateObjects(IEnumObjects** enum_objs) override;
    HRESULT GetDebugEventSubject(ISubject** subject) override;
    HRESULT Close() override;
    HRESULT DumpObjectDetails() override;

    BroadCastSubject& Subject() { return m_subject; }
    // The number of live objects announced.
    size_t LiveCount() const;

private:
    BroadCastSubject m_subject;
    Kel::COMPtr<CObjInfoContainer> m_container;
};

} // namespace Quon
