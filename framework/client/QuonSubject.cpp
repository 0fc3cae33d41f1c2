/*
 * Forwards each ISubject call to the framework's event map with this object as the key, and
 * answers E_FAIL when the map cannot be reached.
 */
#include "framework/client/QuonSubject.h"

#include "framework/client/QuonAccess.h"

// The map knows subjects by address, so entries left behind could be taken for a later subject at
// the same place.
QuonSubject::~QuonSubject()
{
    if (IQuonEventMap* map = GetEventMap())
        map->DetachSubject(this);
}

HRESULT QuonSubject::NotifyObservers(TQuonId eventId, void* eventData)
{
    IQuonEventMap* map = GetEventMap();
    return map ? map->Notify(this, eventId, eventData) : E_FAIL;
}

HRESULT QuonSubject::AttachObserver(IObserver* observer)
{
    IQuonEventMap* map = GetEventMap();
    return map ? map->RegisterObserver(this, observer) : E_FAIL;
}

HRESULT QuonSubject::DetachObserver(IObserver* observer)
{
    IQuonEventMap* map = GetEventMap();
    return map ? map->UnregisterObserver(this, observer) : E_FAIL;
}

HRESULT QuonSubject::RegisterEvent(IObserver* observer, TQuonId eventId, ULONG cookie)
{
    IQuonEventMap* map = GetEventMap();
    return map ? map->RegisterEvent(this, observer, eventId, cookie) : E_FAIL;
}
