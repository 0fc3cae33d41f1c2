/*
 * Makes an empty message set in two steps, first the class object from the object factory, then an
 * instance from that.
 */
#include "framework/client/messages/NewMessageSet.h"

#include "framework/client/QuonAccess.h"
#include "framework/interfaces/StaticClassIds.h"

IMessageSet* NewMessageSet()
{
    IObjectFactory* objects = GetObjectFactory();
    if (!objects)
        return nullptr;
    IGenericClassObject* setClass = nullptr;
    if (FAILED(objects->GetClassObject(Quon::kClassMessageSet, IGenericClassObject::iid,
                                       reinterpret_cast<void**>(&setClass))) ||
        !setClass)
        return nullptr;
    IMessageSet* set = nullptr;
    const HRESULT made = setClass->CreateInstance(nullptr, IMessageSet::iid, reinterpret_cast<void**>(&set));
    // The class object is needed only for the one call, so its reference goes back whether or not
    // creation worked.
    setClass->Release();
    return SUCCEEDED(made) ? set : nullptr;
}
