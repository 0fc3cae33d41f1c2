/*
 * Delivers a subject's events to its observers and keeps the tables steady while observers change
 * them from inside a callback. RegisterObserver only queues a pair; ApplyPending, run by Notify
 * before and after the outermost walk, records it and lets the observer add its events through
 * RegisterEvent. m_depth counts nested walks: above zero, unregistering is queued and a detached
 * observer's slots are set to null, to be removed once the depth is back at zero.
 */
#include "framework/quon/server/EventMap.h"

#include <algorithm>

#include "base/errors/Errors.h"

namespace Quon {

namespace {

// Mixes both halves of the address: 0x0000000100000010 gives 0x11. Widening to 64 bits first keeps
// the shift by 32 defined where pointers have 32 bits.
size_t Fold(const void* p)
{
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
    m_pending.reserve(8);
    m_blankedKeys.reserve(8);
}

// The search starts at m_applied, so an entry that ApplyPending has already taken is not changed.
// The result points into m_pending and is invalid after the next push_back.
EventMap::PendingEntry* EventMap::FindPending(ISubject* subject, IObserver* observer)
{
    for (size_t i = m_applied; i < m_pending.size(); ++i) {
        PendingEntry& e = m_pending[i];
        if (e.action != Action::Dropped && e.subject == subject && e.observer == observer)
            return &e;
    }
    return nullptr;
}

void EventMap::DropPending(ISubject* subject, IObserver* observer)
{
    // Either side may be null to drop every entry of the other.
    for (size_t i = m_applied; i < m_pending.size(); ++i) {
        PendingEntry& e = m_pending[i];
        if ((!subject || e.subject == subject) && (!observer || e.observer == observer))
            e.action = Action::Dropped;
    }
    // ApplyPending walks m_pending by index up to a fixed count, so entries may only be marked
    // while it runs; Finish erases them.
    if (!m_applying)
        std::erase_if(m_pending, [](const PendingEntry& e) { return e.action == Action::Dropped; });
}

// The last request for a pair wins, because a waiting entry is changed in place. For a registered
// pair, an unregister during a walk followed by a register leaves one Register entry, which
// ApplyPending skips as already registered.
HRESULT EventMap::RegisterObserver(ISubject* subject, IObserver* registrar)
{
    return Kel::GuardedCall([&] {
        if (!subject || !registrar)
            return E_POINTER;
        if (PendingEntry* e = FindPending(subject, registrar))
            e->action = Action::Register;
        else
            m_pending.push_back({registrar, subject, Action::Register});
        return S_OK;
    });
}

HRESULT EventMap::UnregisterObserver(ISubject* subject, IObserver* registrar)
{
    return Kel::GuardedCall([&] {
        if (m_depth > 0) {
            if (PendingEntry* e = FindPending(subject, registrar))
                e->action = Action::Unregister;
            else
                m_pending.push_back({registrar, subject, Action::Unregister});
            return S_OK;
        }
        // With no walk running the pair goes at once, and a waiting request for it must go too, or
        // the next pass would register it again.
        if (m_registrations.contains({subject, registrar}))
            UnregisterNow(subject, registrar);
        DropPending(subject, registrar);
        return S_OK;
    });
}

// Runs only at depth zero, since erasing listeners shifts the indexes a walk relies on.
void EventMap::UnregisterNow(ISubject* subject, IObserver* observer)
{
    m_registrations.erase({subject, observer});
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->first.subject != subject) {
            ++it;
            continue;
        }
        std::erase_if(it->second.listeners, [&](const Listener& l) { return l.observer == observer; });
        if (it->second.listeners.empty())
            it = m_events.erase(it);
        else
            ++it;
    }
}

// An observer that throws ends the walk with E_FAIL; the map stays usable.
HRESULT EventMap::Notify(ISubject* subject, TQuonId event_id, void* event_data)
{
    return Kel::GuardedCall([&] {
        // Applied before the walk so that observers registered since the last one already receive
        // this event.
        if (m_depth == 0 && !m_pending.empty())
            ApplyPending();
        ++m_depth;
        try {
            const EventKey key{subject, event_id};
            auto it = m_events.find(key);
            if (it != m_events.end()) {
                const uint64_t serial = it->second.serial;
                // Listeners appended during the walk lie beyond count and first hear the next
                // event. If the entry is erased and created again meanwhile, its new serial ends
                // the walk.
                const size_t count = it->second.listeners.size();
                for (size_t i = 0; i < count; ++i) {
                    // Observers may add, blank or drop entries: look the entry up again each time.
                    it = m_events.find(key);
                    if (it == m_events.end() || it->second.serial != serial || i >= it->second.listeners.size())
                        break;
                    // A copy, because the callback may add a listener and make the vector
                    // reallocate.
                    const Listener listener = it->second.listeners[i];
                    if (listener.observer)
                        listener.observer->Notify(subject, event_id, listener.cookie, event_data);
                }
            }
        } catch (...) {
            // The depth must drop on this path too, or later changes would stay queued for good.
            if (--m_depth == 0)
                ApplyPending();
            throw;
        }
        if (--m_depth == 0)
            ApplyPending();
        return S_OK;
    });
}

void EventMap::ApplyPending()
{
    if (m_depth != 0 || m_applying)
        return;
    m_applying = true;
    // Entries added while this pass runs wait for the next one.
    const size_t count = m_pending.size();
    // As a destructor this also runs when RegisterEvents throws; otherwise m_applying would stay
    // true and block every later pass.
    struct Finish {
        EventMap& map;
        size_t count;
        ~Finish()
        {
            map.m_pending.erase(map.m_pending.begin(), map.m_pending.begin() + static_cast<ptrdiff_t>(count));
            std::erase_if(map.m_pending, [](const PendingEntry& e) { return e.action == Action::Dropped; });
            map.m_applied = 0;
            map.m_applying = false;
        }
    } finish{*this, count};
    for (m_applied = 0; m_applied < count;) {
        // Copied, and m_applied moved on first, because RegisterEvents may call back and grow
        // m_pending. A new request for this same pair then gets its own entry for the next pass.
        const PendingEntry entry = m_pending[m_applied++];
        const bool registered = m_registrations.contains({entry.subject, entry.observer});
        if (entry.action == Action::Register && !registered) {
            // Recorded before the callback, so that an UnregisterObserver call made inside
            // RegisterEvents finds the pair.
            m_registrations[{entry.subject, entry.observer}] = true;
            entry.observer->RegisterEvents(entry.subject);
        } else if (entry.action == Action::Unregister && registered) {
            UnregisterNow(entry.subject, entry.observer);
        }
    }
    // Also clears slots blanked by a Notify nested in RegisterEvents, whose own ApplyPending call
    // returned early.
    CompactBlanked();
}

void EventMap::CompactBlanked()
{
    for (const EventKey& key : m_blankedKeys) {
        auto it = m_events.find(key);
        if (it == m_events.end())
            continue;
        EventEntry& entry = it->second;
        std::erase_if(entry.listeners, [](const Listener& l) { return l.observer == nullptr; });
        entry.blanked = 0;
        if (entry.listeners.empty())
            m_events.erase(it);
    }
    m_blankedKeys.clear();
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
    return Kel::GuardedCall([&] {
        if (!observer)
            return E_POINTER;
        auto [it, created] = m_events.try_emplace({subject, event_id});
        EventEntry& entry = it->second;
        if (created)
            entry.serial = m_nextSerial++;
        // An observer is listed once per event; a repeated call returns S_FALSE and keeps the
        // first cookie. Blanked slots hold null and never match.
        for (const Listener& l : entry.listeners)
            if (l.observer == observer)
                return S_FALSE;
        entry.listeners.push_back({observer, cookie});
        return S_OK;
    });
}

HRESULT EventMap::DetachSubject(ISubject* subject)
{
    return Kel::GuardedCall([&] {
        DropPending(subject, nullptr);
        const size_t removed = std::erase_if(m_registrations, [&](const auto& r) { return r.first.subject == subject; });
        if (removed == 0)
            return S_OK;
        // Allowed even during a walk, because Notify looks its entry up again before each
        // listener.
        std::erase_if(m_events, [&](const auto& e) { return e.first.subject == subject; });
        return S_OK;
    });
}

HRESULT EventMap::DetachObserver(IObserver* observer)
{
    return Kel::GuardedCall([&] {
        if (!observer)
            return S_OK;
        DropPending(nullptr, observer);
        std::erase_if(m_registrations, [&](const auto& r) { return r.first.observer == observer; });
        // Pairs are dropped even when the observer registered its events directly: it is
        // going away and must never be called again.
        if (m_depth > 0) {
            // Blanking keeps the indexes: with listeners A, B, C and the walk at A, erasing A
            // would move B to index 0 and the walk would go on with C.
            for (auto& [key, entry] : m_events) {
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
                if (std::find(m_blankedKeys.begin(), m_blankedKeys.end(), key) == m_blankedKeys.end())
                    m_blankedKeys.push_back(key);
            }
            return S_OK;
        }
        for (auto it = m_events.begin(); it != m_events.end();) {
            std::erase_if(it->second.listeners, [&](const Listener& l) { return l.observer == observer; });
            if (it->second.listeners.empty())
                it = m_events.erase(it);
            else
                ++it;
        }
        return S_OK;
    });
}

// A running walk ends at its next lookup, and CompactBlanked skips keys whose entry is gone.
void EventMap::Empty()
{
    m_events.clear();
    m_registrations.clear();
}

bool EventMap::IsRegistered(ISubject* subject, IObserver* observer) const
{
    return m_registrations.contains({subject, observer});
}

size_t EventMap::PendingCount() const
{
    return m_pending.size();
}

} // namespace Quon
