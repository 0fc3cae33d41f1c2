#include "framework/client/QuonClassObject.h"

#include "framework/client/QuonAccess.h"

namespace {

// Constant-initialised, so class objects constructed during static initialisation of any
// unit of the file find it ready.
constinit QuonClassObject* gHead = nullptr;

} // namespace

QuonClassObject::QuonClassObject() : m_next(gHead) { gHead = this; }

QuonClassObject::~QuonClassObject()
{
    for (QuonClassObject** link = &gHead; *link; link = &(*link)->m_next)
        if (*link == this) {
            *link = m_next;
            break;
        }
}

QuonClassObject* QuonClassObject::Head() { return gHead; }

void RegisterModuleClassObjects() { RegisterModuleClassObjects(GetObjectFactory()); }

void RegisterModuleClassObjects(IObjectFactory* factory)
{
    if (!factory)
        return;
    for (QuonClassObject* object = gHead; object; object = object->Next())
        factory->RegisterClassObject(object->GetInterface());
}
