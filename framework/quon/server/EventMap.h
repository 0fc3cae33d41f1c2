#pragma once
// The one store of observer registrations of every subject. Changes made while a
// notification runs are deferred or blanked, so that no running walk is disturbed.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "framework/interfaces/QuonLib.h"
#include "framework/quon/server/ServicePart.h"

namespace Quon {

class EventMap final : public ServicePart<IQuonEventMap> {
public:
    explicit EventMap(IUnknown* outer = nullptr);
    ~EventMap() = default;

    HRESULT RegisterObserver(ISubject* subject, IObserver* registrar) override;
    HRESULT UnregisterObserver(ISubject* subject, IObserver* registrar) override;
    HRESULT Notify(ISubject* subject, TQuonId event_id, void* event_data) override;
    HRESULT AttachEventHook(IObserver* observer) override;
    HRESULT DetachEventHook(IObserver* observer) override;
    HRESULT RegisterEvent(ISubject* subject, IObserver* observer, TQuonId event_id, ULONG cookie) override;
    HRESULT DetachSubject(ISubject* subject) override;
    HRESULT DetachObserver(IObserver* observer) override;

    // Empties both tables; pending changes stay (the framework's cleanup).
    void Empty();

    bool IsRegistered(ISubject* subject, IObserver* observer) const;
    size_t PendingCount() const;

private:
    struct EventKey {
        ISubject* subject;
        TQuonId event;
        bool operator==(const EventKey&) const = default;
    };
    struct PairKey {
        ISubject* subject;
        IObserver* observer;
        bool operator==(const PairKey&) const = default;
    };
    struct HashEventKey {
        size_t operator()(const EventKey& k) const;
    };
    struct HashPairKey {
        size_t operator()(const PairKey& k) const;
    };
    struct Listener {
        IObserver* observer; // null once blanked
        ULONG cookie;
    };
    struct EventEntry {
        std::vector<Listener> listeners;
        uint32_t blanked = 0;
        uint64_t serial = 0; // tells a running walk that its entry was replaced
    };
    enum class Action : uint8_t { Register = 0, Unregister = 1, Dropped = 2 };
    struct PendingEntry {
        IObserver* observer;
        ISubject* subject;
        Action action;
    };

    PendingEntry* FindPending(ISubject* subject, IObserver* observer);
    void DropPending(ISubject* subject, IObserver* observer);
    void ApplyPending();
    void UnregisterNow(ISubject* subject, IObserver* observer);
    void CompactBlanked();

    std::unordered_map<EventKey, EventEntry, HashEventKey> m_events;
    std::unordered_map<PairKey, bool, HashPairKey> m_registrations;
    std::vector<PendingEntry> m_pending;
    // Entries before this index are being applied and no longer count as pending.
    size_t m_applied = 0;
    bool m_applying = false;
    std::vector<EventKey> m_blankedKeys;
    unsigned m_depth = 0;
    uint64_t m_nextSerial = 1;
};

} // namespace Quon
