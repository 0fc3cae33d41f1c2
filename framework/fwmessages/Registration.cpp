/*
 * Registers the class objects of the framework's messages with the given object factory, which can
 * then find them by class id. A null factory is ignored, and one refused registration does not
 * stop the rest.
 */
#include "framework/fwmessages/FrameworkMessages.h"
#include "framework/fwmessages/Macro.h"
#include "framework/fwmessages/MessageContainer.h"

namespace Quon {

void RegisterFrameworkMessageClasses(IObjectFactory* factory)
{
    if (!factory)
        return;
    factory->RegisterClassObject(MessageSetClassObject());
    factory->RegisterClassObject(MessageContainerClassObject());
    factory->RegisterClassObject(MacroClassObject());
    factory->RegisterClassObject(BlockMessageClassObject());
    factory->RegisterClassObject(StandardMsgFactoryObject());
    factory->RegisterClassObject(CompositeMessageClassObject());
}

} // namespace Quon
