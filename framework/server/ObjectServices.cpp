/*
 * Keeps a list of the objects alive and lets callers walk it. ObjectServices owns a broadcast
 * subject and attaches a container to it as an observer; constructed and destroyed events sent
 * through that subject add to and remove from the container's list. Enumerators hold the container
 * and read the same list, so they see objects come and go between calls. The list is only as
 * accurate as the events sent.
 */
#include "framework/server/ObjectServices.h"

#include <algorithm>

#include "platform/com/ComObject.h"

namespace Quon {

namespace {

constexpr size_t kInitialObservers = 32;
constexpr size_t kInitialLiveObjects = 32;

} // namespace

// The live list holds no references: objects remove themselves as they die.
class CObjInfoContainer final : public SingleThreadComObject<IObserver> {
public:
    CObjInfoContainer() : ComObjectBase(0) { live_.reserve(kInitialLiveObjects); }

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
        // The data is taken to be an IObjInfo pointer for the two events handled below; for others
        // the cast result is not used.
        auto* object = static_cast<IObjInfo*>(event_data);
        if (event_id == kEventObjectConstructed) {
            live_.push_back(object);
        } else if (event_id == kEventObjectDestroyed) {
            auto it = std::find(live_.begin(), live_.end(), object);
            if (it != live_.end())
                live_.erase(it);
        }
        return S_OK;
    }

    const std::vector<IObjInfo*>& Live() const { return live_; }

private:
    ~CObjInfoContainer() override = default;

    std::vector<IObjInfo*> live_;
};

namespace {

// Walks the live list by position; positions are checked against the list as it is at
// each call, so an object that died since is never handed out.
class CEnumObjectInfo final : public SingleThreadComObject<IEnumObjects> {
public:
    CEnumObjectInfo(CObjInfoContainer* container, size_t position)
        : ComObjectBase(0), container_(container), position_(position)
    {
        // Keeps the list itself valid for an enumerator that outlives the ObjectServices it came
        // from.
        container_->AddRef();
    }

    HRESULT Next(ULONG req, IObjInfo** objs, ULONG* obt) override
    {
        if (req && !objs)
            return E_POINTER;
        const auto& live = container_->Live();
        ULONG copied = 0;
        while (copied < req && position_ < live.size()) {
            objs[copied] = live[position_++];
            // The list holds no reference, so the caller gets one of its own here.
            objs[copied]->AddRef();
            ++copied;
        }
        if (obt)
            *obt = copied;
        return copied == req ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG elements) override
    {
        const size_t size = container_->Live().size();
        // The list may have shrunk below the position since the last call, and a plain subtraction
        // would then wrap. With position 5 and size 3, left is 0, and Skip(1) returns S_FALSE with
        // the position still at 5.
        const size_t left = position_ < size ? size - position_ : 0;
        if (elements > left) {
            position_ = std::max(position_, size);
            return S_FALSE;
        }
        position_ += elements;
        return S_OK;
    }

    // A walk from the start needs a new enumerator from EnummerateObjects.
    HRESULT Reset() override { return E_NOTIMPL; }

    HRESULT Clone(IEnumObjects** obj) override
    {
        if (!obj)
            return E_POINTER;
        *obj = new CEnumObjectInfo(container_, position_);
        (*obj)->AddRef();
        return S_OK;
    }

private:
    ~CEnumObjectInfo() override { container_->Release(); }

    CObjInfoContainer* container_;
    size_t position_;
};

} // namespace

BroadCastSubject::BroadCastSubject(IUnknown* outer) : ServicePart(outer)
{
    observers_.reserve(kInitialObservers);
}

BroadCastSubject::~BroadCastSubject()
{
    std::vector<IObserver*> observers;
    // Detached from the member first, so an observer that calls back while being released finds an
    // empty list.
    observers.swap(observers_);
    for (IObserver* observer : observers)
        observer->Release();
}

HRESULT BroadCastSubject::NotifyObservers(TQuonId event_id, void* event_data)
{
    // Held for the walk: an observer may detach itself or another one.
    std::vector<IObserver*> observers = observers_;
    for (IObserver* observer : observers)
        observer->AddRef();
    // The copy fixes who is told: an observer detached during the walk still gets this event, and
    // one attached during it waits for the next.
    for (IObserver* observer : observers) {
        observer->Notify(this, event_id, kBroadcastCookie, event_data);
        observer->Release();
    }
    return S_OK;
}

HRESULT BroadCastSubject::AttachObserver(IObserver* observer)
{
    if (!observer)
        return E_POINTER;
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
        return E_FAIL;
    observer->AddRef();
    observers_.push_back(observer);
    return S_OK;
}

HRESULT BroadCastSubject::DetachObserver(IObserver* observer)
{
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (!observer || it == observers_.end())
        return E_FAIL;
    observers_.erase(it);
    observer->Release();
    return S_OK;
}

// Nothing needs recording, because NotifyObservers sends every event to every attached observer
// whatever it registered for.
HRESULT BroadCastSubject::RegisterEvent(IObserver*, TQuonId, ULONG)
{
    return S_OK;
}

ObjectServices::ObjectServices(IUnknown* outer) : ServicePart(outer), subject_(outer)
{
    // The container ends up with two references, one held here and one by the subject. The
    // destructor gives back both, after which only enumerators still in use keep it alive.
    container_ = new CObjInfoContainer;
    container_->AddRef();
    subject_.AttachObserver(container_);
}

ObjectServices::~ObjectServices()
{
    subject_.DetachObserver(container_);
    container_->Release();
}

HRESULT ObjectServices::EnummerateObjects(IEnumObjects** enum_objs)
{
    if (!enum_objs)
        return E_POINTER;
    *enum_objs = new CEnumObjectInfo(container_, 0);
    (*enum_objs)->AddRef();
    return S_OK;
}

HRESULT ObjectServices::GetDebugEventSubject(ISubject** subject)
{
    if (!subject)
        return E_POINTER;
    *subject = &subject_;
    // The subject is a member, so without an outer object this count does not extend its life: the
    // pointer is good only as long as the ObjectServices.
    subject_.AddRef();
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
    return container_->Live().size();
}

} // namespace Quon
