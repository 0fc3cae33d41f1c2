/*
 * Counts the references that links hold and searches or empties the list of entries. Each non-null
 * link owns one reference, taken on construction or assignment and released on replacement or
 * destruction. Lookups walk the list from the front, so among duplicates the first added wins.
 */
#include "base/aggregation/AggregationTable.h"

namespace Kel {

AggregationLink::AggregationLink(IUnknown* object_, uint32_t kind_, uint32_t value_)
    : object(object_), kind(kind_), value(value_)
{
    if (object)
        object->AddRef();
}

AggregationLink::AggregationLink(const AggregationLink& other) : AggregationLink(other.object, other.kind, other.value) {}

AggregationLink& AggregationLink::operator=(const AggregationLink& other)
{
    // Taken before the old reference is released, so assigning a link to itself cannot drop the
    // object's last reference.
    if (other.object)
        other.object->AddRef();
    if (object)
        object->Release();
    object = other.object;
    kind = other.kind;
    value = other.value;
    return *this;
}

AggregationLink::~AggregationLink()
{
    if (object)
        object->Release();
}

AggregationEntry* AggregationTable::Find(uint32_t key, const String& name) const
{
    for (AggregationEntry* e = First(); e; e = Next(e))
        if (e->Key() == key && e->Name() == name)
            return e;
    return nullptr;
}

AggregationEntry* AggregationTable::FindByName(const String& name) const
{
    for (AggregationEntry* e = First(); e; e = Next(e))
        if (e->Name() == name)
            return e;
    return nullptr;
}

void AggregationTable::DetachAll()
{
    while (AggregationEntry* entry = First()) {
        // The entry is used again below, so Detach() must leave it alive.
        entry->Detach();
        entries_.Unlink(entry); // one that stayed would keep the loop going for ever
        if (entries_.OwnsItems())
            delete entry;
    }
}

}  // namespace Kel
