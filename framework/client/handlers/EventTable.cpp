/*
 * Finds entries in static event tables by kind and id and calls the member functions bound to
 * them. A table gets its ids from functions on first use, and the resolved ids are shared by all
 * objects of the class. A lookup tries the derived table before its bases and returns the entry
 * with the object pointer its dispatcher casts back. Commands, enablers, observer events, messages
 * and stored settings all go through that lookup.
 */
#include "framework/client/handlers/EventTable.h"

#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Quon {

namespace {

constexpr uint32_t kFamilyMask = 0xFFFF0000u;
constexpr BOOL kEnableTrue = -1;

void ResolveIfNeeded(EventEntry* table)
{
    if (table[0].flags & kTableUnresolved)
        ResolveEventTable(table);
}

} // namespace

bool EventTrigger::Matches(const EventEntry& entry) const
{
    if (entry.kind != kind)
        return false;
    switch (kind) {
    case kEventCommand:
    case kEventEnabler:
        if (entry.match == kMatchExact)
            return entry.id == id;
        // The range is half-open: with id 0x10 and secondId 0x13, ids 0x10 to 0x12 match and 0x13
        // does not.
        if (entry.match == kMatchRange)
            return entry.id <= id && id < entry.secondId;
        return false;
    case kEventObserver:
        return entry.id == id;
    case kEventMessage: {
        // The upper 16 bits are always compared. With match 0 an entry 0x00050000 takes
        // 0x00050007; with match 0xFFFF all 32 bits must agree.
        const uint32_t mask = kFamilyMask | entry.match;
        return (entry.id & mask) == (id & mask);
    }
    default:
        return false;
    }
}

// An entry without an id function keeps the id it has. The walk stops only at an end entry, so
// each table must have one.
void ResolveEventTable(EventEntry* table)
{
    for (EventEntry* entry = table; entry->kind != kEventEnd; ++entry) {
        switch (entry->kind) {
        case kEventCommand:
        case kEventEnabler:
            if (entry->idFunction)
                entry->id = entry->idFunction();
            if (entry->match == kMatchRange && entry->secondIdFunction)
                entry->secondId = entry->secondIdFunction();
            break;
        case kEventObserver:
        case kEventMessage:
            if (entry->idFunction)
                entry->id = entry->idFunction();
            break;
        default:
            break;
        }
    }
    table[0].flags &= static_cast<uint8_t>(~kTableUnresolved);
}

// The first match in table order wins, so an entry for a single id must stand before a range or
// whole-family entry that also covers it.
const EventEntry* FindEventTableEntry(EventEntry* table, const EventTrigger& trigger)
{
    ResolveIfNeeded(table);
    for (const EventEntry* entry = table; entry->kind != kEventEnd; ++entry)
        if (trigger.Matches(*entry))
            return entry;
    return nullptr;
}

void ForEachTableEntry(EventEntry* table, const EventVisitor& visitor)
{
    ResolveIfNeeded(table);
    for (const EventEntry* entry = table; entry->kind != kEventEnd; ++entry)
        visitor(*entry);
}

void FixupEventTableFamily(EventEntry* table, DynId oldFamily, DynId newFamily)
{
    // Ids must be resolved before the comparison; otherwise a later first lookup would call the id
    // functions and overwrite the moved ids.
    ResolveIfNeeded(table);
    for (EventEntry* entry = table; entry->kind != kEventEnd; ++entry)
        if (FamilyOf(entry->id) == oldFamily)
            entry->id = MakeQuonId(newFamily, NumberOf(entry->id));
}

} // namespace Quon

using namespace Quon;

// Ends the lookup chain: the table macros' overrides call their base when their own table has no
// match.
const EventEntry* QuonEventHandlerBase::FindEventEntry(const EventTrigger&, void** owner)
{
    if (owner)
        *owner = nullptr;
    return nullptr;
}

void QuonEventHandlerBase::ForEachEventEntry(const EventVisitor&) {}

HRESULT QuonEventHandlerBase::DoCommand(TQuonId commandId)
{
    void* owner = nullptr;
    const EventEntry* entry = FindEventEntry(CommandTrigger(kEventCommand, commandId), &owner);
    if (!entry)
        return S_FALSE;
    EventCall call;
    call.id = commandId;
    entry->dispatcher(*entry, owner, call);
    return S_OK;
}

HRESULT QuonEventHandlerBase::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    void* owner = nullptr;
    if (const EventEntry* entry = FindEventEntry(CommandTrigger(kEventEnabler, commandId), &owner)) {
        EventCall call;
        call.id = commandId;
        call.enabler = enabler;
        entry->dispatcher(*entry, owner, call);
        return S_OK;
    }
    if (!FindEventEntry(CommandTrigger(kEventCommand, commandId), &owner))
        return S_FALSE;
    // A command with a handler and no enabler is always enabled.
    if (enabler)
        enabler->Enable(kEnableTrue);
    return S_OK;
}

HRESULT QuonEventHandlerBase::RegisterEvents(IObserver* observer, ISubject* registrar)
{
    if (!registrar)
        return S_OK;
    ForEachEventEntry([&](const EventEntry& entry) {
        // The visit also delivers head, command and message entries, so the kind is checked here.
        if (entry.kind == kEventObserver)
            registrar->RegisterEvent(observer, entry.id, 0);
    });
    return S_OK;
}

HRESULT QuonEventHandlerBase::Notify(ISubject*, TQuonId eventId, ULONG, void* data)
{
    void* owner = nullptr;
    // At most one entry is called: a derived class's entry for an event hides the base's.
    if (const EventEntry* entry = FindEventEntry(ObserverEventTrigger(eventId), &owner)) {
        EventCall call;
        call.id = eventId;
        call.data = data;
        entry->dispatcher(*entry, owner, call);
    }
    return S_OK;
}

HRESULT QuonEventHandlerBase::DispatchToEventTable(IMessage* message)
{
    if (!message)
        return kMessageNotConsumed;
    TQuonId id = 0;
    ULONG flags = 0;
    message->GetId(&id);
    message->GetFlags(&flags);
    // Stored before the lookup so that the handler can read CurrentMessageFlags; the value stays
    // until the next message overwrites it.
    m_currentMessageFlags = flags;
    void* owner = nullptr;
    const EventEntry* entry = FindEventEntry(MsgEventTrigger(id), &owner);
    if (!entry)
        return kMessageNotConsumed;
    EventCall call;
    call.id = id;
    call.message = message;
    // A handler that returns nonzero leaves the message unconsumed, and no base table is tried for
    // it afterwards.
    return entry->dispatcher(*entry, owner, call) == 0 ? kMessageConsumed : kMessageNotConsumed;
}

HRESULT QuonEventHandlerBase::ApplySetting(ISettingsRegistrar* registrar, ISettingsRegistrarKey* key)
{
    if (!registrar)
        return S_FALSE;
    Kel::COMPtr<IPersistObject> stored;
    if (FAILED(registrar->GetData(key, stored.ClearForOutput())) || !stored)
        return S_FALSE;
    Kel::COMPtr<IMessage> message;
    if (FAILED(stored->QueryInterface(IMessage::iid, message.ClearForOutputVoid())) || !message)
        return S_FALSE;
    // The result is dropped: S_OK below means a stored message was found, not that a handler took
    // it.
    DispatchToEventTable(message);
    return S_OK;
}

void QuonEventHandlerBase::ApplySettings(ISettingsRegistrar* registrar, const GUID& familyGuid)
{
    if (!registrar)
        return;
    const DynId family = QueryDynamicId(familyGuid);
    Kel::COMPtr<IEnumData> entries;
    if (FAILED(registrar->EnumCategory(family, entries.ClearForOutput())) || !entries)
        return;
    for (;;) {
        IPersistObject* fetched = nullptr;
        ULONG count = 0;
        if (entries->Next(1, &fetched, &count) != S_OK)
            break;
        Kel::COMPtr<IPersistObject> stored;
        // Attach takes over the reference that came with the fetched pointer, so each item is
        // released at the end of its pass.
        stored.Attach(fetched);
        Kel::COMPtr<IMessage> message;
        // An item that is not a message is skipped, and the loop goes on to the next.
        if (stored && SUCCEEDED(stored->QueryInterface(IMessage::iid, message.ClearForOutputVoid())) && message)
            DispatchToEventTable(message);
    }
}
