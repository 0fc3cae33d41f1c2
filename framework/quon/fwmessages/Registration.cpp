/*
 * Puts the six message class objects into an object factory, so that streams naming those classes
 * can create their instances; with a null factory it does nothing.
 */
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/fwmessages/Macro.h"
#include "framework/quon/fwmessages/MessageContainer.h"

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
