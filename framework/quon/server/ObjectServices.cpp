#include "framework/quon/server/ObjectServices.h"

#include <algorithm>
#include <memory>

#include "base/errors/Errors.h"
#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"

namespace Quon {

namespace {

constexpr size_t kInitialObservers = 32;
constexpr size_t kInitialLiveObjects = 32;

} // namespace

// The live list holds no references: objects remove themselves as they die.
class CObjInfoContainer final : public SingleThreadComObject<IObserver> {
public:
    using LiveList = std::vector<IObjInfo*>;

    CObjInfoContainer() : ComObjectBase(0) { m_live->reserve(kInitialLiveObjects); }

    HRESULT RegisterEvents(ISubject* registrar) override
    {
        if (!registrar)
            return E_POINTER;
        for (TQuonId event : {kEventObjectConstructed, kEventObjectReserved1, kEventObjectReserved2,
                              kEventObjectDestroyed})
            registrar->RegisterEvent(this, event, 0);
        return S_OK;
    }

    HRESULT Notify(ISubject*, TQuonId event_id, ULONG, void* event_data) override
    {
        return Kel::GuardedCall([&] {
            auto* object = static_cast<IObjInfo*>(event_data);
            if (event_id == kEventObjectConstructed) {
                m_live->push_back(object);
            } else if (event_id == kEventObjectDestroyed) {
                auto it = std::find(m_live->begin(), m_live->end(), object);
                if (it != m_live->end())
                    m_live->erase(it);
            }
            return S_OK;
        });
    }

    const std::shared_ptr<LiveList>& Live() const { return m_live; }

private:
    ~CObjInfoContainer() override = default;

    std::shared_ptr<LiveList> m_live = std::make_shared<LiveList>();
};

namespace {

// Walks the live list by position, holding the container that keeps it current; positions
// are checked against the list as it is at each call, so an object that died since is
// never handed out. A live list has no start to go back to.
struct LiveObjectCopy : InterfaceCopy<IObjInfo> {
    static constexpr bool kResets = false;
};
using CEnumObjectInfo = Enumerator<IEnumObjects, IObjInfo*, LiveObjectCopy>;

} // namespace

BroadCastSubject::BroadCastSubject(IUnknown* outer) : ServicePart(outer)
{
    m_observers.reserve(kInitialObservers);
}

BroadCastSubject::~BroadCastSubject()
{
    // Released after the list is empty: an observer's release may call back.
    std::vector<Kel::COMPtr<IObserver>> observers;
    observers.swap(m_observers);
}

HRESULT BroadCastSubject::NotifyObservers(TQuonId event_id, void* event_data)
{
    return Kel::GuardedCall([&] {
        // Held for the walk: an observer may detach itself or another one.
        const std::vector<Kel::COMPtr<IObserver>> observers = m_observers;
        for (IObserver* observer : observers)
            observer->Notify(this, event_id, kBroadcastCookie, event_data);
        return S_OK;
    });
}

HRESULT BroadCastSubject::AttachObserver(IObserver* observer)
{
    if (!observer)
        return E_POINTER;
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        return E_FAIL;
    return Kel::GuardedCall([&] {
        m_observers.emplace_back(observer);
        return S_OK;
    });
}

HRESULT BroadCastSubject::DetachObserver(IObserver* observer)
{
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (!observer || it == m_observers.end())
        return E_FAIL;
    // Released after the list is consistent: the observer's release may call back.
    Kel::COMPtr<IObserver> detached = std::move(*it);
    m_observers.erase(it);
    return S_OK;
}

HRESULT BroadCastSubject::RegisterEvent(IObserver*, TQuonId, ULONG)
{
    return S_OK;
}

ObjectServices::ObjectServices(IUnknown* outer)
    : ServicePart(outer), m_subject(outer), m_container(new CObjInfoContainer)
{
    m_subject.AttachObserver(m_container);
}

ObjectServices::~ObjectServices()
{
    m_subject.DetachObserver(m_container);
}

HRESULT ObjectServices::EnummerateObjects(IEnumObjects** enum_objs)
{
    if (!enum_objs)
        return E_POINTER;
    *enum_objs = CEnumObjectInfo::Create(m_container->Live(), 0, static_cast<IObserver*>(m_container.get()));
    return *enum_objs ? S_OK : E_OUTOFMEMORY;
}

HRESULT ObjectServices::GetDebugEventSubject(ISubject** subject)
{
    if (!subject)
        return E_POINTER;
    *subject = &m_subject;
    m_subject.AddRef();
    return S_OK;
}

HRESULT ObjectServices::Close()
{
    return S_OK;
}

HRESULT ObjectServices::DumpObjectDetails()
{
    return S_OK;
}

size_t ObjectServices::LiveCount() const
{
    return m_container->Live()->size();
}

} // namespace Quon
