#pragma once
// Static event tables: each framework-aware class binds command, enabler, observer-event
// and message ids to its member functions in one table, and an engine looks entries up by
// kind and id, derived tables first. Ids are produced by functions and fixed at first use.
#include <cstring>
#include <functional>
#include <tuple>
#include <type_traits>

#include "framework/interfaces/QuonLib.h"

struct IQuonCommandEnabler;
struct ISettingsRegistrar;
struct ISettingsRegistrarKey;

namespace Quon {

enum EventKind : uint8_t {
    kEventEnd = 0,
    kEventHead = 1,
    kEventCommand = 2,
    kEventEnabler = 3,
    kEventObserver = 4,
    kEventMessage = 5,
};

// Head-entry flag: the ids of the table are not resolved yet.
inline constexpr uint8_t kTableUnresolved = 0x2;
// Match words of command entries.
inline constexpr uint16_t kMatchExact = 0;
inline constexpr uint16_t kMatchRange = 1;
// Match words of message entries: the mask of the id's low 16 bits.
inline constexpr uint16_t kMessageExactId = 0xFFFF;
inline constexpr uint16_t kMessageAnyInFamily = 0;

using IdFunction = TQuonId (*)();

// What a dispatcher hands on to a handler.
struct EventCall {
    TQuonId id = 0;
    IQuonCommandEnabler* enabler = nullptr;
    void* data = nullptr;
    IMessage* message = nullptr;
};

struct EventEntry;
// Calls the entry's handler on its owner (the object as the class that declared the
// table); the result is the handler's for message entries, else 0.
using EventDispatcher = long (*)(const EventEntry& entry, void* owner, const EventCall& call);

struct EventEntry {
    uint8_t kind = kEventEnd;
    uint8_t flags = 0;
    uint16_t match = 0;
    TQuonId id = 0;
    TQuonId secondId = 0;
    IdFunction idFunction = nullptr;
    IdFunction secondIdFunction = nullptr;
    EventDispatcher dispatcher = nullptr;
};

struct EventTrigger {
    uint8_t kind = kEventEnd;
    TQuonId id = 0;

    bool Matches(const EventEntry& entry) const;
};

inline EventTrigger CommandTrigger(uint8_t kind, TQuonId commandId) { return {kind, commandId}; }
inline EventTrigger ObserverEventTrigger(TQuonId eventId) { return {kEventObserver, eventId}; }
inline EventTrigger MsgEventTrigger(TQuonId messageId) { return {kEventMessage, messageId}; }

using EventVisitor = std::function<void(const EventEntry&)>;

void ResolveEventTable(EventEntry* table);
const EventEntry* FindEventTableEntry(EventEntry* table, const EventTrigger& trigger);
void ForEachTableEntry(EventEntry* table, const EventVisitor& visitor);
void FixupEventTableFamily(EventEntry* table, DynId oldFamily, DynId newFamily);

// ---- building entries ----

namespace detail {

template <typename M>
struct MemberTraits;
template <typename C, typename R, typename... A>
struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr size_t kArity = sizeof...(A);
};

// Values packed one after another without alignment; a single pointer argument receives
// the data block itself.
template <typename... A>
auto Unpack(const void* data)
{
    if constexpr (sizeof...(A) == 1 && (std::is_pointer_v<A> && ...)) {
        return std::tuple<A...>(static_cast<A>(const_cast<void*>(data))...);
    } else {
        std::tuple<std::remove_cvref_t<A>...> values{};
        const auto* p = static_cast<const unsigned char*>(data);
        std::apply([&p](auto&... v) { ((std::memcpy(&v, p, sizeof v), p += sizeof v), ...); }, values);
        return values;
    }
}

template <typename Tuple>
struct UnpackTuple;
template <typename... A>
struct UnpackTuple<std::tuple<A...>> {
    static auto From(const void* data) { return Unpack<A...>(data); }
};

// Standard-message data: the descriptor word, then the values.
inline constexpr size_t kDescriptorSize = 4;

template <auto Handler>
long CallCommand(const EventEntry& entry, void* owner, const EventCall& call)
{
    using T = MemberTraits<decltype(Handler)>;
    auto* object = static_cast<typename T::Class*>(owner);
    if constexpr (T::kArity == 0)
        (object->*Handler)();
    else
        (object->*Handler)(call.id);
    (void)entry;
    return 0;
}

template <auto Handler>
long CallEnabler(const EventEntry&, void* owner, const EventCall& call)
{
    using T = MemberTraits<decltype(Handler)>;
    (static_cast<typename T::Class*>(owner)->*Handler)(call.enabler);
    return 0;
}

template <auto Handler>
long CallObserver(const EventEntry&, void* owner, const EventCall& call)
{
    using T = MemberTraits<decltype(Handler)>;
    auto* object = static_cast<typename T::Class*>(owner);
    if constexpr (T::kArity == 0) {
        (object->*Handler)();
    } else {
        // An event without data cannot feed a handler that expects some.
        if (!call.data)
            return 0;
        std::apply([object](auto&&... a) { (object->*Handler)(a...); }, UnpackTuple<typename T::Args>::From(call.data));
    }
    return 0;
}

template <auto Handler>
long CallMessage(const EventEntry&, void* owner, const EventCall& call)
{
    using T = MemberTraits<decltype(Handler)>;
    auto* object = static_cast<typename T::Class*>(owner);
    if constexpr (T::kArity == 0) {
        return static_cast<long>((object->*Handler)());
    } else if constexpr (T::kArity == 1 && std::is_same_v<std::tuple_element_t<0, typename T::Args>, IMessage*>) {
        return static_cast<long>((object->*Handler)(call.message));
    } else {
        void* data = nullptr;
        if (!call.message || FAILED(call.message->GetMsgData(&data)) || !data)
            return 1; // nothing to unpack: not consumed
        const auto* values = static_cast<const unsigned char*>(data) + kDescriptorSize;
        return static_cast<long>(std::apply([object](auto&&... a) { return (object->*Handler)(a...); },
                                            UnpackTuple<typename T::Args>::From(values)));
    }
}

} // namespace detail

inline constexpr EventEntry HeadEntry() { return EventEntry{kEventHead, kTableUnresolved}; }
inline constexpr EventEntry EndEntry() { return EventEntry{}; }

// Handler: void () or void (TQuonId) for a range.
template <auto Handler>
EventEntry CommandEntry(IdFunction id)
{
    return EventEntry{kEventCommand, 0, kMatchExact, 0, 0, id, nullptr, &detail::CallCommand<Handler>};
}
// [first, end): the handler receives the chosen id.
template <auto Handler>
EventEntry CommandRangeEntry(IdFunction first, IdFunction end)
{
    return EventEntry{kEventCommand, 0, kMatchRange, 0, 0, first, end, &detail::CallCommand<Handler>};
}
// Handler: void (IQuonCommandEnabler*).
template <auto Handler>
EventEntry EnablerEntry(IdFunction id)
{
    return EventEntry{kEventEnabler, 0, kMatchExact, 0, 0, id, nullptr, &detail::CallEnabler<Handler>};
}
template <auto Handler>
EventEntry EnablerRangeEntry(IdFunction first, IdFunction end)
{
    return EventEntry{kEventEnabler, 0, kMatchRange, 0, 0, first, end, &detail::CallEnabler<Handler>};
}
// Handler: void (), or void (values...) unpacked from the event data, or void (const R*).
template <auto Handler>
EventEntry ObserverEntry(IdFunction id)
{
    return EventEntry{kEventObserver, 0, 0, 0, 0, id, nullptr, &detail::CallObserver<Handler>};
}
// Handler: R (IMessage*), R (), or R (values...) unpacked from the message's data; a
// result of 0 consumes the message.
template <auto Handler>
EventEntry MessageEntry(IdFunction id, uint16_t mask = kMessageExactId)
{
    return EventEntry{kEventMessage, 0, mask, 0, 0, id, nullptr, &detail::CallMessage<Handler>};
}

} // namespace Quon

// The lookup engine behind every class with an event table.
class QuonEventHandlerBase {
public:
    virtual ~QuonEventHandlerBase() = default;

    virtual const Quon::EventEntry* FindEventEntry(const Quon::EventTrigger& trigger, void** owner);
    virtual void ForEachEventEntry(const Quon::EventVisitor& visitor);

    HRESULT DoCommand(TQuonId commandId);
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler);
    // Registers every observer-event id of the tables with the registrar, cookie 0.
    HRESULT RegisterEvents(IObserver* observer, ISubject* registrar);
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data);
    // 1 when an entry took the message and its handler returned 0.
    HRESULT DispatchToEventTable(IMessage* message);
    // Replays stored settings messages into this object's own tables.
    HRESULT ApplySetting(ISettingsRegistrar* registrar, ISettingsRegistrarKey* key);
    void ApplySettings(ISettingsRegistrar* registrar, const GUID& familyGuid);

    ULONG CurrentMessageFlags() const { return m_currentMessageFlags; }

protected:
    ULONG m_currentMessageFlags = 0;
};

// In the class: the table and the two lookups.
#define QUON_DECLARE_EVENT_TABLE()                                                                                  \
public:                                                                                                             \
    static Quon::EventEntry sEventTable[];                                                                          \
    const Quon::EventEntry* FindEventEntry(const Quon::EventTrigger& trigger, void** owner) override;             \
    void ForEachEventEntry(const Quon::EventVisitor& visitor) override;                                            \
                                                                                                                    \
private:

// In one source file: QUON_BEGIN_EVENT_TABLE(Class, Base) entries... QUON_END_EVENT_TABLE(Class, Base)
#define QUON_BEGIN_EVENT_TABLE(Class, Base) Quon::EventEntry Class::sEventTable[] = {Quon::HeadEntry(),

#define QUON_END_EVENT_TABLE(Class, Base)                                                                           \
    Quon::EndEntry()                                                                                                \
    }                                                                                                               \
    ;                                                                                                               \
    const Quon::EventEntry* Class::FindEventEntry(const Quon::EventTrigger& trigger, void** owner)                 \
    {                                                                                                               \
        if (const Quon::EventEntry* entry = Quon::FindEventTableEntry(sEventTable, trigger)) {                     \
            *owner = static_cast<void*>(this);                                                                      \
            return entry;                                                                                           \
        }                                                                                                           \
        *owner = nullptr;                                                                                           \
        return Base::FindEventEntry(trigger, owner);                                                                \
    }                                                                                                               \
    void Class::ForEachEventEntry(const Quon::EventVisitor& visitor)                                               \
    {                                                                                                               \
        Quon::ForEachTableEntry(sEventTable, visitor);                                                              \
        Base::ForEachEventEntry(visitor);                                                                           \
    }
