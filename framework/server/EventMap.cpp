/*
 * Records which observers listen to which events of a subject, and delivers events to them.
 * RegisterObserver only queues a pair; ApplyPending works the queue off outside any delivery and
 * calls the observer's RegisterEvents, while RegisterEvent fills the listener lists that Notify
 * walks. depth_ counts nested deliveries, and while it is above zero observers are blanked or
 * queued for removal rather than erased, so that positions in a list stay put. Blanked places are
 * cleared once the outermost delivery ends.
 */
#include "framework/server/EventMap.h"

#include <algorithm>

namespace Quon {

namespace {

size_t Fold(const void* p)
{
    // Mixes the upper half of a 64-bit pointer into the lower one: 0x0000000100000010 gives 0x11.
    // A 32-bit pointer passes through unchanged, its upper half being zero.
    auto v = reinterpret_cast<uintptr_t>(p);
    return static_cast<size_t>(static_cast<uint32_t>(v) ^ static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

} // namespace

size_t EventMap::HashEventKey::operator()(const EventKey& k) const
{
    return Fold(k.subject) ^ k.event;
}

size_t EventMap::HashPairKey::operator()(const PairKey& k) const
{
    return Fold(k.subject) ^ Fold(k.observer);
}

EventMap::EventMap(IUnknown* outer) : ServicePart(outer)
{
    pending_.reserve(8);
    keyVector_.reserve(8);
}

EventMap::PendingEntry* EventMap::FindPending(ISubject* subject, IObserver* observer)
{
    // Entries before applied_ have already been taken by a running ApplyPending, so changing them
    // would have no effect. Outside a pass applied_ is 0 and the whole queue is searched.
    for (size_t i = applied_; i < pending_.size(); ++i) {
        PendingEntry& e = pending_[i];
        if (e.action != Action::Dropped && e.subject == subject && e.observer == observer)
            return &e;
    }
    return nullptr;
}

void EventMap::DropPending(ISubject* subject, IObserver* observer)
{
    // Either side may be null to drop every entry of the other.
    for (size_t i = applied_; i < pending_.size(); ++i) {
        PendingEntry& e = pending_[i];
        if ((!subject || e.subject == subject) && (!observer || e.observer == observer))
            e.action = Action::Dropped;
    }
    // ApplyPending walks the queue by index up to a fixed count, so erasing during a pass would
    // shift entries under it. They stay marked then, and the end of the pass removes them.
    if (!applying_)
        std::erase_if(pending_, [](const PendingEntry& e) { return e.action == Action::Dropped; });
}

HRESULT EventMap::RegisterObserver(ISubject* subject, IObserver* registrar)
{
    if (!subject || !registrar)
        return E_POINTER;
    // A pair waits at most once, and the latest request wins: Unregister followed by Register
    // leaves one Register entry, which does nothing if the pair is still registered.
    if (PendingEntry* e = FindPending(subject, registrar))
        e->action = Action::Register;
    else
        pending_.push_back({registrar, subject, Action::Register});
    return S_OK;
}

HRESULT EventMap::UnregisterObserver(ISubject* subject, IObserver* registrar)
{
    // Erasing listeners during a delivery would shift the positions Notify counts by, so the
    // removal waits for the outermost one to end.
    if (depth_ > 0) {
        if (PendingEntry* e = FindPending(subject, registrar))
            e->action = Action::Unregister;
        else
            pending_.push_back({registrar, subject, Action::Unregister});
        return S_OK;
    }
    if (registrations_.contains({subject, registrar}))
        UnregisterNow(subject, registrar);
    // Also takes back a Register still in the queue, which would otherwise bring the pair back at
    // the next pass.
    DropPending(subject, registrar);
    return S_OK;
}

void EventMap::UnregisterNow(ISubject* subject, IObserver* observer)
{
    registrations_.erase({subject, observer});
    // The map is keyed by subject and event together, so finding all events of one subject takes a
    // walk over the whole map.
    for (auto it = events_.begin(); it != events_.end();) {
        if (it->first.subject != subject) {
            ++it;
            continue;
        }
        std::erase_if(it->second.listeners, [&](const Listener& l) { return l.observer == observer; });
        if (it->second.listeners.empty())
            it = events_.erase(it);
        else
            ++it;
    }
}

HRESULT EventMap::Notify(ISubject* subject, TQuonId event_id, void* event_data)
{
    // Lets an observer registered just before this call receive this very event.
    if (depth_ == 0 && !pending_.empty())
        ApplyPending();
    ++depth_;
    try {
        const EventKey key{subject, event_id};
        auto it = events_.find(key);
        if (it != events_.end()) {
            // An observer may cause the entry to be erased and made anew under the same key. The
            // new entry has another serial, so the loop stops instead of going on in a list it did
            // not start with.
            const uint64_t serial = it->second.serial;
            // Fixed at the start, so listeners added during the delivery first hear the next
            // event.
            const size_t count = it->second.listeners.size();
            for (size_t i = 0; i < count; ++i) {
                // Observers may add, blank or drop entries: look the entry up again each time.
                it = events_.find(key);
                if (it == events_.end() || it->second.serial != serial || i >= it->second.listeners.size())
                    break;
                // A copy, because the observer may add listeners and make the vector reallocate
                // while it is being called.
                const Listener listener = it->second.listeners[i];
                if (listener.observer)
                    listener.observer->Notify(subject, event_id, listener.cookie, event_data);
            }
        }
    } catch (...) {
        // The depth must come back down when an observer throws too; otherwise it would stay above
        // zero and the queue would never be applied again.
        if (--depth_ == 0)
            ApplyPending();
        throw;
    }
    // Called even when the queue is empty, since the pass also clears places blanked during the
    // delivery.
    if (--depth_ == 0)
        ApplyPending();
    return S_OK;
}

void EventMap::ApplyPending()
{
    // RegisterEvents can lead back here, for instance by sending an event; the running pass then
    // carries on alone.
    if (depth_ != 0 || applying_)
        return;
    applying_ = true;
    // Entries added while this pass runs wait for the next one.
    const size_t count = pending_.size();
    // Cleans up in a destructor so that applying_ is reset even if an observer throws. The first
    // count entries go in either case, including ones not reached.
    struct Finish {
        EventMap& map;
        size_t count;
        ~Finish()
        {
            map.pending_.erase(map.pending_.begin(), map.pending_.begin() + static_cast<ptrdiff_t>(count));
            std::erase_if(map.pending_, [](const PendingEntry& e) { return e.action == Action::Dropped; });
            map.applied_ = 0;
            map.applying_ = false;
        }
    } finish{*this, count};
    for (applied_ = 0; applied_ < count;) {
        // Copied and counted as applied before the call, as RegisterEvents may grow the queue and
        // move its entries.
        const PendingEntry entry = pending_[applied_++];
        const bool registered = registrations_.contains({entry.subject, entry.observer});
        if (entry.action == Action::Register && !registered) {
            // Set before the callback, so that the pair already counts as registered while the
            // observer names its events.
            registrations_[{entry.subject, entry.observer}] = true;
            entry.observer->RegisterEvents(entry.subject);
        } else if (entry.action == Action::Unregister && registered) {
            UnregisterNow(entry.subject, entry.observer);
        }
    }
    CompactBlanked();
}

void EventMap::CompactBlanked()
{
    // Keys are kept rather than iterators, because the entry may have been erased since it was
    // blanked.
    for (const EventKey& key : keyVector_) {
        auto it = events_.find(key);
        if (it == events_.end())
            continue;
        EventEntry& entry = it->second;
        std::erase_if(entry.listeners, [](const Listener& l) { return l.observer == nullptr; });
        entry.blanked = 0;
        if (entry.listeners.empty())
            events_.erase(it);
    }
    keyVector_.clear();
}

HRESULT EventMap::AttachEventHook(IObserver*)
{
    return E_NOTIMPL;
}

HRESULT EventMap::DetachEventHook(IObserver*)
{
    return E_NOTIMPL;
}

HRESULT EventMap::RegisterEvent(ISubject* subject, IObserver* observer, TQuonId event_id, ULONG cookie)
{
    if (!observer)
        return E_POINTER;
    auto [it, created] = events_.try_emplace({subject, event_id});
    EventEntry& entry = it->second;
    if (created)
        entry.serial = nextSerial_++;
    // An observer is listed once per event; a second call returns S_FALSE and leaves the first
    // cookie in place.
    for (const Listener& l : entry.listeners)
        if (l.observer == observer)
            return S_FALSE;
    entry.listeners.push_back({observer, cookie});
    return S_OK;
}

HRESULT EventMap::DetachSubject(ISubject* subject)
{
    DropPending(subject, nullptr);
    const size_t removed = std::erase_if(registrations_, [&](const auto& r) { return r.first.subject == subject; });
    if (removed == 0)
        return S_OK;
    std::erase_if(events_, [&](const auto& e) { return e.first.subject == subject; });
    return S_OK;
}

HRESULT EventMap::DetachObserver(IObserver* observer)
{
    if (!observer)
        return S_OK;
    DropPending(nullptr, observer);
    std::erase_if(registrations_, [&](const auto& r) { return r.first.observer == observer; });
    // Pairs are dropped even when the observer registered its events directly: it is
    // going away and must never be called again.
    if (depth_ > 0) {
        for (auto& [key, entry] : events_) {
            uint32_t blanked = 0;
            for (Listener& l : entry.listeners) {
                if (l.observer == observer) {
                    l.observer = nullptr;
                    ++blanked;
                }
            }
            if (blanked == 0)
                continue;
            entry.blanked += blanked;
            // One mention per key is enough, as CompactBlanked clears all blanked places of that
            // entry at once.
            if (std::find(keyVector_.begin(), keyVector_.end(), key) == keyVector_.end())
                keyVector_.push_back(key);
        }
        return S_OK;
    }
    for (auto it = events_.begin(); it != events_.end();) {
        std::erase_if(it->second.listeners, [&](const Listener& l) { return l.observer == observer; });
        if (it->second.listeners.empty())
            it = events_.erase(it);
        else
            ++it;
    }
    return S_OK;
}

void EventMap::Empty()
{
    events_.clear();
    registrations_.clear();
}

bool EventMap::IsRegistered(ISubject* subject, IObserver* observer) const
{
    return registrations_.contains({subject, observer});
}

size_t EventMap::PendingCount() const
{
    return pending_.size();
}

} // namespace Quon
