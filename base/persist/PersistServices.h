#pragma once
// The framework services a persisted-object stream needs: the object factory that
// recreates objects and names their extensions, and the dynamic-id factory that maps
// families to GUIDs. The framework's access path installs the process's provider;
// tests and tools pass services of their own.
#include "framework/interfaces/ObjectFactory.h"

namespace Kel {

struct PersistServices {
    IObjectFactory* factory = nullptr;
    IDynamicIdFactory* dynamicIds = nullptr;
};

using PersistServicesProvider = PersistServices (*)();
void SetPersistServicesProvider(PersistServicesProvider provider);
// The installed provider's services, or none.
PersistServices DefaultPersistServices();

} // namespace Kel
