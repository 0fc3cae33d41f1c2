#pragma once
// The framework of the settings tests: the real services, with the class objects of the
// settings registrar, the framework's messages and the command registry registered once,
// before any test asks for them.
#include "framework/client/QuonClassObject.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"

namespace settings_test {

inline void UseSettingsFramework()
{
    handlers_test::TestFramework::Get();
    static const bool registered = [] {
        Quon::SRKeyFactory(); // links the registrar's class objects into this program
        RegisterModuleClassObjects(GetObjectFactory());
        Quon::RegisterFrameworkMessageClasses(GetObjectFactory()); // the program defaults' messages
        Quon::RegisterCommandClassObjects(GetObjectFactory());
        return true;
    }();
    (void)registered;
}

} // namespace settings_test
